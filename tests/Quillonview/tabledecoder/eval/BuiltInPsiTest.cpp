// The program's built-in MPEG-2 PSI document: what it defines, its default presentation, and one
// minimal valid instance of every descriptor it knows, each of which must decode cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace BuiltInPsiTestLocal {

using namespace EvalTest;
using TemplateTest::N;

namespace {

// Shares one decoder among the tests of the suite, so the built-in document is loaded once per
// suite run. Tests reach it through Decoder() and Set(), and whatever one of them changed in it
// would be seen by those that run later.
class BuiltInPsi : public testing::Test {
protected:
    // release() hands ownership to the raw static pointer, so TearDownTestSuite must delete it.
    // Decoder() and Set() dereference that pointer unchecked and are valid only between these two
    // calls.
    static void SetUpTestSuite() { s_decoder = ProgramPsiDecoder().release(); }
    static void TearDownTestSuite()
    {
        delete s_decoder;
        // Clearing the pointer keeps a deleted decoder from being reachable before the next
        // set-up, for example when the tests are run repeatedly in one process.
        s_decoder = nullptr;
    }
    static TableDecoder::Mp2TableDecoder& Decoder() { return *s_decoder; }
    static const TableDecoder::TemplateSet& Set() { return s_decoder->Templates(); }

