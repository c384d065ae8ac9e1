#pragma once
// What the qv-zqapi mx commands share on their command lines: a port named SERIAL:PORT, a video
// standard code with /LINKSTD for the 2160-line ones, and a failed call's report.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZqapiTool {

// "what: RESULT_NAME" on the error output; the tool's status 1.
inline int MxFailed(const char* what, Zqapi::ZQAPI_RESULT r)
{
    std::fprintf(stderr, "%s: %s\n", what, Zqapi::ZqResultToString(r));
    return 1;
}

// SERIAL:PORT with a port from 1 to 64.
inline bool MxParseTarget(const char* text, long long& serial, std::int32_t& port)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    char* end = nullptr;
    serial = std::strtoll(text, &end, 10);
    if (end != colon)
        return false;
    const long p = std::strtol(colon + 1, &end, 10);
    if (*end != '\0' || p < 1 || p > 64)
        return false;
    port = std::int32_t(p);
    return true;
}

// A standard code from 50 to 89, with /LINKSTD for a 2160-line one.
inline bool MxParseStandard(const char* text, Zqapi::MxVidStdPropsSdi& out)
{
    char* end = nullptr;
    const long code = std::strtol(text, &end, 10);
    long link = -1;
    if (*end == '/')
        link = std::strtol(end + 1, &end, 10);
    if (*end != '\0' || code < 50 || code > 89)
        return false;
    return out.Init(Zqapi::ZqVideoStandard{std::int32_t(code), 0}, std::int32_t(link));
}

}  // namespace ZqapiTool
