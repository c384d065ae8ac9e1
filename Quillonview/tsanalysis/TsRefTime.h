#pragma once

#include <cstdint>
#include <type_traits>

// A time on the stream's own axis, in nanoseconds. The analysis advances it with the bytes it
// processes at the transport rate, so every packet, PCR and table arrival is placed in stream time,
// independent of how fast the input is read.
class TsRefTime {
public:
    TsRefTime() = default;
    explicit TsRefTime(std::int64_t ns) : m_ns(ns) {}

    std::int64_t GetNs() const { return m_ns; }
    void SetNs(std::int64_t ns) { m_ns = ns; }

    std::int64_t operator-(const TsRefTime& other) const { return m_ns - other.m_ns; }
    bool operator==(const TsRefTime& other) const { return m_ns == other.m_ns; }
    bool operator<(const TsRefTime& other) const { return m_ns < other.m_ns; }

private:
    std::int64_t m_ns = 0;
};

// A plain value of one word: every packet passes several of them, in registers. It has no virtual
// destructor: nothing holds or deletes it through a base, and a table pointer would double every
// time the per-packet records carry.
static_assert(std::is_trivially_copyable_v<TsRefTime> && sizeof(TsRefTime) == sizeof(std::int64_t));
