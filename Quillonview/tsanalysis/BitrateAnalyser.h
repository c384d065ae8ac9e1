#pragma once

#include "Quillonview/tsanalysis/CyclicList.h"
#include "Quillonview/tsanalysis/Pid.h"
#include "Quillonview/tsanalysis/PidBitmap.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <array>
#include <cstdint>
#include <memory>

// Rate bookkeeping of one PID.
class PidBitrateStats {
public:
    void Reset();

    // Packets of this PID in the current slice.
    std::uint32_t packets = 0;
    // Slice rates in the gate window, oldest first, and their sum.
    std::uint64_t windowSum = 0;
    CyclicList<std::uint32_t> window;
    // Gate averages in the history, oldest first, and their sum.
    std::uint64_t historySum = 0;
    CyclicList<std::uint32_t> history;
    std::uint32_t peakMaximum = 0;
    std::uint32_t peakMinimum = 2147483647u;
};

// Measures every PID's bit rate on stream time: the transport rate is split among the PIDs by
// their share of the packets in each slice; slice rates are averaged over a gate, and the gate
// averages kept over a history from which the extremes are taken.
class BitrateAnalyser {
public:
    static constexpr std::size_t kPidCount = 8192;
    static constexpr std::uint32_t kDefaultGateMs = 1000;
    static constexpr std::uint32_t kDefaultSliceMs = 100;
    static constexpr std::int64_t kHistoryMs = 10000;

    BitrateAnalyser();
    BitrateAnalyser(const BitrateAnalyser&) = delete;
    BitrateAnalyser& operator=(const BitrateAnalyser&) = delete;
    virtual ~BitrateAnalyser() = default;

    // All PIDs forgotten; a new slice begins at `now`.
    void Reset(TsRefTime now);
    // A bit-rate profile: nothing happens when gate and slice are the current ones, else a reset.
    void ApplySettings(std::uint32_t gateMs, std::uint32_t sliceMs, TsRefTime now);

    // Per packet: two increments.
    void CountPacket(std::uint32_t pid)
    {
        ++m_stats[pid & 0x1FFF].packets;
        SetPid(m_counted, pid);
        ++m_slicePackets;
    }
    // Closes the current slice at the transport rate normalised to 188-byte packets.
    void Tick(std::uint32_t rate188);
    // The caller opens the next slice after Tick.
    void StartSlice(TsRefTime now)
    {
        m_slicePackets = 0;
        m_sliceStart = now;
    }
    // Writes the PID's rates and share into its record (every 250 ms); returns true.
    bool UpdatePid(Pid& record);

    std::uint32_t GetGateMs() const { return m_gateMs; }
    std::uint32_t GetSliceMs() const { return m_sliceMs; }
    std::uint32_t GetSlicePackets() const { return m_slicePackets; }
    TsRefTime GetSliceStart() const { return m_sliceStart; }
    // Slice rates per gate average, and gate averages kept in the history.
    std::uint32_t GetGateCount() const { return m_gateCount; }
    std::uint32_t GetHistoryCount() const { return m_historyCount; }
    const PidBitrateStats& GetStats(std::uint32_t pid) const { return m_stats[pid & 0x1FFF]; }

private:
    void DeriveCounts();

    std::unique_ptr<PidBitrateStats[]> m_statsStorage;
    PidBitrateStats* m_stats;
    // The PIDs counted since the reset: the only ones a slice can touch.
    PidBitmap m_counted = {};
    std::uint32_t m_gateMs = kDefaultGateMs;
    std::uint32_t m_sliceMs = kDefaultSliceMs;
    std::int64_t m_historyMs = kHistoryMs;
    std::uint32_t m_gateCount = 0;
    std::uint32_t m_historyCount = 0;
    std::uint32_t m_slicePackets = 0;
    TsRefTime m_sliceStart;
    // The rate of the latest slice, for the shares.
    std::uint32_t m_rate188 = 0;
};
