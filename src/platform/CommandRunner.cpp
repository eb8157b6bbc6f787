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

std::string Join(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    return line;
}

std::vector<std::string> SystemInterfaces() {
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

CommandRunner& Commands() {
    std::lock_guard lock(g_mutex);
    if (!g_runner) g_runner = std::make_shared<SystemCommandRunner>();
    return *g_runner;
}

void SetCommandRunner(std::shared_ptr<CommandRunner> runner) {
    std::lock_guard lock(g_mutex);
    g_runner = std::move(runner);
}

int SystemCommandRunner::Run(const std::vector<std::string>& argv, std::string* error) {
    StartOptions options;
    options.argv = argv;
    options.quiet = true;
    auto pid = StartProcess(options, error);
    if (!pid) return -1;
    return WaitForChild(*pid);
}

bool SystemCommandRunner::Start(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder) {
    StartOptions options;
    options.argv = argv;
    options.workingFolder = workingFolder;
    options.detached = true;
    options.quiet = true;
    auto pid = StartProcess(options);
    if (!pid) return false;
    ReapInBackground(*pid);
    return true;
}

int RecordingCommandRunner::Run(const std::vector<std::string>& argv, std::string*) {
    std::lock_guard lock(mutex_);
    lines_.push_back(Join(argv));
    return status_;
}

bool RecordingCommandRunner::Start(const std::vector<std::string>& argv, const std::filesystem::path&) {
    std::lock_guard lock(mutex_);
    lines_.push_back(Join(argv));
    return true;
}

std::vector<std::string> RecordingCommandRunner::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> ActiveNetworkInterfaces() {
    std::function<std::vector<std::string>()> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_interfaces;
    }
    return source ? source() : SystemInterfaces();
}

void SetNetworkInterfaceSource(std::function<std::vector<std::string>()> source) {
    std::lock_guard lock(g_mutex);
    g_interfaces = std::move(source);
}

}  // namespace vorn::platform
