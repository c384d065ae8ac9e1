// Dotted address texts and the RF-level offset.

#include "Zqapi/public/ZqAddressTexts.h"

#include <cstring>

#include "Zqapi/public/ZqIpPars.h"

namespace Zqapi {

namespace {

template <typename Char>
bool IsSpaceChar(Char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal number at p as the C library's atoi reads it, saturated to 32 bits as strtol does.
template <typename Char>
std::int64_t LeadingDecimal(const Char* p) noexcept
{
    while (IsSpaceChar(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + (*p - '0') > 2147483647 ? 2147483647 : v * 10 + (*p - '0');
    return negative ? -v : v;
}

template <typename Char>
ZQAPI_RESULT DottedToBytes(std::uint8_t* out4, const Char* text) noexcept
{
    if (text == nullptr || out4 == nullptr)
        return ZQAPI_E_INVALID_ARG;
    const Char* p = text;
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // A number that is no byte value names no address: refused, never cut to its low bits.
        const std::int64_t value = LeadingDecimal(p);
        if (value < 0 || value > 255)
            return ZQAPI_E_INVALID_ARG;
        bytes[i] = std::uint8_t(value);
        const Char* dot = p;
        while (*dot != 0 && *dot != '.')
            ++dot;
        if (*dot == '.')
            p = dot + 1;
    }
    std::memcpy(out4, bytes, 4);
    return ZQAPI_OK;
}

int DigitValue(wchar_t c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// One "%i" conversion: blanks, a sign, then 0x-hexadecimal, 0-octal or decimal digits as far as
// they go. False when no digit was read.
bool ScanInteger(const wchar_t*& p, std::int64_t& value) noexcept
{
    const wchar_t* q = p;
    while (IsSpaceChar(*q))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    int base = 10;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && DigitValue(q[2]) < 16) {
        base = 16;
        q += 2;
    } else if (q[0] == '0') {
        base = 8;
    }
    std::int64_t v = 0;
    const wchar_t* digits = q;
    for (; DigitValue(*q) < base; ++q)
        if (v < 0x100000000LL)
            v = v * base + DigitValue(*q);
    if (q == digits)
        return false;
    p = q;
    value = negative ? -v : v;
    return true;
}

}  // namespace

ZQAPI_RESULT IpV4FromDottedText(std::uint8_t* out4, const char* text) noexcept
{
    return DottedToBytes(out4, text);
}

ZQAPI_RESULT IpV4FromDottedTextW(std::uint8_t* out4, const wchar_t* text) noexcept
{
    return DottedToBytes(out4, text);
}

ZQAPI_RESULT ParseIpAddressText(const wchar_t* text, std::uint8_t* address16, bool& isIpV6) noexcept
{
    if (text == nullptr || address16 == nullptr)
        return ZQAPI_E_INVALID_ARG;
    if (ParseIpV6Text(text, address16)) {
        isIpV6 = true;
        return ZQAPI_OK;
    }
    // "%i.%i.%i.%i.%i": exactly four numbers; a fifth after a further "." refuses the text.
    std::int64_t parts[5];
    int count = 0;
    const wchar_t* p = text;
    while (count < 5 && ScanInteger(p, parts[count])) {
        ++count;
        if (*p != '.')
            break;
        ++p;
    }
    if (count != 4)
        return ZQAPI_E_INVALID_ARG;
    // A component that is no byte value names no address.
    for (int i = 0; i < 4; ++i)
        if (parts[i] < 0 || parts[i] > 255)
            return ZQAPI_E_INVALID_ARG;
    for (int i = 0; i < 4; ++i)
        address16[i] = std::uint8_t(parts[i]);
    isIpV6 = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT AddRfLevelOffset(std::int32_t level, std::int32_t& out, bool flag) noexcept
{
    out = level + (flag ? 470 : 488);
    return ZQAPI_OK;
}

// ---- Address texts of the IP parameters ----

ZQAPI_RESULT ZqIpParsInt::SetAddressTexts(const wchar_t* first, const wchar_t* second)
{
    m_Flags &= ~ZQIP_FLAG_IPV6;
    std::memset(m_Ip, 0, sizeof m_Ip);
    m_SrcFlt2.clear();
    if (first == nullptr && second == nullptr)
        return ZQAPI_OK;
    bool firstV6 = false, lastV6 = false;
    if (first != nullptr) {
        std::uint8_t address[16] = {};
        if (const ZQAPI_RESULT r = ParseIpAddressText(first, address, firstV6); r != ZQAPI_OK)
            return r;
        std::memcpy(m_Ip, address, sizeof m_Ip);
        lastV6 = firstV6;
    }
    if (second != nullptr) {
        ZqIpSrcFlt entry{};
        bool secondV6 = false;
        if (const ZQAPI_RESULT r = ParseIpAddressText(second, entry.m_SrcFltIp, secondV6); r != ZQAPI_OK)
            return r;
        m_SrcFlt2.push_back(entry);
        if (first != nullptr && secondV6 != firstV6)
            return ZQAPI_E_INVALID_ARG;
        lastV6 = secondV6;
    }
    if (lastV6)
        m_Flags |= ZQIP_FLAG_IPV6;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqIpPars::SetAddressTexts(const wchar_t* first, const wchar_t* second)
{
    ZqIpParsInt internal;
    internal.FromIpPars(*this);
    const ZQAPI_RESULT r = internal.SetAddressTexts(first, second);
    FromIpParsInt(internal);
    return r;
}

}  // namespace Zqapi
