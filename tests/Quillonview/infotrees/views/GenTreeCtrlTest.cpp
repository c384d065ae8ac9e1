// The tree control as a widget (offscreen): binding, lazy children, the item texts, the
// numeric-keypad expand-all, and what a rendered line looks like.
#include "Quillonview/infotrees/views/CGenTreeView.h"
#include "Quillonview/foundation/TreeItemBuilders.h"

#include "platform/gui/GuiTestApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace GenTreeCtrlTestLocal {

namespace {

GenTree Sample(std::uint32_t rootFlags = 0, const char16_t* bValue = u"2")
{
    GenTree tree;
    GenTreeItem root = MakeLabelValueExtraItem(u"Root", u"");
    root.m_flags |= rootFlags;
    GenTreeNode* top = tree.SetRoot(root);
    GenTreeNode* a = top->AddChild(MakeLabelValueExtraItem(u"A:", u"\u008BFF0000/FFFF00b;alarm"));
    a->AddChild(MakeLabelValueExtraItem(u"A1:", u"1"));
    top->AddChild(MakeLabelValueExtraItem(u"B:", bValue));
    return tree;
}

QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

void PressKeypadStar(QWidget& widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Asterisk, Qt::KeypadModifier, "*");
    QApplication::sendEvent(&widget, &press);
}

class SelectionView : public CGenTreeView {
public:
    void OnSelectText(std::u16string text) override { selected.push_back(std::move(text)); }
    std::vector<std::u16string> selected;
};

}  // namespace

TEST(GenTreeCtrl, CollapsedLinesGetTheirChildrenWhenExpanded)
{
    CGenTreeView view;
    GenTreeCtrl& ctrl = view.TreeCtrl();
    GenTree tree = Sample();
    ctrl.SetTree(tree, false);
    ASSERT_EQ(ctrl.topLevelItemCount(), 1);
    QTreeWidgetItem* top = ctrl.topLevelItem(0);
    EXPECT_EQ(ChildTexts(top), QStringList{"DUMMY"});
    EXPECT_EQ(GenTreeCtrl::ShadowOf(top->child(0)), nullptr);

    top->setExpanded(true);
    EXPECT_EQ(ChildTexts(top), (QStringList{"A:  alarm", "B:  2"})) << "no specification in the item text";
    QTreeWidgetItem* a = top->child(0);
    EXPECT_EQ(ChildTexts(a), QStringList{"DUMMY"});
    EXPECT_TRUE(a->font(0).bold());

    // A rebuild keeps the expanded line and its item.
    GenTree again = Sample();
    ctrl.SetTree(again, false);
    EXPECT_EQ(ctrl.topLevelItem(0), top);
    EXPECT_TRUE(top->isExpanded());
    EXPECT_EQ(top->child(0), a);

    GenTree empty;
    ctrl.SetTree(empty, false);
    EXPECT_EQ(ctrl.topLevelItemCount(), 0);
}

TEST(GenTreeCtrl, SelectionHandsTheShownTextToTheView)
{
    SelectionView view;
    GenTree tree = Sample(GenTreeItem::FlagShowExpanded);
    view.TreeCtrl().SetTree(tree, false);
    view.TreeCtrl().setCurrentItem(view.TreeCtrl().topLevelItem(0)->child(0));
    ASSERT_EQ(view.selected.size(), 1u);
    EXPECT_EQ(view.selected[0], u"A:  alarm");
}

