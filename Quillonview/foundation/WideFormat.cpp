/*
 * Turns a printf-style format and its variable arguments into UTF-16 text, written to a fixed
 * buffer or to the end of a string. The entry points all lead to Format, which parses one
 * conversion at a time into a Spec, fetches an argument of the matching type and hands it to a Put
 * function. These are templates over a sink, so one parser serves both destinations: BufferSink
 * cuts, StringSink grows. Arguments are consumed strictly in the order width, precision, value,
 * and va_arg cannot detect a wrong type or a missing argument.
 */
#include "Quillonview/foundation/WideFormat.h"

#include "platform/os/Utf8.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// ---- Output sinks -----------------------------------------------------------------------------

// A caller's fixed buffer: keeps room for the terminator and drops whatever does not fit.
class BufferSink {
public:
    // Keeping one place back for the terminator means `m_next` stays inside the buffer even when
    // it is full. Finish stores its zero unconditionally, so FormatWideToV turns a capacity of 0
    // away before making a sink.
    BufferSink(char16_t* buffer, std::size_t capacity) noexcept
        : m_next(buffer), m_room(capacity == 0 ? 0 : capacity - 1) {}
    void Put(char16_t c) noexcept
    {
        if (m_room != 0) {
            *m_next++ = c;
            --m_room;
            ++m_written;
        }
    }
    // Text longer than the room keeps its head and loses its tail: "hello" into a buffer of 4
    // leaves "hel" and the terminator.
    void Put(const char16_t* text, std::size_t count) noexcept
    {
        const std::size_t n = count < m_room ? count : m_room;
        std::memcpy(m_next, text, n * sizeof(char16_t));
        m_next += n;
        m_room -= n;
        m_written += n;
    }
    void Repeat(char16_t c, std::size_t count) noexcept
    {
        const std::size_t n = count < m_room ? count : m_room;
        for (std::size_t i = 0; i < n; ++i)
            m_next[i] = c;
        m_next += n;
        m_room -= n;
        m_written += n;
    }
    // Also true when the text fitted exactly. Format may stop at that point, since nothing further
    // could be stored.
    bool Full() const noexcept { return m_room == 0; }
    // Terminates the text; returns the characters written before the terminator.
    std::size_t Finish() noexcept
    {
        *m_next = 0;
        return m_written;
    }

private:
    char16_t* m_next;
    std::size_t m_room;
    std::size_t m_written = 0;
};

// Writes go straight into the caller's string, which must outlive the sink. Full is constantly
// false, so it never cuts Format short.
class StringSink {
public:
    explicit StringSink(std::u16string& out) noexcept : m_out(out) {}
    void Put(char16_t c) { m_out.push_back(c); }
    void Put(const char16_t* text, std::size_t count) { m_out.append(text, count); }
    void Repeat(char16_t c, std::size_t count) { m_out.append(count, c); }
    bool Full() const noexcept { return false; }

private:
    std::u16string& m_out;
};

// ---- Conversion specification ---------------------------------------------------------------

enum class Size { Default, Char, Short, Long32, Long64, Wide, Narrow };

// One parsed conversion. `width` lies between 0 and kMaxFormatWidth, as a negative width argument
// becomes `left` plus its absolute value; the padding code relies on this when it converts the
// width to unsigned.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Size size = Size::Default;
};

// Checks the upper bound only, so callers must pass a value that is not negative. "%9999d" ends up
// with a width of 4096.
int ClampWidth(long long w)
{
    return w > kMaxFormatWidth ? kMaxFormatWidth : static_cast<int>(w);
}

// The fill that brings a field of `length` characters to the width, before or after it.
template <typename Sink>
void PadBefore(Sink& sink, const Spec& spec, std::size_t length, char16_t fill = u' ')
{
    // The comparison has to guard the subtraction, which is unsigned and would wrap to a huge
    // count for a field longer than the width. PadBefore and PadAfter test `left` in opposite
    // ways, so at most one of them adds fill.
    if (!spec.left && static_cast<std::size_t>(spec.width) > length)
        sink.Repeat(fill, spec.width - length);
}

