#include "platform/FileLock.h"

#include <windows.h>

#include <thread>

#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace {

// Takes an exclusive lock on one byte at `offsetHigh` << 32 of `h`, trying every 50 ms until
// `wait` has passed; the handle is closed when the lock cannot be had.
bool takeLock(HANDLE h, DWORD offsetHigh, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = offsetHigh;
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::CloseHandle(h);
    return false;
}

}  // namespace

FileLock::~FileLock() {
    if (m_native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));  // releases the lock
}

Result<std::unique_ptr<FileLock>> FileLock::take(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    // Each acquisition opens the file anew: a lock belongs to its handle, so a second object of
    // the same process waits like another process would.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refuse(win::errorText(::GetLastError()));
    return takeLock(h, 0, wait) ? std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h))) : nullptr;
}

std::unique_ptr<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    auto taken = take(path, wait);
    return taken ? std::move(taken.value()) : nullptr;
}

std::unique_ptr<FileLock> FileLock::acquireMergeLock(const std::filesystem::path& archive,
                                                     std::chrono::milliseconds wait) {
    HANDLE h = ::CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // The range our GRF tool locks while it merges.
    return takeLock(h, 0x7FFFFFFF, wait) ? std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h)))
                                         : nullptr;
}

}  // namespace vorn::platform
