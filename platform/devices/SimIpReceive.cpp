// The IP ports of a simulated classic card: real datagrams on the host interface with the port's
// MAC, written into the FIFO that the device library shares with the driver.

#include "platform/devices/SimReceive.h"

#include "platform/devices/SimCardState.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Platform::Devices {

namespace {

template <typename T>
bool SimIpTake(const std::vector<std::uint8_t>& in, std::size_t at, T& value)
{
    if (in.size() < at + sizeof(T)) return false;
    std::memcpy(&value, in.data() + at, sizeof(T));
    return true;
}

template <typename T>
std::vector<std::uint8_t> SimIpReply(const T& value)
{
    std::vector<std::uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

}  // namespace

class SimIpRxPort {
public:
    // `next`: the card's next port, whose interface carries the second stream of a pair (or null).
    SimIpRxPort(const SimPortConfig& config, const SimPortConfig* next)
        : m_mac(config.m_Mac), m_hasMac(config.m_HasMac), m_mac2(next != nullptr ? next->m_Mac : m_mac),
          m_hasMac2(next != nullptr && next->m_HasMac)
    {
    }
    ~SimIpRxPort() { Stop(); }

    void Answer(const std::shared_ptr<SimIoRequest>& io)
    {
        const auto& in = io->Request();
        std::int32_t value = 0;
        const bool hasValue = SimIpTake(in, 4, value);
        switch (io->Code()) {
        case kSimReqIpRxOpen: {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_open) {
                io->Complete(kSimErrInUse);
                return;
            }
            m_open = true;
            std::int32_t channel = 0;
            SimIpTake(in, 0, channel);
            io->Complete(0, SimIpReply(channel));
            return;
        }
        default: break;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_open) {
                io->Complete(kSimErrInvalidArg);
                return;
            }
        }
        switch (io->Code()) {
        case kSimReqIpRxClose:
            Stop();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_open = false;
                m_fifo = nullptr;
                m_parsSet = false;
                m_control = 0;
            }
            io->Complete(0);
            return;
        case kSimReqIpRxSetIpPars: {
            SimWireIpRxPars p{};
            if (!SimIpTake(in, 4, p) || p.m_NumSrc < 0 || p.m_NumSrc > 256 || p.m_NumSrc2 < 0 || p.m_NumSrc2 > 256 ||
                in.size() != 4 + sizeof p + static_cast<std::size_t>(p.m_NumSrc + p.m_NumSrc2) * sizeof(SimWireIpSrc))
                break;
            if (p.m_Mode == 2 && !m_hasMac2) {
                io->Complete(kSimErrNotSupported);  // no next port to pair with
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_control == 1) {
                io->Complete(kSimErrInUse);
                return;
            }
            m_pars = p;
            m_sources[0].assign(static_cast<std::size_t>(p.m_NumSrc), SimWireIpSrc{});
            m_sources[1].assign(static_cast<std::size_t>(p.m_NumSrc2), SimWireIpSrc{});
            const std::uint8_t* at = in.data() + 4 + sizeof p;
            for (auto& list : m_sources) {
                if (!list.empty()) std::memcpy(list.data(), at, list.size() * sizeof(SimWireIpSrc));
                at += list.size() * sizeof(SimWireIpSrc);
            }
            m_parsSet = true;
            m_stats = Stats{};
            io->Complete(0);
            return;
        }
        case kSimReqIpRxGetIpStat: {
            std::uint32_t v[52] = {};
            std::lock_guard<std::mutex> lock(m_mutex);
            v[0] = m_stats.m_Total;
            v[1] = m_stats.m_Lost;  // nothing is repaired here: every missing datagram is lost
            v[2] = m_stats.m_Lost;
            io->Complete(0, SimIpReply(v));
            return;
        }
        case kSimReqIpRxGetIpPars: {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::int32_t v[5] = {m_pars.m_FecNumCols, m_pars.m_FecNumRows, m_pars.m_NumTpPerIp, m_pars.m_Protocol,
                                       m_pars.m_VidStd};
            io->Complete(0, SimIpReply(v));
            return;
        }
        case kSimReqIpRxSetRxMode: {
            if (!hasValue) break;
            const std::int32_t fmt = value & 0x1F;
            // SDI frame modes are taken, but no SDI arrives here (no SDI over IP).
            const bool sdi = (value & 0x1F00) == 0x1100 && (value & ~(0x1F00 | 0x4000 | 0x20000 | 0x3000000)) == 0;
            if (!sdi && ((value & ~0x1F) != 0 || (fmt != 17 && fmt != 18 && fmt != 19 && fmt != 20 && fmt != 25))) {
                io->Complete(kSimErrNotSupported);  // no further formats here
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mode = value;
            io->Complete(0);
            return;
        }
        case kSimReqIpRxSetRxControl:
            if (!hasValue || (value != 0 && value != 1)) break;
            if (value == 0) {
                Stop();
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_parsSet) {
                    io->Complete(kSimErrNotInitialised);
                    return;
                }
                Start();
            }
            io->Complete(0);
            return;
        case kSimReqIpRxGetFlags: {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::int32_t v[2] = {m_overflowStatus ? 2 : 0, m_overflowLatched ? 2 : 0};
            io->Complete(0, SimIpReply(v));
            return;
        }
        case kSimReqIpRxClearFlags: {
            if (!hasValue) break;
            std::lock_guard<std::mutex> lock(m_mutex);
            if ((value & 2) != 0) m_overflowLatched = false;
            io->Complete(0);
            return;
        }
        case kSimReqIpRxGetStatus: {
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool recent = m_lastPacket.time_since_epoch().count() != 0 &&
                                std::chrono::steady_clock::now() - m_lastPacket < std::chrono::seconds(1);
            const std::int32_t v[2] = {recent ? m_sizeCode : 0, recent ? 1 : 0};
            io->Complete(0, SimIpReply(v));
            return;
        }
        case kSimReqIpRxGetTsRate: {
            std::lock_guard<std::mutex> lock(m_mutex);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            const auto rate = m_control == 1 && seconds > 0 ? static_cast<std::int32_t>(m_bytes * 8 / seconds) : 0;
            io->Complete(0, SimIpReply(rate));
            return;
        }
        case kSimReqIpRxReset: {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_fifo != nullptr) {
                // The driver empties the FIFO: its write offset goes back to the reader's.
                __atomic_store_n(&m_fifo[1], __atomic_load_n(&m_fifo[0], __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
            }
            m_overflowStatus = m_overflowLatched = false;
            m_stats = Stats{};
            io->Complete(0);
            return;
        }
        case kSimReqIpRxSetBufferPars: {
            std::int32_t v[5] = {};
            if (!SimIpTake(in, 4, v) || v[0] <= 256) break;
            std::lock_guard<std::mutex> lock(m_mutex);
            std::memcpy(m_bufferPars, v, sizeof v);
            io->Complete(0);
            return;
        }
        case kSimReqSharedBufferMap: {
            std::int32_t size = 0;
            std::uint64_t address = 0;
            if (!SimIpTake(in, 4, size) || !SimIpTake(in, 8, address) || size < 12 + 256 || address == 0 ||
                address % 4 != 0)
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fifo = reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(address));
            m_fifoBytes = size;
            io->Complete(0);
            return;
        }
        case kSimReqSharedBufferRelease: {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fifo = nullptr;  // never touched again once this request completes
            io->Complete(0);
            return;
        }
        default: io->Complete(kSimErrNotSupported); return;
        }
        io->Complete(kSimErrInvalidArg);
    }

