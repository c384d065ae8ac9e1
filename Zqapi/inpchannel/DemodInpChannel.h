#pragma once
// DemodInpChannel: the receive channel of a demodulator port of a HAL-based card (ports with the
// DEMOD or IFADC capability). It adds to the non-IP channel the tuning and demodulation control,
// served by the demodulation service through the port HAL, and owns the hardware set-up of the
// port's optional register blocks (ADC, IQ demodulator, RF power meter, sample-rate converter,
// receive LED, I2C), the tuner's frequency limits, the IQ demodulator's low-pass filters, the
// RF-level calibration and the blind scan. The advanced demodulator (AdvDemod) derives from it and
// demodulates the port's IQ samples in software.
//
// On ports with an IQ demodulator or an IF ADC the channel gets a software demodulator through
// the factory its creator hands it (SetSwDemodFactory; the software demodulator lives in a library
// above this one) and routes its operations there while that demodulator handles the parameters.
// Receive modes 21 and 22 (DVB-S2 baseband frames) go through an L3 channel of the port
// (L3InpChannel_Hal), made when such a mode is set and dropped when another is; the FIFO, flag,
// read and receive-control operations are its while it is there. No lock of its own: the public
// objects serialise the calls.

#include "Zqapi/inpchannel/L3InpChannel.h"
#include "Zqapi/inpchannel/NonIpInpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

struct ZqBlindScanProgress;

// Capability numbers of the demodulator ports.
inline constexpr int ZQCAP_RX_ADV = 37;
inline constexpr int ZQCAP_RX_ADV_A3 = 38;
inline constexpr int ZQCAP_RX_ADV_BASIC = 39;
inline constexpr int ZQCAP_RX_ADV_T2 = 40;
inline constexpr int ZQCAP_RX_ATSC = 189;
inline constexpr int ZQCAP_RX_ATSC3 = 190;
inline constexpr int ZQCAP_RX_DAB = 193;
inline constexpr int ZQCAP_RX_DVBC2 = 195;
inline constexpr int ZQCAP_RX_DVBS = 197;
inline constexpr int ZQCAP_RX_DVBS2 = 198;
inline constexpr int ZQCAP_RX_DVBT = 200;
inline constexpr int ZQCAP_RX_DVBT2 = 201;
inline constexpr int ZQCAP_RX_IQ = 203;
inline constexpr int ZQCAP_RX_ISDBT = 205;
inline constexpr int ZQCAP_RX_QAMA = 208;
inline constexpr int ZQCAP_RX_QAMB = 209;
inline constexpr int ZQCAP_RX_QAMC = 210;
inline constexpr int ZQCAP_RX_T2MI = 211;

// The statistics the channel completes itself.
inline constexpr std::int32_t ZQSTAT_RFLVLCHAN = 5;
inline constexpr std::int32_t ZQSTAT_RFLVLUNCALIB = 7;
inline constexpr std::int32_t ZQSTAT_TEMPTUNER = 9;
inline constexpr std::int32_t ZQSTAT_LOCK = 512;

// What the IQ path of a software demodulator needs for a standard: the bandwidth of the low-pass
// filter (Hz), the front end's filter clock (Hz) and the IQ sample rate (Hz). `advanced` also
// takes the ATSC 3.0 link-layer type 72 and the T2-MI type 51 (with the bandwidth codes of ATSC
// 3.0 and DVB-T2). ZQAPI_E_INVALID_MODPARS for a code outside the standard's table or a negative
// symbol rate, ZQAPI_E_INVALID_SYMRATE for a QAM symbol rate that is not set, ZQAPI_E_INVALID_MODE
// for a type without an IQ path.
ZQAPI_RESULT DeriveIqRates(const ZqDemodPars& pars, bool advanced, std::int32_t& bandwidth, std::int32_t& filterClock,
                           double& sampleRate);
// The IQ demodulator's rate word for a front-end rate, and the sample-rate converter's ratio word
// for a sample rate (exactly 2^32: the converter is bypassed). ZQAPI_E_INVALID_RATE outside the
// registers' range.
ZQAPI_RESULT IqRateWord(double rate, std::uint32_t& word);
ZQAPI_RESULT SrcRatioWord(double rate, std::uint64_t& word);

