#pragma once
// A program run with pipes for standard input and output, read line by line with a time limit.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

class Interactive {
public:
    Interactive(const std::string& program, const std::vector<std::string>& args);
    ~Interactive();  // closes standard input, then kills the program if it is still running
    void WriteLine(const std::string& line);
    // The next line of standard output, or nothing when none came in time.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes standard input and waits for the exit status (at most `timeout`).
    int Finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace vorn::test
