#pragma once
// A device's frame period measured from its own frame count, and a wait stretched with it: the
// transmit side measures it from the frames its transmitter reports sent, the receive side from
// the frame count its receive block shows.
//
// The period is the time from the first count of a run to the latest, over the frames the device
// counted between them: the count goes on while the host looks away, so a late look costs at most
// one period of error, spread over the whole run. A count that stands or goes back (a count seen
// twice, the numbers of a new run) starts the run again there; the period measured so far stays
// until the new run shows one. Per frame: no allocation, no lock.

#include <cstdint>
#include <limits>

namespace Zqapi {

class ZqFramePeriod {
public:
    // The longest a stretched wait gets unless the user sets another (SetMaxTimeoutMs): a device
    // that stops is still noticed within it, and a stop ends the wait soon.
    static constexpr std::int32_t kMaxTimeoutMs = 1000;

    // What the first count after a start (Reset or Restart) is.
    enum class FirstCount {
        // A frame the device has just made (an event it raised): the run starts at it.
        Fresh,
        // A count read off the device, which may have stood for long before it was read: it tells
        // only that the device counts, the run starts at its first change.
        MayHaveStood,
    };

    explicit ZqFramePeriod(FirstCount first = FirstCount::Fresh) noexcept : m_First(first) {}

    // The shortest period a run may give (a run that shows less began with a late look of the
    // host); 0 for none. Takes effect with the next count.
    void SetFloorUs(std::int64_t us) noexcept { m_FloorUs = us; }
    // The longest a stretched wait gets (kMaxTimeoutMs unless set).
    void SetMaxTimeoutMs(std::int32_t ms) noexcept { m_MaxTimeoutMs = ms; }
    // A new start that knows nothing: no count seen, no period.
    void Reset() noexcept
    {
        Restart();
        m_PeriodUs = 0;
    }
    // A new start of the same device: no count seen yet, the period measured so far kept.
    void Restart() noexcept
    {
        m_Seen = false;
        m_FirstUs = kUnknown;
    }
    // A new run of frame numbers within a start (a restart of the output): the next count is the
    // first of the run; what was seen and the period stay.
    void NewRun() noexcept { m_FirstUs = kUnknown; }
    // Forgets the period measured (the standard changed); the counts seen stay.
    void ForgetPeriod() noexcept { m_PeriodUs = 0; }

    // The device's count `count`, seen at `nowUs` (steady microseconds).
    void OnCount(std::int64_t count, std::int64_t nowUs) noexcept;

    // A count seen since the start.
    bool Seen() const noexcept { return m_Seen; }
    // The measured period in microseconds, 0 while unknown.
    std::int64_t PeriodUs() const noexcept { return m_PeriodUs; }
    // `timeoutMs` stretched by the measured period over `nominalNs` (the standard's period), never
    // shorter than `timeoutMs`, at most the longest wait (a longer `timeoutMs` stays as it is). After
    // a count of the start and while no period is known, the longest: the device's next frame
    // comes within its own period, whatever the standard's. Without a standard's period, and for
    // a `timeoutMs` of 0 or less, `timeoutMs`.
    std::int32_t Stretch(std::int32_t timeoutMs, std::int64_t nominalNs) const noexcept;

private:
    static constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::min();

    FirstCount m_First;
    bool m_Seen = false;
    std::int64_t m_FirstUs = kUnknown;  // the run's first count and when it was seen
    std::int64_t m_FirstCount = 0;
    std::int64_t m_PeriodUs = 0;
    std::int64_t m_FloorUs = 0;
    std::int32_t m_MaxTimeoutMs = kMaxTimeoutMs;
};

}  // namespace Zqapi
