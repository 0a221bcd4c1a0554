// The main web view's two navigation handlers. GUI thread.
#pragma once

#include <string>
#include <vector>

#include "main/navigation_policy.h"
#include "platform/app/app.h"

namespace brindal::app {

// True lets the navigation go on. Without a user gesture, the page hands
// at most one address a second to the desktop, and only plain ones; a
// gesture hands over one address, and what its burst asks for within the
// second after it counts as asked without one.
bool on_navigation(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url, NavigationFrame frame, UserGesture gesture);
// A new window is never created; one for a blank page starts nothing either.
void on_new_window(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url, UserGesture gesture);

}  // namespace brindal::app
