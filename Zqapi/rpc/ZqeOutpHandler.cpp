/*
 * Cuts a written byte stream into RTXP_BLOCK pieces, sends them over the channel and estimates how
 * much data is still queued. Write gathers odd bytes in the staging buffer and passes whole blocks
 * to SendBlock, which puts them in the resend ring before sending. OnPacket, on the receive
 * thread, records the device's acknowledged sequence and load and answers resend requests from the
 * ring. Unacknowledged and GetFifoLoad compare the ring's next sequence with that record, which
 * m_statusMutex guards. Write refuses until Open has succeeded and SetTxControl has left idle.
 */
#include "Zqapi/rpc/ZqeOutpHandler.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

ZqeOutpHandler::ZqeOutpHandler(ZqeClock& clock) : ZqeDataPath(clock, 7099) {}

// Closing here, while the object is still a ZqeOutpHandler, lets virtual calls made during Close
// reach this class's OnPacket and ReleaseFifo; from the base destructor they would not.
ZqeOutpHandler::~ZqeOutpHandler() { Close(); }

ZQAPI_RESULT ZqeOutpHandler::Open(const std::uint8_t deviceIp[4], int port, int fifoSize, int keepAliveMs,
                                  int linkTimeoutMs, int maxGap, int holdPauseMs, std::uint8_t localIp[4],
                                  int& localPort)
{
    if (m_opened.load()) return ZQAPI_E_ATTACHED;
    ResetTimers(keepAliveMs, 10u * static_cast<std::uint32_t>(linkTimeoutMs));
    m_underflow = false;
    m_rate = 0;
    m_txControl = ZQE_TX_IDLE;
    m_holdPausePending = false;
    m_staged = 0;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_ackedSequence = 0;
        m_deviceLoad = 0;
        m_statusTime = m_clock.Now();
    }
    m_maxGap = maxGap;
    m_holdPauseMs = holdPauseMs;
    m_maxFifoSize = fifoSize;
    // The ring is in place before the channel opens, because OnPacket uses m_fifo without testing
    // m_opened.
    m_fifo = std::make_unique<RtxpPckSndFifo>();
    ZQAPI_RESULT r = m_fifo->Init(fifoSize);
    if (r != ZQAPI_OK) {
        m_fifo.reset();
        return r;
    }
    // The usable size is one block less than the ring: 9 blocks give 9 * 1024 - 1024 = 8192 bytes.
    // SetFifoSize and GetFifoSize count in the same way.
    m_capacity = m_fifo->NumBlocks() * RTXP_BLOCK - RTXP_BLOCK;
    r = OpenChannel(deviceIp, port, localIp, localPort);
    if (r != ZQAPI_OK) {
        m_fifo.reset();
        return r;
    }
    // Set last, since the other methods take m_opened to mean that m_fifo exists.
    m_opened = true;
    return ZQAPI_OK;
}

void ZqeOutpHandler::ReleaseFifo()
{
    m_fifo->Free();
    m_fifo.reset();
}

int ZqeOutpHandler::Unacknowledged()
{
    if (!m_opened.load()) return 0;
    const std::uint16_t next = m_fifo->NextSequence();
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // The subtraction is modulo 65536, so it survives the sequence wrapping: next 5 with 1
    // acknowledged gives 3 (blocks 2, 3 and 4), and next 2 with 65534 acknowledged also gives 3.
    // The signed cast turns an acknowledgement at or past next into a negative count instead of
    // one near 65535.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(next - m_ackedSequence - 1));
}

// A write could take every byte whatever the room, the writer pacing itself by the load; a block
// the device has not acknowledged would then be overwritten in the resend ring, and the resend the
// device asks for would find nothing: the block would be lost without a word. So a write stops at
// the first block without room (ZQAPI_E_BUF_TOO_SMALL, with the bytes it took).
bool ZqeOutpHandler::RoomForBlock() { return Unacknowledged() < m_fifo->NumBlocks(); }

ZQAPI_RESULT ZqeOutpHandler::SendBlock(const std::uint8_t* block)
{
    RtxpPacket packet;
    // Put stores the block and fills in its sequence number. It comes before the send so that a
    // block whose send fails can still be found when the device asks for it.
    if (ZQAPI_RESULT r = m_fifo->Put(block, packet.SeqNum); r != ZQAPI_OK) return r;
    packet.Flags = RTXP_FLAG_PAYLOAD;
    packet.PayloadLength = RTXP_BLOCK;
    packet.Payload = block;
    m_msSinceSent = 0;
    return m_channel->Send(packet);
}

