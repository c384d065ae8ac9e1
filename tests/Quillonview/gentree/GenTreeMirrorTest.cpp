/*
 * Drives a GenTreeMirror against a fake tree widget held in memory and checks the widget's items,
 * texts and counters. A typical test builds a GenTree from Line, hands it to SetTree, opens
 * branches through Click, then hands over a second tree and compares Item pointers: an equal
 * pointer means the line was matched or taken over, not inserted again. The counters for inserts
 * and text writes show work that was left out, which the final texts alone can't reveal. Callbacks
 * for opened nodes, filling and selection are installed before the SetTree call or event that
 * triggers them, and they record into locals of the test.
 */
#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/gentree/FakeTreeHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GenTreeMirrorTestLocal {

namespace {

using FakeTreeWidget = GenTreeTest::FakeTreeHost;

using Item = FakeTreeWidget::Item;

// Expands or collapses an item the way the user does: notification first, then the widget's state.
void Click(GenTreeMirror& mirror, Item* item, bool expand)
{
    // The DUMMY placeholder has no data, so clicking it stops here. ASSERT_NE leaves only this
    // helper, and the calling test carries on.
    ASSERT_NE(item->data, nullptr);
    // During this call item->expanded still holds the old state, so the mirror has to take the new
    // one from the expand argument.
    mirror.OnItemExpanding(*item->data, expand);
    item->expanded = expand;
}

// With keyMask 1 the text of column 0 is the line's identity: changing it makes a different line,
// while column 1 may change freely. With 0 the line has no identity and is matched by position.
GenTreeItem Line(std::u16string label, std::uint32_t flags = 0, std::int32_t keyMask = 1)
{
    GenTreeItem item;
    item.m_column[0].m_text = std::move(label);
    item.m_flags = flags;
    item.m_keyMask = keyMask;
    return item;
}

// root > {a > {a1, a2}, b}
GenTree Sample(std::uint32_t rootFlags = 0)
{
    // The flags go to the root alone, so with FlagShowExpanded the root opens to show a and b,
    // while a itself stays closed over a1 and a2.
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"root", rootFlags));
    GenTreeNode* a = root->AddChild(Line(u"a"));
    a->AddChild(Line(u"a1"));
    a->AddChild(Line(u"a2"));
    root->AddChild(Line(u"b"));
    return tree;
}

// Compares the shown text, which is both columns joined, and returns the first match or null. Once
// a2 has a value, it is found only as "a2  new value".
Item* Child(Item* item, std::u16string_view text)
{
    for (Item* child : item->children)
        if (child->text == text)
            return child;
    return nullptr;
}

// ---- binding -------------------------------------------------------------------------------------

TEST(GenTreeMirror, CollapsedRootShowsOneLineWithAPlaceholder)
{
    // The widget is declared before the mirror in each test, so it is destroyed after the mirror
    // that was built on it.
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    GenTree tree = Sample();
    mirror.SetTree(tree, false);

    // Stops the test if there is no single top line, since everything below dereferences it.
    ASSERT_EQ(widget.Top().size(), 1u);
    Item* top = widget.TopItem();
    EXPECT_EQ(top->text, u"root");
    EXPECT_EQ(top->image, 3) << "automatic icon of a line with children";
    EXPECT_FALSE(top->expanded);
    // The placeholder stands in for a and b, which get no items until the line is opened. It
    // belongs to no node, hence its null data.
    EXPECT_EQ(FakeTreeWidget::Texts(top), (std::vector<std::u16string>{u"DUMMY"}));
    EXPECT_EQ(top->children.front()->data, nullptr);

    Click(mirror, top, true);
    EXPECT_EQ(FakeTreeWidget::Texts(top), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(Child(top, u"a")->image, 3);
    // b has no children, so its automatic icon is 6 instead of 3, and it needs no placeholder.
    EXPECT_EQ(Child(top, u"b")->image, 6);
    EXPECT_EQ(FakeTreeWidget::Texts(Child(top, u"a")), (std::vector<std::u16string>{u"DUMMY"}));
    EXPECT_EQ(widget.updates, 1);
}

// Opening by flag goes through the same callback as a node being opened, and once per opened line:
// a lacks the flag, so "root" is the single entry.
TEST(GenTreeMirror, ShowExpandedLinesOpenWhenFirstShown)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    std::vector<std::u16string> opened;
    // Must be set before SetTree, because the root is opened inside that call.
    mirror.SetNodeExpanded([&](ShadowNode& s) { opened.push_back(s.m_item.m_column[0].m_text); });
    GenTree tree = Sample(GenTreeItem::FlagShowExpanded);
    mirror.SetTree(tree, false);
    Item* top = widget.TopItem();
    EXPECT_TRUE(top->expanded);
    EXPECT_EQ(FakeTreeWidget::Texts(top), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"root"}));
}

