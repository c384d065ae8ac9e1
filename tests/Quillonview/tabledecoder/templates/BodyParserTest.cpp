// What the body parser builds from well-formed bodies: field members, paths, references, macros,
// loops, conditions, assignments, string structures and presentations.

#include "Quillonview/tabledecoder/BodyParser.h"

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace BodyParserTestLocal {

using namespace TableDecoder;
using namespace TemplateTest;

namespace {

// A built-in set whose first table template (standard dvb, variables v, arr) has `body`;
// `macros` go before it in the same document.
std::unique_ptr<TemplateSet> TableSet(const std::string& body, const std::string& macros = "")
{
    // Each test document gets this same wrapper, so the template under test is the first table
    // template, which Body relies on. `v` is declared without an initial value and `arr` starts as
    // an array. Tests that name either one in a length_field, a condition or an assignment depend
    // on these two declarations.
    return LoadBuiltIn(macros + R"(<TableTempl name="t" standard="dvb">
 <TableId id="2" has_sub_tables="false"><TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId>
 <Variable name="v"/><Variable name="arr" initial_value="array"/>
 <TableBody>)" + body + R"(</TableBody>
</TableTempl>
)");
}

// Returns a reference into the set, so the set must outlive every element taken from it. at(0)
// throws if no table template was loaded.
SyntaxList& Body(TemplateSet& set) { return set.m_tableTemplates.at(0)->m_body; }

// The cast is unchecked: the caller picks T from the XML it wrote, and nothing here compares it
// with m_kind. The result refers to the element held by the list, not to a copy, so its address
// can be compared with the pointers the parser binds.
template <class T>
T& At(SyntaxList& list, std::size_t i)
{
    // EXPECT_LT only records the failure. The at() below then throws std::out_of_range, so a short
    // list ends the test instead of reading past its end. An ASSERT macro would not compile here,
    // because it needs a function that returns void.
    EXPECT_LT(i, list.size());
    return static_cast<T&>(*list.at(i));
}

}  // namespace

TEST(BodyParserFields, MembersFromAttributes)
{
    // The expected members are plain integers, so the rows pin the numeric values of the
    // enumerators and not just their names.
    struct Case {
        const char* xml;
        std::int32_t encoding, length, lengthMode, fixedLength, semantics, stringType;
    };
    // An escapedValue packs its three widths one per byte, lowest first: "4,8,16" gives 4 + 2048 +
    // 1048576 = 1050628. A missing length becomes 8 for align but 0 for uimsbf. The implicit
    // length field and the string type take effect on string fields only: the bslbf row keeps mode
    // 4 and the uimsbf row with utf8 keeps string type 0. A length field naming the variable `v`
    // does change the mode of a uimsbf field, to 3.
    const Case cases[] = {
        {R"(<Field name="a" encoding="uimsbf" length="12"/>)", 4, 12, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="escapedValue" length="4,8,16"/>)", 6, 4 + 8 * 256 + 16 * 65536, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="escapedValue+1" length="8,8,0"/>)", 7, 8 + 8 * 256, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="align"/>)", 15, 8, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="align" length="4"/>)", 15, 4, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="uimsbf"/>)", 4, 0, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="uimsbf" length=" +8"/>)", 4, 8, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="string" string_type="utf8" length_field="implicit"/>)", 3, 0, 1, 0, 18, 1},
        {R"(<Field name="a" encoding="string" string_type="hex" length_field="null_terminated_string"/>)", 3, 0, 2, 0,
         18, 4},
        {R"(<Field name="a" encoding="string" string_type="dvb_text" length="8" fixed_length="3"/>)", 3, 8, 4, 3, 18, 0},
        {R"(<Field name="a" encoding="bslbf" length="8" length_field="implicit"/>)", 0, 8, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="uimsbf" length="8" string_type="utf8" semantics="table_id"/>)", 4, 8, 4, 0, 15, 0},
        {R"(<Field name="a" encoding="uimsbf" length="8" length_field="v"/>)", 4, 8, 3, 0, 18, 0},
        {R"(<Field name="a" encoding="tcimsbf" length="8" semantics="private_data_specifier"/>)", 8, 8, 4, 0, 7, 0},
        {R"(<Field name="a" encoding="ip_addr" length="128"/>)", 9, 128, 4, 0, 18, 0},
        {R"(<Field name="a" encoding="mac_addr" length="48"/>)", 11, 48, 4, 0, 18, 0},
    };
    // Each row loads its own set, so no row can affect another. The ASSERT on the body size leaves
    // the whole test, so the rows after a failing one are not run; SCOPED_TRACE puts the row's XML
    // into the failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        auto set = TableSet(c.xml);
        ASSERT_EQ(Body(*set).size(), 1u);
        auto& f = At<FieldEl>(Body(*set), 0);
        EXPECT_EQ(f.m_kind, kElementField);
        EXPECT_EQ(f.m_name, u"a");
        EXPECT_EQ(f.m_encoding, c.encoding);
        EXPECT_EQ(f.m_length, c.length);
        EXPECT_EQ(f.m_lengthMode, c.lengthMode);
        EXPECT_EQ(f.m_fixedLength, c.fixedLength);
        EXPECT_EQ(f.m_semantics, c.semantics);
        EXPECT_EQ(f.m_stringType, c.stringType);
        // No row has a FieldPresentation child, so the presentation must stay unset whatever the
        // encoding is.
        EXPECT_EQ(f.m_presentation.kind, kPresentationNone);
    }
}

