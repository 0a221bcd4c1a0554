// Builds the application menu and the tray menu through the menu layer.
// GUI thread.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/app/app.h"
#include "platform/menus/menu.h"

namespace brindal::app {

// The four submenus and their items; the first failure to create one is
// the error.
Result<std::shared_ptr<platform::Menu>> app_menu(const platform::App& app);

// The tray's two update items, made before the rest of the tray menu so that
// Updates can keep them.
struct TrayUpdateItems {
    std::shared_ptr<platform::MenuItem> check_updates;
    std::shared_ptr<platform::CheckMenuItem> auto_updates;
};
Result<TrayUpdateItems> tray_update_items(const platform::App& app, bool automatic_updates);

// The other tray entries in menu order, then the ten-entry menu.
Result<std::shared_ptr<platform::Menu>> tray_menu(const platform::App& app,
                                                  const TrayUpdateItems& update_items);

}  // namespace brindal::app
