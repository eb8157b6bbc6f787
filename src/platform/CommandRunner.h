#pragma once
// Every outside command the launcher runs for the system (the desktop opener, the resolver
// control) goes through one runner, which tests and dry runs replace to see exactly what would
// run.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::platform {

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the command and waits; its exit status, or -1 when it could not be started (`error`
    // then says why).
    virtual int run(const std::vector<std::string>& argv, std::string* error = nullptr) = 0;
    // Starts the command without waiting (detached from any terminal, output discarded, no
    // window); false when it could not be started.
    virtual bool start(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder = {}) = 0;
    // Asks the desktop's shell to open a file, program or address with `verb` ("open", "runas";
    // empty: the file's default action), passing `parameters` as one text; false when the shell
    // refuses. The Windows desktop opens everything this way; elsewhere the desktop opener is an
    // ordinary command (start).
    virtual bool shellOpen(const std::string& target, const std::string& parameters,
                           const std::filesystem::path& folder, const std::string& verb) = 0;
};

// The process-wide runner (the real one unless replaced).
CommandRunner& commandRunner();
void setCommandRunner(std::shared_ptr<CommandRunner> runner);  // null restores the real one

// Runs commands for real, with argument vectors and no shell.
class SystemCommandRunner : public CommandRunner {
public:
    int run(const std::vector<std::string>& argv, std::string* error = nullptr) override;
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder = {}) override;
    bool shellOpen(const std::string& target, const std::string& parameters, const std::filesystem::path& folder,
                   const std::string& verb) override;
};

// Records the commands and runs none; answers `status` to Run and true to Start and ShellOpen
// (recorded as "shell VERB TARGET PARAMETERS", the verb "default" when empty).
class RecordingCommandRunner : public CommandRunner {
public:
    explicit RecordingCommandRunner(int status = 0) : m_status(status) {}
    int run(const std::vector<std::string>& argv, std::string* error = nullptr) override;
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder = {}) override;
    bool shellOpen(const std::string& target, const std::string& parameters, const std::filesystem::path& folder,
                   const std::string& verb) override;
    // Each command as one line, arguments joined by blanks.
    std::vector<std::string> lines() const;

private:
    int m_status;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The network interfaces that are up, not loopback, and hold an address (elsewhere than on
// Windows, where the management service chooses the adapters). Tests replace the source with a
// fixed list.
std::vector<std::string> activeNetworkInterfaces();
void setNetworkInterfaceSource(std::function<std::vector<std::string>()> source);  // null: the system's

}  // namespace vorn::platform
