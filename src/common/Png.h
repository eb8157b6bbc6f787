#pragma once
// Writing pictures as PNG (8-bit RGB, no interlace), enough for window captures.
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// The PNG file of a `width`×`height` picture given as 0xAARRGGBB pixels row by row (alpha
// ignored). Raises Error when the sizes do not match the pixels.
std::string encodePng(int width, int height, const std::vector<uint32_t>& argb);

}  // namespace vorn