ZQAPI_RESULT ZqeOutpHandler::Write(const std::uint8_t* data, int n, int* taken)
{
    if (taken != nullptr) *taken = 0;
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    if (m_txControl.load() == ZQE_TX_IDLE) return ZQAPI_E_IDLE;
    if ((m_flags.load() & ZQE_FLAG_NO_DATA) != 0) return ZQAPI_E_NO_LINK;
    if (n < 0 || (n > 0 && data == nullptr)) return ZQAPI_E_INVALID_ARG;
    int done = 0;
    auto report = [&](ZQAPI_RESULT r) {
        if (taken != nullptr) *taken = done;
        return r;
    };
    // Example with 300 bytes staged and n = 2000: 724 bytes complete the staged block, one whole
    // block goes straight from data, and the last 252 bytes are staged.
    if (m_staged.load() > 0 || n < RTXP_BLOCK) {
        const int staged = m_staged.load();
        const int part = std::min(RTXP_BLOCK - staged, n);
        // Tested before the copy, so a refused write leaves the staging buffer as it was and the
        // caller can offer the same bytes again. A part that does not complete a block needs no
        // room.
        if (staged + part == RTXP_BLOCK && !RoomForBlock()) return report(ZQAPI_E_BUF_TOO_SMALL);
        std::memcpy(m_staging + staged, data, static_cast<std::size_t>(part));
        m_staged = staged + part;
        done = part;
        if (m_staged.load() == RTXP_BLOCK) {
            // Emptied before the send: after a failed send the block is the ring's to resend, and
            // must not go out of staging a second time under a new number.
            m_staged = 0;
            if (ZQAPI_RESULT r = SendBlock(m_staging); r != ZQAPI_OK) return report(r);
        }
    }
    while (n - done >= RTXP_BLOCK) {
        if (!RoomForBlock()) return report(ZQAPI_E_BUF_TOO_SMALL);
        // Counted before the send, because a block whose send fails is already in the ring; a
        // caller offering it again would duplicate it in the stream.
        done += RTXP_BLOCK;
        if (ZQAPI_RESULT r = SendBlock(data + done - RTXP_BLOCK); r != ZQAPI_OK) return report(r);
    }
    // Staging is empty whenever bytes are left here: had the first step left a partial block, it
    // would have used up all n bytes.
    if (n > done) {
        std::memcpy(m_staging, data + done, static_cast<std::size_t>(n - done));
        m_staged = n - done;
        done = n;
    }
    if (m_txControl.load() == ZQE_TX_HOLD && m_holdPausePending.load()) {
        // The bytes that m_holdPauseMs lasts at the set rate: 8000000 bit/s and 100 ms give
        // 100000. The 64-bit product matters, as 50000000 * 100 already exceeds an int. In hold,
        // the first write that brings the load this far sleeps once on the caller's thread; with
        // rate 0 the threshold is 0, so the first write sleeps.
        const std::int64_t threshold = static_cast<std::int64_t>(m_rate.load()) * m_holdPauseMs / 8000;
        int load = 0;
        GetFifoLoad(load);
        if (load >= threshold) {
            m_clock.Sleep(static_cast<std::uint32_t>(m_holdPauseMs));
            m_holdPausePending = false;
        }
    }
    return report(ZQAPI_OK);
}

ZQAPI_RESULT ZqeOutpHandler::GetFifoLoad(int& load)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    const std::uint16_t next = m_fifo->NextSequence();
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // Status packets give the load at one moment, so in the send state the bytes played out since
    // then are subtracted: 50 ms at 8000000 bit/s is 50000 bytes. The 32-bit elapsed time stays
    // right when the clock wraps.
    std::int64_t drained = 0;
    if (m_txControl.load() == ZQE_TX_SEND)
        drained = static_cast<std::int64_t>(m_rate.load()) * static_cast<std::uint32_t>(m_clock.Now() - m_statusTime) / 8000;
    const std::int64_t unacknowledged = static_cast<std::int16_t>(static_cast<std::uint16_t>(next - m_ackedSequence - 1));
    std::int64_t value = unacknowledged * RTXP_BLOCK + m_deviceLoad + m_staged.load() - drained;
    // The estimate can run below zero when no status has come for a while, or above the capacity
    // while blocks are in flight.
    value = std::clamp<std::int64_t>(value, 0, m_capacity);
    load = static_cast<int>(value);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::ClearFifo()
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_fifo->Reset();
    const std::uint16_t next = m_fifo->NextSequence();
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // Taking the block before next as acknowledged makes Unacknowledged 0 wherever Reset leaves
    // the sequence.
    m_ackedSequence = static_cast<std::uint16_t>(next - 1);
    m_statusTime = m_clock.Now();
    m_deviceLoad = 0;
    m_staged = 0;
    m_underflow = false;
    return r;
}

int ZqeOutpHandler::TakeStaged(std::uint8_t* out)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    const int n = m_staged.load();
    std::memcpy(out, m_staging, static_cast<std::size_t>(n));
    m_staged = 0;
    return n;
}

