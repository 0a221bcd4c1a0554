/*
 * Builds at compile time one byte of set bits for each ASCII byte, then encodes bytes one at a
 * time and decodes "%XX" escapes. Bytes from 0x80 up are in every set without a lookup. Encoding
 * writes upper-case hex; decoding accepts both cases and copies malformed escapes unchanged.
 */
#include "url/percent_encoding.h"

#include <array>
#include <cstdint>

namespace brindal::url {
namespace {

// The bit position is the enum's value; eight sets fit in one uint8_t.
constexpr uint8_t bit(EncodeSet set) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(set));
}

constexpr void add(std::array<uint8_t, 128>& table, std::string_view chars, uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
}

// One bit per set for every ASCII byte; the sets nest as the standard builds
// them, each one the previous plus a few characters.
constexpr std::array<uint8_t, 128> make_table() {
    std::array<uint8_t, 128> table{};
    const uint8_t form = bit(EncodeSet::FormUrlencoded);
    // Each mask holds its own bit plus those of every smaller set, so a byte added with path is
    // also in Userinfo, Component and FormUrlencoded.
    const uint8_t component = bit(EncodeSet::Component) | form;
    const uint8_t userinfo = bit(EncodeSet::Userinfo) | component;
    const uint8_t path = bit(EncodeSet::Path) | userinfo;
    // SpecialQuery stands alone so that "'" can join it without joining Query, while query
    // includes its bit.
    const uint8_t special_query = bit(EncodeSet::SpecialQuery);
    const uint8_t query = bit(EncodeSet::Query) | special_query | path;
    const uint8_t fragment = bit(EncodeSet::Fragment);
    const uint8_t c0 = bit(EncodeSet::C0Control) | fragment | query;
    for (unsigned c = 0; c < 0x20; ++c) table[c] |= c0;
    table[0x7F] |= c0;
    add(table, " \"<>", fragment | query);
    add(table, "`", fragment);
    add(table, "#", query);
    add(table, "'", special_query);
    add(table, "?^`{}", path);
    add(table, "/:;=@[\\]^|", userinfo);
    add(table, "$%&+,", component);
    add(table, "!'()~", form);
    return table;
}

constexpr std::array<uint8_t, 128> kTable = make_table();
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_ascii_hex_digit(char c) {
    return hex_value(c) >= 0;
}

bool in_encode_set(unsigned char byte, EncodeSet set) {
    return byte >= 0x80 || (kTable[byte] & bit(set)) != 0;
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (!in_encode_set(byte, set)) {
        out += static_cast<char>(byte);
        return;
    }
    out += '%';
    // High nibble first: 0x20 gives "%20" and 0xE9 gives "%E9".
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    for (char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        // Needs two hex digits after '%': "%41" gives "A", while "%zz" or a trailing "%4" is
        // copied as is.
        if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
            hex_value(input[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

}  // namespace brindal::url
