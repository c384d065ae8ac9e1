/*
 * Feeds short byte strings to the ARIB text decoder and compares the UTF-16 it returns, then
 * sweeps the decoder's code tables directly. The parameterised cases share one test body and
 * differ only in label, bytes and expected text; their groups go from the initial state through
 * shifts to designations. Separate tests pin the output limit, empty input and the number of
 * entries in the tables. The kanji table is also compared cell by cell with iconv, so that check
 * does not rest on values typed in here.
 */
#include "Quillonview/tabledecoder/AribText.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "Quillonview/tabledecoder/text/TextTestUtil.h"

namespace AribTextTestLocal {
namespace {

using namespace TableDecoder;
using namespace TextTest;

namespace {

// The decoder takes a pointer and a signed count. A byte vector cannot express a null pointer with
// a count or a negative count, so those tests call the decoder directly.
std::u16string Decode(const Bytes& b) {
    return Arib2Unicode::Decode(b.data(), static_cast<std::int32_t>(b.size()));
}

constexpr std::uint8_t ESC = 0x1B;
// LS0 is the higher code of the pair and LS1 the lower. Both change GL until another shift,
// whereas SS2 and SS3 affect one character.
constexpr std::uint8_t LS0 = 0x0F;
constexpr std::uint8_t LS1 = 0x0E;
constexpr std::uint8_t SS2 = 0x19;
constexpr std::uint8_t SS3 = 0x1D;

struct AribCase {
    const char* name;
    Bytes bytes;
    std::u16string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AribCase. It makes a failure show the case label instead of a dump of the struct.
void PrintTo(const AribCase& c, std::ostream* os) { *os << c.name; }

class AribTextCases : public testing::TestWithParam<AribCase> {};

}  // namespace

TEST_P(AribTextCases, Decodes) {
    EXPECT_EQ(Show(Decode(GetParam().bytes)), Show(GetParam().expected));
}

// No case here shifts or designates anything. Bytes below 0x80 are read in pairs as kanji, and
// bytes from 0xA1 on singly as hiragana: 0x30 0x21 gives U+4E9C, while 0xA4 alone gives U+3044. A
// pair that lacks its second byte is dropped without harming the text before it.
INSTANTIATE_TEST_SUITE_P(
    InitialState, AribTextCases,
    testing::Values(
        AribCase{"kanji_in_initial_gl", {0x30, 0x21}, u"\u4E9C"},
        AribCase{"hiragana_in_initial_gr", {0xA4}, u"\u3044"},
        AribCase{"space_between_kanji_vanishes", {0x30, 0x21, 0x20, 0x30, 0x22}, u"\u4E9C\u5516"},
        AribCase{"kanji_first_byte_at_end", {0x30, 0x21, 0x30}, u"\u4E9C"},
        AribCase{"em_dash_override", {0x21, 0x3D}, u"\u2014"},
        AribCase{"euc_jp_not_cp932_mapping", {0x21, 0x41, 0x21, 0x5D, 0x22, 0x4C}, u"\u301C\u2212\u00AC"},
        AribCase{"empty_kanji_cell_dropped", {0x22, 0x2F, 0x30, 0x21}, u"\u4E9C"},
        AribCase{"kana_punctuation_in_gr", {0xF9, 0xFA, 0xFD, 0xFE}, u"\u2015\u3002,\u30FB"},
        AribCase{"undefined_kana_codes_dropped", {0xF7, 0xF8, 0xA2}, u"\u3042"},
        AribCase{"size_and_colour_controls_vanish", {0x89, 0x30, 0x21, 0x8A}, u"\u4E9C"}));

// A locking shift holds until the next one; a single shift covers one character, so after SS3 0x22
// the bytes 0x30 0x21 are a kanji pair again. Single shifts do follow the current designation:
// with kanji in G2, or alphanumerics in G3, the shift ends the text, keeping what was decoded
// before it.
INSTANTIATE_TEST_SUITE_P(
    Shifts, AribTextCases,
    testing::Values(
        AribCase{"ls1_alphanumeric", {LS1, 0x41}, u"A"},
        AribCase{"ls1_then_ls0_back_to_kanji", {LS1, 0x41, LS0, 0x30, 0x21}, u"A\u4E9C"},
        AribCase{"ls3r_katakana_in_gr", {ESC, 0x7C, 0xA2}, u"\u30A2"},
        AribCase{"ls1r_alphanumeric_in_gr", {ESC, 0x7E, 0xC1, 0xB1}, u"A1"},
        AribCase{"ls2r_back_to_hiragana", {ESC, 0x7C, ESC, 0x7D, 0xA2}, u"\u3042"},
        AribCase{"ls2_hiragana_in_gl", {ESC, 0x6E, 0x22, 0x24}, u"\u3042\u3044"},
        AribCase{"ls3_katakana_in_gl", {ESC, 0x6F, 0x22}, u"\u30A2"},
        // Locking shifts into GL and GR take the initial sets, not what G2/G3 hold now.
        AribCase{"ls2_ignores_g2_designation", {ESC, 0x2A, 0x31, ESC, 0x6E, 0x22}, u"\u3042"},
        AribCase{"ss3_katakana_then_gl_again", {SS3, 0x22, 0x30, 0x21}, u"\u30A2\u4E9C"},
        AribCase{"ss2_hiragana", {SS2, 0x22, 0x41}, u"\u3042"},  // 0x41 alone: a kanji first byte at the end
        AribCase{"ss2_hiragana_gr_code", {SS2, 0xA2}, u"\u3042"},
        AribCase{"ss2_to_kanji_ends_text", {ESC, 0x2A, 0x42, SS2, 0x30, 0x21}, u""},
        AribCase{"ss3_to_alphanumeric_ends_text", {LS1, 'a', ESC, 0x2B, 0x4A, SS3, 0x41, 'b'}, u"a"}));

// The byte 0x28 to 0x2B after the escape picks G0 to G3, and the final byte picks the set.
// Designating G0 with 0x28 does not change what GL reads: after ESC 0x28 0x4A the bytes 0x31 0x21
// are still one kanji, and LS0 is needed to get "1!". A set the decoder cannot show ends the text
// and keeps the part before it; for JIS X 0201 katakana this happens at the shift, not at the
// designation.
INSTANTIATE_TEST_SUITE_P(
    Designations, AribTextCases,
    testing::Values(
        AribCase{"g1_alphanumeric_then_ls1", {ESC, 0x29, 0x4A, LS1, 0x31}, u"1"},
        AribCase{"g0_designation_leaves_gl_on_kanji", {ESC, 0x28, 0x4A, 0x31, 0x21}, u"\u9662"},
        AribCase{"g0_designation_then_ls0", {ESC, 0x28, 0x4A, LS0, 0x31, 0x21}, u"1!"},
        AribCase{"g1_katakana_four_byte_form_kanji", {ESC, 0x24, 0x29, 0x42, LS1, 0x30, 0x21}, u"\u4E9C"},
        AribCase{"g3_hiragana_then_ss3", {ESC, 0x2B, 0x30, SS3, 0x22}, u"\u3042"},
        AribCase{"proportional_finals", {ESC, 0x29, 0x36, LS1, 'A', ESC, 0x29, 0x37, LS1, 0x22, ESC, 0x29, 0x38, LS1, 0x22},
                 u"A\u3042\u30A2"},
        AribCase{"x39_kanji_invokes_g0", {LS1, ESC, 0x24, 0x39, 0x30, 0x21}, u"\u4E9C"},
        AribCase{"x3A_is_kanji_without_invocation", {LS1, ESC, 0x24, 0x3A, 'A'}, u"A"},
        AribCase{"additional_symbol_in_brackets", {ESC, 0x24, 0x3B, 0x7A, 0x56}, u"[\u5B57]"},
        AribCase{"additional_symbols_letters", {ESC, 0x24, 0x3B, 0x7A, 0x52, 0x7A, 0x5E}, u"[P][B]"},
        AribCase{"unknown_additional_symbol_dropped", {ESC, 0x24, 0x3B, 0x7A, 0x53, 0x7A, 0x74}, u"[\u4ED6]"},
        AribCase{"additional_symbol_cut", {ESC, 0x24, 0x3B, 0x7A}, u""},
        AribCase{"mosaic_set_ends_text", {0x30, 0x21, ESC, 0x28, 0x32, 0x30, 0x22}, u"\u4E9C"},
        AribCase{"drcs_ends_text", {0x30, 0x21, ESC, 0x28, 0x20, 0x41, 0x30, 0x22}, u"\u4E9C"},
        AribCase{"x24_x28_ends_text", {0x30, 0x21, ESC, 0x24, 0x28, 0x42, 0x30, 0x22}, u"\u4E9C"},
        AribCase{"jis_x0201_katakana_ends_when_invoked", {ESC, 0x29, 0x49, 0x30, 0x21, LS1, 0x31}, u"\u4E9C"},
        AribCase{"unknown_escape_ends_text", {0x30, 0x21, ESC, 0x40, 0x30, 0x22}, u"\u4E9C"},
        AribCase{"escape_cut_by_end", {0x30, 0x21, ESC, 0x24}, u"\u4E9C"},
        AribCase{"lone_escape", {ESC}, u""}));

// After LS1 each byte gives one UTF-16 unit, so 600 letters go past the limit and the surplus is
// cut off without an error.
TEST(AribTextLimits, StopsAt512Units) {
    Bytes b{LS1};
    b.insert(b.end(), 600, 'A');
    EXPECT_EQ(Decode(b), std::u16string(512, u'A'));
}

// The limit is tested between symbols, not inside one. At 511 units the first symbol may still
// start and adds three units, giving 514; the second symbol then no longer starts.
TEST(AribTextLimits, BracketedSymbolMayFinishPastTheLimit) {
    Bytes b{LS1};
    b.insert(b.end(), 511, 'A');
    b.insert(b.end(), {ESC, 0x24, 0x3B, 0x7A, 0x56, 0x7A, 0x56});
    const std::u16string text = Decode(b);
    // Must be an ASSERT: substr(511) throws when the text is shorter than 511 units.
    ASSERT_EQ(text.size(), 514u);
    EXPECT_EQ(text.substr(511), u"[\u5B57]");
}

TEST(AribTextLimits, EmptyAndNegativeCounts) {
    const std::uint8_t b[] = {0x30, 0x21};
    EXPECT_EQ(Arib2Unicode::Decode(b, 0), u"");
    EXPECT_EQ(Arib2Unicode::Decode(b, -1), u"");
    EXPECT_EQ(Arib2Unicode::Decode(nullptr, 2), u"");
}

// Lookup returns the bare character; the brackets seen in the decoded text are added by Decode.
TEST(AribCodeMap, AdditionalSymbols) {
    const std::pair<std::uint16_t, char16_t> symbols[] = {
        {0x7A52, 0x0050}, {0x7A55, 0x624B}, {0x7A56, 0x5B57}, {0x7A57, 0x53CC}, {0x7A58, 0x30C7},
        {0x7A59, 0x0053}, {0x7A5A, 0x4E8C}, {0x7A5B, 0x591A}, {0x7A5C, 0x89E3}, {0x7A5E, 0x0042},
        {0x7A5F, 0x004E}, {0x7A62, 0x5929}, {0x7A63, 0x4EA4}, {0x7A64, 0x6620}, {0x7A65, 0x7121},
        {0x7A66, 0x6709}, {0x7A68, 0x524D}, {0x7A69, 0x5F8C}, {0x7A6B, 0x518D}, {0x7A6C, 0x521D},
        {0x7A6D, 0x7D42}, {0x7A6E, 0x751F}, {0x7A6F, 0x8CA9}, {0x7A70, 0x58F0}, {0x7A71, 0x5439},
        {0x7A73, 0x7908}, {0x7A74, 0x4ED6}};
    int found = 0;
    // Walks the whole row, so a code that is not in the list has to return 0, for example 0x7A53.
    for (std::uint32_t code = 0x7A21; code <= 0x7A7E; ++code) {
        const char16_t c = Arib2Unicode::Lookup(Arib2Unicode::CharSet::AdditionalSymbols, code);
        const auto it = std::find_if(std::begin(symbols), std::end(symbols), [&](const auto& s) { return s.first == code; });
        EXPECT_EQ(c, it == std::end(symbols) ? 0 : it->second) << std::hex << code;
        found += c != 0;
    }
    // Equals the length of the list above, so an entry listed twice or lying outside the swept row
    // would show up here.
    EXPECT_EQ(found, 27);
}

// The sweep runs to 0xFF because these sets answer both to the seven-bit code and to the same code
// with the high bit set. For alphanumerics 190 is twice the 95 codes 0x21 to 0x7F; the blank at
// 0x20 has no entry.
TEST(AribCodeMap, SingleByteSets) {
    using CS = Arib2Unicode::CharSet;
    int alnum = 0, hira = 0, kata = 0;
    for (std::uint32_t code = 0; code <= 0xFF; ++code) {
        alnum += Arib2Unicode::Lookup(CS::Alphanumeric, code) != 0;
        hira += Arib2Unicode::Lookup(CS::Hiragana, code) != 0;
        kata += Arib2Unicode::Lookup(CS::Katakana, code) != 0;
    }
    EXPECT_EQ(alnum, 190);
    EXPECT_EQ(hira, 178);
    EXPECT_EQ(kata, 178);
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Alphanumeric, 0x7F), 0x7F);
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Alphanumeric, 0xFF), 0x7F);
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Alphanumeric, 0x20), 0);
    // The kana follow Unicode order from code 0x21 on, so 0x76 lies 0x76 - 0x21 = 0x55 places
    // after U+3041.
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Hiragana, 0x76), 0x3041 + 0x55);
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Katakana, 0xF6), 0x30A1 + 0x55);
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Hiragana, 0x77), 0);
    EXPECT_EQ(Arib2Unicode::Lookup(CS::Katakana, 0x7C), 0);
    // This set can be designated but has no characters to look up, which fits the case above where
    // invoking it ends the text.
    EXPECT_EQ(Arib2Unicode::Lookup(CS::JisX0201Katakana, 0x31), 0);
}

