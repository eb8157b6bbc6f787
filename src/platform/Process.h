#pragma once
// Starting programs without a shell and waiting for them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

// A process's number in the system's process table.
using ProcessId = std::int64_t;

struct StartOptions {
    std::vector<std::string> argv;        // argv[0] is the program (searched on PATH when it has no folder)
    std::filesystem::path workingFolder;  // empty: the launcher's own
    bool detached = false;                // own session, no controlling terminal (no console on Windows)
    bool quiet = false;                   // standard input, output and error discarded; no window on Windows
    // Ended by the system when this process ends, however it ends (a crash, a kill): for a helper
    // whose work must not go on unseen once nobody waits for it. On Linux the child is ended when
    // the starting thread ends, so that thread waits for it.
    bool endsWithStarter = false;
};

// Starts the program; the process id, or nothing when it could not be started (`error` then
// says why).
std::optional<ProcessId> startProcess(const StartOptions& options, std::string* error = nullptr);

// Starts a program the way a game client starts: on Windows through the shell with the verb
// "runas" (elevated, as the client asks), `parameters` passed as one text; elsewhere directly,
// `parameters` split at blanks (a ".exe" through wine when installed). The process id, or nothing
// when it could not be started.
std::optional<ProcessId> startElevated(const std::filesystem::path& program, const std::string& parameters,
                                       const std::filesystem::path& workingFolder);

// Waits without limit for a child started by startProcess; its exit status, or -1 when it did
// not exit normally.
int waitForChild(ProcessId pid);

// Lets a started child go: nobody waits for it, and it leaves no zombie behind when it ends (on
// POSIX one reaper thread of the process collects every such child as it ends, woken by the
// child's own process descriptor; it is joined when the process ends).
void reapInBackground(ProcessId pid);

// A started child process that its owner waits for. Moving hands the ownership on; a child that
// is never waited for is reaped in the background when its handle goes.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(ProcessId pid) : m_pid(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = 0; }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            release();
            m_pid = other.m_pid;
            other.m_pid = 0;
        }
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { release(); }

    bool valid() const { return m_pid > 0; }
    ProcessId pid() const { return m_pid; }
    // Waits without limit for the child to end and releases the handle. True when it ended
    // (whatever its exit status); false for an empty handle.
    bool wait();
    // Waits at most `limit`: true when the child ended (the handle is then released), false
    // when it still runs or the handle is empty.
    bool waitFor(std::chrono::milliseconds limit);
    // Gives up ownership without waiting (the child is reaped in the background).
    void release();

private:
    ProcessId m_pid = 0;
};

// A process of the machine as the process table shows it.
struct ProcessInfo {
    ProcessId pid = 0;
    // The names it may be known by, without folders: its executable file, its first argument
    // (a Wine-run Windows program shows its ".exe" there) and its command name.
    std::vector<std::string> names;
};

// The full path of a process's program; empty when it cannot be told (another user's process,
// say).
std::filesystem::path executableOf(ProcessId pid);

// Every process of every user; empty when the process table cannot be read.
std::vector<ProcessInfo> listProcesses();

// Ends the process at once (TerminateProcess on Windows, the kill signal elsewhere); true when it
// was ended.
bool killProcess(ProcessId pid);

// This process's own number.
ProcessId currentProcessId();

// True when this process runs as the POSIX superuser (root); always false on Windows, which has
// no such user.
bool isSuperuser();

// Ends this process with `code`, for a program that has finished its own clean-up (its windows,
// threads and files closed). On Windows the system's unloading of DLLs is skipped: there the C++
// runtime's DLL, unloaded last, runs the main thread's remaining thread-local destructors in Qt's
// code, which is already unloaded, and now and then the process never ends (holding the named
// mutex, so the launcher could not be started again). Standard output is flushed first. Elsewhere
// the normal exit.
[[noreturn]] void endProcess(int code);

// The first directory entry of PATH holding an executable of that name; empty when none.
std::filesystem::path findOnPath(const std::string& program);

// The argument vector that runs `program` with `args`: off Windows, a Windows ".exe" goes through
// wine when wine is installed.
std::vector<std::string> commandForProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vorn::platform
