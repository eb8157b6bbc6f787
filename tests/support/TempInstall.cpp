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

fs::path makeTempDir(const char* prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

}  // namespace

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& path, const std::string& data) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

TempInstall::TempInstall() : m_root(makeTempDir("vorn-install-")) {
    fs::create_directories(m_root / "vorn" / "img");
    fs::copy(fs::path(VORN_TEST_ASSETS_DIR) / "vorn", m_root / "vorn", fs::copy_options::recursive);
    platform::setProgramFolder(m_root);
}

TempInstall::~TempInstall() {
    platform::setProgramFolder({});
    std::error_code ec;
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_root, ec);
}

void TempInstall::write(const std::string& relative, const std::string& content) const {
    writeBytes(m_root / relative, content);
}

std::string TempInstall::read(const std::string& relative) const { return readBytes(m_root / relative); }

bool TempInstall::exists(const std::string& relative) const { return fs::exists(m_root / relative); }

TempDir::TempDir() : m_path(makeTempDir("vorn-tmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

ToolResult runTool(const std::vector<std::string>& args, const std::string& input) {
    return runProgram(VORN_TEST_TOOL, args, input);
}

ToolResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    TempDir io;
    const fs::path in = io.path() / "in", out = io.path() / "out", err = io.path() / "err";
    writeBytes(in, input);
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
    result.out = readBytes(out);
    result.err = readBytes(err);
    return result;
}

std::map<std::string, std::string> snapshotFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file() && !it->is_symlink()) files[fs::relative(it->path(), root).generic_string()] = readBytes(it->path());
    }
    return files;
}

}  // namespace vorn::test
