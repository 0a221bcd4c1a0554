/*
 * Describes both menus as constexpr tables built by two helpers, one for plain items and one for
 * predefined entries. The returned spans point at these static arrays, so they stay valid for the
 * whole program. Entries with the update ids carry only their text here for the tray; the menu
 * builder makes those two items separately.
 */
#include "main/menu_tables.h"

#include <array>

namespace brindal::app {

namespace {

using Kind = MenuEntryDescription::Kind;
using platform::PredefinedKind;

constexpr MenuEntryDescription item(std::string_view id, std::string_view text,
                                    std::string_view accelerator = {}) {
    // The predefined field is a filler for plain items and is not read for them.
    return {Kind::Item, id, text, accelerator, PredefinedKind::Separator};
}
constexpr MenuEntryDescription predefined(PredefinedKind kind) {
    return {Kind::Predefined, {}, {}, {}, kind};
}
// One separator value is reused wherever a separator appears.
constexpr MenuEntryDescription kSeparator = predefined(PredefinedKind::Separator);

// Accelerators are text handed to the menu layer; an empty one means none.
constexpr std::array kFileEntries = {
    item("new_chat", "New chat", "CmdOrCtrl+N"), item("reconnect", "Reconnect", "CmdOrCtrl+R"), kSeparator,
    item("hide", "Hide to tray", "CmdOrCtrl+W"), item("quit", "Quit Brindal", "CmdOrCtrl+Q"),
};

constexpr std::array kEditEntries = {
    predefined(PredefinedKind::Undo),
    predefined(PredefinedKind::Redo),
    kSeparator,
    predefined(PredefinedKind::Cut),
    predefined(PredefinedKind::Copy),
    predefined(PredefinedKind::Paste),
    predefined(PredefinedKind::SelectAll),
};

constexpr std::array kViewEntries = {
    item("zoom_in", "Zoom in", "CmdOrCtrl+Plus"),     item("zoom_out", "Zoom out", "CmdOrCtrl+-"),
    item("zoom_reset", "Actual size", "CmdOrCtrl+0"), kSeparator,
    predefined(PredefinedKind::Fullscreen),
};

// In this submenu the update item is built like any plain item, unlike in the tray where a kept
// item takes its place.
constexpr std::array kHelpEntries = {
    item("open_docs", "Developer docs"),
    item("open_company", "About Pellatov AI"),
    kSeparator,
    item(kCheckUpdatesId, "Check for updates\u2026"),
};

constexpr std::array<SubmenuDescription, 4> kAppMenu = {{
    {"File", kFileEntries},
    {"Edit", kEditEntries},
    {"View", kViewEntries},
    {"Help", kHelpEntries},
}};

// Ten entries; the Check entry is written out in full because neither helper makes one.
constexpr std::array kTrayEntries = {
    item("tray_open", "Open Brindal"),
    item("new_chat", "New chat"),
    item("reconnect", "Reconnect"),
    kSeparator,
    item("open_docs", "Developer docs"),
    kSeparator,
    item(kCheckUpdatesId, "Check for updates\u2026"),
    MenuEntryDescription{
        Kind::Check, kAutoUpdatesId, "Install updates automatically", {}, PredefinedKind::Separator},
    kSeparator,
    item("quit", "Quit Brindal"),
};

}  // namespace

// Returns a view of the static array; nothing is copied.
std::span<const SubmenuDescription> app_menu_description() {
    return kAppMenu;
}
std::span<const MenuEntryDescription> tray_menu_description() {
    return kTrayEntries;
}

}  // namespace brindal::app
