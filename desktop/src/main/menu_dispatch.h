// Which action a menu item id stands for, and the facts the actions decide
// by. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindal::app {

enum class MenuAction {
    ShowWindow,
    Hide,
    Quit,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    NewChat,
    Reconnect,
    OpenDocs,
    OpenCompany,
    CheckUpdates,
    AutoUpdates,
};

// Whole, case-sensitive comparison; an unknown id has no action.
std::optional<MenuAction> menu_action_for(std::string_view id);

// "https://platform.<service host>/docs".
std::string developer_docs_address();
// "https://<company host>/company".
std::string company_page_address();

}  // namespace brindal::app
