// The application-wide menu on the windows that have none of their own.
// Platform-internal; GUI thread only.
#pragma once

#include <string_view>

#include "platform/app/app.h"
#include "platform/window/window_internal.h"

namespace brindal::platform {

// Attaches the application menu as a menu bar to a window built without a
// menu of its own. GUI thread.
void attach_app_menu(const App& app, WindowState& window);

// Hides a window's menu bar, now and for any menu attached later; the menu
// stays attached. GUI thread.
void hide_window_menu_bar(WindowState& window);

// Delivers an activated item's id to the application-wide listener. GUI thread.
void dispatch_menu_event(const App& app, std::string_view id);

}  // namespace brindal::platform
