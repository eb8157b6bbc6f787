#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

#include "BuildConfig.h"
#include "common/Error.h"

namespace vorn::platform {

namespace {

std::mutex g_mutex;
std::string g_name = VORN_BUILD_CODE_PAGE;

// Converts with iconv, replacing each unconvertible input sequence of `step` bytes with
// `replacement`.
std::string convert(std::string_view in, const std::string& to, const std::string& from, size_t step,
                    std::string_view replacement) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) throw Error("Unsupported code page: " + (to == "UTF-8" ? from : to));
    std::string out;
    out.reserve(in.size() * 2);
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buf[4096];
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof(buf);
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buf, outp - buf);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip the offending sequence and substitute.
            size_t skip = step;
            if (step == 0) {  // UTF-8 input: skip one whole character
                auto b = static_cast<unsigned char>(*inp);
                skip = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            }
            if (skip > inLeft) skip = inLeft;
            inp += skip;
            inLeft -= skip;
            out.append(replacement);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string codePageName() {
    std::lock_guard lock(g_mutex);
    return g_name;
}

void setCodePageName(const std::string& iconvName) {
    std::lock_guard lock(g_mutex);
    g_name = iconvName;
}

namespace {

// ASCII reads the same in UTF-8 and in every code page the launcher uses.
bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string toCodePage(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return convert(utf8, codePageName(), "UTF-8", 0, "?");
}

std::optional<std::string> toCodePageExactly(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    const std::string marker = "\x01\x02\x03";  // never part of a name
    const std::string converted = convert(utf8, codePageName(), "UTF-8", 0, marker);
    if (converted.find(marker) != std::string::npos) return std::nullopt;
    return converted;
}

std::string fromCodePage(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    return convert(bytes, "UTF-8", codePageName(), 1, "\xEF\xBF\xBD");
}

std::optional<std::string> decodeCharset(std::string_view bytes, const std::string& charset) {
    try {
        return convert(bytes, "UTF-8", charset, 1, "\xEF\xBF\xBD");
    } catch (const Error&) {
        return std::nullopt;  // iconv does not know the set
    }
}

}  // namespace vorn::platform
