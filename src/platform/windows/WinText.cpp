/*
 * Converts text between UTF-8 and the UTF-16 of wide Windows calls, and builds readable messages
 * from system error codes. Both directions copy unit by unit between wchar_t and char16_t strings
 * around the common converters. errorText passes the system's wide text through narrow, and
 * lastErrorMessage combines both for a failed file operation.
 */
#include "platform/windows/WinText.h"

#include <cstdio>

#include "common/Text.h"

namespace vorn::platform::win {

std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) { return utf16ToUtf8(std::u16string(utf16.begin(), utf16.end())); }

std::string errorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) {
        text = narrow(std::wstring_view(buffer, n));
    } else {
        // Status codes (HRESULTs such as certificate errors) read best in hexadecimal.
        char number[16];
        // Without a system text, code 5 reads "error 5" and 0x80090000 reads "error 0x80090000".
        std::snprintf(number, sizeof(number), code > 0xFFFF ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
        text = std::string("error ") + number;
    }
    // FormatMessageW allocated this buffer itself, so it is released with LocalFree.
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string lastErrorMessage(const std::string& what, const std::wstring& path) {
    // Read before the strings are built, since their allocations could change the thread's last
    // error.
    const DWORD code = ::GetLastError();
    return what + " \"" + narrow(path) + "\": " + errorText(code);
}

}  // namespace vorn::platform::win
