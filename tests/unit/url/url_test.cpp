#include "url/url.h"

#include <gtest/gtest.h>

namespace brindal::url {
namespace {

TEST(Url, GettersGiveTheApiViews) {
    auto parsed = Url::parse("HTTPS://us%65r:pa ss@EXAMPLE.com:8080/a/./b/../c?q=1 2#frag ment");
    ASSERT_TRUE(parsed.ok());
    const Url& url = parsed.value();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.protocol(), "https:");
    EXPECT_EQ(url.username(), "us%65r");
    EXPECT_EQ(url.password(), "pa%20ss");
    EXPECT_EQ(url.host(), "example.com:8080");
    EXPECT_EQ(url.hostname(), "example.com");
    EXPECT_EQ(url.port(), "8080");
    EXPECT_EQ(url.port_number(), 8080);
    EXPECT_EQ(url.pathname(), "/a/c");
    EXPECT_EQ(url.search(), "?q=1%202");
    EXPECT_EQ(url.hash(), "#frag%20ment");
    EXPECT_EQ(url.origin(), "https://example.com:8080");
    EXPECT_EQ(url.href(), "https://us%65r:pa%20ss@example.com:8080/a/c?q=1%202#frag%20ment");
    EXPECT_TRUE(url.has_host());
    EXPECT_FALSE(url.has_opaque_path());
}

TEST(Url, DefaultPortAndMissingHostAreEmpty) {
    auto web = Url::parse("http://example.com:80/");
    ASSERT_TRUE(web.ok());
    EXPECT_EQ(web.value().port_number(), std::nullopt);
    EXPECT_EQ(web.value().host(), "example.com");

    auto mail = Url::parse("mailto:team@example.com?subject=hi");
    ASSERT_TRUE(mail.ok());
    EXPECT_FALSE(mail.value().has_host());
    EXPECT_TRUE(mail.value().has_opaque_path());
    EXPECT_EQ(mail.value().host(), "");
    EXPECT_EQ(mail.value().hostname(), "");
    EXPECT_EQ(mail.value().pathname(), "team@example.com");
    EXPECT_EQ(mail.value().search(), "?subject=hi");
    EXPECT_EQ(mail.value().origin(), "null");
}

// A byte string that is not UTF-8 is read as a scalar-value string would be:
// each invalid sequence is one U+FFFD.
TEST(Url, InvalidUtf8BecomesReplacementCharacters) {
    auto path = Url::parse("http://example.com/\xff\xc3(");
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path.value().pathname(), "/%EF%BF%BD%EF%BF%BD(");
    EXPECT_FALSE(Url::parse("http://\xff.com/").ok());
    EXPECT_FALSE(Url::parse("http://%ff.com/").ok());
}

TEST(Url, ParsingTheHrefAgainGivesTheSameUrl) {
    const char* inputs[] = {
        "web+demo:/.//not-a-host/", "file:///C|/a/../..",           "http://[0:0::1]:65535/%2e/x?#",
        "non-special:opaque  ?q",   "HTTP://\xE2\x98\x83.Example/", "sc://%41:%42@[::ffff:1.2.3.4]",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        auto first = Url::parse(input);
        ASSERT_TRUE(first.ok());
        auto second = Url::parse(first.value().href());
        ASSERT_TRUE(second.ok());
        EXPECT_EQ(second.value().href(), first.value().href());
    }
}

