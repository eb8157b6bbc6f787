#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vorn::platform {

namespace {

// Takes an exclusive lock on `fd`, trying every 50 ms until `wait` has passed; the descriptor is
// closed when the lock cannot be had.
bool takeLock(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    return false;
}

}  // namespace

FileLock::~FileLock() {
    if (m_native >= 0) ::close(static_cast<int>(m_native));
}

Result<std::unique_ptr<FileLock>> FileLock::take(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    // Each acquisition opens the file anew: flock locks belong to the open file, so a second
    // object of the same process waits like another process would.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return refuse(std::strerror(errno));
    return takeLock(fd, wait) ? std::unique_ptr<FileLock>(new FileLock(fd)) : nullptr;
}

std::unique_ptr<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    auto taken = take(path, wait);
    return taken ? std::move(taken.value()) : nullptr;
}

std::unique_ptr<FileLock> FileLock::acquireMergeLock(const std::filesystem::path& archive,
                                                     std::chrono::milliseconds wait) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return takeLock(fd, wait) ? std::unique_ptr<FileLock>(new FileLock(fd)) : nullptr;
}

}  // namespace vorn::platform
