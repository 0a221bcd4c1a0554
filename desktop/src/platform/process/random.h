// The operating system's random source. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace brindal::platform {

// getrandom(2), retried after EINTR and short reads; /dev/urandom where the
// call does not exist.
Result<void> fill_random(std::span<uint8_t> out);
// A fresh 64-bit number; fatal ("failed to get random bytes") on failure.
uint64_t random_u64();

}  // namespace brindal::platform
