/*
 * Turns a TCP byte stream into text lines and back. readLine cuts lines out of m_buffer and calls
 * fill only while the buffer holds no LF, so bytes that arrive early, or before a time-out, stay
 * there for the next call. writeLine sends under its own mutex; reading takes no lock, so one
 * thread at a time may read. shutdown may come from another thread: m_shutdown stops both
 * directions, and stream errors leave as ChannelError.
 */
#include "channel/LineConnection.h"

#include <algorithm>
#include <climits>

#include "common/Text.h"

namespace vorn::channel {

namespace {

ChannelError channelError(const platform::SocketError& e) {
    return ChannelError(e.what(), e.reset() ? ChannelError::Kind::Reset : ChannelError::Kind::Other);
}

}  // namespace

// Goes through UTF-16 so that one character gives one "?": "é" is two bytes in UTF-8 but a single
// "?" here, and so is an emoji, which is a surrogate pair.
std::string toSevenBit(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char16_t c : utf8ToUtf16(utf8)) {
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a pair already gave its "?"
        out += c > 127 ? '?' : static_cast<char>(c);
    }
    return out;
}

LineConnection::LineConnection(std::unique_ptr<platform::TcpStream> stream) : m_stream(std::move(stream)) {}

LineConnection::~LineConnection() { shutdown(); }

std::unique_ptr<LineConnection> LineConnection::connect(const std::string& host, int port) {
    try {
        return std::make_unique<LineConnection>(platform::TcpStream::connect(host, port));
    } catch (const platform::SocketError& e) {
        throw channelError(e);
    }
}

void LineConnection::writeLine(const std::string& text) {
    const std::string line = toSevenBit(text) + "\r\n";
    std::lock_guard lock(m_writeMutex);
    if (m_shutdown) throw ChannelError("Disconnected.", ChannelError::Kind::ShutDown);
    try {
        m_stream->send(line.data(), line.size());
    } catch (const platform::SocketError& e) {
        throw channelError(e);
    }
}

bool LineConnection::fill(std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        if (m_shutdown) throw ChannelError("Disconnected.", ChannelError::Kind::ShutDown);
        // Waits the whole time (forever without a deadline): a shutdown from another thread
        // makes the connection readable, which ends the wait at once.
        int waitMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return false;
            // The wait is an int, so a longer one runs in rounds: 30 days are 2,592,000,000 ms,
            // above INT_MAX, and take a second pass of the loop.
            waitMs = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        try {
            if (!m_stream->waitReadable(waitMs)) continue;
            // Tested again because a shutdown also ends the wait; without this, our own shutdown
            // would be reported as Closed.
            if (m_shutdown) throw ChannelError("Disconnected.", ChannelError::Kind::ShutDown);
            char chunk[4096];
            const size_t n = m_stream->receive(chunk, sizeof(chunk));
            if (n == 0) throw ChannelError("Connection Closed Gracefully.", ChannelError::Kind::Closed);
            m_buffer.append(chunk, n);
            return true;
        } catch (const platform::SocketError& e) {
            throw channelError(e);
        }
    }
}

std::optional<std::string> LineConnection::readLine(std::optional<std::chrono::milliseconds> timeout) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    size_t scanned = 0;
    for (;;) {
        const size_t lf = m_buffer.find('\n', scanned);
        if (lf != std::string::npos) {
            std::string line = m_buffer.substr(0, lf);
            m_buffer.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > kMaxLineLength)
                throw ChannelError("Max line length exceeded.", ChannelError::Kind::TooLong);
            for (auto& c : line)
                if (static_cast<unsigned char>(c) > 127) c = '?';
            return line;
        }
        scanned = m_buffer.size();
        // The extra byte leaves room for a CR: 16384 characters and a CR are 16385 bytes that may
        // still be waiting for their LF.
        if (m_buffer.size() > kMaxLineLength + 1)
            throw ChannelError("Max line length exceeded.", ChannelError::Kind::TooLong);
        if (!fill(deadline)) return std::nullopt;
    }
}

void LineConnection::shutdown() {
    // The flag is set before the stream is shut down, so a woken reader finds it; exchange lets
    // only the first call through.
    if (!m_shutdown.exchange(true)) m_stream->shutdown();
}

}  // namespace vorn::channel