// A tree without a root is valid input. It clears the widget and the mirror's own root, and the
// mirror stays usable for the next tree.
TEST(GenTreeMirror, EmptyTreeRemovesEverythingAndATreeBringsTheTopLineBack)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    GenTree tree = Sample(GenTreeItem::FlagShowExpanded);
    mirror.SetTree(tree, false);
    GenTree empty;
    mirror.SetTree(empty, false);
    EXPECT_TRUE(widget.Top().empty());
    EXPECT_EQ(widget.ItemCount(), 0u);
    EXPECT_EQ(mirror.GetRoot(), nullptr);

    // Built without the expand flag, so the returning root has nothing left over from the earlier,
    // expanded one.
    GenTree again = Sample();
    mirror.SetTree(again, false);
    ASSERT_EQ(widget.Top().size(), 1u);
    EXPECT_EQ(widget.TopItem()->text, u"root");
}

// ---- rebuilds --------------------------------------------------------------------------------------

TEST(GenTreeMirror, RebuildWithTheSameLinesKeepsItemsAndExpandedBranches)
{
    // Opens two levels, then binds a separately built tree with equal labels. Item pointers taken
    // before the second SetTree must still be the ones in the widget after it.
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    GenTree first = Sample();
    mirror.SetTree(first, false);
    Item* top = widget.TopItem();
    Click(mirror, top, true);
    Item* a = Child(top, u"a");
    Click(mirror, a, true);
    Item* a2 = Child(a, u"a2");
    // Taken after both clicks, so the inserts caused by expanding don't count against the rebuild.
    const int inserted = widget.inserts;

    GenTree second = Sample();
    // Column 1 is outside the key mask, so the line still matches a2. Changing column 0 here would
    // make it a new line.
    second.GetRoot()->Children()[0]->Children()[1]->Item().m_column[1].m_text = u"  new value";
    mirror.SetTree(second, false);

    EXPECT_EQ(widget.TopItem(), top);
    EXPECT_EQ(Child(top, u"a"), a);
    EXPECT_TRUE(a->expanded);
    EXPECT_EQ(Child(a, u"a2  new value"), a2) << "same line, new text, same item";
    EXPECT_EQ(widget.inserts, inserted) << "nothing re-inserted";
}

// Shows what happens to a line that matches nothing: its item is reused, but the expanded state
// set by the click is not carried over.
TEST(GenTreeMirror, LineWithANewIdentityIsTakenOverAndLosesItsState)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    GenTree first = Sample(GenTreeItem::FlagShowExpanded);
    mirror.SetTree(first, false);
    Item* top = widget.TopItem();
    Item* a = Child(top, u"a");
    Click(mirror, a, true);
    ASSERT_EQ(FakeTreeWidget::Texts(a), (std::vector<std::u16string>{u"a1", u"a2"}));

    GenTree second = Sample(GenTreeItem::FlagShowExpanded);
    // Under key mask 1 the label is the identity, so no old line matches "renamed", while b still
    // finds its own item.
    second.GetRoot()->Children()[0]->Item().m_column[0].m_text = u"renamed";
    mirror.SetTree(second, false);

    // The unmatched line at the cursor is taken over: same item, new text, collapsed as the new
    // line asks, its old children reused by position.
    EXPECT_EQ(FakeTreeWidget::Texts(top), (std::vector<std::u16string>{u"renamed", u"b"}));
    EXPECT_EQ(top->children.front(), a);
    // The new line has no FlagShowExpanded, so the item closes even though the user had opened it.
    // The children keep their items underneath.
    EXPECT_FALSE(a->expanded);
    EXPECT_EQ(FakeTreeWidget::Texts(a), (std::vector<std::u16string>{u"a1", u"a2"}));
}

