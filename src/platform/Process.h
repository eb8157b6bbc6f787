#pragma once
// Starting programs without a shell and waiting for them.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

struct StartOptions {
    std::vector<std::string> argv;       // argv[0] is the program (searched on PATH when it has no "/")
    std::filesystem::path workingFolder;  // empty: the launcher's own
    bool detached = false;                // own session, no controlling terminal
    bool quiet = false;                   // standard input, output and error on /dev/null
};

// Starts the program; the process id, or nothing when it could not be started (`error` then
// says why).
std::optional<pid_t> startProcess(const StartOptions& options, std::string* error = nullptr);

// Waits without limit for a child started by startProcess; its exit status, or -1 when it did
// not exit normally.
int waitForChild(pid_t pid);

// Waits for the child on a background thread, so a program started and not waited for leaves
// no zombie behind.
void reapInBackground(pid_t pid);

// A started child process that its owner waits for. Moving hands the ownership on; a child that
// is never waited for is reaped in the background when its handle goes.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = 0; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool valid() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Waits without limit for the child to end and releases the handle. True when it ended
    // (whatever its exit status); false for an empty handle.
    bool wait();
    // Gives up ownership without waiting (the child is reaped in the background).
    void release();

private:
    pid_t m_pid = 0;
};

// A process of the machine as the process table shows it.
struct ProcessInfo {
    pid_t pid = 0;
    // The names it may be known by, without folders: its executable file, its first argument
    // (a Wine-run Windows program shows its ".exe" there) and its command name.
    std::vector<std::string> names;
};

// Every process of every user; empty when the process table cannot be read.
std::vector<ProcessInfo> listProcesses();

// Sends the kill signal; true when it was delivered.
bool killProcess(pid_t pid);

// The first directory entry of PATH holding an executable of that name; empty when none.
std::filesystem::path findOnPath(const std::string& program);

// The argument vector that runs `program` with `args`: a Windows ".exe" goes through wine when
// wine is installed.
std::vector<std::string> commandForProgram(const std::filesystem::path& program, const std::vector<std::string>& args);


}  // namespace vorn::platform