// The software demodulator of a port with an IQ demodulator or an IF ADC, as the channel drives
// it: the channel's operations of the same names while it is active.
class ISwDemodRoute {
public:
    virtual ~ISwDemodRoute() = default;
    virtual bool IsActive() const = 0;
    virtual bool IsSupported(const ZqDemodPars& pars) const = 0;
    virtual ZQAPI_RESULT Deactivate() = 0;
    virtual ZQAPI_RESULT Configure(const ZqDemodPars& pars, bool ifSampling, double ifFrequency, double rate) = 0;
    // The same for IQ samples at `rate` with the front end at `inputRate` (Hz).
    virtual ZQAPI_RESULT ConfigureIq(const ZqDemodPars& pars, double rate, std::int32_t inputRate)
    {
        (void)inputRate;
        return Configure(pars, false, 0.0, rate);
    }
    virtual ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency) = 0;
    virtual ZQAPI_RESULT ClearFlags(std::int32_t flags) = 0;
    virtual ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) = 0;
    virtual ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) = 0;
    virtual ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) = 0;
    virtual ZQAPI_RESULT Reset(std::int32_t mode) = 0;
    virtual ZQAPI_RESULT GetRxControl(std::int32_t& value) = 0;
    virtual ZQAPI_RESULT SetRxControl(std::int32_t value) = 0;
    virtual ZQAPI_RESULT GetRxMode(std::int32_t& mode) = 0;
    virtual ZQAPI_RESULT SetRxMode(std::int32_t mode) = 0;
    virtual ZQAPI_RESULT SetSpectralInversion(bool inverted) = 0;
    virtual ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                   std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2) = 0;
    virtual ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) = 0;
    virtual ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) = 0;
    virtual ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) = 0;
    virtual ZQAPI_RESULT SetT2Plp(std::int32_t plp, std::int32_t common) = 0;
    virtual ZQAPI_RESULT GetT2Plp(std::int32_t& plp, std::int32_t& common) = 0;
    virtual ZQAPI_RESULT SetC2Plp(std::int32_t slice, std::int32_t plp, std::int32_t common) = 0;
    virtual ZQAPI_RESULT GetC2Plp(std::int32_t& slice, std::int32_t& plp, std::int32_t& common) = 0;
    virtual ZQAPI_RESULT SetAtsc3Plp(std::int32_t plp) = 0;
    virtual ZQAPI_RESULT GetAtsc3Plp(std::int32_t& plp)
    {
        (void)plp;
        return ZQAPI_E_NOT_SUPPORTED;
    }
    // Whether the current selection is an ISDB-T one (ZQAPI_E_INVALID_MODE when not).
    virtual ZQAPI_RESULT CheckIsdbt() { return ZQAPI_E_NOT_SUPPORTED; }
    // The tuning parameters, the T2-MI selection and the selections of stream kinds 15, 5 and 4
    // (a software demodulator that has none of them refuses them).
    virtual ZQAPI_RESULT GetPars(std::int32_t, ZqPar*) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SetPars(std::int32_t, const ZqPar*) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetSupportedPars(std::int32_t&, ZqPar*) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetT2Mi(std::int32_t&, std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SetT2Mi(std::int32_t, std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT CheckKind15() { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SelectKind15() { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT CheckKind5() { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SelectKind5() { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetKind4(std::int32_t (&)[3]) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SelectKind4(const std::int32_t (&)[3]) { return ZQAPI_E_NOT_SUPPORTED; }
};
// Makes the software demodulator of a port on the port's HAL (its IQ source) and the device's
// type number.
using SwDemodRouteFactory = std::unique_ptr<ISwDemodRoute> (*)(ZqHal* portHal, std::int32_t typeNumber);

// One element of a blind scan's result.
struct BlindScanResult {
    std::int64_t m_Frequency = 0;
    std::int32_t m_ModType = -1;
    std::int32_t m_Par2 = -1;  // the third value of the classic form: a satellite's symbol rate
};

class DemodInpChannel : public NonIpInpChannel {
public:
    explicit DemodInpChannel(std::int32_t portIndex);
    ~DemodInpChannel() override;

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT ClearFifo() override;
    ZQAPI_RESULT SetAntPower(std::int32_t on) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

    // The demodulator band.
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    ZQAPI_RESULT GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2) override;
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    ZQAPI_RESULT SetDemodControl(std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars& pars) override;
    ZQAPI_RESULT Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner) override;
    ZQAPI_RESULT GetTunerFrequency(std::int64_t& frequency, std::int32_t tuner);
    ZQAPI_RESULT LnbEnable(bool on) override;
    ZQAPI_RESULT LnbEnableTone(bool on) override;
    ZQAPI_RESULT LnbSetVoltage(std::int32_t level) override;
    ZQAPI_RESULT LnbSendBurst(std::int32_t value);
    ZQAPI_RESULT LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                  std::int32_t* replyLength);
    ZQAPI_RESULT LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length);
    ZQAPI_RESULT SetSpectralInversion(bool inverted) override;
    ZQAPI_RESULT RegisterDemodCallback(IZqDemodEvent* handler) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override;
    ZQAPI_RESULT SetT2PlpSelection(const ZqDvbT2PlpSel& selection) override;
    ZQAPI_RESULT GetT2PlpSelection(ZqDvbT2PlpSel& selection);
    ZQAPI_RESULT SetC2PlpSelection(const ZqDvbC2PlpSel& selection) override;
    ZQAPI_RESULT GetC2PlpSelection(ZqDvbC2PlpSel& selection);
    // The record {T2-MI PID, output rate} of a software demodulator (ports with RX_T2MI).
    ZQAPI_RESULT SetT2MiSelection(std::int32_t pid, std::int32_t rate) override;
    ZQAPI_RESULT SetAtsc3PlpSelection(std::int32_t plpId);
    // What only the software demodulator has: ZQAPI_E_NOT_SUPPORTED while none is active.
    ZQAPI_RESULT GetT2MiSelection(std::int32_t& pid, std::int32_t& rate) override;
    ZQAPI_RESULT GetAtsc3PlpSelection(std::int32_t& plpId);
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) override;
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) override;
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) override;
    ZQAPI_RESULT CheckStreamKind15() override;
    ZQAPI_RESULT SelectStreamKind15() override;
    ZQAPI_RESULT CheckStreamKind5() override;
    ZQAPI_RESULT SelectStreamKind5() override;
    ZQAPI_RESULT GetStreamKind4Selection(std::int32_t (&values)[3]) override;
    ZQAPI_RESULT SelectStreamKind4(const std::int32_t (&values)[3]) override;
    ZQAPI_RESULT CheckIsdbtMode() const override;
    // The demodulation service's equaliser setting.
    ZQAPI_RESULT SetEqualiser(std::int32_t on) override;
    ZQAPI_RESULT SetDemodValue(std::int32_t value) override;
    ZQAPI_RESULT SetErrorStatMode(std::int32_t a, std::int32_t b) override;
    ZQAPI_RESULT SetDemodEnable(bool on);
    ZQAPI_RESULT SetDemodSwitch(std::int32_t value);
    ZQAPI_RESULT SetLpfBandwidth(std::int32_t hz);
    // The port's I2C bus: its own master on a port with the "I2C" register block, else the
    // device's bus, which the card's ports without a master share. The lock waits up to
    // `timeoutMs` while another user holds the bus (ZQAPI_E_TIMEOUT then); the transfers go to a
    // 7-bit address, a write-read writes to `address` and reads from `readAddress` (one transfer
    // when they are the same).
    ZQAPI_RESULT I2cLock(std::int32_t timeoutMs);
    ZQAPI_RESULT I2cUnlock();
    ZQAPI_RESULT I2cRead(std::int32_t address, std::uint8_t* buffer, std::int32_t length);
    ZQAPI_RESULT I2cWrite(std::int32_t address, const std::uint8_t* bytes, std::int32_t length);
    ZQAPI_RESULT I2cWriteRead(std::int32_t address, const std::uint8_t* bytes, std::int32_t length,
                              std::int32_t readAddress, std::uint8_t* buffer, std::int32_t readLength);
    // kind 4 absolute maximum, 5 absolute minimum, 6 maximum, 7 minimum, in MHz.
    ZQAPI_RESULT GetTunerFreqLimit(std::int32_t kind, std::int32_t& mhz) const;
    // The demodulation service's scan, its progress reported to the callback.
    ZQAPI_RESULT BlindScanAsync(InpBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                std::int64_t step, std::int64_t start, std::int64_t end) override;
    // Scans from `start` to `end` (Hz) in steps; fills at most `maximum` results. A scan that
    // finds more carriers than fit ends with ZQAPI_E_CANCELLED, the array full. A service that
    // reports nothing for the stall time (kBlindScanStallMs unless set) is given up:
    // ZQAPI_E_TIMEOUT, with the carriers found until then. The port HAL has no scan of its own to
    // fall back to: a service that refuses the asynchronous scan refuses this one.
    ZQAPI_RESULT BlindScan(std::int32_t maximum, std::int32_t& count, BlindScanResult* results, std::int64_t step,
                           std::int64_t start, std::int64_t end);
    ZQAPI_RESULT CancelBlindScan() override;
    // The demodulation service's spectrum scan, its levels reported to the callback.
    ZQAPI_RESULT SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind, std::int64_t step,
                              std::int64_t start, std::int64_t end) override;
    ZQAPI_RESULT CancelSpectrumScan() override;
    // count: the points wanted on entry (not negative), the points given on return (0 on a
    // failure). The form without a stream asks for none in particular (-1).
    ZQAPI_RESULT GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points) override;
    ZQAPI_RESULT GetStreamConstellationPoints(std::int32_t stream, std::int32_t& count, ZqConstelPoint* points) override;
    static constexpr int kBlindScanStallMs = 30000;
    void SetBlindScanStallMs(int ms) { m_blindScanStallMs = ms; }

    // The parameters applied last (type -1 before).
    const ZqDemodPars& StoredPars() const { return m_pars; }
    // Before attach: how the port's software demodulator is made (none: the port has none).
    void SetSwDemodFactory(SwDemodRouteFactory factory) { m_swFactory = factory; }
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    // A demodulator has no input polarity.
    ZQAPI_RESULT PolarityControl(std::int32_t) override { return ZQAPI_E_NOT_SUPPORTED; }
    bool HasRegisterBlock(const char* name);

