/*
 * Runs a receive port that has a demodulator, choosing for each standard whether the hardware or a
 * software demodulator does the work. Attach claims the port, reads its limits and register
 * blocks, opens the demodulator and sets the blocks up; tuning and reception build on that state.
 * Tuning requests are checked first and then reach ApplyTuning, which programs the signal path and
 * stores the parameters in m_pars once they are applied. Most receive calls are then routed to the
 * active software demodulator, next to the active L3 channel, and otherwise to the base class.
 * Blind scans run through callbacks that fill a context shared with the waiting caller.
 */
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/inpchannel/ReadStall.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/ZqConstelPoint.h"

#include "Zqapi/values/ZqScanProgress.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace Zqapi {

// ---- The IQ path's rates --------------------------------------------------------------------------

namespace {

// About 7380281.69 samples per second, written as a fraction so that no rounding enters here.
// DVB-T2 with bandwidth code 0 uses it as well as DAB.
constexpr double kDabRate = 524000000.0 / 71.0;
// The IF path selects this ADC clock and then reports the same figure to the software demodulator
// as its sample rate, so both uses have to stay equal.
constexpr std::int32_t kAdcRate = 20647059;
constexpr std::int32_t kIfFrequency = 5127117;

// Bandwidth in Hz of a code of a table {code, Hz}; 0 when the code is not there.
std::int32_t DemodBandwidthOf(std::int32_t code, std::initializer_list<std::pair<std::int32_t, std::int32_t>> table)
{
    for (const auto& [c, hz] : table)
        if (c == code) return hz;
    // No table passed in holds an entry of 0 Hz, so 0 can only mean an unknown code. The -1 that
    // callers pass for absent parameters is in no table and ends here too.
    return 0;
}

}  // namespace

// Works out what the IQ path must deliver for a standard that is demodulated in software. The
// outputs count only when ZQAPI_OK comes back, as filterClock is already written before the
// parameters are checked. The advanced flag admits two further types, ZQ_MOD_ATSC3_STLTP and
// ZQ_MOD_T2MI; without it they end in ZQAPI_E_INVALID_MODE.
ZQAPI_RESULT DeriveIqRates(const ZqDemodPars& given, bool advanced, std::int32_t& bandwidth, std::int32_t& filterClock,
                           double& sampleRate)
{
    ZqDemodPars pars = given;
    const std::int32_t type = pars.GetModType();
    // The default for all standards; only the ATSC 3.0 branch replaces it, with 8000000 for
    // bandwidth code 0.
    filterClock = 10000000;
    // Shared by the DVB-C2, DVB-T, DVB-T2 and ISDB-T branches: the sample rate is 8/7 of the
    // channel bandwidth, so 8000000 Hz gives about 9142857.14 samples per second.
    const auto eightSevenths = [&](std::int32_t b) {
        bandwidth = b;
        sampleRate = b * 8.0 / 7.0;
        return ZQAPI_OK;
    };
    if (type == ZQ_MOD_ATSC) {
        bandwidth = 6000000;
        sampleRate = 7174825.0;
        return ZQAPI_OK;
    }
    if (type == ZQ_MOD_ATSC3 || (advanced && type == ZQ_MOD_ATSC3_STLTP)) {
        const ZqDemodParsAtsc3* a = type == ZQ_MOD_ATSC3 ? pars.GetAtsc3Pars() : pars.GetModType72Pars();
        const std::int32_t code = a != nullptr ? a->m_Bandwidth : -1;
        // This also catches the -1 set for absent parameters, so the three tables below are
        // indexed with 0 to 2 only.
        if (code < 0 || code > 2) return ZQAPI_E_INVALID_MODPARS;
        static const std::int32_t kB[3] = {6000000, 7000000, 8000000};
        static const std::int32_t kF[3] = {8000000, 10000000, 10000000};
        static const double kR[3] = {6912000.0, 8064000.0, 9216000.0};
        bandwidth = kB[code];
        filterClock = kF[code];
        sampleRate = kR[code];
        return ZQAPI_OK;
    }
    if (type == ZQ_MOD_DAB) {
        bandwidth = 1700000;
        sampleRate = kDabRate;
        return ZQAPI_OK;
    }
    if (pars.IsQam()) {
        const ZqDemodParsQam* q = pars.GetQamPars();
        // The test for -1 has to come before the one for negative values, since an unset symbol
        // rate has an error code of its own.
        if (q == nullptr || q->m_SymRate == -1) return ZQAPI_E_INVALID_SYMRATE;
        if (q->m_SymRate < 0) return ZQAPI_E_INVALID_MODPARS;
        double factor = 0.0;
        // The factor is one plus the roll-off of the annex, which turns the symbol rate into the
        // occupied bandwidth. In the third annex the roll-off depends on the constellation: 0.18
        // for 64-QAM and 0.12 for the others.
        switch (q->m_Annex) {
        case 1: factor = 1.13; break;
        case 2: factor = 1.15; break;
        case 3: factor = type == ZQ_MOD_QAM64 ? 1.18 : 1.12; break;
        default: return ZQAPI_E_INVALID_MODPARS;
        }
        const auto s = static_cast<std::int64_t>(q->m_SymRate * factor);
        // Picks the smallest filter bandwidth that holds the signal, with a small overshoot
        // allowed from 5 MHz up. A symbol rate of 6900000 with factor 1.15 occupies about 7935000
        // Hz and gets 8000000, hence about 10666666.67 samples per second. Anything from 10100000
        // Hz up is refused.
        if (s <= 1699999) bandwidth = 1700000;
        else if (s <= 5009999) bandwidth = 5000000;
        else if (s <= 6009999) bandwidth = 6000000;
        else if (s <= 7009999) bandwidth = 7000000;
        else if (s <= 8009999) bandwidth = 8000000;
        else if (s <= 10099999) bandwidth = 10000000;
        else return ZQAPI_E_INVALID_MODPARS;
        sampleRate = bandwidth * 4.0 / 3.0;
        return ZQAPI_OK;
    }
    if (type == ZQ_MOD_DVBC2) {
        const ZqDemodParsDvbC2* c = pars.GetC2Pars();
        const std::int32_t b = DemodBandwidthOf(c != nullptr ? c->m_Bandwidth : -1, {{6, 6000000}, {8, 8000000}});
        if (b == 0) return ZQAPI_E_INVALID_MODPARS;
        return eightSevenths(b);
    }
    if (type == ZQ_MOD_DVBS) {
        const ZqDemodParsDvbS* s = pars.GetDvbSPars();
        if (s == nullptr || s->m_SymRate < 0) return ZQAPI_E_INVALID_MODPARS;
        // The bandwidth follows the symbol rate directly here instead of being raised to a channel
        // width: 5000000 symbols per second give 6750000 Hz and 9000000 samples per second.
        bandwidth = static_cast<std::int32_t>(s->m_SymRate * 1.35);
        sampleRate = bandwidth * 4.0 / 3.0;
        return ZQAPI_OK;
    }
    if (type == ZQ_MOD_DVBT) {
        const ZqDemodParsDvbT* t = pars.GetDvbTPars();
        const std::int32_t b = DemodBandwidthOf(t != nullptr ? t->m_Bandwidth : -1,
                                                {{1, 5000000}, {2, 6000000}, {3, 7000000}, {4, 8000000}});
        if (b == 0) return ZQAPI_E_INVALID_MODPARS;
        return eightSevenths(b);
    }
    if (type == ZQ_MOD_DVBT2 || (advanced && type == ZQ_MOD_T2MI)) {
        std::int32_t code = -1;
        if (type == ZQ_MOD_DVBT2) {
            if (const ZqDemodParsDvbT2* t = pars.GetT2Pars()) code = t->m_Bandwidth;
        } else if (const ZqDemodParsType51* t = pars.GetModType51Pars()) {
            code = t->m_Bandwidth;
        }
        const std::int32_t b = DemodBandwidthOf(
            code, {{0, 1700000}, {1, 5000000}, {2, 6000000}, {3, 7000000}, {4, 8000000}, {5, 10000000}});
        if (b == 0) return ZQAPI_E_INVALID_MODPARS;
        // Code 0 is the 1.7 MHz channel, which does not follow the 8/7 rule: that would give about
        // 1942857 samples per second in place of kDabRate.
        if (code == 0) {
            bandwidth = b;
            sampleRate = kDabRate;
            return ZQAPI_OK;
        }
        return eightSevenths(b);
    }
    if (type == ZQ_MOD_ISDBT) {
        const ZqDemodParsIsdbt* i = pars.GetIsdbtPars();
        const std::int32_t b = DemodBandwidthOf(i != nullptr ? i->m_Bandwidth : -1,
                                                {{16, 5000000}, {32, 6000000}, {48, 7000000}, {64, 8000000}});
        if (b == 0) return ZQAPI_E_INVALID_MODPARS;
        return eightSevenths(b);
    }
    return ZQAPI_E_INVALID_MODE;
}