TEST(GenTreeMirror, InsertedAndRemovedLinesFindTheirPlace)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    // Builds an open root with one leaf for each label, so that changes in the list reach the
    // widget at once without a click.
    auto build = [](std::initializer_list<const char16_t*> labels) {
        GenTree tree;
        GenTreeNode* root = tree.SetRoot(Line(u"root", GenTreeItem::FlagShowExpanded));
        for (const char16_t* label : labels)
            root->AddChild(Line(label));
        return tree;
    };
    GenTree first = build({u"PAT", u"PMT", u"SDT"});
    mirror.SetTree(first, false);
    Item* top = widget.TopItem();
    Item* pat = Child(top, u"PAT");
    Item* sdt = Child(top, u"SDT");

    // Against PAT, PMT, SDT this replaces the middle line and appends one. The matched lines
    // around the change must keep their items; whether CAT reuses the item of PMT is left open.
    GenTree second = build({u"PAT", u"CAT", u"SDT", u"EIT"});
    mirror.SetTree(second, false);
    EXPECT_EQ(FakeTreeWidget::Texts(top), (std::vector<std::u16string>{u"PAT", u"CAT", u"SDT", u"EIT"}));
    EXPECT_EQ(Child(top, u"PAT"), pat);
    EXPECT_EQ(Child(top, u"SDT"), sdt);

    GenTree third = build({u"EIT"});
    mirror.SetTree(third, false);
    EXPECT_EQ(FakeTreeWidget::Texts(top), (std::vector<std::u16string>{u"EIT"}));
    // The root and EIT make two. Counting all items catches ones that were dropped from the child
    // list but not deleted.
    EXPECT_EQ(widget.ItemCount(), 2u);
}

// With key mask 0 no label can match, so x pairs with p and y with q, and both items survive a
// complete change of text.
TEST(GenTreeMirror, AnonymousLinesAreMatchedByPosition)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    auto build = [](std::initializer_list<const char16_t*> labels) {
        GenTree tree;
        GenTreeNode* root = tree.SetRoot(Line(u"root", GenTreeItem::FlagShowExpanded));
        for (const char16_t* label : labels)
            root->AddChild(Line(label, 0, 0));
        return tree;
    };
    GenTree first = build({u"x", u"y"});
    mirror.SetTree(first, false);
    // A copy of the pointer list, not a reference, so it still holds the old items when it is
    // compared after the rebuild.
    const std::vector<Item*> items = widget.TopItem()->children;
    GenTree second = build({u"p", u"q"});
    mirror.SetTree(second, false);
    EXPECT_EQ(widget.TopItem()->children, items);
    EXPECT_EQ(FakeTreeWidget::Texts(widget.TopItem()), (std::vector<std::u16string>{u"p", u"q"}));
}

// Removal and insertion are treated differently under a closed parent: an item whose line is gone
// would point at nothing useful, while a new line can wait until the parent is opened.
TEST(GenTreeMirror, CollapsedParentsShowNewLinesOnlyWhenExpandedButLoseOldOnesAtOnce)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    GenTree first = Sample(GenTreeItem::FlagShowExpanded);
    mirror.SetTree(first, false);
    Item* top = widget.TopItem();
    Item* a = Child(top, u"a");
    Click(mirror, a, true);
    Click(mirror, a, false);  // collapsed, but its children keep their items

    // The root is open again but a carries no expand flag, so a stays collapsed through this
    // rebuild.
    GenTree second = Sample(GenTreeItem::FlagShowExpanded);
    GenTreeNode* secondA = second.GetRoot()->Children()[0];
    delete secondA->Children()[0];
    secondA->RemoveChild(secondA->Children()[0]);
    secondA->AddChild(Line(u"a3"));
    mirror.SetTree(second, false);
    EXPECT_EQ(FakeTreeWidget::Texts(a), (std::vector<std::u16string>{u"a2"})) << "a1 went at once, a3 waits";

    // Opening adds just what is missing, with a3 placed behind a2.
    Click(mirror, a, true);
    EXPECT_EQ(FakeTreeWidget::Texts(a), (std::vector<std::u16string>{u"a2", u"a3"}));
}

