/*
 * Reaches into the window's internal state for its WebKit view.
 */
#include "web_view_of.h"

#include "platform/window/window_internal.h"

namespace brindal::platform {

WebKitWebView* web_view_of(const Window& window) {
    return window.state().web_view;
}

}  // namespace brindal::platform
