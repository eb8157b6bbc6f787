/*
 * Runs a child program and turns its output into lines that can be waited for. A reader thread
 * appends raw chunks to a shared buffer and signals each arrival; readLine cuts lines from that
 * buffer under the same mutex.
 */
#include "support/Interactive.h"

namespace vorn::test {

Interactive::Interactive(const std::string& program, const std::vector<std::string>& args) : m_child(program, args) {
    // A reader thread collects the output, so a line can be waited for with a time limit.
    m_reader = std::thread([this] {
        char chunk[4096];
        for (;;) {
            // The blocking read runs without the lock, so readLine can take buffered lines
            // meanwhile.
            const size_t n = m_child.readOutput(chunk, sizeof(chunk));
            std::lock_guard lock(m_mutex);
            if (n == 0) {
                m_ended = true;
                m_arrived.notify_all();
                return;
            }
            m_buffer.append(chunk, n);
            m_arrived.notify_all();
        }
    });
}

Interactive::~Interactive() {
    m_child.closeInput();
    // The reader leaves its loop only on a read of 0 bytes, so the program is ended before the
    // join.
    m_child.kill();
    m_reader.join();
}

void Interactive::writeLine(const std::string& line) { m_child.writeInput(line + "\n"); }

std::optional<std::string> Interactive::readLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Checked after the search, so complete lines still buffered are handed out after the end;
        // a last piece without LF is not.
        if (m_ended) return std::nullopt;
        if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout && m_buffer.find('\n') == std::string::npos)
            return std::nullopt;
    }
}

int Interactive::finish(std::chrono::milliseconds timeout) {
    m_child.closeInput();
    return m_child.wait(timeout);
}

}  // namespace vorn::test
