/*
 * Holds the process-wide command runner and network interface source, both replaceable and guarded
 * by one mutex. The system runner turns an argument vector into start options and either waits for
 * the child or leaves it detached. The recording runner starts nothing and keeps each call as a
 * line of text under its own mutex.
 */
#include "platform/CommandRunner.h"

#include "platform/CommandRunnerInternal.h"
#include "platform/Process.h"

namespace vorn::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<CommandRunner> g_runner;
std::function<std::vector<std::string>()> g_interfaces;

std::string join(const std::vector<std::string>& argv) {
    std::string line;
    // Nothing is quoted: {"a", "b c"} and {"a", "b", "c"} both become "a b c".
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    return line;
}

}  // namespace

CommandRunner& commandRunner() {
    std::lock_guard lock(g_mutex);
    // Created on first use, and again after setCommandRunner(nullptr) has emptied the pointer.
    if (!g_runner) g_runner = std::make_shared<SystemCommandRunner>();
    return *g_runner;
}

void setCommandRunner(std::shared_ptr<CommandRunner> runner) {
    std::lock_guard lock(g_mutex);
    g_runner = std::move(runner);
}

int SystemCommandRunner::run(const std::vector<std::string>& argv, std::string* error) {
    StartOptions options;
    options.argv = argv;
    options.quiet = true;
    auto pid = startProcess(options, error);
    if (!pid) return -1;
    return waitForChild(*pid);
}

bool SystemCommandRunner::start(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder) {
    StartOptions options;
    options.argv = argv;
    options.workingFolder = workingFolder;
    options.detached = true;
    options.quiet = true;
    auto pid = startProcess(options);
    if (!pid) return false;
    // Nobody waits for this child here, so its process id is handed on to be reaped.
    reapInBackground(*pid);
    return true;
}

int RecordingCommandRunner::run(const std::vector<std::string>& argv, std::string*) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(join(argv));
    return m_status;
}

bool RecordingCommandRunner::start(const std::vector<std::string>& argv, const std::filesystem::path&) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(join(argv));
    return true;
}

bool RecordingCommandRunner::shellOpen(const std::string& target, const std::string& parameters,
                                       const std::filesystem::path&, const std::string& verb) {
    std::lock_guard lock(m_mutex);
    // An empty verb with target "a.txt" and parameters "-x" gives "shell default a.txt -x"; the
    // folder is not recorded.
    m_lines.push_back("shell " + (verb.empty() ? std::string("default") : verb) + " " + target +
                      (parameters.empty() ? "" : " " + parameters));
    return true;
}

std::vector<std::string> RecordingCommandRunner::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> activeNetworkInterfaces() {
    std::function<std::vector<std::string>()> source;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock but called after its release, so a source may itself call
        // setNetworkInterfaceSource without deadlocking on g_mutex.
        source = g_interfaces;
    }
    return source ? source() : detail::systemNetworkInterfaces();
}

void setNetworkInterfaceSource(std::function<std::vector<std::string>()> source) {
    std::lock_guard lock(g_mutex);
    g_interfaces = std::move(source);
}

}  // namespace vorn::platform
