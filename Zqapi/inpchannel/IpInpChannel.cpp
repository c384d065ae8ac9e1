/*
 * Receives a TS or SDI stream over IP into a ring buffer that this class allocates and the driver
 * fills. Attach opens the driver's channel and reads the port's MAC address; SetIpPars then checks
 * the parameters, finds the local addresses, sizes and maps the ring, programs the driver and
 * joins the multicast groups, and only then can Read deliver data. Read and GetFifoLoad work on
 * offsets kept at the start of the shared block, without a driver call of their own. Parameters
 * and FIFO size can change only while receive control is 0. Local addresses, masks and interface
 * indexes are written and copied under m_addressMutex.
 */
#include "Zqapi/inpchannel/IpInpChannel.h"
#include "Zqapi/inpchannel/ReadStall.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/public/net/ZqIpNet.h"
#include "Zqapi/sdi/ZqSdiUtility.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <unistd.h>

namespace Zqapi {

namespace {

// The same numbers as ZQIO_525I59_94 and ZQIO_625I50 in InpChannel.h. In m_VideoPars[3], SetIpPars
// also accepts 0, which is sized as TS packets, and -1, for which the driver is asked for the
// standard later.
constexpr std::int32_t kIpVidStdSdi525 = 88;
constexpr std::int32_t kIpVidStdSdi625 = 89;

bool IpIsMulticast(bool ipv6, const std::uint8_t* a) { return ipv6 ? IsIpV6Multicast(a) : IsIpV4Multicast(a); }

bool IpIsSourceSpecific(bool ipv6, const std::uint8_t* a) { return ipv6 ? IsIpV6SourceSpecific(a) : IsIpV4SourceSpecific(a); }

// Either value alone is enough: id 0 with a non-zero aux still counts as VLAN use.
bool IpUsesVlan(std::int32_t id, std::int32_t aux) { return id != 0 || aux != 0; }

}  // namespace

// ---- FIFO sizing -----------------------------------------------------------------------------------

void IpFifoSize(const ZqIpParsInt& pars, std::int32_t fecCols, std::int32_t fecRows, std::int32_t overrideSize,
                ZqIpFifoSizing& sizing)
{
    // Besides the sizing, m_VideoPars[0] picks a fixed skew and rate, while [1] and [2] are used
    // for them only when the profile has none of its own.
    const std::int32_t profile = pars.m_VideoPars[0];
    const std::int32_t maxBitrate = pars.m_VideoPars[1];
    const std::int32_t maxSkew = pars.m_VideoPars[2];
    const std::int32_t vidStd = pars.m_VideoPars[3];
    // A count outside 1 to 7 is taken as 7 TS packets per IP packet, which also keeps the
    // divisions below away from zero.
    const std::int64_t n = pars.m_NumTpPerIp >= 1 && pars.m_NumTpPerIp <= 7 ? pars.m_NumTpPerIp : 7;
    // The ring size comes from the override, else from 40 ms at the maximum bit rate, else from
    // this default. At 10,000,000 bit/s it is 1,250,000 * 40 / 1000 = 50,000 bytes. The 64-bit
    // product matters, as high rates would overflow 32 bits. A rate below 200 bit/s rounds down to
    // 0, which AllocateFifo refuses.
    std::int64_t fifo = 4194036;
    if (overrideSize != 0)
        fifo = overrideSize;
    else if (maxBitrate != 0)
        fifo = static_cast<std::int64_t>(maxBitrate) / 8 * 40 / 1000;
    // Packets to hold for FEC, twice the matrix plus its column and row packets: 10 by 10 gives 2
    // * (10 + 10 + 100) = 240. With one dimension 0 it is four times the other, and with both 0
    // nothing is added.
    std::int64_t f = 0;
    if (pars.m_FecMode != 0) {
        if (fecCols == 0)
            f = 4 * static_cast<std::int64_t>(fecRows);
        else if (fecRows == 0)
            f = 4 * static_cast<std::int64_t>(fecCols);
        else
            f = 2 * (static_cast<std::int64_t>(fecCols) + fecRows + static_cast<std::int64_t>(fecCols) * fecRows);
    }
    // Skew is in milliseconds and rate in bit/s. Profiles outside 2 to 10 take the caller's
    // values, with 50 ms and 270 Mbit/s in place of zeros.
    std::int64_t skew = 0;
    double rate = 0;
    switch (profile) {
    case 2: skew = 10, rate = 10e6; break;
    case 3: skew = 50, rate = 10e6; break;
    case 4: skew = 450, rate = 10e6; break;
    case 5: case 8: skew = 10, rate = 270e6; break;
    case 6: case 9: skew = 50, rate = 270e6; break;
    case 7: case 10: skew = 450, rate = 270e6; break;
    default:
        skew = maxSkew != 0 ? maxSkew : 50;
        rate = maxBitrate != 0 ? maxBitrate : 270000000.0;
        break;
    }
    // Skew counts only when two streams are received as a pair; a single stream is sized for the
    // 40 ms alone.
    const bool pair = pars.m_Mode == 2;
    const std::int64_t l = pair ? skew : 0;
    const double m = static_cast<double>(l + 40);
    // o is a thousand times the number of IP packets that arrive in m milliseconds. For TS at 10
    // Mbit/s, 7 packets per datagram and 40 ms, o / 1000 is about 37.99. In the SDI branches the
    // divisor stands where the bits of one packet belong. With any other standard the function
    // returns and leaves sizing untouched.
    double o = 0;
    if (vidStd == 0)
        o = rate * 0.125 / static_cast<double>(n) * m / 188;
    else if (vidStd == kIpVidStdSdi525)
        o = rate / 11000 * m;
    else if (vidStd == kIpVidStdSdi625 || vidStd == -1)
        o = rate / 10998 * m;
    else
        return;
    sizing.m_FifoSize = static_cast<std::int32_t>(fifo);
    // The sum is cut to whole packets before it is multiplied by 1686 bytes. The 37.99 packets
    // above give 37 * 1686 = 62,382 without FEC; with a 10 by 10 matrix it is 277 * 1686 =
    // 467,022.
    sizing.m_Extra = static_cast<std::int32_t>(std::trunc(static_cast<double>(f) + o / 1000)) * 1686;
    sizing.m_Fixed = 16384;
    // A single stream starts from 12 packets, a pair from the packets that arrive during the skew,
    // taken as at least 40 ms. Profile 4 with 7 TS packets per datagram gives 427 for its 450 ms.
    std::uint32_t packets = 12;
    if (pair)
        packets = static_cast<std::uint32_t>(
            std::trunc(rate * 0.125 / static_cast<double>(n) * static_cast<double>(std::max<std::int64_t>(l, 40)) / 188 / 1000));
    // The count never falls below the FEC packets: a 375 by 4 matrix needs 2 * (375 + 4 + 1500) =
    // 3758 and so replaces the 427.
    if (packets < static_cast<std::uint32_t>(f)) packets = static_cast<std::uint32_t>(f);
    sizing.m_Packets = sizing.m_Packets2 = static_cast<std::int32_t>(packets);
}

// ---- Attach and clean-up ---------------------------------------------------------------------------

IpInpChannel::IpInpChannel(std::int32_t portIndex) : IpInpChannelBase(portIndex) {}

// Runs while the base class still holds m_portHal, which CleanUp needs to close the channel.
IpInpChannel::~IpInpChannel() { CleanUp(); }

// Used by the destructor and by a failed Attach, so it copes with a half-built channel and can run
// twice: each step tests or resets the state it works on. Closing has to come before the delete,
// since until then the driver may write into the block.
void IpInpChannel::CleanUp()
{
    // m_open is set only after IpRxOpen succeeded, so a channel that never opened is not closed.
    if (m_open && m_portHal) m_portHal->IpRxClose(m_channel);
    UnsubscribeNetwork();
    // The driver let go of the block when the channel closed.
    if (m_fifo != nullptr) {
        ::operator delete[](m_fifo, std::align_val_t(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))));
        m_fifo = nullptr;
    }
    for (Stream* s : {&m_stream, &m_stream2}) {
        if (s->m_Socket) s->m_Socket->Close();
        s->m_Socket.reset();
        s->m_Joined = false;
    }
    m_parsSet = false;
    m_open = false;
}