TEST(GenTreeCtrl, KeypadStarExpandsAllUnlessTheOwnerRefuses)
{
    CGenTreeView view;
    GenTreeCtrl& ctrl = view.TreeCtrl();
    GenTree tree = Sample();
    ctrl.SetTree(tree, false);
    QTreeWidgetItem* top = ctrl.topLevelItem(0);
    ctrl.setCurrentItem(top);

    ctrl.SetAboutToExpandAll([](int& allow) {
        allow = 0;
        return true;
    });
    PressKeypadStar(ctrl);
    EXPECT_FALSE(top->isExpanded());

    ctrl.SetAboutToExpandAll(nullptr);
    PressKeypadStar(ctrl);
    EXPECT_TRUE(top->isExpanded());
    ASSERT_EQ(ChildTexts(top), (QStringList{"A:  alarm", "B:  2"}));
    EXPECT_TRUE(top->child(0)->isExpanded());
    EXPECT_EQ(ChildTexts(top->child(0)), QStringList{"A1:  1"});
}

TEST(GenTreeCtrl, RenderedLineShowsTheCodedRunRedOnYellow)
{
    CGenTreeView view;
    view.resize(320, 200);
    GenTreeCtrl& ctrl = view.TreeCtrl();
    ctrl.InitImageList(1.0f);
    GenTree tree = Sample(GenTreeItem::FlagShowExpanded);
    ctrl.SetTree(tree, false);
    ctrl.setCurrentItem(ctrl.topLevelItem(0)->child(1));
    view.show();
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int yellow = 0;
    int red = 0;
    int navy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            yellow += p == qRgb(0xFF, 0xFF, 0x00) ? 1 : 0;
            red += p == qRgb(0xFF, 0x00, 0x00) ? 1 : 0;
            navy += p == qRgb(0x00, 0x00, 0x80) ? 1 : 0;
        }
    }
    EXPECT_GT(yellow, 20);
    EXPECT_GT(red, 5);
    EXPECT_GT(navy, 10) << "the selected line's dotted frame";
}

// A tree whose second line ends, far to the right, in a red-on-yellow run.
GenTree WideSample(const char16_t* tail = u"end")
{
    GenTree tree;
    GenTreeItem root = MakeLabelValueExtraItem(u"Root", u"");
    root.m_flags |= GenTreeItem::FlagShowExpanded;
    GenTreeNode* top = tree.SetRoot(root);
    top->AddChild(MakeLabelValueExtraItem(u"Short:", u"1"));
    std::u16string value = u"a value that runs on and on, well past the right edge of a narrow pane ";
    value += u"\u008BFF0000/FFFF00;";
    value += tail;
    top->AddChild(MakeLabelValueExtraItem(u"Long:", value));
    return tree;
}

int CountPixels(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

// A narrow pane showing the wide sample, once its column is fitted.
class WideTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(200, 140);
        ctrl.InitImageList(1.0f);
        ctrl.SetTree(tree, false);
        view.show();
        ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return bar->maximum() > 0; })) << "no way to the line's end";
    }

    CGenTreeView view;
    GenTreeCtrl& ctrl = view.TreeCtrl();
    QScrollBar* bar = ctrl.horizontalScrollBar();
    GenTree tree = WideSample();
};

// A line wider than the pane is not cut at its edge: the column takes the widest shown line and
// the horizontal scroll bar reaches its end; lines narrower than the pane leave the column as
// wide as the pane, so a click right of a short line still finds it.
TEST_F(WideTree, TheColumnTakesTheWidestLineAndAtLeastThePane)
{
    EXPECT_GT(ctrl.columnWidth(0), ctrl.viewport()->width());

    // The end of the long line, scrolled to, is on screen whole: its run and a little background.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QImage end = ctrl.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountPixels(end, qRgb(0xFF, 0xFF, 0x00)), 20);
    const QRect longLine = ctrl.visualItemRect(ctrl.topLevelItem(0)->child(1));
    int lastYellow = -1;
    for (int x = 0; x < end.width(); ++x)
        for (int y = std::max(0, longLine.top()); y < std::min(end.height(), longLine.bottom() + 1); ++y)
            lastYellow = end.pixel(x, y) == qRgb(0xFF, 0xFF, 0x00) ? x : lastYellow;
    EXPECT_GT(lastYellow, 0);
    EXPECT_LT(lastYellow, end.width() - 2) << "the run ends inside the pane";

    // Collapsed, only the short lines are left: no scroll bar, the column as wide as the pane.
    ctrl.topLevelItem(0)->setExpanded(false);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return bar->maximum() == 0; }));
    EXPECT_EQ(ctrl.columnWidth(0), ctrl.viewport()->width());
    const QRect rootLine = ctrl.visualItemRect(ctrl.topLevelItem(0));
    EXPECT_EQ(ctrl.itemAt(ctrl.viewport()->width() - 3, rootLine.center().y()), ctrl.topLevelItem(0));
}

