#pragma once
// Bb2SdrRxChannel: the receive channel behind the public input channel for an SDR port of a
// second-generation device. The device's demodulation service drives the tuner; attached with
// exclusive access the channel also takes the port's IQ receive chain and serves its reads from
// an IQ source (SdrIqSources.h). Tuning errors while idle are kept and reported by the next
// start, status or statistics request.
//
// The software demodulator is the modulation kit's stand-in: it takes the port's samples as the
// baseband recording the simulated port plays (see SoftDemodulation.h); IQ is never demodulated.
// A removal ends the channel for good; a power failure until the power is back.
//
// Threads: the public channel serialises the control calls; reads run beside them and wait on
// the chain without a lock of their own.

#include "Zqapi/bb2/Bb2SdrRxUtils.h"
#include "Zqapi/bb2/SdrIqSources.h"
#include "Zqapi/bb2/SdrRxFwItf.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Zqapi {

class DemodSvcClient;
class DemodSvcTuningEvents;
class ZqBb2Device;

class Bb2SdrRxChannel : public InpChannel {
public:
    // The DMA ring of the chain.
    static constexpr std::int32_t kBufferSize = 0x8000000;
    static constexpr std::int32_t kReadChunk = 0x100000;
    // A read gives up when the chain delivered nothing for this long.
    static constexpr int kReadTimeoutMs = 2000;

    explicit Bb2SdrRxChannel(std::int32_t portIndex);
    ~Bb2SdrRxChannel() override;

    // Opens the device anew for the channel, connects to its demodulation service, reads the
    // port's receive limits (ZQAPI_E_NOT_SUPPORTED without them) and, with exclusive access,
    // takes the IQ chain. Anything taken is given back on failure.
    ZQAPI_RESULT AttachBb2(ZqBb2Device& device, bool exclusive, std::int32_t bufferSize = kBufferSize);
    // Whether the port's IQ chain could be taken now.
    static ZQAPI_RESULT Probe(ZqBb2Device& device, std::int32_t portIndex);

