#include "Zqapi/public/device/ZqDrivers.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/public/ZqIpPars.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace Zqapi {

namespace {

// Appends the driver's entry when its version can be read; the read's result.
ZQAPI_RESULT DrvAppend(std::vector<ZqDriverEntry>& list, const char* name, std::int32_t id, std::int32_t framework)
{
    std::array<std::int32_t, 4> v{};
    const ZQAPI_RESULT r = GetFamilyDriverVersion(name, v);
    if (ZqFailed(r)) return r;
    ZqDriverEntry e;
    e.m_Framework = framework;
    e.m_DriverId = id;
    for (const char* c = name; *c != 0; ++c) e.m_Name += static_cast<wchar_t>(*c);
    e.m_Major = v[0];
    e.m_Minor = v[1];
    e.m_Micro = v[2];
    e.m_Build = v[3];
    list.push_back(e);
    return ZQAPI_OK;
}

}  // namespace

ZQAPI_RESULT GetDriverList(std::int32_t category, std::vector<ZqDriverEntry>& list)
{
    list.clear();
    ZQAPI_RESULT result = ZQAPI_E_NOT_SUPPORTED;
    if (category == -1 || category == 0) {
        DrvAppend(list, "Zqa", 0, 0);
        DrvAppend(list, "ZqPcie", 1, 0);
        result = list.empty() ? ZQAPI_E_NO_DEVICE : ZQAPI_OK;
    }
    if (category == -1 || category == 1) {
        DrvAppend(list, "Zqu", 2, 0);
        result = DrvAppend(list, "ZqBb2", 6, 1);
    }
    if (category == -1 || category == 2) {
        DrvAppend(list, "ZqaNw", 3, 0);
        result = DrvAppend(list, "ZqPcieNw", 5, 0);
    }
    if (category == -1 || category == 5) {
        int major = 0, minor = 0, patch = 0, build = 0;
        result = Xp::Instance().NetGetNwApDriverVersion(&major, &minor, &patch, &build);
        if (ZqSuccess(result)) {
            ZqDriverEntry e;
            e.m_DriverId = 4;
            e.m_Name = L"ZqaNwAp";
            e.m_Major = major;
            e.m_Minor = minor;
            e.m_Micro = patch;
            e.m_Build = build;
            list.push_back(e);
        }
    }
    return list.empty() ? result : ZQAPI_OK;
}

ZQAPI_RESULT GetDeviceDriverVersion(std::int32_t category, std::int32_t& major, std::int32_t& minor,
                                    std::int32_t& micro, std::int32_t& build)
{
    const char* name = category == 0 ? "Zqa" : category == 1 ? "Zqu" : category == 2 ? "ZqaNw" : nullptr;
    if (category == 5) {
        int a = 0, b = 0, c = 0, d = 0;
        const ZQAPI_RESULT r = Xp::Instance().NetGetNwApDriverVersion(&a, &b, &c, &d);
        if (ZqSuccess(r)) {
            major = a;
            minor = b;
            micro = c;
            build = d;
        }
        return r;
    }
    if (name == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    std::array<std::int32_t, 4> v{};
    const ZQAPI_RESULT r = GetFamilyDriverVersion(name, v);
    if (ZqFailed(r)) return r;
    major = v[0];
    minor = v[1];
    micro = v[2];
    build = v[3];
    return ZQAPI_OK;
}

ZQAPI_RESULT CheckDriverVersions(std::int32_t category)
{
    if (category != 0 && category != 1) return ZQAPI_E_INVALID_ARG;
    std::vector<ZqDriverEntry> list;
    const ZQAPI_RESULT r = GetDriverList(category, list);
    if (ZqFailed(r)) return r;
    for (const auto& e : list) {
        const char* name = e.m_DriverId == 0   ? "Zqa"
                           : e.m_DriverId == 1 ? "ZqPcie"
                           : e.m_DriverId == 2 ? "Zqu"
                           : e.m_DriverId == 6 ? "ZqBb2"
                                               : nullptr;
        std::array<std::int32_t, 4> minimum{};
        if (name == nullptr || !FamilyDriverMinimum(name, minimum)) continue;
        if (!DriverVersionAtLeast({e.m_Major, e.m_Minor, e.m_Micro, e.m_Build}, minimum)) return ZQAPI_E_DRIVER_INCOMP;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT CheckClassicDrivers()
{
    if (CheckDriverVersions(0) == ZQAPI_E_DRIVER_INCOMP || CheckDriverVersions(1) == ZQAPI_E_DRIVER_INCOMP)
        return ZQAPI_E_DRIVER_INCOMP;
    return ZQAPI_OK;
}

ZQAPI_RESULT GetLibraryVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& micro, std::int32_t& build)
{
    major = 6;
    minor = 5;
    micro = 0;
    build = 229;
    return ZQAPI_OK;
}

}  // namespace Zqapi
