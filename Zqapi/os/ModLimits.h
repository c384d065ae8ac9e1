#pragma once
// The limits of a modulator port (output level, frequency, sample rate) as device properties: the
// property name of each limit code, and the built-in property table of the second-generation
// modulator models 5820 and 5869, whose limits no property store of a HAL carries.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>

namespace Zqapi {

// The property a limit code reads (null for a code that is not a limit); `tx16MHz` picks the
// variant of the sample-rate limits of a port with capability TX_16MHZ.
const char* ModLimitPropertyName(int code, bool tx16MHz) noexcept;
// The fall-back property of code 21 when its own is not there.
constexpr const char* kModLevelRangeFallback = "MOD_LEVEL_RANGE";

// Reads one property of a port as a 32-bit integer.
using ModPropertyReader = ZQAPI_RESULT (*)(void* user, int port, const char* name, std::int64_t& value);

// The limit `code` of a 0-based port through `read`: ZQAPI_E_NOT_SUPPORTED for a code that is not
// a limit; code 21 falls back to "MOD_LEVEL_RANGE" unless its own read gives exactly ZQAPI_OK.
ZQAPI_RESULT GetModLimit(ModPropertyReader read, void* user, int port, int code, bool tx16MHz, std::int32_t& value);
// The sample-rate limit `code` (8, 9, 11 to 16) of a phase-noise port (capability PHASENOISE)
// through `read`, always by the plain names; ZQAPI_E_NOT_SUPPORTED for any other code.
ZQAPI_RESULT GetModSampleRateLimit(ModPropertyReader read, void* user, int port, int code, std::int32_t& value);

// One entry of the built-in table: device type number, sub-type, 1-based port and name.
// ZQAPI_E_NOT_FOUND when absent. The table is filled once, on first use, whatever the threads.
ZQAPI_RESULT GetBuiltInModProperty(int typeNumber, int subType, int port1, const std::string& name,
                                   std::int64_t& value);
// The number of entries (filling the table when it is still empty).
std::size_t BuiltInModPropertyCount();

// The maximum level of a port of the 5869 modulator at a carrier frequency: "MOD_LEVEL_MAX", less 70
// above 1000 MHz; a mode above 1 gives 0.
ZQAPI_RESULT GetModLevelMaxAtFreq(int subType, int port, double frequencyMHz, int mode, std::int32_t& level);

}  // namespace Zqapi
