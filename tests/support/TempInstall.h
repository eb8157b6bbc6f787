#pragma once
// A throw-away program folder for one test: vorn/, vorn/lang/ with the shipped language tables,
// vorn/img/. It becomes the process's program folder for the test's lifetime.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vorn::test {

namespace fs = std::filesystem;

class TempInstall {
public:
    TempInstall();
    // The program folder is `below` inside the temporary folder (a name with accents and blanks,
    // as players' folders have).
    explicit TempInstall(const fs::path& below);
    ~TempInstall();
    TempInstall(const TempInstall&) = delete;
    TempInstall& operator=(const TempInstall&) = delete;

    const fs::path& root() const { return m_root; }
    fs::path data() const { return m_root / "vorn"; }

    // Writes `content` to root()/relative, creating folders.
    void write(const std::string& relative, const std::string& content) const;
    // The bytes of root()/relative (empty when missing).
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    fs::path m_top;
    fs::path m_root;
};

// Bytes of a file (empty when missing) and writing a file, for tests.
std::string readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::string& data);

// The bytes of a stand-in launcher program: `text`, then the version stamp every program of the
// build carries (what pack-release and the updater read a program's version from).
std::string launcherProgram(const std::string& text, const std::string& version);

// A text with CR LF line ends turned into LF (what Windows programs write in text mode).
std::string textLines(const std::string& text);

// Every regular file below `root` (its "/"-separated relative path) with its bytes.
std::map<std::string, std::string> snapshotFiles(const fs::path& root);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Runs vorn-tool with the arguments (the program folder first) and the given standard input;
// captures standard output and error.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};
ToolResult runTool(const std::vector<std::string>& args, const std::string& input = {});
// The same for any program.
ToolResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input = {});

}  // namespace vorn::test
