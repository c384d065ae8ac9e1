#pragma once
// The proxies of a network device's input-channel and output-channel services (TCP port 8000).
// Every operation after Attach takes the channel id (ch) that Attach returned. The library's IP
// parameters and statistics are converted to and from the wire records here; only IPv4 travels.

#include "Zqapi/public/ZqConstelPoint.h"
#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/rpc/ZqRpcProxy.h"
#include "Zqapi/values/ZqStatistic.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zqapi {

// One transmitter a blind scan found.
struct ZqTransmitter {
    std::int64_t m_FreqHz = 0;
    std::int32_t m_ModType = 0;
    std::int32_t m_SymbolRate = 0;
};

// The network devices from this type number on are receivers ("ZQM-" models): their input ports
// are demodulators, and only they are sent the statistics, blind-scan and error-statistics
// requests.
inline constexpr int ZQE_FIRST_RECEIVER_TYPE = 3200;

class ZqInpChannelRpc : public ZqRpcProxy {
public:
    explicit ZqInpChannelRpc(const ZqeSoapLimits& limits = {}, bool withContext = true)
        : ZqRpcProxy(ZqeService::InpChannel, limits, withContext)
    {
    }

    // The longest a blind scan keeps asking while the device answers ZQAPI_E_IN_USE; then the
    // result is ZQAPI_E_TIMEOUT.
    void SetBlindScanDeadline(int milliseconds) { m_blindScanDeadlineMs = milliseconds; }
    // Ends a blind scan that another thread is running (its result: ZQAPI_E_CANCELLED) at its
    // next wait; no effect when none runs.
    void CancelBlindScan();

    virtual int Attach(int portIdx, bool probeOnly, std::uint32_t& result, std::uint32_t& ch);
    // Asks again every 200 ms while the device is still scanning (ZQAPI_E_IN_USE). found is the
    // number the device found; at most maxEntries go into the array, and more than that gives
    // ZQAPI_E_BUF_TOO_SMALL.
    virtual int BlindScan(std::uint32_t ch, int maxEntries, std::uint32_t& result, int& found, ZqTransmitter* array,
                          std::int64_t stepHz, std::int64_t startHz, std::int64_t endHz);
    virtual int ClearFifo(std::uint32_t ch, std::uint32_t& result);
    virtual int ClearFlags(std::uint32_t ch, int latched, std::uint32_t& result);
    virtual int Detach(std::uint32_t ch, std::uint32_t& result);
    virtual int GetConnectionParams(std::uint32_t ch, std::uint32_t& result, int& maxTxIdleTime, int& maxRxTime,
                                    int& maxTxErrorBurst);
    // At most numPoints points are copied.
    // given (when set): the points copied, at most numPoints and at most as many as the answer holds.
    virtual int GetConstellationPoints(std::uint32_t ch, int numPoints, std::uint32_t& result, ZqConstelPoint* points,
                                       int* given = nullptr);
    virtual int GetDemodControl(std::uint32_t ch, std::uint32_t& result, int& modType, int& parXtra0, int& parXtra1,
                                int& parXtra2);
    virtual int GetDemodStatus(std::uint32_t ch, std::uint32_t& result, int& fLock, int& rLock, int& mer);
    // An answer without the record leaves pars as it was.
    virtual int GetIpPars(std::uint32_t ch, std::uint32_t& result, ZqIpPars& pars);
    virtual int GetFifoLoad(std::uint32_t ch, std::uint32_t& result, int& load);
    virtual int GetFlags(std::uint32_t ch, std::uint32_t& result, int& flags, int& latched);
    virtual int GetMaxFifoSize(std::uint32_t ch, std::uint32_t& result, int& size);
    virtual int GetReceiveByteCount(std::uint32_t ch, std::uint32_t& result, int& count);
    virtual int GetRfLevel(std::uint32_t ch, std::uint32_t bandwidth, std::uint32_t& result, int& level);
    virtual int GetRxControl(std::uint32_t ch, std::uint32_t& result, int& rxControl);
    virtual int GetRxMode(std::uint32_t ch, std::uint32_t& result, int& rxMode);
    // Statistics of value types 1 to 3 travel; any other is sent without a value and gets
    // ZQAPI_E_NOT_SUPPORTED as its own result.
    virtual int GetStatistics(std::uint32_t ch, int count, std::uint32_t& result, ZqStatistic* stats);
    virtual int GetStatisticsD(std::uint32_t ch, int type, int useCache, std::uint32_t& result, double& value);
    virtual int GetStatisticsI(std::uint32_t ch, int type, int useCache, std::uint32_t& result, int& value);
    // count: the array's size on entry, the number the device returned on success (at most
    // count items are converted).
    virtual int GetSupportedStatistics(std::uint32_t ch, int& count, std::uint32_t& result, ZqStatistic* stats);
    virtual int GetStatus(std::uint32_t ch, std::uint32_t& result, int& packetSize, int& numInv, int& clkDet,
                          int& asiLock, int& rateOk, int& asiInv);
    virtual int GetTsRateBps(std::uint32_t ch, std::uint32_t& result, int& rate);
    virtual int GetTunerFrequency(std::uint32_t ch, std::uint32_t& result, std::int64_t& freqHz);
    virtual int LedControl(std::uint32_t ch, int state, std::uint32_t& result);
    virtual int LnbEnable(std::uint32_t ch, bool enable, std::uint32_t& result);
    virtual int LnbEnableTone(std::uint32_t ch, bool enable, std::uint32_t& result);
    virtual int LnbSetVoltage(std::uint32_t ch, std::uint32_t level, std::uint32_t& result);
    virtual int LnbSendBurst(std::uint32_t ch, std::uint32_t burstType, std::uint32_t& result);
    // replyLength is 0 unless a reply buffer is given and the reply fits replyCapacity.
    virtual int LnbSendDiseqcMsg(std::uint32_t ch, const std::uint8_t* msg, int length, std::uint32_t& result,
                                 std::uint8_t* reply, int replyCapacity, int& replyLength);
    virtual int PolarityControl(std::uint32_t ch, int polarity, std::uint32_t& result);
    virtual int Reset(std::uint32_t ch, int resetMode, std::uint32_t& result);
    virtual int SetAntPower(std::uint32_t ch, int antPower, std::uint32_t& result);
    virtual int SetConnectionParams(std::uint32_t ch, int maxTxIdleTime, int maxRxTime, int maxTxErrorBurst,
                                    std::uint32_t& result);
    virtual int SetDemodControl(std::uint32_t ch, int modType, int parXtra0, int parXtra1, int parXtra2,
                                std::uint32_t& result);
    virtual int SetErrorStatMode(std::uint32_t ch, int modType, int mode, std::uint32_t& result);
    virtual int SetIpPars(std::uint32_t ch, std::uint32_t& result, const ZqIpPars& pars);
    virtual int SetRxControl(std::uint32_t ch, int rxControl, std::uint32_t& result);
    virtual int SetRxMode(std::uint32_t ch, int rxMode, std::uint32_t& result);
    virtual int SetTunerFrequency(std::uint32_t ch, std::int64_t freqHz, std::uint32_t& result);
    virtual int Tune(std::uint32_t ch, std::int64_t freqHz, int modType, int parXtra0, int parXtra1, int parXtra2,
                     std::uint32_t& result);

private:
    int m_blindScanDeadlineMs = 120000;
    std::mutex m_scanMutex;
    std::condition_variable m_scanWake;
    bool m_scanning = false;
    bool m_scanCancelled = false;
};

