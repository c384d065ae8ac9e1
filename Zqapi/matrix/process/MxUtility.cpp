/*
 * Provides the engine's log, small calculations on pixel formats and video standards, and the
 * timing profile of a stage. Log formats a line on the caller's stack and queues it; a writer
 * thread takes the queued lines in batches and outputs them. That thread runs while at least one
 * logger user is registered, and lines logged without it are dropped. A profile is driven by
 * Begin, IdleBegin and IdleEnd around waits, then End, and it takes no lock, so one thread should
 * drive it.
 */
#include "Zqapi/matrix/process/MxUtility.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/sdi/MxAncParser.h"
#include "Zqapi/sdi/MxDataBuf.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace Zqapi {

namespace {

// The log's time origin: the first line written.
std::int64_t LogOriginUs()
{
    // Lines filtered out by level return before reaching this, so they do not set the origin.
    static const std::int64_t origin = MxGetTimeUs();
    return origin;
}

}  // namespace

std::int64_t MxGetTimeUs()
{
    using namespace std::chrono;
    // The steady clock never jumps with the wall clock, so differences hold; the value itself is
    // no time of day.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

MxUtility& MxUtility::Instance()
{
    static MxUtility instance;
    return instance;
}

MxUtility::MxUtility()
{
    m_UserLock = Xp::Instance().CreateCritSec();
    if (m_UserLock != nullptr)
        m_UserLock->Init();
}

MxUtility::~MxUtility()
{
    // The user lock lives as long as the program; the writer stops if a user forgot to release.
    m_Logger.Stop();
}

void MxUtility::Log(int enabledLevel, int level, const char* file, int line, const char* format, ...)
{
    if (level > enabledLevel)
        return;
    char buffer[1024];
    const double elapsedMs = static_cast<double>(MxGetTimeUs() - LogOriginUs()) / 1000.0;
    const int header = std::snprintf(buffer, sizeof buffer, "%s(%d): [%.1lf ms] ", file ? file : "", line, elapsedMs);
    if (header < 0)
        return;
    // Room is kept for the newline: a longer text is cut.
    std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(header), sizeof buffer - 2);
    va_list args;
    va_start(args, format);
    // The size leaves one byte beyond the terminator for the newline. With a header of 40
    // characters the body gets 983 bytes, so at most 982 characters; the newline then lands at
    // index 1022 and the final zero at 1023.
    const int body = std::vsnprintf(buffer + used, sizeof buffer - 1 - used, format, args);
    va_end(args);
    if (body > 0)
        used = std::min<std::size_t>(used + static_cast<std::size_t>(body), sizeof buffer - 2);
    buffer[used] = '\n';
    buffer[used + 1] = '\0';
    Instance().m_Logger.Append(buffer);
}

void MxUtility::AddLoggerUser()
{
    // Held across the start and the stop of the writer, so that a user arriving during a stop
    // waits until the old thread has gone before starting a new one.
    m_UserLock->Enter();
    if (++m_UserCount == 1) {
        MxThreadSettings settings;
        settings.m_Priority = -2;
        m_Logger.Start(settings);
    }
    m_UserLock->Leave();
}

void MxUtility::ReleaseLoggerUser()
{
    m_UserLock->Enter();
    // A release without a matching user is ignored and the count never goes below 0.
    if (m_UserCount > 0 && --m_UserCount == 0)
        m_Logger.Stop();
    m_UserLock->Leave();
}

int MxUtility::LoggerUserCount() const
{
    m_UserLock->Enter();
    const int count = m_UserCount;
    m_UserLock->Leave();
    return count;
}

bool MxUtility::LoggerRunning() const
{
    m_UserLock->Enter();
    const bool running = m_Logger.IsRunning();
    m_UserLock->Leave();
    return running;
}

std::uint8_t MxUtility::Crc8(const std::uint8_t* data, std::int64_t length)
{
    if (length <= 0)
        return 0xFF;
    std::uint8_t crc = 0xFF;
    // The channel-status CRC of the ancillary parser, a block of at most 2^31 - 1 bytes at a time.
    while (length > 0) {
        const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(length, 0x7FFFFFFF));
        // Each block's result seeds the next, so the split does not change the CRC. An empty input
        // gives the seed, 0xFF.
        crc = MxCrc8(data, part, crc);
        data += part;
        length -= part;
    }
    return crc;
}

