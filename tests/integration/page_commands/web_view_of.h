// The native web view behind a window, which only these tests reach for. GUI thread.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace brindal::platform {

class Window;

// The window's web view; null once the window is destroyed.
WebKitWebView* web_view_of(const Window& window);

}  // namespace brindal::platform
