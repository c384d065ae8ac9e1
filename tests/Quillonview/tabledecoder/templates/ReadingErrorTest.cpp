// Every reading error of the template language, each from a small failing fixture: the exact text
// of the message and the line and column it points at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace ReadingErrorTestLocal {

using namespace TableDecoder;
using namespace TemplateTest;

namespace {

// One faulty document and where the reader must stop in it. The test joins the last three fields
// into a single expected string, so a row fails on a wrong position as well as on wrong words.
// Rows are independent of each other: a new one can go anywhere in the table.
struct ErrorCase {
    std::string name;
    std::string xml;     // a custom document
    // Because the first match counts, several rows shape the marker or the document to reach a
    // later element. A trailing space keeps "Value " from matching ValueMapping and "Macro " from
    // matching MacroTempl. MacroTwice writes its second MacroBody with two spaces and searches for
    // exactly that; RecursiveMacro writes the call in the table with a space before the slash, so
    // the marker without it finds the call inside the macro body. Tidying the spaces in such a
    // fixture would move the expected position.
    std::string marker;  // "<Tag..." of the element the error points at (first occurrence)
    // Compared letter for letter, unusual spellings and double spaces included: DescTeml,
    // DesciptorBody and the two blanks before "is 32" in the mac_addr row are part of the expected
    // text. Changing a message in the reader means changing it here as well.
    std::string message;
};

// A custom document holding `content` under its root.
std::string Doc(const std::string& content) { return "<Custom>\n" + content + "\n</Custom>\n"; }

// A table template of standard dvb with two scalar and one array variable, and `body` as body.
std::string Table(const std::string& body, const std::string& before = "")
{
    return Doc(before + R"(<TableTempl name="t" standard="dvb">
 <TableId id="2" has_sub_tables="false"><TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId>
 <Variable name="v"/><Variable name="count" initial_value="3"/><Variable name="arr" initial_value="array"/>
 <TableBody>
)" + body + R"(
 </TableBody>
</TableTempl>)");
}

// Passed as before, so it stands ahead of the table in the document. It holds a Field of its own,
// so a row that uses it can't search for the bare Field tag without landing inside the macro; the
// rows here look for the Macro call. The standard dvb matters for MacroOfOtherStandardOnly, which
// asks for m under atsc and must not find it.
const std::string kMacro =
    R"(<MacroTempl name="m" standard="dvb"><MacroBody><Field name="inner" encoding="uimsbf" length="8"/></MacroBody></MacroTempl>)";

// A field for other elements to refer to. Rows about some later fault put it first so that the
// lookup of len succeeds; the rows about a missing length field leave it out. LoopEntryMissing
// uses it the other way round: len exists in front of the loop, yet the loop entry can't find it,
// which shows that an entry field is looked up among the fields of the loop's own body.
const std::string kLen = R"(<Field name="len" encoding="uimsbf" length="8"/>)";

// Neighbouring rows often differ by a single attribute and so fix the order of the checks as well
// as the texts. From the second MultStringStruct row on, one attribute is added or corrected at a
// time, and the reader complains in turn about display_name, concat_segments, show_segments and
// text_width. In GroupFirstPidRange both PIDs are 8192, yet the message names first_pid, which is
// thus checked before last_pid.
std::vector<ErrorCase> Cases()
{
    // Where an error points depends on the step that finds it. An unknown comp_op is reported at
    // CompareWithConst itself, but a reference that can't be resolved is reported at the statement
    // that owns it: a missing condition field at If, an unknown operand at VariableAssignment, a
    // missing icon field at Loop. Formats differ too: a %DU field of 16 bits instead of 24 points
    // at FieldPresentation, while the bad conversion %o points at the Field around it.
    return {
        // ---- document level, standards and mappings
        {"UnknownStandard", Doc(R"(<ValueMapping name="m" standard="Mpeg"/>)"), "<ValueMapping",
         "Unknown standard 'Mpeg'"},
        {"MappingWithoutName", Doc(R"(<ValueMapping standard="mpeg"/>)"), "<ValueMapping",
         "Element <ValueMapping>: attribute 'name' not specified"},
        {"MappingWithoutStandard", Doc(R"(<ValueMapping name="m"/>)"), "<ValueMapping",
         "Element <ValueMapping>: attribute 'standard' not specified"},
        {"ValueWithoutText", Doc(R"(<ValueMapping name="m" standard="mpeg"><Value value="1"/></ValueMapping>)"),
         "<Value ", "Element <ValString> not found, or not at correct position, in <Value>; Found <> instead"},
        {"RangeWithOtherChild",
         Doc(R"(<ValueMapping name="m" standard="mpeg"><ValueRange val_min="1" val_max="2"><Text/></ValueRange></ValueMapping>)"),
         "<Text", "Element <ValString> not found, or not at correct position, in <ValueRange>; Found <Text> instead"},
        {"InvalidColour",
         Doc(R"(<ValueMapping name="m" standard="mpeg"><Value value="1"><ValString str="a" color="0060A0"/></Value></ValueMapping>)"),
         "<ValString", "Invalid color: '0060A0'"},
        {"ShortColour",
         Doc(R"(<ValueMapping name="m" standard="mpeg"><Value value="1" str="a" color="#0060"/></ValueMapping>)"),
         "<Value ", "Invalid color: '#0060'"},

        // ---- section PID lists and table groups
        {"PidListStandard", Doc(R"(<SectionPidList standard="DVB"><SectionPid pid="16"/></SectionPidList>)"),
         "<SectionPidList", "Unknown standard 'DVB'"},
        {"SectionPidMissing", Doc(R"(<SectionPidList standard="dvb"><SectionPid comment="x"/></SectionPidList>)"),
         "<SectionPid ", "Element <SectionPid>: attribute 'pid' not specified"},
        {"SectionPidRange", Doc(R"(<SectionPidList standard="dvb"><SectionPid pid="0x2000"/></SectionPidList>)"),
         "<SectionPid ", "Element <SectionPid>: invalid value for attribute 'pid'"},
        {"GroupWithoutStandard", Doc(R"(<TableGroups><TableGroup name="g"/></TableGroups>)"), "<TableGroup name",
         "Unknown standard ''"},
        {"GroupWithoutName", Doc(R"(<TableGroups><TableGroup standard="dvb"/></TableGroups>)"),
         "<TableGroup standard", "Element <TableGroup>: attribute 'name' not specified"},
        {"GroupFirstPidMissing",
         Doc(R"(<TableGroups><TableGroup standard="dvb" name="g"><GroupByPid last_pid="5"/></TableGroup></TableGroups>)"),
         "<GroupByPid", "Element <GroupByPid>: attribute 'pid' not specified"},
        {"GroupLastPidMissing",
         Doc(R"(<TableGroups><TableGroup standard="dvb" name="g"><GroupByPid first_pid="5"/></TableGroup></TableGroups>)"),
         "<GroupByPid", "Element <GroupByPid>: attribute 'pid' not specified"},
        {"GroupFirstPidRange",
         Doc(R"(<TableGroups><TableGroup standard="dvb" name="g"><GroupByPid first_pid="8192" last_pid="8192"/></TableGroup></TableGroups>)"),
         "<GroupByPid", "Element <GroupByPid>: invalid value for attribute 'first_pid'"},
        {"GroupLastPidRange",
         Doc(R"(<TableGroups><TableGroup standard="dvb" name="g"><GroupByPid first_pid="0" last_pid="-1"/></TableGroup></TableGroups>)"),
         "<GroupByPid", "Element <GroupByPid>: invalid value for attribute 'last_pid'"},
        {"GroupPidsReversed",
         Doc(R"(<TableGroups><TableGroup standard="dvb" name="g"><GroupByPid first_pid="0x100" last_pid="0xFF"/></TableGroup></TableGroups>)"),
         "<GroupByPid", "Element <GroupByPid>: 'last_pid' cannot be smaller than 'first_pid'"},

        // ---- table tree
        {"TreeTableWithoutStandard", Doc(R"(<TableTree table_id="0"><NodeName str="PAT"/></TableTree>)"), "<TableTree",
         "Expecting attribute 'standard'"},
        {"TreeStandardCapitals", Doc(R"(<TableTree table_id="0" standard="DVB"><NodeName str="PAT"/></TableTree>)"),
         "<TableTree", "Invalid attribute value: standard=\"DVB\""},
        {"TreeWithoutNodeName", Doc(R"(<TableTree><TableEntry/></TableTree>)"), "<TableEntry",
         "Element <NodeName> not found, or not at correct position, in <TableTree>; Found <TableEntry> instead"},
        {"TreeTableWithChildren",
         Doc(R"(<TableTree><NodeName str="r"/><TableTree table_id="0" standard="mpeg"><NodeName str="PAT"/><TableTree table_id="1"><NodeName str="x"/></TableTree></TableTree></TableTree>)"),
         "<TableTree table_id=\"1\"", "Can't specify <TableTree> child nodes if table_id_subst is specified"},

        // ---- macro templates
        {"MacroWithoutName", Doc(R"(<MacroTempl standard="mpeg"><MacroBody/></MacroTempl>)"), "<MacroTempl",
         "Element <MacroTempl>: attribute 'name' not specified"},
        {"MacroWithoutStandard", Doc(R"(<MacroTempl name="m"><MacroBody/></MacroTempl>)"), "<MacroTempl",
         "Element <MacroTempl>: attribute 'standard' not specified"},
        {"MacroWithoutBody", Doc(R"(<MacroTempl name="m" standard="mpeg"><MacroPresentation/><Body/></MacroTempl>)"),
         "<Body", "Element <MacroBody> missing in <MacroTempl>"},
        {"MacroTwice",
         Doc(R"(<MacroTempl name="m" standard="mpeg"><MacroBody/></MacroTempl><MacroTempl name="m" standard="mpeg"><MacroBody  /></MacroTempl>)"),
         "<MacroBody  ", "MacroTempl already defined"},

        // ---- table templates
        {"TableWithoutName", Doc(R"(<TableTempl standard="mpeg"/>)"), "<TableTempl",
         "Element <TableTempl>: attribute 'name' not specified"},
        {"TableWithoutStandard", Doc(R"(<TableTempl name="t"/>)"), "<TableTempl",
         "Element <TableTempl>: attribute 'standard' not specified"},
        {"EmptyTable", Doc(R"(<TableTempl name="t" standard="mpeg"/>)"), "<TableTempl", "Empty table template."},
        {"TableStartsWithVariable", Doc(R"(<TableTempl name="t" standard="mpeg"><Variable name="v"/></TableTempl>)"),
         "<Variable", "First child element of table template should be 'TableId', but is 'Variable'"},
        {"TableIdWithoutId", Doc(R"(<TableTempl name="t" standard="mpeg"><TableId has_sub_tables="true"/></TableTempl>)"),
         "<TableId", "TableId: attribute 'id' not specified"},
        {"TableIdWithoutSubTables", Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2"/></TableTempl>)"),
         "<TableId", "TableId: attribute 'has_sub_tables' not specified"},
        {"TableIdSubTablesYes",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="yes"/></TableTempl>)"), "<TableId",
         "TableId: attribute 'has_sub_tables' not 'true' or 'false'"},
        {"TableIdWithoutPresentation",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="true"><ShortName str="a"/></TableId></TableTempl>)"),
         "<ShortName",
         "Element <TableIdPresentation> not found, or not at correct position, in <TableId>; Found <ShortName> instead"},
        {"TableIdWithoutShortName",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="true"><TableIdPresentation><LongName str="a"/></TableIdPresentation></TableId></TableTempl>)"),
         "<LongName",
         "Element <ShortName> not found, or not at correct position, in <TableIdPresentation>; Found <LongName> instead"},
        {"TableWithoutBody",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="true"><TableIdPresentation><ShortName str="a"/></TableIdPresentation></TableId></TableTempl>)"),
         "<TableId", "Element <TableBody> missing in <TableTempl>"},
        {"VariableWithoutName",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="true"><TableIdPresentation><ShortName str="a"/></TableIdPresentation></TableId><Variable initial_value="1"/><TableBody/></TableTempl>)"),
         "<Variable", "Element <Variable>: attribute 'name' not specified"},
        {"VariableNotANumber",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="true"><TableIdPresentation><ShortName str="a"/></TableIdPresentation></TableId><Variable name="v" initial_value="12a"/><TableBody/></TableTempl>)"),
         "<Variable", "Number expected, not '12a'"},
        {"VariableTwice",
         Doc(R"(<TableTempl name="t" standard="mpeg"><TableId id="2" has_sub_tables="true"><TableIdPresentation><ShortName str="a"/></TableIdPresentation></TableId><Variable name="v"/><Variable name="v" initial_value="2"/><TableBody/></TableTempl>)"),
         "<Variable name=\"v\" initial", "Element <Variable>: Variable (v) has already been declared"},

        // ---- descriptor templates
        {"DescriptorWithoutName", Doc(R"(<DescriptorTempl standard="dvb" tag="72"/>)"), "<DescriptorTempl",
         "Element <DescriptorTempl>: attribute 'name' not specified"},
        {"DescriptorWithoutStandard", Doc(R"(<DescriptorTempl name="d" tag="72"/>)"), "<DescriptorTempl",
         "Element <DescriptorTempl>: attribute 'standard' not specified"},
        {"DescriptorWithoutTag", Doc(R"(<DescriptorTempl name="d" standard="dvb"/>)"), "<DescriptorTempl",
         "DescTeml: attribute 'tag' not specified"},
        {"DescriptorWithoutPresentation",
         Doc(R"(<DescriptorTempl name="d" standard="dvb" tag="72"><MayOccurIn table="SDT"/><DescriptorBody/></DescriptorTempl>)"),
         "<DescriptorBody",
         "Element <DescriptorPresentation> not found, or not at correct position, in <DescriptorTempl>; Found <DescriptorBody> instead"},
        {"DescriptorWithoutLongName",
         Doc(R"(<DescriptorTempl name="d" standard="dvb" tag="72"><DescriptorPresentation><ShortName/></DescriptorPresentation><DescriptorBody/></DescriptorTempl>)"),
         "<ShortName",
         "Element <LongName> not found, or not at correct position, in <DescriptorPresentation>; Found <ShortName> instead"},
        {"DescriptorWithoutBody",
         Doc(R"(<DescriptorTempl name="d" standard="dvb" tag="72"><DescriptorPresentation><LongName str="d"/></DescriptorPresentation><Body/></DescriptorTempl>)"),
         "<Body", "Element <DesciptorBody> missing in <DescriptorTempl>"},

        // ---- fields
        {"UnknownSyntaxElement", Table(R"(<Fields name="a"/>)"), "<Fields", "Unknown syntax element 'Fields'"},
        {"FieldWithoutEncoding", Table(R"(<Field name="a" length="8"/>)"), "<Field", "Unknown encoding ''"},
        {"EncodingCapitals", Table(R"(<Field name="a" encoding="UIMSBF" length="8"/>)"), "<Field",
         "Unknown encoding 'UIMSBF'"},
        {"StringWithoutType", Table(R"(<Field name="a" encoding="string" fixed_length="3"/>)"), "<Field",
         "No or unknown string_type ''"},
        {"EscapedSingleWidth", Table(R"(<Field name="a" encoding="escapedValue" length="4"/>)"), "<Field",
         "Escaped value expected"},
        {"LengthWithWord", Table(R"(<Field name="a" encoding="uimsbf" length="8 bits"/>)"), "<Field",
         "Unexpected character in length field: ' bits'"},
        {"EscapedTrailing", Table(R"(<Field name="a" encoding="escapedValue" length="4,8,16;"/>)"), "<Field",
         "Unexpected character in length field: ';'"},
        {"UnknownSemantics", Table(R"(<Field name="a" encoding="uimsbf" length="8" semantics="tableid"/>)"), "<Field",
         "Unknown semantics 'tableid'"},
        {"StringWithoutLength", Table(R"(<Field name="a" encoding="string" string_type="dvb_text"/>)"), "<Field",
         "Can't find fixed_length field"},
        {"DuLength",
         Table(R"(<Field name="start" encoding="uimsbf" length="16"><FieldPresentation><Format str="%DU"/></FieldPresentation></Field>)"),
         "<FieldPresentation", "Length of '%DU' formatted field 'start' is 16, should be 24"},
        {"MuLength",
         Table(R"(<Field name="start" encoding="uimsbf" length="32"><FieldPresentation><Format str="%MU"/></FieldPresentation></Field>)"),
         "<FieldPresentation", "Length of '%MU' formatted field 'start' is 32, should be 40"},
        {"GpuLength",
         Table(R"(<Field name="t" encoding="uimsbf" length="40"><FieldPresentation><Format str="%GPU"/></FieldPresentation></Field>)"),
         "<FieldPresentation", "Length of '%UTC' formatted field 't' is 40, should not exceed 32"},
        {"IpAddrLength", Table(R"(<Field name="ip" encoding="ip_addr" length="64"/>)"), "<Field",
         "Length of field 'ip' with encoding type 'ip_addr' is 64, should be 32 or 128"},
        {"IpAddrSlashLength", Table(R"(<Field name="ip" encoding="ip_addr_slash" length="32"/>)"), "<Field",
         "Length of field 'ip' with encoding type 'ip_addr_slash' is 32, should be 40 or 136"},
        {"MacAddrLength", Table(R"(<Field name="mac" encoding="mac_addr" length="32"/>)"), "<Field",
         "Length of field 'mac' with encoding type 'mac_addr'  is 32, should be 48"},

        // ---- presentations
        {"PrefixColour",
         Table(R"(<Field name="a" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="A" color="#12345"/></FieldPresentation></Field>)"),
         "<Prefix", "Invalid color: '#12345'"},
        {"UnknownMapping",
         Table(R"(<Field name="a" encoding="uimsbf" length="8"><FieldPresentation><Mapping name="nomap"/></FieldPresentation></Field>)"),
         "<Mapping", "Can't find value mapping 'nomap'"},
        {"UnknownMappingMode",
         Table(R"(<Field name="a" encoding="uimsbf" length="8"><FieldPresentation><Mapping name="ISO639-2" mode="value"/></FieldPresentation></Field>)"),
         "<Mapping", "Unknown mode attribute 'value' in <Mapping>"},
        {"UnknownPresentationChild",
         Table(R"(<Field name="a" encoding="uimsbf" length="8"><FieldPresentation><Colour/></FieldPresentation></Field>)"),
         "<Colour", "Unknown child element 'Colour' in Presentation element"},
        {"FormatAtField",
         Table(R"(<Field name="a" encoding="uimsbf" length="8"><FieldPresentation><Format str="%o"/></FieldPresentation></Field>)"),
         "<Field", "Error in format string '%o'"},
        {"FormatOnStringField",
         Table(R"(<Field name="a" encoding="string" string_type="dvb_text" length_field="implicit"><FieldPresentation><Format str="%d"/></FieldPresentation></Field>)"),
         "<Field", "Expected %s in format string '%d'"},

        // ---- conditions
        {"IfWithoutCondition", Table(R"(<If><Then/></If>)"), "<Then",
         "Element <Condition> not found, or not at correct position, in <If>; Found <Then> instead"},
        {"ConditionEmpty", Table(R"(<If><Condition/><Then/></If>)"), "<Condition",
         "No condition specifier found in <If>/<Condition>"},
        {"ConditionOperator", Table(kLen + R"(<If><Condition><CompareWithConst field="len" comp_op="equal" const="1"/></Condition><Then/></If>)"),
         "<CompareWithConst", "Element <Condition>: using a invalid operator 'equal'"},
        {"ConditionWithoutConstValue",
         Table(kLen + R"(<If><Condition><CompareWithConstMult field="len" comp_op="equals"/></Condition><Then/></If>)"),
         "<CompareWithConstMult", "No <ConstValue> element found in <If>/<Condition>"},
        {"UnknownSpecifier", Table(R"(<If><Condition><Compare field="a"/></Condition><Then/></If>)"), "<Compare ",
         "Unknown condition specifier <Compare> in <Condition>"},
        {"ConditionWithoutOperand",
         Table(R"(<If><Condition><CompareWithConst comp_op="equals" const="1"/></Condition><Then/></If>)"), "<Condition",
         "Condition variable in <If>/<Condition> may not be empty"},
        {"IfWithoutThen", Table(R"(<If><Condition><CompareStreamType comp_op="equals" const="2"/></Condition><Else/></If>)"),
         "<Condition", "No <Then> found in <If>"},

        // ---- loops
        {"LoopLengthType", Table(kLen + R"(<Loop length_field="len" length_type="Count"><Body>)" + R"(<Descriptor/></Body></Loop>)"),
         "<Loop", "Invalid loop length_type, 'count' or 'length_in_bytes' expected"},
        {"LoopWithoutLength", Table(R"(<Loop><Body><Descriptor/></Body></Loop>)"), "<Loop",
         "Loop length-field may not be empty"},
        {"LoopPresentationChild",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><Header/></LoopPresentation><Body><Descriptor/></Body></Loop>)"),
         "<Header", "Unknown child element 'Header' in Presentation element"},
        {"LoopEntryEmpty",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry/></LoopPresentation><Body><Descriptor/></Body></Loop>)"),
         "<LoopEntry", "Empty <LoopEntry> element not allowed"},
        {"LoopEntryIconFirst",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><IconField icon_field="a"/></LoopEntry></LoopPresentation><Body><Descriptor/></Body></Loop>)"),
         "<IconField", "Unknown <LoopEntry> child element: <IconField>"},
        {"LoopEntryFieldName",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><EntryField/></LoopEntry></LoopPresentation><Body><Descriptor/></Body></Loop>)"),
         "<EntryField", "Attribute 'entry_field' not specified in <LoopEntry/EntryField>"},
        {"LoopEntrySecondNotIcon",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><Fixed str="a"/><Fixed str="b"/></LoopEntry></LoopPresentation><Body><Descriptor/></Body></Loop>)"),
         "<Fixed str=\"b\"",
         "Element <IconField> not found, or not at correct position, in <LoopEntry>; Found <Fixed> instead"},
        {"LoopIconFieldName",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><Fixed str="a"/><IconField/></LoopEntry></LoopPresentation><Body><Descriptor/></Body></Loop>)"),
         "<IconField", "Attribute 'icon_field' not specified in <LoopEntry/IconField>"},
        {"LoopPresentationAsBody",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopHeader str="h"/></LoopPresentation></Loop>)"),
         "<LoopHeader", "Unknown syntax element 'LoopHeader'"},

        // ---- variable assignments
        {"AssignmentWithoutName", Table(R"(<VariableAssignment/>)"), "<VariableAssignment",
         "Element <VariableAssignment>: attribute 'name' not specified"},
        {"AssignmentOperator",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1><Operator operator="plus"/></VariableAssignment>)"),
         "<Operator", "Element <VariableAssignment>: using a invalid operator in 'v'"},
        {"AssignmentWithoutOperand1", Table(R"(<VariableAssignment name="v"/>)"), "<VariableAssignment",
         "Element <VariableAssignment>: using <Operand1> element in 'v'"},
        {"AssignmentWithoutOperand2",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1><Operator operator="add"/></VariableAssignment>)"),
         "<Operator", "Element <VariableAssignment>: missing <Operand2> element in 'v'"},
        {"OperandVariableName", Table(R"(<VariableAssignment name="v"><Operand1><Variable/></Operand1></VariableAssignment>)"),
         "<Variable/>", "Element <Variable>: missing 'name' attribute in operand 1"},
        {"OperandFieldName",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1><Operator operator="add"/><Operand2><Field/></Operand2></VariableAssignment>)"),
         "<Field/>", "Element <Field>: missing 'name' attribute in operand 2"},
        {"OperandConstantValue",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant/></Operand1></VariableAssignment>)"), "<Constant",
         "Element <Constant>: missing 'value' attribute in operand 1"},
        {"OperandUnexpected", Table(R"(<VariableAssignment name="v"><Operand1><Const value="1"/></Operand1></VariableAssignment>)"),
         "<Const ", "Element <VariableAssignment>: unexpected element (<Const>) used in operand 1"},
        {"OperandEmpty", Table(R"(<VariableAssignment name="v"><Operand1/></VariableAssignment>)"), "<Operand1",
         "Element <VariableAssignment>: unexpected element (<>) used in operand 1"},

        // ---- macros
        {"UndefinedMacro", Table(R"(<Macro name="nomacro"/>)"), "<Macro", "Undefined macro is used 'nomacro'"},
        {"MacroLengthText", Table(kLen + R"(<Macro name="m" length_field="len" length="8x"/>)", kMacro), "<Macro ",
         "Expected a value in length, not 'x'"},
        {"MacroLengthFieldText", Table(R"(<Macro name="m" length_field="3x"/>)", kMacro), "<Macro ",
         "Expected a field or a value in length_field, not '3x'"},
        {"MacroLengthFieldMissing", Table(R"(<Macro name="m" length_field="nolen"/>)", kMacro), "<Macro ",
         "Macro: cannot find length_field 'nolen'"},
        {"MacroOfOtherStandardOnly", Table(R"(<Macro name="m" standard="atsc"/>)", kMacro), "<Macro ",
         "Undefined macro is used 'm'"},
        {"RecursiveMacro",
         Table(R"(<Macro name="r" />)",
               R"(<MacroTempl name="r" standard="dvb"><MacroBody><Field name="a" encoding="uimsbf" length="8"/><Macro name="r"/></MacroBody></MacroTempl>)"),
         "<Macro name=\"r\"/>", "Recursive macro 'r'"},
        {"RecursiveMacroThroughAnother",
         Table(R"(<Macro name="r1" />)",
               R"(<MacroTempl name="r1" standard="mpeg"><MacroBody><Macro name="r2"/></MacroBody></MacroTempl>)"
               R"(<MacroTempl name="r2" standard="mpeg"><MacroBody><Loop length_field="implicit"><Body><Macro name="r1"/></Body></Loop></MacroBody></MacroTempl>)"),
         "<Macro name=\"r1\"/>", "Recursive macro 'r1'"},
        {"MultStringStructName", Table(R"(<MultStringStruct display_name="d"/>)"), "<MultStringStruct",
         "MultStructString: attribute 'name' not specified"},
        {"MultStringStructDisplayName", Table(R"(<MultStringStruct name="n"/>)"), "<MultStringStruct",
         "MultStructString: attribute 'display_name' not specified"},
        {"MultStringStructConcat", Table(R"(<MultStringStruct name="n" display_name="d"/>)"), "<MultStringStruct",
         "MultStructString: attribute 'concat_segments' not specified"},
        {"MultStringStructConcatYes", Table(R"(<MultStringStruct name="n" display_name="d" concat_segments="yes"/>)"),
         "<MultStringStruct", "MultStructString: attribute 'concat_segments' not 'true' or 'false'"},
        {"MultStringStructShow", Table(R"(<MultStringStruct name="n" display_name="d" concat_segments="true"/>)"),
         "<MultStringStruct", "MultStructString: attribute 'show_segments' not specified"},
        {"MultStringStructShowNo",
         Table(R"(<MultStringStruct name="n" display_name="d" concat_segments="true" show_segments="no"/>)"),
         "<MultStringStruct", "MultStructString: attribute 'show_segments' not 'true' or 'false'"},
        {"MultStringStructWidth",
         Table(R"(<MultStringStruct name="n" display_name="d" concat_segments="true" show_segments="false"/>)"),
         "<MultStringStruct", "MultStructString: attribute 'text_width' not specified"},

        // ---- references
        {"LengthFieldMissing", Table(R"(<Field name="a" encoding="uimsbf" length="8" length_field="len"/>)"), "<Field",
         "Can't find length field 'len'"},
        {"StringLengthFieldMissing",
         Table(R"(<Field name="a" encoding="string" string_type="utf8" length_field="len"/>)"), "<Field",
         "Can't find string_length field 'len'"},
        {"CompressionTypeMissing",
         Table(kLen + R"(<Field name="s" encoding="string" string_type="atsc_compressed_text" length_field="len" compression_type_field="ct" mode_field="len"/>)"),
         "<Field name=\"s\"", "Can't find attribute compression_type_field 'ct'"},
        {"ModeFieldMissing",
         Table(kLen + R"(<Field name="s" encoding="string" string_type="atsc_compressed_text" length_field="len" compression_type_field="len" mode_field="md"/>)"),
         "<Field name=\"s\"", "Can't find attribute mode_field 'md'"},
        {"ConditionFieldMissing",
         Table(R"(<If><Condition><CompareWithConst field="x" comp_op="equals" const="1"/></Condition><Then/></If>)"), "<If",
         "Can't find condition field 'x'"},
        {"ConditionVariableMissing",
         Table(R"(<If><Condition><CompareWithConst variable="w" comp_op="equals" const="1"/></Condition><Then/></If>)"),
         "<If", "Can't find condition variable 'w'"},
        {"OperandVariableUndeclared",
         Table(R"(<VariableAssignment name="v"><Operand1><Variable name="w"/></Operand1></VariableAssignment>)"),
         "<VariableAssignment", "Element <VariableAssignment>: using undeclared variable (w) element in operand 1"},
        {"OperandFieldUnknown",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1><Operator operator="add"/><Operand2><Field name="f"/></Operand2></VariableAssignment>)"),
         "<VariableAssignment", "Element <VariableAssignment>: using unknown field (f) element in operand 2"},
        {"TargetUndeclared",
         Table(R"(<VariableAssignment name="w"><Operand1><Constant value="1"/></Operand1></VariableAssignment>)"),
         "<VariableAssignment", "Element <VariableAssignment>: using undeclared variable in 'w'"},
        {"Operand2NotExpected",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1><Operand2><Constant value="2"/></Operand2></VariableAssignment>)"),
         "<VariableAssignment", "Element <VariableAssignment>: no <Operand2> expected in 'v'"},
        {"IndexOnScalar",
         Table(R"(<VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1><Operator operator="index"/></VariableAssignment>)"),
         "<VariableAssignment", "Operation 'index' only works on an array variable"},
        {"GroupSizeOfScalar",
         Table(R"(<VariableAssignment name="v"><Operand1><Variable name="count"/></Operand1><Operator operator="get_group_size"/><Operand2><Constant value="2"/></Operand2></VariableAssignment>)"),
         "<VariableAssignment", "Operation 'get_group_size' only works with an array variable"},
        {"LoopLengthMissing", Table(R"(<Loop length_field="n"><Body><Descriptor/></Body></Loop>)"), "<Loop",
         "Can't find loop-length field 'n'"},
        {"LoopEmpty", Table(R"(<Loop length_field="implicit"><Body/></Loop>)"), "<Loop", "Loop may not be empty"},
        {"LoopEntryMissing",
         Table(kLen + R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><EntryField entry_field="len"/></LoopEntry></LoopPresentation><Body><Field name="x" encoding="uimsbf" length="8"/></Body></Loop>)"),
         "<Loop", "Can't find loop-entry field 'len'"},
        {"LoopIconMissing",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><EntryField entry_field="x"/><IconField icon_field="i"/></LoopEntry></LoopPresentation><Body><Field name="x" encoding="uimsbf" length="8"/></Body></Loop>)"),
         "<Loop", "Can't find icon field 'i'"},
        {"LoopEntryFormat",
         Table(R"(<Loop length_field="implicit"><LoopPresentation><LoopEntry><EntryField entry_field="x"><FieldPresentation><Format str="%s"/></FieldPresentation></EntryField></LoopEntry></LoopPresentation><Body><Field name="x" encoding="uimsbf" length="8"/></Body></Loop>)"),
         "<Loop", "Invalid format string: '%ls'"},
        {"Ambiguous",
         Table(R"(<Field name="length" encoding="uimsbf" length="8"/><Field name="length" encoding="uimsbf" length="8"/><Loop length_field="length"><Body><Descriptor/></Body></Loop>)"),
         "<Loop", "Ambiguous reference to field 'length'. Referenced fields must have a unique name"},
    };
}

}  // namespace

