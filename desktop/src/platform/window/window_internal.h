// The native side of a window. Platform-internal; GUI thread only, except
// `label` and `app`, which never change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/window/window.h"

namespace brindal::platform {

struct AppInner;

// The window's and web view's signal handlers hold a plain pointer to this
// state and are not disconnected one by one: GTK drops them all when it
// destroys the window, which comes before the state is released.
struct WindowState {
    std::string label;
    std::weak_ptr<AppInner> app;

    GtkWidget* window = nullptr;    // GtkWindow, owned by GTK until destroyed
    GtkWidget* box = nullptr;       // vertical box: [menu bar] web view
    GtkWidget* menu_bar = nullptr;  // set by attach_app_menu
    bool menu_bar_hidden = false;   // set by hide_window_menu_bar, kept across menu changes
    GtkAccelGroup* accel_group = nullptr;
    WebKitWebView* web_view = nullptr;
    // The page made the window full screen (an element in full screen);
    // false while the window was full screen of its own already.
    bool page_fullscreen = false;
    bool kept_within_work_area = false;  // the one check once the window has its frame
    bool maximized_at_map = false;       // maximizing was asked for before the window was mapped
    int min_width = 0;                   // logical pixels
    int min_height = 0;

    std::vector<std::function<void(const WindowEvent&)>> listeners;
    bool destroyed = false;
    Theme last_theme = Theme::Light;

    void emit(const WindowEvent& event) const {
        for (const auto& listener : listeners) listener(event);
    }
};

}  // namespace brindal::platform
