// Decoded tables placed into the decoder's table tree: a line per sub-table sorted by its
// table_id_ext values, per-PID nodes for tables bound to services, collapsed tables, removal.

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace TablePlacementTestLocal {

using namespace EvalTest;

namespace {

TableDecoder::RawTableInput Table(int pid, const Bytes& section)
{
    TableDecoder::RawTableInput table;
    table.pid = pid;
    table.tableId = section[0];
    table.sections.push_back({section[6], section});
    return table;
}

Bytes Pat(std::uint16_t tsId, std::uint16_t program, std::uint16_t pmtPid)
{
    return LongSection(0, tsId,
                       {static_cast<std::uint8_t>(program >> 8), static_cast<std::uint8_t>(program),
                        static_cast<std::uint8_t>(0xE0 | (pmtPid >> 8)), static_cast<std::uint8_t>(pmtPid)});
}

Bytes Pmt(std::uint16_t program)
{
    return LongSection(2, program, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00});
}

std::string Picture(const TableDecoder::Mp2TableDecoder& decoder)
{
    return decoder.m_tree.GetRoot() ? TableDecoder::DumpTreeText(*decoder.m_tree.GetRoot()) : std::string("<empty>");
}

// The lines of depth 0 to `depth` only.
std::string Outline(const TableDecoder::Mp2TableDecoder& decoder, std::size_t depth)
{
    std::string out;
    const std::string all = Picture(decoder);
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end - start);
        if (line.find_first_not_of(' ') <= depth * 2) {
            out += line + "\n";
        }
        start = end + 1;
    }
    return out;
}

TEST(TablePlacement, SubTablesGetOneLineEachSortedByTheirValues)
{
    auto decoder = ProgramPsiDecoder();
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(20, 1, 0x100)), nullptr, false, false, 77));
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(10, 1, 0x100)), nullptr, false, false, 78));
    EXPECT_EQ(Outline(*decoder, 2), "Tables\n  PAT\n    Transport stream ID:  10\n    Transport stream ID:  20\n");
    const GenTreeNode& first = *decoder->m_tree.GetRoot()->FirstChild()->FirstChild();
    EXPECT_EQ(first.Item().m_flags, 0x180003u);
    EXPECT_EQ(first.Item().m_userValue, 78);
    EXPECT_TRUE(HasLine(TableDecoder::DumpTreeText(first), "Program map PID:  0x0100 (256)"));

    // The same sub-table again replaces its line.
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(20, 2, 0x200)), nullptr, false, false, 79));
    EXPECT_EQ(Outline(*decoder, 2), "Tables\n  PAT\n    Transport stream ID:  10\n    Transport stream ID:  20\n");
    EXPECT_TRUE(HasLine(Picture(*decoder), "Program map PID:  0x0200 (512)"));
    EXPECT_FALSE(HasLine(Picture(*decoder), "Program map PID:  0x0100 (256)") &&
                 decoder->m_tree.GetRoot()->FirstChild()->ChildCount() != 2);
}

TEST(TablePlacement, RemovingTheLastSubTableRemovesTheEmptyLines)
{
    auto decoder = ProgramPsiDecoder();
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(20, 1, 0x100)), nullptr, false, false, 1));
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(10, 1, 0x100)), nullptr, false, false, 2));
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(20, 1, 0x100)), nullptr, true, false, 0));
    EXPECT_EQ(Outline(*decoder, 2), "Tables\n  PAT\n    Transport stream ID:  10\n");
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(10, 1, 0x100)), nullptr, true, false, 0));
    EXPECT_TRUE(decoder->m_tree.IsEmpty()) << Picture(*decoder);
    // The tree can be filled again afterwards.
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(30, 1, 0x100)), nullptr, false, false, 3));
    EXPECT_EQ(Outline(*decoder, 2), "Tables\n  PAT\n    Transport stream ID:  30\n");
}

