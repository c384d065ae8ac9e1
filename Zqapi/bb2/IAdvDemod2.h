#pragma once
// IAdvDemod2: the implementation side of the public advanced demodulator on second-generation
// hardware. Every operation answers a ZQAPI result (0 success, 1-4095 warnings, 4096 and above
// errors) unless said otherwise; nothing is thrown across it. Call-backs get their context first;
// times are in units of 1/54000000 s.

#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

class ZqPar;

using AdvDemod2DataFn = void (*)(void* context, std::int64_t stream, const std::uint8_t* data, std::int32_t length);
using AdvDemod2TimedDataFn = void (*)(void* context, std::int64_t stream, const std::uint8_t* data,
                                      std::int32_t length, std::int64_t time54);
using AdvDemod2StreamKindFn = void (*)(void* context, std::int64_t stream, std::int32_t kind);
using AdvDemod2RateFn = void (*)(void* context, std::int64_t stream, std::int32_t bitsPerSecond);

class IAdvDemod2 {
public:
    virtual ~IAdvDemod2() = default;
    virtual ZqCapSet& GetPortCaps(ZqCapSet& out) = 0;
    virtual ZQAPI_RESULT ClearFlags(std::int32_t latched) = 0;
    virtual bool HasExclusiveAccess() = 0;
    virtual ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) = 0;
    virtual ZQAPI_RESULT GetIoConfig(std::vector<ZqIoConfigItem>& items) = 0;
    virtual ZQAPI_RESULT GetRxControl(std::int32_t& state) = 0;
    virtual ZQAPI_RESULT GetTsRateBps(std::int64_t stream, std::int32_t& rate) = 0;
    virtual ZQAPI_RESULT CheckDeviceEvents() = 0;
    virtual ZQAPI_RESULT LedControl(std::int32_t state) = 0;
    virtual ZQAPI_RESULT Reset(std::int32_t mode) = 0;
    virtual ZQAPI_RESULT SetIoConfig(const std::vector<ZqIoConfigItem>& items) = 0;
    virtual ZQAPI_RESULT SetRxControl(std::int32_t state) = 0;
    virtual ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) = 0;
    virtual ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) = 0;
    virtual ZQAPI_RESULT GetStatistics(std::vector<ZqStatistic>& stats) = 0;
    virtual ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) = 0;
    virtual ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) = 0;
    virtual ZQAPI_RESULT GetTunerFrequency(std::int64_t& hz, std::int32_t tuner) = 0;
    virtual ZQAPI_RESULT SetAntPower(std::int32_t on) = 0;
    virtual ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) = 0;
    virtual ZQAPI_RESULT SetPars(const std::vector<ZqPar>& pars) = 0;
    virtual ZQAPI_RESULT SetSpectralInversion(std::int32_t inverted) = 0;
    virtual ZQAPI_RESULT SetTunerFrequency(std::int64_t hz, std::int32_t tuner) = 0;
    virtual ZQAPI_RESULT Tune(std::int64_t hz, const ZqDemodPars& pars) = 0;
    virtual ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection) = 0;
    virtual ZQAPI_RESULT CloseStream(std::int64_t stream) = 0;
    virtual ZQAPI_RESULT GetStreamSelections(std::vector<ZqStreamSelPars>& list) = 0;
    virtual ZQAPI_RESULT RegisterCallbackWithTime(AdvDemod2TimedDataFn fn, void* context) = 0;
    virtual ZQAPI_RESULT RegisterCallback(AdvDemod2DataFn fn, void* context) = 0;
    virtual ZQAPI_RESULT RegisterStreamKindCallback(AdvDemod2StreamKindFn fn, void* context) = 0;
    virtual ZQAPI_RESULT RegisterRateCallback(AdvDemod2RateFn fn, void* context) = 0;
};

}  // namespace Zqapi
