/*
 * Receives one UDP or RTP stream from a pipe ring and stores it in a private FIFO that the caller
 * empties with Read. ProcessPipe cuts the ring into records; HandleRecord passes RTP to HandleRtp,
 * directly or through the FEC engine and FecThread, and from there it reaches OutputTs or
 * BuildSdiFrame. The receiving side moves m_write and Read moves m_read, so the two share the FIFO
 * without a lock. Attach comes first, then SetIpPars, which allocates the FIFO and starts the
 * threads, then SetRxControl(1); until then data is measured but not stored.
 */
#include "Zqapi/inpchannel/IpInpChannel_Bb2.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/public/net/ZqIpNet.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include <pthread.h>

namespace Zqapi {

namespace {

bool Bb2IpIsMulticast(bool ipv6, const std::uint8_t* a) { return ipv6 ? IsIpV6Multicast(a) : IsIpV4Multicast(a); }

std::uint16_t Bb2IpBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Bb2IpBe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint64_t Bb2IpWord(const std::uint8_t* p)
{
    // The copy avoids an unaligned access. The callers' shifts expect a little-endian host, with
    // byte 0 of the record in the low bits.
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;
}

// 54 MHz ticks of a time in seconds and nanoseconds: exact, rounded down.
std::int64_t Bb2IpTicks(std::int64_t seconds, std::int64_t nanoseconds)
{
    // 27/500 is 54,000,000 / 1,000,000,000 reduced, so 1,000 ns give 54 ticks and 19 ns give 1.
    // Passing the seconds apart keeps the product by 27 within 64 bits for times since the epoch.
    return seconds * 54000000 + nanoseconds * 27 / 500;
}

constexpr std::uint32_t kBb2IpOverflow = 2;
constexpr std::uint32_t kBb2IpSync = 4;
constexpr std::int64_t kBb2IpClock = 54000000;
// The pipe holds less than a record header (ZQAPI_E_INSUF_LOAD in the list of results).
constexpr ZQAPI_RESULT kBb2IpInsufLoad = 4130;

}  // namespace

IpInpChannel_Bb2::IpInpChannel_Bb2(std::int32_t portIndex) : IpInpChannelBase(portIndex) {}

IpInpChannel_Bb2::~IpInpChannel_Bb2() { CleanUp(); }

// ---- Attach and clean-up ------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel_Bb2::Attach(Device* device, bool exclusive)
{
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    if (device == nullptr || !device->HasDal()) return ZQAPI_E_INVALID_ARG;
    // A channel object can be attached again, so the state of an earlier use is put back before
    // anything can fail.
    m_rxMode = 17;
    m_rxControl = 0;
    m_parsSet = false;
    m_fifoOverride = 0;
    m_detectedVidStd = -1;
    m_status = m_latched = 0;
    m_tsPacketSize = m_tsPackets = 0;
    m_byteTotal = 0;
    m_frame = SdiFrame{};
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    r = device->GetDal()->CreateProxyCore(m_core);
    if (ZqFailed(r)) return r;
    m_nw = std::make_unique<ZqAf>();
    r = m_nw->InitNamed(ZQ_AF_NW, std::string(), m_core.get(), m_portIndex);
    if (ZqSuccess(r)) r = m_nw->ExclusiveAccess(1);
    if (ZqSuccess(r)) r = m_nw->GetPalPipe_Nw(&m_pipe, std::string());
    if (ZqSuccess(r)) r = m_pipe->Attach(0, 1);
    if (ZqSuccess(r)) {
        // Records that Detach is due; CleanUp also runs when one of the steps before this one has
        // failed.
        m_pipeAttached = true;
        r = SubscribeNetwork(device);
    }
    if (ZqFailed(r)) {
        CleanUp();
        return r;
    }
    // The MAC address is the key by which SetIpPars finds the host adapter of this port, so a port
    // without one cannot be used.
    if (ZqFailed(m_pipe->GetProxy()->GetMacAddress(m_stream.m_Mac))) {
        CleanUp();
        return ZQAPI_E_DEV_DRIVER;
    }
    return ZQAPI_OK;
}

void IpInpChannel_Bb2::CleanUp()
{
    // The threads use the pipe and the FIFO, so they end before either goes. FreeFifo follows
    // while m_pipe is still set, because it also gives back the pipe's shared buffer. The null
    // tests let this run after a partial Attach and again from the destructor.
    StopReception();
    UnsubscribeNetwork();
    FreeFifo();
    if (m_pipe != nullptr && m_pipeAttached) m_pipe->Detach();
    m_pipeAttached = false;
    m_pipe = nullptr;
    if (m_nw) m_nw->ExclusiveAccess(2);
    m_nw.reset();
    // Closing the socket also ends the memberships it holds, so no separate leave is needed here.
    if (m_stream.m_Socket) m_stream.m_Socket->Close();
    m_stream.m_Socket.reset();
    m_stream.m_Joined = false;
    m_parsSet = false;
}

// ---- Reception: the threads and the pipe ---------------------------------------------------------

void IpInpChannel_Bb2::StopReception()
{
    // The flag is set before the joins, since both thread loops end on it. Joining a thread that
    // was never started is skipped by the joinable test, so repeated calls do no harm.
    m_stop = true;
    if (m_pipe != nullptr && m_pipeAttached) m_pipe->SetPipeState(0);
    if (m_pipeThread.joinable()) m_pipeThread.join();
    if (m_fecThread.joinable()) m_fecThread.join();
}

ZQAPI_RESULT IpInpChannel_Bb2::StartReception()
{
    // Both threads must have been joined by StopReception: these fields have no lock here, and
    // assigning to a std::thread that is still joinable ends the process.
    m_byteTotal = 0;
    m_sampleCount = 0;
    m_newest = 0;
    m_rate = 0;
    m_stop = false;
    // What the idle pipe still holds is dropped before a thread can read it: a reset's counts and
    // FIFO begin with the datagrams of the new run, and the pipe's read position has one writer
    // at a time.
    ZQAPI_RESULT r = m_pipe->Flush();
    if (ZqFailed(r)) return r;
    // Nor does the FEC engine keep what it held when reception stopped: packets of before the
    // reset would come out first, and its held tail would force out the new run's packets
    // before their reorder window. Emptied here, before the pipe thread can feed it.
    if (m_pars.m_FecMode != 0) {
        m_fec.Reset();
        m_fec.Clear();
    }
    try {
        m_pipeThread = std::thread([this] { PipeThread(); });
        if (m_pars.m_FecMode != 0) m_fecThread = std::thread([this] { FecThread(); });
    } catch (const std::system_error&) {
        // When the second thread cannot be created the first is already running, and StopReception
        // joins it.
        StopReception();
        return ZQAPI_E_OUT_OF_RESOURCES;
    }
    // The pipe is switched on last, when its readers exist.
    return m_pipe->SetPipeState(2);
}

void IpInpChannel_Bb2::PipeThread()
{
    // Above normal, so that the pipe ring is emptied in time (an unprivileged process keeps its
    // priority; that is no error).
    pthread_t self = pthread_self();
    XpSetThreadPriority(&self, 3);
    auto lastRate = std::chrono::steady_clock::now();
    while (!m_stop) {
        const ZQAPI_RESULT r = ProcessPipe();
        const auto now = std::chrono::steady_clock::now();
        // The rate is looked at about five times a second, whether or not records arrive, so that
        // UpdateRate also notices a stream that has fallen silent.
        if (now - lastRate > std::chrono::milliseconds(200)) {
            // With FEC, FecThread writes the same counters and FIFO state, hence the lock. Without
            // FEC this thread is their one writer and the lock stays open.
            std::unique_lock<std::mutex> lock(m_outputMutex, std::defer_lock);
            if (m_pars.m_FecMode != 0) lock.lock();
            UpdateRate();
            lastRate = now;
        }
        // The simulated driver answers each look at the ring with a request: an empty ring is
        // looked at again after a millisecond.
        if (r == kBb2IpInsufLoad) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void IpInpChannel_Bb2::FecThread()
{
    pthread_t self = pthread_self();
    XpSetThreadPriority(&self, 3);
    m_fec.StartWorker();
    while (!m_stop) {
        if (m_fec.OutputCount() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        // The inner loop drains what is ready without sleeping; an exception from PopOutput falls
        // back to the outer loop, which tests m_stop and looks again.
        while (!m_stop && m_fec.OutputCount() != 0) {
            RtpFecPacket* p = nullptr;
            try {
                p = m_fec.PopOutput();
            } catch (...) {
                break;
            }
            {
                std::lock_guard<std::mutex> lock(m_outputMutex);
                // The receive time is in nanoseconds and is split into seconds and remainder
                // before the conversion, as multiplying the whole value by 27 could overflow.
                HandleRtp(p->data, p->size, Bb2IpTicks(p->rxTime / 1000000000, p->rxTime % 1000000000));
            }
            // The packet goes back only after HandleRtp has copied from its data.
            m_fec.ReleaseOutput(p);
        }
    }
    m_fec.StopWorker();
}

ZQAPI_RESULT IpInpChannel_Bb2::ProcessPipe()
{
    const std::uint8_t* at = nullptr;
    std::int32_t available = 0, toEnd = 0;
    // `available` counts the unread bytes, `toEnd` those that lie in one piece from `at` before
    // the ring wraps.
    ZQAPI_RESULT r = m_pipe->GetReadInfo(at, available, toEnd);
    if (ZqFailed(r)) return r;
    if (available < 8) return kBb2IpInsufLoad;
    const std::uint8_t* ring = m_pipe->Ring();
    std::int32_t consumed = 0;
    while (available - consumed >= 8 && !m_stop) {
        // Records are whole 8-byte units in a ring of whole pages: a header never wraps.
        const std::uint64_t word = Bb2IpWord(at);
        // The length is one byte in units of 8, so a record is at most 255 * 8 = 2040 bytes.
        const std::int32_t n = static_cast<std::int32_t>((word >> 16) & 0xFF) * 8;
        // Without the marker or a plausible length the next record cannot be found. Moving the
        // read offset to the write offset drops all that is held, including the records handled in
        // this pass, so no AdvanceRead follows.
        if ((word & 0xFFFF) != 0xEEEE || n < 16) {
            std::int32_t write = 0;
            if (ZqSuccess(m_pipe->GetWriteOffset(write))) m_pipe->SetReadOffset(write);
            return ZQAPI_E_OUT_OF_SYNC;
        }
        // The tail of this record has not arrived; it stays in the ring for the next call.
        if (n > available - consumed) break;
        const std::uint8_t* record = at;
        // The handlers need a record in one piece. With toEnd 24 and n 40, 24 bytes come from the
        // end of the ring and 16 from its start.
        if (n > toEnd) {
            std::memcpy(m_scratch, at, static_cast<std::size_t>(toEnd));
            std::memcpy(m_scratch + toEnd, ring, static_cast<std::size_t>(n - toEnd));
            record = m_scratch;
        }
        HandleRecord(record, n);
        consumed += n;
        if (n < toEnd) {
            at += n;
            toEnd -= n;
        } else {
            // Past the wrap, reading resumes at ring + 16 in that example, and all that remains
            // lies in one piece. A record that ends exactly at the end of the ring gives ring + 0.
            at = ring + (n - toEnd);
            toEnd = available - consumed;
        }
    }
    // The space is released in one step after the handlers are done, because until then they read
    // straight from the ring.
    if (consumed > 0) r = m_pipe->AdvanceRead(consumed);
    return r;
}

// ---- The data path --------------------------------------------------------------------------------

bool IpInpChannel_Bb2::HandleRecord(const std::uint8_t* record, std::int32_t length)
{
    if (length < 16) return false;
    const std::uint64_t word = Bb2IpWord(record);
    // Byte 5 gives the offset of the UDP header in 4-byte units. It cannot be below 16, as the
    // record word and the time stamp take the first 16 bytes.
    const std::int32_t udp = record[5] * 4;
    const auto end = static_cast<std::int32_t>((word >> 24) & 0x7FF) + 14;
    // The end comes from the record's own length field, so it is checked against the record's
    // size, and the 8-byte UDP header must fit before it. A record that fails is dropped
    // uncounted.
    if (end > length || udp < 16 || udp + 8 > end) return false;
    const std::uint64_t time = Bb2IpWord(record + 8);
    // The high half of the time stamp is seconds, the low half nanoseconds.
    const std::int64_t ticks =
        Bb2IpTicks(static_cast<std::int64_t>(time >> 32), static_cast<std::int64_t>(time & 0xFFFFFFFF));
    const std::uint8_t* payload = record + udp + 8;
    const std::int32_t n = end - (udp + 8);
    const std::uint8_t type = n >= 2 ? payload[1] & 0x7F : 0;
    // Plain UDP carries no mark of its own, so a payload counts as RTP only with a 12-byte header,
    // version 2 and one of the four payload types. Anything else is treated as bare transport
    // packets.
    if (n >= 12 && (payload[0] & 0xC0) == 0x80 && (type == 33 || type == 96 || type == 98 || type == 99)) {
        // The FEC engine is fed only while reception is on. With the control at 0 packets go
        // straight to HandleRtp, which still measures the rate and detects the standard.
        if (m_pars.m_FecMode != 0 && m_rxControl != 0) {
            m_fec.InputPacket(record, length);
        } else {
            std::unique_lock<std::mutex> lock(m_outputMutex, std::defer_lock);
            if (m_pars.m_FecMode != 0) lock.lock();
            HandleRtp(record, length, ticks);
        }
        return true;
    }
    std::unique_lock<std::mutex> lock(m_outputMutex, std::defer_lock);
    if (m_pars.m_FecMode != 0) lock.lock();
    m_detectedVidStd = 0;
    ++m_packets;
    OutputTs(payload, n, ticks);
    return true;
}

void IpInpChannel_Bb2::HandleRtp(const std::uint8_t* record, std::int32_t length, std::int64_t ticks)
{
    // The checks of HandleRecord are repeated with room for the RTP header, since FecThread also
    // hands in packets that come out of the FEC engine.
    if (length < 16) return;
    const std::int32_t udp = record[5] * 4;
    const auto end = static_cast<std::int32_t>((Bb2IpWord(record) >> 24) & 0x7FF) + 14;
    if (end > length || udp < 16 || udp + 8 + 12 > end) return;
    const std::uint8_t* rtp = record + udp + 8;
    const std::int32_t seq = Bb2IpBe16(rtp + 2);
    if (m_seqKnown) {
        // The modulus carries the 16-bit number over its wrap: from 65535 to 2 the gap is 3, so
        // m_packets grows by 3 and m_lost by 2. m_packets thus includes the lost ones, and a
        // repeated number adds nothing.
        const std::int32_t gap = (seq - m_lastSeq + 65536) % 65536;
        m_packets += gap;
        if (gap > 0) m_lost += gap - 1;
    } else {
        ++m_packets;
    }
    m_lastSeq = seq;
    m_seqKnown = true;
    // The low four bits count the 4-byte contributing-source entries after the 12-byte fixed
    // header.
    std::int32_t offset = udp + 8 + 12 + 4 * (rtp[0] & 0x0F);
    if ((rtp[0] & 0x10) != 0) {
        if (offset + 4 > end) return;
        // An extension has a 4-byte header whose second half gives its length in words: a value of
        // 2 skips 4 + 8 = 12 bytes. The test below catches a length that runs past the end.
        offset += 4 + 4 * Bb2IpBe16(record + offset + 2);
    }
    if (offset > end) return;
    const std::uint8_t type = rtp[1] & 0x7F;
    if (type == 33) {
        m_detectedVidStd = 0;
        OutputTs(record + offset, end - offset, ticks);
        return;
    }
    if (type != 98 || offset + 8 > end) return;
    const std::uint8_t* header = record + offset;
    if ((header[0] & 0x08) == 0) return;
    std::int32_t samples = offset + 8 + 4 * (header[0] >> 4);
    // The high nibble of byte 0 counts extra words after the 8-byte header, and a non-zero clock
    // field, split over bytes 2 and 3, adds 4 bytes of time stamp. The samples begin after both.
    if (((header[2] & 0x01) | (header[3] & 0xE0)) != 0) samples += 4;
    const std::int32_t vidStd = VidStdOf2022_6(header);
    // An unknown format leaves m_detectedVidStd at its last value and the packet unused.
    if (vidStd == -1 || samples > end) return;
    m_detectedVidStd = vidStd;
    BuildSdiFrame(rtp, record + samples, end - samples, ticks);
}

std::int32_t IpInpChannel_Bb2::VidStdOf2022_6(const std::uint8_t* h)
{
    // Both codes straddle bytes. With low nibble 2 in h[4], h[5] = 0x11 and high nibble 6 in h[6],
    // frame is 0x21 and rate 0x16, which the table turns into 74.
    const int frame = ((h[4] & 0x0F) << 4) | (h[5] >> 4);
    const int rate = ((h[5] & 0x0F) << 4) | (h[6] >> 4);
    const bool map = (h[4] >> 4) != 0;
    struct Entry {
        int frame, rate, standard;
    };
    static constexpr Entry kTable[] = {
        {0x20, 0x10, 69}, {0x20, 0x11, 68}, {0x20, 0x12, 67}, {0x21, 0x10, 60}, {0x21, 0x11, 58}, {0x21, 0x12, 56},
        {0x21, 0x16, 74}, {0x21, 0x17, 73}, {0x21, 0x18, 72}, {0x21, 0x1A, 71}, {0x21, 0x1B, 70}, {0x22, 0x16, 79},
        {0x22, 0x17, 78}, {0x22, 0x18, 77}, {0x22, 0x1A, 76}, {0x22, 0x1B, 75}, {0x30, 0x10, 87}, {0x30, 0x11, 86},
        {0x30, 0x12, 85}, {0x30, 0x16, 84}, {0x30, 0x17, 83}, {0x30, 0x18, 82}, {0x30, 0x1A, 81}, {0x30, 0x1B, 80},
    };
    if (frame == 0x10) return 88;
    if (frame == 0x11) return 89;
    // For frame 0x21 at rates 0x10 to 0x12 a non-zero map nibble picks the next standard, for
    // example 61 instead of 60. An unlisted pair gives -1.
    for (const Entry& e : kTable)
        if (e.frame == frame && e.rate == rate)
            return frame == 0x21 && rate <= 0x12 && map ? e.standard + 1 : e.standard;
    return -1;
}

std::int64_t IpInpChannel_Bb2::FreeSpace() const
{
    // The acquire pairs with the release store in Read, so space counts as free only after its
    // bytes were copied out. With a size of 4096, read 100 and write 4000, 196 bytes are free;
    // equal offsets mean an empty ring and give the full size.
    const std::int32_t read = m_read.load(std::memory_order_acquire);
    const std::int32_t write = m_write.load(std::memory_order_relaxed);
    return read - write + (write >= read ? m_fifoSize : 0);
}

void IpInpChannel_Bb2::PutByte(std::int64_t& at, std::uint8_t b)
{
    m_fifo[at] = b;
    at = at + 1 == m_fifoSize ? 0 : at + 1;
}

void IpInpChannel_Bb2::PutBytes(std::int64_t& at, const std::uint8_t* p, std::int32_t n)
{
    // A block that reaches the end goes on at the start: 10 bytes at offset 4090 of 4096 are split
    // into 6 and 4, and `at` becomes 4. The caller has checked the room, and m_write is left
    // alone.
    const auto first = static_cast<std::int32_t>(std::min<std::int64_t>(n, m_fifoSize - at));
    std::memcpy(m_fifo + at, p, static_cast<std::size_t>(first));
    std::memcpy(m_fifo, p + first, static_cast<std::size_t>(n - first));
    at = (at + n) % m_fifoSize;
}

void IpInpChannel_Bb2::OutputTs(const std::uint8_t* payload, std::int32_t length, std::int64_t ticks)
{
    // 188 is tried first, so a length that both sizes divide, such as 9,588, is read as 51 packets
    // of 188. Any other length, zero included, gives size 0 and the payload is dropped.
    const std::int32_t size = length > 0 && length % 188 == 0 ? 188 : length > 0 && length % 204 == 0 ? 204 : 0;
    m_tsPacketSize = size;
    if (size == 0) return;
    m_lastTicks = ticks;
    const std::int32_t count = length / size;
    const std::int32_t mode = m_rxMode & 0x1F;
    // Counted before the test of the receive control, so the rate is known while nothing is
    // stored. Outside mode 20 a 204-byte packet counts as 188 bytes.
    m_byteTotal += static_cast<std::int64_t>(count) * (mode == 20 ? size : 188);
    std::int32_t out = 0;
    // Output bytes per packet. Mode 25 takes 188 + 16 + 4 = 208; mode 17 keeps the first 188 bytes
    // of a 204-byte packet. Other values of the low five bits store nothing.
    switch (mode) {
    case 17: out = 188; break;
    case 18: out = 204; break;
    case 19:
    case 20: out = size; break;
    case 25: out = 208; break;
    default: return;
    }
    if (m_rxControl == 0 || m_fifo == nullptr) return;
    const bool stamp = (m_rxMode & 0x1000000) != 0;
    // 1,457 bytes hold the largest datagram of the modes without time stamps; with them, or in
    // the transparent mode, a datagram may need more, and it never overwrites unread bytes.
    const std::int64_t need = static_cast<std::int64_t>(count) * (out + (stamp ? 4 : 0));
    // Seven packets of 208 bytes need 1,456, and the one byte more keeps the write offset from
    // meeting the read offset, which would look empty. A datagram that does not fit is dropped
    // whole.
    if (FreeSpace() < std::max<std::int64_t>(1457, need + 1)) {
        SetFlag(kBb2IpOverflow);
        return;
    }
    ClearStatus(kBb2IpOverflow);
    static constexpr std::uint8_t kZeros[16] = {};
    std::int64_t at = m_write.load(std::memory_order_relaxed);
    bool syncError = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint8_t* p = payload + static_cast<std::ptrdiff_t>(k) * size;
        if (stamp) {
            const auto t = static_cast<std::uint32_t>(ticks);
            PutBytes(at, reinterpret_cast<const std::uint8_t*>(&t), 4);
        }
        PutBytes(at, p, std::min(out, size));
        // Zeros stand where a 204-byte packet has its 16 extra bytes, so that the output packet
        // length stays constant.
        if ((mode == 18 || mode == 25) && size == 188) PutBytes(at, kZeros, 16);
        if (mode == 25) {
            // The trailer ends with a running packet counter, low byte first.
            const std::uint8_t trailer[4] = {0x58, static_cast<std::uint8_t>(size),
                                             static_cast<std::uint8_t>(m_trpCounter & 0xFF),
                                             static_cast<std::uint8_t>(m_trpCounter >> 8)};
            PutBytes(at, trailer, 4);
            ++m_trpCounter;
        }
        if (p[0] != 0x47) syncError = true;
    }
    // Published once for the whole datagram, so Read cannot see part of a packet. The release
    // makes the copied bytes visible before the new offset.
    m_write.store(static_cast<std::int32_t>(at), std::memory_order_release);
    if (syncError) {
        // Packets without the sync byte 0x47 are stored all the same; the flag tells the caller.
        SetFlag(kBb2IpSync);
    } else {
        ClearStatus(kBb2IpSync);
        m_tsPackets = count;
    }
}

void IpInpChannel_Bb2::RepackSamples(const std::uint8_t in[5], std::uint8_t out[5])
{
    // Takes four 10-bit samples packed from the high bits down and packs them from the low bits
    // up. Samples 1, 2, 3, 4 arrive as 00 40 20 0C 04 and leave as 01 08 30 00 01. Five bytes in
    // give five bytes out, which lets BuildSdiFrame use one count for both.
    const std::uint64_t v = std::uint64_t{in[0]} << 32 | std::uint64_t{in[1]} << 24 | std::uint64_t{in[2]} << 16 |
                            std::uint64_t{in[3]} << 8 | in[4];
    const auto s0 = static_cast<std::uint32_t>((v >> 30) & 0x3FF), s1 = static_cast<std::uint32_t>((v >> 20) & 0x3FF),
               s2 = static_cast<std::uint32_t>((v >> 10) & 0x3FF), s3 = static_cast<std::uint32_t>(v & 0x3FF);
    out[0] = static_cast<std::uint8_t>(s0);
    out[1] = static_cast<std::uint8_t>((s0 >> 8) | (s1 << 2));
    out[2] = static_cast<std::uint8_t>((s1 >> 6) | (s2 << 4));
    out[3] = static_cast<std::uint8_t>((s2 >> 4) | (s3 << 6));
    out[4] = static_cast<std::uint8_t>(s3 >> 2);
}

void IpInpChannel_Bb2::OpenSdiFrame(const std::uint8_t* rtp, std::int32_t counter, std::int64_t ticks)
{
    ZqVidStdFrameProps props;
    if (ZqFailed(GetVidStdFramePropsNoLink(ZqVideoStandard{m_detectedVidStd.load(), 0}, props))) {
        // m_Bytes doubles as the state: -1 means no open frame, -2 a frame being skipped, and from
        // 0 on it is the number of bytes written.
        m_frame.m_Bytes = -1;
        return;
    }
    // A frame of 900,900 symbols takes 1,126,125 bytes; the 3 added for standard 88 make that
    // 1,126,128, a multiple of 4.
    m_frame.m_Size = static_cast<std::int64_t>(props.m_NumSymsPerFrame) * 10 / 8 + (m_detectedVidStd == 88 ? 3 : 0);
    m_frame.m_Counter = counter;
    m_frame.m_PendingCount = 0;
    m_frame.m_First = true;
    m_frame.m_Header = -1;
    // The frame is written through its own offset while m_write stays put. The caller sees nothing
    // before the last packet, and giving up a frame needs no undo: the next one starts again at
    // m_write.
    m_frame.m_Write = m_write.load(std::memory_order_relaxed);
    const bool stamp = (m_rxMode & 0x1000000) != 0;
    const bool header = (m_rxMode & 0x20000) != 0;
    // The 5 spare bytes cover up to 4 written beyond the frame's size, because samples go out in
    // groups of 5, and the one that keeps a full ring from looking empty.
    if (FreeSpace() < m_frame.m_Size + 5 + (stamp ? 4 : 0) + (header ? 32 : 0)) {
        SetFlag(kBb2IpOverflow);
        m_frame.m_Bytes = -2;  // the frame's packets are dropped: nothing of it is written
        return;
    }
    m_frame.m_Bytes = 0;
    if (stamp) {
        const auto t = static_cast<std::uint32_t>(ticks);
        PutBytes(m_frame.m_Write, reinterpret_cast<const std::uint8_t*>(&t), 4);
    }
    if (header) {
        m_frame.m_Header = m_frame.m_Write;
        // Words 2 and 3 are the smallest and largest interval between packets. They start at the
        // highest value and at 0, so the first interval measured replaces both.
        std::uint32_t words[8] = {static_cast<std::uint32_t>(counter), Bb2IpBe32(rtp + 4), 0xFFFFFFFFu, 0, 0, 0, 0, 0};
        PutBytes(m_frame.m_Write, reinterpret_cast<const std::uint8_t*>(words), 32);
    }
    m_frame.m_PrevTime = ticks;
    ClearStatus(kBb2IpOverflow);
}

void IpInpChannel_Bb2::BuildSdiFrame(const std::uint8_t* rtp, const std::uint8_t* samples, std::int32_t length,
                                     std::int64_t ticks)
{
    // Counted before the test of the receive control, as in OutputTs, so the rate is measured
    // while nothing is stored.
    m_byteTotal += length;
    m_lastTicks = ticks;
    if (m_rxControl == 0 || m_fifo == nullptr) return;
    // The 2022-6 header lies between the RTP header and the samples: its frame counter is byte 1.
    const std::uint8_t* media = samples;
    while (media > rtp + 12 && (media[-8] & 0x08) == 0) media -= 4;  // never taken for a plain header
    const std::int32_t counter = (samples - rtp >= 20) ? media[-7] : 0;
    const bool marker = (rtp[1] & 0x80) != 0;
    if (m_frame.m_Bytes == -2) {
        // A frame that found no room: its packets are dropped, the next frame opens anew.
        if (counter == m_frame.m_Counter) return;
        m_frame.m_Bytes = -1;
    }
    if (m_frame.m_Bytes < 0) {
        OpenSdiFrame(rtp, counter, ticks);
        if (m_frame.m_Bytes < 0) return;
    }
    // Marker and byte count must agree: only the marked last packet may fill the frame. With a
    // size of 5,000 and payloads of 1,376, three packets make 4,128 and the fourth 5,504, so the
    // fourth must carry the marker. A lost packet or a start in mid-frame shows up as a marker
    // that comes too early.
    const std::int64_t with = m_frame.m_Bytes + m_frame.m_PendingCount + length;
    const bool broken = counter != m_frame.m_Counter || (!marker && with >= m_frame.m_Size) ||
                        (marker && with < m_frame.m_Size);
    if (broken) {
        SetFlag(kBb2IpSync);
        // A marked packet ends the broken frame and is dropped, so the frame expected next has the
        // following counter, with 255 going to 0. An unmarked one is kept as the beginning of the
        // reopened frame.
        OpenSdiFrame(rtp, marker ? (counter + 1) & 0xFF : counter, ticks);
        if (marker || m_frame.m_Bytes < 0) return;
    } else {
        ClearStatus(kBb2IpSync);
    }
    // The first packet has no predecessor in its frame and gives no interval.
    if ((m_rxMode & 0x20000) != 0 && !m_frame.m_First && m_frame.m_Header >= 0) {
        const auto interval = static_cast<std::uint32_t>(ticks - m_frame.m_PrevTime);
        std::uint32_t minMax[2];
        // The two words lie 8 bytes into the header and may wrap round the end of the FIFO, hence
        // the read byte by byte.
        std::int64_t at = (m_frame.m_Header + 8) % m_fifoSize;
        for (auto& v : minMax) {
            std::uint8_t b[4];
            for (auto& x : b) {
                x = m_fifo[at];
                at = (at + 1) % m_fifoSize;
            }
            std::memcpy(&v, b, 4);
        }
        minMax[0] = std::min(minMax[0], interval);
        minMax[1] = std::max(minMax[1], interval);
        std::int64_t put = (m_frame.m_Header + 8) % m_fifoSize;
        PutBytes(put, reinterpret_cast<const std::uint8_t*>(minMax), 8);
    }
    m_frame.m_First = false;
    m_frame.m_PrevTime = ticks;
    std::uint8_t group[5], packed[5];
    std::int32_t used = 0;
    // RepackSamples needs 5 bytes at a time, and a payload need not be a multiple of 5. From 1,376
    // bytes 275 groups are made and 1 byte is left, which the next packet completes first.
    while (m_frame.m_Bytes < m_frame.m_Size) {
        const std::int32_t have = m_frame.m_PendingCount + (length - used);
        if (have < 5) break;
        std::int32_t g = 0;
        for (; g < m_frame.m_PendingCount; ++g) group[g] = m_frame.m_Pending[g];
        m_frame.m_PendingCount = 0;
        for (; g < 5; ++g) group[g] = samples[used++];
        RepackSamples(group, packed);
        PutBytes(m_frame.m_Write, packed, 5);
        m_frame.m_Bytes += 5;
    }
    // At most 4 bytes remain here. They wait in m_Pending, and `with` counts them for the next
    // packet.
    if (m_frame.m_Bytes < m_frame.m_Size) {
        while (used < length && m_frame.m_PendingCount < 4) m_frame.m_Pending[m_frame.m_PendingCount++] = samples[used++];
        return;
    }
    // The last group may pass the end of the frame: 1,126,128 bytes take 225,226 groups, or
    // 1,126,130 bytes, so the offset published is 2 lower. Payload left over after the frame is
    // ignored.
    const std::int64_t beyond = m_frame.m_Bytes - m_frame.m_Size;
    m_write.store(static_cast<std::int32_t>((m_frame.m_Write - beyond + m_fifoSize) % m_fifoSize),
                  std::memory_order_release);
    m_frame.m_Bytes = -1;
}

void IpInpChannel_Bb2::UpdateRate()
{
    // The first sample only sets the starting point; the rate stays 0 until a second one exists.
    if (m_sampleCount == 0) {
        m_rate = 0;
        if (m_byteTotal != 0) {
            m_samples[0] = {m_byteTotal, m_lastTicks};
            m_newest = 0;
            m_sampleCount = 1;
        }
        return;
    }
    // 10,800,000 ticks are 200 ms. Fifty samples therefore span at least 49 such steps, about 9.8
    // s, over which the rate is averaged.
    if (m_lastTicks - m_samples[m_newest].m_Ticks > 10800000) {
        m_newest = (m_newest + 1) % 50;
        m_samples[m_newest] = {m_byteTotal, m_lastTicks};
        m_sampleCount = std::min(m_sampleCount + 1, 50);
        // Once the ring is full the oldest sample is the slot after the newest: with newest 3 and
        // count 50 the index is 4.
        const Sample& oldest = m_samples[(m_newest - m_sampleCount + 1 + 50) % 50];
        const std::int64_t dt = m_lastTicks - oldest.m_Ticks;
        // One million bytes in 54,000,000 ticks give 8,000,000 bit/s. The multiplication comes
        // first for precision and fits 64 bits up to about 21 GB in the window.
        if (dt != 0) m_rate = (m_byteTotal - oldest.m_Bytes) * kBb2IpClock * 8 / dt;
        return;
    }
    // The host's time of day stands for the device's: the records carry it.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // No record for two seconds counts as a lost signal. Clearing the samples keeps the pause out
    // of the next average, and GetStatus then reports no lock.
    if (Bb2IpTicks(ns / 1000000000, ns % 1000000000) - m_lastTicks >= 2 * kBb2IpClock) {
        m_byteTotal = 0;
        m_sampleCount = 0;
        m_newest = 0;
        m_rate = 0;
    }
}

// ---- Parameters and the FIFO ------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel_Bb2::AllocateFifo()
{
    const std::int32_t vidStd = m_pars.m_VideoPars[3];
    const std::int64_t maxBitrate = m_pars.m_VideoPars[1];
    // An override wins; otherwise the FIFO holds 40 ms at the maximum bit rate, so 100 Mbit/s give
    // 12,500,000 * 40 / 1000 = 500,000 bytes. Without a rate a fixed size applies.
    std::int64_t size = m_fifoOverride != 0 ? m_fifoOverride : maxBitrate != 0 ? maxBitrate / 8 * 40 / 1000 : 4194036;
    size = size / 4 * 4;
    // A non-zero maximum below 819,200 bit/s gives less than 4,096 bytes and is refused here, as
    // is a negative override.
    if (size < 4096 || size > 0x7FFFFEFF - 268) return ZQAPI_E_INVALID_SIZE;
    m_fifo = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + 256];
    if (m_fifo == nullptr) return ZQAPI_E_OUT_OF_MEM;
    m_fifoSize = static_cast<std::int32_t>(size);
    m_read = m_write = 0;
    std::int32_t pipeSize = m_fifoSize;
    // For SDI the pipe ring has a lower limit of its own, apart from the size of the FIFO.
    if (pipeSize < 4194304 && vidStd != 0) pipeSize = 4194304;
    const ZQAPI_RESULT r = m_pipe->AllocSharedBuffer(pipeSize);
    // This result is taken as success, and the flush is left out.
    if (r == ZQAPI_E_IDLE) return ZQAPI_OK;
    if (ZqFailed(r)) {
        FreeFifo();
        return r;
    }
    return m_pipe->Flush();
}

void IpInpChannel_Bb2::FreeFifo()
{
    // Both threads must be stopped and no Read may be running, as nothing here is locked. The null
    // tests and delete[] on a null pointer allow a call with nothing allocated.
    if (m_pipe != nullptr) m_pipe->FreeSharedBuffer();
    delete[] m_fifo;
    m_fifo = nullptr;
    m_fifoSize = 0;
    m_read = m_write = 0;
}

ZQAPI_RESULT IpInpChannel_Bb2::SetIpPars(ZqIpParsInt& p)
{
    if (m_rxControl != 0) return ZQAPI_E_IN_USE;
    // From here on a refused call leaves reception stopped until a later call gets as far as
    // StartReception.
    StopReception();
    const bool ipv6 = (p.m_Flags & ZQIP_FLAG_IPV6) != 0;
    const std::int32_t vidStd = p.m_VideoPars[3];
    if (!(vidStd == -1 || vidStd == 0 || (vidStd >= 56 && vidStd <= 61) || (vidStd >= 67 && vidStd <= 89)))
        return ZQAPI_E_INVALID_VIDSTD;
    // The pipe admits one stream: a pair of paths is refused rather than left without its second.
    if (p.m_Mode != 0) return ZQAPI_E_INVALID_MODE;
    // Only bits 0x01 and 0x20 are accepted; a value of 0x02, for example, is refused.
    if ((p.m_Flags & ~0x21) != 0) return ZQAPI_E_INVALID_FLAGS;
    if (p.m_FecMode != 0 && p.m_FecMode != 1) return ZQAPI_E_INVALID_FECMODE;
    if (p.m_FecMode == 0 && (p.m_FecNumCols != 0 || p.m_FecNumRows != 0)) return ZQAPI_E_INVALID_FEC_MATRIX;
    if (ipv6 && !Xp::Instance().NetIsOsVersion6OrLater()) return ZQAPI_E_IPV6_NOT_SUPPORTED;
    if (p.m_Port == 0) return ZQAPI_E_INVALID_PORT;
    if (p.m_Protocol != 2) return ZQAPI_E_INVALID_PROTOCOL;

    // Uses the old group and sources, so it has to come before m_pars is replaced and before the
    // socket is closed.
    LeaveGroups(m_stream, m_pars.m_Ip, m_pars.m_SrcFlt);
    m_stream.m_Joined = false;
    std::int32_t link = 0;
    ZQAPI_RESULT r = m_pipe->GetProxy()->GetLinkState(link);
    if (ZqFailed(r)) return r;
    if (link == 6) return ZQAPI_E_NO_LINK;

    // The host adapter of the port (the interface with its MAC, or its VLAN's) and, for a group,
    // the socket that carries the memberships.
    if (m_stream.m_Socket) m_stream.m_Socket->Close();
    m_stream.m_Socket.reset();
    std::uint8_t local[16] = {}, mask[16] = {};
    std::uint32_t index = 0;
    const bool multicast = Bb2IpIsMulticast(ipv6, p.m_Ip);
    if (!ipv6) {
        const std::int32_t vlan = p.m_VlanId;
        r = Xp::Instance().NetGetAdapterAddress(m_stream.m_Mac, &vlan, 0, local, mask, nullptr, &index);
        if (ZqFailed(r)) return r;
        if (multicast) {
            IXpSocket* socket = nullptr;
            if (ZqFailed(OpenUdpSocket(p.m_Ip, p.m_Port, false, &socket, index, 0))) return ZQAPI_E_BIND;
            m_stream.m_Socket.reset(socket);
        }
    } else {
        // The adapter address of the destination's scope; the group's socket bound on it.
        IXpSocket* socket = nullptr;
        r = OpenIpRxSocket(true, m_stream.m_Mac, p.m_VlanId, local, p.m_Ip, p.m_Port, &socket, &index);
        // Ownership is taken before the result is tested, so a socket handed out by a failed call
        // is closed as well.
        m_stream.m_Socket.reset(socket);
        if (ZqFailed(r)) return r;
    }
    {
        // NetworkEvent may rewrite these two from another thread.
        std::lock_guard<std::mutex> lock(m_addressMutex);
        std::memcpy(m_stream.m_Local, local, 16);
        std::memcpy(m_stream.m_Mask, mask, 16);
    }
    m_stream.m_InterfaceIndex = index;
    // An all-zero source address stands for no restriction, so it is accepted with a unicast
    // destination too.
    const bool anySource = std::any_of(p.m_SrcFlt.begin(), p.m_SrcFlt.end(),
                                       [ipv6](const ZqIpSrcFlt& f) { return !IsIpAddressZero(ipv6, f.m_SrcFltIp); });
    const bool broadcast = !ipv6 && IpV4MaskCovers(p.m_Ip, mask);
    if (!multicast && anySource) return ZQAPI_E_INVALID_SRCIP_ADDR;
    if (!multicast && !broadcast && !IsIpAddressZero(ipv6, p.m_Ip)) {
        r = NetCheckAdapterAddress(ipv6, m_stream.m_Mac, p.m_Ip, false);
        if (ZqFailed(r)) return r;
    }

    ZqPipeIpFilter filter;
    // A group or broadcast address is filtered as given. For unicast the adapter's own address is
    // used, which also covers a destination of zero.
    std::memcpy(filter.m_Destination, multicast || broadcast ? p.m_Ip : local, 16);
    filter.m_DestinationIpv6 = filter.m_SourceIpv6 = ipv6;
    filter.m_VlanId = p.m_VlanId;
    // With FEC on and both sizes 0 the matrix is chosen here: 375 by 4 for SDI, 10 by 10 for
    // transport packets. A standard of -1 counts as SDI.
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
    FreeFifo();
    {
        std::lock_guard<std::mutex> lock(m_addressMutex);
        m_pars = p;
    }
    r = AllocateFifo();
    if (ZqFailed(r)) return r;
    // Up to three entries may differ in port but not in address. Ports of 0 are left out of the
    // filter.
    if (p.m_SrcFlt.size() > 3) return ZQAPI_E_INVALID_SRCIP_ADDR;
    for (const auto& f : p.m_SrcFlt) {
        if (std::memcmp(f.m_SrcFltIp, p.m_SrcFlt.front().m_SrcFltIp, ipv6 ? 16 : 4) != 0)
            return ZQAPI_E_INVALID_SRCIP_ADDR;
        if (f.m_SrcFltPort != 0) filter.m_SourcePorts.push_back(f.m_SrcFltPort);
    }
    if (!p.m_SrcFlt.empty() && !IsIpAddressZero(ipv6, p.m_SrcFlt.front().m_SrcFltIp)) {
        filter.m_HasSource = true;
        std::memcpy(filter.m_Source, p.m_SrcFlt.front().m_SrcFltIp, 16);
    }
    filter.m_DestinationPorts.push_back(p.m_Port);
    if (p.m_FecMode != 0) {
        // The two FEC streams arrive at the media port plus 2 and plus 4: with 5000 these are 5002
        // and 5004.
        filter.m_DestinationPorts.push_back(static_cast<std::uint16_t>(p.m_Port + 2));
        filter.m_DestinationPorts.push_back(static_cast<std::uint16_t>(p.m_Port + 4));
    }
    r = m_pipe->SetIpFilter(filter);
    if (ZqFailed(r)) return r;
    // The filter is in place before the join asks for the group's traffic. m_Joined is set only on
    // success, so LeaveGroups does not leave a group that was not joined.
    if (multicast && m_stream.m_Socket) {
        r = JoinMulticastGroups(ipv6, index, m_stream.m_Socket.get(), local, p.m_Ip, p.m_SrcFlt);
        if (ZqFailed(r)) return r;
        m_stream.m_Joined = true;
    }
    if (p.m_FecMode != 0) {
        const bool sdi = vidStd != 0;
        // Runs while both threads are stopped; StartReception then empties the engine and starts
        // its thread.
        m_fec.Init(p.m_Port, static_cast<std::uint16_t>(p.m_Port + 2), static_cast<std::uint16_t>(p.m_Port + 4), sdi,
                   sdi ? 98 : 33, sdi ? 99 : 96, sdi ? 99 : 96, 32);
    }
    return StartReception();
}

ZQAPI_RESULT IpInpChannel_Bb2::SetFifoSize(std::int32_t bytes)
{
    if (m_rxControl != 0) return ZQAPI_E_IN_USE;
    if (bytes == m_fifoOverride) return ZQAPI_OK;
    StopReception();
    // Before the first SetIpPars there is no FIFO, and the value is just kept for AllocateFifo. A
    // value of 0 returns to the size derived from the parameters.
    m_fifoOverride = bytes;
    if (m_fifo == nullptr) return ZQAPI_OK;
    FreeFifo();
    const ZQAPI_RESULT r = AllocateFifo();
    if (ZqFailed(r)) return r;
    return StartReception();
}

ZQAPI_RESULT IpInpChannel_Bb2::PrepareForRecords(std::int32_t bytes)
{
    // Sets up a FIFO and turns reception on without touching the pipe or starting a thread, so
    // that records can be handed in directly. An existing FIFO is not replaced.
    if (m_fifo != nullptr || bytes < 4096) return ZQAPI_E_INVALID_ARG;
    m_fifo = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes) + 256];
    if (m_fifo == nullptr) return ZQAPI_E_OUT_OF_MEM;
    m_fifoSize = bytes;
    m_read = m_write = 0;
    m_parsSet = true;
    m_rxControl = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetIpPars(ZqIpParsInt& pars)
{
    pars.Clear();
    std::lock_guard<std::mutex> lock(m_addressMutex);
    pars = m_pars;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetIpStat(IpRxStatistics& stats)
{
    stats = IpRxStatistics{};
    if (m_pars.m_FecMode != 0) {
        std::int64_t total = 0, missing = 0, lost = 0;
        m_fec.GetStatistics(total, missing, lost);
        stats.m_Total = static_cast<std::uint32_t>(total);
        stats.m_Missing = static_cast<std::uint32_t>(missing);
        stats.m_Lost = static_cast<std::uint32_t>(lost);
    } else {
        stats.m_Total = static_cast<std::uint32_t>(m_packets.load());
        // Without FEC nothing is recovered, so missing and lost are the same number. The counts
        // are cut to 32 bits.
        stats.m_Missing = static_cast<std::uint32_t>(m_lost.load());
        stats.m_Lost = static_cast<std::uint32_t>(m_lost.load());
    }
    return ZQAPI_OK;
}

// ---- The caller's side -------------------------------------------------------------------------------

ZQAPI_RESULT IpInpChannel_Bb2::ClearFlags(std::int32_t flags)
{
    // Clears latched bits only: with 6 latched, flags = 2 leaves 4. The current status is not
    // changed.
    m_latched &= ~static_cast<std::uint32_t>(flags);
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    status = static_cast<std::int32_t>(m_status.load());
    latched = static_cast<std::int32_t>(m_latched.load());
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetFifoLoad(std::int32_t& bytes)
{
    bytes = 0;
    if (m_fifo == nullptr) return ZQAPI_OK;
    const std::int32_t read = m_read.load(std::memory_order_relaxed);
    // The acquire pairs with the release store of the writing side, so the bytes counted are ready
    // to copy. With a size of 4096, read 4000 and write 100, the load is 196.
    const std::int32_t write = m_write.load(std::memory_order_acquire);
    bytes = write >= read ? write - read : m_fifoSize + write - read;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (m_fifo == nullptr) return ZQAPI_E_NO_IPPARS;
    // One byte of the ring stays free, so a larger request could not be met and would wait in
    // vain.
    if (count > m_fifoSize - 1) return ZQAPI_E_BUF_TOO_LARGE;
    auto lastProgress = std::chrono::steady_clock::now();
    std::int32_t lastLoad = -1;
    for (;;) {
        std::int32_t load = 0;
        GetFifoLoad(load);
        if (load >= count) break;
        const auto now = std::chrono::steady_clock::now();
        // The time limit starts afresh whenever the load changes, so a slow stream may take longer
        // than kReadStallMs in total. On a timeout nothing has been copied and the data stays in
        // the FIFO.
        if (load != lastLoad) {
            lastLoad = load;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::milliseconds(kReadStallMs)) {
            return ZQAPI_E_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::int32_t read = m_read.load(std::memory_order_relaxed);
    // The copy is in two parts when the data wraps; otherwise the second has length 0.
    const std::int32_t first = std::min(count, m_fifoSize - read);
    std::memcpy(buffer, m_fifo + read, static_cast<std::size_t>(first));
    std::memcpy(buffer + first, m_fifo, static_cast<std::size_t>(count - first));
    // Stored after the copy, with release, because the writing side may reuse the space as soon as
    // it sees the new offset.
    m_read.store((read + count) % m_fifoSize, std::memory_order_release);
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetMaxFifoSize(std::int32_t& bytes)
{
    bytes = 134217728;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                         std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    const std::int32_t size = m_tsPacketSize;
    packetSize = size == 188 ? 2 : size == 204 ? 3 : 0;
    // Lock means a measured rate, so it needs two samples over 200 ms apart and goes after two
    // seconds of silence. The fields set to -1 have no value on this channel.
    lock = m_rate != 0 ? 1 : 0;
    second = bit0 = bit1 = bit2 = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetTsRateBps(std::int32_t& rate)
{
    // The rate is held in 64 bits and capped here: 2,970,000,000 bit/s is reported as
    // 2,147,483,647.
    rate = static_cast<std::int32_t>(std::min<std::int64_t>(m_rate.load(), 0x7FFFFFFF));
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::Reset(std::int32_t)
{
    // The threads own the write offset and the counters, so they must have ended before these are
    // cleared. The mode argument makes no difference; the parameters, the FIFO and the receive
    // control stay.
    StopReception();
    m_read = m_write = 0;
    m_status = m_latched = 0;
    m_trpCounter = 0;
    m_packets = m_lost = 0;
    m_seqKnown = false;
    m_byteTotal = 0;
    m_sampleCount = 0;
    m_rate = 0;
    m_frame = SdiFrame{};
    // Makes the next SDI packet open a new frame.
    m_frame.m_Bytes = -1;
    m_detectedVidStd = -1;
    if (m_fifo != nullptr && m_pipe != nullptr) return StartReception();
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::SetRxControl(std::int32_t value)
{
    if (value == m_rxControl) return ZQAPI_OK;
    // Reception can be turned on only after parameters were set. The threads run in either state;
    // the control decides whether their data is stored.
    if (value == 1 && !m_parsSet) return ZQAPI_E_NO_IPPARS;
    m_rxControl = value;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::SetRxMode(std::int32_t mode)
{
    // The threads read the mode as data arrives, so a change takes effect without a restart. The
    // value is not checked.
    m_rxMode = mode;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::GetSdiFrameSize(std::uint32_t*, std::int32_t& count, bool& complete)
{
    std::int32_t vidStd = m_pars.m_VideoPars[3];
    // -1 asks for detection, so the standard found in the stream is used.
    if (vidStd == -1) vidStd = m_detectedVidStd;
    ZqVidStdFrameProps props;
    const ZQAPI_RESULT r = GetVidStdFramePropsNoLink(ZqVideoStandard{vidStd, 0}, props);
    if (ZqFailed(r)) return r;
    // The frame part is computed as in OpenSdiFrame, but in 32-bit words: 5,940,000 symbols are
    // 7,425,000 bytes or 1,856,250 words, and an 8-word header makes 1,856,258.
    const std::int32_t words =
        SdiHeaderWords() + (props.m_NumSymsPerFrame * 10 / 8 + (vidStd == 88 ? 3 : 0)) / 4;
    if (count < words) return ZQAPI_E_BUF_TOO_SMALL;
    count = words;
    complete = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannel_Bb2::CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t*, std::int32_t& count,
                                             bool& complete)
{
    if ((m_rxMode & 0x1000) == 0) return ZQAPI_E_NOT_SDI_MODE;
    // A frame that fails the check is no error to the caller: the result is ZQAPI_OK with count 0
    // and complete false, after the FIFO was cleared and reception turned on.
    if (buffer == nullptr || count < 0 ||
        ZqFailed(CheckSdiFrameSync(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::int64_t>(count) * 4,
                                   ZqVideoStandard{m_detectedVidStd.load(), 0}, 0x41))) {
        ClearFifo();
        SetRxControl(1);
        complete = false;
        count = 0;
        return ZQAPI_OK;
    }
    complete = true;
    return ZQAPI_OK;
}

}  // namespace Zqapi
