// The default window icon's pixels, compiled in. Read-only; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace brindal::context {

inline constexpr uint32_t kWindowIconSize = 32;

// 32 x 32 straight-alpha RGBA, rows top to bottom: the mark in dark ink.
extern const std::array<uint8_t, kWindowIconSize * kWindowIconSize * 4> WINDOW_ICON_RGBA;

}  // namespace brindal::context
