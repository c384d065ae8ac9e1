#pragma once
// The unit pass of memoryless TS reception: a classic port without on-board memory writes fixed
// 212-byte units into a host buffer of 39,568 units by DMA and counts the bytes it wrote in a
// 32-bit counter. Each pass reads the counter, walks the new units and converts them into the
// receive format (17 188-byte packets, 18 204-byte packets, 19 and 20 packets as delivered, 25
// 208-byte units; bit 24 a time stamp before each), appending them to the receive FIFO. It keeps
// the overflow and unit-error flags and stops at a unit whose marker is wrong.
//
// The channel around it (the port's memoryless DMA requests through the HAL, its receive-control
// registers, Read) is not part of this build.

#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <mutex>

namespace Zqapi {


class MemlessUnitPass {
public:
    static constexpr std::uint32_t kUnitSize = 212;
    static constexpr std::uint32_t kHostBufferSize = 8388416;  // 39,568 units

    // `hostBuffer` is the DMA target of kHostBufferSize bytes; `fifo` the receive FIFO.
    MemlessUnitPass(const std::uint8_t* hostBuffer, RxRingBuffer& fifo) : m_Host(hostBuffer), m_Fifo(fifo) {}

    // A new start: the first 1024 bytes the hardware writes are skipped.
    void Start();
    // One pass with the hardware's byte counter now: ZQAPI_E_RX_RATE_OVF once a unit's marker was
    // wrong (until Start or ClearFormatError), else ZQAPI_OK.
    ZQAPI_RESULT Pass(std::uint32_t hardwareCount, std::int32_t rxMode);

    bool Overflow() const noexcept { return m_Overflow; }
    bool OverflowLatched() const noexcept { return m_OverflowLatched; }
    bool UnitError() const noexcept { return m_UnitError; }
    bool UnitErrorLatched() const noexcept { return m_UnitErrorLatched; }
    bool FormatError() const noexcept { return m_FormatError; }
    void ClearOverflow() noexcept { m_Overflow = m_OverflowLatched = false; }
    void ClearUnitError() noexcept { m_UnitError = m_UnitErrorLatched = false; }
    void ClearFormatError() noexcept { m_FormatError = false; }
    std::int64_t WrittenTotal() const noexcept { return m_Written; }
    std::int64_t ProcessedTotal() const noexcept { return m_Processed; }

private:
    void Unit(const std::uint8_t* unit, std::int32_t rxMode);

    const std::uint8_t* m_Host;
    RxRingBuffer& m_Fifo;
    std::mutex m_Lock;
    std::uint32_t m_LastCount = 0;
    std::int64_t m_Written = -1024;
    std::int64_t m_Processed = 0;
    bool m_Overflow = false, m_OverflowLatched = false;
    bool m_UnitError = false, m_UnitErrorLatched = false;
    bool m_FormatError = false;
};

}  // namespace Zqapi
