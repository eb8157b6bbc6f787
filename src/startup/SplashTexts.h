#pragma once
// The texts that the splash shows while the launcher starts, in the player's language (the keys
// store::msg::kSplash…).
#include <string>

namespace vorn::startup {

namespace splash_text {
// The text of a splash key.
std::string text(const char* key);
// The download-progress text: without a percentage when the size is unknown.
std::string downloadText(int status);
}  // namespace splash_text

}  // namespace vorn::startup