// Shared access is refused. Errors up to the capability query are returned as they are; from
// IpRxOpen on, a failure undoes everything through CleanUp and is reported as ZQAPI_E_DEV_DRIVER.
ZQAPI_RESULT IpInpChannel::Attach(Device* device, bool exclusive)
{
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    m_rxMode = 17;
    m_open = false;
    m_rxControl = 0;
    m_parsSet = false;
    m_fifoOverride = 0;
    m_detectedVidStd = -1;
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    if (!m_portHal) return ZQAPI_E_NOT_SUPPORTED;
    std::int64_t pair = 0;
    r = m_portHal->GetProperty("CAP_IPPAIR", pair);
    if (ZqFailed(r)) return r;
    // Bit 0 of the property decides whether SetIpPars accepts mode 2, the pair of ports.
    m_ipPairCapable = (pair & 1) != 0;
    r = m_portHal->IpRxOpen(m_channel);
    if (ZqSuccess(r)) {
        m_open = true;
        r = SubscribeNetwork(device);
    }
    // Resolve finds the network adapter by this address. The second port's address is read only
    // when SetIpPars gets a pair.
    if (ZqSuccess(r)) r = m_portHal->GetMacAddress(m_portIndex, m_stream.m_Mac);
    if (ZqFailed(r)) {
        CleanUp();
        return ZQAPI_E_DEV_DRIVER;
    }
    return ZQAPI_OK;
}

