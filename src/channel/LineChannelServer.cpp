#include "channel/LineChannelServer.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "channel/LineConnection.h"
#include "common/Error.h"

namespace vorn::channel {

namespace {

using Tcp = asio::ip::tcp;

// Asked for when listening; the kernel caps it at its own maximum (net.core.somaxconn).
constexpr int kBacklog = 65535;
// Connections taken from the kernel's queue per wake-up of the loop, at most.
constexpr size_t kAcceptBatch = 512;

struct Collect;

// A request waiting for its reply line: one of a broadcast's, which collects them all.
struct Pending {
    Collect* collect = nullptr;
    size_t index = 0;
    bool settled = false;  // touched on the loop thread only
    void settle(std::optional<std::string> line);
};

// The replies of one broadcast: one place per request, and one wake-up for the waiting caller
// once the last has come (not one per reply).
struct Collect {
    std::vector<Pending> requests;  // never resized once handed out
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<std::string>> replies;
    size_t left = 0;
};

void Pending::settle(std::optional<std::string> line) {
    if (settled) return;
    settled = true;
    std::lock_guard lock(collect->mutex);
    collect->replies[index] = std::move(line);
    if (--collect->left == 0) collect->done.notify_one();
}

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

// A first-in, first-out queue that allocates nothing while empty (a connection holds two, and a
// server holds thousands of connections that have nothing queued most of the time).
template <typename T>
class SmallQueue {
public:
    bool empty() const { return m_head == m_items.size(); }
    T& front() { return m_items[m_head]; }
    void pushBack(T item) { m_items.push_back(std::move(item)); }
    void popFront() {
        m_items[m_head++] = T();
        if (empty()) clear();
    }
    void clear() {
        m_items.clear();
        m_head = 0;
    }
    template <typename F>
    void forEach(F&& f) {
        for (size_t i = m_head; i < m_items.size(); ++i) f(m_items[i]);
    }

private:
    std::vector<T> m_items;
    size_t m_head = 0;
};

}  // namespace

struct LineChannelServer::Session : std::enable_shared_from_this<LineChannelServer::Session> {
    Session(Loop& loop, Tcp::socket socket)
        : loop(loop), socket(std::move(socket)), connected(std::chrono::steady_clock::now()) {}

    Loop& loop;
    Tcp::socket socket;
    std::chrono::steady_clock::time_point connected;  // a connection that never registers is closed
    asio::streambuf input{kMaxLineLength + 2};
    // Lines waiting to be written, front first; a broadcast's line is one text for every connection.
    SmallQueue<std::shared_ptr<const std::string>> output;
    std::shared_ptr<const std::string> inFlight;  // the line being written
    bool writing = false;
    size_t queuedBytes = 0;
    SmallQueue<std::shared_ptr<Pending>> pending;
    std::string name;  // set once registered
    bool greeted = false;
    bool closed = false;

