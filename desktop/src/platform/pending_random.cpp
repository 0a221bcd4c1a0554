// Stand-in until the random source lands.
#include <sys/random.h>

#include "base/fatal.h"
#include "platform/random.h"

namespace brindal::platform {

Result<void> fill_random(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        // getrandom can return fewer bytes than asked, so the loop continues from where the last
        // call stopped.
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        // Any negative return fails the whole fill, including an interrupted call.
        if (n < 0) return make_error("getrandom failed");
        done += static_cast<size_t>(n);
    }
    return success();
}

uint64_t random_u64() {
    uint64_t value;
    // A failure ends the process, so callers always get a value.
    if (!fill_random({reinterpret_cast<uint8_t*>(&value), sizeof value})) fatal("failed to get random bytes");
    return value;
}

}  // namespace brindal::platform
