#pragma once
// The port abstractions of the SDI blocks of a device without frame memory: the receive block
// (CHSDIRX) that writes a port's frames line by line into a DMA ring in host memory, and the
// transmit DMA channel (CDMAC) that reads the frames to send from such a ring, followed by the
// transmit blocks (burst FIFO, SDITXF, SDITXP, SDITXPHY, switches, the 12G demultiplexer).
//
// The ring itself, its read or write position and every byte count handed out are kept here;
// what the hardware does (where it has written or read up to, its frame events, the modes of its
// blocks) comes through a device interface, which the device's driver layer implements. Offsets
// the device reports are taken modulo the ring size and rounded down to whole 32-bit words before
// any count is derived from them.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Zqapi/matrix/channel/ZqFramePeriod.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqTimeOfDay.h"

namespace Zqapi {

// The receive block's configuration.
struct ZqChsdirxConfig {
    std::vector<std::int32_t> m_Ports;
    std::int64_t m_RingSize = 0;
    std::int32_t m_QuarterPeriodUs = 0;
    std::int32_t m_Fixed1 = 200;
    std::int32_t m_Fixed2 = 4;
    std::int32_t m_HancSymbols = 0;  // EAV, HANC and SAV of a coded line
    std::int32_t m_ActiveSymbols = 0;
    std::int32_t m_Lines = 0;
    std::int32_t m_SdiRate = 0;  // 0 SD, 1 HD, 2 3G, 3 6G, 4 12G
    bool m_Interlaced = false;
    bool m_Scale12gTo3g = false;
};

// What the receive block sees at its input.
struct ZqChsdirxStatus {
    bool m_Locked = false;          // a signal the block follows
    std::int32_t m_VidStd = -1;     // its video standard, -1 none
    std::int32_t m_LinkStd = -1;    // and link standard (2160-line standards)
    std::int64_t m_FramePeriodNs = 0;  // of that standard, 0 without one
    std::uint32_t m_Flags = 0;      // bit 0: the 2160-line signal is delivered scaled to 1080 lines
};

// The receive block as its driver drives it.
class IZqChsdirxDevice {
public:
    virtual ~IZqChsdirxDevice() = default;
    // The block is set up and given the ring (`size` bytes at `ring`, a multiple of 4096).
    virtual ZQAPI_RESULT Configure(const ZqChsdirxConfig& config, std::uint8_t* ring, std::int64_t size) = 0;
    // The block gives the ring back; it writes into it no more.
    virtual void ReleaseRing() = 0;
    virtual ZQAPI_RESULT GetWordWidth(std::int32_t& bits) = 0;
    // 0 stop, 1 receive (writing from offset 0).
    virtual ZQAPI_RESULT SetRxState(std::int32_t state) = 0;
    // Where the block has written up to.
    virtual std::int64_t GetWriteOffset() = 0;
    // Where the host has read up to.
    virtual void SetReadOffset(std::int64_t offset) = 0;
    // The next frame event: its value (frame number in the low 16 bits), a second value and
    // flags; ZQAPI_E_TIMEOUT when none came within `timeoutMs`.
    virtual ZQAPI_RESULT WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                        std::uint8_t& flags) = 0;
    // Lock, standard and link standard of the input (the frame period and flags are the port
    // abstraction's); ZQAPI_E_NOT_SUPPORTED for a block that cannot say.
    virtual ZQAPI_RESULT GetRxStatus(ZqChsdirxStatus&) { return ZQAPI_E_NOT_SUPPORTED; }
};

// How often a wait for a block's frame count reads the count, in ms, for a frame period of
// `periodUs`: about twenty times a frame, at least every kMinFrameCountPollMs (every 2 ms at the
// standards' rates, as a quarter of a 50 Hz frame needs). Each read is a register transaction
// with the device: a device whose frames come slower than the standard's rate is read as often a
// frame, not as often a second, and its frame events come as early within its frame.
// Unknown (0), the standards' rate. Never less often than kMaxFrameCountPollMs.
constexpr std::int32_t kMinFrameCountPollMs = 2, kMaxFrameCountPollMs = 50;
constexpr std::int32_t ZqFrameCountPollMs(std::int64_t periodUs) noexcept
{
    return std::int32_t(std::clamp<std::int64_t>(periodUs / 20000, kMinFrameCountPollMs, kMaxFrameCountPollMs));
}

