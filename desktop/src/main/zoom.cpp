/*
 * Clamps zoom steps to 0.5–3.0 and takes the ZoomLevel lock, turning a lock that fails into a
 * fatal end.
 */
#include "main/zoom.h"

#include <string>
#include <system_error>

#include "base/fatal.h"

namespace brindal::app {

double next_zoom_level(double level, double factor) {
    double next = level * factor;
    // For example, 0.5 × 1/1.1 ≈ 0.4545 is raised back to 0.5.
    if (next < kMinZoom) next = kMinZoom;
    if (next > kMaxZoom) next = kMaxZoom;
    return next;
}

std::unique_lock<std::mutex> lock_zoom_level(ZoomLevel& zoom) {
    try {
        return std::unique_lock(zoom.mutex);
    } catch (const std::system_error& error) {
        fatal(std::string("failed to lock the zoom level: ") + error.what());
    }
}

}  // namespace brindal::app
