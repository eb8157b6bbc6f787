/*
 * Lets one instance per name run by holding an exclusive flock on a file. acquire keeps the
 * descriptor in m_native, and closing it in the destructor releases the lock; the file itself
 * stays behind.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace vorn::platform {

SingleInstanceLock::~SingleInstanceLock() {
    if (m_native >= 0) ::close(static_cast<int>(m_native));
}

std::filesystem::path SingleInstanceLock::lockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::filesystem::is_directory(runtime))
        return std::filesystem::path(runtime) / (name + ".lock");
    // The temporary folder is shared between users, so the user id keeps their locks apart.
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getuid()) + ".lock");
}

std::string SingleInstanceLock::activationAddress(const std::string& name) { return lockPath(name).string() + ".show"; }

bool SingleInstanceLock::acquire(const std::string& name) {
    if (m_native >= 0) return true;
    const int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // LOCK_NB makes this fail at once when another holder exists, instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_native = fd;
    return true;
}

}  // namespace vorn::platform
