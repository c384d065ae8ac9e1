// Loops, conditions, variables and sized macros as the evaluator runs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace LoopVariableTestLocal {

using namespace EvalTest;

namespace {

// Wraps the payload in a descriptor header and decodes it with a decoder made for this call, so no
// state carries over between cases. The length is a single byte, so the payload must not exceed
// 255 bytes, and the tag has to match the one given to DescriptorXml.
std::string Decode(const std::string& templates, const Bytes& payload, int tag = 0x40)
{
    auto decoder = FixtureDecoder(templates);
    Bytes bytes = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return DecodeDescriptors(*decoder, bytes);
}

// ---- loops -------------------------------------------------------------------------------------

const std::string kCountedLoop = DescriptorXml(
    0x40, "d",
    R"(<Field name="n" encoding="uimsbf" length="8"/>
<Loop length_field="n" length_type="count">
  <LoopPresentation><LoopHeader str="Items#"/><LoopEmpty str="No items"/><LoopEntry><Fixed str="Item"/></LoopEntry></LoopPresentation>
  <Body><Field name="v" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="V"/></FieldPresentation></Field></Body>
</Loop>)");

TEST(Loops, HeaderEndingInHashShowsTheNumberOfEntries)
{
    // The first byte is n = 3, followed by three one-byte passes. The '#' in "Items#" becomes the
    // count in parentheses, and n itself leaves no line because it has no presentation.
    EXPECT_EQ(Decode(kCountedLoop, {3, 7, 8, 9}),
              "d\n  Items    (3)\n    Item\n      V:  7\n    Item\n      V:  8\n    Item\n      V:  9\n");
}

TEST(Loops, AnEmptyLoopShowsOnlyItsEmptyLine)
{
    // With n = 0 the "Items#" header is left out as well; the LoopEmpty text takes its place
    // instead of standing below it.
    EXPECT_EQ(Decode(kCountedLoop, {0}), "d\n  No items\n");
}

TEST(Loops, EntryFieldLabelsEachEntry)
{
    // Without a count type the loop is measured in bytes: a descriptor_length of 4 gives two
    // passes of id and w. NoLoopHeader hangs the entries directly under the descriptor, and the id
    // is read in the body but shown as the entry's label.
    const std::string xml = DescriptorXml(
        0x40, "d",
        R"(<Loop length_field="descriptor_length">
  <LoopPresentation><NoLoopHeader/><LoopEntry><EntryField entry_field="id"><FieldPresentation><Prefix str="Entry"/><Format str="0x%02X"/></FieldPresentation></EntryField></LoopEntry></LoopPresentation>
  <Body><Field name="id" encoding="uimsbf" length="8"/><Field name="w" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="W"/></FieldPresentation></Field></Body>
</Loop>)");
    EXPECT_EQ(Decode(xml, {0x0A, 1, 0x0B, 2}), "d\n  Entry:  0x0A\n    W:  1\n  Entry:  0x0B\n    W:  2\n");
}

TEST(Loops, AByLengthLoopThatReadsNothingIsCutOff)
{
    // Inside a sized macro the failure shows as the macro's error line with the loop's message.
    const std::string xml = R"(<MacroTempl name="spin" standard="mpeg"><MacroBody>
<Loop length_field="implicit"><Body><Field name="z" encoding="uimsbf" length="0"/></Body></Loop>
</MacroBody></MacroTempl>)" + DescriptorXml(0x40, "d", R"(<Macro name="spin" length="8" length_field="2"/>)");
    const std::string text = Decode(xml, {1, 2});
    // The failing loop is reported under the macro's name and the message follows, so the two
    // parts are searched for separately.
    EXPECT_NE(text.find("Error in spin: "), std::string::npos) << text;
    EXPECT_NE(text.find("No bits are read in the loop, therefore the loop is infinite."), std::string::npos) << text;
}

