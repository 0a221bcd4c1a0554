// The standard actions of the predefined menu items. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/menus/menu.h"

namespace brindal::platform {

// Runs `kind`'s action on `window` (its focused widget for the edit actions);
// the active window when `window` is null; nothing when there is none.
void run_predefined_action(PredefinedKind kind, GtkWindow* window);

}  // namespace brindal::platform
