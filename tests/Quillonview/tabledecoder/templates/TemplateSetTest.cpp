// The template set as a whole: defaults, value mappings, templates and their indexes, table_id_ext
// layouts, the table tree with its groups, section PID lists, and the deep copy.

#include "Quillonview/tabledecoder/TemplateSet.h"

#include <gtest/gtest.h>

#include <set>

#include "Quillonview/tabledecoder/BodyParser.h"
#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace TemplateSetTestLocal {

using namespace TableDecoder;
using namespace TemplateTest;

namespace {

// Puts ids in front of TableBody, so callers can pass other children there as well, such as a
// Variable. The arguments are pasted in unescaped and must already be valid XML; extra takes whole
// attributes, for example ref_name="PMT".
std::string TableXml(const std::string& name, const std::string& standard, const std::string& ids,
                     const std::string& body, const std::string& extra = "")
{
    return "<TableTempl name=\"" + name + "\" standard=\"" + standard + "\" " + extra + ">" + ids + "<TableBody>" +
           body + "</TableBody></TableTempl>\n";
}

// Writes the id in decimal, because a hex text in this attribute would be read as 0. It gives a
// short name and no long name.
std::string TableId(int id, const std::string& shortName = "T")
{
    return "<TableId id=\"" + std::to_string(id) +
           "\" has_sub_tables=\"true\"><TableIdPresentation><ShortName str=\"" + shortName +
           "\"/></TableIdPresentation></TableId>";
}

// The children go in front of the presentation, which is where callers put MayOccurIn and PDS. The
// long name is "d" for each descriptor made here, so tests tell descriptors apart by key and not
// by that text.
std::string Descriptor(const std::string& attributes, const std::string& children = "", const std::string& body = "")
{
    return "<DescriptorTempl " + attributes + ">" + children +
           "<DescriptorPresentation><LongName str=\"d\"/></DescriptorPresentation><DescriptorBody>" + body +
           "</DescriptorBody></DescriptorTempl>\n";
}

// Returns nullptr for an unknown key, so that a test can assert on the result, where at() would
// throw. The entry still belongs to the set, and the pointer ends with it. A tagExt of -1 asks for
// a descriptor written without tag_ext.
const DescriptorEntry* FindDescriptor(const TemplateSet& set, std::int32_t standard, std::int32_t tag,
                                      std::int32_t tagExt, bool custom)
{
    auto it = set.m_descriptors.find(DescMapKey(standard, tag, tagExt, custom));
    return it == set.m_descriptors.end() ? nullptr : it->second.get();
}

}  // namespace

// Sets two states side by side: a set that has read nothing holds bare TextFormat defaults and no
// separator, while loading even empty content fills in the formats. Later tests meet these values
// again wherever a template leaves out a colour or icon, for example 0xA06000 and icon 6 for
// mapped values.
TEST(TemplateSetDefaults, FreshSetAndDefaultPresentation)
{
    TemplateSet fresh;
    EXPECT_EQ(fresh.m_formats.value, TextFormat{});
    EXPECT_EQ(fresh.m_formats.value.icon, -1);
    EXPECT_TRUE(fresh.m_prefixValSep.empty());
    EXPECT_EQ(fresh.m_tableTreeRoot, nullptr);

    auto set = LoadBuiltIn("");
    const DefaultFormats& f = set->m_formats;
    // The members are text, bold, colour and icon, in this order. Colours keep blue in the high
    // byte, so "#FF0000" in a template is held as 0x0000FF.
    EXPECT_EQ(f.prefix, (TextFormat{u"", true, 0x929290, -1}));
    EXPECT_EQ(f.value, (TextFormat{u"", true, 0xA06000, 6}));
    EXPECT_EQ(f.stat, (TextFormat{u"", false, 0xA06000, -1}));
    EXPECT_EQ(f.loopHeader, (TextFormat{u"", true, 0x309020, 51}));
    EXPECT_EQ(f.loopEmpty, (TextFormat{u"", true, 0x70D0, 46}));
    EXPECT_EQ(f.tableHeader, (TextFormat{u"", true, 0x309020, 31}));
    EXPECT_EQ(f.descHeader, (TextFormat{u"", true, 0x309020, 47}));
    EXPECT_EQ(f.svcName, (TextFormat{u"", true, 0x309020, -1}));
    EXPECT_EQ(f.multStringStruct, (TextFormat{u"", true, 0xA06000, 50}));
    EXPECT_EQ(set->m_prefixValSep, u":  ");
}

