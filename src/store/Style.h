#pragma once
// The operator's style ("vorn/vorn.style"), read once: the skin's keys for the main window's
// layout, and the few settings the windows read from it. A reader takes a snapshot at the moment
// the launcher reads the file (the skin at the window's creation, the news and live channel at
// each show, the settings mode at each click of the settings button).
#include <filesystem>
#include <string>

#include "store/SettingsObject.h"

namespace vorn::store {

class Style {
public:
    Style() = default;
    explicit Style(SettingsObject values) : m_values(std::move(values)) {}
    // The data folder's style; `folder` defaults to the data folder. A missing file reads as no
    // keys; a damaged one raises ConvertError, one that is not a JSON object InvalidTypeError.
    static Style read();
    static Style read(const std::filesystem::path& folder);

    // A key's text (empty when absent).
    std::string text(const std::string& key) const { return m_values.text(key); }
    // A key with a default: its integer, or the default when empty or not an integer.
    int integer(const std::string& key, int fallback) const { return m_values.integer(key, fallback); }
    // A key without default (the picture buttons' places): raises ConvertError
    // ("'TEXT' is not a valid integer value (KEY)") when empty or not an integer.
    int strictInteger(const std::string& key) const { return m_values.strictInteger(key, true); }

    // "SLIDE_CONFIG" is "-1": the settings open as the sliding panel, not as a window.
    bool slidingSettings() const { return m_values.flag("SLIDE_CONFIG"); }
    std::string newsUrl() const { return text("URL_NEWS"); }
    std::string liveChannel() const { return text("CHANNEL_TWITCH"); }

private:
    SettingsObject m_values;
};

}  // namespace vorn::store
