#pragma once
// Pipes on Linux: Unix-domain sequenced-packet sockets, named after their pipes in the user's
// runtime directory (mode 0700, sockets 0600). Each end accepts only a peer of the user's own
// uid or of the service uid set in $ZQAPI_SERVICE_UID.

#include "Zqapi/os/IXpPipe.h"
#include "Zqapi/os/posix/XpEventPosix.h"

#include <atomic>
#include <string>
#include <vector>

namespace Zqapi {

// The socket path of a pipe: its key in the runtime directory, or a hash of the key where the
// directory leaves no room for it; false when the name is empty or the directory is too deep.
bool XpPipeSocketPath(const char* name, std::string& path);
// Whether the peer of a connected local socket is the user or the configured service uid.
bool XpPipePeerAllowed(int fd);

class XpPipeConnectionPosix final : public IXpPipeConnection {
public:
    XpPipeConnectionPosix() = default;
    // A server end over an accepted socket.
    explicit XpPipeConnectionPosix(int acceptedFd) : m_fd(acceptedFd), m_serverEnd(true) {}
    ~XpPipeConnectionPosix() override { Close(); }

    ZQAPI_RESULT Init() override;
    ZQAPI_RESULT Connect(const char* name) override;
    ZQAPI_RESULT Purge() override;
    ZQAPI_RESULT Write(const void* buffer, std::uint32_t length, XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT Read(void* buffer, std::uint32_t length, XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT Cancel() override;
    ZQAPI_RESULT ClearCancel() override;
    void Close() override;
    bool IsReady() override { return true; }
    int NativeHandle() const override { return m_fd; }

private:
    // 0 ready, 1 timed out, 2 cancelled, 3 failed.
    int WaitFor(short events, XpTimeoutMs timeoutMs);

    int m_fd = -1;
    XpEventFd m_cancel;
    std::atomic<bool> m_cancelled{false};  // set by Cancel from another thread
    bool m_serverEnd = false;
    // The rest of a message that a short read left.
    std::vector<std::uint8_t> m_message;
    std::size_t m_messagePos = 0;
};

class XpPipeListenerPosix final : public IXpPipeListener {
public:
    ~XpPipeListenerPosix() override;

    ZQAPI_RESULT Create(const char* name) override;
    ZQAPI_RESULT Accept(IXpPipeConnection** connection) override;
    ZQAPI_RESULT WaitListening() override;
    ZQAPI_RESULT Cancel() override;

private:
    ZQAPI_RESULT StartListening();

    bool m_created = false;
    std::string m_path;
    int m_fd = -1;
    XpEventFd m_cancel;     // auto-reset
    XpEventFd m_listening;  // manual-reset, set once and kept
};

}  // namespace Zqapi