TEST(TemplateSetMappings, ReadingOverridesAndTexts)
{
    auto set = LoadBuiltIn(R"(
<ValueMapping name="stream_type" standard="mpeg">
 <Value value="2" str="MPEG-2 video" color="#FF0000"><ValString str="never read"/></Value>
 <Value value="3"><ValString str="MPEG-1 audio" fontattr="bold" cust_icon="40" gen_icon="1"/></Value>
 <Value value="5" str="first"/><Value value="5" str="second"/>
 <Value value="6" str="odd colour" color="#GG10a0" fontattr=""/>
 <ValueRange val_min="0x80" val_max="255"><ValString str="user private"/></ValueRange>
 <Comment/>
</ValueMapping>
<ValueMapping name="stream_type" standard="arib"><Value value="6" str="isdb"/></ValueMapping>)");
    const ValueMapping* secondary = nullptr;
    const ValueMapping* mpeg = set->FindValueMapping(u"stream_type", 0, &secondary);
    ASSERT_NE(mpeg, nullptr);
    // A str attribute on Value wins, and the ValString child is then not read. Value 3 has no str
    // and takes its text and its attributes from the child instead. What neither gives comes from
    // the value format, such as icon 6 here.
    EXPECT_EQ(mpeg->values.at(2), (TextFormat{u"MPEG-2 video", true, 0x0000FF, 6}));
    EXPECT_EQ(mpeg->values.at(3), (TextFormat{u"MPEG-1 audio", true, 0xA06000, 4}));  // cust_icon 40 is no key
    // Value 5 occurs twice in the mapping, and the later entry replaces the earlier one.
    EXPECT_EQ(mpeg->values.at(5).text, u"second");
    // Characters that are no hexadecimal digit count as 0; an empty fontattr keeps the bold default.
    EXPECT_EQ(mpeg->values.at(6), (TextFormat{u"odd colour", true, 0xA01000, 6}));
    ASSERT_EQ(mpeg->ranges.size(), 1u);
    EXPECT_EQ(mpeg->ranges[0].minimum, 0);  // "0x80" is decimal 0
    EXPECT_EQ(mpeg->ranges[0].maximum, 255);
    // "arib" is standard 4, so its mapping lives beside the mpeg one of the same name and does not
    // replace it. The last argument is optional, as the nullptr shows.
    EXPECT_NE(set->FindValueMapping(u"stream_type", 4, nullptr), mpeg);

    // A custom mapping of the same name and standard replaces the built-in one as a whole.
    ASSERT_TRUE(set->ReadCustomTemplates({MakeDocument(
        R"(<C><ValueMapping name="stream_type" standard="mpeg"><Value value="27" str="AVC"/></ValueMapping></C>)")}));
    // Looked up again because mpeg was taken before the replacement and may no longer point at a
    // live mapping.
    const ValueMapping* replaced = set->FindValueMapping(u"stream_type", 0, nullptr);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->values.size(), 1u);
    EXPECT_TRUE(replaced->ranges.empty());
    EXPECT_EQ(FindValueString(set->m_valueMappings, u"stream_type", 2, 0), nullptr);
    // Asks under standard 4, whose own mapping knows just value 6. The answer "AVC" comes from the
    // mpeg mapping, so a value missing under one standard is still found under standard 0.
    EXPECT_EQ(FindValueString(set->m_valueMappings, u"stream_type", 27, 4)->text, u"AVC");
}

TEST(TemplateSetTemplates, TableIdIndexNumbersAndNames)
{
    auto set = LoadBuiltIn(
        TableXml("program_map_table", "mpeg", TableId(2, "PMT") +
                     R"(<TableId id="0x4A" has_sub_tables="false"><TableIdPresentation><ShortName str="S"/><Other/><LongName str="Long" color="#000080"/></TableIdPresentation></TableId>)",
                 "", R"(ref_name="PMT")") +
        TableXml("second", "dvb", TableId(66) + TableId(70), ""));
    ASSERT_EQ(set->m_tableTemplates.size(), 2u);
    const TableTemplate& pmt = *set->m_tableTemplates[0];
    // Numbers are given in reading order from 0, and m_nextTableNumber is the next free one. They
    // also serve as positions in a descriptor's m_tableSet, so two templates of a set must not
    // share a number.
    EXPECT_EQ(pmt.m_number, 0);
    EXPECT_EQ(set->m_tableTemplates[1]->m_number, 1);
    EXPECT_EQ(set->m_nextTableNumber, 2);
    EXPECT_EQ(pmt.m_refName, u"PMT");
    ASSERT_EQ(pmt.m_tableIds.size(), 2u);
    EXPECT_EQ(pmt.m_tableIds[1]->tableId, 0);  // "0x4A" reads as decimal 0
    // A short name starts from the table header format, hence colour 0x309020 and icon 31. A
    // missing LongName gets none of this and stays a bare TextFormat, so it can be told from one
    // that was given.
    EXPECT_EQ(pmt.m_tableIds[0]->shortName, (TextFormat{u"PMT", true, 0x309020, 31}));
    EXPECT_EQ(pmt.m_tableIds[0]->longName, TextFormat{});
    EXPECT_EQ(pmt.m_tableIds[1]->longName, (TextFormat{u"Long", true, 0x800000, 31}));
    // The index leads to table id entries, and owner leads from an entry to its template. The
    // template object must therefore stay at its address while m_tableTemplates grows, which the
    // checks after the custom document depend on.
    EXPECT_EQ(pmt.m_tableIds[0]->owner, &pmt);

    // Custom templates for table_id 2: the later one wins among custom ones; the built-in stays.
    ASSERT_TRUE(set->ReadCustomTemplates({MakeDocument(
        "<C>" + TableXml("custom1", "mpeg", TableId(2), "") + TableXml("custom2", "mpeg", TableId(2), "") + "</C>")}));
    // Built-in and custom ids have different keys for the same standard and table_id. That is why
    // custom2 can displace custom1 in the index but cannot hide the built-in template.
    EXPECT_EQ(set->m_tableIdIndex.at(ItemKey<std::int32_t>(0, 2, false))->owner, &pmt);
    EXPECT_EQ(set->m_tableIdIndex.at(ItemKey<std::int32_t>(0, 2, true))->owner->m_name, u"custom2");
    // Position 2 is the first one behind the two built-in templates, so custom templates are
    // appended to the same list and told apart by m_custom.
    EXPECT_TRUE(set->m_tableTemplates[2]->m_custom);
}

