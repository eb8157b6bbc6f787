// The system's 8-bit code page on Windows: the ANSI code page (CP_ACP) unless set otherwise,
// converted with MultiByteToWideChar and WideCharToMultiByte.
#include "platform/CodePage.h"

#include <windows.h>

#include <mutex>

#include "common/Error.h"
#include "common/Text.h"

namespace vorn::platform {

namespace {

// Guards g_codePage. currentCodePage returns a copy, so a conversion does not hold the lock while
// it runs.
std::mutex g_mutex;
UINT g_codePage = CP_ACP;

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

UINT currentCodePage() {
    std::lock_guard lock(g_mutex);
    return g_codePage;
}

}  // namespace

std::string codePageName() {
    const UINT cp = currentCodePage();
    // CP_ACP is a placeholder, so GetACP supplies the real number, giving a name such as "CP1252".
    return "CP" + std::to_string(cp == CP_ACP ? ::GetACP() : cp);
}

void setCodePageName(const std::string& name) {
    // "WINDOWS-1252", "CP1252" or "1252"; anything else is the system's own code page.
    std::string digits;
    // Digits are gathered from anywhere in the name: "WINDOWS-1252" gives 1252, while "ISO-8859-1"
    // gives 88591, which is out of range and falls back to CP_ACP.
    for (char c : name)
        if (c >= '0' && c <= '9') digits += c;
    int64_t number = 0;
    std::lock_guard lock(g_mutex);
    g_codePage = !digits.empty() && parseInt64(digits, number) && number > 0 && number < 65536
                     ? static_cast<UINT>(number)
                     : CP_ACP;
}

std::string toCodePage(std::string_view utf8) {
    // ASCII text is returned as it is. This also covers empty text, whose converted length of 0
    // would otherwise be taken for an error below.
    if (isAscii(utf8)) return std::string(utf8);
    const std::u16string units = utf8ToUtf16(utf8);
    const auto* w = reinterpret_cast<const wchar_t*>(units.data());
    // Read once, so both calls use the same page even if another thread changes the setting
    // between them.
    const UINT cp = currentCodePage();
    // With no output buffer the call only returns the number of bytes needed; the second call
    // fills a string of that size. Characters the page lacks become "?".
    const int n = ::WideCharToMultiByte(cp, 0, w, static_cast<int>(units.size()), nullptr, 0, "?", nullptr);
    if (n <= 0) throw Error("Unsupported code page: " + codePageName());
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(cp, 0, w, static_cast<int>(units.size()), out.data(), n, "?", nullptr);
    return out;
}

std::optional<std::string> toCodePageExactly(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    const std::u16string units = utf8ToUtf16(utf8);
    const auto* w = reinterpret_cast<const wchar_t*>(units.data());
    const UINT cp = currentCodePage();
    BOOL lost = FALSE;
    const int n =
        ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w, static_cast<int>(units.size()), nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w, static_cast<int>(units.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string fromCodePage(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    const UINT cp = currentCodePage();
    // The same two steps in the other direction; n counts UTF-16 units here, not bytes.
    const int n = ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) throw Error("Unsupported code page: " + codePageName());
    std::u16string units(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(units.data()),
                          n);
    return utf16ToUtf8(units);
}

namespace {

// The Windows code page of a character set's name as web pages write it; 0 when unknown.
UINT codePageOfCharset(const std::string& charset) {
    std::string name;
    // Charset names ignore case, so "UTF-8" and "utf-8" must find the same entry.
    for (char c : charset) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    struct Known {
        const char* name;
        UINT codePage;
    };
    static const Known kKnown[] = {
        {"utf-8", CP_UTF8}, {"us-ascii", 20127}, {"latin1", 28591},      {"shift_jis", 932}, {"sjis", 932},
        {"gbk", 936},       {"gb2312", 936},     {"euc-kr", 949},        {"big5", 950},      {"koi8-r", 20866},
        {"koi8-u", 21866},  {"euc-jp", 20932},   {"iso-2022-jp", 50220}, {"tis-620", 874},   {"windows-874", 874},
    };
    for (const auto& known : kKnown)
        if (name == known.name) return known.codePage;
    int64_t number = 0;
    // "windows-1251" and "cp1251" both give 1251. Numbers outside 1250 to 1258 are refused here,
    // which is why "windows-874" has its own table entry.
    for (const char* prefix : {"windows-", "cp"})
        if (name.rfind(prefix, 0) == 0 && parseInt64(name.substr(std::string_view(prefix).size()), number) &&
            number >= 1250 && number <= 1258)
            return static_cast<UINT>(number);
    if (name.rfind("iso-8859-", 0) == 0 && parseInt64(name.substr(9), number) && number >= 1 && number <= 15)
        return static_cast<UINT>(28590 + number);
    return 0;
}

}  // namespace

// Uses the page named by charset and not the one set by setCodePageName. An empty optional means
// the charset is unknown or the conversion failed, whereas empty input with a known charset
// succeeds as an empty string.
std::optional<std::string> decodeCharset(std::string_view bytes, const std::string& charset) {
    const UINT cp = codePageOfCharset(charset);
    if (cp == 0) return std::nullopt;
    if (bytes.empty()) return std::string();
    const int n = ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::u16string units(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(units.data()),
                          n);
    return utf16ToUtf8(units);
}

}  // namespace vorn::platform
