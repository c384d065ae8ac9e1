#include "Quillonview/inputs/InversionSearch.h"

#include <algorithm>

void InversionSearch::Flip(uint64_t nowMs, uint64_t holdMs)
{
    m_inverted = !m_inverted;
    m_previousAt = m_setAt;
    m_setAt = nowMs;
    m_tried = true;
    m_holdMs = holdMs;
}

InversionSearch::Step InversionSearch::Poll(uint64_t nowMs, bool locked)
{
    Step step;
    if (locked) {
        if (!m_searching) {
            step.locked = true;
            return step;
        }
        // Only one inversion since the search started: the lock is that one's.
        if (!m_tried) {
            m_searching = false;
            step.locked = true;
            return step;
        }
        if (!m_judging) {
            // Reached with the previous inversion, the lock took at most nowMs - m_previousAt;
            // the samples of the inversion now set are demodulated that long after it was set.
            m_judging = true;
            m_lockSeenAt = nowMs;
            m_judgedAt = m_setAt + (nowMs - m_previousAt) + kDwellMs;
        }
        if (nowMs < m_judgedAt)
            return step;
        m_judging = false;
        m_searching = false;
        step.locked = true;
        return step;
    }
    if (m_judging) {
        // The lock left with the samples of the inversion now set: it was the previous one's.
        // That one is set again and kept as long as it took to lock, twice over.
        m_judging = false;
        const uint64_t took = m_lockSeenAt - m_previousAt;
        Flip(nowMs, std::clamp<uint64_t>(2 * took, kDwellMs, kMaxHoldMs));
        step.set = true;
        return step;
    }
    if (!m_searching) {
        m_searching = true;
        m_tried = false;
        m_setAt = nowMs;
        m_holdMs = kDwellMs;
        return step;
    }
    if (nowMs - m_setAt > m_holdMs) {
        Flip(nowMs, kDwellMs);
        step.set = true;
    }
    return step;
}
