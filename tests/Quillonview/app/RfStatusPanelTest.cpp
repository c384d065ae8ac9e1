// The receiver panels of the Home category. The "RF" panel: the level and MER gauges' texts for
// numbers (with either decimal separator), for no lock, what it ignores, and which gauges the
// display mask shows. The "Search CID signals" panel: its button, progress and count.
#include "Quillonview/app/AcquisitionPanel.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RfStatusPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace RfStatusPanelTestLocal {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A Home category holding the panel in its slot, on a bar.
struct Fixture {
    explicit Fixture(const RibbonLocale& locale = RibbonLocale{u",", u"."})
    {
        auto home = std::make_unique<HomeCategory>();
        auto owned = std::make_unique<RfStatusPanel>(locale);
        panel = owned.get();
        home->AddSlotPanel(10, std::move(owned));
        EXPECT_TRUE(bar.AddCategory(std::move(home)));
    }
    void Send(uint32_t id, float level, float mer)
    {
        RibbonCmdParamRfStatus rf(level, mer);
        bar.SendCmdParam(id, 0, &rf);
    }
    std::string Level() const { return Utf8(panel->LevelGauge()->text); }
    std::string Mer() const { return Utf8(panel->MerGauge()->text); }
    static std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

    RibbonBar bar;
    RfStatusPanel* panel = nullptr;
};

struct GaugeCase {
    float level;
    float mer;
    bool comma;
    const char* levelText;
    const char* merText;
};

TEST(RfStatusPanel, GaugesShowOneDecimalOrTheNoLockTexts)
{
    const GaugeCase cases[] = {
        {-45.27f, 31.04f, false, "-45.3 dBm", "31.0 dB"},
        {-45.27f, 31.04f, true, "-45,3 dBm", "31,0 dB"},
        {kNaN, kNaN, false, "-", "No lock"},
        {-60.0f, kNaN, true, "-60,0 dBm", "No lock"},
        {kNaN, 12.96f, false, "-", "13.0 dB"},
    };
    for (const GaugeCase& c : cases) {
        Fixture f(c.comma ? RibbonLocale{u".", u","} : RibbonLocale{u",", u"."});
        f.Send(RibbonIds::kRfStatus, c.level, c.mer);
        EXPECT_EQ(f.Level(), c.levelText);
        EXPECT_EQ(f.Mer(), c.merText);
    }
}

TEST(RfStatusPanel, OtherCommandsRecordsAndSendsBeforeCreateChangeNothing)
{
    Fixture f;
    f.Send(RibbonIds::kRfStatus, -50.0f, 20.0f);
    f.Send(RibbonIds::kRfStatus + 1, -10.0f, 10.0f);
    RibbonCmdParam other(RibbonCmdParamRfStatus::kKind);   // right kind, wrong class
    f.bar.SendCmdParam(RibbonIds::kRfStatus, 0, &other);
    f.bar.SendCmdParam(RibbonIds::kRfStatus, 0, nullptr);
    EXPECT_EQ(f.Level(), "-50.0 dBm");
    EXPECT_EQ(f.Mer(), "20.0 dB");

    RfStatusPanel loose;
    RibbonCmdParamRfStatus rf(-1.0f, 1.0f);
    loose.OnCmdParam(RibbonIds::kRfStatus, 0, &rf);   // not created: no gauges, nothing happens
    EXPECT_EQ(loose.LevelGauge(), nullptr);
}

TEST(RfStatusPanel, TheModeMaskShowsThePanelAndEachGaugeByItsBit)
{
    Fixture f;
    struct Row {
        uint64_t mask;
        bool panel;
        bool level;
        bool mer;
    };
    const Row rows[] = {
        {0x100, false, false, false},
        {0x8000, true, false, false},
        {0x8000 | (1ull << 45), true, false, true},
        {0x8000 | (1ull << 46), true, true, false},
        {0x8000 | (1ull << 45) | (1ull << 46), true, true, true},
    };
    for (const Row& r : rows) {
        f.bar.ApplyGroupMask(r.mask, true);
        const auto panels = f.bar.Categories().front()->ShownPanels(r.mask);
        EXPECT_EQ(std::find(panels.begin(), panels.end(), f.panel) != panels.end(), r.panel) << std::hex << r.mask;
        const auto shown = f.panel->ShownElements(r.mask);
        const auto has = [&](uint32_t id) {
            return std::any_of(shown.begin(), shown.end(), [id](const RibbonElement* e) { return e->id == id; });
        };
        EXPECT_EQ(has(RfStatusPanel::kLevelId), r.level) << std::hex << r.mask;
        EXPECT_EQ(has(RfStatusPanel::kMerId), r.mer) << std::hex << r.mask;
    }
}

