// Update work away from the GUI thread: the background thread and the
// detached check tasks. Any thread.
#pragma once

#include "platform/app/app.h"

namespace brindal::updates {

// The body of the update thread: 20 s, then a check every 6 h after the
// previous one ended. Never returns.
[[noreturn]] void run_background_update_checks(platform::App app);

// Each starts one detached check and returns at once. The background one
// serves both a revealed window's deferred notice and automatic updates
// switched on.
void spawn_update_check(const platform::App& app);
void spawn_interactive_update_check(const platform::App& app);

}  // namespace brindal::updates