// Descriptors with the same standard, tag and tag_ext are gathered in one DescriptorEntry as
// variants, in document order. Tag 5 occurs twice here: the first variant is bound to PMT, the
// second has no MayOccurIn and is open to any table.
TEST(TemplateSetTemplates, DescriptorVariantsKeysAndPrivateDataSpecifiers)
{
    auto set = LoadBuiltIn(
        TableXml("pmt", "mpeg", TableId(2), "", R"(ref_name="PMT")") +
        TableXml("pmt_again", "mpeg", TableId(3), "", R"(ref_name="PMT")") +
        TableXml("sdt", "dvb", TableId(66), "", R"(ref_name="SDT")") +
        Descriptor(R"(name="registration" standard="mpeg" tag="5")", R"(<MayOccurIn table="PMT"/>)") +
        Descriptor(R"(name="registration_any" standard="mpeg" tag="5")") +
        Descriptor(R"(name="ext" standard="mpeg" tag="-1" tag_ext="0")") +
        Descriptor(R"(name="mpegh" standard="mpeg" tag="63" tag_ext="0x08")") +
        Descriptor(R"(name="private" standard="dvb" tag="0x83" pds="0xFFFFFFFF")",
                   R"(<MayOccurIn table="SDT"/><MayOccurIn table="PMT"/><PDS pds="0x00000028"/><PDS pds=""/><PDS pds="40"/>)") +
        Descriptor(R"(name="lcn" standard="dvb" tag="131")", "",
                   R"(<Field name="lcn" encoding="uimsbf" length="8"/>)"));
    const auto doc = MakeDocument(BuiltInDocument(""), "Mp2PsiTempl.xml", true);
    // The table sets are checked after this call, when the three table templates are known. Each
    // m_tableSet then has three positions: 0 for pmt, 1 for pmt_again and 2 for sdt.
    set->Finalize({});

    const DescriptorEntry* reg = FindDescriptor(*set, 0, 5, -1, false);
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg->variants.size(), 2u);
    EXPECT_FALSE(reg->variants[0]->m_anyTable);
    EXPECT_EQ(reg->variants[0]->m_tableSet, (std::vector<bool>{true, false, false}));  // first ref_name only
    EXPECT_EQ(reg->variants[1]->m_tableSet, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(reg->variants[1]->m_noPds);

    // The tag sits above the low 16 bits, which hold tag_ext. Tag -1 with tag_ext 0 therefore
    // gives -1 * 65536 = -65536, and the key has to be signed to keep it.
    EXPECT_EQ(DescMapKey(0, -1, 0, false).m_key, -65536);
    const DescriptorEntry* ext = FindDescriptor(*set, 0, -1, 0, false);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->tag, -1);
    EXPECT_EQ(ext->tagExt, 0);
    // tag_ext is read in the C style, so "0x08" is found as 8, while the tag attribute takes
    // decimal numbers alone.
    EXPECT_NE(FindDescriptor(*set, 0, 63, 8, false), nullptr);

    // "0x83" as a tag is decimal 0.
    const DescriptorEntry* priv = FindDescriptor(*set, 1, 0, -1, false);
    ASSERT_NE(priv, nullptr);
    const DescriptorTemplate& p = *priv->variants[0];
    // The pds attribute comes first and the PDS children follow in document order. An empty pds
    // adds nothing. 0x28 and 40 are the same number and both stay, so duplicates are not removed.
    EXPECT_EQ(p.m_pds, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0x28u, 40u}));
    EXPECT_FALSE(p.m_noPds);
    // Positions follow the table numbers and not the order of the MayOccurIn elements: SDT is
    // named first but has number 2.
    EXPECT_EQ(p.m_tableSet, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(p.m_longName, (TextFormat{u"d", true, 0x309020, 47}));
}

