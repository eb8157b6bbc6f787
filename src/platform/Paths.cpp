#include "platform/Paths.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "common/Text.h"

namespace vorn::platform {

namespace {
std::mutex g_mutex;
fs::path g_override;
}  // namespace

fs::path programFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    auto exe = executablePath();
    return exe.empty() ? fs::current_path() : exe.parent_path();
}

void setProgramFolder(const fs::path& folder) {
    std::lock_guard lock(g_mutex);
    // Made absolute now, so a later change of the current folder does not move it.
    g_override = folder.empty() ? fs::path() : fs::absolute(folder).lexically_normal();
    // A trailing separator would make every joined path carry "//".
    if (!g_override.empty() && !g_override.has_filename() && g_override != g_override.root_path())
        g_override = g_override.parent_path();
}

fs::path dataFolder() { return programFolder() / "vorn"; }
fs::path languageFolder() { return dataFolder() / "lang"; }
fs::path imageFolder() { return dataFolder() / "img"; }
fs::path stagingFolder() { return dataFolder() / "staging"; }
fs::path incomingFolder() { return dataFolder() / "incoming"; }

// Off Windows a backslash is an ordinary character in a name, so without this "a\b" would be one
// file, not b inside a.
fs::path fromBackslashName(const std::string& name) {
    std::string s = name;
    for (auto& c : s) {
        if (c == '\\') c = '/';
    }
    return pathFromText(s);
}

bool isContainedRelativePath(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute() || relative.has_root_path()) return false;
    bool anyName = false;
    for (const auto& part : relative) {
        const std::string text = pathText(part);
        if (text.empty() || text == ".") continue;
        if (text.find(':') != std::string::npos || comparableName(text).empty() || text == "..") return false;
        anyName = true;
    }
    return anyName;
}

std::string comparableName(std::string_view name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
    return asciiLower(name.substr(0, end));
}
std::string comparablePath(const fs::path& relative) {
    // "\" separates names too, as on Windows.
    std::string text = genericPathText(relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string out;
    for (const auto& part : fs::path(pathFromText(text)).lexically_normal()) {
        if (part.empty() || part == ".") continue;
        out += (out.empty() ? "" : "/") + comparableName(pathText(part));
    }
    return out;
}

// For "A.VORN. " the end moves back from 8 to 6, leaving "A.VORN" and so ".vorn".
std::string nameExtension(std::string_view name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
    return asciiLower(extensionAsWritten(name.substr(0, end)));
}

std::string extensionAsWritten(std::string_view name) {
    const auto sep = name.find_last_of("/\\:");
    const auto dot = name.rfind('.');
    // A dot before the last separator belongs to a folder's name, not to the file.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
    return std::string(name.substr(dot));
}

// The char8_t string tells the path its input is UTF-8, whatever the system's narrow encoding.
fs::path pathFromText(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string genericPathText(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

fs::path resolveInFolder(const std::string& fileName, const std::string& folder) {
    fs::path p = pathFromText(fileName);
    if (p.is_relative() && !folder.empty()) p = pathFromText(folder) / p;
    return p;
}

}  // namespace vorn::platform