    static inline TableDecoder::Mp2TableDecoder* s_decoder = nullptr;
};

TEST_F(BuiltInPsi, HoldsTheFourTables)
{
    // Pairs of name and table_id in the order the set stores its templates; the loop compares by
    // index, so order matters as well as content. 59 is 0x3B written in decimal.
    const std::vector<std::pair<std::string, int>> expected = {{"program_association_table", 0},
                                                               {"conditional_access_table", 1},
                                                               {"program_map_table", 2},
                                                               {"DSMCC_section_0x3B", 59}};
    // This must be an ASSERT: the loop indexes m_tableTemplates up to expected.size(), and a
    // shorter list would be read out of bounds.
    ASSERT_EQ(Set().m_tableTemplates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& table = *Set().m_tableTemplates[i];
        EXPECT_EQ(N(table.m_name), expected[i].first);
        EXPECT_EQ(table.m_standard, 0);
        ASSERT_EQ(table.m_tableIds.size(), 1u);
        EXPECT_EQ(table.m_tableIds[0]->tableId, expected[i].second);
        // Compares addresses, so the lookup by table_id has to return the very template held in
        // the set, not an equal one.
        EXPECT_EQ(Decoder().FindTableTemplate(expected[i].second, false), &table);
    }
    // Every table keeps its table_id_extension at the standard place: no layout is stored.
    EXPECT_TRUE(Set().m_tableIdExtLayouts.empty());
}

TEST_F(BuiltInPsi, HoldsEveryDescriptorMacroAndMapping)
{
    std::size_t variants = 0;
    // Holds one (tag, extension) pair per variant, with -1 for no extension. Being a multiset, it
    // makes a count of 1 prove both that the descriptor exists and that it has a single variant.
    std::multiset<std::pair<int, int>> keys;
    for (const auto& [key, entry] : Set().m_descriptors) {
        variants += entry->variants.size();
        for (std::size_t i = 0; i < entry->variants.size(); ++i) {
            keys.insert({entry->tag, entry->tagExt});
        }
    }
    // The total closes the list: tags 2 to 56 without 22 make 54, and the four keys checked singly
    // make 58, so no further descriptor can be present unnoticed.
    EXPECT_EQ(variants, 58u);
    // Tags -1 and -2 are no real tag values but the fallback templates, for unknown tags and for
    // user-defined tags.
    EXPECT_EQ(keys.count({-1, -1}), 1u);
    EXPECT_EQ(keys.count({-2, -1}), 1u);
    EXPECT_EQ(keys.count({63, -1}), 1u);
    EXPECT_EQ(keys.count({63, 8}), 1u);
    for (int tag = 2; tag <= 56; ++tag) {
        // Tag 22 is the one gap in the range and must stay without a template.
        EXPECT_EQ(keys.count({tag, -1}), (tag == 22) ? 0u : 1u) << "tag " << tag;
    }
    EXPECT_EQ(Set().m_macros.size(), 16u);
    EXPECT_EQ(Set().m_valueMappings.size(), 48u);
}

TEST_F(BuiltInPsi, HasTheDefaultPresentationOfTheProgram)
{
    const auto& f = Set().m_formats;
    EXPECT_EQ(f.prefix.colour, 0x929290u);
    EXPECT_TRUE(f.prefix.bold);
    EXPECT_EQ(f.value.colour, 0xA06000u);
    EXPECT_TRUE(f.value.bold);
    EXPECT_FALSE(f.stat.bold);
    EXPECT_EQ(f.loopHeader.colour, 0x309020u);
    EXPECT_EQ(f.loopEmpty.colour, 0x70D0u);
    EXPECT_EQ(f.multStringStructEmpty.colour, 0x70D0u);
    EXPECT_EQ(N(Set().m_prefixValSep), ":  ");
}

TEST_F(BuiltInPsi, NamesThePidsOfPatAndCatAndBuildsTheTableTree)
{
    const auto found = Set().m_sectionPidLists.find(0);
    // The iterator is dereferenced next, so a missing list has to end the test here; the size
    // check after it guards the two indexed accesses in the same way.
    ASSERT_NE(found, Set().m_sectionPidLists.end());
    ASSERT_EQ(found->second.pids.size(), 2u);
    EXPECT_EQ(found->second.pids[0].pid, 0);
    EXPECT_EQ(N(found->second.pids[0].comment), "Carries PAT");
    EXPECT_EQ(found->second.pids[1].pid, 1);
    EXPECT_EQ(N(found->second.pids[1].comment), "Carries CAT");

    ASSERT_TRUE(Set().m_tableTreeRoot);
    EXPECT_EQ(N(Set().m_tableTreeRoot->m_name), "Tables");
    std::vector<int> ids;
    for (const auto& child : Set().m_tableTreeRoot->m_children) {
        ids.push_back(child->m_tableId);
    }
    // The tree lists PAT, CAT and PMT in this order. Table 59 has a template but no node under the
    // root, which is why three children are expected here against four templates above.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Set().m_treeKeyIndex.size(), 3u);
}

// One row of the decoding test: the payload goes in without its two header bytes, which the test
// adds, and longName must equal the first line of the decoded text exactly.
struct Instance {
    int tag;
    Bytes payload;  // after tag and length
    const char* longName;
};

const std::vector<Instance>& Instances()
{
    // Lengths inside a payload must agree with the bytes after them: in the row for tag 20 the
    // 0x08 is followed by eight bytes. Tag 0x39 has no template of its own and reaches the
    // fallback -1, while 0x80 reaches -2. Tag 63 appears twice because its first payload byte is
    // the extension: 0x08 selects the template for 63/8, and 0x05 falls back to plain 63.
    static const std::vector<Instance> instances = {
        {0x39, {0xAA}, "Unknown descriptor"},
        {0x80, {0x01}, "User-defined descriptor"},
        {2, {0x18, 0x48, 0x5F}, "Video stream descriptor"},
        {3, {0x48}, "Audio stream descriptor"},
        {4, {0xFF, 0xC1, 0xC2, 0xC3}, "Hierarchy descriptor"},
        {5, {'H', 'E', 'V', 'C'}, "Registration descriptor"},
        {6, {0x02}, "Data stream alignment descriptor"},
        {7, {0x01, 0x02, 0x03, 0x04}, "Target background grid descriptor"},
        {8, {0x01, 0x02, 0x03, 0x04}, "Video window descriptor"},
        {9, {0x01, 0x00, 0xE1, 0x00}, "Conditional access descriptor"},
        {10, {'e', 'n', 'g', 0x00}, "ISO 639 language descriptor"},
        {11, {0x81, 0x3F}, "System clock descriptor"},
        {12, {0x80, 0x10, 0x80, 0x20}, "Multiplex buffer utilization descriptor"},
        {13, {0x00, 0x00, 0x00, 0x01}, "Copyright descriptor"},
        {14, {0xC0, 0x01, 0x00}, "Maximum bitrate descriptor"},
        {15, {0x00, 0x00, 0x00, 0x02}, "Private data indicator descriptor"},
        {16, {0xC0, 0x00, 0x10, 0xC0, 0x00, 0x20}, "Smoothing buffer descriptor"},
        {17, {0xFF}, "STD descriptor"},
        {18, {0x80, 0x0F}, "IBP descriptor"},
        {19, {0x00, 0x00, 0x00, 0x01, 0x00}, "Carousel identifier descriptor"},
        {20, {0x00, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 1, 0, 0, 0, 2}, "Association tag descriptor"},
        {21, {0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02}, "Deferred association tags descriptor"},
        {23, {0x81, 0xFE, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0, 1, 0, 1}, "NPT reference descriptor"},
        {24, {0xFF, 0xFE, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 2}, "NPT endpoint descriptor"},
        {25, {0x00, 0xFF}, "Stream mode descriptor"},
        {26, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 5}, "Stream event descriptor"},
        {27, {0x01}, "MPEG-4 video descriptor"},
        {28, {0x29}, "MPEG-4 audio descriptor"},
        {29, {0x10, 0x01}, "IOD descriptor"},
        {30, {0x00, 0x01}, "SL descriptor"},
        {31, {0x00, 0x01, 0x02}, "FMC descriptor"},
        {32, {0x00, 0x03}, "External ES ID descriptor"},
        {33, {0x11}, "MuxCode descriptor"},
        {34, {0x01, 0x00, 0x10, 0x00}, "FlexMux buffer size descriptor"},
        {35, {0x00, 0x10, 0x00, 0x00, 0x00, 0x20}, "Multiplex buffer descriptor"},
        {36, {0x00, 0x10, 0x07}, "Content labeling descriptor"},
        {37, {0x00, 0x10, 0x10, 0x01, 0x7F}, "Metadata pointer descriptor"},
        {38, {0x00, 0x10, 0x10, 0x01, 0x0F}, "Metadata descriptor"},
        {39, {0xC0, 0x00, 0x01, 0xC0, 0x00, 0x02, 0xC0, 0x00, 0x03}, "Metadata STD descriptor"},
        {40, {0x64, 0x00, 0x28, 0x3F}, "AVC video descriptor"},
        {41, {0x01}, "IPMP descriptor"},
        {42, {0x7E, 0x1F}, "AVC timing and HRD descriptor"},
        {43, {0x01, 0x02, 0x00}, "MPEG-2 AAC audio descriptor"},
        {44, {0x00, 0x01, 0x00, 0x01, 0x5F, 0x90, 0x08, 0x08}, "FlexMux timing descriptor"},
        {45, {0x01, 0x00, 0x00}, "MPEG-4 text descriptor"},
        {46, {0x71, 0x2C}, "MPEG-4 audio extension descriptor"},
        {47, {0x1B}, "Auxiliary video stream descriptor"},
        {48, {0x07, 0x80, 0x04, 0x38, 0x19, 0x00, 0x10, 0x00, 0x20, 0x00, 0x1F, 0x12, 0x06}, "SVC extension descriptor"},
        {49, {0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01, 0x06}, "MVC extension descriptor"},
        {50, {0x00, 0x01, 0, 0, 7, 0x80, 0, 0, 4, 0x38, 0, 1, 0, 0, 0, 2, 0, 0, 0x03, 0xE9, 0x75, 0x30, 0x03, 0x3F},
         "J2K video descriptor"},
        {51, {0x76, 0x00, 0x00}, "MVC operation point descriptor"},
        {52, {0x83}, "MPEG-2 stereoscopic video format descriptor"},
        {53, {0xFA}, "Stereoscopic program info descriptor"},
        {54, {0xFF, 0xFF}, "Stereoscopic video info descriptor"},
        {55, {0x01}, "Transport profile descriptor"},
        {56, {0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D, 0x03}, "HEVC video descriptor"},
        {63, {0x05, 0x00}, "Extension descriptor"},
        {63, {0x08, 0x0B, 0xFF, 0xC6}, "MPEG-H 3D audio descriptor"},
    };
    return instances;
}

