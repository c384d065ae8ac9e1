// The built-in DVB SI document: it loads through the template reader like the program loads it, and
// holds exactly the inventory of tables, descriptors, macros, value mappings, tree nodes and section
// PIDs it is meant to, with the descriptor families that reuse tags scoped to their tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Quillonview/tabledecoder/Presentation.h"
#include "Quillonview/tabledecoder/SyntaxElement.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/dvbsi/DvbSiDocument.h"

namespace DvbSiDocumentTestLocal {

namespace {

using namespace TableDecoder;
using DvbSiTest::kDvb;
using DvbSiTest::kDvbRcs;
using DvbSiTest::N;

// One expected descriptor. Standard, tag and tagExt together form the lookup key, but that key is
// not unique: tag 6 stands for application_recording_descriptor and for
// target_smartcard_descriptor. The name is therefore needed to tell apart the variants that share
// a key.
struct DescriptorRow {
    const char* name;
    std::int32_t tag;
    // Zero is a real extension (image_icon_descriptor is 127 with 0), so the absence of one needs
    // a value outside the range. The row "extension_descriptor()" has tag 127 with -1 and so has a
    // key of its own beside the extended ones.
    std::int32_t tagExt;  // -1: none
    std::int32_t standard;
};

// The descriptor inventory of the document, in its order.
const DescriptorRow kDescriptors[] = {
    {"network_name_descriptor", 64, -1, kDvb},
    {"service_list_descriptor", 65, -1, kDvb},
    {"stuffing_descriptor", 66, -1, kDvb},
    {"satellite_delivery_system_descriptor", 67, -1, kDvb},
    {"cable_delivery_system_descriptor", 68, -1, kDvb},
    {"VBI_data_descriptor", 69, -1, kDvb},
    {"VBI_teletext_descriptor", 70, -1, kDvb},
    {"bouquet_name_descriptor", 71, -1, kDvb},
    {"service_descriptor", 72, -1, kDvb},
    {"country_availability_descriptor", 73, -1, kDvb},
    {"linkage_descriptor", 74, -1, kDvb},
    {"NVOD_reference_descriptor", 75, -1, kDvb},
    {"time_shifted_service_descriptor", 76, -1, kDvb},
    {"short_event_descriptor", 77, -1, kDvb},
    {"extended_event_descriptor", 78, -1, kDvb},
    {"time_shifted_event_descriptor", 79, -1, kDvb},
    {"component_descriptor", 80, -1, kDvb},
    {"mosaic_descriptor", 81, -1, kDvb},
    {"stream_identifier_descriptor", 82, -1, kDvb},
    {"CA_identifier_descriptor", 83, -1, kDvb},
    {"content_descriptor", 84, -1, kDvb},
    {"parental_rating_descriptor", 85, -1, kDvb},
    {"teletext_descriptor", 86, -1, kDvb},
    {"telephone_descriptor", 87, -1, kDvb},
    {"local_time_offset_descriptor", 88, -1, kDvb},
    {"subtitling_descriptor", 89, -1, kDvb},
    {"terrestrial_delivery_system_descriptor", 90, -1, kDvb},
    {"multilingual_network_name_descriptor", 91, -1, kDvb},
    {"multilingual_bouquet_name_descriptor", 92, -1, kDvb},
    {"multilingual_service_name_descriptor", 93, -1, kDvb},
    {"multilingual_component_descriptor", 94, -1, kDvb},
    {"private_data_specifier_descriptor", 95, -1, kDvb},
    {"service_move_descriptor", 96, -1, kDvb},
    {"short_smoothing_buffer_descriptor", 97, -1, kDvb},
    {"frequency_list_descriptor", 98, -1, kDvb},
    {"partial_transport_stream_descriptor", 99, -1, kDvb},
    {"data_broadcast_descriptor", 100, -1, kDvb},
    {"scrambling_descriptor", 101, -1, kDvb},
    {"data_broadcast_id_descriptor", 102, -1, kDvb},
    {"transport_stream_descriptor", 103, -1, kDvb},
    {"DSNG_descriptor", 104, -1, kDvb},
    {"PDC_descriptor", 105, -1, kDvb},
    {"AC3_descriptor", 106, -1, kDvb},
    {"ancillary_data_descriptor", 107, -1, kDvb},
    {"cell_list_descriptor", 108, -1, kDvb},
    {"cell_frequency_link_descriptor", 109, -1, kDvb},
    {"announcement_support_descriptor", 110, -1, kDvb},
    {"application_signalling_descriptor", 111, -1, kDvb},
    {"adaptation_field_data_descriptor", 112, -1, kDvb},
    {"service_identifier_descriptor", 113, -1, kDvb},
    {"service_availability_descriptor", 114, -1, kDvb},
    {"default_authority_descriptor", 115, -1, kDvb},
    {"related_content_descriptor", 116, -1, kDvb},
    {"TVA_id_descriptor", 117, -1, kDvb},
    {"content_identifier_descriptor", 118, -1, kDvb},
    {"time_slice_fec_identifier_descriptor", 119, -1, kDvb},
    {"ECM_repetition_rate_descriptor", 120, -1, kDvb},
    {"S2_satellite_delivery_system_descriptor", 121, -1, kDvb},
    {"Enhanced_AC3_descriptor", 122, -1, kDvb},
    {"DTS_audio_stream_descriptor", 123, -1, kDvb},
    {"AAC_descriptor", 124, -1, kDvb},
    {"XAIT_location_descriptor", 125, -1, kDvb},
    {"FTA_content_management_descriptor", 126, -1, kDvb},
    {"logical_channel_descriptor", 131, -1, kDvb},
    {"logical_channel_descriptor_v2", 135, -1, kDvb},
    {"application_descriptor", 0, -1, kDvb},
    {"application_name_descriptor", 1, -1, kDvb},
    {"transport_protocol_descriptor", 2, -1, kDvb},
    {"dvb_j_application_descriptor", 3, -1, kDvb},
    {"dvb_j_application_location_descriptor", 4, -1, kDvb},
    {"external_application_authorization_descriptor", 5, -1, kDvb},
    {"application_recording_descriptor", 6, -1, kDvb},
    {"dvb_html_application_descriptor", 8, -1, kDvb},
    {"dvb_html_application_location_descriptor", 9, -1, kDvb},
    {"dvb_html_application_boundary_descriptor", 10, -1, kDvb},
    {"application_icons_descriptor", 11, -1, kDvb},
    {"prefetch_descriptor", 12, -1, kDvb},
    {"dii_location_descriptor", 13, -1, kDvb},
    {"delegated_application_descriptor", 14, -1, kDvb},
    {"plugin_application_descriptor", 15, -1, kDvb},
    {"application_storage_descriptor", 16, -1, kDvb},
    {"ip_signalling_descriptor", 17, -1, kDvb},
    {"provider_export_descriptor", 18, -1, kDvb},
    {"provider_usage_descriptor", 19, -1, kDvb},
    {"graphics_constraints_descriptor", 20, -1, kDvb},
    {"simple_application_location_descriptor", 21, -1, kDvb},
    {"application_usage_descriptor", 22, -1, kDvb},
    {"simple_application_boundary_descriptor", 23, -1, kDvb},
    {"extension_descriptor()", 127, -1, kDvb},
    {"image_icon_descriptor", 127, 0, kDvb},
    {"CP_descriptor", 127, 2, kDvb},
    {"CP_identifier_descriptor", 127, 3, kDvb},
    {"T2_delivery_system_descriptor", 127, 4, kDvb},
    {"SH_delivery_system_descriptor", 127, 5, kDvb},
    {"supplementary_audio_descriptor", 127, 6, kDvb},
    {"network_change_notify_descriptor", 127, 7, kDvb},
    {"message_descriptor", 127, 8, kDvb},
    {"target_region_descriptor", 127, 9, kDvb},
    {"target_region_name_descriptor", 127, 10, kDvb},
    {"service_relocated_descriptor", 127, 11, kDvb},
    {"XAIT_PID_descriptor", 127, 12, kDvb},
    {"C2_delivery_system_descriptor", 127, 13, kDvb},
    {"DTS-HD_audio_stream_descriptor", 127, 14, kDvb},
    {"DTS_Neural_descriptor", 127, 15, kDvb},
    {"video_depth_range_descriptor", 127, 16, kDvb},
    {"T2MI_descriptor", 127, 17, kDvb},
    {"URI_linkage_descriptor", 127, 19, kDvb},
    {"BCI_ancillary_data_descriptor", 127, 20, kDvb},
    {"AC4_descriptor", 127, 21, kDvb},
    {"C2_bundle_delivery_system_descriptor", 127, 22, kDvb},
    {"S2X_satellite_delivery_system_descriptor", 127, 23, kDvb},
    {"protection_message_descriptor", 127, 24, kDvb},
    {"audio_preselection_descriptor", 127, 25, kDvb},
    {"TTML_subtitling_descriptor", 127, 32, kDvb},
    {"DTS-UHD_descriptor", 127, 33, kDvb},
    {"service_prominence_descriptor", 127, 34, kDvb},
    {"vvc_subpictures_descriptor", 127, 35, kDvb},
    {"S2Xv2_satellite_delivery_system_descriptor", 127, 36, kDvb},
    {"tx_time_offset_function", 0, -1, kDvb},
    {"tx_frequency_offset_function", 1, -1, kDvb},
    {"transmit_power_function", 2, -1, kDvb},
    {"private_data_function", 3, -1, kDvb},
    {"cell_id_function", 4, -1, kDvb},
    {"enable_function", 5, -1, kDvb},
    {"rar_over_dvb_stream_descriptor", 64, -1, kDvb},
    {"rar_over_ip_descriptor", 65, -1, kDvb},
    {"RNT_scan_descriptor", 66, -1, kDvb},
    {"target_smartcard_descriptor", 6, -1, kDvb},
    {"target_MAC_address_descriptor", 7, -1, kDvb},
    {"target_serial_number_descriptor", 8, -1, kDvb},
    {"target_IP_address_descriptor", 9, -1, kDvb},
    {"target_IPv6_address_descriptor", 10, -1, kDvb},
    {"IP/MAC_platform_name_descriptor", 12, -1, kDvb},
    {"IP/MAC_platform_provider_name_descriptor", 13, -1, kDvb},
    {"target_MAC_address_range_descriptor", 14, -1, kDvb},
    {"target_IP_slash_descriptor", 15, -1, kDvb},
    {"target_IP_source_slash_descriptor", 16, -1, kDvb},
    {"target_IPv6_slash_descriptor", 17, -1, kDvb},
    {"target_IPv6_source_slash_descriptor", 18, -1, kDvb},
    {"IP/MAC_stream_location_descriptor", 19, -1, kDvb},
    {"ISP_access_mode_descriptor", 20, -1, kDvb},
    {"RCS_content_descriptor", 167, -1, kDvbRcs},
    {"satellite_forward_link_descriptor", 168, -1, kDvbRcs},
    {"satellite_return_link_descriptor", 169, -1, kDvbRcs},
    {"AVS3_video_descriptor", 209, -1, kDvb},
};

// One expected table template. The position of a row matters as much as its content, because the
// inventory test compares row i with the set's template i.
struct TableRow {
    const char* name;
    // Compared as a whole vector, so the ids must be listed in the order in which the document
    // gives them.
    std::vector<std::int32_t> tableIds;
    std::int32_t standard;
};

// Both ends are included: Range(80, 111) yields the 32 ids from 80 to 111. When first is greater
// than last the result is empty.
std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// The expected tables in document order. A new row must go where the document has its table, and
// the service loop test also takes the template at index 3 as the service description table. The
// same id may appear under two standards, as 65 does for network_information_table and
// rcs_map_table.
const std::vector<TableRow>& Tables()
{
    // Built once, on the first call. Callers index the returned reference again and again in
    // loops, so building the vectors on each call would be wasteful.
    static const std::vector<TableRow> rows = {
        {"transport_stream_description_table", {3}, kDvb},
        {"network_information_table", {64, 65}, kDvb},
        {"bouquet_association_table", {74}, kDvb},
        {"service_description_table", {66, 70}, kDvb},
        {"event_information_table_p/f", {78, 79}, kDvb},
        {"event_information_table_s", Range(80, 111), kDvb},
        {"time_date_table", {112}, kDvb},
        {"running_status_table", {113}, kDvb},
        {"stuffing_table", {114}, kDvb},
        {"time_offset_table", {115}, kDvb},
        {"application_information_table", {116}, kDvb},
        {"discontinuity_information_table", {126}, kDvb},
        {"selection_information_table", {127}, kDvb},
        {"megaframe_initialisation_packet", {256}, kDvb},
        {"resolution_provider_notification_table", {121}, kDvb},
        {"IPMAC_notification_table", {76}, kDvb},
        {"content_identifier_table", {119}, kDvb},
        {"rcs_map_table", {65}, kDvbRcs},
        {"superframe_composition_table", {160}, kDvbRcs},
        {"frame_composition_table", {161}, kDvbRcs},
        {"timeslot_composition_table", {162}, kDvbRcs},
        {"satellite_position_table", {163}, kDvbRcs},
        {"correction_message_table", {164}, kDvbRcs},
        {"terminal_burst_time_plan", {165}, kDvbRcs},
        {"PCR_packet_payload", {166}, kDvbRcs},
    };
    return rows;
}

// Looks up the entry for one key; the entry groups the variants that share it. The set keeps
// ownership, so the pointer is good only while the set and that entry live. An unknown key gives
// nullptr.
const DescriptorEntry* FindEntry(const TemplateSet& set, std::int32_t standard, std::int32_t tag, std::int32_t tagExt)
{
    // The extension is part of the key, so asking for 127 with -1 finds only the plain extension
    // descriptor and none of the variants filed under 127 with 0, 2 and so on.
    const auto it = set.m_descriptors.find(DescMapKey(standard, tag, tagExt, false));
    return it == set.m_descriptors.end() ? nullptr : it->second.get();
}

// Resolves a row in two steps, first the entry by its key and then the variant by its name. For
// tag 64 of kDvb the entry holds two variants, and the row's name picks network_name_descriptor or
// rar_over_dvb_stream_descriptor. If either step finds nothing the result is nullptr.
const DescriptorTemplate* FindVariant(const TemplateSet& set, const DescriptorRow& row)
{
    const DescriptorEntry* entry = FindEntry(set, row.standard, row.tag, row.tagExt);
    if (entry == nullptr) {
        return nullptr;
    }
    for (const auto& variant : entry->variants) {
        if (N(variant->m_name) == row.name) {
            return variant.get();
        }
    }
    return nullptr;
}

// Counts the descendants and leaves out the node itself. A leaf gives 0; a node with one child
// that has one child of its own gives 1 + (1 + 0) = 2.
std::int32_t CountNodes(const TableTreeNode& node)
{
    std::int32_t count = 0;
    for (const auto& child : node.m_children) {
        count += 1 + CountNodes(*child);
    }
    return count;
}

// The first top-level field (macros expanded in place count as top level) with that semantics.
const FieldEl* FirstFieldWithSemantics(const SyntaxList& body, std::int32_t semantics)
{
    // Walks this one list and does not descend into loops or other nested elements, so a field
    // inside a loop is not found even if its semantics match.
    for (const auto& element : body) {
        if (element->m_kind == kElementField) {
            // The cast is unchecked and relies on the m_kind test just above; other kinds of
            // element are not FieldEl objects.
            const auto* field = static_cast<const FieldEl*>(element.get());
            if (field->m_semantics == semantics) {
                return field;
            }
        }
    }
    return nullptr;
}

// Shares one loaded set among its tests, since reading and finalizing the document for each of
// them would repeat the same work. The tests reach the set through a const reference, which keeps
// one test from changing what the next one sees.
class DvbSiDocumentTest : public ::testing::Test {
protected:
    // Called without a path, LoadDvbSi puts a document with only the default presentation first.
    // The inventory tests depend on that: with the MPEG-2 document in front, the tables and
    // descriptors of both documents would be counted.
    static void SetUpTestSuite() { s_loaded = DvbSiTest::LoadDvbSi(); }
    // Frees the set when the suite ends instead of leaving it to the destruction of static objects
    // at program exit.
    static void TearDownTestSuite() { s_loaded.reset(); }

