// The two built-in tray images, compiled in and lent out without copying.
// Read-only; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace brindal::app {

inline constexpr uint32_t kTrayIconSize = 64;

// 64 x 64 straight-alpha RGBA, rows top to bottom; both share one alpha mask.
// Dark mark for a light theme.
extern const std::array<uint8_t, kTrayIconSize * kTrayIconSize * 4> TRAY_ICON_LIGHT_THEME;
// Light mark for a dark theme, and the fallback.
extern const std::array<uint8_t, kTrayIconSize * kTrayIconSize * 4> TRAY_ICON_DARK_THEME;

}  // namespace brindal::app
