// Zoom arithmetic of the main web view and the lock of its level. Pure
// arithmetic; the lock helper from any thread.
#pragma once

#include <mutex>

#include "main/state.h"

namespace brindal::app {

inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;
inline constexpr double kZoomInFactor = 1.1;
inline constexpr double kZoomOutFactor = 1 / 1.1;

// `level` times `factor`, raised to kMinZoom and then lowered to kMaxZoom;
// never rounded, so steps after a clamp are no longer powers of 1.1.
double next_zoom_level(double level, double factor);

// Locks ZoomLevel; a lock that cannot be taken is fatal.
std::unique_lock<std::mutex> lock_zoom_level(ZoomLevel& zoom);

}  // namespace brindal::app
