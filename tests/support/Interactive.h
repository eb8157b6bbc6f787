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
    void writeLine(const std::string& line);
    // The next line of standard output, or nothing when none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes standard input and waits for the exit status (at most `timeout`).
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

}  // namespace vorn::test
