// Counts what an RGBA image shows, for the tests of the drawn images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <tuple>

namespace brindal::testing {

using Colour = std::tuple<int, int, int>;

struct Survey {
    size_t visible = 0;
    size_t opaque = 0;
    uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    std::set<Colour> colours;
};

inline Survey survey(std::span<const uint8_t> rgba, uint32_t side) {
    Survey s;
    for (uint32_t i = 0; i < side * side; ++i) {
        const uint8_t* p = &rgba[i * 4];
        if (p[3] == 0) continue;
        ++s.visible;
        if (p[3] == 255) ++s.opaque;
        s.left = std::min(s.left, i % side);
        s.right = std::max(s.right, i % side);
        s.top = std::min(s.top, i / side);
        s.bottom = std::max(s.bottom, i / side);
        s.colours.insert({p[0], p[1], p[2]});
    }
    return s;
}

// The drawing is soft-edged; a rasteriser lands within a few pixels of these.
constexpr size_t kSlack = 10;

}  // namespace brindal::testing
