// The table processor with the template engine's table_id_ext probe and section PID lists.
#include "SectionTestSupport.h"

#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TemplateProbeTestLocal {

using namespace TsTest;

TEST(TemplateProbe, TheTemplateDecodersLayoutsKeyTheTables)
{
    // As many of the program's built-in documents as this build carries, in their order.
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    const TableDecoder::TemplateSources sources = TableDecoder::TemplateSources::ProgramPresent();
    if (sources.builtIn.empty()) {
        GTEST_SKIP() << "no built-in template document in this build";
    }
    // The templates are loaded before the probe is bound and the first section is fed, so that
    // section is already keyed by their layouts.
    decoder->LoadTemplates(sources);
    DecoderTableIdExtProbe probe(*decoder);
    TableRig rig;
    rig.Tables().SetTableIdExtProbe(&probe);
    SectionFields eit;
    eit.tableId = 0x4E;
    eit.ext = 0x0101;
    eit.body = {0x00, 0x22, 0x00, 0x33, 0x00, 0x4E};
    rig.FeedSections(0x12, MakeSection(eit));
    // The same section is probed directly and the answer used as the lookup key. The test thus
    // follows whatever number of values the loaded layout gives, with -1 for a part that is
    // absent, and pins just the first one to the table_id_extension.
    std::int32_t values[3] = {-1, -1, -1};
    const std::vector<std::uint8_t> bytes = MakeSection(eit);
    ASSERT_TRUE(probe.ProbeTableIdExt(bytes.data(), bytes.size(), 0, values));
    EXPECT_NE(rig.Find(0x12, 0x4E, values[0], values[1], values[2]), nullptr);
    EXPECT_EQ(values[0], 0x0101);
    // The PAT keeps its fixed key whatever the probe says.
    rig.FeedSections(0, MakePat(5, {{1, 0x100}}));
    EXPECT_NE(rig.Find(0, 0, 0), nullptr);
}

TEST(TemplateProbe, TheTableKeysAloneKeyTheTablesAsTheWholeSetDoes)
{
    const TableDecoder::TemplateSources sources = TableDecoder::TemplateSources::ProgramPresent();
    if (sources.builtIn.empty()) {
        GTEST_SKIP() << "no built-in template document in this build";
    }
    TableDecoder::Mp2TableDecoder whole;
    whole.LoadTemplates(sources);
    TableDecoder::Mp2TableDecoder keys;
    keys.LoadTableKeys(sources);
    // The keys-only set skipped the descriptors; the whole one has them.
    EXPECT_FALSE(whole.Templates().m_descriptors.empty());
    // Proves that LoadTableKeys really took the shorter path; two complete loads would make the
    // comparisons below pass without testing it.
    EXPECT_TRUE(keys.Templates().m_descriptors.empty());

    const auto& wholeLayouts = whole.Templates().m_tableIdExtLayouts;
    const auto& keyLayouts = keys.Templates().m_tableIdExtLayouts;
    ASSERT_FALSE(wholeLayouts.empty());
    // The sizes must agree before the loop uses one index for both lists, and the check above
    // keeps the loop from passing on nothing.
    ASSERT_EQ(keyLayouts.size(), wholeLayouts.size());
    for (std::size_t i = 0; i < wholeLayouts.size(); ++i) {
        const auto& a = wholeLayouts[i];
        const auto& b = keyLayouts[i];
        EXPECT_TRUE(a.name == b.name && a.standard == b.standard && a.sectionSyntax == b.sectionSyntax &&
                    a.custom == b.custom && a.tableIds == b.tableIds && a.pieceCount == b.pieceCount &&
                    std::equal(a.pieces, a.pieces + 3, b.pieces))
            << "layout " << i;
    }
    const auto& wholeLists = whole.Templates().m_sectionPidLists;
    const auto& keyLists = keys.Templates().m_sectionPidLists;
    ASSERT_FALSE(wholeLists.empty());
    ASSERT_EQ(keyLists.size(), wholeLists.size());
    for (const auto& [standard, list] : wholeLists) {
        // This has to stop the test when a standard is missing, because at() on the next line
        // would throw.
        ASSERT_EQ(keyLists.count(standard), 1u) << standard;
        EXPECT_EQ(keyLists.at(standard).pids, list.pids) << standard;
    }
    // Every table_id of every analysis standard probes to the same values, with and without
    // section syntax.
    std::vector<std::uint8_t> section(32);
    for (std::size_t i = 0; i < section.size(); ++i) {
        // The factor 0x11 is odd, so the 32 bytes all differ. Two probes reading from different
        // offsets would therefore give different values.
        section[i] = static_cast<std::uint8_t>(0x11 * i + 3);
    }
    int keyed = 0;
    for (int standard = 0; standard < 4; ++standard) {
        for (int tableId = 0; tableId < 256; ++tableId) {
            for (const std::uint8_t syntax : {std::uint8_t(0x80), std::uint8_t(0x00)}) {
                section[0] = static_cast<std::uint8_t>(tableId);
                // 0x80 is the section_syntax_indicator, and 0x30 sets the reserved bits while
                // leaving the upper length bits zero.
                section[1] = static_cast<std::uint8_t>(syntax | 0x30);
                // Both arrays start with the same 7, so they still compare equal where a probe
                // declines and leaves them untouched.
                std::int32_t a[3] = {7, 7, 7};
                std::int32_t b[3] = {7, 7, 7};
                const bool wholeOk = whole.ProbeTableIdExt(section.data(), section.size(), standard, a);
                const bool keysOk = keys.ProbeTableIdExt(section.data(), section.size(), standard, b);
                ASSERT_EQ(wholeOk, keysOk) << standard << " " << tableId;
                ASSERT_TRUE(std::equal(a, a + 3, b)) << standard << " " << tableId;
                // The success flag is needed as well, because after a refusal a[1] may still hold
                // the initial 7, which is not -1 either.
                keyed += (wholeOk && a[1] != -1) ? 1 : 0;
            }
        }
    }
    // Some tables are keyed by more than the table_id_extension (the layouts are in use).
    EXPECT_GT(keyed, 0);
}

