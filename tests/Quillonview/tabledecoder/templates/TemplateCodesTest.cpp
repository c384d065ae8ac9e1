/*
 * Pins down the numeric codes that template attribute texts turn into and the rules for reading
 * numbers from them. The Lookup functions report an unknown text as nullopt, so a caller can
 * reject it, while the Parse functions fall back to a fixed code. Number readers come in a lenient
 * form, which takes what it can from the front of the text, and a strict one, which refuses
 * anything but a whole number. The tests are independent of each other and share no state.
 */
#include "Quillonview/tabledecoder/TemplateCodes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace TemplateCodesTestLocal {

using namespace TableDecoder;
using TemplateTest::W;

TEST(StandardCodes, TextsOfTheStandardAttribute)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> code;
    };
    const Case cases[] = {
        {"mpeg", 0}, {"dvb", 1}, {"dvb_rcs", 2}, {"atsc", 3}, {"isdb", 4}, {"arib", 4},
        {"mpegh", 6}, {"scte35", 7}, {"dab", 8}, {"none", 9},
        // Exact comparison: no folding, no trimming, nothing gives 5.
        {"Mpeg", std::nullopt}, {"DVB", std::nullopt}, {" dvb", std::nullopt}, {"", std::nullopt},
        {"5", std::nullopt}, {"isdb ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LookupStandard(W(c.text)), c.code) << c.text;
    }
}

// Unlike LookupStandard, this function has no failure result: an empty or unknown name gives 9,
// the same code as "none". A caller therefore cannot tell a misspelt name from an explicit "none".
TEST(StandardCodes, MacroStandardNamesNeverFail)
{
    EXPECT_EQ(ParseStandardName(u"arib"), ParseStandardName(u"isdb"));
    EXPECT_EQ(ParseStandardName(u"arib"), 4);
    EXPECT_EQ(ParseStandardName(u"dvb_rcs"), 2);
    EXPECT_EQ(ParseStandardName(u"none"), 9);
    EXPECT_EQ(ParseStandardName(u""), 9);
    EXPECT_EQ(ParseStandardName(u"Mpeg"), 9);
}

// The two readers differ on prefixes alone. The decimal one stops at the x of "0x4A" and is left
// with 0, while the C style one reads 74. Which reader an attribute goes through thus decides
// whether hex may be written there.
TEST(AttributeNumbers, DecimalAgainstCStyle)
{
    struct Case {
        const char* text;
        std::int32_t decimal;
        std::int32_t cStyle;
    };
    const Case cases[] = {
        {"74", 74, 74},
        {"0x4A", 0, 74},       // a table_id written in hex reads as 0, a tag_ext as 74
        {"0X4a", 0, 74},
        {"010", 10, 8},        // leading zero: octal only in the C style
        {"  -12", -12, -12},
        {"+7", 7, 7},
        {"12abc", 12, 12},     // reading stops at the first other character
        {"", 0, 0},
        {"abc", 0, 0},
        {"-1", -1, -1},
        {"0xFFFF", 0, 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadDecimal(W(c.text)), c.decimal) << c.text;
        EXPECT_EQ(ReadCStyle(W(c.text)), c.cStyle) << c.text;
    }
}

