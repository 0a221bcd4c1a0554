// Whether the program is on its way out: managed state that the shell (quit,
// close requests) and the update feature (set while it installs) both use.
// Any thread.
#pragma once

#include <atomic>

namespace brindal {

// True once the program is on its way out, so a close request really closes.
struct Quitting {
    std::atomic<bool> value{false};
    // An install sets `value` before it knows whether the program ends: a
    // refused one goes on running, so its window must still be there.
    std::atomic<bool> installing{false};
};

}  // namespace brindal
