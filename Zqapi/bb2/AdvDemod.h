#pragma once
// AdvDemod: the advanced demodulator of a classic receiver's demodulator port, and of the
// device-less path that takes samples from the caller. It is a demodulator channel that always
// demodulates in software: its SoftDemodulation takes the port's IQ samples (or the caller's), and
// delivers the streams opened by stream selections through call-backs. The port's hardware only
// tunes and delivers samples at the rate and bandwidth the standard needs.
//
// The call-backs run on the software demodulator's threads under the call-back lock, so a
// call-back is never called while it is being replaced; a call-back may register another (the
// lock is re-entrant), but must not stop reception or destroy this object.

#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/swdemod/SoftDemodulation.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Zqapi {

class AdvDemod : public DemodInpChannel {
public:
    // Demodulated data of a stream: (context, stream id, data, length).
    using DataFn = void (*)(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length);
    // Data with its time in units of 1/54,000,000 s.
    using DataTimeFn = void (*)(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length,
                                std::int64_t time54);
    // Data with the position in the read call-back's input it came from (SwDemodTimeStamp).
    using DataPositionFn = void (*)(void* context, std::int64_t streamId, const std::uint8_t* data,
                                    std::int32_t length, std::int64_t inputPosition);
    using RateFn = void (*)(void* context, std::int64_t streamId, std::int32_t bitsPerSecond);
    using KindFn = void (*)(void* context, std::int64_t streamId, std::int32_t kind);
    using ReadFn = SwDemodIqReadFn;

    // A port of a device (0-based).
    explicit AdvDemod(std::int32_t portIndex);
    // The device-less path: the samples come from the caller's read call-back.
    AdvDemod();
    ~AdvDemod() override;

    ZQAPI_RESULT AttachToDevice(Device* device, bool exclusive);
    ZQAPI_RESULT AttachWithoutDevice(ReadFn read, const ZqCapSet& caps, void* context);
    ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection);
    ZQAPI_RESULT CloseStream(std::int64_t streamId);
    // A null function clears the data call-back; ZQAPI_E_IN_USE while a timed one is set.
    ZQAPI_RESULT RegisterCallback(DataFn function, void* context);
    // ZQAPI_E_IN_USE while a plain data call-back is set.
    ZQAPI_RESULT RegisterCallbackWithTime(DataTimeFn function, void* context);
    // ZQAPI_E_IN_USE while a plain or a timed data call-back is set, and those while this one is.
    ZQAPI_RESULT RegisterCallbackWithPosition(DataPositionFn function, void* context);
    ZQAPI_RESULT RegisterRateCallback(RateFn function, void* context);

    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override;
    ZQAPI_RESULT SetSpectralInversion(bool inverted) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner) override;
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) override;
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) override;
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) override;

    bool HasHardware() const { return !m_noHardware; }

    // The time of a demodulator's time stamp in units of 1/54,000,000 s (0 for negative ticks).
    static std::int64_t Time54(const SwDemodTimeStamp& stamp);

protected:
    ZQAPI_RESULT ApplyTuning(std::int64_t frequency, const ZqDemodPars& pars) override;
    ZQAPI_RESULT SwSetTunerFrequency(std::int64_t frequency) override;

private:
    static std::int32_t OnData(void* user, const ZqStreamSelPars& stream, const std::uint8_t* data, std::int32_t length,
                               const SwDemodTimeStamp& stamp);
    static void OnRate(void* user, const ZqStreamSelPars& stream, std::uint32_t bitsPerSecond);
    static void OnKind(void* user, const ZqStreamSelPars& stream, std::int32_t* kind);

    std::unique_ptr<SoftDemodulation> m_sd;
    std::recursive_mutex m_callbackLock;
    RateFn m_rate = nullptr;
    void* m_rateContext = nullptr;
    KindFn m_kind = nullptr;
    void* m_kindContext = nullptr;
    DataTimeFn m_dataTime = nullptr;
    void* m_dataTimeContext = nullptr;
    DataFn m_data = nullptr;
    void* m_dataContext = nullptr;
    DataPositionFn m_dataPosition = nullptr;
    void* m_dataPositionContext = nullptr;
    bool m_noHardware = false;
};

}  // namespace Zqapi
