#pragma once
// Helpers of the OTT filter's tests: a steady clock the test moves, and units made as the
// program's OTT engine makes them.

#include "filters/ZqOttFilter/ZqOttFilter.h"

#include <atomic>

namespace OttTest {

// Starts far from zero, as a machine's steady clock does.
class ManualClock final : public OttClock {
public:
    std::int64_t SteadyNanoseconds() const override { return m_now; }
    void Advance(std::int64_t ns) { m_now += ns; }
    std::int64_t Now() const { return m_now; }

private:
    std::atomic<std::int64_t> m_now{1000000000000};
};

// A unit of `bytes` bytes with decoding and presentation times in 100 ns, planned to be decoded
// at `mediaTime` on the steady clock (ns).
inline MediaSample Unit(std::int64_t dts, std::int64_t pts, std::int64_t mediaTime, std::size_t bytes = 100,
                        AvTimeStamp::TMediaType type = AvTimeStamp::MediaVideo,
                        AvTimeStampManagerCallbacks* callbacks = nullptr)
{
    MediaSample u(std::vector<std::uint8_t>(bytes, std::uint8_t(dts)), {dts, 10000000}, {pts, 10000000}, {0, 10000000});
    u.m_timeStamp = CreateAvTimeStamp(callbacks, type);
    u.m_timeStamp->dts = dts;
    u.m_timeStamp->pts = pts;
    u.m_timeStamp->mediaTime = mediaTime;
    return u;
}

}  // namespace OttTest
