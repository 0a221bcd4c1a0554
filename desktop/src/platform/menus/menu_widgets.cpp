/*
 * Builds GTK menu bars and popup menus from menu handles and keeps each item's widgets in step
 * with its shared native record. fill_shell walks the entries, making a submenu widget for each
 * Submenu and calling make_item for every other handle. make_item registers the new widget in the
 * record's widget list, adds its accelerators and connects activation. A click either runs a
 * predefined action or updates the record and sends a menu event to the app. show_text and
 * show_checked push later record changes to every registered widget. A per-widget ItemBinding
 * keeps the record alive as long as its widget.
 */
#include "platform/menus/menu_internal.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "platform/app/app_internal.h"
#include "platform/app/app_menu.h"
#include "platform/menus/menu_text.h"
#include "platform/menus/predefined_actions.h"
#include "platform/threads/gui_thread.h"

namespace brindal::platform {

namespace {

// Owned by the widget's "activate" connection, so it lives as long as the widget.
struct ItemBinding {
    // A shared reference, so the record stays alive while any widget uses it, even after every
    // handle is gone.
    std::shared_ptr<MenuItemNative> native;
};

// The destroy notifier of the "activate" connection, which GLib runs when that handler is
// disconnected or the widget is finalised.
void free_binding(gpointer data, GClosure*) {
    delete static_cast<ItemBinding*>(data);
}

// Connected to "destroy" with the same binding; it removes the widget from the list, so later
// show_text and show_checked calls skip it.
void forget_widget(GtkWidget* widget, gpointer data) {
    std::erase(static_cast<ItemBinding*>(data)->native->widgets, widget);
}

// The window a menu-bar item belongs to; none for a menu attached nowhere (the tray's).
GtkWindow* owner_window(GtkWidget* widget) {
    // A GtkMenu is not a child of the window in GTK's tree, so the walk steps from a menu to its
    // attach widget. A nested item climbs through menu, item, menu and bar up to the window.
    while (widget) {
        if (GTK_IS_MENU(widget)) {
            widget = gtk_menu_get_attach_widget(GTK_MENU(widget));
        } else if (GTK_IS_WINDOW(widget)) {
            return GTK_WINDOW(widget);
        } else {
            widget = gtk_widget_get_parent(widget);
        }
    }
    return nullptr;
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
    // The pointer is copied so the record stays alive through the dispatch below, independent of
    // the binding.
    std::shared_ptr<MenuItemNative> native = static_cast<ItemBinding*>(data)->native;
    switch (native->kind) {
        case MenuItemNative::Kind::Predefined:
            // Predefined items run their action only; they send no menu event.
            run_predefined_action(native->predefined, owner_window(GTK_WIDGET(item)));
            return;
        case MenuItemNative::Kind::Check:
            // GTK has already flipped this widget; the listener then reads the new state.
            native->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
            show_checked(*native);
            break;
        case MenuItemNative::Kind::Plain:
            break;
    }
    // The event is sent only while the app exists; after that, the weak pointer has expired and
    // the click does nothing more.
    if (auto inner = native->app.lock()) dispatch_menu_event(App(std::move(inner)), native->id);
}

// GTK lets an accelerator act only while its item could be seen, so a
// hidden menu bar would take every shortcut with it. The program's own
// items act whenever they are enabled; the predefined edit items keep
// GTK's rule, so that with the bar hidden their keys reach the focused
// widget (the web view's text fields) untouched.
gboolean can_activate_while_hidden(GtkWidget* widget, guint, gpointer) {
    return gtk_widget_is_sensitive(widget);
}

GtkWidget* make_item(const std::shared_ptr<MenuItemNative>& native, GtkAccelGroup* accel_group) {
    // A separator gets no binding and no place in the widget list, so text and check updates never
    // reach it.
    if (native->kind == MenuItemNative::Kind::Predefined && native->predefined == PredefinedKind::Separator) {
        GtkWidget* separator = gtk_separator_menu_item_new();
        gtk_widget_show(separator);
        return separator;
    }
    std::string label = to_gtk_mnemonic(native->text);
    GtkWidget* widget = nullptr;
    if (native->kind == MenuItemNative::Kind::Check) {
        widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        // The initial state is set before the "activate" handler is connected, so it sends no menu
        // event.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), native->checked);
    } else {
        widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    gtk_widget_set_sensitive(widget, native->enabled);
    // Popups pass a null group, so tray items show no shortcut and bind no keys.
    if (native->accelerator && accel_group) {
        gtk_widget_add_accelerator(widget, "activate", accel_group, native->accelerator->key,
                                   GdkModifierType(native->accelerator->modifiers), GTK_ACCEL_VISIBLE);
        // The equivalents are added without GTK_ACCEL_VISIBLE, so the label shows only the main
        // shortcut.
        for (const Accelerator& also : accelerator_equivalents(*native->accelerator))
            gtk_widget_add_accelerator(widget, "activate", accel_group, also.key,
                                       GdkModifierType(also.modifiers), GtkAccelFlags(0));
        if (native->kind != MenuItemNative::Kind::Predefined)
            g_signal_connect(widget, "can-activate-accel", G_CALLBACK(can_activate_while_hidden), nullptr);
    }
    // The binding is freed by free_binding along with the "activate" connection; the "destroy"
    // connection only borrows the same pointer.
    auto* binding = new ItemBinding{native};
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), binding, free_binding,
                          GConnectFlags(0));
    g_signal_connect(widget, "destroy", G_CALLBACK(forget_widget), binding);
    native->widgets.push_back(widget);
    gtk_widget_show(widget);
    return widget;
}

// Declared ahead because make_submenu and fill_shell call each other for nested submenus.
void fill_shell(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel_group);

GtkWidget* make_submenu(const Submenu& submenu, GtkAccelGroup* accel_group) {
    // A submenu's item has no native record, so its text and enabled state stay as they were when
    // it was built.
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(to_gtk_mnemonic(submenu.text()).c_str());
    GtkWidget* menu = gtk_menu_new();
    fill_shell(GTK_MENU_SHELL(menu), submenu.entries(), accel_group);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_widget_set_sensitive(item, submenu.enabled());
    gtk_widget_show(item);
    return item;
}

void fill_shell(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel_group) {
    for (const MenuEntry& entry : entries) {
        GtkWidget* widget = std::visit(
            [&](const auto& handle) -> GtkWidget* {
                // A null handle in the entries adds no widget.
                if (!handle) return nullptr;
                using Handle = std::decay_t<decltype(*handle)>;
                if constexpr (std::is_same_v<Handle, Submenu>) {
                    return make_submenu(*handle, accel_group);
                } else {
                    return make_item(handle->native(), accel_group);
                }
            },
            entry);
        if (widget) gtk_menu_shell_append(shell, widget);
    }
}

// Blocks on_item_activate on this widget only, for the duration of the change, so the record is
// not written back and no menu event goes out.
void set_checked_quietly(GtkWidget* widget, bool checked) {
    // set_active emits "activate": that is no user's click.
    g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)on_item_activate,
                                    nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
    g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)on_item_activate,
                                      nullptr);
}

}  // namespace