// Hands out the first four bytes, an IPv4 address; it stays zero or stale until Resolve has
// succeeded for the current parameters.
void IpInpChannel::LocalAddress(std::uint8_t out[4])
{
    std::lock_guard<std::mutex> lock(m_addressMutex);
    std::memcpy(out, m_stream.m_Local, 4);
}

// ---- IP parameters ----------------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel::Resolve(Stream& s, bool ipv6, std::int32_t vlanId, const std::uint8_t* destination,
                                   std::uint16_t port)
{
    // The old socket goes first, so that its port is free when the same port is bound again below.
    // After a failure the stream therefore has no socket.
    if (s.m_Socket) s.m_Socket->Close();
    s.m_Socket.reset();
    std::uint8_t local[16] = {}, mask[16] = {};
    std::uint32_t index = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (!ipv6) {
        r = Xp::Instance().NetGetAdapterAddress(s.m_Mac, &vlanId, 0, local, mask, nullptr, &index);
        if (ZqFailed(r)) return r;
    } else {
        // For IPv6 the socket is opened only to learn the local address and interface index, and
        // is closed at once, also when the call reports an error after creating it. The mask stays
        // all zero.
        IXpSocket* none = nullptr;
        r = OpenIpRxSocket(true, s.m_Mac, vlanId, local, destination, port, &none, &index);
        if (none != nullptr) {
            none->Close();
            delete none;
        }
        if (ZqFailed(r)) return r;
    }
    {
        // Address, mask and index change under one lock, so a reader holding it never combines
        // values of two adapters.
        std::lock_guard<std::mutex> lock(m_addressMutex);
        std::memcpy(s.m_Local, local, 16);
        std::memcpy(s.m_Mask, mask, 16);
        s.m_InterfaceIndex = index;
    }
    if (IpIsMulticast(ipv6, destination)) {
        // The socket that carries the memberships: bound to the interface's local address and
        // the stream's port. The card receives the datagrams; this socket is never read.
        IXpSocket* socket = nullptr;
        if (ZqFailed(OpenUdpSocket(local, port, ipv6, &socket, index, 0))) return ZQAPI_E_BIND;
        s.m_Socket.reset(socket);
    }
    return ZQAPI_OK;
}

