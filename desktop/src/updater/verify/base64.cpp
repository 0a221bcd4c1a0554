/*
 * Decodes strict base64 by shifting six bits per symbol into an accumulator and emitting a byte
 * whenever eight or more bits are held. Padding is counted only at the end, and errors name the
 * offending byte and its offset.
 */
#include "updater/verify/base64.h"

#include <cstdint>

namespace brindal::updater {

namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string describe_byte(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b <= 0x7E) return std::string("'") + c + "'";
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[b >> 4] + kHex[b & 0xF];
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return make_error("Invalid input length");
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    const size_t symbols = text.size() - padding;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bit_count = 0;
    for (size_t i = 0; i < symbols; ++i) {
        int value = symbol_value(text[i]);
        if (value < 0) {
            if (text[i] == '=') return make_error("Invalid padding");
            return make_error("Invalid symbol " + describe_byte(text[i]) + ", offset " + std::to_string(i) +
                              ".");
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bit_count += 6;
        // Example: "TWE=" gives symbols 19, 22 and 4. After "W", 12 bits yield 0x4D ('M') with 4
        // left; after "E", 10 bits yield 0x61 ('a') with 2 left. Those 2 bits are 0, so the result
        // is "Ma".
        if (bit_count >= 8) {
            bit_count -= 8;
            out += static_cast<char>((bits >> bit_count) & 0xFF);
        }
    }
    // With one or two "=" the last symbol carries 2 or 4 bits that must be 0.
    if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
        return make_error("Invalid last symbol " + describe_byte(text[symbols - 1]) + ", offset " +
                          std::to_string(symbols - 1) + ".");
    }
    return out;
}

}  // namespace brindal::updater
