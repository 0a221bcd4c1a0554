// What the application menu and the tray menu hold: every entry's kind, id,
// text and accelerator text, in menu order. Pure; any thread.
#pragma once

#include <span>
#include <string_view>

#include "platform/menus/menu.h"

namespace brindal::app {

struct MenuEntryDescription {
    enum class Kind { Item, Check, Predefined };
    Kind kind = Kind::Item;
    std::string_view id;
    std::string_view text;
    std::string_view accelerator;  // empty: no accelerator
    platform::PredefinedKind predefined = platform::PredefinedKind::Separator;
};

struct SubmenuDescription {
    std::string_view text;
    std::span<const MenuEntryDescription> entries;
};

// "File", "Edit", "View" and "Help", in this order.
std::span<const SubmenuDescription> app_menu_description();
// The ten tray entries; the update item and the automatic-updates check
// item among them are the ones Updates keeps.
std::span<const MenuEntryDescription> tray_menu_description();

inline constexpr std::string_view kCheckUpdatesId = "check_updates";
inline constexpr std::string_view kAutoUpdatesId = "auto_updates";

}  // namespace brindal::app
