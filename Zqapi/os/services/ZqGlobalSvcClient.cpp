#include "Zqapi/os/services/ZqGlobalSvcClient.h"

#include <cstring>

namespace Zqapi {

ZQAPI_RESULT ZqGlobalSvcClient::SetDeviceState(const char* path, bool flag)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    if (path == nullptr) return ZQAPI_E_INVALID_ARG;
    const std::size_t length = std::strlen(path);
    if (length >= 260) return ZQAPI_E_INVALID_ARG;
    SvcBytes request(268, 0), reply;
    SvcPut32(request, 0, 1);
    std::memcpy(request.data() + 4, path, length + 1);
    SvcPut32(request, 264, flag ? 1 : 0);
    return TransactSized(request, reply, 8);
}

}  // namespace Zqapi
