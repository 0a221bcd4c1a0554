// Where a window goes on a monitor, and how large it may be there. Pure; any
// thread.
#pragma once

#include "platform/window/window.h"

namespace brindal::platform {

// The place nearest to `at` where a window of `size` lies wholly inside
// `area`; where it is larger, its left and top edges stay inside.
PhysicalPosition place_within(const MonitorArea& area, PhysicalPosition at, PhysicalSize size);

// The inner size nearest to `inner` whose frame, `frame` larger than it on
// each axis, fits in `area`; never smaller than `minimum` nor larger than
// `inner`.
PhysicalSize fit_within(const MonitorArea& area, PhysicalSize frame, PhysicalSize inner,
                        PhysicalSize minimum);

}  // namespace brindal::platform
