#include "Quillonview/tsanalysis/RawSection.h"

#include "Quillonview/tsanalysis/Crc32Mpeg2.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Construction and copies

RawSection::RawSection() = default;

RawSection::RawSection(std::int32_t tableId)
    : m_tableId(tableId), m_data(new std::uint8_t[kInitialCapacity]), m_capacity(kInitialCapacity)
{
}

RawSection::RawSection(const RawSection& other)
    : m_tableId(other.m_tableId),
      m_data(other.m_capacity != 0 ? new std::uint8_t[other.m_capacity] : nullptr),
      m_capacity(other.m_capacity),
      m_length(other.m_length),
      m_expectedLength(other.m_expectedLength),
      m_state(other.m_state)
{
    if (m_length > 0) {
        std::memcpy(m_data.get(), other.m_data.get(), static_cast<std::size_t>(m_length));
    }
}

RawSection& RawSection::operator=(const RawSection& other)
{
    if (this == &other) {
        return *this;
    }
    // A buffer large enough is reused: stored sections are refreshed by copies.
    if (m_capacity < other.m_length || (m_capacity == 0 && other.m_capacity != 0)) {
        m_data.reset(new std::uint8_t[other.m_capacity]);
        m_capacity = other.m_capacity;
    }
    m_tableId = other.m_tableId;
    m_length = other.m_length;
    m_expectedLength = other.m_expectedLength;
    m_state = other.m_state;
    if (m_length > 0) {
        std::memcpy(m_data.get(), other.m_data.get(), static_cast<std::size_t>(m_length));
    }
    return *this;
}

void RawSection::Reset()
{
    if (m_capacity < kInitialCapacity) {
        m_data.reset(new std::uint8_t[kInitialCapacity]);
        m_capacity = kInitialCapacity;
    }
    m_length = 0;
    m_expectedLength = 0;
    m_state = SectionState::Empty;
}

// ---------------------------------------------------------------------------------------------
// Appending

void RawSection::Reserve(std::int32_t count, std::int32_t headerBytes)
{
    const std::int32_t needed = m_length + count;
    if (needed <= m_capacity) {
        return;
    }
    std::int32_t size = needed;
    if (m_length >= headerBytes && m_expectedLength != 0) {
        size = std::max(m_expectedLength, needed);
    }
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
    if (m_length > 0) {
        std::memcpy(grown.get(), m_data.get(), static_cast<std::size_t>(m_length));
    }
    m_data = std::move(grown);
    m_capacity = size;
}

SectionState RawSection::Append(const std::uint8_t* bytes, std::int32_t count)
{
    if (count < 0) {
        count = 0;
    }
    if (m_length + count > kMaxLength) {
        m_state = SectionState::TooLong;
        return m_state;
    }
    Reserve(count, 3);
    if (count > 0) {
        std::memcpy(m_data.get() + m_length, bytes, static_cast<std::size_t>(count));
    }
    m_length += count;
    if (m_length >= 1 && m_data[0] != m_tableId) {
        m_state = SectionState::WrongTableId;
        return m_state;
    }
    if (m_length >= 3 && m_expectedLength == 0) {
        m_expectedLength = (((m_data[1] & 0x0F) << 8) | m_data[2]) + 3;
    }
    if (m_expectedLength != 0 && m_length >= m_expectedLength) {
        m_length = m_expectedLength;
        m_state = SectionState::Complete;
    } else {
        m_state = SectionState::Incomplete;
    }
    return m_state;
}

SectionState RawMipSection::Append(const std::uint8_t* bytes, std::int32_t count)
{
    if (count < 0) {
        count = 0;
    }
    if (m_length + count > kMaxLength) {
        m_state = SectionState::TooLong;
        return m_state;
    }
    Reserve(count, 6);
    if (count > 0) {
        std::memcpy(m_data.get() + m_length, bytes, static_cast<std::size_t>(count));
    }
    m_length += count;
    if (m_length >= 6 && m_expectedLength == 0) {
        m_expectedLength = m_data[5] + 6;
    }
    if (m_expectedLength != 0 && m_length >= m_expectedLength) {
        m_length = m_expectedLength;
        m_state = SectionState::Complete;
    } else {
        m_state = SectionState::Incomplete;
    }
    return m_state;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool RawSection::IsCrcValid() const
{
    return m_state == SectionState::Complete && Crc32Mpeg2(m_data.get(), static_cast<std::size_t>(m_length)) == 0;
}

std::int32_t RawSection::GetSectionNumber() const
{
    if (m_state != SectionState::Complete) {
        return -1;
    }
    if (m_length < 2 || (m_data[1] & 0x80) == 0) {
        return 0;
    }
    return m_length > 6 ? m_data[6] : -1;
}

void ReverseTeletextBits(std::uint8_t* bytes)
{
    for (int i = 0; i < 42; ++i) {
        std::uint8_t b = bytes[i];
        b = static_cast<std::uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
        b = static_cast<std::uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
        b = static_cast<std::uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
        bytes[i] = b;
    }
}
