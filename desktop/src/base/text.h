// Small text helpers over UTF-8. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brindal::text {

// Whether a Unicode scalar value has the White_Space property.
bool is_unicode_white_space(char32_t c);

// Decodes one scalar value at `pos`; returns false (and leaves `pos`) on an
// invalid sequence.
bool decode_utf8(std::string_view s, size_t& pos, char32_t& out);
bool is_valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);

// Turns bytes into text, each invalid sequence becoming U+FFFD (the WHATWG
// "UTF-8 decode without BOM" replacement rule, one U+FFFD per maximal subpart).
std::string utf8_lossy(std::string_view bytes);

// Trims characters with the White_Space property at both ends. Invalid
// sequences are never trimmed.
std::string_view trim_unicode_white_space(std::string_view s);

// Splits at runs of White_Space characters, dropping empty pieces.
std::vector<std::string_view> split_unicode_white_space(std::string_view s);

// Whether two texts are the same but for the case of ASCII letters.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The OS error text used in every bracketed line: "<strerror> (os error N)".
std::string os_error_text(int error_number);
// The same text as an error value.
Error os_error(int error_number);

}  // namespace brindal::text
