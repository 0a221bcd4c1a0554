/*
 * Table tests for WindowPattern::compile and matches: a pattern must match the whole label,
 * case-sensitively, using '*', '?' and bracket classes, and text() gives back the source
 * unchanged. A second test lists patterns that compile must refuse.
 */
#include <gtest/gtest.h>

#include "context/window_pattern.h"

namespace brindal::context {
namespace {

TEST(WindowPattern, MatchesWholeLabelsCaseSensitively) {
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    // '?' counts characters, not bytes; '^' negates a class just as '!' does; a ']' right after
    // '[' or '[!' is a literal member, as is a trailing '-'; '*' inside brackets is literal.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "mainx", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"ma*", "main", true},
        {"*n", "main", true},
        {"m**n", "main", true},
        {"*a*b", "xaxxb", true},
        {"*ab", "aab", true},
        {"a*b*c", "abxbd", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"?", "\xc3\xa9", true},  // one character of two bytes
        {"??", "\xc3\xa9", false},
        {"[mn]ain", "nain", true},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "ax", false},
        {"[^a-c]x", "ax", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[a-]", "-", true},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"*", "a/b", true},  // "/" is an ordinary character
        {"a?b", "a/b", true},
        {"*", ".hidden", true},  // so is a leading "."
        {"?main", ".main", true},
        {"*main", ".main", true},
    };
    for (const auto& c : cases) {
        auto pattern = WindowPattern::compile(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
        EXPECT_EQ(pattern.value().matches(c.label), c.matches) << c.pattern << " against " << c.label;
        EXPECT_EQ(pattern.value().text(), c.pattern);
    }
}

TEST(WindowPattern, RefusesMalformedPatterns) {
    // Unclosed brackets, a reversed range and a byte that cannot appear in valid UTF-8 are all
    // refused.
    for (std::string_view text : {"[", "[abc", "main[", "[z-a]", "[!", "\xff"}) {
        auto pattern = WindowPattern::compile(text);
        EXPECT_FALSE(pattern.ok()) << text;
    }
}

}  // namespace
}  // namespace brindal::context