TEST_F(BuiltInPsi, EveryDescriptorDecodesAMinimalInstanceCleanly)
{
    // The same number as the variants counted in HoldsEveryDescriptorMacroAndMapping, so a
    // descriptor added to the document needs a row here and a new total in both tests.
    ASSERT_EQ(Instances().size(), 58u);
    for (const Instance& instance : Instances()) {
        SCOPED_TRACE(instance.longName);
        // The length is a single byte, so a payload may hold at most 255 bytes. For tag 3 with
        // payload 0x48 the decoder gets 03 01 48.
        Bytes bytes = {static_cast<std::uint8_t>(instance.tag), static_cast<std::uint8_t>(instance.payload.size())};
        bytes.insert(bytes.end(), instance.payload.begin(), instance.payload.end());
        const std::string text = DecodeDescriptors(Decoder(), bytes);
        // The heading is the text up to the first line break; if there is none, find returns npos
        // and substr yields the whole text.
        EXPECT_EQ(text.substr(0, text.find('\n')), instance.longName) << text;
        // A descriptor that does not fit its template does not throw out of the decoding but
        // leaves an error line in the text, so failures have to be searched for there.
        EXPECT_EQ(text.find("Wrong size"), std::string::npos) << text;
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
        // The search is case-sensitive: it catches a lower-case "unknown" in a decoded value, yet
        // lets the heading "Unknown descriptor" of the first row pass.
        EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
    }
}

