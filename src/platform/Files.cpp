#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/CodePage.h"

namespace vorn::platform {

namespace {

std::string utf16Bytes(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    return utf16ToUtf8(units);
}

}  // namespace

std::string readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
    }
    if (in.bad()) throw IoError("Cannot read file \"" + path.string() + "\"");
    return data;
}

std::string decodeText(std::string_view bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    if (startsWith(bytes, "\xFF\xFE")) return utf16Bytes(bytes.substr(2), false);
    if (startsWith(bytes, "\xFE\xFF")) return utf16Bytes(bytes.substr(2), true);
    if (isValidUtf8(bytes)) return std::string(bytes);
    return fromCodePage(bytes);
}

std::string readTextFile(const fs::path& path) { return decodeText(readFileBytes(path)); }

namespace {

std::mutex g_observerMutex;
std::function<void(const fs::path&)> g_observer;

void flushed(const fs::path& path) {
    std::function<void(const fs::path&)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) observer(path);
}

std::function<bool(const fs::path&)> g_failureInjection;

// Up to this many files are flushed one by one; more at once by flushing their file system.
constexpr size_t kSyncEachUpTo = 8;

// Raises as a full disk would when a test asked for it.
void injectedFailure(const fs::path& path) {
    std::function<bool(const fs::path&)> fails;
    {
        std::lock_guard lock(g_observerMutex);
        fails = g_failureInjection;
    }
    if (fails && fails(path)) throw IoError("Cannot write file \"" + path.string() + "\": No space left on device");
}

fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

fs::path temporaryTemplate(const fs::path& target) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return dir / ("." + target.filename().string() + ".XXXXXX");
}

void syncAndRename(const fs::path& from, const fs::path& to) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw IoError("Cannot write file \"" + to.string() + "\": " + std::strerror(err));
    }
    ::close(fd);
    flushed(from);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw IoError("Cannot replace file \"" + to.string() + "\": " + std::strerror(errno));
    flushFolder(folderOf(to));
}

}  // namespace

void writeFileAtomic(const fs::path& path, std::string_view bytes) {
    injectedFailure(path);
    std::string tmpl = temporaryTemplate(path).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw IoError("Cannot create file \"" + path.string() + "\": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw IoError(std::string(what) + " \"" + path.string() + "\": " + std::strerror(err));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file");
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0) fail("Cannot write file");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        throw IoError("Cannot write file \"" + path.string() + "\": " + std::strerror(err));
    }
    flushed(tmpl);
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        throw IoError("Cannot replace file \"" + path.string() + "\": " + std::strerror(err));
    }
    flushFolder(folderOf(path));
}

void flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (ok) flushed(folder);
}

void flushToDisk(const std::vector<fs::path>& files) {
    for (const auto& file : files) injectedFailure(file);
    if (files.size() > kSyncEachUpTo) {
        // Many files: one flush of their file system costs less than one per file, and takes
        // the folders' entries with it.
        const int fd = ::open(files.front().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            throw IoError("Cannot write file \"" + files.front().string() + "\" to disk: " + std::strerror(err));
        }
        ::close(fd);
        for (const auto& file : files) flushed(file);
        return;
    }
    std::set<fs::path> folders;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            throw IoError("Cannot write file \"" + file.string() + "\" to disk: " + std::strerror(err));
        }
        ::close(fd);
        flushed(file);
        folders.insert(folderOf(file));
    }
    for (const auto& folder : folders) flushFolder(folder);
}

void rewriteFileTail(const fs::path& path, uint64_t offset, std::string_view bytes) {
    injectedFailure(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    auto fail = [&] {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw IoError("Cannot write file \"" + path.string() + "\": " + std::strerror(err));
    };
    if (fd < 0) fail();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        done += static_cast<size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(offset + bytes.size())) != 0 || ::fsync(fd) != 0) fail();
    ::close(fd);
    flushed(path);
}

void setWriteFailureInjection(std::function<bool(const fs::path&)> fails) {
    std::lock_guard lock(g_observerMutex);
    g_failureInjection = std::move(fails);
}

void setDiskFlushObserver(std::function<void(const fs::path&)> observer) {
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

TemporaryFile::TemporaryFile(const fs::path& target) {
    std::string tmpl = temporaryTemplate(target).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw IoError("Cannot create file \"" + target.string() + "\": " + std::strerror(errno));
    ::fchmod(fd, 0644);
    ::close(fd);
    m_path = tmpl;
}

TemporaryFile::~TemporaryFile() {
    if (m_committed) return;
    std::error_code ec;
    fs::remove(m_path, ec);
}

void TemporaryFile::commit(const fs::path& target) {
    try {
        syncAndRename(m_path, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(m_path, ec);
        m_committed = true;
        throw;
    }
    m_committed = true;
}

bool isTemporaryFileName(const std::string& name) {
    // "." + a name of at least one character + "." + the six characters mkstemp chose.
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace vorn::platform
