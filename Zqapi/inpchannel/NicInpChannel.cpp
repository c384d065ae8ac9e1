#include "Zqapi/inpchannel/NicInpChannel.h"
#include "Zqapi/os/Xp.h"

#include <array>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Zqapi {

namespace {

constexpr std::uint32_t kNicClockHz = 54000000;

}  // namespace

NicInpChannel::NicInpChannel(std::int32_t portIndex) : InpChannel(portIndex) {}

NicInpChannel::~NicInpChannel()
{
    if (m_open && m_rxControl.load() == 1) {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
}

// A network card's clock: milliseconds of the system's tick count times 54000.
std::uint32_t NicInpChannel::ClockCount() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) * 54000u);
}

// ---- Attach and settings -------------------------------------------------------------------------

ZQAPI_RESULT NicInpChannel::Attach(Device* device, bool exclusive)
{
    if (m_open) return ZQAPI_E_ATTACHED;
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    m_nicHal = std::make_unique<NicHal>(device->NicPort().m_Ipv4, device->NicPort().m_Mac);
    m_pool.reset(new (std::nothrow) Buffer[kNumBuffers]);
    if (!m_pool) return ZQAPI_E_OUT_OF_MEM;
    m_free.m_Slots.assign(kNumBuffers + 1, nullptr);
    m_filled.m_Slots.assign(kNumBuffers + 1, nullptr);
    m_ready.m_Slots.assign(kNumBuffers + 1, nullptr);
    EmptyRings();
    m_rxControl = 0;
    m_rxMode = 19;
    m_rate = 0;
    m_receiving = 0;
    m_packetSize = 0;
    m_ipParsSet = false;
    m_protocol = 2;
    m_open = true;
    return ZQAPI_OK;
}

// Only while the receive thread does not run.
void NicInpChannel::EmptyRings()
{
    m_free.Clear();
    m_filled.Clear();
    m_ready.Clear();
    m_held = nullptr;
    for (int i = 0; i < kNumBuffers; ++i) {
        m_pool[static_cast<std::size_t>(i)].m_Length = 0;
        m_free.Push(&m_pool[static_cast<std::size_t>(i)]);
    }
    m_fifoLoad = 0;
    m_overflowStatus = false;
    m_overflowLatched = false;
}

ZQAPI_RESULT NicInpChannel::SetIpPars(ZqIpParsInt& pars)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    if (m_rxControl.load() == 1) return ZQAPI_E_NOT_IDLE;
    if (pars.m_FecMode != 0) return ZQAPI_E_INVALID_ARG;
    if (pars.m_Mode != 0) return ZQAPI_E_INVALID_MODE;
    if (pars.m_Flags != 0 && pars.m_Flags != ZQIP_FLAG_IPV6) return ZQAPI_E_INVALID_FLAGS;
    if (pars.m_Flags == ZQIP_FLAG_IPV6 && !Xp::Instance().NetIsOsVersion6OrLater()) return ZQAPI_E_IPV6_NOT_SUPPORTED;
    if (m_ipParsSet && IsIpMulticast((m_ipPars.m_Flags & ZQIP_FLAG_IPV6) != 0, m_ipPars.m_Ip))
        m_nicHal->LeaveMulticast(m_ipPars);
    ZQAPI_RESULT r = m_nicHal->IpRxSetIpPars(-1, pars);
    if (ZqFailed(r)) return r;
    if (IsIpMulticast((pars.m_Flags & ZQIP_FLAG_IPV6) != 0, pars.m_Ip)) {
        r = m_nicHal->JoinMulticast(pars);
        if (ZqFailed(r)) return r;
    }
    m_ipPars = pars;
    m_ipParsSet = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetIpPars(ZqIpParsInt& pars)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    if (m_ipParsSet)
        pars = m_ipPars;
    else
        pars.Clear();
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::SetRxControl(std::int32_t value)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    if (value == m_rxControl.load()) return ZQAPI_OK;
    if (!m_ipParsSet) return ZQAPI_E_NO_IPPARS;
    if (m_rxControl.load() == 1) {
        if (value != 0) return ZQAPI_OK;
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_rxControl = 0;
        return ZQAPI_OK;
    }
    if (value != 1) return ZQAPI_OK;
    m_stop = false;
    try {
        m_thread = std::thread([this] { ReceiveThread(); });
    } catch (...) {
        return ZQAPI_E_OUT_OF_RESOURCES;
    }
    m_rxControl = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::SetRxMode(std::int32_t mode)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    if (m_rxControl.load() == 1) return ZQAPI_E_NOT_IDLE;
    if ((mode & ~(0x1F | 0x1000000)) != 0) return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t fmt = mode & 0x1F;
    if (fmt != 17 && fmt != 18 && fmt != 19 && fmt != 20 && fmt != 25) return ZQAPI_E_NOT_SUPPORTED;
    m_rxMode = mode;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::Reset(std::int32_t)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    EmptyRings();
    return ZQAPI_OK;
}