TEST(TemplateProbe, SectionPidListsReplaceTheBuiltInOnes)
{
    std::map<std::int32_t, TableDecoder::SectionPidList> lists;
    lists[TemplateStandard::kMpeg].pids = {{0, u"PAT"}, {1, u"CAT"}};
    // 0x777 is a PID of this test's own, so finding it shows that the given lists are in use.
    lists[TemplateStandard::kDvb].pids = {{0x11, u"SDT"}, {0x777, u"custom"}};
    TableRig rig;
    rig.Tables().SetSectionPidLists(ToSectionPidLists(lists));
    // The lists are set first and the processor is then reset, so the followed PIDs read below are
    // those it starts with under the new lists.
    rig.Tables().Reset();
    std::vector<int> followed;
    for (const FollowedPid& f : rig.Tables().GetFollowedPids()) {
        followed.push_back(f.pid);
    }
    // The comparison is exact: a PID left over from the built-in lists, such as 0x12 for the EIT,
    // would fail it.
    EXPECT_EQ(followed, (std::vector<int>{0, 1, 0x11, 0x777}));
}

TEST(TemplateProbe, TheBoundProbeGivesTheKeysOfEveryTableButThePat)
{
    // Three values from a layout of its own: table_id_extension and bytes 8-9 and 10-11.
    class ThreeValueProbe final : public ITableIdExtProbe {
    public:
        // Notes the standard of each call before the length check, so refused calls are recorded
        // too. Sections under 12 bytes are declined because the last value is read from b[11].
        bool ProbeTableIdExt(const std::uint8_t* b, std::size_t count, std::int32_t standard,
                             std::int32_t values[3]) const override
        {
            standards.push_back(standard);
            if (count < 12) {
                return false;
            }
            values[0] = (b[3] << 8) | b[4];
            values[1] = (b[8] << 8) | b[9];
            values[2] = (b[10] << 8) | b[11];
            return true;
        }
        // Mutable because the interface's probe method is const.
        mutable std::vector<std::int32_t> standards;
    };
    ThreeValueProbe probe;
    TableRig rig(3);
    rig.Tables().SetTableIdExtProbe(&probe);
    SectionFields eit;
    eit.tableId = 0x4E;
    eit.ext = 0x0101;
    eit.body = {0x00, 0x22, 0x00, 0x33, 0x00, 0x4E};
    rig.FeedSections(0x12, MakeSection(eit));
    // The long section header takes eight bytes, so bytes 8-9 and 10-11 are the first four body
    // bytes: 0x0022 and 0x0033.
    EXPECT_NE(rig.Find(0x12, 0x4E, 0x0101, 0x22, 0x33), nullptr);
    rig.FeedSections(0, MakePat(5, {{1, 0x100}}));
    EXPECT_NE(rig.Find(0, 0, 0), nullptr);
    // One entry proves two things: the rig passes its own standard, 3, to the probe, and the PAT
    // was stored without the probe being asked.
    EXPECT_EQ(probe.standards, (std::vector<std::int32_t>{3}));
}

}  // namespace TemplateProbeTestLocal
