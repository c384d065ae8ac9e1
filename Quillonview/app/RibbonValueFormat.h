#pragma once
// Numbers in the ribbon's edit boxes and gauges, written and read with the user's locale
// separators, durations as hh:mm:ss, paths shortened for menu entries, and single numbers
// formatted to a string of exactly the produced length. The separators are read once from the
// user's locale (without installing it: the process stays in the C locale); tests hand in their
// own.

#include "Quillonview/app/RibbonModel.h"

#include <cstdint>
#include <string>
#include <string_view>

struct RibbonLocale {
    std::u16string thousands = u",";
    std::u16string decimal = u".";

    // The separators of the user's locale (LC_ALL, LC_NUMERIC, LANG), read once.
    static const RibbonLocale& User();
    // The separators of a named locale ("" the environment's); "," and "." when it cannot be
    // loaded. At most 3 characters each are kept.
    static RibbonLocale Of(const char* localeName);
};

// The value formatted with a printf-style format of one floating-point conversion ("%.3f MHz"),
// every "." replaced by the locale's decimal separator; at most 31 characters.
std::u16string RibbonNumberText(double value, const char16_t* format, const RibbonLocale& locale = RibbonLocale::User());
// The symbol-rate gauge: "Searching..." for -1 (unknown), else the rate in baud as "%.3f MBd" of
// megabaud with the locale's decimal separator.
std::u16string SymbolRateGaugeText(int32_t baud, const RibbonLocale& locale = RibbonLocale::User());
// The gauge's value once a second: -1 while fewer than 6 ticks of 500 ms passed since the rate
// was last lost, else the measured rate.
inline int32_t SymbolRateGaugeValue(int32_t ticksSinceLost, int32_t symbolRate)
{
    return ticksSinceLost < 6 ? -1 : symbolRate;
}
// The text read back: the locale's decimal separator stands for "."; reading stops at the first
// character that is not part of a number; empty or unreadable text is 0. At most 99 characters
// are looked at.
double RibbonTextNumber(std::u16string_view text, const RibbonLocale& locale = RibbonLocale::User());
// An integer with the locale's thousands separators removed; reading stops at the first other
// character; empty text is 0.
int32_t RibbonTextInt(std::u16string_view text, const RibbonLocale& locale = RibbonLocale::User());

// The same on ribbon edit elements (a missing element reads as 0 and takes nothing).
void SetRibbonEditNumber(RibbonElement* edit, double value, const char16_t* format,
                         const RibbonLocale& locale = RibbonLocale::User());
double GetRibbonEditNumber(const RibbonElement* edit, const RibbonLocale& locale = RibbonLocale::User());
void SetRibbonEditInt(RibbonElement* edit, uint32_t value);
void SetRibbonEditMegabytes(RibbonElement* edit, uint32_t value);
int32_t GetRibbonEditInt(const RibbonElement* edit, const RibbonLocale& locale = RibbonLocale::User());
// "%02d:%02d:%02d" of hours, minutes and seconds.
void SetRibbonEditDuration(RibbonElement* edit, int32_t seconds);

// The path shortened with "..." in its middle folders so that it fits `maxCharacters` (the menu
// width measured in characters of the menu font): the file name is kept whole as long as it fits.
std::u16string CompactPathToWidth(std::u16string_view path, size_t maxCharacters = 60);

// One double formatted with a printf-style format, exactly as long as the produced text.
std::u16string FormatDouble(const char16_t* format, double value);
