/*
 * Keeps the player's language number in an INI file and turns it into the name of a JSON table
 * from which texts are looked up. playerText joins the steps: it reads the setting, picks the
 * table and falls back to English and then to the key. The INI file is handled as a list of lines,
 * so a write can change one entry and keep the others.
 */
#include "store/Language.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/PlainJsonFile.h"

namespace vorn::store {

namespace {

const char* const kSection = "LANG";
const char* const kKey = "SET_LANG";

std::filesystem::path iniPath() { return platform::languageFolder() / "lang.ini"; }

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Removing the CR here lets the writer add CR LF to every line without doubling it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool isSectionLine(const std::string& line, std::string* name) {
    const std::string t = trimControl(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    // Spaces inside the brackets are dropped too, so "[ LANG ]" names LANG.
    if (name) *name = trimControl(t.substr(1, t.size() - 2));
    return true;
}

// The key of a "key=value" line, or empty.
std::string lineKey(const std::string& line, std::string* value) {
    // The first "=" splits the line, so "A=b=c" has key A and value "b=c". Without one, *value is
    // left untouched.
    auto eq = line.find('=');
    if (eq == std::string::npos) return {};
    if (value) *value = trimControl(line.substr(eq + 1));
    return trimControl(line.substr(0, eq));
}

}  // namespace

int readLanguageSetting() {
    std::string text;
    try {
        text = platform::readTextFile(iniPath());
    } catch (...) {
        return 0;
    }
    bool inSection = false;
    for (const auto& line : splitLines(text)) {
        std::string section;
        if (isSectionLine(line, &section)) {
            inSection = equalsIgnoreAsciiCase(section, kSection);
            continue;
        }
        std::string value;
        if (inSection && equalsIgnoreAsciiCase(lineKey(line, &value), kKey)) {
            // The first matching entry decides, even when its value is not a number and so counts
            // as 0.
            return parseInt32(value).value_or(0);
        }
    }
    return 0;
}

void writeLanguageSetting(int index) {
    std::vector<std::string> lines;
    try {
        lines = splitLines(platform::readTextFile(iniPath()));
    } catch (...) {
    }
    const std::string entry = std::string(kKey) + "=" + std::to_string(index);
    bool inSection = false, done = false;
    // The index just after the last non-blank line of the section, or npos while the section has
    // not been found.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string section;
        if (isSectionLine(lines[i], &section)) {
            if (inSection) break;
            inSection = equalsIgnoreAsciiCase(section, kSection);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (equalsIgnoreAsciiCase(lineKey(lines[i], nullptr), kKey)) {
            lines[i] = entry;
            done = true;
        } else if (!trimControl(lines[i]).empty()) {
            // Blank lines do not move the mark. For "[LANG]", "A=1", "", "[X]" it ends at 2, so a
            // new entry lands right after "A=1" and the gap before "[X]" stays.
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionEnd == std::string::npos) {
            // A blank line separates the new section from text before it; an empty file starts
            // directly with the section.
            if (!lines.empty() && !trimControl(lines.back()).empty()) lines.emplace_back();
            lines.push_back(std::string("[") + kSection + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        }
    }
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    std::error_code ec;
    std::filesystem::create_directories(platform::languageFolder(), ec);
    platform::writeFileAtomic(iniPath(), text);
}

std::string languageTableFor(int value, const std::string& current) {
    switch (value) {
        case 0: return "eng.json";
        case 1: return "br.json";
        case 2: return "esp.json";
        // An unknown number is no error: the caller's table stays in force.
        default: return current;
    }
}

std::string languageText(const std::string& key, const std::string& table) {
    return readJsonFileValue(key, platform::languageFolder(), table);
}

std::string currentLanguageTable() { return languageTableFor(readLanguageSetting(), "eng.json"); }

std::string playerText(const std::string& key) {
    const std::string table = currentLanguageTable();
    // When the chosen table is already the English one, it is simply tried twice; the loop moves
    // on only when a lookup raises.
    for (const std::string& candidate : {table, std::string("eng.json")}) {
        try {
            return languageText(key, candidate);
        } catch (const std::exception&) {
        }
    }
    return key;
}

}  // namespace vorn::store