TEST(DomainToAscii, StrictModeChecksDnsLengthsAndStd3Rules) {
    std::string label63(63, 'a');
    std::string long_domain;
    for (int i = 0; i < 4; ++i) long_domain += label63 + ".";
    long_domain += "bb";  // 254 bytes
    struct Case {
        std::string domain;
        const char* strict;  // nullptr: failure
        const char* lenient;
    };
    const Case cases[] = {
        {"Example.COM", "example.com", "example.com"},
        {"\xC3\x9F.de", "xn--zca.de", "xn--zca.de"},
        {"example.com.", "example.com.", "example.com."},
        {"a..b", nullptr, "a..b"},
        {label63 + "a.com", nullptr, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},
        {long_domain, nullptr, nullptr},
        {"a_b.com", nullptr, "a_b.com"},
        {"-a.com", "-a.com", "-a.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        auto strict = domain_to_ascii(c.domain, true);
        if (c.strict) {
            ASSERT_TRUE(strict.ok()) << strict.error();
            EXPECT_EQ(strict.value(), c.strict);
        } else {
            EXPECT_FALSE(strict.ok());
        }
        if (c.domain == long_domain) continue;
        auto lenient = domain_to_ascii(c.domain, false);
        ASSERT_TRUE(lenient.ok()) << lenient.error();
        EXPECT_EQ(lenient.value(), c.lenient);
    }
    EXPECT_EQ(domain_to_ascii(long_domain, false).value_or("failure"), long_domain);
}

// libidn2 makes IDNA2008's hyphen tests on every non-ASCII label; the
// parser looks such labels up without them, as UTS #46 asks here.
TEST(DomainToAscii, HyphensDoNotFailNonAsciiLabels) {
    struct Case {
        const char* domain;
        const char* expected;  // nullptr: failure
    };
    const Case cases[] = {
        {"-\xC3\xA9", "xn----bga"},
        {"\xC3\xA9-", "xn----9fa"},
        {"ab--\xC3\xA9.com", "xn--ab---epa.com"},
        // A full-width zero maps to the digit that stands in for "-" first.
        {"-\xC3\xA9\xEF\xBC\x90", "xn---0-bja"},
        // Right-to-left labels keep every test: "-" cannot start them.
        {"-\xD7\x90", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        auto ascii = domain_to_ascii(c.domain, false);
        if (c.expected) {
            ASSERT_TRUE(ascii.ok()) << ascii.error();
            EXPECT_EQ(ascii.value(), c.expected);
        } else {
            EXPECT_FALSE(ascii.ok());
        }
    }
}

// Without DNS length checks a label's ASCII form may be longer than 63
// bytes, as browsers accept it.
TEST(DomainToAscii, LongNonAsciiLabelsAreValidHosts) {
    auto times = [](std::string_view text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        std::string domain;
        std::string expected;  // empty: failure
    };
    const Case cases[] = {
        {times(e_acute, 126) + ".com", "xn--9c" + std::string(126, 'a') + ".com"},
        // Mapped before encoding: capital E with acute becomes the small one.
        {times("\xC3\x89", 126), "xn--9c" + std::string(126, 'a')},
        {times("\xE4\xB8\xAD", 126) + ".cn", "xn--fiq" + std::string(125, 'a') + ".cn"},
        {std::string(70, 'a') + e_acute, "xn--" + std::string(70, 'a') + "-9eg"},
        {times(e_acute, 40) + "-" + times(e_acute, 40),
         "xn----9f" + std::string(40, 'a') + "b" + std::string(39, 'a')},
        // Every other test still holds: U+2028 is disallowed.
        {times(e_acute, 70) + "\xE2\x80\xA8", ""},
        // Scripts beyond Latin-1: Turkish (g with breve, dotless i).
        {times("\xC4\x9F\xC4\xB1", 62) + ".com",
         "xn--te" + std::string(62, 'a') + "78hba" + std::string(60, 'b') + ".com"},
        {times("\xC4\x9F\xC4\xB1", 124) + ".com",
         "xn--te" + std::string(124, 'a') + "14sba" + std::string(122, 'b') + ".com"},
        // Greek iota and a combining acute, which NFC joins into U+03AF: no
        // cut may fall between them.
        {times("\xCE\xB9\xCC\x81", 70) + ".gr", "xn--kx" + std::string(70, 'a') + ".gr"},
        // Cyrillic, mapped to small letters first.
        {times("\xD0\x96\xD1\x91", 35), "xn--f1" + std::string(35, 'a') + "25gba" + std::string(33, 'b')},
        // Arabic, a right-to-left label beside a left-to-right one.
        {times("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", 20) + ".com",
         "xn--mgb" + std::string(19, 'a') + "6u" + std::string(19, 'b') + "37d" + std::string(19, 'c') + "f" +
             std::string(19, 'd') + ".com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        auto ascii = domain_to_ascii(c.domain, false);
        if (c.expected.empty()) {
            EXPECT_FALSE(ascii.ok());
            continue;
        }
        ASSERT_TRUE(ascii.ok()) << ascii.error();
        EXPECT_EQ(ascii.value(), c.expected);
        EXPECT_FALSE(domain_to_ascii(c.domain, true).ok()) << "strict mode checks DNS lengths";
    }

    // Such a URL parses, and its href (with the long A-label, also beside a
    // Unicode label that makes the A-label be checked) parses the same again.
    auto url = Url::parse("https://" + times(e_acute, 126) + ".com/chat");
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value().hostname(), cases[0].expected);
    for (const std::string& href : {url.value().href(), "https://" + cases[0].expected + ".\xC3\xB1/"}) {
        SCOPED_TRACE(href);
        auto again = Url::parse(href);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again.value().hostname().substr(0, cases[0].expected.size()), cases[0].expected);
    }
}

TEST(DomainToAscii, NulInANonAsciiLabelFails) {
    using namespace std::string_view_literals;
    EXPECT_FALSE(domain_to_ascii("\xC3\xA9\0x"sv, false).ok());
    EXPECT_FALSE(Url::parse("http://\xC3\xA9%00x/").ok());
}

}  // namespace
}  // namespace brindal::url
