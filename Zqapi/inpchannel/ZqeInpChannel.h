#pragma once
// ZqeInpChannel: an input port of a network device. The port's data path is the device's RTXP
// channel (ZqeInputPort): attaching the channel attaches the port through the device's
// input-channel service and opens the host's end; reads take the stream from the receive FIFO and
// wait at most kReadTimeoutMs for the bytes asked for. Status, rate and flags are the host end's.
//
// A demodulator port is tuned, asked for its statistics, scanned and its LNB driven through the
// device's input-channel service: a tune is the tuner frequency, then the demodulation in its
// classic form; the statistics travel in the device's own numbering. A port that is no
// demodulator answers these with the device's refusal. The statistics in one message, the blind
// scan and the error-statistics mode are asked of the receiver models alone
// (ZQE_FIRST_RECEIVER_TYPE on); the other devices' ports answer the blind scan and the mode
// ZQAPI_E_NOT_SUPPORTED without a request, and their statistics are asked one by one.

#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/rpc/ZqeInputPort.h"

#include <cstdint>
#include <memory>

namespace Zqapi {

class ZqeInpChannel : public InpChannel {
public:
    explicit ZqeInpChannel(std::int32_t portIndex);
    ~ZqeInpChannel() override;

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    // A size not a multiple of 4: ZQAPI_E_INVALID_SIZE; a buffer not on a 4-byte boundary:
    // ZQAPI_E_INVALID_BUF.
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    // The host end's latched flags; the device is not asked.
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT LedControl(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    // Idle first (receive control 0), the host's FIFO emptied and its latched flags cleared (mode
    // 1 all of them, mode 0 the overflow 0x2), then the device's reset. A mode other than 0 and 1:
    // ZQAPI_E_DEV_DRIVER without a request.
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    // 0, 2 or 3, passed to the device; another value: ZQAPI_E_DEV_DRIVER without a request.
    ZQAPI_RESULT PolarityControl(std::int32_t polarity) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    ZQAPI_RESULT GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2) override;
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    // The tuner frequency, then the demodulation: an error of the first ends the tune, a warning of
    // the second counts as success.
    ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars& pars) override;
    ZQAPI_RESULT Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1,
                      std::int32_t p2) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner) override;
    ZQAPI_RESULT LnbEnable(bool on) override;
    ZQAPI_RESULT LnbEnableTone(bool on) override;
    ZQAPI_RESULT LnbSetVoltage(std::int32_t level) override;
    ZQAPI_RESULT SetAntPower(std::int32_t on) override;
    // A device that is no receiver is asked each statistic alone: Lock and FECLock from the
    // demodulator status (asked once a call; FECLock when FLock is 1, Lock when RLock is 1 too),
    // RfLvlChan and RfLvlNarrow from the RF level over the channel bandwidth and narrow band,
    // the others by the device's number as a double or an integer (a boolean: not 0), from the
    // device's cache. A statistic the device does not number, or of a value type without a
    // value, gets ZQAPI_E_NOT_SUPPORTED without a request; a failed exchange ends the call with
    // ZQAPI_E_COMMUNICATION.
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;
    // A device that is no receiver: the statistics above that it does not refuse as unsupported,
    // each asked once (more than count: ZQAPI_E_BUF_TOO_SMALL, count the number).
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override;
    // At most count points, never more than the device gave.
    ZQAPI_RESULT GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points) override;
    ZQAPI_RESULT SetErrorStatMode(std::int32_t modType, std::int32_t mode) override;

    // The tuner frequency the device reports.
    ZQAPI_RESULT GetTunerFrequency(std::int64_t& frequency);
    // A blind scan from start to end in steps: count is the number of transmitters found, at most
    // maximum of them go into the array (more: ZQAPI_E_BUF_TOO_SMALL). The device is asked again
    // every 200 ms while it is scanning, for at most the proxy's blind-scan deadline.
    ZQAPI_RESULT BlindScan(std::int32_t maximum, std::int32_t& count, ZqTransmitter* transmitters, std::int64_t step,
                           std::int64_t start, std::int64_t end);
    // Ends a blind scan running on another thread (it answers ZQAPI_E_CANCELLED).
    ZQAPI_RESULT CancelBlindScan() override;
    ZQAPI_RESULT LnbSendBurst(std::int32_t burstType);
    // A DiSEqC message; replyLength: the bytes of the reply copied into reply (at most
    // replyCapacity; a longer reply is refused with ZQAPI_E_BUF_TOO_SMALL).
    ZQAPI_RESULT LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                  std::int32_t replyCapacity, std::int32_t& replyLength);

    static constexpr int kReadTimeoutMs = 5000;

private:
    // The demodulator status of one statistics call, asked at most once.
    struct DemodStatus {
        bool m_Asked = false;
        std::uint32_t m_Result = 0;
        int m_FLock = 0;
        int m_RLock = 0;
    };
    // One statistic by its single message: its result and value into s; ZQAPI_E_COMMUNICATION
    // when the exchange failed.
    ZQAPI_RESULT GetSingleStatistic(ZqStatistic& s, DemodStatus& status);

    // A failed exchange is ZQAPI_E_COMMUNICATION, else the device's result.
    static ZQAPI_RESULT Outcome(int status, const std::uint32_t& result)
    {
        return status != 0 ? ZQAPI_E_COMMUNICATION : result;
    }

    std::unique_ptr<ZqeInputPort> m_port;
    std::int32_t m_rxControl = 0;
    bool m_receiver = false;
};

}  // namespace Zqapi
