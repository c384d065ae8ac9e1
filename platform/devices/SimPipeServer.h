#pragma once
// The pipe end of a simulated device service: a local socket in the services' folder that takes
// connections, a thread per connection reading framed requests (a 16-bit little-endian length, or
// 0xFFFF and a 32-bit length at offset 4, then the body) and writing replies framed the same way,
// and a stop that ends every thread and closes every connection.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Devices {

// The folder of the services' pipes: $ZQAPI_PIPE_DIR, else $XDG_RUNTIME_DIR/zqapi, else
// /tmp/zqapi-UID.
std::string SimPipeDirectory();
// The socket of pipe `pipe` in that folder (a hashed name where the plain one would not fit);
// empty when no name fits.
std::string SimPipeSocketPath(const std::string& pipe);

// Little-endian fields of requests, replies and events; a write past the end grows the buffer, a
// read past it gives 0.
void SimPipePut32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v);
void SimPipePut64(std::vector<std::uint8_t>& b, std::size_t at, std::int64_t v);
std::int32_t SimPipeGet32(const std::vector<std::uint8_t>& b, std::size_t at);

class SimPipeServer {
public:
    SimPipeServer(const SimPipeServer&) = delete;
    SimPipeServer& operator=(const SimPipeServer&) = delete;

protected:
    SimPipeServer() = default;
    // The owner stops the server in its own destructor, while what its threads use still exists.
    virtual ~SimPipeServer() = default;

    // Binds the folder's socket `pipe` and starts taking connections; false when it cannot.
    bool StartServer(const std::string& pipe, int backlog);
    // Ends every connection and joins every thread, also those that threads start while they end
    // (a connection that connects back); the socket goes.
    void StopServer();

    // One connection, on a thread of its own, until the peer closes or the server stops.
    virtual void Serve(int fd) = 0;

    // The reply to a request (its frame header and body), false for none; `hugeLength` makes the
    // reply's header announce 0xFFFFFFFF bytes, as a faulty service would.
    using Answerer = std::function<bool(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& body,
                                        std::vector<std::uint8_t>& reply, bool& hugeLength)>;
    // Reads the requests of a connection and sends the replies, until the peer closes or the server
    // stops.
    void ServeFrames(int fd, const Answerer& answer);
    // A connection to another pipe of the folder (a client's event pipe); -1 when it cannot be made.
    // It is closed at the stop.
    int ConnectTo(const std::string& pipe);
    // Runs work on a thread the stop joins.
    void Spawn(std::function<void()> work);
    // Becomes readable when the server stops: threads that wait poll it.
    int StopFd() const { return m_stopFd; }
    bool Stopping() const { return m_stopping; }

private:
    void AcceptLoop();
    void Track(int fd);

    std::string m_path;
    int m_listen = -1;
    int m_stopFd = -1;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

}  // namespace Platform::Devices
