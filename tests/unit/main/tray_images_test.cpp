/*
 * Checks the two tray images, each 64 by 64 pixels at four bytes a pixel. They must share the
 * fourth byte of every pixel. The light image's drawn area must have the expected pixel counts,
 * bounds and exactly three colours, and the dark image may use only colours from an allowed set.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "main/tray_images.h"
#include "support/image_survey.h"

namespace brindal::testing {
namespace {

TEST(TrayImages, ShareOneSoftMaskWithinTheMarksBounds) {
    using app::TRAY_ICON_DARK_THEME;
    using app::TRAY_ICON_LIGHT_THEME;
    ASSERT_EQ(TRAY_ICON_LIGHT_THEME.size(), 16384u);
    ASSERT_EQ(TRAY_ICON_DARK_THEME.size(), 16384u);
    for (size_t i = 3; i < 16384; i += 4) ASSERT_EQ(TRAY_ICON_LIGHT_THEME[i], TRAY_ICON_DARK_THEME[i]) << i;

    const Survey light = survey(TRAY_ICON_LIGHT_THEME, 64);
    EXPECT_NEAR(light.visible, 924u, kSlack);
    EXPECT_NEAR(light.opaque, 224u, kSlack);
    EXPECT_EQ(std::tie(light.left, light.right, light.top, light.bottom), std::make_tuple(6u, 57u, 10u, 56u));

    EXPECT_EQ(light.colours, (std::set<Colour>{{9, 9, 11}, {148, 180, 39}, {142, 172, 37}}));
    const std::set<Colour> dark_allowed{{249, 251, 246}, {255, 255, 255}, {213, 255, 74}, {223, 255, 78}};
    // Only a subset is required of the dark image, so it may use fewer of the allowed colours.
    for (const Colour& colour : survey(TRAY_ICON_DARK_THEME, 64).colours)
        EXPECT_TRUE(dark_allowed.contains(colour)) << std::get<0>(colour) << "," << std::get<1>(colour);
}

}  // namespace
}  // namespace brindal::testing
