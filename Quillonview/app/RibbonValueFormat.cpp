/*
 * Converts between numbers and the text of ribbon edits and gauges, using the decimal and
 * thousands marks of a locale, and shortens paths to a character limit. RibbonLocale::Of reads the
 * marks once; the number functions then take them as a parameter, swapping the decimal mark in on
 * output and back to "." on input. The edit helpers wrap these conversions and accept a null
 * element: setters do nothing, getters return 0.
 */
#include "Quillonview/app/RibbonValueFormat.h"

#include "Quillonview/foundation/WideFormat.h"
#include "platform/os/Utf8.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

// ---- the locale -------------------------------------------------------------------------------

RibbonLocale RibbonLocale::Of(const char* localeName)
{
    RibbonLocale result;
    const locale_t locale = newlocale(LC_NUMERIC_MASK, localeName != nullptr ? localeName : "", locale_t{});
    if (locale == locale_t{})
        return result;
    // The fallback covers a null or malformed mark, not an empty one: a locale without digit
    // grouping yields an empty thousands string, which the readers below must allow for.
    auto text = [locale](nl_item item, const std::u16string& fallback) {
        const char* raw = nl_langinfo_l(item, locale);
        if (raw == nullptr || !Platform::IsValidUtf8(raw))
            return fallback;
        std::u16string wide = Platform::Utf8ToUtf16(raw);
        if (wide.size() > 3)
            wide.resize(3);
        return wide;
    };
    result.decimal = text(RADIXCHAR, u".");
    result.thousands = text(THOUSEP, u",");
    // The marks are already copied into result; pointers from nl_langinfo_l may not be used once
    // the locale is freed.
    freelocale(locale);
    return result;
}

const RibbonLocale& RibbonLocale::User()
{
    // Built on the first call and kept, so later changes to the environment's locale settings are
    // not seen.
    static const RibbonLocale user = Of("");
    return user;
}

// ---- numbers ----------------------------------------------------------------------------------

std::u16string RibbonNumberText(double value, const char16_t* format, const RibbonLocale& locale)
{
    const std::u16string formatted = FormatWide(format, value);
    std::u16string text;
    for (char16_t c : formatted) {
        if (c == u'.')
            text += locale.decimal;
        else
            text += c;
        if (text.size() >= 31)
            break;
    }
    // A decimal mark can hold up to three units, so the last append may take the text from 30 to
    // 33 before the loop stops.
    if (text.size() > 31)
        text.resize(31);
    return text;
}

double RibbonTextNumber(std::u16string_view text, const RibbonLocale& locale)
{
    text = text.substr(0, 99);
    std::string plain;
    for (size_t i = 0; i < text.size();) {
        // The emptiness test is vital: an empty mark would match everywhere and advance i by 0,
        // looping forever. With "," as the mark, "12,5 MHz" becomes "12.5 MHz" and reads 12.5.
        if (!locale.decimal.empty() && text.substr(i, locale.decimal.size()) == locale.decimal) {
            plain += '.';
            i += locale.decimal.size();
            continue;
        }
        // Characters beyond ASCII end a number anyway.
        plain += text[i] < 0x80 ? char(text[i]) : '\x01';
        ++i;
    }
    return std::strtod(plain.c_str(), nullptr);
}

int32_t RibbonTextInt(std::u16string_view text, const RibbonLocale& locale)
{
    text = text.substr(0, 99);
    std::string plain;
    for (size_t i = 0; i < text.size();) {
        // Thousands marks are dropped wherever they stand, so with "," the text "1,024 MB" reads
        // 1024. As above, an empty mark must not reach the comparison.
        if (!locale.thousands.empty() && text.substr(i, locale.thousands.size()) == locale.thousands) {
            i += locale.thousands.size();
            continue;
        }
        // Plain narrowing could make a digit of a foreign character (U+0130 would become '0'), so
        // a control character stops strtoll there instead.
        plain += text[i] < 0x80 ? char(text[i]) : '\x01';
        ++i;
    }
    const long long value = std::strtoll(plain.c_str(), nullptr, 10);
    // strtoll itself saturates at the long long limits, so even a 99-digit entry ends at the
    // nearest int32_t limit.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

std::u16string SymbolRateGaugeText(int32_t baud, const RibbonLocale& locale)
{
    return baud == -1 ? std::u16string(u"Searching...") : RibbonNumberText(baud / 1000000.0, u"%.3f MBd", locale);
}

void SetRibbonEditNumber(RibbonElement* edit, double value, const char16_t* format, const RibbonLocale& locale)
{
    if (edit)
        edit->text = RibbonNumberText(value, format, locale);
}

double GetRibbonEditNumber(const RibbonElement* edit, const RibbonLocale& locale)
{
    return edit ? RibbonTextNumber(edit->text, locale) : 0.0;
}

void SetRibbonEditInt(RibbonElement* edit, uint32_t value)
{
    // The value is shown as signed: 0xFFFFFFFF appears as -1.
    if (edit)
        edit->text = FormatWide(u"%d", int32_t(value));
}

void SetRibbonEditMegabytes(RibbonElement* edit, uint32_t value)
{
    if (edit)
        edit->text = FormatWide(u"%d MB", int32_t(value));
}

int32_t GetRibbonEditInt(const RibbonElement* edit, const RibbonLocale& locale)
{
    return edit ? RibbonTextInt(edit->text, locale) : 0;
}

void SetRibbonEditDuration(RibbonElement* edit, int32_t seconds)
{
    if (edit)
        edit->text = FormatWide(u"%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

// ---- texts ------------------------------------------------------------------------------------

std::u16string CompactPathToWidth(std::u16string_view path, size_t maxCharacters)
{
    if (path.size() <= maxCharacters)
        return std::u16string(path);
    const size_t slash = path.find_last_of(u"/\\");
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const std::u16string_view folder = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1);
    // "<start of the folder>...<separator><name>"; a name too long by itself is cut at its end.
    if (name.size() + 4 > maxCharacters) {
        // A path without a separator is all name and already over the limit, so it ends in this
        // branch too.
        if (maxCharacters <= 3)
            return std::u16string(maxCharacters, u'.');
        return std::u16string(name.substr(0, maxCharacters - 3)) + u"...";
    }
    // The 4 stands for the three dots and the separator, and the test above keeps this from
    // wrapping below zero. "/home/user/clips/test.ts" with a limit of 18 keeps 18 - 7 - 4 = 7
    // characters of the folder and gives "/home/u.../test.ts".
    const size_t keep = maxCharacters - name.size() - 4;
    std::u16string text(folder.substr(0, keep));
    text += u"...";
    text += folder.empty() ? u'/' : folder.back();
    text += name;
    return text;
}

std::u16string FormatDouble(const char16_t* format, double value)
{
    // Unlike RibbonNumberText, this neither swaps in a locale's decimal mark nor cuts the text at
    // 31 characters.
    return FormatWide(format, value);
}
