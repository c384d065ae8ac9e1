#include "Zqapi/device/ZqeDeviceSession.h"

#include <cstring>

namespace Zqapi {

ZqeDeviceSession::ZqeDeviceSession(const ZqeDeviceInfo& record)
{
    std::memcpy(m_ip, record.m_Ip, 4);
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
    if (length == nullptr || *length < 0 || (buffer == nullptr && *length != 0)) return ZQAPI_E_INVALID_BUF;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    std::uint32_t result = 0;
    int n = *length;
    // A buffer of no bytes asks for the item's size: nothing is copied.
    if (m_rpc.VpdRead(m_deviceId, keyword, result, *length == 0 ? nullptr : buffer, n) != 0)
        return ZQAPI_E_COMMUNICATION;
    // A buffer too small learns the item's size. The proxy hands the item's length back with any
    // result, its bytes only with result 0: another result (1, the fail-safe success, among them)
    // leaves the caller's length as it was, else it would count bytes that never came.
    if (result == ZQAPI_OK || result == ZQAPI_E_BUF_TOO_SMALL) *length = n;
    return result;
}

ZQAPI_RESULT ZqeDeviceSession::GetDisplayName(char name[16])
{
    std::lock_guard<std::mutex> lock(m_mutex);
    name[0] = '\0';
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    std::uint32_t result = 0;
    if (m_rpc.GetDisplayName(m_deviceId, result, name, 16) != 0) return ZQAPI_E_COMMUNICATION;
    return result;
}

ZQAPI_RESULT ZqeDeviceSession::SetDisplayName(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    std::uint32_t result = 0;
    if (m_rpc.SetDisplayName(m_deviceId, name, result) != 0) return ZQAPI_E_COMMUNICATION;
    return result;
}

ZQAPI_RESULT ZqeDeviceSession::FlashDisplay(std::int32_t numFlashes, std::int32_t onTime, std::int32_t offTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
    std::uint32_t result = 0;
    if (m_rpc.FlashDisplay(m_deviceId, numFlashes, onTime, offTime, result) != 0) return ZQAPI_E_COMMUNICATION;
    return result;
}

// ---- VPD by section flags, and the manufacturing functions ----

template <class F>
ZQAPI_RESULT ZqeDeviceSession::Manuf(F&& call)
{
    if (!m_manuf.IsAttached()) {
        const std::uint32_t r = m_manuf.Attach(m_ip);
        if (ZqFailed(r)) return r;
    }
    return call();
}

ZQAPI_RESULT ZqeDeviceSession::VpdRead(std::uint32_t sectionFlags, const char* keyword, std::uint8_t* buffer,
                                       std::int32_t* length)
{
    if (length == nullptr || *length < 0 || (buffer == nullptr && *length != 0)) return ZQAPI_E_INVALID_BUF;
    const char* name = keyword == nullptr && (sectionFlags & 1u) != 0 ? "VPDID" : keyword;
    if ((sectionFlags & 8u) == 0) return VpdRead(name, buffer, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] {
        int n = *length;
        const std::uint32_t r =
            m_manuf.VpdRead(ZqeVpdSectionType(sectionFlags), name, *length == 0 ? nullptr : buffer, n);
        if (r == ZQAPI_OK || r == ZQAPI_E_BUF_TOO_SMALL) *length = n;  // as the read above
        return r;
    });
}

ZQAPI_RESULT ZqeDeviceSession::VpdWrite(std::uint32_t sectionFlags, const char* keyword, const std::uint8_t* data,
                                        std::int32_t length)
{
    if (length < 0 || (data == nullptr && length != 0)) return ZQAPI_E_INVALID_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint32_t section = ZqeVpdSectionType(sectionFlags);
    if (section == 4) {
        if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
        std::uint32_t result = 0;
        if (m_rpc.VpdWrite(m_deviceId, keyword, data, length, result) != 0) return ZQAPI_E_COMMUNICATION;
        return result;
    }
    return Manuf([&] { return m_manuf.VpdWrite(section, keyword, data, length); });
}

ZQAPI_RESULT ZqeDeviceSession::VpdDelete(std::uint32_t sectionFlags, const char* keyword)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint32_t section = ZqeVpdSectionType(sectionFlags);
    if (section == 4) {
        if (const ZQAPI_RESULT r = AttachLocked(); ZqFailed(r)) return r;
        std::uint32_t result = 0;
        if (m_rpc.VpdDelete(m_deviceId, keyword, result) != 0) return ZQAPI_E_COMMUNICATION;
        return result;
    }
    return Manuf([&] { return m_manuf.VpdDelete(section, keyword); });
}

ZQAPI_RESULT ZqeDeviceSession::VpdReadRaw(std::uint32_t sectionFlags, std::uint32_t offset, std::uint8_t* buffer,
                                          std::int32_t* length)
{
    if (buffer == nullptr || length == nullptr || *length < 0) return ZQAPI_E_INVALID_BUF;
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] {
        int n = *length;
        const std::uint32_t r = m_manuf.VpdReadRaw(ZqeVpdSectionType(sectionFlags), offset, buffer, n);
        if (r == ZQAPI_OK) *length = n;  // the bytes come only with result 0
        return r;
    });
}

ZQAPI_RESULT ZqeDeviceSession::VpdWriteRaw(std::uint32_t sectionFlags, std::uint32_t offset, const std::uint8_t* data,
                                           std::int32_t length)
{
    if (length < 0 || (data == nullptr && length != 0)) return ZQAPI_E_INVALID_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] { return m_manuf.VpdWriteRaw(ZqeVpdSectionType(sectionFlags), offset, data, length); });
}

ZQAPI_RESULT ZqeDeviceSession::ExecuteTest(std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags,
                                           std::uint32_t& code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] { return m_manuf.ExecuteTest(cmd, arg, flags, code); });
}

ZQAPI_RESULT ZqeDeviceSession::GetApplication(std::uint32_t& application)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] { return m_manuf.GetApplication(application); });
}

ZQAPI_RESULT ZqeDeviceSession::SetApplication(std::uint32_t application, std::uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] { return m_manuf.SetApplication(application, flags); });
}

ZQAPI_RESULT ZqeDeviceSession::UploadFirmware(const std::uint8_t* data, std::int32_t length, std::uint32_t& progress)
{
    // Bytes without an image would be read from nowhere.
    if (length < 0 || (data == nullptr && length != 0)) return ZQAPI_E_INVALID_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    return Manuf([&] { return m_manuf.UploadFirmware(data, length, length == 0 ? 1u : 0u, progress); });
}

}  // namespace Zqapi
