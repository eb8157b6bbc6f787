#pragma once
// An advisory lock on a file that processes take in turns (one update run per installation).
// The system releases it when the holder ends, however it ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/Result.h"

namespace vorn::platform {

class FileLock {
public:
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `path` (created when missing), waiting up to `wait` while another process
    // or object holds it. Null when it stayed taken; refused, with the system's reason, when the
    // file cannot be made (a data folder that cannot be written is not a run going).
    static Result<std::unique_ptr<FileLock>> take(const std::filesystem::path& path, std::chrono::milliseconds wait);
    // The same, null in both cases.
    static std::unique_ptr<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait);

    // Takes the lock our GRF tool holds on an archive while it merges into it (flock on the file;
    // on Windows a byte range far beyond any archive's end, which readers never meet), waiting up
    // to `wait`. Null when it stayed taken or the file cannot be opened.
    static std::unique_ptr<FileLock> acquireMergeLock(const std::filesystem::path& archive,
                                                      std::chrono::milliseconds wait);

private:
    explicit FileLock(std::intptr_t native) : m_native(native) {}
    std::intptr_t m_native = -1;  // the descriptor, or the handle on Windows
};

}  // namespace vorn::platform
