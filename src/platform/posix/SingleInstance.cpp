#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vorn::platform {

SingleInstanceLock::~SingleInstanceLock() {
    if (m_native >= 0) ::close(static_cast<int>(m_native));
}

namespace {

// A folder of this user's alone: made with mode 0700, and used only when it is a real folder that
// this user owns and nobody else may write into (another user cannot plant a lock there to keep
// the launcher from starting).
bool isPrivateFolder(const std::filesystem::path& folder) {
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path SingleInstanceLock::lockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::filesystem::is_directory(runtime))
        return std::filesystem::path(runtime) / (name + ".lock");
    // Without a runtime folder: one of this user's own in the temporary folder, else in the home.
    const std::filesystem::path temporary =
        std::filesystem::temp_directory_path() / ("vorn-" + std::to_string(::getuid()));
    if (isPrivateFolder(temporary)) return temporary / (name + ".lock");
    const char* home = std::getenv("HOME");
    const std::filesystem::path own = std::filesystem::path(home && *home ? home : "/") / ".vorn-run";
    if (isPrivateFolder(own)) return own / (name + ".lock");
    return temporary / (name + ".lock");  // acquire then fails: no start is better than a shared lock
}

std::string SingleInstanceLock::activationAddress(const std::string& name) { return lockPath(name).string() + ".show"; }

bool SingleInstanceLock::acquire(const std::string& name) {
    if (m_native >= 0) return true;
    const int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_native = fd;
    return true;
}

}  // namespace vorn::platform