    bool HasExclusiveAccess() override { return m_exclusive; }
    ZQAPI_RESULT GetIoConfig(ZqIoConfigItem* items, std::int32_t count) override;
    ZQAPI_RESULT SetIoConfig(const ZqIoConfigItem* items, std::int32_t count) override;
    ZQAPI_RESULT SetAntPower(std::int32_t on) override;
    // The LNB and the frequency scan are the demodulation service's, handed on unchanged.
    ZQAPI_RESULT LnbEnable(bool on) override;
    ZQAPI_RESULT LnbEnableTone(bool on) override;
    ZQAPI_RESULT LnbSetVoltage(std::int32_t level) override;
    ZQAPI_RESULT LnbSendBurst(std::int32_t value);
    ZQAPI_RESULT SetErrorStatMode(std::int32_t modType, std::int32_t mode) override;
    ZQAPI_RESULT SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind, std::int64_t step,
                              std::int64_t start, std::int64_t end) override;
    ZQAPI_RESULT CancelSpectrumScan() override;
    // The frequency the service's tuner is at (Hz).
    ZQAPI_RESULT GetTunerFrequency(std::int64_t& frequency, std::int32_t tuner);
    // A message (DiSEqC) through the demodulation service: TransactMessage takes the reply, of at
    // most `capacity` bytes (emptied on failure); SendMessage wants none.
    ZQAPI_RESULT TransactMessage(const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>& reply,
                                 std::int32_t capacity);
    ZQAPI_RESULT SendMessage(const std::vector<std::uint8_t>& message);
    // The service's tuning-change reports go to the handler (null: no more reports).
    ZQAPI_RESULT RegisterDemodCallback(IZqDemodEvent* handler) override;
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
    // A buffer and a count of whole IQ pairs (4 bytes).
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars& pars) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner) override;
    ZQAPI_RESULT SetSpectralInversion(bool inverted) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override;
    // The IQ source's settings; settings set are kept and handed to every new source.
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) override;
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) override;
    // The count in, the supported count out (ZQAPI_E_BUF_TOO_SMALL when they do not fit).
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) override;
    // The software demodulator's stream selection (ZQAPI_E_NOT_SUPPORTED for an IQ source).
    ZQAPI_RESULT GetStreamSelection(ZqStreamSelPars& sel);
    ZQAPI_RESULT SetStreamSelection(const ZqStreamSelPars& sel);
    // The channel interface's selections, each a stream selection of its own type: a DVB-T2 PLP
    // (16), a DVB-C2 PLP (7), a DVB-S2 input stream (12, or 13 in the L3 modes 21 and 22), the
    // T2-MI selection {PID, rate} (25), the DVB-T stream (15), the DAB ensemble (5) and a DAB
    // sub-channel by its first three values (4; the others 0).
    ZQAPI_RESULT SetT2PlpSelection(const ZqDvbT2PlpSel& selection) override;
    ZQAPI_RESULT SetC2PlpSelection(const ZqDvbC2PlpSel& selection) override;
    // A selection of another type than 12 or 13 (none included): ZQAPI_E_INVALID_MODE.
    ZQAPI_RESULT GetIsiSelection(std::int32_t& isi) override;
    ZQAPI_RESULT SetIsiSelection(std::int32_t isi) override;
    ZQAPI_RESULT GetT2MiSelection(std::int32_t& pid, std::int32_t& rate) override;
    ZQAPI_RESULT SetT2MiSelection(std::int32_t pid, std::int32_t rate) override;
    // ZQAPI_OK when the open selection has that type, else ZQAPI_E_INVALID_MODE.
    ZQAPI_RESULT CheckStreamKind15() override;
    ZQAPI_RESULT SelectStreamKind15() override;
    ZQAPI_RESULT CheckStreamKind5() override;
    ZQAPI_RESULT SelectStreamKind5() override;
    ZQAPI_RESULT GetStreamKind4Selection(std::int32_t (&values)[3]) override;
    ZQAPI_RESULT SelectStreamKind4(const std::int32_t (&values)[3]) override;

    // The tuner frequency the channel keeps (Hz) and the last tuning's result.
    std::int64_t TunerFrequency() const { return m_tunerFreq; }
    ZQAPI_RESULT DeferredResult() const { return m_deferred; }
    const SdrRxFwItf* Chain() const { return m_chain.get(); }

private:
    static void OnPowerEvent(std::uint32_t eventId, const ZqEventArgs* args);
    void Unsubscribe();
    ZQAPI_RESULT Tuned(std::int64_t frequency, const IqRates& rates, const TunerSettings& tuner);
    void Detach();
    // The open selection when it has the type, else ZQAPI_E_INVALID_MODE.
    ZQAPI_RESULT OpenSelectionOf(std::int32_t type, ZqStreamSelPars& sel);
    ZQAPI_RESULT SelectType(std::int32_t type);

    std::unique_ptr<ZqBb2Device> m_bb2;
    std::unique_ptr<SdrRxFwItf> m_chain;
    std::unique_ptr<ISdrRx> m_source;
    // Before the client, which reports into it from its event thread until it is gone.
    std::unique_ptr<DemodSvcTuningEvents> m_tuningEvents;
    std::unique_ptr<DemodSvcClient> m_svc;
    std::unique_ptr<Bb2SdrRxUtils> m_utils;
    Bb2Trait m_rfFreq, m_bandwidth, m_sampleRate;
    bool m_exclusive = false;
    std::atomic<std::int32_t> m_state{0};
    std::int32_t m_rxMode = 17;
    std::int64_t m_tunerFreq = 500000000;
    ZqDemodPars m_pars;
    std::int32_t m_feRate = 0;
    ZQAPI_RESULT m_deferred = ZQAPI_E_NOT_INITIALIZED;
    std::int32_t m_inversion = 0;
    std::vector<ZqPar> m_settings;  // the settings set, for a source built later
    bool m_sourceConfigured = false;
};

}  // namespace Zqapi
