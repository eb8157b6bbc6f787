// A child let go leaves no zombie: the process's one reaper collects it as soon as it ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/Process.h"
#include "support/Eventually.h"

namespace vorn {
namespace {

// The state letter of a process ("Z" for a zombie), or empty when it is gone.
std::string processState(platform::ProcessId pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? std::string() : line.substr(close + 2, 1);
}

TEST(ChildReaper, ChildrenLetGoAreCollectedAsTheyEnd) {
    std::vector<platform::ProcessId> children;
    for (const char* pause : {"0", "0.2", "0.4"}) {
        platform::StartOptions options;
        options.argv = {"/bin/sh", "-c", std::string("sleep ") + pause};
        const auto pid = platform::startProcess(options);
        ASSERT_TRUE(pid);
        platform::reapInBackground(*pid);
        children.push_back(*pid);
    }
    for (const auto pid : children) {
        EXPECT_TRUE(test::eventually([&] { return processState(pid).empty(); })) << "left as " << processState(pid);
        int status = 0;
        EXPECT_EQ(::waitpid(static_cast<::pid_t>(pid), &status, WNOHANG), -1) << "already collected";
        EXPECT_EQ(errno, ECHILD);
    }
}

}  // namespace
}  // namespace vorn
