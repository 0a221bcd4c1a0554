// Download size and progress arithmetic. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindal::updater {

// The expected size from a "Content-Length" value, or nothing when the value
// is unusable: every byte must be a tab or in 0x20..0x7E, and after an
// optional "+" at least one digit and only digits may follow, within 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

// min(100, floor(downloaded * 100 / total)); total must not be 0.
uint64_t progress_percent(uint64_t downloaded, uint64_t total);

// Tells which percentages a download shows: the first chunk always gives
// one (possibly 0), later chunks only when the integer percentage changes.
// Nothing at all without a total or with a total of 0.
class PercentSteps {
public:
    std::optional<uint64_t> step(uint64_t downloaded, std::optional<uint64_t> total);

private:
    std::optional<uint64_t> m_last;
};

}  // namespace brindal::updater
