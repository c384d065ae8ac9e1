#include "Zqapi/device/ZqeDeviceSession.h"

namespace Zqapi {

ZqeDeviceSession::ZqeDeviceSession(const ZqeDeviceInfo& record)
{
    m_rpc.SetEndpoint(ZqeEndpoint(record.m_Ip, record.m_Port > 0 && record.m_Port < 65536 ? record.m_Port : 8000));
}

ZqeDeviceSession::~ZqeDeviceSession()
{
    if (!m_attached) return;
    // The answer changes nothing: the attachment ends here either way.
    std::uint32_t result = 0;
    m_rpc.Detach(m_deviceId, result);
}

ZQAPI_RESULT ZqeDeviceSession::AttachLocked()
{
    if (m_attached) return ZQAPI_OK;
    std::uint32_t result = 0, id = 0;
    if (m_rpc.Attach(result, id) != 0) return ZQAPI_E_COMMUNICATION;
    if (ZqFailed(result)) return result;
    m_deviceId = id;
    m_attached = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeDeviceSession::GetIoDirection(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue,
                                              std::int64_t& par1, std::int64_t& par2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    return ZqeGetIoDirection(m_rpc, m_deviceId, portIndex + 1, value, subValue, par1, par2);
}

ZQAPI_RESULT ZqeDeviceSession::SetIoDirection(std::int32_t portIndex, std::int32_t subValue, std::int64_t par1)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    return ZqeSetIoDirection(m_rpc, m_deviceId, portIndex + 1, subValue, par1);
}

ZQAPI_RESULT ZqeDeviceSession::VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length)
{
    if (buffer == nullptr || length == nullptr || *length < 0) return ZQAPI_E_INVALID_BUF;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    std::uint32_t result = 0;
    int n = *length;
    if (m_rpc.VpdRead(m_deviceId, keyword, result, buffer, n) != 0) return ZQAPI_E_COMMUNICATION;
    if (ZqFailed(result)) return result;
    *length = n;
    return result;
}

}  // namespace Zqapi
