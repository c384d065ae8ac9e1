/*
 * Converts, parses, prints, folds and trims wide text, with no state kept between calls. The
 * number parsers all forward to the template Parse and the number printers to Digits, so a change
 * in either reaches every integer type. Whole-string folding and CompareNoCase rest on the two
 * per-character Latin-1 functions, while the ASCII comparisons share a template of their own. The
 * trimming functions copy nothing: they return views into the caller's text, which must stay
 * alive.
 */
#include "Quillonview/foundation/WideString.h"

#include "platform/os/Utf8.h"

#include <limits>
#include <type_traits>

namespace WideText {

// ---- UTF-8 <-> UTF-16 -----------------------------------------------------------------------

std::u16string FromUtf8(std::string_view utf8)
{
    return Platform::Utf8ToUtf16(utf8);
}

std::string ToUtf8(std::u16string_view utf16)
{
    return Platform::Utf16ToUtf8(utf16);
}

std::u16string FromLatin1(std::string_view latin1)
{
    std::u16string out(latin1.size(), u'\0');
    // Without the cast a byte such as 0xE9 would be sign-extended to 0xFFE9 where char is signed.
    for (std::size_t i = 0; i < latin1.size(); ++i)
        out[i] = static_cast<unsigned char>(latin1[i]);
    return out;
}

// ---- Number parsing ---------------------------------------------------------------------------

namespace {

int DigitValue(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // Larger than the highest base, 36, so the test `d >= base` in Parse also stops at characters
    // that are no digits.
    return 99;
}

// Collects the magnitude in the unsigned type and applies the sign last. `end` counts from the
// start of `text`, including white space, sign and prefix: "  -12abc" gives the value -12 and
// `end` 5.
template <typename T, typename Char>
ParsedNumber<T> Parse(std::basic_string_view<Char> text, int base)
{
    using U = std::make_unsigned_t<T>;
    ParsedNumber<T> result;
    // An unsupported base returns the default result: not valid, value 0, end 0.
    if (base != 0 && (base < 2 || base > 36))
        return result;

    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsSpace(static_cast<char16_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == Char('+') || text[i] == Char('-'))) {
        negative = text[i] == Char('-');
        ++i;
    }
    // A "0x" prefix counts only when a hex digit follows it; otherwise the "0" alone is the number.
    const bool hexPrefix = i + 2 < n && text[i] == Char('0') &&
                           (text[i + 1] == Char('x') || text[i + 1] == Char('X')) &&
                           DigitValue(static_cast<char16_t>(text[i + 2])) < 16;
    // With base 0, "0x1F" is read in base 16 as 31 and "017" in base 8 as 15. "0xg" has no hex
    // digit after the 'x', so it is read in base 8 as 0 and stops with `end` at 1.
    if (base == 0) {
        if (hexPrefix) base = 16;
        else if (i < n && text[i] == Char('0')) base = 8;
        else base = 10;
    }
    if (base == 16 && hexPrefix)
        i += 2;

    // The largest magnitude the type takes in this direction.
    U limit;
    // A negative signed value may reach one further than a positive one: 2147483648 against
    // 2147483647 for 32 bits.
    if constexpr (std::is_signed_v<T>)
        limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    else
        limit = std::numeric_limits<U>::max();

    U magnitude = 0;
    bool overflow = false;
    const std::size_t digitsStart = i;
    for (; i < n; ++i) {
        const int d = DigitValue(static_cast<char16_t>(text[i]));
        if (d >= base)
            break;
        // The remaining digits are passed over without being added, so `end` still lands behind
        // the whole number.
        if (overflow)
            continue;
        // Dividing the limit keeps the test itself from overflowing. For "2147483648" as a signed
        // 32-bit value the last step has magnitude 214748364 and digit 8; (2147483647 - 8) / 10 is
        // 214748363, which is smaller, so it overflows. A last digit of 7 would still fit.
        if (magnitude > (limit - U(d)) / U(base))
            overflow = true;
        else
            magnitude = magnitude * U(base) + U(d);
    }
    if (i == digitsStart)
        return result;  // no digits: nothing parsed, end stays 0

    result.valid = true;
    result.end = i;
    result.overflow = overflow;
    // Negation happens in the unsigned type, so the lowest signed value needs no special case. In
    // the unsigned forms "-1" becomes the type's maximum without counting as overflow, because
    // only the magnitude is checked.
    if constexpr (std::is_signed_v<T>) {
        if (overflow)
            result.value = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        else
            result.value = negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
    } else {
        if (overflow)
            result.value = std::numeric_limits<T>::max();
        else
            result.value = negative ? T(U(0) - magnitude) : magnitude;
    }
    return result;
}

}  // namespace

ParsedNumber<std::int32_t> ParseInt32(std::u16string_view text, int base) { return Parse<std::int32_t>(text, base); }
ParsedNumber<std::uint32_t> ParseUInt32(std::u16string_view text, int base) { return Parse<std::uint32_t>(text, base); }
ParsedNumber<std::int64_t> ParseInt64(std::u16string_view text, int base) { return Parse<std::int64_t>(text, base); }
ParsedNumber<std::uint64_t> ParseUInt64(std::u16string_view text, int base) { return Parse<std::uint64_t>(text, base); }
ParsedNumber<std::int32_t> ParseInt32(std::string_view text, int base) { return Parse<std::int32_t>(text, base); }
ParsedNumber<std::uint32_t> ParseUInt32(std::string_view text, int base) { return Parse<std::uint32_t>(text, base); }
ParsedNumber<std::int64_t> ParseInt64(std::string_view text, int base) { return Parse<std::int64_t>(text, base); }
ParsedNumber<std::uint64_t> ParseUInt64(std::string_view text, int base) { return Parse<std::uint64_t>(text, base); }

