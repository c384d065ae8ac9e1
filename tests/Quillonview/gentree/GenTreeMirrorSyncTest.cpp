// Incremental synchronisation at scale: what a rebuilt tree costs on the widget, and that any
// sequence of edits leaves the widget as a fresh binding would show it.
#include "Quillonview/gentree/FakeTreeHost.h"
#include "Quillonview/gentree/GenTreeMirror.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace GenTreeMirrorSyncTestLocal {

using GenTreeTest::FakeTreeHost;

namespace {

// By default a line is identified by its label. Tests whose lines are told apart by number pass
// KeyUserValue and that number instead.
GenTreeItem Line(const std::u16string& label, std::int32_t keyMask = GenTreeItem::KeyLabel, std::int64_t user = 0,
                 std::uint32_t flags = 0)
{
    GenTreeItem item;
    item.m_column[0].m_text = label;
    item.m_keyMask = keyMask;
    item.m_userValue = user;
    item.m_flags = flags;
    return item;
}

// Decimal digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
std::u16string Number(int n)
{
    std::u16string text;
    for (char c : std::to_string(n))
        text += static_cast<char16_t>(c);
    return text;
}

// root > 100 groups > 99 leaves each: 10,000 lines. One leaf's value differs when `changed` >= 0.
GenTree BigTree(int changed = -1)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"root", 1, 0, GenTreeItem::FlagShowExpanded));
    for (int g = 0; g < 100; ++g) {
        // Groups are identified by number and leaves by label. The leaf labels repeat from group
        // to group, so they are unique only among siblings.
        GenTreeNode* group = root->AddChild(Line(u"group " + Number(g), GenTreeItem::KeyUserValue, g));
        for (int l = 0; l < 99; ++l) {
            GenTreeItem leaf = Line(u"leaf " + Number(l));
            // The leaf to change is given as g * 100 + l, so 4217 is leaf 17 of group 42. As l
            // ends at 98, a negative number or one ending in 99 changes no leaf.
            leaf.m_column[1].m_text = g * 100 + l == changed ? u"  changed" : u"  value";
            group->AddChild(leaf);
        }
    }
    return tree;
}

// A prefix is enough because an item's text also holds the value, as in "leaf 17  changed". The
// first match in order wins: "leaf 3" finds leaf 3 because it stands before leaf 30. Gives null
// when nothing matches.
FakeTreeHost::Item* ChildWithText(FakeTreeHost::Item* item, std::u16string_view prefix)
{
    for (FakeTreeHost::Item* child : item->children) {
        if (child->text.rfind(prefix, 0) == 0)
            return child;
    }
    return nullptr;
}

}  // namespace

TEST(GenTreeMirrorSync, OneChangedLeafOfTenThousandLinesRewritesOneItem)
{
    FakeTreeHost widget;
    GenTreeMirror mirror(widget);
    GenTree first = BigTree();
    mirror.SetTree(first, false);
    FakeTreeHost::Item* top = widget.TopItem();
    ASSERT_TRUE(top->expanded);
    FakeTreeHost::Item* group = ChildWithText(top, u"group 42");
    ASSERT_NE(group, nullptr);
    // Groups do not carry the show-expanded flag, so this one is opened as a user would do it
    // before its leaves are looked up in the widget.
    widget.UserExpand(mirror, group, true);
    FakeTreeHost::Item* leaf = ChildWithText(group, u"leaf 17");
    FakeTreeHost::Item* selected = ChildWithText(group, u"leaf 3");
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(selected, nullptr);
    const std::size_t items = widget.ItemCount();

    // Rebuilt from scratch: every node is marked changed, so every line is compared.
    widget.ResetCounts();
    GenTree second = BigTree(42 * 100 + 17);
    mirror.SetTree(second, false);
    EXPECT_EQ(widget.textWrites, 1);
    EXPECT_EQ(widget.inserts, 0);
    EXPECT_EQ(widget.deletes, 0);
    EXPECT_EQ(widget.expansions, 0);
    EXPECT_EQ(leaf->text, u"leaf 17  changed");
    // Comparing pointers rather than texts shows that the item was kept and not replaced by an
    // equal one.
    EXPECT_EQ(ChildWithText(group, u"leaf 3"), selected) << "the selected item survives";
    EXPECT_TRUE(group->expanded);
    EXPECT_EQ(widget.ItemCount(), items);

    // The same change again with the change flags cleared where nothing changed.
    GenTree third = BigTree(42 * 100 + 18);
    third.GetRoot()->ClearChanged();
    // Leaf 18 now has the changed text and leaf 17 gets its old one back, so two lines differ from
    // what the widget shows and both are marked. Their two text writes are all that Operations()
    // may count.
    third.GetRoot()->Children()[42]->Children()[18]->MarkChanged();
    third.GetRoot()->Children()[42]->Children()[17]->MarkChanged();
    widget.ResetCounts();
    mirror.SetTree(third, false);
    EXPECT_EQ(widget.Operations(), 2) << "two leaves rewritten, nothing else touched";
}