// ---- Queries -------------------------------------------------------------------------------------

ZQAPI_RESULT NicInpChannel::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    if (count < 0 || count % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    if (count != 0 && reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::ClearFlags(std::int32_t flags)
{
    if ((flags & 2) != 0) {
        m_overflowStatus = false;
        m_overflowLatched = false;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    bytes = m_fifoLoad.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    status = m_overflowStatus ? 2 : 0;
    latched = m_overflowLatched ? 2 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    bytes = 0x400000;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetRxControl(std::int32_t& value)
{
    value = m_rxControl.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetRxMode(std::int32_t& mode)
{
    mode = m_rxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                      std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    packetSize = m_packetSize.load();
    second = -1;
    lock = m_receiving.load();
    bit0 = -1;
    bit1 = m_rate.load() >= 10000 ? 1 : 0;
    bit2 = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicInpChannel::GetTsRateBps(std::int32_t& rate)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    rate = m_rate.load();
    return ZQAPI_OK;
}

// ---- Read ----------------------------------------------------------------------------------------

ZQAPI_RESULT NicInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!m_open) return ZQAPI_E_NOT_ATTACHED;
    if (count > kMaxRead) return ZQAPI_E_BUF_TOO_LARGE;
    // Waits for the bytes while they keep coming; a wait without any new byte for the bound ends
    // with a time-out and takes nothing.
    auto lastProgress = std::chrono::steady_clock::now();
    std::int32_t lastLoad = -1;
    for (;;) {
        const std::int32_t load = m_fifoLoad.load(std::memory_order_acquire);
        if (load >= count) break;
        const auto now = std::chrono::steady_clock::now();
        if (load != lastLoad) {
            lastLoad = load;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::milliseconds(kReadTimeoutMs)) {
            return ZQAPI_E_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What the receive thread handed on joins the reader's ring; RTP in sequence order among the
    // buffers not read yet.
    while (Buffer* b = m_filled.Pop()) {
        m_ready.Push(b);
        if (b->m_Protocol != 1) continue;
        std::size_t i = m_ready.Prev(m_ready.m_Tail);
        while (i != m_ready.m_Head) {
            const std::size_t older = m_ready.Prev(i);
            Buffer* a = m_ready.m_Slots[older];
            Buffer* c = m_ready.m_Slots[i];
            if (static_cast<std::uint16_t>(c->m_Sequence - a->m_Sequence) < 32767) break;
            m_ready.m_Slots[older] = c;
            m_ready.m_Slots[i] = a;
            i = older;
        }
    }
    std::int32_t remaining = count;
    std::uint8_t* out = buffer;
    while (remaining > 0 && !m_ready.Empty()) {
        Buffer* b = m_ready.m_Slots[m_ready.m_Head];
        if (b->m_Length <= remaining) {
            std::memcpy(out, b->m_Data, static_cast<std::size_t>(b->m_Length));
            out += b->m_Length;
            remaining -= b->m_Length;
            m_fifoLoad.fetch_sub(b->m_Length);
            b->m_Length = 0;
            m_ready.m_Head = m_ready.Next(m_ready.m_Head);
            m_free.Push(b);
        } else {
            std::memcpy(out, b->m_Data, static_cast<std::size_t>(remaining));
            std::memmove(b->m_Data, b->m_Data + remaining, static_cast<std::size_t>(b->m_Length - remaining));
            b->m_Length -= remaining;
            m_fifoLoad.fetch_sub(remaining);
            remaining = 0;
        }
    }
    return ZQAPI_OK;
}

// ---- The receive thread ----------------------------------------------------------------------------

bool NicInpChannel::SourceAllowed(const sockaddr_storage& from) const
{
    // The filter list's non-zero entries name the senders taken; none: every sender.
    const bool ipv6 = (m_ipPars.m_Flags & ZQIP_FLAG_IPV6) != 0;
    bool anyFilter = false;
    for (const ZqIpSrcFlt& f : m_ipPars.m_SrcFlt) {
        if (IsIpAddressZero(ipv6, f.m_SrcFltIp)) continue;
        anyFilter = true;
        if (ipv6 && from.ss_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
            if (std::memcmp(&a.sin6_addr, f.m_SrcFltIp, 16) == 0 &&
                (f.m_SrcFltPort == 0 || ntohs(a.sin6_port) == f.m_SrcFltPort))
                return true;
        } else if (!ipv6 && from.ss_family == AF_INET) {
            const auto& a = reinterpret_cast<const sockaddr_in&>(from);
            if (std::memcmp(&a.sin_addr, f.m_SrcFltIp, 4) == 0 &&
                (f.m_SrcFltPort == 0 || ntohs(a.sin_port) == f.m_SrcFltPort))
                return true;
        }
    }
    return !anyFilter;
}

void NicInpChannel::ReceiveThread()
{
    // Room for any datagram, so that one longer than a buffer is seen whole and dropped.
    std::vector<std::uint8_t> datagram(65536);
    std::uint32_t timeStamp = 0;
    std::uint16_t datagramCounter = 0;
    std::uint16_t trpCounter = 0;
    std::int64_t bytesSinceSample = 0;
    struct Sample {
        std::uint32_t m_Start;
        std::uint32_t m_End;
        std::int64_t m_Bytes;
    };
    std::array<Sample, 11> samples{};
    std::size_t nSamples = 0;
    std::int64_t sum = 0;
    m_rate = 0;
    m_receiving = 0;
    m_packetSize = 0;
    m_protocol = 2;
    std::uint32_t lastSample = ClockCount();
    const std::int32_t mode = m_rxMode;
    const std::uint32_t fmt = static_cast<std::uint32_t>(mode) & 0x1F;
    const bool stamped = (mode & 0x1000000) != 0;

    while (!m_stop.load()) {
        // 1. A rate sample every 100 ms over the last ten.
        const std::uint32_t now = ClockCount();
        if ((now - lastSample) / (kNicClockHz / 1000) >= 100) {
            samples[nSamples++] = {lastSample, now, bytesSinceSample};
            sum += bytesSinceSample;
            if (nSamples > 10) {
                sum -= samples[0].m_Bytes;
                for (std::size_t i = 1; i < nSamples; ++i) samples[i - 1] = samples[i];
                --nSamples;
            }
            if (nSamples >= 2) {
                const double spanMs =
                    static_cast<double>(samples[nSamples - 1].m_End - samples[0].m_Start) / (kNicClockHz / 1000);
                double rate = spanMs > 0 ? static_cast<double>(sum) / spanMs * 8 * 1000 : 0.0;
                if (m_packetSize.load() == 3 && fmt != 20) rate *= 188.0 / 204.0;
                m_rate = static_cast<std::int32_t>(rate);
            }
            m_receiving = sum > 0 ? 1 : 0;
            bytesSinceSample = 0;
            lastSample = now;
        }

        // 2. A free buffer (kept over datagrams that are dropped).
        if (m_held == nullptr) m_held = m_free.Pop();
        Buffer* buf = m_held;
        if (buf == nullptr) {
            m_overflowStatus = true;
            m_overflowLatched = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        m_overflowStatus = false;
        buf->m_Length = 0;

        // 3. One datagram.
        int length = 0;
        sockaddr_storage from{};
        const ZQAPI_RESULT r =
            m_nicHal->Receive(datagram.data(), static_cast<int>(datagram.size()), length, 100, &from);
        if (r == ZQAPI_E_TIMEOUT || (ZqSuccess(r) && length == 0)) continue;
        if (ZqFailed(r)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (length > kBufferData || !SourceAllowed(from)) continue;

        // 4. RTP (payload type 33) with header lengths inside the datagram, or plain UDP.
        const std::uint8_t* d = datagram.data();
        const auto len = static_cast<std::size_t>(length);
        std::size_t header = 0;
        bool rtp = false;
        if (len >= 12 && (d[0] & 0xC0) == 0x80 && (d[1] & 0x7F) == 33) {
            std::size_t h = 12 + 4 * static_cast<std::size_t>(d[0] & 0x0F);
            bool fits = h <= len;
            if (fits && (d[0] & 0x10) != 0) {
                fits = h + 4 <= len;
                if (fits) {
                    h += 4 + 4 * ((static_cast<std::size_t>(d[h + 2]) << 8) | d[h + 3]);
                    fits = h <= len;
                }
            }
            const std::size_t payload = fits ? len - h : 0;
            if (payload > 0 && (payload % 188 == 0 || payload % 204 == 0)) {
                rtp = true;
                header = h;
            }
        }
        if (!rtp && len % 188 != 0 && len % 204 != 0) {
            m_protocol = 2;
            continue;
        }
        m_protocol = rtp ? 1 : 0;

        // 5. The packets.
        const std::size_t payload = len - header;
        const std::size_t size = payload % 188 == 0 ? 188 : 204;
        m_packetSize = size == 188 ? 2 : 3;
        const std::size_t count = payload / size;

        // 6, 7. Time stamps and the receive format, straight into the buffer.
        if (m_rate.load() <= 0) timeStamp = ClockCount();
        std::uint8_t* out = buf->m_Data;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* p = d + header + k * size;
            if (stamped) {
                const std::uint8_t ts[4] = {static_cast<std::uint8_t>(timeStamp), static_cast<std::uint8_t>(timeStamp >> 8),
                                            static_cast<std::uint8_t>(timeStamp >> 16),
                                            static_cast<std::uint8_t>(timeStamp >> 24)};
                std::memcpy(out, ts, 4);
                out += 4;
            }
            switch (fmt) {
            case 17:
                std::memcpy(out, p, 188);
                out += 188;
                break;
            case 18:
                std::memcpy(out, p, size);
                out += size;
                if (size == 188) {
                    std::memset(out, 0, 16);
                    out += 16;
                }
                break;
            case 19:
            case 20:
                std::memcpy(out, p, size);
                out += size;
                break;
            case 25:
                std::memcpy(out, p, size);
                out += size;
                if (size == 188) {
                    std::memset(out, 0, 16);
                    out += 16;
                }
                out[0] = 0x58;
                out[1] = static_cast<std::uint8_t>(size);
                out[2] = static_cast<std::uint8_t>(trpCounter);
                out[3] = static_cast<std::uint8_t>(trpCounter >> 8);
                out += 4;
                break;
            default: break;
            }
            ++trpCounter;
        }

        // 8, 9.
        buf->m_Length = static_cast<std::int32_t>(out - buf->m_Data);
        buf->m_TimeStamp = timeStamp;
        buf->m_Protocol = rtp ? 1 : 0;
        buf->m_Sequence = rtp ? static_cast<std::uint16_t>((d[2] << 8) | d[3]) : datagramCounter;
        ++datagramCounter;
        const std::int32_t rate = m_rate.load();
        if (rate > 0)
            timeStamp += static_cast<std::uint32_t>(std::uint64_t{kNicClockHz} * count * 1504 / static_cast<std::uint64_t>(rate));

        // 10. Handed on to the reader, who puts RTP in sequence order.
        m_filled.Push(buf);
        m_held = nullptr;
        m_fifoLoad.fetch_add(buf->m_Length, std::memory_order_release);
        bytesSinceSample += static_cast<std::int64_t>(count * size);
    }
}

}  // namespace Zqapi
