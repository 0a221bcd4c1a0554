/*
 * Table tests for the loopback sign-in callback. decode_query_component turns '+' into a space and
 * valid percent escapes into bytes, keeping malformed escapes as literal text.
 * parse_callback_request accepts only a GET request line whose target is exactly /callback with a
 * non-empty token and state. When a key repeats, its last occurrence wins, and keys are matched
 * case-sensitively before any decoding.
 */
#include "loopback/callback_request.h"

#include <gtest/gtest.h>

using brindal::loopback::decode_query_component;
using brindal::loopback::parse_callback_request;
using brindal::loopback::SignInReply;

namespace {

struct DecodeCase {
    const char* input;
    std::string_view expected;
};

TEST(DecodeQueryComponent, DecodesPercentEscapesPlusAndInvalidBytes) {
    // "%2B" decodes to '+' while a bare '+' becomes a space; escapes that are too short or not hex
    // stay as written, and bytes that do not form valid UTF-8 after decoding become the
    // replacement character EF BF BD.
    const DecodeCase cases[] = {
        {"x%2By", "x+y"},
        {"x+y", "x y"},
        {"a%2Fb", "a/b"},
        {"a+b%2Bc", "a b+c"},
        {"%41%42", "AB"},
        {"%4a%4A%c3%A9", "JJ\xC3\xA9"},
        {"%zz", "%zz"},
        {"%%41", "%A"},
        {"%4", "%4"},
        {"%", "%"},
        {"%+", "% "},
        {"%A+", "%A "},
        {"%+A", "\n"},
        {"%-A", "%-A"},
        {"%00", std::string_view("\0", 1)},
        {"%C3%A9", "\xC3\xA9"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%C3%A", "\xEF\xBF\xBD%A"},
        {"\xE9t\xC3\xA9", "\xEF\xBF\xBDt\xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_query_component(c.input), c.expected) << c.input;
}

struct ParseCase {
    std::string_view line;
    std::optional<SignInReply> expected;
};

TEST(ParseCallbackRequest, AcceptsOnlyGetsOfTheCallbackWithBothValues) {
    const SignInReply reply{"abc", "xyz"};
    // Tokens after the target are ignored, and a fragment is not stripped ("xyz#"). An
    // absolute-form target, a trailing slash or a case change is refused. A wide space inside the
    // token splits the piece, which leaves the request refused. The last occurrence of a key wins,
    // so a trailing "token=" voids an earlier good one, and "Token" or "tok%65n" never counts as
    // token.
    const ParseCase cases[] = {
        {"GET /callback?token=abc&state=xyz HTTP/1.1\r\n", reply},
        {"GET /callback?state=xyz&token=abc\r\n", reply},
        {"GET /callback?token=abc&state=xyz", reply},
        {"  GET\t/callback?token=abc&state=xyz   HTTP/1.1 and more\r\n", reply},
        {"GET /callback?token&&token=abc&state=xyz&other=1&", reply},
        {"GET /callback?token=&token=abc&state=xyz", reply},
        {"GET /callback?token=zzz&token=abc&state=xyz", reply},
        {"GET /callback?Token=zzz&token=abc&tok%65n=zzz&state=xyz", reply},
        {"GET /callback?token=a?b&state=x=y", SignInReply{"a?b", "x=y"}},
        {"GET /callback?token=a+b%2Bc&state=%41%42", SignInReply{"a b+c", "AB"}},
        // Non-ASCII white space separates pieces too.
        {"GET\xC2\xA0/callback?token=abc&state=xyz\xE3\x80\x80HTTP/1.1", reply},
        {"GET\xC2\x85/callback?token=abc&state=xyz", reply},
        {"GET /callback?token=a\xE2\x80\x83"
         "b&state=xyz HTTP/1.1",
         std::nullopt},

        {"POST /callback?token=abc&state=xyz HTTP/1.1\r\n", std::nullopt},
        {"get /callback?token=abc&state=xyz HTTP/1.1\r\n", std::nullopt},
        {"GET /callback/?token=abc&state=xyz HTTP/1.1\r\n", std::nullopt},
        {"GET /Callback?token=abc&state=xyz HTTP/1.1\r\n", std::nullopt},
        {"GET http://127.0.0.1:4000/callback?token=abc&state=xyz HTTP/1.1", std::nullopt},
        {"GET /callback HTTP/1.1\r\n", std::nullopt},
        {"GET /callback?token=abc&state=xyz#", SignInReply{"abc", "xyz#"}},
        {"GET ?token=abc&state=xyz", std::nullopt},
        {"GET\r\n", std::nullopt},
        {"\r\n", std::nullopt},
        {"", std::nullopt},
        {"GET /callback?token=&state=xyz", std::nullopt},
        {"GET /callback?token=abc", std::nullopt},
        {"GET /callback?state=xyz", std::nullopt},
        {"GET /callback?token=abc&state=xyz&token=", std::nullopt},
        {"GET /callback?Token=abc&state=xyz", std::nullopt},
        {"GET /callback?tok%65n=abc&state=xyz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_callback_request(c.line), c.expected) << c.line;
}

}  // namespace
