#pragma once
// Follows the offset between a media clock carried in a stream (time stamps in 100-ns units) and
// the receiving clock (arrival times in ns). The offset is smoothed with an acceptance window that
// adapts to the spread of recent samples: samples inside it leave the offset alone, samples outside
// it re-anchor the offset so that they sit at nine tenths of the window edge, and samples far off
// (1.2 s or more) make it jump.
//
// Samples come in kinds chosen by the caller for the time source that produced them. Kind 1 has
// priority: while kind-1 samples keep arriving (within 6 s), samples of other kinds are ignored.
// A change of kind restarts the history.
//
// All arithmetic on the offsets wraps instead of overflowing: the time stamps come from the stream
// and may be anything.

#include <array>
#include <cstdint>

class ClockOffsetTracker {
public:
    static constexpr std::int32_t kHistorySize = 30;

    // Feeds one sample: kind, media time in 100-ns units, arrival time in ns.
    void AddSample(std::uint8_t kind, std::int64_t mediaTime, std::int64_t arrival);

    // The offset by which a sample of the current batch is expected to have arrived: the base
    // offset plus the window's upper edge (ns).
    std::int64_t ExpectedArrivalOffset() const noexcept;

    std::uint8_t Kind() const noexcept { return m_kind; }
    std::int64_t LastPrimaryArrival() const noexcept { return m_lastPrimaryArrival; }
    // Arrival time minus media time (ns).
    std::int64_t Offset() const noexcept { return m_offset; }
    // Samples that started, re-anchored or jumped the offset.
    std::int32_t AdjustmentCount() const noexcept { return m_adjustmentCount; }
    // Edges of the acceptance window, relative to Offset() (ns).
    std::int64_t UpperBound() const noexcept { return m_upperBound; }
    std::int64_t LowerBound() const noexcept { return m_lowerBound; }
    // Media time of the last accepted sample (100-ns units).
    std::int64_t LastMediaTime() const noexcept { return m_lastMediaTime; }
    // Recent deviations from the offset; entries 0 .. DeviationCount()-1 are valid.
    const std::array<std::int64_t, kHistorySize>& Deviations() const noexcept { return m_deviations; }
    std::int32_t DeviationCount() const noexcept { return m_deviationCount; }
    // True after a re-anchoring, false after a start or a jump.
    bool Adjusted() const noexcept { return m_adjusted; }
    // True only when the last call jumped the offset.
    bool Jumped() const noexcept { return m_jumped; }
    // The sample offset taken at the last start or jump.
    std::int64_t LastJumpOffset() const noexcept { return m_lastJumpOffset; }

private:
    // Recomputes the window from the recorded deviations.
    void UpdateBounds();
    void RecordDeviation(std::int64_t deviation);

    std::uint8_t m_kind = 0;
    std::int64_t m_lastPrimaryArrival = 0;
    std::int64_t m_offset = 0;
    std::int32_t m_adjustmentCount = 0;
    std::int64_t m_upperBound = 250000000;
    std::int64_t m_lowerBound = -250000000;
    std::int64_t m_lastMediaTime = 0;
    std::array<std::int64_t, kHistorySize> m_deviations{};
    std::int32_t m_nextSlot = 0;  // write counter; the slot written is the counter modulo 30
    std::int32_t m_deviationCount = 0;
    bool m_adjusted = false;
    bool m_jumped = false;
    std::int64_t m_lastJumpOffset = 0;
};