TEST(GenTreeMirrorSync, ManySiblingsShiftedByOneKeepTheirItems)
{
    FakeTreeHost widget;
    GenTreeMirror mirror(widget);
    GenTree first;
    GenTreeNode* root = first.SetRoot(Line(u"root", 1, 0, GenTreeItem::FlagShowExpanded));
    // User values run from 1 to 20000 here and from 0 to 19999 in the second tree, so 19,999 lines
    // occur in both, each one place further down.
    for (int i = 1; i <= 20000; ++i)
        root->AddChild(Line(Number(i), GenTreeItem::KeyUserValue, i));
    mirror.SetTree(first, false);

    GenTree second;
    root = second.SetRoot(Line(u"root", 1, 0, GenTreeItem::FlagShowExpanded));
    for (int i = 0; i < 20000; ++i)  // one new line in front, the last one gone
        root->AddChild(Line(Number(i), GenTreeItem::KeyUserValue, i));
    widget.ResetCounts();
    mirror.SetTree(second, false);
    EXPECT_EQ(widget.inserts, 1);
    EXPECT_EQ(widget.deletes, 1);
    // The fake widget does not count the text passed to InsertItem as a write, so this allows a
    // single SetItemText call in all and rules out rewriting the shifted lines.
    EXPECT_EQ(widget.textWrites, 1);
    EXPECT_EQ(widget.TopItem()->children.front()->text, u"0");
    EXPECT_EQ(widget.TopItem()->children.back()->text, u"19999");
}

namespace {

// A model of a tree that random edits change; every line is shown expanded, so that a fresh
// binding shows every line and an incremental one must end up showing the same.
struct ModelLine {
    // Becomes the user value and also decides the image and bold state in ItemOf, so a moved line
    // takes its looks along.
    int id = 0;
    int keyKind = 0;  // 0 label, 1 user value, 2 anonymous
    std::u16string label;
    std::u16string value;
    std::vector<ModelLine> children;
};

GenTreeItem ItemOf(const ModelLine& line)
{
    // Indexed by keyKind. Mask 0 selects no field, so any two anonymous lines match each other.
    static constexpr std::int32_t kMasks[] = {GenTreeItem::KeyLabel, GenTreeItem::KeyUserValue, 0};
    GenTreeItem item = Line(line.label, kMasks[line.keyKind], line.id, GenTreeItem::FlagShowExpanded);
    item.m_column[1].m_text = line.value;
    // Varies the looks with the id, so that a mix-up of lines shows in the comparison. Id 6 gets
    // the automatic image and is bold, id 8 gets image 1 and is bold, id 7 gets image 0 and is
    // not.
    item.m_image = line.id % 3 == 0 ? GenTreeItem::AutoImage : line.id % 7;
    item.m_column[0].m_bold = line.id % 2 == 0;
    return item;
}

void Build(const ModelLine& line, GenTreeNode& node)
{
    for (const ModelLine& child : line.children)
        Build(child, *node.AddChild(ItemOf(child)));
}

GenTree TreeOf(const ModelLine& root)
{
    GenTree tree;
    // The nodes are new on each call, so the trees of two steps have only their contents in
    // common.
    Build(root, *tree.SetRoot(ItemOf(root)));
    return tree;
}

class Editor {
public:
    explicit Editor(unsigned seed) : m_random(seed) {}

