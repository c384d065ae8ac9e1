#include "platform/devices/SimPipeServer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Devices {

std::string SimPipeDirectory()
{
    if (const char* d = std::getenv("ZQAPI_PIPE_DIR"); d != nullptr && d[0] != '\0') return d;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x != nullptr && x[0] != '\0') return std::string(x) + "/zqapi";
    return "/tmp/zqapi-" + std::to_string(getuid());
}

// A pipe's socket: the folder's entry of that name, or, where the name would not fit a socket
// address (a deep folder), the entry "~" and the 16 hex digits of the name's 64-bit FNV-1a hash,
// where every end of that pipe meets. Empty when even that does not fit.
std::string SimPipeSocketPath(const std::string& pipe)
{
    const std::string dir = SimPipeDirectory();
    std::string path = dir + "/" + pipe;
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : pipe) hash = (hash ^ c) * 0x100000001B3ull;
    static constexpr char kHex[] = "0123456789abcdef";
    path = dir + "/~";
    for (int shift = 60; shift >= 0; shift -= 4) path += kHex[(hash >> shift) & 0xF];
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

void SimPipePut32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

void SimPipePut64(std::vector<std::uint8_t>& b, std::size_t at, std::int64_t v)
{
    if (b.size() < at + 8) b.resize(at + 8, 0);
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

std::int32_t SimPipeGet32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    if (b.size() < at + 4) return 0;
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

bool SimPipeServer::StartServer(const std::string& pipe, int backlog)
{
    const std::string dir = SimPipeDirectory();
    mkdir(dir.c_str(), 0700);
    m_path = SimPipeSocketPath(pipe);
    sockaddr_un addr{};
    if (m_path.empty()) return false;
    unlink(m_path.c_str());
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    if (m_listen < 0 || m_stopFd < 0) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(m_path.c_str(), 0600) != 0 ||
        listen(m_listen, backlog) != 0)
        return false;
    Spawn([this] { AcceptLoop(); });
    return true;
}

void SimPipeServer::StopServer()
{
    m_stopping = true;
    if (m_stopFd >= 0) {
        const std::uint64_t one = 1;
        if (write(m_stopFd, &one, sizeof one) < 0) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
    }
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        if (threads.empty()) break;
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_fds) close(fd);
    m_fds.clear();
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_path.c_str());
    }
    m_listen = -1;
    if (m_stopFd >= 0) close(m_stopFd);
    m_stopFd = -1;
}

void SimPipeServer::Spawn(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.emplace_back(std::move(work));
}

void SimPipeServer::Track(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fds.push_back(fd);
}

void SimPipeServer::AcceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Track(fd);
        Spawn([this, fd] { Serve(fd); });
    }
}

void SimPipeServer::ServeFrames(int fd, const Answerer& answer)
{
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> chunk(1 << 20);
    while (!m_stopping) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
        for (;;) {
            if (data.size() < 2) break;
            std::size_t length = static_cast<std::size_t>(data[0] | (data[1] << 8));
            std::size_t head = 2;
            if (length == 0xFFFF) {
                if (data.size() < 8) break;
                length = static_cast<std::uint32_t>(SimPipeGet32(data, 4));
                head = 8;
            }
            if (data.size() < head + length) break;
            const std::vector<std::uint8_t> header(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head));
            const std::vector<std::uint8_t> body(data.begin() + static_cast<std::ptrdiff_t>(head),
                                                 data.begin() + static_cast<std::ptrdiff_t>(head + length));
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head + length));
            std::vector<std::uint8_t> reply;
            bool hugeLength = false;
            if (!answer(header, body, reply, hugeLength)) continue;
            std::vector<std::uint8_t> framed;
            if (hugeLength) {
                framed = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
            } else if (reply.size() < 0xFFFF) {
                framed = {static_cast<std::uint8_t>(reply.size()), static_cast<std::uint8_t>(reply.size() >> 8)};
            } else {
                framed = {0xFF, 0xFF, 0, 0};
                SimPipePut32(framed, 4, static_cast<std::int32_t>(reply.size()));
            }
            framed.insert(framed.end(), reply.begin(), reply.end());
            send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
        }
    }
}

int SimPipeServer::ConnectTo(const std::string& pipe)
{
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    Track(fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = SimPipeSocketPath(pipe);
    if (path.empty()) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    return fd;
}

}  // namespace Platform::Devices