    void begin();
    void readLine();
    void handleLine(std::string line);
    // False when the line could not be queued (the connection is closed, or was dropped for
    // having too much waiting).
    bool write(const std::string& line) { return writeBytes(std::make_shared<const std::string>(wireBytes(line))); }
    // The same for the line's bytes as sent (wireBytes).
    bool writeBytes(std::shared_ptr<const std::string> bytes);
    static std::string wireBytes(const std::string& line) { return toSevenBit(line) + "\r\n"; }
    void writeNext();
    void close();
};

struct LineChannelServer::Loop {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    Tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    // One timer for every connection that has not registered yet: it closes those that took
    // longer than registrationWait, and runs only while there are any.
    asio::steady_timer registrationSweep{io};
    size_t unregistered = 0;
    bool sweeping = false;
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
            // Many launchers connect at once (a server restart): the connections already waiting
            // are taken off the kernel's queue in one go, before their sessions start, so the
            // queue does not overflow (a dropped connection waits a second to try again).
            std::vector<Tcp::socket> taken;
            taken.push_back(std::move(socket));
            while (taken.size() < kAcceptBatch) {
                Tcp::socket next(io);
                std::error_code failed;
                acceptor.accept(next, failed);
                if (failed) break;  // would block (none left), or a failure the next accept meets
                taken.push_back(std::move(next));
            }
            for (auto& s : taken) adopt(std::move(s));
            accept();
        });
    }

    void adopt(Tcp::socket socket) {
        std::error_code ignored;
        socket.set_option(Tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(*this, std::move(socket));
        sessions.insert(session);
        session->begin();
    }

    void sweepSoon() {
        if (sweeping || unregistered == 0) return;
        sweeping = true;
        const auto pace =
            std::clamp(registrationWait / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        registrationSweep.expires_after(pace);
        registrationSweep.async_wait([this](std::error_code ec) {
            sweeping = false;
            if (ec || !acceptor.is_open()) return;
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::shared_ptr<Session>> late;
            for (const auto& s : sessions)
                if (s->name.empty() && !s->closed && now - s->connected >= registrationWait) late.push_back(s);
            for (const auto& s : late) s->close();
            sweepSoon();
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
    ++loop.unregistered;
    loop.sweepSoon();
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
            --loop.unregistered;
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
    pending.popFront();
    if (first->settled) ++loop.lateReplies;
    first->settle(std::move(line));
}

bool LineChannelServer::Session::writeBytes(std::shared_ptr<const std::string> bytes) {
    if (closed) return false;
    if (queuedBytes + bytes->size() > kMaxQueuedBytes) {
        close();
        return false;
    }
    queuedBytes += bytes->size();
    output.pushBack(std::move(bytes));
    if (!writing) writeNext();
    return true;
}

void LineChannelServer::Session::writeNext() {
    // The line being written leaves the queue: the queue's storage may move while it is written.
    inFlight = std::move(output.front());
    output.popFront();
    writing = true;
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(*inFlight), [self](std::error_code ec, size_t) {
        self->writing = false;
        if (ec || self->closed) return self->close();
        self->queuedBytes -= self->inFlight->size();
        self->inFlight.reset();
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
    if (name.empty()) --loop.unregistered;
    pending.forEach([](const std::shared_ptr<Pending>& p) { p->settle(std::nullopt); });
    pending.clear();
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
    if (!ec) acceptor.non_blocking(true, ec);  // the waiting connections are taken until none is left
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
        loop->registrationSweep.cancel();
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
    auto collect = std::make_shared<Collect>();
    std::vector<std::string> waitingNames;
    for (const auto& [n, session] : targets) {
        if (!session) {
            replies[n] = nullptr;
            continue;
        }
        waitingNames.push_back(n);
    }
    collect->requests.resize(waitingNames.size());
    collect->replies.resize(waitingNames.size());
    collect->left = waitingNames.size();
    for (size_t i = 0; i < collect->requests.size(); ++i) collect->requests[i] = {collect.get(), i, false};
    auto went = std::make_shared<std::promise<size_t>>();
    auto wentCount = went->get_future();
    const auto bytes = std::make_shared<const std::string>(Session::wireBytes(line));
    asio::post(m_loop->io, [targets, collect, bytes, went] {
        size_t k = 0, count = 0;
        for (const auto& [n, session] : targets) {
            if (!session) continue;
            // Each request shares the broadcast's ownership (no allocation per request).
            std::shared_ptr<Pending> pending(collect, &collect->requests[k++]);
            while (!session->pending.empty() && session->pending.front()->settled) session->pending.popFront();
            session->pending.pushBack(pending);
            if (session->writeBytes(bytes)) {
                ++count;
            } else {
                // Closed, or dropped for having too much waiting: no reply will come.
                pending->settle(std::nullopt);
            }
        }
        went->set_value(count);
    });
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::optional<std::string>> arrived;
    {
        std::unique_lock lock(collect->mutex);
        collect->done.wait_until(lock, deadline, [&] { return collect->left == 0; });
        arrived = std::move(collect->replies);
        collect->replies.assign(arrived.size(), std::nullopt);  // where replies that come later go
    }
    for (size_t i = 0; i < waitingNames.size(); ++i)
        replies[waitingNames[i]] = arrived[i] ? messageOf(arrived[i]) : nullptr;
    if (sent) *sent = wentCount.get();
    // Requests that got no reply in time stop waiting; each keeps its place in its connection's
    // order, so a late line is taken by it and not by a later request.
    asio::post(m_loop->io, [collect] {
        for (auto& p : collect->requests) p.settle(std::nullopt);
    });
    return replies;
}

}  // namespace vorn::channel