// Text and characters right-justified with the '0' flag are padded with zeros ("%05s" of "ab"
// is "000ab"), a rule of the program's original platform that the C standard leaves open.
char16_t TextFill(const Spec& spec)
{
    return spec.zero ? u'0' : u' ';
}

// The fill on the right is a space even with the '0' flag, because zeros behind a number would
// change how it reads.
template <typename Sink>
void PadAfter(Sink& sink, const Spec& spec, std::size_t length)
{
    if (spec.left && static_cast<std::size_t>(spec.width) > length)
        sink.Repeat(u' ', spec.width - length);
}

// Widening byte by byte is right only for ASCII, which is what the callers pass.
template <typename Sink>
void PutAscii(Sink& sink, const char* text, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sink.Put(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
}

// ---- Integers -----------------------------------------------------------------------------------

template <typename Sink>
void PutInteger(Sink& sink, const Spec& spec, char type, std::uint64_t magnitude, bool negative)
{
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[24];
    std::size_t n = 0;
    const unsigned base = (type == 'o') ? 8u : (type == 'x' || type == 'X') ? 16u : 10u;
    const char* alphabet = (type == 'X') ? "0123456789ABCDEF" : "0123456789abcdef";
    // A magnitude of 0 produces no digits here; its "0" comes from the minimum of one digit below.
    // With an explicit precision of 0 that minimum is gone, so "%.0d" of 0 prints no digit.
    for (std::uint64_t v = magnitude; v != 0; v /= base)
        digits[n++] = alphabet[v % base];
    // The digits are in reverse order in digits[0..n).

    char prefix[3];
    std::size_t prefixLength = 0;
    const bool isSigned = (type == 'd' || type == 'i');
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    }
    // `type` supplies the letter, so 255 gives "0xff" under "%#x" and "0XFF" under "%#X". Zero
    // gets no prefix.
    if (spec.alt && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = type;
    }

    std::size_t minDigits = spec.precision < 0 ? 1 : static_cast<std::size_t>(spec.precision);
    if (minDigits > static_cast<std::size_t>(kMaxFormatWidth))
        minDigits = kMaxFormatWidth;
    // "%#o" of 8 has the digits "10", so `n` is 2, `minDigits` becomes 3 and the result is "010".
    // A precision that already brings a leading zero adds no second one.
    if (spec.alt && base == 8 && minDigits <= n)
        minDigits = n + 1;  // the alternate octal form starts with a 0
    std::size_t zeros = minDigits > n ? minDigits - n : 0;
    // These zeros go between the prefix and the digits, which keeps the sign in front: for "%05d"
    // of -42 `used` is 3, two zeros are added and the result is "-0042". With '-' or a precision
    // the '0' flag is ignored and the field is filled with spaces.
    if (spec.zero && !spec.left && spec.precision < 0) {
        const std::size_t used = prefixLength + zeros + n;
        if (static_cast<std::size_t>(spec.width) > used)
            zeros += spec.width - used;
    }

    const std::size_t length = prefixLength + zeros + n;
    PadBefore(sink, spec, length);
    PutAscii(sink, prefix, prefixLength);
    sink.Repeat(u'0', zeros);
    while (n != 0)
        sink.Put(static_cast<char16_t>(digits[--n]));
    PadAfter(sink, spec, length);
}

// ---- Text ---------------------------------------------------------------------------------------

template <typename Sink>
void PutWideText(Sink& sink, const Spec& spec, const char16_t* text)
{
    // The replacement obeys precision and width like any other text: "%.3s" of a null pointer
    // gives "(nu".
    if (text == nullptr)
        text = u"(null)";
    std::size_t length = 0;
    if (spec.precision < 0) {
        while (text[length] != 0)
            ++length;
    } else {
        const auto limit = static_cast<std::size_t>(spec.precision);
        // The limit is tested before the character is read, so text of exactly `limit` characters
        // needs no terminator.
        while (length < limit && text[length] != 0)
            ++length;
    }
    PadBefore(sink, spec, length, TextFill(spec));
    sink.Put(text, length);
    PadAfter(sink, spec, length);
}