TEST(BodyParserFields, LengthFieldsAndEndOfHeader)
{
    // The leading XML comment yields no element, which is why seven nodes give a body of six.
    // Every reference in this body points back to a field declared earlier.
    auto set = TableSet(R"(<!-- header -->
<Field name="nBits" encoding="uimsbf" length="4"/>
<Field name="value" encoding="uimsbf" length="1" length_field="nBits"/>
<Field name="len" encoding="uimsbf" length="8"/>
<Field name="text" encoding="string" string_type="atsc_compressed_text" length_field="len" compression_type_field="nBits" mode_field="value"/>
<EndOfHeader><FieldPresentation><Prefix str="header end"/></FieldPresentation></EndOfHeader>
<Descriptor/>)");
    SyntaxList& body = Body(*set);
    ASSERT_EQ(body.size(), 6u);
    auto& nBits = At<FieldEl>(body, 0);
    auto& value = At<FieldEl>(body, 1);
    auto& len = At<FieldEl>(body, 2);
    auto& text = At<FieldEl>(body, 3);
    // The name is kept as written, and beside it the parser stores a pointer to the field itself.
    // Comparing addresses proves that the right element was bound, which comparing names would
    // not.
    EXPECT_EQ(value.m_lengthMode, kLengthField);
    EXPECT_EQ(value.m_lengthFieldName, u"nBits");
    EXPECT_EQ(value.m_lengthField, &nBits);
    EXPECT_EQ(text.m_lengthField, &len);
    // The compression type and mode references bind in the same way as the length field, each to
    // its own pointer.
    EXPECT_EQ(text.m_compressionTypeField, &nBits);
    EXPECT_EQ(text.m_modeField, &value);
    // EndOfHeader is stored as a FieldEl with a different m_kind, so the cast is valid although
    // the XML element is not a Field.
    auto& eoh = At<FieldEl>(body, 4);
    EXPECT_EQ(eoh.m_kind, kElementEndOfHeader);
    EXPECT_EQ(eoh.m_semantics, kSemanticsNone);
    // The parser appends a colon and two spaces to a prefix, so the expected text is longer than
    // the attribute.
    EXPECT_EQ(eoh.m_presentation.prefixText, u"header end:  ");
    EXPECT_EQ(body[5]->m_kind, kElementDescriptor);
}