// The frame events of a receive block that counts whole frames only, as its WaitFrameEvent gives
// them. A block with quarter-period events gives four a frame; so does this: each new count gives
// the frame's start (second value 0) and then, at the next call, its middle (second value 2, what
// a clock master paces the process by); while the block is locked and the count stands, two more
// events of that frame (second value 3) come at the half and three quarters of the frame. The
// flag is 1 while the block is locked.
//
// The quarters are those of the device's own frame period, measured from its count (a
// ZqFramePeriod: its run starts at the first change of the count seen after a start, and a period
// below half the standard's is taken for a host that looked late at the run's start). Until
// a period is measured, the standard's. A device whose clock runs slower than the standard's
// gets the same four events a frame, and the caller's time-out stretches with its period (at
// most kMaxTimeoutMs), so that a frame that takes longer than the time-out is not taken for a
// lost signal. A count that stops gives no more events: after the frame's four, time-outs.
class ZqRxFrameEvents {
public:
    // Steady time in microseconds.
    using Clock = std::int64_t (*)();
    static std::int64_t SteadyNowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Events of second value 3 per counted frame.
    static constexpr std::int32_t kQuarterEvents = 2;
    // The longest a stretched time-out gets: a device that stops is still noticed within it, and
    // a stop ends the wait soon; a device whose frames come up to this far apart is followed
    // from its first frame on, before its period is measured (a longer silence is taken for a
    // lost signal).
    static constexpr std::int32_t kMaxTimeoutMs = 2000;

    explicit ZqRxFrameEvents(Clock now = &SteadyNowUs) noexcept
        : m_Now(now), m_Period(ZqFramePeriod::FirstCount::MayHaveStood)
    {
        m_Period.SetMaxTimeoutMs(kMaxTimeoutMs);
    }

