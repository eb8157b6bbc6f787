#pragma once
// One running copy per name and user (the launcher's name carries its program folder, so the
// launchers of two games' folders run side by side). On Windows the named mutex of that name; elsewhere an advisory
// lock on a file named after it in the user's runtime folder ($XDG_RUNTIME_DIR, else the temporary folder with the user
// id in the name). The lock lives as long as the object; the system releases it when the process ends.
#include <cstdint>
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
    // The lock file of `name` (empty on Windows, where a mutex stands in for it).
    static std::filesystem::path lockPath(const std::string& name);
    // Where the running copy listens for a second start's request to show its window: a local
    // socket path beside the lock file, or on Windows a pipe name of the user's own.
    static std::string activationAddress(const std::string& name);
    // The name of one program folder's copy: `base`, "-" and 12 hex digits of a hash of the folder
    // as the system compares folder names (a trailing separator, "." steps and on Windows the
    // letter case make no difference).
    static std::string nameForFolder(const std::string& base, const std::filesystem::path& folder);

private:
    std::intptr_t m_native = -1;  // the lock file's descriptor, or the mutex handle on Windows
};

}  // namespace vorn::platform
