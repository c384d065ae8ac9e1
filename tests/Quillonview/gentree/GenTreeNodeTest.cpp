/*
 * Checks GenTreeNode's structure operations: adding, inserting, unlinking, copying and deleting
 * lines, and the change flags that go with them. New nodes start out changed, so tests that watch
 * a flag first call ClearChanged and then perform the one operation under test. Labels compares
 * one level of children, Walk flattens a subtree with its flags, and ExpectConsistent checks
 * parent and tree links after a copy. Several ownership tests rely on explicit deletes, so a wrong
 * free shows up under a memory checker and not as a failed comparison.
 */
#include "Quillonview/gentree/GenTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GenTreeNodeTestLocal {

namespace {

// Leaves everything but the label at its default, including key mask 1.
GenTreeItem Line(std::u16string label)
{
    GenTreeItem item;
    item.m_column[0].m_text = std::move(label);
    return item;
}

// Looks at direct children only, in display order. Grandchildren don't appear.
std::vector<std::u16string> Labels(const GenTreeNode& node)
{
    std::vector<std::u16string> out;
    for (const GenTreeNode* child : node.Children())
        out.push_back(child->Item().m_column[0].m_text);
    return out;
}

// Every node of a subtree, depth-first in display order, with its label and change flag.
std::vector<std::pair<std::u16string, bool>> Walk(const GenTreeNode& node)
{
    // The node comes before its children, so root > {a > {a1}, b} gives root, a, a1, b. Two
    // subtrees with equal lists can still differ in nesting, as depth isn't recorded.
    std::vector<std::pair<std::u16string, bool>> out{{node.Item().m_column[0].m_text, node.IsChanged()}};
    for (const GenTreeNode* child : node.Children()) {
        auto below = Walk(*child);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// Checks the parent links and tree pointers of a whole subtree.
void ExpectConsistent(const GenTreeNode& node, const GenTree* tree)
{
    // Pass null for a node that stands outside a tree. The parent of the starting node is not
    // checked, only the links below it.
    EXPECT_EQ(node.GetTree(), tree);
    for (const GenTreeNode* child : node.Children()) {
        EXPECT_EQ(child->GetParent(), &node);
        ExpectConsistent(*child, tree);
    }
}

// ---- creating lines --------------------------------------------------------------------------

TEST(GenTreeNode, FreeStandingNodeStartsChangedWithoutLinks)
{
    // A node can exist without a tree. It owns its children by default and reports null for its
    // missing links and last child.
    const GenTreeNode node;
    EXPECT_TRUE(node.IsChanged());
    EXPECT_TRUE(node.OwnsChildren());
    EXPECT_EQ(node.GetParent(), nullptr);
    EXPECT_EQ(node.GetTree(), nullptr);
    EXPECT_EQ(node.ChildCount(), 0u);
    EXPECT_EQ(node.LastChild(), nullptr);
    EXPECT_EQ(node.Item().m_keyMask, 1);
}

TEST(GenTreeNode, AppendedChildrenKeepOrderAndTakeParentAndTree)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"root"));
    // The root starts out changed, so it has to be cleared first for the last check to say
    // anything about AddChild.
    root->ClearChanged();
    GenTreeNode* a = root->AddChild(Line(u"a"));
    GenTreeNode* b = root->AppendChild(Line(u"b"));
    EXPECT_EQ(Labels(*root), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(root->LastChild(), b);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(b->GetTree(), &tree);
    EXPECT_TRUE(a->IsChanged());
    EXPECT_FALSE(root->IsChanged()) << "creating a child leaves the parent's flag alone";
}

// The position is a sibling pointer, not an index. Null means the front, and a node that isn't a
// child of this parent falls back to the end.
TEST(GenTreeNode, InsertChildAfterPlacesTheNewLine)
{
    struct Case {
        const char* name;
        // The negative values can't be indexes, so they are free to select the two special
        // positions.
        int after;  // index of the existing child to insert after; -1 null, -2 a stranger
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"null position makes it first", -1, {u"new", u"a", u"b", u"c"}},
        {"after the first", 0, {u"a", u"new", u"b", u"c"}},
        {"after the middle", 1, {u"a", u"b", u"new", u"c"}},
        {"after the last appends", 2, {u"a", u"b", u"c", u"new"}},
        {"a line of another parent appends", -2, {u"a", u"b", u"c", u"new"}},
    };
    for (const Case& c : cases) {
        GenTreeNode parent;
        // Owns a child the parent doesn't know. Both nodes are locals of the loop body, so each
        // case starts from a fresh a, b, c.
        GenTreeNode stranger;
        GenTreeNode* other = stranger.AddChild(Line(u"other"));
        for (const char16_t* label : {u"a", u"b", u"c"})
            parent.AddChild(Line(label));
        // Clears the parent along with a, b and c, so a set flag on the parent afterwards could
        // only come from InsertChildAfter.
        parent.ClearChanged();
        // Turns the case number into a pointer: -1 gives null, -2 the stranger's child, and 1
        // gives b, so that the new line lands between b and c.
        const GenTreeNode* after = c.after == -1 ? nullptr
                                   : c.after == -2 ? other
                                                   : parent.Children()[c.after];
        GenTreeNode* added = parent.InsertChildAfter(Line(u"new"), after);
        EXPECT_EQ(Labels(parent), c.expected) << c.name;
        EXPECT_EQ(added->GetParent(), &parent) << c.name;
        EXPECT_TRUE(added->IsChanged()) << c.name;
        EXPECT_FALSE(parent.IsChanged()) << c.name;
    }
}

