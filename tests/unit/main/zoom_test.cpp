/*
 * Checks that repeated zoom steps stop at 0.5 and 3.0 and that levels keep their full unrounded
 * value.
 */
#include "main/zoom.h"

#include <gtest/gtest.h>

namespace brindal::app {
namespace {

// Feeds each result back in as the next level, for the given number of steps.
double apply(double level, double factor, int times) {
    for (int i = 0; i < times; ++i) level = next_zoom_level(level, factor);
    return level;
}

TEST(Zoom, TwelveZoomInsReachTheUpperLimitAndStayThere) {
    // Eleven in-steps give about 2.853, still under 3.0, so the twelfth is the step that clamps.
    EXPECT_NEAR(2.853, apply(1.0, kZoomInFactor, 11), 0.0005);
    EXPECT_LT(apply(1.0, kZoomInFactor, 11), kMaxZoom);
    EXPECT_EQ(3.0, apply(1.0, kZoomInFactor, 12));
    EXPECT_EQ(3.0, apply(1.0, kZoomInFactor, 20));
}

TEST(Zoom, EightZoomOutsReachTheLowerLimit) {
    // Seven out-steps give about 0.513 and the eighth about 0.467, which clamps to 0.5.
    EXPECT_GT(apply(1.0, kZoomOutFactor, 7), kMinZoom);
    EXPECT_EQ(0.5, apply(1.0, kZoomOutFactor, 8));
    EXPECT_EQ(0.5, apply(1.0, kZoomOutFactor, 9));
}

TEST(Zoom, LevelsAreNeverRounded) {
    EXPECT_EQ(0.9090909090909091, kZoomOutFactor);
    EXPECT_EQ(1.0, next_zoom_level(next_zoom_level(1.0, kZoomInFactor), kZoomOutFactor));
    // Three steps in and three out leave a last-bit error instead of snapping back to 1.0.
    EXPECT_EQ(1.0000000000000002, apply(apply(1.0, kZoomInFactor, 3), kZoomOutFactor, 3));
}

TEST(Zoom, AStepAfterAClampIsNoLongerAPowerOfTheFactor) {
    // From the clamped 3.0 the next level is about 2.727, which is off the sequence of levels that
    // the factor reaches from 1.0.
    double level = next_zoom_level(3.0, kZoomOutFactor);
    EXPECT_EQ(3.0 / 1.1, level);
    EXPECT_NEAR(2.727, level, 0.0005);
}

}  // namespace
}  // namespace brindal::app
