#include "main/page_recovery.h"

#include <gtest/gtest.h>

namespace brindal::app {
namespace {

using namespace std::chrono_literals;

TEST(PageDeaths, TheThirdEndWithinAMinuteGivesUpAndAMinuteOldEndIsForgotten) {
    const PageDeaths::Clock::time_point t0{};
    PageDeaths deaths;
    EXPECT_TRUE(deaths.note(t0));
    EXPECT_TRUE(deaths.note(t0 + 30s));
    EXPECT_FALSE(deaths.note(t0 + 59s));
    // 30 s, 59 s and 70 s are still within one minute.
    EXPECT_FALSE(deaths.note(t0 + 70s));

    PageDeaths spaced;
    EXPECT_TRUE(spaced.note(t0));
    EXPECT_TRUE(spaced.note(t0 + 30s));
    EXPECT_TRUE(spaced.note(t0 + 60s));
}

TEST(PageDeaths, EndsAMinuteApartNeverGiveUp) {
    const PageDeaths::Clock::time_point t0{};
    PageDeaths deaths;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(deaths.note(t0 + i * 60s)) << i;
}

}  // namespace
}  // namespace brindal::app
