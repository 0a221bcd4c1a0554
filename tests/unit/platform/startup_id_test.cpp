#include "platform/single_instance/startup_id.h"

#include <gtest/gtest.h>

using namespace brindal::platform;

TEST(StartupId, TheTimeAfterTheLastTimeMarkerIsTheActivationTime) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"launcher-123-host-brindal-desktop-0_TIME4567", 4567u},
        {"_TIME89", 89u},
        {"a_TIME1-b_TIME2", 2u},
        {"_TIME12abc", 12u},
        {"_TIME4294967295", 4294967295u},
        // No time: a Wayland token, "_TIME0" (what a token asked without an event reads), nothing after the
        // marker, overflow.
        {"ce601016-b454-40a6-8e1d-36a8af96ee0d", std::nullopt},
        {"ce601016-b454-40a6-8e1d-36a8af96ee0d_TIME0", std::nullopt},
        {"x_TIME", std::nullopt},
        {"x_TIMEabc", std::nullopt},
        {"_TIME4294967296", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, time] : cases) EXPECT_EQ(startup_id_time(id), time) << id;
}