TEST(BodyParserPaths, FullNamesAndReferenceRules)
{
    // `count`, `length` and `Then` are each used in a way that makes a plain lookup ambiguous: the
    // first two occur at two depths, and the third is both a field and a path component. The XML
    // is a raw string, so `..\count` holds one backslash, while the expected names below need it
    // escaped.
    auto set = TableSet(R"(
<Field name="count" encoding="uimsbf" length="8"/>
<Field name="length" encoding="uimsbf" length="8"/>
<If><Condition><CompareWithConst field="count" comp_op="larger_than" const="0x10"/></Condition>
 <Then>
  <Field name="count" encoding="uimsbf" length="8"/>
  <Field name="Then" encoding="uimsbf" length="8"/>
  <Field name="a" encoding="uimsbf" length="8" length_field="..\count"/>
  <Field name="b" encoding="uimsbf" length="8" length_field=".\count"/>
  <Field name="c" encoding="uimsbf" length="8" length_field="count"/>
  <Field name="d" encoding="uimsbf" length="8" length_field="Then"/>
  <Loop length_field="length" length_type="count">
   <Body>
    <Field name="length" encoding="uimsbf" length="8"/>
    <Field name="inner" encoding="uimsbf" length="8" length_field="length"/>
   </Body>
  </Loop>
  <Field name="e" encoding="uimsbf" length="8" length_field=".\Loop\inner"/>
 </Then>
</If>
)");
    SyntaxList& body = Body(*set);
    ASSERT_EQ(body.size(), 3u);
    auto& topCount = At<FieldEl>(body, 0);
    auto& topLength = At<FieldEl>(body, 1);
    auto& ifEl = At<IfEl>(body, 2);
    EXPECT_EQ(ifEl.m_constants, std::vector<std::int32_t>{0});  // "0x10" read as decimal
    EXPECT_EQ(ifEl.m_boundField, &topCount);
    SyntaxList& then = ifEl.m_thenList;
    ASSERT_EQ(then.size(), 8u);
    auto& thenCount = At<FieldEl>(then, 0);
    // A field's full name is the path of its enclosing lists plus its own name; a field at the top
    // has no path in front.
    EXPECT_EQ(thenCount.m_name, u"Then\\count");
    EXPECT_EQ(At<FieldEl>(then, 1).m_name, u"Then\\Then");
    EXPECT_EQ(At<FieldEl>(then, 2).m_lengthField, &topCount);   // ..\count climbs out of "Then"
    EXPECT_EQ(At<FieldEl>(then, 3).m_lengthField, &thenCount);  // .\count stays in it
    EXPECT_EQ(At<FieldEl>(then, 4).m_lengthField, &thenCount);  // the nearer list hides the outer one
    EXPECT_EQ(At<FieldEl>(then, 5).m_lengthField, &At<FieldEl>(then, 1));  // the last component matches
    auto& loop = At<LoopEl>(then, 6);
    // The loop's own length is looked up from outside the loop, so it binds to the top field
    // although the loop's body also declares a `length`. The field `inner`, inside that body,
    // binds to the nearer one.
    EXPECT_EQ(loop.m_lengthField, &topLength);
    EXPECT_FALSE(loop.m_lengthInBytes);
    auto& inner = At<FieldEl>(loop.m_body, 1);
    // Both enclosing levels add a component, but the Body element adds none: Then, Loop, then the
    // field's own name.
    EXPECT_EQ(inner.m_name, u"Then\\Loop\\inner");
    EXPECT_EQ(inner.m_lengthField, &At<FieldEl>(loop.m_body, 0));
    EXPECT_EQ(At<FieldEl>(then, 7).m_lengthField, &inner);  // .\Loop\inner reaches into the loop
}

TEST(BodyParserPaths, PlainNameIntoAnIfFallsBackToVariables)
{
    // "v" is a field only inside the If: from the top it is not found as a field, so the declared
    // variable of that name gives the loop its length.
    auto set = TableSet(R"(
<If><Condition><CompareStreamType comp_op="equals" const="2"/></Condition><Then><Field name="v" encoding="uimsbf" length="8"/></Then></If>
<Loop length_field="v"><Body><Descriptor/></Body></Loop>)");
    // The If comes first, so its field already exists when the loop is parsed. It still does not
    // match, because its full name is `Then\v` and the loop looks from the top.
    auto& loop = At<LoopEl>(Body(*set), 1);
    EXPECT_EQ(loop.m_lengthMode, kLengthVariable);
    EXPECT_EQ(loop.m_lengthField, nullptr);
}

TEST(BodyParserPaths, DotDotAtTheTopAndTooManyLevelsAreNotFound)
{
    // The set is built directly because this load has to fail. Field `x` lies one level deep, in
    // Then: the first `..` reaches the top and the second has nothing left to climb, so `count` is
    // not found even though it exists at the top.
    TemplateSet set;
    const std::string xml = R"(<C><TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="false"><TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId><TableBody>
<Field name="count" encoding="uimsbf" length="8"/>
<If><Condition><CompareStreamType comp_op="equals" const="2"/></Condition><Then><Field name="x" encoding="uimsbf" length="8" length_field="..\..\count"/></Then></If>
</TableBody></TableTempl></C>)";
    EXPECT_FALSE(set.ReadCustomTemplates({MakeDocument(xml)}));
    // The message quotes the path as it was written, not a resolved form, so an author can search
    // the XML for it.
    EXPECT_NE(LocatedError(set).find("Can't find length field '..\\..\\count'"), std::string::npos);
}

