#include "platform/process/random.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

using brindal::platform::fill_random;

namespace {

bool all_zero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Makes getrandom(2) fail with ENOSYS in this process, as on old kernels.
bool deny_getrandom() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(FillRandom, FillsBuffersLargerThanOneGetrandomCallGives) {
    // getrandom(2) hands out at most 32 MiB - 1 bytes per call.
    std::vector<uint8_t> bytes((32u << 20) + 4096, 0);
    ASSERT_TRUE(fill_random(bytes).ok());
    EXPECT_FALSE(all_zero(std::span(bytes).last(4096)));
}

// Exit code 0 when the bytes came from the device with getrandom(2) denied.
[[noreturn]] void fill_without_getrandom() {
    if (!deny_getrandom()) _exit(3);
    uint8_t probe;
    if (syscall(SYS_getrandom, &probe, 1, 0) != -1 || errno != ENOSYS) _exit(4);
    std::array<uint8_t, 64> bytes{};
    _exit(fill_random(bytes).ok() && !all_zero(bytes) ? 0 : 5);
}

TEST(FillRandom, FallsBackToTheRandomDeviceWithoutGetrandom) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fill_without_getrandom(), testing::ExitedWithCode(0), "");
}

}  // namespace
