// Stand-ins until the URL, sign-in and updates modules land.
#include <cstdio>
#include "main/base_url.h"
#include "main/init_script.h"
#include "main/navigation_policy.h"
#include "main/sign_in.h"
#include "updates/tasks.h"
#include <thread>
namespace brindal::updates {
// Never returns: it sleeps one hour at a time, so the thread setup_app spawns for it stays alive
// for the life of the process.
void run_background_update_checks(platform::App) { for (;;) std::this_thread::sleep_for(std::chrono::hours(1)); }
// Each of these update calls returns at once and does nothing.
void spawn_deferred_update_check(const platform::App&) {}
void spawn_update_check(const platform::App&) {}
void spawn_interactive_update_check(const platform::App&) {}
void spawn_install_failure_report(const platform::App&, std::string) {}
}
#include "updates/install.h"
namespace brindal::updates {
void install_pending_update(const platform::App&, bool) {}
}
