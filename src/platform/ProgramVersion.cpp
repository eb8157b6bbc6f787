#include "platform/ProgramVersion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "BuildConfig.h"
#include "platform/Files.h"

namespace vorn::platform {

namespace {

#define VORN_VERSION_TEXT_(a, b, c, d) #a "." #b "." #c "." #d
#define VORN_VERSION_TEXT(a, b, c, d) VORN_VERSION_TEXT_(a, b, c, d)

constexpr std::string_view kStampPrefix = "vorn-program-version=";

// The stamp every program of the build carries: the prefix, the version, a NUL.
[[gnu::used]] const char kVersionStamp[] = "vorn-program-version=" VORN_VERSION_TEXT(
    VORN_BUILD_VERSION_MAJOR, VORN_BUILD_VERSION_MINOR, VORN_BUILD_VERSION_PATCH, VORN_BUILD_VERSION_TWEAK);

// "A.B.C.D" of four whole numbers below 65536, or nothing.
bool isVersionText(std::string_view text) {
    int parts = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 5) return false;
        } else if (c == '.' && digits > 0 && parts < 3) {
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

uint32_t readLe32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

// The file version of the first VS_FIXEDFILEINFO in `bytes` (its signature 0xFEEF04BD followed by
// the structure's version 1.0), as a Windows program's version resource holds it.
std::string fixedFileInfoVersion(std::string_view bytes) {
    constexpr std::string_view kSignature("\xBD\x04\xEF\xFE\x00\x00\x01\x00", 8);
    for (size_t at = bytes.find(kSignature); at != std::string_view::npos; at = bytes.find(kSignature, at + 1)) {
        if (at + 16 > bytes.size()) break;
        const uint32_t ms = readLe32(bytes.data() + at + 8), ls = readLe32(bytes.data() + at + 12);
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
        return buf;
    }
    return {};
}

// The version after the build's stamp prefix (the prefix alone, as this very search holds it, is
// followed by no version and is passed over).
std::string stampVersion(std::string_view bytes) {
    for (size_t at = bytes.find(kStampPrefix); at != std::string_view::npos; at = bytes.find(kStampPrefix, at + 1)) {
        const size_t from = at + kStampPrefix.size();
        const size_t end = bytes.find('\0', from);
        if (end == std::string_view::npos) break;
        const std::string_view version = bytes.substr(from, end - from);
        if (isVersionText(version)) return std::string(version);
    }
    return {};
}

}  // namespace

std::string buildVersion() { return std::string(kVersionStamp + kStampPrefix.size()); }

std::string programFileVersion(const std::filesystem::path& program) {
    std::string bytes;
    try {
        bytes = readFileBytes(program);
    } catch (const std::exception&) {
        return {};
    }
    const bool windowsProgram = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
    if (windowsProgram) {
        if (std::string version = fixedFileInfoVersion(bytes); !version.empty()) return version;
    }
    return stampVersion(bytes);
}

}  // namespace vorn::platform
