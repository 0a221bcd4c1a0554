// The web view's navigation and new-window decisions, handed to the
// window's callbacks. Platform-internal; GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/window/navigation_frame.h"

namespace brindal::platform {

// An address WebKit gave, as our parser writes it; none when it has none or
// it does not parse.
std::optional<std::string> serialized_uri(const char* uri);

// The window's callbacks for its web view's loads (WindowSpec has their rules).
struct NavigationCallbacks {
    std::function<bool(const std::string&, NavigationFrame, UserGesture)> on_navigation;
    std::function<void(const std::string&, UserGesture)> on_new_window;
    std::function<bool(const std::string&)> on_load_failed;
    std::function<void(const std::string&)> on_page_shown;
};

// Asks `on_navigation` whether each navigation may go on, hands every
// request for a new window to `on_new_window` (no new web view is created)
// and reports the main frame's failed loads and shown addresses.
void connect_navigation_handlers(WebKitWebView* web_view, NavigationCallbacks callbacks);

// Loads `url` in place of the page, answering a dialog the page is waiting
// on first (as its Cancel would), since the page takes no load until then.
void load_over_page(WebKitWebView* web_view, const std::string& url);

}  // namespace brindal::platform
