// The web view's navigation and new-window decisions, handed to the
// window's callbacks. Platform-internal; GUI thread only.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/navigation_frame.h"

namespace brindal::platform {

// Asks `on_navigation` whether each navigation may go on and hands every
// request for a new window to `on_new_window`; no new web view is created.
void connect_navigation_handlers(
    WebKitWebView* web_view,
    std::function<bool(const std::string&, NavigationFrame, UserGesture)> on_navigation,
    std::function<void(const std::string&, UserGesture)> on_new_window);

}  // namespace brindal::platform
