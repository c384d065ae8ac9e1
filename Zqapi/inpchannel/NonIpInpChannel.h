#pragma once
// NonIpInpChannel: the receive path of the input ports of HAL-based cards (ASI, SDI, SPI,
// demodulator ports): exclusive access to the port, a cache of the port's direction and standard,
// the receive mode, and reads from the port's receive FIFO. Almost everything goes to the port
// HAL; this class adds the argument checks, the caches and the order of steps at attach and reset.
// SDI ports deliver whole frames; the channel sizes them from the receive mode and the port's line
// standard and checks each after it was read. Compressed frames have no fixed size: they are
// delimited by marker words (the low 18 bits all ones), and a staging buffer keeps what a read
// brought beyond the frame it completed.

#include "Zqapi/inpchannel/PortInpChannel.h"

#include <vector>

namespace Zqapi {

// A receive-mode word: bits 0-4 the transport-stream mode, bits 8-12 the SDI mode (0x1100 full
// frames, 0x1200 active video), bit 13 compressed SDI, bit 14 10-bit SDI, bits 24 and 25 time
// stamps. True for the words a non-IP port accepts.
bool IsAcceptedNonIpRxMode(std::int32_t mode);

class NonIpInpChannel : public PortInpChannel {
public:
    explicit NonIpInpChannel(std::int32_t portIndex);
    ~NonIpInpChannel() override;

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT RefreshConfig() override;
    ZQAPI_RESULT SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue, std::int64_t extra0 = -1,
                                 std::int64_t extra1 = -1) override;
    ZQAPI_RESULT SetLoopBackMode(std::int32_t on) override;
    // ZQAPI_E_INVALID_SIZE for a negative count or one that is no multiple of 4, then
    // ZQAPI_E_INVALID_BUF for a buffer not on a 4-byte boundary.
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT LedControl(std::int32_t state) override;
    ZQAPI_RESULT PolarityControl(std::int32_t value) override;
    ZQAPI_RESULT SetEqualiser(std::int32_t on) override;
    // Waits, polling every 5 ms, until all bytes are copied. A read that gets no byte for
    // kReadStallMs answers ZQAPI_E_TIMEOUT, so that a stopped or silent input never holds the
    // caller (and a detach) for ever.
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    // An uncompressed frame that fails the frame check clears the FIFO and restarts reception;
    // the count becomes 0. Compressed frames: see the class comment.
    ZQAPI_RESULT CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                               bool& complete) override;
    // Uncompressed: the words of a frame with its time-stamp words (complete false);
    // ZQAPI_E_INVALID_VIDSTD while the port's line standard is unknown. Compressed: takes the next
    // frame out of the staging buffer.
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete) override;
    // Code 4 for compressed frames, 8 for 625 lines, 16 for 525 lines; not valid (-1) otherwise.
    ZQAPI_RESULT GetSdiFrameFormat(bool& valid, std::int32_t& code) override;

    // The frame-format word of the receive mode and the port's standard (0 outside SDI mode).
    std::int32_t SdiFrameFormat() const;
    // Words of time stamp before each frame: 1, 2 or 0.
    std::int32_t SdiTimeStampWords() const;

    static constexpr int kReadStallMs = 2000;
    static constexpr std::size_t kStagingBytes = 2700000;

protected:
    std::int32_t m_rxMode = -1;
    std::vector<std::uint32_t> m_staging;  // compressed SDI only
    std::int32_t m_stagingFill = 0;         // words
};

}  // namespace Zqapi