// ---- Number to text ---------------------------------------------------------------------------

namespace {

// Fills the buffer from its end, so the digits need no reversal. Its 72 places hold the 64 digits
// that `minDigits` can ask for, plus a sign.
std::u16string Digits(std::uint64_t magnitude, bool negative, unsigned base, bool upperCase, int minDigits)
{
    char16_t buffer[72];
    std::size_t n = sizeof buffer / sizeof buffer[0];
    const char* alphabet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    int count = 0;
    // The body runs at least once, so 0 becomes "0" even when `minDigits` is 0.
    do {
        buffer[--n] = static_cast<char16_t>(alphabet[magnitude % base]);
        magnitude /= base;
        ++count;
    } while (magnitude != 0);
    if (minDigits > 64)
        minDigits = 64;
    while (count < minDigits) {
        buffer[--n] = u'0';
        ++count;
    }
    // Comes after the zero padding so that the sign stands before the zeros.
    if (negative)
        buffer[--n] = u'-';
    return std::u16string(buffer + n, sizeof buffer / sizeof buffer[0] - n);
}

std::uint64_t Magnitude(std::int64_t v) noexcept
{
    // The unsigned subtraction also handles the lowest 64-bit value, which has no positive
    // counterpart in the signed type.
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

std::u16string Int32ToText(std::int32_t value) { return Digits(Magnitude(value), value < 0, 10, true, 1); }
std::u16string UInt32ToText(std::uint32_t value) { return Digits(value, false, 10, true, 1); }
std::u16string Int64ToText(std::int64_t value) { return Digits(Magnitude(value), value < 0, 10, true, 1); }
std::u16string UInt64ToText(std::uint64_t value) { return Digits(value, false, 10, true, 1); }
std::u16string HexToText(std::uint64_t value, int minDigits, bool upperCase)
{
    // 0x2A with `minDigits` 4 gives "002A"; a longer number is not cut, and padding stops at 64
    // digits.
    return Digits(value, false, 16, upperCase, minDigits);
}

// ---- Case folding -----------------------------------------------------------------------------

char16_t ToUpperLatin1(char16_t c) noexcept
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - 32);
    // 0xF7 is the division sign, which sits among the letters; subtracting 32 would turn it into
    // the multiplication sign, 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 32);
    // The upper case of this letter lies outside Latin-1, so the fixed distance of 32 does not
    // apply.
    if (c == 0xFF)
        return 0x0178;
    return c;
}

char16_t ToLowerLatin1(char16_t c) noexcept
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 32);
    if (c == 0x0178)
        return 0xFF;
    return c;
}

std::u16string ToUpper(std::u16string_view text)
{
    std::u16string out(text);
    MakeUpper(out);
    return out;
}

std::u16string ToLower(std::u16string_view text)
{
    std::u16string out(text);
    MakeLower(out);
    return out;
}

// Each unit maps to exactly one unit, so the text can be changed in place and its length stays the
// same.
void MakeUpper(std::u16string& text)
{
    for (char16_t& c : text)
        c = ToUpperLatin1(c);
}

void MakeLower(std::u16string& text)
{
    for (char16_t& c : text)
        c = ToLowerLatin1(c);
}

// Orders by the value of the lowered code units, not by dictionary rules. Lowering affects the
// order too: '_' (0x5F) sorts before every letter, while upper-casing would put it after 'Z'.
int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = ToLowerLatin1(a[i]);
        const char16_t y = ToLowerLatin1(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When the common part is equal the shorter text comes first, so "ab" sorts before "ABC".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

namespace {

template <class View>
bool EqualsFoldingAscii(View a, View b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        using Unit = std::make_unsigned_t<typename View::value_type>;
        // The unsigned step maps bytes from 0x80 up to 0x80..0xFF, outside A-Z, so non-ASCII bytes
        // have to match exactly.
        if (ToLowerAscii(static_cast<Unit>(a[i])) != ToLowerAscii(static_cast<Unit>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) noexcept
{
    return EqualsFoldingAscii(a, b);
}

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) noexcept
{
    return EqualsFoldingAscii(a, b);
}

// ---- Trimming ---------------------------------------------------------------------------------

std::u16string_view TrimLeft(std::u16string_view text) noexcept
{
    std::size_t i = 0;
    // For text of nothing but white space `i` ends at the size, where substr still gives an empty
    // view.
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return text.substr(i);
}

std::u16string_view TrimRight(std::u16string_view text) noexcept
{
    std::size_t n = text.size();
    // `n > 0` has to be tested first, or empty text would be read at index -1.
    while (n > 0 && IsSpace(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::u16string_view Trim(std::u16string_view text) noexcept
{
    return TrimRight(TrimLeft(text));
}

}  // namespace WideText
