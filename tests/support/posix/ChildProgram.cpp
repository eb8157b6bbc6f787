/*
 * Runs a child process on POSIX with its three standard streams joined to pipes. The constructor
 * makes the pipes, starts the program with posix_spawn and keeps the parent's ends; the caller
 * then writes, closes the input, reads until 0 and waits. wait and kill both reap the child and
 * set pid to -1, which marks it as gone for every later call. The destructor closes the input and
 * kills a child that is still running.
 */
#include "support/ChildProgram.h"

#include "support/TempInstall.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorn::test {

// A descriptor of -1 is closed or was never opened; a pid of -1 means that there is no child left
// to wait for.
struct ChildProgram::State {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args) : m_state(new State) {
    int toChild[2], fromChild[2], errors[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child, while the copies dup2 makes on
    // 0, 1 and 2 stay open there. A child holding the write end of its own input would never see
    // that input end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must not change from here until the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_state->pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_state->pid = -1;
    // The child's ends are closed next: while the parent held a write end, its reads would never
    // report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::close(errors[1]);
    m_state->in = toChild[1];
    m_state->out = fromChild[0];
    m_state->err = errors[0];
    if (m_state->pid < 0) throw std::runtime_error("cannot start " + program);
}

ChildProgram::~ChildProgram() {
    closeInput();
    kill();
    if (m_state->out >= 0) ::close(m_state->out);
    if (m_state->err >= 0) ::close(m_state->err);
}

void ChildProgram::writeInput(const std::string& data) {
    size_t done = 0;
    while (m_state->in >= 0 && done < data.size()) {
        // write may take just a part, so the loop goes on from the bytes already accepted.
        const ssize_t n = ::write(m_state->in, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void ChildProgram::closeInput() {
    if (m_state->in >= 0) ::close(m_state->in);
    m_state->in = -1;
}

size_t ChildProgram::readOutput(char* buffer, size_t size) {
    const ssize_t n = ::read(m_state->out, buffer, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t ChildProgram::readError(char* buffer, size_t size) {
    const ssize_t n = ::read(m_state->err, buffer, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Looks every 5 ms without blocking. Gives the exit code, -1 when a signal ended the child or it
// was reaped before, and -2 on timeout, when the child runs on and can be waited for again.
int ChildProgram::wait(std::chrono::milliseconds timeout) {
    if (m_state->pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(m_state->pid, &status, WNOHANG) == m_state->pid) {
            // The system may reuse a reaped pid, so it is forgotten at once and kill cannot hit
            // another process.
            m_state->pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProgram::kill() {
    if (m_state->pid <= 0) return;
    ::kill(m_state->pid, SIGKILL);
    ::waitpid(m_state->pid, nullptr, 0);
    m_state->pid = -1;
}

long peakMemoryKiB(int64_t pid) {
    const std::string status = readBytes("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    // Skips the six characters of the label; stol passes over blanks and stops at the unit, so
    // "VmHWM:  5120 kB" gives 5120. A process that is gone yields an empty text and so -1.
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

int64_t ChildProgram::pid() const { return m_state->pid; }

}  // namespace vorn::test
