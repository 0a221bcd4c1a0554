/*
 * Maps menu item ids to actions through a fixed table and builds the two external page addresses
 * from compiled-in hosts.
 */
#include "main/menu_dispatch.h"

#include <array>
#include <utility>

#include "base/build_config.h"

namespace brindal::app {

namespace {

// Both menus share these ids, so "new_chat" from either maps to NewChat. The size must equal the
// entry count: missing initializers would become empty names mapped to ShowWindow.
constexpr std::array<std::pair<std::string_view, MenuAction>, 12> kActions = {{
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
}};

}  // namespace

// Linear search over the table; the first matching name wins.
std::optional<MenuAction> menu_action_for(std::string_view id) {
    for (const auto& [name, action] : kActions) {
        if (name == id) return action;
    }
    return std::nullopt;
}

std::string developer_docs_address() {
    return "https://platform." + std::string(build_config::kServiceHost) + "/docs";
}

std::string company_page_address() {
    return "https://" + std::string(build_config::kCompanyHost) + "/company";
}

}  // namespace brindal::app
