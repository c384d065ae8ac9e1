#pragma once
// MemlessTsInpChannel: transport-stream reception on a port of a classic card whose receive path
// has no on-board memory (ports with the AVENC capability). The port writes fixed 212-byte units
// by DMA into a host buffer of 39,568 units and counts the bytes it wrote; whenever the caller
// asks for the FIFO load or the flags, the channel reads that count, converts the new units into
// the receive format (MemlessUnitPass) and appends them to its receive FIFO, from which Read
// serves the caller. No thread of its own: the pass runs on the caller's thread.
//
// TsRxMemless: the port's receive-control registers, in its "RX" register block (the port's
// "REGISTERS_RX" property describes it): register 8 bit 0 enable, bits 1-2 raw reception, bit 3
// written with 1 before each start (clears the receive path); register 12 bits 1-2 the detected
// packet size; register 24 bits 16-30 a status read before each stop.

#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/inpchannel/MemlessUnitPass.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"

#include <cstdint>
#include <memory>

namespace Zqapi {

class TsRxMemless {
public:
    virtual ~TsRxMemless() = default;

    // Binds to the port's receive block; ZQAPI_E_NOT_SUPPORTED when the port describes none.
    ZQAPI_RESULT Bind(ZqHal* hal);
    ZQAPI_RESULT SetEnable(bool on);
    ZQAPI_RESULT SetRaw(bool on);
    ZQAPI_RESULT Clear();
    // 188 or 204, 0 for none; ZQAPI_E_INTERNAL for the reserved code 1.
    ZQAPI_RESULT GetPacketSize(std::int32_t& bytes);
    // The size code as the register gives it (0, 2 or 3).
    ZQAPI_RESULT GetPacketSizeCode(std::int32_t& code);
    ZQAPI_RESULT ReadStatus(std::int32_t& status);

private:
    ZQAPI_RESULT WriteField(std::int32_t offset, std::uint32_t mask, std::int32_t shift, std::uint32_t value);

    ZqHal* m_Hal = nullptr;
};

class MemlessTsInpChannel : public InpChannel {
public:
    static constexpr std::int32_t kFifoSize = 8388608;
    // A Read that gets no byte for this long answers ZQAPI_E_TIMEOUT, so that a stopped or silent
    // input never holds the caller for ever.
    static constexpr int kReadStallMs = 2000;

    explicit MemlessTsInpChannel(std::int32_t portIndex);
    ~MemlessTsInpChannel() override;

    bool HasExclusiveAccess() override { return m_PortClaimed; }
    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    // A negative count or one that is no multiple of 4: ZQAPI_E_INVALID_SIZE.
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
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

private:
    // One unit pass with the hardware's counter now.
    ZQAPI_RESULT Pass();

    TsRxMemless m_Registers;
    std::int32_t m_RxControl = 0;
    std::int32_t m_RxMode = 17;
    RxRingBuffer m_Fifo;
    std::unique_ptr<std::uint8_t[]> m_Host;
    std::unique_ptr<MemlessUnitPass> m_Units;
    bool m_PortClaimed = false;
};

}  // namespace Zqapi
