#pragma once
// Services every part of the matrix engine uses: the matrix log with its writer thread, the
// CRC-8 of audio channel-status blocks, layout answers for the matrix pixel formats, the frame
// rates of the video standards, the microsecond clock, and the timing counters of the stages and
// callback phases that the profiling reports print.

#include "Zqapi/matrix/process/MxThread2.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Zqapi {

// Microseconds of a monotonic clock.
std::int64_t MxGetTimeUs();

class MxUtility {
public:
    // The matrix log's levels.
    static constexpr int kLevelError = 1;
    static constexpr int kLevelWarning = 2;
    static constexpr int kLevelInfo = 3;
    static constexpr int kLevelTrace = 4;

    static MxUtility& Instance();

    // Writes "<file>(<line>): [<ms> ms] <text>" to the operating-system layer's log through the
    // writer thread when level <= enabledLevel and the writer runs; otherwise nothing is formatted.
    // The engine passes enabled level 0 everywhere: its messages are written only where a
    // developer raises it. A line is cut to 1023 characters, newline included.
    static void Log(int enabledLevel, int level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // The writer thread runs while a user exists: the first user starts it (priority -2, any
    // CPU), the last one's release stops it.
    void AddLoggerUser();
    void ReleaseLoggerUser();
    int LoggerUserCount() const;
    bool LoggerRunning() const;

    // CRC-8 with polynomial 0x1D, most significant bit first, starting at 0xFF and without a
    // final inversion; 0xFF for a length of 0 or less.
    static std::uint8_t Crc8(const std::uint8_t* data, std::int64_t length);

    // Planes of a matrix pixel format: 3 for formats 9 and 10, 2 for 11 to 13, else 1.
    static int GetNumPlanes(std::int32_t pixelFormat);
    // The smallest multiple of the alignment not below the value; the value for alignment -1.
    static std::int64_t AlignUp(std::int64_t value, std::int64_t alignment);
    // Bytes of one line of one plane, aligned; 0 for a format outside 0 to 16.
    static std::int64_t GetLineNumBytes(std::int32_t pixelFormat, bool chromaPlane, std::int64_t numPixels,
                                        std::int64_t alignment);
    // The frame-buffer transfer format (32, 64, 128 or 256) that carries formats 0 to 8; 32 for
    // any other.
    static std::int32_t GetTrDataFormat(std::int32_t pixelFormat);
    // Frame rate of a video standard in hundredths of a hertz; -1 outside the codes 50 to 89.
    static std::int32_t GetVidStdRate(std::int32_t videoStandard);

    // The log writer: takes the queued lines in batches and hands them to the operating-system
    // layer's log.
    class Logger : public MxThread2 {
    public:
        Logger();
        ~Logger() override;
        // False when the writer is not running (the line is dropped).
        bool Append(const char* text);

    protected:
        ZQAPI_RESULT OnInit(const MxThreadSettings& settings) override;
        ZQAPI_RESULT OnExit() override;
        void RunOnce() override;

    private:
        // Guards the list and whether lines are taken; the event exists while the writer runs.
        std::mutex m_Mutex;
        bool m_Accepting = false;
        IXpEvent* m_Event = nullptr;
        std::vector<std::string> m_Messages;
        std::vector<std::string> m_Batch;
    };

private:
    MxUtility();
    ~MxUtility();

    Logger m_Logger;
    int m_UserCount = 0;
    IXpCritSec* m_UserLock = nullptr;
};

// Timing counters of one stage or callback phase, in microseconds. The first 100 samples are
// warm-up and kept apart; each block also follows a backlog: how far the work runs behind its
// frame period.
class MxProfile {
public:
    struct Block {
        std::uint64_t m_Sum = 0;
        std::uint64_t m_Max = 0;
        std::uint64_t m_Min = ~std::uint64_t{0};  // none yet
        std::uint64_t m_Count = 0;
        std::int64_t m_FramePeriod = 20000;
        std::int64_t m_Backlog = 0;
        std::int64_t m_MaxBacklog = 0;

        void Add(std::int64_t value);
    };

    static constexpr std::uint64_t kWarmUpSamples = 100;

    MxProfile() = default;
    virtual ~MxProfile() = default;

    // Every counter back to its start, the frame periods kept.
    void Reset();
    // Reset, then the frame period of every block: denominator x 1,000,000 / numerator.
    void SetFramePeriod(std::int64_t numerator, std::int64_t denominator);
    // Accounts one interval and returns its busy time (elapsed - idle).
    std::int64_t AddSample(std::int64_t elapsed, std::int64_t idle);

    // Measuring an interval on the owning thread: Begin, then IdleBegin/IdleEnd around each wait,
    // then End, which adds the sample.
    void Begin(std::int64_t now);
    void IdleBegin(std::int64_t now);
    void IdleEnd(std::int64_t now);
    std::int64_t End(std::int64_t now);

    Block m_WarmUpTotal;
    Block m_Total;
    Block m_WarmUpBusy;
    Block m_Busy;
    bool m_IdleSeen = false;
    std::int64_t m_StartTime = 0;
    std::int64_t m_IdleStartTime = 0;
    std::int64_t m_IdleTime = 0;
    bool m_InIdle = false;
    std::int64_t m_LastBusyTime = 0;
};

}  // namespace Zqapi
