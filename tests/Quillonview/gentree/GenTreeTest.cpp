#include "Quillonview/gentree/GenTree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace GenTreeTestLocal {

namespace {

GenTreeItem Line(std::u16string label, std::int32_t keyMask = 1, std::int64_t user = 0)
{
    GenTreeItem item;
    item.m_column[0].m_text = std::move(label);
    item.m_keyMask = keyMask;
    item.m_userValue = user;
    return item;
}

void ExpectOwnedBy(const GenTreeNode& node, const GenTree* tree, const GenTreeNode* parent)
{
    EXPECT_EQ(node.GetTree(), tree);
    EXPECT_EQ(node.GetParent(), parent);
    for (const GenTreeNode* child : node.Children())
        ExpectOwnedBy(*child, tree, &node);
}

TEST(GenTree, StartsEmpty)
{
    const GenTree tree;
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.GetRoot(), nullptr);
    const GenTree copy(tree);
    EXPECT_TRUE(copy.IsEmpty());
}

TEST(GenTree, SetRootReplacesTheWholeTree)
{
    GenTree tree;
    GenTreeNode* first = tree.SetRoot(Line(u"first"));
    first->AddChild(Line(u"child"))->AddChild(Line(u"grandchild"));
    GenTreeNode* second = tree.SetRoot(Line(u"second"));  // the old nodes go; ASan checks
    EXPECT_EQ(tree.GetRoot(), second);
    EXPECT_EQ(second->ChildCount(), 0u);
    EXPECT_EQ(second->GetTree(), &tree);
    EXPECT_EQ(second->GetParent(), nullptr);
    EXPECT_TRUE(second->IsChanged());
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
}

TEST(GenTree, CopyIsDeepAndIndependent)
{
    GenTree source;
    GenTreeNode* root = source.SetRoot(Line(u"root"));
    root->AddChild(Line(u"a"))->AddChild(Line(u"a.1"));
    root->AddChild(Line(u"b"));
    root->Children()[1]->ClearChanged();

    GenTree copy(source);
    ASSERT_NE(copy.GetRoot(), nullptr);
    ExpectOwnedBy(*copy.GetRoot(), &copy, nullptr);
    EXPECT_EQ(copy.GetRoot()->Children()[0]->FirstChild()->Item().m_column[0].m_text, u"a.1");
    EXPECT_FALSE(copy.GetRoot()->Children()[1]->IsChanged());

    copy.GetRoot()->AddChild(Line(u"c"));
    copy.GetRoot()->Item().m_column[0].m_text = u"renamed";
    EXPECT_EQ(source.GetRoot()->ChildCount(), 2u);
    EXPECT_EQ(source.GetRoot()->Item().m_column[0].m_text, u"root");

    GenTree assigned;
    assigned.SetRoot(Line(u"to be replaced"));
    assigned = copy;
    EXPECT_EQ(assigned.GetRoot()->ChildCount(), 3u);
    ExpectOwnedBy(*assigned.GetRoot(), &assigned, nullptr);
}

TEST(GenTree, MovedTreeRepointsItsNodes)
{
    GenTree source;
    source.SetRoot(Line(u"root"))->AddChild(Line(u"a"))->AddChild(Line(u"a.1"));
    const GenTreeNode* root = source.GetRoot();
    GenTree moved(std::move(source));
    EXPECT_EQ(moved.GetRoot(), root);
    ExpectOwnedBy(*moved.GetRoot(), &moved, nullptr);

    GenTree target;
    target.SetRoot(Line(u"old"));
    target = std::move(moved);
    ExpectOwnedBy(*target.GetRoot(), &target, nullptr);
}

// A rebuilt tree is matched against the previous one by identity (the key mask), not by position
// or display text: this is what keeps a line's expanded state and selection across refreshes.
// The finder walks the rebuilt tree for the line that identifies with a remembered one, level by
// level along the remembered line's path.
const GenTreeNode* FindByKeyPath(const GenTree& rebuilt, const std::vector<GenTreeItem>& path)
{
    const GenTreeNode* node = rebuilt.GetRoot();
    if (node == nullptr || path.empty() || !node->Item().MatchesKey(path[0]))
        return nullptr;
    for (std::size_t level = 1; level < path.size(); ++level) {
        const GenTreeNode* next = nullptr;
        for (const GenTreeNode* child : node->Children()) {
            if (child->Item().MatchesKey(path[level])) {
                next = child;
                break;
            }
        }
        if (next == nullptr)
            return nullptr;
        node = next;
    }
    return node;
}

GenTree BuildPidTree(const std::vector<std::pair<int, std::u16string>>& pids)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"PID Info"));
    for (const auto& [pid, label] : pids) {
        // PIDs are identified by their number, so the line survives a change of its text.
        GenTreeNode* line = root->AddChild(Line(label, GenTreeItem::KeyUserValue, pid));
        line->AddChild(Line(u"Bitrate"));
    }
    return tree;
}

TEST(GenTree, LinesAreFoundAcrossRebuildsByTheirKeys)
{
    const GenTree before = BuildPidTree({{0, u"PID 0 (PAT)"}, {256, u"PID 256"}});
    const GenTreeNode* remembered = before.GetRoot()->Children()[1]->FirstChild();
    const std::vector<GenTreeItem> path{before.GetRoot()->Item(),
                                        before.GetRoot()->Children()[1]->Item(), remembered->Item()};

    // The PID's text changed and a new PID came in front of it: still the same line.
    const GenTree after =
        BuildPidTree({{0, u"PID 0 (PAT)"}, {100, u"PID 100"}, {256, u"PID 256 (video)"}});
    const GenTreeNode* found = FindByKeyPath(after, path);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetParent()->Item().m_column[0].m_text, u"PID 256 (video)");

    // The PID went away: the line is gone, whatever the other lines say.
    const GenTree without = BuildPidTree({{0, u"PID 0 (PAT)"}, {257, u"PID 256"}});
    EXPECT_EQ(FindByKeyPath(without, path), nullptr);
}

// Lines filled on demand are built without children and filled in place when the view asks; the
// change flags then lead the screen to exactly that line.
TEST(GenTree, LazyLineFilledInPlaceMarksOnlyItsPath)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"Tables"));
    GenTreeItem lazy = Line(u"SDT");
    lazy.m_flags = GenTreeItem::FlagPopulateOnDemand | GenTreeItem::FlagDecodedTable | 3;
    GenTreeNode* sdt = root->AddChild(lazy);
    GenTreeNode* pat = root->AddChild(Line(u"PAT"));
    root->ClearChanged();
    EXPECT_EQ(sdt->ChildCount(), 0u);

    sdt->AddChild(Line(u"section 0"))->AddChild(Line(u"service 1"));
    sdt->MarkChanged();

    GenTree shown;
    shown.SetRoot(Line(u"view"))->AppendTreeCopy(tree);
    const GenTreeNode* copiedTables = shown.GetRoot()->FirstChild();
    EXPECT_TRUE(copiedTables->IsChanged());
    EXPECT_TRUE(copiedTables->Children()[0]->IsChanged());
    EXPECT_TRUE(copiedTables->Children()[0]->FirstChild()->IsChanged());
    EXPECT_FALSE(copiedTables->Children()[1]->IsChanged());
    EXPECT_EQ(copiedTables->Children()[0]->Item().m_flags & GenTreeItem::PopulateKindMask, 3u);
    EXPECT_FALSE(pat->IsChanged());
}

}  // namespace

}  // namespace GenTreeTestLocal
