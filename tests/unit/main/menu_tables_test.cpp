#include "main/menu_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/menu_dispatch.h"

namespace brindal::app {
namespace {

using platform::PredefinedKind;

// One line per entry: "id|text|accelerator", a check item "[x] id|text",
// a predefined item its kind's name.
std::string describe(const MenuEntryDescription& entry) {
    switch (entry.kind) {
        case MenuEntryDescription::Kind::Item:
            return std::string(entry.id) + "|" + std::string(entry.text) + "|" +
                   std::string(entry.accelerator);
        case MenuEntryDescription::Kind::Check:
            return "[x] " + std::string(entry.id) + "|" + std::string(entry.text);
        case MenuEntryDescription::Kind::Predefined:
            switch (entry.predefined) {
                case PredefinedKind::Undo:
                    return "Undo";
                case PredefinedKind::Redo:
                    return "Redo";
                case PredefinedKind::Cut:
                    return "Cut";
                case PredefinedKind::Copy:
                    return "Copy";
                case PredefinedKind::Paste:
                    return "Paste";
                case PredefinedKind::SelectAll:
                    return "SelectAll";
                case PredefinedKind::Fullscreen:
                    return "Fullscreen";
                case PredefinedKind::Separator:
                    return "---";
            }
    }
    return "?";
}

std::vector<std::string> describe(std::span<const MenuEntryDescription> entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) lines.push_back(describe(entry));
    return lines;
}

TEST(MenuTables, ApplicationMenuHoldsFourSubmenusWithTheirEntriesInOrder) {
    auto menu = app_menu_description();
    ASSERT_EQ(4u, menu.size());
    std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"File",
         {"new_chat|New chat|CmdOrCtrl+N", "reconnect|Reconnect|CmdOrCtrl+R", "---",
          "hide|Hide to tray|CmdOrCtrl+W", "quit|Quit Brindal|CmdOrCtrl+Q"}},
        {"Edit", {"Undo", "Redo", "---", "Cut", "Copy", "Paste", "SelectAll"}},
        {"View",
         {"zoom_in|Zoom in|CmdOrCtrl+Plus", "zoom_out|Zoom out|CmdOrCtrl+-",
          "zoom_reset|Actual size|CmdOrCtrl+0", "---", "Fullscreen"}},
        {"Help",
         {"open_docs|Developer docs|", "open_company|About Pellatov AI|", "---",
          "check_updates|Check for updates\xE2\x80\xA6|"}},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, menu[i].text);
        EXPECT_EQ(expected[i].second, describe(menu[i].entries)) << expected[i].first;
    }
}

TEST(MenuTables, TrayMenuHoldsTenEntriesWithoutAccelerators) {
    std::vector<std::string> expected = {
        "tray_open|Open Brindal|",
        "new_chat|New chat|",
        "reconnect|Reconnect|",
        "---",
        "open_docs|Developer docs|",
        "---",
        "check_updates|Check for updates\xE2\x80\xA6|",
        "[x] auto_updates|Install updates automatically",
        "---",
        "quit|Quit Brindal|",
    };
    EXPECT_EQ(expected, describe(tray_menu_description()));
    // The ellipsis is one character, not three full stops.
    EXPECT_EQ(20u, tray_menu_description()[6].text.size());
}

TEST(MenuDispatch, EveryItemIdOfBothMenusReachesItsAction) {
    const std::vector<std::pair<std::string_view, MenuAction>> cases = {
        {"tray_open", MenuAction::ShowWindow},
        {"hide", MenuAction::Hide},
        {"quit", MenuAction::Quit},
        {"zoom_in", MenuAction::ZoomIn},
        {"zoom_out", MenuAction::ZoomOut},
        {"zoom_reset", MenuAction::ZoomReset},
        {"new_chat", MenuAction::NewChat},
        {"reconnect", MenuAction::Reconnect},
        {"open_docs", MenuAction::OpenDocs},
        {"open_company", MenuAction::OpenCompany},
        {"check_updates", MenuAction::CheckUpdates},
        {"auto_updates", MenuAction::AutoUpdates},
    };
    for (const auto& [id, action] : cases) EXPECT_EQ(action, menu_action_for(id)) << id;

    // Every id the two menus carry has an action.
    std::vector<std::string_view> ids;
    for (const auto& submenu : app_menu_description()) {
        for (const auto& entry : submenu.entries) ids.push_back(entry.id);
    }
    for (const auto& entry : tray_menu_description()) ids.push_back(entry.id);
    for (auto id : ids) {
        if (id.empty()) continue;
        EXPECT_TRUE(menu_action_for(id).has_value()) << id;
    }
}

TEST(MenuDispatch, IdsThatOnlyResembleOneDoNothing) {
    for (std::string_view id : {"", "Tray_open", "Quit", "NEW_CHAT", "zoom_in ", " hide", "quit\n", "zoom"}) {
        EXPECT_FALSE(menu_action_for(id).has_value()) << '"' << id << '"';
    }
    EXPECT_FALSE(menu_action_for(std::string_view("quit\0", 5)).has_value());
}

}  // namespace
}  // namespace brindal::app
