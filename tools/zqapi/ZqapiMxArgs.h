#pragma once
// What the qv-zqapi mx commands share on their command lines: a port named SERIAL:PORT (or the
// four ports of a 2160-line picture, SERIAL:P1,P2,P3,P4), a video standard code with /LINKSTD
// for the 2160-line ones, the options that shape a matrix process (--linkstd, --phases, --delay,
// --callback-ms, --report), a failed call's report, and the waits they count in frame periods.

#include "Zqapi/matrix/process/IMxProcess.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// SERIAL:PORT, or SERIAL:P1,P2,P3,P4 (the four ports of one 2160-line picture, its links in
// order), each port from 1 to 64 and none twice.
inline bool MxParseTargets(const char* text, long long& serial, std::vector<std::int32_t>& ports)
{
    ports.clear();
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    char* end = nullptr;
    serial = std::strtoll(text, &end, 10);
    if (end == text || end != colon)
        return false;
    const char* at = colon + 1;
    for (;;) {
        const long p = std::strtol(at, &end, 10);
        if (end == at || p < 1 || p > 64)
            return false;
        for (const std::int32_t q : ports)
            if (q == p)
                return false;
        ports.push_back(std::int32_t(p));
        if (*end == '\0')
            break;
        if (*end != ',')
            return false;
        at = end + 1;
    }
    return ports.size() == 1 || ports.size() == 4;
}

// What shapes a matrix process, from the command line; -1 leaves the engine's own.
struct MxRunOptions {
    std::int32_t m_LinkStd = -1;     // --linkstd 0|1: the four links' division
    std::int32_t m_Phases = -1;      // --phases N: callback phases, 1 to 8
    std::int32_t m_Delay = -1;       // --delay D: end-to-end delay in frames, 2 to 1000
    std::int32_t m_CallbackMs = 0;   // --callback-ms MS: the callback sleeps MS ms, 0 to 10000
    bool m_Report = false;           // --report: the profiling report after the stop
};

// Takes argv[i] (and the value after it) when it is one of the run options: 1 taken, 0 not one
// of them, -1 a bad or missing value.
inline int MxTakeRunOption(int argc, char** argv, int& i, MxRunOptions& o)
{
    const std::string a = argv[i];
    if (a == "--report") {
        o.m_Report = true;
        return 1;
    }
    struct Numeric {
        const char* name;
        long lo, hi;
        std::int32_t* out;
    };
    const Numeric numeric[] = {{"--linkstd", 0, 1, &o.m_LinkStd},
                               {"--phases", 1, 8, &o.m_Phases},
                               {"--delay", 2, 1000, &o.m_Delay},
                               {"--callback-ms", 0, 10000, &o.m_CallbackMs}};
    for (const Numeric& n : numeric) {
        if (a != n.name)
            continue;
        if (i + 1 >= argc)
            return -1;
        char* end = nullptr;
        const char* text = argv[++i];
        const long v = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || v < n.lo || v > n.hi)
            return -1;
        *n.out = std::int32_t(v);
        return 1;
    }
    return 0;
}

// The standard of a row of `ports` ports: the code of `text` with the link standard after its
// '/' or from --linkstd (not both unless they agree). Four ports need a 2160-line code and link
// standard 0 or 1; --linkstd needs a 2160-line code.
inline bool MxRowStandard(const char* text, const MxRunOptions& o, std::size_t ports, Zqapi::MxVidStdPropsSdi& out)
{
    char* end = nullptr;
    const long code = std::strtol(text, &end, 10);
    long link = -1;
    if (end != text && *end == '/') {
        const char* at = end + 1;
        link = std::strtol(at, &end, 10);
        if (end == at)
            return false;
    }
    if (end == text || *end != '\0' || code < 50 || code > 89)
        return false;
    const Zqapi::ZqVideoStandard vs{std::int32_t(code), 0};
    if (o.m_LinkStd >= 0) {
        if (!Zqapi::IsVidStd4k(vs) || (link >= 0 && link != o.m_LinkStd))
            return false;
        link = o.m_LinkStd;
    }
    if (ports == 4 && (!Zqapi::IsVidStd4k(vs) || (link != 0 && link != 1)))
        return false;
    return out.Init(vs, std::int32_t(link));
}

// The phases and the delay given, set on the engine before its start.
inline Zqapi::ZQAPI_RESULT MxApplyRunOptions(Zqapi::IMxProcess& engine, const MxRunOptions& o)
{
    Zqapi::ZQAPI_RESULT r = Zqapi::ZQAPI_OK;
    if (o.m_Phases > 0)
        r = engine.SetNumPhases(o.m_Phases);
    if (Zqapi::ZqSuccess(r) && o.m_Delay > 0)
        r = engine.SetEndToEndDelay(o.m_Delay);
    return r;
}

// The callback's sleep of --callback-ms.
inline void MxCallbackSleep(const MxRunOptions& o)
{
    if (o.m_CallbackMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(o.m_CallbackMs));
}

// How a wait on the frame clock ended.
enum class MxWaited { Done, OutOfFrames, ClockStill };

// Waits until `done` holds for at most `frames` periods of the frame clock `clock` (a count of
// frame periods, `none` before its first), counted from the clock's value when the wait begins:
// a machine that falls behind the frame rate makes the wait longer in wall time, not shorter in
// frames. A clock that stands still for `still` (a process that no longer runs) ends it as well.
template <typename Clock, typename Done>
MxWaited MxWaitFrames(Clock clock, std::int64_t none, std::int64_t frames, std::chrono::milliseconds still, Done done)
{
    std::int64_t first = clock(), last = first;
    auto moved = std::chrono::steady_clock::now();
    while (!done()) {
        const std::int64_t now = clock();
        const auto wall = std::chrono::steady_clock::now();
        if (now != last) {
            last = now;
            moved = wall;
            if (first == none)
                first = now;
        } else if (wall - moved > still) {
            return MxWaited::ClockStill;
        }
        if (first != none && now - first > frames)
            return MxWaited::OutOfFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return MxWaited::Done;
}

// How long a frame clock may stand still before a wait gives up: a minute, and twice the callback's
// sleep (a callback that sleeps holds back the next).
inline std::chrono::milliseconds MxStillClock(const MxRunOptions& o)
{
    return std::chrono::milliseconds(60000 + 2 * std::int64_t(o.m_CallbackMs));
}

// The frame periods a slow callback takes for each frame, at the standard's rate.
inline std::int64_t MxSlowCallbackPeriods(const MxRunOptions& o, const Zqapi::MxVidStdPropsSdi& standard)
{
    const std::int64_t periodMs = std::max<std::int64_t>(standard.m_FrameProps.m_FramePeriodNs / 1000000, 1);
    return (std::int64_t(o.m_CallbackMs) + periodMs - 1) / periodMs;
}

}  // namespace ZqapiTool