// Checks the source filters against the kind of destination and may rewrite the destination. It
// needs the mask and MAC address of the stream, so Resolve must run first.
ZQAPI_RESULT IpInpChannel::CheckSources(Stream& s, bool ipv6, std::uint8_t* destination,
                                        const std::vector<ZqIpSrcFlt>& sources)
{
    const auto anySource = [&] {
        for (const auto& f : sources)
            if (!IsIpAddressZero(ipv6, f.m_SrcFltIp)) return true;
        return false;
    };
    if (IpIsMulticast(ipv6, destination)) {
        // A source-specific group needs its sources; an empty list counts as one without.
        if (m_typeNumber == 2162 && IpIsSourceSpecific(ipv6, destination)) {
            if (sources.empty()) return ZQAPI_E_INVALID_SRCIP_ADDR;
            for (const auto& f : sources)
                if (IsIpAddressZero(ipv6, f.m_SrcFltIp)) return ZQAPI_E_INVALID_SRCIP_ADDR;
        }
        return ZQAPI_OK;
    }
    std::uint8_t mask[16];
    {
        std::lock_guard<std::mutex> lock(m_addressMutex);
        std::memcpy(mask, s.m_Mask, 16);
    }
    // A destination that is not multicast takes no source filter at all; entries with a zero
    // address are tolerated. An IPv4 address covered by the mask skips the adapter check below.
    if (!ipv6 && IpV4MaskCovers(destination, mask)) return anySource() ? ZQAPI_E_INVALID_SRCIP_ADDR : ZQAPI_OK;
    if (anySource()) return ZQAPI_E_INVALID_SRCIP_ADDR;
    // A zero destination needs no check. Any other must belong to the adapter, and for IPv4 it is
    // then replaced by zero in the caller's record, which SetIpPars later keeps in m_pars.
    if (IsIpAddressZero(ipv6, destination)) return ZQAPI_OK;
    const ZQAPI_RESULT r = NetCheckAdapterAddress(ipv6, s.m_Mac, destination, false);
    if (ZqFailed(r)) return r;
    if (!ipv6) std::memset(destination, 0, 4);
    return ZQAPI_OK;
}