// A piece is a bit offset from the start of the section and a length in bits. The header fields
// take 8 + 4 + 12 = 24 bits, so a table_id_ext right behind them starts at 24. A single 16-bit
// field at that place is the standard layout and is reported as no pieces at all.
TEST(TemplateSetLayouts, TableIdExtPieces)
{
    const std::string header = R"(<Field name="table_id" encoding="uimsbf" length="8" semantics="table_id"/>
<Field name="flags" encoding="bslbf" length="4"/><Field name="section_length" encoding="uimsbf" length="12"/>)";
    struct Case {
        const char* name;
        std::string body;
        // Neighbouring fields can join into one piece of up to 32 bits: 16 + 16 bits at offset 32
        // give {32, 32}. A longer field is cut: 40 bits at offset 24 give {24, 32} and {56, 8}.
        std::vector<TableIdExtLayout::Piece> pieces;
    };
    const Case cases[] = {
        {"Standard", header + R"(<Field name="ext" encoding="uimsbf" length="16" semantics="table_id_ext"/>)", {}},
        {"StandardSplit", header + R"(<Field name="a" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="b" encoding="uimsbf" length="32" semantics="table_id_ext"/>)",
         {}},
        {"MergedAtHeader", header + R"(<Field name="a" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="b" encoding="uimsbf" length="24" semantics="table_id_ext"/>)",
         {{24, 32}}},
        {"None", header, {}},
        {"Later", header + R"(<Field name="x" encoding="uimsbf" length="40"/><Field name="ext" encoding="uimsbf" length="16" semantics="table_id_ext"/>)",
         {{64, 16}}},
        {"Long", header + R"(<Field name="ext" encoding="uimsbf" length="40" semantics="table_id_ext"/>)",
         {{24, 32}, {56, 8}}},
        {"ThroughMacroAndAfterEndOfHeader",
         header + R"(<EndOfHeader/><VariableAssignment name="v"><Operand1><Constant value="1"/></Operand1></VariableAssignment><Macro name="pad" length_field="1" length="8"/><Field name="a" encoding="uimsbf" length="8" semantics="table_id_ext"/><Field name="gap" encoding="uimsbf" length="8"/><Field name="b" encoding="uimsbf" length="8" semantics="table_id_ext"/>)",
         {{32, 8}, {48, 8}}},
        {"Merged", header + R"(<Field name="gap" encoding="uimsbf" length="8"/><Field name="a" encoding="uimsbf" length="16" semantics="table_id_ext"/><Field name="b" encoding="uimsbf" length="16" semantics="table_id_ext"/>)",
         {{32, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The macro and the variable are loaded for each case, though just one case uses them.
        // There the macro takes 1 * 8 = 8 bits and moves the first field from 24 to 32, while
        // EndOfHeader and the assignment take no bits. With the field and the gap behind it, the
        // second piece starts at 32 + 8 + 8 = 48.
        auto set = LoadBuiltIn(
            R"(<MacroTempl name="pad" standard="mpeg"><MacroBody><Field name="p" encoding="uimsbf" length="8"/></MacroBody></MacroTempl>)" +
            TableXml("t", "mpeg", TableId(7) + TableId(8) + R"(<Variable name="v"/>)", c.body));
        const TableIdExtLayout layout = set->GetTableIdExtLayout(*set->m_tableTemplates.at(0));
        // Has to hold before the loop below, which reads layout.pieces up to the expected count.
        ASSERT_EQ(layout.pieceCount, static_cast<std::int32_t>(c.pieces.size()));
        // Without pieces the layout keeps its defaults, with standard 9 for none and no table ids,
        // even though the template itself is mpeg and has two ids. A user of the layout must look
        // at pieceCount before the other members.
        if (c.pieces.empty()) {
            EXPECT_EQ(layout.standard, 9);
            EXPECT_FALSE(layout.sectionSyntax);
            EXPECT_TRUE(layout.tableIds.empty());
            continue;
        }
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(layout.pieces[i], c.pieces[i]) << i;
        }
        EXPECT_EQ(layout.name, u"t");
        EXPECT_EQ(layout.standard, 0);
        EXPECT_TRUE(layout.sectionSyntax);
        // The layout carries the ids of the whole template, since its TableId elements share one
        // body.
        EXPECT_EQ(layout.tableIds, (std::vector<std::int32_t>{7, 8}));
    }
}

TEST(TemplateSetTree, NodesKeysAndStandards)
{
    auto set = LoadBuiltIn(R"(
<TableTree><NodeName str="Tables"/>
 <TableTree table_id="0" standard="mpeg" binding="service"><NodeName str="PAT" gen_icon="1"/><TableEntry><FieldPresentation><Prefix str="TS ID"/><Format str="0x%04X"/></FieldPresentation></TableEntry></TableTree>
 <TableTree standard="dvb"><NodeName str="DVB"/>
  <TableTree table_id="66"><NodeName str="SDT"/></TableTree>
  <TableTree table_id="0" standard="mpeg"><NodeName str="PAT again"/></TableTree>
 </TableTree>
</TableTree>
<TableTree><NodeName str="second tree of the document: not read"/></TableTree>)");
    // Held across the reading of the custom document below. This works because that document adds
    // to the existing root object instead of replacing it.
    const TableTreeNode* root = set->m_tableTreeRoot.get();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_name, u"Tables");
    EXPECT_EQ(root->m_icon, 31);  // TableTreeFmt's icon (template icon 22)
    EXPECT_EQ(root->m_colour, 0x309020u);
    ASSERT_EQ(root->m_children.size(), 2u);
    const TableTreeNode& pat = *root->m_children[0];
    // Table_id 0 is a real id and sets kFlagTableId. A folder without the attribute has m_tableId
    // -1, as checked below, so 0 must not be taken to mean "no table".
    EXPECT_EQ(pat.m_flags, TableTreeNode::kFlagTableId | TableTreeNode::kFlagServiceBinding);
    // The gen_icon number 1 is translated to icon 4, the same as for mapped values.
    EXPECT_EQ(pat.m_icon, 4);
    EXPECT_EQ(pat.m_parent, root);
    EXPECT_EQ(pat.m_presentation.kind, kPresentationPlain);  // a Format counts as plain here
    // The prefix text is stored with the separator ":  " already appended, so whoever shows it
    // must not add another.
    EXPECT_EQ(pat.m_presentation.prefixText, u"TS ID:  ");
    const TableTreeNode& dvb = *root->m_children[1];
    EXPECT_EQ(dvb.m_tableId, -1);
    const TableTreeNode& sdt = *dvb.m_children[0];
    EXPECT_EQ(sdt.m_standard, 1);  // inherited from the folder
    // Group -1 marks a node that belongs to no table group.
    EXPECT_EQ(sdt.m_key, MakeTableTreeKey(-1, 1, 66, false));
    EXPECT_EQ(set->m_treeKeyIndex.at(sdt.m_key), &sdt);
    // Two PAT nodes: the index finds the later one, both stay in the tree.
    EXPECT_EQ(set->m_treeKeyIndex.at(MakeTableTreeKey(-1, 0, 0, false)), dvb.m_children[1].get());

    // A custom document adds under the existing root; its own NodeName is not used.
    ASSERT_TRUE(set->ReadCustomTemplates({MakeDocument(
        R"(<C><TableTree><NodeName str="ignored"/><TableTree table_id="200" standard="atsc"><NodeName str="TVCT"/></TableTree></TableTree></C>)")}));
    EXPECT_EQ(root->m_name, u"Tables");
    ASSERT_EQ(root->m_children.size(), 3u);
    // The root counts as custom once a custom document has added to it, although its name and its
    // first two children are built-in.
    EXPECT_TRUE(root->m_custom);
    const TableTreeNode& tvct = *root->m_children[2];
    // The custom flag goes into the key, so a custom node cannot displace a built-in node with the
    // same standard and table_id from the index.
    EXPECT_EQ(tvct.m_key, MakeTableTreeKey(-1, 3, 200, true));
    EXPECT_EQ(set->m_treeKeyIndex.at(tvct.m_key), &tvct);
}

