#pragma once
// The keys of a template set's indexes: standard code, key, custom flag, ordered in that order
// (integers numerically, texts by code unit, built-in before custom).

#include <cstdint>
#include <string>
#include <tuple>

namespace TableDecoder {

template <class Key>
class ItemKey {
public:
    ItemKey(std::int32_t standard, Key key, bool custom) : m_standard(standard), m_key(std::move(key)), m_custom(custom)
    {
    }
    virtual ~ItemKey() = default;
    ItemKey(const ItemKey&) = default;
    ItemKey& operator=(const ItemKey&) = default;

    bool operator<(const ItemKey& other) const
    {
        return std::tie(m_standard, m_key, m_custom) < std::tie(other.m_standard, other.m_key, other.m_custom);
    }
    bool operator==(const ItemKey& other) const
    {
        return m_standard == other.m_standard && m_key == other.m_key && m_custom == other.m_custom;
    }

    std::int32_t m_standard;
    Key m_key;
    bool m_custom;
};

// A descriptor's key: the tag in the upper 16 bits, the low 16 bits of tag_ext below it (0xFFFF
// when there is none), so that tag -1 with tag_ext 0 is -65536.
class DescMapKey : public ItemKey<std::int32_t> {
public:
    DescMapKey(std::int32_t standard, std::int32_t tag, std::int32_t tagExt, bool custom)
        : ItemKey(standard, MakeKey(tag, tagExt), custom)
    {
    }
    static constexpr std::int32_t MakeKey(std::int32_t tag, std::int32_t tagExt) noexcept
    {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(tag) << 16) |
                                         (static_cast<std::uint32_t>(tagExt) & 0xFFFFu));
    }
};

}  // namespace TableDecoder