    // Runs before each test. A fatal failure here makes GoogleTest skip the test body, so no test
    // works on a set whose loading stopped half way.
    void SetUp() override
    {
        // Must come before the next check, which dereferences the pointer.
        ASSERT_TRUE(s_loaded) << "the document is missing";
        ASSERT_TRUE(s_loaded->error.empty()) << s_loaded->error;
    }
    // Dereferences without a check and so may be used only after SetUp has passed.
    static const TemplateSet& Set() { return *s_loaded->set; }

    // Static because GoogleTest creates a new fixture object for each test, and the loaded set has
    // to outlive them. Being inline, it needs no separate definition outside the class.
    static inline std::unique_ptr<DvbSiTest::LoadedSet> s_loaded;
};

// ---- loading ------------------------------------------------------------------------------------

TEST_F(DvbSiDocumentTest, LoadsAndFinalizesWithoutError)
{
    // SetUp has checked the reading and finalizing passes; the set is not empty either.
    EXPECT_FALSE(Set().m_tableTemplates.empty());
    EXPECT_FALSE(Set().m_descriptors.empty());
}

// Uses a plain TEST and not the fixture, because it needs a set of its own in which the real
// MPEG-2 document takes the first place.
TEST(DvbSiDocumentAfterMpegTest, LoadsBehindTheMpegDocumentOfTheSourceTree)
{
    const std::filesystem::path mpeg =
        std::filesystem::path(QV_SOURCE_DIR) / "Quillonview/resources/templates/Mp2PsiTempl.xml";
    // A missing file is reported as a skipped test, not as a failure. The check has to precede the
    // load, which would otherwise be asked to read a file that does not exist.
    if (!std::filesystem::exists(mpeg)) {
        GTEST_SKIP() << "the MPEG-2 PSI document is not in the source tree yet";
    }
    // A non-empty path makes LoadDvbSi read this file as the first document instead of the minimal
    // one.
    const auto loaded = DvbSiTest::LoadDvbSi(mpeg.string());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->error.empty()) << loaded->error;
    // The DVB folder sits under the root the first document made.
    const auto& root = *loaded->set->m_tableTreeRoot;
    // Searches by name because the first document may contribute folders of its own. Neither the
    // number of children nor the position of the DVB folder is fixed here, unlike in the fixture's
    // set, where it is the single child.
    EXPECT_TRUE(std::any_of(root.m_children.begin(), root.m_children.end(),
                            [](const auto& child) { return N(child->m_name) == "DVB Tables"; }));
}

// ---- inventory ----------------------------------------------------------------------------------

TEST_F(DvbSiDocumentTest, HoldsEveryTableTemplateWithItsTableIds)
{
    // Has to be fatal: the loop below uses one index for both lists, and a shorter template list
    // would be read past its end.
    ASSERT_EQ(Set().m_tableTemplates.size(), Tables().size());
    for (std::size_t i = 0; i < Tables().size(); ++i) {
        const TableRow& row = Tables()[i];
        SCOPED_TRACE(row.name);
        const TableTemplate& table = *Set().m_tableTemplates[i];
        EXPECT_EQ(N(table.m_name), row.name) << "document order";
        EXPECT_EQ(table.m_standard, row.standard);
        // Gathers the ids in the order of the entries, so that the comparison after the loop
        // notices a missing, extra, repeated or reordered id at once.
        std::vector<std::int32_t> ids;
        for (const auto& entry : table.m_tableIds) {
            ids.push_back(entry->tableId);
            EXPECT_FALSE(entry->shortName.text.empty());
            // The index finds this entry for its own standard.
            const auto it = Set().m_tableIdIndex.find(ItemKey<std::int32_t>(row.standard, entry->tableId, false));
            // Stops the test before the iterator is dereferenced. As the standard is part of the
            // key, id 65 is looked up separately for kDvb and for kDvbRcs.
            ASSERT_NE(it, Set().m_tableIdIndex.end());
            // Compares addresses, not contents: the index must point at the very entry the table
            // holds, and an equal copy would not do.
            EXPECT_EQ(it->second, entry.get());
        }
        EXPECT_EQ(ids, row.tableIds);
        EXPECT_FALSE(table.m_body.empty());
    }
}

TEST_F(DvbSiDocumentTest, HoldsEveryDescriptorOfTheInventory)
{
    // Sums the variants because the size of m_descriptors counts only keys. Tag 64 of kDvb, for
    // instance, is one key with two variants.
    std::size_t variants = 0;
    for (const auto& [key, entry] : Set().m_descriptors) {
        variants += entry->variants.size();
    }
    // The rows name different descriptors, so an equal total here together with a match for each
    // row below proves that the set holds nothing beyond the inventory.
    EXPECT_EQ(variants, std::size(kDescriptors));
    for (const DescriptorRow& row : kDescriptors) {
        SCOPED_TRACE(row.name);
        const DescriptorTemplate* variant = FindVariant(Set(), row);
        // Fatal, since the checks that follow dereference the variant. The first row without a
        // match therefore ends the test, and later rows are not examined.
        ASSERT_NE(variant, nullptr) << "tag " << row.tag << " ext " << row.tagExt;
        EXPECT_EQ(variant->m_standard, row.standard);
        EXPECT_EQ(N(variant->m_longName.text), row.name);
        EXPECT_TRUE(variant->m_noPds) << "built-in descriptors carry no PDS list";
    }
}

TEST_F(DvbSiDocumentTest, CountsOfMacrosMappingsAndTreeNodes)
{
    EXPECT_EQ(Set().m_macros.size(), 14u);
    // Only mappings of the two DVB standards are counted, which keeps the total independent of any
    // that belong to another standard. The check for content inside the loop has no such filter
    // and covers the whole map.
    std::size_t mappings = 0;
    for (const auto& [key, mapping] : Set().m_valueMappings) {
        mappings += (key.m_standard == kDvb || key.m_standard == kDvbRcs) ? 1 : 0;
        // Single values or ranges alone are enough; a mapping fails only when it has neither.
        EXPECT_FALSE(mapping.values.empty() && mapping.ranges.empty()) << N(mapping.name);
    }
    EXPECT_EQ(mappings, 146u);

    ASSERT_NE(Set().m_tableTreeRoot, nullptr);
    const auto& root = *Set().m_tableTreeRoot;
    // Fatal because the child at index 0 is read next. It also shows that the first document added
    // no folder beside the DVB one.
    ASSERT_EQ(root.m_children.size(), 1u);
    const TableTreeNode& dvb = *root.m_children[0];
    EXPECT_EQ(N(dvb.m_name), "DVB Tables");
    // The folder stands for no table of its own, which the tree marks with a table id of -1.
    EXPECT_EQ(dvb.m_tableId, -1);
    // The count excludes the "DVB Tables" folder itself. Adding or removing a node at any depth of
    // the document's tree changes this number.
    EXPECT_EQ(CountNodes(dvb), 63);
}

TEST_F(DvbSiDocumentTest, EveryTableIdHasItsTreeNode)
{
    // Checks each id on its own and not just each table, so event_information_table_s alone
    // accounts for 32 lookups.
    for (const TableRow& row : Tables()) {
        for (std::int32_t id : row.tableIds) {
            const auto it = Set().m_treeKeyIndex.find(MakeTableTreeKey(-1, row.standard, id, false));
            ASSERT_NE(it, Set().m_treeKeyIndex.end()) << row.name << " table_id " << id;
            // The key only tells where the node was filed. These two checks make sure that the
            // node itself carries the same id and standard.
            EXPECT_EQ(it->second->m_tableId, id);
            EXPECT_EQ(it->second->m_standard, row.standard);
        }
    }
    // Sub-tables of the EIT belong to services; those of the NIT do not.
    EXPECT_TRUE(Set().m_treeKeyIndex.at(MakeTableTreeKey(-1, kDvb, 78, false))->m_flags &
                TableTreeNode::kFlagServiceBinding);
    // Id 111 is the last of the 80 to 111 range, so the flag is checked at the far end of the
    // schedule tables as well as on id 78. The at() calls find their keys because the loop above
    // has already asserted them.
    EXPECT_TRUE(Set().m_treeKeyIndex.at(MakeTableTreeKey(-1, kDvb, 111, false))->m_flags &
                TableTreeNode::kFlagServiceBinding);
    // The counterexample: without it, a reader that set the flag on each node would still pass the
    // two checks above.
    EXPECT_FALSE(Set().m_treeKeyIndex.at(MakeTableTreeKey(-1, kDvb, 64, false))->m_flags &
                 TableTreeNode::kFlagServiceBinding);
    // and their lines are labelled with the service's name.
    EXPECT_EQ(Set().m_treeKeyIndex.at(MakeTableTreeKey(-1, kDvb, 80, false))->m_presentation.kind,
              kPresentationServiceName);
}

TEST_F(DvbSiDocumentTest, SectionPidListOfDvb)
{
    const auto it = Set().m_sectionPidLists.find(kDvb);
    ASSERT_NE(it, Set().m_sectionPidLists.end());
    // Twelve entries in the document; PID 21 is named twice (MIP and RNT), and the list keeps one
    // entry per PID with the later comment.
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {2, "Carries TSDT"}, {16, "Carries NIT"},  {17, "Carries SDT and BAT"}, {18, "Carries EIT and CIT"},
        {19, "Carries RST"}, {20, "Carries TDT and TOT"}, {21, "Carries RNT"}, {30, "Carries DIT"},
        {31, "Carries SIT"}, {7168, "Carries Motorola VCT"}, {7169, "Carries Motorola SNT"},
    };
    // Turns the entries into pairs of plain types, which can be compared in one step and printed
    // by GoogleTest when they differ.
    std::vector<std::pair<std::int32_t, std::string>> actual;
    for (const auto& entry : it->second.pids) {
        actual.emplace_back(entry.pid, N(entry.comment));
    }
    // Compares order as well as content. The 11 expected pairs are the twelve entries less the one
    // merged for PID 21, sorted by rising PID.
    EXPECT_EQ(actual, expected);
}

