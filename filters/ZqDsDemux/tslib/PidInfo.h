#pragma once
// What the TS information engine knows about one PID: the measured and announced facts
// (ZqPidInfo) and the working state behind them (PidInfoImpl), the PES collection buffer of a PID
// and the analysis of a collected PES packet into an elementary-stream description.

#include "filters/ZqDsDemux/tslib/BitReader.h"
#include "filters/ZqDsDemux/tslib/StreamInfo.h"
#include "filters/ZqDsDemux/tslib/ZqTp.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace ZqapiTs {

// A running sum over the last `capacity` values.
class MovingSum {
public:
    explicit MovingSum(std::int32_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}
    void Push(std::int32_t value)
    {
        if (static_cast<std::int32_t>(m_values.size()) >= m_capacity) {
            m_sum -= m_values.front();
            m_values.pop_front();
        }
        m_values.push_back(value);
        m_sum += value;
    }
    std::int64_t Sum() const noexcept { return m_sum; }
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_values.size()); }
    std::int32_t Capacity() const noexcept { return m_capacity; }
    bool Full() const noexcept { return Count() >= m_capacity; }
    const std::deque<std::int64_t>& Values() const noexcept { return m_values; }

private:
    std::int32_t m_capacity;
    std::int64_t m_sum = 0;
    std::deque<std::int64_t> m_values;
};

// Counts per interval, a window of interval counts and a window of window sums.
struct RateCounter {
    RateCounter(std::int32_t first, std::int32_t second) : window(first), windows(second) {}
    // Closes the interval: its count goes into the window, and a full window's sum into the
    // window of sums.
    void Close()
    {
        window.Push(count);
        count = 0;
        if (window.Full()) {
            windows.Push(static_cast<std::int32_t>(window.Sum()));
        }
    }
    std::int32_t count = 0;
    MovingSum window;
    MovingSum windows;
};

struct PcrSample {
    std::int64_t arrival;
    std::int64_t pcr;
    std::uint64_t packetCount;
};

// One PID's PES bytes, collected from its start code on, up to a limit.
struct PesCollectBuffer {
    void Append(const std::uint8_t* bytes, std::int32_t count, std::int32_t limit);
    void Clear(bool release);

    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t capacity = 0;
    std::int32_t length = 0;
};

class TsInfoImpl;

class ZqPidInfo {
public:
    virtual ~ZqPidInfo() = default;

    std::int32_t pid = -1;
    // The stream_type from the PMT, or a class above 255 derived from descriptors.
    std::int32_t streamTypeClass = -1;
    std::int32_t bitRate = 0;
    std::int32_t minBitRate = -1;
    std::int32_t maxBitRate = -1;
    std::int32_t ccErrors = 0;
    std::int32_t scramblingControl = 0;
    bool ccInitialised = false;
    std::int32_t streamId = -1;
    double pcrPerSecond = -1.0;
    double pcrAccuracyMax = 0;
    double pcrAccuracyRms = 0;
    double pcrArrivalMax = 0;
    double pcrArrivalRms = 0;
    double pcrArrivalSpan = 0;
    std::int32_t pcrRate = -1;
    std::unique_ptr<AudioStreamInfo> audioInfo;
    std::unique_ptr<VideoStreamInfo> videoInfo;
    std::vector<std::uint16_t> mgtTableTypes;
    // Bit n set while a stored table of class n came on this PID; bit 5 EMM, bit 6 ECM.
    std::uint64_t tableClasses = 0;
};

class PidInfoImpl : public ZqPidInfo {
public:
    PidInfoImpl(std::int32_t intervalsPerWindow, std::int32_t windowsKept, std::int32_t pcrPeriodsKept)
        : packetCounter(intervalsPerWindow, windowsKept), pcrCounter(pcrPeriodsKept, 1)
    {
        layerTimes.fill(NoTime);
    }

    // Reads a collected PES packet: its stream_id, PTS presence and stream description.
    void AnalysePes(const PesCollectBuffer& buffer);
    // Merges a new description (ownership passes); a description of the other kind is dropped.
    void SetAudioInfo(std::unique_ptr<AudioStreamInfo> info);
    void SetVideoInfo(std::unique_ptr<VideoStreamInfo> info);
    // Records a PCR sample after the interval and discontinuity checks.
    void AddPcr(std::int64_t arrival, std::int64_t pcr, std::uint64_t packetCount, bool discontinuity, TsInfoImpl& engine);

    std::int32_t lastCc = -1;
    std::int32_t previousCc = -1;
    std::int32_t ecmRefCount = 0;
    std::int32_t emmRefCount = 0;
    // ISDB-T: last arrival in the null layer, layers A, B, C, as IIP, in another layer.
    std::array<std::int64_t, 6> layerTimes{};
    RateCounter packetCounter;
    std::multiset<std::int32_t> programs;
    std::int64_t lastPacketTime = NoTime;
    std::deque<PcrSample> pcrSamples;
    RateCounter pcrCounter;
    std::int32_t pcrPeriods = 0;
    std::int64_t lastPtsTime = NoTime;
    std::unique_ptr<VesParser> esParser;
};

}  // namespace ZqapiTs
