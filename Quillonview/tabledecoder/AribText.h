#pragma once
// ARIB STD-B24 8-unit text, as ISDB service information carries names and texts: an ISO/IEC 2022
// style code with four graphic registers G0-G3, designations, locking shifts into GL and GR, and
// single shifts. Decoded are the sets Japanese SI uses in practice: kanji, alphanumeric, hiragana,
// katakana and the additional symbols that stand for letters and words (shown in brackets).
// Mosaic, DRCS and the JIS X 0201 katakana set end the text where they are invoked; the C1 size
// and colour controls are dropped.

#include <cstdint>
#include <string>

namespace TableDecoder {

class Arib2Unicode {
public:
    // The graphic sets the decoder knows.
    enum class CharSet : std::uint8_t {
        Kanji,              // two bytes, JIS X 0208 rows 1-84 in their seven-bit form
        Alphanumeric,
        Hiragana,
        Katakana,
        AdditionalSymbols,  // two bytes; a symbol is written between square brackets
        JisX0201Katakana,   // may be designated, cannot be decoded
    };

    // Decodes bytes of 8-unit text; at most 512 UTF-16 units are produced (a bracketed symbol
    // may finish past that). A count of 0 or less gives empty text. Never fails: what cannot be
    // decoded ends the text early (designations, shifts, sets) or is dropped (single codes).
    static std::u16string Decode(const std::uint8_t* bytes, std::int32_t count);

    // The character of a code in a set, or 0 where the set has none. Kanji and additional
    // symbols take the two-byte code first * 256 + second.
    static char16_t Lookup(CharSet set, std::uint32_t code);
};

}  // namespace TableDecoder
