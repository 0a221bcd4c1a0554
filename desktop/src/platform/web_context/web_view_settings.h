// What every page's web view is given: its settings, its first colour, and
// memory handed back after loads. Platform-internal; GUI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/window/window.h"

namespace brindal::platform {

// Settings for a one-page application: no developer tools, no clipboard
// access for scripts, no page cache; freed heap memory is handed back a
// little after each load.
void apply_page_settings(WebKitWebView* web_view);

// The window's own background shows until the web view has its first frame,
// and the web view's until the page paints: both take the page's colour so
// that nothing lighter flashes in between.
void paint_background(GtkWindow* window, WebKitWebView* web_view, Rgb colour);

}  // namespace brindal::platform
