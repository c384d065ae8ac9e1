#include "Quillonview/inputs/IpInputChannel.h"

#include "Quillonview/inputs/IpHeaders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool IsMulticast(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 28) == 0xE;
}

bool IsLoopback(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 24) == 127;
}

void LogSocketError(const char* operation, int err)
{
    std::printf("%s\n", SocketErrorText(operation, WsaErrorFromErrno(err)).c_str());
    std::fflush(stdout);
}

// A wait slice short enough that adding or removing a source never waits long for the mutex.
constexpr int kPollSliceMs = 20;

}  // namespace

IpInputChannel::IpInputChannel(uint32_t localInterface, int rawProtocol)
    : m_localInterface(localInterface), m_rawProtocol(rawProtocol)
{
}

IpInputChannel::~IpInputChannel()
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, record] : m_sockets) {
        Leave(*record, key.destinationAddress);
        record->socket.Close();
    }
    m_sockets.clear();
}

// ---- sources -------------------------------------------------------------------------------

bool IpInputChannel::AddSource(const IpSourceKey& key)
{
    std::lock_guard lock(m_mutex);
    if (m_sockets.count(key) != 0)
        return false;
    auto& record = m_sockets[key];
    record = std::make_unique<SocketRecord>();
    bool opened;
    if (key.port != 0) {
        opened = record->socket.Open(IpSocket::kTypeDatagram, IPPROTO_UDP);
    } else {
        opened = record->socket.Open(IpSocket::kTypeRaw, m_rawProtocol);
        if (!opened) {
            // The usual cause, said plainly beside the socket error above it.
            std::printf("A raw IP socket of protocol %d could not be opened: it needs root or the CAP_NET_RAW "
                        "capability. This source receives nothing.\n",
                        m_rawProtocol);
            std::fflush(stdout);
        }
    }
    // The configuration steps do nothing on a socket that did not open.
    ConfigureSocket(*record, key.destinationAddress, key.port);
    return opened;
}

void IpInputChannel::RemoveSource(const IpSourceKey& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sockets.find(key);
    if (it == m_sockets.end())
        return;
    Leave(*it->second, key.destinationAddress);
    it->second->socket.Close();
    m_sockets.erase(it);
    // What is left of a batch may be this source's; it goes with it.
    m_batchCount = 0;
    m_batchNext = 0;
    m_nextSocket = 0;
}

