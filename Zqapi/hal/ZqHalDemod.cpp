// A demodulator port's side of the port HAL: its register blocks and tables through the card's
// requests, and the demodulator operations through a connection to the demodulation service.

#include "Zqapi/hal/ZqHal.h"

#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/ZqDemodEvent.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Zqapi {

namespace Req = Platform::Devices;

ZqHal::ZqHal(IXpDriver* driver) : m_driver(driver) {}

ZqHal::~ZqHal()
{
    // The service connection goes first: its event thread calls back into this HAL.
    m_demod.reset();
    m_demodEvents.reset();
    if (m_driver != nullptr) {
        m_driver->Close();
        delete m_driver;
    }
}

// ---- Register blocks and tables -----------------------------------------------------------------

namespace {

bool ZqHalBlockName(const char* block, char out[8])
{
    std::memset(out, 0, 8);
    if (block == nullptr) return false;
    const std::size_t n = strnlen(block, 9);
    if (n == 0 || n > 8) return false;
    std::memcpy(out, block, n);
    return true;
}

}  // namespace

ZQAPI_RESULT ZqHal::BlockWrite(const char* block, std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                               std::uint32_t value)
{
    std::uint8_t in[4 + sizeof(Req::SimWireBlockReg)] = {};
    Req::SimWireBlockReg w{};
    if (!ZqHalBlockName(block, w.m_Block)) return ZQAPI_E_INVALID_ARG;
    w.m_Offset = offset;
    w.m_Mask = mask;
    w.m_Shift = shift;
    w.m_Value = value;
    std::memcpy(in, &m_portIndex, 4);
    std::memcpy(in + 4, &w, sizeof w);
    return Request(Req::kSimReqPortBlockWrite, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::BlockRead(const char* block, std::int32_t offset, std::uint32_t& value)
{
    std::uint8_t in[4 + sizeof(Req::SimWireBlockReg)] = {};
    Req::SimWireBlockReg w{};
    if (!ZqHalBlockName(block, w.m_Block)) return ZQAPI_E_INVALID_ARG;
    w.m_Offset = offset;
    std::memcpy(in, &m_portIndex, 4);
    std::memcpy(in + 4, &w, sizeof w);
    std::uint32_t got = sizeof value;
    const ZQAPI_RESULT r = Request(Req::kSimReqPortBlockRead, in, sizeof in, &value, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof value ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::ReadNamedTable(const char* name, ZqHalTableEntry* entries, std::int32_t& count)
{
    if (name == nullptr || count < 0 || (count > 0 && entries == nullptr)) return ZQAPI_E_INVALID_ARG;
    const std::size_t n = strnlen(name, 65);
    if (n == 0 || n > 63) return ZQAPI_E_INVALID_ARG;
    std::vector<std::uint8_t> in(8 + n + 1, 0);
    std::memcpy(in.data(), &m_portIndex, 4);
    std::memcpy(in.data() + 4, &count, 4);
    std::memcpy(in.data() + 8, name, n);
    std::vector<std::uint8_t> out(4 + static_cast<std::size_t>(count) * 16);
    std::uint32_t got = static_cast<std::uint32_t>(out.size());
    const ZQAPI_RESULT r = Request(Req::kSimReqPortTable, in.data(), static_cast<std::uint32_t>(in.size()), out.data(), &got);
    if (ZqFailed(r)) return r;
    if (got < 4) return ZQAPI_E_DEV_DRIVER;
    std::int32_t size = 0;
    std::memcpy(&size, out.data(), 4);
    if (size < 0) return ZQAPI_E_DEV_DRIVER;
    if (size > count) {
        count = size;
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    if (got != 4 + static_cast<std::uint32_t>(size) * 16) return ZQAPI_E_DEV_DRIVER;
    for (std::int32_t i = 0; i < size; ++i) {
        std::memcpy(&entries[i].m_Key, out.data() + 4 + 16 * static_cast<std::size_t>(i), 8);
        std::memcpy(&entries[i].m_Value, out.data() + 12 + 16 * static_cast<std::size_t>(i), 8);
    }
    count = size;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::AdcSerialWrite(std::int32_t address, std::int32_t value)
{
    // The serial port is busy while bit 8 of register 48 is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        std::uint32_t status = 0;
        const ZQAPI_RESULT r = BlockRead("ADC", 48, status);
        if (ZqFailed(r)) return r;
        if ((status & 0x100) == 0) break;
        if (std::chrono::steady_clock::now() > deadline) return ZQAPI_E_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ZQAPI_RESULT r = BlockWrite("ADC", 52, 0xFFFFFFFFu, 0, static_cast<std::uint32_t>(value));
    if (ZqFailed(r)) return r;
    return BlockWrite("ADC", 48, 0xFFu, 0, static_cast<std::uint32_t>(address) & 0xFFu);
}

ZQAPI_RESULT ZqHal::AdcControlBit(std::int32_t bit, std::int32_t value)
{
    if (bit < 0 || bit > 31) return ZQAPI_E_INVALID_ARG;
    return BlockWrite("ADC", 0, 1u << bit, bit, value != 0 ? 1u : 0u);
}

ZQAPI_RESULT ZqHal::AdcRegister(std::int32_t offset, std::uint32_t value)
{
    return BlockWrite("ADC", offset, 0xFFFFFFFFu, 0, value);
}

ZQAPI_RESULT ZqHal::AdcRegisterByte(std::int32_t offset, std::int32_t byteIndex, std::uint32_t value)
{
    if (byteIndex < 0 || byteIndex > 3) return ZQAPI_E_INVALID_ARG;
    return BlockWrite("ADC", offset, 0xFFu << (8 * byteIndex), 8 * byteIndex, value & 0xFFu);
}

ZQAPI_RESULT ZqHal::AdcStatus(std::int32_t& status)
{
    std::uint32_t v = 0;
    const ZQAPI_RESULT r = BlockRead("ADC", 64, v);
    if (ZqSuccess(r)) status = static_cast<std::int32_t>(v & 1);
    return r;
}

ZQAPI_RESULT ZqHal::AdcClockSelect(std::int32_t hz)
{
    // Control register bits 16-17 choose the clock.
    std::uint32_t code = 0;
    switch (hz) {
    case 0: code = 0; break;
    case 13500000: code = 1; break;
    case 20647059: code = 2; break;
    case 27000000: code = 3; break;
    default: return ZQAPI_E_INVALID_MODE;
    }
    return BlockWrite("ADC", 0, 0x30000u, 16, code);
}

ZQAPI_RESULT ZqHal::IqdEnable(std::int32_t on) { return BlockWrite("IQD", 0, 1u, 0, on != 0 ? 1u : 0u); }
ZQAPI_RESULT ZqHal::IqdRateWord(std::uint32_t word) { return BlockWrite("IQD", 4, 0xFFFFFFFFu, 0, word); }

ZQAPI_RESULT ZqHal::IqdScale(std::int32_t scale)
{
    const ZQAPI_RESULT r = BlockWrite("IQD", 8, 0xFFFFu, 0, static_cast<std::uint32_t>(scale) & 0xFFFFu);
    if (ZqFailed(r)) return r;
    return BlockWrite("IQD", 8, 0x10000u, 16, 1u);
}

ZQAPI_RESULT ZqHal::IqdFilterTaps(const std::int32_t* taps, std::int32_t count)
{
    if (count < 0 || (count > 0 && taps == nullptr)) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = BlockWrite("IQD", 16, 0x70u, 4, 0u);
    if (ZqSuccess(r)) r = BlockWrite("IQD", 16, 0x8u, 3, 0u);
    for (std::int32_t i = 0; ZqSuccess(r) && i < count; ++i)
        r = BlockWrite("IQD", 20, 0xFFFFFFFFu, 0, static_cast<std::uint32_t>(taps[i]));
    if (ZqSuccess(r)) r = BlockWrite("IQD", 16, 0x2u, 1, 1u);
    return r;
}

ZQAPI_RESULT ZqHal::RpmControl(std::uint32_t mask, std::int32_t shift, std::uint32_t value)
{
    return BlockWrite("RPM", 0, mask, shift, value);
}

ZQAPI_RESULT ZqHal::SrcEnable(std::int32_t on) { return BlockWrite("SRC", 0, 1u, 0, on != 0 ? 1u : 0u); }
ZQAPI_RESULT ZqHal::SrcRatio(std::uint32_t word) { return BlockWrite("SRC", 16, 0xFFFFFFFFu, 0, word); }

ZQAPI_RESULT ZqHal::SetSpecialControlBit(std::int32_t value)
{
    return BlockWrite("RX", 0, 1u << 25, 25, value != 0 ? 1u : 0u);
}

// ---- Demodulator operations ---------------------------------------------------------------------

ZQAPI_RESULT ZqHal::DemodOpen(std::int64_t serial, std::int32_t portIndex, std::int32_t typeNumber)
{
    m_demod.reset();
    auto client = std::make_unique<DemodSvcClient>();
    const ZQAPI_RESULT r = client->Open(serial, portIndex, typeNumber);
    if (ZqFailed(r)) return r;
    m_demod = std::move(client);
    return r;
}

#define ZQ_HAL_DEMOD(call)                                \
    do {                                                  \
        if (!m_demod) return ZQAPI_E_NOT_INITIALIZED;     \
        return m_demod->call;                             \
    } while (false)

ZQAPI_RESULT ZqHal::DemodGetControl(ZqDemodPars& pars) { ZQ_HAL_DEMOD(GetDemodControl(pars)); }
ZQAPI_RESULT ZqHal::DemodGetControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2)
{
    ZQ_HAL_DEMOD(GetDemodControl(&type, &p0, &p1, &p2));
}
ZQAPI_RESULT ZqHal::DemodSetControl(const ZqDemodPars& pars) { ZQ_HAL_DEMOD(SetDemodControl(pars)); }
ZQAPI_RESULT ZqHal::DemodSetControl(std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2)
{
    ZQ_HAL_DEMOD(SetDemodControl(type, p0, p1, p2));
}
ZQAPI_RESULT ZqHal::DemodTune(std::int64_t freqHz, const ZqDemodPars& pars) { ZQ_HAL_DEMOD(Tune(freqHz, pars)); }
ZQAPI_RESULT ZqHal::DemodTune(std::int64_t freqHz, std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2)
{
    ZQ_HAL_DEMOD(Tune(freqHz, type, p0, p1, p2));
}
ZQAPI_RESULT ZqHal::DemodSetTunerFrequency(std::int64_t freqHz, std::int32_t tuner)
{
    ZQ_HAL_DEMOD(SetTunerFrequency(freqHz, tuner));
}
ZQAPI_RESULT ZqHal::DemodGetTunerFrequency(std::int64_t& freqHz, std::int32_t tuner)
{
    ZQ_HAL_DEMOD(GetTunerFrequency(&freqHz, tuner));
}
ZQAPI_RESULT ZqHal::DemodGetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    ZQ_HAL_DEMOD(GetStatistics(count, statistics));
}
ZQAPI_RESULT ZqHal::DemodGetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    ZQ_HAL_DEMOD(GetSupportedStatistics(count, statistics));
}
ZQAPI_RESULT ZqHal::DemodBlindScan(BlindScanCallback callback, void* context, const ZqDemodPars& pars, std::int64_t step,
                                   std::int64_t start, std::int64_t end)
{
    ZQ_HAL_DEMOD(BlindScan(callback, context, pars, step, start, end));
}
ZQAPI_RESULT ZqHal::DemodCancelBlindScan() { ZQ_HAL_DEMOD(CancelBlindScan()); }
void ZqHal::DemodBlindScanDone()
{
    if (m_demod) m_demod->ClearScanCallbacks();
}
ZQAPI_RESULT ZqHal::DemodSpectrumScan(SpectrumScanCallback callback, void* context, std::int32_t kind, std::int64_t step,
                                      std::int64_t start, std::int64_t end)
{
    ZQ_HAL_DEMOD(SpectrumScan(callback, context, kind, step, start, end));
}
ZQAPI_RESULT ZqHal::DemodCancelSpectrumScan() { ZQ_HAL_DEMOD(CancelSpectrumScan()); }
ZQAPI_RESULT ZqHal::DemodConstellationPoints(std::int32_t stream, std::int32_t count, ZqConstPoint* points)
{
    if (count < 0 || (count > 0 && points == nullptr)) return ZQAPI_E_INVALID_ARG;
    ZQ_HAL_DEMOD(GetConstellationPoints(count, points, stream));
}

ZQAPI_RESULT ZqHal::DemodFrontEnd(std::int32_t record[9])
{
    if (!m_demod) return ZQAPI_E_NOT_INITIALIZED;
    std::uint8_t bytes[36];
    std::memcpy(bytes, record, sizeof bytes);
    const ZQAPI_RESULT r = m_demod->SetSettings36(bytes);
    if (ZqSuccess(r)) std::memcpy(record, bytes, sizeof bytes);
    return r;
}

ZQAPI_RESULT ZqHal::DemodAntPower(std::int32_t on) { ZQ_HAL_DEMOD(SetAntPower(on)); }
ZQAPI_RESULT ZqHal::DemodEqualiser(std::int32_t on) { ZQ_HAL_DEMOD(SetEqualiserSetting(on)); }
ZQAPI_RESULT ZqHal::DemodLnbEnable(bool on) { ZQ_HAL_DEMOD(LnbEnable(on)); }
ZQAPI_RESULT ZqHal::DemodLnbEnableTone(bool on) { ZQ_HAL_DEMOD(LnbEnableTone(on)); }
ZQAPI_RESULT ZqHal::DemodLnbSendBurst(std::int32_t value) { ZQ_HAL_DEMOD(LnbSendBurst(value)); }
ZQAPI_RESULT ZqHal::DemodLnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                          std::int32_t* replyLength)
{
    ZQ_HAL_DEMOD(LnbSendDiseqcMsg(message, length, reply, replyLength));
}
ZQAPI_RESULT ZqHal::DemodLnbSetVoltage(std::int32_t level) { ZQ_HAL_DEMOD(LnbSetVoltage(level)); }

ZQAPI_RESULT ZqHal::DemodRegisterCallback(IZqDemodEvent* handler)
{
    if (!m_demod) return ZQAPI_E_NOT_INITIALIZED;
    if (!m_demodEvents) m_demodEvents = std::make_unique<DemodSvcTuningEvents>();
    m_demodEvents->Set(handler);
    return m_demod->RegisterCallback(handler != nullptr ? m_demodEvents.get() : nullptr, 1);
}

ZQAPI_RESULT ZqHal::DemodGetT2Plp(ZqDvbT2PlpSel& selection) { ZQ_HAL_DEMOD(GetT2Selection(selection)); }
ZQAPI_RESULT ZqHal::DemodSetT2Plp(const ZqDvbT2PlpSel& selection) { ZQ_HAL_DEMOD(SetT2Selection(selection)); }
ZQAPI_RESULT ZqHal::DemodGetC2Plp(ZqDvbC2PlpSel& selection) { ZQ_HAL_DEMOD(GetC2Selection(selection)); }
ZQAPI_RESULT ZqHal::DemodSetC2Plp(const ZqDvbC2PlpSel& selection) { ZQ_HAL_DEMOD(SetC2Selection(selection)); }
ZQAPI_RESULT ZqHal::DemodSetEnable(bool on) { ZQ_HAL_DEMOD(SetEnable(on)); }
ZQAPI_RESULT ZqHal::DemodSetSwitch(std::int32_t value) { ZQ_HAL_DEMOD(SetMode47(value)); }
ZQAPI_RESULT ZqHal::DemodSetValue(std::int32_t value) { ZQ_HAL_DEMOD(SetValue34(value)); }
ZQAPI_RESULT ZqHal::DemodSetErrorStatMode(std::int32_t a, std::int32_t b) { ZQ_HAL_DEMOD(SetErrorStatMode(a, b)); }

#undef ZQ_HAL_DEMOD

}  // namespace Zqapi