// Converts a rate into the 18-bit word of the IQ block, where 20000000 corresponds to 131072. The
// scaling is done at twice the resolution, and adding one before halving rounds to the nearest
// word: 8000000 gives 104857, then 52429, for an exact value of 52428.8.
ZQAPI_RESULT IqRateWord(double rate, std::uint32_t& word)
{
    const auto scaled = static_cast<std::int64_t>(std::floor(rate * 262144.0 / 20000000.0));
    const std::int64_t w = (scaled + 1) / 2;
    // Rates that round to zero, negative rates and those needing more than 18 bits (about 40 MHz
    // and up) are refused, and word keeps its old value.
    if (w < 1 || w > 0x3FFFF) return ZQAPI_E_INVALID_RATE;
    word = static_cast<std::uint32_t>(w);
    return ZQAPI_OK;
}

// Same rounding as IqRateWord but with 32 fraction bits, so 20000000 gives 2147483648 and the
// ratio reaches one at 40000000.
ZQAPI_RESULT SrcRatioWord(double rate, std::uint64_t& word)
{
    const auto scaled = static_cast<std::int64_t>(std::floor(rate * 4294967296.0 / 20000000.0));
    const std::int64_t w = (scaled + 1) / 2;
    // A ratio of exactly one needs a 33rd bit, which is why word is 64 bits wide. It is let
    // through as a marker that SetSrcRate recognises as a bypass; anything above it is refused.
    if (w == (std::int64_t{1} << 32)) {
        word = w;
        return ZQAPI_OK;
    }
    if (w < 1 || w > 0xFFFFFFFFLL) return ZQAPI_E_INVALID_RATE;
    word = static_cast<std::uint64_t>(w);
    return ZQAPI_OK;
}

// ---- Construction, attach, register blocks ------------------------------------------------------

namespace {

// The RF-level calibration of a port with an RF power meter. The simulated cards carry no
// calibration data: the lookup gives the level as the meter measured it.
std::int32_t DemodCalibratedLevel(std::int32_t uncalibrated, std::int32_t /*mhz*/, std::int32_t /*temperature*/)
{
    return uncalibrated;
}

}  // namespace

DemodInpChannel::DemodInpChannel(std::int32_t portIndex) : NonIpInpChannel(portIndex) {}

// Takes things down from the users of the HAL to the hardware itself. Results of the calls are
// dropped, since a destructor has nobody to report them to.
DemodInpChannel::~DemodInpChannel()
{
    // The software demodulator's threads read the port through its HAL: they end first.
    m_sw.reset();
    m_l3.reset();
    // There is no HAL when the channel was never attached, and then no hardware to put back.
    if (!m_portHal) return;
    // From here on the service must not call a handler registered through a channel that is going
    // away.
    if (m_portHal->DemodIsOpen()) m_portHal->DemodRegisterCallback(nullptr);
    // InitRegisterBlocks sets the measuring, ADC, IQ and rate-conversion blocks up for an
    // exclusive user only, so a shared user leaves them untouched.
    if (!m_exclusive) return;
    if (m_hasSrc) m_portHal->SrcEnable(0);
    if (m_hasRpm) m_portHal->RpmControl(1u, 0, 0u);
    if (m_hasAdc) {
        m_portHal->AdcControlBit(0, 0);
        m_portHal->AdcSerialWrite(110, 0);
        m_portHal->AdcSerialWrite(99, 128);
    }
    if (m_hasRxLed) m_portHal->PortLedControl(0);
}

// A block counts as present when the port has a property such as REGISTERS_ADC for the name ADC.
// Only the success of the lookup matters; the value is ignored. Without a HAL the answer is false.
bool DemodInpChannel::HasRegisterBlock(const char* name)
{
    char property[65];
    std::snprintf(property, sizeof property, "REGISTERS_%s", name);
    std::int64_t value = 0;
    return m_portHal && ZqSuccess(m_portHal->GetProperty(property, value));
}

// Fills the frequency limits, in MHz, and the flags for the register blocks. The flags steer
// InitRegisterBlocks, the IQ path, the statistics and the destructor, so this has to run before
// any of them, and needs the HAL and type number from the base class's Attach.
ZQAPI_RESULT DemodInpChannel::ReadTunerLimits()
{
    // This one port has fixed limits of 50 to 860 MHz and does not ask the properties; Attach also
    // gives it a different port number to open.
    if (m_typeNumber == 2135 && m_portIndex == 2) {
        m_absMax = m_max = 860;
        m_absMin = m_min = 50;
    } else {
        m_absMax = m_absMin = m_max = m_min = 0;
        const char* names[4] = {"MOD_FREQ_ABSMAX", "MOD_FREQ_ABSMIN", "MOD_FREQ_MAX", "MOD_FREQ_MIN"};
        std::int32_t* limits[4] = {&m_absMax, &m_absMin, &m_max, &m_min};
        for (int i = 0; i < 4; ++i) {
            std::int64_t v = 0;
            const ZQAPI_RESULT r = m_portHal->GetProperty(names[i], v);
            if (ZqFailed(r)) return r;
            *limits[i] = static_cast<std::int32_t>(v);
        }
    }
    m_hasAdc = HasRegisterBlock("ADC");
    m_hasIqd = HasRegisterBlock("IQD");
    m_hasRpm = HasRegisterBlock("RPM");
    m_hasRxLed = HasRegisterBlock("RXLED");
    m_hasSrc = HasRegisterBlock("SRC");
    m_hasI2c = HasRegisterBlock("I2C");
    return ZQAPI_OK;
}

// The order matters: the base class provides the HAL, the limits and block flags are read through
// it, the demodulator is opened, and only then are the blocks programmed. A failure at any step
// ends the call with that step's error.
ZQAPI_RESULT DemodInpChannel::Attach(Device* device, bool exclusive)
{
    // Tested before the base class claims anything, so a refused shared attach leaves no claim
    // behind. A null device is passed on to the base class.
    if (device != nullptr && device->GetPortCaps(m_portIndex).Has(ZQCAP_IFADC) && !exclusive)
        return ZQAPI_E_EXCL_MANDATORY;
    ZQAPI_RESULT r = NonIpInpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    r = ReadTunerLimits();
    if (ZqFailed(r)) return r;
    m_pars.Clear();
    std::int32_t openPort = m_portIndex;
    if (m_typeNumber == 2135 && m_portIndex == 2) {
        // Looks at the last five digits of the serial number: one ending in 00123 gives 123 and
        // sets the control bit, one ending in 01500 does not.
        if (m_serial % 100000 < 1000) {
            r = m_portHal->SetSpecialControlBit(1);
            if (ZqFailed(r)) return r;
        }
        openPort = 0;
    }
    r = m_portHal->DemodOpen(m_serial, openPort, m_typeNumber);
    if (ZqFailed(r)) return r;
    r = InitRegisterBlocks(true);
    if (ZqFailed(r)) return r;
    // Ports that can deliver raw samples are for one user only. The software demodulator is made
    // only for them, and remains optional: when the factory is missing or m_noBasicSwDemod is set,
    // m_sw stays null and ApplyTuning hands the other standards to the hardware.
    if (m_hasIqd || m_caps.Has(ZQCAP_IFADC)) {
        if (!m_exclusive) return ZQAPI_E_EXCL_MANDATORY;
        if (!m_noBasicSwDemod && m_swFactory != nullptr) m_sw = m_swFactory(m_portHal.get(), m_typeNumber);
    }
    if (m_hasRxLed) m_portHal->PortLedControl(1);
    return ZQAPI_OK;
}

