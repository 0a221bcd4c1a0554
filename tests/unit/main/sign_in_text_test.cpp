/*
 * Tests the sign-in text helpers: turning 16 bytes into a state token, percent-encoding query
 * values, and building the start and completion addresses. The token tests check exact output for
 * fixed bytes and the general shape for fresh tokens. The encoding tests also feed values through
 * the loopback decoder first, so the decoder and encoder are checked as a pair.
 */
#include <gtest/gtest.h>
#include <set>

#include "loopback/callback_request.h"
#include "main/sign_in_core.h"

using namespace brindal::app;
using brindal::loopback::decode_query_component;

namespace {

// Accepts only 32 lowercase hex digits with the version digit 4 at index 12 and a variant digit of
// 8, 9, a or b at index 16, which is the dashless layout of a version-4 UUID.
bool has_token_shape(const std::string& state) {
    if (state.size() != 32) return false;
    for (char c : state) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return state[12] == '4' && std::string_view("89ab").find(state[16]) != std::string_view::npos;
}

struct StateCase {
    std::array<uint8_t, 16> bytes;
    std::string_view expected;
};

// Each byte becomes two hex digits, so byte 6 lands at index 12 and byte 8 at index 16. For
// example, 0x06 in byte 6 becomes 0x46 and 0x08 in byte 8 becomes 0x88, while every other byte
// passes through unchanged.
TEST(SignInState, SetsVersionAndVariantBitsAndWritesLowerCaseHex) {
    const StateCase cases[] = {
        {{}, "00000000000040008000000000000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "ffffffffffff4fffbfffffffffffffff"},
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         "000102030405460788090a0b0c0d0e0f"},
        {{0xDE, 0xAD, 0xBE, 0xEF, 0xCA, 0xFE, 0xBA, 0xBE, 0x7F, 0xC0, 0x01, 0x10, 0xA5, 0x5A, 0x99, 0x66},
         "deadbeefcafe4abebfc00110a55a9966"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_sign_in_state(c.bytes), c.expected);
        EXPECT_TRUE(has_token_shape(format_sign_in_state(c.bytes)));
    }
}

TEST(SignInState, FreshTokensHaveTheShapeAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string state = new_sign_in_state();
        EXPECT_TRUE(has_token_shape(state)) << state;
        seen.insert(state);
    }
    // The set's size falls below 200 if any token repeats.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(EncodeQueryComponent, KeepsUnreservedBytesAndEscapesTheRestInUpperCase) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b+c/d", "a%20b%2Bc%2Fd"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xFF\n%&=?#", "%FF%0A%25%26%3D%3F%23"},
        {"", ""},
    };
    // Space becomes %20 rather than a plus sign, and empty input gives empty output.
    for (const auto& [input, expected] : cases) EXPECT_EQ(encode_query_component(input), expected);
}

TEST(EncodeQueryComponent, ReencodesDecodedCallbackValues) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"x%2By", "x%2By"},   {"x+y", "x%20y"}, {"a%2Fb", "a%2Fb"},
        {"%c3%a9", "%C3%A9"}, {"%zz", "%25zz"}, {"%FF", "%EF%BF%BD"},
    };
    // The decoder reads a plus as a space and keeps a bad escape literally, so x+y returns as %20
    // and %zz gets its percent escaped as %25. Lowercase escapes come back in upper case, and an
    // invalid decoded byte comes back as the three-byte replacement character.
    for (const auto& [query_text, expected] : cases)
        EXPECT_EQ(encode_query_component(decode_query_component(query_text)), expected) << query_text;
}

TEST(SignInAddresses, FillBaseUrlStatePortAndEncodedToken) {
    EXPECT_EQ(sign_in_start_address("https://brindal.ai", "0123456789abcdef4123856789abcdef", 80),
              "https://brindal.ai/auth/link?provider=google&state=0123456789abcdef4123856789abcdef&port=80");
    // The state is inserted as given with no shape check, and the port is written in decimal up to
    // 65535.
    EXPECT_EQ(sign_in_start_address("https://brindal.ai", "s", 65535),
              "https://brindal.ai/auth/link?provider=google&state=s&port=65535");
    EXPECT_EQ(sign_in_completion_address("https://brindal.ai", "a b+c/\xC3\xA9"),
              "https://brindal.ai/auth/enter?token=a%20b%2Bc%2F%C3%A9");
}

}  // namespace