// The precision counts source bytes, but the width counts UTF-16 units of the result. U+00E9 takes
// two UTF-8 bytes and one unit, so "%4S" puts three spaces before it, not two. This is why the
// non-ASCII path must convert before it pads.
template <typename Sink>
void PutNarrowText(Sink& sink, const Spec& spec, const char* text)
{
    if (text == nullptr)
        text = "(null)";
    std::size_t bytes = 0;
    bool ascii = true;
    if (spec.precision < 0) {
        while (text[bytes] != 0)
            ascii &= static_cast<unsigned char>(text[bytes++]) < 0x80;
    } else {
        const auto limit = static_cast<std::size_t>(spec.precision);
        while (bytes < limit && text[bytes] != 0)
            ascii &= static_cast<unsigned char>(text[bytes++]) < 0x80;
    }
    if (ascii) {
        // The common case widens in place, without a temporary.
        PadBefore(sink, spec, bytes, TextFill(spec));
        PutAscii(sink, text, bytes);
        PadAfter(sink, spec, bytes);
        return;
    }
    const std::u16string wide = Platform::Utf8ToUtf16(std::string_view(text, bytes));
    PadBefore(sink, spec, wide.size(), TextFill(spec));
    sink.Put(wide.data(), wide.size());
    PadAfter(sink, spec, wide.size());
}

// A character of value 0 is written like any other and counts as one, so the output can hold a
// zero before its end.
template <typename Sink>
void PutCharacter(Sink& sink, const Spec& spec, char16_t c)
{
    PadBefore(sink, spec, 1, TextFill(spec));
    sink.Put(c);
    PadAfter(sink, spec, 1);
}

// ---- Floating point -----------------------------------------------------------------------------