// Programs each register block the port has, at attach and again after a reset in mode 1. The
// attach run also loads the filter tables, and leaves the receive LED to Attach, which lights it
// as its last step.
ZQAPI_RESULT DemodInpChannel::InitRegisterBlocks(bool atAttach)
{
    // At attach the LED alone does not call for exclusive access, while after a reset it does. A
    // port without any of these blocks passes in shared mode.
    const bool any = m_hasRpm || m_hasAdc || m_hasIqd || m_hasSrc || (!atAttach && m_hasRxLed);
    if (any && !m_exclusive) return ZQAPI_E_EXCL_MANDATORY;
    ZQAPI_RESULT r = ZQAPI_OK;
    // Each control write names a mask, the shift that belongs to it and the value, so the three
    // fields at bits 16, 20 and 24 are set one after another without touching the rest.
    if (m_hasRpm) {
        // The calibration is loaded at attach (see DemodCalibratedLevel).
        r = m_portHal->RpmControl(0xF0000u, 16, 6u);
        if (ZqSuccess(r)) r = m_portHal->RpmControl(0xF00000u, 20, 4u);
        if (ZqSuccess(r)) r = m_portHal->RpmControl(0xFF000000u, 24, 7u);
        // The meter's switch shares the device's bus with its users.
        if (ZqSuccess(r)) r = LockI2cBus(ZqHal::kI2cDeviceBus, kRpmI2cLockMs, "RPM");
        // Once the lock is held, the unlock must run whatever the control write gave. Its own
        // result is dropped so that r still tells how the write went.
        if (ZqSuccess(r)) {
            r = m_portHal->RpmControl(1u, 0, 0u);
            m_portHal->I2cUnlock(ZqHal::kI2cDeviceBus);
        }
        if (ZqFailed(r)) return r;
    }
    if (m_hasAdc) {
        // Skips the write once an earlier step has failed, so the whole chain stops at the first
        // error and r keeps it.
        const auto serial = [&](std::int32_t a, std::int32_t v) {
            if (ZqSuccess(r)) r = m_portHal->AdcSerialWrite(a, v);
        };
        serial(110, 1);
        serial(110, 0);
        serial(104, 14);
        if (ZqSuccess(r)) r = m_portHal->AdcControlBit(8, 0);
        if (ZqSuccess(r)) r = m_portHal->AdcRegister(24, 22000);
        if (ZqSuccess(r)) r = m_portHal->AdcRegister(20, 32767);
        if (ZqSuccess(r)) r = m_portHal->AdcRegisterByte(12, 0, 15);
        if (ZqSuccess(r)) r = m_portHal->AdcRegisterByte(12, 2, 1);
        if (ZqSuccess(r)) r = m_portHal->AdcRegister(16, 400000);
        if (ZqSuccess(r)) r = m_portHal->AdcRegister(32, 25);
        if (ZqSuccess(r)) r = m_portHal->AdcRegister(40, 28);
        if (ZqSuccess(r)) r = m_portHal->AdcControlBit(4, 1);
        if (ZqSuccess(r)) r = m_portHal->AdcControlBit(12, 1);
        // Bit 0 is set last, after the registers and the other control bits have their values; the
        // destructor clears it first.
        if (ZqSuccess(r)) r = m_portHal->AdcControlBit(0, 1);
        if (ZqFailed(r)) return r;
    }
    if (m_hasIqd) {
        // The tables stay in m_lpf across resets, so they are read only once per attach.
        if (atAttach) {
            r = LoadLpfTable();
            if (ZqFailed(r)) return r;
        }
        r = m_portHal->IqdEnable(0);
        if (ZqFailed(r)) return r;
    }
    if (m_hasSrc) {
        // The same figure as kAdcRate. It is about 0.516 of the bypass rate of 40000000, so the
        // converter ends up enabled.
        r = SetSrcRate(20647059.0);
        if (ZqFailed(r)) return r;
    }
    if (!atAttach && m_hasRxLed) r = m_portHal->PortLedControl(1);
    return r;
}

// Reads one table that maps bandwidths to scale factors, then for each bandwidth a second table
// with its filter taps. A failure part of the way leaves m_lpf incomplete, and Attach then fails
// with the same error.
ZQAPI_RESULT DemodInpChannel::LoadLpfTable()
{
    // A table of the port: read with a first guess of its size, then at the size it needs.
    const auto readTable = [&](const char* name, std::vector<ZqHalTableEntry>& entries) {
        // The count goes in as the capacity and comes back as the number of entries, or as the
        // number needed when the buffer was too small; the second read depends on that.
        std::int32_t count = 16;
        entries.assign(16, {});
        ZQAPI_RESULT r = m_portHal->ReadNamedTable(name, entries.data(), count);
        if (r == ZQAPI_E_BUF_TOO_SMALL) {
            entries.assign(static_cast<std::size_t>(count), {});
            r = m_portHal->ReadNamedTable(name, entries.data(), count);
        }
        // Cuts off the blank entries of the first guess, which would otherwise be taken for
        // filters or taps: a table of 6 entries shrinks from 16 to 6.
        if (ZqSuccess(r)) entries.resize(static_cast<std::size_t>(count));
        return r;
    };
    m_lpf.clear();
    std::vector<ZqHalTableEntry> scale;
    ZQAPI_RESULT r = readTable("DEMOD_LPF_SCALEFACTOR", scale);
    if (ZqFailed(r)) return r;
    m_lpf.resize(scale.size());
    for (std::size_t i = 0; i < scale.size(); ++i) {
        m_lpf[i].m_Bandwidth = static_cast<std::int32_t>(scale[i].m_Key);
        m_lpf[i].m_ScaleFactor = static_cast<std::int32_t>(scale[i].m_Value);
        char name[64];
        // The tap table's name carries the bandwidth in Hz, for example DEMOD_LPF_8000000HZ for
        // the key 8000000.
        std::snprintf(name, sizeof name, "DEMOD_LPF_%dHZ", m_lpf[i].m_Bandwidth);
        std::vector<ZqHalTableEntry> taps;
        r = readTable(name, taps);
        if (ZqFailed(r)) return r;
        for (const auto& t : taps) m_lpf[i].m_Taps.push_back(static_cast<std::int32_t>(t.m_Value));
    }
    return ZQAPI_OK;
}

// ---- Rates, filters, limits ------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel::SetLpfBandwidth(std::int32_t hz)
{
    if (!m_hasIqd) return ZQAPI_E_NOT_SUPPORTED;
    // Only an exact match counts, with no fallback to the nearest filter. An entry without taps is
    // treated like a missing one and gives ZQAPI_E_INVALID_BANDWIDTH before anything is written.
    for (const auto& e : m_lpf) {
        if (e.m_Bandwidth != hz) continue;
        if (e.m_Taps.empty()) break;
        const ZQAPI_RESULT r = m_portHal->IqdScale(e.m_ScaleFactor);
        if (ZqFailed(r)) return r;
        return m_portHal->IqdFilterTaps(e.m_Taps.data(), static_cast<std::int32_t>(e.m_Taps.size()));
    }
    return ZQAPI_E_INVALID_BANDWIDTH;
}

ZQAPI_RESULT DemodInpChannel::SetIqRateWord(double rate)
{
    std::uint32_t word = 0;
    const ZQAPI_RESULT r = IqRateWord(rate, word);
    if (ZqFailed(r)) return r;
    return m_portHal->IqdRateWord(word);
}

ZQAPI_RESULT DemodInpChannel::SetSrcRate(double rate)
{
    std::uint64_t word = 0;
    ZQAPI_RESULT r = SrcRatioWord(rate, word);
    if (ZqFailed(r)) return r;
    // The ratio register takes 32 bits and cannot hold a ratio of one, so 0 is written and the
    // converter is switched off instead. A rate of 9216000 gives the word 989560465 and an enabled
    // converter; 40000000 gives the bypass.
    const bool bypass = word == (std::uint64_t{1} << 32);
    r = m_portHal->SrcRatio(bypass ? 0u : static_cast<std::uint32_t>(word));
    if (ZqFailed(r)) return r;
    return m_portHal->SrcEnable(bypass ? 0 : 1);
}

ZQAPI_RESULT DemodInpChannel::GetTunerFreqLimit(std::int32_t kind, std::int32_t& mhz) const
{
    switch (kind) {
    case 4: mhz = m_absMax; return ZQAPI_OK;
    case 5: mhz = m_absMin; return ZQAPI_OK;
    case 6: mhz = m_max; return ZQAPI_OK;
    case 7: mhz = m_min; return ZQAPI_OK;
    default: return ZQAPI_E_NOT_SUPPORTED;
    }
}

// Checks against the absolute limits, both ends included, not against the narrower pair in m_min
// and m_max. The product is formed in 64 bits because 2150 MHz in Hz no longer fits in 32.
ZQAPI_RESULT DemodInpChannel::CheckFreqRange(std::int64_t frequency) const
{
    if (frequency < std::int64_t{m_absMin} * 1000000 || frequency > std::int64_t{m_absMax} * 1000000)
        return ZQAPI_E_INVALID_FREQ;
    return ZQAPI_OK;
}

