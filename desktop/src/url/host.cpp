/*
 * Parses and serializes URL hosts following the URL Standard. parse_host chooses the path:
 * bracketed input goes through the IPv6 parser and serializer, and opaque hosts are checked for
 * forbidden code points and percent-encoded. Other hosts are percent-decoded, converted to an
 * ASCII domain and reparsed as IPv4 when their last label is numeric. Every successful path
 * returns the serialized host text.
 */
#include "url/host.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace brindal::url {
namespace {

using Ipv6Address = std::array<uint16_t, 8>;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for a non-digit or for one too large for the radix, e.g. '8' in radix 8.
int digit_in_radix(char c, int radix) {
    int value;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return -1;
    return value < radix ? value : -1;
}

// The IPv4 number parser. Values beyond 2^32 are all failures later, so the
// result saturates there instead of overflowing.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    // "0x" selects hex, and a leading 0 with more after it selects octal; "0x" alone parses as 0,
    // while a lone "0" stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // Capping at 2^33 keeps the multiply from overflowing while still exceeding every limit
    // parse_ipv4 checks.
    constexpr uint64_t kSaturated = uint64_t{1} << 33;
    uint64_t value = 0;
    for (char c : input) {
        int digit = digit_in_radix(c, radix);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > kSaturated) value = kSaturated;
    }
    return value;
}

// Whether the last label (ignoring one trailing empty label) is a number,
// which makes the whole host an IPv4 address or a failure.
bool ends_in_a_number(std::string_view input) {
    // One trailing dot is dropped, so "1.2.3.4." is judged by "4"; a lone "." is not a number.
    if (!input.empty() && input.back() == '.') {
        if (input.size() == 1) return false;
        input.remove_suffix(1);
    }
    size_t dot = input.rfind('.');
    std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    // Non-decimal forms such as "0x1f" also count; an empty last label does not.
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
    std::array<uint64_t, 4> numbers{};
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = input.find('.', start);
        std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (count == 4) return make_error("an IPv4 address has more than four parts");
        auto number = parse_ipv4_number(part);
        if (!number) return make_error("an IPv4 address part is not a number");
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return make_error("an IPv4 address part is above 255");
    }
    uint64_t last = numbers[count - 1];
    if (last >= (uint64_t{1} << (8 * (5 - count)))) return make_error("an IPv4 address is out of range");
    uint64_t address = last;
    for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out += '.';
    }
    return out;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    size_t piece_index = 0;
    std::optional<size_t> compress;
    size_t pointer = 0;
    auto at = [&](size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
    // A leading colon must be part of "::"; it starts compression at piece 1.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8) return std::nullopt;
        // A colon here is the second of a "::" pair, since each piece consumes its own trailing
        // colon; a second "::" fails.
        if (at(pointer) == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        // At most four hex digits are read; a fifth leaves the pointer on a digit, which the
        // checks below reject.
        while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(input[pointer])) {
            value = value * 0x10 + static_cast<uint32_t>(digit_in_radix(input[pointer], 16));
            ++pointer;
            ++length;
        }
        // A dot means the digits began an embedded IPv4 tail: the pointer rewinds to reparse them
        // as decimal, and the tail needs two free pieces.
        if (at(pointer) == '.') {
            if (length == 0) return std::nullopt;
            pointer -= length;
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (at(pointer) == -1 || !is_ascii_digit(input[pointer])) return std::nullopt;
                while (at(pointer) != -1 && is_ascii_digit(input[pointer])) {
                    auto number = static_cast<uint32_t>(input[pointer] - '0');
                    // A digit after a leading zero fails, so "01" is refused.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                // Two decimal numbers share one piece: "1.2" makes 1*0x100+2 = 0x0102.
                address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1) return std::nullopt;
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Pieces after the compression point move to the end: for "1::2", compress is 2 and one swap
    // moves piece 2 into piece 7, giving 1:0:0:0:0:0:0:2.
    if (compress) {
        size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<size_t> compress;
    // Starting at 1 admits only runs of two or more zero pieces, and the strict comparison keeps
    // the first of equal runs.
    size_t best_length = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        // A leading run writes "::"; elsewhere one ":" follows the previous piece's colon. ignore0
        // then skips the rest of the run, so [1,0,0,0,0,0,0,2] gives [1::2].
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int nibble = (piece >> shift) & 0xF;
            // Leading zero nibbles are dropped, but the last nibble always prints, so a zero piece
            // shows as 0.
            if (nibble != 0 || started || shift == 0) {
                out += kHex[nibble];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    // '%' is not a forbidden host code point, so escapes are accepted here, unlike in a domain.
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return make_error("the host holds a forbidden code point");
    }
    std::string out;
    append_percent_encoded(out, input, EncodeSet::C0Control);
    return out;
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    // Adds C0 controls, '%' and DEL to the host set; domains are checked after percent-decoding,
    // so a '%' left there fails.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> parse_host(std::string_view input, HostKind kind) {
    if (!input.empty() && input.front() == '[') {
        // The size test keeps a lone "[" from matching itself as the closing bracket.
        if (input.size() < 2 || input.back() != ']')
            return make_error("an IPv6 address lacks its closing bracket");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return make_error("the IPv6 address is not valid");
        return serialize_ipv6(*address);
    }
    if (kind == HostKind::Opaque) return parse_opaque_host(input);
    // Special hosts are percent-decoded first; with be_strict off, an ASCII domain is only
    // lower-cased and checked.
    std::string domain = text::utf8_lossy(percent_decode(input));
    auto ascii = domain_to_ascii(domain, false);
    if (!ascii.ok()) return ascii;
    // A numeric last label commits the host to IPv4: "a.1" fails because "a" is not a number,
    // rather than becoming a domain.
    if (ends_in_a_number(ascii.value())) return parse_ipv4(ascii.value());
    return ascii;
}

}  // namespace brindal::url
