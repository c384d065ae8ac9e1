// The driver families and the translation of the drivers' own error codes.
#include "Zqapi/os/IXpDriver.h"

namespace Zqapi {

const XpDriverClass XP_DRIVER_CLASS_ZQA = {"{9051D683-157F-44B7-9A22-6B013CCA676A}", 50};
const XpDriverClass XP_DRIVER_CLASS_ZQPCIE = {"{18AB1E49-C874-4619-B8AC-62232B4EC41B}", 50};
const XpDriverClass XP_DRIVER_CLASS_ZQU = {"{96A04ED6-FAA1-47FB-A209-E7BEEC779E28}", 50};
const XpDriverClass XP_DRIVER_CLASS_BB2 = {"{F9882BF6-B32D-4098-801B-EFB0AD1135F9}", 50};

ZQAPI_RESULT XpMapDriverError(std::uint32_t code) noexcept
{
    switch (code) {
    case 0xE0000002: return ZQAPI_E_OUT_OF_MEM;
    case 0xE0000003:
    case 0xE0000023: return ZQAPI_E_TOO_LONG;
    case 0xE0000004: return ZQAPI_E_INVALID_ARG;
    case 0xE0000005:
    case 0xE0000010: return ZQAPI_E_NOT_SUPPORTED;
    case 0xE0000006:
    case 0xE000001F: return ZQAPI_E_NOT_FOUND;
    case 0xE0000007: return ZQAPI_E_TIMEOUT;
    case 0xE0000008: return ZQAPI_E_NOT_INITIALIZED;
    case 0xE0000009: return ZQAPI_E_CONFIG;
    case 0xE000000A: return ZQAPI_E_IN_USE;
    case 0xE000000B:
    case 0xE0000012: return ZQAPI_E_OUT_OF_RESOURCES;
    case 0xE000000C: return ZQAPI_E_EVENT_POWER;
    case 0xE000000F: return ZQAPI_E_BUSY;
    case 0xE0000011: return ZQAPI_E_NOT_STARTED;
    case 0xE0000013: return ZQAPI_E_DRIVER_INCOMP;
    case 0xE0000014: return ZQAPI_E_BUF_TOO_SMALL;
    case 0xE0000015: return ZQAPI_E_BUF_TOO_LARGE;
    case 0xE0000017: return ZQAPI_E_NO_POWER;
    case 0xE0000018: return ZQAPI_E_EXCL_ACCESS_REQD;
    case 0xE0000019: return ZQAPI_E_LOCKED;
    case 0xE000001A:
    case 0xE000001B: return ZQAPI_E_NOT_IMPLEMENTED;
    case 0xE000001C:
    case 0xE000001E: return ZQAPI_E_INVALID_MODE;
    case 0xE0000022: return ZQAPI_E_KEYWORD;
    case 0xE0000024: return ZQAPI_E_EEPROM_FULL;
    case 0xE0000025: return ZQAPI_E_ALREADY_EXCL_ACCESS;
    default: return ZQAPI_E_DEV_DRIVER;
    }
}

}  // namespace Zqapi