// ---- removing lines --------------------------------------------------------------------------

TEST(GenTreeNode, RemoveChildUnlinksWithoutDeleting)
{
    GenTreeNode parent;
    parent.AddChild(Line(u"a"));
    GenTreeNode* b = parent.AddChild(Line(u"b"));
    // Gives b a subtree, to show that unlinking leaves the descendants attached to it.
    b->AddChild(Line(u"b.1"));
    parent.AddChild(Line(u"c"));

    // Returns the number of children removed, 1 here and 0 when the node isn't a child.
    EXPECT_EQ(parent.RemoveChild(b), 1u);
    EXPECT_EQ(Labels(parent), (std::vector<std::u16string>{u"a", u"c"}));
    // The caller owns the unlinked line and its subtree now; ASan reports it if it was freed.
    EXPECT_EQ(b->Children().front()->Item().m_column[0].m_text, u"b.1");
    // After RemoveChild the parent's destructor no longer reaches b, so without this delete b and
    // b.1 would leak.
    delete b;
}

// A node that isn't a child and a null pointer are both accepted and leave the list as it was.
TEST(GenTreeNode, RemoveChildOfAStrangerChangesNothing)
{
    GenTreeNode parent;
    parent.AddChild(Line(u"a"));
    GenTreeNode stranger;
    EXPECT_EQ(parent.RemoveChild(&stranger), 0u);
    EXPECT_EQ(parent.RemoveChild(nullptr), 0u);
    EXPECT_EQ(Labels(parent), (std::vector<std::u16string>{u"a"}));
}

TEST(GenTreeNode, NodeThatDoesNotOwnItsChildrenLeavesThemAlive)
{
    // Allocated on the heap so that the test can destroy it midway and look at the child
    // afterwards.
    auto* borrower = new GenTreeNode;
    // Applies to this node alone. The child keeps the default and still owns the grandchild, which
    // is why one delete at the end frees both.
    borrower->SetOwnsChildren(false);
    GenTreeNode* child = borrower->AddChild(Line(u"child"));
    child->AddChild(Line(u"grandchild"));
    delete borrower;
    // Still alive (ASan would report a use after free); its own subtree goes with it.
    EXPECT_EQ(child->FirstChild()->Item().m_column[0].m_text, u"grandchild");
    delete child;
}

// ---- change flags ----------------------------------------------------------------------------

TEST(GenTreeNode, MarkChangedMarksThePathToTheRootOnly)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"root"));
    GenTreeNode* pids = root->AddChild(Line(u"PIDs"));
    GenTreeNode* pid = pids->AddChild(Line(u"PID 256"));
    GenTreeNode* sibling = pids->AddChild(Line(u"PID 257"));
    GenTreeNode* services = root->AddChild(Line(u"Services"));
    // Every line was created changed, so the whole tree is reset and checked before the one edit.
    root->ClearChanged();
    for (const auto& [label, changed] : Walk(*root))
        EXPECT_FALSE(changed) << std::string(label.begin(), label.end());

    pid->Item().m_column[1].m_text = u"  video";
    // Climbs the parent links, so pid, pids and root are marked. The sibling and the other branch
    // aren't ancestors and stay clear.
    pid->MarkChanged();
    EXPECT_TRUE(pid->IsChanged());
    EXPECT_TRUE(pids->IsChanged());
    EXPECT_TRUE(root->IsChanged());
    EXPECT_FALSE(sibling->IsChanged());
    EXPECT_FALSE(services->IsChanged());
}

// ClearChanged works downwards, the opposite of MarkChanged: a and a.1 are cleared while the root
// above and b beside them keep their initial flag.
TEST(GenTreeNode, ClearChangedClearsOnlyTheSubtree)
{
    GenTreeNode root;
    GenTreeNode* a = root.AddChild(Line(u"a"));
    GenTreeNode* a1 = a->AddChild(Line(u"a.1"));
    GenTreeNode* b = root.AddChild(Line(u"b"));
    a->ClearChanged();
    EXPECT_TRUE(root.IsChanged());
    EXPECT_FALSE(a->IsChanged());
    EXPECT_FALSE(a1->IsChanged());
    EXPECT_TRUE(b->IsChanged());
}

