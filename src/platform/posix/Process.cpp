#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "common/Text.h"
#include "platform/Paths.h"

extern char** environ;

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

#ifdef __linux__
// Starts a child that the kernel kills when the starting thread ends (however this process
// ends). posix_spawn cannot ask for that, so this forks; between fork and exec the child makes
// only system calls. A failed exec reports its errno through a pipe that the exec closes.
std::optional<ProcessId> startEndingWithUs(const StartOptions& options, std::string* error) {
    // Everything that allocates is prepared before the fork. In the child, another thread's heap
    // lock may be held forever, so building strings or vectors there could hang.
    std::vector<std::string> copy = options.argv;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A bare name such as "tool" is searched for on PATH; "bin/tool" is taken as a path.
    const bool search = options.argv[0].find('/') == std::string::npos;
    const std::string folder = options.workingFolder.empty() ? std::string() : options.workingFolder.string();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    // Taken before the fork so the child can compare it with getppid. If the starter ended before
    // prctl took effect, no death signal would come, and the changed parent id is the only sign.
    const ::pid_t parent = ::getpid();
    const ::pid_t pid = ::fork();
    if (pid < 0) {
        if (error) *error = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(report[0]);
        auto fail = [&] {
            const int code = errno;
            [[maybe_unused]] auto written = ::write(report[1], &code, sizeof(code));
            ::_exit(127);
        };
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
        if (::getppid() != parent) ::_exit(127);  // the starter ended before the request stood
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        // Ignored signals stay ignored across exec, so each is put back to its default. The calls
        // for SIGKILL and SIGSTOP fail, which does no harm here.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.detached) ::setsid();
        // Comes before exec, so a relative program path containing a slash is resolved against the
        // new folder.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) fail();
        if (options.quiet) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0) fail();
            for (int fd = 0; fd < 3; ++fd)
                if (::dup2(null, fd) < 0) fail();
            // If open itself returned 0, 1 or 2, that descriptor is now one of the standard
            // streams and must stay open.
            if (null > 2) ::close(null);
        }
        if (search)
            ::execvp(argv[0], argv.data());
        else
            ::execv(argv[0], argv.data());
        fail();
    }
    ::close(report[1]);
    int code = 0;
    ssize_t got;
    // The parent's own write end is closed by now. Otherwise the read would never see the end of
    // the pipe after a successful exec and would block for good.
    while ((got = ::read(report[0], &code, sizeof(code))) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A whole int is the errno of a failed step in the child; a successful exec closes the pipe
    // and the read gives 0. The failed child is reaped here because the caller gets no pid to wait
    // for.
    if (got == static_cast<ssize_t>(sizeof(code))) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (error) *error = std::strerror(code);
        return std::nullopt;
    }
    return pid;
}
#endif

}  // namespace

std::optional<ProcessId> startProcess(const StartOptions& options, std::string* error) {
    if (options.argv.empty()) {
        if (error) *error = "no program";
        return std::nullopt;
    }
#ifdef __linux__
    if (options.endsWithStarter) return startEndingWithUs(options, error);
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The mask and default-signal attributes below take effect only with these flags set. Without
    // them the child would inherit this thread's blocked signals and any ignored ones.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    if (options.detached) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // argv needs writable char pointers, so they point into this copy, which must outlive the
    // spawn call.
    std::vector<std::string> copy = options.argv;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::pid_t pid = 0;
    const bool search = options.argv[0].find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                          : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return std::nullopt;
    }
    return pid;
}

std::optional<ProcessId> startElevated(const fs::path& program, const std::string& parameters,
                                       const fs::path& workingFolder) {
    StartOptions options;
    // The parameter text becomes separate arguments, and wine may be put in front of them. No
    // error pointer is passed on, so a failure shows only as an empty result.
    options.argv = commandForProgram(program, splitAtBlanks(parameters));
    options.workingFolder = workingFolder;
    options.detached = true;
    return startProcess(options);
}

// Blocks until the child ends and gives its exit code. The result is -1 if a signal ended it or if
// it cannot be waited for, for instance because it was already reaped.
int waitForChild(ProcessId pid) {
    int status = 0;
    while (::waitpid(static_cast<::pid_t>(pid), &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Collects the children let go. Each one's process descriptor (pidfd) turns readable when it
// ends; one thread polls them all with a pipe that wakes it for a new child or for its own end,
// so a quiet launcher's reaper costs no wake-ups. Where the system has no process descriptors the
// thread looks at its children once a second.
class ChildReaper {
public:
    static ChildReaper& instance() {
        static ChildReaper reaper;
        return reaper;
    }

    void add(::pid_t pid) {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back({pid, openDescriptor(pid)});
            if (!m_thread.joinable()) {
                if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
                m_thread = std::thread([this] { run(); });
            }
        }
        poke();
    }

    ~ChildReaper() {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        poke();
        if (m_thread.joinable()) m_thread.join();
        for (const int fd : m_wake)
            if (fd >= 0) ::close(fd);
    }

private:
    struct Child {
        ::pid_t pid;
        int descriptor;  // -1 without one
    };

    static int openDescriptor(::pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
        return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
        (void)pid;
        return -1;
#endif
    }

    void poke() {
        const char byte = 1;
        if (m_wake[1] >= 0) [[maybe_unused]]
            auto written = ::write(m_wake[1], &byte, 1);
    }

    // Collects the children that have ended; true while any is left.
    bool collect() {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_waiting, [](const Child& c) {
            int status = 0;
            const ::pid_t got = ::waitpid(c.pid, &status, WNOHANG);
            if (got == 0) return false;
            if (c.descriptor >= 0) ::close(c.descriptor);
            return true;  // ended (or not ours to wait for any more)
        });
        return !m_waiting.empty();
    }

    void run() {
        for (;;) {
            collect();
            std::vector<pollfd> watched;
            bool polling = false;  // a child without a descriptor is looked at on a timer
            {
                std::lock_guard lock(m_mutex);
                if (m_ending) return;
                watched.push_back({m_wake[0], POLLIN, 0});
                for (const Child& c : m_waiting) {
                    if (c.descriptor >= 0)
                        watched.push_back({c.descriptor, POLLIN, 0});
                    else
                        polling = true;
                }
            }
            ::poll(watched.data(), watched.size(), polling || m_wake[0] < 0 ? 1000 : -1);
            char drain[64];
            while (m_wake[0] >= 0 && ::read(m_wake[0], drain, sizeof(drain)) > 0) {
            }
        }
    }

    std::mutex m_mutex;
    std::vector<Child> m_waiting;
    int m_wake[2] = {-1, -1};
    bool m_ending = false;
    std::thread m_thread;
};

}  // namespace

