/*
 * Checks the PID grid by reading back pixels, first on the bare control and then in a view
 * attached to a document. The drawing tests set cells directly, take one composed image and
 * compare single pixels or colour counts with positions from the control's own layout. The
 * document tests write PID records under the document's mutex, call UpdateAllViews and look at the
 * grid's model, so data goes from record to model to picture. Both kinds fix the scale at 1.0 and
 * wait for the layout to settle before measuring, because the expected numbers are in pixels.
 */
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/views/PidGridCtrl.h"
#include "platform/gui/GuiTestApp.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <mutex>

namespace PidGridTestLocal {

namespace {

using namespace Platform;

COLORREF Pixel(const QImage& image, int x, int y)
{
    // The QColor constructor taking a QRgb ignores alpha, so only the three colour channels take
    // part in the comparisons.
    return FromQColor(QColor(image.pixel(x, y)));
}

// Counts exact matches in a half-open rectangle: right and bottom are not included. Parts outside
// the image are cut off, so a rectangle wholly outside gives 0.
int Count(const QImage& image, const PidGridRect& r, COLORREF colour)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(image.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(image.width(), r.right); ++x)
            n += Pixel(image, x, y) == colour;
    return n;
}

// The viewport position of a layout point (no scrolling in these tests).
struct Grid {
    explicit Grid(int w = 1100, int h = 900)
    {
        ctrl.SetScale(1.0f);
        ctrl.resize(w, h);
        ctrl.show();
        // The viewport reaches the full width only when no vertical scroll bar takes a part of it.
        // The events must run first, as the tests read the layout straight after construction.
        EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return ctrl.viewport()->width() == w; }));
    }
    CPidGridCtrl ctrl;
    QImage Image() const { return ctrl.Composed(); }
    // With 10-pixel cells the rectangle is 11 pixels wide, so the centre is left + 5. That is
    // clear of the grid lines on both sides.
    std::pair<int, int> Centre(int pid) const
    {
        const PidGridRect r = ctrl.Layout().CellRect(pid);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

TEST(PidGridDrawing, CellsTakeTheirCategoryColourInsideTheGridLines)
{
    Grid g;
    // The counts and offsets below hold for 10-pixel cells only, so another cell size ends the
    // test here.
    ASSERT_EQ(g.ctrl.Layout().cell, 10);
    g.ctrl.SetPid(0, u"PAT", 1, 31);
    g.ctrl.SetPid(256, u"video", 2, 9);
    g.ctrl.SetPid(8191, u"", 7, 27);
    g.ctrl.SetPid(4000, u"type 0", 0, -1);
    const QImage image = g.Image();
    for (auto [pid, colour] : {std::pair{0, PidGridCategoryColour(1)}, {256, PidGridCategoryColour(2)},
                               {8191, PidGridCategoryColour(7)}, {4000, MakeColour(0, 0, 255)}}) {
        const PidGridRect r = g.ctrl.Layout().CellRect(pid);
        // The cell rectangle includes the grid lines on both sides. Taking one pixel off each side
        // of 11 leaves 9 by 9, and a count of 81 means that the colour fills the inside
        // completely.
        EXPECT_EQ(Count(image, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, colour), 9 * 9) << pid;
        // The grid line at the cell's left edge stays.
        EXPECT_EQ(Pixel(image, r.left, r.top + 5), kPidGridLineColour) << pid;
    }
    // An empty cell shows the background.
    const auto [x, y] = g.Centre(257);
    EXPECT_EQ(Pixel(image, x, y), 0xFFFFFFu);
    // The legend shows the seven categories but not the colour of "no category".
    const PidGridRect legend = g.ctrl.Layout().legend;
    // The exact count of 36 fails both when a square is missing and when the same colour appears
    // elsewhere in the legend.
    for (const PidGridCategory& c : PidGridCategories())
        EXPECT_EQ(Count(image, legend, c.colour), 36) << "a 6-pixel square of " << std::u16string(c.name).size();
    EXPECT_EQ(Count(image, legend, MakeColour(0, 0, 255)), 0);
    EXPECT_EQ(Pixel(image, legend.left + 1, legend.top + 1), MakeColour(243, 243, 243));
}

TEST(PidGridDrawing, GridLinesAndTicksStandOutOnTheMargins)
{
    Grid g;
    // Line numbers count upwards from the bottom while y grows downwards: LineY(0) is the lowest
    // line and LineY(82) the top one.
    const PidGridLayout& l = g.ctrl.Layout();
    const QImage image = g.Image();
    // Every fifth horizontal line starts at the grid's left edge, the others 2 pixels further in.
    EXPECT_EQ(Pixel(image, l.grid.left, l.LineY(5)), kPidGridLineColour);
    EXPECT_EQ(Pixel(image, l.grid.left, l.LineY(6)), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, l.grid.left + 2, l.LineY(6)), kPidGridLineColour);
    // Every fifth vertical line reaches 1 + 4 pixels below the lowest line, the others 1 + 2.
    EXPECT_EQ(Pixel(image, l.LineX(5), l.LineY(0) + 4), kPidGridLineColour);
    EXPECT_EQ(Pixel(image, l.LineX(5), l.LineY(0) + 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, l.LineX(6), l.LineY(0) + 2), kPidGridLineColour);
    EXPECT_EQ(Pixel(image, l.LineX(6), l.LineY(0) + 3), 0xFFFFFFu);
    // The top line is 92 cells long; the last 8 vertical lines start one cell lower.
    EXPECT_EQ(Pixel(image, l.LineX(92), l.LineY(82)), kPidGridLineColour);
    EXPECT_EQ(Pixel(image, l.LineX(92) + 3, l.LineY(82)), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, l.LineX(95), l.LineY(82) + 3), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, l.LineX(95), l.LineY(81) + 3), kPidGridLineColour);
    // Row and column labels in their strips: dark grey ink on the white background.
    auto ink = [&](const PidGridRect& r) {
        // Text rendering depends on the fonts installed, so dark pixels are counted against a low
        // minimum instead of comparing exact shapes.
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += qGray(image.pixel(x, y)) < 160;
        return n;
    };
    EXPECT_GT(ink(l.rowLabels), 100);
    EXPECT_GT(ink(l.columnLabels), 50);
}

