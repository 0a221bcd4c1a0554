/*
 * Checks the tray and window icon pixel arrays by surveying their RGBA bytes: how many pixels are
 * visible or fully opaque, the bounding box of visible pixels, and which colours appear. The two
 * tray images must share one alpha channel, so they differ only in colour. Pixel counts are
 * compared within kSlack because anti-aliased edges vary slightly between renderings.
 */
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <tuple>

#include "context/window_icon.h"
#include "main/tray_images.h"

namespace brindal {
namespace {

using Colour = std::tuple<int, int, int>;

// Bounds start at their extremes so the first visible pixel sets all four; if no pixel is visible,
// left and top stay UINT32_MAX.
struct Survey {
    size_t visible = 0;
    size_t opaque = 0;
    uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    std::set<Colour> colours;
};

// Pixels are row-major with 4 bytes each, so pixel i sits at column i % side and row i / side;
// with side 64, i = 650 is column 10, row 10.
Survey survey(std::span<const uint8_t> rgba, uint32_t side) {
    Survey s;
    for (uint32_t i = 0; i < side * side; ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Fully transparent pixels are skipped, so their colour bytes never enter the colour set.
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

TEST(TrayImages, ShareOneSoftMaskWithinTheMarksBounds) {
    using app::TRAY_ICON_DARK_THEME;
    using app::TRAY_ICON_LIGHT_THEME;
    // 16384 bytes is 64 × 64 pixels × 4 RGBA bytes.
    ASSERT_EQ(TRAY_ICON_LIGHT_THEME.size(), 16384u);
    ASSERT_EQ(TRAY_ICON_DARK_THEME.size(), 16384u);
    // Starting at 3 and stepping by 4 visits only the alpha byte of each pixel.
    for (size_t i = 3; i < 16384; i += 4) ASSERT_EQ(TRAY_ICON_LIGHT_THEME[i], TRAY_ICON_DARK_THEME[i]) << i;

    const Survey light = survey(TRAY_ICON_LIGHT_THEME, 64);
    EXPECT_NEAR(light.visible, 924u, kSlack);
    EXPECT_NEAR(light.opaque, 224u, kSlack);
    EXPECT_EQ(std::tie(light.left, light.right, light.top, light.bottom), std::make_tuple(6u, 57u, 10u, 56u));

    EXPECT_EQ(light.colours, (std::set<Colour>{{9, 9, 11}, {148, 180, 39}, {142, 172, 37}}));
    const std::set<Colour> dark_allowed{{249, 251, 246}, {255, 255, 255}, {213, 255, 74}, {223, 255, 78}};
    // Dark-theme colours are only required to come from the allowed set, not to cover all of it.
    for (const Colour& colour : survey(TRAY_ICON_DARK_THEME, 64).colours)
        EXPECT_TRUE(dark_allowed.contains(colour)) << std::get<0>(colour) << "," << std::get<1>(colour);
}

TEST(WindowIcon, IsTheSmallMarkInDarkInkWithAYellowGreenStem) {
    const Survey icon = survey(context::WINDOW_ICON_RGBA, context::kWindowIconSize);
    EXPECT_EQ(context::WINDOW_ICON_RGBA.size(), 4096u);
    EXPECT_NEAR(icon.visible, 307u, kSlack);
    EXPECT_NEAR(icon.opaque, 67u, kSlack);
    EXPECT_EQ(icon.colours, (std::set<Colour>{{9, 9, 11}, {10, 10, 12}, {150, 183, 39}}));
    // Transparent all round the edge.
    EXPECT_GT(icon.left, 0u);
    EXPECT_LT(icon.right, 31u);
    EXPECT_GT(icon.top, 0u);
    EXPECT_LT(icon.bottom, 31u);
}

}  // namespace
}  // namespace brindal
