// The URL Standard's domain to ASCII, with UTS #46 processing by libidn2.
#include <idn2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/text.h"
#include "url/host.h"
#include "url/punycode.h"
#include "url/url.h"

namespace brindal::url {
namespace {

constexpr size_t kMaxLabelLength = 63;
constexpr size_t kMaxDomainLength = 253;
// Longer A-labels are refused before the Punycode decoder, whose insertions
// make it quadratic in the length. libidn2 validates no label much longer.
constexpr size_t kMaxALabelLength = 1024;
// Code points per piece of a long label: short enough that libidn2 writes
// each piece's A-label.
constexpr size_t kPieceLength = 8;

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void ascii_lowercase(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && label.substr(0, 4) == "xn--";
}

// libidn2 2.3.3 carries UTS #46 tables older than Unicode 15.1, which map
// U+1E9E (capital sharp s) to "ss"; UTS #46 now maps it to U+00DF, which
// nontransitional processing keeps.
std::string map_capital_sharp_s(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    size_t pos = 0;
    while (pos < label.size()) {
        size_t start = pos;
        char32_t c;
        if (!text::decode_utf8(label, pos, c)) {
            out += label[start];
            pos = start + 1;
            continue;
        }
        if (c == 0x1E9E) {
            text::append_utf8(out, 0xDF);
        } else {
            out.append(label.substr(start, pos - start));
        }
    }
    return out;
}

enum class Processing { Nontransitional, Transitional };

// libidn2's lookup of one label: TR46 mapping, normalization and the
// validity tests, then Punycode. Fails with libidn2's return code.
int idn2_lookup_label(const std::string& label, Processing processing, bool be_strict, std::string& out) {
    int flags = processing == Processing::Nontransitional ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL;
    if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;
    uint8_t* output = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &output, flags);
    if (rc == IDN2_OK) out.assign(reinterpret_cast<const char*>(output));
    idn2_free(output);
    return rc;
}

// The four characters that transitional processing maps away (U+00DF, U+03C2,
// U+200C, U+200D).
bool has_deviation_character(std::string_view label) {
    return label.find("\xC3\x9F") != std::string_view::npos ||
           label.find("\xCF\x82") != std::string_view::npos ||
           label.find("\xE2\x80\x8C") != std::string_view::npos ||
           label.find("\xE2\x80\x8D") != std::string_view::npos;
}

// Whether a text holds a character from the blocks where every right-to-left
// (R, AL) and Arabic number (AN) character lives. Without one the domain is
// not a bidi domain name and UTS #46 makes no bidirectional test on it.
bool has_right_to_left_block_character(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        if (!text::decode_utf8(text, pos, c)) {
            ++pos;
            continue;
        }
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
            (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
            return true;
    }
    return false;
}

enum class Bidi { Possible, Excluded };

std::optional<std::string> lookup_unicode_label(const std::string& label, Bidi bidi, bool be_strict);

// libidn2 makes every test on a label before its Punycode step, which then
// fails with this when the A-label would be longer than 63 bytes.
bool valid_but_too_long(int rc) {
    return rc == IDN2_PUNYCODE_BIG_OUTPUT || rc == IDN2_TOO_BIG_LABEL;
}

// ICU's normaliser for the UTS #46 mapping followed by NFC; one shared
// instance that ICU owns.
const UNormalizer2* uts46_normalizer() {
    static const UNormalizer2* const kNormalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* instance = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
        if (U_FAILURE(status)) fatal(std::string("ICU has no UTS #46 normaliser: ") + u_errorName(status));
        return instance;
    }();
    return kNormalizer;
}

bool in_categories(char32_t c, uint32_t mask) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

// Whether a label can be cut between `before` and `c` without changing what
// the label's tests make of it. Mapping is per character, and NFC never
// reaches across a boundary before `c`. A piece starts with a letter, or a
// digit outside a bidi domain (the bidi rule wants a letter first), and ends
// with a letter, digit or mark: the contextual rules (joiners, middle dots,
// keraia, geresh) read their neighbours, so none of those stand at an edge.
bool starts_a_piece(char32_t before, char32_t c, Bidi bidi) {
    const uint32_t first = bidi == Bidi::Excluded ? U_GC_L_MASK | U_GC_N_MASK : U_GC_L_MASK;
    return in_categories(c, first) && in_categories(before, U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK) &&
           unorm2_hasBoundaryBefore(uts46_normalizer(), static_cast<UChar32>(c));
}