// Checks all plain values first, then changes state in a fixed order: leave old groups, resolve,
// build the driver's record, replace the FIFO, program the driver, join. The record p can come
// back with its IPv4 destinations zeroed by CheckSources.
ZQAPI_RESULT IpInpChannel::SetIpPars(ZqIpParsInt& p)
{
    const bool ipv6 = (p.m_Flags & ZQIP_FLAG_IPV6) != 0;
    const std::int32_t vidStd = p.m_VideoPars[3];
    if (m_rxControl != 0) return ZQAPI_E_IN_USE;
    if (vidStd != 0 && vidStd != -1 && vidStd != kIpVidStdSdi525 && vidStd != kIpVidStdSdi625)
        return ZQAPI_E_INVALID_VIDSTD;
    if (p.m_Mode != 0 && !(p.m_Mode == 2 && m_ipPairCapable)) return ZQAPI_E_INVALID_MODE;
    // Only the bits 0x01 and 0x20 are accepted.
    if ((p.m_Flags & ~0x21) != 0) return ZQAPI_E_INVALID_FLAGS;
    if (p.m_FecMode != 0 && p.m_FecMode != 1) return ZQAPI_E_INVALID_FECMODE;
    if (p.m_FecMode == 0 && (p.m_FecNumCols != 0 || p.m_FecNumRows != 0)) return ZQAPI_E_INVALID_FEC_MATRIX;
    if (ipv6 && !Xp::Instance().NetIsOsVersion6OrLater()) return ZQAPI_E_IPV6_NOT_SUPPORTED;
    if (p.m_Port == 0) return ZQAPI_E_INVALID_PORT;
    if (p.m_Protocol != 2) return ZQAPI_E_INVALID_PROTOCOL;
    const bool pair = p.m_Mode == 2;
    if (pair) {
        if (p.m_Port2 == 0) return ZQAPI_E_INVALID_PORT;
        // A pair consists of this port and the next one, so it has to start at an even 0-based
        // index: 0 with 1, or 2 with 3.
        if (m_portIndex % 2 != 0) return ZQAPI_E_INVALID_MODE;
        if (IpUsesVlan(p.m_VlanId, p.m_VlanAux) != IpUsesVlan(p.m_VlanId2, p.m_VlanAux2)) return ZQAPI_E_INVALID_ARG;
    }

    // Nothing was changed so far. The memberships of the previous parameters end here.
    if (m_parsSet) {
        LeaveGroups(m_stream, m_pars.m_Ip, m_pars.m_SrcFlt);
        LeaveGroups(m_stream2, m_pars.m_Ip2, m_pars.m_SrcFlt2);
    }
    std::int32_t link = 0;
    ZQAPI_RESULT r = m_portHal->NwGetLinkStatus(m_portIndex, link);
    if (ZqFailed(r)) return r;
    if (link == 0) return ZQAPI_E_NO_LINK;
    r = Resolve(m_stream, ipv6, p.m_VlanId, p.m_Ip, p.m_Port);
    if (ZqFailed(r)) return r;
    r = CheckSources(m_stream, ipv6, p.m_Ip, p.m_SrcFlt);
    if (ZqFailed(r)) return r;

    // The driver gets a record of its own with resolved addresses, while p keeps what the caller
    // asked for. A multicast or mask-covered destination goes in unchanged; for any other, the
    // adapter's local address takes its place.
    ZqIpParsInt driver;
    const auto driverAddress = [&](Stream& s, const std::uint8_t* destination, std::uint8_t* out) {
        std::lock_guard<std::mutex> lock(m_addressMutex);
        const bool direct = IpIsMulticast(ipv6, destination) || (!ipv6 && IpV4MaskCovers(destination, s.m_Mask));
        std::memcpy(out, direct ? destination : s.m_Local, 16);
    };
    driverAddress(m_stream, p.m_Ip, driver.m_Ip);
    driver.m_Port = p.m_Port;
    driver.m_SrcFlt = p.m_SrcFlt;
    if (pair) {
        r = m_portHal->NwGetLinkStatus(m_portIndex + 1, link);
        if (ZqFailed(r)) return r;
        if (link == 0) return ZQAPI_E_NO_LINK;
        if (ZqFailed(m_portHal->GetMacAddress(m_portIndex + 1, m_stream2.m_Mac))) return ZQAPI_E_DEV_DRIVER;
        r = Resolve(m_stream2, ipv6, p.m_VlanId2, p.m_Ip2, p.m_Port2);
        if (ZqFailed(r)) return r;
        r = CheckSources(m_stream2, ipv6, p.m_Ip2, p.m_SrcFlt2);
        if (ZqFailed(r)) return r;
        driverAddress(m_stream2, p.m_Ip2, driver.m_Ip2);
        driver.m_Port2 = p.m_Port2;
        driver.m_SrcFlt2 = p.m_SrcFlt2;
    }
    driver.m_Protocol = p.m_Protocol;
    driver.m_FecMode = p.m_FecMode;
    driver.m_Mode = p.m_Mode;
    driver.m_Flags = p.m_Flags;
    driver.m_VlanId = p.m_VlanId;
    driver.m_VlanId2 = p.m_VlanId2;
    CopyIpParsVideoRecord(driver.m_VideoPars, p.m_VideoPars);
    // FEC without a matrix gets a default: 10 by 10 for TS, 375 by 4 for any video standard,
    // including -1. If just one dimension is 0, the caller's values stand and IpFifoSize treats it
    // as one-dimensional FEC.
    if (p.m_FecMode == 1 && p.m_FecNumCols == 0 && p.m_FecNumRows == 0) {
        m_fecCols = vidStd != 0 ? 375 : 10;
        m_fecRows = vidStd != 0 ? 4 : 10;
    } else {
        m_fecCols = p.m_FecNumCols;
        m_fecRows = p.m_FecNumRows;
    }

    {
        std::lock_guard<std::mutex> lock(m_addressMutex);
        m_parsSet = true;
    }
    // The old block has to be released before m_sizing changes, because Offsets and Read interpret
    // the block through m_sizing. m_driverPars is kept so that SetFifoSize can compute a new size
    // without the caller.
    FreeFifo();
    m_driverPars = driver;
    IpFifoSize(driver, m_fecCols, m_fecRows, m_fifoOverride, m_sizing);
    r = AllocateFifo();
    if (ZqFailed(r)) return r;
    r = m_portHal->IpRxSetIpPars(m_channel, driver);
    if (ZqFailed(r)) return r;
    {
        // Stored once the driver accepted the parameters and before any join, so that the next
        // call leaves the groups with the addresses they were joined with.
        std::lock_guard<std::mutex> lock(m_addressMutex);
        m_pars = p;
    }
    // Joining comes last, when the buffer is mapped and the driver programmed, so that the group's
    // traffic finds a receiver that is ready.
    if (IpIsMulticast(ipv6, p.m_Ip) && m_stream.m_Socket) {
        std::uint8_t local[16];
        LocalOf(m_stream, local);
        r = JoinMulticastGroups(ipv6, m_stream.m_InterfaceIndex, m_stream.m_Socket.get(), local,
                                p.m_Ip, p.m_SrcFlt);
        if (ZqFailed(r)) return r;
        m_stream.m_Joined = true;
    }
    if (pair && IpIsMulticast(ipv6, p.m_Ip2) && m_stream2.m_Socket) {
        std::uint8_t local[16];
        LocalOf(m_stream2, local);
        r = JoinMulticastGroups(ipv6, m_stream2.m_InterfaceIndex, m_stream2.m_Socket.get(), local,
                                p.m_Ip2, p.m_SrcFlt2);
        if (ZqFailed(r)) return r;
        m_stream2.m_Joined = true;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::GetIpPars(ZqIpParsInt& pars)
{
    pars.Clear();
    return m_portHal->IpRxGetIpPars(m_channel, pars);
}

ZQAPI_RESULT IpInpChannel::GetIpStat(IpRxStatistics& stats)
{
    stats = IpRxStatistics{};
    return m_portHal->IpRxGetIpStat(m_channel, stats);
}

// ---- The FIFO ------------------------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel::AllocateFifo()
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The block is a 12-byte header of three words, then total + 256 data bytes, hence the 268.
    // The header holds the read offset, the write offset and the size of the data area. The upper
    // limit exists because SharedBufferMap takes the length as a 32-bit signed number.
    const std::int64_t total = static_cast<std::int64_t>(m_sizing.m_FifoSize) + m_sizing.m_Extra + m_sizing.m_Fixed;
    if (m_sizing.m_FifoSize <= 0 || total + 268 > 0x7FFFFFFF) return ZQAPI_E_INVALID_SIZE;
    const std::size_t bytes = static_cast<std::size_t>(total + 268);
    void* block = ::operator new[](bytes, std::align_val_t(page), std::nothrow);
    if (block == nullptr) return ZQAPI_E_OUT_OF_MEM;
    m_fifo = static_cast<std::uint32_t*>(block);
    m_fifoBlock = bytes;
    // The header must be valid before the mapping, since the driver shares it from then on.
    m_fifo[0] = 0;
    m_fifo[1] = 0;
    m_fifo[2] = static_cast<std::uint32_t>(total + 256);
    ZQAPI_RESULT r = m_portHal->SharedBufferMap(m_channel, block, static_cast<std::int32_t>(bytes));
    if (ZqFailed(r)) {
        ::operator delete[](block, std::align_val_t(page));
        m_fifo = nullptr;
        return r;
    }
    // If this call fails the block stays mapped and owned by the channel; the next FreeFifo or
    // CleanUp disposes of it.
    return m_portHal->IpRxSetBufferPars(m_channel, m_sizing.m_FifoSize + 256, m_sizing.m_Extra, m_sizing.m_Fixed,
                                        m_sizing.m_Packets, m_sizing.m_Packets2);
}

void IpInpChannel::FreeFifo()
{
    if (m_fifo == nullptr) return;
    // The driver must give up the mapping before the memory is deleted, and the delete needs the
    // same page alignment as the allocation.
    m_portHal->SharedBufferRelease(m_channel);
    ::operator delete[](m_fifo, std::align_val_t(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))));
    m_fifo = nullptr;
}

