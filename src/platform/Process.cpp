/*
 * Starts programs through posix_spawn, waits for them and looks them up on PATH. StartProcess
 * gathers the child's signal state, session, folder and standard streams into spawn attributes and
 * file actions, which take effect in the child before the program runs. A returned process id
 * stays a zombie after its exit until something waits for it, as WaitForChild does.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vorn::platform {

std::optional<pid_t> StartProcess(const StartOptions& options, std::string* error) {
    if (options.argv.empty()) {
        if (error) *error = "no program";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    // Blocked and ignored signals are inherited across exec; an empty mask and default handling
    // give the child a fresh start.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    if (options.detached) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    // Happens before exec, so a relative argv[0] containing "/" is looked up from the new folder.
    if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The spawn call wants mutable char pointers; this copy owns the text and must outlive the
    // call.
    std::vector<std::string> copy = options.argv;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool search = options.argv[0].find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                          : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // The spawn functions return the error number, so rc is used here, not errno.
        if (error) *error = std::strerror(rc);
        return std::nullopt;
    }
    return pid;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait, which is then repeated; other errors give -1, as does a
        // child ended by a signal.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string all = path;
    size_t start = 0;
    // "<=" admits an empty last entry: for "/bin:" start reaches 5, the size, and that entry means
    // the current folder.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::filesystem::path dir = all.substr(start, end - start);
        if (dir.empty()) dir = ".";
        auto candidate = dir / program;
        // Folders can pass the X_OK test too, so the regular file check is needed.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace vorn::platform
