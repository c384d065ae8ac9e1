#include "Zqapi/rpc/ZqManufRpc.h"

#include "Zqapi/rpc/ZqRpcCall.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

namespace {

char* ManufText(const char* text)
{
    return const_cast<char*>(text);
}

unsigned char* ManufBytes(const std::uint8_t* bytes)
{
    return const_cast<unsigned char*>(bytes);
}

}  // namespace

// ---- Proxy ----

// Taken inside the exchange, after the context and the endpoint were found: a call that sends
// nothing consumes no counter value.
std::uint32_t ZqManufRpc::Token(std::uint32_t id, std::uint32_t sub)
{
    const std::uint32_t counter = static_cast<std::uint32_t>(m_counter++);
    return ZqeManufToken(ZqeManufTokenInput(id, sub, counter), m_permutation);
}

int ZqManufRpc::Attach(std::uint32_t key, std::uint32_t& result, std::uint32_t& deviceId)
{
    return ZqRpcRun<ZqManuf__AttachResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqManuf__Attach(m_soap, ep, nullptr, key, r); },
        [&](const auto& r) {
            if (result > 1) return;
            m_counter = 1;
            deviceId = r.DeviceId;
        });
}

int ZqManufRpc::Detach(std::uint32_t id, std::uint32_t& result)
{
    return ZqRpcRun<ZqManuf__DetachResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqManuf__Detach(m_soap, ep, nullptr, Token(id, 0), r);
    });
}

int ZqManufRpc::ExecuteTest(std::uint32_t id, std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags,
                            std::uint32_t& result, std::uint32_t& code)
{
    return ZqRpcRun<ZqManuf__ExecuteTestResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqManuf__ExecuteTest(m_soap, ep, nullptr, Token(id, 0), cmd, arg, flags, r);
        },
        [&](const auto& r) { code = r.Code; });
}

int ZqManufRpc::GetApplication(std::uint32_t id, std::uint32_t& result, std::uint32_t& application)
{
    return ZqRpcRun<ZqManuf__GetApplicationResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqManuf__GetApplication(m_soap, ep, nullptr, Token(id, 0), r);
        },
        [&](const auto& r) { application = r.Application; });
}

int ZqManufRpc::SetApplication(std::uint32_t id, std::uint32_t application, std::uint32_t flags,
                               std::uint32_t& result)
{
    return ZqRpcRun<ZqManuf__SetApplicationResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqManuf__SetApplication(m_soap, ep, nullptr, Token(id, 0), application, flags, r);
    });
}

int ZqManufRpc::UploadFirmware(std::uint32_t id, const std::uint8_t* data, int length, std::uint32_t flags,
                               std::uint32_t sub, std::uint32_t& result, std::uint32_t& progress)
{
    Zqapi__Buffer block;
    block.__ptr = ManufBytes(data);
    block.__size = length;
    return ZqRpcRun<ZqManuf__UploadFirmwareResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqManuf__UploadFirmware(m_soap, ep, nullptr, Token(id, sub),
                                                     data != nullptr ? &block : nullptr, flags, r);
        },
        [&](const auto& r) { progress = r.Progress; });
}

int ZqManufRpc::VpdDelete(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, const char* keyword,
                          std::uint32_t sub, std::uint32_t& result)
{
    return ZqRpcRun<ZqManuf__VpdDeleteResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqManuf__VpdDelete(m_soap, ep, nullptr, Token(id, sub), sectionType, flags, ManufText(keyword),
                                            r);
    });
}

int ZqManufRpc::VpdRead(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, const char* keyword,
                        std::uint32_t& result, std::uint8_t* buffer, int& length)
{
    const int capacity = length;
    return ZqRpcRun<ZqManuf__VpdReadResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            // The item's expected size goes as 0: the device answers with the whole item (the
            // manufacturing service's message defines ItemSize so, over the caller's capacity that
            // the proxy's own table would send).
            return soap_call_ZqManuf__VpdRead(m_soap, ep, nullptr, Token(id, 0), sectionType, flags, ManufText(keyword),
                                              0, r);
        },
        [&](const auto& r) {
            // The length is the item's whatever the result; the bytes come only with result 0
            // (the same as the device service's VpdRead).
            length = r.VpdItem.__ptr != nullptr ? r.VpdItem.__size : 0;
            // No buffer and no room: the caller asked for the item's size alone.
            if (result == 0 && (buffer != nullptr || capacity != 0))
                ZqRpcCopyBlock(r.VpdItem.__ptr, r.VpdItem.__size, buffer, capacity, &length, result);
        });
}

int ZqManufRpc::VpdReadRaw(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, std::uint32_t offset,
                           std::uint32_t& result, std::uint8_t* buffer, int& length)
{
    const int capacity = length;
    return ZqRpcRun<ZqManuf__VpdReadRawResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqManuf__VpdReadRaw(m_soap, ep, nullptr, Token(id, 0), sectionType, flags, offset,
                                                 capacity, r);
        },
        [&](const auto& r) {
            // A result other than 0 hands the count of the bytes that came back, no bytes; with
            // result 0 more bytes than were asked for are cut to the caller's buffer, and the
            // length is the count copied.
            if (result != 0) {
                length = r.VpdData.__ptr != nullptr ? std::max(r.VpdData.__size, 0) : 0;
                return;
            }
            const int n = r.VpdData.__ptr != nullptr && r.VpdData.__size > 0 ? std::min(r.VpdData.__size, capacity) : 0;
            length = buffer != nullptr ? std::max(n, 0) : 0;
            if (length > 0) std::memcpy(buffer, r.VpdData.__ptr, static_cast<std::size_t>(length));
        });
}

