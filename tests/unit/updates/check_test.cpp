// The parts of the check that end before the feed is asked; the feed itself
// is exercised against a real server in the integration tests.
#include "updates/check.h"

#include <gtest/gtest.h>

#include "fake_hooks.h"
#include "updates/pending_update.h"

namespace brindal::updates {
namespace {

using testing::FakeHooks;
using testing::ShownDialog;
using testing::view;

// Stores a pending update with the given version and placeholder bytes, as a finished download
// would, writing it through the locked state.
void put_pending(Updates& updates, std::string version) {
    auto pending = std::make_shared<PendingUpdate>();
    pending->update.version = std::move(version);
    pending->bytes = updater::ByteBuffer("file");
    lock_update_state(updates)->pending_update = std::move(pending);
}

// With no endpoints a check that reached the feed would fail and say so.
constexpr const char* kFeedAsked = "Updater does not have any endpoints set.";

// A pending update short-cuts the check. An interactive check, or one with the window visible,
// repeats the ready prompt; otherwise the notice is deferred. Empty stderr proves the feed was not
// asked, since reaching it would log the endpoint failure. The fake answers every dialog false,
// which keeps the update pending.
TEST(CheckWithPendingUpdate, RepeatsTheRestartPromptWithoutAskingTheFeed) {
    struct Case {
        bool interactive;
        bool visible;
        bool prompted;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        FakeHooks fake;
        fake.window_visible = c.visible;
        put_pending(fake.updates, "0.3.0");
        ::testing::internal::CaptureStderr();
        run_update_check(fake.hooks, c.interactive);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

        auto dialogs = fake.dialogs();
        if (c.prompted) {
            ASSERT_EQ(1u, dialogs.size());
            EXPECT_EQ("Brindal 0.3.0 is ready", dialogs[0].title);
        } else {
            EXPECT_TRUE(dialogs.empty());
        }
        auto state = view(fake.updates);
        EXPECT_EQ(!c.prompted, state.notice_deferred);
        EXPECT_TRUE(state.has_pending);  // "Later" and closing keep it
        EXPECT_FALSE(state.checking);
    }
}

// With checking already set, a second check neither clears nor sets the flag, which belongs to the
// running check. Only a check the user asked for shows the info message.
TEST(CheckWhileAnotherRuns, AnswersOnlyWhenAskedAndLeavesTheFlagToTheRunningCheck) {
    for (bool interactive : {true, false}) {
        FakeHooks fake;
        lock_update_state(fake.updates)->checking = true;
        ::testing::internal::CaptureStderr();
        run_update_check(fake.hooks, interactive);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        if (interactive) {
            EXPECT_EQ((std::vector<ShownDialog>{{"Checking for updates",
                                                 "Brindal is already checking. It will say when it is done.",
                                                 platform::MessageKind::Info, "OK", ""}}),
                      fake.dialogs());
        } else {
            EXPECT_TRUE(fake.dialogs().empty());
        }
        EXPECT_TRUE(view(fake.updates).checking);
    }
}

// The fake hooks carry no endpoints, so the check reaches the feed and fails with kFeedAsked. The
// failure is logged as one stderr line and warned about only when interactive. checking is cleared
// either way, so later checks can run.
TEST(CheckThatFails, WritesTheLineWarnsWhenAskedAndClearsTheFlag) {
    for (bool interactive : {true, false}) {
        FakeHooks fake;
        ::testing::internal::CaptureStderr();
        run_update_check(fake.hooks, interactive);
        EXPECT_EQ(std::string("[updates] check failed: ") + kFeedAsked + "\n",
                  ::testing::internal::GetCapturedStderr());
        if (interactive) {
            EXPECT_EQ(
                (std::vector<ShownDialog>{
                    {"Could not check for updates",
                     "Brindal could not reach brindal.ai. Check your internet connection and try again.",
                     platform::MessageKind::Warning, "OK", ""}}),
                fake.dialogs());
        } else {
            EXPECT_TRUE(fake.dialogs().empty());
        }
        EXPECT_FALSE(view(fake.updates).checking);
    }
}

}  // namespace
}  // namespace brindal::updates