// ---- structure the evaluator relies on ----------------------------------------------------------

TEST_F(DvbSiDocumentTest, EveryTableHeaderKeepsTheStandardTableIdExtPosition)
{
    // An empty layout means that the table describes no position of its own for table_id_ext. One
    // template with a layout is enough to fail, and its name is in the message.
    for (const auto& table : Set().m_tableTemplates) {
        EXPECT_TRUE(Set().GetTableIdExtLayout(*table).IsEmpty()) << N(table->m_name);
    }
    // LoadDvbSi adds only non-empty layouts to this list, so it has to agree with the loop above.
    EXPECT_TRUE(Set().m_tableIdExtLayouts.empty());
}

TEST_F(DvbSiDocumentTest, DescriptorsReadAnEightBitLengthAfterTheirTag)
{
    // The evaluator takes the width of a descriptor's length from its template, and the extension
    // descriptors (tag 0x7F) carry their tag extension in the byte after it.
    for (const DescriptorRow& row : kDescriptors) {
        SCOPED_TRACE(row.name);
        const DescriptorTemplate& variant = *FindVariant(Set(), row);
        // Guards the access to elements 0 and 1 below.
        ASSERT_GE(variant.m_body.size(), 2u);
        // Both kinds have to be confirmed before the casts, which do no checking of their own.
        ASSERT_EQ(variant.m_body[0]->m_kind, kElementField);
        ASSERT_EQ(variant.m_body[1]->m_kind, kElementField);
        const auto& tag = static_cast<const FieldEl&>(*variant.m_body[0]);
        const auto& length = static_cast<const FieldEl&>(*variant.m_body[1]);
        EXPECT_EQ(tag.m_semantics, kSemanticsDescriptorTag);
        EXPECT_EQ(tag.m_length, 8);
        EXPECT_EQ(length.m_semantics, kSemanticsDescriptorLength);
        EXPECT_EQ(length.m_length, 8);
        // Compares addresses: a search for the length by its semantics must arrive at this second
        // element, so that lookup by position and lookup by meaning give the same field.
        EXPECT_EQ(FirstFieldWithSemantics(variant.m_body, kSemanticsDescriptorLength), &length);
        const FieldEl* ext = FirstFieldWithSemantics(variant.m_body, kSemanticsDescriptorTagExt);
        // Tests the tag and not row.tagExt, so the plain extension_descriptor() row, whose tagExt
        // is -1, must also have the extension field. With an 8-bit tag and an 8-bit length in
        // front, element 2 starts at the third byte.
        if (row.tag == 127) {
            ASSERT_NE(ext, nullptr);
            EXPECT_EQ(variant.m_body[2].get(), ext);
        } else {
            // An extension field in an ordinary descriptor would be wrong, because its third byte
            // is already payload.
            EXPECT_EQ(ext, nullptr);
        }
    }
}

