/*
 * Fills buffers from the kernel's random source. fill_random calls getrandom in a loop until the
 * span is full and retries after EINTR. When the call does not exist, it hands only the unfilled
 * remainder to fill_from_device. random_u64 draws eight bytes this way and ends the program on
 * failure.
 */
#include "platform/process/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>

#include "base/fatal.h"
#include "base/text.h"

namespace brindal::platform {

namespace {

// Kernels older than 3.17 have no getrandom(2).
Result<void> fill_from_device(std::span<uint8_t> out) {
    int fd;
    do {
        // Retried after EINTR. O_CLOEXEC keeps the descriptor out of spawned children.
        fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return text::os_error(errno);
    size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got == 0) {
            ::close(fd);
            return make_error("/dev/urandom ended early");
        } else if (errno != EINTR) {
            // errno is saved first because close may overwrite it.
            int error_number = errno;
            ::close(fd);
            return text::os_error(error_number);
        }
    }
    ::close(fd);
    return success();
}

}  // namespace

Result<void> fill_random(std::span<uint8_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got >= 0) {
            filled += static_cast<size_t>(got);
        } else if (errno == ENOSYS) {
            // Only the rest goes to the device: with 8 bytes requested and 3 filled, the subspan
            // covers the last 5.
            return fill_from_device(out.subspan(filled));
        } else if (errno != EINTR) {
            return text::os_error(errno);
        }
    }
    return success();
}

uint64_t random_u64() {
    uint8_t bytes[8];
    auto filled = fill_random(bytes);
    if (!filled) fatal("failed to get random bytes: " + filled.error());
    uint64_t value = 0;
    // The bytes are assembled big-endian, so bytes 01 02 03 04 05 06 07 08 give
    // 0x0102030405060708.
    for (uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

}  // namespace brindal::platform
