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
    MediaSample u;
    u.data.assign(bytes, std::uint8_t(dts));
    u.decodingTime = dts;
    u.presentationTime = pts;
    u.timeStamp = CreateAvTimeStamp(callbacks, type);
    u.timeStamp->dts = dts;
    u.timeStamp->pts = pts;
    u.timeStamp->mediaTime = mediaTime;
    return u;
}

}  // namespace OttTest
