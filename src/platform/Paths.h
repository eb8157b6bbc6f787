#pragma once
// Where the launcher's files live: the program folder (the running executable's folder unless
// set otherwise), its data folder "vorn/" and the folders inside that.
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

namespace fs = std::filesystem;

// The folder of the running executable, or the folder set with setProgramFolder.
fs::path programFolder();
// Overrides the program folder (tests, `vorn-tool --program-folder`). An empty path restores the
// executable's folder.
void setProgramFolder(const fs::path& folder);

fs::path dataFolder();      // programFolder()/vorn
fs::path languageFolder();  // dataFolder()/lang
fs::path imageFolder();     // dataFolder()/img
fs::path stagingFolder();   // dataFolder()/staging: update files while they arrive and are applied
// dataFolder()/incoming: what the server sends besides updates (fixes, packages, the security
// module, releases) while it arrives and until it has been checked.
fs::path incomingFolder();

// The running executable's full path (empty when the system does not tell).
fs::path executablePath();

// A path from UTF-8 text, and the UTF-8 text of a path. On Windows std::filesystem reads and
// writes narrow text in the C library's 8-bit encoding, not UTF-8: every conversion between the
// launcher's text and a path goes through these two.
fs::path pathFromText(std::string_view utf8);
std::string pathText(const fs::path& path);
// The same with "/" between folders on every system.
std::string genericPathText(const fs::path& path);
// The text by which this system tells one path from another: genericPathText, with ASCII letters
// in lower case where the file system ignores their case (Windows).
std::string pathIdentityText(const fs::path& path);

// Turns a name that may use "\" as folder separator into a relative path.
fs::path fromBackslashName(const std::string& name);

// True when `relative` is a non-empty relative path that stays inside its base folder: not
// absolute, no ".." step, no root name, and no step that Windows reads otherwise than it is
// written: one with a ":" (a drive or a file's stream) or one of dots and blanks only but ".".
bool isContainedRelativePath(const fs::path& relative);

// A name as Windows compares names: ASCII letters in lower case, trailing dots and blanks
// dropped ("AutoUpdate.EXE. ." is "autoupdate.exe"), so two names that open the same file there
// compare equal everywhere.
std::string comparableName(std::string_view name);
// A relative path as Windows compares paths: normal, "/" (and "\\") separating names, each name as
// comparableName gives it ("Data./OK.txt" is "data/ok.txt").
std::string comparablePath(const fs::path& relative);

// `relative` below `root` with every name that exists written in its long form: on Windows a short
// (8.3) name such as "AUTO~IKC.EXE" is another name of the same file ("autoupdate.exe"), so the
// rules that compare names resolve it first; the names that do not exist yet stay as given.
// Elsewhere `relative` itself.
fs::path longNameBelow(const fs::path& root, const fs::path& relative);

// The extension of a file name as Windows reads it: from the last "." after the last "/", "\\"
// or ":", ASCII letters in lower case, trailing dots and blanks of the name dropped first (as
// Windows drops them from file names); empty when there is none. "A.VORN" and "a.vorn." give
// ".vorn".
std::string nameExtension(std::string_view name);
// The extension as written: from the name's last "." that no "/", "\" or ":" follows, letter case
// kept; empty when there is none. "BG.Gif" gives ".Gif", "a.b\\c" gives "".
std::string extensionAsWritten(std::string_view name);

// The file names of the launcher's companions: a program ("vorngrf.exe" on Windows, "vorngrf"
// elsewhere) and a library ("vorngrf.dll", "vorngrf.so").
std::string companionProgramName(std::string_view base);
std::string companionLibraryName(std::string_view base);

// A path as the GRF tool library takes it: text in the system's 8-bit code page on Windows (a path
// the code page cannot hold goes by its short name; raises Error with a clear message when it has
// none), the file system's own bytes elsewhere.
std::string companionPathBytes(const fs::path& path);

// fileName itself when absolute or when folder is empty, otherwise folder/fileName.
fs::path resolveInFolder(const std::string& fileName, const std::string& folder);

}  // namespace vorn::platform
