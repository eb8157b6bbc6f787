#pragma once
// A program started by a test with pipes for its standard input, output and error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::test {

class ChildProgram {
public:
    // Starts `program` with `args`; raises std::runtime_error when it cannot be started.
    ChildProgram(const std::string& program, const std::vector<std::string>& args);
    ~ChildProgram();  // kills the program if it still runs
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    void writeInput(const std::string& data);
    void closeInput();
    // Blocking reads; 0 at the end of the stream.
    size_t readOutput(char* buffer, size_t size);
    size_t readError(char* buffer, size_t size);
    // The exit status once the program has ended within `timeout`; -2 when it still runs, -1
    // when it did not exit normally.
    int wait(std::chrono::milliseconds timeout);
    void kill();
    int64_t pid() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The most memory (resident set, KiB) a running process has used so far; -1 when it cannot be
// told.
long peakMemoryKiB(int64_t pid);

}  // namespace vorn::test
