/*
 * Runs update checks away from the GUI thread. The background thread drives the schedule with real
 * sleeps, and the two spawn functions each start one check as a detached platform task that builds
 * its own hooks.
 */
#include "updates/tasks.h"

#include <thread>

#include "platform/threads/tasks.h"
#include "updates/check.h"
#include "updates/schedule.h"
#include "updates/update_hooks.h"

namespace brindal::updates {

void run_background_update_checks(platform::App app) {
    // The hooks are built once and reused by every scheduled check; the lambda's reference to them
    // stays valid because the schedule never returns.
    const UpdateHooks hooks = update_hooks(app);
    run_update_schedule([](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); },
                        [&hooks] { run_update_check(hooks, /*interactive=*/false); });
}

void spawn_update_check(const platform::App& app) {
    // `app` is copied into the task, so the caller may return before the check runs.
    platform::spawn([app] { run_update_check(update_hooks(app), /*interactive=*/false); });
}

void spawn_interactive_update_check(const platform::App& app) {
    platform::spawn([app] { run_update_check(update_hooks(app), /*interactive=*/true); });
}

}  // namespace brindal::updates