// No built-in document is loaded, so the formats of this set still have icon -1 and the 31 must
// come from elsewhere. The test also shows that a custom document alone is enough to create the
// root.
TEST(TemplateSetTree, NodeWithoutIconGetsFolderIcon)
{
    TemplateSet set;
    ASSERT_TRUE(set.ReadCustomTemplates({MakeDocument(R"(<C><TableTree><NodeName str="r"/></TableTree></C>)")}));
    ASSERT_NE(set.m_tableTreeRoot, nullptr);
    EXPECT_EQ(set.m_tableTreeRoot->m_icon, 31);
}

TEST(TemplateSetGroups, GroupsPidListsAndGroupCopiesOfTheTree)
{
    const std::string builtInTree =
        R"(<TableTree><NodeName str="Tables"/><TableTree table_id="66" standard="dvb"><NodeName str="SDT"/></TableTree></TableTree>
<SectionPidList standard="dvb"><SectionPid pid="17" comment="SDT"/><SectionPid pid="0x10" comment="NIT"/><SectionPid pid="17" comment="SDT and BAT"/></SectionPidList>)";
    auto set = LoadBuiltIn(builtInTree);
    // Finalize takes documents, while LoadBuiltIn hands back just the set, so the same tree text
    // is wrapped as a document once more.
    auto builtIn = MakeDocument(BuiltInDocument(builtInTree), "Mp2PsiTempl.xml", true);
    auto custom = MakeDocument(R"(<C>
<TableGroups>
 <TableGroup standard="dvb" name="Mux A" add_to_section_pid_list="TRUE"><GroupByPid first_pid="0x100" last_pid="0x101"/></TableGroup>
 <TableGroup standard="mpeg" name="Mux A"><GroupByPid first_pid="7" last_pid="7"/></TableGroup>
</TableGroups>
<TableGroups>
 <TableGroup standard="dvb" name="Mux A" add_to_section_pid_list="yes"><GroupByPid first_pid="0x200" last_pid="0x200"/></TableGroup>
</TableGroups>
</C>)");
    ASSERT_TRUE(set->ReadCustomTemplates({custom})) << N(set->m_errorText);

    // PIDs are read in the C style, so "0x10" is 16. The group marked "TRUE" adds its PIDs with
    // the group name as comment, while "yes" does not count and 0x200 stays out. 0x100 and 0x101
    // remain in the list although the group that brought them is replaced later in the document.
    const SectionPidList& dvbPids = set->m_sectionPidLists.at(1);
    std::vector<std::int32_t> pids;
    for (const auto& e : dvbPids.pids) {
        pids.push_back(e.pid);
    }
    EXPECT_EQ(pids, (std::vector<std::int32_t>{16, 17, 0x100, 0x101}));
    EXPECT_EQ(dvbPids.pids[1].comment, u"SDT and BAT");
    EXPECT_EQ(dvbPids.pids[2].comment, u"Mux A");

    // The same name under the same standard replaces PIDs and number; another standard keeps its own.
    ASSERT_EQ(set->m_tableGroups.at(1).groups.size(), 1u);
    const TableGroup& dvbGroup = set->m_tableGroups.at(1).groups[0];
    // Numbers run through the document from 0 across standards: the mpeg group is 1 and the second
    // dvb element is 2. The replaced group takes over the new number, and that number goes into
    // the keys of its tree nodes.
    EXPECT_EQ(dvbGroup.number, 2);
    EXPECT_TRUE(dvbGroup.pids.test(0x200));
    EXPECT_FALSE(dvbGroup.pids.test(0x100));
    EXPECT_EQ(set->m_tableGroups.at(0).groups[0].number, 1);

    set->Finalize({builtIn, custom});
    const TableTreeNode& root = *set->m_tableTreeRoot;
    ASSERT_EQ(root.m_children.size(), 3u);  // SDT, then one folder per group in standard order
    // Standard order puts mpeg (0) before dvb (1), although the document names the dvb group
    // first.
    const TableTreeNode& mpegGroup = *root.m_children[1];
    const TableTreeNode& dvbFolder = *root.m_children[2];
    EXPECT_EQ(mpegGroup.m_name, u"Mux A");
    EXPECT_EQ(mpegGroup.m_icon, 5);
    EXPECT_EQ(mpegGroup.m_colour, 0x309020u);
    ASSERT_EQ(dvbFolder.m_children.size(), 1u);
    const TableTreeNode& groupSdt = *dvbFolder.m_children[0];
    // The group number keeps this SDT node apart from the one outside the groups, which has group
    // -1. Both are in m_treeKeyIndex under their own keys, so neither hides the other.
    EXPECT_EQ(groupSdt.m_key, MakeTableTreeKey(2, 1, 66, false));
    EXPECT_EQ(set->m_treeKeyIndex.at(groupSdt.m_key), &groupSdt);
    EXPECT_EQ(set->m_treeKeyIndex.at(MakeTableTreeKey(-1, 1, 66, false)), root.m_children[0].get());
}

