/*
 * Turns teletext codes into Unicode through constant tables that are built at compile time.
 * LookUpDesignation reduces a designation to a G0 set and, for some Latin entries, a national
 * subset number; G0Table, G2Table and NationalSubset turn those results into pointers to static
 * arrays. The subsets are not merged into the Latin table: a caller asks NationalPosition first
 * and reads the G0 table only when that gives -1. ComposeDiacritic and the two mosaic functions do
 * not depend on a designation. No state changes at run time, so calls need no order beyond passing
 * one result to the next.
 */
#include "Quillonview/teletext/TtCharsets.h"

namespace Teletext {

namespace {

// The Latin G0 set: ASCII, with the currency sign at 0x24 and a black square at 0x7F.
struct LatinTable {
    // The index is the code minus 0x20: 0x41 is at 33 and 0x7F at 95, the last place. A caller has
    // to strip bit 7 and rule out codes below 0x20 before indexing.
    char16_t chars[96];
    constexpr LatinTable() : chars{}
    {
        // ASCII follows from the index alone, as i = 33 gives 0x41, the letter A. The two
        // assignments below must come after this loop, because it writes their positions too.
        for (int i = 0; i < 96; ++i)
            chars[i] = static_cast<char16_t>(0x20 + i);
        // 0x24 is also a national position, so this character is reached only when no subset is in
        // force; with one, column 1 of kSubsets is used instead.
        chars[0x24 - 0x20] = u'\u00A4';
        chars[0x7F - 0x20] = u'\u25A0';
    }
};
// Must stay ahead of HebrewTable, whose constexpr constructor reads this table at compile time.
constexpr LatinTable kLatin;

// Hebrew: the Latin positions with the English arrows and fractions, and the letters alef to tav
// from 0x60.
struct HebrewTable {
    // The national characters are written straight into this table because LookUpDesignation gives
    // Hebrew no subset number. With nationalSubset left at -1, no second lookup replaces them.
    char16_t chars[96];
    constexpr HebrewTable() : chars{}
    {
        // The copy supplies digits, capitals and most punctuation, and it carries over the black
        // square at 0x7F, which none of the lines below overwrite.
        for (int i = 0; i < 96; ++i)
            chars[i] = kLatin.chars[i];
        chars[0x23 - 0x20] = u'\u00A3';
        chars[0x24 - 0x20] = u'$';
        chars[0x5B - 0x20] = u'\u2190';
        chars[0x5C - 0x20] = u'\u00BD';
        chars[0x5D - 0x20] = u'\u2192';
        chars[0x5E - 0x20] = u'\u2191';
        chars[0x5F - 0x20] = u'#';
        // 0x60 to 0x7A are 27 places, enough for the 22 letters and the five final forms in
        // Unicode order. For example 0x61 gives U+05D1, and 0x7A gives 0x05D0 + 26 = U+05EA.
        for (int c = 0x60; c <= 0x7A; ++c)
            chars[c - 0x20] = static_cast<char16_t>(0x05D0 + (c - 0x60));
        chars[0x7B - 0x20] = u'\u20AA';
        chars[0x7C - 0x20] = u'\u2016';
        chars[0x7D - 0x20] = u'\u00BE';
        chars[0x7E - 0x20] = u'\u00F7';
    }
};
constexpr HebrewTable kHebrew;

// The Cyrillic G0 sets: the letters follow the Latin letters they sound like; the punctuation
// half is that of ASCII with the dollar sign.
constexpr char16_t kCyrillicLetters1[64] = {
    u'\u0427', u'\u0410', u'\u0411', u'\u0426', u'\u0414', u'\u0415', u'\u0424', u'\u0413',
    u'\u0425', u'\u0418', u'\u0408', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E',
    u'\u041F', u'\u040C', u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0412', u'\u0403',
    u'\u0409', u'\u040A', u'\u0417', u'\u040B', u'\u0416', u'\u0402', u'\u0428', u'\u040F',
    u'\u0447', u'\u0430', u'\u0431', u'\u0446', u'\u0434', u'\u0435', u'\u0444', u'\u0433',
    u'\u0445', u'\u0438', u'\u0458', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E',
    u'\u043F', u'\u045C', u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0432', u'\u0453',
    u'\u0459', u'\u045A', u'\u0437', u'\u045B', u'\u0436', u'\u0452', u'\u0448', u'\u25A0',
};
// Index 0 is code 0x40. Capitals take the first 32 places and small letters the next 32, so a pair
// lies 0x20 apart: 0x41 is U+0410 and 0x61 is U+0430. The last pair breaks this: 0x5F is U+042B,
// but 0x7F holds the black square, so CyrillicTable has to find another place for the small letter
// U+044B.
constexpr char16_t kCyrillicLetters2[64] = {
    u'\u042E', u'\u0410', u'\u0411', u'\u0426', u'\u0414', u'\u0415', u'\u0424', u'\u0413',
    u'\u0425', u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E',
    u'\u041F', u'\u042F', u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0416', u'\u0412',
    u'\u042C', u'\u042A', u'\u0417', u'\u0428', u'\u042D', u'\u0429', u'\u0427', u'\u042B',
    u'\u044E', u'\u0430', u'\u0431', u'\u0446', u'\u0434', u'\u0435', u'\u0444', u'\u0433',
    u'\u0445', u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E',
    u'\u043F', u'\u044F', u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0436', u'\u0432',
    u'\u044C', u'\u044A', u'\u0437', u'\u0448', u'\u044D', u'\u0449', u'\u0447', u'\u25A0',
};

// One constructor builds all three sets. Option 1 uses the first letter array; options 2 and 3
// share the second, and 3 then replaces the letters that differ.
struct CyrillicTable {
    char16_t chars[96];
    constexpr CyrillicTable(int option) : chars{}
    {
        // Codes 0x20 to 0x3F keep their ASCII values, which is how the dollar sign stays at 0x24.
        // The letters then begin at index 32, code 0x40.
        for (int i = 0; i < 32; ++i)
            chars[i] = static_cast<char16_t>(0x20 + i);
        const char16_t* letters = option == 1 ? kCyrillicLetters1 : kCyrillicLetters2;
        for (int i = 0; i < 64; ++i)
            chars[32 + i] = letters[i];
        // The small yery displaces the ampersand, as 0x7F is taken by the block. Option 3 passes
        // through here as well and overwrites the same place below, so this test must come before
        // the Ukrainian one.
        if (option >= 2)
            chars[0x26 - 0x20] = u'\u044B';
        if (option == 3) {
            // Ukrainian: each pair of the Russian set that Ukrainian does not use gives its
            // places to a Ukrainian pair: hard sign to i, e to ye, yery to yi.
            chars[0x59 - 0x20] = u'\u0406';
            chars[0x79 - 0x20] = u'\u0456';
            chars[0x5C - 0x20] = u'\u0404';
            chars[0x7C - 0x20] = u'\u0454';
            // The first two pairs keep the 0x20 distance between capital and small letter (0x59
            // and 0x79, 0x5C and 0x7C). This third pair does not: its small letter goes to 0x26,
            // where the small yery was put above.
            chars[0x5F - 0x20] = u'\u0407';
            chars[0x26 - 0x20] = u'\u0457';
        }
    }
};
constexpr CyrillicTable kCyrillic1(1);
constexpr CyrillicTable kCyrillic2(2);
constexpr CyrillicTable kCyrillic3(3);

// Greek: ASCII punctuation with guillemets, and the Greek block in code order from 0x40.
struct GreekTable {
    char16_t chars[96];
    constexpr GreekTable() : chars{}
    {
        for (int i = 0; i < 32; ++i)
            chars[i] = static_cast<char16_t>(0x20 + i);
        chars[0x3C - 0x20] = u'\u00AB';
        chars[0x3E - 0x20] = u'\u00BB';
        // One offset covers the whole block: 0x40 gives U+0390 and 0x7E gives U+03CE. The loop
        // stops before 0x7F, which is set separately, and 0x52 is corrected after the loop because
        // its sum, U+03A2, is unassigned.
        for (int c = 0x40; c <= 0x7E; ++c)
            chars[c - 0x20] = static_cast<char16_t>(0x0350 + c);
        chars[0x52 - 0x20] = u'\u0384';   // no letter at U+03A2
        chars[0x7F - 0x20] = u'\u25A0';
    }
};
constexpr GreekTable kGreekSet;

// The G2 supplementary sets. Column 4 holds the diacritical marks as spacing characters.
constexpr char16_t kLatinG2[96] = {
    u'\u00A0', u'\u00A1', u'\u00A2', u'\u00A3', u'$', u'\u00A5', u'#', u'\u00A7',
    u'\u00A4', u'\u2018', u'\u201C', u'\u00AB', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    u'\u00B0', u'\u00B1', u'\u00B2', u'\u00B3', u'\u00D7', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u00F7', u'\u2019', u'\u201D', u'\u00BB', u'\u00BC', u'\u00BD', u'\u00BE', u'\u00BF',
    u' ', u'`', u'\u00B4', u'\u02C6', u'\u02DC', u'\u00AF', u'\u02D8', u'\u02D9',
    u'\u00A8', u'.', u'\u02DA', u'\u00B8', u'_', u'\u02DD', u'\u02DB', u'\u02C7',
    u'\u2015', u'\u00B9', u'\u00AE', u'\u00A9', u'\u2122', u'\u266A', u'\u20A0', u'\u2030',
    u'\u03B1', u' ', u' ', u' ', u'\u215B', u'\u215C', u'\u215D', u'\u215E',
    u'\u2126', u'\u00C6', u'\u0110', u'\u00AA', u'\u0126', u' ', u'\u0132', u'\u013F',
    u'\u0141', u'\u00D8', u'\u0152', u'\u00BA', u'\u00DE', u'\u0166', u'\u014A', u'\u0149',
    u'\u0138', u'\u00E6', u'\u0111', u'\u00F0', u'\u0127', u'\u0131', u'\u0133', u'\u0140',
    u'\u0142', u'\u00F8', u'\u0153', u'\u00DF', u'\u00FE', u'\u0167', u'\u014B', u'\u25A0',
};
// Codes 0x20 to 0x4F are the same as in kLatinG2. From 0x60 the table holds Latin letters,
// capitals first and the small ones in the same order 0x10 further on: 0x60 is D and 0x70 is d.
constexpr char16_t kCyrillicG2[96] = {
    u'\u00A0', u'\u00A1', u'\u00A2', u'\u00A3', u'$', u'\u00A5', u'#', u'\u00A7',
    u'\u00A4', u'\u2018', u'\u201C', u'\u00AB', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    u'\u00B0', u'\u00B1', u'\u00B2', u'\u00B3', u'\u00D7', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u00F7', u'\u2019', u'\u201D', u'\u00BB', u'\u00BC', u'\u00BD', u'\u00BE', u'\u00BF',
    u' ', u'`', u'\u00B4', u'\u02C6', u'\u02DC', u'\u00AF', u'\u02D8', u'\u02D9',
    u'\u00A8', u'.', u'\u02DA', u'\u00B8', u'_', u'\u02DD', u'\u02DB', u'\u02C7',
    u'\u2014', u'\u00B9', u'\u00AE', u'\u00A9', u'\u2122', u'\u266A', u'\u20AC', u'\u2030',
    u'\u03B1', u'\u0141', u'\u0142', u'\u00DF', u'\u215B', u'\u215C', u'\u215D', u'\u215E',
    u'D', u'E', u'F', u'G', u'I', u'J', u'K', u'L', u'N', u'Q', u'R', u'S', u'U', u'V', u'W', u'Z',
    u'd', u'e', u'f', u'g', u'i', u'j', u'k', u'l', u'n', u'q', u'r', u's', u'u', u'v', u'w', u'z',
};
// Latin letters also fill gaps among the signs of the first two columns here, so the layout cannot
// be derived from the other two tables. From 0x60 the first 14 letters pair up 0x10 apart, C at
// 0x60 with c at 0x70; the last two places of each column hold accented Greek capitals, except for
// the block at 0x7F.
constexpr char16_t kGreekG2[96] = {
    u'\u00A0', u'a', u'b', u'\u00A3', u'e', u'h', u'i', u'\u00A7',
    u':', u'\u2018', u'\u201C', u'k', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    u'\u00B0', u'\u00B1', u'\u00B2', u'\u00B3', u'x', u'm', u'n', u'p',
    u'\u00F7', u'\u2019', u'\u201D', u't', u'\u00BC', u'\u00BD', u'\u00BE', u'x',
    u' ', u'`', u'\u00B4', u'\u02C6', u'\u02DC', u'\u00AF', u'\u02D8', u'\u02D9',
    u'\u00A8', u'.', u'\u02DA', u'\u00B8', u'_', u'\u02DD', u'\u02DB', u'\u02C7',
    u'?', u'\u00B9', u'\u00AE', u'\u00A9', u'\u2122', u'\u266A', u'\u20AC', u'\u2030',
    u'\u03B1', u'\u038A', u'\u038E', u'\u038F', u'\u215B', u'\u215C', u'\u215D', u'\u215E',
    u'C', u'D', u'F', u'G', u'J', u'L', u'Q', u'R', u'S', u'U', u'V', u'W', u'Y', u'Z', u'\u0386', u'\u0389',
    u'c', u'd', u'f', u'g', u'j', u'l', u'q', u'r', u's', u'u', u'v', u'w', u'y', u'z', u'\u0388', u'\u25A0',
};

// Letters with a diacritical mark of G2 column 4 (mark number 1 to 15) that have a precomposed
// form.
struct Composition {
    // The number equals the low four bits of the mark's code in G2 column 4: the acute accent is
    // at 0x42, so it is mark 2.
    std::uint8_t mark;
    // This is a Unicode letter already mapped through a G0 set, not a teletext code. That lets
    // Latin, Cyrillic and Greek letters share one list without clashing.
    char16_t base;
    char16_t composed;
};
// Rows are grouped by mark for reading only; the search does not rely on the order. Mark 12, the
// underline, has no rows, so letters with it come back unchanged. U+03CA and U+03CB appear both as
// results of mark 8 and as bases for mark 2, so two calls can stack marks: U+03B9 with mark 8
// gives U+03CA, and that with mark 2 gives U+0390.
constexpr Composition kCompositions[] = {
    {1, u'A', u'\u00C0'}, {1, u'E', u'\u00C8'}, {1, u'I', u'\u00CC'}, {1, u'N', u'\u01F8'}, {1, u'O', u'\u00D2'}, {1, u'U', u'\u00D9'},
    {1, u'W', u'\u1E80'}, {1, u'Y', u'\u1EF2'}, {1, u'a', u'\u00E0'}, {1, u'e', u'\u00E8'}, {1, u'i', u'\u00EC'}, {1, u'n', u'\u01F9'},
    {1, u'o', u'\u00F2'}, {1, u'u', u'\u00F9'}, {1, u'w', u'\u1E81'}, {1, u'y', u'\u1EF3'},
    {2, u'A', u'\u00C1'}, {2, u'C', u'\u0106'}, {2, u'E', u'\u00C9'}, {2, u'G', u'\u01F4'}, {2, u'I', u'\u00CD'}, {2, u'K', u'\u1E30'},
    {2, u'L', u'\u0139'}, {2, u'M', u'\u1E3E'}, {2, u'N', u'\u0143'}, {2, u'O', u'\u00D3'}, {2, u'P', u'\u1E54'}, {2, u'R', u'\u0154'},
    {2, u'S', u'\u015A'}, {2, u'U', u'\u00DA'}, {2, u'W', u'\u1E82'}, {2, u'Y', u'\u00DD'}, {2, u'Z', u'\u0179'}, {2, u'a', u'\u00E1'},
    {2, u'c', u'\u0107'}, {2, u'e', u'\u00E9'}, {2, u'g', u'\u01F5'}, {2, u'i', u'\u00ED'}, {2, u'k', u'\u1E31'}, {2, u'l', u'\u013A'},
    {2, u'm', u'\u1E3F'}, {2, u'n', u'\u0144'}, {2, u'o', u'\u00F3'}, {2, u'p', u'\u1E55'}, {2, u'r', u'\u0155'}, {2, u's', u'\u015B'},
    {2, u'u', u'\u00FA'}, {2, u'w', u'\u1E83'}, {2, u'y', u'\u00FD'}, {2, u'z', u'\u017A'},
    {3, u'A', u'\u00C2'}, {3, u'C', u'\u0108'}, {3, u'E', u'\u00CA'}, {3, u'G', u'\u011C'}, {3, u'H', u'\u0124'}, {3, u'I', u'\u00CE'},
    {3, u'J', u'\u0134'}, {3, u'O', u'\u00D4'}, {3, u'S', u'\u015C'}, {3, u'U', u'\u00DB'}, {3, u'W', u'\u0174'}, {3, u'Y', u'\u0176'},
    {3, u'Z', u'\u1E90'}, {3, u'a', u'\u00E2'}, {3, u'c', u'\u0109'}, {3, u'e', u'\u00EA'}, {3, u'g', u'\u011D'}, {3, u'h', u'\u0125'},
    {3, u'i', u'\u00EE'}, {3, u'j', u'\u0135'}, {3, u'o', u'\u00F4'}, {3, u's', u'\u015D'}, {3, u'u', u'\u00FB'}, {3, u'w', u'\u0175'},
    {3, u'y', u'\u0177'}, {3, u'z', u'\u1E91'},
    {4, u'A', u'\u00C3'}, {4, u'E', u'\u1EBC'}, {4, u'I', u'\u0128'}, {4, u'N', u'\u00D1'}, {4, u'O', u'\u00D5'}, {4, u'U', u'\u0168'},
    {4, u'V', u'\u1E7C'}, {4, u'Y', u'\u1EF8'}, {4, u'a', u'\u00E3'}, {4, u'e', u'\u1EBD'}, {4, u'i', u'\u0129'}, {4, u'n', u'\u00F1'},
    {4, u'o', u'\u00F5'}, {4, u'u', u'\u0169'}, {4, u'v', u'\u1E7D'}, {4, u'y', u'\u1EF9'},
    {5, u'A', u'\u0100'}, {5, u'E', u'\u0112'}, {5, u'G', u'\u1E20'}, {5, u'I', u'\u012A'}, {5, u'O', u'\u014C'}, {5, u'U', u'\u016A'},
    {5, u'Y', u'\u0232'}, {5, u'a', u'\u0101'}, {5, u'e', u'\u0113'}, {5, u'g', u'\u1E21'}, {5, u'i', u'\u012B'}, {5, u'o', u'\u014D'},
    {5, u'u', u'\u016B'}, {5, u'y', u'\u0233'},
    {6, u'A', u'\u0102'}, {6, u'E', u'\u0114'}, {6, u'G', u'\u011E'}, {6, u'I', u'\u012C'}, {6, u'O', u'\u014E'}, {6, u'U', u'\u016C'},
    {6, u'a', u'\u0103'}, {6, u'e', u'\u0115'}, {6, u'g', u'\u011F'}, {6, u'i', u'\u012D'}, {6, u'o', u'\u014F'}, {6, u'u', u'\u016D'},
    {7, u'A', u'\u0226'}, {7, u'B', u'\u1E02'}, {7, u'C', u'\u010A'}, {7, u'D', u'\u1E0A'}, {7, u'E', u'\u0116'}, {7, u'F', u'\u1E1E'},
    {7, u'G', u'\u0120'}, {7, u'H', u'\u1E22'}, {7, u'I', u'\u0130'}, {7, u'M', u'\u1E40'}, {7, u'N', u'\u1E44'}, {7, u'O', u'\u022E'},
    {7, u'P', u'\u1E56'}, {7, u'R', u'\u1E58'}, {7, u'S', u'\u1E60'}, {7, u'T', u'\u1E6A'}, {7, u'W', u'\u1E86'}, {7, u'X', u'\u1E8A'},
    {7, u'Y', u'\u1E8E'}, {7, u'Z', u'\u017B'}, {7, u'a', u'\u0227'}, {7, u'b', u'\u1E03'}, {7, u'c', u'\u010B'}, {7, u'd', u'\u1E0B'},
    {7, u'e', u'\u0117'}, {7, u'f', u'\u1E1F'}, {7, u'g', u'\u0121'}, {7, u'h', u'\u1E23'}, {7, u'm', u'\u1E41'}, {7, u'n', u'\u1E45'},
    {7, u'o', u'\u022F'}, {7, u'p', u'\u1E57'}, {7, u'r', u'\u1E59'}, {7, u's', u'\u1E61'}, {7, u't', u'\u1E6B'}, {7, u'w', u'\u1E87'},
    {7, u'x', u'\u1E8B'}, {7, u'y', u'\u1E8F'}, {7, u'z', u'\u017C'},
    {8, u'A', u'\u00C4'}, {8, u'E', u'\u00CB'}, {8, u'H', u'\u1E26'}, {8, u'I', u'\u00CF'}, {8, u'O', u'\u00D6'}, {8, u'U', u'\u00DC'},
    {8, u'W', u'\u1E84'}, {8, u'X', u'\u1E8C'}, {8, u'Y', u'\u0178'}, {8, u'a', u'\u00E4'}, {8, u'e', u'\u00EB'}, {8, u'h', u'\u1E27'},
    {8, u'i', u'\u00EF'}, {8, u'o', u'\u00F6'}, {8, u't', u'\u1E97'}, {8, u'u', u'\u00FC'}, {8, u'w', u'\u1E85'}, {8, u'x', u'\u1E8D'},
    {8, u'y', u'\u00FF'},
    {9, u'A', u'\u1EA0'}, {9, u'B', u'\u1E04'}, {9, u'D', u'\u1E0C'}, {9, u'E', u'\u1EB8'}, {9, u'H', u'\u1E24'}, {9, u'I', u'\u1ECA'},
    {9, u'K', u'\u1E32'}, {9, u'L', u'\u1E36'}, {9, u'M', u'\u1E42'}, {9, u'N', u'\u1E46'}, {9, u'O', u'\u1ECC'}, {9, u'R', u'\u1E5A'},
    {9, u'S', u'\u1E62'}, {9, u'T', u'\u1E6C'}, {9, u'U', u'\u1EE4'}, {9, u'V', u'\u1E7E'}, {9, u'W', u'\u1E88'}, {9, u'Y', u'\u1EF4'},
    {9, u'Z', u'\u1E92'}, {9, u'a', u'\u1EA1'}, {9, u'b', u'\u1E05'}, {9, u'd', u'\u1E0D'}, {9, u'e', u'\u1EB9'}, {9, u'h', u'\u1E25'},
    {9, u'i', u'\u1ECB'}, {9, u'k', u'\u1E33'}, {9, u'l', u'\u1E37'}, {9, u'm', u'\u1E43'}, {9, u'n', u'\u1E47'}, {9, u'o', u'\u1ECD'},
    {9, u'r', u'\u1E5B'}, {9, u's', u'\u1E63'}, {9, u't', u'\u1E6D'}, {9, u'u', u'\u1EE5'}, {9, u'v', u'\u1E7F'}, {9, u'w', u'\u1E89'},
    {9, u'y', u'\u1EF5'}, {9, u'z', u'\u1E93'},
    {10, u'A', u'\u00C5'}, {10, u'U', u'\u016E'}, {10, u'a', u'\u00E5'}, {10, u'u', u'\u016F'}, {10, u'w', u'\u1E98'}, {10, u'y', u'\u1E99'},
    {11, u'C', u'\u00C7'}, {11, u'D', u'\u1E10'}, {11, u'E', u'\u0228'}, {11, u'G', u'\u0122'}, {11, u'H', u'\u1E28'}, {11, u'K', u'\u0136'},
    {11, u'L', u'\u013B'}, {11, u'N', u'\u0145'}, {11, u'R', u'\u0156'}, {11, u'S', u'\u015E'}, {11, u'T', u'\u0162'}, {11, u'c', u'\u00E7'},
    {11, u'd', u'\u1E11'}, {11, u'e', u'\u0229'}, {11, u'g', u'\u0123'}, {11, u'h', u'\u1E29'}, {11, u'k', u'\u0137'}, {11, u'l', u'\u013C'},
    {11, u'n', u'\u0146'}, {11, u'r', u'\u0157'}, {11, u's', u'\u015F'}, {11, u't', u'\u0163'},
    {13, u'O', u'\u0150'}, {13, u'U', u'\u0170'}, {13, u'o', u'\u0151'}, {13, u'u', u'\u0171'},
    {14, u'A', u'\u0104'}, {14, u'E', u'\u0118'}, {14, u'I', u'\u012E'}, {14, u'O', u'\u01EA'}, {14, u'U', u'\u0172'}, {14, u'a', u'\u0105'},
    {14, u'e', u'\u0119'}, {14, u'i', u'\u012F'}, {14, u'o', u'\u01EB'}, {14, u'u', u'\u0173'},
    {15, u'A', u'\u01CD'}, {15, u'C', u'\u010C'}, {15, u'D', u'\u010E'}, {15, u'E', u'\u011A'}, {15, u'G', u'\u01E6'}, {15, u'H', u'\u021E'},
    {15, u'I', u'\u01CF'}, {15, u'K', u'\u01E8'}, {15, u'L', u'\u013D'}, {15, u'N', u'\u0147'}, {15, u'O', u'\u01D1'}, {15, u'R', u'\u0158'},
    {15, u'S', u'\u0160'}, {15, u'T', u'\u0164'}, {15, u'U', u'\u01D3'}, {15, u'Z', u'\u017D'}, {15, u'a', u'\u01CE'}, {15, u'c', u'\u010D'},
    {15, u'd', u'\u010F'}, {15, u'e', u'\u011B'}, {15, u'g', u'\u01E7'}, {15, u'h', u'\u021F'}, {15, u'i', u'\u01D0'}, {15, u'j', u'\u01F0'},
    {15, u'k', u'\u01E9'}, {15, u'l', u'\u013E'}, {15, u'n', u'\u0148'}, {15, u'o', u'\u01D2'}, {15, u'r', u'\u0159'}, {15, u's', u'\u0161'},
    {15, u't', u'\u0165'}, {15, u'u', u'\u01D4'}, {15, u'z', u'\u017E'},
    // Cyrillic letters.
    {1, u'\u0415', u'\u0400'}, {1, u'\u0418', u'\u040D'}, {1, u'\u0435', u'\u0450'}, {1, u'\u0438', u'\u045D'},
    {2, u'\u0413', u'\u0403'}, {2, u'\u041A', u'\u040C'}, {2, u'\u0433', u'\u0453'}, {2, u'\u043A', u'\u045C'},
    {6, u'\u0418', u'\u0419'}, {6, u'\u0423', u'\u040E'}, {6, u'\u0438', u'\u0439'}, {6, u'\u0443', u'\u045E'},
    {8, u'\u0415', u'\u0401'}, {8, u'\u0406', u'\u0407'}, {8, u'\u0435', u'\u0451'}, {8, u'\u0456', u'\u0457'},
    // Greek letters: tonos (the acute mark) and dialytika (the umlaut mark).
    {2, u'\u0391', u'\u0386'}, {2, u'\u0395', u'\u0388'}, {2, u'\u0397', u'\u0389'}, {2, u'\u0399', u'\u038A'},
    {2, u'\u039F', u'\u038C'}, {2, u'\u03A5', u'\u038E'}, {2, u'\u03A9', u'\u038F'}, {2, u'\u03B1', u'\u03AC'},
    {2, u'\u03B5', u'\u03AD'}, {2, u'\u03B7', u'\u03AE'}, {2, u'\u03B9', u'\u03AF'}, {2, u'\u03BF', u'\u03CC'},
    {2, u'\u03C5', u'\u03CD'}, {2, u'\u03C9', u'\u03CE'}, {2, u'\u03CA', u'\u0390'}, {2, u'\u03CB', u'\u03B0'},
    {8, u'\u0399', u'\u03AA'}, {8, u'\u03A5', u'\u03AB'}, {8, u'\u03B9', u'\u03CA'}, {8, u'\u03C5', u'\u03CB'},
};

// The row is the subset number stored in kDesignations and the column is the result of
// NationalPosition, so a row or column moved here must be moved there too. For example code 0x5C
// is position 4, and row 4, German, has U+00D6 in that column.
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

// The order must match the columns of kSubsets. The codes ascend but have gaps, so a position has
// to be searched for and cannot be had by subtraction.
constexpr std::uint8_t kNationalCodes[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// The designation table, rows by the high four bits, columns by the national option bits.
// Entries: a Latin subset number 0-12, kLatinPlain, or one of the non-Latin markers.
// Three entries follow the enhanced teletext standard's table rather than plain Latin there: row 3
// column 7 is Latin with the Romanian subset (plain Latin would leave the Romanian subset
// unreachable and show Romanian pages with the wrong letters), and row 8 column 7 and row 10
// column 7 are the Arabic designations, which carry no set here, so that their characters show
// as spaces (as the Arabic ones must) rather than as Latin letters.
constexpr int kNone = -1;
// The markers start at 100, clear of the subset numbers 0 to 12, so that one int can hold either
// kind and a range test can tell them apart.
constexpr int kLatinPlain = 100;
constexpr int kCyr1 = 101, kCyr2 = 102, kCyr3 = 103, kGreek = 104, kHebrewSet = 105;
// Rows 5, 7, 9 and 11 to 15 carry no set at all; they are kept so that each value of the four row
// bits has a row to index. As an example, designation 0x25 is row 4, column 5, which is kCyr3.
constexpr int kDesignations[16][8] = {
    {1, 4, 11, 5, 3, 8, 0, kLatinPlain},
    {7, 4, 11, 5, 3, kLatinPlain, 0, kLatinPlain},
    {1, 4, 11, 5, 3, 8, 12, kLatinPlain},
    {kLatinPlain, kLatinPlain, kLatinPlain, kLatinPlain, kLatinPlain, 10, kLatinPlain, 9},
    {kCyr1, 4, 2, 6, kCyr2, kCyr3, 0, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, 12, kGreek},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {1, kNone, kNone, kNone, 3, kNone, kNone, kNone},   // column 7: Arabic
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kHebrewSet, kNone, kNone},   // column 7: Arabic
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
};

}  // namespace

// The result starts with no set and subset -1, and each branch fills in just what its entry
// provides. A kNone entry matches no branch, so the defaults are returned as they are.
TtCharsetDesignation LookUpDesignation(int designation)
{
    // The masks keep both indexes inside the table whatever is passed, so only the low seven bits
    // count: 0x81 reads the same entry as 0x01, the German subset.
    const int entry = kDesignations[(designation >> 3) & 0xF][designation & 7];
    TtCharsetDesignation result;
    if (entry >= 0 && entry <= 12) {
        result.g0 = TtG0Set::Latin;
        result.nationalSubset = entry;
    } else if (entry == kLatinPlain) {
        // The subset stays at -1 here, so the national positions also show the characters of
        // kLatin itself.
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

// The pointers refer to constants with static lifetime, so a caller may keep them and must not
// free them. National characters are not applied, as the same Latin table serves all thirteen
// subsets.
const char16_t* G0Table(TtG0Set set)
{
    switch (set) {
        case TtG0Set::Latin: return kLatin.chars;
        case TtG0Set::Hebrew: return kHebrew.chars;
        case TtG0Set::Cyrillic1: return kCyrillic1.chars;
        case TtG0Set::Cyrillic2: return kCyrillic2.chars;
        case TtG0Set::Cyrillic3: return kCyrillic3.chars;
        case TtG0Set::Greek: return kGreekSet.chars;
        // TtG0Set::None ends up here. Callers have to test for null before indexing, as
        // TtComposer::MapG0 does when it shows a space instead.
        default: return nullptr;
    }
}

// The choice goes by script: the three Cyrillic sets share one supplementary table, and Hebrew
// uses the Latin one. The index is again the code minus 0x20.
const char16_t* G2Table(TtG0Set set)
{
    switch (set) {
        case TtG0Set::Latin:
        case TtG0Set::Hebrew: return kLatinG2;
        case TtG0Set::Cyrillic1:
        case TtG0Set::Cyrillic2:
        case TtG0Set::Cyrillic3: return kCyrillicG2;
        case TtG0Set::Greek: return kGreekG2;
        default: return nullptr;
    }
}

// Searches the list from the start and takes the first row in which both mark and base agree. A
// mark of 0 or above 15 matches no row, so it needs no check of its own.
char16_t ComposeDiacritic(char16_t base, int mark)
{
    for (const Composition& c : kCompositions) {
        if (c.mark == mark && c.base == base)
            return c.composed;
    }
    // Without a composed form the mark is dropped and the bare letter is shown, for example Q with
    // an acute accent stays Q.
    return base;
}

// The range test lets a caller pass on the subset number from LookUpDesignation unchecked: its -1
// becomes null, which means that the G0 table alone applies.
const char16_t* NationalSubset(int index)
{
    return index >= 0 && index < 13 ? kSubsets[index] : nullptr;
}

// Compares the whole byte, so bit 7 must be cleared first: 0x23 is position 0, but 0xA3 gives -1.
// The result is a column of kSubsets.
int NationalPosition(std::uint8_t code)
{
    for (int i = 0; i < 13; ++i) {
        if (kNationalCodes[i] == code)
            return i;
    }
    return -1;
}

// Packs the six cell bits of the code into a number from 0 to 63. Bit 5 of the code is not a cell,
// so it is left out and bit 6 moves down into its place: 0x7F gives 0x1F + 0x20 = 63, and 0x61
// gives 0x01 + 0x20 = 33.
char32_t MosaicCodePoint(std::uint8_t code)
{
    // Cells: bit 0 top left, 1 top right, 2 middle left, 3 middle right, 4 bottom left,
    // 6 bottom right.
    const int s = (code & 0x1F) | ((code & 0x40) >> 1);
    // Four patterns have no character in the sextant block, because Unicode already had one
    // elsewhere, and are answered before the formula: empty, full, left half and right half.
    if (s == 0)
        return U' ';
    if (s == 63)
        return U'\u2588';
    // 21 is binary 010101, bits 0, 2 and 4, which are the three left cells; 42 below is the
    // opposite pattern, the three right cells.
    if (s == 21)
        return U'\u258C';
    if (s == 42)
        return U'\u2590';
    // The sextant block starts with pattern 1 and closes up over the missing 21 and 42, so the
    // offset loses one more after each of them. Pattern 1 gives U+1FB00, 20 gives U+1FB13, 22
    // gives U+1FB14, 43 gives U+1FB28 and 62 gives U+1FB3B.
    return static_cast<char32_t>(0x1FB00 + s - 1 - (s > 21 ? 1 : 0) - (s > 42 ? 1 : 0));
}

// For callers that can hold just one UTF-16 unit. MosaicCodePoint is the function to use where the
// exact cells matter.
char16_t MosaicCharacter(std::uint8_t code)
{
    const char32_t cp = MosaicCodePoint(code);
    // The space, the full block and the two half blocks fit in 16 bits and are kept. The other 60
    // patterns all become the same medium shade, so which cells were lit is lost.
    return cp > 0xFFFF ? u'\u2592' : static_cast<char16_t>(cp);
}

}  // namespace Teletext
