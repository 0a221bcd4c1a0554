// The one listener of both menus. GUI thread.
#pragma once

#include <string_view>

#include "platform/app/app.h"

namespace brindal::app {

// Does the job of the activated item `id`; an unknown id does nothing.
void handle_menu_event(const platform::App& app, std::string_view id);

}  // namespace brindal::app
