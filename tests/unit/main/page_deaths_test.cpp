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

namespace brindal::app {
namespace {

TEST(PageRecovery, TheShellPageAddressCarriesHowItOpensAndWhereItComesBack) {
    const std::string shell = "app://localhost/index.html";
    EXPECT_EQ(shell, shell_page_address(shell, ShellStart::Check));
    EXPECT_EQ(shell + "?offline", shell_page_address(shell, ShellStart::Unreachable));
    EXPECT_EQ(shell + "?offline=stopped", shell_page_address(shell, ShellStart::Stopped));
    // The address is one query value: its own query and fragment stay in it.
    EXPECT_EQ(shell + "?return=https%3A%2F%2Fbrindal.ai%2Fc%2F1%3Fa%3D1%26b%3D2%23x",
              shell_page_address(shell, ShellStart::Check, "https://brindal.ai/c/1?a=1&b=2#x"));
    EXPECT_EQ(shell + "?offline&return=https%3A%2F%2Fwww.brindal.ai%2F",
              shell_page_address(shell, ShellStart::Unreachable, "https://www.brindal.ai/"));
}

TEST(PageRecovery, OnlyTheServicesOwnPagesAreComeBackTo) {
    const std::vector<std::string> hosts = {"brindal.ai", "localhost", "platform.brindal.ai",
                                            "www.brindal.ai"};
    const std::pair<const char*, bool> cases[] = {
        {"https://brindal.ai/", true},
        {"https://platform.brindal.ai/docs?x=1", true},
        {"https://www.brindal.ai/c/1", true},
        {"https://brindal.ai/sign-in/google", false},  // a sign-in, not a page
        {"http://brindal.ai/", false},
        {"https://example.org/", false},
        {"https://accounts.google.com/", false},
        {"app://localhost/index.html", false},
        {"http://localhost/", false},
        {"about:blank", false},
        {"not an address", false},
    };
    for (const auto& [url, kept] : cases) EXPECT_EQ(kept, is_service_address(url, hosts)) << url;
}

}  // namespace
}  // namespace brindal::app
