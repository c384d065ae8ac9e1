#include "Zqapi/public/ZqFraction.h"

#include <cmath>
#include <limits>

namespace Zqapi {

namespace {

using Wide = __int128;

Wide Gcd(Wide a, Wide b) noexcept
{
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    while (b != 0) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

bool Fits(Wide v) noexcept
{
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

// A normalised fraction from a wide pair; invalid when the denominator is zero or the reduced
// pair does not fit 64 bits.
ZqFraction FromWide(Wide num, Wide den) noexcept
{
    if (den == 0)
        return ZqFraction::Invalid();
    const Wide g = Gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (!Fits(num) || !Fits(den))
        return ZqFraction::Invalid();
    ZqFraction f;
    f.m_Num = static_cast<std::int64_t>(num);
    f.m_Den = static_cast<std::int64_t>(den);
    return f;
}

ZqFraction Normalised(const ZqFraction& f) noexcept { return FromWide(f.m_Num, f.m_Den); }

int BitWidth(std::int64_t v) noexcept
{
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    int n = 0;
    for (; u; u >>= 1)
        ++n;
    return n;
}

}  // namespace

ZqFraction ZqFraction::Invalid() noexcept
{
    ZqFraction f;
    f.m_Num = 0;
    f.m_Den = 0;
    return f;
}

void ZqFraction::Set(std::int64_t num, std::int64_t den) noexcept
{
    m_Num = num;
    m_Den = den;
    Normalize();
}

ZqFraction& ZqFraction::operator=(const ZqFraction& other) noexcept
{
    m_Num = other.m_Num;
    m_Den = other.m_Den;
    Normalize();
    return *this;
}

void ZqFraction::Normalize() noexcept
{
    if (m_Den == 0) {
        m_Num = 0;  // one form for every invalid value
        return;
    }
    const ZqFraction n = FromWide(m_Num, m_Den);
    m_Num = n.m_Num;
    m_Den = n.m_Den;
}

bool ZqFraction::operator==(const ZqFraction& other) const noexcept
{
    const ZqFraction a = Normalised(*this);
    const ZqFraction b = Normalised(other);
    if (!a.IsValid() || !b.IsValid())
        return false;
    return Wide(a.m_Num) * b.m_Den == Wide(b.m_Num) * a.m_Den;
}

bool ZqFraction::operator<(const ZqFraction& other) const noexcept
{
    const ZqFraction a = Normalised(*this);
    const ZqFraction b = Normalised(other);
    if (!a.IsValid() || !b.IsValid())
        return false;
    return Wide(a.m_Num) * b.m_Den < Wide(b.m_Num) * a.m_Den;
}

ZqFraction ZqFraction::operator*(const ZqFraction& other) const noexcept
{
    const ZqFraction a = Normalised(*this);
    const ZqFraction b = Normalised(other);
    if (!a.IsValid() || !b.IsValid())
        return Invalid();
    // Reduce across before multiplying so that rate products stay within 64 bits.
    const Wide d1 = Gcd(a.m_Num, b.m_Den);
    const Wide d2 = Gcd(a.m_Den, b.m_Num);
    const Wide n1 = d1 ? a.m_Num / d1 : 0, e2 = d1 ? b.m_Den / d1 : b.m_Den;
    const Wide n2 = d2 ? b.m_Num / d2 : 0, e1 = d2 ? a.m_Den / d2 : a.m_Den;
    return FromWide(n1 * n2, e1 * e2);
}

ZqFraction ZqFraction::operator/(const ZqFraction& other) const noexcept
{
    const ZqFraction a = Normalised(*this);
    const ZqFraction b = Normalised(other);
    if (!a.IsValid() || !b.IsValid() || b.m_Num == 0)
        return Invalid();
    const Wide g = Gcd(a.m_Den, b.m_Den);
    return FromWide(Wide(b.m_Den / g) * a.m_Num, Wide(a.m_Den / g) * b.m_Num);
}

double ZqFraction::ToDouble() const noexcept
{
    if (m_Den == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(m_Num) / static_cast<double>(m_Den);
}

std::int64_t ZqFraction::Floor() const noexcept
{
    const ZqFraction f = Normalised(*this);
    if (!f.IsValid())
        return 0;
    const std::int64_t q = f.m_Num / f.m_Den;
    return Wide(q) * f.m_Den <= f.m_Num ? q : q - 1;
}

std::int64_t ZqFraction::Round() const noexcept
{
    const ZqFraction f = Normalised(*this);
    if (!f.IsValid() || f.m_Num == 0)
        return 0;
    const Wide n = f.m_Num < 0 ? -Wide(f.m_Num) : Wide(f.m_Num);
    const Wide d = f.m_Den;
    const Wide magnitude = (n + d / 2) / d;
    return static_cast<std::int64_t>(f.m_Num < 0 ? -magnitude : magnitude);
}

void ZqFraction::ToInt32Pair(ZqRational32& out) const noexcept
{
    ZqFraction copy(*this);
    copy.LimitPrecision(31);
    out.m_Num = std::int32_t(copy.m_Num);
    out.m_Den = std::int32_t(copy.m_Den);
}

bool ZqFraction::LimitPrecision(int bits) noexcept
{
    Normalize();
    if (bits < 1 || bits > 62 || m_Den == 0)
        return false;
    const std::int64_t limit = std::int64_t{1} << bits;
    bool changed = false;
    if (m_Den >= limit) {
        const std::int64_t d = m_Den / limit + 1;
        m_Num /= d;
        m_Den /= d;
        Normalize();
        changed = true;
    }
    if (m_Num < limit && m_Num > -limit)
        return changed;
    const std::int64_t q = m_Num / m_Den;
    const std::int64_t remainder = m_Num - q * m_Den;
    const int n = BitWidth(q);
    if (bits < n) {
        m_Num = limit - 1;
        m_Den = q > 0 ? 1 : -1;
        return true;
    }
    std::int64_t h = m_Den / (std::int64_t{1} << (bits - n));
    if (h < 1)
        h = 1;
    const std::int64_t den = m_Den / h;
    const ZqFraction r = FromWide(Wide(remainder / h) + Wide(q) * den, den);
    m_Num = r.m_Num;
    m_Den = r.m_Den;
    return true;
}

bool EqualRational32(const ZqRational32& a, const ZqRational32& b) noexcept
{
    if (&a == &b)
        return true;
    const ZqFraction x = FromWide(a.m_Num, a.m_Den);
    const ZqFraction y = FromWide(b.m_Num, b.m_Den);
    return x == y;
}

}  // namespace Zqapi
