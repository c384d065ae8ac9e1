#pragma once
// ZQAPI_RESULT: the one numbering in which every ZQAPI operation reports its outcome. A value below
// 4096 is a success (ZQAPI_OK and five successes with a remark), 4096 and above an error. Callers
// test with ZqSuccess/ZqFailed, never against zero.

#include <cstdint>

namespace Zqapi {

using ZQAPI_RESULT = std::uint32_t;

constexpr ZQAPI_RESULT ZQAPI_OK = 0;
constexpr ZQAPI_RESULT ZQAPI_OK_FAILSAFE = 1;
constexpr ZQAPI_RESULT ZQAPI_OK_PENDING = 2;
constexpr ZQAPI_RESULT ZQAPI_OK_PARTIAL_DEV = 3;
constexpr ZQAPI_RESULT ZQAPI_OK_TAINTED_FW = 4;
constexpr ZQAPI_RESULT ZQAPI_OK_OBSOLETE_FW = 5;

constexpr ZQAPI_RESULT ZQAPI_E = 4096;  // first error value
constexpr ZQAPI_RESULT ZQAPI_E_ATTACHED = 4096;
constexpr ZQAPI_RESULT ZQAPI_E_BUF_TOO_SMALL = 4097;
constexpr ZQAPI_RESULT ZQAPI_E_IN_USE = 4104;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_FLAGS = 4107;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_MODE = 4108;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_RATE = 4109;
constexpr ZQAPI_RESULT ZQAPI_E_NO_DEVICE = 4112;
constexpr ZQAPI_RESULT ZQAPI_E_NOT_ATTACHED = 4117;
constexpr ZQAPI_RESULT ZQAPI_E_NOT_FOUND = 4118;
constexpr ZQAPI_RESULT ZQAPI_E_NOT_SUPPORTED = 4119;
constexpr ZQAPI_RESULT ZQAPI_E_INTERNAL = 4126;
constexpr ZQAPI_RESULT ZQAPI_E_OUT_OF_MEM = 4127;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_J83ANNEX = 4128;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_BANDWIDTH = 4131;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_CONSTEL = 4132;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_GUARD = 4133;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_INTERLVNG = 4134;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_TRANSMODE = 4135;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_ARG = 4140;
constexpr ZQAPI_RESULT ZQAPI_E_NO_LINK = 4149;
constexpr ZQAPI_RESULT ZQAPI_E_TIMEOUT = 4157;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_PILOTS = 4160;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_NUMSEGM = 4164;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_SUBCH = 4173;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_TYPE = 4191;
constexpr ZQAPI_RESULT ZQAPI_E_OUT_OF_SYNC = 4188;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_MODPARS = 4192;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_SYMRATE = 4213;
constexpr ZQAPI_RESULT ZQAPI_E_NOT_INITIALIZED = 4223;
constexpr ZQAPI_RESULT ZQAPI_E_NOT_LOCKED = 4224;
constexpr ZQAPI_RESULT ZQAPI_E_NO_PERMISSION = 4225;
constexpr ZQAPI_RESULT ZQAPI_E_CANCELLED = 4226;
constexpr ZQAPI_RESULT ZQAPI_E_OUT_OF_RESOURCES = 4227;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_MODTYPE = 4238;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_VIDSTD = 4240;
constexpr ZQAPI_RESULT ZQAPI_E_NOT_IMPLEMENTED = 4250;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_FORMAT = 4253;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_T2PROFILE = 4264;
constexpr ZQAPI_RESULT ZQAPI_E_INVALID_LINKSTD = 4300;
constexpr ZQAPI_RESULT ZQAPI_E_XML_SYNTAX = 4323;
constexpr ZQAPI_RESULT ZQAPI_E_XML_ELEM = 4324;
constexpr ZQAPI_RESULT ZQAPI_E_CPU_NO_AVX2 = 4380;

constexpr bool ZqSuccess(ZQAPI_RESULT r) noexcept { return r < ZQAPI_E; }
constexpr bool ZqFailed(ZQAPI_RESULT r) noexcept { return r >= ZQAPI_E; }

// The code's constant name ("ZQAPI_E_NO_LINK"), or "??? UNKNOWN ZQAPI_RESULT ???" for a number
// without one. Never null, never allocates, safe on any thread.
const char* ZqResultToString(ZQAPI_RESULT code) noexcept;

// Every named code in increasing order, for tools and tests that list them.
struct ZqResultName {
    ZQAPI_RESULT code;
    const char* name;
};
// Calls `visit` for each named code; returns the count visited.
int ZqForEachResultName(void (*visit)(const ZqResultName&, void*), void* context);

}  // namespace Zqapi