TEST(Loops, AHugeCountIsCutOffWithAnErrorLine)
{
    // 131072 passes of a body that reads nothing: the loop stops after 65536 entries.
    const std::string xml = DescriptorXml(
        0x40, "d",
        R"(<Field name="n" encoding="uimsbf" length="24"/>
<Loop length_field="n" length_type="count"><LoopPresentation><LoopHeader str="Items"/></LoopPresentation>
  <Body><VariableAssignment name="x"><Operand1><Constant value="1"/></Operand1></VariableAssignment></Body>
</Loop>)",
        R"(<Variable name="x"/>)");
    auto decoder = FixtureDecoder(xml);
    // The length byte 3 covers just the 24-bit count: 0x020000 is 131072, twice the limit of
    // 65536. The body assigns a variable and needs no data, so the count alone could not be
    // stopped by running out of bytes.
    const Bytes bytes = {0x40, 3, 0x02, 0x00, 0x00};
    GenTreeNode root;
    decoder->DecodeDescriptors(bytes.data(), bytes.size(), root);
    // These assertions come before the pointers are followed, since FirstChild is dereferenced
    // right after them.
    ASSERT_EQ(root.ChildCount(), 1u);
    ASSERT_EQ(root.FirstChild()->ChildCount(), 1u);
    const GenTreeNode& header = *root.FirstChild()->FirstChild();
    // 65536 entries plus the line that reports the stop.
    ASSERT_EQ(header.ChildCount(), 65537u);
    EXPECT_EQ(header.LastChild()->Item().m_column[1].m_text, u"Loop stopped after 65536 entries");
}

TEST(Loops, NestedLoopsStopAtTheLineBudgetOfADecoding)
{
    // 200 x 200 entries of nothing: far more lines than the budget allows.
    const std::string table = R"(<TableTempl name="t" standard="mpeg"><TableId id="64" has_sub_tables="false">
<TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId>
<Variable name="x"/><TableBody>
<Field name="table_id" encoding="uimsbf" length="8"/><Field name="n" encoding="uimsbf" length="8"/><EndOfHeader/>
<Loop length_field="n" length_type="count"><Body>
  <Loop length_field="n" length_type="count"><Body><VariableAssignment name="x"><Operand1><Constant value="1"/></Operand1></VariableAssignment></Body></Loop>
</Body></Loop>
</TableBody></TableTempl>)";
    auto decoder = FixtureDecoder(table);
    // The budget is lowered from its default so that the test stays quick; 200 x 200 passes would
    // make 40000 inner entries. Neither loop reaches the 65536 limit on its own, so it must be the
    // shared budget that ends the decoding.
    decoder->m_maxLines = 1000;
    // Byte 0 is the table_id 0x40, which is the template's id 64, and byte 1 is n = 200, used by
    // both loops. The section is written by hand, without a valid length or CRC, because this
    // template reads just these two fields.
    const std::string text = DecodeTable(*decoder, {{0x40, 200, 0, 0, 0, 0}}, 0x100);
    EXPECT_TRUE(HasLine(text, "Error in table. Cannot complete decode!")) << text.substr(0, 200);
    // The bound is above 1000 because lines such as the error itself may still be added once the
    // budget is spent.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 1100);
}

TEST(Loops, ALoopLongerThanTheDataFails)
{
    const std::string xml = DescriptorXml(
        0x40, "d",
        R"(<Field name="n" encoding="uimsbf" length="8"/><Loop length_field="n"><Body><Field name="v" encoding="uimsbf" length="8"/></Body></Loop>)");
    // n = 5 asks for 5 bytes where one is left. The failure is reported for the descriptor as a
    // whole, since no sized macro stands in between to contain it.
    EXPECT_NE(Decode(xml, {5, 1}).find("Error in descriptor (Wrong size)"), std::string::npos);
}

