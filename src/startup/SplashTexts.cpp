/*
 * Composes the splash texts from the player's language: downloadText(42) appends " 42%" to the
 * waiting text, while a negative status returns that text alone.
 */
#include "startup/SplashTexts.h"

#include "store/Language.h"
#include "store/MessageKeys.h"

namespace vorn::startup {

std::string splash_text::text(const char* key) { return store::playerText(key); }

std::string splash_text::downloadText(int status) {
    const std::string waiting = text(store::msg::kSplashDownloading);
    if (status < 0) return waiting;
    return waiting + " " + std::to_string(status) + "%";
}

}  // namespace vorn::startup