int MxUtility::GetNumPlanes(std::int32_t pixelFormat)
{
    // Any other value, even one outside the known formats, counts as a single plane.
    if (pixelFormat == 9 || pixelFormat == 10)
        return 3;
    if (pixelFormat >= 11 && pixelFormat <= 13)
        return 2;
    return 1;
}

std::int64_t MxUtility::AlignUp(std::int64_t value, std::int64_t alignment)
{
    if (alignment <= 0)
        return value;
    // The layout helper takes a 32-bit alignment, so a larger one is capped rather than truncated
    // to a wrong value.
    return MxBufLayout::AlignUp(value, static_cast<std::int32_t>(std::min<std::int64_t>(alignment, INT32_MAX)));
}

// Bytes of one line of one plane, rounded up to the alignment; 0 for an unknown format. The chroma
// flag matters only for formats 9 and 10.
std::int64_t MxUtility::GetLineNumBytes(std::int32_t pixelFormat, bool chromaPlane, std::int64_t numPixels,
                                        std::int64_t alignment)
{
    if (pixelFormat < 0 || pixelFormat > 16)
        return 0;
    std::int64_t bytes = 0;
    switch (pixelFormat) {
        case 1:
        case 3:
        // 20 bits per pixel, rounded up to whole bytes: 1920 pixels take 4800 bytes, 3 pixels take
        // 8.
        case 5: bytes = (numPixels * 20 + 7) / 8; break;
        case 2:
        case 6: bytes = numPixels * 4; break;
        case 7:
        case 11:
        case 13: bytes = numPixels; break;
        // An odd width rounds the chroma samples up: 5 pixels give 5 bytes of luma and 3 of
        // chroma.
        case 9: bytes = chromaPlane ? (numPixels + 1) / 2 : numPixels; break;
        case 10: bytes = chromaPlane ? 2 * ((numPixels + 1) / 2) : 2 * numPixels; break;
        case 14: bytes = numPixels * 3; break;
        case 15: bytes = 0; break;
        // Three samples share a 4-byte word, with two samples per pixel: 1280 pixels are 2560
        // samples, so 854 words or 3416 bytes.
        case 16: bytes = ((2 * numPixels + 2) / 3) * 4; break;
        default: bytes = 2 * numPixels; break;
    }
    return AlignUp(bytes, alignment);
}

std::int32_t MxUtility::GetTrDataFormat(std::int32_t pixelFormat)
{
    return MxBufLayout::GetRawWordBits(pixelFormat);
}

// The rate in hundredths of a hertz, so 5994 stands for 59.94; -1 outside 50 to 89. Standards
// within the range that no case lists get 2500.
std::int32_t MxUtility::GetVidStdRate(std::int32_t videoStandard)
{
    if (videoStandard < 50 || videoStandard > 89)
        return -1;
    switch (videoStandard) {
        case 50: case 51: case 56: case 57: case 85: return 5000;
        case 52: case 53: case 58: case 59: case 86: return 5994;
        case 54: case 55: case 60: case 61: case 87: return 6000;
        case 62: case 70: case 75: case 80: return 2398;
        case 63: case 71: case 76: case 81: return 2400;
        case 65: case 68: case 73: case 78: case 83: case 88: return 2997;
        case 66: case 69: case 74: case 79: case 84: return 3000;
        default: return 2500;
    }
}

MxUtility::Logger::Logger() : MxThread2("Mx Log Thread") {}

MxUtility::Logger::~Logger()
{
    // Stopping here still reaches this class's OnExit, which the base destructor would not run.
    Stop();
}

ZQAPI_RESULT MxUtility::Logger::OnInit(const MxThreadSettings&)
{
    m_Event = Xp::Instance().CreateEvent();
    if (m_Event == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    const ZQAPI_RESULT result = m_Event->Create(0);
    if (ZqFailed(result)) {
        delete m_Event;
        m_Event = nullptr;
        return result;
    }
    std::lock_guard lock(m_Mutex);
    // Set last, once the event exists, because Append signals the event whenever lines are
    // accepted.
    m_Accepting = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUtility::Logger::OnExit()
{
    {
        std::lock_guard lock(m_Mutex);
        // Refusing new lines under the mutex comes before the event is deleted, so no Append can
        // signal an event that is gone. Lines the writer has not taken are discarded.
        m_Accepting = false;
        m_Messages.clear();
    }
    if (m_Event != nullptr) {
        m_Event->Close();
        delete m_Event;
        m_Event = nullptr;
    }
    return ZQAPI_OK;
}

bool MxUtility::Logger::Append(const char* text)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Accepting)
        return false;
    m_Messages.emplace_back(text);
    m_Event->Set();
    return true;
}