TEST(BodyParserLoops, PresentationEntryAndLengths)
{
    // The LoopEntry names `id` and `type` before the Body that declares them, so the parser can
    // bind these two only once the body's elements exist. The three loops take their length from a
    // field, from "implicit" and from a variable.
    auto set = TableSet(R"(
<Field name="n" encoding="uimsbf" length="8"/>
<Loop length_field="n">
 <LoopPresentation>
  <LoopHeader str=""/>
  <NoLoopHeader/>
  <LoopEmpty str="none"/>
  <StartExpanded/>
  <LoopEntry><EntryField entry_field="id"><FieldPresentation><Prefix str="Service"/><Format str="0x%04X"/></FieldPresentation></EntryField><IconField icon_field="type"/></LoopEntry>
 </LoopPresentation>
 <Body>
  <Field name="id" encoding="uimsbf" length="16"/>
  <Field name="type" encoding="uimsbf" length="8"/>
 </Body>
</Loop>
<Loop length_field="implicit"><LoopPresentation><LoopHeader str="Items"/><LoopEntry><Fixed str="Item" gen_icon="5"/></LoopEntry></LoopPresentation><Body><Field name="id" encoding="uimsbf" length="8"/></Body></Loop>
<Loop length_field="arr" length_type="count"><Body><Descriptor/></Body></Loop>)");
    SyntaxList& body = Body(*set);
    ASSERT_EQ(body.size(), 4u);
    auto& loop = At<LoopEl>(body, 1);
    // With no length_type the length counts bytes; `length_type="count"` switches this off, as the
    // path test above shows.
    EXPECT_TRUE(loop.m_lengthInBytes);
    EXPECT_EQ(loop.m_lengthMode, kLengthField);
    EXPECT_EQ(loop.m_lengthField, &At<FieldEl>(body, 0));
    EXPECT_EQ(loop.m_flags, LoopEl::kFlagNoHeader | LoopEl::kFlagEmptyText | LoopEl::kFlagStartExpanded |
                                LoopEl::kFlagEntryField | LoopEl::kFlagIconField);  // an empty header sets nothing
    EXPECT_EQ(loop.m_emptyText.text, u"none");
    EXPECT_EQ(loop.m_emptyText.colour, 0x70D0u);  // from the LoopEmptyFmt default
    auto& id = At<FieldEl>(loop.m_body, 0);
    EXPECT_EQ(loop.m_entryField, &id);
    // Being chosen as the entry field also marks the target field itself, so parsing the loop's
    // presentation changes an element of the loop's body.
    EXPECT_TRUE(id.m_keepText);
    EXPECT_EQ(loop.m_iconField, &At<FieldEl>(loop.m_body, 1));
    // The entry has a presentation of its own, held by the loop. The field `id` carries no
    // FieldPresentation in the body.
    EXPECT_EQ(loop.m_entryPresentation.kind, kPresentationFormat);
    EXPECT_EQ(loop.m_entryPresentation.variant, kVariantInteger);
    EXPECT_EQ(loop.m_entryPresentation.prefixText, u"Service:  ");

    auto& fixed = At<LoopEl>(body, 2);
    EXPECT_EQ(fixed.m_lengthMode, kLengthImplicit);
    // The flags are compared as a whole, so this also proves that a Fixed entry sets neither the
    // entry field flag nor the icon field flag.
    EXPECT_EQ(fixed.m_flags, LoopEl::kFlagHeader | LoopEl::kFlagFixedEntry);
    EXPECT_EQ(fixed.m_headerText.text, u"Items");
    EXPECT_EQ(fixed.m_headerText.icon, 51);  // LoopHeaderFmt's gen_icon 36, translated
    // The icon number in the XML is translated before it is stored: 5 becomes 9 here, and 3
    // becomes 6 in the assignment test.
    EXPECT_EQ(fixed.m_fixedEntryText.icon, 9);
    EXPECT_EQ(At<FieldEl>(fixed.m_body, 0).m_name, u"Loop\\id");

    // The variable is accepted as a length although it is declared as an array. There is no field
    // to bind, so the pointer stays null and the mode alone tells the two cases apart.
    auto& byVariable = At<LoopEl>(body, 3);
    EXPECT_EQ(byVariable.m_lengthMode, kLengthVariable);
    EXPECT_EQ(byVariable.m_lengthField, nullptr);
}