TEST_F(DvbSiDocumentTest, LongSectionsShowTheirHeaderOnceAndEndWithTheCrc)
{
    for (const auto& table : Set().m_tableTemplates) {
        SCOPED_TRACE(N(table->m_name));
        const SyntaxList& body = table->m_body;
        // Only the presence of the end-of-header marker is checked, not its place in the body.
        const bool hasEnd = std::any_of(body.begin(), body.end(),
                                        [](const auto& e) { return e->m_kind == kElementEndOfHeader; });
        EXPECT_TRUE(hasEnd);
        const FieldEl* syntax = FirstFieldWithSemantics(body, kSemanticsSectionSyntaxIndicator);
        const FieldEl* version = FirstFieldWithSemantics(body, kSemanticsVersionNumber);
        const FieldEl* crc = FirstFieldWithSemantics(body, kSemanticsCrc32);
        // The presence of a version number is what marks a long section here. Tables without that
        // field skip the CRC checks and may end in any element.
        if (version != nullptr) {
            // Long sections: the CRC is the last element, 32 bits.
            ASSERT_NE(crc, nullptr);
            // The search returned the first CRC field, so finding it at the back also proves that
            // there is no second one at the top level.
            EXPECT_EQ(body.back().get(), crc);
            EXPECT_EQ(crc->m_length, 32);
        }
        // This packet is exempt from the need for a section syntax indicator. Its id in the
        // inventory, 256, does not fit in the eight bits of a table_id either.
        if (N(table->m_name) != "megaframe_initialisation_packet") {
            ASSERT_NE(syntax, nullptr);
        }
    }
}

