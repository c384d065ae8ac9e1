#include "Zqapi/os/posix/XpDriverPosix.h"

#include "platform/devices/SimCatalogue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Zqapi {

namespace {

// The driver requests the thread is in (a request may wait inside another's completion).
thread_local int t_driverRequests = 0;

struct DriverRequestScope {
    DriverRequestScope() noexcept { ++t_driverRequests; }
    ~DriverRequestScope() { --t_driverRequests; }
    DriverRequestScope(const DriverRequestScope&) = delete;
    DriverRequestScope& operator=(const DriverRequestScope&) = delete;
};

}  // namespace

bool XpInDriverRequest() noexcept
{
    return t_driverRequests > 0;
}

using Platform::Devices::SimDriverNodes;
using Platform::Devices::SimIoStatus;

namespace {

constexpr std::size_t kXpDriverMaxPath = 256;
// Synchronous requests carry this bit in their handle number, so that an abort of the handle's
// asynchronous requests leaves them alone.
constexpr std::uint64_t kXpDriverSyncBit = 1ull << 63;

std::uint64_t XpDriverNextHandleId()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

// A failed request's result; the driver's own code goes to driverError.
ZQAPI_RESULT XpDriverFailure(SimIoStatus status, bool overlapped, std::uint32_t* driverError)
{
    if ((status & 0x20000000u) != 0) {
        if (driverError != nullptr) *driverError = status;
        return XpMapDriverError(status);
    }
    if (status == ENOBUFS || status == ENOMEM) return ZQAPI_E_OUT_OF_RESOURCES;
    if (status == ECANCELED && overlapped) return ZQAPI_E_CANCELLED;
    return ZQAPI_E_COMMUNICATION;
}

}  // namespace

XpAsyncIoCtlPosix::XpAsyncIoCtlPosix()
{
    m_completion.Create(true);
    m_abort.Create(true);
}

XpAsyncIoCtlPosix::~XpAsyncIoCtlPosix()
{
    // A request deleted while pending must not leave the node writing to a closed descriptor.
    if (m_io) m_io->Complete(ECANCELED);
}

XpDriverPosix::XpDriverPosix(const XpDriverClass* driverClass) : m_class(driverClass), m_handleId(XpDriverNextHandleId())
{
}

XpDriverPosix::~XpDriverPosix() { Close(); }

void XpDriverPosix::Close()
{
    if (m_node) {
        // Closing a handle ends what it still has outstanding.
        m_node->Cancel(m_handleId);
        m_node->CloseHandle(m_handleId);
        m_node.reset();
    }
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_path.clear();
}