// 0xFFFFFFFF does not fit into a signed 32-bit number, which is why these values have a reader of
// their own.
TEST(AttributeNumbers, PrivateDataSpecifiersKeepAll32Bits)
{
    EXPECT_EQ(ReadCStyleUnsigned(u"0xFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadCStyleUnsigned(u"0x80000028"), 0x80000028u);
    EXPECT_EQ(ReadCStyleUnsigned(u"40"), 40u);
    EXPECT_EQ(ReadCStyleUnsigned(u"0x00000028"), 0x28u);
}

// Blanks, a lone sign, trailing characters and values too large for 32 bits all fail.
TEST(AttributeNumbers, StrictDecimalIsTheWholeText)
{
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12}, {"-3", true, -3}, {"+4", true, 4}, {"12a", false, 0},
        {"0x10", false, 0}, {" 1", false, 0}, {"1 ", false, 0}, {"-", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(ReadStrictDecimal(W(c.text), value), c.ok) << c.text;
        // The output is compared on success alone, so its content after a failure is not fixed by
        // this test.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Follows the lenient integer readers: leading blanks are skipped and reading stops at the first
// character that does not fit. "inf" gives 0, although strtod would read it as infinity.
TEST(AttributeNumbers, FloatingPointMultipliers)
{
    EXPECT_DOUBLE_EQ(ReadDouble(u"37.037037E-6"), 37.037037e-6);
    EXPECT_DOUBLE_EQ(ReadDouble(u"  -2.5"), -2.5);
    EXPECT_DOUBLE_EQ(ReadDouble(u"1e3x"), 1000.0);
    EXPECT_DOUBLE_EQ(ReadDouble(u".5"), 0.5);
    EXPECT_DOUBLE_EQ(ReadDouble(u"7e"), 7.0);  // an exponent without digits is not read
    EXPECT_DOUBLE_EQ(ReadDouble(u"abc"), 0.0);
    EXPECT_DOUBLE_EQ(ReadDouble(u"inf"), 0.0);
}

TEST(CodeTables, EncodingsStringTypesAndSemantics)
{
    EXPECT_EQ(LookupEncoding(u"uimsbf"), 4);
    EXPECT_EQ(LookupEncoding(u"escapedValue+1"), 7);
    EXPECT_EQ(LookupEncoding(u"align"), 15);
    EXPECT_EQ(LookupEncoding(u"UIMSBF"), std::nullopt);
    EXPECT_EQ(LookupEncoding(u""), std::nullopt);
    EXPECT_EQ(LookupStringType(u"atsc_compressed_text"), 3);
    EXPECT_EQ(LookupStringType(u"hex16"), 5);
    EXPECT_EQ(LookupStringType(u""), std::nullopt);

    // An empty semantics text is a valid entry with code 18, whereas an empty encoding or string
    // type is unknown. The mapping mode below treats empty text as valid too, with code 10.
    EXPECT_EQ(LookupSemantics(u""), 18);
    EXPECT_EQ(LookupSemantics(u"crc_32"), 0);
    EXPECT_EQ(LookupSemantics(u"private_data_specifier"), 7);
    EXPECT_EQ(LookupSemantics(u"table_id_ext"), 16);
    EXPECT_EQ(LookupSemantics(u"descriptor_number"), 19);
    EXPECT_EQ(LookupSemantics(u"last_descriptor_number"), 20);
    EXPECT_EQ(LookupSemantics(u"Table_id"), std::nullopt);
}

TEST(CodeTables, OperatorsAndModes)
{
    EXPECT_EQ(ParseCompareOp(u"equals"), 1);
    EXPECT_EQ(ParseCompareOp(u"smaller_than"), 4);
    EXPECT_EQ(ParseCompareOp(u"Equals"), 0);
    EXPECT_EQ(ParseAssignOperator(u"get_group_size"), 8);
    EXPECT_EQ(ParseAssignOperator(u"index"), 9);
    EXPECT_EQ(ParseAssignOperator(u"plus"), 0);
    // Names and codes must stay inverse to each other over 1 to 9. The codes next to that range, 0
    // and 10, have no name and give "UNKNOWN".
    for (std::int32_t code = 1; code <= 9; ++code) {
        EXPECT_EQ(ParseAssignOperator(AssignOperatorName(code)), code);
    }
    EXPECT_EQ(AssignOperatorName(0), u"UNKNOWN");
    EXPECT_EQ(AssignOperatorName(10), u"UNKNOWN");
    EXPECT_EQ(LookupMappingMode(u""), 10);
    EXPECT_EQ(LookupMappingMode(u"val_mnem_pars"), 12);
    EXPECT_EQ(LookupMappingMode(u"value"), std::nullopt);
}

}  // namespace TemplateCodesTestLocal
