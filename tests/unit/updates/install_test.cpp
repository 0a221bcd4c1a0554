/*
 * Unit tests for installing a pending update. install_pending_update takes the pending update out
 * of the shared state and sets the quitting and installing marks. It then calls the install hook
 * with the bytes, bundle type and executable path, and finally restarts or reports failure.
 * prompt_restart shows the ready dialog and, on Restart now, goes through the same install. Most
 * tests swap the install hook for a recorder; the failure test uses the real procedure with bytes
 * it refuses.
 */
#include "updates/install.h"

#include <gtest/gtest.h>

#include "fake_hooks.h"
#include "updates/dialogs.h"
#include "updates/pending_update.h"

namespace brindal::updates {
namespace {

using testing::FakeHooks;
using testing::ShownDialog;
using testing::view;

// Stores a pending update whose bytes and executable path reach the install hook as given.
void put_pending(Updates& updates, std::string version, std::string bytes, std::string executable) {
    auto pending = std::make_shared<PendingUpdate>();
    pending->update.version = std::move(version);
    pending->update.executable_path = std::move(executable);
    pending->bytes = updater::ByteBuffer(bytes);
    lock_update_state(updates)->pending_update = std::move(pending);
}

// One install call as the hook saw it; the two marks are read at call time to show they were set
// before installing began.
struct InstallCall {
    std::string bytes;
    BundleType kind;
    std::string path;
    bool quitting;  // the marks while the install ran
    bool installing;
};

// Records installs and answers with `result`.
void record_installs(FakeHooks& fake, std::vector<InstallCall>& calls, Result<void> result) {
    // The hook captures the fake and the vector by reference, so both must outlive any install it
    // runs; `result` is copied and returned from every call.
    fake.hooks.install = [&fake, &calls, result](std::string_view bytes, BundleType kind,
                                                 const std::filesystem::path& path) {
        calls.push_back(
            {std::string(bytes), kind, path.string(), fake.quitting.load(), fake.installing.load()});
        return result;
    };
}

// With nothing pending the install returns at once without logging and leaves quitting as it was,
// so a quit in progress is neither started nor undone.
TEST(Install, WithoutAPendingUpdateDoesNothing) {
    for (bool quitting : {true, false}) {
        FakeHooks fake;
        fake.quitting = quitting;
        std::vector<InstallCall> calls;
        record_installs(fake, calls, success());
        ::testing::internal::CaptureStderr();
        install_pending_update(fake.hooks, /*restart=*/true);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        EXPECT_EQ(quitting, fake.quitting.load());
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(fake.labels().empty());
        EXPECT_EQ(0, fake.restarts());
    }
}

// On success both marks are set during the install. Afterwards quitting stays set so the quit goes
// on, installing is cleared and the pending update is gone. A restart is requested only when
// asked, and no task is spawned.
TEST(Install, SuccessRestartsOrLeavesTheQuitToGoOn) {
    for (bool restart : {true, false}) {
        FakeHooks fake;
        fake.hooks.bundle_type = BundleType::AppImage;
        std::vector<InstallCall> calls;
        record_installs(fake, calls, success());
        put_pending(fake.updates, "0.3.0", "new program", "/opt/Brindal.AppImage");
        install_pending_update(fake.hooks, restart);

        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("new program", calls[0].bytes);
        EXPECT_EQ(BundleType::AppImage, calls[0].kind);
        EXPECT_EQ("/opt/Brindal.AppImage", calls[0].path);
        EXPECT_TRUE(calls[0].quitting && calls[0].installing);
        EXPECT_EQ(restart ? 1 : 0, fake.restarts());
        EXPECT_TRUE(fake.quitting.load());
        EXPECT_FALSE(fake.installing.load());
        EXPECT_FALSE(view(fake.updates).has_pending);
        EXPECT_EQ(0u, fake.run_spawned());
    }
}

// The real install_update refuses these bytes for a Deb bundle, so the failure path runs. The
// error goes to stderr and both marks are cleared so the program keeps running. The tray item goes
// back to its check label, and the pending update is dropped.
TEST(Install, FailureIsReportedAndUndoesTheQuit) {
    for (bool restart : {true, false}) {
        FakeHooks fake;
        fake.hooks.bundle_type =
            BundleType::Deb;  // the real procedure refuses these bytes before running anything
        put_pending(fake.updates, "0.3.0", "not a deb package", "/nonexistent/brindal");
        ::testing::internal::CaptureStderr();
        install_pending_update(fake.hooks, restart);
        EXPECT_EQ("[updates] install failed: invalid updater binary format\n",
                  ::testing::internal::GetCapturedStderr());

        EXPECT_FALSE(fake.quitting.load());
        EXPECT_FALSE(fake.installing.load());
        EXPECT_EQ(std::vector<std::string>{"Check for updates…"}, fake.labels());
        EXPECT_FALSE(view(fake.updates).has_pending);
        EXPECT_EQ(0, fake.restarts());

        // After "Restart now" the warning comes from a task of its own, so
        // the install has returned before it is shown.
        EXPECT_TRUE(fake.dialogs().empty());
        // With restart, the warning waits in one spawned task and appears only when that task
        // runs. Without restart, nothing is spawned and no warning is shown.
        EXPECT_EQ(restart ? 1u : 0u, fake.run_spawned());
        auto warnings = restart
                            ? std::vector<ShownDialog>{{"The update could not be installed",
                                                        "Brindal 0.3.0 was downloaded but could not be "
                                                        "installed. Your current version still works; you "
                                                        "can install the new one from brindal.ai/download.",
                                                        platform::MessageKind::Warning, "OK", ""}}
                            : std::vector<ShownDialog>{};
        EXPECT_EQ(warnings, fake.dialogs());
    }
}

// The scripted answer picks Restart now, so the first prompt installs and restarts. The second
// prompt is still shown but finds no pending update, so the install runs once and one restart is
// counted.
TEST(RestartPrompt, RestartNowInstallsOnceEvenFromTwoOpenPrompts) {
    FakeHooks fake;
    std::vector<InstallCall> calls;
    record_installs(fake, calls, success());
    fake.answer = [](const ShownDialog& dialog) { return dialog.ok_label == "Restart now"; };
    put_pending(fake.updates, "0.3.0", "bytes", "/opt/Brindal.AppImage");
    prompt_restart(fake.hooks, CheckKind::Interactive, "0.3.0");
    prompt_restart(fake.hooks, CheckKind::Interactive,
                   "0.3.0");  // the pending update is gone: nothing happens
    EXPECT_EQ(1u, calls.size());
    EXPECT_EQ(1, fake.restarts());
    EXPECT_EQ(2u, fake.dialogs().size());
}

}  // namespace
}  // namespace brindal::updates
