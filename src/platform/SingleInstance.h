#pragma once
// One running copy per user: an advisory lock on a file named after the lock in the user's
// runtime folder ($XDG_RUNTIME_DIR, else the temporary folder with the user id in the name).
// The lock lives as long as the object; the system releases it when the process ends.
#include <filesystem>
#include <string>

namespace vorn::platform {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another process holds it or the
    // lock file cannot be made.
    bool acquire(const std::string& name);
    static std::filesystem::path lockPath(const std::string& name);

private:
    int m_fd = -1;
};

}  // namespace vorn::platform
