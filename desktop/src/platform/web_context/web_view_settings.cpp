#include "platform/web_context/web_view_settings.h"

#include <malloc.h>

#include <string_view>

#include "context/page_server.h"

namespace brindal::platform {

namespace {

// A one-page application never goes back to a cached page.
void apply_lean_settings(WebKitSettings* settings) {
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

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

struct Grounds {
    GdkRGBA own;     // while an in-app page shows
    GdkRGBA engine;  // the engine's default canvas, for every other page
};

// Switched at the commit: until the new page paints, the engine keeps the
// old one on screen, so a page of a dark ground of its own shows no light
// frame in between.
void switch_ground(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* grounds = static_cast<Grounds*>(data);
    const char* uri = webkit_web_view_get_uri(web_view);
    bool in_app = uri && std::string_view(uri).starts_with(context::kAppOrigin) &&
                  (uri[context::kAppOrigin.size()] == '/' || uri[context::kAppOrigin.size()] == '\0');
    GdkRGBA current;
    webkit_web_view_get_background_color(web_view, &current);
    const GdkRGBA& wanted = in_app ? grounds->own : grounds->engine;
    if (!gdk_rgba_equal(&current, &wanted)) webkit_web_view_set_background_color(web_view, &wanted);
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
    auto* grounds = new Grounds{{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0}, {}};
    webkit_web_view_get_background_color(web_view, &grounds->engine);
    webkit_web_view_set_background_color(web_view, &grounds->own);
    g_signal_connect_data(
        web_view, "load-changed", G_CALLBACK(switch_ground), grounds,
        [](gpointer p, GClosure*) { delete static_cast<Grounds*>(p); }, static_cast<GConnectFlags>(0));
    g_autofree char* css =
        g_strdup_printf("window { background-color: #%02x%02x%02x; }", colour.red, colour.green, colour.blue);
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace brindal::platform
