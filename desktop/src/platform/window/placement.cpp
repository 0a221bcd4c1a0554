#include "platform/window/placement.h"

#include <algorithm>
#include <cstdint>

namespace brindal::platform {

PhysicalPosition place_within(const MonitorArea& area, PhysicalPosition at, PhysicalSize size) {
    const auto along = [](int64_t start, int64_t length, int64_t at, int64_t extent) {
        return std::max(start, std::min(at, start + length - extent));
    };
    return PhysicalPosition{
        static_cast<int32_t>(along(area.position.x, area.size.width, at.x, size.width)),
        static_cast<int32_t>(along(area.position.y, area.size.height, at.y, size.height))};
}

}  // namespace brindal::platform
