#include "platform/web_view_settings.h"

#include <malloc.h>

namespace brindal::platform {

namespace {

// A one-page application never goes back to a cached page.
void apply_lean_settings(WebKitSettings* settings) { webkit_settings_set_enable_page_cache(settings, FALSE); }

// Loading a page leaves freed blocks all over the host's heaps; glibc keeps
// them for reuse, but this process allocates little once a page is up.
// Handing them back a little after the load has settled costs one pass.
void trim_heaps_after_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_timeout_add_seconds(
        2,
        [](gpointer) -> gboolean {
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace

void apply_page_settings(WebKitWebView* web_view) {
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    apply_lean_settings(settings);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(trim_heaps_after_load), nullptr);
}

void paint_background(GtkWindow* window, WebKitWebView* web_view, Rgb colour) {
    GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(web_view, &rgba);
    g_autofree char* css =
        g_strdup_printf("window { background-color: #%02x%02x%02x; }", colour.red, colour.green, colour.blue);
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace brindal::platform
