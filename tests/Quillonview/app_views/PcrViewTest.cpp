// The PCR view: what it shows of the document's PCR lists (title, bars of the last second, both
// histograms), its highlight and zoom, and the whole road of a jittered stream: the menu choice
// posts the PCR PID through the control thread to the processing thread, whose samples come
// back to the document's lists and the view; the bars and bin counts are checked against a
// python reading of the same stream.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/PcrView.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "platform/gui/GuiTestApp.h"
#include "tests/FileBytes.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace PcrViewTestLocal {

namespace {

using namespace std::chrono_literals;

int Count(const QImage& image, COLORREF colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += Platform::FromQColor(image.pixelColor(x, y)) == colour;
    return n;
}

CQuillonviewDoc::Context NoThreads()
{
    return CQuillonviewDoc::Context{};
}

void Move(QWidget& w, int x, int y)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

void WheelAt(QWidget& w, int x, int y, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(QPointF(x, y), w.mapToGlobal(QPointF(x, y)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &event);
}

TEST(PcrView, ShowsTheLastSecondAndBothHistogramsOfTheDocumentsLists)
{
    CQuillonviewDoc doc(NoThreads());
    CPcrView view(doc, 1.0f);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return view.Bars().PlotRect().right > 0; }));
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC Snapshot: No service selected");
    EXPECT_EQ(view.AccuracyHistogram().Title(), u"PCR_AC");
    EXPECT_EQ(view.IntervalHistogram().XTitle(), u"(ms)");
    EXPECT_EQ(view.Bars().threshold, 500);

    // 1200 PCRs at 40 ms: the lists keep 1000, the bars the newest 25.
    doc.m_pcrAnalysis = true;
    doc.m_pcrService.pcrPid = 0x100;
    doc.m_pcrService.programNumber = 5;
    doc.m_pcrService.name = u"\x05" u"Eins";
    for (int i = 0; i < 1200; ++i)
        doc.AddPcrMeasurement(0x100, i % 2 == 0 ? 50 : -600, 40'000'000);
    view.OnDocumentUpdate(0x70);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC Snapshot: Eins (PCR PID: 256)");
    ASSERT_EQ(view.Bars().bars.size(), 25u);
    EXPECT_EQ(view.Bars().bars.front().x, 0);
    EXPECT_EQ(view.Bars().bars.back().x, 960);
    // Accuracies 50 and -600: bins 25 and 0 (clamped), 500 each; intervals all in bin 13.
    const auto& accuracy = view.AccuracyHistogram().Histogram().Bins();
    EXPECT_EQ(accuracy[25].count, 500);
    EXPECT_EQ(accuracy[0].count, 500);
    EXPECT_EQ(view.IntervalHistogram().Histogram().Bins()[13].count, 1000);

    const QImage picture = view.Render();
    EXPECT_GT(Count(picture, 0x0000FF), 0) << "red bars (and histogram bins)";
    EXPECT_GT(Count(picture, 0xFF0000), 0) << "blue bars under the threshold";
    EXPECT_EQ(Count(picture, 0xFF00FF), 0) << "the key colour never shows";
    if (const char* dir = std::getenv("QV_SHOT_DIR"))
        picture.save(QString::fromStdString(std::string(dir) + "/pcr-view.png"));

    // Without a service the title says so; a single sample empties the bars.
    doc.m_pcrAnalysis = false;
    doc.m_pcrAccuracy = {7};
    doc.m_pcrInterval = {40};
    view.OnDocumentUpdate(0x70);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC: No service selected");
    EXPECT_TRUE(view.Bars().bars.empty());
    EXPECT_EQ(view.AccuracyHistogram().Histogram().Bins()[25].count, 500) << "histograms keep their data";
}

// A view of 800 x 600 on a document without threads, shown, with its -debug lines collected.
struct ShownView {
    ShownView()
    {
        view.debugEcho = [this](const std::string& line) { echoed.push_back(line); };
        view.resize(800, 600);
        view.show();
    }
    // The graphs have their places.
    bool Laid()
    {
        return GuiTest::ProcessEventsUntil([this] { return view.Bars().PlotRect().right > 0; });
    }
    CQuillonviewDoc doc{NoThreads()};
    CPcrView view{doc, 1.0f};
    std::vector<std::string> echoed;
};