// Runs the rows one by one through ReadCustomTemplates. Where a row is about a range, its value
// lies just past the edge: PID 0x2000 is one above the 13-bit maximum 0x1FFF, and last_pid 0xFF is
// one below first_pid 0x100. Address lengths have to match exactly: ip_addr takes 32 or 128 bits,
// so 64 is refused, and the slash form takes 8 bits more, 40 or 136.
TEST(ReadingErrors, EveryMessageWithItsPosition)
{
    for (ErrorCase c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new set per row. Reading keeps what it took in before an error, so with a shared set
        // the names defined by one row could satisfy or clash with a later one; many fixtures
        // reuse t, m and v.
        TemplateSet set;
        auto doc = MakeDocument(c.xml, "my.xml");
        EXPECT_FALSE(set.ReadCustomTemplates({doc}));
        EXPECT_EQ(LocatedError(set), "my.xml " + PositionOf(c.xml, c.marker) + ": " + c.message);
    }
}

// Documents are flagged as built-in by the third argument of MakeDocument, which shows up as the
// (Internal) prefix. Unlike a custom document, a built-in one has to open with
// DefaultPresentation, and three fixtures break the rules for that element in different ways:
// another element first, no element at all, and an unknown child inside it.
TEST(ReadingErrors, BuiltInDocumentsAreInternalAndNeedTheDefaultPresentationFirst)
{
    const std::string xml = "<Mp2TableTemplate>\n  <ValueMapping name=\"m\" standard=\"mpeg\"/>\n</Mp2TableTemplate>";
    TemplateSet set;
    EXPECT_FALSE(set.ReadBuiltInTemplates({MakeDocument(xml, "Mp2PsiTempl.xml", true)}));
    // Compares the whole report rather than the located part: heading, source, template and the
    // located message with its full stop. The heading says general for built-in documents and
    // custom for the others, and the source line words a built-in document differently from a
    // path. The template line is blank because no template had been entered when the error
    // occurred.
    EXPECT_EQ(N(set.m_errorText),
              "FATAL ERROR while reading general table and/or descriptor templates.\n\n"
              "Source file: \tBuild-in template Mp2PsiTempl.xml\n"
              "Template: \t\n\n"
              "(Internal)Mp2PsiTempl.xml " + PositionOf(xml, "<ValueMapping") +
                  ": Element <DefaultPresentation> not found, or not at correct position, in <Mp2TableTemplate>; "
                  "Found <ValueMapping> instead.");

    // A root without children leaves no element to blame, so the position falls back to the root
    // and the found name is empty. The root tag opens the document, so column 2 is that of its
    // name, one past the bracket.
    const std::string empty = "<MpegHTableTemplate/>";
    TemplateSet set2;
    EXPECT_FALSE(set2.ReadBuiltInTemplates({MakeDocument(empty, "MhasTempl.xml", true)}));
    EXPECT_EQ(LocatedError(set2),
              "(Internal)MhasTempl.xml line 1, column 2: Element <DefaultPresentation> not found, or not at correct "
              "position, in <Mp2TableTemplate>; Found <> instead");

    const std::string misspelt =
        "<Mp2TableTemplate><DefaultPresentation>\n<PrefixFormat/></DefaultPresentation></Mp2TableTemplate>";
    TemplateSet set3;
    EXPECT_FALSE(set3.ReadBuiltInTemplates({MakeDocument(misspelt, "Mp2PsiTempl.xml", true)}));
    EXPECT_EQ(LocatedError(set3), "(Internal)Mp2PsiTempl.xml " + PositionOf(misspelt, "<PrefixFormat") +
                                      ": Unknown child element 'PrefixFormat' of <DefaultPresentation>");

    // The demand for DefaultPresentation applies to documents that are given; an empty list is
    // read successfully.
    TemplateSet none;
    EXPECT_TRUE(none.ReadBuiltInTemplates({}));
}

