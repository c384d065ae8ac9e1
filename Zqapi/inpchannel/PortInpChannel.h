#pragma once
// PortInpChannel: what the receive channels of the non-IP input ports (ASI, SDI, SPI and
// demodulator ports) keep alike, whether they reach the port through its HAL or through function
// blocks: the exclusive access they were attached with, the port's direction and standard as last
// read or set, and the read arguments of a receive FIFO of 32-bit words.

#include "Zqapi/inpchannel/InpChannel.h"

#include <cstdint>

namespace Zqapi {

class PortInpChannel : public InpChannel {
public:
    explicit PortInpChannel(std::int32_t portIndex);

    bool HasExclusiveAccess() override { return m_exclusive; }

protected:
    // ZQAPI_E_INVALID_SIZE for a negative count or one that is no multiple of 4, then
    // ZQAPI_E_INVALID_BUF for a buffer not on a 4-byte boundary.
    static ZQAPI_RESULT CheckWordReadArgs(const std::uint8_t* buffer, std::int32_t count);

    bool m_exclusive = false;
    // The port's direction and standard (1-based port numbers; -1 values until read).
    ZqIoConfigItem m_dirItem;
    ZqIoConfigItem m_stdItem;
};

}  // namespace Zqapi
