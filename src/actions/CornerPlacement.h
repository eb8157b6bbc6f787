#pragma once
// Where a corner notification of a given size goes on a screen, and where the next one of a
// stack goes, decided without a window (the notification window displays it).
#include <string>

namespace vorn::actions {

// Placement of a notification window: its left and top, and the slide of its X position.
struct CornerPlacement {
    bool known = false;  // false: the position name is not one of the four corners
    int left = 0;
    int top = 0;
    int slideFrom = 0;
    int slideTo = 0;
    bool fits = true;  // the whole window is on the screen there
};

// For "bottom-right", "bottom-left", "top-right" and "top-left" (exact): the window's place on
// a screen of the given logical size; any other name keeps the window where it is and slides
// from 0 to 0.
CornerPlacement placeInCorner(const std::string& position, int screenWidth, int screenHeight, int windowWidth,
                              int windowHeight);

// The place of the notification in `slot` of a stack in that corner (slot 0 is the corner
// itself): the stack grows upwards from the bottom corners and downwards from the top ones, `gap`
// pixels between two windows, so several notifications never cover each other. A slot that would
// leave the screen does not fit.
CornerPlacement placeInStack(const std::string& position, int slot, int screenWidth, int screenHeight, int windowWidth,
                             int windowHeight, int gap);

}  // namespace vorn::actions
