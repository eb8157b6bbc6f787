#include "channel/LineChannelServer.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "channel/LineConnection.h"
#include "common/Error.h"

namespace vorn::channel {

namespace {

using Tcp = asio::ip::tcp;

// Asked for when listening; the kernel caps it at its own maximum (net.core.somaxconn).
constexpr int kBacklog = 65535;

// A request waiting for its reply line.
struct Pending {
    std::promise<std::optional<std::string>> reply;
    bool settled = false;  // touched on the loop thread only
    void settle(std::optional<std::string> line) {
        if (settled) return;
        settled = true;
        reply.set_value(std::move(line));
    }
};

// The text of a received line: one CR before the LF dropped, bytes above 127 read as "?".
std::string lineText(std::string raw) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    for (auto& c : raw)
        if (static_cast<unsigned char>(c) > 127) c = '?';
    return raw;
}

std::shared_ptr<LineMessage> messageOf(const std::optional<std::string>& line) {
    if (!line) return LineMessage::create();
    try {
        return LineMessage::create(*line);
    } catch (const std::exception&) {
        return LineMessage::create();
    }
}

}  // namespace

struct LineChannelServer::Session : std::enable_shared_from_this<LineChannelServer::Session> {
    Session(Loop& loop, Tcp::socket socket)
        : loop(loop), socket(std::move(socket)), registration(this->socket.get_executor()) {}

    Loop& loop;
    Tcp::socket socket;
    asio::steady_timer registration;  // closes a connection that never registers
    asio::streambuf input{kMaxLineLength + 2};
    std::deque<std::string> output;  // lines being written, front first
    size_t queuedBytes = 0;
    std::deque<std::shared_ptr<Pending>> pending;
    std::string name;  // set once registered
    bool greeted = false;
    bool closed = false;

    void begin();
    void readLine();
    void handleLine(std::string line);
    // False when the line could not be queued (the connection is closed, or was dropped for
    // having too much waiting).
    bool write(std::string line);
    void writeNext();
    void close();
};

struct LineChannelServer::Loop {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    Tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    std::chrono::milliseconds acceptBackoff{0};
    std::atomic<size_t> acceptFailures{0};
    std::atomic<size_t> lateReplies{0};
    std::chrono::milliseconds registrationWait = kRegistrationWait;
    std::set<std::shared_ptr<Session>> sessions;  // loop thread only

    mutable std::mutex mutex;  // guards the two below, read from other threads
    std::unordered_map<std::string, std::shared_ptr<Session>> registered;
    std::function<void(const std::string&)> onRegistered;

    void accept() {
        acceptor.async_accept([this](std::error_code ec, Tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                ++acceptFailures;
                // Out of descriptors or memory: accepting again at once would only spin. Wait,
                // longer each time, for connections to close.
                acceptBackoff = std::min(std::chrono::milliseconds(1000),
                                         std::max(std::chrono::milliseconds(10), acceptBackoff * 2));
                acceptPause.expires_after(acceptBackoff);
                acceptPause.async_wait([this](std::error_code waited) {
                    if (!waited && acceptor.is_open()) accept();
                });
                return;
            }
            acceptBackoff = std::chrono::milliseconds(0);
            std::error_code ignored;
            socket.set_option(Tcp::no_delay(true), ignored);
            auto session = std::make_shared<Session>(*this, std::move(socket));
            sessions.insert(session);
            session->begin();
            accept();
        });
    }

    std::shared_ptr<Session> find(const std::string& name) const {
        std::lock_guard lock(mutex);
        auto it = registered.find(name);
        return it == registered.end() ? nullptr : it->second;
    }
};

void LineChannelServer::Session::begin() {
    write("SOCKET_NAME");
    registration.expires_after(loop.registrationWait);
    registration.async_wait([weak = weak_from_this()](std::error_code ec) {
        if (ec) return;  // cancelled: registered or closed
        if (auto self = weak.lock(); self && self->name.empty()) self->close();
    });
    readLine();
}

void LineChannelServer::Session::readLine() {
    auto self = shared_from_this();
    asio::async_read_until(socket, input, '\n', [self](std::error_code ec, size_t size) {
        if (ec) return self->close();  // closed, reset, or a line over the limit
        std::string line(asio::buffers_begin(self->input.data()),
                         asio::buffers_begin(self->input.data()) + static_cast<std::ptrdiff_t>(size) - 1);
        self->input.consume(size);
        self->handleLine(lineText(std::move(line)));
        if (!self->closed) self->readLine();
    });
}

