/*
 * Parses the X server time out of a startup id by reading the decimal digits that follow its last
 * "_TIME" marker.
 */
#include "platform/single_instance/startup_id.h"

namespace brindal::platform {

std::optional<uint32_t> startup_id_time(std::string_view startup_id) {
    constexpr std::string_view kMarker = "_TIME";
    auto at = startup_id.rfind(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    uint64_t time = 0;
    size_t digits = 0;
    for (char c : startup_id.substr(at + kMarker.size())) {
        if (c < '0' || c > '9') break;
        time = time * 10 + static_cast<uint64_t>(c - '0');
        if (time > UINT32_MAX) return std::nullopt;
        ++digits;
    }
    // Reading stops at the first non-digit, so "x_TIME12ab" gives 12, while "x_TIME" and "x_TIME0"
    // give none.
    if (digits == 0 || time == 0) return std::nullopt;
    return static_cast<uint32_t>(time);
}

}  // namespace brindal::platform
