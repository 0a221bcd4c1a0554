// Where a window goes on a monitor. Pure; any thread.
#pragma once

#include "platform/window/window.h"

namespace brindal::platform {

// The place nearest to `at` where a window of `size` lies wholly inside
// `area`; where it is larger, its left and top edges stay inside.
PhysicalPosition place_within(const MonitorArea& area, PhysicalPosition at, PhysicalSize size);

}  // namespace brindal::platform
