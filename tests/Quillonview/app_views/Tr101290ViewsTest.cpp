// The TR 101 290 list and time line on a stream: ffmpeg's stream with one packet dropped gives one
// continuity error, which the list counts under priority 1 and the time line marks in its slot.

#include "Quillonview/app/views/Etr290TraceCtrl.h"
#include "Quillonview/app/views/Tr101290View.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "platform/gui/GuiTestApp.h"
#include "platform/os/Clock.h"
#include "tests/FileBytes.h"

#include <QHeaderView>

#include <gtest/gtest.h>

#include <QTabWidget>

#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>

namespace Tr101290ViewsTestLocal {

using namespace Tr101290;

namespace {

// Stream time in milliseconds. It sits at namespace level because the binding takes StreamTick and
// StreamWall as plain function addresses, which can capture nothing. The stream test zeroes it
// before it binds the analyser, so no earlier run leaks in.
std::uint32_t g_tickMs = 0;
std::uint32_t StreamTick() { return g_tickMs; }
// Wall time is a fixed epoch second plus the whole seconds of stream time: at 2500 ms the division
// gives 2, so the result is 1'700'000'002. The test therefore gives the same times however fast
// the machine reads the file.
std::time_t StreamWall() { return static_cast<std::time_t>(1'700'000'000 + g_tickMs / 1000); }

// Turns an epoch time into seconds since local midnight, so 01:02:03 gives 3723. The result
// depends on the machine's time zone, which is why callers align to it instead of assuming a
// value.
std::int64_t LocalDay(std::int64_t t)
{
    std::tm tm{};
    const std::time_t tt = t;
    localtime_r(&tt, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Loads a profile by name with the folder list emptied first, so no profile file lying in a folder
// on the machine can influence the result. A failed load is reported by EXPECT_TRUE, but the
// function still returns the profile as it is, so the test goes on.
CProfile BuiltIn(const char16_t* name)
{
    CProfileLoader loader;
    loader.SetProfileFolders({});
    CProfile profile;
    EXPECT_TRUE(loader.LoadProfile(name, profile));
    return profile;
}

TEST(Tr101290OnAStream, OneDroppedPacketGivesOneMarkAndACountOfOne)
{
    const std::vector<std::uint8_t> bytes = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/tr101290/one_packet_lost.ts");
    // More than 100 packets of 188 bytes must be there. An empty or cut-off fixture stops the test
    // here instead of failing later with a puzzling count.
    ASSERT_GT(bytes.size(), 188u * 100);

    // Starts at the same second that StreamWall returns for tick 0, so the checker's clock and the
    // stream's wall time begin together.
    Platform::ManualClock clock{std::chrono::system_clock::from_time_t(1'700'000'000)};
    CTr101290Database db;
    CCompliancyChecker checker{&clock};
    auto analyser = std::make_unique<TsAnalyser>();
    g_tickMs = 0;
    TsAnalyserBinding binding;
    binding.checker = &checker;
    binding.tickCount = &StreamTick;
    binding.wallClock = &StreamWall;
    // The binding hands over the checker and both time functions before Reset and the first
    // buffer, since the later steps rely on stream time and not on the machine's clock.
    analyser->Bind(binding);
    analyser->Reset();
    analyser->SetTsRate(250'000);
    checker.SetProfile(BuiltIn(u"Default_DVB_Profile"));
    // Hands the checker the database whose count is asserted after the loop and which the list
    // view reads at the end.
    checker.Reset(analyser->GetCurrentTime(), &db);

    // The time line runs on stream time, as the main window would feed it live.
    CEtr290Trace trace;
    // Sixty slots of 5 seconds make the 300-second window.
    trace.Configure(60, 300, 5);
    trace.SetTracing(true, u"/log/Stream.xml");
    // Rounds the start down to a multiple of five seconds of the local day: at day second 73 the
    // remainder 3 is taken off, leaving 70. The slot starts computed at the end of the test count
    // back from such boundaries.
    trace.SetLastSlotTime(StreamWall() - LocalDay(StreamWall()) % 5);
    // Reached through the callback's user pointer. It keeps the indicators in the order they were
    // reported, plus the stream time of the continuity error, so the marks in the trace can be
    // checked against an independent record.
    struct Sink {
        CEtr290Trace* trace;
        std::vector<int> heard;
        std::int64_t heardAt = 0;
    } sink{&trace, {}};
    checker.SetErrorCallback(
        [](void* user, int n) {
            auto* s = static_cast<Sink*>(user);
            s->heard.push_back(n);
            // The time is read inside the callback, before the loop moves g_tickMs on and before
            // the trace can advance. The noted time and the slot that receives the mark therefore
            // belong to the same moment.
            if (n == kCcError)
                s->heardAt = StreamWall();
            s->trace->OnErrorEvent(n);
        },
        &sink);
    // The checker reports its errors while it logs.
    const auto folder = std::filesystem::temp_directory_path() / ("qv_trace_" + std::to_string(::getpid()));
    // The folder name carries the process id, so test processes running side by side do not share
    // or delete one another's log.
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(checker.OpenLog(u"Stream", folder, CErrorLogger::kFormatXml));

    std::size_t position = 0;
    // Runs while a whole packet is left; a tail shorter than 188 bytes is ignored.
    while (position + 188 <= bytes.size()) {
        // Feeds up to seven packets, 1316 bytes, at a time, and less near the end: with 500 bytes
        // left the length is 500.
        const std::size_t length = std::min<std::size_t>(188 * 7, bytes.size() - position);
        const std::uint32_t used = analyser->ProcessBuffer(bytes.data() + position, std::uint32_t(length));
        // When the analyser consumes nothing, one packet is skipped, because otherwise the
        // position would stand still and the loop would never end.
        position += used == 0 ? 188 : used;
        // Nanoseconds become milliseconds here, before both timer calls, so that they see the time
        // reached by the buffer just processed.
        g_tickMs = std::uint32_t(analyser->GetCurrentTime().GetNs() / 1'000'000);
        analyser->OnTimer();
        const std::int64_t now = StreamWall();
        // The day second of the last slot is worked out anew on each pass, because OnTimer moves
        // LastSlotTime when a slot boundary is reached.
        trace.OnTimer(now, LocalDay(now), LocalDay(trace.LastSlotTime()));
    }
    // The log is closed before its folder is deleted, as the checker writes into that folder.
    checker.CloseLog();
    std::filesystem::remove_all(folder);
    ASSERT_EQ(db.GetCount(kCcError), 1u);

    // One mark in priority 1, in the slot of the error's time.
    int marks = 0, column = -1;
    // The ring holds the newest slot at its last index, so the column counts slots back from the
    // newest. With 60 slots, index 57 gives 60 - 1 - 57 = 2.
    const auto& ring = trace.Slots();
    for (std::size_t i = 0; i < ring.Count(); ++i) {
        if (ring.At(i).count[0] != 0) {
            ++marks;
            column = trace.SlotCount() - 1 - int(i);
            // A slot can hold more errors than its single mark shows. The count must equal the
            // number of reports heard for indicators 0 and 3 together, so a report of another
            // priority 1 indicator in this slot would fail the test.
            EXPECT_EQ(ring.At(i).count[0], std::uint32_t(std::count(sink.heard.begin(), sink.heard.end(), 0) +
                                                       std::count(sink.heard.begin(), sink.heard.end(), 3)));
        }
    }
    EXPECT_EQ(marks, 1);
    ASSERT_EQ(std::count(sink.heard.begin(), sink.heard.end(), kCcError), 1);
    const std::int64_t errorTime = sink.heardAt;
    // Column 2 means a slot that began 10 seconds before the newest one. The error must fall in
    // the half-open range from that start up to, but not including, five seconds later.
    const std::int64_t slotStart = trace.LastSlotTime() - 5 * column;
    EXPECT_GE(errorTime, slotStart);
    EXPECT_LT(errorTime, slotStart + 5) << "the mark stands in the slot of the error";

    // The list under the DVB profile: 1 under priority 1.
    CTr101290View view(db, {}, {});
    view.Rows().SetProfile(BuiltIn(u"Default_DVB_Profile"));
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    QTreeWidgetItem* item = view.ItemOf(kCcError);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(1), QStringLiteral("1"));
    EXPECT_EQ(item->parent()->text(0), QStringLiteral("Priority 1"));
    // The lamp state is stored under UserRole in the count column, beside the text.
    EXPECT_EQ(item->data(1, Qt::UserRole).toInt(), CTr101290ListRows::kLampRed);
    EXPECT_EQ(view.ItemOf(kPatError2)->data(1, Qt::UserRole).toInt(), CTr101290ListRows::kLampGreen);
    // ItemOf returns null for an indicator that has no row under the loaded profile, so a caller
    // has to check before using the result.
    EXPECT_EQ(view.ItemOf(kPtsError), nullptr);
}

TEST(Tr101290View, CommandsReachTheHostAndStopGreysTheRows)
{
    CTr101290Database db;
    db.Record(kCcError, u"cc", 1'700'000'000);
    int resets = 0, snapshots = 0;
    // The first callback counts reset requests, the second snapshot requests. Neither touches the
    // database, so whatever changes in the rows below comes from the view itself.
    CTr101290View view(db, [&] { ++resets; }, [&] { ++snapshots; });
    view.Rows().SetProfile(BuiltIn(u"Default_DVB_Profile"));
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    EXPECT_EQ(view.ItemOf(kCcError)->text(1), QStringLiteral("1"));
    view.OnDocumentUpdate(0x40);
    view.RunCommand(CTr101290ListRows::kCmdStop);
    // Stop asks the host for a new snapshot but not for a reset.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(snapshots, 1);
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    // The database still holds its one record; the zero and the grey lamp come from the stopped
    // state of the rows.
    EXPECT_EQ(view.ItemOf(kCcError)->text(1), QStringLiteral("0"));
    EXPECT_EQ(view.ItemOf(kCcError)->data(1, Qt::UserRole).toInt(), CTr101290ListRows::kLampGrey);
    view.RunCommand(CTr101290ListRows::kCmdStart);
    // Start asks for both a reset and a snapshot, which takes the snapshot count from 1 to 2.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(snapshots, 2);
    view.LoadProfile(u"No such profile");
    // An unknown name leaves an invalid profile behind. The rows are kept, since ItemOf still
    // finds the PAT row, but its lamp turns grey.
    EXPECT_FALSE(view.Rows().Profile().m_valid);
    EXPECT_EQ(view.ItemOf(kPatError2)->data(1, Qt::UserRole).toInt(), CTr101290ListRows::kLampGrey);
}

// The view is refreshed with every snapshot: a refresh that changes nothing must not touch a row
// (each touched row is measured again and repainted), and a changed lamp must still show.
TEST(Tr101290View, ARefreshTouchesOnlyTheRowsThatChanged)
{
    CTr101290Database db;
    CTr101290View view(db, {}, {});
    view.Rows().SetProfile(BuiltIn(u"Default_DVB_Profile"));
    // The tests set this flag by hand before an update, in place of the host that would announce
    // new data.
    db.m_changed = true;
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    auto lampAt = [&](int indicator) {
        // Draws the icon at 12 by 12 and samples its centre, where the lamp's fill colour stands
        // clear of any smoothed edge.
        const QImage image = view.ItemOf(indicator)->icon(0).pixmap(12, 12).toImage();
        return image.pixelColor(6, 6);
    };
    EXPECT_EQ(lampAt(kCcError), CTr101290View::LampColour(CTr101290ListRows::kLampGreen));

    int touched = 0;
    // Connected after the first fill, so the writes that build the initial rows are not counted.
    QObject::connect(view.model(), &QAbstractItemModel::dataChanged, [&] { ++touched; });
    // The flag is raised although nothing was recorded. The refresh is thus asked to run, and the
    // zero below shows that it compares before it writes.
    db.m_changed = true;
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    EXPECT_EQ(touched, 0);

    db.Record(kCcError, u"cc", 1'700'000'000);
    db.m_changed = true;
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    EXPECT_GT(touched, 0);
    EXPECT_EQ(view.ItemOf(kCcError)->text(1), QStringLiteral("1"));
    EXPECT_EQ(view.ItemOf(kCcError)->data(1, Qt::UserRole).toInt(), CTr101290ListRows::kLampRed);
    EXPECT_EQ(lampAt(kCcError), CTr101290View::LampColour(CTr101290ListRows::kLampRed));
    // The PAT lamp must stay green while the continuity lamp beside it turns red.
    EXPECT_EQ(lampAt(kPatError2), CTr101290View::LampColour(CTr101290ListRows::kLampGreen));
}

// The count and time columns show their headers and texts whole, as the tree's own delegate
// measures them in the view's font, before any error and once one has its time.
TEST(Tr101290View, TheCountAndTimeColumnsShowTheirTextsWhole)
{
    CTr101290Database db;
    CTr101290View view(db, {}, {});
    view.resize(1000, 600);
    view.show();
    view.Rows().SetProfile(BuiltIn(u"Default_DVB_Profile"));
    // Compares the width each text needs with the width its column has. The cells measured are the
    // children of the priority groups; the group rows and column 0 are left out.
    auto fits = [&](const char* when) {
        const QAbstractItemModel& model = *view.model();
        for (const int column : {1, 2}) {
            EXPECT_LE(view.header()->sectionSizeHint(column), view.header()->sectionSize(column))
                << when << ": header of column " << column;
            for (int group = 0; group < model.rowCount(); ++group) {
                const QModelIndex parent = model.index(group, 0);
                for (int row = 0; row < model.rowCount(parent); ++row) {
                    const QModelIndex cell = model.index(row, column, parent);
                    EXPECT_LE(view.sizeHintForIndex(cell).width(), view.header()->sectionSize(column))
                        << when << ": \"" << cell.data().toString().toStdString() << "\" in column " << column;
                }
            }
        }
    };
    db.m_changed = true;
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    fits("no error");
    // Makes the count five digits wide, a much harder case for the column than the single digit of
    // the first check.
    for (int i = 0; i < 12345; ++i)
        db.Record(kCcError, u"cc", 1'700'000'000 + i);
    db.Record(kPatError2, u"pat", 1'700'086'399);
    db.m_changed = true;
    view.OnDocumentUpdate(CTr101290View::kHintTr101290);
    // Without a time in the cell the second check would measure an empty text and prove nothing.
    ASSERT_FALSE(view.ItemOf(kCcError)->text(2).isEmpty());
    fits("errors");
}

// In a pane tab that is not shown, a refresh writes no row (the tree would measure every written
// row again); the rows are written when the tab is shown, or when a reader asks for them.
TEST(Tr101290View, AListInATabNotShownIsWrittenWhenShown)
{
    CTr101290Database db;
    QTabWidget window;
    window.resize(500, 400);
    auto* other = new QWidget;
    auto* view = new CTr101290View(db, {}, {});
    // The tab widget takes ownership of both pages, so neither is deleted here. It is declared
    // after the database and hence destroyed first, which keeps the view's database alive for as
    // long as the view. The first page added becomes the current one, leaving the list hidden.
    window.addTab(other, QStringLiteral("TS"));
    window.addTab(view, QStringLiteral("TR 101 290"));
    view->Rows().SetProfile(BuiltIn(u"Default_DVB_Profile"));
    db.m_changed = true;
    view->OnDocumentUpdate(CTr101290View::kHintTr101290);
    window.show();
    // Everything below depends on the list being hidden although its window is shown.
    ASSERT_FALSE(view->isVisible());

    int touched = 0;
    QObject::connect(view->model(), &QAbstractItemModel::dataChanged, [&] { ++touched; });
    db.Record(kCcError, u"cc", 1'700'000'000);
    db.m_changed = true;
    view->OnDocumentUpdate(CTr101290View::kHintTr101290);
    EXPECT_EQ(touched, 0);
    // Switching the tab makes the list visible, and that alone writes the pending row; no further
    // document update is sent.
    window.setCurrentWidget(view);
    ASSERT_TRUE(view->isVisible());
    EXPECT_GT(touched, 0);
    EXPECT_EQ(view->ItemOf(kCcError)->text(1), QStringLiteral("1"));
    EXPECT_EQ(view->ItemOf(kCcError)->data(1, Qt::UserRole).toInt(), CTr101290ListRows::kLampRed);

    // Shown, a refresh writes its rows at once; hidden again, a reader catches them up.
    db.Record(kCcError, u"cc", 1'700'000'001);
    db.m_changed = true;
    view->OnDocumentUpdate(CTr101290View::kHintTr101290);
    EXPECT_EQ(view->ItemOf(kCcError)->text(1), QStringLiteral("2"));
    window.setCurrentWidget(other);
    db.Record(kCcError, u"cc", 1'700'000'002);
    db.m_changed = true;
    view->OnDocumentUpdate(CTr101290View::kHintTr101290);
    // The database has three errors by now, but the hidden row still reads 2, and ItemOf does not
    // refresh it. A reader has to call CatchUp first.
    EXPECT_EQ(view->ItemOf(kCcError)->text(1), QStringLiteral("2"));
    view->CatchUp();
    EXPECT_EQ(view->ItemOf(kCcError)->text(1), QStringLiteral("3"));
}

}  // namespace

}  // namespace Tr101290ViewsTestLocal
