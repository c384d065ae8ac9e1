/*
 * Receives a transport stream from a port whose DMA writes into a buffer in host memory. Attach
 * claims the port and creates that buffer, the FIFO and the unit pass between them; SetRxControl
 * starts and stops the DMA and the receiver. Data then moves only when asked for: GetFifoLoad and
 * GetFlags run Pass, which hands the port's byte count to the unit pass, and Read takes the bytes
 * from the FIFO. TsRxMemless covers the register side. The mode can be changed only while
 * reception is stopped.
 */
#include "Zqapi/inpchannel/MemlessTsInpChannel.h"
#include "Zqapi/inpchannel/ReadStall.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace Zqapi {

namespace {

constexpr const char* kMemlessBlock = "RX";
constexpr std::int32_t kMemlessControl = 8, kMemlessPacketSize = 12, kMemlessStatus = 24;
// Longer reads are split, so that a request need not wait until all of it is in the FIFO at once.
constexpr std::int32_t kMemlessReadPiece = 1048576;

// A result of the register layer: its warnings count as success.
ZQAPI_RESULT MemlessRegResult(ZQAPI_RESULT r) { return r < 4096 ? ZQAPI_OK : r; }

}  // namespace

// ---- TsRxMemless ----

ZQAPI_RESULT TsRxMemless::Bind(ZqHal* hal)
{
    // Cleared first, so that after a failed Bind the register calls answer ZQAPI_E_NOT_INITIALIZED
    // rather than use an earlier port.
    m_Hal = nullptr;
    if (hal == nullptr) return ZQAPI_E_INTERNAL;
    std::int64_t base = 0;
    // The property serves as a test of whether the port has these registers; its value is not used
    // further.
    const ZQAPI_RESULT r = hal->GetProperty("REGISTERS_RX", base);
    if (ZqFailed(r)) return r == ZQAPI_E_NOT_FOUND ? ZQAPI_E_NOT_SUPPORTED : r;
    m_Hal = hal;
    return ZQAPI_OK;
}