private:
    static constexpr std::uint32_t kSimErrNotInitialised = 0xE0000008u;

    // Under m_mutex.
    void Start()
    {
        if (m_control == 1) return;
        m_control = 1;
        m_stop = false;
        m_bytes = 0;
        m_started = std::chrono::steady_clock::now();
        // The sockets are bound before the request completes: from then on the card receives.
        const bool ipv6 = (m_pars.m_Flags & 1) != 0;
        int sockets[2] = {-1, -1};
        if (m_hasMac) sockets[0] = OpenPath(m_mac, ipv6, m_pars.m_Port);
        if (m_pars.m_Mode == 2 && m_hasMac2) sockets[1] = OpenPath(m_mac2, ipv6, m_pars.m_Port2);
        m_thread = std::thread([this, sockets] { Body(sockets[0], sockets[1]); });
    }

    void Stop()
    {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_control = 0;
            m_stop = true;
            t.swap(m_thread);
        }
        if (t.joinable()) t.join();
    }

    // A socket on the interface with the MAC for the port; -1 when there is none.
    static int OpenPath(const std::array<std::uint8_t, 6>& mac, bool ipv6, std::uint16_t port)
    {
        std::string name;
        bool running = false;
        if (!SimHostInterface(mac, name, running)) return -1;
        const int s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        if (s < 0) return -1;
        const int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size()));
        setsockopt(s, ipv6 ? IPPROTO_IPV6 : IPPROTO_IP, ipv6 ? IPV6_RECVPKTINFO : IP_PKTINFO, &one, sizeof one);
        int bound = -1;
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        if (bound != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    // The receiver: one socket per path (two for a pair), read in turn, one datagram from each
    // path that has one, so that the copies of a pair arrive side by side. RTP datagrams go
    // through the resequencer; plain UDP datagrams of the first path go straight to the FIFO
    // (without sequence numbers the copies of a pair cannot be merged, so a pair's second path
    // carries RTP only).
    void Body(int first, int second)
    {
        SimWireIpRxPars pars{};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pars = m_pars;
        }
        const bool ipv6 = (pars.m_Flags & 1) != 0;
        const bool pair = pars.m_Mode == 2;
        int sockets[2] = {first, second};
        const int paths = pair ? 2 : 1;
        Resequencer order;
        std::vector<std::uint8_t> datagram(65536);
        while ((sockets[0] >= 0 || sockets[1] >= 0) && !m_stop.load()) {
            pollfd p[2] = {{sockets[0], POLLIN, 0}, {sockets[1], POLLIN, 0}};
            const int ready = poll(p, static_cast<nfds_t>(paths), 50);
            if (ready <= 0) {
                // Quiet for a while: what waits for a gap to fill goes out, the gap is lost.
                Flush(order);
                continue;
            }
            for (int path = 0; path < paths; ++path) {
                if ((p[path].revents & POLLIN) == 0) continue;
                sockaddr_storage from{};
                iovec v{datagram.data(), datagram.size()};
                alignas(cmsghdr) char control[256];
                msghdr m{};
                m.msg_name = &from;
                m.msg_namelen = sizeof from;
                m.msg_iov = &v;
                m.msg_iovlen = 1;
                m.msg_control = control;
                m.msg_controllen = sizeof control;
                const ssize_t n = recvmsg(sockets[path], &m, 0);
                if (n <= 0) continue;
                // Only datagrams for the path's destination, from a source of its list.
                std::uint8_t destination[16] = {};
                for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                    if (!ipv6 && c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                        std::memcpy(destination, &reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_addr, 4);
                    if (ipv6 && c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
                        std::memcpy(destination, &reinterpret_cast<const in6_pktinfo*>(CMSG_DATA(c))->ipi6_addr, 16);
                }
                const std::uint8_t* wanted = path == 0 ? pars.m_Ip : pars.m_Ip2;
                if (std::memcmp(destination, wanted, ipv6 ? 16 : 4) != 0 && !AllZero(wanted, ipv6 ? 16 : 4)) continue;
                if (!SourceAllowed(path, from, ipv6)) continue;
                Arrive(order, path, datagram.data(), static_cast<std::size_t>(n));
            }
        }
        for (int s : sockets)
            if (s >= 0) close(s);
    }

    // ---- Resequencing: the receiver's RTP order, across the paths of a pair -----------------
    // Datagrams are held until the one before them came, at most kWindow of them; when more wait,
    // or nothing arrives for a while, the gap is given up and counted lost. A datagram whose place
    // has passed (late, or the copy of one already taken) is dropped.
    struct Resequencer {
        bool m_Started = false;
        std::int64_t m_Next = 0;  // the extended sequence number due
        std::map<std::int64_t, std::vector<std::uint8_t>> m_Held;
    };
    static constexpr std::size_t kWindow = 8;

    // The RTP header's length, 0 for a datagram that is no RTP of the transport stream.
    static std::size_t RtpHeader(const std::uint8_t* d, std::size_t len)
    {
        if (len < 12 || (d[0] & 0xC0) != 0x80 || (d[1] & 0x7F) != 33) return 0;
        std::size_t h = 12 + 4 * static_cast<std::size_t>(d[0] & 0x0F);
        if (h <= len && (d[0] & 0x10) != 0)
            h = h + 4 <= len ? h + 4 + 4 * ((static_cast<std::size_t>(d[h + 2]) << 8) | d[h + 3]) : len + 1;
        return h < len && ((len - h) % 188 == 0 || (len - h) % 204 == 0) ? h : 0;
    }

    void Arrive(Resequencer& order, int path, const std::uint8_t* d, std::size_t len)
    {
        const std::size_t header = RtpHeader(d, len);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stats.m_Total;
        }
        if (header == 0) {
            if (path == 0) Deliver(d, len);
            return;
        }
        const auto seq = static_cast<std::uint16_t>((d[2] << 8) | d[3]);
        if (!order.m_Started) {
            order.m_Started = true;
            order.m_Next = seq;
        }
        const std::int64_t at =
            order.m_Next + static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - static_cast<std::uint16_t>(order.m_Next)));
        if (at < order.m_Next || order.m_Held.count(at) != 0) return;
        std::vector<std::uint8_t> copy(d + header, d + len);
        order.m_Held.emplace(at, std::move(copy));
        Drain(order);
        while (order.m_Held.size() > kWindow) Skip(order);
    }

    void Drain(Resequencer& order)
    {
        while (!order.m_Held.empty() && order.m_Held.begin()->first == order.m_Next) {
            const auto& payload = order.m_Held.begin()->second;
            Deliver(payload.data(), payload.size());
            order.m_Held.erase(order.m_Held.begin());
            ++order.m_Next;
        }
    }

    // Gives up the gap before the first held datagram.
    void Skip(Resequencer& order)
    {
        if (order.m_Held.empty()) return;
        const std::int64_t first = order.m_Held.begin()->first;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stats.m_Lost += static_cast<std::uint32_t>(first - order.m_Next);
        }
        order.m_Next = first;
        Drain(order);
    }

    void Flush(Resequencer& order)
    {
        while (!order.m_Held.empty()) Skip(order);
    }

    static bool AllZero(const std::uint8_t* a, std::size_t n)
    {
        return std::all_of(a, a + n, [](std::uint8_t b) { return b == 0; });
    }

    bool SourceAllowed(int path, const sockaddr_storage& from, bool ipv6)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool any = false;
        for (const auto& src : m_sources[path]) {
            if (AllZero(src.m_Ip, ipv6 ? 16 : 4)) continue;
            any = true;
            const void* a = ipv6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr)
                                 : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(from).sin_addr);
            if (std::memcmp(a, src.m_Ip, ipv6 ? 16 : 4) == 0) return true;
        }
        return !any;
    }

    // A payload of whole packets, converted per the mode, into the FIFO if they all fit.
    void Deliver(const std::uint8_t* d, std::size_t payload)
    {
        if (payload == 0 || (payload % 188 != 0 && payload % 204 != 0)) return;
        const std::size_t size = payload % 188 == 0 ? 188 : 204;
        std::uint8_t out[65536 / 188 * 212];
        std::size_t n = 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if ((m_mode & 0x1000) != 0) return;  // SDI frames: none over IP here
        const std::int32_t fmt = m_mode & 0x1F;
        for (std::size_t k = 0; k < payload / size; ++k) {
            const std::uint8_t* p = d + k * size;
            const std::size_t keep = fmt == 17 ? 188 : size;
            std::memcpy(out + n, p, keep);
            n += keep;
            if ((fmt == 18 || fmt == 25) && size == 188) {
                std::memset(out + n, 0, 16);
                n += 16;
            }
            if (fmt == 25) {
                const std::uint8_t trailer[4] = {0x58, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(m_counter),
                                                 static_cast<std::uint8_t>(m_counter >> 8)};
                std::memcpy(out + n, trailer, 4);
                n += 4;
            }
            ++m_counter;
        }
        m_sizeCode = size == 188 ? 2 : 3;
        m_lastPacket = std::chrono::steady_clock::now();
        m_bytes += static_cast<std::int64_t>(payload);
        Write(out, n);
    }

    // Under m_mutex: into the ring of the FIFO size, never past the reader.
    void Write(const std::uint8_t* src, std::size_t n)
    {
        const std::int64_t ring = static_cast<std::int64_t>(m_bufferPars[0]) - 256;
        if (m_fifo == nullptr || ring <= 0 || 12 + ring > m_fifoBytes) return;
        const auto size = static_cast<std::uint32_t>(ring);
        const std::uint32_t r = __atomic_load_n(&m_fifo[0], __ATOMIC_ACQUIRE);
        std::uint32_t w = __atomic_load_n(&m_fifo[1], __ATOMIC_RELAXED);
        if (r >= size || w >= size) return;
        const std::uint32_t load = w >= r ? w - r : size + w - r;
        if (n + load + 1 > size) {
            m_overflowStatus = m_overflowLatched = true;
            return;
        }
        m_overflowStatus = false;
        auto* data = reinterpret_cast<std::uint8_t*>(m_fifo) + 12;
        const std::size_t first = std::min<std::size_t>(n, size - w);
        std::memcpy(data + w, src, first);
        std::memcpy(data, src + first, n - first);
        w = static_cast<std::uint32_t>((w + n) % size);
        __atomic_store_n(&m_fifo[1], w, __ATOMIC_RELEASE);
    }

    const std::array<std::uint8_t, 6> m_mac;
    const bool m_hasMac;
    const std::array<std::uint8_t, 6> m_mac2;
    const bool m_hasMac2;
    std::mutex m_mutex;
    bool m_open = false;
    bool m_parsSet = false;
    SimWireIpRxPars m_pars{};
    std::vector<SimWireIpSrc> m_sources[2];  // per path
    struct Stats {
        std::uint32_t m_Total = 0;  // datagrams received on every path
        std::uint32_t m_Lost = 0;   // datagrams the stream lacks
    } m_stats;
    std::int32_t m_mode = 17;
    std::int32_t m_control = 0;
    bool m_overflowStatus = false;
    bool m_overflowLatched = false;
    std::int32_t m_bufferPars[5] = {};
    std::uint32_t* m_fifo = nullptr;
    std::int32_t m_fifoBytes = 0;
    std::uint16_t m_counter = 0;
    std::int32_t m_sizeCode = 0;
    std::int64_t m_bytes = 0;
    std::chrono::steady_clock::time_point m_started{};
    std::chrono::steady_clock::time_point m_lastPacket{};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

bool SimRxCard::AnswerIp(const std::shared_ptr<SimIoRequest>& io, std::vector<SimPortConfig>& ports, std::int32_t port)
{
    SimIpRxPort* ip = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ipPorts.size() <= static_cast<std::size_t>(port)) m_ipPorts.resize(static_cast<std::size_t>(port) + 1);
        auto& p = m_ipPorts[static_cast<std::size_t>(port)];
        const auto next = static_cast<std::size_t>(port) + 1;
        if (!p)
            p = std::make_shared<SimIpRxPort>(ports[static_cast<std::size_t>(port)],
                                              next < ports.size() ? &ports[next] : nullptr);
        ip = p.get();
    }
    ip->Answer(io);
    return true;
}

}  // namespace Platform::Devices