// A looping file's clock starts again at every pass: the bars mark that sample with a green line
// over the whole plot height, where its missing accuracy would otherwise show as nothing.
TEST(PcrView, MarksWhereTheClockStartsAgain)
{
    ShownView shown;
    ASSERT_TRUE(shown.Laid());
    CQuillonviewDoc& doc = shown.doc;
    CPcrView& view = shown.view;
    const std::vector<std::string>& echoed = shown.echoed;
    doc.m_pcrAnalysis = true;
    doc.m_pcrService.pcrPid = 0x100;
    constexpr COLORREF kGreen = 0x00A000;
    for (int i = 0; i < 100; ++i)
        doc.AddPcrMeasurement(0x100, 50, 40'000'000);
    view.OnDocumentUpdate(0x70);
    EXPECT_EQ(Count(view.Render(), kGreen), 0);
    EXPECT_NE(std::find(echoed.begin(), echoed.end(), "pcr bars 25 of 100 samples"), echoed.end());

    // Ten samples ago the run started again: x = 14 x 40 ms of the 25 shown.
    for (int i = 0; i < 10; ++i)
        doc.AddPcrMeasurement(0x100, i == 0 ? 0 : 50, 40'000'000, i == 0);
    view.OnDocumentUpdate(0x70);
    ASSERT_EQ(view.Bars().bars.size(), 25u);
    EXPECT_TRUE(view.Bars().bars[15].runStart);
    EXPECT_EQ(view.Bars().bars[15].x, 600);
    EXPECT_NE(std::find(echoed.begin(), echoed.end(), "pcr bars 25 of 110 samples, 1 run start"), echoed.end());
    const QImage picture = view.Render();
    const PcrSpan plot = view.Bars().PlotRect();
    int column = -1;
    for (int x = plot.left; x < plot.right && column < 0; ++x)
        if (Platform::FromQColor(picture.pixelColor(x, (plot.top + plot.bottom) / 2)) == kGreen)
            column = x;
    ASSERT_GE(column, 0) << "no mark";
    EXPECT_NEAR(column, plot.left + 0.6 * (plot.right - plot.left), 4);
    for (int y = plot.top; y < plot.bottom; ++y)
        ASSERT_EQ(Platform::FromQColor(picture.pixelColor(column, y)), kGreen) << "the mark stops at " << y;
}

