// Whole update checks against a real HTTPS feed on loopback, trusted through
// SSL_CERT_FILE, with dialogs answered by the test.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_hooks.h"
#include "support/shared_loopback.h"
#include "updater/install/install.h"
#include "updates/check.h"

namespace brindal::updates {
namespace {

using testing::FakeHooks;
using testing::ShownDialog;
using testing::view;
using updater::testing::loopback;

const std::string kAskMessage = "You have 0.2.0. Download and install the update now?";
const std::string kRestartMessage =
    "Restart Brindal to finish updating. It takes a few seconds, and your conversations are kept.\n\n"
    "Choose Later and the update is installed the next time you quit Brindal.";

// An update file signed with the test key (or another one) and a feed that
// offers it as `version`; returns the feed's URL.
struct Published {
    std::string feed_url;
    std::string bytes;
};

Published publish(const std::string& name, const std::string& version, std::optional<std::string> notes,
                  bool signed_by_test_key = true) {
    Published published;
    published.bytes = "update file " + name + " " + std::string(4096, 'x');
    std::string file = loopback().put(name + ".bin", published.bytes);
    std::string signature = signed_by_test_key
                                ? updater::testing::sign_with_test_key(file)
                                : updater::testing::sign_with_other_key(loopback().dir.path(), file);
    nlohmann::json release = {
        {"version", version},
        {"platforms",
         {{"linux-x86_64", {{"url", loopback().url("/file/" + name + ".bin")}, {"signature", signature}}}}}};
    if (notes) release["notes"] = *notes;
    loopback().put(name + ".json", release.dump());
    published.feed_url = loopback().url("/file/" + name + ".json");
    return published;
}

void use_feed(FakeHooks& fake, const std::string& url) {
    fake.hooks.updater_settings.endpoints = {url};
    fake.hooks.updater_settings.pubkey = updater::testing::test_pubkey_base64();
}

bool answer_by_button(const ShownDialog& dialog, std::initializer_list<const char*> yes) {
    for (const char* label : yes) {
        if (dialog.ok_label == label) return true;
    }
    return false;
}

TEST(UpdateCheck, InteractiveCheckSaysUpToDateOnNoContent) {
    FakeHooks fake;
    use_feed(fake, loopback().url("/status/204"));
    run_update_check(fake.hooks, /*interactive=*/true);
    EXPECT_EQ((std::vector<ShownDialog>{{"Brindal is up to date", "You have the latest version, 0.2.0.",
                                         platform::MessageKind::Info, "OK", ""}}),
              fake.dialogs());
    EXPECT_FALSE(view(fake.updates).checking);
}

TEST(UpdateCheck, FeedNotFoundIsAFailedCheck) {
    FakeHooks fake;
    use_feed(fake, loopback().url("/status/404"));
    ::testing::internal::CaptureStderr();
    run_update_check(fake.hooks, /*interactive=*/true);
    EXPECT_EQ("[updates] check failed: Could not fetch a valid release JSON from the remote\n",
              ::testing::internal::GetCapturedStderr());
    ASSERT_EQ(1u, fake.dialogs().size());
    EXPECT_EQ("Could not check for updates", fake.dialogs()[0].title);
    EXPECT_EQ(platform::MessageKind::Warning, fake.dialogs()[0].kind);
    EXPECT_FALSE(view(fake.updates).checking);
}

TEST(UpdateCheck, AStalledFeedIsAFailedCheckAndTheNextCheckAsksAgain) {
    FakeHooks fake;
    use_feed(fake, loopback().url("/silent"));
    fake.hooks.updater_settings.limits.stall = std::chrono::seconds(1);
    auto asked = [] {
        size_t n = 0;
        for (const auto& r : loopback().requests()) n += r.path == "/silent";
        return n;
    };
    const size_t before = asked();
    for (bool interactive : {true, false}) {
        ::testing::internal::CaptureStderr();
        run_update_check(fake.hooks, interactive);
        EXPECT_EQ("[updates] check failed: the server sent nothing for 1 s\n",
                  ::testing::internal::GetCapturedStderr());
        EXPECT_FALSE(view(fake.updates).checking);
    }
    EXPECT_EQ(before + 2, asked());
    ASSERT_EQ(1u, fake.dialogs().size());  // only the interactive check says so
    EXPECT_EQ("Could not check for updates", fake.dialogs()[0].title);
}

TEST(UpdateCheck, OfferWithNotesDownloadsVerifiesAndPromptsForRestart) {
    FakeHooks fake;
    auto published = publish("offer", "v0.3.0", "  Faster start\nand fixes \n");
    use_feed(fake, published.feed_url);
    fake.answer = [](const ShownDialog& d) { return answer_by_button(d, {"Update"}); };  // then "Later"
    run_update_check(fake.hooks, /*interactive=*/true);

    EXPECT_EQ((std::vector<ShownDialog>{
                  {"Brindal 0.3.0 is available", kAskMessage + "\n\nWhat's new:\nFaster start\nand fixes",
                   platform::MessageKind::Info, "Update", "Not now"},
                  {"Brindal 0.3.0 is ready", kRestartMessage, platform::MessageKind::Info, "Restart now",
                   "Later"}}),
              fake.dialogs());
    auto state = view(fake.updates);
    EXPECT_TRUE(state.has_pending);
    EXPECT_EQ("0.3.0", state.pending_version);
    EXPECT_EQ(published.bytes, state.pending_bytes);
    EXPECT_FALSE(state.checking);
    EXPECT_EQ(std::vector<std::string>{"Restart to update to 0.3.0"}, fake.labels());
    auto tooltips = fake.tooltips();
    ASSERT_GE(tooltips.size(), 3u);
    EXPECT_EQ("Brindal — downloading an update", tooltips.front());
    EXPECT_EQ("Brindal — downloading an update, 100%", tooltips[tooltips.size() - 2]);
    EXPECT_EQ("Brindal", tooltips.back());

    // The next check only repeats the restart prompt.
    run_update_check(fake.hooks, /*interactive=*/true);
    ASSERT_EQ(3u, fake.dialogs().size());
    EXPECT_EQ("Brindal 0.3.0 is ready", fake.dialogs()[2].title);
}

TEST(UpdateCheck, RestartNowReplacesTheAppImageAndRestarts) {
    FakeHooks fake;
    auto published = publish("appimage", "0.3.0", std::nullopt);
    use_feed(fake, published.feed_url);
    updater::testing::TempDir dir;
    const std::string appimage = dir.file("Brindal.AppImage");
    updater::testing::write_file(appimage, "old program");
    fake.hooks.bundle_type = BundleType::AppImage;
    fake.hooks.appimage_path = appimage;
    fake.answer = [](const ShownDialog& d) { return answer_by_button(d, {"Update", "Restart now"}); };
    run_update_check(fake.hooks, /*interactive=*/true);

    EXPECT_EQ(published.bytes, updater::testing::read_file(appimage));
    EXPECT_EQ(1, fake.restarts());
    EXPECT_TRUE(fake.quitting.load());
    EXPECT_FALSE(view(fake.updates).has_pending);
}

TEST(UpdateCheck, BackgroundCheckWithTheWindowHiddenDefersAndRemembersNothing) {
    FakeHooks fake;
    use_feed(fake, publish("hidden", "0.3.0", "Notes").feed_url);
    fake.window_visible = false;
    run_update_check(fake.hooks, /*interactive=*/false);
    EXPECT_TRUE(fake.dialogs().empty());
    auto state = view(fake.updates);
    EXPECT_TRUE(state.notice_deferred);
    EXPECT_FALSE(state.offered_version.has_value());
    EXPECT_FALSE(state.has_pending);
    EXPECT_FALSE(state.checking);
}

TEST(UpdateCheck, AutomaticBackgroundCheckDownloadsWhileHidden) {
    FakeHooks fake;
    use_feed(fake, publish("automatic", "0.3.0", std::nullopt).feed_url);
    fake.window_visible = false;
    fake.automatic = true;
    run_update_check(fake.hooks, /*interactive=*/false);
    EXPECT_TRUE(fake.dialogs().empty());
    auto state = view(fake.updates);
    EXPECT_TRUE(state.has_pending);
    EXPECT_TRUE(state.notice_deferred);  // the restart prompt waits for the window
    EXPECT_EQ(std::vector<std::string>{"Restart to update to 0.3.0"}, fake.labels());
}

TEST(UpdateCheck, DeclinedVersionIsOfferedAgainOnlyWhenAsked) {
    FakeHooks fake;
    use_feed(fake, publish("declined", "0.3.0", std::nullopt).feed_url);
    run_update_check(fake.hooks, /*interactive=*/false);  // every dialog is declined
    ASSERT_EQ(1u, fake.dialogs().size());
    // Nobody asked for this one: it leaves the keyboard focus where it is.
    EXPECT_EQ((ShownDialog{"Brindal 0.3.0 is available", kAskMessage, platform::MessageKind::Info, "Update",
                           "Not now", /*takes_focus=*/false}),
              fake.dialogs()[0]);
    EXPECT_EQ("0.3.0", view(fake.updates).offered_version);

    run_update_check(fake.hooks, /*interactive=*/false);
    EXPECT_EQ(1u, fake.dialogs().size());
    EXPECT_FALSE(view(fake.updates).notice_deferred);

    run_update_check(fake.hooks, /*interactive=*/true);
    ASSERT_EQ(2u, fake.dialogs().size());
    EXPECT_EQ("Brindal 0.3.0 is available", fake.dialogs()[1].title);
    EXPECT_TRUE(fake.dialogs()[1].takes_focus);
}

TEST(UpdateCheck, UnknownInstallationOnlyPointsToTheDownloadPage) {
    FakeHooks fake;
    use_feed(fake, publish("unknown", "0.3.0", std::nullopt).feed_url);
    fake.hooks.bundle_type = BundleType::Unknown;
    fake.automatic = true;
    fake.answer = [](const ShownDialog& d) { return answer_by_button(d, {"Open download page"}); };
    run_update_check(fake.hooks, /*interactive=*/false);
    ASSERT_EQ(1u, fake.dialogs().size());
    EXPECT_EQ(
        "You have 0.2.0. This copy of Brindal was not installed with the installer, so it cannot replace "
        "itself — download the new version from brindal.ai.",
        fake.dialogs()[0].message);
    EXPECT_EQ(std::vector<std::string>{"https://brindal.ai/download"}, fake.opened_urls());
    EXPECT_FALSE(view(fake.updates).offered_version.has_value());
    EXPECT_FALSE(view(fake.updates).has_pending);
}

TEST(UpdateCheck, FileSignedWithAnotherKeyIsNotKept) {
    FakeHooks fake;
    use_feed(fake, publish("other-key", "0.3.0", std::nullopt, /*signed_by_test_key=*/false).feed_url);
    fake.answer = [](const ShownDialog& d) { return answer_by_button(d, {"Update"}); };
    ::testing::internal::CaptureStderr();
    run_update_check(fake.hooks, /*interactive=*/true);
    EXPECT_EQ(
        "[updates] download failed: The signature was created with a different key than the one provided\n",
        ::testing::internal::GetCapturedStderr());
    ASSERT_EQ(2u, fake.dialogs().size());
    EXPECT_EQ("The update could not be downloaded", fake.dialogs()[1].title);
    EXPECT_FALSE(view(fake.updates).has_pending);
    EXPECT_TRUE(fake.labels().empty());
}

TEST(UpdateCheck, ADownloadAnsweredWithABadStatusIsReportedInBackquotes) {
    FakeHooks fake;
    nlohmann::json release = {{"version", "0.3.0"},
                              {"url", loopback().url("/status/404")},
                              {"signature", updater::testing::to_base64("not used")}};
    loopback().put("bad-status.json", release.dump());
    use_feed(fake, loopback().url("/file/bad-status.json"));
    fake.automatic = true;
    ::testing::internal::CaptureStderr();
    run_update_check(fake.hooks, /*interactive=*/false);
    EXPECT_EQ("[updates] download failed: `Download request failed with status: 404 Not Found`\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(fake.dialogs().empty());  // nobody asked for this download
    EXPECT_EQ("Brindal", fake.tooltips().back());
    EXPECT_FALSE(view(fake.updates).has_pending);
}

TEST(UpdateCheck, AMenuCheckWhileAnOfferWaitsSaysACheckIsRunning) {
    FakeHooks fake;
    use_feed(fake, publish("busy", "0.3.0", std::nullopt).feed_url);
    std::promise<void> release_offer;
    auto offer_answered = release_offer.get_future().share();
    fake.answer = [offer_answered](const ShownDialog& d) {
        if (d.ok_label == "Update") offer_answered.wait();  // the user takes their time
        return false;
    };
    std::thread background([&] { run_update_check(fake.hooks, /*interactive=*/false); });
    EXPECT_TRUE(fake.wait_for_dialogs(1));

    run_update_check(fake.hooks, /*interactive=*/true);
    bool still_checking = view(fake.updates).checking;  // the background check's flag
    release_offer.set_value();
    background.join();

    auto dialogs = fake.dialogs();
    ASSERT_EQ(2u, dialogs.size());
    EXPECT_EQ(
        (ShownDialog{"Checking for updates", "Brindal is already checking. It will say when it is done.",
                     platform::MessageKind::Info, "OK", ""}),
        dialogs[1]);
    EXPECT_TRUE(still_checking);
    EXPECT_FALSE(view(fake.updates).checking);
    EXPECT_EQ("0.3.0", view(fake.updates).offered_version);
}

}  // namespace
}  // namespace brindal::updates