// Binds the same tree object repeatedly. The change flags decide which lines are compared, and the
// second argument of SetTree overrides them.
TEST(GenTreeMirror, UnchangedSubtreesAreSkippedUnlessForced)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    GenTree tree = Sample(GenTreeItem::FlagShowExpanded);
    mirror.SetTree(tree, false);
    // New nodes start out changed, so without this the next SetTree would compare every line and
    // the edit below would show.
    tree.GetRoot()->ClearChanged();

    // Edited without MarkChanged: the screen is not told.
    tree.GetRoot()->Children()[1]->Item().m_column[0].m_text = u"b edited";
    const int writes = widget.textWrites;
    mirror.SetTree(tree, false);
    EXPECT_EQ(widget.textWrites, writes);
    EXPECT_TRUE(Child(widget.TopItem(), u"b") != nullptr);

    // A forced refresh compares every line; a line whose identity changed is taken over.
    mirror.SetTree(tree, true);
    EXPECT_EQ(FakeTreeWidget::Texts(widget.TopItem()), (std::vector<std::u16string>{u"a", u"b edited"}));

    // Marked: only the path to the edited line is compared and rewritten.
    tree.GetRoot()->ClearChanged();
    // Only column 1 changes this time, so b keeps its identity and gets a plain text update.
    tree.GetRoot()->Children()[1]->Item().m_column[1].m_text = u"  2";
    tree.GetRoot()->Children()[1]->MarkChanged();
    const int before = widget.textWrites;
    mirror.SetTree(tree, false);
    // The root lies on the marked path too, but its text is the same, so b accounts for the one
    // write.
    EXPECT_EQ(widget.textWrites - before, 1);
    EXPECT_EQ(widget.TopItem()->children[1]->text, u"b edited  2");
}

// ---- lines filled on demand --------------------------------------------------------------------------

TEST(GenTreeMirror, OnDemandLineIsFilledWhenExpanded)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    int calls = 0;
    // The filler works on the node in place: it may add children and change the line's own
    // columns. It returns 0 here when the line isn't being expanded, and 1 after filling.
    mirror.SetPopulate([&](GenTreeNode& node, bool expanded, bool) {
        ++calls;
        if (!expanded)
            return 0;
        node.Item().m_column[1].m_text = u"  3 sections";
        for (const char16_t* label : {u"section 0", u"section 1", u"section 2"})
            node.AddChild(Line(label));
        return 1;
    });
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(Line(u"Tables", GenTreeItem::FlagShowExpanded));
    GenTreeItem lazy = Line(u"SDT", GenTreeItem::FlagPopulateOnDemand | 3);
    // The child makes the line count as having children, so it gets a DUMMY item and can be
    // opened. It no longer appears once the filler has supplied the three sections.
    root->AddChild(lazy)->AddChild(Line(u"placeholder child"));
    mirror.SetTree(tree, false);

    Item* sdt = widget.TopItem()->children.front();
    EXPECT_EQ(FakeTreeWidget::Texts(sdt), (std::vector<std::u16string>{u"DUMMY"}));
    Click(mirror, sdt, true);
    EXPECT_EQ(sdt->text, u"SDT  3 sections") << "the filler may rewrite the line itself";
    EXPECT_EQ(FakeTreeWidget::Texts(sdt),
              (std::vector<std::u16string>{u"section 0", u"section 1", u"section 2"}));
    // A lower bound, because the filler may also be asked with expanded false, where it returns
    // early.
    EXPECT_GE(calls, 1);
}

