#include "support/TempInstall.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Paths.h"
#include "support/ChildProgram.h"

namespace vorn::test {

namespace {

// create_directory returns true only when it made the folder itself, so a name already in use
// leads to another draw and never to a shared folder. Other errors also just use up a try, and
// after 100 of them the exception is thrown.
fs::path makeTempDir(const char* prefix) {
    static std::mt19937_64 random{std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static std::mutex mutex;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        {
            // The generator is one static for all callers, so draws from it take turns; the lock
            // is released before the disk is touched.
            std::lock_guard lock(mutex);
            for (int i = 0; i < 8; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        }
        const fs::path dir = fs::temp_directory_path() / name;
        std::error_code ec;
        if (fs::create_directory(dir, ec)) return dir;
    }
    throw std::runtime_error("cannot make a temporary folder");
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

TempInstall::TempInstall() : TempInstall(fs::path()) {}

// m_top is declared before m_root and so is ready when m_root is derived from it. It remains the
// folder to delete even when the program folder lies deeper.
TempInstall::TempInstall(const fs::path& below)
    : m_top(makeTempDir("vorn-install-")), m_root(below.empty() ? m_top : m_top / below) {
    fs::create_directories(m_root / "vorn" / "img");
    fs::copy(fs::path(VORN_TEST_ASSETS_DIR) / "vorn", m_root / "vorn", fs::copy_options::recursive);
    platform::setProgramFolder(m_root);
}

TempInstall::~TempInstall() {
    platform::setProgramFolder({});
    std::error_code ec;
    // A test may have taken rights away from the folder, which could keep its entries from being
    // deleted, so they are given back first. Errors land in ec because a destructor must not
    // throw.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_top, ec);
}

// `relative` is UTF-8 text, as every name in the tests: it becomes a path through the platform layer.
void TempInstall::write(const std::string& relative, const std::string& content) const {
    writeBytes(m_root / platform::pathFromText(relative), content);
}

std::string TempInstall::read(const std::string& relative) const {
    return readBytes(m_root / platform::pathFromText(relative));
}

bool TempInstall::exists(const std::string& relative) const {
    return fs::exists(m_root / platform::pathFromText(relative));
}

TempDir::TempDir() : m_path(makeTempDir("vorn-tmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

ToolResult runTool(const std::vector<std::string>& args, const std::string& input) {
    return runProgram(VORN_TEST_TOOL, args, input);
}

ToolResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    ToolResult result;
    try {
        ChildProgram child(program, args);
        // Output and errors are drained while the program runs, so neither pipe fills up.
        std::thread errors([&] {
            char chunk[4096];
            for (size_t n; (n = child.readError(chunk, sizeof(chunk))) > 0;) result.err.append(chunk, n);
        });
        // Input has its own thread as well: a child that writes before it has read everything
        // would otherwise leave both sides waiting. Closing the pipe is what tells the child that
        // its input has ended.
        std::thread input_([&] {
            child.writeInput(input);
            child.closeInput();
        });
        char chunk[4096];
        for (size_t n; (n = child.readOutput(chunk, sizeof(chunk))) > 0;) result.out.append(chunk, n);
        input_.join();
        errors.join();
        // Reached once both outputs have ended, so the ten minutes cover just a child that closed
        // them and still runs; wait then gives -2.
        result.status = child.wait(std::chrono::minutes(10));
    } catch (const std::exception&) {
        result.status = -1;
    }
    return result;
}

std::string launcherProgram(const std::string& text, const std::string& version) {
    return text + std::string("\0vorn-program-version=", 22) + version + std::string(1, '\0');
}

std::string textLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::map<std::string, std::string> snapshotFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // is_regular_file follows links, so a link to a file needs the second check to be left
        // out.
        if (it->is_regular_file() && !it->is_symlink())
            files[platform::genericPathText(fs::relative(it->path(), root))] = readBytes(it->path());
    }
    return files;
}

}  // namespace vorn::test
