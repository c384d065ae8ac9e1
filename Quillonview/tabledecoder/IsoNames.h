#pragma once
// Names of the three-letter language (ISO 639-2) and country (ISO 3166) codes that broadcast
// tables carry in 24-bit fields, shown as "eng (English)". The name maps are built on first use
// and only read afterwards, so lookups are safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace TableDecoder {

// The three bytes of a 24-bit code (bits 23-16, 15-8, 7-0) as text in the ANSI code page, ending
// at the first zero byte: the letters e, n, g give "eng".
std::u16string CodeToText(std::uint32_t code);

class ISO639Decoder {
public:
    // English name of a language code, in any letter case; "Unknown language code" for a code
    // that is not in the table. The reference stays valid for the program's life.
    static const std::u16string& GetName(std::u16string_view code);
};

class ISO3166Decoder {
public:
    // English name of a country code, in any letter case; "Unknown country code" for a code
    // that is not in the table. The reference stays valid for the program's life.
    static const std::u16string& GetName(std::u16string_view code);
};

}  // namespace TableDecoder
