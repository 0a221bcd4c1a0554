#include "updates/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindal::updates {
namespace {

struct StopSchedule {};

TEST(UpdateSchedule, WaitsTwentySecondsThenSixHoursAfterEachCheckEnds) {
    std::vector<std::string> events;
    auto sleep = [&](std::chrono::seconds duration) {
        events.push_back("sleep " + std::to_string(duration.count()));
        if (events.size() >= 5) throw StopSchedule{};
    };
    auto check = [&] { events.push_back("check"); };
    EXPECT_THROW(run_update_schedule(sleep, check), StopSchedule);
    EXPECT_EQ((std::vector<std::string>{"sleep 20", "check", "sleep 21600", "check", "sleep 21600"}), events);
}

}  // namespace
}  // namespace brindal::updates