// Independent check: every kanji cell equals glibc's EUC-JP reading of code + 0x8080, except
// the em dash of 0x213D.
TEST(AribCodeMap, KanjiRowsEqualEucJp) {
    // Naming the byte order in UTF-16LE keeps iconv from writing a byte order mark, which would
    // upset the length test below.
    iconv_t cd = iconv_open("UTF-16LE", "EUC-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int characters = 0;
    for (std::uint32_t row = 0x21; row <= 0x74; ++row) {
        for (std::uint32_t cell = 0x21; cell <= 0x7E; ++cell) {
            char in[2] = {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
            char out[8] = {};
            char* inp = in;
            char* outp = out;
            std::size_t inLeft = 2, outLeft = sizeof out;
            // Puts the descriptor back in its initial state, so a cell that iconv rejected cannot
            // affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Six of the eight output bytes left means exactly one UTF-16 unit was written.
            // Anything else counts as a cell without a character.
            const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && outLeft == 6;
            const char16_t expected =
                !ok ? 0 : static_cast<char16_t>(static_cast<std::uint8_t>(out[0]) | (static_cast<std::uint8_t>(out[1]) << 8));
            const std::uint32_t code = (row << 8) | cell;
            const char16_t actual = Arib2Unicode::Lookup(Arib2Unicode::CharSet::Kanji, code);
            if (code == 0x213D) {
                EXPECT_EQ(actual, 0x2014);
            } else {
                EXPECT_EQ(actual, expected) << std::hex << code;
            }
            characters += actual != 0;
        }
    }
    iconv_close(cd);
    // 6879 of the 84 x 94 = 7896 cells swept hold a character.
    EXPECT_EQ(characters, 6879);
    // Codes outside rows 1-84 and the eight-bit forms have no entry.
    EXPECT_EQ(Arib2Unicode::Lookup(Arib2Unicode::CharSet::Kanji, 0x7521), 0);
    // 0xB0A1 is 0x3021 with both high bits set. Unlike the single-byte sets, the kanji table
    // expects the caller to have cleared them.
    EXPECT_EQ(Arib2Unicode::Lookup(Arib2Unicode::CharSet::Kanji, 0xB0A1), 0);
}

}  // namespace
}  // namespace AribTextTestLocal
