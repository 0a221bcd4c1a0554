// The application-wide menu: one menu bar per window, one listener for every menu.
#include <memory>
#include <vector>

#include "platform/app/app_menu.h"

#include "platform/app/app_internal.h"
#include "platform/menus/menu_internal.h"
#include "platform/threads/gui_thread.h"
#include "platform/threads/main_thread.h"
#include "platform/window/window_internal.h"

namespace brindal::platform {

namespace {

std::vector<std::shared_ptr<WindowState>> current_windows(AppInner& inner) {
    std::vector<std::shared_ptr<WindowState>> windows;
    std::lock_guard lock(inner.mutex);
    for (const auto& [label, window] : inner.windows) windows.push_back(window);
    return windows;
}

void remove_menu_bar(WindowState& window) {
    if (!window.menu_bar) return;
    gtk_widget_destroy(window.menu_bar);
    window.menu_bar = nullptr;
}

GtkAccelGroup* ensure_accel_group(WindowState& window) {
    if (!window.accel_group) {
        // The window keeps the group's only reference, and with it our pointer valid.
        g_autoptr(GtkAccelGroup) group = gtk_accel_group_new();
        gtk_window_add_accel_group(GTK_WINDOW(window.window), group);
        window.accel_group = group;
    }
    return window.accel_group;
}

}  // namespace

void attach_app_menu(const App& app, WindowState& window) {
    require_gui_thread("attach_app_menu");
    std::shared_ptr<Menu> menu = app.inner().app_menu;
    if (!menu || window.destroyed || !window.window || !window.box || window.menu_bar) return;
    window.menu_bar = build_menu_bar(*menu, ensure_accel_group(window));
    gtk_box_pack_start(GTK_BOX(window.box), window.menu_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(window.box), window.menu_bar, 0);
    // Keeps a later show_all of the window from revealing a hidden bar.
    gtk_widget_set_no_show_all(window.menu_bar, TRUE);
    if (!window.menu_bar_hidden) gtk_widget_show(window.menu_bar);
}

void hide_window_menu_bar(WindowState& window) {
    require_gui_thread("hide_window_menu_bar");
    window.menu_bar_hidden = true;
    if (window.menu_bar) gtk_widget_hide(window.menu_bar);
}

void dispatch_menu_event(const App& app, std::string_view id) {
    require_gui_thread("dispatch_menu_event");
    // A copy, so that a listener replacing itself is not destroyed while it runs.
    auto listener = app.inner().menu_listener;
    if (listener) listener(app, id);
}

Result<void> App::set_app_menu(std::shared_ptr<Menu> menu) const {
    require_gui_thread("App::set_app_menu");
    m_inner->app_menu = std::move(menu);
    for (const auto& window : current_windows(*m_inner)) {
        remove_menu_bar(*window);
        attach_app_menu(*this, *window);
    }
    return success();
}

void App::on_menu_event(std::function<void(const App&, std::string_view id)> handler) const {
    require_gui_thread("App::on_menu_event");
    m_inner->menu_listener = std::move(handler);
}

}  // namespace brindal::platform
