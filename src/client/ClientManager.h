#pragma once
// Client control and the small system operations the windows share. Class-level operations
// only; no state between calls.
#include <filesystem>
#include <string>

namespace vorn {

class TClientManager {
public:
    // The language setting of "vorn/lang/lang.ini" (0 English, 1 Brazilian Portuguese, 2 Spanish).
    static int GetLang();
    static void SetLang(int Index);

    // The "id" of the last element of a JSON array of entry objects (a JSON number or a string of
    // decimal digits); -1 when the text is not such an array, is empty, or the id is unreadable.
    static int GetLastIDFromJSON(const std::string& jsonString);
    // GetLastIDFromJSON(json1) > GetLastIDFromJSON(json2): only the last elements count.
    static bool IsLastIDGreaterThan(const std::string& json1, const std::string& json2);
    // Writes OptionValue as the first numeric member of the JSON object file (or adds "option").
    static void JsonMotorExtract(const std::filesystem::path& FileName, int OptionValue);
};

}  // namespace vorn