// The C locale, for the number formatting of the C library: the process locale may have been
// set to one with a decimal comma, and the program's texts always use a point.
locale_t CLocale()
{
    // Created on the first call, under the thread-safe initialisation of local statics, and kept
    // for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

template <typename Sink>
void PutFloating(Sink& sink, const Spec& spec, char type, double value)
{
    // Rebuilds the conversion for snprintf, with width and precision passed as '*' arguments. The
    // longest form, all five flags included, takes 11 of the 16 places with its terminator. No
    // size letter is copied, because the value is a double.
    char format[16];
    std::size_t f = 0;
    format[f++] = '%';
    if (spec.left) format[f++] = '-';
    if (spec.plus) format[f++] = '+';
    if (spec.space) format[f++] = ' ';
    if (spec.alt) format[f++] = '#';
    if (spec.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = type;
    format[f] = 0;

    // Room for the widest output: 309 integer digits of DBL_MAX, or the full expansion of the
    // smallest denormal, within the capped width and precision.
    char text[kMaxFormatWidth + 400];
    // A precision of -1 passes through unchanged: the C library treats a negative '*' precision as
    // omitted, so "%f" falls back to six decimals.
    int precision = spec.precision;
    if (precision > kMaxFormatWidth)
        precision = kMaxFormatWidth;

    // uselocale affects the calling thread only. The previous locale is put back before `produced`
    // is examined, so the early return cannot leave the thread in the C locale.
    const locale_t previous = uselocale(CLocale());
    int produced = std::snprintf(text, sizeof text, format, spec.width, precision, value);
    uselocale(previous);

    if (produced < 0)
        return;
    // snprintf returns the length the full output would have had, which may exceed what it stored;
    // without the cap PutAscii would read past `text`.
    if (static_cast<std::size_t>(produced) >= sizeof text)
        produced = static_cast<int>(sizeof text - 1);
    PutAscii(sink, text, static_cast<std::size_t>(produced));
}

// ---- The formatter --------------------------------------------------------------------------------

template <typename Sink>
void Format(Sink& sink, const char16_t* format, std::va_list& args)
{
    if (format == nullptr)
        return;
    const char16_t* p = format;
    while (*p != 0) {
        if (*p != u'%') {
            const char16_t* run = p;
            while (*p != 0 && *p != u'%')
                ++p;
            sink.Put(run, static_cast<std::size_t>(p - run));
            if (sink.Full())
                return;
            continue;
        }

        // Remembers the '%' so that an unknown or unfinished conversion can be copied out whole.
        const char16_t* start = p++;
        Spec spec;

        // Flags may come in any order and may repeat. A '0' met here is a flag, not part of the
        // width: "%010d" means zero fill and width 10.
        for (;; ++p) {
            if (*p == u'-') spec.left = true;
            else if (*p == u'+') spec.plus = true;
            else if (*p == u' ') spec.space = true;
            else if (*p == u'#') spec.alt = true;
            else if (*p == u'0') spec.zero = true;
            else break;
        }

        if (*p == u'*') {
            ++p;
            // Held in a long long so that negating the lowest int does not overflow. With the
            // arguments -6 and 42, "%*d" gives "42" followed by four spaces.
            long long w = va_arg(args, int);
            if (w < 0) {
                spec.left = true;
                w = -w;
            }
            spec.width = ClampWidth(w);
        } else {
            long long w = 0;
            while (*p >= u'0' && *p <= u'9') {
                // Past the cap digits are still skipped but no longer added, so a very long number
                // cannot overflow `w`.
                if (w <= kMaxFormatWidth)
                    w = w * 10 + (*p - u'0');
                ++p;
            }
            spec.width = ClampWidth(w);
        }

        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                const int given = va_arg(args, int);
                spec.precision = given < 0 ? -1 : given;
            } else {
                // A '.' without digits leaves `v` at 0, so "%.d" means precision 0 and not an
                // omitted one.
                long long v = 0;
                while (*p >= u'0' && *p <= u'9') {
                    if (v <= 0x7FFFFFFF)
                        v = v * 10 + (*p - u'0');
                    ++p;
                }
                spec.precision = v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
            }
        }

        switch (*p) {
        case u'h':
            ++p;
            if (*p == u'h') {
                ++p;
                spec.size = Size::Char;
            } else {
                spec.size = Size::Short;
            }
            break;
        case u'l':
            ++p;
            if (*p == u'l') {
                ++p;
                spec.size = Size::Long64;
            } else {
                spec.size = Size::Long32;
            }
            break;
        case u'L': case u'z': case u't': case u'j': case u'q':
            ++p;
            spec.size = Size::Long64;
            break;
        case u'w':
            ++p;
            spec.size = Size::Wide;
            break;
        // The digits right after 'I' are read as part of the size, not as a width. `p[1]` is
        // looked at only when `p[0]` matched, so the check never runs past the terminator.
        case u'I':
            ++p;
            if (p[0] == u'6' && p[1] == u'4') {
                p += 2;
                spec.size = Size::Long64;
            } else if (p[0] == u'3' && p[1] == u'2') {
                p += 2;
                spec.size = Size::Long32;
            } else {
                spec.size = Size::Long64;  // pointer-sized
            }
            break;
        default:
            break;
        }

        const char16_t type = *p;
        if (type == 0) {
            // The format ends inside a conversion: keep what is there.
            sink.Put(start, static_cast<std::size_t>(p - start));
            return;
        }
        ++p;

        switch (type) {
        case u'%':
            sink.Put(u'%');
            break;
        case u'd':
        case u'i': {
            std::int64_t v;
            // Arguments narrower than int arrive promoted to int, so an int is fetched and then
            // cut down: "%hhd" of 300 prints 44. The default case also covers "l", which is 32
            // bits here.
            switch (spec.size) {
            case Size::Char: v = static_cast<signed char>(va_arg(args, int)); break;
            case Size::Short: v = static_cast<short>(va_arg(args, int)); break;
            case Size::Long64: v = va_arg(args, long long); break;
            default: v = va_arg(args, int); break;
            }
            const bool negative = v < 0;
            // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit
            // value, whose positive counterpart does not fit the signed type.
            const std::uint64_t magnitude =
                negative ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            PutInteger(sink, spec, static_cast<char>(type), magnitude, negative);
            break;
        }
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            std::uint64_t v;
            switch (spec.size) {
            case Size::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
            case Size::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case Size::Long64: v = va_arg(args, unsigned long long); break;
            // Fetched as 32 bits before widening, so "%x" of -1 prints eight 'f' digits, not
            // sixteen.
            default: v = va_arg(args, unsigned); break;
            }
            PutInteger(sink, spec, static_cast<char>(type), v, false);
            break;
        }
        case u'p': {
            // Works on a copy in which the width and '-' still count. The fixed precision supplies
            // the leading zeros and thereby disables the '0' flag, so a wider field is filled with
            // spaces.
            Spec pointer = spec;
            pointer.precision = 16;
            pointer.alt = false;
            const auto v = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
            PutInteger(sink, pointer, 'X', v, false);
            break;
        }
        case u'c':
        case u'C': {
            const int v = va_arg(args, int);
            const bool narrow = spec.size == Size::Short || spec.size == Size::Char ||
                                (type == u'C' && spec.size != Size::Long32 && spec.size != Size::Wide);
            PutCharacter(sink, spec, narrow ? static_cast<char16_t>(static_cast<unsigned char>(v))
                                            : static_cast<char16_t>(v));
            break;
        }
        case u's':
        case u'S': {
            // This decides which pointer type is fetched, so the format has to agree with what the
            // caller passed. A size of h or hh forces 8-bit text, l or w forces wide text, and
            // otherwise the case of the letter decides.
            const bool narrow = spec.size == Size::Short || spec.size == Size::Char ||
                                (type == u'S' && spec.size != Size::Long32 && spec.size != Size::Wide);
            if (narrow)
                PutNarrowText(sink, spec, va_arg(args, const char*));
            else
                PutWideText(sink, spec, va_arg(args, const char16_t*));
            break;
        }
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
            PutFloating(sink, spec, static_cast<char>(type), va_arg(args, double));
            break;
        default:
            // Unknown conversion: copied out as it stands.
            sink.Put(start, static_cast<std::size_t>(p - start));
            break;
        }
        // Later arguments may stay unread here, which does no harm because each caller ends its
        // own copy of the list.
        if (sink.Full())
            return;
    }
}

}  // namespace

