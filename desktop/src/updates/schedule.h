// The timing of the background update thread. Pure (over its two hooks);
// runs on the update thread.
#pragma once

#include <chrono>
#include <functional>

namespace brindal::updates {

inline constexpr std::chrono::seconds kFirstCheckDelay{20};
inline constexpr std::chrono::seconds kCheckInterval{21600};

// Waits 20 s, then checks, and waits 6 h after each check has ended, so a
// check that waits an hour on the user moves the next one by an hour.
// Never returns.
[[noreturn]] void run_update_schedule(const std::function<void(std::chrono::seconds)>& sleep,
                                      const std::function<void()>& check);

}  // namespace brindal::updates
