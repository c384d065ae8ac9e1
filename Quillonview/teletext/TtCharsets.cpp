#include "Quillonview/teletext/TtCharsets.h"

namespace Teletext {

namespace {

// The Latin G0 set: ASCII, with the currency sign at 0x24 and a black square at 0x7F.
struct LatinTable {
    char16_t chars[96];
    constexpr LatinTable() : chars{}
    {
        for (int i = 0; i < 96; ++i)
            chars[i] = static_cast<char16_t>(0x20 + i);
        chars[0x24 - 0x20] = u'\u00A4';
        chars[0x7F - 0x20] = u'\u25A0';
    }
};
constexpr LatinTable kLatin;

// Hebrew: the Latin positions with the English arrows and fractions, and the letters alef to tav
// from 0x60.
struct HebrewTable {
    char16_t chars[96];
    constexpr HebrewTable() : chars{}
    {
        for (int i = 0; i < 96; ++i)
            chars[i] = kLatin.chars[i];
        chars[0x23 - 0x20] = u'\u00A3';
        chars[0x24 - 0x20] = u'$';
        chars[0x5B - 0x20] = u'\u2190';
        chars[0x5C - 0x20] = u'\u00BD';
        chars[0x5D - 0x20] = u'\u2192';
        chars[0x5E - 0x20] = u'\u2191';
        chars[0x5F - 0x20] = u'#';
        for (int c = 0x60; c <= 0x7A; ++c)
            chars[c - 0x20] = static_cast<char16_t>(0x05D0 + (c - 0x60));
        chars[0x7B - 0x20] = u'\u20AA';
        chars[0x7C - 0x20] = u'\u2016';
        chars[0x7D - 0x20] = u'\u00BE';
        chars[0x7E - 0x20] = u'\u00F7';
    }
};
constexpr HebrewTable kHebrew;

constexpr char16_t kSubsets[13][13] = {
    // 0x23  0x24     0x40     0x5B     0x5C     0x5D     0x5E     0x5F     0x60     0x7B     0x7C     0x7D     0x7E
    {u'#', u'\u016F', u'\u010D', u'\u0165', u'\u017E', u'\u00FD', u'\u00ED', u'\u0159', u'\u00E9', u'\u00E1', u'\u011B', u'\u00FA', u'\u0161'},  // Czech/Slovak
    {u'\u00A3', u'$', u'@', u'\u2190', u'\u00BD', u'\u2192', u'\u2191', u'#', u'\u2015', u'\u00BC', u'\u2016', u'\u00BE', u'\u00F7'},  // English
    {u'#', u'\u00F5', u'\u0160', u'\u00C4', u'\u00D6', u'\u017D', u'\u00DC', u'\u00D5', u'\u0161', u'\u00E4', u'\u00F6', u'\u017E', u'\u00FC'},  // Estonian
    {u'\u00E9', u'\u00EF', u'\u00E0', u'\u00EB', u'\u00EA', u'\u00F9', u'\u00EE', u'#', u'\u00E8', u'\u00E2', u'\u00F4', u'\u00FB', u'\u00E7'},  // French
    {u'#', u'$', u'\u00A7', u'\u00C4', u'\u00D6', u'\u00DC', u'^', u'_', u'\u00B0', u'\u00E4', u'\u00F6', u'\u00FC', u'\u00DF'},  // German
    {u'\u00A3', u'$', u'\u00E9', u'\u00B0', u'\u00E7', u'\u2192', u'\u2191', u'#', u'\u00F9', u'\u00E0', u'\u00F2', u'\u00E8', u'\u00EC'},  // Italian
    {u'#', u'$', u'\u0160', u'\u0117', u'\u0119', u'\u017D', u'\u010D', u'\u016B', u'\u0161', u'\u0105', u'\u0173', u'\u017E', u'\u012F'},  // Lettish/Lithuanian
    {u'#', u'\u0144', u'\u0105', u'\u01B5', u'\u015A', u'\u0141', u'\u0107', u'\u00F3', u'\u0119', u'\u017C', u'\u015B', u'\u0142', u'\u017A'},  // Polish
    {u'\u00E7', u'$', u'\u00A1', u'\u00E1', u'\u00E9', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00BF', u'\u00FC', u'\u00F1', u'\u00E8', u'\u00E0'},  // Portuguese/Spanish
    {u'#', u'\u00A4', u'\u0162', u'\u00C2', u'\u015E', u'\u0102', u'\u00CE', u'\u0131', u'\u0163', u'\u00E2', u'\u015F', u'\u0103', u'\u00EE'},  // Romanian
    {u'#', u'\u00CB', u'\u010C', u'\u0106', u'\u017D', u'\u0110', u'\u0160', u'\u00EB', u'\u010D', u'\u0107', u'\u017E', u'\u0111', u'\u0161'},  // Serbian/Croatian/Slovenian
    {u'#', u'\u00A4', u'\u00C9', u'\u00C4', u'\u00D6', u'\u00C5', u'\u00DC', u'_', u'\u00E9', u'\u00E4', u'\u00F6', u'\u00E5', u'\u00FC'},  // Swedish/Finnish/Hungarian
    {u'\u20BA', u'\u011F', u'\u0130', u'\u015E', u'\u00D6', u'\u00C7', u'\u00DC', u'\u011E', u'\u0131', u'\u015F', u'\u00F6', u'\u00E7', u'\u00FC'},  // Turkish
};

constexpr std::uint8_t kNationalCodes[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// The designation table, rows by the high four bits, columns by the national option bits.
// Entries: a Latin subset number 0-12, kLatinPlain, or one of the non-Latin markers.
constexpr int kNone = -1;
constexpr int kLatinPlain = 100;
constexpr int kCyr1 = 101, kCyr2 = 102, kCyr3 = 103, kGreek = 104, kHebrewSet = 105;
constexpr int kDesignations[16][8] = {
    {1, 4, 11, 5, 3, 8, 0, kLatinPlain},
    {7, 4, 11, 5, 3, kLatinPlain, 0, kLatinPlain},
    {1, 4, 11, 5, 3, 8, 12, kLatinPlain},
    {kLatinPlain, kLatinPlain, kLatinPlain, kLatinPlain, kLatinPlain, 10, kLatinPlain, kLatinPlain},
    {kCyr1, 4, 2, 6, kCyr2, kCyr3, 0, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, 12, kGreek},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {1, kNone, kNone, kNone, 3, kNone, kNone, kLatinPlain},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kHebrewSet, kNone, kLatinPlain},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
};

}  // namespace

TtCharsetDesignation LookUpDesignation(int designation)
{
    const int entry = kDesignations[(designation >> 3) & 0xF][designation & 7];
    TtCharsetDesignation result;
    if (entry >= 0 && entry <= 12) {
        result.g0 = TtG0Set::Latin;
        result.nationalSubset = entry;
    } else if (entry == kLatinPlain) {
        result.g0 = TtG0Set::Latin;
    } else if (entry == kCyr1) {
        result.g0 = TtG0Set::Cyrillic1;
    } else if (entry == kCyr2) {
        result.g0 = TtG0Set::Cyrillic2;
    } else if (entry == kCyr3) {
        result.g0 = TtG0Set::Cyrillic3;
    } else if (entry == kGreek) {
        result.g0 = TtG0Set::Greek;
    } else if (entry == kHebrewSet) {
        result.g0 = TtG0Set::Hebrew;
    }
    return result;
}

const char16_t* G0Table(TtG0Set set)
{
    switch (set) {
        case TtG0Set::Latin: return kLatin.chars;
        case TtG0Set::Hebrew: return kHebrew.chars;
        default: return nullptr;
    }
}

const char16_t* NationalSubset(int index)
{
    return index >= 0 && index < 13 ? kSubsets[index] : nullptr;
}

int NationalPosition(std::uint8_t code)
{
    for (int i = 0; i < 13; ++i) {
        if (kNationalCodes[i] == code)
            return i;
    }
    return -1;
}

char32_t MosaicCodePoint(std::uint8_t code)
{
    // Cells: bit 0 top left, 1 top right, 2 middle left, 3 middle right, 4 bottom left,
    // 6 bottom right.
    const int s = (code & 0x1F) | ((code & 0x40) >> 1);
    if (s == 0)
        return U' ';
    if (s == 63)
        return U'\u2588';
    if (s == 21)
        return U'\u258C';
    if (s == 42)
        return U'\u2590';
    return static_cast<char32_t>(0x1FB00 + s - 1 - (s > 21 ? 1 : 0) - (s > 42 ? 1 : 0));
}

char16_t MosaicCharacter(std::uint8_t code)
{
    const char32_t cp = MosaicCodePoint(code);
    return cp > 0xFFFF ? u'\u2592' : static_cast<char16_t>(cp);
}

}  // namespace Teletext