void LineChannelServer::Session::handleLine(std::string line) {
    if (!greeted) {
        // The greeting's answer names the client: {"title":..., "body":{"message":"{\"name\":...}"}}.
        greeted = true;
        try {
            const auto message = LineMessage::create(line);
            const Json inner = parseJson(jsonValueText(message->jsonValue().at("message")));
            if (!inner.is_object() || !inner.contains("name")) throw Error("The handshake names no client");
            const std::string who = jsonValueText(inner["name"]);
            if (who.empty()) throw Error("The handshake names no client");
            std::function<void(const std::string&)> notify;
            std::shared_ptr<Session> older;
            {
                // The newer connection of a name is the live launcher (the older one is a
                // launcher that restarted, or lost its connection without our noticing).
                std::lock_guard lock(loop.mutex);
                auto& slot = loop.registered[who];
                older = slot;
                slot = shared_from_this();
                name = who;
                notify = loop.onRegistered;
            }
            registration.cancel();
            if (older && older.get() != this) older->close();
            if (notify) notify(who);
        } catch (const std::exception&) {
            close();
        }
        return;
    }
    // Replies come back in the order the requests went out: the first request in line takes the
    // line, also one whose wait ran out (its late reply is dropped with it, never handed to a
    // later request). Requests that ran out leave the line when the next request goes out: a
    // launcher that never answers one (an unknown route) does not shift every later reply.
    if (pending.empty()) return;
    auto first = pending.front();
    pending.pop_front();
    if (first->settled) ++loop.lateReplies;
    first->settle(std::move(line));
}

bool LineChannelServer::Session::write(std::string line) {
    if (closed) return false;
    std::string bytes = toSevenBit(line) + "\r\n";
    if (queuedBytes + bytes.size() > kMaxQueuedBytes) {
        close();
        return false;
    }
    queuedBytes += bytes.size();
    output.push_back(std::move(bytes));
    if (output.size() == 1) writeNext();
    return true;
}

void LineChannelServer::Session::writeNext() {
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(output.front()), [self](std::error_code ec, size_t) {
        if (ec || self->closed) return self->close();
        self->queuedBytes -= self->output.front().size();
        self->output.pop_front();
        if (!self->output.empty()) self->writeNext();
    });
}

void LineChannelServer::Session::close() {
    if (closed) return;
    closed = true;
    // A launcher that leaves is dropped at once; its waiting requests get no reply.
    {
        std::lock_guard lock(loop.mutex);
        auto it = loop.registered.find(name);
        if (!name.empty() && it != loop.registered.end() && it->second.get() == this) loop.registered.erase(it);
    }
    for (auto& p : pending) p->settle(std::nullopt);
    pending.clear();
    registration.cancel();
    std::error_code ignored;
    // Pending overlapped writes are cancelled first: closing alone does not always end them on
    // Windows, and the loop could not stop while one is outstanding.
    socket.cancel(ignored);
    socket.shutdown(Tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    loop.sessions.erase(shared_from_this());
}

std::shared_ptr<LineChannelServer> LineChannelServer::create() {
    return std::shared_ptr<LineChannelServer>(new LineChannelServer());
}

LineChannelServer::~LineChannelServer() { stopServer(); }

void LineChannelServer::onClientRegistered(std::function<void(const std::string&)> handler) {
    if (!m_loop) m_loop = std::make_unique<Loop>();
    std::lock_guard lock(m_loop->mutex);
    m_loop->onRegistered = std::move(handler);
}

std::shared_ptr<LineChannelServer> LineChannelServer::registrationWait(std::chrono::milliseconds wait) {
    m_registrationWait = wait;
    return shared_from_this();
}

size_t LineChannelServer::acceptFailures() const { return m_loop ? m_loop->acceptFailures.load() : 0; }

size_t LineChannelServer::lateReplies() const { return m_loop ? m_loop->lateReplies.load() : 0; }

std::shared_ptr<LineChannelServer> LineChannelServer::start(int port) {
    m_port = port;
    return start();
}

std::shared_ptr<LineChannelServer> LineChannelServer::start(int port, const std::string& host) {
    std::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) throw Error("\"" + host + "\" is not an address to listen on");
    m_port = port;
    if (!address.is_unspecified()) m_host = address.to_string();
    return start();
}

std::shared_ptr<LineChannelServer> LineChannelServer::start() {
    if (m_thread.joinable()) return shared_from_this();
    if (!m_loop) m_loop = std::make_unique<Loop>();
    m_loop->registrationWait = m_registrationWait;
    auto& acceptor = m_loop->acceptor;
    std::error_code ec;
    if (!m_host.empty()) {
        // One address only.
        const Tcp::endpoint at(asio::ip::make_address(m_host), static_cast<unsigned short>(m_port));
        acceptor.open(at.protocol(), ec);
        if (!ec) acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(at, ec);
    } else {
        // Both address families on one socket where the system allows it, else IPv4 alone.
        acceptor.open(Tcp::v6(), ec);
    }
    if (m_host.empty() && !ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
        acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(Tcp::endpoint(Tcp::v6(), static_cast<unsigned short>(m_port)), ec);
    }
    if (m_host.empty() && ec) {
        std::error_code closing;
        acceptor.close(closing);
        ec.clear();
        acceptor.open(Tcp::v4(), ec);
        if (!ec) acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(Tcp::endpoint(Tcp::v4(), static_cast<unsigned short>(m_port)), ec);
    }
    if (!ec) acceptor.listen(kBacklog, ec);
    if (ec) {
        std::error_code closing;
        acceptor.close(closing);
        throw Error("Cannot listen on port " + std::to_string(m_port) + ": " + ec.message());
    }
    m_boundPort = acceptor.local_endpoint().port();
    m_loop->accept();
    m_thread = std::thread([loop = m_loop.get()] { loop->io.run(); });
    return shared_from_this();
}