protected:
    // Applies parameters (frequency -1: the demodulation control only) and stores them.
    virtual ZQAPI_RESULT ApplyTuning(std::int64_t frequency, const ZqDemodPars& pars);
    // The hardware half of an IQ path: the port tuned (or set) to IQ parameters of bandwidth B and
    // sample rate R, its front end at filter clock F, the rate and ratio words and the filter.
    // Without an IQ demodulator, an IF ADC port samples the IF instead: `ifSampling` then says so
    // and R becomes the ADC's rate.
    ZQAPI_RESULT ApplyIqPath(std::int64_t frequency, std::int32_t bandwidth, std::int32_t filterClock, double& rate,
                             bool& ifSampling, std::int32_t& ifFrequency);
    // The software demodulator's tuner frequency before a tune of the IQ path.
    virtual ZQAPI_RESULT SwSetTunerFrequency(std::int64_t frequency);
    ZQAPI_RESULT InitRegisterBlocks(bool atAttach);
    ZQAPI_RESULT ReadTunerLimits();
    ZQAPI_RESULT LoadLpfTable();
    ZQAPI_RESULT ValidateDemodPars(const ZqDemodPars& pars) const;
    bool IsModTypeSupported(const ZqDemodPars& pars) const;
    ZQAPI_RESULT CheckFreqRange(std::int64_t frequency) const;
    ZQAPI_RESULT ComputeRfLevel(std::int32_t& level);
    ZQAPI_RESULT SetSrcRate(double rate);
    ZQAPI_RESULT SetIqRateWord(double rate);
    bool HardwareApplyNeeded() const { return true; }

    struct LpfEntry {
        std::int32_t m_Bandwidth = -1;
        std::int32_t m_ScaleFactor = 0;
        std::vector<std::int32_t> m_Taps;
    };

    bool SwActive() const { return m_sw != nullptr && m_sw->IsActive(); }
    std::int32_t I2cBus() const { return m_hasI2c ? m_portIndex : ZqHal::kI2cDeviceBus; }
    // Takes an I2C bus, waiting up to `timeoutMs` while another user holds it.
    ZQAPI_RESULT LockI2cBus(std::int32_t bus, std::int32_t timeoutMs, const char* user);
    // How long the RF power meter's set-up waits for the device's bus.
    static constexpr std::int32_t kRpmI2cLockMs = 10;
    // Receive modes 21 and 22 (baseband frames) go through an L3 channel of the port while set.
    bool L3Active() const { return m_l3 != nullptr && m_l3->IsL3Active(); }

    bool m_noBasicSwDemod = false;
    SwDemodRouteFactory m_swFactory = nullptr;
    std::unique_ptr<ISwDemodRoute> m_sw;
    std::unique_ptr<L3InpChannel> m_l3;
    ZqDemodPars m_pars;
    bool m_hasRpm = false;
    bool m_hasAdc = false;
    bool m_hasIqd = false;
    bool m_hasSrc = false;
    bool m_hasRxLed = false;
    bool m_hasI2c = false;
    std::int32_t m_absMax = 0, m_absMin = 0, m_max = 0, m_min = 0;
    std::vector<LpfEntry> m_lpf;

private:
    struct BlindScanContext {
        std::int32_t m_Maximum = 0;
        std::atomic<std::int32_t> m_Count{0};
        BlindScanResult* m_Results = nullptr;
        std::atomic<ZQAPI_RESULT> m_Result{ZQAPI_OK};
        std::atomic<bool> m_Done{false};
        std::atomic<bool> m_Overfull{false};  // a carrier found with the array full
        std::atomic<std::int64_t> m_LastEventMs{0};  // steady clock, for the stall time
    };
    // Polls until the scan is done; false when the service reported nothing for the stall time.
    bool AwaitBlindScan(BlindScanContext& context) const;
    int m_blindScanStallMs = kBlindScanStallMs;
    static void OnBlindScanEvent(const ZqBlindScanProgress* event, void* context);
    ZQAPI_RESULT HardwareApply(std::int64_t frequency, const ZqDemodPars& pars);
};

}  // namespace Zqapi
