#include <gtest/gtest.h>

#include "actions/CornerPlacement.h"

namespace vorn {
namespace {

TEST(CornerPlacement, PositionsAndSlides) {
    auto br = actions::placeInCorner("bottom-right", 1920, 1080, 363, 176);
    EXPECT_TRUE(br.known);
    EXPECT_EQ(br.left, 1547);
    EXPECT_EQ(br.top, 854);
    EXPECT_EQ(br.slideFrom, 1920);
    EXPECT_EQ(br.slideTo, 1547);
    auto bl = actions::placeInCorner("bottom-left", 1920, 1080, 363, 176);
    EXPECT_EQ(bl.left, 10);
    EXPECT_EQ(bl.top, 894);
    EXPECT_EQ(bl.slideFrom, -363);
    auto tr = actions::placeInCorner("top-right", 1920, 1080, 363, 176);
    EXPECT_EQ(tr.top, 10);
    EXPECT_EQ(tr.left, 1547);
    auto tl = actions::placeInCorner("top-left", 1920, 1080, 363, 176);
    EXPECT_EQ(tl.left, 10);
    EXPECT_EQ(tl.slideTo, 10);
    auto other = actions::placeInCorner("Bottom-Right", 1920, 1080, 363, 176);
    EXPECT_FALSE(other.known);
    EXPECT_EQ(other.slideFrom, 0);
    EXPECT_EQ(other.slideTo, 0);
}

// Stacked notifications: upwards from the bottom corners, downwards from the top ones, never
// overlapping; a slot beyond the screen's edge does not fit.
TEST(CornerPlacement, StacksGrowAwayFromTheCornerAndStopAtTheEdge) {
    const struct {
        const char* position;
        int slot;
        int top;
        bool fits;
    } cases[] = {
        {"bottom-right", 0, 854, true},           {"bottom-right", 1, 854 - 184, true},
        {"bottom-right", 4, 854 - 4 * 184, true}, {"bottom-right", 5, 854 - 5 * 184, false},  // above the top edge
        {"bottom-left", 1, 894 - 184, true},      {"top-right", 0, 10, true},
        {"top-left", 2, 10 + 2 * 184, true},      {"top-left", 6, 10 + 6 * 184, false},  // below the bottom edge
    };
    for (const auto& c : cases) {
        const auto place = actions::placeInStack(c.position, c.slot, 1920, 1080, 363, 176, 8);
        EXPECT_EQ(place.top, c.top) << c.position << " " << c.slot;
        EXPECT_EQ(place.fits, c.fits) << c.position << " " << c.slot;
        EXPECT_EQ(place.left, actions::placeInCorner(c.position, 1920, 1080, 363, 176).left);
    }
}

}  // namespace
}  // namespace vorn
