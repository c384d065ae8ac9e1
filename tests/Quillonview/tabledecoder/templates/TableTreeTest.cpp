/*
 * Checks the functions that the table tree rests on: packing a node's key, keeping the PID list
 * sorted, and resetting and copying nodes. A node owns its children and points back at its parent
 * without owning it. The reset and copy tests build small trees by hand with AddChild, run one
 * function on the root and then inspect nodes through the raw pointers kept from the build.
 * ResetTableTree frees nodes, so afterwards just the pointers to surviving nodes may be used.
 */
#include "Quillonview/tabledecoder/TableTree.h"

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace TableTreeTestLocal {

using namespace TableDecoder;

// The table_id takes bits 0 to 15, the standard bits 16 to 23 and the group bits 32 to 47, each
// cut to its width. Group 0x12345 becomes 0x2345, standard 0x1FF becomes 0xFF, and group -1 shows
// up as 0xFFFF.
TEST(TableTreeKey, BuiltInAndCustomKeys)
{
    struct Case {
        std::int32_t group, standard, tableId;
        bool custom;
        std::uint64_t key;
    };
    const Case cases[] = {
        {-1, 0, 0, false, 0x0000FFFF00000000ull},
        {-1, 1, 0x42, false, 0x0000FFFF00010042ull},
        {3, 1, 0x42, false, 0x0000000300010042ull},
        {0, 4, 0x1C2, false, 0x00000000000401C2ull},
        {0x12345, 0x1FF, 0x12345, false, 0x0000234500FF2345ull},
        // Custom: bits 31 to 63 set, so the group does not matter.
        {-1, 1, 0x42, true, 0xFFFFFFFF80010042ull},
        {7, 1, 0x42, true, 0xFFFFFFFF80010042ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint64_t>(MakeTableTreeKey(c.group, c.standard, c.tableId, c.custom)), c.key)
            << c.group << "/" << c.standard << "/" << c.tableId << "/" << c.custom;
    }
}

// A second insert for PID 17 replaces the comment instead of adding an entry, so five inserts
// leave four entries.
TEST(SectionPidListTest, AscendingWithoutDuplicates)
{
    SectionPidList list;
    list.Insert(17, u"first");
    list.Insert(16, u"NIT");
    list.Insert(17, u"SDT and BAT");
    list.Insert(8191, u"last");
    list.Insert(0, u"PAT");
    ASSERT_EQ(list.pids.size(), 4u);
    EXPECT_EQ(list.pids[0], (SectionPidList::Entry{0, u"PAT"}));
    EXPECT_EQ(list.pids[1], (SectionPidList::Entry{16, u"NIT"}));
    EXPECT_EQ(list.pids[2], (SectionPidList::Entry{17, u"SDT and BAT"}));
    EXPECT_EQ(list.pids[3], (SectionPidList::Entry{8191, u"last"}));
}

namespace {

// The returned pointer stays good while siblings are added, because a growing vector moves the
// unique_ptrs and not the nodes. It dangles once a reset removes the node.
TableTreeNode* AddChild(TableTreeNode& parent, const char16_t* name, std::int32_t flags = 0)
{
    auto node = std::make_unique<TableTreeNode>();
    node->m_name = name;
    node->m_flags = flags;
    node->m_parent = &parent;
    parent.m_children.push_back(std::move(node));
    return parent.m_children.back().get();
}

}  // namespace

TEST(TableTreeReset, RemovesWhatDecodingAddedAndKeepsTemplateNodes)
{
    TableTreeNode root;
    root.m_flags = TableTreeNode::kFlagSeen;
    TableTreeNode* folder = AddChild(root, u"folder", TableTreeNode::kFlagSeen);
    TableTreeNode* pat = AddChild(*folder, u"PAT", TableTreeNode::kFlagTableId | TableTreeNode::kFlagSeen);
    pat->m_entries.push_back({});
    TableTreeNode* added = AddChild(*pat, u"PID 0x100", TableTreeNode::kFlagAddedWhileDecoding);
    AddChild(*added, u"below added", TableTreeNode::kFlagAddedWhileDecoding);
    AddChild(*folder, u"PMT", TableTreeNode::kFlagTableId);
    AddChild(root, u"added at root", TableTreeNode::kFlagAddedWhileDecoding | TableTreeNode::kFlagSeen);

    // Starts as true so that the check after the call proves that false is written for a root that
    // stays.
    bool deleted = true;
    ResetTableTree(root, deleted);
    EXPECT_FALSE(deleted);
    ASSERT_EQ(root.m_children.size(), 1u);
    ASSERT_EQ(folder->m_children.size(), 2u);
    EXPECT_EQ(folder->m_children[0]->m_name, u"PAT");
    EXPECT_TRUE(pat->m_children.empty());
    EXPECT_TRUE(pat->m_entries.empty());
    EXPECT_EQ(root.m_flags & TableTreeNode::kFlagSeen, 0);
    EXPECT_EQ(pat->m_flags, TableTreeNode::kFlagTableId);

    TableTreeNode lone;
    lone.m_flags = TableTreeNode::kFlagAddedWhileDecoding;
    ResetTableTree(lone, deleted);
    EXPECT_TRUE(deleted);  // the caller's own node is reported, never deleted here
}

TEST(TableTreeCopy, DeepCopyWithOwnNodes)
{
    TableTreeNode root;
    root.m_name = u"Tables";
    // Just has to be non-null, so that the copy can be seen to drop it.
    root.m_line = reinterpret_cast<GenTreeNode*>(&root);
    TableTreeNode* pat = AddChild(root, u"PAT", TableTreeNode::kFlagTableId);
    pat->m_tableId = 0;
    // A key packed for table_id 0 has 0 in its low 16 bits, so finding 42 in the copy shows that
    // the key is copied, not worked out again.
    pat->m_key = 42;
    pat->m_presentation.prefixText = u"Transport stream ID:  ";
    pat->m_entries.push_back({{1, 2, 3}, reinterpret_cast<GenTreeNode*>(pat)});

    auto copy = CopyTableTreeNode(&root, nullptr);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->m_name, u"Tables");
    EXPECT_EQ(copy->m_parent, nullptr);
    EXPECT_EQ(copy->m_line, nullptr);
    ASSERT_EQ(copy->m_children.size(), 1u);
    TableTreeNode& c = *copy->m_children[0];
    EXPECT_NE(&c, pat);
    EXPECT_EQ(c.m_parent, copy.get());
    EXPECT_EQ(c.m_key, 42);
    EXPECT_EQ(c.m_presentation.prefixText, pat->m_presentation.prefixText);
    ASSERT_EQ(c.m_entries.size(), 1u);
    EXPECT_EQ(c.m_entries[0].values[2], 3);
    EXPECT_EQ(c.m_entries[0].line, nullptr);  // lines belong to the source's tree
    EXPECT_EQ(CopyTableTreeNode(nullptr, nullptr), nullptr);
}

}  // namespace TableTreeTestLocal