TEST(BodyParserConditions, ConstantsOperandsAndBranches)
{
    // The first If has both a field and a variable, an Else placed before its Then, and a foreign
    // element among the constants. The second has only a variable and an empty Then.
    auto set = TableSet(R"(
<Field name="t" encoding="uimsbf" length="8"/>
<If><Condition><CompareWithConstMult field="t" variable="v" comp_op="not_equal"><ConstValue const="1"/><!-- two --><ConstValue const="2"/><Other const="9"/><ConstValue const="-3"/></CompareWithConstMult></Condition>
 <Else><Field name="e" encoding="uimsbf" length="8"/></Else>
 <Then><Field name="x" encoding="uimsbf" length="8"/></Then>
</If>
<If><Condition><CompareWithConst variable="v" comp_op="smaller_than" const="7"/></Condition><Then/><Else><Field name="x" encoding="uimsbf" length="8"/></Else></If>)");
    SyntaxList& body = Body(*set);
    auto& first = At<IfEl>(body, 1);
    EXPECT_EQ(first.m_flags, IfEl::kFlagField);  // the field wins over the variable; the Else before Then is not read
    EXPECT_EQ(first.m_comparison, kCompareNotEqual);
    // Only ConstValue children count: the comment and the `Other` element with 9 are passed over
    // without ending the list. Order and sign are kept.
    EXPECT_EQ(first.m_constants, (std::vector<std::int32_t>{1, 2, -3}));
    EXPECT_TRUE(first.m_elseList.empty());
    EXPECT_EQ(At<FieldEl>(first.m_thenList, 0).m_name, u"Then\\x");
    auto& second = At<IfEl>(body, 2);
    // An empty Then is accepted, and an Else after it is read and sets the flag. Exact equality
    // also shows that the field flag is absent when only a variable is given.
    EXPECT_EQ(second.m_flags, IfEl::kFlagVariable | IfEl::kFlagElse);
    // The element points straight at the entry in the template's variable map, so that entry must
    // stay in place for as long as the element is used.
    EXPECT_EQ(second.m_boundVariable, &set->m_tableTemplates[0]->m_variables.at(u"v"));
    EXPECT_EQ(At<FieldEl>(second.m_elseList, 0).m_name, u"Else\\x");
}

TEST(BodyParserAssignments, OperatorsOperandsAndPresentation)
{
    // The assignments are deliberately uneven: the second has no second operand, and the third has
    // no operator. Both still parse and take their place in the body.
    auto set = TableSet(R"(
<Field name="f" encoding="uimsbf" length="8"/>
<VariableAssignment name="v">
 <VariablePresentation><Prefix str="Frame rate"/></VariablePresentation>
 <Operand1><Field name="f"/></Operand1>
 <Operator operator="multiply"/>
 <Operand2><Constant value="25"/></Operand2>
</VariableAssignment>
<VariableAssignment name="arr"><Operand1><Variable name="v"/></Operand1><Operator operator="index"/></VariableAssignment>
<VariableAssignment name="v"><Operand1><Variable name="arr"/></Operand1><Operand2><Constant value="1"/></Operand2></VariableAssignment>
<VariableAssignment name="v"><Operand1><Variable name="arr"/></Operand1><Operator operator="get_group_size"/><Operand2><Field name="f"/></Operand2></VariableAssignment>)");
    SyntaxList& body = Body(*set);
    ASSERT_EQ(body.size(), 5u);
    auto& a = At<VarAssignEl>(body, 1);
    EXPECT_EQ(a.m_flags, 7);
    EXPECT_EQ(a.m_operator, kAssignMultiply);
    EXPECT_EQ(a.m_operand1.kind, kOperandField);
    // A field operand is bound to the element, like a length field, while a constant operand
    // stores its number.
    EXPECT_EQ(a.m_operand1.boundField, &At<FieldEl>(body, 0));
    EXPECT_EQ(a.m_operand2.kind, kOperandConstant);
    EXPECT_EQ(a.m_operand2.constant, 25);
    // A prefix with no Format or Mapping gives the plain kind. The XML sets neither colour nor
    // icon here, so the values checked below come from defaults.
    EXPECT_EQ(a.m_presentation.kind, kPresentationPlain);
    EXPECT_EQ(a.m_presentation.prefixText, u"Frame rate:  ");
    EXPECT_EQ(a.m_presentation.prefixColour, 0x929290u);
    EXPECT_EQ(a.m_presentation.icon, 6);  // ValueFmt's gen_icon 3, translated
    EXPECT_EQ(At<VarAssignEl>(body, 2).m_operator, kAssignIndex);
    EXPECT_EQ(At<VarAssignEl>(body, 4).m_operand2.boundField, &At<FieldEl>(body, 0));
    // Without a VariablePresentation the defaults are not applied as a presentation; the kind
    // stays none.
    EXPECT_EQ(At<VarAssignEl>(body, 3).m_presentation.kind, kPresentationNone);
}

