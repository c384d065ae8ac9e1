#pragma once
// AsiSdiInpChannel: the receive channel of an ASI or SDI input port of a HAL-based card. It adds
// to the non-IP channel the port's genlock-reference setting, the fail-safe check of the device
// at attach, the genlock-aware status and the rate of 204-byte packets given as 188-byte packets.

#include "Zqapi/inpchannel/NonIpInpChannel.h"

namespace Zqapi {

class AsiSdiInpChannel : public NonIpInpChannel {
public:
    explicit AsiSdiInpChannel(std::int32_t portIndex);

    ZQAPI_RESULT GetAsiRxValue(std::int32_t& value) override;
    // ZQAPI_OK_FAILSAFE when a port of the device has its fail-safe function on.
    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT RefreshConfig() override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

private:
    ZqIoConfigItem m_genRefItem;
};

}  // namespace Zqapi
