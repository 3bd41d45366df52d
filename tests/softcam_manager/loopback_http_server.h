#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <map>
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
// one connection at a time, on its own thread.
class LoopbackHttpServer {
public:
    LoopbackHttpServer()
        : m_acceptor(m_context, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          m_thread([this] { serve(); })
    {
    }
    ~LoopbackHttpServer()
    {
        m_stopping = true;
        boost::system::error_code ignored;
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

private:
    void serve()
    {
        while (!m_stopping) {
            boost::asio::ip::tcp::socket socket(m_context);
            boost::system::error_code error;
            m_acceptor.accept(socket, error);
            if (error || m_stopping)
                continue;
            answer(socket);
        }
    }

    void answer(boost::asio::ip::tcp::socket& socket)
    {
        boost::system::error_code error;
        boost::asio::streambuf buffer;
        boost::asio::read_until(socket, buffer, "\r\n\r\n", error);
        if (error)
            return;
        std::string head(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
        auto path_start = head.find(' ') + 1;
        SeenRequest seen{.path = head.substr(path_start, head.find(' ', path_start) - path_start)};
        if (auto at = head.find("\r\nUser-Agent: "); at != std::string::npos) {
            auto value = at + 14;
            seen.user_agent = head.substr(value, head.find("\r\n", value) - value);
        }
        HttpReply reply{.status = 404, .reason = "Not Found", .body = "no such path"};
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(seen);
            if (auto found = m_routes.find(seen.path); found != m_routes.end())
                reply = found->second;
        }
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        text += "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) + "\r\n";
        text += "Connection: close\r\n";
        for (auto const& [name, value] : reply.headers)
            text += name + ": " + value + "\r\n";
        text += "\r\n" + reply.body;
        boost::asio::write(socket, boost::asio::buffer(text), error);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    }

    boost::asio::io_context m_context;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::map<std::string, HttpReply> m_routes;
    std::vector<SeenRequest> m_requests;
    std::thread m_thread;
};

} // namespace reeltwine::testing
