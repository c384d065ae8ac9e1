// The built-in ATSC PSIP and ISDB/ARIB documents: they load behind the MPEG-2 and DVB documents
// as the program loads them, and hold exactly their inventory of tables, descriptors, macros,
// value mappings, tree nodes and section PIDs, with the table_id_ext layouts their tables need.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Quillonview/tabledecoder/SyntaxElement.h"
#include "Quillonview/tabledecoder/psip/BuiltInSet.h"

namespace PsipIsdbDocumentTestLocal {

namespace {

using namespace TableDecoder;
using PsipTest::kAtsc;
using PsipTest::kIsdb;
using PsipTest::N;

// Compares the template sets of the loaded decoders with inventories written out by hand, so that
// a table, descriptor, mapping or tree node that is lost, added or renumbered is noticed. The rows
// are gathered into one Inventory per standard, and the parameterized tests run the same checks
// over both. The plain tests cover what differs between the documents: section PIDs, table_id_ext
// layouts, the scope of the AIT descriptors and the program's own copies. Most checks read the
// decoders shared through Set(), which are loaded once and must stay unchanged.
struct TableRow {
    const char* name;
    std::int32_t tableId;
};

// Tags are decimal here, while the decoding tests write them in hexadecimal: 192 is 0xC0.
struct DescriptorRow {
    const char* name;
    std::int32_t tag;
};

// The order counts: it must be the order of the tables in the document, because the test compares
// row by row.
const TableRow kAtscTables[] = {
    {"master_guide_table", 199},           {"terrestrial_virtual_channel_table", 200},
    {"cable_virtual_channel_table", 201},  {"rating_region_table", 202},
    {"event_information_table", 203},      {"extended_text_table", 204},
    {"system_time_table", 205},            {"directed_channel_change_table", 211},
    {"dcc_selection_code_table_section", 212},
};

// 199 and 200 also occur in the ATSC list for other tables. They do not collide because the index
// key holds the standard next to the table_id.
const TableRow kIsdbTables[] = {
    {"partial_content_announcement_table", 194}, {"software_download_trigger_table", 195},
    {"broadcaster_information_table", 196},      {"linked_description_table", 199},
    {"common_data_table", 200},                  {"local_event_information_table", 208},
    {"event_relation_table", 209},               {"index_transmission_table", 210},
    {"address_map_table", 254},
};

// Order is free here, as rows are looked up by tag, but each tag may occur only once for the count
// check to hold.
const DescriptorRow kAtscDescriptors[] = {
    {"VBI_data_descriptor", 69},
    {"stuffing_descriptor", 128},
    {"AC3_descriptor", 129},
    {"caption_service_descriptor", 134},
    {"content_advisory_descriptor", 135},
    {"extended_channel_name_descriptor", 160},
    {"service_location_descriptor", 161},
    {"time_shifted_descriptor", 162},
    {"component_name_descriptor", 163},
    {"DCC_departing_request_descriptor", 168},
    {"DCC_arriving_request_descriptor", 169},
    {"redistribution_control_descriptor", 170},
    {"genre_descriptor", 171},
    {"ATSC_private_information_descriptor", 173},
    {"component_list_descriptor", 187},
    {"E-AC-3_audio_descriptor", 204},
    {"parameterized_service_descriptor", 141},
    {"SCTE_adaptation_field_data_descriptor", 151},
};

// The last eight rows, tags 48 to 55, are the ones limited to the AIT.
const DescriptorRow kIsdbDescriptors[] = {
    {"material_information_descriptor", 103},
    {"hybrid_information_descriptor", 104},
    {"hierarchical_transmission_descriptor", 192},
    {"digital_copy_control_descriptor", 193},
    {"network_identifier_descriptor", 194},
    {"audio_component_descriptor", 196},
    {"hyper_link_descriptor", 197},
    {"target_region_descriptor", 198},
    {"data_content_descriptor", 199},
    {"video_decode_control_descriptor", 200},
    {"download_content_descriptor", 201},
    {"CA EMM TS descriptor", 202},
    {"ca_contract_info_descriptor", 203},
    {"CA_service_descriptor", 204},
    {"TS_information_descriptor", 205},
    {"extended_broadcaster_descriptor", 206},
    {"logo_transmission_descriptor", 207},
    {"basic_local_event_descriptor", 208},
    {"reference_descriptor", 209},
    {"node_relation_descriptor", 210},
    {"short_node_information_descriptor", 211},
    {"STC_reference_descriptor", 212},
    {"series_descriptor", 213},
    {"event_group_descriptor", 214},
    {"si_parameter_descriptor", 215},
    {"broadcaster_name_descriptor", 216},
    {"component_group_descriptor", 217},
    {"SI_prime_ts_descriptor", 218},
    {"board_information_descriptor", 219},
    {"LDT_linkage_descriptor", 220},
    {"connected_transmission_descriptor", 221},
    {"content_availability_descriptor", 222},
    {"composite_descriptor", 223},
    {"service_group_descriptor", 224},
    {"area_broadcasting_information_descriptor", 225},
    {"access_control_descriptor", 246},
    {"carousel_compatible_composite_descriptor", 247},
    {"terrestrial_delivery_system_descriptor", 250},
    {"partial_reception_descriptor", 251},
    {"emergency_information_descriptor", 252},
    {"data_component_descriptor", 253},
    {"system_management_descriptor", 254},
    {"network_download_content_descriptor", 226},
    {"download_protection_descriptor", 227},
    {"CA_activation_descriptor", 228},
    {"wired_multicarrier_transmission_distribution_system_descriptor", 243},
    {"advanced_wired_distribution_system_descriptor", 244},
    {"scramble_method_descriptor", 245},
    {"conditional_playback_descriptor", 248},
    {"cable_TS_division_system_descriptor", 249},
    {"application_boundary_authority_setting_descriptor", 48},
    {"boot_priority_information_descriptor", 49},
    {"cache_information_descriptor", 50},
    {"stochastic_application_delay_descriptor", 51},
    {"external_application_control_descriptor", 52},
    {"recording_playback_application_descriptor", 53},
    {"simple_recording_playback_application_location_descriptor", 54},
    {"application_expiration_date_descriptor", 55},
};

// What one document must contribute to the loaded set. Both instances are filled by position, so
// the order of the fields must not change without them.
struct Inventory {
    std::int32_t standard;
    // Name of the document's folder directly below the root of the table tree.
    const char* folder;
    std::vector<TableRow> tables;
    std::vector<DescriptorRow> descriptors;
    // Macros, mappings and nodes are held as numbers only, so an exchange of one for another
    // passes while an addition or a loss fails.
    std::size_t macros;
    std::size_t mappings;
    // Nodes at every depth below the folder, the folder itself not counted. ISDB has 62 for nine
    // tables of its own, so this is not the number of tables.
    std::int32_t treeNodes;
};

const Inventory& AtscInventory()
{
    // A function-local static keeps its address until the program ends, which the test parameters
    // need, as they are plain pointers to it.
    static const Inventory inventory{kAtsc,
                                     "ATSC Tables",
                                     {std::begin(kAtscTables), std::end(kAtscTables)},
                                     {std::begin(kAtscDescriptors), std::end(kAtscDescriptors)},
                                     2,
                                     36,
                                     9};
    return inventory;
}

const Inventory& IsdbInventory()
{
    static const Inventory inventory{kIsdb,
                                     "ISDB Tables",
                                     {std::begin(kIsdbTables), std::end(kIsdbTables)},
                                     {std::begin(kIsdbDescriptors), std::end(kIsdbDescriptors)},
                                     0,
                                     54,
                                     62};
    return inventory;
}

// Counts descendants without the node itself. A folder whose one child has two leaves gives 1 + (1
// + 0) + (1 + 0) = 3.
std::int32_t CountNodes(const TableTreeNode& node)
{
    std::int32_t count = 0;
    for (const auto& child : node.m_children) {
        count += 1 + CountNodes(*child);
    }
    return count;
}

// Appends in tree order, parents before children. The pointers are borrowed from the tree and stay
// valid as long as its template set does.
void CollectTableNodes(const TableTreeNode& node, std::vector<const TableTreeNode*>& out)
{
    for (const auto& child : node.m_children) {
        // Folders carry -1 and are skipped, but the walk goes on below them, and below table nodes
        // as well.
        if (child->m_tableId >= 0) {
            out.push_back(child.get());
        }
        CollectTableNodes(*child, out);
    }
}

// Each standard has its own decoder, yet both load all four documents, so either set holds entries
// of every standard and the tests must filter by it.
const TemplateSet& Set(std::int32_t standard) { return PsipTest::SharedDecoder(standard).Templates(); }

class DocumentInventoryTest : public ::testing::TestWithParam<const Inventory*> {};

TEST_P(DocumentInventoryTest, HoldsItsTablesInDocumentOrder)
{
    const Inventory& inventory = *GetParam();
    const TemplateSet& set = Set(inventory.standard);
    // Tables of the other documents are in the same list; keeping the list order while filtering
    // leaves this document's own order.
    std::vector<const TableTemplate*> own;
    for (const auto& table : set.m_tableTemplates) {
        if (table->m_standard == inventory.standard) {
            own.push_back(table.get());
        }
    }
    // Must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(own.size(), inventory.tables.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        const TableRow& row = inventory.tables[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(N(own[i]->m_name), row.name);
        ASSERT_EQ(own[i]->m_tableIds.size(), 1u);
        EXPECT_EQ(own[i]->m_tableIds[0]->tableId, row.tableId);
        EXPECT_FALSE(own[i]->m_tableIds[0]->shortName.text.empty());
        const auto it = set.m_tableIdIndex.find(ItemKey<std::int32_t>(inventory.standard, row.tableId, false));
        ASSERT_NE(it, set.m_tableIdIndex.end());
        // The entry found must belong to this very template, so a second table that took over the
        // same key would be noticed.
        EXPECT_EQ(it->second->owner, own[i]);
    }
}

TEST_P(DocumentInventoryTest, HoldsEveryDescriptorWithATagAndAnEightBitLength)
{
    const Inventory& inventory = *GetParam();
    const TemplateSet& set = Set(inventory.standard);
    // Counts variants and not keys, so a second definition under an existing tag raises the
    // number.
    std::size_t variants = 0;
    for (const auto& [key, entry] : set.m_descriptors) {
        if (key.m_standard == inventory.standard) {
            variants += entry->variants.size();
        }
    }
    // With the lookups below, this also rules out extra descriptors: each row accounts for one
    // variant under its own tag, so equal numbers leave none over.
    EXPECT_EQ(variants, inventory.descriptors.size());
    for (const DescriptorRow& row : inventory.descriptors) {
        SCOPED_TRACE(row.name);
        const auto it = set.m_descriptors.find(DescMapKey(inventory.standard, row.tag, -1, false));
        ASSERT_NE(it, set.m_descriptors.end()) << "tag " << row.tag;
        // Has to hold before the first variant is taken, and means that the tag has a single
        // reading in this standard.
        ASSERT_EQ(it->second->variants.size(), 1u);
        const DescriptorTemplate& variant = *it->second->variants[0];
        EXPECT_EQ(N(variant.m_name), row.name);
        EXPECT_EQ(N(variant.m_longName.text), row.name);
        // The evaluator takes the width of the length from the first top-level length field.
        ASSERT_GE(variant.m_body.size(), 2u);
        ASSERT_EQ(variant.m_body[0]->m_kind, kElementField);
        ASSERT_EQ(variant.m_body[1]->m_kind, kElementField);
        // The casts in these checks rely on the two kinds asserted just above; an element of
        // another kind must not be read as a FieldEl.
        EXPECT_EQ(static_cast<const FieldEl&>(*variant.m_body[0]).m_semantics, kSemanticsDescriptorTag);
        EXPECT_EQ(static_cast<const FieldEl&>(*variant.m_body[1]).m_semantics, kSemanticsDescriptorLength);
        EXPECT_EQ(static_cast<const FieldEl&>(*variant.m_body[1]).m_length, 8);
    }
}

TEST_P(DocumentInventoryTest, CountsOfMacrosAndValueMappings)
{
    const Inventory& inventory = *GetParam();
    const TemplateSet& set = Set(inventory.standard);
    // The maps hold the macros and mappings of all loaded documents, so only keys of this standard
    // are counted. ISDB expects 0 macros and ATSC 2.
    const auto macros = std::count_if(set.m_macros.begin(), set.m_macros.end(),
                                      [&](const auto& m) { return m.first.m_standard == inventory.standard; });
    EXPECT_EQ(static_cast<std::size_t>(macros), inventory.macros);
    std::size_t mappings = 0;
    for (const auto& [key, mapping] : set.m_valueMappings) {
        if (key.m_standard == inventory.standard) {
            ++mappings;
            // A mapping needs at least one single value or one range; with neither it could not
            // name anything.
            EXPECT_FALSE(mapping.values.empty() && mapping.ranges.empty()) << N(mapping.name);
        }
    }
    EXPECT_EQ(mappings, inventory.mappings);
}

TEST_P(DocumentInventoryTest, TableTreeFolderWithANodePerTable)
{
    const Inventory& inventory = *GetParam();
    const TemplateSet& set = Set(inventory.standard);
    ASSERT_NE(set.m_tableTreeRoot, nullptr);
    const auto& children = set.m_tableTreeRoot->m_children;
    const auto folder = std::find_if(children.begin(), children.end(),
                                     [&](const auto& child) { return N(child->m_name) == inventory.folder; });
    // Ends the test if the folder is missing, as the iterator is dereferenced from here on.
    ASSERT_NE(folder, children.end());
    EXPECT_EQ((*folder)->m_tableId, -1);
    EXPECT_EQ(CountNodes(**folder), inventory.treeNodes);

    std::vector<const TableTreeNode*> nodes;
    CollectTableNodes(**folder, nodes);
    for (const TableTreeNode* node : nodes) {
        EXPECT_EQ(node->m_standard, inventory.standard) << N(node->m_name);
        // Each table node is the one the index finds for its key.
        const auto it = set.m_treeKeyIndex.find(MakeTableTreeKey(-1, inventory.standard, node->m_tableId, false));
        ASSERT_NE(it, set.m_treeKeyIndex.end());
        // Compares addresses: if two table nodes had the same key, the index could lead to only
        // one of them and the other would fail here.
        EXPECT_EQ(it->second, node);
    }
    // The loop above starts from the nodes and would not notice a table without one, so the
    // inventory is checked in the other direction too.
    for (const TableRow& row : inventory.tables) {
        EXPECT_NE(set.m_treeKeyIndex.find(MakeTableTreeKey(-1, inventory.standard, row.tableId, false)),
                  set.m_treeKeyIndex.end())
            << row.name;
    }
}

// The function at the end gives the suffix of the test names. It answers "Isdb" for everything but
// ATSC, so a third inventory needs a name of its own, because GoogleTest requires the suffixes to
// be unique.
INSTANTIATE_TEST_SUITE_P(BuiltIn, DocumentInventoryTest, ::testing::Values(&AtscInventory(), &IsdbInventory()),
                         [](const auto& info) { return info.param->standard == kAtsc ? "Atsc" : "Isdb"; });

// ---- what is particular to each document ----------------------------------------------------------

std::vector<std::pair<std::int32_t, std::string>> PidList(std::int32_t standard)
{
    std::vector<std::pair<std::int32_t, std::string>> out;
    const auto it = Set(standard).m_sectionPidLists.find(standard);
    if (it != Set(standard).m_sectionPidLists.end()) {
        for (const auto& entry : it->second.pids) {
            out.emplace_back(entry.pid, N(entry.comment));
        }
    }
    return out;
}

TEST(PsipIsdbDocumentTest, SectionPidLists)
{
    // 8187 is 0x1FFB, and the list must hold this one entry and no other.
    EXPECT_EQ(PidList(kAtsc), (std::vector<std::pair<std::int32_t, std::string>>{{8187, "Base PID for ATSC tables"}}));
    // PIDs are decimal: 16 is 0x10 and 210 is 0xD2.
    const std::vector<std::pair<std::int32_t, std::string>> isdb = {
        {2, "Carries TSDT"},
        {16, "Carries NIT"},
        {17, "Carries SDT and BAT"},
        {18, "Carries EIT"},
        {19, "Carries RST"},
        {20, "Carries TDT and TOT"},
        {21, "Carries RNT"},
        {30, "Carries DIT"},
        {31, "Carries SIT"},
        {32, "Carries LIT"},
        {33, "Carries ERT"},
        {34, "Carries PCAT"},
        {35, "Carries SDTT Table for low protection layer"},
        {36, "Carries BIT"},
        {37, "Carries LDT"},
        {38, "Carries M-EIT"},
        {39, "Carries L-EIT"},
        {41, "Carries CDT"},
        {46, "Carries AMT"},
        {210, "Carries ITT"},
    };
    EXPECT_EQ(PidList(kIsdb), isdb);
}

TEST(PsipIsdbDocumentTest, TablesKeyedOutsideTheStandardHeaderHaveTheirLayouts)
{
    // The RRT is keyed by its rating region (the low byte of the extension), the ETT by its
    // extension and its ETM_id, the AMT by its 10-bit service count; every other table of both
    // documents keeps the standard header position and needs no layout.
    struct Expected {
        const char* name;
        // Offset and length in bits, counted from the start of the section. The extension covers
        // bits 24 to 39.
        std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
    };
    // For the RRT, 32 skips the high byte of the extension. For the ETT, the second piece starts
    // at 72: 64 bits of long header and 8 of protocol_version come first, then the 32-bit ETM_id.
    const std::vector<Expected> expected = {
        {"rating_region_table", {{32, 8}}},
        {"extended_text_table", {{24, 16}, {72, 32}}},
        {"address_map_table", {{24, 10}}},
    };
    // The ATSC decoder serves for the ISDB layout as well, since it has loaded that document too.
    const TemplateSet& set = Set(kAtsc);
    std::vector<std::string> names;
    for (const auto& layout : set.m_tableIdExtLayouts) {
        if (layout.standard != kAtsc && layout.standard != kIsdb) {
            continue;
        }
        names.push_back(N(layout.name));
        const auto row = std::find_if(expected.begin(), expected.end(),
                                      [&](const Expected& e) { return names.back() == e.name; });
        // Fails on a layout that is not expected, and protects the use of the row below.
        ASSERT_NE(row, expected.end()) << names.back();
        ASSERT_EQ(layout.pieceCount, static_cast<std::int32_t>(row->pieces.size())) << row->name;
        for (std::int32_t i = 0; i < layout.pieceCount; ++i) {
            EXPECT_EQ(layout.pieces[i].offset, row->pieces[i].first) << row->name << " piece " << i;
            EXPECT_EQ(layout.pieces[i].length, row->pieces[i].second) << row->name << " piece " << i;
        }
        EXPECT_TRUE(layout.sectionSyntax);
    }
    // The loop only judges the layouts it meets; this comparison notices a missing one and fixes
    // their order.
    EXPECT_EQ(names, (std::vector<std::string>{"rating_region_table", "extended_text_table", "address_map_table"}));
}

TEST(PsipIsdbDocumentTest, AitApplicationDescriptorsOfIsdbAreScopedToTheAit)
{
    // Tags 0x30 to 0x37 are MPEG-2 descriptors everywhere else (0x32 is the J2K video descriptor).
    const TemplateSet& set = Set(kIsdb);
    // Stays -1 if no table is called AIT, which the assertion after the loop catches before any
    // bit is compared.
    std::int32_t aitNumber = -1;
    for (const auto& table : set.m_tableTemplates) {
        if (table->m_refName == u"AIT") {
            aitNumber = table->m_number;
            break;
        }
    }
    ASSERT_GE(aitNumber, 0);
    for (std::int32_t tag = 48; tag <= 55; ++tag) {
        const auto it = set.m_descriptors.find(DescMapKey(kIsdb, tag, -1, false));
        ASSERT_NE(it, set.m_descriptors.end());
        const DescriptorTemplate& variant = *it->second->variants[0];
        // The descriptor must not apply to every table; the set below then decides where it does.
        EXPECT_FALSE(variant.m_anyTable) << tag;
        // The set has one bit per table template, with the table's number as the index. Equal
        // sizes are needed for the comparison with aitNumber to mean anything.
        ASSERT_EQ(variant.m_tableSet.size(), set.m_tableTemplates.size());
        for (std::size_t bit = 0; bit < variant.m_tableSet.size(); ++bit) {
            // Goes through all bits, so the one of the AIT must be set and each of the others
            // clear.
            EXPECT_EQ(variant.m_tableSet[bit], static_cast<std::int32_t>(bit) == aitNumber) << tag << " bit " << bit;
        }
    }
}

TEST(PsipIsdbDocumentTest, TheProgramLoadsAllFiveDocumentsItCarries)
{
    // Every built-in document present in this build loads in the program's order.
    TableDecoder::Mp2TableDecoder decoder;
    const TemplateSources sources = TemplateSources::ProgramPresent();
    std::vector<std::u16string> names;
    for (const auto& document : sources.builtIn) {
        names.push_back(document.name);
    }
    // Guards the two fixed positions read next. More than four documents are allowed, fewer are
    // not.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[2], u"AtscPsipTempl.xml");
    EXPECT_EQ(names[3], u"IsdbAribTempl.xml");
    // Loading reports errors by throwing a u16string, which is not a std::exception; it is caught
    // here so that the failure shows the message.
    try {
        decoder.LoadTemplates(sources);
    } catch (const std::u16string& error) {
        FAIL() << N(error);
    }
    // Resources 312 and 331 hold what the source documents hold: the same documents loaded from
    // the source tree give the same sets.
    TableDecoder::Mp2TableDecoder fromSources;
    // The list follows the names the program gave, so both decoders load the same documents in the
    // same order.
    std::vector<TableDecoder::TemplateDocument> documents;
    for (const auto& name : names) {
        const std::string file = N(name);
        documents.push_back(DvbSiTest::LoadAsBuiltIn(PsipTest::TemplatePath(file.c_str()), file));
    }
    fromSources.LoadTemplateDocuments(documents, {});
    const TemplateSet& loaded = decoder.Templates();
    const TemplateSet& source = fromSources.Templates();
    // The sets are compared by their sizes, over all standards together; the two lookups at the
    // end then ask for one known table of each document.
    EXPECT_EQ(loaded.m_tableIdIndex.size(), source.m_tableIdIndex.size());
    EXPECT_EQ(loaded.m_descriptors.size(), source.m_descriptors.size());
    EXPECT_EQ(loaded.m_valueMappings.size(), source.m_valueMappings.size());
    EXPECT_EQ(loaded.m_treeKeyIndex.size(), source.m_treeKeyIndex.size());
    // 202 is the rating_region_table of ATSC and 196 in the next line the
    // broadcaster_information_table of ISDB. Both are found in one decoder because the index keeps
    // all standards side by side.
    EXPECT_NE(loaded.m_tableIdIndex.find(ItemKey<std::int32_t>(kAtsc, 202, false)), loaded.m_tableIdIndex.end());
    EXPECT_NE(loaded.m_tableIdIndex.find(ItemKey<std::int32_t>(kIsdb, 196, false)), loaded.m_tableIdIndex.end());
}

}  // namespace

}  // namespace PsipIsdbDocumentTestLocal
