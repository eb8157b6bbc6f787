#include "support/TempInstall.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"

extern char** environ;

namespace vorn::test {

namespace {

fs::path MakeTempDir(const char* prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

}  // namespace

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& path, const std::string& data) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

TempInstall::TempInstall() : root_(MakeTempDir("vorn-install-")) {
    fs::create_directories(root_ / "vorn" / "img");
    fs::copy(fs::path(VORN_TEST_ASSETS_DIR) / "vorn", root_ / "vorn", fs::copy_options::recursive);
    platform::SetProgramFolder(root_);
}

TempInstall::~TempInstall() {
    platform::SetProgramFolder({});
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void TempInstall::Write(const std::string& relative, const std::string& content) const {
    WriteBytes(root_ / relative, content);
}

std::string TempInstall::Read(const std::string& relative) const { return ReadBytes(root_ / relative); }

bool TempInstall::Exists(const std::string& relative) const { return fs::exists(root_ / relative); }

TempDir::TempDir() : path_(MakeTempDir("vorn-tmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ToolResult RunTool(const std::vector<std::string>& args, const std::string& input) {
    return RunProgram(VORN_TEST_TOOL, args, input);
}

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    TempDir io;
    const fs::path in = io.Path() / "in", out = io.Path() / "out", err = io.Path() / "err";
    WriteBytes(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadBytes(out);
    result.err = ReadBytes(err);
    return result;
}

}  // namespace vorn::test
