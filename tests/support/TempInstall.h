#pragma once
// A throw-away program folder for one test: vorn/, vorn/lang/ with the shipped language tables,
// vorn/img/. It becomes the process's program folder for the test's lifetime.
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::test {

namespace fs = std::filesystem;

class TempInstall {
public:
    TempInstall();
    ~TempInstall();
    TempInstall(const TempInstall&) = delete;
    TempInstall& operator=(const TempInstall&) = delete;

    const fs::path& Root() const { return root_; }
    fs::path Data() const { return root_ / "vorn"; }

    // Writes `content` to Root()/relative, creating folders.
    void Write(const std::string& relative, const std::string& content) const;
    // The bytes of Root()/relative (empty when missing).
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    fs::path root_;
};

// Bytes of a file (empty when missing) and writing a file, for tests.
std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& data);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs vorn-tool with the arguments (the program folder first) and the given standard input;
// captures standard output and error.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};
ToolResult RunTool(const std::vector<std::string>& args, const std::string& input = {});
// The same for any program.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input = {});

}  // namespace vorn::test