TEST(BodyParserMacros, InPlaceExpansionMacroElementsAndLengths)
{
    // `plain` uses `nested` before `nested` is defined, so the order of the macro templates must
    // not matter. `plain` also exists for atsc with a different field, which would show up in the
    // result if the lookup ignored the standard.
    const std::string macros = R"(
<MacroTempl name="plain" standard="dvb"><MacroBody><Field name="x" encoding="uimsbf" length="8"/><Macro name="nested"/></MacroBody></MacroTempl>
<MacroTempl name="nested" standard="mpeg"><MacroBody><Field name="y" encoding="uimsbf" length="4"/></MacroBody></MacroTempl>
<MacroTempl name="labelled" standard="dvb"><MacroPresentation><Prefix str="Config" gen_icon="5"/><StartExpanded/></MacroPresentation><MacroBody><Field name="z" encoding="uimsbf" length="8"/></MacroBody></MacroTempl>
<MacroTempl name="plain" standard="atsc"><MacroBody><Field name="atsc_only" encoding="uimsbf" length="8"/></MacroBody></MacroTempl>
)";
    auto set = TableSet(R"(
<Field name="usacConfigExtLength" encoding="uimsbf" length="8"/>
<If><Condition><CompareStreamType comp_op="equals" const="1"/></Condition><Then><Macro name="plain"/></Then></If>
<Macro name="labelled"/>
<Macro name="nested" length_field="usacConfigExtLength"/>
<Macro name="nested" length="1" length_field="usacConfigExtLength" standard="dvb"/>
<Macro name="nested" length="2" length_field="3"/>)",
                        macros);
    SyntaxList& body = Body(*set);
    ASSERT_EQ(body.size(), 6u);

    // Same standard, no length, no prefix: the body lands in place, with the enclosing path.
    auto& then = At<IfEl>(body, 1).m_thenList;
    // Two elements, not one: the use of `plain` has vanished and its field and nested macro stand
    // directly in the Then list.
    ASSERT_EQ(then.size(), 2u);
    EXPECT_EQ(At<FieldEl>(then, 0).m_name, u"Then\\x");
    // The nested mpeg macro used from dvb stays a macro element (found through the mpeg fallback).
    auto& nested = At<MacroEl>(then, 1);
    EXPECT_EQ(nested.m_macroName, u"nested");
    EXPECT_EQ(nested.m_standard, kStandardMpeg);
    ASSERT_EQ(nested.m_body.size(), 1u);
    // The expanded field takes the path of the place of use. The macro's name adds no component,
    // so the result is `Then\y`.
    EXPECT_EQ(At<FieldEl>(nested.m_body, 0).m_name, u"Then\\y");

    // This macro has the table's own standard and no length, so it would be expanded in place; its
    // prefix is what keeps it as an element, since the prefix needs somewhere to live.
    auto& labelled = At<MacroEl>(body, 2);
    EXPECT_EQ(labelled.m_prefix.text, u"Config");
    EXPECT_EQ(labelled.m_prefix.icon, 9);
    EXPECT_TRUE(labelled.m_prefix.bold);  // from PrefixFmt
    EXPECT_TRUE(labelled.m_startExpanded);
    EXPECT_EQ(labelled.m_lengthUnit, 0);

    // A length field without a length gets a unit of 8, and an explicit length replaces it: the
    // next element has 1.
    auto& sized = At<MacroEl>(body, 3);
    EXPECT_EQ(sized.m_lengthUnit, 8);
    EXPECT_EQ(sized.m_lengthFieldName, u"usacConfigExtLength");
    EXPECT_EQ(sized.m_lengthField, &At<FieldEl>(body, 0));
    EXPECT_EQ(At<MacroEl>(body, 4).m_lengthUnit, 1);
    auto& fixedSize = At<MacroEl>(body, 5);
    // A numeric length_field is a factor, not a name: 2 * 3 = 6. No field name is stored, so there
    // is nothing to look up.
    EXPECT_EQ(fixedSize.m_lengthUnit, 6);
    EXPECT_TRUE(fixedSize.m_lengthFieldName.empty());

    // The macro template itself keeps unprefixed names and an unexpanded nested macro.
    const MacroTemplate* plain = set->FindMacro(u"plain", kStandardDvb, false);
    ASSERT_NE(plain, nullptr);
    // Using the macro inside the If must not alter the template, or later uses would inherit the
    // `Then` path. The const_cast is there only because At takes a non-const list; nothing is
    // written through it.
    EXPECT_EQ(At<FieldEl>(const_cast<SyntaxList&>(plain->m_body), 0).m_name, u"x");
    EXPECT_TRUE(At<MacroEl>(const_cast<SyntaxList&>(plain->m_body), 1).m_body.empty());
}

