/*
 * Recognises the browser's sign-in callback from its HTTP request line and pulls out its token and
 * state. parse_callback_request() checks the method and path, scans the query's &-separated pairs,
 * and decodes each wanted value with decode_query_component(). That function percent-decodes
 * through escaped_byte() and then applies a lossy UTF-8 pass.
 */
#include "loopback/callback_request.h"

#include "base/text.h"

namespace brindal::loopback {

namespace {

constexpr std::string_view kMethod = "GET";
constexpr std::string_view kCallbackPath = "/callback";
constexpr std::string_view kTokenKey = "token";
constexpr std::string_view kStateKey = "state";

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The two bytes after a "%" read as an unsigned hexadecimal number, which
// may carry a "+" sign: "%+A" is a line feed.
std::optional<unsigned char> escaped_byte(char first, char second) {
    int low = hex_digit_value(second);
    if (low < 0) return std::nullopt;
    if (first == '+') return static_cast<unsigned char>(low);
    int high = hex_digit_value(first);
    if (high < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a "/".
    return static_cast<unsigned char>(high * 16 + low);
}

}  // namespace

std::string decode_query_component(std::string_view bytes) {
    std::string decoded;
    decoded.reserve(bytes.size());
    size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        char c = bytes[i];
        // An escape needs two bytes after the "%". A "%" at the end, or one followed by non-hex
        // bytes, is kept as it is, and the bytes after it are read as ordinary ones.
        if (c == '%' && i + 2 < n) {
            if (auto byte = escaped_byte(bytes[i + 1], bytes[i + 2])) {
                decoded += static_cast<char>(*byte);
                i += 2;
                continue;
            }
            decoded += '%';
        } else if (c == '+') {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return text::utf8_lossy(decoded);
}

std::optional<SignInReply> parse_callback_request(std::string_view request_line) {
    auto pieces = text::split_unicode_white_space(request_line);
    if (pieces.size() < 2 || pieces[0] != kMethod) return std::nullopt;

    std::string_view target = pieces[1];
    size_t question = target.find('?');
    // The target must be exactly "/callback" followed by a query, so "/callback" alone or
    // "/callback/x?token=a" gives none.
    if (question == std::string_view::npos || target.substr(0, question) != kCallbackPath)
        return std::nullopt;

    std::optional<std::string> token;
    std::optional<std::string> state;
    std::string_view query = target.substr(question + 1);
    while (true) {
        size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        size_t equals = piece.find('=');
        // A pair without "=" is skipped, and so is any other key. A repeated key overwrites the
        // earlier value.
        if (equals != std::string_view::npos) {
            std::string_view key = piece.substr(0, equals);
            std::string_view value = piece.substr(equals + 1);
            if (key == kTokenKey)
                token = decode_query_component(value);
            else if (key == kStateKey)
                state = decode_query_component(value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }

    // Missing and empty values are treated alike, so "token=&state=x" gives none.
    if (!token || !state || token->empty() || state->empty()) return std::nullopt;
    return SignInReply{std::move(*token), std::move(*state)};
}

}  // namespace brindal::loopback
