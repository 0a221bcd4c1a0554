// The URL Standard's percent-encode sets, percent-encoding and percent-decoding. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindal::url {

// Each set contains every byte of a non-ASCII character, so encoding a UTF-8
// text byte by byte is the same as encoding it code point by code point.
enum class EncodeSet : unsigned char {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, or "%XX" (upper-case hex digits) when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// "%XX" with two hex digits becomes its byte; every other byte is kept.
std::string percent_decode(std::string_view input);

bool is_ascii_hex_digit(char c);

}  // namespace brindal::url