TEST_F(DvbSiDocumentTest, ServiceLoopsLabelTheirEntriesWithTheServiceName)
{
    // A "Format" read after the "Mapping" would make the entry a plain format; the service name
    // needs the special mapping kind with a single integer conversion.
    const auto serviceLoop = [](const SyntaxList& body) -> const LoopEl* {
        // Returns the first matching loop of the top level; loops nested in other elements are not
        // searched.
        for (const auto& element : body) {
            if (element->m_kind == kElementLoop) {
                const auto* loop = static_cast<const LoopEl*>(element.get());
                // A loop may have no entry field, so the null test must stay in front of the name
                // comparison. The doubled backslash is a C++ escape for a single one in the name.
                if (loop->m_entryField != nullptr && N(loop->m_entryField->m_name) == "Loop\\service_id") {
                    return loop;
                }
            }
        }
        return nullptr;
    };
    // The name is needed besides the tag: rar_over_ip_descriptor also has tag 65, and FindVariant
    // tells the two apart by name alone.
    const DescriptorRow serviceList{"service_list_descriptor", 65, -1, kDvb};
    const LoopEl* loops[] = {
        serviceLoop(Set().m_tableTemplates[3]->m_body),  // service_description_table
        serviceLoop(FindVariant(Set(), serviceList)->m_body),
    };
    // The lambda gives nullptr when no loop matches, so each result is asserted before its
    // presentation is read.
    for (const LoopEl* loop : loops) {
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->m_entryPresentation.kind, kPresentationServiceName);
        // Under printf rules this format pads to four hexadecimal digits, so a service_id of 18
        // reads 0x0012.
        EXPECT_EQ(N(loop->m_entryPresentation.valueFormat), "0x%04X");
    }
}

