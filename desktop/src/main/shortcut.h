// The global shortcut Control+Shift+Space that shows or hides window "main".
// add_global_shortcut: GUI thread; toggle_main_window: the shortcut layer's
// listener thread.
#pragma once

#include "platform/app/app.h"
#include "platform/shortcut/global_shortcut.h"

namespace brindal::app {

inline constexpr platform::Shortcut toggle_shortcut = platform::Shortcut::make(
    platform::Shortcut::kControl | platform::Shortcut::kShift, platform::Shortcut::kSpace);
static_assert(toggle_shortcut.modifiers == 0x208 && toggle_shortcut.id == 0x0208003e &&
              toggle_shortcut.key == 62);

// Adds the shortcut plugin and registers toggle_shortcut; either failure
// costs one line on standard error and nothing else.
void add_global_shortcut(const platform::App& app);

// On a press of toggle_shortcut: hide window "main" when it is visible and
// focused, else bring it forward.
void toggle_main_window(const platform::App& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState state);

}  // namespace brindal::app
