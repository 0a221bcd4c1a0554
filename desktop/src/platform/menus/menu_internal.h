// The native side of menus: one record per item handle and the GTK widgets
// built from it, one widget per place the item is shown in. Platform-internal;
// GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/menus/menu.h"

namespace brindal::platform {

struct AppInner;

struct MenuItemNative {
    enum class Kind { Plain, Check, Predefined };

    Kind kind = Kind::Plain;
    std::string id;
    std::string text;  // as given, "&" marking the mnemonic
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    PredefinedKind predefined = PredefinedKind::Separator;
    std::weak_ptr<AppInner> app;

    // Every live widget of this item; a widget leaves the list when destroyed.
    std::vector<GtkWidget*> widgets;
};

// A GtkMenuBar for a window, floating (the window's box takes it); item
// accelerators go on `accel_group`.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accel_group);
// A GtkMenu shown by others (the tray), without accelerators; the caller
// owns the one reference.
GtkWidget* build_popup_menu(const Menu& menu);

// Bring every widget of an item in line after its text or checked state changed.
void show_text(const MenuItemNative& native);
void show_checked(const MenuItemNative& native);

}  // namespace brindal::platform