// ---- descriptor families that reuse tags ---------------------------------------------------------

struct ScopedFamily {
    // Used twice: it finds the table by its m_refName, and it must be the one name in the
    // m_mayOccurIn list of each descriptor of the family.
    const char* refName;
    // The range from firstTag to lastTag includes both ends.
    std::int32_t firstTag;
    std::int32_t lastTag;
    std::set<std::int32_t> gaps;  // tags of the range the family does not define
};

// Proves the scoping in both directions: each family member is bound to its one table, and each
// descriptor outside the families is bound to none. By range and gaps the families have 23, 14, 3
// and 6 members.
TEST_F(DvbSiDocumentTest, ReusedTagsAreScopedToTheirTables)
{
    const ScopedFamily families[] = {
        {"AIT", 0, 23, {7}},
        {"INT", 6, 20, {11}},
        {"RNT", 64, 66, {}},
        {"MIP", 0, 5, {}},
    };
    // Maps each ref_name to its table's m_number, which is also the bit that stands for the table
    // in a descriptor's m_tableSet.
    std::map<std::string, std::int32_t> numbers;
    for (const auto& table : Set().m_tableTemplates) {
        // Tables without a ref_name are left out, since several empty names would collide in the
        // map. For the others, emplace reports false in its second member when the name is already
        // taken.
        if (!table->m_refName.empty()) {
            EXPECT_TRUE(numbers.emplace(N(table->m_refName), table->m_number).second) << "ref_name twice";
        }
    }
    // Remembers the variants matched below by address, so that the last loop can tell them from
    // the unrestricted ones.
    std::set<const DescriptorTemplate*> scoped;
    for (const ScopedFamily& family : families) {
        SCOPED_TRACE(family.refName);
        ASSERT_EQ(numbers.count(family.refName), 1u);
        const std::int32_t number = numbers.at(family.refName);
        for (std::int32_t tag = family.firstTag; tag <= family.lastTag; ++tag) {
            if (family.gaps.count(tag) != 0) {
                continue;
            }
            // The entry may mix families: tag 6 holds an AIT variant and an INT variant. Finding
            // the entry is thus not enough, and the search below picks the variant by its table.
            const DescriptorEntry* entry = FindEntry(Set(), kDvb, tag, -1);
            ASSERT_NE(entry, nullptr) << "tag " << tag;
            const auto found = std::find_if(entry->variants.begin(), entry->variants.end(), [&](const auto& v) {
                // The list must equal a vector with this single name, so a variant that also
                // allows a second table does not match.
                return !v->m_anyTable && v->m_mayOccurIn == std::vector<std::u16string>{DvbSiTest::W(family.refName)};
            });
            // Keeps the end iterator from being dereferenced on the next line.
            ASSERT_NE(found, entry->variants.end()) << "tag " << tag;
            const DescriptorTemplate& variant = **found;
            scoped.insert(&variant);
            // Only its own table's bit is set.
            ASSERT_EQ(variant.m_tableSet.size(), Set().m_tableTemplates.size());
            for (std::size_t bit = 0; bit < variant.m_tableSet.size(); ++bit) {
                // Expects true for the family's own table and false for each other bit, so both a
                // missing permission and an extra one fail.
                EXPECT_EQ(variant.m_tableSet[bit], static_cast<std::int32_t>(bit) == number)
                    << "tag " << tag << " bit " << bit;
            }
        }
    }
    // Everything else may occur in any table.
    for (const auto& [key, entry] : Set().m_descriptors) {
        // Takes in both standards and the extended tags too. A descriptor newly restricted to a
        // table fails here until its family is added to the list above.
        for (const auto& variant : entry->variants) {
            if (scoped.count(variant.get()) == 0) {
                EXPECT_TRUE(variant->m_anyTable) << N(variant->m_name);
            }
        }
    }
}

