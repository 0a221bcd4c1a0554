#include "updates/tasks.h"

#include <thread>

#include "platform/tasks.h"
#include "updates/check.h"
#include "updates/install.h"
#include "updates/schedule.h"

namespace brindal::updates {

void run_background_update_checks(platform::App app) {
    run_update_schedule([](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); },
                        [&app] { run_update_check(app, /*interactive=*/false); });
}

void spawn_deferred_update_check(const platform::App& app) {
    platform::spawn([app] { run_update_check(app, /*interactive=*/false); });
}

void spawn_update_check(const platform::App& app) {
    platform::spawn([app] { run_update_check(app, /*interactive=*/false); });
}

void spawn_interactive_update_check(const platform::App& app) {
    platform::spawn([app] { run_update_check(app, /*interactive=*/true); });
}

void spawn_install_failure_report(const platform::App& app, std::string version) {
    platform::spawn([app, version = std::move(version)] { report_install_failure(app, version); });
}

}  // namespace brindal::updates