// The filler's return value controls the line's state on refresh. The same item goes through
// created, expanded and collapsed as the answer changes.
TEST(GenTreeMirror, FillerIsAskedOnRefreshAndCanExpandOrCollapse)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    // Captured by reference, so changing it later changes what the installed filler returns.
    int answer = 3;
    int calls = 0;
    mirror.SetPopulate([&](GenTreeNode& node, bool, bool) {
        ++calls;
        // Keeps the filler repeatable: asked again about a line that is already filled, it adds no
        // second child.
        if (node.ChildCount() == 0)
            node.AddChild(Line(u"filled"));
        return answer;
    });
    auto build = [] {
        GenTree tree;
        GenTreeNode* root = tree.SetRoot(Line(u"Tables", GenTreeItem::FlagShowExpanded));
        root->AddChild(Line(u"PMT", GenTreeItem::FlagPopulateOnDemand | 1));
        return tree;
    };
    // A new line without children is only created; its filler is asked from the next refresh on.
    GenTree first = build();
    mirror.SetTree(first, false);
    Item* pmt = widget.TopItem()->children.front();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(pmt->children.empty());

    // PMT is a fresh node without children here, but its label matches, so the existing item is
    // refreshed and the filler is asked.
    GenTree second = build();
    mirror.SetTree(second, false);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pmt->expanded) << "answer 3 expands";
    EXPECT_EQ(FakeTreeWidget::Texts(pmt), (std::vector<std::u16string>{u"filled"}));

    answer = 7;  // above 3 counts as collapse
    GenTree third = build();
    mirror.SetTree(third, false);
    EXPECT_FALSE(pmt->expanded);
    EXPECT_EQ(widget.TopItem()->children.front(), pmt);
}

// ---- texts ------------------------------------------------------------------------------------------

TEST(GenTreeMirror, ItemTextDropsControlCharactersAndColourEscapes)
{
    // The literals are split after \x8B and \x1F because a hex escape takes in every hex digit
    // that follows, and a, b and c are hex digits.
    const struct {
        const char* name;
        // These go to columns 0 and 1. In the second case \x8B and all up to the semicolon go,
        // leaving "red"; without a semicolon only \x8B goes and "abc" stays.
        std::u16string label, value;
        std::u16string text;
    } cases[] = {
        {"plain columns joined", u"PID", u"  256", u"PID  256"},
        {"colour escape up to its semicolon", u"\x8B" u"c=0xFF0000;red", u"", u"red"},
        {"escape in the value", u"a", u"  \x8B" u"b;x", u"a  x"},
        {"C1 controls dropped, C0 kept", u"a\x80\x9F\x1F" u"b", u"", u"a\x1F" u"b"},
        {"unterminated escape drops only itself", u"\x8B" u"abc", u"", u"abc"},
        {"characters above the C1 range stay", u"\xA0\xE9", u"", u"\xA0\xE9"},
    };
    for (const auto& c : cases) {
        GenTreeItem item;
        item.m_column[0].m_text = c.label;
        item.m_column[1].m_text = c.value;
        // ItemText needs neither a widget nor a bound tree, so each case is checked on a bare
        // item.
        EXPECT_EQ(GenTreeMirror::ItemText(item), c.text) << c.name;
    }
}

// The callback receives the text as displayed, with the colour escape removed and the columns
// joined, not the raw column texts.
TEST(GenTreeMirror, SelectionHandsOverTheShownText)
{
    FakeTreeWidget widget;
    GenTreeMirror mirror(widget);
    std::u16string selected;
    mirror.SetOnSelect([&](const std::u16string& text) { selected = text; });
    GenTree tree;
    GenTreeItem item = Line(u"\x8B" u"c=1;PID");
    item.m_column[1].m_text = u"  256";
    // Bold is set on column 1 alone, and that is enough to make the whole item bold.
    item.m_column[1].m_bold = true;
    tree.SetRoot(item);
    mirror.SetTree(tree, false);
    EXPECT_TRUE(widget.TopItem()->bold);
    EXPECT_EQ(widget.TopItem()->image, 6);
    mirror.OnSelChanging(*widget.TopItem()->data);
    EXPECT_EQ(selected, u"PID  256");
}

}  // namespace

}  // namespace GenTreeMirrorTestLocal