    // The standard's quarter period; a new standard forgets the period measured.
    void SetQuarterPeriodUs(std::int32_t us) noexcept
    {
        m_QuarterUs = us;
        m_Period.SetFloorUs(std::int64_t(us) * 2);
        m_Period.ForgetPeriod();
    }
    // Reception starts: no frame counted yet, no middle event owed; the period measured so far
    // is kept, a new run of counts measures it afresh.
    void Restart() noexcept
    {
        m_LastCount = -1;
        m_MiddlePending = false;
        m_Quarters = kQuarterEvents;
        m_Period.Restart();
    }
    void DropMiddle() noexcept { m_MiddlePending = false; }
    // The device's frame period measured from its count, 0 while unknown.
    std::int64_t MeasuredPeriodUs() const noexcept { return m_Period.PeriodUs(); }
    // The quarter period the in-frame events follow: the measured one, else the standard's.
    std::int64_t QuarterUs() const noexcept
    {
        return m_Period.PeriodUs() > 0 ? m_Period.PeriodUs() / 4 : m_QuarterUs;
    }
    // How often a wait reads the block's count (ZqFrameCountPollMs of the period above).
    std::int32_t PollMs() const noexcept { return ZqFrameCountPollMs(4 * QuarterUs()); }
    // `timeoutMs` stretched by the device's period over the standard's (ZqFramePeriod::Stretch,
    // at most kMaxTimeoutMs); without a standard, `timeoutMs`.
    std::int32_t StretchTimeout(std::int32_t timeoutMs) const noexcept
    {
        if (m_QuarterUs <= 0)
            return timeoutMs;
        return m_Period.Stretch(timeoutMs, std::int64_t(m_QuarterUs) * 4000);
    }
    // The middle event owed for the last frame: true when there was one.
    bool TakeMiddle(std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags) noexcept
    {
        second = 0;
        flags = 0;
        if (!m_MiddlePending)
            return false;
        m_MiddlePending = false;
        value = std::uint32_t(m_LastCount);
        second = 2;
        flags = m_MiddleFlags;
        return true;
    }
    // The next start or quarter event within `timeoutMs` stretched (ZQAPI_E_TIMEOUT without one):
    // `waitCount(sliceMs, last, value)` waits for the block's count to move on from `last`
    // (ZQAPI_E_TIMEOUT when it did not), `readLocked(locked)` reads whether the block is locked.
    template <class WaitCount, class ReadLocked>
    ZQAPI_RESULT Wait(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags,
                      WaitCount waitCount, ReadLocked readLocked)
    {
        second = 0;
        flags = 0;
        const std::int64_t deadline = m_Now() + std::int64_t(std::max(StretchTimeout(timeoutMs), 0)) * 1000;
        for (;;) {
            const std::int64_t now = m_Now();
            std::int64_t sliceUs = std::max<std::int64_t>(deadline - now, 0);
            const bool quarterOwed = m_QuarterUs > 0 && m_LastCount >= 0 && m_Quarters < kQuarterEvents;
            if (quarterOwed)
                sliceUs = std::clamp<std::int64_t>(NextQuarterUs() - now, 0, sliceUs);
            const std::int64_t before = m_LastCount;
            const ZQAPI_RESULT r = waitCount(std::int32_t((sliceUs + 999) / 1000), m_LastCount, value);
            if (ZqFailed(r) && r != ZQAPI_E_TIMEOUT)
                return r;
            bool locked = false;
            const ZQAPI_RESULT l = readLocked(locked);
            if (ZqFailed(l))
                return l;
            flags = locked ? 1 : 0;
            const std::int64_t at = m_Now();
            if (ZqSuccess(r)) {
                m_FrameUs = at;
                m_Quarters = 0;
                m_Period.OnCount(m_LastCount, at);
                m_MiddleFlags = flags;
                m_MiddlePending = true;
                return ZQAPI_OK;
            }
            // A quarter that passed is spent, with an event while locked or without one.
            if (quarterOwed && before >= 0 && at >= NextQuarterUs()) {
                ++m_Quarters;
                if (locked) {
                    m_LastCount = before;
                    value = std::uint32_t(before);
                    second = 3;
                    return ZQAPI_OK;
                }
            }
            if (at >= deadline)
                return ZQAPI_E_TIMEOUT;
        }
    }

private:
    // When the next event of second value 3 of the last frame is due: at the half, then three
    // quarters of the frame.
    std::int64_t NextQuarterUs() const noexcept { return m_FrameUs + (m_Quarters + 2) * QuarterUs(); }

    Clock m_Now;
    std::int64_t m_LastCount = -1;
    bool m_MiddlePending = false;
    std::uint8_t m_MiddleFlags = 0;
    std::int32_t m_QuarterUs = 0;
    std::int32_t m_Quarters = kQuarterEvents;
    std::int64_t m_FrameUs = 0;
    ZqFramePeriod m_Period;
};

// The receive blocks of the other links of a quad-link input (slave ports), whose operational
// mode follows the main port's channel.
class IZqSdiRxSlavePorts {
public:
    virtual ~IZqSdiRxSlavePorts() = default;
    // Takes the listed (1-based) ports: ZQAPI_E_IN_USE when ports are taken already, nothing for
    // an empty list; a failure leaves none taken. `mode` and `exclusive` are the user's
    // registration.
    virtual ZQAPI_RESULT AttachPorts(const std::vector<std::int32_t>& ports, std::int32_t mode, bool exclusive) = 0;
    // 0 idle, 1 standby (sent as run, as the blocks need), 2 run; the first error ends it.
    virtual ZQAPI_RESULT SetOperationalMode(std::int32_t mode) = 0;
    virtual const std::vector<std::int32_t>& GetPorts() const noexcept = 0;
};

class ZqPalCHSDIRX {
public:
    explicit ZqPalCHSDIRX(IZqChsdirxDevice* device) noexcept : m_Device(device) {}
    ~ZqPalCHSDIRX();
    ZqPalCHSDIRX(const ZqPalCHSDIRX&) = delete;
    ZqPalCHSDIRX& operator=(const ZqPalCHSDIRX&) = delete;