TEST_F(BuiltInPsi, IsoLanguageDescriptorShowsEveryLanguage)
{
    // Length 8 holds two entries of four bytes, three letters and an audio type. The line for type
    // 0x03 can come only from the second entry, so it shows that the loop went round again.
    const std::string text =
        DecodeDescriptors(Decoder(), {0x0A, 0x08, 'f', 'r', 'a', 0x00, 'q', 'a', 'd', 0x03});
    EXPECT_TRUE(HasLine(text, "Language:  fra (French)")) << text;
    EXPECT_TRUE(HasLine(text, "Audio type:  0x00  (Undefined)")) << text;
    EXPECT_TRUE(HasLine(text, "Audio type:  0x03  (Visual impaired commentary)")) << text;
}

TEST_F(BuiltInPsi, CaDescriptorShowsSystemAndPid)
{
    // The PID is the low 13 bits of 0xE123: without the three leading one bits it is 0x0123, or
    // 291. System ID and PID take four of the six payload bytes, and the other two are shown as
    // private data.
    const std::string text = DecodeDescriptors(Decoder(), {0x09, 0x06, 0x0B, 0x00, 0xE1, 0x23, 0xAB, 0xCD});
    EXPECT_TRUE(HasLine(text, "CA system ID:  0x0B00  (Conditional access system)")) << text;
    EXPECT_TRUE(HasLine(text, "CA PID:  0x0123 (291)")) << text;
    EXPECT_TRUE(HasLine(text, "Private data:  0xAB 0xCD")) << text;
}

TEST_F(BuiltInPsi, AShortPmtSectionEndsWithTheTableErrorLine)
{
    // A PMT whose ES loop claims more descriptor bytes than the section holds.
    const Bytes pmt = LongSection(2, 1, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x09, 0x0A, 0x04});
    const std::string text = DecodeTable(Decoder(), {pmt}, 0x100);
    // Fields read before the failure must stay in the output; the error line is added to them and
    // does not replace them.
    EXPECT_TRUE(HasLine(text, "Program number:  0x0001 (1)")) << text;
    EXPECT_TRUE(HasLine(text, "Error in table. Cannot complete decode!")) << text;
}

}  // namespace

}  // namespace BuiltInPsiTestLocal