// Checks the parameters themselves and, for the IQ types, whether this port can deliver them.
// Whether the port supports the standard is a separate question, answered by IsModTypeSupported;
// the tuning methods ask both.
ZQAPI_RESULT DemodInpChannel::ValidateDemodPars(const ZqDemodPars& pars) const
{
    ZQAPI_RESULT r = pars.CheckValidity();
    if (ZqFailed(r)) return r;
    // This type brings its own filter taps and scale factor, so the port's filter tables do not
    // limit its bandwidth.
    if (pars.IsIq4807()) return m_hasIqd ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED;
    if (!pars.IsIq()) return ZQAPI_OK;
    if (!m_hasIqd) return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t b = pars.GetIqPars()->m_Bandwidth;
    // A bandwidth must be in this list and also have a filter table on the port, since
    // SetLpfBandwidth later finds its taps by exact match.
    static const std::int32_t kAllowed[] = {1700000, 5000000, 6000000, 7000000, 8000000, 10000000};
    bool allowed = false;
    for (std::int32_t a : kAllowed) allowed = allowed || a == b;
    bool inTable = false;
    for (const auto& e : m_lpf) inTable = inTable || e.m_Bandwidth == b;
    return allowed && inTable ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
}

// Maps the modulation type to a capability of the port and looks that up. A type without a mapping
// is unsupported. For QAM the annex decides, not the constellation.
bool DemodInpChannel::IsModTypeSupported(const ZqDemodPars& given) const
{
    ZqDemodPars pars = given;
    const std::int32_t type = pars.GetModType();
    int cap = -1;
    // Accepted without looking at any capability.
    if (type == ZQ_MOD_IQ_2) return true;
    if (pars.IsQam()) {
        switch (pars.GetQamPars()->m_Annex) {
        case 1: cap = ZQCAP_RX_QAMC; break;
        case 2: cap = ZQCAP_RX_QAMA; break;
        case 3: cap = ZQCAP_RX_QAMB; break;
        default: return false;
        }
    } else if (pars.IsS2() || type == ZQ_MOD_S2_UNKNOWN) {
        // Of the DVB-S2 family only types 32 to 35 and the unknown kind lead to a capability; the
        // others keep -1 and are refused by the last line.
        cap = (type >= 32 && type <= 35) || type == ZQ_MOD_S2_UNKNOWN ? ZQCAP_RX_DVBS2 : -1;
    } else {
        switch (type) {
        case ZQ_MOD_DVBS: cap = ZQCAP_RX_DVBS; break;
        case ZQ_MOD_DVBT: cap = ZQCAP_RX_DVBT; break;
        case ZQ_MOD_ATSC: cap = ZQCAP_RX_ATSC; break;
        case ZQ_MOD_DVBT2:
        case ZQ_MOD_T2MI: cap = ZQCAP_RX_DVBT2; break;
        case ZQ_MOD_ISDBT: cap = ZQCAP_RX_ISDBT; break;
        case ZQ_MOD_IQ:
        case ZQ_MOD_IQ4807: cap = ZQCAP_RX_IQ; break;
        case ZQ_MOD_DVBC2: cap = ZQCAP_RX_DVBC2; break;
        case ZQ_MOD_DAB: cap = ZQCAP_RX_DAB; break;
        case ZQ_MOD_ATSC3:
        case ZQ_MOD_ATSC3_STLTP: cap = ZQCAP_RX_ATSC3; break;
        default: return false;
        }
    }
    return cap >= 0 && m_caps.Has(cap);
}

// ---- Tuning --------------------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel::HardwareApply(std::int64_t frequency, const ZqDemodPars& pars)
{
    // A negative frequency means that the tuner stays where it is and only the demodulator
    // settings change; SetDemodControl passes -1 for this.
    return frequency < 0 ? m_portHal->DemodSetControl(pars) : m_portHal->DemodTune(frequency, pars);
}

// Makes the port deliver samples for the software demodulator, through the IQ block if there is
// one and otherwise through the IF ADC. The last three arguments tell Configure what kind of
// samples to expect; rate is also an input and is replaced on the ADC path.
ZQAPI_RESULT DemodInpChannel::ApplyIqPath(std::int64_t frequency, std::int32_t bandwidth, std::int32_t filterClock,
                                          double& rate, bool& ifSampling, std::int32_t& ifFrequency)
{
    ZQAPI_RESULT r = ZQAPI_OK;
    if (m_hasIqd) {
        ZqDemodPars iq;
        iq.SetModType(ZQ_MOD_IQ);
        ZqDemodParsIq* p = iq.GetIqPars();
        p->m_Bandwidth = bandwidth;
        p->m_IqDataType = 0;
        p->m_SampleRate = static_cast<std::int32_t>(rate);
        if (frequency < 0) {
            r = m_portHal->DemodSetControl(iq);
        } else {
            // The software demodulator learns the new frequency before the hardware moves to it.
            r = SwSetTunerFrequency(frequency);
            if (ZqSuccess(r)) r = m_portHal->DemodTune(frequency, iq);
        }
        if (ZqFailed(r)) return r;
        // Entries 0 and 1 are inputs. Entry 2 goes in as 0 and is read back as the rate for the IQ
        // block, so the front-end call must come before SetIqRateWord.
        std::int32_t record[9] = {4, filterClock, 0, -1, -1, -1, -1, -1, -1};
        r = m_portHal->DemodFrontEnd(record);
        if (ZqSuccess(r)) r = SetIqRateWord(record[2]);
        // The converter gets whole samples per second, matching the integer given to the hardware
        // above: 9142857.14 becomes 9142857. The caller's rate keeps its fraction.
        if (ZqSuccess(r)) r = SetSrcRate(std::trunc(rate));
        if (ZqSuccess(r)) r = SetLpfBandwidth(bandwidth);
        ifSampling = false;
        ifFrequency = 0;
        return r;
    }
    if (!m_caps.Has(ZQCAP_IFADC)) return ZQAPI_E_NOT_SUPPORTED;
    r = m_portHal->AdcClockSelect(kAdcRate);
    if (ZqFailed(r)) return r;
    std::int32_t filter = 0;
    // The filter setting exists for four widths, so 1.7 MHz shares the one for 5 MHz. Any other
    // bandwidth is refused.
    switch (bandwidth) {
    case 1700000:
    case 5000000: filter = 0xFFFF1; break;
    case 6000000: filter = 0xFFFF2; break;
    case 7000000: filter = 0xFFFF3; break;
    case 8000000: filter = 0xFFFF4; break;
    default: return ZQAPI_E_INVALID_BANDWIDTH;
    }
    // The type is fixed to ZQ_MOD_DVBT whatever standard is being received: the call only sets the
    // filter, and the standard itself goes to the software demodulator.
    r = m_portHal->DemodSetControl(ZQ_MOD_DVBT, 15, filter, -1);
    if (ZqFailed(r)) return r;
    ifSampling = true;
    ifFrequency = kIfFrequency;
    // The samples now arrive at the ADC's own rate around the IF, so the rate derived from the
    // standard no longer applies.
    rate = kAdcRate;
    return ZQAPI_OK;
}

