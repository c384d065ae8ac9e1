#pragma once
// L3 reception: DVB-S2/S2X baseband frames from a demodulator handed to the application as a byte
// stream of frame records, through the operations of a transport-stream channel.
//
// L3InpChannel holds what every variant shares: the receive ring, the frame assembler over the
// raw bytes (L3Frames.h), the symbol-rate estimate that stands one record for every dummy frame,
// and the channel operations; a variant supplies the bytes and the hardware's flags through the
// hooks below. L3InpChannel_Hal reads them from the receive FIFO of a classic device's port.
//
// A record is the frame from its 0xB8 byte on, preceded by the 4-byte time stamp (54 MHz ticks,
// little-endian) when the receive mode asks for time stamps (bit 0x1000000). Receive mode 22 also
// writes one 14-byte record (18 with the time stamp) for every dummy frame the counters and times
// tell of between two delivered frames. A record that does not fit the ring whole is dropped and
// raises flag 0x2; a lost frame sync raises flag 0x4 while the assembler searches the next header.
//
// No lock: the poll runs on the thread that asks for the FIFO load or the flags, and the owning
// channel is the only caller.

#include "Zqapi/inpchannel/L3Frames.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

class ZqHal;

class L3InpChannel {
public:
    static constexpr std::int32_t kRingBytes = 8388608;
    static constexpr std::int32_t kFlagOverflow = 0x2;
    static constexpr std::int32_t kFlagSyncLost = 0x4;
    static constexpr std::int32_t kTimeStamps = 0x1000000;

    explicit L3InpChannel(const ZqCapSet& caps);
    virtual ~L3InpChannel() = default;
    L3InpChannel(const L3InpChannel&) = delete;
    L3InpChannel& operator=(const L3InpChannel&) = delete;

    // Every operation answers ZQAPI_E_INVALID_MODE while the L3 mode is not active.
    bool IsL3Active() const noexcept { return m_active; }
    ZQAPI_RESULT ClearFlags(std::int32_t mask);
    // Moves what the hardware holds into the ring first.
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes);
    // The hardware's flags with the channel's own frame-sync flag (0x4) and ring overflow (0x2).
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes);
    ZQAPI_RESULT GetRxControl(std::int32_t& value);
    ZQAPI_RESULT GetRxMode(std::int32_t& mode);
    virtual ZQAPI_RESULT GetTsRate(std::int32_t& rate);
    // Exactly n bytes of the ring: ZQAPI_E_IDLE unless receiving, ZQAPI_E_INTERNAL (nothing read)
    // when fewer are waiting.
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n);
    // Stops, resets the hardware FIFO (kind 0) or the whole receiver (1), empties the ring and
    // clears every flag.
    ZQAPI_RESULT Reset(std::int32_t kind);
    // Modes with low five bits 21 or 22 keep the L3 mode; any other ends it (the owner then
    // applies the mode itself).
    virtual ZQAPI_RESULT SetRxMode(std::int32_t mode) = 0;
    ZQAPI_RESULT SetRxControl(std::int32_t value);

    // The symbol-rate estimate of mode 22 (the default rate before a sample).
    double SymbolRate() const noexcept { return m_dummies.Rate(); }

protected:
    virtual ZQAPI_RESULT ClearHwFlags(std::int32_t mask) = 0;
    // Moves frames from the hardware into the ring.
    virtual ZQAPI_RESULT Poll() = 0;
    virtual ZQAPI_RESULT GetHwFlags(std::int32_t& status, std::int32_t& latched) = 0;
    virtual ZQAPI_RESULT ResetHw(std::int32_t kind) = 0;
    virtual ZQAPI_RESULT SetHwRxControl(std::int32_t value) = 0;

    void SetHeaderOffset(int offset, bool fullFrame) noexcept;
    // One record of up to two pieces, whole or not at all.
    void WriteRecord(const std::uint8_t* a, int na, const std::uint8_t* b, int nb) noexcept;
    // The records of the dummy frames before a delivered frame of this time, counter and PLS byte.
    void WriteDummies(std::uint32_t ticks, std::uint8_t counter, std::uint8_t pls) noexcept;
    // After ZQAPI_E_OUT_OF_SYNC from the assembler: searches the next header and raises the
    // frame-sync flag; false when no header is there yet.
    bool Resynchronise() noexcept;
    void SyncFound() noexcept { m_status &= ~kFlagSyncLost; }
    bool TimeStamps() const noexcept { return (m_rxMode & kTimeStamps) != 0; }

    L3FrameAssembler m_assembler;
    L3DummyFrames m_dummies;
    ZqCapSet m_caps;
    bool m_outOfSync = true;
    bool m_receiving = false;
    bool m_active = false;
    std::int32_t m_rxControl = 0;
    std::int32_t m_rxMode = -1;

private:
    RxRingBuffer m_ring;
    std::int32_t m_status = 0;
    std::int32_t m_latched = 0;
};

// The L3 channel of a classic device's demodulator port: frames with a 4-byte time stamp from the
// port's receive FIFO, which the port fills in hardware mode 20 (an ASI port carrying L3 frames) or
// 0x1000015 (a DVB-S2 demodulator: mode 21 with time stamps).
class L3InpChannel_Hal final : public L3InpChannel {
public:
    static constexpr std::int32_t kPrefix = 4;

    // `hal` is the port's (not owned). Devices of type 4812 with firmware version 7 count the
    // frames in software.
    L3InpChannel_Hal(ZqHal* hal, const ZqCapSet& caps, std::int32_t typeNumber, std::int32_t firmwareVersion);

    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

private:
    ZQAPI_RESULT ClearHwFlags(std::int32_t mask) override;
    ZQAPI_RESULT Poll() override;
    ZQAPI_RESULT GetHwFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT ResetHw(std::int32_t kind) override;
    ZQAPI_RESULT SetHwRxControl(std::int32_t value) override;
    void Deliver(const std::uint8_t* frame, int length) noexcept;

    ZqHal* m_hal;
    std::int32_t m_hwMode = -1;
    std::uint8_t m_swCounter = 0;
    bool m_useSwCounter = false;
};

}  // namespace Zqapi
