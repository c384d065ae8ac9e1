#pragma once
// ZqeInpChannel: an input port of a network device. The port's data path is the device's RTXP
// channel (ZqeInputPort): attaching the channel attaches the port through the device's
// input-channel service and opens the host's end; reads take the stream from the receive FIFO and
// wait at most kReadTimeoutMs for the bytes asked for. Status, rate and flags are the host end's.
//
// What it does not do yet: the demodulator operations of network devices (tuning, statistics,
// blind scan, LNB) answer ZQAPI_E_NOT_SUPPORTED like every other operation not defined here.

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
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

    static constexpr int kReadTimeoutMs = 5000;

private:
    std::unique_ptr<ZqeInputPort> m_port;
    std::int32_t m_rxControl = 0;
};

}  // namespace Zqapi