TEST(RfStatusPanel, AReceiverThatReportsLevelAndMerSetsTheirBits)
{
    RibbonGroupInputs in;
    in.recordKind = 0;
    in.mode = 0;
    in.rfLevel = true;
    const uint64_t levelOnly = ComputeRibbonGroupMask(in);
    EXPECT_TRUE(RibbonMaskShows(RfStatusPanel::kLevelMask, levelOnly));
    EXPECT_FALSE(RibbonMaskShows(RfStatusPanel::kMerMask, levelOnly));
    in.rfMer = true;
    EXPECT_TRUE(RibbonMaskShows(RfStatusPanel::kMerMask, ComputeRibbonGroupMask(in)));
    in.recordKind = 2;   // a file
    EXPECT_FALSE(RibbonMaskShows(RfStatusPanel::kPanelMask, ComputeRibbonGroupMask(in)));
}

TEST(AcquisitionPanel, ShowsTheSearchStateProgressAndCount)
{
    RibbonBar bar;
    auto home = std::make_unique<HomeCategory>();
    auto owned = std::make_unique<AcquisitionPanel>();
    AcquisitionPanel* panel = owned.get();
    home->AddSlotPanel(11, std::move(owned));
    ASSERT_TRUE(bar.AddCategory(std::move(home)));
    const auto text = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };

    // Before any report.
    EXPECT_EQ(text(panel->Button()->label), "Start");
    EXPECT_EQ(panel->Button()->image, 2);
    EXPECT_EQ(panel->Progress()->value, 0);
    EXPECT_EQ(panel->Progress()->maximum, 100);
    EXPECT_EQ(text(panel->Count()->label), "  0 Detected");

    const auto send = [&](uint32_t id, bool running, int32_t progress, int32_t found) {
        RibbonCmdParamCid record;
        record.running = running;
        record.progress = progress;
        record.found = found;
        bar.SendCmdParam(id, 0, &record);
    };
    send(RibbonIds::kCidSearchRunning, true, 0, 0);
    EXPECT_EQ(text(panel->Button()->label), "Stop");
    EXPECT_EQ(panel->Button()->image, 4);
    send(RibbonIds::kCidProgress, false, 40, 0);
    send(RibbonIds::kCidFound, false, 0, 12);
    EXPECT_EQ(panel->Progress()->value, 40);
    EXPECT_EQ(text(panel->Count()->label), "  12 Detected");
    EXPECT_EQ(text(panel->Button()->label), "Stop") << "a progress or count report leaves the button";
    send(RibbonIds::kCidSearchRunning, false, 0, 0);
    EXPECT_EQ(text(panel->Button()->label), "Restart");
    EXPECT_EQ(panel->Button()->image, 2);
    // Other ids and records change nothing.
    send(RibbonIds::kRfStatus, true, 99, 99);
    RibbonCmdParamRfStatus rf(1.0f, 2.0f);
    bar.SendCmdParam(RibbonIds::kCidFound, 0, &rf);
    EXPECT_EQ(text(panel->Count()->label), "  12 Detected");
    EXPECT_EQ(text(panel->Button()->label), "Restart");

    // Shown only while a carrier-ID search is possible.
    RibbonGroupInputs in;
    in.recordKind = 0;
    EXPECT_FALSE(RibbonMaskShows(panel->GroupMask(), ComputeRibbonGroupMask(in)));
    in.rfCidSearch = true;
    EXPECT_TRUE(RibbonMaskShows(panel->GroupMask(), ComputeRibbonGroupMask(in)));
}

// A removed panel forgets its elements and reports nothing; added again it starts as new, with
// its four elements once.
TEST(AcquisitionPanel, RemovedAndAddedAgainItStartsAfresh)
{
    RibbonBar bar;
    auto owned = std::make_unique<HomeCategory>();
    HomeCategory& home = *owned;
    auto panelOwned = std::make_unique<AcquisitionPanel>();
    AcquisitionPanel& panel = *panelOwned;
    home.AddSlotPanel(11, std::move(panelOwned));
    ASSERT_TRUE(bar.AddCategory(std::move(owned)));
    RibbonCmdParamCid running;
    running.running = true;
    bar.SendCmdParam(RibbonIds::kCidSearchRunning, 0, &running);
    ASSERT_EQ(panel.Button()->label, u"Stop");

    home.RemovePanel(panel);
    EXPECT_TRUE(panel.Elements().empty());
    EXPECT_EQ(panel.Button(), nullptr);
    EXPECT_EQ(panel.Progress(), nullptr);
    EXPECT_EQ(panel.Count(), nullptr);
    EXPECT_EQ(bar.FindElementById(RibbonIds::kCidSearchRunning, false), nullptr);
    panel.OnCmdParam(RibbonIds::kCidFound, 0, &running);   // nothing to show it in

    ASSERT_TRUE(home.AddPanel(panel));
    EXPECT_EQ(panel.Elements().size(), 4u);
    ASSERT_NE(panel.Button(), nullptr);
    EXPECT_EQ(panel.Button()->label, u"Start");
    EXPECT_EQ(panel.Count()->label, u"  0 Detected");
    EXPECT_TRUE(panel.Create(home)) << "a second creation over live elements adds nothing";
    EXPECT_EQ(panel.Elements().size(), 4u);
}

}  // namespace

}  // namespace RfStatusPanelTestLocal
