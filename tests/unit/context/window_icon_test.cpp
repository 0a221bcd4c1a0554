/*
 * Checks the embedded window icon's RGBA bytes with survey(): the byte size, visible and opaque
 * pixel counts within kSlack, the exact colour set, and a transparent margin on every side; 4096
 * bytes is 32 by 32 pixels at four bytes each, hence the bounds of 0 and 31.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "context/window_icon.h"
#include "support/image_survey.h"

namespace brindal::testing {
namespace {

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
}  // namespace brindal::testing
