#include "platform/Paths.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Text.h"

namespace vorn::platform {

fs::path executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result that fills the buffer was cut short, so the buffer doubles (260, 520, 1040)
        // until the path fits with room to spare.
        if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vorn::platform

#include "platform/CodePage.h"

namespace vorn::platform {

std::string companionProgramName(std::string_view base) { return std::string(base) + ".exe"; }
std::string companionLibraryName(std::string_view base) { return std::string(base) + ".dll"; }
namespace {

// The path in the system's 8-bit code page, or nothing when a letter of it has none there.
std::optional<std::string> inCodePage(const std::wstring& path) {
    if (path.empty()) return std::string();
    BOOL lost = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()),
                                        nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

// The file system's short name of an existing path ("C:\JOGOSA~1\..."), or nothing.
std::optional<std::wstring> shortName(const std::wstring& path) {
    const DWORD n = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring out(n, L'\0');
    const DWORD written = ::GetShortPathNameW(path.c_str(), out.data(), n);
    if (written == 0 || written >= n) return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace

std::string companionPathBytes(const fs::path& path) {
    const std::wstring wide = path.native();
    if (auto bytes = inCodePage(wide)) return *bytes;
    // A letter the code page lacks: the short name, which is ASCII, names the same file (for a file
    // that does not exist yet, its folder's short name and its own name).
    if (auto shortPath = shortName(wide); shortPath && inCodePage(*shortPath)) return *inCodePage(*shortPath);
    if (auto folder = shortName(path.parent_path().native())) {
        if (auto bytes = inCodePage(*folder + L"\\" + path.filename().native())) return *bytes;
    }
    throw Error("\"" + pathText(path) + "\" cannot be named in the system's code page (" + codePageName() +
                ") and the drive gives it no short name; the GRF tool library cannot open it. Move the game to a "
                "folder whose name the system's language can write, or use the GRF tool program (engine 1)");
}

// Windows names the same file in any letter case.
std::string pathIdentityText(const fs::path& path) { return asciiLower(genericPathText(path)); }

fs::path longNameBelow(const fs::path& root, const fs::path& relative) {
    // The longest part of the path that exists, resolved by the system; the rest as given.
    std::vector<fs::path> parts;
    for (const auto& part : relative)
        if (!part.empty() && part != ".") parts.push_back(part);
    for (size_t known = parts.size(); known > 0; --known) {
        fs::path existing = root;
        for (size_t i = 0; i < known; ++i) existing /= parts[i];
        const DWORD size = ::GetLongPathNameW(existing.c_str(), nullptr, 0);
        if (size == 0) continue;
        std::wstring buffer(size, L'\0');
        const DWORD written = ::GetLongPathNameW(existing.c_str(), buffer.data(), size);
        if (written == 0 || written >= size) continue;
        buffer.resize(written);
        const DWORD rootSize = ::GetLongPathNameW(root.c_str(), nullptr, 0);
        std::wstring longRoot(rootSize, L'\0');
        const DWORD rootWritten = rootSize ? ::GetLongPathNameW(root.c_str(), longRoot.data(), rootSize) : 0;
        longRoot.resize(rootWritten);
        fs::path resolved = fs::path(buffer).lexically_relative(rootWritten ? fs::path(longRoot) : root);
        if (resolved.empty() || *resolved.begin() == "..") return relative;
        for (size_t i = known; i < parts.size(); ++i) resolved /= parts[i];
        return resolved;
    }
    return relative;
}

}  // namespace vorn::platform
