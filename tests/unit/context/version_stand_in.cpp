// Stand-in for the updater's version parser while that module is not built
// yet: "major.minor.patch" with plain digits only.
#include <charconv>

#include "updater/semver.h"

namespace brindal::updater {

std::optional<Version> parse_version(std::string_view text) {
    Version version;
    uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos == end || *pos != '.') return std::nullopt;
            ++pos;
        }
        auto [next, error] = std::from_chars(pos, end, *parts[i]);
        if (error != std::errc() || next == pos) return std::nullopt;
        pos = next;
    }
    if (pos != end) return std::nullopt;
    return version;
}

}  // namespace brindal::updater