// A label that passed libidn2's tests but whose A-label is over 63 bytes,
// which domain to ASCII allows when it does not verify DNS lengths. Mapping
// is per character and NFC does not reach across the cuts, so the label is
// mapped piece by piece through libidn2 and the joined U-label is encoded
// here. A label with no place to cut fails as before.
std::optional<std::string> lookup_long_label(const std::string& label, Bidi bidi, bool be_strict) {
    std::vector<std::string> pieces;
    size_t piece_start = 0;
    size_t code_points = 0;
    char32_t before = 0;
    for (size_t pos = 0; pos < label.size();) {
        size_t at = pos;
        char32_t c;
        if (!text::decode_utf8(label, pos, c)) return std::nullopt;
        if (code_points >= kPieceLength && starts_a_piece(before, c, bidi)) {
            pieces.push_back(label.substr(piece_start, at - piece_start));
            piece_start = at;
            code_points = 0;
        }
        ++code_points;
        before = c;
    }
    if (pieces.empty()) return std::nullopt;
    pieces.push_back(label.substr(piece_start));

    std::string unicode;
    for (const auto& piece : pieces) {
        auto ascii = lookup_unicode_label(piece, bidi, be_strict);
        if (!ascii) return std::nullopt;
        if (!starts_with_ace_prefix(*ascii)) {
            unicode += *ascii;
            continue;
        }
        auto decoded = punycode_decode(std::string_view(*ascii).substr(4));
        if (!decoded) return std::nullopt;
        unicode += *decoded;
    }
    auto encoded = punycode_encode(unicode);
    if (!encoded) return std::nullopt;
    return "xn--" + *encoded;
}

// Puts "-" back for `stand_in` in the A-label (or ASCII label) `out`. Fails
// unless every `stand_in` of the label came from one of the `hyphens`.
bool restore_hyphens(std::string& out, char stand_in, size_t hyphens) {
    bool ace = starts_with_ace_prefix(out);
    std::optional<std::string> decoded = ace ? punycode_decode(std::string_view(out).substr(4)) : out;
    if (!decoded || static_cast<size_t>(std::count(decoded->begin(), decoded->end(), stand_in)) != hyphens)
        return false;
    // The basic code points stand before the last "-" of the Punycode part.
    size_t basic_begin = ace ? 4 : 0;
    size_t basic_end = out.size();
    if (ace) {
        size_t delimiter = out.rfind('-');
        basic_end = delimiter >= basic_begin ? delimiter : basic_begin;
    }
    for (size_t i = basic_begin; i < basic_end; ++i) {
        if (out[i] == stand_in) out[i] = '-';
    }
    return true;
}

// libidn2 always makes IDNA2008's hyphen tests (no "--" in the third and
// fourth place, no "-" at either end), which UTS #46 leaves out here. The
// label's hyphens are looked up as a digit instead: digits and "-" both map
// to themselves and never compose, and a basic code point's value never
// changes a Punycode delta, so putting "-" back in the A-label's basic part
// gives the A-label of the label itself. A digit that the label's own
// characters also produce is no good, and the next one is tried.
std::optional<std::string> lookup_ignoring_hyphen_tests(const std::string& label, bool be_strict) {
    size_t hyphens = static_cast<size_t>(std::count(label.begin(), label.end(), '-'));
    if (hyphens == 0) return std::nullopt;
    for (char stand_in = '0'; stand_in <= '9'; ++stand_in) {
        if (label.find(stand_in) != std::string::npos) continue;
        std::string replaced = label;
        std::replace(replaced.begin(), replaced.end(), '-', stand_in);
        auto result = lookup_unicode_label(replaced, Bidi::Excluded, be_strict);
        if (!result) return std::nullopt;
        if (restore_hyphens(*result, stand_in, hyphens)) return result;
    }
    return std::nullopt;
}

