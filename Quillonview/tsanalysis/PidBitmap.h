#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One bit per PID: the set of PIDs a timed pass visits, marked on the per-packet road with one OR.
using PidBitmap = std::array<std::uint64_t, 8192 / 64>;

inline void SetPid(PidBitmap& bits, std::uint32_t pid)
{
    bits[(pid & 0x1FFF) >> 6] |= std::uint64_t{1} << (pid & 63);
}

inline bool HasPid(const PidBitmap& bits, std::uint32_t pid)
{
    return (bits[(pid & 0x1FFF) >> 6] >> (pid & 63) & 1) != 0;
}

// The PIDs of a bitmap in ascending order, for a range-for. The walk takes each 64-PID word when
// it gets there: mark what a pass must visit before the pass.
class PidsOf {
public:
    class Iterator {
    public:
        Iterator(const PidBitmap* bits, std::size_t word) : m_bits(bits), m_word(word) { Settle(); }
        std::uint32_t operator*() const
        {
            return static_cast<std::uint32_t>(m_word * 64 + static_cast<std::size_t>(__builtin_ctzll(m_rest)));
        }
        Iterator& operator++()
        {
            m_rest &= m_rest - 1;
            if (m_rest == 0) {
                ++m_word;
                Settle();
            }
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_word != other.m_word; }

    private:
        void Settle()
        {
            for (; m_word < m_bits->size(); ++m_word) {
                m_rest = (*m_bits)[m_word];
                if (m_rest != 0) {
                    return;
                }
            }
            m_rest = 0;
        }
        const PidBitmap* m_bits;
        std::size_t m_word;
        std::uint64_t m_rest = 0;
    };

    explicit PidsOf(const PidBitmap& bits) : m_bits(&bits) {}
    Iterator begin() const { return Iterator(m_bits, 0); }
    Iterator end() const { return Iterator(m_bits, m_bits->size()); }

private:
    const PidBitmap* m_bits;
};
