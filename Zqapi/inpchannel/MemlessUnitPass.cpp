#include "Zqapi/inpchannel/MemlessUnitPass.h"

#include <algorithm>

namespace Zqapi {

void MemlessUnitPass::Start()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Written = -1024;
    m_LastCount = 0;
    m_Processed = 0;
    m_Overflow = false;
    m_FormatError = false;
    m_Fifo.Clear();
}

ZQAPI_RESULT MemlessUnitPass::Pass(std::uint32_t hardwareCount, std::int32_t rxMode)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Written += static_cast<std::uint32_t>(hardwareCount - m_LastCount);  // the counter wraps at 2^32
    m_LastCount = hardwareCount;
    if (m_Written < 0)
        return ZQAPI_OK;  // the first 1024 bytes after a start
    auto roundDown = [](std::int64_t v) { return v / kUnitSize * kUnitSize; };
    // A whole buffer or more of new bytes: the hardware has overwritten units not yet read (with
    // exactly one buffer the oldest is the one it writes next), so everything is skipped and
    // the loss is flagged.
    if (m_Written - m_Processed >= kHostBufferSize) {
        m_Processed = roundDown(m_Written);
        m_Overflow = m_OverflowLatched = true;
        return ZQAPI_OK;
    }
    std::uint32_t at = static_cast<std::uint32_t>(m_Processed % kHostBufferSize);
    const std::uint32_t stop = static_cast<std::uint32_t>(m_Written % kHostBufferSize);
    if (at > stop) {
        for (; at + kUnitSize <= kHostBufferSize && !m_FormatError; at += kUnitSize)
            Unit(m_Host + at, rxMode);
        at = 0;
    }
    for (; at + kUnitSize <= stop && !m_FormatError; at += kUnitSize)
        Unit(m_Host + at, rxMode);
    m_Processed = roundDown(m_Written);
    return m_FormatError ? ZQAPI_E_RX_RATE_OVF : ZQAPI_OK;
}

void MemlessUnitPass::Unit(const std::uint8_t* unit, std::int32_t rxMode)
{
    const std::uint8_t marker = unit[208];
    const std::uint32_t packetSize = unit[209];
    if ((marker >> 4) != 0x5) {
        m_FormatError = true;
        return;
    }
    const int fmt = rxMode & 0x1F;
    const bool valid = (marker & 0x08) != 0;
    if (fmt != 20) {
        if (valid)
            m_UnitError = false;
        else
            m_UnitError = m_UnitErrorLatched = true;
    }
    if (!valid && fmt != 20 && fmt != 25)
        return;
    std::uint32_t size = 0;
    switch (fmt) {
    case 17: size = 188; break;
    case 18: size = 204; break;
    case 19:
    case 20: size = packetSize; break;
    case 25: size = 208; break;
    default: return;
    }
    if ((fmt == 17 || fmt == 18 || fmt == 19) && packetSize != 188 && packetSize != 204)
        return;
    if (size > 204 && fmt != 25)
        return;  // a raw unit cannot carry more than its payload
    const bool stamps = (rxMode & 0x1000000) != 0;
    const std::int32_t need = static_cast<std::int32_t>(size + (stamps ? 4 : 0));
    if (m_Fifo.GetFreeSpace() < need) {
        m_Overflow = m_OverflowLatched = true;
        return;
    }
    m_Overflow = false;
    if (stamps)
        m_Fifo.Write(unit, 4);
    const std::uint8_t* payload = unit + 4;
    if (fmt == 18) {
        static constexpr std::uint8_t kZeros[16] = {};
        m_Fifo.Write(payload, 188);
        m_Fifo.Write(packetSize == 204 ? payload + 188 : kZeros, 16);
    } else {
        m_Fifo.Write(payload, static_cast<std::int32_t>(size));
    }
}

}  // namespace Zqapi
