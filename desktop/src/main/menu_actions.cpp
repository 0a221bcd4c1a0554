/*
 * Carries out menu actions: handle_menu_event maps an id through menu_action_for and runs the
 * matching helper. The helpers read or write state the App holds (the Quitting flag, the zoom
 * level, the shell URL and the update state), taking the update-state and zoom locks only for
 * short scopes. The update-state lock is always released before windows, menu items or update code
 * are called.
 */
#include "main/menu_actions.h"

#include <memory>
#include <string>

#include "main/base_url.h"
#include "main/menu_dispatch.h"
#include "main/state.h"
#include "main/window_helpers.h"
#include "main/zoom.h"
#include "platform/menus/menu.h"
#include "platform/window/window.h"
#include "updates/install.h"
#include "updates/preference.h"
#include "updates/tasks.h"
#include "updates/update_hooks.h"
#include "updates/update_state.h"

namespace brindal::app {

namespace {

void hide_main_window(const platform::App& app) {
    if (auto window = app.get_window(kMainWindowLabel)) (void)window->hide();
}

void quit(const platform::App& app) {
    // From here on a close request really closes the window.
    (void)app.state<Quitting>().value.exchange(true);
    bool update_waiting;
    {
        auto updates = updates::lock_update_state(app);
        update_waiting = updates->pending_update != nullptr;
    }
    // "Later" promised the install at this quit; whatever its outcome, the
    // quit goes on.
    if (update_waiting) updates::install_pending_update(updates::update_hooks(app), /*restart=*/false);
    // Reached whether or not an install ran or succeeded.
    app.exit(0);
}

void reset_zoom(const platform::App& app) {
    auto window = app.get_window(kMainWindowLabel);
    // Without a main window nothing changes, the stored level included.
    if (!window) return;
    {
        // The stored level is reset under its lock before the window's own zoom is set.
        auto& zoom = app.state<ZoomLevel>();
        auto lock = lock_zoom_level(zoom);
        zoom.level = 1.0;
    }
    (void)window->set_zoom(1.0);
}

void reconnect(const platform::App& app) {
    // A copy of the shell URL is taken before loading it into the main window.
    std::string shell_url = app.state<Shell>().shell_url;
    load_in_main_window(app, shell_url);
}

void toggle_automatic_updates(const platform::App& app) {
    std::shared_ptr<platform::CheckMenuItem> item;
    {
        auto updates = updates::lock_update_state(app);
        item = updates->auto_menu_item;
    }
    // The item has already flipped its own mark, so its state is the new
    // value; without it, the stored preference is inverted.
    std::optional<bool> checked;
    if (item) {
        if (auto state = item->is_checked()) checked = state.value();
    }
    // The reference is dropped before the preference is saved and a check spawned.
    item.reset();
    // When there is no item or its state cannot be read, the stored preference is inverted: stored
    // true saves false.
    bool automatic = checked.has_value() ? *checked : !updates::automatic_updates_enabled(app);
    updates::save_update_preference(app, automatic);
    // Turning automatic updates on starts a check at once; turning them off starts nothing.
    if (automatic) updates::spawn_update_check(app);
}

}  // namespace

void handle_menu_event(const platform::App& app, std::string_view id) {
    auto action = menu_action_for(id);
    // An id with no action is ignored.
    if (!action) return;
    switch (*action) {
        case MenuAction::ShowWindow:
            show_main_window(app);
            break;
        case MenuAction::Hide:
            hide_main_window(app);
            break;
        case MenuAction::Quit:
            quit(app);
            break;
        case MenuAction::ZoomIn:
            zoom_by(app, kZoomInFactor);
            break;
        case MenuAction::ZoomOut:
            zoom_by(app, kZoomOutFactor);
            break;
        case MenuAction::ZoomReset:
            reset_zoom(app);
            break;
        case MenuAction::NewChat:
            load_in_main_window(app, app_base_url());
            break;
        case MenuAction::Reconnect:
            reconnect(app);
            break;
        case MenuAction::OpenDocs:
            open_external(app, developer_docs_address());
            break;
        case MenuAction::OpenCompany:
            open_external(app, company_page_address());
            break;
        case MenuAction::CheckUpdates:
            updates::spawn_interactive_update_check(app);
            break;
        case MenuAction::AutoUpdates:
            toggle_automatic_updates(app);
            break;
    }
}

}  // namespace brindal::app