// Takes one of four routes: plain IQ, IQ with all settings given by the caller, software
// demodulation, or the hardware demodulator. The callers have already validated the parameters and
// the support for them.
ZQAPI_RESULT DemodInpChannel::ApplyTuning(std::int64_t frequency, const ZqDemodPars& given)
{
    ZqDemodPars pars = given;
    ZQAPI_RESULT r = ZQAPI_OK;
    // An active software demodulator that cannot handle the new standard has to let go first;
    // otherwise reads, flags and status would still be routed to it.
    if (SwActive() && !m_sw->IsSupported(pars)) {
        r = m_sw->Deactivate();
        if (ZqFailed(r)) return r;
    }
    if (pars.IsIq()) {
        r = HardwareApply(frequency, pars);
        if (ZqFailed(r)) return r;
        const ZqDemodParsIq* iq = pars.GetIqPars();
        std::int32_t record[9] = {4, 10000000, 0, -1, -1, -1, -1, -1, -1};
        // For a nonzero data type the front end gets code 1 and the signal's own bandwidth in
        // place of the fixed 10000000.
        if (iq->m_IqDataType != 0) {
            record[0] = 1;
            record[1] = iq->m_Bandwidth;
        }
        r = m_portHal->DemodFrontEnd(record);
        if (ZqSuccess(r)) r = SetIqRateWord(record[2]);
        if (ZqSuccess(r)) r = SetSrcRate(iq->m_SampleRate);
        if (ZqSuccess(r)) r = SetLpfBandwidth(iq->m_Bandwidth);
    } else if (pars.IsIq4807()) {
        if (!m_hasIqd) return ZQAPI_E_NOT_SUPPORTED;
        r = HardwareApply(frequency, pars);
        if (ZqFailed(r)) return r;
        const ZqDemodParsIq4807* iq = pars.GetIq4807Pars();
        std::int32_t record[9] = {iq->m_Std, iq->m_TunerBandwidth, 0, iq->m_If, iq->m_Lpfcu, iq->m_Lpfof, iq->m_Hp,
                                  iq->m_Dcn, iq->m_Ifn};
        r = m_portHal->DemodFrontEnd(record);
        // A rate of 0 or more from the caller wins; a negative one means that the front end's
        // answer is used.
        if (ZqSuccess(r)) r = SetIqRateWord(iq->m_IqFr >= 0 ? iq->m_IqFr : record[2]);
        if (ZqSuccess(r)) r = SetSrcRate(iq->m_SampleRate);
        // Scales a factor of 1.0 to 65535, rounded to the nearest integer.
        if (ZqSuccess(r)) r = m_portHal->IqdScale(static_cast<std::int32_t>(std::lround(iq->m_Sf * 65535.0)));
        if (ZqSuccess(r)) {
            std::vector<std::int32_t> taps;
            // Turns each coefficient into an 18-bit two's complement number: 1.0 becomes 131071,
            // and -1.0 becomes -131071, which the mask stores as 131073.
            for (const auto& c : iq->m_Filter)
                taps.push_back(static_cast<std::int32_t>(std::lround(c.m_Coef * 131071.0)) & 0x3FFFF);
            r = m_portHal->IqdFilterTaps(taps.data(), static_cast<std::int32_t>(taps.size()));
        }
    } else if (m_sw && m_sw->IsSupported(pars)) {
        // Demodulated in software: the port delivers the samples the standard needs.
        std::int32_t bandwidth = 0, filterClock = 0;
        double rate = 0.0;
        // With the advanced flag off, the two types it would admit are refused here even if the
        // software demodulator supports them.
        r = DeriveIqRates(pars, false, bandwidth, filterClock, rate);
        if (ZqFailed(r)) return r;
        bool ifSampling = false;
        std::int32_t ifFrequency = 0;
        r = ApplyIqPath(frequency, bandwidth, filterClock, rate, ifSampling, ifFrequency);
        // Configured only after the signal path stands, because ApplyIqPath may have changed the
        // rate and decides between IF and baseband samples.
        if (ZqSuccess(r)) r = m_sw->Configure(pars, ifSampling, ifFrequency, rate);
    } else {
        r = HardwareApply(frequency, pars);
    }
    if (ZqFailed(r)) return r;
    // Reached only when every step succeeded, so m_pars keeps describing the last setting that was
    // applied in full.
    m_pars = pars;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel::SwSetTunerFrequency(std::int64_t frequency)
{
    // Asks only that the software demodulator exists, not that it is active, because ApplyIqPath
    // comes here before Configure has run.
    return m_sw ? m_sw->SetTunerFrequency(frequency) : ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel::SetDemodControl(const ZqDemodPars& pars)
{
    ZQAPI_RESULT r = ValidateDemodPars(pars);
    if (ZqFailed(r)) return r;
    if (!IsModTypeSupported(pars)) return ZQAPI_E_NOT_SUPPORTED;
    return ApplyTuning(-1, pars);
}

ZQAPI_RESULT DemodInpChannel::SetDemodControl(std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2)
{
    ZqDemodPars pars;
    ZQAPI_RESULT r = pars.FromLegacyDemodControl(type, p0, p1, p2);
    if (ZqFailed(r)) return r;
    // Ports that can deliver samples take the general route, where a software demodulator may be
    // chosen. The others hand the four integers to the HAL unchanged; the converted parameters
    // then serve just for the checks and for m_pars.
    if (m_hasIqd || m_caps.Has(ZQCAP_IFADC)) return SetDemodControl(pars);
    r = ValidateDemodPars(pars);
    if (ZqFailed(r)) return r;
    if (!IsModTypeSupported(pars)) return ZQAPI_E_NOT_SUPPORTED;
    r = m_portHal->DemodSetControl(type, p0, p1, p2);
    if (ZqSuccess(r)) m_pars = pars;
    return r;
}

// All three checks come before ApplyTuning, so a refused request changes neither the tuner nor an
// active software demodulator.
ZQAPI_RESULT DemodInpChannel::Tune(std::int64_t frequency, const ZqDemodPars& pars)
{
    ZQAPI_RESULT r = CheckFreqRange(frequency);
    if (ZqFailed(r)) return r;
    r = ValidateDemodPars(pars);
    if (ZqFailed(r)) return r;
    if (!IsModTypeSupported(pars)) return ZQAPI_E_NOT_SUPPORTED;
    return ApplyTuning(frequency, pars);
}

ZQAPI_RESULT DemodInpChannel::Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1,
                                   std::int32_t p2)
{
    ZqDemodPars pars;
    // The same split as in the SetDemodControl that takes integers: conversion and general route
    // for sample-delivering ports, unchanged integers for the rest.
    if (m_hasIqd || m_caps.Has(ZQCAP_IFADC)) {
        const ZQAPI_RESULT r = pars.FromLegacyDemodControl(type, p0, p1, p2);
        if (ZqFailed(r)) return r;
        return Tune(frequency, pars);
    }
    ZQAPI_RESULT r = CheckFreqRange(frequency);
    if (ZqFailed(r)) return r;
    r = pars.FromLegacyDemodControl(type, p0, p1, p2);
    if (ZqFailed(r)) return r;
    r = ValidateDemodPars(pars);
    if (ZqFailed(r)) return r;
    if (!IsModTypeSupported(pars)) return ZQAPI_E_NOT_SUPPORTED;
    r = m_portHal->DemodTune(frequency, type, p0, p1, p2);
    if (ZqSuccess(r)) m_pars = pars;
    return r;
}

ZQAPI_RESULT DemodInpChannel::GetDemodControl(ZqDemodPars& pars)
{
    if (SwActive()) return m_sw->GetDemodControl(pars);
    const ZQAPI_RESULT r = m_portHal->DemodGetControl(pars);
    if (ZqFailed(r)) return r;
    // For the IQ types the answer is the stored parameters as the caller gave them, in place of
    // what the HAL reported. The HAL is still asked first, so that its failure is reported.
    if (m_pars.GetModType() == ZQ_MOD_IQ || m_pars.GetModType() == ZQ_MOD_IQ4807) pars = m_pars;
    return r;
}

ZQAPI_RESULT DemodInpChannel::GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2)
{
    if (!m_hasIqd) return m_portHal->DemodGetControl(type, p0, p1, p2);
    if (SwActive()) return ZQAPI_E_NOT_SUPPORTED;
    // The legacy form has no place for most IQ settings. Values that cannot be given stay at -1;
    // for the IQ types p1 carries the sample rate.
    type = p0 = p1 = p2 = -1;
    ZqDemodPars pars;
    const ZQAPI_RESULT r = GetDemodControl(pars);
    if (ZqFailed(r)) return r;
    type = pars.GetModType();
    if (const ZqDemodParsIq* iq = pars.GetIqPars()) p1 = iq->m_SampleRate;
    else if (const ZqDemodParsIq4807* iq = pars.GetIq4807Pars()) p1 = iq->m_SampleRate;
    return r;
}

ZQAPI_RESULT DemodInpChannel::SetTunerFrequency(std::int64_t frequency, std::int32_t tuner)
{
    ZQAPI_RESULT r = CheckFreqRange(frequency);
    if (ZqFailed(r)) return r;
    // The software demodulator is told first, and if it refuses the frequency the tuner is not
    // moved.
    if (SwActive()) {
        r = m_sw->SetTunerFrequency(frequency);
        if (ZqFailed(r)) return r;
    }
    return m_portHal->DemodSetTunerFrequency(frequency, tuner);
}

ZQAPI_RESULT DemodInpChannel::GetTunerFrequency(std::int64_t& frequency, std::int32_t tuner)
{
    return m_portHal->DemodGetTunerFrequency(frequency, tuner);
}