TEST(BodyParserMacros, LookupFallbackByStandardAndOrigin)
{
    auto set = LoadBuiltIn(R"(
<MacroTempl name="m" standard="mpeg"><MacroBody/></MacroTempl>
<MacroTempl name="m" standard="dvb"><MacroBody/></MacroTempl>
<MacroTempl name="m" standard="isdb"><MacroBody/></MacroTempl>
<MacroTempl name="h" standard="mpegh"><MacroBody/></MacroTempl>
<MacroTempl name="only_mpeg" standard="mpeg"><MacroBody/></MacroTempl>)");
    struct Case {
        const char16_t* name;
        std::int32_t asked;
        std::int32_t found;  // -1: none
    };
    // An exact match wins, as with 0, 1 and 4. Otherwise 2 and 3 fall back to 0, while 5 falls
    // back to 4 even though 0 is there too. 6 to 9 have no fallback: asking 6 for `m` finds
    // nothing, and `h` is found under 6 alone.
    const Case cases[] = {
        {u"m", 0, 0}, {u"m", 1, 1}, {u"m", 2, 0}, {u"m", 3, 0}, {u"m", 4, 4}, {u"m", 5, 4},
        {u"m", 6, -1}, {u"m", 7, -1}, {u"m", 8, -1}, {u"m", 9, -1}, {u"h", 6, 6}, {u"h", 0, -1},
        {u"only_mpeg", 1, 0}, {u"only_mpeg", 6, -1}, {u"absent", 0, -1},
    };
    for (const Case& c : cases) {
        const MacroTemplate* m = set->FindMacro(c.name, c.asked, false);
        EXPECT_EQ(m ? m->m_standard : -1, c.found) << N(c.name) << " asked " << c.asked;
    }
    // Custom bodies see only custom macros.
    EXPECT_EQ(set->FindMacro(u"m", 0, true), nullptr);
    // The custom table is read into the same set that already holds a built-in `m` for mpeg, the
    // table's own standard. The failure therefore comes from the separation of origins, not from a
    // missing name, and shows that the parser applies the rule FindMacro has just been tested for.
    TemplateSet& s = *set;
    const std::string custom = R"(<C><TableTempl name="t" standard="mpeg"><TableId id="9" has_sub_tables="false"><TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId><TableBody><Macro name="m"/></TableBody></TableTempl></C>)";
    EXPECT_FALSE(s.ReadCustomTemplates({MakeDocument(custom)}));
    EXPECT_NE(LocatedError(s).find("Undefined macro is used 'm'"), std::string::npos);
}