void MxUtility::Logger::RunOnce()
{
    if (m_Event->WaitTimeout(100) != ZQAPI_OK)
        return;
    {
        std::lock_guard lock(m_Mutex);
        // The swap keeps the mutex only briefly, so callers that log do not wait for the output of
        // earlier lines.
        m_Batch.swap(m_Messages);
    }
    for (const std::string& text : m_Batch)
        Xp::Instance().LogOutput(text.c_str());
    m_Batch.clear();
}

void MxProfile::Block::Add(std::int64_t value)
{
    const auto unsignedValue = static_cast<std::uint64_t>(value);
    m_Sum += unsignedValue;
    m_Max = std::max(m_Max, unsignedValue);
    m_Min = std::min(m_Min, unsignedValue);
    // The backlog grows by what a sample takes beyond the period and never falls below one period.
    // With a period of 40000 and a backlog of 40000, a sample of 50000 gives 49998; a following
    // 30000 would give 39996 and is raised to 40000.
    m_Backlog = std::max(m_FramePeriod, m_Backlog + value - m_FramePeriod - 2);
    m_MaxBacklog = std::max(m_MaxBacklog, m_Backlog);
    ++m_Count;
}

void MxProfile::Reset()
{
    Block* blocks[] = {&m_WarmUpTotal, &m_Total, &m_WarmUpBusy, &m_Busy};
    for (Block* block : blocks) {
        // Clearing a block would also wipe its period, which belongs to the standard and must
        // survive a reset.
        const std::int64_t period = block->m_FramePeriod;
        *block = Block{};
        block->m_FramePeriod = period;
    }
    m_IdleSeen = false;
    m_StartTime = 0;
    m_IdleStartTime = 0;
    m_IdleTime = 0;
    m_InIdle = false;
    m_LastBusyTime = 0;
}

void MxProfile::SetFramePeriod(std::int64_t numerator, std::int64_t denominator)
{
    // A numerator of 0 or less clears the counters but keeps the previous period.
    Reset();
    if (numerator <= 0)
        return;
    // Frame period in microseconds, rounded down: 25/1 gives 40000 and 30000/1001 gives 33366.
    const std::int64_t period = denominator * 1000000 / numerator;
    for (Block* block : {&m_WarmUpTotal, &m_Total, &m_WarmUpBusy, &m_Busy})
        block->m_FramePeriod = period;
}

std::int64_t MxProfile::AddSample(std::int64_t elapsed, std::int64_t idle)
{
    const std::int64_t busy = elapsed - idle;
    m_LastBusyTime = busy;
    // The first samples go to blocks of their own, so that start-up does not distort the steady
    // figures.
    if (m_WarmUpTotal.m_Count < kWarmUpSamples) {
        m_WarmUpTotal.Add(elapsed);
        m_WarmUpBusy.Add(busy);
    } else {
        m_Total.Add(elapsed);
        m_Busy.Add(busy);
    }
    return busy;
}

void MxProfile::Begin(std::int64_t now)
{
    m_InIdle = false;
    m_StartTime = now;
    m_IdleTime = 0;
}

void MxProfile::IdleBegin(std::int64_t now)
{
    m_IdleStartTime = now;
    m_InIdle = true;
}

// Without a matching IdleBegin this does nothing, so a repeated call cannot count a wait twice.
void MxProfile::IdleEnd(std::int64_t now)
{
    if (!m_InIdle)
        return;
    m_IdleTime += now - m_IdleStartTime;
    m_InIdle = false;
}

std::int64_t MxProfile::End(std::int64_t now)
{
    if (m_IdleTime != 0)
        m_IdleSeen = true;
    // Closes a wait still open. Begin at 1000, idle from 1200 to 1500 and End at 2000 give 1000
    // elapsed, 300 idle and 700 busy, and the busy time is returned.
    IdleEnd(now);
    return AddSample(now - m_StartTime, m_IdleTime);
}

}  // namespace Zqapi