// Reads both offsets and confirms that they lie inside the ring and the ring inside the data area.
// The block is shared memory, so the values are checked before they serve as copy positions. The
// acquire load of the write offset keeps the later data reads from moving ahead of it.
bool IpInpChannel::Offsets(std::uint32_t& read, std::uint32_t& write) const
{
    if (m_fifo == nullptr) return false;
    read = __atomic_load_n(&m_fifo[0], __ATOMIC_ACQUIRE);
    write = __atomic_load_n(&m_fifo[1], __ATOMIC_ACQUIRE);
    const auto size = static_cast<std::uint32_t>(m_sizing.m_FifoSize);
    const std::uint32_t data = __atomic_load_n(&m_fifo[2], __ATOMIC_RELAXED);
    return read < size && write < size && size <= data;
}

ZQAPI_RESULT IpInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    bytes = 0;
    std::uint32_t r = 0, w = 0;
    if (m_fifo == nullptr) return ZQAPI_OK;
    if (!Offsets(r, w)) return ZQAPI_E_DEV_DRIVER;
    // Equal offsets mean empty. When the writer has wrapped, the ring size is added: size 1000,
    // read 900 and write 100 give 200 bytes.
    bytes = static_cast<std::int32_t>(w >= r ? w - r : static_cast<std::uint32_t>(m_sizing.m_FifoSize) + w - r);
    return ZQAPI_OK;
}