    // Registers the user; an empty name becomes "qv:<pid>".
    ZQAPI_RESULT SetOwner(bool exclusive, const char* name);
    // Allocates the ring and configures the block: ZQAPI_E_INVALID_ARG for a size of 0 or less,
    // ZQAPI_E_INIT_ERROR when a ring exists, ZQAPI_E_INVALID_RATE for a rate outside 0-4.
    ZQAPI_RESULT Configure(const ZqChsdirxConfig& config);
    ZQAPI_RESULT GetWordWidth(std::int32_t& bits);
    // 1 resets the read position and starts the DMA; ZQAPI_E_NOT_INITIALIZED without a ring.
    ZQAPI_RESULT SetRxState(std::int32_t state);
    ZQAPI_RESULT WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                std::uint8_t& flags);
    // The input's lock, standard and frame period; with `scale12gTo3g` a 2160-line 6G or 12G
    // signal is delivered as its 1080-line twin on one 3G or HD link, which the status names.
    ZQAPI_RESULT GetRxStatus(ZqChsdirxStatus& status, bool scale12gTo3g);
    // The read position, the bytes waiting and those up to the ring end; null when not receiving.
    const std::uint8_t* GetReadPointer(std::int64_t& waiting, std::int64_t& contiguous);
    // Copies (and for Read consumes) `bytes` from the read position, wrapping.
    ZQAPI_RESULT Peek(void* buffer, std::int64_t bytes);
    ZQAPI_RESULT Read(void* buffer, std::int64_t bytes);
    ZQAPI_RESULT GetLoad(std::int64_t& waiting);
    ZQAPI_RESULT AdvanceReadPointer(std::int64_t bytes);
    ZQAPI_RESULT SetReadPointer(std::int64_t offset);
    // The hardware write position, 0 when not receiving.
    std::int64_t GetWritePointer();
    // Stops, gives the ring back and frees it.
    void Clear();

    const std::uint8_t* GetRingStart() const noexcept { return m_Ring; }
    std::int64_t GetRingSize() const noexcept { return m_Size; }
    std::int64_t GetReadOffset() const noexcept { return m_Read; }
    bool IsReceiving() const noexcept { return m_Receiving; }

private:
    std::int64_t WriteOffset();
    std::int64_t Waiting();

    IZqChsdirxDevice* m_Device;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_Size = 0;
    std::int64_t m_Read = 0;
    bool m_Receiving = false;
    bool m_Exclusive = false;
    char m_Owner[65] = {};
};

// Transmit blocks whose modes the channel sets.
enum class ZqSdiTxBlock { BurstFifo, SdiTxf, QuadSwitch, DemuxIn, Demux12g, DemuxOut, SdiTxp, SdiTxPhy, Slaves };

// The transmit chain as its driver drives it.
class IZqSdiTxDevice {
public:
    virtual ~IZqSdiTxDevice() = default;
    virtual ZQAPI_RESULT AttachRing(std::uint8_t* ring, std::int64_t size) = 0;
    virtual void ReleaseRing() = 0;
    // Flushes the idle DMA channel: its read position and the host's write position both go
    // back to the ring's start. A channel stopped and started again keeps its read position.
    virtual ZQAPI_RESULT ClearRing() = 0;
    // Where the DMA has read up to; where the host has written up to.
    virtual std::int64_t GetReadOffset() = 0;
    virtual void SetWriteOffset(std::int64_t offset) = 0;
    // 1 idle, 2 hold, 3 run.
    virtual ZQAPI_RESULT SetDmaState(std::int32_t state) = 0;
    virtual ZQAPI_RESULT ResetDma() = 0;
    virtual ZQAPI_RESULT SetMode(ZqSdiTxBlock block, std::int32_t mode) = 0;
    virtual ZQAPI_RESULT SetSwitch(ZqSdiTxBlock block, std::int32_t in, std::int32_t out) = 0;
    virtual ZQAPI_RESULT SetTxfThreshold(std::int32_t a, std::int32_t b) = 0;
    virtual ZQAPI_RESULT GetTxfWordWidth(std::int32_t& bits) = 0;
    virtual ZQAPI_RESULT SetTxpOptions(std::uint8_t a, std::uint8_t b, std::uint8_t c) = 0;
    // The output delay of the main port's physical layer.
    virtual ZQAPI_RESULT SetPhyDelay(std::int32_t ns) = 0;
    // The slave ports of the chain (1-based; none by default) and their output delays: each
    // listed {port, ns} (ZQAPI_E_NO_SUCH_PORT for a port that is none of them), or one for all.
    virtual std::vector<std::int32_t> GetSlavePorts() const { return {}; }
    virtual ZQAPI_RESULT SetSlaveDelays(const std::vector<std::pair<std::int32_t, std::int32_t>>& delays)
    {
        return delays.empty() ? ZQAPI_OK : ZQAPI_E_NO_SUCH_PORT;
    }
    virtual ZQAPI_RESULT SetSlaveMasterDelay(std::int32_t) { return ZQAPI_OK; }
    virtual ZQAPI_RESULT GetPhyStatus(std::int32_t& status) = 0;
    // The burst FIFO's size and fill level (0 size: unknown), its configuration and flags.
    virtual ZQAPI_RESULT GetFifo(std::int64_t& size, std::int64_t& level) = 0;
    virtual ZQAPI_RESULT ConfigureFifo(std::uint8_t a, std::uint8_t b) = 0;
    virtual ZQAPI_RESULT ClearFifoFlags(std::int32_t mask) = 0;
    // The next SDITXF event: value (frame number in its low 16 bits), second value, flags and
    // the frame's time of day; ZQAPI_E_TIMEOUT when none came.
    virtual ZQAPI_RESULT WaitTxfEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                      std::uint8_t& flags, ZqTimeOfDay& time, std::uint8_t& flags2) = 0;
};