int ZqManufRpc::VpdWrite(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, const char* keyword,
                         const std::uint8_t* data, int length, std::uint32_t& result)
{
    Zqapi__VpdItem item;
    item.__ptr = ManufBytes(data);
    item.__size = length;
    return ZqRpcRun<ZqManuf__VpdWriteResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqManuf__VpdWrite(m_soap, ep, nullptr, Token(id, 0), sectionType, flags, ManufText(keyword),
                                           item, r);
    });
}

int ZqManufRpc::VpdWriteRaw(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, std::uint32_t offset,
                            const std::uint8_t* data, int length, std::uint32_t& result)
{
    Zqapi__Buffer block;
    block.__ptr = ManufBytes(data);
    block.__size = length;
    return ZqRpcRun<ZqManuf__VpdWriteRawResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqManuf__VpdWriteRaw(m_soap, ep, nullptr, Token(id, 0), sectionType, flags, offset, block, r);
    });
}

// ---- Session ----

ZqeManufSession::ZqeManufSession(const ZqeManufSettings& settings, bool withContext)
    : m_settings(settings), m_proxy(settings.m_Limits, withContext, settings.m_Permutation)
{
}

ZqeManufSession::~ZqeManufSession()
{
    if (m_attached) {
        std::uint32_t result = 0;
        m_proxy.Detach(m_deviceId, result);
        m_attached = false;
    }
}

std::uint32_t ZqeManufSession::Attach(const std::uint8_t ip[4])
{
    return AttachEndpoint(ZqeEndpoint(ip, 8001), ip);
}

std::uint32_t ZqeManufSession::AttachEndpoint(const std::string& endpoint, const std::uint8_t ip[4])
{
    if (m_attached) return ZQAPI_E_ATTACHED;
    m_proxy.SetEndpoint(endpoint);
    const std::uint32_t key = m_settings.m_Key.has_value() ? *m_settings.m_Key : ZqeManufKey(ip);
    std::uint32_t result = 0;
    std::uint32_t id = 0;
    if (m_proxy.Attach(key, result, id) != 0) return ZQAPI_E_COMMUNICATION;
    if (result < 2) {
        m_attached = true;
        m_deviceId = id;
    }
    return result;
}

std::uint32_t ZqeManufSession::Detach()
{
    if (!m_attached) return ZQAPI_OK;
    std::uint32_t result = 0;
    const int status = m_proxy.Detach(m_deviceId, result);
    m_attached = false;
    return status != 0 ? ZQAPI_E_COMMUNICATION : result;
}

template <class F>
std::uint32_t ZqeManufSession::Run(F&& call)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    if (call(result) != 0) return ZQAPI_E_COMMUNICATION;
    return result;
}

std::uint32_t ZqeManufSession::ExecuteTest(std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags,
                                           std::uint32_t& code)
{
    return Run([&](std::uint32_t& r) { return m_proxy.ExecuteTest(m_deviceId, cmd, arg, flags, r, code); });
}

std::uint32_t ZqeManufSession::GetApplication(std::uint32_t& application)
{
    return Run([&](std::uint32_t& r) { return m_proxy.GetApplication(m_deviceId, r, application); });
}

std::uint32_t ZqeManufSession::SetApplication(std::uint32_t application, std::uint32_t flags)
{
    return Run([&](std::uint32_t& r) { return m_proxy.SetApplication(m_deviceId, application, flags, r); });
}

std::uint32_t ZqeManufSession::UploadFirmware(const std::uint8_t* data, int length, std::uint32_t flags,
                                              std::uint32_t& progress)
{
    return Run([&](std::uint32_t& r) { return m_proxy.UploadFirmware(m_deviceId, data, length, flags, 0, r, progress); });
}

std::uint32_t ZqeManufSession::VpdDelete(std::uint32_t sectionType, const char* keyword)
{
    return Run([&](std::uint32_t& r) { return m_proxy.VpdDelete(m_deviceId, sectionType, 0, keyword, 0, r); });
}

std::uint32_t ZqeManufSession::VpdRead(std::uint32_t sectionType, const char* keyword, std::uint8_t* buffer, int& length)
{
    return Run([&](std::uint32_t& r) { return m_proxy.VpdRead(m_deviceId, sectionType, 0, keyword, r, buffer, length); });
}

std::uint32_t ZqeManufSession::VpdReadRaw(std::uint32_t sectionType, std::uint32_t offset, std::uint8_t* buffer,
                                          int& length)
{
    return Run([&](std::uint32_t& r) { return m_proxy.VpdReadRaw(m_deviceId, sectionType, 0, offset, r, buffer, length); });
}

std::uint32_t ZqeManufSession::VpdWrite(std::uint32_t sectionType, const char* keyword, const std::uint8_t* data,
                                        int length)
{
    return Run([&](std::uint32_t& r) { return m_proxy.VpdWrite(m_deviceId, sectionType, 0, keyword, data, length, r); });
}

std::uint32_t ZqeManufSession::VpdWriteRaw(std::uint32_t sectionType, std::uint32_t offset, const std::uint8_t* data,
                                           int length)
{
    return Run([&](std::uint32_t& r) { return m_proxy.VpdWriteRaw(m_deviceId, sectionType, 0, offset, data, length, r); });
}

}  // namespace Zqapi