// The bar's items are shown, but the bar itself is not shown here, and its shortcuts act only
// through `accel_group`.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accel_group) {
    require_gui_thread("build_menu_bar");
    GtkWidget* bar = gtk_menu_bar_new();
    fill_shell(GTK_MENU_SHELL(bar), menu.entries(), accel_group);
    return bar;
}

GtkWidget* build_popup_menu(const Menu& menu) {
    require_gui_thread("build_popup_menu");
    GtkWidget* popup = gtk_menu_new();
    // The sink turns the new menu's floating reference into the one reference the caller owns.
    g_object_ref_sink(popup);
    fill_shell(GTK_MENU_SHELL(popup), menu.entries(), nullptr);
    return popup;
}

void show_text(const MenuItemNative& native) {
    std::string label = to_gtk_mnemonic(native.text);
    // The loop runs over a copy, so an entry that forget_widget erases during the loop cannot
    // invalidate it.
    for (GtkWidget* widget : std::vector<GtkWidget*>(native.widgets))
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
}

void show_checked(const MenuItemNative& native) {
    for (GtkWidget* widget : std::vector<GtkWidget*>(native.widgets)) {
        // Only widgets that are out of step are changed; the widget the user just clicked already
        // matches the record and is left alone.
        if (bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget))) != native.checked)
            set_checked_quietly(widget, native.checked);
    }
}

}  // namespace brindal::platform