// Reading stops at the first error but nothing is rolled back. After a failure the set still holds
// the templates read until then, so a caller has to go by the return value and not by whether
// lookups succeed.
TEST(ReadingErrors, CustomErrorNamesTheFileAndTheTemplateAndKeepsEarlierDocuments)
{
    TemplateSet set;
    // Loaded first so that the later lookups can tell whether a failed custom load disturbs what
    // the set already had. ASSERT is used since the remaining checks mean little without it.
    ASSERT_TRUE(set.ReadBuiltInTemplates({MakeDocument(BuiltInDocument(
        R"(<ValueMapping name="builtin" standard="mpeg"><Value value="1" str="one"/></ValueMapping>)"),
        "Mp2PsiTempl.xml", true)}));
    const std::string good = Doc(R"(<ValueMapping name="first" standard="dvb"><Value value="1" str="a"/></ValueMapping>)");
    // Holds a valid mapping followed on the next line by a table whose field has the encoding
    // uimsb, one letter short of uimsbf. That order lets one document show both a part that was
    // taken in and the part that failed.
    const std::string bad = Doc(R"(<ValueMapping name="second" standard="dvb"><Value value="1" str="b"/></ValueMapping>
<TableTempl name="pat2" standard="mpeg"><TableId id="0" has_sub_tables="true"><TableIdPresentation><ShortName str="P"/></TableIdPresentation></TableId><TableBody><Field name="x" encoding="uimsb" length="8"/></TableBody></TableTempl>)");
    const std::string never = Doc(R"(<ValueMapping name="third" standard="dvb"/>)");
    // The order of the list is the order of reading: a.xml is complete, b.xml fails half way,
    // c.xml must not be reached. Moving the bad document to either end would lose one of the two
    // effects.
    EXPECT_FALSE(set.ReadCustomTemplates({MakeDocument(good, "/home/u/Custom/a.xml"),
                                          MakeDocument(bad, "/home/u/Custom/b.xml"),
                                          MakeDocument(never, "/home/u/Custom/c.xml")}));
    EXPECT_EQ(N(set.m_errorText),
              "FATAL ERROR while reading custom table and/or descriptor templates.\n\n"
              "Source file: \t/home/u/Custom/b.xml\n"
              "Template: \t<TableTempl> 'pat2'\n\n"
              "/home/u/Custom/b.xml " + PositionOf(bad, "<Field") + ": Unknown encoding 'uimsb'.");
    // The second argument goes with the standard: the mapping declared under mpeg is looked up
    // with 0 and those under dvb with 1. A wrong number in the lookup of third would give the
    // expected null without proving that the document was skipped.
    EXPECT_NE(set.FindValueMapping(u"builtin", 0, nullptr), nullptr);
    EXPECT_NE(set.FindValueMapping(u"first", 1, nullptr), nullptr);
    EXPECT_NE(set.FindValueMapping(u"second", 1, nullptr), nullptr);  // read before the error
    EXPECT_EQ(set.FindValueMapping(u"third", 1, nullptr), nullptr);   // later documents are not read
}