void ZqeOutpHandler::Restage(const std::uint8_t* data, int n)
{
    // Anything that would break the rule of less than one staged block, or overwrite bytes staged
    // since, is dropped silently.
    if (n <= 0 || n >= RTXP_BLOCK) return;
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_staged.load() != 0) return;
    std::memcpy(m_staging, data, static_cast<std::size_t>(n));
    m_staged = n;
}

ZQAPI_RESULT ZqeOutpHandler::ClearFlags(std::uint32_t mask)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    // The mask applies to the latched word alone: 0x46 latched with mask 0x86 leaves 0x40, while
    // the current flags all go until they are next set.
    m_flags = 0;
    m_latched &= ~mask;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::SetFifoSize(int size)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    if (m_txControl.load() != ZQE_TX_IDLE) return ZQAPI_E_IN_USE;
    // The size it has already: the ring keeps its blocks and sequence, and so does what the device
    // acknowledged of it. Another size starts the ring again at sequence 1 (see the ring's
    // SetSize), so what the device acknowledged of the old one is forgotten with it.
    if (size == m_capacity) return ZQAPI_OK;
    const ZQAPI_RESULT r = m_fifo->SetSize(size);
    if (r == ZQAPI_OK) {
        m_capacity = size;
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_ackedSequence = 0;  // the ring starts again at sequence 1
        m_deviceLoad = 0;
    }
    return r;
}

// Nothing is sent to the device; the rate feeds the drain estimate in GetFifoLoad and the hold
// threshold in Write.
ZQAPI_RESULT ZqeOutpHandler::SetTsRate(int bitsPerSecond)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    m_rate = bitsPerSecond;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::SetTxControl(int control)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    m_txControl = control;
    // Setting hold arms one pause in Write, even if the control was hold already; any other
    // control disarms it.
    m_holdPausePending = control == ZQE_TX_HOLD;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::GetTxControl(int& control)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    control = m_txControl.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::GetFifoSize(int& size)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    if (!m_fifo->IsInitialised()) return ZQAPI_E_INTERNAL;
    size = m_fifo->NumBlocks() * RTXP_BLOCK - RTXP_BLOCK;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::GetMaxFifoSize(int& size)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    size = m_maxFifoSize;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeOutpHandler::GetFlags(std::uint32_t& flags, std::uint32_t& latched)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    // Two separate reads, not a snapshot: a packet arriving meanwhile may show in just one of the
    // words.
    flags = m_flags.load();
    latched = m_latched.load();
    return ZQAPI_OK;
}

void ZqeOutpHandler::OnPacket(RtxpPacket& r)
{
    m_msSinceReceived = 0;
    if ((r.Flags & RTXP_FLAG_EXTENDED) != 0) {
        std::uint32_t current = 0;
        if ((r.StatusWord & 0x200) != 0 ||
            (r.DeviceFifoLoad == 0 && r.SeqNum != 0 && m_txControl.load() == ZQE_TX_SEND)) {
            current = ZQE_FLAG_UNDERFLOW;
            m_underflow = true;
        }
        if ((r.StatusWord & 0x400) != 0) current |= ZQE_FLAG_DEVICE;
        if (r.ErrorWord != 0) current |= ZQE_FLAG_ERROR;
        // The current word is replaced, so a condition missing from this packet disappears from
        // it; m_latched keeps it until ClearFlags.
        m_flags = current;
        m_latched |= current;
        SmoothArrival(r);
        // In a resend request SeqNum names the block wanted, not the last one received. Recording
        // it would move the acknowledged position and falsify both the room and the load.
        if ((r.Flags & RTXP_FLAG_RESEND_REQUEST) == 0) {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            m_ackedSequence = r.SeqNum;
            m_deviceLoad = r.DeviceFifoLoad;
            m_statusTime = r.RxTime;
        }
    }
    if (m_txControl.load() != ZQE_TX_IDLE && (r.Flags & RTXP_FLAG_RESEND_REQUEST) != 0) {
        std::uint8_t block[RTXP_BLOCK];
        // The block is copied out, so a write reusing its ring slot cannot change the bytes being
        // resent. One no longer in the ring is skipped without an answer.
        if (!m_fifo->Find(r.SeqNum, block)) return;
        m_msSinceSent = 0;
        RtxpPacket resend;
        resend.Flags = RTXP_FLAG_PAYLOAD | RTXP_FLAG_RESENT;
        resend.PayloadLength = RTXP_BLOCK;
        // The original number is kept, so a resend does not advance the ring's sequence.
        resend.SeqNum = r.SeqNum;
        resend.Payload = block;
        m_channel->Send(resend);
    }
}

}  // namespace Zqapi
