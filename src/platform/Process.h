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
std::optional<pid_t> StartProcess(const StartOptions& options, std::string* error = nullptr);

// Waits without limit for a child started by StartProcess; its exit status, or -1 when it did
// not exit normally.
int WaitForChild(pid_t pid);

// The first directory entry of PATH holding an executable of that name; empty when none.
std::filesystem::path FindOnPath(const std::string& program);

}  // namespace vorn::platform