std::shared_ptr<LineChannelServer> LineChannelServer::stop() {
    stopServer();
    return shared_from_this();
}

void LineChannelServer::stopServer() {
    if (!m_thread.joinable()) return;
    Loop* loop = m_loop.get();
    asio::post(loop->io, [loop] {
        std::error_code ignored;
        loop->acceptor.close(ignored);
        loop->acceptPause.cancel();
        const auto sessions = loop->sessions;
        for (const auto& s : sessions) s->close();
        loop->work.reset();
    });
    m_thread.join();
    // A fresh loop for a later start.
    auto handler = [&] {
        std::lock_guard lock(loop->mutex);
        return loop->onRegistered;
    }();
    m_loop = std::make_unique<Loop>();
    m_loop->onRegistered = std::move(handler);
}

std::vector<std::string> LineChannelServer::clients() const {
    std::vector<std::string> names;
    if (!m_loop) return names;
    {
        std::lock_guard lock(m_loop->mutex);
        names.reserve(m_loop->registered.size());
        for (const auto& [name, session] : m_loop->registered) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<LineMessage> LineChannelServer::send(const std::string& name, const Json& message) {
    return send(name, jsonCompact(message));
}

std::shared_ptr<LineMessage> LineChannelServer::send(const std::string& name, const std::string& message) {
    if (!m_loop || !m_loop->find(name)) throw Error("Item not found: no client named \"" + name + "\"");
    auto replies = broadcast(message, {name});
    return replies[name] ? replies[name] : LineMessage::create();
}

std::map<std::string, std::shared_ptr<LineMessage>> LineChannelServer::broadcast(const std::string& line,
                                                                                 const std::vector<std::string>& names,
                                                                                 std::chrono::milliseconds wait,
                                                                                 size_t* sent) {
    std::map<std::string, std::shared_ptr<LineMessage>> replies;
    if (sent) *sent = 0;
    if (!m_loop || !m_thread.joinable()) {
        for (const auto& n : names) replies[n] = nullptr;
        return replies;
    }
    std::vector<std::pair<std::string, std::shared_ptr<Session>>> targets;
    {
        std::lock_guard lock(m_loop->mutex);
        if (names.empty()) {
            targets.reserve(m_loop->registered.size());
            for (const auto& [n, s] : m_loop->registered) targets.emplace_back(n, s);
        } else {
            std::unordered_set<std::string> seen;
            for (const auto& n : names) {
                if (!seen.insert(n).second) continue;  // once per launcher
                auto it = m_loop->registered.find(n);
                targets.emplace_back(n, it == m_loop->registered.end() ? nullptr : it->second);
            }
        }
    }
    // Every request goes out at once from the loop thread; then one deadline for all replies.
    std::vector<std::pair<std::string, std::shared_ptr<Pending>>> waiting;
    for (const auto& [n, session] : targets) {
        if (!session) {
            replies[n] = nullptr;
            continue;
        }
        waiting.emplace_back(n, std::make_shared<Pending>());
    }
    std::vector<std::future<std::optional<std::string>>> futures;
    for (auto& [n, p] : waiting) futures.push_back(p->reply.get_future());
    auto went = std::make_shared<std::promise<size_t>>();
    auto wentCount = went->get_future();
    asio::post(m_loop->io, [targets, waiting, line, went] {
        size_t k = 0, count = 0;
        for (const auto& [n, session] : targets) {
            if (!session) continue;
            auto& pending = waiting[k++].second;
            while (!session->pending.empty() && session->pending.front()->settled) session->pending.pop_front();
            session->pending.push_back(pending);
            if (session->write(line)) {
                ++count;
            } else {
                // Closed, or dropped for having too much waiting: no reply will come.
                pending->settle(std::nullopt);
            }
        }
        went->set_value(count);
    });
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (futures[i].wait_until(deadline) == std::future_status::ready) {
            const auto reply = futures[i].get();
            replies[waiting[i].first] = reply ? messageOf(reply) : nullptr;
        } else {
            replies[waiting[i].first] = nullptr;
        }
    }
    if (sent) *sent = wentCount.get();
    // Requests that got no reply in time stop waiting; each keeps its place in its connection's
    // order, so a late line is taken by it and not by a later request.
    asio::post(m_loop->io, [waiting] {
        for (const auto& [n, p] : waiting) p->settle(std::nullopt);
    });
    return replies;
}

}  // namespace vorn::channel