// ---- Routed operations -----------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel::ClearFifo() { return SwActive() ? m_sw->Reset(0) : Reset(0); }
// The order of the tests is the routing rule for the receive calls that follow: an active software
// demodulator comes first, then an active L3 channel, then the base class. A new receive call
// should keep to it, or it would report on a path that is not receiving.
ZQAPI_RESULT DemodInpChannel::ClearFlags(std::int32_t flags)
{
    if (SwActive()) return m_sw->ClearFlags(flags);
    if (L3Active()) return m_l3->ClearFlags(flags);
    return NonIpInpChannel::ClearFlags(flags);
}
ZQAPI_RESULT DemodInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    if (SwActive()) return m_sw->GetFifoLoad(bytes);
    if (L3Active()) return m_l3->GetFifoLoad(bytes);
    return NonIpInpChannel::GetFifoLoad(bytes);
}
ZQAPI_RESULT DemodInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (SwActive()) return m_sw->GetFlags(status, latched);
    if (L3Active()) return m_l3->GetFlags(status, latched);
    return NonIpInpChannel::GetFlags(status, latched);
}
ZQAPI_RESULT DemodInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    if (SwActive()) return m_sw->GetMaxFifoSize(bytes);
    if (L3Active()) return m_l3->GetFifoSize(bytes);
    return NonIpInpChannel::GetMaxFifoSize(bytes);
}
ZQAPI_RESULT DemodInpChannel::GetRxControl(std::int32_t& value)
{
    if (SwActive()) return m_sw->GetRxControl(value);
    if (L3Active()) return m_l3->GetRxControl(value);
    return NonIpInpChannel::GetRxControl(value);
}
ZQAPI_RESULT DemodInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!SwActive() && L3Active()) {
        // The L3 ring, like the software demodulator's FIFO, answers a read of more than it
        // holds with a failure: wait for the bytes, the poll moving them in.
        ReadStall stall(kReadStallMs);
        std::int32_t control = 0;
        // The second function tells the wait whether reception is still on; a control value that
        // cannot be read counts as stopped. Read follows only when the wait succeeds.
        const ZQAPI_RESULT r = stall.AwaitLoad(
            count, [&](std::int32_t& load) { return m_l3->GetFifoLoad(load); },
            [&] { return ZqSuccess(m_l3->GetRxControl(control)) && control == 1; });
        return ZqFailed(r) ? r : m_l3->Read(buffer, count);
    }
    if (!SwActive()) return NonIpInpChannel::Read(buffer, count);
    // The software demodulator's FIFO answers a read of more than it holds with a failure: wait
    // for the bytes as the hardware read does.
    ReadStall stall(kReadStallMs);
    // Here the function that reports whether reception is on is constantly true, so stopping
    // reception is not signalled to the wait.
    const ZQAPI_RESULT r = stall.AwaitLoad(
        count, [&](std::int32_t& load) { return m_sw->GetFifoLoad(load); }, [] { return true; });
    return ZqFailed(r) ? r : m_sw->Read(buffer, count);
}
ZQAPI_RESULT DemodInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                        std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    if (SwActive()) return m_sw->GetStatus(packetSize, second, lock, bit0, bit1, bit2);
    return NonIpInpChannel::GetStatus(packetSize, second, lock, bit0, bit1, bit2);
}
ZQAPI_RESULT DemodInpChannel::GetTsRateBps(std::int32_t& rate)
{
    if (SwActive()) return m_sw->GetTsRateBps(rate);
    if (L3Active()) return m_l3->GetTsRate(rate);
    return NonIpInpChannel::GetTsRateBps(rate);
}
ZQAPI_RESULT DemodInpChannel::SetAntPower(std::int32_t on) { return m_portHal->DemodAntPower(on); }
ZQAPI_RESULT DemodInpChannel::GetRxMode(std::int32_t& mode)
{
    if (SwActive()) return m_sw->GetRxMode(mode);
    if (L3Active()) return m_l3->GetRxMode(mode);
    return NonIpInpChannel::GetRxMode(mode);
}

ZQAPI_RESULT DemodInpChannel::Reset(std::int32_t mode)
{
    if (mode < 0 || mode > 1) return ZQAPI_E_INVALID_MODE;
    ZQAPI_RESULT r = SwActive() ? m_sw->Reset(mode) : L3Active() ? m_l3->Reset(mode) : NonIpInpChannel::Reset(mode);
    // Only mode 1 goes on to program the register blocks again, and only after the reset itself
    // succeeded.
    if (ZqFailed(r) || mode != 1) return r;
    return InitRegisterBlocks(false);
}

ZQAPI_RESULT DemodInpChannel::SetRxControl(std::int32_t value)
{
    // Starting needs parameters that this port supports, judged by what was last applied; Attach
    // clears them, so tuning comes first. Stopping is not checked.
    if (value == 1 && !IsModTypeSupported(m_pars)) return ZQAPI_E_INVALID_MODTYPE;
    if (SwActive()) return m_sw->SetRxControl(value);
    if (L3Active()) return m_l3->SetRxControl(value);
    return NonIpInpChannel::SetRxControl(value);
}

ZQAPI_RESULT DemodInpChannel::SetRxMode(std::int32_t mode)
{
    if (SwActive()) return m_sw->SetRxMode(mode);
    // The low five bits select the mode and the higher ones are options, so 53 (21 plus 32) counts
    // as mode 21. The full value is what gets passed on.
    const std::int32_t basic = mode & 0x1F;
    if (basic == 21 || basic == 22) {
        if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
        std::int32_t control = 0;
        // Idleness is asked of whichever path is in charge. The switch to L3 is refused while that
        // one is receiving.
        ZQAPI_RESULT r = L3Active() ? m_l3->GetRxControl(control) : NonIpInpChannel::GetRxControl(control);
        if (ZqFailed(r)) return r;
        if (control != 0) return ZQAPI_E_NOT_IDLE;
        // The L3 channel is made on first use and kept, so changing between modes 21 and 22 uses
        // the same one.
        if (!m_l3)
            m_l3 = std::make_unique<L3InpChannel_Hal>(m_portHal.get(), m_caps, m_typeNumber,
                                                      m_device != nullptr ? m_device->FirmwareVersion() : -1);
        r = m_l3->SetRxMode(mode);
        // A channel that never became active is dropped, so the base class stays in charge. One
        // that is still active is kept with its earlier mode.
        if (ZqFailed(r) && !m_l3->IsL3Active()) m_l3.reset();
        return r;
    }
    if (m_l3) {
        // Leaving the L3 mode: the channel lets go once the port is idle.
        const ZQAPI_RESULT r = m_l3->SetRxMode(mode);
        // When the L3 channel refuses to leave, it is kept, and the calls continue to be routed to
        // it.
        if (ZqFailed(r)) return r;
        m_l3.reset();
    }
    return NonIpInpChannel::SetRxMode(mode);
}

ZQAPI_RESULT DemodInpChannel::LnbEnable(bool on) { return m_portHal->DemodLnbEnable(on); }
ZQAPI_RESULT DemodInpChannel::LnbEnableTone(bool on) { return m_portHal->DemodLnbEnableTone(on); }
ZQAPI_RESULT DemodInpChannel::LnbSetVoltage(std::int32_t level) { return m_portHal->DemodLnbSetVoltage(level); }
ZQAPI_RESULT DemodInpChannel::LnbSendBurst(std::int32_t value) { return m_portHal->DemodLnbSendBurst(value); }
ZQAPI_RESULT DemodInpChannel::LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                               std::int32_t* replyLength)
{
    return m_portHal->DemodLnbSendDiseqcMsg(message, length, reply, replyLength);
}
ZQAPI_RESULT DemodInpChannel::LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length)
{
    // The full form expects a reply length, so a length of 0 stands for no reply wanted.
    std::int32_t none = 0;
    return LnbSendDiseqcMsg(message, length, nullptr, &none);
}