// libidn2's nontransitional lookup adds IDNA2008's own tests to UTS #46: it
// refuses symbols such as U+2665 and the CONTEXTO characters, which UTS #46
// accepts. Its transitional lookup leaves those tests out and maps like
// nontransitional processing except for the deviation characters. A label
// without them that failed only such a test is looked up that way, but only
// in a domain that cannot be a bidi domain name, because that way also skips
// the bidirectional test.
std::optional<std::string> lookup_unicode_label(const std::string& label, Bidi bidi, bool be_strict) {
    std::string out;
    int rc = idn2_lookup_label(label, Processing::Nontransitional, be_strict, out);
    if (rc == IDN2_OK) return out;
    if (valid_but_too_long(rc)) return lookup_long_label(label, bidi, be_strict);
    if (bidi == Bidi::Possible) return std::nullopt;
    if (rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND) {
        if (be_strict) return std::nullopt;
        return lookup_ignoring_hyphen_tests(label, be_strict);
    }
    bool idna2008_only = rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE;
    if (!idna2008_only || has_deviation_character(label)) return std::nullopt;
    rc = idn2_lookup_label(label, Processing::Transitional, be_strict, out);
    if (rc == IDN2_OK) return out;
    if (valid_but_too_long(rc)) return lookup_long_label(label, bidi, be_strict);
    return std::nullopt;
}

bool is_std3_ascii_label(std::string_view label) {
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// One label of UTS #46 ToASCII (after the label separators were found).
std::optional<std::string> label_to_ascii(std::string_view label, Bidi bidi, bool be_strict) {
    // The C interface ends a text at NUL; such a label is left to fail below
    // rather than be cut short.
    if (label.find('\0') != std::string_view::npos && !is_ascii(label)) return std::nullopt;
    if (is_ascii(label)) {
        std::string lower(label);
        ascii_lowercase(lower);
        if (be_strict && !is_std3_ascii_label(lower)) return std::nullopt;
        if (!starts_with_ace_prefix(lower)) return lower;
        // An A-label must decode, and its U-label must be valid as it stands:
        // processing it again must give the same A-label.
        if (lower.size() > kMaxALabelLength) return std::nullopt;
        auto decoded = punycode_decode(std::string_view(lower).substr(4));
        if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
        auto again = lookup_unicode_label(*decoded, bidi, be_strict);
        if (!again || *again != lower) return std::nullopt;
        return lower;
    }
    return lookup_unicode_label(map_capital_sharp_s(label), bidi, be_strict);
}

// Finds the next label separator: U+002E, or one of the three full stops
// that UTS #46 maps to it (U+3002, U+FF0E, U+FF61). No other character maps
// to a text holding U+002E, so splitting before mapping splits the same way.
size_t find_separator(std::string_view domain, size_t from, size_t& length) {
    for (size_t i = from; i < domain.size(); ++i) {
        if (domain[i] == '.') {
            length = 1;
            return i;
        }
        std::string_view rest = domain.substr(i, 3);
        if (rest == "\xE3\x80\x82" || rest == "\xEF\xBC\x8E" || rest == "\xEF\xBD\xA1") {
            length = 3;
            return i;
        }
    }
    length = 0;
    return std::string_view::npos;
}

Result<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
    Bidi bidi = has_right_to_left_block_character(domain) ? Bidi::Possible : Bidi::Excluded;
    std::string result;
    result.reserve(domain.size());
    size_t start = 0;
    for (;;) {
        size_t separator_length;
        size_t end = find_separator(domain, start, separator_length);
        std::string_view label = domain.substr(start, end == std::string_view::npos ? end : end - start);
        auto ascii = label_to_ascii(label, bidi, be_strict);
        if (!ascii) return make_error("the domain is not valid IDNA");
        result += *ascii;
        if (end == std::string_view::npos) break;
        result += '.';
        start = end + separator_length;
    }
    return result;
}

bool verify_dns_length(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    if (domain.empty() || domain.size() > kMaxDomainLength) return false;
    size_t start = 0;
    for (;;) {
        size_t end = domain.find('.', start);
        size_t length = (end == std::string_view::npos ? domain.size() : end) - start;
        if (length == 0 || length > kMaxLabelLength) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string result;
    if (!be_strict && is_ascii(domain)) {
        // An ASCII domain is only lower-cased, Punycode labels included: the
        // web-platform-tests data ("https://xn--/", "xn--a") expects them kept.
        result.assign(domain);
        ascii_lowercase(result);
    } else {
        auto processed = uts46_to_ascii(domain, be_strict);
        if (!processed.ok()) return processed;
        result = std::move(processed).value();
        if (be_strict && !verify_dns_length(result)) return make_error("the domain is too long for DNS");
    }
    if (result.empty()) return make_error("the domain is empty");
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return make_error("the domain holds a forbidden code point");
    }
    return result;
}

}  // namespace brindal::url