TEST(PidGridDrawing, RemovingAPidClearsItsCell)
{
    Grid g;
    g.ctrl.SetPid(1000, u"x", 4, 17);
    g.ctrl.RemovePid(1000);
    const auto [x, y] = g.Centre(1000);
    EXPECT_EQ(Pixel(g.Image(), x, y), 0xFFFFFFu);
}

TEST(PidGridDrawing, TheHighlightFollowsThePointerButNotPastTheLastPid)
{
    Grid g;
    g.ctrl.SetPid(256, u"X", 2, 9);
    const auto [x, y] = g.Centre(256);
    // HoverAt returns whether the hovered PID changed: true on entering the cell, false one pixel
    // further on, and true again on leaving for a place without a PID.
    EXPECT_TRUE(g.ctrl.HoverAt(x, y));
    EXPECT_EQ(g.ctrl.HoveredPid(), 256);
    EXPECT_EQ(g.ctrl.TooltipText(), u"PID: 256 (X)");
    EXPECT_FALSE(g.ctrl.HoverAt(x + 1, y)) << "the same PID again";
    const PidGridRect r = g.ctrl.Layout().CellRect(256);
    QImage image = g.Image();
    EXPECT_EQ(Pixel(image, r.left, y), kPidGridHighlightColour);
    EXPECT_EQ(Pixel(image, r.right - 1, y), kPidGridHighlightColour);
    // The highlight replaces the cell's border lines only; the inside keeps its category colour.
    EXPECT_EQ(Pixel(image, x, y), PidGridCategoryColour(2));

    // Beyond PID 8191 in the top row: no PID, no highlight, no tooltip.
    const auto [lx, ly] = g.Centre(8191);
    // Column 91 plus 30 pixels is column 94 at 10 pixels a cell, still at the height of the top
    // row but past its last PID.
    EXPECT_TRUE(g.ctrl.HoverAt(lx + 30, ly));
    EXPECT_EQ(g.ctrl.HoveredPid(), -1);
    EXPECT_TRUE(g.ctrl.TooltipText().empty());
    image = g.Image();
    EXPECT_EQ(Pixel(image, r.left, y), kPidGridLineColour);
    // Counting over the whole image also catches a highlight left behind at some other place.
    EXPECT_EQ(Count(image, {0, 0, image.width(), image.height()}, kPidGridHighlightColour), 0);
}

