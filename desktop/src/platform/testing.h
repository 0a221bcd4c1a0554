// Test-only access to a window's native web view. GUI thread.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace brindal::platform {

class Window;

// The window's web view; null once the window is destroyed.
WebKitWebView* web_view_of(const Window& window);

}  // namespace brindal::platform