// ---- Public entry points ----------------------------------------------------------------------------

std::size_t FormatWideToV(char16_t* buffer, std::size_t capacity, const char16_t* format, std::va_list args)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    BufferSink sink(buffer, capacity);
    // Format takes its list by reference. Where va_list is an array type the parameter `args` is
    // really a pointer and could not bind to it, so a local copy is needed, with its own va_end.
    std::va_list ap;
    va_copy(ap, args);
    Format(sink, format, ap);
    va_end(ap);
    return sink.Finish();
}

std::size_t FormatWideTo(char16_t* buffer, std::size_t capacity, const char16_t* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const std::size_t n = FormatWideToV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// Output is appended while arguments are still being read, so no text argument may point into
// `out`: growing the string could move the characters it refers to.
void AppendFormatWideV(std::u16string& out, const char16_t* format, std::va_list args)
{
    StringSink sink(out);
    std::va_list ap;
    va_copy(ap, args);
    Format(sink, format, ap);
    va_end(ap);
}

void AppendFormatWide(std::u16string& out, const char16_t* format, ...)
{
    std::va_list args;
    va_start(args, format);
    AppendFormatWideV(out, format, args);
    va_end(args);
}

std::u16string FormatWideV(const char16_t* format, std::va_list args)
{
    std::u16string out;
    AppendFormatWideV(out, format, args);
    return out;
}

// The result is held in `out` so that va_end can run before the function returns.
std::u16string FormatWide(const char16_t* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::u16string out = FormatWideV(format, args);
    va_end(args);
    return out;
}
