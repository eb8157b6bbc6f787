#pragma once
// The 8-bit code page of the launcher's legacy text files: ledgers, the event log, archive entry
// names and merge scripts are written in it. One setting for the whole process (Windows-1252
// unless the build or a caller chooses another iconv name).
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

std::string codePageName();
void setCodePageName(const std::string& iconvName);

// UTF-8 text to code-page bytes; characters the code page lacks become "?".
std::string toCodePage(std::string_view utf8);
// The same, exactly: nothing when the code page lacks one of the characters (for names, where a
// "?" would name another file, or none).
std::optional<std::string> toCodePageExactly(std::string_view utf8);
// Code-page bytes to UTF-8 text; undefined bytes become U+FFFD.
std::string fromCodePage(std::string_view bytes);

// Text in the character set a web page names ("windows-1252", "ISO-8859-1", "Shift_JIS", ...) as
// UTF-8 (undefined bytes become U+FFFD); nothing when the system does not know that set.
std::optional<std::string> decodeCharset(std::string_view bytes, const std::string& charset);

}  // namespace vorn::platform