ZQAPI_RESULT TsRxMemless::WriteField(std::int32_t offset, std::uint32_t mask, std::int32_t shift, std::uint32_t value)
{
    if (m_Hal == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    return MemlessRegResult(m_Hal->BlockWrite(kMemlessBlock, offset, mask, shift, value));
}

ZQAPI_RESULT TsRxMemless::SetEnable(bool on) { return WriteField(kMemlessControl, 0x1, 0, on ? 1 : 0); }
// Raw mode is a two-bit field (bits 1 and 2) of the control register that also holds enable (bit
// 0) and clear (bit 3), hence the masks.
ZQAPI_RESULT TsRxMemless::SetRaw(bool on) { return WriteField(kMemlessControl, 0x6, 1, on ? 1 : 0); }
ZQAPI_RESULT TsRxMemless::Clear() { return WriteField(kMemlessControl, 0x8, 3, 1); }

ZQAPI_RESULT TsRxMemless::GetPacketSizeCode(std::int32_t& code)
{
    code = 0;
    if (m_Hal == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    std::uint32_t reg = 0;
    const ZQAPI_RESULT r = m_Hal->BlockRead(kMemlessBlock, kMemlessPacketSize, reg);
    if (ZqFailed(r)) return r;
    // Bits 1 and 2 of the register: 0x4 gives code 2 (188 bytes), 0x6 gives code 3 (204 bytes).
    code = std::int32_t((reg >> 1) & 3);
    return ZQAPI_OK;
}

ZQAPI_RESULT TsRxMemless::GetPacketSize(std::int32_t& bytes)
{
    bytes = 0;
    std::int32_t code = 0;
    const ZQAPI_RESULT r = GetPacketSizeCode(code);
    if (ZqFailed(r)) return r;
    // Code 1 is answered as an error, whereas code 0 succeeds with a size of 0.
    if (code == 1) return ZQAPI_E_INTERNAL;
    bytes = code == 2 ? 188 : code == 3 ? 204 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT TsRxMemless::ReadStatus(std::int32_t& status)
{
    status = 0;
    if (m_Hal == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    std::uint32_t reg = 0;
    const ZQAPI_RESULT r = m_Hal->BlockRead(kMemlessBlock, kMemlessStatus, reg);
    if (ZqFailed(r)) return r;
    // Bits 16 to 30; bit 31 is left out, so the result is never negative.
    status = std::int32_t((reg >> 16) & 0x7FFF);
    return ZQAPI_OK;
}

// ---- MemlessTsInpChannel ----

MemlessTsInpChannel::MemlessTsInpChannel(std::int32_t portIndex) : InpChannel(portIndex) {}

MemlessTsInpChannel::~MemlessTsInpChannel()
{
    bool stopped = true;
    if (m_RxControl == 1 && m_portHal) {
        std::int32_t status = 0;
        m_Registers.ReadStatus(status);
        // The receiver is switched off before its DMA, and the DMA before the host buffer goes
        // with this object.
        m_Registers.SetEnable(false);
        stopped = ZqSuccess(m_portHal->MemlessDmaStop());
        if (stopped) m_RxControl = 0;
    }
    // A port whose DMA did not stop may still write into the host buffer: it is left to it rather
    // than freed under it.
    if (!stopped) static_cast<void>(m_Host.release());
    if (m_PortClaimed && m_portHal) m_portHal->ExclusiveAccess(2);
}

ZQAPI_RESULT MemlessTsInpChannel::Attach(Device* device, bool exclusive)
{
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    ZQAPI_RESULT r = InpChannel::Attach(device, true);
    if (ZqFailed(r)) return r;
    if (!m_portHal) return ZQAPI_E_NOT_SUPPORTED;
    r = m_portHal->ExclusiveAccess(1);
    if (ZqFailed(r)) return r;
    // Noted at once, so that the destructor gives the port back even when a later step of Attach
    // fails.
    m_PortClaimed = true;
    if (!m_Fifo.IsAllocated() && !m_Fifo.Allocate(kFifoSize)) return ZQAPI_E_OUT_OF_MEM;
    r = m_Registers.Bind(m_portHal.get());
    if (ZqFailed(r)) return r;
    // Buffer and unit pass are made once and kept for a repeated Attach. The other methods take a
    // set m_Units as the sign of an attached channel.
    if (!m_Host) {
        m_Host.reset(new (std::nothrow) std::uint8_t[MemlessUnitPass::kHostBufferSize]());
        if (!m_Host) return ZQAPI_E_OUT_OF_MEM;
        m_Units = std::make_unique<MemlessUnitPass>(m_Host.get(), m_Fifo);
    }
    r = m_Registers.SetEnable(false);
    if (ZqFailed(r)) return r;
    return m_Registers.SetRaw(false);
}

ZQAPI_RESULT MemlessTsInpChannel::CheckReadArgs(const std::uint8_t*, std::int32_t count)
{
    // Sizes must be whole 4-byte words: 8 is accepted, 6 is not. The buffer pointer is not
    // examined.
    return count < 0 || count % 4 != 0 ? ZQAPI_E_INVALID_SIZE : ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::Pass()
{
    std::uint32_t count = 0;
    const ZQAPI_RESULT r = m_portHal->MemlessByteCount(count);
    if (ZqFailed(r)) return r;
    return m_Units->Pass(count, m_RxMode);
}

ZQAPI_RESULT MemlessTsInpChannel::ClearFlags(std::int32_t flags)
{
    if (!m_Units) return ZQAPI_E_NOT_ATTACHED;
    // Overflow (2) and unit error (4) are also kept in the unit pass, so both places have to be
    // cleared; the port gets the full mask.
    if ((flags & 2) != 0) m_Units->ClearOverflow();
    if ((flags & 4) != 0) m_Units->ClearUnitError();
    return m_portHal->ClearFlags(flags);
}

ZQAPI_RESULT MemlessTsInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    bytes = 0;
    if (!m_Units) return ZQAPI_E_NOT_ATTACHED;
    // While stopped the load is 0 without an error, whatever the FIFO may hold.
    if (m_RxControl == 0) return ZQAPI_OK;
    // A format error ends the call before any pass, so no further data is moved until the error is
    // cleared, as GetFlags does when the port has latched flag 8.
    if (m_Units->FormatError()) return ZQAPI_E_RX_RATE_OVF;
    const ZQAPI_RESULT r = Pass();
    if (ZqFailed(r)) return r;
    bytes = m_Fifo.GetLoad();
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    status = latched = 0;
    if (!m_Units) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_portHal->GetFlags(status, latched);
    if (ZqFailed(r)) return r;
    if ((latched & 8) != 0) m_Units->ClearFormatError();
    // A failed pass does not spoil the call: the port's flags are already read, and the unit
    // pass's own are added below.
    if (m_RxControl == 1) static_cast<void>(Pass());
    if (m_Units->Overflow()) status |= 2;
    if (m_Units->OverflowLatched()) latched |= 2;
    if (m_Units->UnitError()) status |= 4;
    if (m_Units->UnitErrorLatched()) latched |= 4;
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    bytes = kFifoSize;
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::GetRxControl(std::int32_t& value)
{
    value = m_RxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::GetRxMode(std::int32_t& mode)
{
    mode = m_RxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                            std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    // No invalid-byte count, ASI lock or ASI inversion on this port.
    packetSize = lock = bit1 = 0;
    // -1 stands for the values this port cannot supply.
    second = bit0 = bit2 = -1;
    std::int32_t rate = 0;
    const ZQAPI_RESULT r = m_portHal->GetTsRateBps(rate);
    if (ZqFailed(r)) return r;
    // Lock is judged from the bit rate alone; exactly 100000 still counts as unlocked.
    const bool locked = rate > 100000;
    packetSize = locked ? 2 : 0;
    lock = bit1 = locked ? 1 : 0;  // clock detected, rate ok
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::GetTsRateBps(std::int32_t& rate)
{
    rate = 0;
    ZQAPI_RESULT r = m_portHal->GetTsRateBps(rate);
    if (ZqFailed(r)) return r;
    std::int32_t code = 0;
    // For 204-byte packets the rate is scaled to the 188 bytes of the packet proper, except in raw
    // mode 20: 40800000 becomes 37600000. The product needs 64 bits. If the register cannot be
    // read, the measured rate stands.
    if ((m_RxMode & 0x1F) != 20 && ZqSuccess(m_Registers.GetPacketSizeCode(code)) && code == 3)
        rate = std::int32_t(std::int64_t(rate) * 188 / 204);
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (count == 0) return ZQAPI_OK;
    // In pieces, each as soon as the FIFO holds it; a read that makes no progress for
    // kReadStallMs ends, also while reception is stopped.
    ReadStall stall(kReadStallMs);
    // The load is asked through GetFifoLoad, so waiting is also what runs the passes that fill the
    // FIFO.
    return stall.ReadInPieces(
        buffer, count, kMemlessReadPiece, [&](std::int32_t& load) { return GetFifoLoad(load); },
        [&](std::uint8_t* to, std::int32_t n) {
            m_Fifo.Read(to, n);
            return ZQAPI_OK;
        },
        [] { return true; });
}

ZQAPI_RESULT MemlessTsInpChannel::Reset(std::int32_t mode)
{
    if (mode < 0 || mode > 1) return ZQAPI_E_INVALID_MODE;
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    // 14 is 8 + 4 + 2; mode 0 uses 10 = 8 + 2 and so keeps the unit error.
    return ClearFlags(mode == 1 ? 14 : 10);
}

ZQAPI_RESULT MemlessTsInpChannel::SetRxControl(std::int32_t value)
{
    if (!m_Units) return ZQAPI_E_NOT_ATTACHED;
    if (value != 0 && value != 1) return ZQAPI_E_INVALID_ARG;
    if (value == m_RxControl) return ZQAPI_OK;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (value == 1) {
        // The unit pass and the DMA are made ready before the receiver is enabled, so that the
        // first data has a place to go. A failure after the setup stops the DMA again, and
        // m_RxControl stays 0.
        m_Units->Start();
        r = m_portHal->MemlessDmaSetup(1, m_Host.get(), std::int32_t(MemlessUnitPass::kHostBufferSize));
        if (ZqFailed(r)) return r;
        r = m_portHal->MemlessDmaStart(m_Host.get(), std::int32_t(MemlessUnitPass::kHostBufferSize));
        if (ZqFailed(r)) {
            m_portHal->MemlessDmaStop();
            return r;
        }
        r = m_Registers.Clear();
        if (ZqSuccess(r)) r = m_Registers.SetEnable(true);
        if (ZqFailed(r)) {
            m_portHal->MemlessDmaStop();
            return r;
        }
    } else {
        std::int32_t status = 0;
        m_Registers.ReadStatus(status);
        // The reverse of the start: receiver first, then the DMA.
        m_Registers.SetEnable(false);
        r = m_portHal->MemlessDmaStop();
    }
    // After a failed stop m_RxControl remains 1, so the stop can be repeated and the destructor
    // tries once more.
    if (ZqFailed(r)) return r;
    m_RxControl = value;
    return ZQAPI_OK;
}

ZQAPI_RESULT MemlessTsInpChannel::SetRxMode(std::int32_t mode)
{
    // Keeps bits 0-4 and 8-12. A set bit among 8-12 makes the value at least 256 and is refused;
    // bits outside the mask are not tested and stay in m_RxMode. 0x1000014 gives 20, the raw mode.
    const std::int32_t fmt = mode & 0x1F1F;
    if (!((fmt >= 17 && fmt <= 20) || fmt == 25)) return ZQAPI_E_INVALID_MODE;
    if (m_RxControl != 0) return ZQAPI_E_NOT_IDLE;
    const ZQAPI_RESULT r = m_Registers.SetRaw(fmt == 20);
    if (ZqFailed(r)) return r;
    m_RxMode = mode;
    return ZQAPI_OK;
}

}  // namespace Zqapi
