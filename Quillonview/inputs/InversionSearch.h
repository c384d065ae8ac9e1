#pragma once
// The spectral-inversion search of a receiver that cannot find the inversion itself: while it
// has no lock it is given the other inversion now and then, until it locks.
//
// A receiver needs time to lock after an inversion was set (samples already on their way, the
// demodulator's own acquisition), and that time may be longer than the search waits between
// tries: a lock seen soon after a try may have been reached with the inversion before it. Such a
// lock is judged before it counts: the inversion now set is kept until the receiver has had as
// long to demodulate it as the lock could have taken with the previous one (plus a dwell); a
// lock that lasts that long is this inversion's, one that is lost before was the previous
// inversion's, which is set again and kept long enough to lock once more.
//
// Plain: the caller polls it with the receiver's lock and the time, and sets the inversion it
// asks for.

#include <cstdint>

class InversionSearch {
public:
    // The least time each inversion is kept before the other is tried.
    static constexpr uint64_t kDwellMs = 500;
    // The longest an inversion is kept when the receiver showed it needs long to lock.
    static constexpr uint64_t kMaxHoldMs = 10000;

    struct Step {
        bool locked = false;   // the receiver's lock counts: it was reached with Inverted()
        bool set = false;      // the caller is to set Inverted() on the receiver now
    };

    // One poll at `nowMs` (a steady millisecond clock) with the receiver's lock.
    Step Poll(uint64_t nowMs, bool locked);
    // A new tuning (or another source): the tries before it say nothing about the next lock.
    void Restart() { m_searching = m_judging = false; }
    // Back to the first state: not inverted.
    void Clear() { *this = InversionSearch(); }

    // The inversion the search has set (or asks to set).
    bool Inverted() const { return m_inverted; }
    // A lock is being judged (seen, not yet counted).
    bool Judging() const { return m_judging; }

private:
    void Flip(uint64_t nowMs, uint64_t holdMs);

    bool m_inverted = false;
    bool m_searching = false;    // unlocked polls have been seen since the last lock or tuning
    bool m_tried = false;        // the search has set an inversion since it started
    uint64_t m_setAt = 0;        // when the inversion now set was set (or the search started)
    uint64_t m_previousAt = 0;   // when the inversion before it was set
    uint64_t m_holdMs = kDwellMs;
    bool m_judging = false;
    uint64_t m_lockSeenAt = 0;
    uint64_t m_judgedAt = 0;     // the lock counts when it still holds then
};