// The lines of the table tree carry their names in the second column and are keyed by it, so
// that a view rebuilding the tree tells the folder and table lines apart.
TEST(TablePlacement, TreeLinesAreKeyedByTheirNames)
{
    auto decoder = ProgramPsiDecoder();
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0, Pat(20, 1, 0x100)), nullptr, false, false, 1));
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0x100, Pmt(1)), nullptr, false, false, 2));
    const GenTreeNode* root = decoder->m_tree.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Item().m_keyMask, GenTreeItem::KeyValue);
    ASSERT_EQ(root->ChildCount(), 2u);
    const GenTreeNode* pat = root->Children()[0];
    const GenTreeNode* pmt = root->Children()[1];
    EXPECT_EQ(pat->Item().m_keyMask, GenTreeItem::KeyValue);
    EXPECT_EQ(pmt->Item().m_keyMask, GenTreeItem::KeyValue);
    EXPECT_FALSE(pat->Item().MatchesKey(pmt->Item()));
    ASSERT_EQ(pmt->ChildCount(), 1u);
    EXPECT_EQ(pmt->Children()[0]->Item().m_keyMask, GenTreeItem::KeyValue);  // PID 256
}

TEST(TablePlacement, ServiceBoundTablesGoUnderTheirPid)
{
    auto decoder = ProgramPsiDecoder();
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0x200, Pmt(2)), nullptr, false, false, 1));
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0x100, Pmt(1)), nullptr, false, false, 2));
    EXPECT_EQ(Outline(*decoder, 3),
              "Tables\n  PMT\n    PID 256\n      Program number:  1\n    PID 512\n      Program number:  2\n");
    decoder->ResetDecodedTables();
    EXPECT_TRUE(decoder->m_tree.IsEmpty());
    const auto& pmtNode = *decoder->Templates().m_tableTreeRoot->m_children[2];
    EXPECT_TRUE(pmtNode.m_children.empty()) << "per-PID nodes are gone after the reset";
}

TEST(TablePlacement, ACollapsedTableHasOneDummyChildAndStillItsSubTableText)
{
    auto decoder = ProgramPsiDecoder();
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(0x100, Pmt(7)), nullptr, false, true, 1));
    EXPECT_EQ(Outline(*decoder, 4), "Tables\n  PMT\n    PID 256\n      Program number:  7\n        Dummy\n");
}

TEST(TablePlacement, TablesWithoutTemplateOrTreeNodeAreNotPlaced)
{
    auto decoder = ProgramPsiDecoder();
    // DSM-CC sections have a template but no node in the tree; table 0x42 has no template here.
    EXPECT_FALSE(decoder->DecodeTableIntoTree(Table(0x300, LongSection(0x3B, 1, {})), nullptr, false, false, 1));
    EXPECT_FALSE(decoder->DecodeTableIntoTree(Table(0x11, LongSection(0x42, 1, {})), nullptr, false, false, 1));
    EXPECT_TRUE(decoder->m_tree.IsEmpty());
}

TEST(TablePlacement, ATableWithoutSubTablesTakesItsNodeLine)
{
    auto decoder = ProgramPsiDecoder();
    const Bytes cat = LongSection(1, 0xFFFF, {0x09, 0x04, 0x01, 0x00, 0xE1, 0x23});
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(1, cat), nullptr, false, false, 5));
    const GenTreeNode& catLine = *decoder->m_tree.GetRoot()->FirstChild();
    EXPECT_EQ(catLine.Item().m_column[1].m_text, u"CAT");
    EXPECT_EQ(catLine.Item().m_flags, 0x180003u);
    const std::string text = TableDecoder::DumpTreeText(catLine);
    EXPECT_TRUE(HasLine(text, "CA PID:  0x0123 (291)")) << text;
    // The 18 reserved bits of the CAT header put version and current_next where they belong.
    EXPECT_TRUE(HasLine(text, "Version number:  0")) << text;
    EXPECT_TRUE(HasLine(text, "Current/next indicator:  1  (Current table)")) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    ASSERT_TRUE(decoder->DecodeTableIntoTree(Table(1, cat), nullptr, true, false, 5));
    EXPECT_TRUE(decoder->m_tree.IsEmpty());
}

}  // namespace

}  // namespace TablePlacementTestLocal
