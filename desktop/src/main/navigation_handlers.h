// The main web view's two navigation handlers. GUI thread.
#pragma once

#include <string>
#include <vector>

#include "main/navigation_policy.h"
#include "platform/app.h"

namespace brindal::app {

// True lets the navigation go on.
bool on_navigation(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url, NavigationFrame frame);
// A new window is never created; one for a blank page starts nothing either.
void on_new_window(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url);

}  // namespace brindal::app
