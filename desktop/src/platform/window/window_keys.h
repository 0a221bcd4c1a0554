// The keys a window answers itself: leaving full screen, and undo and redo
// in its web view. Platform-internal; GUI thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace brindal::platform {

struct WindowState;

// Connects the window's and its web view's key handlers; `state` outlives them.
void connect_window_keys(WindowState& state);

// Ends the page's full screen as its Escape would.
void leave_page_fullscreen(WebKitWebView* web_view);

}  // namespace brindal::platform
