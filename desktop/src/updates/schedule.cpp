/*
 * Sleeps once, then alternates check and sleep forever, with both the sleeping and the check
 * supplied by the caller.
 */
#include "updates/schedule.h"

namespace brindal::updates {

void run_update_schedule(const std::function<void(std::chrono::seconds)>& sleep,
                         const std::function<void()>& check) {
    sleep(kFirstCheckDelay);
    for (;;) {
        check();
        // The interval starts only after check() returns, so time spent in the check, such as
        // waiting on a dialog, pushes the next one back.
        sleep(kCheckInterval);
    }
}

}  // namespace brindal::updates
