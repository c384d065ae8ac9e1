#pragma once
// The teletext character sets: the G0 sets with their national option subsets, and the table
// that turns a character set designation (region and national option bits) into the sets in force.

#include <cstdint>

namespace Teletext {

// 96 characters for the codes 0x20 to 0x7F.
using TtCharTable = char16_t[96];
// 13 characters for the national positions 0x23, 0x24, 0x40, 0x5B-0x60 and 0x7B-0x7E.
using TtNationalSubset = char16_t[13];

enum class TtG0Set { None, Latin, Cyrillic1, Cyrillic2, Cyrillic3, Greek, Hebrew };

struct TtCharsetDesignation {
    TtG0Set g0 = TtG0Set::None;
    // Index of the national option subset (0 Czech/Slovak ... 12 Turkish); -1 for none.
    int nationalSubset = -1;
};

// The sets that a 7-bit designation (region in the high four bits, national option bits in the
// low three) selects. Designations without sets give TtG0Set::None.
TtCharsetDesignation LookUpDesignation(int designation);

// The 96 characters of a G0 set; null for a set this build does not carry.
const char16_t* G0Table(TtG0Set set);
// The 96 characters of the G2 set that comes with a G0 set; null for none.
const char16_t* G2Table(TtG0Set set);
// The precomposed form of a letter with diacritical mark 1 to 15 (G2 column 4: grave, acute,
// circumflex, tilde, macron, breve, dot, umlaut, dot below, ring, cedilla, underline, double
// acute, ogonek, caron); the letter itself when there is none.
char16_t ComposeDiacritic(char16_t base, int mark);
// The 13 characters of a national option subset; null outside 0 to 12.
const char16_t* NationalSubset(int index);
// The national position of a code (0 to 12), or -1 when the code is not one.
int NationalPosition(std::uint8_t code);

// The Unicode character of a G1 block mosaic code (0x20-0x3F, 0x60-0x7F): the sextant character
// with the same cells lit.
char16_t MosaicCharacter(std::uint8_t code);
// The sextant blocks above U+FFFF need two UTF-16 units; this gives the code point.
char32_t MosaicCodePoint(std::uint8_t code);

}  // namespace Teletext
