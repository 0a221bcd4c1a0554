/*
 * Checks how find_release walks a list of update endpoints and which answer or failure it reports.
 * It also checks how judge_release compares a parsed release with the running version and picks
 * the platform entry. find_release gets only a count and a callback that returns an EndpointAnswer
 * for an index. The test double records every index it is asked for, so each test can check where
 * the search stopped.
 */
#include "updater/format/feed.h"

#include <gtest/gtest.h>

namespace brindal::updater {
namespace {

using Kind = EndpointAnswer::Kind;

// The smallest document accepted here: a version plus a linux-x86_64 entry with url and signature.
const std::string kValid =
    R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "https://h/f", "signature": "s"}}})";

// Answers endpoints from a table and records which were asked.
struct Endpoints {
    std::vector<EndpointAnswer> answers;
    std::vector<size_t> asked = {};

    // answers.at throws for an index past the table, so a search that asks beyond the given
    // answers fails the test.
    Result<std::optional<ReleaseDocument>> search() {
        return find_release(answers.size(), [this](size_t i) {
            asked.push_back(i);
            return answers.at(i);
        });
    }
};

TEST(FeedSearch, NoContentEndsTheSearchAtOnce) {
    // A NoContent answer yields success with no release, and endpoint 1 is never asked even though
    // it holds a valid document.
    Endpoints e{{{Kind::NoContent, {}}, {Kind::Body, kValid}}};
    auto found = e.search();
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found.value().has_value());
    EXPECT_EQ(e.asked, (std::vector<size_t>{0}));
}

TEST(FeedSearch, FirstValidDocumentWinsAndEarlierFailuresAreForgotten) {
    Endpoints e{{{Kind::Failed, "Couldn't connect to server"},
                 {Kind::OtherStatus, {}},
                 {Kind::Body, kValid},
                 {Kind::Body, kValid}}};
    auto found = e.search();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found.value().has_value());
    EXPECT_EQ(found.value()->version.to_string(), "0.3.0");
    // The search stops at the first valid document, so endpoint 3 is never asked.
    EXPECT_EQ(e.asked, (std::vector<size_t>{0, 1, 2}));
}

TEST(FeedSearch, WhichFailureIsReported) {
    struct Case {
        std::vector<EndpointAnswer> answers;
        std::string error;  // empty: any JSON reader text
    };
    // The OtherStatus-only cases report kNoReleaseText. Each later Failed answer replaces the
    // remembered error. A body that parses but lacks a url reports kNoUrlText. Unparsable JSON
    // reports the reader's own text, checked only for differing from kNoReleaseText.
    const Case cases[] = {
        {{{Kind::OtherStatus, {}}}, std::string(kNoReleaseText)},
        {{{Kind::OtherStatus, {}}, {Kind::OtherStatus, {}}}, std::string(kNoReleaseText)},
        // A later status without a document does not erase a remembered failure.
        {{{Kind::Failed, "first"}, {Kind::OtherStatus, {}}}, "first"},
        {{{Kind::Failed, "first"}, {Kind::Failed, "second"}}, "second"},
        {{{Kind::Failed, "first"}, {Kind::Body, R"({"version": "0.3.0"})"}}, std::string(kNoUrlText)},
        {{{Kind::Body, "not json"}, {Kind::OtherStatus, {}}}, ""},
    };
    for (const Case& c : cases) {
        Endpoints e{c.answers};
        auto found = e.search();
        ASSERT_FALSE(found.ok());
        if (c.error.empty()) {
            EXPECT_NE(found.error(), kNoReleaseText);
        } else {
            EXPECT_EQ(found.error(), c.error);
        }
        // No case succeeds, so every endpoint is asked before the search gives up.
        EXPECT_EQ(e.asked.size(), c.answers.size());
    }
}

TEST(FeedSearch, AnEndpointThatCannotBeUsedEndsTheCheck) {
    // EndCheck stops the search at once with its own text, instead of the earlier "first", and
    // endpoint 2 is never asked.
    Endpoints e{{{Kind::Failed, "first"}, {Kind::EndCheck, "invalid URL"}, {Kind::Body, kValid}}};
    auto found = e.search();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "invalid URL");
    EXPECT_EQ(e.asked.size(), 2u);
}

TEST(FeedVerdictTest, NewerOnlyWhenGreaterAndThePlatformIsAlwaysChosen) {
    auto release = parse_release_document(kValid).value();
    struct Case {
        const char* current;
        bool newer;
    };
    // A pre-release of 0.3.0 counts as older, so 0.3.0 is newer than it. Build metadata is
    // ignored, so "0.3.0+1" equals 0.3.0 and is not older.
    for (const Case& c : {Case{"0.2.0", true}, Case{"0.3.0", false}, Case{"0.3.0-rc.1", true},
                          Case{"0.4.0", false}, Case{"0.3.0+1", false}}) {
        auto verdict = judge_release(release, parse_version(c.current).value(), BundleType::Deb);
        ASSERT_TRUE(verdict.ok()) << verdict.error();
        EXPECT_EQ(verdict.value().is_newer, c.newer) << c.current;
        // The linux-x86_64 entry is returned whether or not the release is newer.
        EXPECT_EQ(verdict.value().entry.url, "https://h/f");
    }

    auto elsewhere =
        parse_release_document(
            R"({"version": "0.1.0", "platforms": {"windows-x86_64": {"url": "https://h/w", "signature": "s"}}})")
            .value();
    // The release is older than 0.2.0, yet judging still fails because no entry matches this
    // platform.
    auto verdict = judge_release(elsewhere, parse_version("0.2.0").value(), BundleType::Deb);
    ASSERT_FALSE(verdict.ok());
    EXPECT_TRUE(verdict.error().starts_with("None of the fallback platforms")) << verdict.error();
}

}  // namespace
}  // namespace brindal::updater
