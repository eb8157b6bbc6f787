#include "platform/FileLock.h"

#include <windows.h>

#include <thread>

namespace vorn::platform {

FileLock::~FileLock() {
    if (m_native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));  // releases the lock
}

std::unique_ptr<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    // Each acquisition opens the file anew: a lock belongs to its handle, so a second object of
    // the same process waits like another process would.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h)));
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::CloseHandle(h);
    return nullptr;
}

std::unique_ptr<FileLock> FileLock::acquireMergeLock(const std::filesystem::path& archive, std::chrono::milliseconds wait) {
    HANDLE h = ::CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = 0x7FFFFFFF;  // the range our GRF tool locks while it merges
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h)));
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::CloseHandle(h);
    return nullptr;
}

}  // namespace vorn::platform
