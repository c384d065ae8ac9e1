#include "Zqapi/inpchannel/PortInpChannel.h"

namespace Zqapi {

PortInpChannel::PortInpChannel(std::int32_t portIndex)
    : InpChannel(portIndex),
      m_dirItem{portIndex + 1, ZQIO_IODIR, -1, -1, -1, -1},
      m_stdItem{portIndex + 1, ZQIO_IOSTD, -1, -1, -1, -1}
{
}

ZQAPI_RESULT PortInpChannel::CheckWordReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    if (count < 0 || count % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    if (reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    return ZQAPI_OK;
}

}  // namespace Zqapi