TEST(PidGridDrawing, ATooSmallAreaKeepsFourPixelCellsAndScrolls)
{
    CPidGridCtrl ctrl;
    ctrl.SetScale(1.0f);
    ctrl.resize(300, 200);
    ctrl.show();
    // The bars appear only after the events have run, and they make the viewport narrower. The
    // scroll maxima read further down are meaningful only after that.
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] {
        return ctrl.viewport()->width() < 300 && ctrl.horizontalScrollBar()->isVisible() &&
               ctrl.verticalScrollBar()->isVisible();
    }));
    EXPECT_EQ(ctrl.Layout().cell, 4);
    EXPECT_TRUE(ctrl.Layout().horizontalBar);
    EXPECT_TRUE(ctrl.Layout().verticalBar);
    EXPECT_TRUE(ctrl.horizontalScrollBar()->isVisible());
    EXPECT_TRUE(ctrl.verticalScrollBar()->isVisible());
    // Scrolled to the far right and bottom, the bottom-right cell (PID 99) is on screen.
    ctrl.SetPid(99, u"", 2, 9);
    ctrl.horizontalScrollBar()->setValue(ctrl.horizontalScrollBar()->maximum());
    ctrl.verticalScrollBar()->setValue(ctrl.verticalScrollBar()->maximum());
    const PidGridRect r = ctrl.Layout().CellRect(99);
    // CellRect is in layout coordinates, so the scroll offsets are subtracted to get the place on
    // screen. Two pixels in from the left line is the middle of a 4-pixel cell's inside.
    const int vx = r.left + 2 - ctrl.horizontalScrollBar()->value();
    const int vy = r.top + 2 - ctrl.verticalScrollBar()->value();
    const QImage image = ctrl.Composed();
    // This has to stop the test, since reading a pixel outside the image would give a meaningless
    // value.
    ASSERT_TRUE(vx >= 0 && vx < image.width() && vy >= 0 && vy < image.height());
    EXPECT_EQ(Pixel(image, vx, vy), PidGridCategoryColour(2));
}

TEST(PidGridDrawing, ANewBackgroundRedrawsEveryLayer)
{
    Grid g;
    g.ctrl.SetPid(5, u"", 5, 0);
    // The call returns the previous colour, here the white of a new control.
    EXPECT_EQ(g.ctrl.SetBackgroundColour(0x102030), 0xFFFFFFu);
    const QImage image = g.Image();
    EXPECT_EQ(Pixel(image, 1, 1), 0x102030u);
    const auto [x, y] = g.Centre(5);
    EXPECT_EQ(Pixel(image, x, y), PidGridCategoryColour(5));
}

// ---- the document's grid ----------------------------------------------------------------------

