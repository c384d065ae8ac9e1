/*
 * Exercises the window's drawing helpers, bars, panes, dialogs and main frame through their public
 * results: pixels on an image canvas, widget texts and geometry, tab visibility and handler
 * effects. The drawing tests render offscreen and count or locate exact line colours, while the
 * widget tests set state and let the event loop run before reading a layout. In the main frame
 * tests, a post hands a heap record to the window's queue, and handlers on the GUI thread turn it
 * into texts and free it. The live record count taken at the start of the closing test must
 * therefore be reached again at its end.
 */
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/AboutDlg.h"
#include "Quillonview/app/views/GraphDrawing.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/QvxStatusBar.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "platform/gui/GuiTestApp.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <thread>

namespace ViewsTestLocal {

namespace {

using namespace Platform;

// Compares exact colour values, so blended pixels do not count. The rectangle is half-open: right
// and bottom are excluded, and an empty rectangle gives 0.
int CountColour(const ImageCanvas& c, const CanvasRect& r, COLORREF colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += c.PixelAt(x, y) == colour;
    return n;
}

// Pixels clearly darker than the white background and the light grey frames (text ink,
// anti-aliased or not).
int CountInk(const ImageCanvas& c, const CanvasRect& r)
{
    // The limit of 150 on Qt's 0 to 255 grey value lets partly blended text pixels count as well,
    // which an exact colour match would miss.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += qGray(ToQColor(c.PixelAt(x, y)).rgb()) < 150;
    return n;
}

// ---- trace bar drawings -----------------------------------------------------------------------

TEST(TraceBarDrawing, TheRateGraphDrawsBothSeriesNewestAtTheRight)
{
    // Twenty points go into a store of ten, so the size check shows that the oldest are dropped
    // and the store does not grow.
    GraphPoints points(10);
    for (int i = 0; i < 20; ++i)
        points.Add(8e6, 6e6);
    EXPECT_EQ(points.Points().size(), 10u) << "capacity";
    ImageCanvas c(400, 150, 0);
    DrawRateGraph(c, {0, 0, 400, 150}, points, 1e6, u"Mbps");
    // The plot rectangle depends on the text height, which varies with the installed fonts. It is
    // therefore computed from measured metrics; a one-pixel canvas is enough, since nothing is
    // drawn on it.
    const CanvasRect plot = GraphPlotRect({0, 0, 400, 150}, [&] {
        ImageCanvas probe(1, 1);
        probe.SetFont({u"", 11, false});
        return probe.FontMetrics().height;
    }());
    // The total line (8 of a 10 scale) lies above the used line (6), both ending at the right.
    auto rowOf = [&](COLORREF colour) {
        // Searches downwards in a column just inside the exclusive right edge, where the newest
        // point lies, and returns the first row of that colour, or -1 if there is none.
        for (int y = plot.top; y < plot.bottom; ++y)
            if (c.PixelAt(plot.right - 2, y) == colour)
                return y;
        return -1;
    };
    const int total = rowOf(kGraphTotal), used = rowOf(kGraphUsed);
    // These two checks also reject the -1 of a colour not found, which would otherwise enter the
    // height arithmetic below.
    ASSERT_GT(total, 0);
    ASSERT_GT(used, 0);
    EXPECT_LT(total, used);
    // The lowest row is bottom - 1, so a full-scale value spans Height() - 1 rows. With a unit of
    // 1e6, 8e6 is 8 on a scale of 10 and lies 0.8 of that span above the lowest row; 6e6 lies at
    // 0.6. Two rows are allowed for rounding and line width.
    const double height = plot.Height() - 1;
    EXPECT_NEAR(plot.bottom - 1 - total, 0.8 * height, 2.0);
    EXPECT_NEAR(plot.bottom - 1 - used, 0.6 * height, 2.0);
    EXPECT_EQ(CountColour(c, {plot.left + 1, plot.top, plot.right - 12, plot.bottom}, kGraphTotal), 0)
        << "ten points take the ten right-most columns only";
    EXPECT_GT(CountInk(c, {0, 0, plot.left, 150}), 20) << "scale texts";
}

// In OnOptionsChanged the first options are the old ones and the second the new: going from
// standard 4 to 8 hides the bitrate tab and shows the MER tab, as 8 requires.
TEST(TraceBar, TabsFollowTheStandard)
{
    CTraceBar bar(3);
    EXPECT_TRUE(bar.IsTabVisible(CTraceBar::kBitrateTab));
    EXPECT_FALSE(bar.IsTabVisible(CTraceBar::kMerTab));
    EXPECT_TRUE(bar.IsTabVisible(CTraceBar::kTraceTab));
    CQvxOptions dvb, ott, dab, atsc;
    dvb.GetDeviceSettings().standard = 0;
    ott.GetDeviceSettings().standard = 4;
    dab.GetDeviceSettings().standard = 8;
    atsc.GetDeviceSettings().standard = 1;
    bar.OnOptionsChanged(dvb, ott, false);
    EXPECT_TRUE(bar.IsTabVisible(CTraceBar::kBitrateTab));
    EXPECT_FALSE(bar.IsTabVisible(CTraceBar::kTraceTab));
    bar.OnOptionsChanged(ott, dab, false);
    EXPECT_FALSE(bar.IsTabVisible(CTraceBar::kBitrateTab));
    EXPECT_TRUE(bar.IsTabVisible(CTraceBar::kMerTab));
    // Goes through standard 0 first, so that the tabs of 8 come from this call and not from the
    // change before it.
    bar.ShowTabsFor(0);
    bar.ShowTabsFor(8);   // tabs as DAB shows them...
    bar.OnOptionsChanged(dvb, atsc, false);   // ...and DVB to ATSC changes nothing
    EXPECT_TRUE(bar.IsTabVisible(CTraceBar::kMerTab));
}

// Checks the state a new bar starts with. A window of 300 divided by slots of 5 gives the 60
// slots, and these exist before any tracing, each with all its counters at zero.
TEST(TraceBar, TheTimeLineStartsWithFiveMinutesOfEmptySlotsAndTracingOff)
{
    CTraceBar bar(0);
    CEtr290Trace& t = bar.TraceCtrl().Trace();
    EXPECT_EQ(t.WindowLength(), 300);
    EXPECT_EQ(t.SlotLength(), 5);
    EXPECT_EQ(t.SlotCount(), 60);
    // Must hold before the loop, since the loop runs over the actual count and would pass without
    // checking anything on an empty list.
    ASSERT_EQ(t.Slots().Count(), 60u);
    for (size_t i = 0; i < t.Slots().Count(); ++i)
        for (std::uint32_t count : t.Slots().At(i).count)
            ASSERT_EQ(count, 0u) << i;
    EXPECT_FALSE(t.IsTracing());
    EXPECT_TRUE(t.LogPath().empty());
    EXPECT_EQ(t.StatusText(), u"Tracing is disabled");
    // An error event before tracing starts leaves every slot empty.
    EXPECT_EQ(t.OnErrorEvent(0), 0);
}

// Paints the real widget rather than calling the drawing function, so the path from
// AddBitratePoint through the stored samples to the screen is covered.
TEST(TraceBar, TheBarPaintsItsGraphThroughTheCanvas)
{
    CTraceBar bar(0);
    bar.resize(600, 200);
    bar.Tabs().setCurrentIndex(CTraceBar::kBitrateTab);
    // The bar is not shown in this test, so the graph is given its size directly instead of
    // waiting for a layout.
    bar.BitrateGraph().resize(580, 170);
    for (int i = 0; i < 50; ++i)
        bar.AddBitratePoint(4e6, 3e6);
    // grab() renders the widget into a pixmap without needing it on the screen.
    const QImage image = bar.BitrateGraph().grab().toImage();
    ASSERT_FALSE(image.isNull());
    int green = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const COLORREF c = FromQColor(QColor(image.pixel(x, y)));
            // The plot is ORed over the dark blue background.
            green += c == (kBitrateRateLine | kBitrateBackground);
            red += c == (kBitrateUsedLine | kBitrateBackground);
        }
    // Fifty points were added and 40 matching pixels are enough, which leaves room for places
    // where one line covers the other or the frame.
    EXPECT_GE(green, 40);
    EXPECT_GE(red, 40);
}

// ---- message bar ------------------------------------------------------------------------------

TEST(MessageBar, ListsKeep250LinesAndBringTheirTabForward)
{
    CMessageBar bar;
    for (int i = 0; i < 251; ++i)
        bar.AddInfo(u"line " + std::u16string(1, char16_t(u'a' + i % 26)), false);
    EXPECT_EQ(bar.InfoList().count(), 250);
    EXPECT_TRUE(bar.InfoList().item(249)->text().endsWith(QStringLiteral("line ") + QChar(u'a' + 250 % 26)));
    EXPECT_TRUE(bar.InfoList().item(0)->text().endsWith(QStringLiteral("line b")));
    EXPECT_EQ(bar.Tabs().currentIndex(), CMessageBar::kInfoTab);
    // Adding to the other list must switch the current tab from Info to System.
    bar.AddSystem(u"ERROR: input", true);
    EXPECT_EQ(bar.Tabs().currentIndex(), CMessageBar::kSystemTab);
    EXPECT_EQ(bar.Tabs().tabText(0), QStringLiteral("Info  "));
    EXPECT_EQ(bar.Tabs().tabText(1), QStringLiteral("System  "));
    // A date and a time in front of every line.
    EXPECT_TRUE(bar.SystemList().item(0)->text().contains(QStringLiteral(" - ")));
}

// ---- status bar -------------------------------------------------------------------------------

TEST(StatusBar, PanesShowTheModelsTextsAndVisibility)
{
    CQvxStatusBar bar(1.0f);
    // Before anything is set, the panes already hold complete default texts and are not empty.
    EXPECT_EQ(bar.PaneText(kPaneRate), u"0bps / 0%");
    EXPECT_EQ(bar.PaneText(kPaneDevice), u"No device");
    bar.SetStateText({u"204 Byte", StatusIcon::Good});
    EXPECT_EQ(bar.PaneText(kPaneState), u"204 Byte");
    EXPECT_EQ(bar.CurrentIcon(), StatusIcon::Good);
    CQvxOptions dvb, ott;
    dvb.GetDeviceSettings().standard = 0;
    ott.GetDeviceSettings().standard = 4;
    bar.OnOptionsChanged(dvb, ott, false);
    EXPECT_EQ(bar.Visibility(), (StatusPaneVisibility{false, false, false, false}));
    // With standard 4 on both sides nothing changes, and the panes must stay as the previous call
    // left them.
    bar.OnOptionsChanged(ott, ott, false);
    EXPECT_EQ(bar.Visibility(), (StatusPaneVisibility{false, false, false, false}));
}

// The rate is set with every refresh: its pane keeps the widest size its text needed, so that a
// new rate repaints that pane only and never moves the others; a wider text still shows whole.
TEST(StatusBar, TheRatePaneOnlyGrowsAndLeavesTheOtherPanesInPlace)
{
    QWidget window;
    window.resize(900, 60);
    // Allocated with the window as parent, so Qt deletes the bar together with the window; it must
    // not be deleted here.
    auto* bar = new CQvxStatusBar(1.0f, &window);
    bar->setGeometry(0, 0, 900, 30);
    window.show();
    // The labels are found by object name, so renaming these objects breaks the lookup. The null
    // checks below stop the test before the pointers are used.
    auto* rate = bar->findChild<QLabel*>(QStringLiteral("pane3014"));
    auto* device = bar->findChild<QLabel*>(QStringLiteral("pane3013"));
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(device, nullptr);
    bar->SetRateText(u"98.04Mbps / 97%");
    // Layout changes are applied through the event loop. Without this call the geometry read next
    // could still be that of the previous text.
    QCoreApplication::processEvents();
    const QRect wide = rate->geometry();
    const QRect devicePlace = device->geometry();
    EXPECT_GE(wide.width(), rate->sizeHint().width());

    bar->SetRateText(u"1bps / 1%");
    QCoreApplication::processEvents();
    EXPECT_EQ(rate->geometry(), wide) << "a shorter rate keeps the pane";
    EXPECT_EQ(device->geometry(), devicePlace);
    EXPECT_EQ(bar->PaneText(kPaneRate), u"1bps / 1%");

    bar->SetRateText(u"1234.56Mbps / 100% and a much longer text");
    QCoreApplication::processEvents();
    EXPECT_GT(rate->width(), wide.width());
    EXPECT_GE(rate->width(), rate->sizeHint().width()) << "a wider rate shows whole";
}

TEST(StatusBar, StateIconsDifferByState)
{
    // Both icons are drawn at one size, so the same centre pixel can be compared. Testing which
    // channel dominates, instead of an exact colour, leaves the shade free to change.
    const QImage good = MakeStateIcon(StatusIcon::Good, 16), bad = MakeStateIcon(StatusIcon::Bad, 16);
    EXPECT_EQ(good.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(good.pixel(0, 0)), 0) << "corners are transparent";
    EXPECT_GT(qGreen(good.pixel(8, 8)), qRed(good.pixel(8, 8)));
    EXPECT_GT(qRed(bad.pixel(8, 8)), qGreen(bad.pixel(8, 8)));
    EXPECT_EQ(MakeStateIcon(StatusIcon::Idle, 24).width(), 24);
}

// ---- panes ------------------------------------------------------------------------------------

TEST(Panes, TabsOfTheKindBackgroundAndActivation)
{
    // The pane gets a function rather than a value, so assigning this variable later changes the
    // kind it sees at the next RefreshLayout().
    int32_t kind = 0;
    CLeftPane left([&] { return kind; }, nullptr);
    // All ten tabs exist whatever the kind is. Those that do not apply are hidden, so the PaneTabs
    // indices stay valid.
    EXPECT_EQ(left.count(), 10);
    EXPECT_EQ(left.tabText(0), QStringLiteral("PID  "));
    EXPECT_TRUE(left.isTabVisible(PaneTabs::LeftPid));
    EXPECT_FALSE(left.isTabVisible(PaneTabs::LeftOtt));
    auto* pid = dynamic_cast<CPlaceholderView*>(left.View(PaneTabs::LeftPid));
    auto* ts = dynamic_cast<CPlaceholderView*>(left.View(PaneTabs::LeftTs));
    ASSERT_TRUE(pid && ts);
    left.setCurrentIndex(PaneTabs::LeftTs);
    EXPECT_TRUE(ts->IsActive());
    EXPECT_FALSE(pid->IsActive());
    left.SetBackgroundColour(0xFFF0EB);
    EXPECT_EQ(ts->Background(), 0xFFF0EBu);
    // The current tab is still the TS tab here. After the refresh for kind 4 the selection must
    // have moved to the OTT tab.
    kind = 4;
    left.RefreshLayout();
    EXPECT_TRUE(left.isTabVisible(PaneTabs::LeftOtt));
    EXPECT_FALSE(left.isTabVisible(PaneTabs::LeftPid));
    EXPECT_EQ(left.currentIndex(), PaneTabs::LeftOtt);
    left.Shutdown();
    EXPECT_TRUE(ts->IsShutDown());

    CRightPane right([] { return 0; }, nullptr);
    EXPECT_EQ(right.count(), 12);
    EXPECT_EQ(right.currentIndex(), PaneTabs::RightTv);
}

// ---- dialogs ----------------------------------------------------------------------------------

TEST(AboutDialogs, VersionRowsAndLegalText)
{
    // Just the operating system fields are filled in. The rows for components that were not
    // reported must then say so instead of staying blank.
    SystemInfo info;
    info.osName = u"Linux";
    info.osRelease = u"6.1";
    CAboutDlg about(info, u"1.0.0");
    QTableWidget& rows = about.SystemDetails();
    ASSERT_EQ(rows.rowCount(), 10);
    EXPECT_EQ(rows.item(0, 1)->text(), QStringLiteral("Linux 6.1"));
    EXPECT_EQ(rows.item(1, 1)->text(), QStringLiteral("Not installed"));
    for (int r = 2; r <= 7; ++r)
        EXPECT_EQ(rows.item(r, 1)->text(), QStringLiteral("Not loaded")) << rows.item(r, 0)->text().toStdString();
    EXPECT_EQ(rows.item(8, 0)->text(), QStringLiteral("MPEG-H decoder"));
    EXPECT_EQ(rows.item(8, 1)->text(), QStringLiteral("Version 2.2.2"));
    EXPECT_EQ(rows.item(9, 1)->text(), QStringLiteral("Version 2.1.1"));
    EXPECT_TRUE(about.ProductDetails().toPlainText().contains(QStringLiteral("Version: 1.0.0, 2024.09.09")));
    // The two columns share the list's client width 35 to 65, whole pixels, at any size.
    EXPECT_EQ(AboutColumnWidths(233), std::make_pair(81, 151));
    // Two dialog widths are tried, and the expected columns are computed from the viewport, which
    // is narrower than the dialog. Each part is cut down separately: 233 gives 81 (from 81.55) and
    // 151 (from 151.45), one pixel less than the whole.
    for (int width : {400, 640}) {
        about.resize(width, 520);
        about.show();
        QCoreApplication::processEvents();
        const int client = rows.viewport()->width();
        EXPECT_EQ(rows.columnWidth(0), AboutColumnWidths(client).first) << width;
        EXPECT_EQ(rows.columnWidth(1), AboutColumnWidths(client).second) << width;
    }
    about.hide();
    CLegalDlg legal;
    const QString text = legal.Text().toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Morvik")));
    EXPECT_TRUE(text.contains(QStringLiteral("GNU Lesser General Public License version 2.1")));
}

// ---- main frame -------------------------------------------------------------------------------

TEST(MainFrame, WorkerPostsReachTheBarsAndClosingDrainsTheQueue)
{
    // The count covers the whole process, so it is taken as a baseline and not assumed to be zero.
    const int64_t live = MessageRecord::LiveCount();
    CQvxOptions options;
    options.screenUpdateMs = 700;
    options.pcrAcUpdateMs = 900;
    // The callbacks below capture these locals by reference. They are declared before the frame
    // and so are destroyed after it.
    int32_t kind = 0;
    bool stopped = false;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc(context);
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = []() -> IMessageHandler* { return nullptr; };
    access.stopControlThread = [&] { stopped = true; };
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Quillonview - No record file"));
    // The first two periods come from the options set above; the other two are fixed at half a
    // second and one second.
    EXPECT_EQ(frame.Timers().PeriodOf(CMainFrame::kTimerSnapshot), 700);
    EXPECT_EQ(frame.Timers().PeriodOf(CMainFrame::kTimerPcr), 900);
    EXPECT_EQ(frame.Timers().PeriodOf(CMainFrame::kTimerTicks), 500);
    EXPECT_EQ(frame.Timers().PeriodOf(CMainFrame::kTimerRates), 1000);

    // A worker thread posts log lines and a signal; they arrive on the GUI thread.
    std::thread worker([&] {
        for (int level : {0, 1, 3}) {
            // Once a post succeeds the record belongs to the window, and the worker must not touch
            // it again.
            auto* record = new LogRecord;
            record->level = level;
            record->text = u"level " + std::u16string(1, char16_t(u'0' + level));
            ASSERT_TRUE(frame.PostMessage(WM_APP_LOG, 0, int64_t(reinterpret_cast<uintptr_t>(record))));
        }
        frame.PostMessage(WM_APP_SIGNAL_DETECTED, 0, 0);
        // Posted last, so that waiting for m_synchronised also waits for the log lines and the
        // signal message queued before it.
        frame.PostMessage(WM_APP_SYNC_STATE, 2, 0);
    });
    // Joining before any events are processed is possible because a post does not wait for its
    // handler. It also ends the worker's use of the frame.
    worker.join();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.m_synchronised; }));
    EXPECT_EQ(frame.MessageBar().SystemList().count(), 1);
    EXPECT_EQ(frame.MessageBar().InfoList().count(), 3)
        << "level 1, the signal line and the synchronisation line; level 3 is dropped";
    EXPECT_EQ(frame.StatusBar().PaneText(kPaneState), u"204 Byte");

    // Queued payloads are handed to their handlers when the window closes; later posts are refused.
    for (int i = 0; i < 3; ++i) {
        auto* record = new LogRecord;
        record->text = u"late";
        ASSERT_TRUE(frame.PostMessage(WM_APP_LOG, 0, int64_t(reinterpret_cast<uintptr_t>(record))));
    }
    // No events are processed between the posts and this call, so the three records are still
    // queued. Closing must run their handlers: one System line from before plus three makes four.
    frame.close();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(frame.IsClosing());
    EXPECT_FALSE(frame.Timers().IsRunning(CMainFrame::kTimerSnapshot));
    EXPECT_EQ(frame.MessageBar().SystemList().count(), 4);
    EXPECT_EQ(MessageRecord::LiveCount(), live) << "every payload was freed";
    // A refused post leaves the record with the caller, which has to delete it.
    auto* refused = new LogRecord;
    EXPECT_FALSE(frame.PostMessage(WM_APP_LOG, 0, int64_t(reinterpret_cast<uintptr_t>(refused))));
    delete refused;
}

