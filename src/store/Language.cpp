#include "store/Language.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"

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

// The setting as a file's text holds it.
int settingOf(const std::string& text) {
    bool inSection = false;
    for (const auto& line : splitLines(text)) {
        std::string section;
        if (isSectionLine(line, &section)) {
            inSection = equalsIgnoreAsciiCase(section, kSection);
            continue;
        }
        std::string value;
        if (inSection && equalsIgnoreAsciiCase(lineKey(line, &value), kKey)) {
            return parseInt32(value).value_or(0);
        }
    }
    return 0;
}

// The setting and the tables are read once and kept while their files stay as they were: every
// text of every window comes from here, and a file is read again only after it changed (the
// player chose another language, or an update brought a new table).
class LanguageCache {
public:
    static LanguageCache& instance() {
        static LanguageCache cache;
        return cache;
    }

    int setting() {
        const std::filesystem::path path = iniPath();
        const platform::FileStamp stamp = platform::fileStamp(path);
        std::lock_guard lock(m_mutex);
        if (path != m_settingPath || !(stamp == m_settingStamp)) {
            m_settingPath = path;
            m_settingStamp = stamp;
            try {
                m_setting = settingOf(platform::readTextFile(path));
            } catch (const std::exception&) {
                m_setting = 0;
            }
        }
        return m_setting;
    }

    // The table's JSON object; raises as reading the file raises, or when it holds no object.
    std::shared_ptr<const Json> table(const std::string& name) {
        const std::filesystem::path path = settingsFilePath(platform::languageFolder(), name);
        const platform::FileStamp stamp = platform::fileStamp(path);
        const std::string id = platform::pathText(path);
        std::lock_guard lock(m_mutex);
        Table& entry = m_tables[id];
        if (!entry.json || !(entry.stamp == stamp)) {
            entry.json.reset();
            auto json = std::make_shared<Json>(parseJson(platform::readTextFile(path)));
            if (!json->is_object())
                throw InvalidTypeError("Invalid JSON type in \"" + platform::pathText(path.filename()) +
                                       "\": an object is expected");
            entry.json = std::move(json);
            entry.stamp = stamp;
        }
        return entry.json;
    }

    // The setting is read again at the next lookup (it was just written: a rewrite within the file
    // system's clock step can keep its time and size).
    void forgetSetting() {
        std::lock_guard lock(m_mutex);
        m_settingPath.clear();
    }

    // True the first time a table is found to lack a key.
    bool firstGap(const std::string& table, const std::string& key) {
        std::lock_guard lock(m_mutex);
        return m_gaps.insert(table + "\n" + key).second;
    }

private:
    struct Table {
        platform::FileStamp stamp;
        std::shared_ptr<const Json> json;
    };
    std::mutex m_mutex;
    std::filesystem::path m_settingPath;
    platform::FileStamp m_settingStamp;
    int m_setting = 0;
    std::map<std::string, Table> m_tables;
    std::set<std::string> m_gaps;
};

}  // namespace

int readLanguageSetting() { return LanguageCache::instance().setting(); }

void writeLanguageSetting(int index) {
    std::vector<std::string> lines;
    try {
        lines = splitLines(platform::readTextFile(iniPath()));
    } catch (...) {
    }
    const std::string entry = std::string(kKey) + "=" + std::to_string(index);
    bool inSection = false, done = false;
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
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionEnd == std::string::npos) {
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
    LanguageCache::instance().forgetSetting();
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
    const auto json = LanguageCache::instance().table(table);
    const auto it = json->find(key);
    if (it == json->end()) throw Error("Chave \"" + key + "\" não encontrada no arquivo JSON");
    return jsonValueText(*it);
}

std::string currentLanguageTable() { return languageTableFor(readLanguageSetting(), "eng.json"); }

std::string textOf(const std::string& key, const std::string& table) {
    try {
        return languageText(key, table);
    } catch (const std::exception&) {
    }
    if (table != "eng.json" && LanguageCache::instance().firstGap(table, key)) {
        EventLog::note("The language table \"" + table + "\" has no text " + key, "English used");
    }
    try {
        return languageText(key, "eng.json");
    } catch (const std::exception&) {
        return key;
    }
}

std::string playerText(const std::string& key) { return textOf(key, currentLanguageTable()); }

}  // namespace vorn::store
