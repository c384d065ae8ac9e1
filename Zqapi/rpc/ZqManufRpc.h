#pragma once
// The proxy of a network device's manufacturing service (TCP port 8001) and the session that
// attaches to it on demand. Every proxy operation but Attach sends the request token of
// ZqeManufToken.h in place of the device id, built from a call counter that a successful attach
// sets to 1. The session returns library results: ZQAPI_E_COMMUNICATION for any non-zero status.

#include "Zqapi/rpc/ZqRpcProxy.h"
#include "Zqapi/rpc/ZqeManufToken.h"

#include <cstdint>
#include <optional>

namespace Zqapi {

class ZqManufRpc : public ZqRpcProxy {
public:
    explicit ZqManufRpc(const ZqeSoapLimits& limits = {}, bool withContext = true,
                        const ZqeTokenPermutation& permutation = ZqeDefaultTokenPermutation())
        : ZqRpcProxy(ZqeService::Manuf, limits, withContext), m_permutation(permutation)
    {
    }

    virtual int Attach(std::uint32_t key, std::uint32_t& result, std::uint32_t& deviceId);
    virtual int Detach(std::uint32_t id, std::uint32_t& result);
    virtual int ExecuteTest(std::uint32_t id, std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags,
                            std::uint32_t& result, std::uint32_t& code);
    virtual int GetApplication(std::uint32_t id, std::uint32_t& result, std::uint32_t& application);
    virtual int SetApplication(std::uint32_t id, std::uint32_t application, std::uint32_t flags, std::uint32_t& result);
    virtual int UploadFirmware(std::uint32_t id, const std::uint8_t* data, int length, std::uint32_t flags,
                               std::uint32_t sub, std::uint32_t& result, std::uint32_t& progress);
    virtual int VpdDelete(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, const char* keyword,
                          std::uint32_t sub, std::uint32_t& result);
    // length: the capacity on entry, the item's length on return (with any result; the bytes only
    // with result 0).
    virtual int VpdRead(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, const char* keyword,
                        std::uint32_t& result, std::uint8_t* buffer, int& length);
    virtual int VpdReadRaw(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, std::uint32_t offset,
                           std::uint32_t& result, std::uint8_t* buffer, int& length);
    virtual int VpdWrite(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, const char* keyword,
                         const std::uint8_t* data, int length, std::uint32_t& result);
    virtual int VpdWriteRaw(std::uint32_t id, std::uint32_t sectionType, std::uint32_t flags, std::uint32_t offset,
                            const std::uint8_t* data, int length, std::uint32_t& result);

private:
    std::uint32_t Token(std::uint32_t id, std::uint32_t sub);

    std::int32_t m_counter = 0;
    ZqeTokenPermutation m_permutation;
};

// The device's VPD section code of the library's section flags: bit 1 when either of the flag
// bits 0 and 1 is set, bits 2 and 3 as they are, nothing else. 4 alone is the read-write section
// (the device service's); the others are the manufacturing service's.
constexpr std::uint32_t ZqeVpdSectionType(std::uint32_t flags)
{
    return ((flags & 3u) != 0 ? 2u : 0u) | (flags & 12u);
}

// The manufacturing service's session of one device.
struct ZqeManufSettings {
    ZqeTokenPermutation m_Permutation = ZqeDefaultTokenPermutation();
    std::optional<std::uint32_t> m_Key;  // unset: the device's address (ZqeManufKey)
    ZqeSoapLimits m_Limits;
};

class ZqeManufSession {
public:
    explicit ZqeManufSession(const ZqeManufSettings& settings = {}, bool withContext = true);
    ~ZqeManufSession();
    ZqeManufSession(const ZqeManufSession&) = delete;
    ZqeManufSession& operator=(const ZqeManufSession&) = delete;

    // To port 8001 of the address; ZQAPI_E_ATTACHED when attached. Attached when the device's
    // result is below 2.
    std::uint32_t Attach(const std::uint8_t ip[4]);
    // As Attach, to a given endpoint (the tests' devices listen where they can).
    std::uint32_t AttachEndpoint(const std::string& endpoint, const std::uint8_t ip[4]);
    bool IsAttached() const { return m_attached; }
    std::uint32_t Detach();

    std::uint32_t ExecuteTest(std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags, std::uint32_t& code);
    std::uint32_t GetApplication(std::uint32_t& application);
    std::uint32_t SetApplication(std::uint32_t application, std::uint32_t flags);
    std::uint32_t UploadFirmware(const std::uint8_t* data, int length, std::uint32_t flags, std::uint32_t& progress);
    std::uint32_t VpdDelete(std::uint32_t sectionType, const char* keyword);
    std::uint32_t VpdRead(std::uint32_t sectionType, const char* keyword, std::uint8_t* buffer, int& length);
    std::uint32_t VpdReadRaw(std::uint32_t sectionType, std::uint32_t offset, std::uint8_t* buffer, int& length);
    std::uint32_t VpdWrite(std::uint32_t sectionType, const char* keyword, const std::uint8_t* data, int length);
    std::uint32_t VpdWriteRaw(std::uint32_t sectionType, std::uint32_t offset, const std::uint8_t* data, int length);

    ZqManufRpc& Proxy() { return m_proxy; }

private:
    template <class F>
    std::uint32_t Run(F&& call);

    bool m_attached = false;
    std::uint32_t m_deviceId = 0;
    ZqeManufSettings m_settings;
    ZqManufRpc m_proxy;
};

}  // namespace Zqapi
