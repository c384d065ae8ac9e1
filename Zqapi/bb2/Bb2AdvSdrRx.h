#pragma once
// Bb2AdvSdrRx: the advanced demodulator on an SDR port of a second-generation receiver. The port's
// IQ chain (SdrRxFwItf) feeds a software demodulator of the host; the demodulation service drives
// the tuner; the receive limits come from the port's traits. Tuning errors of SetDemodControl, and
// of SetTunerFrequency while idle, are kept and answered by the next SetRxControl (1).
//
// Threads: ZqAdvDemod serialises the operations. The call-backs are dispatched on the software
// demodulator's threads under `m_lock`, a re-entrant lock: a registration from another thread
// waits until the call-back in progress has returned (after it no call-back reaches the old
// context), one from inside a call-back goes through. The event flags are written by the event
// watcher's thread.
//
// The public advanced demodulator (ZqAdvDemod) holds one for an SDR port of these devices.

#include "Zqapi/bb2/Bb2SdrRxUtils.h"
#include "Zqapi/bb2/IAdvDemod2.h"
#include "Zqapi/bb2/SdrRxFwItf.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Zqapi {

class DemodSvcClient;
class ZqBb2Device;
struct ZqEventArgs;
struct ZqEventSubscription;

class Bb2AdvSdrRx : public IAdvDemod2 {
public:
    static constexpr std::int32_t kBufferSize = 134217728;

    Bb2AdvSdrRx();
    ~Bb2AdvSdrRx() override;
    Bb2AdvSdrRx(const Bb2AdvSdrRx&) = delete;
    Bb2AdvSdrRx& operator=(const Bb2AdvSdrRx&) = delete;

    // Once, right after construction; port 1-based. A failure keeps nothing but the rates: no
    // device, service, chain or event subscription.
    ZQAPI_RESULT Attach(ZqBb2Device& device, std::int32_t port, bool exclusive, std::int32_t bufferSize = kBufferSize);

    ZqCapSet& GetPortCaps(ZqCapSet& out) override;
    ZQAPI_RESULT ClearFlags(std::int32_t latched) override;
    bool HasExclusiveAccess() override { return m_exclusive; }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetIoConfig(std::vector<ZqIoConfigItem>& items) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& state) override;
    ZQAPI_RESULT GetTsRateBps(std::int64_t stream, std::int32_t& rate) override;
    ZQAPI_RESULT CheckDeviceEvents() override;
    ZQAPI_RESULT LedControl(std::int32_t state) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetIoConfig(const std::vector<ZqIoConfigItem>& items) override;
    ZQAPI_RESULT SetRxControl(std::int32_t state) override;
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) override;
    ZQAPI_RESULT GetStatistics(std::vector<ZqStatistic>& stats) override;
    ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) override;
    ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) override;
    ZQAPI_RESULT GetTunerFrequency(std::int64_t& hz, std::int32_t tuner) override;
    ZQAPI_RESULT SetAntPower(std::int32_t on) override;
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    ZQAPI_RESULT SetPars(const std::vector<ZqPar>& pars) override;
    ZQAPI_RESULT SetSpectralInversion(std::int32_t inverted) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz, std::int32_t tuner) override;
    ZQAPI_RESULT Tune(std::int64_t hz, const ZqDemodPars& pars) override;
    ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection) override;
    ZQAPI_RESULT CloseStream(std::int64_t stream) override;
    ZQAPI_RESULT GetStreamSelections(std::vector<ZqStreamSelPars>& list) override;
    ZQAPI_RESULT RegisterCallbackWithTime(AdvDemod2TimedDataFn fn, void* context) override;
    ZQAPI_RESULT RegisterCallback(AdvDemod2DataFn fn, void* context) override;
    ZQAPI_RESULT RegisterStreamKindCallback(AdvDemod2StreamKindFn fn, void* context) override;
    ZQAPI_RESULT RegisterRateCallback(AdvDemod2RateFn fn, void* context) override;

    // A device event as the watcher reports it: type 2 removal, type 4 power (value 2 fails,
    // value 1 back); another device's events are ignored.
    virtual void OnDeviceEvent(std::int32_t type, std::int64_t serial, std::int32_t value);
    // 1/54000000-s units of a time stamp {count, rate}; 0 for a negative count.
    static std::int64_t Time54(std::int64_t count, std::int64_t rate);

    std::int64_t TunerFrequency() const { return m_tunerFreq; }
    ZQAPI_RESULT TuneResult() const { return m_tuneResult; }
    const SdrRxFwItf* Chain() const { return m_chain.get(); }

protected:
    static void OnWatcherEvent(std::uint32_t eventId, const ZqEventArgs* args);
    static std::int32_t DispatchData(void* self, const ZqStreamSelPars& stream, const std::uint8_t* data,
                                     std::int32_t length, const SwDemodTimeStamp& stamp);
    static void DispatchRate(void* self, const ZqStreamSelPars& stream, std::uint32_t bitsPerSecond);
    static void DispatchKind(void* self, const ZqStreamSelPars& stream, std::int32_t* code);
    ZQAPI_RESULT Tuned(std::int64_t hz, bool applyDemod);
    // Gives back what an attach took: subscriptions, demodulator, chain, service, device.
    void Drop();

    // A plain lock would leave a call-back that registers or clears a call-back (the usual way to
    // stop a stream from inside it) waiting on itself for ever; the re-entrant one lets it through.
    std::recursive_mutex m_lock;
    std::unique_ptr<ZqBb2Device> m_device;
    std::unique_ptr<SdrRxFwItf> m_chain;
    std::int32_t m_port = -1;
    std::unique_ptr<DemodSvcClient> m_svc;
    bool m_exclusive = false;
    std::unique_ptr<Bb2SdrRxUtils> m_rates;
    std::unique_ptr<SoftDemodulation> m_demod;
    std::int64_t m_tunerFreq = 0;
    ZqDemodPars m_demodPars;
    std::int32_t m_feRate = 0;
    ZQAPI_RESULT m_tuneResult = ZQAPI_E_NOT_INITIALIZED;
    AdvDemod2RateFn m_rateFn = nullptr;
    void* m_rateCtx = nullptr;
    AdvDemod2StreamKindFn m_kindFn = nullptr;
    void* m_kindCtx = nullptr;
    AdvDemod2DataFn m_dataFn = nullptr;
    void* m_dataCtx = nullptr;
    AdvDemod2TimedDataFn m_timedFn = nullptr;
    void* m_timedCtx = nullptr;
    ZqEventSubscription* m_removalSub = nullptr;
    ZqEventSubscription* m_powerSub = nullptr;
    std::atomic<bool> m_powerEvent{false};
    std::atomic<bool> m_removalEvent{false};
    std::int64_t m_serial = 0;
    // Whether the software demodulator is told the tuner frequency of each tune.
    bool m_demodFollowsTuner = true;
};

}  // namespace Zqapi