ZQAPI_RESULT XpDriverPosix::OpenNode(const std::string& path, bool overlapped, bool exclusive)
{
    m_path = path;
    m_overlapped = overlapped;
    if (auto node = SimDriverNodes::Instance().Find(path)) {
        if (!node->OpenHandle(m_handleId, exclusive)) return ZQAPI_E_NO_PERMISSION;
        m_node = std::move(node);
        return ZQAPI_OK;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ZQAPI_E_NO_PERMISSION;
    m_fd = fd;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::Open(const char* path, bool overlapped)
{
    Close();
    if (path == nullptr) return ZQAPI_E_INVALID_ARG;
    if (std::strlen(path) >= kXpDriverMaxPath) return ZQAPI_E_BUF_TOO_SMALL;
    return OpenNode(path, overlapped, false);
}

ZQAPI_RESULT XpDriverPosix::OpenByIndex(int index, bool overlapped, bool shared, const char* friendlyNamePrefix,
                                        std::string* pathOut)
{
    Close();
    // The simulated cards of a catalogue named by the environment appear before the first look.
    Platform::Devices::LoadEnvironmentCatalogueOnce();
    if (m_class == nullptr || m_class->m_InterfaceClass == nullptr) return ZQAPI_E_NOT_FOUND;
    const auto nodes = SimDriverNodes::Instance().List(m_class->m_InterfaceClass);
    if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) return ZQAPI_E_NOT_FOUND;
    const auto& node = nodes[static_cast<std::size_t>(index)];
    if (friendlyNamePrefix != nullptr && node->FriendlyName().rfind(friendlyNamePrefix, 0) != 0)
        return ZQAPI_E_NOT_FOUND;
    if (node->Path().size() >= kXpDriverMaxPath) return ZQAPI_E_BUF_TOO_SMALL;
    if (pathOut != nullptr) *pathOut = node->Path();
    m_path = node->Path();
    m_overlapped = overlapped;
    if (!node->OpenHandle(m_handleId, !shared)) {
        m_path.clear();
        return ZQAPI_E_NO_PERMISSION;
    }
    m_node = node;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::OpenSerial(const char* path)
{
    Close();
    if (path == nullptr) return ZQAPI_E_INVALID_ARG;
    if (std::strlen(path) >= kXpDriverMaxPath) return ZQAPI_E_BUF_TOO_SMALL;
    m_path = path;
    m_overlapped = false;
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ZQAPI_E_NO_PERMISSION;
    // Exclusive: no other handle of any process while this one is open (the lock binds every
    // user; the terminal's own exclusive mode binds all but the superuser).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return ZQAPI_E_NO_PERMISSION;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        close(fd);
        return ZQAPI_E_INTERNAL;
    }
    ioctl(fd, TIOCEXCL);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read returns at once with what has arrived.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        close(fd);
        return ZQAPI_E_INTERNAL;
    }
    // The data-terminal-ready and request-to-send lines on; a line without modem control (a
    // pseudo-terminal) has none to switch.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    // Back to blocking writes; reads still return at once through VMIN and VTIME.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::GetDevicePath(std::string& path)
{
    path = m_path;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::IoCtl(std::uint32_t code, const void* request, std::uint32_t requestLength, void* reply,
                                  std::uint32_t* replyLength, std::uint32_t* driverError)
{
    const DriverRequestScope inRequest;
    if (driverError != nullptr) *driverError = 0;
    if (!m_node) return ZQAPI_E_COMMUNICATION;
    if (request == nullptr) requestLength = 0;
    const std::uint32_t capacity = (reply != nullptr && replyLength != nullptr) ? *replyLength : 0;
    // The request's bytes go to the node where they lie, and the reply comes straight into the
    // caller's buffer (the node cuts it to the capacity).
    auto io = m_node->Submit(m_handleId | kXpDriverSyncBit, code, request, requestLength, capacity, -1,
                             capacity > 0 ? reply : nullptr);
    io->WaitDone();
    const SimIoStatus status = io->Status();
    if (status != 0) return XpDriverFailure(status, m_overlapped, driverError);
    const std::size_t got = capacity > 0 ? io->CopyReply(reply, capacity) : 0;
    if (replyLength != nullptr) *replyLength = static_cast<std::uint32_t>(got);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::IoCtlStart(IXpAsyncIoCtl* request)
{
    const DriverRequestScope inRequest;
    auto* r = static_cast<XpAsyncIoCtlPosix*>(request);
    if (r == nullptr) return ZQAPI_E_INVALID_ARG;
    if (!m_overlapped) return ZQAPI_E_INTERNAL;
    if (r->m_pending) return ZQAPI_E_STARTED;
    if (!r->m_completion.IsOpen() || !r->m_abort.IsOpen()) return ZQAPI_E_OUT_OF_RESOURCES;
    // An abort stays signalled until the request starts again, not for good: an abort of an
    // earlier round must not end this one (a request reused after a stop would otherwise be
    // cancelled at every later wait, and its watcher would spin).
    r->m_abort.Reset();
    r->m_completion.Reset();
    if (!m_node) {
        r->m_LastError = EBADF;
        return ZQAPI_E_COMMUNICATION;
    }
    auto io = m_node->Submit(m_handleId, r->m_IoCtlCode, r->m_in.data(), r->m_in.size(),
                             static_cast<std::uint32_t>(r->m_out.size()), r->m_completion.Fd());
    if (io->Done() && io->Status() != 0) {
        r->m_LastError = io->Status();
        r->m_completion.Reset();
        return XpDriverFailure(io->Status(), true, nullptr);
    }
    r->m_io = std::move(io);
    r->m_pending = true;
    return r->m_io->Done() ? ZQAPI_OK : ZQAPI_OK_PENDING;
}

ZQAPI_RESULT XpDriverPosix::IoCtlAbort(IXpAsyncIoCtl* request)
{
    auto* r = static_cast<XpAsyncIoCtlPosix*>(request);
    if (r == nullptr) return ZQAPI_E_INVALID_ARG;
    if (!r->m_pending) return ZQAPI_E_STARTED;
    r->m_abort.Set();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::IoCtlWaitAny(IXpAsyncIoCtl* const* requests, int count, int* index)
{
    const DriverRequestScope inRequest;
    if (requests == nullptr || index == nullptr || count < 1 || count > XP_MAX_WAIT_REQUESTS) return ZQAPI_E_INVALID_ARG;
    pollfd fds[2 * XP_MAX_WAIT_REQUESTS];
    for (int i = 0; i < count; ++i) {
        auto* r = static_cast<XpAsyncIoCtlPosix*>(requests[i]);
        if (r == nullptr) return ZQAPI_E_INVALID_ARG;
        if (!r->m_pending) return ZQAPI_E_STARTED;
        fds[2 * i] = {r->m_completion.Fd(), POLLIN, 0};
        fds[2 * i + 1] = {r->m_abort.Fd(), POLLIN, 0};
    }
    auto waitOn = [](pollfd* set, int n, int step) -> int {
        for (;;) {
            int got = poll(set, static_cast<nfds_t>(n), -1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return -1;
            for (int k = 0; k < n; k += step)
                if ((set[k].revents & POLLIN) != 0) return k;
            for (int k = 0; k < n; ++k)
                if (set[k].revents != 0 && (set[k].revents & POLLIN) == 0) return -1;
        }
    };
    int signalled = waitOn(fds, 2 * count, 1);
    if (signalled < 0) return ZQAPI_E_COMMUNICATION;
    int done = signalled / 2;
    if ((signalled & 1) != 0) {
        // An abort: cancel what the handle has outstanding and take the first to complete.
        if (m_node) m_node->Cancel(m_handleId);
        pollfd completions[XP_MAX_WAIT_REQUESTS];
        for (int i = 0; i < count; ++i) completions[i] = {fds[2 * i].fd, POLLIN, 0};
        done = waitOn(completions, count, 1);
        if (done < 0) return ZQAPI_E_COMMUNICATION;
    }
    auto* r = static_cast<XpAsyncIoCtlPosix*>(requests[done]);
    *index = done;
    r->m_pending = false;
    const std::size_t got = r->m_io->CopyReply(r->m_out.data(), r->m_out.size());
    // A failed or cancelled request: the reply holds only what was transferred.
    if (r->m_io->Status() != 0) r->m_out.resize(got);
    r->m_io.reset();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::IoCtlWait(IXpAsyncIoCtl* request)
{
    const DriverRequestScope inRequest;
    int index = 0;
    return IoCtlWaitAny(&request, 1, &index);
}

IXpDriver* XpDriverPosix::Duplicate(bool overlapped)
{
    auto* copy = new (std::nothrow) XpDriverPosix(m_class);
    if (copy == nullptr) return nullptr;
    copy->Open(m_path.c_str(), overlapped);
    return copy;
}

ZQAPI_RESULT XpDriverPosix::Read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead)
{
    if (bytesRead != nullptr) *bytesRead = 0;
    if (m_fd < 0 || (buffer == nullptr && length > 0)) return ZQAPI_E_INTERNAL;
    ssize_t n;
    do {
        n = read(m_fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN) return ZQAPI_OK;
        return ZQAPI_E_INTERNAL;
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<std::uint32_t>(n);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpDriverPosix::Write(const void* buffer, std::uint32_t length)
{
    if (m_fd < 0 || (buffer == nullptr && length > 0)) return ZQAPI_E_INTERNAL;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t left = length;
    while (left > 0) {
        ssize_t n = write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing would repeat for ever: it fails.
        if (n <= 0) return ZQAPI_E_INTERNAL;
        p += n;
        left -= static_cast<std::uint32_t>(n);
    }
    return ZQAPI_OK;
}

void XpDriverPosix::CopyDevicePath(char* buffer)
{
    if (buffer == nullptr) return;
    std::memset(buffer, 0, kXpDriverMaxPath);
    std::memcpy(buffer, m_path.data(), std::min(m_path.size(), kXpDriverMaxPath));
}

}  // namespace Zqapi