void IpInputChannel::ConfigureSocket(SocketRecord& record, uint32_t destination, uint16_t port)
{
    IpSocket& socket = record.socket;
    if (!socket.IsOpen())
        return;
    // Each step logs its own failure and the next one runs regardless.
    const int bufferBytes = kReceiveBufferBytes;
    socket.SetOption(SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    timeval timeout{0, kReceiveTimeoutMs * 1000};
    socket.SetOption(SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    socket.SetOption(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    // A multicast socket is bound to its group, so that datagrams of other groups on the same
    // port stay out; a loopback source binds its own address; anything else the chosen interface.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (IsMulticast(destination) || IsLoopback(destination))
        local.sin_addr.s_addr = destination;
    else
        local.sin_addr.s_addr = m_localInterface;
    if (::bind(socket.Handle(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        LogSocketError("bind", errno);

    // Without this the system hands a socket bound to any address the datagrams of every group
    // that any socket of the host joined on its port; the rebuilt header would then name the
    // key's destination for a datagram sent elsewhere.
    const int off = 0;
    socket.SetOption(IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);

    // The group is joined for every source; for a unicast destination the join fails and its
    // line is logged, and nothing is left to leave.
    ip_mreq join{};
    join.imr_multiaddr.s_addr = destination;
    join.imr_interface.s_addr = m_localInterface;
    record.joined = socket.SetOption(IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
}

void IpInputChannel::Leave(SocketRecord& record, uint32_t destination)
{
    if (!record.joined)
        return;
    ip_mreq leave{};
    leave.imr_multiaddr.s_addr = destination;
    leave.imr_interface.s_addr = m_localInterface;
    record.socket.SetOption(IPPROTO_IP, IP_DROP_MEMBERSHIP, &leave, sizeof leave);
    record.joined = false;
}

// ---- reception -----------------------------------------------------------------------------

bool IpInputChannel::IsDataAvailable()
{
    std::lock_guard lock(m_mutex);
    if (m_batchNext < m_batchCount)
        return true;
    for (auto& [key, record] : m_sockets) {
        if (!record->socket.IsOpen()) {
            LogSocketError("select", EBADF);
            continue;
        }
        pollfd pfd{record->socket.Handle(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, 0);
        if (ready < 0) {
            LogSocketError("select", errno);
            continue;
        }
        if (ready > 0 && (pfd.revents & POLLIN) != 0)
            return true;
    }
    return false;
}

bool IpInputChannel::WaitForData(uint32_t timeoutMs)
{
    using namespace std::chrono;
    {
        std::lock_guard lock(m_mutex);
        if (m_batchNext < m_batchCount)
            return true;
    }
    // While a stream flows, the reader sleeps a little and then takes what came meanwhile in
    // batches: a wake-up per few milliseconds instead of one per datagram. The socket's buffer
    // holds far more than the pause.
    if (m_flowing.exchange(false, std::memory_order_relaxed)) {
        const uint32_t pause = std::min<uint32_t>(timeoutMs, m_pauseMs.load(std::memory_order_relaxed));
        std::this_thread::sleep_for(milliseconds(pause));
        timeoutMs -= pause;
        AdjustPause(pause);
    }
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    std::vector<pollfd> fds;
    for (;;) {
        const long long left = std::max<long long>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        const int slice = static_cast<int>(std::min<long long>(left, kPollSliceMs));
        bool idle = true;
        {
            // Waiting under the mutex keeps the descriptors valid; the slice bounds how long a
            // caller that adds or removes a source waits for it.
            std::lock_guard lock(m_mutex);
            if (m_batchNext < m_batchCount)
                return true;
            fds.clear();
            for (auto& [key, record] : m_sockets) {
                if (record->socket.IsOpen())
                    fds.push_back(pollfd{record->socket.Handle(), POLLIN, 0});
            }
            if (!fds.empty()) {
                const int ready = ::poll(fds.data(), fds.size(), slice);
                for (const pollfd& p : fds) {
                    if ((p.revents & POLLIN) != 0)
                        return true;
                }
                // Only a poll that slept counts as waiting; an error state wakes it at once.
                idle = ready != 0;
            }
        }
        if (left == 0)
            return false;
        if (idle)
            std::this_thread::sleep_for(milliseconds(std::max(1, fds.empty() ? slice : 1)));
    }
}

uint32_t IpInputChannel::NextCoalescePause(uint32_t currentMs, uint32_t sleptMs, double fill)
{
    if (fill < 0)
        return currentMs;
    if (fill > 0.5)
        return std::max(kCoalesceMinMs, std::min(currentMs, sleptMs) / 2);
    if (fill < 0.25 && sleptMs >= currentMs)
        return std::min(kCoalesceMaxMs, currentMs + 1);
    return currentMs;
}

void IpInputChannel::AdjustPause(uint32_t sleptMs)
{
    double fill = -1.0;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, record] : m_sockets)
            fill = std::max(fill, record->socket.ReceiveQueueFill());
    }
    m_pauseMs.store(NextCoalescePause(m_pauseMs.load(std::memory_order_relaxed), sleptMs, fill),
                    std::memory_order_relaxed);
}

bool IpInputChannel::ReadPacket(std::vector<uint8_t>& out)
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::lock_guard lock(m_mutex);
    bool found = NextFromBatch(out, data, size);
    // A batch of datagrams that no key matches is spent; the next fill may bring one that does.
    while (!found && FillBatch())
        found = NextFromBatch(out, data, size);
    if (!found) {
        out.clear();
        return false;
    }
    if (data != out.data())
        out.assign(data, data + size);
    return true;
}

bool IpInputChannel::ReadPacketView(const uint8_t*& data, size_t& size)
{
    std::lock_guard lock(m_mutex);
    if (NextFromBatch(m_matched, data, size))
        return true;
    while (FillBatch()) {
        if (NextFromBatch(m_matched, data, size))
            return true;
    }
    return false;
}

bool IpInputChannel::FillBatch()
{
    m_batchCount = 0;
    m_batchNext = 0;
    if (m_sockets.empty())
        return false;
    if (m_batch.empty()) {
        m_batch.resize(kBatch * kBufferSize);
        m_batchVectorOffset = kBufferSize;   // no offset yet: the vectors are set below
        for (size_t i = 0; i < kBatch; ++i) {
            m_batchMessages[i].msg_hdr.msg_iov = &m_batchVectors[i];
            m_batchMessages[i].msg_hdr.msg_iovlen = 1;
        }
    }
    // One pass over the sockets, starting after the one that gave the last batch.
    const size_t count = m_sockets.size();
    for (size_t visited = 0; visited < count; ++visited) {
        const size_t index = (m_nextSocket + visited) % count;
        auto it = std::next(m_sockets.begin(), static_cast<std::ptrdiff_t>(index));
        IpSocket& socket = it->second->socket;
        if (!socket.IsOpen())
            continue;
        const bool datagram = socket.Type() == IpSocket::kTypeDatagram;
        const size_t offset = datagram ? kSyntheticHeader : 0;
        if (offset != m_batchVectorOffset) {
            for (size_t i = 0; i < kBatch; ++i) {
                m_batchVectors[i].iov_base = m_batch.data() + i * kBufferSize + offset;
                m_batchVectors[i].iov_len = kBufferSize - offset;
            }
            m_batchVectorOffset = offset;
        }
        // The sender is asked for only where it is used: the rebuilt headers name it, and a key
        // with a source compares it. Each asks the system for one more copy per datagram.
        const bool wantsSender = !datagram || !it->first.MatchesBoundDatagrams() || it->first.BoundDatagramsNeedSender();
        for (size_t i = 0; i < kBatch; ++i) {
            msghdr& header = m_batchMessages[i].msg_hdr;
            header.msg_name = wantsSender ? &m_batchSenders[i] : nullptr;
            header.msg_namelen = wantsSender ? sizeof m_batchSenders[i] : 0;
            header.msg_flags = 0;
            m_batchMessages[i].msg_len = 0;
        }
        const int got = socket.ReceiveBatch(m_batchMessages, static_cast<unsigned>(kBatch));
        if (got <= 0)
            continue;
        for (int i = 0; i < got; ++i)
            m_batchLengths[i] = m_batchMessages[i].msg_len;
        m_batchCount = static_cast<size_t>(got);
        m_flowing.store(true, std::memory_order_relaxed);
        m_batchKey = it->first;
        m_batchType = socket.Type();
        m_nextSocket = (index + 1) % count;
        return true;
    }
    return false;
}

bool IpInputChannel::NextFromBatch(std::vector<uint8_t>& scratch, const uint8_t*& data, size_t& size)
{
    while (m_batchNext < m_batchCount) {
        const size_t i = m_batchNext++;
        const size_t length = m_batchLengths[i];
        if (length == 0)
            continue;
        uint8_t* slot = m_batch.data() + i * kBufferSize;
        const bool datagram = m_batchType == IpSocket::kTypeDatagram;
        const size_t offset = datagram ? kSyntheticHeader : 0;
        if (datagram && m_batchKey.MatchesBoundDatagrams()) {
            // The payload goes out where it lies, without the headers being written and read back.
            if (!m_batchKey.MatchesBoundSender(m_batchSenders[i].sin_addr.s_addr))
                continue;
            data = slot + offset;
            size = length;
            return true;
        }
        if (datagram) {
            // The matcher and the DEPI handler read IPv4 packets: rebuild the headers the socket
            // took off, with the sender and the key's destination.
            const sockaddr_in& sender = m_batchSenders[i];
            Ipv4Header ip;
            ip.version = 4;
            ip.ihl = 5;
            ip.totalLength = static_cast<uint16_t>(length + kSyntheticHeader);
            ip.protocol = IPPROTO_UDP;
            ip.sourceAddress = ntohl(sender.sin_addr.s_addr);
            ip.destinationAddress = ntohl(m_batchKey.destinationAddress);
            UdpHeader udp;
            udp.sourcePort = ntohs(sender.sin_port);
            udp.destinationPort = m_batchKey.port;
            // The UDP length is the datagram's, not 0: the ATSC 3.0 analysis, which reads these
            // packets too, takes the payload's end from it and drops a length below 8.
            udp.length = static_cast<uint16_t>(length + 8);
            m_header.clear();
            WriteIpv4Header(m_header, ip);
            WriteUdpHeader(m_header, udp);
            std::copy(m_header.begin(), m_header.end(), slot);
        }
        if (m_batchKey.Match(slot, offset + length, scratch)) {
            data = scratch.data();
            size = scratch.size();
            return true;
        }
    }
    return false;
}
