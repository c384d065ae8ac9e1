/*
 * Joins the payloads of successive packets into one PES at a time, in memory that grows on demand.
 * Append decides from the unit-start flag and the state whether a payload opens, continues or
 * closes a PES, and Store copies the bytes. Two totals run side by side: m_length counts what was
 * taken, m_stored what lies in memory. After a PES is complete the caller reads it, calls Reset
 * and offers the closing packet again.
 */
#include "Quillonview/tsanalysis/PesBuffer.h"

#include <algorithm>
#include <cstring>

PesBuffer::PesBuffer() : m_data(new std::uint8_t[kInitialCapacity]), m_capacity(kInitialCapacity) {}

std::int32_t PesBuffer::Append(const Tp& packet, bool& notConsumed)
{
    notConsumed = false;
    if (packet.HasAfOverflow()) {
        return 0;
    }
    const std::uint8_t* payload = packet.GetPayload();
    const std::size_t size = packet.GetPayloadSize();
    // Tested before the state, so a start packet with a wrong prefix leaves a PES in progress
    // open.
    if (packet.GetPusi() && (size < 3 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)) {
        return kNoPesStart;
    }
    if (m_state == State::Complete) {
        return kNotTaken;
    }
    if (packet.GetPusi()) {
        if (m_state == State::Collecting) {
            m_state = State::Complete;
            notConsumed = true;
            return 0;
        }
        // Opening a PES also lifts an earlier KeepOnly, which therefore has to be set after this
        // packet was taken.
        m_length = 0;
        m_stored = 0;
        m_keep = kAll;
        if (!Store(payload, size)) {
            return kLimitPassed;
        }
        m_state = State::Collecting;
        return 0;
    }
    if (m_state != State::Collecting) {
        return kNoPesStart;
    }
    if (m_stored >= m_keep) {
        // Counted only.
        if (m_length + size > kMaxCapacity) {
            return kLimitPassed;
        }
        m_length += size;
        return 0;
    }
    return Store(payload, size) ? 0 : kLimitPassed;
}

bool PesBuffer::Store(const std::uint8_t* bytes, std::size_t count)
{
    // The PES stops growing at the limit whether its bytes are stored or only counted.
    const std::size_t needed = m_length + count;
    if (needed > kMaxCapacity) {
        return false;
    }
    // With m_keep 100, m_stored 90 and count 184, 10 bytes are copied while m_length grows by 184.
    const std::size_t kept = m_stored < m_keep ? std::min(count, m_keep - m_stored) : 0;
    const std::size_t stored = m_stored + kept;
    if (stored > m_capacity) {
        std::size_t capacity = m_capacity;
        while (capacity < stored) {
            capacity += kGrowStep;
        }
        // Steps from 32 KiB land exactly on the limit; a capacity set by Resize may step over it.
        if (capacity > kMaxCapacity) {
            return false;
        }
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity]);
        if (m_stored != 0) {
            std::memcpy(data.get(), m_data.get(), m_stored);
        }
        m_data = std::move(data);
        m_capacity = capacity;
    }
    if (kept != 0) {
        std::memcpy(m_data.get() + m_stored, bytes, kept);
    }
    m_stored = stored;
    m_length = needed;
    return true;
}

void PesBuffer::Reset()
{
    // A capacity that Resize made smaller is brought back to the initial size too.
    if (m_capacity != kInitialCapacity) {
        m_data.reset(new std::uint8_t[kInitialCapacity]);
        m_capacity = kInitialCapacity;
    }
    m_length = 0;
    m_stored = 0;
    m_keep = kAll;
    m_state = State::Empty;
}

void PesBuffer::Resize(std::size_t capacity)
{
    if (capacity == m_capacity) {
        return;
    }
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity]);
    const std::size_t kept = std::min(capacity, m_stored);
    if (kept != 0) {
        std::memcpy(data.get(), m_data.get(), kept);
    }
    m_data = std::move(data);
    m_capacity = capacity;
    // A PES kept whole is cut to what fits; one only counted past its first bytes keeps its count.
    if (m_keep == kAll) {
        m_length = kept;
    }
    m_stored = kept;
}