// The read waits (within the stall time) until the FIFO holds the count: copied at once, a count
// above the load would hand out bytes the card has not written yet. A count the ring cannot hold
// is refused, and so is a read before there is a FIFO.
ZQAPI_RESULT IpInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (m_fifo == nullptr) return ZQAPI_E_NO_IPPARS;
    // One byte less than the ring is the most it can hold, because a completely full ring would
    // have equal offsets and look empty.
    if (count > m_sizing.m_FifoSize - 1) return ZQAPI_E_BUF_TOO_LARGE;
    ReadStall stall(kReadStallMs);
    const ZQAPI_RESULT r = stall.AwaitLoad(count, [&](std::int32_t& load) { return GetFifoLoad(load); }, [] { return true; });
    if (ZqFailed(r)) return r;
    std::uint32_t a = 0, w = 0;
    if (!Offsets(a, w)) return ZQAPI_E_DEV_DRIVER;
    const auto size = static_cast<std::uint32_t>(m_sizing.m_FifoSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(m_fifo) + 12;
    const auto n = static_cast<std::uint32_t>(count);
    // A read across the end is copied in two parts. With size 1000, offset 900 and count 200, the
    // first 100 bytes come from the end and the other 100 from the start of the data; the new
    // offset is 1100 % 1000 = 100.
    const std::uint32_t first = std::min(n, size - a);
    std::memcpy(buffer, data + a, first);
    std::memcpy(buffer + first, data, n - first);
    // The release store comes after both copies, so the space is not handed back for writing while
    // its bytes are still being read.
    __atomic_store_n(&m_fifo[0], (a + n) % size, __ATOMIC_RELEASE);
    return ZQAPI_OK;
}

// Sets the override that IpFifoSize prefers; 0 returns to the computed size. Before SetIpPars the
// value is only remembered. With a FIFO in place the block is replaced, and unread data is lost
// with it.
ZQAPI_RESULT IpInpChannel::SetFifoSize(std::int32_t bytes)
{
    if (m_rxControl != 0) return ZQAPI_E_IN_USE;
    if (bytes == m_fifoOverride) return ZQAPI_OK;
    m_fifoOverride = bytes;
    if (m_fifo == nullptr) return ZQAPI_OK;
    FreeFifo();
    IpFifoSize(m_driverPars, m_fecCols, m_fecRows, m_fifoOverride, m_sizing);
    return AllocateFifo();
}

