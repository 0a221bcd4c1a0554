/*
 * Converts one label between Unicode and Punycode using the bootstring parameters below. Decoding
 * copies the basic characters before the last '-', then reads variable-length integers, each
 * giving a code point and where to insert it; encoding writes the basic characters first, then one
 * integer per higher code point, smallest first. adapt() resets the bias after each integer, and
 * encoder and decoder must update it the same way. 32-bit arithmetic is checked before each step,
 * and overflow gives nullopt.
 */
#include "url/punycode.h"

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace brindal::url {
namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr uint32_t kMaxInt = UINT32_MAX;

int digit_value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

// Scales delta down, by kDamp the first time and by half after that, adds a share for the point
// count, then counts base-35 divisions until it is at most 455; the result sets the digit
// thresholds for the next integer.
uint32_t adapt(uint32_t delta, uint32_t num_points, bool first_time) {
    delta = first_time ? delta / kDamp : delta / 2;
    delta += delta / num_points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// 0 to 25 map to 'a' to 'z' and 26 to 35 map to '0' to '9'; digit_value also accepts upper case.
char digit_char(uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

}  // namespace

std::optional<std::string> punycode_decode(std::string_view input) {
    std::vector<char32_t> output;
    size_t in = 0;
    // With no '-', the whole input is integers and the output starts empty.
    size_t delimiter = input.rfind('-');
    if (delimiter != std::string_view::npos) {
        for (size_t j = 0; j < delimiter; ++j) {
            auto c = static_cast<unsigned char>(input[j]);
            if (c >= 0x80) return std::nullopt;
            output.push_back(c);
        }
        in = delimiter + 1;
    }
    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    while (in < input.size()) {
        uint32_t old_i = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return std::nullopt;
            int digit = digit_value(input[in++]);
            if (digit < 0) return std::nullopt;
            auto d = static_cast<uint32_t>(digit);
            if (d > (kMaxInt - i) / w) return std::nullopt;
            i += d * w;
            // The threshold is k minus bias, clamped to the range 1 to 26.
            uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (d < t) break;
            if (w > kMaxInt / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        auto count = static_cast<uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, count, old_i == 0);
        if (i / count > kMaxInt - n) return std::nullopt;
        n += i / count;
        // i / count advances the code point, and i % count is where it goes among the count
        // positions.
        i %= count;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    std::string utf8;
    for (char32_t c : output) text::append_utf8(utf8, c);
    return utf8;
}

std::optional<std::string> punycode_encode(std::string_view utf8) {
    std::vector<char32_t> input;
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t c;
        if (!text::decode_utf8(utf8, pos, c)) return std::nullopt;
        input.push_back(c);
    }
    std::string output;
    for (char32_t c : input) {
        if (c < 0x80) output += static_cast<char>(c);
    }
    const auto basic = static_cast<uint32_t>(output.size());
    uint32_t handled = basic;
    if (basic > 0) output += '-';
    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    while (handled < input.size()) {
        uint32_t m = kMaxInt;
        for (char32_t c : input) {
            if (c >= n && c < m) m = c;
        }
        // Moving n up to m costs (m - n) * (handled + 1); this check keeps delta within 32 bits.
        if (m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            // Each smaller code point passed adds one to delta, and a wrap to zero counts as
            // overflow.
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
                if (q < t) break;
                output += digit_char(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            output += digit_char(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

}  // namespace brindal::url