TEST_F(DvbSiDocumentTest, SharedTagsKeepTheOrdinaryDescriptorForOtherTables)
{
    // Tag 64 is the network name everywhere but in the RNT; tag 2 in the AIT is the transport
    // protocol descriptor, in the MIP the transmit power function, and nothing of DVB elsewhere.
    const DescriptorEntry* tag64 = FindEntry(Set(), kDvb, 64, -1);
    ASSERT_NE(tag64, nullptr);
    // Fixes the number of variants before elements 0 and 1 are read.
    ASSERT_EQ(tag64->variants.size(), 2u);
    // The order is that of the document: the unrestricted descriptor comes first and the one bound
    // to the RNT second.
    EXPECT_EQ(N(tag64->variants[0]->m_name), "network_name_descriptor");
    EXPECT_TRUE(tag64->variants[0]->m_anyTable);
    EXPECT_EQ(N(tag64->variants[1]->m_name), "rar_over_dvb_stream_descriptor");

    const DescriptorEntry* tag2 = FindEntry(Set(), kDvb, 2, -1);
    ASSERT_NE(tag2, nullptr);
    std::vector<std::string> names;
    for (const auto& variant : tag2->variants) {
        names.push_back(N(variant->m_name));
        // Since no variant of tag 2 is open to any table, a table outside the two families gets no
        // match from this entry.
        EXPECT_FALSE(variant->m_anyTable) << names.back();
    }
    // The order matters, AIT before MIP. The parentheses around the vector keep the commas in its
    // braces from splitting the macro's arguments.
    EXPECT_EQ(names, (std::vector<std::string>{"transport_protocol_descriptor", "transmit_power_function"}));
}

// ---- copies --------------------------------------------------------------------------------------

TEST_F(DvbSiDocumentTest, DeepCopyKeepsTheWholeInventory)
{
    // Constructed empty and then assigned, so that copy assignment is exercised; an initializer in
    // the declaration would call the copy constructor instead.
    TemplateSet copy;
    copy = Set();
    EXPECT_EQ(copy.m_tableTemplates.size(), Set().m_tableTemplates.size());
    EXPECT_EQ(copy.m_descriptors.size(), Set().m_descriptors.size());
    EXPECT_EQ(copy.m_macros.size(), Set().m_macros.size());
    EXPECT_EQ(copy.m_valueMappings.size(), Set().m_valueMappings.size());
    ASSERT_NE(copy.m_tableTreeRoot, nullptr);
    // Compares the whole depth of both trees. A copy that kept the root's children but lost a
    // level below them would differ here.
    EXPECT_EQ(CountNodes(*copy.m_tableTreeRoot), CountNodes(*Set().m_tableTreeRoot));
    EXPECT_EQ(copy.m_treeKeyIndex.size(), Set().m_treeKeyIndex.size());
}

}  // namespace

}  // namespace DvbSiDocumentTestLocal