// ---- SDI frames -----------------------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel::GetSdiFrameSize(std::uint32_t*, std::int32_t& count, bool& complete)
{
    std::int32_t vidStd = m_pars.m_VideoPars[3];
    // With -1 the caller left the standard open, so the driver's current parameters are asked for
    // it. The answer is kept for CheckSdiFrame, which does not ask again.
    if (vidStd == -1) {
        ZqIpParsInt driver;
        const ZQAPI_RESULT r = GetIpPars(driver);
        if (ZqFailed(r)) return r;
        vidStd = driver.m_VideoPars[3];
    }
    m_detectedVidStd = vidStd;
    std::int32_t format = 0;
    if (vidStd == kIpVidStdSdi525)
        format = 0x51;
    else if (vidStd == kIpVidStdSdi625)
        format = 0x49;
    else
        return ZQAPI_E_NOT_SUPPORTED;
    // Counted in 32-bit words: header plus one frame. On entry count is the room in the buffer, on
    // return the words to read. complete stays false, as nothing has been read yet.
    const std::int32_t need = SdiHeaderWords() + SdiFrameSizeBytes(format) / 4;
    if (count < need) return ZQAPI_E_BUF_TOO_SMALL;
    count = need;
    complete = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t*, std::int32_t& count, bool& complete)
{
    const std::int32_t vidStd = m_pars.m_VideoPars[3] != -1 ? m_pars.m_VideoPars[3] : m_detectedVidStd;
    std::int32_t format = 0;
    if (vidStd == kIpVidStdSdi525)
        format = 0x51;
    else if (vidStd == kIpVidStdSdi625)
        format = 0x49;
    else
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t header = SdiHeaderWords();
    ZqSdiUtility utility;
    if (buffer == nullptr || count < header ||
        ZqFailed(utility.CheckFrameSync(reinterpret_cast<const std::uint8_t*>(buffer + header),
                                          static_cast<std::int64_t>(count - header) * 4, format))) {
        // Without frame sync the position in the stream is lost, so the FIFO is emptied and
        // receive control set to 1 to start over. The call still answers ZQAPI_OK; the caller sees
        // count 0 and complete false and has to read again.
        ClearFifo();
        SetRxControl(1);
        complete = false;
        count = 0;
        return ZQAPI_OK;
    }
    complete = true;
    return ZQAPI_OK;
}

// ---- Forwarded operations ------------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel::ClearFlags(std::int32_t flags)
{
    return ZqFailed(m_portHal->IpRxClearFlags(m_channel, flags)) ? ZQAPI_E_DEV_DRIVER : ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    return ZqFailed(m_portHal->IpRxGetFlags(m_channel, status, latched)) ? ZQAPI_E_DEV_DRIVER : ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    // 0x8000000 is 134,217,728 bytes, or 128 MiB.
    bytes = 0x8000000;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                     std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    second = bit0 = bit1 = bit2 = -1;
    return ZqFailed(m_portHal->IpRxGetStatus(m_channel, packetSize, lock)) ? ZQAPI_E_DEV_DRIVER : ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::GetTsRateBps(std::int32_t& rate)
{
    return ZqFailed(m_portHal->IpRxGetTsRate(m_channel, rate)) ? ZQAPI_E_DEV_DRIVER : ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::Reset(std::int32_t)
{
    if (ZqFailed(m_portHal->IpRxReset(m_channel))) return ZQAPI_E_DEV_DRIVER;
    // With the standard left at -1, CheckSdiFrame answers ZQAPI_E_NOT_SUPPORTED after a reset
    // until GetSdiFrameSize has found the standard again.
    m_detectedVidStd = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::SetRxControl(std::int32_t value)
{
    if (ZqFailed(m_portHal->IpRxSetRxControl(m_channel, value))) return ZQAPI_E_DEV_DRIVER;
    // Recorded only once the driver accepted it, because SetIpPars and SetFifoSize rely on this
    // value to refuse changes during reception.
    m_rxControl = value;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel::SetRxMode(std::int32_t mode)
{
    if (ZqFailed(m_portHal->IpRxSetRxMode(m_channel, mode))) return ZQAPI_E_DEV_DRIVER;
    m_rxMode = mode;
    return ZQAPI_OK;
}

}  // namespace Zqapi
