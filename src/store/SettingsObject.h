#pragma once
// One enciphered settings file ("config.json", "vorn.style"), deciphered and parsed once: its
// members as text, and the conversions the readers apply to them.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vorn::store {

class SettingsObject {
public:
    SettingsObject() = default;
    // Reads and parses `path`. A missing file or text that is not JSON has no members; a damaged
    // file raises ConvertError and JSON that is not an object raises InvalidTypeError.
    static SettingsObject read(const std::filesystem::path& path);

    // The member's value as text (numbers and literals as JSON writes them); empty when absent.
    std::string text(const std::string& key) const;
    // True when the member's text is "-1", the files' way of saying "on".
    bool flag(const std::string& key) const { return text(key) == "-1"; }
    // The member as a 32-bit integer, or `fallback` when it is empty or not one.
    int integer(const std::string& key, int fallback) const;
    // The member as a 32-bit integer; raises ConvertError ("'TEXT' is not a valid integer value",
    // with " (KEY)" appended when `nameKey`) when it is empty or not one.
    int strictInteger(const std::string& key, bool nameKey = false) const;

private:
    std::map<std::string, std::string> m_values;
};

}  // namespace vorn::store
