/*
 * Turns a Content-Length value into a byte count and byte counts into whole percentages;
 * PercentSteps keeps the last percentage it gave, so each one is reported only once.
 */
#include "updater/net/progress.h"

#include <algorithm>

namespace brindal::updater {

std::optional<uint64_t> parse_content_length(std::string_view value) {
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    if (!value.empty() && value[0] == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<uint64_t>(c - '0');
        // Checked before n * 10 + digit, so that "18446744073709551616" is refused rather than
        // wrapped.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

uint64_t progress_percent(uint64_t downloaded, uint64_t total) {
    // 128-bit so that the product cannot wrap for any pair of 64-bit counts.
    unsigned __int128 percent = static_cast<unsigned __int128>(downloaded) * 100 / total;
    return static_cast<uint64_t>(std::min<unsigned __int128>(percent, 100));
}

std::optional<uint64_t> PercentSteps::step(uint64_t downloaded, std::optional<uint64_t> total) {
    if (!total || *total == 0) return std::nullopt;
    uint64_t percent = progress_percent(downloaded, *total);
    // m_last starts empty, so the first call with a total returns even 0; with a total of 1000,
    // counts 5 and 9 give 0 and then nothing, and 10 gives 1.
    if (m_last == percent) return std::nullopt;
    m_last = percent;
    return percent;
}

}  // namespace brindal::updater