// ---- Deep copy ----------------------------------------------------------------------------------

namespace {

// Brings together the bindings that a deep copy has to redirect: length fields, a condition on a
// field, a loop's entry field, a loop length taken from a variable, and macros within macros. The
// dvb macro entry uses tail, which is defined for mpeg alone. The tests index the table body by
// position, so its order must stay: count, loop, sized macro, loop over n.
const std::string kRichDocument = R"(
<ValueMapping name="types" standard="dvb"><Value value="1" str="one"/></ValueMapping>
<TableTree><NodeName str="Tables"/><TableTree table_id="66" standard="dvb"><NodeName str="SDT"/></TableTree></TableTree>
<MacroTempl name="entry" standard="dvb"><MacroBody>
 <Field name="len" encoding="uimsbf" length="8"/>
 <Field name="data" encoding="uimsbf" length="8" length_field="len"/>
 <Macro name="tail"/>
</MacroBody></MacroTempl>
<MacroTempl name="tail" standard="mpeg"><MacroBody><Field name="t" encoding="uimsbf" length="8"/></MacroBody></MacroTempl>
<MacroTempl name="sized" standard="dvb"><MacroBody><Field name="s" encoding="uimsbf" length="8"/></MacroBody></MacroTempl>
<TableTempl name="sdt" standard="dvb" ref_name="SDT">
 <TableId id="66" has_sub_tables="true"><TableIdPresentation><ShortName str="SDT"/></TableIdPresentation></TableId>
 <Variable name="n" initial_value="2"/><Variable name="list" initial_value="array"/>
 <TableBody>
  <Field name="count" encoding="uimsbf" length="8"/>
  <Loop length_field="count" length_type="count">
   <LoopPresentation><LoopEntry><EntryField entry_field="id"/></LoopEntry></LoopPresentation>
   <Body>
    <Field name="id" encoding="uimsbf" length="16"><FieldPresentation><Mapping name="types"/></FieldPresentation></Field>
    <If><Condition><CompareWithConst field="id" comp_op="equals" const="1"/></Condition>
     <Then><Macro name="entry"/></Then>
     <Else><Field name="other" encoding="uimsbf" length="8" length_field="..\id"/></Else>
    </If>
    <VariableAssignment name="list"><Operand1><Field name="id"/></Operand1></VariableAssignment>
   </Body>
  </Loop>
  <Macro name="sized" length="2" length_field="3"/>
  <Loop length_field="n"><Body><Descriptor/></Body></Loop>
 </TableBody>
</TableTempl>
)" + Descriptor(R"(name="d" standard="dvb" tag="72")", R"(<MayOccurIn table="SDT"/>)",
                R"(<Field name="len" encoding="uimsbf" length="8"/><Field name="name" encoding="string" string_type="dvb_text" length_field="len"/>)");