TEST(BodyParserPresentations, ChildrenDefaultsAndKinds)
{
    // Each field isolates one presentation rule, and the mapping it needs is placed ahead of the
    // table through the second argument. The fields sit in the body in letter order, so index 0 is
    // `a` and index 6 is `g`.
    auto set = TableSet(R"(
<Field name="a" encoding="uimsbf" length="8"><!-- c --><FieldPresentation><Prefix str="Network ID" color="#102030" gen_icon="3"/></FieldPresentation></Field>
<Field name="b" encoding="uimsbf" length="8"><Other/><FieldPresentation><Prefix str="not read"/></FieldPresentation></Field>
<Field name="c" encoding="uimsbf" length="8"><FieldPresentation><Format str="%d"/><Format str="%.1f" color="#0000FF" value_multiplier="0.5" value_offset="-1" gen_icon="9"/><Concatenate/></FieldPresentation></Field>
<Field name="d" encoding="uimsbf" length="8"><FieldPresentation><Mapping name="stream_type" mode="val_mnem"/><Format str="0x%02X"/></FieldPresentation></Field>
<Field name="e" encoding="uimsbf" length="8"><FieldPresentation><Mapping name="ISO639-2"/></FieldPresentation></Field>
<Field name="f" encoding="uimsbf" length="13"><FieldPresentation><Prefix str="PCR PID"/><Format str="%d"/></FieldPresentation></Field>
<Field name="g" encoding="uimsbf" length="8"><FieldPresentation><Format str="%d" str_when_0="zero" str_when_1="%d one"/></FieldPresentation></Field>
<MultStringStruct name="title" display_name="Title" concat_segments="false" show_segments="true" text_width="40"/>)",
                        R"(<ValueMapping name="stream_type" standard="mpeg"><Value value="2" str="video"/></ValueMapping>)");
    SyntaxList& body = Body(*set);
    ASSERT_EQ(body.size(), 8u);
    const Presentation& a = At<FieldEl>(body, 0).m_presentation;
    EXPECT_EQ(a.kind, kPresentationPlain);
    EXPECT_EQ(a.prefixText, u"Network ID:  ");
    // Colours are stored with red in the lowest byte, so `#102030` becomes 0x302010 and, further
    // down, `#0000FF` becomes 0xFF0000.
    EXPECT_EQ(a.prefixColour, 0x302010u);
    EXPECT_TRUE(a.prefixBold);  // PrefixFmt is bold; an element cannot switch it off
    EXPECT_EQ(a.valueColour, 0xA06000u);
    EXPECT_EQ(a.icon, 6);

    // The FieldPresentation must be the field's first element child. The comment in `a` does not
    // count as one, but `Other` does, so the presentation after it is ignored.
    EXPECT_EQ(At<FieldEl>(body, 1).m_presentation.kind, kPresentationNone);

    // When Format is repeated the last one wins: `%.1f` replaces `%d` and turns the variant from
    // integer to float. The Concatenate after it leaves the kind as it was.
    const Presentation& c = At<FieldEl>(body, 2).m_presentation;
    EXPECT_EQ(c.kind, kPresentationFormat);
    EXPECT_EQ(c.valueFormat, u"%.1f");
    EXPECT_EQ(c.variant, kVariantFloat);
    EXPECT_EQ(c.valueColour, 0xFF0000u);
    EXPECT_DOUBLE_EQ(c.multiplier, 0.5);
    EXPECT_DOUBLE_EQ(c.offset, -1.0);
    EXPECT_EQ(c.icon, 17);

    const Presentation& d = At<FieldEl>(body, 3).m_presentation;
    EXPECT_EQ(d.kind, kPresentationValueMapping);  // a later Format does not change a mapping's kind
    EXPECT_EQ(d.mappingName, u"stream_type");      // found through the mpeg fallback of dvb
    EXPECT_EQ(d.variant, kMappingValMnem);
    EXPECT_EQ(d.valueFormat, u"0x%02X");

    // `ISO639-2` is not among the mappings this document defines; the name alone selects a kind of
    // its own. With no mode given, the variant is the mnemonic one.
    EXPECT_EQ(At<FieldEl>(body, 4).m_presentation.kind, kPresentationIso639);
    EXPECT_EQ(At<FieldEl>(body, 4).m_presentation.variant, kMappingMnem);
    // A Format normally gives the format kind, as in `c`, but this 13-bit field with the prefix
    // `PCR PID` gets a special kind.
    EXPECT_EQ(At<FieldEl>(body, 5).m_presentation.kind, kPresentationPcrPid);

    const Presentation& g = At<FieldEl>(body, 6).m_presentation;
    EXPECT_TRUE(g.alternatives);
    // The alternatives are packed into one string: the default format, then for each special value
    // a newline, its digit and its text. For 0 that is `0zero`, for 1 it is `1%d one`.
    EXPECT_EQ(g.valueFormat, u"%d\n0zero\n1%d one");
    EXPECT_EQ(g.variant, kVariantInteger);

    // One element carries three presentations, for language, type and text. The XML describes none
    // of them, so their prefixes, colours and icons are supplied by the parser.
    auto& mss = At<MultStringStructEl>(body, 7);
    EXPECT_FALSE(mss.m_concatenateSegments);
    EXPECT_TRUE(mss.m_showSegments);
    EXPECT_EQ(mss.m_language.kind, kPresentationIso639);
    EXPECT_EQ(mss.m_language.prefixText, u"Language:  ");
    EXPECT_EQ(mss.m_type.prefixText, u"Type:  ");
    EXPECT_EQ(mss.m_text.kind, kPresentationTextBlock);
    // The text width goes into the format itself: 40 becomes `%40T`.
    EXPECT_EQ(mss.m_text.valueFormat, u"%40T");
    EXPECT_EQ(mss.m_text.valueColour, 0xA06000u);
    EXPECT_EQ(mss.m_text.icon, 6);
}

}  // namespace BodyParserTestLocal