class ZqOutpChannelRpc : public ZqRpcProxy {
public:
    explicit ZqOutpChannelRpc(const ZqeSoapLimits& limits = {}, bool withContext = true)
        : ZqRpcProxy(ZqeService::OutpChannel, limits, withContext)
    {
    }

    virtual int Attach(int portIdx, bool probeOnly, std::uint32_t& result, std::uint32_t& ch);
    virtual int ClearFifo(std::uint32_t ch, std::uint32_t& result);
    virtual int ClearFlags(std::uint32_t ch, int latched, std::uint32_t& result);
    virtual int Detach(std::uint32_t ch, std::uint32_t& result);
    virtual int GetConnectionParams(std::uint32_t ch, std::uint32_t& result, int& maxRxIdleTime, int& maxRxTime,
                                    int& maxRxErrorBurst);
    virtual int GetFifoLoad(std::uint32_t ch, std::uint32_t& result, int& load);
    virtual int GetFifoSize(std::uint32_t ch, std::uint32_t& result, int& size);
    virtual int GetFlags(std::uint32_t ch, std::uint32_t& result, int& flags, int& latched);
    virtual int GetIpPars(std::uint32_t ch, std::uint32_t& result, ZqIpPars& pars);
    virtual int GetMaxFifoSize(std::uint32_t ch, std::uint32_t& result, int& size);
    virtual int GetTransmitByteCount(std::uint32_t ch, std::uint32_t& result, int& count);
    virtual int GetTsRateBps(std::uint32_t ch, std::uint32_t& result, int& rate);
    virtual int GetTxControl(std::uint32_t ch, std::uint32_t& result, int& txControl);
    virtual int GetTxMode(std::uint32_t ch, std::uint32_t& result, int& txMode, int& stuffMode);
    virtual int Reset(std::uint32_t ch, int resetMode, std::uint32_t& result);
    virtual int SetConnectionParams(std::uint32_t ch, int maxRxIdleTime, int maxRxTime, int maxRxErrorBurst,
                                    std::uint32_t& result);
    virtual int SetFifoSize(std::uint32_t ch, int size, std::uint32_t& result);
    virtual int SetIpPars(std::uint32_t ch, std::uint32_t& result, const ZqIpPars& pars);
    virtual int SetTsRateBps(std::uint32_t ch, int rate, std::uint32_t& result);
    virtual int SetTxControl(std::uint32_t ch, int txControl, std::uint32_t& result);
    virtual int SetTxMode(std::uint32_t ch, int packetMode, int stuffMode, std::uint32_t& result);
    virtual int SetTxPolarity(std::uint32_t ch, int polarity, std::uint32_t& result);
};

}  // namespace Zqapi
