/*
 * Clamps a window's position and inner size to a monitor area, one axis at a time, in 64-bit
 * arithmetic so unsigned sizes and their differences cannot wrap.
 */
#include "platform/window/placement.h"

#include <algorithm>
#include <cstdint>

namespace brindal::platform {

PhysicalPosition place_within(const MonitorArea& area, PhysicalPosition at, PhysicalSize size) {
    // The max comes last, so a window larger than the area keeps its start edge at start; e.g.
    // start 0, length 1920, extent 300, at 1800 gives 1620.
    const auto along = [](int64_t start, int64_t length, int64_t at, int64_t extent) {
        return std::max(start, std::min(at, start + length - extent));
    };
    return PhysicalPosition{
        static_cast<int32_t>(along(area.position.x, area.size.width, at.x, size.width)),
        static_cast<int32_t>(along(area.position.y, area.size.height, at.y, size.height))};
}

PhysicalSize fit_within(const MonitorArea& area, PhysicalSize frame, PhysicalSize inner,
                        PhysicalSize minimum) {
    // E.g. length 1080, frame 40, inner 1200, minimum 600 gives 1040; when frame plus minimum
    // exceeds length, the minimum (capped at inner) wins.
    const auto along = [](int64_t length, int64_t frame, int64_t inner, int64_t minimum) {
        return static_cast<uint32_t>(std::max(std::min(inner, length - frame), std::min(minimum, inner)));
    };
    return PhysicalSize{along(area.size.width, frame.width, inner.width, minimum.width),
                        along(area.size.height, frame.height, inner.height, minimum.height)};
}

}  // namespace brindal::platform
