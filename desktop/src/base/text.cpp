/*
 * Hand-rolled UTF-8 routines in which decode_utf8 is the one strict decoder, and validation, lossy
 * conversion, trimming and splitting all walk text through it one scalar value at a time. A decode
 * either moves pos past a whole well-formed sequence or leaves it unchanged, so callers restart
 * from a saved start position to skip bad bytes. Views returned by trimming and splitting point
 * into the caller's text and must not outlive it. Two helpers turn OS error numbers into the
 * shared error text.
 */
#include "base/text.h"

#include <cstring>

namespace brindal::text {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool decode_utf8(std::string_view s, size_t& pos, char32_t& out) {
    if (pos >= s.size()) return false;
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        out = b0;
        ++pos;
        return true;
    }
    size_t len;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    if (pos + len > s.size()) return false;
    for (size_t i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return false;
        // Example: C3 A9 starts with cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least
        // min 0x80, so out is 0xE9 and pos moves by 2.
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms, e.g. E0 80 80 builds 0, which is under 0x800; surrogates and
    // values past 0x10FFFF fail too, and pos is left unchanged.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out = cp;
    pos += len;
    return true;
}

bool is_valid_utf8(std::string_view s) {
    size_t pos = 0;
    char32_t c;
    while (pos < s.size()) {
        if (!decode_utf8(s, pos, c)) return false;
    }
    return true;
}

// Expects a Unicode scalar value; the byte count follows from the range alone, e.g. 0xE9 is under
// 0x800 and becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t c;
        size_t start = pos;
        if (decode_utf8(bytes, pos, c)) {
            // Valid sequences are copied byte for byte, not re-encoded.
            out.append(bytes.substr(start, pos - start));
            continue;
        }
        // Skip the maximal subpart of an ill-formed sequence, as the
        // Encoding Standard's decoder does.
        auto b0 = static_cast<unsigned char>(bytes[pos]);
        size_t need = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        // need is the number of continuation bytes the lead byte calls for; E0, ED, F0 and F4
        // narrow only the first continuation's range. Any other lead byte keeps need 0 and is
        // skipped alone.
        if (b0 >= 0xC2 && b0 <= 0xDF)
            need = 1;
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lower = 0xA0;
            if (b0 == 0xED) upper = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lower = 0x90;
            if (b0 == 0xF4) upper = 0x8F;
        }
        ++pos;
        // Continuation bytes are taken while they fit the range, and the first that does not is
        // left for the next round. Example: F0 90 41 skips F0 90 as one subpart, appends one
        // replacement, then copies 41.
        for (size_t i = 0; i < need && pos < bytes.size(); ++i) {
            auto b = static_cast<unsigned char>(bytes[pos]);
            if (b < lower || b > upper) break;
            lower = 0x80, upper = 0xBF;
            ++pos;
        }
        out += "\xEF\xBF\xBD";
    }
    return out;
}

std::string_view trim_unicode_white_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t pos = begin;
        char32_t c;
        if (!decode_utf8(s, pos, c) || !is_unicode_white_space(c)) break;
        begin = pos;
    }
    size_t end = s.size();
    while (end > begin) {
        // Walk back to the start of the last scalar value.
        size_t start = end - 1;
        // Steps back over at most three continuation bytes and never past begin; the candidate
        // must then decode to exactly end, so a stray continuation byte stops the trim.
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        size_t pos = start;
        char32_t c;
        if (!decode_utf8(s, pos, c) || pos != end || !is_unicode_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view s) {
    std::vector<std::string_view> pieces;
    size_t pos = 0;
    size_t piece_start = std::string_view::npos;
    while (pos < s.size()) {
        size_t start = pos;
        char32_t c;
        bool valid = decode_utf8(s, pos, c);
        // An invalid byte advances by one and counts as part of a piece, never as a separator.
        if (!valid) pos = start + 1;
        bool space = valid && is_unicode_white_space(c);
        if (space) {
            if (piece_start != std::string_view::npos) {
                pieces.push_back(s.substr(piece_start, start - piece_start));
                piece_start = std::string_view::npos;
            }
        } else if (piece_start == std::string_view::npos) {
            piece_start = start;
        }
    }
    if (piece_start != std::string_view::npos) pieces.push_back(s.substr(piece_start));
    return pieces;
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // This uses the GNU form of strerror_r, which returns the message pointer, either into buffer
    // or to static text.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

Error os_error(int error_number) {
    return make_error(os_error_text(error_number));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Only A to Z are folded; other bytes compare as they are, so non-ASCII text matches only byte
    // for byte.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace brindal::text
