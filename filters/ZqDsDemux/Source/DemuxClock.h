#pragma once
// The demultiplexer's reference clock: the base clock on the system's millisecond timer, with
// its private time starting 50 ms below zero when the filter is created. Since the base clock
// never returns a time below the last one (0 at first), the graph sees 0 for the first 50 ms and
// then the time since creation minus 50 ms. The stream's PCR is related to this clock through
// the filter's PCR offset; the clock itself is never steered.

#include "platform/media/ReferenceClock.h"

#include <cstdint>

namespace DsDemux {

class ReferenceClock : public CBaseReferenceClock {
public:
    // The millisecond timer the clock follows (tests drive it); null: the system's.
    using MillisecondSource = std::uint32_t (*)();

    ReferenceClock(IUnknown* outer, HRESULT* result, MillisecondSource timer = nullptr);
    ~ReferenceClock() override;

    REFERENCE_TIME GetPrivateTime() override;
    REFERENCE_TIME ZeroTime() const { return m_zeroTime; }

protected:
    std::uint32_t MillisecondTimer() override;

private:
    MillisecondSource m_timer;
    REFERENCE_TIME m_zeroTime = 0;
};

}  // namespace DsDemux
