#pragma once
// The keys the launcher reads from a site's config.json and vorn.style, as `vorn-tool site check`
// compares them.
#include <string>
#include <vector>

namespace vorn::tool {

const std::vector<std::string>& configurationKeys();
const std::vector<std::string>& styleKeys();
// The style's keys that name a picture of the image folder.
const std::vector<std::string>& pictureKeys();
// A style key holding a number (a place or size, the window's size, the alignment).
bool isNumberKey(const std::string& key);
// A picture button's place: without a number the button is lost.
bool isStrictKey(const std::string& key);
// The known key nearest to `key` (letter case ignored, at most a third of its letters apart), or
// empty.
std::string nearestKey(const std::string& key, const std::vector<std::string>& known);

}  // namespace vorn::tool
