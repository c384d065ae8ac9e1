#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A report line built in place, without touching the heap, for texts that the per-packet road
// hands to the compliance checker. Only what those texts need: literal parts, decimal and
// two-digit upper-case hexadecimal numbers. Longer texts are cut at the capacity.
class ReportText {
public:
    ReportText& Append(std::u16string_view text)
    {
        for (char16_t c : text) {
            Put(c);
        }
        return *this;
    }
    ReportText& AppendDecimal(std::int64_t value)
    {
        char16_t digits[24];
        std::size_t n = 0;
        std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            Put(u'-');
        }
        while (n != 0) {
            Put(digits[--n]);
        }
        return *this;
    }
    // "%02X".
    ReportText& AppendHex2(std::uint32_t value)
    {
        constexpr char16_t kDigits[] = u"0123456789ABCDEF";
        char16_t digits[8];
        std::size_t n = 0;
        do {
            digits[n++] = kDigits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        if (n < 2) {
            Put(u'0');
        }
        while (n != 0) {
            Put(digits[--n]);
        }
        return *this;
    }
    std::u16string_view View() const { return std::u16string_view(m_text, m_length); }

private:
    void Put(char16_t c)
    {
        if (m_length < kCapacity) {
            m_text[m_length++] = c;
        }
    }

    static constexpr std::size_t kCapacity = 256;
    char16_t m_text[kCapacity];
    std::size_t m_length = 0;
};