// A line that grows at a later synchronisation widens the column, and the pane's new width is
// followed without measuring again.
TEST_F(WideTree, TheColumnFollowsTheLinesAndThePane)
{
    const int before = ctrl.columnWidth(0);

    GenTree longer = WideSample(u"end, and a good deal more than before");
    ctrl.SetTree(longer, false);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return ctrl.columnWidth(0) > before + 100; }))
        << before << " " << ctrl.columnWidth(0);
    const int wider = ctrl.columnWidth(0);

    view.resize(wider + 100, 140);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return bar->maximum() == 0; }));
    EXPECT_EQ(ctrl.columnWidth(0), ctrl.viewport()->width());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

// A rebuilt tree that changes no line paints nothing; a changed line is painted, with drawing off
// while the lines change.
TEST(GenTreeCtrl, ASynchronisationThatChangesNoLinePaintsNothing)
{
    CGenTreeView view;
    view.resize(320, 200);
    GenTreeCtrl& ctrl = view.TreeCtrl();
    ctrl.InitImageList(1.0f);
    GenTree tree = Sample(GenTreeItem::FlagShowExpanded);
    ctrl.SetTree(tree, false);
    view.show();
    PaintCounter counter;
    ctrl.viewport()->installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;

    GenTree same = Sample(GenTreeItem::FlagShowExpanded);
    ctrl.SetTree(same, false);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(ctrl.updatesEnabled());

    bool drawingOffWhileChanging = false;
    QObject::connect(ctrl.model(), &QAbstractItemModel::dataChanged, &ctrl,
                     [&] { drawingOffWhileChanging = !ctrl.updatesEnabled(); });
    GenTree changed = Sample(GenTreeItem::FlagShowExpanded, u"3");
    ctrl.SetTree(changed, false);
    EXPECT_TRUE(drawingOffWhileChanging);
    EXPECT_TRUE(ctrl.updatesEnabled());
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(ctrl.topLevelItem(0)->child(1)->text(0), QStringLiteral("B:  3"));
}

TEST(GenTreeCtrl, IconsFollowTheDisplayScale)
{
    GenTreeCtrl ctrl;
    ctrl.InitImageList(1.0f);
    EXPECT_EQ(ctrl.IconSize(), 16);
    ctrl.InitImageList(2.0f);
    EXPECT_EQ(ctrl.IconSize(), 32);
    EXPECT_EQ(ctrl.Icons().front().width(), 32);
    EXPECT_EQ(ctrl.iconSize(), QSize(32, 32));
}

TEST(GenTreeCtrl, ViewWithoutOverridesShowsOnDemandLinesLikeOthers)
{
    CGenTreeView view;
    GenTree tree;
    GenTreeItem root = MakeLabelValueExtraItem(u"Pages", u"");
    root.m_flags |= GenTreeItem::FlagPopulateOnDemand | GenTreeItem::FlagShowExpanded | 1;
    tree.SetRoot(root)->AddChild(MakeLabelValueExtraItem(u"100", u""));
    view.TreeCtrl().SetTree(tree, false);
    EXPECT_EQ(ChildTexts(view.TreeCtrl().topLevelItem(0)), QStringList{"100"});
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return view.TreeCtrl().size() == view.size(); }))
        << "the control fills the view";
}

}  // namespace GenTreeCtrlTestLocal
