/*
 * Unit tests for the semantic-version parser and its ordering. parse_version must give back
 * canonical texts unchanged and refuse malformed ones. compare_versions must give a strict total
 * order, including a tie-break on build metadata. The helper v lets each ordering test be written
 * as plain version strings.
 */
#include "updater/format/semver.h"

#include <gtest/gtest.h>

namespace brindal::updater {
namespace {

// Records a non-fatal failure naming the text when parsing fails and still returns a default
// Version, so one bad literal does not stop the rest of the test.
Version v(std::string_view text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Version{});
}

TEST(SemVer, ValidTextsRoundTripToTheirCanonicalForm) {
    for (const char* text :
         {"0.2.0", "1.2.3", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0-x-y-z.--",
          "1.0.0-alpha+001", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
          "1.0.0+21AF26D3----117B344092BD", "18446744073709551615.0.0"}) {
        auto parsed = parse_version(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        // Each text is already canonical, so to_string must reproduce it byte for byte, including
        // build metadata and hyphen-heavy identifiers. 18446744073709551615 is 2^64−1 and is
        // accepted as a major, while 2^64 is among the refused texts below.
        EXPECT_EQ(parsed->to_string(), text);
    }
    // Dotted pre-release and build parts are split into string identifiers, so the numeric
    // identifier 1 is kept as the text "1".
    Version parsed = v("1.2.3-rc.1+build.5");
    EXPECT_EQ(parsed.major, 1u);
    EXPECT_EQ(parsed.minor, 2u);
    EXPECT_EQ(parsed.patch, 3u);
    EXPECT_EQ(parsed.pre, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "5"}));
}

TEST(SemVer, InvalidTextsAreRefused) {
    for (const char* text : {"",
                             "1",
                             "1.2",
                             "1.2.3.4",
                             "v1.2.3",
                             " 1.2.3",
                             "1.2.3 ",
                             "01.2.3",
                             "1.02.3",
                             "1.2.03",
                             "1.2.3-",
                             "1.2.3+",
                             "1.2.3-01",
                             "1.2.3-a..b",
                             "1.2.3-a.",
                             "1.2.3+a..b",
                             "1.2.3-a_b",
                             "1.2.3+é",
                             "-1.2.3",
                             "1.-2.3",
                             "+1.2.3",
                             "1..3",
                             "18446744073709551616.0.0",
                             "a.b.c"}) {
        // The refused texts cover missing or extra core parts, surrounding spaces and prefixes,
        // and leading zeros in core numbers and numeric pre-release identifiers. They also cover
        // empty identifiers, characters outside letters, digits and hyphen, signs, and a major
        // past 64 bits.
        EXPECT_FALSE(parse_version(text).has_value()) << text;
    }
    // Leading zeros are allowed in build metadata only.
    EXPECT_TRUE(parse_version("1.2.3+001").has_value());
}

TEST(SemVer, PrecedenceFollowsTheStandardsExampleChain) {
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                           "1.1.0",       "2.0.0",         "10.0.0"};
    // Checks every ordered pair, not just neighbours: 12 versions give 66 pairs, each compared
    // both ways, so the order holds along the whole chain. For example, beta.2 < beta.11 because
    // numeric identifiers compare by value, and alpha < alpha.1 because a shorter identifier list
    // that is a prefix sorts first.
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        for (size_t j = i + 1; j < std::size(chain); ++j) {
            EXPECT_EQ(compare_versions(v(chain[i]), v(chain[j])), std::strong_ordering::less)
                << chain[i] << " < " << chain[j];
            EXPECT_EQ(compare_versions(v(chain[j]), v(chain[i])), std::strong_ordering::greater);
        }
    }
}

TEST(SemVer, ReleaseCasesOfTheFeed) {
    EXPECT_TRUE(compare_versions(v("0.3.0"), v("0.2.0")) > 0);
    EXPECT_TRUE(compare_versions(v("0.2.0"), v("0.2.0")) == 0);
    // A pre-release of the next version counts as newer than the current release but older than
    // its own release: 0.2.0 < 0.3.0-beta.1 < 0.3.0.
    EXPECT_TRUE(compare_versions(v("0.3.0-beta.1"), v("0.2.0")) > 0);
    EXPECT_TRUE(compare_versions(v("0.3.0-beta.1"), v("0.3.0")) < 0);
    // Numeric identifiers longer than 64 bits still compare by value.
    EXPECT_TRUE(compare_versions(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")) < 0);
}

TEST(SemVer, BuildMetadataBreaksTiesIdentifierByIdentifier) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // These pairs fix the tie-break once core and pre-release are equal. No build metadata sorts
    // lowest, and numeric identifiers compare by value (2 < 10) and sit below alphanumeric ones.
    // Alphanumeric ones compare by character code (B < a), a longer list wins when the other is
    // its prefix, and 1 < 01 although their values match. The last two pairs show build metadata
    // counts only after pre-release and core.
    for (const Case& c :
         {Case{"1.0.0", "1.0.0+0"}, Case{"1.0.0+2", "1.0.0+10"}, Case{"1.0.0+10", "1.0.0+a"},
          Case{"1.0.0+a", "1.0.0+b"}, Case{"1.0.0+B", "1.0.0+a"}, Case{"1.0.0+a", "1.0.0+a.0"},
          Case{"1.0.0+1", "1.0.0+01"}, Case{"1.0.0-rc.1+z", "1.0.0-rc.2+a"}, Case{"1.0.0+zzz", "1.0.1+a"}}) {
        EXPECT_TRUE(compare_versions(v(c.lower), v(c.higher)) < 0) << c.lower << " < " << c.higher;
        EXPECT_TRUE(compare_versions(v(c.higher), v(c.lower)) > 0) << c.higher << " > " << c.lower;
    }
    // Identical build metadata compares equal, so the tie-break keeps the order reflexive.
    EXPECT_TRUE(compare_versions(v("1.0.0+exp.5"), v("1.0.0+exp.5")) == 0);
}

}  // namespace
}  // namespace brindal::updater