class ZqPalCDMAC_Tx {
public:
    explicit ZqPalCDMAC_Tx(IZqSdiTxDevice* device) noexcept : m_Device(device) {}
    ~ZqPalCDMAC_Tx();
    ZqPalCDMAC_Tx(const ZqPalCDMAC_Tx&) = delete;
    ZqPalCDMAC_Tx& operator=(const ZqPalCDMAC_Tx&) = delete;

    // A ring of `bytes` rounded up to whole 4096-byte pages; the capacity keeps one word free.
    // ZQAPI_E_INVALID_ARG for 0 or less, ZQAPI_E_INIT_ERROR when a ring exists.
    ZQAPI_RESULT AllocDmaBuffer(std::int64_t bytes);
    void FreeDmaBuffer();
    // Empties the ring on both sides, the device's read position and the write position:
    // ZQAPI_E_NOT_IDLE unless idle, the device's failure, or ZQAPI_E_INTERNAL when the device
    // still reads elsewhere than at the ring's start.
    ZQAPI_RESULT ClearFifo();
    ZQAPI_RESULT SetTxState(std::int32_t state);
    ZQAPI_RESULT ResetChannel();
    // Free bytes: the capacity when idle, else capacity + read - write modulo the size.
    ZQAPI_RESULT GetLoad(std::int64_t& freeBytes);
    // The bytes written that the device has not read, in any state: what a stopped channel did
    // not send. ZQAPI_E_NOT_INITIALIZED without a ring.
    ZQAPI_RESULT GetUnread(std::int64_t& bytes);
    std::int64_t GetCapacity() const noexcept { return m_Capacity; }
    std::int64_t GetSize() const noexcept { return m_Size; }
    std::int64_t GetWritePosition() const noexcept { return m_Write; }
    // The ring address at an offset and the bytes from it to the ring end; null beyond the size.
    std::uint8_t* GetAddress(std::int64_t offset, std::int64_t& toEnd) const noexcept;
    ZQAPI_RESULT AdvanceWritePointer(std::int64_t bytes);
    // Copies at the write position, wrapping, and advances: ZQAPI_E_INVALID_SIZE beyond the free
    // space or not a multiple of 4, ZQAPI_E_INVALID_BUF for unaligned data, ZQAPI_E_IDLE when idle.
    ZQAPI_RESULT WriteData(const void* data, std::int64_t bytes);
    std::int32_t GetTxState() const noexcept { return m_State; }

private:
    IZqSdiTxDevice* m_Device;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_Size = 0;
    std::int64_t m_Capacity = 0;
    std::int64_t m_Write = 0;
    std::int32_t m_State = 1;
};

}  // namespace Zqapi