TEST(ThePidGrid, FollowsTheDocumentsPidRecords)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CThePidGrid view(doc, [] { return 0; });
    view.GridCtrl().SetScale(1.0f);
    view.resize(1100, 900);
    view.show();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return view.GridCtrl().Layout().cell == 10; }));
    EXPECT_EQ(view.GridCtrl().BackgroundColour(), kPidGridViewBackground);

    // The lock ends with each call, so the document's mutex is not held by this helper while
    // UpdateAllViews runs.
    auto set = [&](int p, bool present, std::uint32_t kind, std::uint32_t type) {
        std::lock_guard lock(doc.m_hMutex);
        Pid& pid = doc.m_pidDatabase[std::size_t(p)];
        pid.present = present;
        pid.kind = kind;
        pid.streamType = type;
    };
    set(0, true, Pid::kKindTables, 0);
    set(256, false, Pid::kKindElementaryStream, 0x1B);   // announced, absent
    set(257, true, Pid::kKindElementaryStream, 0x0F);
    doc.UpdateAllViews(0);
    EXPECT_EQ(view.GridCtrl().Model().Entries().size(), 0u) << "not a document view until added";
    doc.AddDocumentView(&view);
    doc.UpdateAllViews(0);
    // This reference is used across the later updates, which must therefore change the model in
    // place. Entries are looked up again each time, because an update can remove them.
    const PidGridModel& m = view.GridCtrl().Model();
    EXPECT_EQ(m.Entries().size(), 3u);
    EXPECT_EQ(m.Find(0)->category, 1);
    EXPECT_EQ(m.Find(256)->category, 6);
    EXPECT_EQ(m.Find(256)->description, u"GHOST");
    EXPECT_EQ(m.Find(257)->category, 3);
    const PidGridRect r = view.GridCtrl().Layout().CellRect(256);
    EXPECT_EQ(Pixel(view.GridCtrl().Composed(), r.left + 4, r.top + 4), PidGridCategoryColour(6));

    // The ghost starts to arrive; the audio PID goes and is no longer referenced.
    set(256, true, Pid::kKindElementaryStream, 0x1B);
    set(257, false, 0, 0);
    doc.UpdateAllViews(64);
    EXPECT_EQ(m.Find(256)->category, 2);
    EXPECT_EQ(m.Find(257), nullptr);
    EXPECT_EQ(Pixel(view.GridCtrl().Composed(), r.left + 4, r.top + 4), PidGridCategoryColour(2));

    // The PID display option turns the tooltip to hexadecimal.
    CQvxOptions before, after;
    // PID 256 becomes 0x0100, padded to four digits. The 11 characters compared are just the
    // prefix with the number, without the description.
    after.pidsHex = true;
    view.OnOptionsChanged(before, after, false);
    EXPECT_EQ(m.TooltipText(256).substr(0, 11), u"PID: 0x0100");
    // The document was given a plain pointer, and the view is destroyed before the document, so it
    // is taken out of the list first.
    doc.RemoveDocumentView(&view);
}

// A grid behind another tab skips the updates (each would read all 8192 PID records) and shows
// the document as it is when it comes forward; it then follows every update again.
TEST(ThePidGrid, HiddenGridCatchesUpWhenShown)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    QWidget window;
    window.resize(1100, 900);
    // The window owns the view and deletes it at the end of the test, which is why the view is
    // removed from the document before that.
    auto* view = new CThePidGrid(doc, [] { return 0; }, &window);
    view->GridCtrl().SetScale(1.0f);
    view->resize(1100, 900);
    window.show();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return view->GridCtrl().Layout().cell == 10; }));
    doc.AddDocumentView(view);
    auto set = [&](int p, bool present, std::uint32_t kind) {
        std::lock_guard lock(doc.m_hMutex);
        Pid& pid = doc.m_pidDatabase[std::size_t(p)];
        pid.present = present;
        pid.kind = kind;
    };
    set(0, true, Pid::kKindTables);
    doc.UpdateAllViews(0);
    EXPECT_NE(view->GridCtrl().Model().Find(0), nullptr);

    view->hide();
    set(0, false, 0);
    set(300, true, Pid::kKindTables);
    doc.UpdateAllViews(0);
    EXPECT_NE(view->GridCtrl().Model().Find(0), nullptr) << "a hidden grid is not refreshed";
    EXPECT_EQ(view->GridCtrl().Model().Find(300), nullptr);

    view->show();
    // No events are processed after show(), so the catching up has to happen within that call.
    EXPECT_EQ(view->GridCtrl().Model().Find(0), nullptr);
    ASSERT_NE(view->GridCtrl().Model().Find(300), nullptr);
    EXPECT_EQ(view->GridCtrl().Model().Find(300)->category, 1);
    set(301, true, Pid::kKindTables);
    doc.UpdateAllViews(0);
    EXPECT_NE(view->GridCtrl().Model().Find(301), nullptr);
    doc.RemoveDocumentView(view);
}

}  // namespace

}  // namespace PidGridTestLocal
