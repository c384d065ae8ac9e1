/*
 * Asks the C library for a locale's radix text and reduces it to one UTF-16 character.
 */
#include "Quillonview/foundation/DecimalSeparator.h"

#include "platform/os/Utf8.h"

#include <langinfo.h>
#include <locale.h>

char16_t DecimalSeparatorFromText(std::string_view radixUtf8)
{
    if (!Platform::IsValidUtf8(radixUtf8)) {
        return u'.';
    }
    const std::u16string radix = Platform::Utf8ToUtf16(radixUtf8);
    // Counts UTF-16 units, so an empty text or a surrogate pair also gives the dot.
    return radix.size() == 1 ? radix[0] : u'.';
}

char16_t DecimalSeparatorOfLocale(const char* localeName)
{
    // A locale object of our own: the process's global and per-thread locales stay as they are.
    const locale_t locale = newlocale(LC_NUMERIC_MASK, localeName != nullptr ? localeName : "", locale_t{});
    if (locale == locale_t{}) {
        return u'.';
    }
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    // Converted before freelocale, since the radix text belongs to the locale object.
    const char16_t separator = DecimalSeparatorFromText(radix != nullptr ? std::string_view(radix) : std::string_view());
    freelocale(locale);
    return separator;
}

char16_t DecimalSeparator()
{
    // Later environment changes go unnoticed.
    static const char16_t separator = DecimalSeparatorOfLocale("");
    return separator;
}
