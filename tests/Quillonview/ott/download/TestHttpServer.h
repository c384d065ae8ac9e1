/*
 * Answers HTTP requests over real loopback sockets with bytes chosen by the test. The constructor
 * opens the listening socket and starts an accept thread, which gives each connection a thread of
 * its own; that thread reads one request head, records it, asks the handler for a reply, sends it
 * and closes. The threads share a stop flag, looked at about every 20 ms while they wait, and a
 * mutex-guarded list of request heads. The destructor raises the flag and joins the accept thread
 * before the connection threads. Free functions build a reply and take a recorded head apart.
 */
#pragma once
// A small HTTP/1.1 server on a free 127.0.0.1 port for the download tests: each request's head
// is recorded and answered by the test's handler with raw bytes, or held open without an answer
// (a stalled server) until the server stops.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QvTest {

struct HttpReply {
    std::string raw;     // status line, headers and body as sent
    bool stall = false;  // send nothing, keep the connection open
};

// Extra headers must be whole lines, each ending in CRLF, because the blank line that ends the
// head follows them directly. "Connection: close" matches the server, which answers one request
// per connection.
inline HttpReply MakeReply(int status, const std::string& reason, const std::string& body,
                           const std::string& extraHeaders = "")
{
    HttpReply r;
    r.raw = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    return r;
}

class TestHttpServer {
public:
    using Handler = std::function<HttpReply(const std::string& requestHead)>;

    // The handler runs on the connection threads, possibly on several at once, so state it shares
    // needs its own synchronisation.
    explicit TestHttpServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, so tests running side by side do not collide;
        // getsockname below reads the choice back.
        addr.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_listen, 16);
        // Started last, when the socket is listening and the port is known.
        m_thread = std::thread([this] { AcceptLoop(); });
    }

    ~TestHttpServer()
    {
        m_stop = true;
        // The accept thread appends to m_connections, so it has to be gone before the loop below
        // walks that vector.
        m_thread.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listen);
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms limit brings the loop back to m_stop; a blocking accept would keep the
            // destructor's join waiting for one more client.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd)
    {
        std::string head;
        char buffer[4096];
        // A head may arrive in several pieces, so the blank line is searched in everything
        // gathered so far and not just in the latest piece.
        while (!m_stop && head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed its side. Whatever has arrived by then is still recorded
            // and answered.
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (!head.empty()) {
            {
                // Recorded before the handler is asked, so a client that has its reply finds its
                // request in Requests().
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(head);
            }
            // Called with the mutex released, so a handler may itself call Requests().
            const HttpReply reply = m_handler(head);
            if (reply.stall) {
                while (!m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                std::size_t sent = 0;
                // send may take only part of the data, so the loop goes on from the first unsent
                // byte.
                while (sent < reply.raw.size()) {
                    // MSG_NOSIGNAL turns a write to a connection the client has closed into an
                    // error return; without it SIGPIPE would end the test process.
                    const ssize_t n = ::send(fd, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
        }
        ::close(fd);
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;  // touched by the accept thread only until it ends
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// The value of a request header (name matched without regard to case), or "" when absent.
inline std::string HeaderValue(const std::string& head, const std::string& name)
{
    // Lower-casing keeps the length, so an offset found in this copy is valid in `head`, from
    // which the value is taken with its case intact.
    std::string lowerHead = head;
    for (char& c : lowerHead)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The leading CRLF ties the match to the start of a header line: "Range" does not match inside
    // "Content-Range", nor anywhere in the request line.
    std::string key = "\r\n" + name + ":";
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lowerHead.find(key);
    if (at == std::string::npos)
        return "";
    std::size_t begin = at + key.size();
    while (begin < head.size() && head[begin] == ' ')
        ++begin;
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

// The request target of the request line.
inline std::string RequestPath(const std::string& head)
{
    // For "GET /a.mp4 HTTP/1.1" the spaces are at 3 and 10, which gives the six characters from 4
    // on: "/a.mp4".
    const std::size_t first = head.find(' ');
    const std::size_t second = head.find(' ', first + 1);
    return head.substr(first + 1, second - first - 1);
}

}  // namespace QvTest