// Every element of a body, depth first, and every reference they make.
void Collect(const SyntaxList& list, std::set<const SyntaxEl*>& elements, std::vector<const void*>& references)
{
    for (const auto& e : list) {
        elements.insert(e.get());
        // The kind decides which class the element is cast to, so an EndOfHeader element has to be
        // a FieldEl as well. A new kind with a body or with references needs its own case here;
        // otherwise the default skips its contents and the copy test no longer covers them.
        switch (e->m_kind) {
        case kElementField:
        case kElementEndOfHeader: {
            const auto& f = static_cast<const FieldEl&>(*e);
            // Unbound references go in as null too. The copy test leaves them out when it counts.
            references.insert(references.end(), {f.m_lengthField, f.m_compressionTypeField, f.m_modeField});
            break;
        }
        case kElementIf: {
            const auto& i = static_cast<const IfEl&>(*e);
            references.insert(references.end(), {i.m_boundField, i.m_boundVariable});
            Collect(i.m_thenList, elements, references);
            Collect(i.m_elseList, elements, references);
            break;
        }
        case kElementLoop: {
            const auto& l = static_cast<const LoopEl&>(*e);
            references.insert(references.end(), {l.m_lengthField, l.m_entryField, l.m_iconField});
            Collect(l.m_body, elements, references);
            break;
        }
        case kElementMacro: {
            const auto& m = static_cast<const MacroEl&>(*e);
            references.push_back(m.m_lengthField);
            // Walks the body held by this use of the macro. The macro templates themselves are
            // walked from ContentsOf.
            Collect(m.m_body, elements, references);
            break;
        }
        case kElementVariableAssignment: {
            const auto& v = static_cast<const VarAssignEl&>(*e);
            references.insert(references.end(), {v.m_operand1.boundField, v.m_operand2.boundField});
            break;
        }
        default:
            break;
        }
    }
}

// Holds addresses and not copies, so it is of use just as long as the set it was taken from lives.
// references is a vector because several elements may refer to the same field and the count must
// keep them all. Its pointers are void because they lead either to elements or to variables.
struct Contents {
    std::set<const SyntaxEl*> elements;
    std::vector<const void*> references;
    std::set<const void*> variables;
};

// Goes through the places where a set keeps bodies: macros, table templates and descriptor
// variants. Variables are recorded by the address of their entry in a table's m_variables, since
// that is what a bound reference is compared with.
Contents ContentsOf(const TemplateSet& set)
{
    Contents c;
    for (const auto& [key, macro] : set.m_macros) {
        Collect(macro->m_body, c.elements, c.references);
    }
    for (const auto& table : set.m_tableTemplates) {
        Collect(table->m_body, c.elements, c.references);
        for (const auto& [name, v] : table->m_variables) {
            c.variables.insert(&v);
        }
    }
    for (const auto& [key, entry] : set.m_descriptors) {
        for (const auto& variant : entry->variants) {
            Collect(variant->m_body, c.elements, c.references);
        }
    }
    return c;
}

// The cast holds for kRichDocument, whose table body starts with the field count. A set whose
// first element is of another kind must not be passed.
FieldEl& FirstField(TemplateSet& set) { return static_cast<FieldEl&>(*set.m_tableTemplates.at(0)->m_body.at(0)); }

}  // namespace

