#include "Quillonview/foundation/ClockOffsetTracker.h"

#include <algorithm>

namespace {

constexpr std::int64_t kPrimaryHoldNs = 5999999999;   // other kinds wait this long after a kind-1 sample
constexpr std::int64_t kRecordLimitNs = 750000000;    // deviations beyond this are not recorded
constexpr std::int64_t kJumpNs = 1200000000;          // deviations from this on jump the offset
constexpr std::int64_t kBaseBoundNs = 200000000;      // window edge while the history is short
constexpr std::int64_t kSettledFloorNs = 100000000;   // window floor once six deviations are known
constexpr std::int32_t kSettledCount = 6;

// Two's-complement arithmetic without the undefined overflow of signed integers.
std::int64_t WrapSub(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t WrapMul(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// |a - b| without overflow.
std::uint64_t Distance(std::int64_t a, std::int64_t b) noexcept
{
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// spread × numerator / 10, truncated, then held within floor .. 750 ms. The spread is a
// difference of two 64-bit values and is taken as unsigned so it cannot overflow.
std::int64_t ScaledEdge(std::uint64_t spread, std::uint64_t numerator, std::int64_t floor) noexcept
{
    const unsigned __int128 scaled = static_cast<unsigned __int128>(spread) * numerator / 10;
    if (scaled >= static_cast<unsigned __int128>(kRecordLimitNs)) {
        return kRecordLimitNs;
    }
    return std::max(static_cast<std::int64_t>(scaled), floor);
}

}  // namespace

void ClockOffsetTracker::RecordDeviation(std::int64_t deviation)
{
    m_deviations[static_cast<std::size_t>(m_nextSlot % kHistorySize)] = deviation;
    // The counter only picks the slot; keep it from ever overflowing on a long run.
    m_nextSlot = (m_nextSlot + 1) % kHistorySize;
    if (m_deviationCount < kHistorySize) {
        ++m_deviationCount;
    }
}

void ClockOffsetTracker::UpdateBounds()
{
    m_upperBound = kBaseBoundNs;
    m_lowerBound = -kBaseBoundNs;
    if (m_deviationCount == 0) {
        return;
    }
    const auto valid = m_deviations.begin() + m_deviationCount;
    const auto [smallest, largest] = std::minmax_element(m_deviations.begin(), valid);
    const std::uint64_t spread = Distance(*largest, *smallest);
    const std::int64_t floor = m_deviationCount < kSettledCount ? kBaseBoundNs : kSettledFloorNs;
    m_upperBound = ScaledEdge(spread, 7, floor);
    m_lowerBound = -ScaledEdge(spread, 12, floor);
}

void ClockOffsetTracker::AddSample(std::uint8_t kind, std::int64_t mediaTime, std::int64_t arrival)
{
    m_jumped = false;
    if (kind == 1) {
        m_lastPrimaryArrival = arrival;
    } else if (Distance(arrival, m_lastPrimaryArrival) <= static_cast<std::uint64_t>(kPrimaryHoldNs)) {
        return;  // the primary source is still alive
    }
    if (kind != m_kind) {
        m_kind = kind;
        m_nextSlot = 0;
        m_deviationCount = 0;
        m_offset = 0;
    }

    m_lastMediaTime = mediaTime;
    const std::int64_t sampleOffset = WrapSub(arrival, WrapMul(mediaTime, 100));
    const std::int64_t deviation = WrapSub(sampleOffset, m_offset);

    if (m_deviationCount == 0) {
        // First sample of this kind: it defines the offset.
        RecordDeviation(deviation);
        ++m_adjustmentCount;
        m_offset = sampleOffset;
        m_lastJumpOffset = sampleOffset;
        m_adjusted = false;
        UpdateBounds();
        return;
    }
    if (m_lowerBound < deviation && deviation < m_upperBound) {
        RecordDeviation(deviation);
        return;
    }

    ++m_adjustmentCount;
    if (-kRecordLimitNs < deviation && deviation < kRecordLimitNs) {
        RecordDeviation(deviation);
        UpdateBounds();
    } else {
        UpdateBounds();
        if (deviation <= -kJumpNs || deviation >= kJumpNs) {
            m_offset = sampleOffset;
            m_lastJumpOffset = sampleOffset;
            m_adjusted = false;
            m_jumped = true;
            return;
        }
    }
    // Re-anchor so that this sample sits at nine tenths of the window edge on its side.
    const std::int64_t bound = deviation >= 1 ? m_upperBound : m_lowerBound;
    m_offset = WrapSub(sampleOffset, bound * 9 / 10);
    m_adjusted = true;
}

std::int64_t ClockOffsetTracker::ExpectedArrivalOffset() const noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(m_offset) + static_cast<std::uint64_t>(m_upperBound));
}
