#pragma once
// The command channel's transport: one TCP connection carrying text lines. Lines go out in 7-bit
// ASCII ("?" for every character above 127) ending with CR LF; lines come in up to LF with one CR
// before it dropped, bytes above 127 read as "?", at most 16384 characters.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/TcpStream.h"

namespace vorn::channel {

// A failure of the connection, and what kind of end it was.
class ChannelError : public std::runtime_error {
public:
    enum class Kind { Other, Reset, Closed, TooLong, ShutDown };
    ChannelError(const std::string& what, Kind kind = Kind::Other) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    // The connection was reset by the peer.
    bool reset() const { return m_kind == Kind::Reset; }

private:
    Kind m_kind;
};

constexpr size_t kMaxLineLength = 16384;

class LineConnection {
public:
    explicit LineConnection(std::unique_ptr<platform::TcpStream> stream);
    ~LineConnection();
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    // Connects to host:port (the system's own connect time-out). Raises ChannelError.
    static std::unique_ptr<LineConnection> connect(const std::string& host, int port);

    // Writes one line (CR LF added).
    void writeLine(const std::string& text);
    // Reads one line, waiting at most `timeout` (forever when not given). Nothing when the time
    // ran out; raises ChannelError when the peer closed or reset the connection, on an over-long
    // line, or when the connection was shut down.
    std::optional<std::string> readLine(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Closes the connection, telling the peer; wakes a reader blocked on it.
    void shutdown();
    bool isShutdown() const { return m_shutdown; }

private:
    // Receives more bytes into the buffer; false when the wait ran out.
    bool fill(std::optional<std::chrono::steady_clock::time_point> deadline);
    std::unique_ptr<platform::TcpStream> m_stream;
    std::string m_buffer;
    std::atomic<bool> m_shutdown{false};
    std::mutex m_writeMutex;
};

// The line as it goes on the wire: every character above 127 becomes "?".
std::string toSevenBit(const std::string& utf8);

}  // namespace vorn::channel
