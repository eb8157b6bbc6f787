#include "platform/CommandRunner.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <set>

#include "platform/Process.h"

namespace vorn::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<CommandRunner> g_runner;
std::function<std::vector<std::string>()> g_interfaces;

std::string join(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    return line;
}

std::vector<std::string> systemInterfaces() {
    std::vector<std::string> names;
    std::set<std::string> seen;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return names;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_name) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        if (seen.insert(i->ifa_name).second) names.push_back(i->ifa_name);
    }
    ::freeifaddrs(list);
    return names;
}

}  // namespace

CommandRunner& commandRunner() {
    std::lock_guard lock(g_mutex);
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

std::vector<std::string> RecordingCommandRunner::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> activeNetworkInterfaces() {
    std::function<std::vector<std::string>()> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_interfaces;
    }
    return source ? source() : systemInterfaces();
}

void setNetworkInterfaceSource(std::function<std::vector<std::string>()> source) {
    std::lock_guard lock(g_mutex);
    g_interfaces = std::move(source);
}

}  // namespace vorn::platform
