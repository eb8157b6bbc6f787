#include "channel/CornerPlacement.h"

namespace vorn::channel {

CornerPlacement placeInCorner(const std::string& position, int screenWidth, int screenHeight, int windowWidth,
                              int windowHeight) {
    const int left = 0, top = 0, right = screenWidth, bottom = screenHeight;
    const int w = windowWidth, h = windowHeight;
    if (position == "bottom-right") return {true, right - w - 10, bottom - h - 50, right, right - w - 10};
    if (position == "bottom-left") return {true, left + 10, bottom - h - 10, left - w, left + 10};
    if (position == "top-right") return {true, right - w - 10, top + 10, right, right - w - 10};
    if (position == "top-left") return {true, left + 10, top + 10, left - w, left + 10};
    return {};
}

}  // namespace vorn::channel