// Reading accepts a MayOccurIn whatever name it holds; the names are resolved in Finalize. The
// outcome arrives differently too: reading returns false and fills m_errorText, while Finalize
// throws the message as a std::u16string.
TEST(ReadingErrors, MayOccurInNamingNoTableFailsTheLoad)
{
    TemplateSet set;
    // PMT is the ref_name of the table, not its name p, and so the first MayOccurIn resolves. No
    // table carries SDT, so the second one fails. With just the unknown name the test would not
    // show that the search goes on after a match.
    const std::string xml = Doc(R"(<TableTempl name="p" standard="mpeg" ref_name="PMT"><TableId id="2" has_sub_tables="true"><TableIdPresentation><ShortName str="P"/></TableIdPresentation></TableId><TableBody/></TableTempl>
<DescriptorTempl name="d" standard="dvb" tag="72"><MayOccurIn table="PMT"/><MayOccurIn table="SDT"/><DescriptorPresentation><LongName str="d"/></DescriptorPresentation><DescriptorBody/></DescriptorTempl>)");
    auto doc = MakeDocument(xml);
    ASSERT_TRUE(set.ReadCustomTemplates({doc})) << N(set.m_errorText);
    try {
        set.Finalize({doc});
        // FAIL leaves the test by return, not by throwing a string, so the handler below doesn't
        // see it.
        FAIL() << "no error";
    } catch (const std::u16string& e) {
        // This message stands alone, without a document name or position, and has a line break in
        // the middle; the descriptor's name attribute is what leads a template writer to the
        // place.
        EXPECT_EQ(N(e), "Can't find table reference name 'SDT', which is used\n in <MayOccurIn> element of descriptor 'd'");
    }
}

