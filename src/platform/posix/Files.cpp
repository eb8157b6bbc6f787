// The POSIX half of Files: creating, flushing and renaming files.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "common/Error.h"
#include "platform/FilesInternal.h"
#include "platform/Paths.h"

namespace vorn::platform {

namespace {

// Up to this many files are flushed one by one; more at once by flushing their file system.
constexpr size_t kSyncEachUpTo = 8;

// A bare name such as "a.txt" has an empty parent path, which cannot be opened; "." stands for it.
fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw IoError(what + " \"" + pathText(path) + "\": " + std::strerror(err));
}

// A new file of our own beside `target`, open for writing; its name goes to `path`.
int createTemporary(const fs::path& target, fs::path& path, mode_t mode = 0644) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = detail::temporaryNameFor(target);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) fail("Cannot create file", target, errno);
            return fd;
        }
    }
    fail("Cannot create file", target, EEXIST);
}

// Flushes `file` but names `named` in the error, so that a failed commit speaks of the target and
// not of the temporary.
void syncFile(const fs::path& file, const fs::path& named) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        fail("Cannot write file", named, err);
    }
    ::close(fd);
    detail::notifyFlushed(file);
}

// `from` must lie on the same file system as `to`, or rename fails; a temporary made beside its
// target does. Readers see either the old file or the new one.
void renameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        ::unlink(from.c_str());
        fail("Cannot replace file", to, err);
    }
    // The new name is part of the folder's data, so the folder needs a flush of its own.
    flushFolder(folderOf(to));
}

void writeAtomic(const fs::path& path, std::string_view bytes, mode_t mode) {
    detail::checkInjectedFailure(path);
    fs::path temporary;
    const int fd = createTemporary(path, temporary, mode);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail("Cannot write file", path, err);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        fail("Cannot write file", path, err);
    }
    detail::notifyFlushed(temporary);
    renameOver(temporary, path);
}

}  // namespace

void writeFileAtomic(const fs::path& path, std::string_view bytes) { writeAtomic(path, bytes, 0644); }

void writePrivateFileAtomic(const fs::path& path, std::string_view bytes) { writeAtomic(path, bytes, 0600); }

bool isReadableByOthers(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

TemporaryFile::TemporaryFile(const fs::path& target) {
    const int fd = createTemporary(target, m_path);
    ::close(fd);
}

// Flushes the content before the rename, as writeFileAtomic does. Once called, the temporary is
// gone either way: renamed on success, removed when the flush or the rename fails.
void TemporaryFile::commit(const fs::path& target) {
    m_committed = true;
    try {
        syncFile(m_path, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(m_path, ec);
        throw;
    }
    renameOver(m_path, target);
}

void copyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw IoError("Cannot copy \"" + pathText(from) + "\" to \"" + pathText(to) + "\": " + ec.message());
}

// Modification time in nanoseconds plus size: 2 s and 5 ns give 2000000005. A file that cannot be
// examined gives a default stamp, not an error.
FileStamp fileStamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<uint64_t>(st.st_size)};
}

// A folder that cannot be opened or flushed raises nothing; only the notification is left out.
void flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (ok) detail::notifyFlushed(folder);
}

// Eight files are flushed singly, nine take the single flush. That one covers just the file system
// of the first file, so the files of a long list must share it. An empty list does nothing.
void flushToDisk(const std::vector<fs::path>& files) {
    for (const auto& file : files) detail::checkInjectedFailure(file);
    if (files.size() > kSyncEachUpTo) {
        // Many files: one flush of their file system costs less than one per file, and takes
        // the folders' entries with it.
        const int fd = ::open(files.front().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            fail("Cannot write to disk the file", files.front(), err);
        }
        ::close(fd);
        for (const auto& file : files) detail::notifyFlushed(file);
        return;
    }
    // A set, so a folder holding several of the files is flushed once.
    std::set<fs::path> folders;
    for (const auto& file : files) {
        syncFile(file, file);
        folders.insert(folderOf(file));
    }
    for (const auto& folder : folders) flushFolder(folder);
}

// Overwrites in place from `offset` and ends the file after the new bytes: offset 100 with 20
// bytes leaves 120. The file must exist already. Unlike writeFileAtomic, an interruption can leave
// old and new bytes mixed.
void rewriteFileTail(const fs::path& path, uint64_t offset, std::string_view bytes) {
    detail::checkInjectedFailure(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail("Cannot write file", path, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            fail("Cannot write file", path, err);
        }
        done += static_cast<size_t>(n);
    }
    // The cut comes before the flush, so the new length reaches the disk with the bytes.
    if (::ftruncate(fd, static_cast<off_t>(offset + bytes.size())) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail("Cannot write file", path, err);
    }
    ::close(fd);
    detail::notifyFlushed(path);
}

std::FILE* openStdioFile(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool seekStdioFile(std::FILE* file, uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Sets the complete permission bits, not just the execute ones, so other earlier permissions are
// replaced.
void setExecutable(const fs::path& path, bool executable) { ::chmod(path.c_str(), executable ? 0755 : 0644); }

bool isExecutable(const fs::path& path) {
    struct stat st {};
    // One execute bit of owner, group or others is enough; whether this user may run the file is
    // not asked.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

}  // namespace vorn::platform
