#pragma once
// The maker's drivers as the library sees them: their list with versions, the check that they are
// recent enough, and the library's own version. On this platform the drivers are simulated and
// their versions are the device catalogue's; the second-generation and network drivers are not
// here and are never listed.

#include "Zqapi/public/ZqAddressTexts.h"  // address texts belong to the same public surface
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqDriverEntry {
    std::int32_t m_Framework = 0;  // 0 classic, 1 second generation
    std::int32_t m_DriverId = 0;   // 0 Zqa, 1 ZqPcie, 2 Zqu, 3 ZqaNw, 4 ZqaNwAp, 5 ZqPcieNw, 6 ZqBb2
    std::wstring m_Name;
    std::int32_t m_Major = 0;
    std::int32_t m_Minor = 0;
    std::int32_t m_Micro = 0;
    std::int32_t m_Build = 0;
};

// category -1 all, 0 PCI, 1 USB, 2 network, 5 network access point. ZQAPI_OK when the list is
// not empty, else the last read's result (ZQAPI_E_NO_DEVICE for absent drivers).
ZQAPI_RESULT GetDriverList(std::int32_t category, std::vector<ZqDriverEntry>& list);
// The "Zqa" (0), "Zqu" (1), "ZqaNw" (2) or "ZqaNwAp" (5) driver's version.
ZQAPI_RESULT GetDeviceDriverVersion(std::int32_t category, std::int32_t& major, std::int32_t& minor,
                                    std::int32_t& micro, std::int32_t& build);
// Category 0 or 1: ZQAPI_E_DRIVER_INCOMP when a listed driver is too old ("Zqa" 4.20.1,
// "ZqPcie" 1.3.1.0, "Zqu" 4.8.0 at least); the list's error when none is present.
ZQAPI_RESULT CheckDriverVersions(std::int32_t category);
// ZQAPI_E_DRIVER_INCOMP when either category fails that way, else ZQAPI_OK.
ZQAPI_RESULT CheckClassicDrivers();
ZQAPI_RESULT GetLibraryVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& micro, std::int32_t& build);

}  // namespace Zqapi