ZQAPI_RESULT DemodInpChannel::SetSpectralInversion(bool inverted)
{
    return SwActive() ? m_sw->SetSpectralInversion(inverted) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::RegisterDemodCallback(IZqDemodEvent* handler)
{
    return m_portHal->DemodRegisterCallback(handler);
}
// Tries the lock every millisecond while another user holds the bus. Any result other than
// ZQAPI_E_IN_USE, success or failure, is returned at once. A timeout of 0 still makes one attempt.
// After success the caller has to unlock the bus.
ZQAPI_RESULT DemodInpChannel::LockI2cBus(std::int32_t bus, std::int32_t timeoutMs, const char* user)
{
    if (timeoutMs < 0) return ZQAPI_E_INVALID_ARG;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ZQAPI_RESULT r = m_portHal->I2cLock(bus, user);
        if (r != ZQAPI_E_IN_USE) return r;
        if (std::chrono::steady_clock::now() >= until) return ZQAPI_E_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
ZQAPI_RESULT DemodInpChannel::I2cLock(std::int32_t timeoutMs) { return LockI2cBus(I2cBus(), timeoutMs, "DEMOD"); }
ZQAPI_RESULT DemodInpChannel::I2cUnlock() { return m_portHal->I2cUnlock(I2cBus()); }
ZQAPI_RESULT DemodInpChannel::I2cRead(std::int32_t address, std::uint8_t* buffer, std::int32_t length)
{
    return m_portHal->I2cWriteRead(I2cBus(), address, nullptr, 0, buffer, length);
}
ZQAPI_RESULT DemodInpChannel::I2cWrite(std::int32_t address, const std::uint8_t* bytes, std::int32_t length)
{
    return m_portHal->I2cWriteRead(I2cBus(), address, bytes, length, nullptr, 0);
}
ZQAPI_RESULT DemodInpChannel::I2cWriteRead(std::int32_t address, const std::uint8_t* bytes, std::int32_t length,
                                           std::int32_t readAddress, std::uint8_t* buffer, std::int32_t readLength)
{
    // With one address, write and read go out as a single HAL call. With two addresses they are
    // separate calls, so a caller who needs them undivided should hold I2cLock, and a failed write
    // skips the read.
    if (readAddress == address)
        return m_portHal->I2cWriteRead(I2cBus(), address, bytes, length, buffer, readLength);
    const ZQAPI_RESULT r = I2cWrite(address, bytes, length);
    return ZqFailed(r) ? r : I2cRead(readAddress, buffer, readLength);
}

ZQAPI_RESULT DemodInpChannel::SetEqualiser(std::int32_t on) { return m_portHal->DemodEqualiser(on); }
ZQAPI_RESULT DemodInpChannel::SetDemodValue(std::int32_t value) { return m_portHal->DemodSetValue(value); }
ZQAPI_RESULT DemodInpChannel::SetErrorStatMode(std::int32_t a, std::int32_t b)
{
    return m_portHal->DemodSetErrorStatMode(a, b);
}
ZQAPI_RESULT DemodInpChannel::SetDemodEnable(bool on) { return m_portHal->DemodSetEnable(on); }
ZQAPI_RESULT DemodInpChannel::SetDemodSwitch(std::int32_t value)
{
    if (value < 0 || value > 1) return ZQAPI_E_INVALID_MODE;
    return m_portHal->DemodSetSwitch(value);
}

ZQAPI_RESULT DemodInpChannel::SetT2PlpSelection(const ZqDvbT2PlpSel& s)
{
    // -2 is accepted for both identifiers as a special selection, while -1 is accepted for the
    // common PLP alone. Real identifiers run from 0 to 255.
    if (s.m_CommonPlpId < -2 || s.m_CommonPlpId > 255 || (s.m_PlpId != -2 && (s.m_PlpId < 0 || s.m_PlpId > 255)))
        return ZQAPI_E_PLP_ID;
    return SwActive() ? m_sw->SetT2Plp(s.m_PlpId, s.m_CommonPlpId) : m_portHal->DemodSetT2Plp(s);
}
ZQAPI_RESULT DemodInpChannel::GetT2PlpSelection(ZqDvbT2PlpSel& s)
{
    return SwActive() ? m_sw->GetT2Plp(s.m_PlpId, s.m_CommonPlpId) : m_portHal->DemodGetT2Plp(s);
}

ZQAPI_RESULT DemodInpChannel::SetC2PlpSelection(const ZqDvbC2PlpSel& s)
{
    if (s.m_CommonPlpId < -2 || s.m_CommonPlpId > 255 || (s.m_PlpId != -2 && s.m_PlpId > 255)) return ZQAPI_E_PLP_ID;
    if (s.m_DataSliceId != -2 && s.m_DataSliceId > 255) return ZQAPI_E_DSLICE_ID;
    if (SwActive()) return m_sw->SetC2Plp(s.m_DataSliceId, s.m_PlpId, s.m_CommonPlpId);
    return m_portHal->DemodSetC2Plp(s);
}
ZQAPI_RESULT DemodInpChannel::GetC2PlpSelection(ZqDvbC2PlpSel& s)
{
    if (SwActive()) return m_sw->GetC2Plp(s.m_DataSliceId, s.m_PlpId, s.m_CommonPlpId);
    return m_portHal->DemodGetC2Plp(s);
}

ZQAPI_RESULT DemodInpChannel::SetT2MiSelection(std::int32_t pid, std::int32_t rate)
{
    // The PID has 13 bits, hence the limit of 8191. A rate of -1 is let through as a special
    // value; otherwise it must lie between 1 and 72000000.
    if (pid < 0 || pid > 8191 || (rate != -1 && (rate < 1 || rate > 72000000))) return ZQAPI_E_INVALID_ARG;
    // Only a software demodulator decodes T2-MI on a port.
    if (!m_caps.Has(ZQCAP_RX_T2MI) || !SwActive()) return ZQAPI_E_NOT_SUPPORTED;
    return m_sw->SetT2Mi(pid, rate);
}

ZQAPI_RESULT DemodInpChannel::GetT2MiSelection(std::int32_t& pid, std::int32_t& rate)
{
    return SwActive() ? m_sw->GetT2Mi(pid, rate) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::GetAtsc3PlpSelection(std::int32_t& plpId)
{
    return SwActive() ? m_sw->GetAtsc3Plp(plpId) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::GetPars(std::int32_t count, ZqPar* pars)
{
    // A null array is accepted as long as the count is 0. Bad arguments are reported even on ports
    // where the call itself is not supported.
    if (count < 0 || (count > 0 && pars == nullptr)) return ZQAPI_E_INVALID_ARG;
    return SwActive() ? m_sw->GetPars(count, pars) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::SetPars(std::int32_t count, const ZqPar* pars)
{
    if (count < 0 || (count > 0 && pars == nullptr)) return ZQAPI_E_INVALID_ARG;
    return SwActive() ? m_sw->SetPars(count, pars) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::GetSupportedPars(std::int32_t& count, ZqPar* pars)
{
    if (count < 0 || (count > 0 && pars == nullptr)) return ZQAPI_E_INVALID_ARG;
    return SwActive() ? m_sw->GetSupportedPars(count, pars) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::CheckStreamKind15() { return SwActive() ? m_sw->CheckKind15() : ZQAPI_E_NOT_SUPPORTED; }
ZQAPI_RESULT DemodInpChannel::SelectStreamKind15() { return SwActive() ? m_sw->SelectKind15() : ZQAPI_E_NOT_SUPPORTED; }
ZQAPI_RESULT DemodInpChannel::CheckStreamKind5() { return SwActive() ? m_sw->CheckKind5() : ZQAPI_E_NOT_SUPPORTED; }
ZQAPI_RESULT DemodInpChannel::SelectStreamKind5() { return SwActive() ? m_sw->SelectKind5() : ZQAPI_E_NOT_SUPPORTED; }
ZQAPI_RESULT DemodInpChannel::GetStreamKind4Selection(std::int32_t (&values)[3])
{
    return SwActive() ? m_sw->GetKind4(values) : ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannel::SelectStreamKind4(const std::int32_t (&values)[3])
{
    return SwActive() ? m_sw->SelectKind4(values) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT DemodInpChannel::SetAtsc3PlpSelection(std::int32_t plpId)
{
    // Identifiers run from 0 to 63, with -2 as a special selection. The range is tested before the
    // support, so a bad identifier is named as such on any port.
    if (plpId != -2 && (plpId < 0 || plpId > 63)) return ZQAPI_E_PLP_ID;
    return SwActive() ? m_sw->SetAtsc3Plp(plpId) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT DemodInpChannel::CheckIsdbtMode() const
{
    // Judged by the parameters last applied, without asking the hardware.
    return m_pars.GetModType() == ZQ_MOD_ISDBT ? ZQAPI_OK : ZQAPI_E_INVALID_MODE;
}

// ---- Statistics ------------------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel::ComputeRfLevel(std::int32_t& level)
{
    // Both readings come from one request, so the level and the temperature belong to the same
    // moment.
    ZqStatistic st[2] = {ZqStatistic(ZQSTAT_RFLVLUNCALIB), ZqStatistic(ZQSTAT_TEMPTUNER)};
    ZQAPI_RESULT r = m_portHal->DemodGetStatistics(2, st);
    if (ZqFailed(r)) return r;
    std::int32_t uncalibrated = 0, temperature = 0;
    r = st[0].GetValueInt(uncalibrated);
    if (ZqFailed(r)) return r;
    r = st[1].GetValueInt(temperature);
    if (ZqFailed(r)) return r;
    std::int64_t hz = 0;
    r = m_portHal->DemodGetTunerFrequency(hz, -1);
    if (ZqFailed(r)) return r;
    const double mhz = static_cast<double>(hz) / 1000000.0;
    // The raw level is reduced by an offset for the lookup and 488 is added back afterwards.
    // Between 144.9 and 146.0 MHz the offset is 523, which lowers the result by 35: a raw 600
    // gives 565 at 145 MHz and 600 at 500 MHz.
    const std::int32_t u = uncalibrated - (mhz > 144.9 && mhz < 146.0 ? 523 : 488);
    level = DemodCalibratedLevel(u, static_cast<std::int32_t>(mhz), temperature) + 488;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (count < 0 || (count > 0 && statistics == nullptr)) return ZQAPI_E_INVALID_ARG;
    if (SwActive()) {
        m_sw->GetStatistics(count, statistics);
        for (std::int32_t i = 0; i < count; ++i) {
            ZqStatistic& st = statistics[i];
            // The channel level is a property of the port, not of the software demodulator, so
            // this entry is filled in again from the power meter or the HAL.
            if (st.m_StatId != ZQSTAT_RFLVLCHAN) continue;
            st.SetId(ZQSTAT_RFLVLCHAN);
            if (m_hasRpm) {
                std::int32_t level = 0;
                // A failed measurement is recorded in the entry alone and does not fail the whole
                // request; the caller has to look at each m_Result.
                st.m_Result = ComputeRfLevel(level);
                if (ZqSuccess(st.m_Result)) st.SetValueInt(level);
            } else {
                const ZQAPI_RESULT r = m_portHal->DemodGetStatistics(1, &st);
                if (ZqFailed(r)) return r;
            }
        }
        return ZQAPI_OK;
    }
    ZQAPI_RESULT r = m_portHal->DemodGetStatistics(count, statistics);
    if (ZqFailed(r)) return r;
    ZQAPI_RESULT last = ZQAPI_OK;
    for (std::int32_t i = 0; i < count; ++i) {
        ZqStatistic& st = statistics[i];
        if (m_hasRpm && st.m_StatId == ZQSTAT_RFLVLCHAN) {
            std::int32_t level = 0;
            const ZQAPI_RESULT lr = ComputeRfLevel(level);
            st.m_Result = lr;
            if (ZqSuccess(lr)) st.SetValueInt(level);
        }
        // On a port with the ADC block, lock is reported only when the demodulator is locked and
        // the ADC status reads 1.
        if (m_hasAdc && st.m_StatId == ZQSTAT_LOCK) {
            bool lock = false;
            st.GetValueBool(lock);
            std::int32_t adc = 0;
            // This is the only step in the loop that changes the return value; a failed level
            // measurement above stays in its entry.
            last = m_portHal->AdcStatus(adc);
            st.SetValueBool(lock && adc == 1);
            st.m_Result = last;
        }
    }
    return last;
}

ZQAPI_RESULT DemodInpChannel::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    if (count < 0 || (count > 0 && statistics == nullptr)) return ZQAPI_E_INVALID_ARG;
    // The call below overwrites count with the number found, so the room available has to be
    // remembered here.
    const std::int32_t capacity = count;
    const ZQAPI_RESULT r = SwActive() ? m_sw->GetSupportedStatistics(count, statistics)
                                      : m_portHal->DemodGetSupportedStatistics(count, statistics);
    if (ZqFailed(r) || (!SwActive() && !m_hasRpm)) return r;
    // One more entry is appended for the channel level. With room for 8 and 8 already filled there
    // is no place for it, and nothing is written past the end.
    if (count >= capacity) return ZQAPI_E_BUF_TOO_SMALL;
    statistics[count].SetId(ZQSTAT_RFLVLCHAN);
    ++count;
    return r;
}

// ---- Blind scan --------------------------------------------------------------------------------------

namespace {

std::int64_t BlindScanNowMs()
{
    // The steady clock does not jump when the system time is set, which would end a scan too early
    // or too late.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Called by the scan with the context that BlindScan waits on. Event 0 reports progress or a
// channel, 1 a cancelled scan and 2 the end with its result; other events only show that the
// service is alive.
void DemodInpChannel::OnBlindScanEvent(const ZqBlindScanProgress* event, void* context)
{
    auto* c = static_cast<BlindScanContext*>(context);
    if (event == nullptr || c == nullptr) return;
    // Refreshed before the event is looked at, so every kind of event restarts the stall timer of
    // AwaitBlindScan.
    c->m_LastEventMs = BlindScanNowMs();
    switch (event->m_Event) {
    case 0: {
        const std::int32_t n = c->m_Count.load();
        // The test comes before the one for a found channel, so the first progress event after the
        // array fills up ends the scan even without a new channel.
        if (n >= c->m_Maximum) {
            c->m_Result = ZQAPI_E_BUF_TOO_SMALL;
            c->m_Overfull = true;
            c->m_Done = true;
            return;
        }
        if (!event->m_ChannelFound) return;
        BlindScanResult& out = c->m_Results[n];
        std::int32_t type = -1, p0 = -1, p1 = -1, p2 = -1;
        event->m_DemodPars.ToLegacyDemodControl(type, p0, p1, p2);
        out.m_Frequency = event->m_FreqHz;
        out.m_ModType = type;
        out.m_Par2 = p2;
        // Raised only after the entry is filled in, so the count never covers a half-written
        // result.
        c->m_Count = n + 1;
        return;
    }
    case 1:
        if (c->m_Result.load() != ZQAPI_OK) c->m_Result = ZQAPI_E_CANCELLED;
        c->m_Done = true;
        return;
    case 2:
        c->m_Result = static_cast<ZQAPI_RESULT>(event->m_Result);
        c->m_Done = true;
        return;
    default: return;
    }
}

// Waits until the callback marks the scan as done. The limit is on the silence since the last
// event, not on the whole scan, so a long scan goes on as long as events arrive. False means that
// the service went silent.
bool DemodInpChannel::AwaitBlindScan(BlindScanContext& context) const
{
    context.m_LastEventMs = BlindScanNowMs();
    while (!context.m_Done) {
        if (BlindScanNowMs() - context.m_LastEventMs.load() > m_blindScanStallMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ZQAPI_RESULT DemodInpChannel::BlindScanAsync(InpBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                             std::int64_t step, std::int64_t start, std::int64_t end)
{
    return m_portHal->DemodBlindScan(callback, context, pars, step, start, end);
}

ZQAPI_RESULT DemodInpChannel::BlindScan(std::int32_t maximum, std::int32_t& count, BlindScanResult* results,
                                        std::int64_t step, std::int64_t start, std::int64_t end)
{
    if (maximum < 0 || (maximum > 0 && results == nullptr)) return ZQAPI_E_INVALID_ARG;
    // The context lives on this call's stack while the callback writes to it. The method therefore
    // must not return after a successful start until DemodBlindScanDone has cut the callback off.
    BlindScanContext context;
    context.m_Maximum = maximum;
    context.m_Results = results;
    const ZqDemodPars none;
    ZQAPI_RESULT r = BlindScanAsync(&DemodInpChannel::OnBlindScanEvent, &context, none, step, start, end);
    if (ZqFailed(r)) return r;
    bool stalled = !AwaitBlindScan(context);
    // Cleared so that the second wait is for the event that follows the cancel, not for the end
    // already seen.
    context.m_Done = false;
    // The cancel always goes out; a service that went silent is not waited for a second time.
    if (CancelBlindScan() != ZQAPI_E_IDLE && !stalled) stalled = !AwaitBlindScan(context);
    // No late event may reach the context once the scan is over.
    m_portHal->DemodBlindScanDone();
    // Channels found before a stall or an early end still count, so the caller gets them along
    // with the error.
    count = context.m_Count;
    // A full array cancels the scan, whether the service's own end or the cancel came first.
    if (context.m_Overfull) return ZQAPI_E_CANCELLED;
    return stalled ? ZQAPI_E_TIMEOUT : context.m_Result.load();
}

ZQAPI_RESULT DemodInpChannel::CancelBlindScan() { return m_portHal->DemodCancelBlindScan(); }

// ---- Spectrum scan and constellation -----------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel::SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind,
                                           std::int64_t step, std::int64_t start, std::int64_t end)
{
    return m_portHal->DemodSpectrumScan(callback, context, kind, step, start, end);
}

ZQAPI_RESULT DemodInpChannel::CancelSpectrumScan() { return m_portHal->DemodCancelSpectrumScan(); }

ZQAPI_RESULT DemodInpChannel::GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points)
{
    return GetStreamConstellationPoints(-1, count, points);
}

ZQAPI_RESULT DemodInpChannel::GetStreamConstellationPoints(std::int32_t stream, std::int32_t& count,
                                                           ZqConstelPoint* points)
{
    // The count goes in as the number of points wanted. It is zeroed at once, so any failure
    // leaves 0 behind.
    const std::int32_t wanted = count;
    count = 0;
    if (wanted < 0 || (wanted > 0 && points == nullptr)) return ZQAPI_E_INVALID_ARG;
    // No more points are made room for than one reply of the demodulation service can hold.
    if (wanted > DemodSvcClient::kMaxConstellationPoints) return ZQAPI_E_INTERNAL;
    // The points go to a buffer of our own first, so the caller's array stays unchanged when the
    // request fails.
    std::vector<ZqConstPoint> got(static_cast<std::size_t>(wanted));
    const ZQAPI_RESULT r = m_portHal->DemodConstellationPoints(stream, wanted, got.data());
    if (ZqFailed(r)) return r;
    for (std::int32_t i = 0; i < wanted; ++i) {
        const ZqConstPoint& p = got[static_cast<std::size_t>(i)];
        points[i] = {p.m_X, p.m_Y};
    }
    count = wanted;
    return r;
}

}  // namespace Zqapi