// Sets the frame's input state directly, then lets the real one-second timer compute the figures,
// so no worker or input is involved.
TEST(MainFrame, TheRateTimerFillsTheRatePaneAndTheGraph)
{
    CQvxOptions options;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc(context);
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [] { return 0; };
    access.controlThread = []() -> IMessageHandler* { return nullptr; };
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    {
        // The bit rates are written under the document's mutex. PID 8191 carries the null packets
        // of a transport stream, so its rate is the unused share of the total.
        std::lock_guard lock(doc.m_hMutex);
        doc.m_pidDatabase[8191].bitRate = 1000000;
    }
    frame.m_signal = true;
    frame.m_packetSize = 204;
    frame.m_inputRate = 10200000;   // 204-byte packets: 9,400,000 in 188-byte terms
    // Counting the samples first lets the wait end on one taken after the values above were set,
    // not on an older one.
    const size_t before = frame.TraceBar().BitrateGraph().State().Samples().size();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.TraceBar().BitrateGraph().State().Samples().size() > before; }));
    // 9,400,000 less the 1,000,000 of null packets leaves 8,400,000 used, and 8.4 / 9.4 is 89.4 %.
    // The graph sample holds the same total and used rates.
    EXPECT_EQ(frame.StatusBar().PaneText(kPaneRate), u"9.400.000bps / 89.4%");
    EXPECT_EQ(frame.TraceBar().BitrateGraph().State().Samples().back(), (BitrateGraphState::Sample{9400000.0, 8400000.0}));
}

}  // namespace

}  // namespace ViewsTestLocal