// The pieces of table_id_ext need to lie at offsets known in advance, so an element whose size or
// presence depends on the data spoils the fields after it. The check is made when
// GetTableIdExtLayout is asked for the layout, not during reading: these templates load without
// complaint.
TEST(ReadingErrors, TableIdExtOutsideTheFixedHeader)
{
    struct Case {
        const char* name;
        std::string body;
        const char* marker;
        const char* message;
    };
    // Each body begins with this 8-bit field, so the marker has to name the field meant; a bare
    // Field tag would stop at table_id.
    const std::string fixed = R"(<Field name="table_id" encoding="uimsbf" length="8"/>)";
    // InLoop, AfterIf and AfterLengthField break the fixed offsets: v, for instance, takes its
    // size from the value of n, so the place of e behind it varies. An If spoils what follows even
    // with an empty Then. In FourPieces the 1-bit fields g1 to g3 keep the four marked fields from
    // touching; a, b and c are accepted as separate pieces and the fourth, d, is refused.
    // LongAfterTwo shows that size counts as well: its third piece has 40 bits and fails where the
    // 8-bit third piece of FourPieces passes.
    const Case cases[] = {
        {"InLoop", fixed + R"(<Loop length_field="implicit"><Body><Field name="e" encoding="uimsbf" length="16" semantics="table_id_ext"/></Body></Loop>)",
         "<Field name=\"e\"", "semantics=\"table_id_ext\" may not be used in/after loops, if clauses, or in/after variable length fields"},
        {"AfterIf", fixed + R"(<If><Condition><CompareStreamType comp_op="equals" const="1"/></Condition><Then/></If><Field name="e" encoding="uimsbf" length="16" semantics="table_id_ext"/>)",
         "<Field name=\"e\"", "semantics=\"table_id_ext\" may not be used in/after loops, if clauses, or in/after variable length fields"},
        {"AfterLengthField", fixed + R"(<Field name="n" encoding="uimsbf" length="8"/><Field name="v" encoding="uimsbf" length="8" length_field="n"/><Field name="e" encoding="uimsbf" length="16" semantics="table_id_ext"/>)",
         "<Field name=\"e\"", "semantics=\"table_id_ext\" may not be used in/after loops, if clauses, or in/after variable length fields"},
        {"FourPieces", fixed + R"(<Field name="a" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="g1" encoding="uimsbf" length="1"/><Field name="b" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="g2" encoding="uimsbf" length="1"/><Field name="c" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="g3" encoding="uimsbf" length="1"/><Field name="d" encoding="uimsbf" length="8" semantics="table_id_ext"/>)",
         "<Field name=\"d\"", "Too many or too large semantics=\"table_id_ext\" fields in table"},
        {"LongAfterTwo", fixed + R"(<Field name="a" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="g1" encoding="uimsbf" length="1"/><Field name="b" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="g2" encoding="uimsbf" length="1"/><Field name="c" encoding="uimsbf" length="40" semantics="table_id_ext"/>)",
         "<Field name=\"c\"", "Too many or too large semantics=\"table_id_ext\" fields in table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = Table(c.body);
        TemplateSet set;
        ASSERT_TRUE(set.ReadCustomTemplates({MakeDocument(xml, "my.xml")})) << N(set.m_errorText);
        ASSERT_EQ(set.m_tableTemplates.size(), 1u);
        try {
            set.GetTableIdExtLayout(*set.m_tableTemplates[0]);
            // Records the failure and lets the loop go on to the next row, where FAIL would end
            // the whole test.
            ADD_FAILURE() << "no error";
        } catch (const std::u16string& e) {
            // The exception carries a located text of its own, document name and position
            // included, without the header or the closing full stop.
            EXPECT_EQ(N(e), "my.xml " + PositionOf(xml, c.marker) + ": " + c.message);
        }
    }
}

// Three kinds of nesting have their own message: statements in a template body, nodes of the table
// tree, and macros that call macros. The fixtures are well formed and go wrong in depth alone, so
// that no other error comes first. The first two are refused at 70 levels without pinning the
// exact limit; the macro limit is pinned, by the name in its message.
TEST(ReadingErrors, NestingIsBounded)
{
    // Conditions nested deeper than any template needs stop the reading instead of the stack.
    std::string body;
    // Each round opens an If with a Condition that is complete by itself and leaves its Then open,
    // so the next round lands inside it and the depth grows by one If per round.
    for (int i = 0; i < 70; ++i) {
        body += R"(<If><Condition><CompareStreamType comp_op="equals" const="1"/></Condition><Then>)";
    }
    body += "<Descriptor/>";
    for (int i = 0; i < 70; ++i) {
        body += "</Then></If>";
    }
    TemplateSet set;
    EXPECT_FALSE(set.ReadCustomTemplates({MakeDocument(Table(body), "my.xml")}));
    // Searches for a part of the text, since the exact depth and so the position are left open.
    // The colon and blank in front tie the match to the start of the message, behind the position.
    EXPECT_NE(LocatedError(set).find(": Template body nested too deeply"), std::string::npos) << LocatedError(set);

    std::string tree;
    // Every node needs a NodeName as its first child or that would be the error. None has a
    // table_id, because a node with one may not have TableTree children at all.
    for (int i = 0; i < 70; ++i) {
        tree += "<TableTree><NodeName str=\"n\"/>";
    }
    for (int i = 0; i < 70; ++i) {
        tree += "</TableTree>";
    }
    TemplateSet deepTree;
    EXPECT_FALSE(deepTree.ReadCustomTemplates({MakeDocument(Doc(tree), "my.xml")}));
    EXPECT_NE(LocatedError(deepTree).find(": Table tree nested too deeply"), std::string::npos) << LocatedError(deepTree);

    // A chain of macros, each using the next, deeper than the expansion limit.
    std::string macros;
    // Builds m0 to m19, each of which does nothing but call the next: m0 calls m1, and m19 calls
    // m20. Since no name comes back, the recursion check with its own message has no reason to
    // step in, and the depth limit is what gets tested.
    for (int i = 0; i < 20; ++i) {
        macros += "<MacroTempl name=\"m" + std::to_string(i) + "\" standard=\"mpeg\"><MacroBody><Macro name=\"m" +
                  std::to_string(i + 1) + "\"/></MacroBody></MacroTempl>";
    }
    // Ends the chain with a macro that calls no other. Without it m19 would refer to an undefined
    // macro, which is a different error.
    macros += R"(<MacroTempl name="m20" standard="mpeg"><MacroBody><Descriptor/></MacroBody></MacroTempl>)";
    TemplateSet chain;
    // The table is dvb and the macros are mpeg, and the call names no standard; they are found all
    // the same, whereas MacroOfOtherStandardOnly names one that doesn't fit and fails.
    EXPECT_FALSE(chain.ReadCustomTemplates({MakeDocument(Table(R"(<Macro name="m0"/>)", macros), "my.xml")}));
    // Naming m16 fixes the limit: m0 to m15, sixteen macros, are expanded one inside the other and
    // the seventeenth is refused. The chain of 21 macros reaches past that. Raising the limit in
    // the reader means changing the name here, and from 21 levels on the chain has to grow as
    // well.
    EXPECT_NE(LocatedError(chain).find(": Macros nested too deeply at 'm16'"), std::string::npos) << LocatedError(chain);
}

}  // namespace ReadingErrorTestLocal
