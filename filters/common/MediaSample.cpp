/*
 * Builds a sample by taking over the unit's bytes and converting its three times from container
 * ticks to signed 100 ns units.
 */
#include "filters/common/MediaSample.h"

#include "Quillonview/foundation/Timescale.h"

#include <utility>

std::int64_t MediaTicksToHns(MediaTicks ticks)
{
    // The magnitude is converted, so rounding is symmetric about zero.
    const bool negative = ticks.value < 0;
    // Unsigned subtraction also gives the right magnitude for INT64_MIN, whose signed negation
    // would overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(ticks.value) : static_cast<std::uint64_t>(ticks.value);
    const std::uint64_t hns = TimescaleToHns(magnitude, ticks.timescale);
    // The cap keeps the cast and the negation in range, so INT64_MIN, the NoTime value, never
    // comes out.
    const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
    const std::int64_t bounded = static_cast<std::int64_t>(hns > limit ? limit : hns);
    return negative ? -bounded : bounded;
}

MediaSample::MediaSample(std::vector<std::uint8_t> data, MediaTicks decodeTime, MediaTicks presentationTime,
                         MediaTicks duration)
    : m_data(std::move(data)),
      m_decodeTime(MediaTicksToHns(decodeTime)),
      m_presentationTime(MediaTicksToHns(presentationTime)),
      m_duration(MediaTicksToHns(duration))
{
}