// A stream whose only PMT names PCR PID 0x1FFF while PID 100 carries PCRs (test-072): the menu has
// no service to offer, and the title says why the graphs stay empty; once a service names a PCR
// PID the usual title is back.
TEST(PcrView, SaysWhyNoServiceCanBeChosenWhenNoPmtNamesAPcrPid)
{
    ShownView shown;
    ASSERT_TRUE(shown.Laid());
    CQuillonviewDoc& doc = shown.doc;
    CPcrView& view = shown.view;
    const std::vector<std::string>& echoed = shown.echoed;
    view.OnDocumentUpdate(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC: No service selected") << "no service known yet";

    auto service = doc.m_tsInfoDatabase.FindOrInsertService(1);
    doc.m_pidDatabase[100].hasPcr = true;
    view.OnDocumentUpdate(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC: No service selected") << "the PMT not read yet";
    ServiceComponent video;
    video.pid = 101;
    video.streamType = 0x1B;
    service->AddOrUpdateComponent(video);
    view.OnDocumentUpdate(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC: No PCR: the PMT of program 1 names PCR PID 0x1FFF (PCRs arrive on PID 100)");
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.back(), "pcr title: PCR_AC: No PCR: the PMT of program 1 names PCR PID 0x1FFF (PCRs arrive on PID 100) | 0 samples");
    EXPECT_EQ(doc.BuildPcrServiceMenu().items.size(), 1u) << "only Stop analysis";

    doc.m_pidDatabase[100].hasPcr = false;
    view.OnDocumentUpdate(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC: No PCR: the PMT of program 1 names PCR PID 0x1FFF");

    doc.m_tsInfoDatabase.FindOrInsertService(2)->pcrPid = 0x200;
    view.OnDocumentUpdate(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(view.Bars().Title(), u"PCR_AC: No service selected");
}

TEST(PcrView, HighlightFollowsTheMouseAndTheWheelZoomsTheHighlightedGraph)
{
    CQuillonviewDoc doc(NoThreads());
    CPcrView view(doc, 1.0f);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return view.Bars().PlotRect().right > 0; }));
    view.SetBackgroundColour(0xEBFFFB);
    EXPECT_EQ(view.Bars().Colour(), 0xEBFFFBu);
    Move(view, 400, 100);
    EXPECT_EQ(view.Logic().highlight, 1);
    EXPECT_EQ(view.Bars().Colour(), 0xE3F7F3u);
    Move(view, 600, 450);
    EXPECT_EQ(view.Logic().highlight, 3);
    EXPECT_EQ(view.Bars().Colour(), 0xEBFFFBu);
    EXPECT_EQ(view.IntervalHistogram().Colour(), 0xE3F7F3u);
    Move(view, 400, 450);   // the gap between the histograms: nothing changes
    EXPECT_EQ(view.Logic().highlight, 3);

    Move(view, 400, 100);
    for (int i = 0; i < 3; ++i)
        WheelAt(view, 400, 100, -120);
    EXPECT_EQ(view.Bars().yMin, -250);
    EXPECT_EQ(view.Bars().yMax, 250);
    EXPECT_EQ(view.Bars().YLabels().back(), u"250");
    for (int i = 0; i < 16; ++i)
        WheelAt(view, 400, 100, 120);
    EXPECT_EQ(view.Bars().yMax, 50);

    Move(view, 200, 450);
    WheelAt(view, 200, 450, -120, Qt::ControlModifier);
    EXPECT_EQ(view.AccuracyHistogram().Histogram().MinValue(), -220);
    EXPECT_EQ(view.AccuracyHistogram().Histogram().BinCount(), 40);
    WheelAt(view, 200, 450, 120);
    EXPECT_DOUBLE_EQ(view.AccuracyHistogram().yMax, 0.9);
    EXPECT_EQ(view.AccuracyHistogram().YLabels()[1], u"0.09");

    // Focus changes put every graph back to the background.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&view, &out);
    EXPECT_EQ(view.Logic().highlight, 0);
    EXPECT_EQ(view.AccuracyHistogram().Colour(), 0xEBFFFBu);
}

// ---- the program's road ------------------------------------------------------------------------

// The main window of the road: PCR samples queued for the GUI thread, snapshots counted.
class RoadWindow : public IMessageTarget, public IMessageHandler {
public:
    struct Sample {
        int32_t pid;
        int32_t accuracy;
        int64_t interval;
    };
    bool PostMessage(uint32_t id, uint64_t wParam, int64_t lParam) override
    {
        return Post(id, wParam, static_cast<uint64_t>(lParam));
    }
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        std::lock_guard lock(m_mutex);
        if (id == WM_APP_PCR_MEASUREMENT) {
            const auto* m = reinterpret_cast<const PcrMeasurement*>(lParam);
            samples.push_back({m->pid, m->value, m->value2});
        }
        if (id == WM_APP_SNAPSHOT_DONE)
            ++snapshots;
        FreeMessagePayload(id, lParam);
        m_cv.notify_all();
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    std::vector<Sample> Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(samples, {});
    }
    bool WaitSnapshot(int after)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 5s, [&] { return snapshots > after; });
    }
    int Snapshots()
    {
        std::lock_guard lock(m_mutex);
        return snapshots;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Sample> samples;
    int snapshots = 0;
};

std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        if (pclose(p) != 0)
            out += "\nexit status not 0";
    }
    return out;
}

// The integers of a JSON array after the key ("key": [...]), nested arrays flattened.
std::vector<int> JsonIntegers(const std::string& json, const std::string& key)
{
    std::vector<int> values;
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return values;
    size_t i = json.find('[', at);
    int depth = 0;
    std::string number;
    for (; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '-' || (c >= '0' && c <= '9')) {
            number += c;
            continue;
        }
        if (!number.empty()) {
            values.push_back(std::stoi(number));
            number.clear();
        }
        if (c == '[')
            ++depth;
        if (c == ']' && --depth == 0)
            break;
    }
    return values;
}