// ---- copies ----------------------------------------------------------------------------------

GenTree SourceTree()
{
    GenTree source;
    GenTreeNode* root = source.SetRoot(Line(u"PAT"));
    GenTreeNode* section = root->AddChild(Line(u"section 0"));
    section->AddChild(Line(u"program 1"));
    section->AddChild(Line(u"program 2"));
    root->AddChild(Line(u"section 1"));
    // Has to come before MarkChanged, which would otherwise leave no visible trace among lines
    // that are all changed.
    root->ClearChanged();
    section->Children()[1]->MarkChanged();  // path PAT > section 0 > program 2
    return source;
}

TEST(GenTreeNode, AppendTreeCopyKeepsSourceFlagsAndMarksTheReceivingPath)
{
    // The source mixes set and clear flags, so a copy that set or cleared them all would differ
    // from it.
    const GenTree source = SourceTree();
    GenTree view;
    GenTreeNode* root = view.SetRoot(Line(u"Tables"));
    GenTreeNode* group = root->AddChild(Line(u"PSI"));
    GenTreeNode* other = root->AddChild(Line(u"SI"));
    // The receiving path must be clear beforehand, or the flags on group and root would prove
    // nothing about the append.
    root->ClearChanged();

    GenTreeNode* copy = group->AppendTreeCopy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(group->LastChild(), copy);
    EXPECT_TRUE(group->IsChanged());
    EXPECT_TRUE(root->IsChanged());
    EXPECT_FALSE(other->IsChanged());
    EXPECT_EQ(Walk(*copy), Walk(*source.GetRoot()));
    // Spells the flags out as well, because the comparison above would also pass if both trees
    // were wrong in the same way.
    EXPECT_EQ(Walk(*copy),
              (std::vector<std::pair<std::u16string, bool>>{{u"PAT", true},
                                                             {u"section 0", true},
                                                             {u"program 1", false},
                                                             {u"program 2", true},
                                                             {u"section 1", false}}));
    // Starts at the view's root, so the copied nodes must name view as their tree and group's
    // subtree must be linked to it, with no pointer left to the source.
    ExpectConsistent(*root, &view);
    // The copy is independent: the source's nodes were not taken.
    EXPECT_EQ(source.GetRoot()->ChildCount(), 2u);
    EXPECT_NE(copy, source.GetRoot());
}

TEST(GenTreeNode, AppendTreeCopyOfAnEmptyTreeDoesNothing)
{
    GenTree view;
    GenTreeNode* root = view.SetRoot(Line(u"Tables"));
    GenTreeNode* group = root->AddChild(Line(u"PSI"));
    root->ClearChanged();
    // With no root there is nothing to copy: the result is null, and the receiving path isn't
    // marked because nothing changed.
    EXPECT_EQ(group->AppendTreeCopy(GenTree()), nullptr);
    EXPECT_EQ(group->ChildCount(), 0u);
    EXPECT_FALSE(group->IsChanged());
    EXPECT_FALSE(root->IsChanged());
}

// CopyFrom treats the two parts differently: the node's own item is replaced, while the source's
// children are added behind those already there.
TEST(GenTreeNode, CopyFromAppendsAfterExistingChildren)
{
    const GenTree source = SourceTree();
    GenTreeNode target;
    target.AddChild(Line(u"already here"));
    target.CopyFrom(*source.GetRoot());
    EXPECT_EQ(target.Item().m_column[0].m_text, u"PAT");
    EXPECT_EQ(Labels(target), (std::vector<std::u16string>{u"already here", u"section 0", u"section 1"}));
    // The target has no tree, so the copied children must have none either, although their
    // originals belong to source.
    ExpectConsistent(target, nullptr);
}

// ---- deep trees ------------------------------------------------------------------------------

TEST(GenTreeNode, VeryDeepTreesCopyAndDeleteWithoutExhaustingTheStack)
{
    // Deep enough that one call frame per level could overflow a usual stack, in copying as well
    // as in deleting.
    constexpr int depth = 200000;
    GenTree tree;
    GenTreeNode* node = tree.SetRoot(Line(u"0"));
    // Starts at 1 because the root is the first level, which makes 200000 nodes in one chain.
    for (int i = 1; i < depth; ++i)
        node = node->AddChild(Line(u"x"));
    const GenTree copy(tree);
    int levels = 0;
    // A loop, since ExpectConsistent and Walk recurse and would themselves use one frame per level
    // here.
    for (const GenTreeNode* n = copy.GetRoot(); n != nullptr; n = n->FirstChild()) {
        ++levels;
        // An assertion that stops at the first bad node, where an EXPECT could report 200000
        // failures.
        ASSERT_EQ(n->GetTree(), &copy);
    }
    // Both trees are destroyed on leaving the test, which is the deleting half of the check.
    EXPECT_EQ(levels, depth);
}

}  // namespace

}  // namespace GenTreeNodeTestLocal
