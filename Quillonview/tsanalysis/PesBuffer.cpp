#include "Quillonview/tsanalysis/PesBuffer.h"

#include <algorithm>
#include <cstring>

PesBuffer::PesBuffer() : m_data(new std::uint8_t[kInitialCapacity]), m_capacity(kInitialCapacity) {}

bool PesBuffer::Append(const Tp& packet, bool& notConsumed)
{
    notConsumed = false;
    if (packet.HasAfOverflow()) {
        return false;
    }
    const std::uint8_t* payload = packet.GetPayload();
    const std::size_t size = packet.GetPayloadSize();
    if (packet.GetPusi()) {
        if (size < 3 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) {
            return false;
        }
        if (m_state == State::Collecting) {
            m_state = State::Complete;
            notConsumed = true;
            return false;
        }
        if (m_state == State::Complete) {
            notConsumed = true;
            return false;
        }
        m_length = 0;
        m_stored = 0;
        m_keep = kAll;
        if (!Store(payload, size)) {
            return false;
        }
        m_state = State::Collecting;
        return true;
    }
    if (m_state != State::Collecting) {
        return false;
    }
    if (m_stored >= m_keep) {
        // Counted only.
        if (m_length + size > kMaxCapacity) {
            return false;
        }
        m_length += size;
        return true;
    }
    return Store(payload, size);
}

bool PesBuffer::Store(const std::uint8_t* bytes, std::size_t count)
{
    // The PES stops growing at the limit whether its bytes are stored or only counted.
    const std::size_t needed = m_length + count;
    if (needed > kMaxCapacity) {
        return false;
    }
    const std::size_t kept = m_stored < m_keep ? std::min(count, m_keep - m_stored) : 0;
    const std::size_t stored = m_stored + kept;
    if (stored > m_capacity) {
        std::size_t capacity = m_capacity;
        while (capacity < stored) {
            capacity += kGrowStep;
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
    if (m_capacity != kInitialCapacity) {
        m_data.reset(new std::uint8_t[kInitialCapacity]);
        m_capacity = kInitialCapacity;
    }
    m_length = 0;
    m_stored = 0;
    m_keep = kAll;
    m_state = State::Empty;
}
