#pragma once
// A program run with pipes for standard input and output, read line by line with a time limit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"

namespace vorn::test {

class Interactive {
public:
    Interactive(const std::string& program, const std::vector<std::string>& args);
    ~Interactive();  // closes standard input, then kills the program if it is still running
    void writeLine(const std::string& line);
    // The next line of standard output (a CR before the LF dropped), or nothing when none came in
    // time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes standard input and waits for the exit status (at most `timeout`; -2 when it ran on).
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int64_t pid() const { return m_child.pid(); }

private:
    ChildProgram m_child;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_buffer;
    bool m_ended = false;
    std::thread m_reader;
};

}  // namespace vorn::test
