/*
 * Unit tests for downloading an offered update. download_update calls the fetch hook and turns its
 * progress callbacks into tray tooltips. It then stores the result as the pending update in the
 * shared state, relabels the tray item, and either prompts to restart or defers the notice. Each
 * test swaps fetch_update for a scripted fetch, so no network is used, and reads the outcome
 * through FakeHooks' records and view.
 */
#include "updates/download.h"

#include <gtest/gtest.h>

#include "fake_hooks.h"
#include "updates/dialogs.h"

namespace brindal::updates {
namespace {

using testing::FakeHooks;
using testing::ShownDialog;
using testing::view;

// Builds a record offering `version` from 0.2.0, the version FakeHooks reports as current.
updater::UpdateRecord record_for(std::string version) {
    updater::UpdateRecord record;
    record.version = std::move(version);
    record.current_version = "0.2.0";
    record.download_url = "https://brindal.ai/f";
    return record;
}

// A fetch that delivers `chunks` of a body announced as `total` bytes.
auto delivering(std::optional<uint64_t> total, std::vector<uint64_t> chunks) {
    // Each chunk is appended as 'u' bytes and reported with the running byte count, so chunks {5,
    // 5, 990} report 5, 10 and 1000. The returned body is the whole concatenation, whose size need
    // not match `total`.
    return [total, chunks](const updater::UpdateRecord&,
                           const updater::ProgressFn& on_chunk) -> Result<updater::ByteBuffer> {
        std::string body;
        for (uint64_t size : chunks) {
            body.append(size, 'u');
            on_chunk(body.size(), total);
        }
        return updater::ByteBuffer(body);
    };
}

// With a total of 1000, the counts 5, 10 and 1000 give 0%, 1% and 100% (0.5% rounds down to 0),
// after a first tooltip with no percentage. The last tooltip restores the plain product name.
TEST(DownloadTooltip, ShowsEachPercentageOnceThenTheProductName) {
    FakeHooks fake;
    fake.hooks.fetch_update = delivering(1000, {5, 5, 990});
    download_update(fake.hooks, record_for("0.3.0"), /*interactive=*/false, CheckKind::Background);
    EXPECT_EQ((std::vector<std::string>{
                  "Brindal — downloading an update", "Brindal — downloading an update, 0%",
                  "Brindal — downloading an update, 1%", "Brindal — downloading an update, 100%", "Brindal"}),
              fake.tooltips());
}

// A missing total and a total of zero both count as no usable length: only the start and end
// tooltips appear, however many chunks arrive.
TEST(DownloadTooltip, ShowsNoPercentageWithoutAUsableLength) {
    for (std::optional<uint64_t> total : {std::optional<uint64_t>(), std::optional<uint64_t>(0)}) {
        FakeHooks fake;
        fake.hooks.fetch_update = delivering(total, {10, 10});
        download_update(fake.hooks, record_for("0.3.0"), false, CheckKind::Background);
        EXPECT_EQ((std::vector<std::string>{"Brindal — downloading an update", "Brindal"}), fake.tooltips());
    }
}

// Answering false picks Later: the downloaded bytes stay pending under the new version, the tray
// item is relabelled once, and no restart is requested. notice_deferred stays false because the
// prompt was actually shown.
TEST(Download, KeepsTheVerifiedFileAndRelabelsTheTrayItem) {
    FakeHooks fake;
    fake.hooks.fetch_update = delivering(3, {3});
    fake.answer = [](const ShownDialog&) { return false; };  // "Later"
    download_update(fake.hooks, record_for("0.3.0"), /*interactive=*/true, CheckKind::Interactive);

    auto state = view(fake.updates);
    EXPECT_TRUE(state.has_pending);
    EXPECT_EQ("0.3.0", state.pending_version);
    EXPECT_EQ("uuu", state.pending_bytes);
    EXPECT_EQ(std::vector<std::string>{"Restart to update to 0.3.0"}, fake.labels());
    ASSERT_EQ(1u, fake.dialogs().size());
    EXPECT_EQ(
        (ShownDialog{"Brindal 0.3.0 is ready",
                     "Restart Brindal to finish updating. It takes a few seconds, and your conversations are "
                     "kept.\n\nChoose Later and the update is installed the next time you quit Brindal.",
                     platform::MessageKind::Info, "Restart now", "Later"}),
        fake.dialogs()[0]);
    EXPECT_FALSE(state.notice_deferred);
    EXPECT_EQ(0, fake.restarts());
}

TEST(Download, PromptsOrDefersByWindowAndInteractivity) {
    // The ready prompt takes the focus only after a check the user asked for,
    // not after "Update" in a background offer.
    struct Case {
        bool interactive;
        CheckKind kind;
        bool visible;
        bool prompted;
        bool takes_focus;
    };
    // The prompt appears when the download was interactive or the window is visible, and takes
    // focus only for an interactive check. With neither, the notice is deferred; the update is
    // pending in every case.
    for (const Case& c : {Case{true, CheckKind::Interactive, false, true, true},
                          Case{true, CheckKind::Background, false, true, false},
                          Case{false, CheckKind::Background, true, true, false},
                          Case{false, CheckKind::Background, false, false, false}}) {
        FakeHooks fake;
        fake.window_visible = c.visible;
        fake.hooks.fetch_update = delivering(1, {1});
        download_update(fake.hooks, record_for("0.3.0"), c.interactive, c.kind);
        auto dialogs = fake.dialogs();
        SCOPED_TRACE(::testing::Message() << c.interactive << int(c.kind) << c.visible);
        EXPECT_EQ(c.prompted ? 1u : 0u, dialogs.size());
        if (!dialogs.empty()) {
            EXPECT_EQ(c.takes_focus, dialogs[0].takes_focus);
        }
        EXPECT_EQ(!c.prompted, view(fake.updates).notice_deferred);
        EXPECT_TRUE(view(fake.updates).has_pending);
    }
}

TEST(Download, ReplacesAnEarlierPendingUpdate) {
    FakeHooks fake;
    fake.hooks.fetch_update = delivering(1, {1});
    download_update(fake.hooks, record_for("0.3.0"), false, CheckKind::Background);
    // The second fetch's bytes and version overwrite the first, so the later download is the one
    // held.
    fake.hooks.fetch_update = delivering(2, {2});
    download_update(fake.hooks, record_for("0.4.0"), false, CheckKind::Background);
    EXPECT_EQ("0.4.0", view(fake.updates).pending_version);
    EXPECT_EQ("uu", view(fake.updates).pending_bytes);
}

TEST(Download, AFailureChangesNothingAndSaysSoOnlyWhenAsked) {
    for (bool interactive : {true, false}) {
        FakeHooks fake;
        fake.hooks.fetch_update = [](const updater::UpdateRecord&,
                                     const updater::ProgressFn& on_chunk) -> Result<updater::ByteBuffer> {
            // The fetch reports some progress before failing, so the test also covers the tooltip
            // reset after a failure mid-download.
            on_chunk(10, 100);
            return make_error("`Download request failed with status: 404 Not Found`");
        };
        ::testing::internal::CaptureStderr();
        download_update(fake.hooks, record_for("0.3.0"), interactive,
                        interactive ? CheckKind::Interactive : CheckKind::Background);
        EXPECT_EQ("[updates] download failed: `Download request failed with status: 404 Not Found`\n",
                  ::testing::internal::GetCapturedStderr());

        // After a failed download nothing is stored or relabelled and no deferred notice is left,
        // so state is as before the download. The warning dialog appears only for an interactive
        // download.
        EXPECT_EQ("Brindal", fake.tooltips().back());
        EXPECT_FALSE(view(fake.updates).has_pending);
        EXPECT_FALSE(view(fake.updates).notice_deferred);
        EXPECT_TRUE(fake.labels().empty());
        if (interactive) {
            ASSERT_EQ(1u, fake.dialogs().size());
            EXPECT_EQ(
                (ShownDialog{"The update could not be downloaded",
                             "Nothing was changed. Brindal will try again later, or you can download the new "
                             "version from brindal.ai/download.",
                             platform::MessageKind::Warning, "OK", ""}),
                fake.dialogs()[0]);
        } else {
            EXPECT_TRUE(fake.dialogs().empty());
        }
    }
}

}  // namespace
}  // namespace brindal::updates
