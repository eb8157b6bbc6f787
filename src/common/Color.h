#pragma once
// The skin's colours.
#include <cstdint>
#include <string>

namespace vorn {

// A 32-bit ARGB colour, alpha in the top byte.
using AlphaColor = uint32_t;

// "#RRGGBB" -> FFRRGGBB, "AARRGGBB" kept, shorter texts padded with F on the left. Raises
// ConvertError for a text that is not hexadecimal.
AlphaColor parseAlphaColor(const std::string& text);

}  // namespace vorn
