#pragma once
// ZqCapSet: the capabilities of a device port as 256 bits, capability n being bit n % 64 of word
// n / 64. A plain value: no heap, copied word by word.

#include <cstdint>
#include <string>

namespace Zqapi {

class ZqCapSet {
public:
    static constexpr int kBits = 256;

    constexpr ZqCapSet() noexcept = default;
    // The set of capability `cap` alone; a number outside 0 to 255 (negative included) gives the
    // empty set.
    explicit constexpr ZqCapSet(std::int32_t cap) noexcept
    {
        if (cap >= 0 && cap < kBits)
            m_Words[cap / 64] = std::uint64_t{1} << (cap % 64);
    }

    constexpr void Clear() noexcept { m_Words[0] = m_Words[1] = m_Words[2] = m_Words[3] = 0; }
    constexpr bool IsEmpty() const noexcept { return !HasAny(); }
    constexpr bool HasAny() const noexcept { return (m_Words[0] | m_Words[1] | m_Words[2] | m_Words[3]) != 0; }
    // True when capability `cap` (0 to 255) is in the set.
    constexpr bool Has(std::int32_t cap) const noexcept { return (*this & ZqCapSet(cap)).HasAny(); }

    constexpr bool operator==(const ZqCapSet& o) const noexcept
    {
        return m_Words[0] == o.m_Words[0] && m_Words[1] == o.m_Words[1] && m_Words[2] == o.m_Words[2] &&
               m_Words[3] == o.m_Words[3];
    }
    constexpr bool operator!=(const ZqCapSet& o) const noexcept { return !(*this == o); }

    constexpr ZqCapSet operator&(const ZqCapSet& o) const noexcept
    {
        ZqCapSet r;
        for (int i = 0; i < 4; ++i)
            r.m_Words[i] = m_Words[i] & o.m_Words[i];
        return r;
    }
    constexpr ZqCapSet operator|(const ZqCapSet& o) const noexcept
    {
        ZqCapSet r;
        for (int i = 0; i < 4; ++i)
            r.m_Words[i] = m_Words[i] | o.m_Words[i];
        return r;
    }
    constexpr ZqCapSet operator~() const noexcept
    {
        ZqCapSet r;
        for (int i = 0; i < 4; ++i)
            r.m_Words[i] = ~m_Words[i];
        return r;
    }
    constexpr ZqCapSet& operator&=(const ZqCapSet& o) noexcept { return *this = *this & o; }
    constexpr ZqCapSet& operator|=(const ZqCapSet& o) noexcept { return *this = *this | o; }

    // Lowest capability number in the set, -1 when it is empty.
    int GetFirstCap() const noexcept;
    // Names of the named capabilities in the set, in number order, joined by line feeds.
    std::string ToString() const;

    constexpr std::uint64_t Word(int i) const noexcept { return m_Words[i]; }

private:
    std::uint64_t m_Words[4] = {0, 0, 0, 0};
};

}  // namespace Zqapi
