/*
 * Builds the lists of known configuration, style and picture keys and answers questions about
 * single keys. One table of buttons and one list of areas feed both the key lists and the
 * yes-or-no tests, so an entry added there reaches both. Each list is built on the first call,
 * kept in a function-local static and returned by reference, so it stays valid for later callers.
 * The nearest-key search holds no list of its own: it measures edit distance against whichever
 * list the caller passes.
 */
#include "SiteKeys.h"

#include <algorithm>

#include "common/Text.h"

namespace vorn::tool {

namespace {

// The picture buttons: their name key and place keys.
struct PictureButton {
    std::string name, x, y;
};

const std::vector<PictureButton>& pictureButtons() {
    static const std::vector<PictureButton> buttons = [] {
        std::vector<PictureButton> out = {
            {"BUTTON_MINIMIZAR", "BUTTON_MINIMIZAR_X", "BUTTON_MINIMIZAR_Y"},
            {"BUTTON_CONFIG", "BUTTON_CONFIG_X", "BUTTON_CONFIG_Y"},
            {"BUTTON_VORNTOOLS", "BUTTON_VORNTOOLS_X", "BUTTON_VORNTOOLS_Y"},
            {"CLOSE_NAME", "CLOSE_X", "CLOSE_Y"},
            {"BUTTON_PLAY", "BUTTON_PLAY_X", "BUTTON_PLAY_Y"},
            {"BUTTON_REFRESH_UPDATE", "BUTTON_REFRESH_UPDATE_X", "BUTTON_REFRESH_UPDATE_Y"},
        };
        // Here the number ends the key: n = 3 gives BUTTON_NAME3, BUTTON_X3 and BUTTON_Y3, with no
        // zero padding.
        for (int n = 1; n <= 16; ++n) {
            const std::string i = std::to_string(n);
            out.push_back({"BUTTON_NAME" + i, "BUTTON_X" + i, "BUTTON_Y" + i});
        }
        return out;
    }();
    return buttons;
}

// The areas placed by PREFIX_W, _H, _X and _Y.
constexpr const char* kAreas[] = {"BOX_CONFIG", "LOGIN_SSO", "BG_MP4", "PROGRESS",
                                  "SVG_UPDATE", "STATUS",    "NEWS",   "TWITCH"};

// The edits that turn one text into the other (letter case ignored).
size_t distance(const std::string& a, const std::string& b) {
    const std::string x = asciiLower(a), y = asciiLower(b);
    // One row of the edit table is enough: after pass i, row[j] holds the edits between the first
    // i letters of x and the first j of y. It starts as 0, 1, 2 and so on, the cost of building y
    // from nothing.
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            // The old row[j] must be saved before it is overwritten, since it is the diagonal of
            // the next column.
            const size_t up = row[j];
            // The cheapest of dropping a letter of x, adding one of y, or pairing the two, which
            // is free when they match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[y.size()];
}

}  // namespace

const std::vector<std::string>& configurationKeys() {
    static const std::vector<std::string> keys = {
        "URL_BASE",  "Token",          "GRF_NAME",   "GAME_EXE",     "LOGIN_GAME",      "MAX_CLIENTS",
        "SECURITY",  "HASH_SECURITY",  "HASH_TOOLS", "HASH_SANDBOX", "SOCKET_PORT",     "IMAGE_SPLASH",
        "IMAGE_ADS", "LINK_IMAGE_ADS", "BGM",        "URL_DATA",     "URL_DATA_SERVER", "SETUP"};
    return keys;
}

const std::vector<std::string>& styleKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out = {"SCREEN_W",   "SCREEN_H",     "SLIDE_CONFIG", "NAME_VIDEO", "PROGRESS_IMAGE",
                                        "SVG_UPDATE", "STATUS_COLOR", "STATUS_ALIGN", "URL_NEWS",   "CHANNEL_TWITCH"};
        for (const char* area : kAreas)
            for (const char* edge : {"_W", "_H", "_X", "_Y"}) out.push_back(std::string(area) + edge);
        for (const auto& b : pictureButtons()) {
            out.push_back(b.name);
            out.push_back(b.x);
            out.push_back(b.y);
        }
        // Actions exist for the numbered buttons alone, so this range has to match the loop in
        // pictureButtons().
        for (int n = 1; n <= 16; ++n) out.push_back("BUTTON_ACTION" + std::to_string(n));
        return out;
    }();
    return keys;
}

const std::vector<std::string>& pictureKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out = {"PROGRESS_IMAGE"};
        for (const auto& b : pictureButtons()) out.push_back(b.name);
        return out;
    }();
    return keys;
}

bool isStrictKey(const std::string& key) {
    const auto& buttons = pictureButtons();
    return std::any_of(buttons.begin(), buttons.end(),
                       [&](const PictureButton& b) { return b.x == key || b.y == key; });
}

bool isNumberKey(const std::string& key) {
    // Keys are compared exactly here, letter case included, unlike in nearestKey.
    if (key == "SCREEN_W" || key == "SCREEN_H" || key == "STATUS_ALIGN" || isStrictKey(key)) return true;
    for (const char* area : kAreas)
        for (const char* edge : {"_W", "_H", "_X", "_Y"})
            if (key == std::string(area) + edge) return true;
    return false;
}

std::string nearestKey(const std::string& key, const std::vector<std::string>& known) {
    std::string best;
    // The bound is exclusive: "Tokn" has 4 letters, 4 / 3 + 1 = 2, so one edit is accepted and
    // "Token" is found. With two letters or fewer the bound is 1, which leaves room for a
    // difference in letter case only.
    size_t bestDistance = key.size() / 3 + 1;
    for (const std::string& candidate : known) {
        const size_t d = distance(key, candidate);
        // A strict comparison keeps the earlier candidate on a tie, so the order of the known list
        // decides.
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace vorn::tool