    // Draws 0 or 1 to insert, 2 to erase, 3 to relabel, 4 to change a value and 5 to move a line
    // among its siblings. A parent without children gets an insertion whatever was drawn, so the
    // other branches have at least one child to choose from.
    void Edit(ModelLine& root)
    {
        ModelLine& parent = Pick(root);
        const int what = Next(6);
        if (what <= 1 || parent.children.empty()) {
            ModelLine line;
            // Ids start at 1 and are not given out again after an erase. The root keeps 0.
            line.id = ++m_lastId;
            line.keyKind = Next(3);
            line.label = u"L" + Number(Next(12));  // repeated labels on purpose
            // Next(size + 1) can return size itself, so the new line may also go behind the last
            // child.
            parent.children.insert(parent.children.begin() + Next(static_cast<int>(parent.children.size()) + 1),
                                   std::move(line));
        } else if (what == 2) {
            parent.children.erase(parent.children.begin() + Next(static_cast<int>(parent.children.size())));
        } else if (what == 3) {
            parent.children[Next(static_cast<int>(parent.children.size()))].label = u"L" + Number(Next(12));
        } else if (what == 4) {
            parent.children[Next(static_cast<int>(parent.children.size()))].value = u"  v" + Number(Next(5));
        } else {
            const int from = Next(static_cast<int>(parent.children.size()));
            ModelLine moved = std::move(parent.children[from]);
            parent.children.erase(parent.children.begin() + from);
            // The line has already been taken out, so the position is drawn for the shorter list.
            // It may be the old one, and then the edit changes nothing.
            parent.children.insert(parent.children.begin() + Next(static_cast<int>(parent.children.size()) + 1),
                                   std::move(moved));
        }
    }

private:
    // Gives 0 to bound - 1. The bound must be at least 1, since the distribution needs a range
    // that is not reversed.
    int Next(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    // Starts at the given line and goes down one level with a chance of two in three until it
    // stops or meets a line without children. The root can be picked as parent but is never
    // removed, because Edit erases children only.
    ModelLine& Pick(ModelLine& line)
    {
        ModelLine* current = &line;
        while (!current->children.empty() && Next(3) != 0)
            current = &current->children[Next(static_cast<int>(current->children.size()))];
        return *current;
    }

    // Seeded by the test, so the seed and step in a failure message lead back to the same edits.
    std::mt19937 m_random;
    int m_lastId = 0;
};

}  // namespace

TEST(GenTreeMirrorSync, RandomEditsEndAsAFreshBindingWouldShowThem)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Editor editor(seed);
        ModelLine root;
        root.label = u"root";
        FakeTreeHost incremental;
        // This mirror and its widget live through all 60 steps and gather the effects of every
        // edit, while the pair they are compared with is made anew in each step.
        GenTreeMirror mirror(incremental);
        for (int step = 0; step < 60; ++step) {
            editor.Edit(root);
            // Every third step makes two edits before the tree is set, so the mirror also has to
            // handle combined changes. That gives 80 edits per seed.
            if (step % 3 == 0)
                editor.Edit(root);
            GenTree tree = TreeOf(root);
            mirror.SetTree(tree, false);

            FakeTreeHost fresh;
            GenTreeMirror freshMirror(fresh);
            GenTree again = TreeOf(root);
            freshMirror.SetTree(again, false);
            // The detailed form includes image and bold state, so a line with the right text but
            // the looks of another fails too.
            ASSERT_EQ(incremental.Visible(true), fresh.Visible(true)) << "seed " << seed << ", step " << step;
        }
    }
}

}  // namespace GenTreeMirrorSyncTestLocal