void reapInBackground(ProcessId pid) { ChildReaper::instance().add(static_cast<::pid_t>(pid)); }

bool ChildProcess::wait() {
    if (m_pid <= 0) return false;
    const auto pid = static_cast<::pid_t>(m_pid);
    // Forgotten before the wait: once the child is reaped, the system may give its number to
    // another process, and a later wait or release must not touch that one.
    m_pid = 0;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Checks about every 20 ms until the child is gone or the limit has passed. A limit of 0 still
// makes one check, and a limit of 50 ms may overrun by up to one sleep. After a timeout the pid is
// kept, so the call can be repeated.
bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return false;
    const auto pid = static_cast<::pid_t>(m_pid);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const ::pid_t got = ::waitpid(pid, &status, WNOHANG);
        // An error other than EINTR also counts as ended, since there is no child left to wait
        // for.
        if (got == pid || (got < 0 && errno != EINTR)) {
            m_pid = 0;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::release() {
    // The child runs on; handing it to a background wait keeps it from staying a zombie after it
    // ends.
    if (m_pid > 0) reapInBackground(m_pid);
    m_pid = 0;
}

namespace {

std::string baseName(const std::string& path) {
    // Backslashes count as separators too, so a command line holding "C:\app\run.exe" gives
    // "run.exe".
    auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

// Collects up to three names per process: from the exe link, from argv[0] and from comm. They can
// differ or repeat, and duplicates are kept. A process that ends during the scan may yield fewer
// names, and one with no name is left out.
std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Process folders have purely numeric names: "self" parses as 0 and "12ab" leaves a rest,
        // so both are skipped.
        if (pid <= 0 || *end != '\0') continue;
        const std::string base = std::string("/proc/") + e->d_name;
        ProcessInfo info;
        info.pid = pid;
        std::error_code ec;
        std::string exe = std::filesystem::read_symlink(base + "/exe", ec).string();
        if (!ec) {
            // Linux adds this suffix to the link when the running file has been removed or
            // replaced. It is cut so the name still matches.
            const std::string deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
            info.names.push_back(baseName(exe));
        }
        std::ifstream cmdline(base + "/cmdline", std::ios::binary);
        std::string argv0;
        // Arguments in cmdline are separated by NUL bytes, so the first piece is argv[0]. Kernel
        // threads have an empty cmdline.
        if (std::getline(cmdline, argv0, '\0') && !argv0.empty()) info.names.push_back(baseName(argv0));
        std::ifstream commFile(base + "/comm");
        std::string comm;
        if (std::getline(commFile, comm) && !comm.empty()) info.names.push_back(comm);
        if (!info.names.empty()) out.push_back(std::move(info));
    }
    ::closedir(proc);
    return out;
}

fs::path executableOf(ProcessId pid) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ec ? fs::path() : exe;
}

bool killProcess(ProcessId pid) { return ::kill(static_cast<::pid_t>(pid), SIGKILL) == 0; }

ProcessId currentProcessId() { return ::getpid(); }

bool isSuperuser() { return ::geteuid() == 0; }

// std::exit runs the atexit handlers and destroys static objects, but not the locals of the
// calling functions.
void endProcess(int code) { std::exit(code); }

std::filesystem::path findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string all = path;
    size_t start = 0;
    // The <= lets an empty last entry count: in "/bin:" the second round starts at 5, the size,
    // and yields "", which stands for the current folder.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::filesystem::path dir = all.substr(start, end - start);
        if (dir.empty()) dir = ".";
        auto candidate = dir / program;
        // Folders usually carry the execute bit as well, so access alone would accept a folder of
        // that name.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> commandForProgram(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    // The comparison ignores case, so "Setup.EXE" also runs through wine. If wine is not on PATH,
    // the program itself stays argv[0].
    if (endsWith(asciiLower(program.filename().string()), ".exe")) {
        const fs::path wine = findOnPath("wine");
        if (!wine.empty()) argv.push_back(wine.string());
    }
    argv.push_back(pathText(program));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace vorn::platform