TEST(PcrView, AJitteredStreamGoesTheProgramsRoadAndPlotsWhatPythonComputes)
{
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/tools/tsdump/pcr_samples_peer.py";
    const std::string dump = std::string(QV_BINARY_DIR) + "/tools/tsdump/qv-tsdump";
    const std::string source = std::string(QV_SOURCE_DIR) + "/tests/fixtures/playback/av10s_cbr.ts";
    if (!std::filesystem::exists(dump) || RunCommand("python3 -c 'import statistics; statistics.linear_regression'").find("exit") != std::string::npos)
        GTEST_SKIP() << "qv-tsdump or python3 with statistics.linear_regression missing";
    const std::filesystem::path work = std::filesystem::temp_directory_path() / ("qv-pcr-road-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    const std::string jittered = (work / "jittered.ts").string();
    const std::string first = RunCommand("python3 '" + script + "' '" + dump + "' '" + source + "' 256 --jitter 40 --write '" +
                                  jittered + "'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, std::regex("PASS: \\d+ samples at (\\d+) bit/s"))) << first;
    const int rate = std::stoi(m[1]);

    const int64_t live = MessageRecord::LiveCount();
    RoadWindow window;
    ControlThread control(&window);
    ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
    CQuillonviewDoc::Context context;
    context.controlThread = [&]() -> IMessageHandler* { return &control; };
    context.inputKind = [] { return 0; };
    CQuillonviewDoc doc(context);
    ASSERT_TRUE(doc.OnNewDocument());
    CPcrView view(doc, 1.0f);
    view.resize(800, 600);
    doc.AddDocumentView(&view);

    // The file at the rate the dump analysed it at: the same stream time, the same intervals.
    const std::u16string url = SourceUrl::MakeFile(std::u16string(jittered.begin(), jittered.end()));
    ASSERT_EQ(control.Send(WM_APP_SELECT_INPUT, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&url))), 0);
    InputParamsRecord tuning;
    tuning.kind = InputParamsRecord::kFile;
    tuning.fileValue = rate;
    ASSERT_EQ(control.Send(WM_APP_SET_TUNING, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&tuning))), 0);

    // Snapshots until the service is known, then the operator's choice from the menu.
    PcrServiceMenu menu;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (menu.items.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        const int before = window.Snapshots();
        doc.RequestSnapshot();
        ASSERT_TRUE(window.WaitSnapshot(before));
        doc.OnSnapshotDone();
        menu = doc.BuildPcrServiceMenu();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[1].text, u"Service01 (PCR PID: 256)");
    doc.OnPcrMenuCommand(menu.items[1].id, menu.items[1].data);
    ASSERT_TRUE(doc.m_pcrAnalysis);

    // The samples come back as the main window hands them on, until 60 are in (more than a second).
    for (int round = 0; round < 400 && doc.m_pcrAccuracy.size() < 60; ++round) {
        std::this_thread::sleep_for(20ms);
        for (const RoadWindow::Sample& s : window.Take())
            doc.AddPcrMeasurement(s.pid, s.accuracy, s.interval);
    }
    doc.StopPcrAnalysis();
    control.Stop();
    for (const RoadWindow::Sample& s : window.Take())
        doc.AddPcrMeasurement(s.pid, s.accuracy, s.interval);
    ASSERT_GE(doc.m_pcrAccuracy.size(), 60u);
    doc.UpdateAllViews(0x60);

    // Python finds the run of samples in the stream and plots its own values of it.
    const std::string list = (work / "accuracy.txt").string();
    {
        std::ofstream out(list);
        for (int32_t a : doc.m_pcrAccuracy)
            out << a << "\n";
    }
    const std::string json = (work / "plot.json").string();
    const std::string second = RunCommand("python3 '" + script + "' '" + dump + "' '" + jittered + "' 256 --plot-json '" +
                                   json + "' --match '" + list + "'");
    ASSERT_NE(second.find("PASS"), std::string::npos) << second;
    const std::string text = QvTest::ReadFileBytes<std::string>(json);

    std::vector<int> bars;
    for (const PcrBarSample& b : view.Bars().bars) {
        bars.push_back(b.x);
        bars.push_back(b.value);
    }
    EXPECT_GT(bars.size(), 2 * 40u) << "about 50 PCRs a second";
    EXPECT_EQ(bars, JsonIntegers(text, "bars"));
    std::vector<int> accuracyBins;
    for (const auto& bin : view.AccuracyHistogram().Histogram().Bins())
        accuracyBins.push_back(bin.count);
    EXPECT_EQ(accuracyBins, JsonIntegers(text, "accuracy_bins"));
    std::vector<int> intervalBins;
    for (const auto& bin : view.IntervalHistogram().Histogram().Bins())
        intervalBins.push_back(bin.count);
    EXPECT_EQ(intervalBins, JsonIntegers(text, "interval_bins"));
    doc.RemoveDocumentView(&view);
    EXPECT_EQ(MessageRecord::LiveCount(), live);
    std::filesystem::remove_all(work);
}

}  // namespace

}  // namespace PcrViewTestLocal
