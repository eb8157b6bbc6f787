/*
 * Works out where a window rests in a screen corner, with the x just off the nearer side edge, and
 * moves it vertically by slot so that several windows can stack; a position name that matches none
 * of the four exactly comes back unshifted.
 */
#include "actions/CornerPlacement.h"

namespace vorn::actions {

CornerPlacement placeInCorner(const std::string& position, int screenWidth, int screenHeight, int windowWidth,
                              int windowHeight) {
    const int left = 0, top = 0, right = screenWidth, bottom = screenHeight;
    const int w = windowWidth, h = windowHeight;
    // Bottom-right keeps 50 pixels below the window, the other corners 10: a 300x100 window on
    // 1920x1080 rests at 1610, 930.
    if (position == "bottom-right") return {true, right - w - 10, bottom - h - 50, right, right - w - 10};
    if (position == "bottom-left") return {true, left + 10, bottom - h - 10, left - w, left + 10};
    if (position == "top-right") return {true, right - w - 10, top + 10, right, right - w - 10};
    if (position == "top-left") return {true, left + 10, top + 10, left - w, left + 10};
    return {};
}

CornerPlacement placeInStack(const std::string& position, int slot, int screenWidth, int screenHeight, int windowWidth,
                             int windowHeight, int gap) {
    CornerPlacement place = placeInCorner(position, screenWidth, screenHeight, windowWidth, windowHeight);
    if (!place.known) return place;
    const int step = (windowHeight + gap) * slot;
    // Stacks grow away from the edge: with height 100 and gap 10, slot 2 moves 930 up to 710.
    place.top += position.starts_with("bottom") ? -step : step;
    // Checks the vertical extent only; width plays no part.
    place.fits = place.top >= 0 && place.top + windowHeight <= screenHeight;
    return place;
}

}  // namespace vorn::actions
