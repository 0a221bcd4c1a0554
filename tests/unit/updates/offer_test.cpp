#include "updates/offer.h"

#include <gtest/gtest.h>

namespace brindal::updates {
namespace {

TEST(UpdateOffer, FollowsTheRuleForEveryCombination) {
    using K = CheckKind;
    using B = BundleType;
    struct Case {
        K kind;
        bool is_new;
        B bundle;
        bool automatic;
        UpdateOffer offer;
    };
    const Case cases[] = {
        {K::Background, false, B::Deb, false, UpdateOffer::Nothing},
        {K::Background, false, B::Unknown, true, UpdateOffer::Nothing},
        {K::Background, true, B::Deb, false, UpdateOffer::Ask},
        {K::Background, true, B::AppImage, true, UpdateOffer::Automatic},
        {K::Background, true, B::Unknown, true, UpdateOffer::DownloadPage},
        {K::Interactive, false, B::Deb, false, UpdateOffer::Ask},  // a declined version is offered again
        {K::Interactive, false, B::Rpm, true, UpdateOffer::Automatic},
        {K::Interactive, false, B::Unknown, false, UpdateOffer::DownloadPage},
        {K::Interactive, true, B::Unknown, true, UpdateOffer::DownloadPage},
        {K::Interactive, true, B::Nsis, false, UpdateOffer::Ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.offer, choose_update_offer(c.kind, c.is_new, c.bundle, c.automatic))
            << "interactive " << (c.kind == K::Interactive) << ", new " << c.is_new << ", bundle "
            << static_cast<int>(c.bundle) << ", automatic " << c.automatic;
    }
}

TEST(UpdateOffer, OnlyBackgroundQuestionsAndDownloadPagesWaitForTheWindow) {
    EXPECT_TRUE(offer_needs_visible_window(CheckKind::Background, UpdateOffer::Ask));
    EXPECT_TRUE(offer_needs_visible_window(CheckKind::Background, UpdateOffer::DownloadPage));
    EXPECT_FALSE(offer_needs_visible_window(CheckKind::Background, UpdateOffer::Automatic));
    EXPECT_FALSE(offer_needs_visible_window(CheckKind::Background, UpdateOffer::Nothing));
    EXPECT_FALSE(offer_needs_visible_window(CheckKind::Interactive, UpdateOffer::Ask));
}

TEST(UpdateOffer, AVersionIsNewUnlessItIsByteForByteTheDeclinedOne) {
    EXPECT_TRUE(is_new_version(std::nullopt, "0.3.0"));
    EXPECT_FALSE(is_new_version("0.3.0", "0.3.0"));
    EXPECT_TRUE(is_new_version("1.5.0", "1.4.0"));
    EXPECT_TRUE(is_new_version("0.3.0", "0.3.0-beta.1"));
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ReleaseNotes, AreCutAfter400ScalarValues) {
    struct Case {
        const char* what;
        std::string notes;
        std::string shown;
    };
    const std::string emoji = "\xF0\x9F\x8E\x89";  // U+1F389, four bytes
    const Case cases[] = {
        {"400 letters", repeat("a", 400), repeat("a", 400)},
        {"401 letters", repeat("a", 401), repeat("a", 400) + "…"},
        {"400 emoji", repeat(emoji, 400), repeat(emoji, 400)},
        {"401 emoji", repeat(emoji, 401), repeat(emoji, 400) + "…"},
        {"399 letters and a two-byte letter", repeat("a", 399) + "é" + "b", repeat("a", 399) + "é…"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, cut_release_notes(c.notes)) << c.what;
}

TEST(ReleaseNotes, SuffixIsTrimmedAndEmptyWithoutNotes) {
    EXPECT_EQ("", release_notes_suffix(std::nullopt));
    EXPECT_EQ("", release_notes_suffix(" \n\t\u00A0\u3000 "));
    EXPECT_EQ("\n\nWhat's new:\nFaster start", release_notes_suffix("  \nFaster start \n"));
    // Counted after trimming: the 400 letters are shown whole.
    EXPECT_EQ("\n\nWhat's new:\n" + repeat("x", 400),
              release_notes_suffix("\n\n" + repeat("x", 400) + "   "));
    EXPECT_EQ("\n\nWhat's new:\n100%s done %%d", release_notes_suffix("100%s done %%d"));
}

TEST(CheckTexts, AreTheProgramsOwn) {
    EXPECT_EQ("Brindal 0.3.0 is available", offer_title("0.3.0"));
    EXPECT_EQ("You have 0.2.0. Download and install the update now?", ask_offer_message("0.2.0", ""));
    EXPECT_EQ("You have 0.2.0. Download and install the update now?\n\nWhat's new:\nFixes",
              ask_offer_message("0.2.0", "\n\nWhat's new:\nFixes"));
    EXPECT_EQ(
        "You have 0.2.0. This copy of Brindal was not installed with the installer, so it cannot replace "
        "itself "
        "\xE2\x80\x94 download the new version from brindal.ai.",
        download_page_offer_message("0.2.0", "brindal.ai", ""));
    EXPECT_EQ("Brindal could not reach brindal.ai. Check your internet connection and try again.",
              check_failed_message("brindal.ai"));
    EXPECT_EQ("You have the latest version, 0.2.0.", up_to_date_message("0.2.0"));
    EXPECT_EQ("https://brindal.ai/download", download_page_url("brindal.ai"));
}

}  // namespace
}  // namespace brindal::updates
