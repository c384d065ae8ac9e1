/*
 * Decodes DVB text fields with a fixed character table or one chosen by the leading bytes, and
 * compares the UTF-16 with expected strings. Parameterised cases cover the selectors and the
 * default table with its combining diacritics, and further tests cover the limits, which differ
 * from one form to another. Larger sweeps then compare single bytes and byte pairs with iconv as
 * an independent reading, with a list of deliberate differences for the default table. The last
 * part checks the list of character tables: numbers, identifiers and display names.
 */
#include "Quillonview/tabledecoder/DvbText.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <optional>
#include <set>

#include "Quillonview/tabledecoder/text/TextTestUtil.h"

namespace DvbTextTestLocal {
namespace {

using namespace TableDecoder;
using namespace TextTest;

namespace {

// Without a table argument the first bytes of the text choose the table.
std::u16string Decode(const Bytes& b, std::uint32_t table = kCharTableAutoDetect) {
    return DecodeDvbText(b.data(), static_cast<std::int32_t>(b.size()), table);
}

// glibc iconv's reading of bytes in a charset, or nothing when it rejects them.
std::optional<std::u16string> Iconv(const char* charset, const Bytes& bytes) {
    // A descriptor is opened for each call, so no conversion state carries over from one input to
    // the next. An unknown charset gives the same empty result as rejected bytes, which is why the
    // sweeps also count how many inputs were compared.
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes.begin(), bytes.end());
    // Far more room than the charsets used here need, so running out of output space is not
    // mistaken for rejected input.
    std::string out(4 * bytes.size() + 8, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // Input left over means a sequence was cut short, and that counts as rejected too.
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    std::u16string text;
    // out.size() - outLeft is the number of bytes written. They are joined in pairs, low byte
    // first; the casts to an unsigned byte keep values from 0x80 on from being sign-extended.
    for (std::size_t i = 0; i + 1 < out.size() - outLeft; i += 2) {
        text += static_cast<char16_t>(static_cast<std::uint8_t>(out[i]) | (static_cast<std::uint8_t>(out[i + 1]) << 8));
    }
    return text;
}

// In the cases table 22 means detection from the first bytes, and other numbers fix the table.
struct DvbCase {
    const char* name;
    Bytes bytes;
    std::uint32_t table;
    std::u16string expected;
};

// Must stay in the namespace of DvbCase for GoogleTest to find it; failures then show the label of
// the case.
void PrintTo(const DvbCase& c, std::ostream* os) { *os << c.name; }

class DvbTextCases : public testing::TestWithParam<DvbCase> {};

}  // namespace

// A fixed table overrides the choice made by a selector but does not turn the selector into text.
// The bytes 0x05 0x41 0xDD 0xF0 give "A" and two Turkish letters under detection, and "A" with
// U+00DD and U+00F0 under table 1; 0x05 vanishes both times.
TEST_P(DvbTextCases, Decodes) {
    const DvbCase& c = GetParam();
    EXPECT_EQ(Show(Decode(c.bytes, c.table)), Show(c.expected));
}

// Bytes 0xDD and 0xF0 differ between ISO 8859-1 (Ý, ð) and -9 (İ, ğ).
INSTANTIATE_TEST_SUITE_P(
    Selectors, DvbTextCases,
    testing::Values(
        DvbCase{"x05_auto_is_8859_9", {0x05, 'A', 0xDD, 0xF0}, 22, u"A\u0130\u011F"},
        DvbCase{"x05_fixed_table_1_still_drops_selector", {0x05, 'A', 0xDD, 0xF0}, 1, u"A\u00DD\u00F0"},
        DvbCase{"x05_fixed_default_table", {0x05, 'A', 0xC2, 'e'}, 0, u"A\u00E9"},
        DvbCase{"x01_is_8859_5", {0x01, 0xB0}, 22, u"\u0410"},
        DvbCase{"x07_is_8859_11", {0x07, 0xA1}, 22, u"\u0E01"},
        DvbCase{"x09_is_8859_13", {0x09, 0xC0}, 22, u"\u0104"},
        DvbCase{"x0B_is_8859_15", {0x0B, 0xA4}, 22, u"\u20AC"},
        DvbCase{"x0C_reserved_is_default", {0x0C, 0xC2, 'e'}, 22, u"\u00E9"},
        DvbCase{"x16_reserved_is_default", {0x16, 'A'}, 22, u"A"},
        DvbCase{"x10_part_2", {0x10, 0x00, 0x02, 'A', 0xA1}, 22, u"A\u0104"},
        DvbCase{"x10_part_16_is_default", {0x10, 0x00, 0x10, 0xC2, 'e'}, 22, u"\u00E9"},
        DvbCase{"x10_part_0_is_default", {0x10, 0x00, 0x00, 'A'}, 22, u"A"},
        DvbCase{"x10_two_bytes_only", {0x10, 0x00}, 22, u""},
        DvbCase{"x10_three_bytes_only", {0x10, 0x00, 0x02}, 22, u""},
        DvbCase{"x08_is_two_byte_form", {0x08, 0x30, 0x42, 0x00, 0x41}, 22, u"\u3042A"},
        DvbCase{"x14_is_two_byte_form", {0x14, 0x4E, 0x2D}, 22, u"\u4E2D"},
        DvbCase{"x11_control_code_form", {0x11, 0xE0, 0x8A}, 22, u"\u008A"},
        DvbCase{"x11_letter_and_emphasis", {0x11, 0x00, 0x41, 0xE0, 0x86}, 22, u"A\u0086"},
        DvbCase{"x11_odd_final_byte", {0x11, 0x00, 0x41, 0x30}, 22, u"A\u3000"},
        DvbCase{"x11_zero_unit_ends_text", {0x11, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, 22, u"A"},
        DvbCase{"x11_surrogates_pass", {0x11, 0xD8, 0x3D, 0xDE, 0x00}, 22, u"\U0001F600"},
        DvbCase{"x12_korean", {0x12, 0xB0, 0xA1}, 22, u"\uAC00"},
        DvbCase{"x13_simplified_chinese", {0x13, 0xB0, 0xA1}, 22, u"\u554A"},
        DvbCase{"x15_utf8", {0x15, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 22, u"a\u00E9\u20AC"},
        DvbCase{"x1F_skips_two", {0x1F, 0x01, 'A'}, 22, u"A"},
        DvbCase{"x1F_alone_with_id", {0x1F, 0x01}, 22, u""},
        DvbCase{"selector_only", {0x15}, 22, u""},
        DvbCase{"first_byte_zero", {0x00, 'A'}, 22, u""},
        DvbCase{"first_byte_zero_fixed_table", {0x00, 'A'}, 1, u""},
        DvbCase{"table_12_is_default", {0xC2, 'e'}, 12, u"\u00E9"},
        DvbCase{"unknown_table_is_default", {0xC2, 'e'}, 99, u"\u00E9"}),
    [](const testing::TestParamInfo<DvbCase>& info) { return std::string(info.param.name); });

// In this table a diacritic comes before its letter: 0xC2 0x65 is an acute and an e, and gives
// U+00E9. A pair with no composed form yields the diacritic byte's own value and then the second
// character, so 0xC1 0x7A gives U+00C1 and z. The second byte is then looked at afresh, so in 0xC2
// 0xC2 0x65 the first acute stands alone and the second one still composes.
INSTANTIATE_TEST_SUITE_P(
    DefaultTable, DvbTextCases,
    testing::Values(
        DvbCase{"acute_e", {0xC2, 0x65}, 0, u"\u00E9"},
        DvbCase{"acute_g", {0xC2, 0x67}, 0, u"\u01F5"},
        DvbCase{"acute_space_is_spacing_acute", {0xC2, 0x20}, 0, u"\u00B4"},
        DvbCase{"grave_z_does_not_compose", {0xC1, 0x7A}, 0, u"\u00C1z"},
        DvbCase{"trailing_diaeresis", {'a', 0xC8}, 0, u"a\u00C8"},
        DvbCase{"dot_above_capital_I", {0xC7, 'I'}, 0, u"\u0130"},
        DvbCase{"cedilla_c_and_space", {0xCB, 'c', 0xCB, ' '}, 0, u"\u00E7\u00B8"},
        DvbCase{"caron_z_ogonek_a", {0xCF, 'z', 0xCE, 'a'}, 0, u"\u017E\u0105"},
        DvbCase{"double_acute_o", {0xCD, 'o'}, 0, u"\u0151"},
        DvbCase{"ring_space_and_breve_space", {0xCA, ' ', 0xC6, ' '}, 0, u"\u02DA\u02D8"},
        DvbCase{"xC0_C9_CC_compose_with_nothing", {0xC0, 'a', 0xC9, 'a', 0xCC, 'a'}, 0, u"\u00C0a\u00C9a\u00CCa"},
        DvbCase{"diacritic_before_high_byte", {0xC2, 0xE9}, 0, u"\u00C2\u00D8"},
        DvbCase{"diacritic_before_diacritic", {0xC2, 0xC2, 'e'}, 0, u"\u00C2\u00E9"},
        DvbCase{"mapped_single_bytes", {0xA8, 0xD2, 0xD4, 0xE0, 0xE9, 0xEE, 0xFF}, 0,
                u"\u00A4\u2117\u00AE\u2126\u00D8\u014A\u00AD"},
        DvbCase{"unmapped_bytes_keep_their_value", {0xA4, 0xDD, 0xDE, 0xE5, 0xB0}, 0, u"\u00A4\u00DD\u00DE\u00E5\u00B0"},
        DvbCase{"control_codes_pass", {'a', 0x86, 'b', 0x87, 0x8A, 0x0A}, 0, u"a\u0086b\u0087\u008A\n"},
        DvbCase{"zero_byte_cuts", {'a', 'b', 0x00, 'c'}, 22, u"ab"},
        DvbCase{"zero_byte_cuts_8859", {0x05, 'a', 0x00, 'c'}, 22, u"a"},
        DvbCase{"zero_byte_cuts_utf8", {0x15, 'a', 0x00, 'c'}, 22, u"a"}),
    [](const testing::TestParamInfo<DvbCase>& info) { return std::string(info.param.name); });

// The surplus is dropped and the first 255 characters are kept.
TEST(DvbTextLimits, DefaultTableStopsAfter255Characters) {
    Bytes b;
    for (int i = 0; i < 300; ++i) b.push_back(static_cast<std::uint8_t>('A' + i % 26));
    const std::u16string text = Decode(b);
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text, std::u16string(b.begin(), b.begin() + 255));
}

// The limit counts characters produced, not bytes read: 254 letters and the two-byte pair give 255
// characters from 256 bytes, and the y after them is no longer taken.
TEST(DvbTextLimits, CompositionCountsAsOneCharacter) {
    Bytes b(254, 'x');
    b.insert(b.end(), {0xC2, 'e', 'y'});
    const std::u16string text = Decode(b);
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text.back(), u'\u00E9');
}

// The selector is not part of the 512 bytes: of the 600 that follow it, 512 are read and give 256
// units.
TEST(DvbTextLimits, TwoByteFormReadsAtMost512Bytes) {
    Bytes b{0x11};
    for (int i = 0; i < 300; ++i) b.insert(b.end(), {0x00, 'B'});
    EXPECT_EQ(Decode(b), std::u16string(256, u'B'));
}

// In contrast to the default table, too long a text is not shortened here. 256 letters come
// through whole, and one more makes the entire result empty.
TEST(DvbTextLimits, ConversionNeedingMoreThan256UnitsFails) {
    Bytes b{0x05};
    b.insert(b.end(), 256, 'a');
    EXPECT_EQ(Decode(b).size(), 256u);
    b.push_back('a');
    EXPECT_EQ(Decode(b), u"");
}

TEST(DvbTextLimits, EmptyOrNegativeCount) {
    const std::uint8_t b[] = {'A'};
    EXPECT_EQ(DecodeDvbText(b, 0, kCharTableAutoDetect), u"");
    EXPECT_EQ(DecodeDvbText(b, -5, kCharTableAutoDetect), u"");
    // The count is positive here, so it is the null pointer alone that has to give the empty text.
    EXPECT_EQ(DecodeDvbText(nullptr, 3, kCharTableAutoDetect), u"");
}

// With this table the leading bytes are not examined for a selector.
TEST(DvbTextArib, Table21HandsTheWholeStringToTheAribDecoder) {
    // The escape sequence designates kanji to G0: with selector detection the 0x1B would be read
    // as a reserved selector and the text would differ.
    EXPECT_EQ(Show(Decode({0x1B, 0x24, 0x42, 0x30, 0x21, 0x30, 0x22}, kCharTableArib)), Show(u"\u4E9C\u5516"));
    // 0x0E is the locking shift to alphanumerics, so T and V are read as single bytes and not as
    // one kanji pair.
    EXPECT_EQ(Show(Decode({0x0E, 'T', 'V'}, kCharTableArib)), "TV");
}

// ---------------------------------------------------------------------------------------------
// Independent checks: the code-page tables against glibc iconv, byte by byte.

TEST(DvbTextAgainstIconv, Iso8859PartsEqualIconv) {
    // Part 12 is left out because number 12 has no table of its own and falls back to the default.
    const std::pair<std::uint32_t, const char*> parts[] = {
        {1, "ISO-8859-1"}, {2, "ISO-8859-2"}, {3, "ISO-8859-3"}, {4, "ISO-8859-4"}, {5, "ISO-8859-5"},
        {6, "ISO-8859-6"}, {7, "ISO-8859-7"}, {8, "ISO-8859-8"}, {9, "ISO-8859-9"}, {10, "ISO-8859-10"},
        {11, "ISO-8859-11"}, {13, "ISO-8859-13"}, {14, "ISO-8859-14"}, {15, "ISO-8859-15"}};
    for (const auto& [table, charset] : parts) {
        int compared = 0;
        for (int b = 0x20; b <= 0xFF; ++b) {
            // The leading A shows that the rest of the text is still decoded when the tested byte
            // yields nothing.
            const Bytes bytes{'A', static_cast<std::uint8_t>(b)};
            const std::optional<std::u16string> expected = Iconv(charset, bytes);
            const std::u16string decoded = Decode(bytes, table);
            if (expected) {
                EXPECT_EQ(Show(decoded), Show(*expected)) << charset << " byte " << b;
                ++compared;
            } else {
                // A byte the part leaves undefined never becomes a character of its own.
                EXPECT_TRUE(decoded == u"A" || decoded == u"A\uFFFD") << charset << " byte " << b;
            }
        }
        // If iconv did not know the charset, each byte would take the undefined branch; this count
        // makes that visible. There are 224 bytes to compare at most.
        EXPECT_GE(compared, 150) << charset;  // Arabic and Hebrew leave many bytes undefined
    }
}

TEST(DvbTextAgainstIconv, KoreanAndSimplifiedChineseEqualIconv) {
    // The last value is the least number of pairs that iconv must accept, out of 94 x 94 = 8836.
    const std::tuple<std::uint8_t, const char*, int> sets[] = {{0x12, "EUC-KR", 8000}, {0x13, "EUC-CN", 7000}};
    for (const auto& [selector, charset, least] : sets) {
        int compared = 0;
        for (int first = 0xA1; first <= 0xFE; ++first) {
            for (int second = 0xA1; second <= 0xFE; ++second) {
                const Bytes pair{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
                const std::optional<std::u16string> expected = Iconv(charset, pair);
                // The selector is put in front of each pair, since detection looks at the first
                // byte of the text.
                const std::u16string decoded = Decode(Concat({{selector}, pair}));
                if (expected) {
                    // An ASSERT ends the test at the first mismatch; a wrong table could otherwise
                    // report thousands.
                    ASSERT_EQ(Show(decoded), Show(*expected)) << charset << " " << first << " " << second;
                    ++compared;
                } else {
                    // An undefined pair may give nothing or replacement characters, but no other
                    // character. For an empty string the search also returns npos.
                    EXPECT_EQ(decoded.find_first_not_of(u'\uFFFD'), std::u16string::npos) << charset;
                }
            }
        }
        EXPECT_GE(compared, least) << charset;
    }
}

// ---------------------------------------------------------------------------------------------
// The character table list

TEST(CharacterTables, ListHoldsTheTwentyTwoTablesInOrder) {
    const auto tables = GetCharacterTables();
    ASSERT_EQ(tables.size(), 22u);
    std::set<std::u16string_view> identifiers;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i > 0) {
            // Strictly rising numbers rule out duplicates. Together with the ends 0 and 22 and the
            // gap at 12, this fixes the 22 numbers completely.
            EXPECT_LT(tables[i - 1].number, tables[i].number);
        }
        EXPECT_NE(tables[i].number, 12u);
        identifiers.insert(tables[i].identifier);
        EXPECT_EQ(CharacterTableNumber(tables[i].identifier), tables[i].number);
        EXPECT_EQ(CharacterTableIdentifier(tables[i].number), tables[i].identifier);
    }
    // A set keeps each identifier once, so a repeated one would make it smaller than the list.
    EXPECT_EQ(identifiers.size(), 22u);
    EXPECT_EQ(tables.front().number, 0u);
    EXPECT_EQ(tables.back().number, 22u);
}

TEST(CharacterTables, IdentifiersAsTheSettingsKeepThem) {
    // Spelled out in full because the round trip in the previous test would still succeed if an
    // identifier were changed in the list.
    const std::pair<std::uint32_t, std::u16string_view> cases[] = {
        {0, u"char_table_default"},      {1, u"char_table_iso8859_1"},
        {11, u"char_table_iso8859_11"},  {13, u"char_table_iso8859_13"},
        {16, u"char_table_iso10646_1"},  {17, u"char_table_kcs5601"},
        {18, u"char_table_gb2312"},      {19, u"char_table_big5_subset_iso10646_1"},
        {20, u"char_table_utf8"},        {21, u"char_table_arib"},
        {22, u"char_table_auto_detect"}};
    for (const auto& [number, identifier] : cases) {
        EXPECT_EQ(CharacterTableIdentifier(number), identifier);
        EXPECT_EQ(CharacterTableNumber(identifier), number);
    }
}

// The two directions fall back differently: an unknown number becomes the default table, and an
// unknown identifier becomes auto detection, 22.
TEST(CharacterTables, UnknownNumbersAndIdentifiers) {
    EXPECT_EQ(CharacterTableIdentifier(12), u"char_table_default");
    EXPECT_EQ(CharacterTableIdentifier(23), u"char_table_default");
    EXPECT_EQ(CharacterTableNumber(u"CHAR_TABLE_ARIB"), 22u);  // comparison is case-sensitive
    EXPECT_EQ(CharacterTableNumber(u""), 22u);
    EXPECT_EQ(CharacterTableNumber(u"char_table_iso8859_12"), 22u);
}

TEST(CharacterTables, DisplayNames) {
    const auto tables = GetCharacterTables();
    // The index is the position in the list, not the table number. They agree up to 11; after the
    // gap at 12 the number is one higher, so tables[20] is table 21.
    EXPECT_EQ(FormatCharacterTableName(tables[1]), u"West European (ISO 8859-1)");
    EXPECT_EQ(FormatCharacterTableName(tables[4]), u"North(-East) European (ISO 8859-4)");
    EXPECT_EQ(FormatCharacterTableName(tables[20]), u"ARIB (Japanese)");
    EXPECT_EQ(FormatCharacterTableName(tables[21]), u"Auto Detect");
}

// The default table against glibc's ISO 6937: they agree on every byte and every diacritic
// pair except where the broadcast profile deliberately differs, listed here.
TEST(DvbTextAgainstIconv, DefaultTableEqualsIso6937ExceptTheBroadcastProfile) {
    // Keyed by the complete input, so a single byte and a pair that starts with it are separate
    // entries.
    const std::map<Bytes, std::u16string> profile = {
        // Bytes that ISO 6937 leaves undefined keep their value.
        {{0xA4}, u"\u00A4"}, {{0xA6}, u"\u00A6"}, {{0xD8}, u"\u00D8"}, {{0xD9}, u"\u00D9"},
        {{0xDA}, u"\u00DA"}, {{0xDB}, u"\u00DB"}, {{0xE5}, u"\u00E5"},
        // Bytes the profile maps otherwise.
        {{0xD0}, u"\u2015"}, {{0xD2}, u"\u2117"}, {{0xD4}, u"\u00AE"}, {{0xDD}, u"\u00DD"},
        {{0xDE}, u"\u00DE"}, {{0xE2}, u"\u0110"},
        // Pairs: g with acute composes, g with cedilla does not, and three diacritics have no
        // spacing form after a blank.
        {{0xC2, 'g'}, u"\u01F5"}, {{0xCB, 'g'}, u"\u00CBg"}, {{0xC5, ' '}, u"\u00C5 "},
        {{0xC7, ' '}, u"\u00C7 "}, {{0xCD, ' '}, u"\u00CD "}};
    int compared = 0;
    auto check = [&](const Bytes& bytes) {
        const std::u16string decoded = Decode(bytes, kCharTableDefault);
        const auto exception = profile.find(bytes);
        if (exception != profile.end()) {
            EXPECT_EQ(Show(decoded), Show(exception->second));
            // Listed differences are checked against their own value and do not add to the count
            // of comparisons with iconv.
            return;
        }
        const std::optional<std::u16string> expected = Iconv("ISO_6937", bytes);
        // A single unit means that iconv knows the byte or composed the pair.
        if (expected && expected->size() == 1) {
            EXPECT_EQ(Show(decoded), Show(*expected)) << std::hex << int(bytes[0]);
            ++compared;
        } else if (bytes.size() == 2) {
            // No composition on either side: the diacritic alone, then the letter.
            EXPECT_EQ(decoded.size(), 2u) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
        }
    };
    // The lower half is not swept alone; those bytes appear below as the second byte of a pair.
    for (int b = 0x80; b <= 0xFF; ++b) check({static_cast<std::uint8_t>(b)});
    // 15 diacritic bytes with 96 second bytes each make 1440 pairs, most of which have no composed
    // form.
    for (int d = 0xC1; d <= 0xCF; ++d) {
        for (int b = 0x20; b < 0x80; ++b) check({static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(b)});
    }
    // Makes sure that enough inputs really were compared, as a missing ISO_6937 converter would
    // leave the count at zero.
    EXPECT_GE(compared, 250);
}

}  // namespace
}  // namespace DvbTextTestLocal