// A descriptor loop that fails inside a sized macro leaves the descriptor-loop state as it was
// before the loop: a private_data_specifier that the table reads after the macro, outside any
// descriptor loop, puts no specifier in force, so the following descriptor takes the variant
// without PDS.
TEST(Loops, AFailedDescriptorLoopDoesNotOutliveItsMacro)
{
    // Two templates share tag 0x41 and differ in their pds attribute, so the name that is shown
    // tells which specifier was in force when the last descriptor was decoded.
    const std::string xml =
        R"(<MacroTempl name="m" standard="mpeg"><MacroPresentation><Prefix str="M"/></MacroPresentation><MacroBody>)"
        R"(<Field name="n" encoding="uimsbf" length="8"/><Loop length_field="n"><Body><Descriptor/></Body></Loop>)"
        R"(</MacroBody></MacroTempl>)" +
        DescriptorXml(0x41, "plain", "") + DescriptorXml(0x41, "withPds", "", "", R"( pds="1")") +
        R"(<TableTempl name="t" standard="mpeg"><TableId id="64" has_sub_tables="false">
<TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId><TableBody>
<Field name="table_id" encoding="uimsbf" length="8"/><EndOfHeader/>
<Macro name="m" length="8" length_field="2"/>
<Field name="p" encoding="uimsbf" length="8" semantics="private_data_specifier"/><Descriptor/>
</TableBody></TableTempl>)";
    auto decoder = FixtureDecoder(xml);
    // Macro region: n = 5, a loop of 40 bits in a region with 8 bits left; then p = 1; then 0x41.
    const std::string text = DecodeTable(*decoder, {{0x40, 5, 0, 1, 0x41, 0}}, 0x100);
    // The error stays within the macro, and reading resumes behind its 16-bit region, not where
    // the loop failed. That is why p gets the byte 1 and the descriptor starts at 0x41.
    EXPECT_TRUE(HasLine(text, "Error in m: Bit-pointer out-of bounds error")) << text;
    EXPECT_TRUE(HasLine(text, "plain")) << text;
    EXPECT_FALSE(HasLine(text, "withPds")) << text;
}

// ---- conditions ---------------------------------------------------------------------------------

struct ConditionCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores only.
    const char* name;
    std::string condition;  // the "Condition" content, testing the signed 8-bit field f
    // The raw byte of f, read as two's complement: 0xFF is -1.
    std::uint8_t value;
    // True when the Then branch is to be taken, false for Else.
    bool expected;
};

class Conditions : public testing::TestWithParam<ConditionCase> {};

TEST_P(Conditions, ChooseThenOrElse)
{
    const ConditionCase& c = GetParam();
    const std::string xml = DescriptorXml(
        0x40, "d",
        R"(<Field name="f" encoding="tcimsbf" length="8"/><If><Condition>)" + c.condition +
            R"(</Condition><Then><Field name="t" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="Then"/></FieldPresentation></Field></Then>
<Else><Field name="e" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="Else"/></FieldPresentation></Field></Else></If>)");
    // Both branches read one byte, so the same payload fits either way and leaves nothing over;
    // the prefix of the line is what tells them apart.
    EXPECT_EQ(Decode(xml, {c.value, 0}), c.expected ? "d\n  Then:  0\n" : "d\n  Else:  0\n");
}

