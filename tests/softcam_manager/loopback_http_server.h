/*
 * Provides a small blocking HTTP/1.1 server and a never-accepting listener for tests that download
 * over loopback. LoopbackHttpServer binds a free port, runs an accept loop on its own thread and
 * hands each connection to a new thread. That thread reads the request head, records the path and
 * User-Agent, and writes the reply routed for that path or a 404. Routes, seen requests, held
 * sockets and connection threads sit behind one mutex. One condition variable wakes both waiters
 * on request counts and the pauses between body pieces.
 */
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace reeltwine::testing {

// One canned answer. `declared_length` larger than the body makes a truncated reply.
struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::optional<std::size_t> declared_length = std::nullopt;
    // The connection is accepted and then kept without a word until release_held()
    // answers it with `release_reply`, or the server ends.
    bool held = false;
    // With a size, the body goes out in pieces of this many bytes, one every interval.
    std::size_t piece_size = 0;
    std::chrono::milliseconds piece_interval{0};

    // A 302 with only a Location header; the body stays empty, so Content-Length is 0.
    static HttpReply redirect(std::string location)
    {
        return {.status = 302, .reason = "Found", .headers = {{"Location", std::move(location)}}};
    }
};

struct SeenRequest {
    std::string path;
    std::string user_agent;
};

// A plain HTTP/1.1 server on 127.0.0.1 that answers each path with its canned reply,
// each connection on a thread of its own.
class LoopbackHttpServer {
public:
    // Port 0 lets the system choose a free port, which url() reads back. m_thread is the last
    // member, so everything serve() touches is built before it starts.
    LoopbackHttpServer()
        : m_acceptor(m_context, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          m_thread([this] { serve(); })
    {
    }
    ~LoopbackHttpServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        // Wakes any send() waiting between body pieces, so a slow pieced reply ends at once.
        m_changed.notify_all();
        boost::system::error_code ignored;
        // accept() blocks with no timeout; this throwaway connection makes it return so serve()
        // can see m_stopping and leave its loop.
        boost::asio::ip::tcp::socket wake(m_context);
        wake.connect(m_acceptor.local_endpoint(), ignored);
        m_thread.join();
    }
    LoopbackHttpServer(LoopbackHttpServer const&) = delete;
    LoopbackHttpServer& operator=(LoopbackHttpServer const&) = delete;

    void route(std::string path, HttpReply reply)
    {
        std::lock_guard lock(m_mutex);
        m_routes[std::move(path)] = std::move(reply);
    }

    std::string url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + path;
    }

    std::vector<SeenRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Waits until `count` requests have come in; false when they have not within the time.
    bool wait_for_requests(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
    }

    // Answers every held connection with `reply`.
    void release_held(HttpReply const& reply)
    {
        // The sockets are taken out under the lock and answered outside it, because send() takes
        // the same mutex between pieces; they are destroyed with this vector when the function
        // returns.
        std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_held);
        }
        for (auto& socket : held)
            send(*socket, reply);
    }

private:
    void serve()
    {
        while (!m_stopping) {
            boost::asio::ip::tcp::socket socket(m_context);
            boost::system::error_code error;
            m_acceptor.accept(socket, error);
            // A failed accept or the destructor's wake-up connection gets no reply and no thread.
            if (error || m_stopping)
                continue;
            std::lock_guard lock(m_mutex);
            // Each connection thread is kept so it can be joined at shutdown; a held connection's
            // thread ends early, leaving its socket in m_held.
            m_connections.emplace_back([this, socket = std::move(socket)]() mutable { answer(socket); });
        }
        // The accept loop has ended, so no more threads are added; joining outside the lock lets
        // those threads still take it.
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (auto& connection : connections)
            connection.join();
    }

    void answer(boost::asio::ip::tcp::socket& socket)
    {
        boost::system::error_code error;
        boost::asio::streambuf buffer;
        boost::asio::read_until(socket, buffer, "\r\n\r\n", error);
        if (error)
            return;
        std::string head(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
        // The path is the text between the first two spaces of the request line, e.g. "GET
        // /files/pack.zip HTTP/1.1" gives "/files/pack.zip"; a query string stays part of it.
        auto path_start = head.find(' ') + 1;
        SeenRequest seen{.path = head.substr(path_start, head.find(' ', path_start) - path_start)};
        if (auto at = head.find("\r\nUser-Agent: "); at != std::string::npos) {
            // 14 is the length of "\r\nUser-Agent: "; the header name must match with exactly this
            // case.
            auto value = at + 14;
            seen.user_agent = head.substr(value, head.find("\r\n", value) - value);
        }
        HttpReply reply{.status = 404, .reason = "Not Found", .body = "no such path"};
        {
            std::lock_guard lock(m_mutex);
            // The request is recorded before the reply is chosen, so a held request also counts
            // for wait_for_requests.
            m_requests.push_back(seen);
            if (auto found = m_routes.find(seen.path); found != m_routes.end())
                reply = found->second;
        }
        m_changed.notify_all();
        if (reply.held) {
            std::lock_guard lock(m_mutex);
            m_held.push_back(std::make_unique<boost::asio::ip::tcp::socket>(std::move(socket)));
            return;
        }
        send(socket, reply);
    }

    void send(boost::asio::ip::tcp::socket& socket, HttpReply const& reply)
    {
        boost::system::error_code error;
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        // With Connection: close and the shutdown at the end, closing the connection is what ends
        // the reply, including a truncated one.
        text += "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) + "\r\n";
        text += "Connection: close\r\n";
        for (auto const& [name, value] : reply.headers)
            text += name + ": " + value + "\r\n";
        text += "\r\n";
        if (reply.piece_size == 0) {
            text += reply.body;
            boost::asio::write(socket, boost::asio::buffer(text), error);
        } else {
            boost::asio::write(socket, boost::asio::buffer(text), error);
            // Pieces start at 0, piece_size, 2 * piece_size and so on; substr clips the last, so a
            // 10-byte body in 4-byte pieces sends 4, 4 and 2 bytes.
            for (std::size_t sent = 0; !error && sent < reply.body.size(); sent += reply.piece_size) {
                std::unique_lock lock(m_mutex);
                // There is no pause before the first piece; the wait returns true only when the
                // server is stopping, which abandons the rest of the body.
                if (sent > 0 && m_changed.wait_for(lock, reply.piece_interval, [this] { return m_stopping.load(); }))
                    return;
                // The lock is released before writing so a slow write does not stall other
                // connections or the destructor.
                lock.unlock();
                auto piece = std::string_view(reply.body).substr(sent, reply.piece_size);
                boost::asio::write(socket, boost::asio::buffer(piece), error);
            }
        }
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    }

    boost::asio::io_context m_context;
    boost::asio::ip::tcp::acceptor m_acceptor;
    // Atomic because serve() reads it without taking the mutex.
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::map<std::string, HttpReply> m_routes;
    mutable std::condition_variable m_changed;
    std::vector<SeenRequest> m_requests;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> m_held;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

// A listener whose queue is full, so a connection to it never completes: the kernel drops
// the handshake of every newcomer while one connection waits unaccepted.
class UnacceptingListener {
public:
    UnacceptingListener() : m_acceptor(m_context), m_waiting(m_context)
    {
        m_acceptor.open(boost::asio::ip::tcp::v4());
        m_acceptor.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
        m_acceptor.listen(0);
        m_waiting.connect(m_acceptor.local_endpoint());
    }

    std::string url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + path;
    }

private:
    boost::asio::io_context m_context;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_waiting;
};

} // namespace reeltwine::testing