TEST(TemplateSetCopy, SharesNothingAndBindsEveryReferenceInsideTheCopy)
{
    auto source = LoadBuiltIn(kRichDocument);
    // Finalized before the copy is made, so the descriptor's table set checked further down has to
    // come over with the copy.
    source->Finalize({});
    TemplateSet copy;
    copy = *source;

    const Contents a = ContentsOf(*source);
    const Contents b = ContentsOf(copy);
    EXPECT_EQ(a.elements.size(), b.elements.size());
    // Keeps the test from passing on nothing: with an empty walk the loops below would have no
    // element or reference to check.
    EXPECT_GT(b.elements.size(), 15u);
    for (const SyntaxEl* e : b.elements) {
        EXPECT_EQ(a.elements.count(e), 0u) << "element shared with the source";
    }
    std::size_t bound = 0;
    for (const void* r : b.references) {
        if (!r) {
            continue;
        }
        ++bound;
        // A reference may lead to an element or to a variable, so both collections are asked.
        // Addresses alone are compared, and nothing is read through the cast pointer.
        const bool inCopy = b.elements.count(static_cast<const SyntaxEl*>(r)) != 0 || b.variables.count(r) != 0;
        EXPECT_TRUE(inCopy) << "a reference of the copy points outside it";
    }
    // The loop skips null, so a copy that had lost its bindings would get through it unnoticed.
    // Equal counts of bound references rule that out.
    EXPECT_EQ(bound, std::count_if(a.references.begin(), a.references.end(), [](const void* r) { return r; }));

    // Same shape: macro sizes, loop modes and entry fields survive.
    TableTemplate& t = *copy.m_tableTemplates.at(0);
    auto& loop = static_cast<LoopEl&>(*t.m_body.at(1));
    // The loop's length_field names count, and the copied loop must point at the count field of
    // the copied table, not at the one in the source.
    EXPECT_EQ(loop.m_lengthField, t.m_body.at(0).get());
    ASSERT_NE(loop.m_entryField, nullptr);
    EXPECT_TRUE(loop.m_entryField->m_keepText);
    // The macro is used with length 2 and length_field 3, a constant, which gives 2 * 3 = 6.
    EXPECT_EQ(static_cast<MacroEl&>(*t.m_body.at(2)).m_lengthUnit, 6);
    // The second loop takes its length from the variable n and not from a field, which the mode
    // has to record.
    EXPECT_EQ(static_cast<LoopEl&>(*t.m_body.at(3)).m_lengthMode, kLengthVariable);
    EXPECT_EQ(copy.m_tableIdIndex.at(ItemKey<std::int32_t>(1, 66, false))->owner, &t);
    // The counter is copied along with the one template numbered 0, so a template read into the
    // copy later gets a number that is still free.
    EXPECT_EQ(copy.m_nextTableNumber, 1);
    EXPECT_EQ(FindDescriptor(copy, 1, 72, -1, false)->variants.at(0)->m_tableSet, (std::vector<bool>{true}));
    EXPECT_EQ(copy.m_valueMappings.size(), 1u);

    // The tree has its own nodes, indexed in the copy.
    ASSERT_NE(copy.m_tableTreeRoot, nullptr);
    EXPECT_NE(copy.m_tableTreeRoot.get(), source->m_tableTreeRoot.get());
    const TableTreeNode* sdt = copy.m_tableTreeRoot->m_children.at(0).get();
    // The index must lead to the copy's own node: an index copied pointer by pointer would still
    // lead into the source's tree.
    EXPECT_EQ(copy.m_treeKeyIndex.at(sdt->m_key), sdt);

    // Copies keep the position of the element they copy, in the same document.
    const SyntaxEl& sourceLoop = *source->m_tableTemplates.at(0)->m_body.at(1);
    EXPECT_EQ(loop.m_position.document, sourceLoop.m_position.document);
    EXPECT_EQ(loop.m_position.offset, sourceLoop.m_position.offset);

    // Writing run-time values into the copy leaves the source alone.
    FirstField(copy).m_value = 0x1234;
    FirstField(copy).m_name = u"changed";
    t.m_variables.at(u"n").value = 99;
    EXPECT_EQ(FirstField(*source).m_value, 0u);
    EXPECT_EQ(FirstField(*source).m_name, u"count");
    // 2 is the initial_value from the document; the 99 was written to the copy's variable of the
    // same name.
    EXPECT_EQ(source->m_tableTemplates[0]->m_variables.at(u"n").value, 2);

    // The source can go away: the copy stands on its own.
    source.reset();
    // A field inside a loop has the loop as a prefix in its name, so id is stored as Loop\id.
    EXPECT_EQ(static_cast<FieldEl&>(*loop.m_body.at(0)).m_name, u"Loop\\id");
}

TEST(TemplateSetCopy, CopyingTwiceAddsNoDuplicates)
{
    auto source = LoadBuiltIn(kRichDocument);
    source->Finalize({});
    TemplateSet target;
    target = *source;
    // The target already holds this template and this descriptor. Both functions have to recognise
    // them, or the counts below would be 2.
    target.CopyTableTemplates(*source);
    CopyDescriptorTemplates(target, *source, 0, kSemanticsNone, kStandardNone, -1);
    EXPECT_EQ(target.m_tableTemplates.size(), 1u);
    EXPECT_EQ(FindDescriptor(target, 1, 72, -1, false)->variants.size(), 1u);

    // A filtered copy takes only the asked tag, without tag_ext, of the asked standard.
    TemplateSet filtered;
    // The one descriptor in the document is dvb, so asking for mpeg copies nothing. kStandardNone
    // in the later call sets no limit on the standard, and tag 72 is enough to find it.
    CopyDescriptorTemplates(filtered, *source, 0, kSemanticsNone, kStandardMpeg, -1);
    EXPECT_TRUE(filtered.m_descriptors.empty());
    CopyDescriptorTemplates(filtered, *source, 0, kSemanticsNone, kStandardNone, 72);
    EXPECT_EQ(filtered.m_descriptors.size(), 1u);
}

TEST(TemplateSetCopy, ClearEmptiesTemplatesButKeepsFormats)
{
    auto set = LoadBuiltIn(kRichDocument);
    set->Clear();
    EXPECT_TRUE(set->m_tableTemplates.empty());
    EXPECT_TRUE(set->m_macros.empty());
    EXPECT_TRUE(set->m_descriptors.empty());
    EXPECT_TRUE(set->m_tableIdIndex.empty());
    EXPECT_TRUE(set->m_treeKeyIndex.empty());
    EXPECT_TRUE(set->m_valueMappings.empty());
    EXPECT_EQ(set->m_tableTreeRoot, nullptr);
    EXPECT_EQ(set->m_prefixValSep, u":  ");
    // Numbering does not start again: the document has one table template, and the counter stays
    // at 1 after Clear instead of going back to 0.
    EXPECT_EQ(set->m_nextTableNumber, 1);
    // The function frees the set, so release() has to give up ownership first; otherwise the smart
    // pointer would delete it a second time. A null pointer is accepted.
    DeleteTemplateSet(set.release());
    DeleteTemplateSet(nullptr);
}

}  // namespace TemplateSetTestLocal