// The two signed cases use 0xFF: as -1 it is not larger than 5 but is smaller than 0, while an
// unsigned 255 would turn both results round. For a list, not_equal holds when no listed value
// matches (4 against 1, 2, 3) and equals holds when one does.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conditions,
    testing::Values(
        ConditionCase{"equals", R"(<CompareWithConst field="f" comp_op="equals" const="4"/>)", 4, true},
        ConditionCase{"not_equal_to_any", R"(<CompareWithConstMult field="f" comp_op="not_equal"><ConstValue const="1"/><ConstValue const="2"/><ConstValue const="3"/></CompareWithConstMult>)", 4, true},
        ConditionCase{"not_equal_but_listed", R"(<CompareWithConstMult field="f" comp_op="not_equal"><ConstValue const="1"/><ConstValue const="2"/><ConstValue const="3"/></CompareWithConstMult>)", 2, false},
        ConditionCase{"equals_one_of", R"(<CompareWithConstMult field="f" comp_op="equals"><ConstValue const="1"/><ConstValue const="2"/></CompareWithConstMult>)", 2, true},
        ConditionCase{"larger_is_signed", R"(<CompareWithConst field="f" comp_op="larger_than" const="5"/>)", 0xFF, false},
        ConditionCase{"larger", R"(<CompareWithConst field="f" comp_op="larger_than" const="5"/>)", 6, true},
        ConditionCase{"smaller_is_signed", R"(<CompareWithConst field="f" comp_op="smaller_than" const="0"/>)", 0xFF, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- variables ----------------------------------------------------------------------------------

struct ArithmeticCase {
    const char* name;
    // Goes unchanged into the operator attribute of the assignment.
    const char* op;
    // First operand; for log2 it is the value whose logarithm is taken.
    std::int32_t a;
    // Second operand; for log2 it selects the mode.
    std::int32_t b;
    std::int32_t expected;
};

class Arithmetic : public testing::TestWithParam<ArithmeticCase> {};

// Big-endian bytes, as a 32-bit tcimsbf field reads them. The value is made unsigned before
// shifting so that negative numbers shift in a defined way: -7 becomes FF FF FF F9.
Bytes Be32(std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

TEST_P(Arithmetic, ComputesWithoutUndefinedBehaviour)
{
    const ArithmeticCase& c = GetParam();
    const std::string xml = DescriptorXml(
        0x40, "d",
        std::string(R"(<Field name="a" encoding="tcimsbf" length="32"/><Field name="b" encoding="tcimsbf" length="32"/>
<VariableAssignment name="r"><VariablePresentation/><Operand1><Field name="a"/></Operand1><Operator operator=")") + c.op +
            R"("/><Operand2><Field name="b"/></Operand2></VariableAssignment>)",
        R"(<Variable name="r"/>)");
    // a must come before b, in the order in which the template declares the two fields; together
    // they fill a payload of 8 bytes.
    Bytes payload = Be32(c.a);
    const Bytes b = Be32(c.b);
    payload.insert(payload.end(), b.begin(), b.end());
    EXPECT_EQ(Decode(xml, payload), "d\n  r:  " + std::to_string(c.expected) + "\n");
}

// Products keep the low 32 bits: 0x10000 * 0x10000 is 2^32, hence 0. Division truncates towards
// zero, so -7 / 2 is -3 and the remainder of -7 by 3 is -1. Dividing by zero gives INT32_MAX, and
// the modulus by zero gives the dividend. INT32_MIN with -1 would overflow in C++, so its results,
// INT32_MIN and 0, are fixed here. For log2, 9 in mode 3 rounds up to 4.
INSTANTIATE_TEST_SUITE_P(
    Operators, Arithmetic,
    testing::Values(ArithmeticCase{"add", "add", 2, 3, 5}, ArithmeticCase{"subtract", "subtract", 2, 3, -1},
                    ArithmeticCase{"multiply_wraps", "multiply", 0x10000, 0x10000, 0},
                    ArithmeticCase{"divide_truncates", "divide", -7, 2, -3},
                    ArithmeticCase{"divide_by_zero", "divide", 7, 0, INT32_MAX},
                    ArithmeticCase{"divide_smallest_by_minus_one", "divide", INT32_MIN, -1, INT32_MIN},
                    ArithmeticCase{"modulus_keeps_sign", "modulus", -7, 3, -1},
                    ArithmeticCase{"modulus_by_zero", "modulus", 7, 0, 7},
                    ArithmeticCase{"modulus_smallest_by_minus_one", "modulus", INT32_MIN, -1, 0},
                    ArithmeticCase{"log2_mode_1", "log2", 8, 1, 2}, ArithmeticCase{"log2_mode_2", "log2", 8, 2, 4},
                    ArithmeticCase{"log2_mode_3", "log2", 8, 3, 3}, ArithmeticCase{"log2_mode_3_rounds_up", "log2", 9, 3, 4},
                    ArithmeticCase{"log2_other_mode", "log2", 8, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows r after assigning it from `operand1`, with an optional index operand.
std::string ShowR(const std::string& operand1, const std::string& operand2 = "")
{
    // The empty VariablePresentation is what makes the assignment print a line "r:  value".
    // Without an index the Operand2 element is left out entirely, so an array named in operand1 is
    // then read at its own read position.
    return R"(<VariableAssignment name="r"><VariablePresentation/><Operand1>)" + operand1 + "</Operand1>" +
           (operand2.empty() ? "" : "<Operand2>" + operand2 + "</Operand2>") + "</VariableAssignment>";
}

TEST(Variables, AssignmentAtAnIndexGrowsTheArrayWithZeros)
{
    // The first assignment writes 9 at index 5 of an empty array, so elements 0 to 4 have to be
    // created; reading element 4 shows that they hold 0. Setting r to -1 before reading element 6
    // makes a kept value distinguishable from the 0 that a filled gap would give.
    const std::string body = R"(<VariableAssignment name="arr"><Operand1><Constant value="9"/></Operand1><Operand2><Constant value="5"/></Operand2></VariableAssignment>)" +
                             ShowR(R"(<Variable name="arr"/>)", R"(<Constant value="5"/>)") +
                             ShowR(R"(<Variable name="arr"/>)", R"(<Constant value="4"/>)") +
                             ShowR(R"(<Constant value="-1"/>)") +
                             // Element 6 does not exist: r keeps its value.
                             ShowR(R"(<Variable name="arr"/>)", R"(<Constant value="6"/>)");
    const std::string xml = DescriptorXml(0x40, "d", body, R"(<Variable name="r"/><Variable name="arr" initial_value="array"/>)");
    EXPECT_EQ(Decode(xml, {}), "d\n  r:  9\n  r:  0\n  r:  -1\n  r:  -1\n");
}

TEST(Variables, IndexRewindsTheReadPositionAndAppendsTheLastValue)
{
    // An assignment without an index appends, so the two copies made from this text leave 7 and 9
    // in the array. The "%d" is replaced by hand below, not by a format function.
    const std::string append = R"(<VariableAssignment name="arr"><Operand1><Constant value="%d"/></Operand1></VariableAssignment>)";
    std::string body;
    for (const char* value : {"7", "9"}) {
        std::string line = append;
        line.replace(line.find("%d"), 2, value);
        body += line;
    }
    // The constant 0 is the new read position. The operator also appends a copy of the last
    // element, so the array then holds 7, 9, 9.
    body += R"(<VariableAssignment name="arr"><Operand1><Constant value="0"/></Operand1><Operator operator="index"/></VariableAssignment>)";
    // Each unindexed read moves the position on by one; the fourth pass goes beyond the three
    // elements on purpose.
    for (int i = 0; i < 4; ++i) {
        body += ShowR(R"(<Variable name="arr"/>)");
    }
    const std::string xml = DescriptorXml(0x40, "d", body, R"(<Variable name="r"/><Variable name="arr" initial_value="array"/>)");
    // Reads yield 7, 9 and the 9 that "index" appended, then 0 past the end.
    EXPECT_EQ(Decode(xml, {}), "d\n  r:  7\n  r:  9\n  r:  9\n  r:  0\n");
}

// An array holds at most 10240 elements, whichever way they are appended: the 10241st append of
// a long loop is dropped, so element 10240 does not exist and r keeps its value.
TEST(Variables, AppendsStopAtTheLargestIndex)
{
    // The limit has to hold both for a plain assignment and for one whose value comes from an
    // operator, so the same loop runs once with each form.
    for (const char* append : {R"(<VariableAssignment name="arr"><Operand1><Constant value="7"/></Operand1></VariableAssignment>)",
                               R"(<VariableAssignment name="arr"><Operand1><Constant value="7"/></Operand1><Operator operator="add"/><Operand2><Constant value="0"/></Operand2></VariableAssignment>)"}) {
        SCOPED_TRACE(append);
        const std::string body = R"(<Field name="n" encoding="uimsbf" length="16"/>
<Loop length_field="n" length_type="count"><Body>)" + std::string(append) + R"(</Body></Loop>)" +
                                 ShowR(R"(<Variable name="arr"/>)", R"(<Constant value="10239"/>)") +
                                 ShowR(R"(<Constant value="-1"/>)") +
                                 ShowR(R"(<Variable name="arr"/>)", R"(<Constant value="10240"/>)");
        const std::string xml =
            DescriptorXml(0x40, "d", body, R"(<Variable name="r"/><Variable name="arr" initial_value="array"/>)");
        // 10300 passes; the picture ends with the three lines of r.
        const std::string text = Decode(xml, {0x28, 0x3C});
        // Index 10239 is the last one allowed and holds 7. Then r is set to -1, and reading index
        // 10240 leaves it so; a stored 10241st element would show 7 instead. The count bytes
        // 0x283C are 10300, which is 60 passes beyond the limit.
        const std::string tail = "  r:  7\n  r:  -1\n  r:  -1\n";
        // Keeps the subtraction below from wrapping round when the text is shorter than expected.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

TEST(Variables, AreResetForEveryDescriptor)
{
    const std::string xml = DescriptorXml(
        0x40, "d",
        R"(<VariableAssignment name="n"><VariablePresentation/><Operand1><Variable name="n"/></Operand1><Operator operator="add"/><Operand2><Constant value="1"/></Operand2></VariableAssignment>)",
        R"(<Variable name="n" initial_value="10"/>)");
    auto decoder = FixtureDecoder(xml);
    // Two descriptors with empty bodies are decoded by the same decoder. Each starts again from
    // the initial value 10 and shows 11; a value carried over would make the second one 12.
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x40, 0, 0x40, 0}), "d\n  n:  11\nd\n  n:  11\n");
}

TEST(Variables, ALengthFromAVariableSizesAField)
{
    const std::string xml = DescriptorXml(
        0x40, "d",
        R"(<Field name="bits" encoding="uimsbf" length="8"/>
<VariableAssignment name="w"><Operand1><Field name="bits"/></Operand1></VariableAssignment>
<Field name="v" encoding="uimsbf" length="1" length_field="w"><FieldPresentation><Prefix str="V"/></FieldPresentation></Field>)",
        R"(<Variable name="w"/>)");
    // The field's size is its length times the variable: 1 x 16 bits. It therefore takes both
    // remaining bytes, and 0x1234 is 4660.
    EXPECT_EQ(Decode(xml, {16, 0x12, 0x34}), "d\n  V:  4660\n");
}

// ---- sized macros ---------------------------------------------------------------------------------

const std::string kByteMacro = R"(<MacroTempl name="one" standard="mpeg"><MacroBody>
<Field name="m" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="M"/></FieldPresentation></Field>
</MacroBody></MacroTempl>)";

TEST(SizedMacros, AReadShorterThanTheRegionIsAWrongSizeAndDecodingGoesOn)
{
    const std::string xml = kByteMacro + DescriptorXml(0x40, "d",
                                                       R"(<Field name="len" encoding="uimsbf" length="8"/><Macro name="one" length="8" length_field="len"/>
<Field name="after" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="After"/></FieldPresentation></Field>)");
    // Two units of 8 bits, one of them unread.
    EXPECT_EQ(Decode(xml, {2, 1, 2, 3}), "d\n  Error in one: wrong size\n  After:  3\n");
}

TEST(SizedMacros, AFixedRegionCountsAsDecodedWhenLessThanItsUnitIsLeft)
{
    // A fixed size of 8 x 2 bits is one unit of 16 bits: the 8 bits left are less than a unit.
    const std::string xml = kByteMacro + DescriptorXml(0x40, "d", R"(<Macro name="one" length="8" length_field="2"/>)");
    // The same 8 unread bits are an error when the size comes from a length field, as in the test
    // above, because the unit there is 8 bits and a whole one is left over.
    EXPECT_EQ(Decode(xml, {1, 2}), "d\n  M:  1\n");
}

TEST(SizedMacros, ARegionFromALengthFieldThatFitsShowsTheBody)
{
    const std::string xml = kByteMacro + DescriptorXml(0x40, "d",
                                                       R"(<Field name="len" encoding="uimsbf" length="8"/><Macro name="one" length="8" length_field="len"/>)");
    // One unit of 8 bits is exactly what the body reads, so nothing is left over and the macro's
    // line is shown: 0x2A is 42.
    EXPECT_EQ(Decode(xml, {1, 0x2A}), "d\n  M:  42\n");
}

TEST(SizedMacros, ARegionBeyondTheDataFailsTheDescriptor)
{
    const std::string xml = kByteMacro + DescriptorXml(0x40, "d",
                                                       R"(<Field name="len" encoding="uimsbf" length="8"/><Macro name="one" length="8" length_field="len"/>)");
    // A length of 9 asks for 72 bits with 8 left. The region itself cannot be laid out, so the
    // error belongs to the descriptor, in contrast to a failure inside a region that fits, which
    // is reported under the macro's name.
    EXPECT_NE(Decode(xml, {9, 0x2A}).find("Error in descriptor (Wrong size)"), std::string::npos);
}

}  // namespace

}  // namespace LoopVariableTestLocal
