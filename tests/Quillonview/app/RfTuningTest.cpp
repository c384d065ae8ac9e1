// Receiver tuning from the Home category on a record of a port: the elements a DVB-T2 port's
// record offers, the gauges only for what the receiver reported at its last tuning, what each
// tuning command changes (and so sends to the input), and a frequency outside the tuner's range
// refused with the record left where it was.
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RfStatusPanel.h"
#include "Quillonview/app/RfTuning.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonValueFormat.h"
#include "Quillonview/foundation/WideFormat.h"

#include <gtest/gtest.h>

namespace RfTuningTestLocal {

namespace {

using Hw = Adapter::DescriptionHw;

struct Home {
    RibbonBar bar;
    HomeCategory* home = nullptr;
    Home()
    {
        auto h = std::make_unique<HomeCategory>();
        home = h.get();
        h->AddSlotPanel(10, std::make_unique<RfStatusPanel>());
        EXPECT_TRUE(bar.AddCategory(std::move(h)));
    }
    RibbonElement& E(uint32_t id) { return *bar.FindElementById(id, false); }
    void Choose(uint32_t id, const std::u16string& text)
    {
        RibbonElement& e = E(id);
        for (size_t i = 0; i < e.items.size(); ++i)
            if (e.items[i] == text)
                e.selected = int32_t(i);
    }
    // The ribbon laid out for the record, as the main window does after every change.
    void Show(GuiParams& record, int32_t mode)
    {
        RibbonGroupInputs in;
        in.mode = mode;
        RfTuning::FillGroupInputs(&record, in);
        bar.UpdateVisibility(in);
        RfTuning::Show(&record, bar);
    }
};

// A DVB-T2 port of 51 to 858 MHz without inversion handling of its own.
std::shared_ptr<Hw> DvbT2Port()
{
    auto d = std::make_shared<Hw>();
    for (int32_t c : {Hw::kCapDemod, Hw::kCapRxDvbT2})
        d->SetCap(c);
    d->m_minFrequencyMhz = 51;
    d->m_maxFrequencyMhz = 858;
    return d;
}

}  // namespace

TEST(RfTuning, ADvbT2PortOffersItsTuningAndTheGaugesItReports)
{
    Home h;
    const auto port = DvbT2Port();
    GuiParamsRf record(port.get(), GuiParams::kRf);
    record.Normalise();
    h.Show(record, 0);
    EXPECT_EQ(RfTuning::ShownText(h.bar), u"Frequency: " + RibbonNumberText(448.0, u"%.3f MHz") + u" | gauges: -");
    for (uint32_t id : {RibbonIds::kFrequency, RibbonIds::kBandwidth, RibbonIds::kStandard, RibbonIds::kPlpId,
                        RibbonIds::kInversion})
        EXPECT_NE(h.bar.FindElementById(id, true), nullptr) << id;
    for (uint32_t id : {RibbonIds::kSymbolRate, RibbonIds::kLnb, RibbonIds::kAntennaPower, RibbonIds::kDabChannel,
                        RibbonIds::kIsiId, RibbonIds::kConstellation})
        EXPECT_EQ(h.bar.FindElementById(id, true), nullptr) << id;

    // The receiver said at its tuning what it reports: only those gauges show.
    struct Case {
        bool level, mer;
        const char16_t* gauges;
    };
    for (const Case& c : {Case{true, true, u" Level MER"}, Case{false, true, u" MER"}, Case{true, false, u" Level"},
                          Case{false, false, u" -"}}) {
        record.m_levelFlag = c.level;
        record.m_merFlag = c.mer;
        h.Show(record, 0);
        EXPECT_EQ(RfTuning::ShownText(h.bar), u"Frequency: " + RibbonNumberText(448.0, u"%.3f MHz") + u" | gauges:" + c.gauges);
    }
}

TEST(RfTuning, ADabPortThatReportsNothingShowsNoGauge)
{
    Home h;
    auto port = std::make_shared<Hw>();
    port->SetCap(Hw::kCapDemod);
    port->SetCap(Hw::kCapRxDab);
    GuiParamsRf record(port.get(), GuiParams::kDabRf);
    record.m_frequency = 225.648;
    h.Show(record, 8);
    EXPECT_EQ(RfTuning::ShownText(h.bar), u"Frequency: " + RibbonNumberText(225.648, u"%.3f MHz") + u" | gauges: -");
    EXPECT_NE(h.bar.FindElementById(RibbonIds::kDabChannel, true), nullptr);
}

TEST(RfTuning, EachCommandChangesTheRecordItNames)
{
    Home h;
    const auto port = DvbT2Port();
    GuiParamsRf record(port.get(), GuiParams::kRf);
    record.Normalise();
    h.Show(record, 0);
    struct Step {
        const char* what;
        uint32_t id;
        std::function<void()> enter;
        std::function<bool()> check;
        bool changed;
    };
    const Step steps[] = {
        {"frequency", RibbonIds::kFrequency, [&] { h.E(RibbonIds::kFrequency).text = RibbonNumberText(602.0, u"%.3f"); },
         [&] { return record.m_frequency == 602.0; }, true},
        {"the same frequency", RibbonIds::kFrequency,
         [&] { h.E(RibbonIds::kFrequency).text = RibbonNumberText(602.0, u"%.3f MHz"); },
         [&] { return record.m_frequency == 602.0; }, false},
        {"bandwidth", RibbonIds::kBandwidth, [&] { h.Choose(RibbonIds::kBandwidth, u"7 MHz"); },
         [&] { return record.m_bandwidth == 7; }, true},
        {"PLP", RibbonIds::kPlpId, [&] { h.E(RibbonIds::kPlpId).text = u"3"; }, [&] { return record.m_plpId == 3; }, true},
        {"inversion", RibbonIds::kInversion, [&] { h.Choose(RibbonIds::kInversion, u"Inverted"); },
         [&] { return record.m_spectralInversion == 2; }, true},
        {"inversion unchanged", RibbonIds::kInversion, [] {}, [&] { return record.m_spectralInversion == 2; }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.enter();
        const RfTuning::Outcome o = RfTuning::OnCommand(s.id, &record, h.bar);
        EXPECT_TRUE(o.handled);
        EXPECT_EQ(o.changed, s.changed);
        EXPECT_TRUE(o.refusal.empty());
        EXPECT_TRUE(s.check());
        h.Show(record, 0);
    }
    EXPECT_EQ(h.E(RibbonIds::kFrequency).text, RibbonNumberText(602.0, u"%.3f MHz"));
}

TEST(RfTuning, AFrequencyOutsideTheTunersRangeIsRefused)
{
    Home h;
    const auto port = DvbT2Port();
    GuiParamsRf record(port.get(), GuiParams::kRf);
    record.Normalise();
    record.m_frequency = 602.0;
    h.Show(record, 0);
    for (const double mhz : {900.0, 50.0, 0.0}) {
        SCOPED_TRACE(mhz);
        h.E(RibbonIds::kFrequency).text = RibbonNumberText(mhz, u"%.3f");
        const RfTuning::Outcome o = RfTuning::OnCommand(RibbonIds::kFrequency, &record, h.bar);
        EXPECT_TRUE(o.handled);
        EXPECT_FALSE(o.changed);
        EXPECT_EQ(o.refusal, FormatWide(u"Frequency %.3f MHz refused: outside the receiver's range of 51.000 to 858.000 MHz", mhz));
        EXPECT_DOUBLE_EQ(record.m_frequency, 602.0);
        EXPECT_EQ(h.E(RibbonIds::kFrequency).text, RibbonNumberText(602.0, u"%.3f MHz"));
    }
    // Both ends of the range are the tuner's.
    h.E(RibbonIds::kFrequency).text = RibbonNumberText(858.0, u"%.3f");
    EXPECT_TRUE(RfTuning::OnCommand(RibbonIds::kFrequency, &record, h.bar).changed);
    EXPECT_DOUBLE_EQ(record.m_frequency, 858.0);
}

// A DVB-C port that detects the symbol rate: the check box switches the detection of the record
// (shown ticked), the search gauge says so, and the rate box gives way to the gauge.
TEST(RfTuning, TheSymbolRateDetectionIsSwitchedOnTheRecord)
{
    Home h;
    auto port = std::make_shared<Hw>();
    for (int32_t c : {Hw::kCapDemod, Hw::kCapRxQamA, Hw::kCapAutoSymbolRate, Hw::kCapManualSymbolRate})
        port->SetCap(c);
    GuiParamsRf record(port.get(), GuiParams::kRf);
    record.m_standard = 8;
    record.Normalise();
    h.Show(record, 0);
    EXPECT_NE(h.bar.FindElementById(RibbonIds::kSymbolRate, true), nullptr);
    EXPECT_EQ(h.bar.FindElementById(RibbonIds::kSymbolRateSearch, true), nullptr);
    const RfTuning::Outcome o = RfTuning::OnCommand(RibbonIds::kSymbolRateAuto, &record, h.bar);
    EXPECT_TRUE(o.handled);
    EXPECT_TRUE(o.changed);
    EXPECT_TRUE(record.m_symbolRateDetection);
    h.Show(record, 0);
    EXPECT_TRUE(h.E(RibbonIds::kSymbolRateAuto).checked);
    EXPECT_EQ(h.E(RibbonIds::kSymbolRateSearch).text, u"Searching...");
    EXPECT_EQ(h.bar.FindElementById(RibbonIds::kSymbolRate, true), nullptr);
    EXPECT_NE(h.bar.FindElementById(RibbonIds::kSymbolRateSearch, true), nullptr);
    // A DVB-T2 port has no symbol rate to detect: nothing changes.
    const auto t2 = DvbT2Port();
    GuiParamsRf other(t2.get(), GuiParams::kRf);
    other.Normalise();
    EXPECT_FALSE(RfTuning::OnCommand(RibbonIds::kSymbolRateAuto, &other, h.bar).changed);
    EXPECT_FALSE(other.m_symbolRateDetection);
}

// An ATSC 3.0 receiver port: the frequency box shows its record and takes a frequency in range
// (one outside is refused), the bandwidth and the inversion follow their boxes, and the gauges show
// what the receiver reported at its last tuning.
TEST(RfTuning, AnAtsc3PortIsTunedFromTheRibbonWithTheGaugesItReports)
{
    Home h;
    auto port = std::make_shared<Hw>();
    for (int32_t c : {Hw::kCapDemod, Hw::kCapRxAtsc3})
        port->SetCap(c);
    port->m_minFrequencyMhz = 54;
    port->m_maxFrequencyMhz = 864;
    GuiParamsAtsc3Rf record(port.get());
    record.Normalise();
    record.m_frequency = 593.0;
    h.Show(record, 5);
    EXPECT_EQ(RfTuning::ShownText(h.bar), u"Frequency: " + RibbonNumberText(593.0, u"%.3f MHz") + u" | gauges: -");
    for (uint32_t id : {RibbonIds::kBandwidth, RibbonIds::kInversion})
        EXPECT_NE(h.bar.FindElementById(id, true), nullptr) << id;
    for (uint32_t id : {RibbonIds::kStandard, RibbonIds::kPlpId, RibbonIds::kSymbolRate, RibbonIds::kDabChannel})
        EXPECT_EQ(h.bar.FindElementById(id, true), nullptr) << id;

    // The frequency typed.
    h.E(RibbonIds::kFrequency).text = RibbonNumberText(605.0, u"%.3f");
    RfTuning::Outcome o = RfTuning::OnCommand(RibbonIds::kFrequency, &record, h.bar);
    EXPECT_TRUE(o.handled);
    EXPECT_TRUE(o.changed);
    EXPECT_TRUE(o.refusal.empty());
    EXPECT_DOUBLE_EQ(record.m_frequency, 605.0);
    EXPECT_EQ(h.E(RibbonIds::kFrequency).text, RibbonNumberText(605.0, u"%.3f MHz"));
    // Outside the tuner's range: refused, the box shows the record's frequency again.
    h.E(RibbonIds::kFrequency).text = RibbonNumberText(900.0, u"%.3f");
    o = RfTuning::OnCommand(RibbonIds::kFrequency, &record, h.bar);
    EXPECT_FALSE(o.changed);
    EXPECT_EQ(o.refusal, u"Frequency 900.000 MHz refused: outside the receiver's range of 54.000 to 864.000 MHz");
    EXPECT_DOUBLE_EQ(record.m_frequency, 605.0);
    EXPECT_EQ(h.E(RibbonIds::kFrequency).text, RibbonNumberText(605.0, u"%.3f MHz"));
    // The bandwidth and the inversion chosen.
    h.Choose(RibbonIds::kBandwidth, u"8 MHz");
    EXPECT_TRUE(RfTuning::OnCommand(RibbonIds::kBandwidth, &record, h.bar).changed);
    EXPECT_EQ(record.m_bandwidth, 2);
    h.Choose(RibbonIds::kInversion, u"Inverted");
    EXPECT_TRUE(RfTuning::OnCommand(RibbonIds::kInversion, &record, h.bar).changed);
    EXPECT_EQ(record.m_spectralInversion, 2);
    EXPECT_FALSE(RfTuning::OnCommand(RibbonIds::kInversion, &record, h.bar).changed) << "the same choice again";

    // The gauges of what the receiver reports.
    struct Case {
        bool level, mer;
        const char16_t* gauges;
    };
    for (const Case& c : {Case{true, true, u" Level MER"}, Case{false, true, u" MER"}, Case{true, false, u" Level"},
                          Case{false, false, u" -"}}) {
        record.m_levelFlag = c.level;
        record.m_merFlag = c.mer;
        h.Show(record, 5);
        EXPECT_EQ(RfTuning::ShownText(h.bar), u"Frequency: " + RibbonNumberText(605.0, u"%.3f MHz") + u" | gauges:" + c.gauges);
    }
    // A port that handles the inversion itself offers no inversion box.
    port->SetCap(Hw::kCapAutoInversion);
    h.Show(record, 5);
    EXPECT_EQ(h.bar.FindElementById(RibbonIds::kInversion, true), nullptr);
}

TEST(RfTuning, TheDabChannelBoxTunesOnlyADabInput)
{
    // A port that receives both DVB-T2 and DAB lists the channels for either record.
    const auto port = DvbT2Port();
    port->SetCap(Hw::kCapRxDab);
    struct Case {
        int32_t recordKind;
        int32_t mode;
        bool tuned;
    };
    for (const Case& c : {Case{GuiParams::kRf, 0, false}, Case{GuiParams::kDabRf, 8, true}}) {
        SCOPED_TRACE(c.recordKind);
        Home h;
        GuiParamsRf record(port.get(), c.recordKind);
        record.Normalise();
        h.Show(record, c.mode);
        const double before = record.m_frequency;
        h.Choose(RibbonIds::kDabChannel, u"12C");
        ASSERT_GE(h.E(RibbonIds::kDabChannel).selected, 0);
        const RfTuning::Outcome o = RfTuning::OnCommand(RibbonIds::kDabChannel, &record, h.bar);
        EXPECT_EQ(o.handled, c.tuned);
        EXPECT_EQ(o.changed, c.tuned);
        if (c.tuned)
            EXPECT_EQ(record.m_frequency, 227.36);
        else
            EXPECT_EQ(record.m_frequency, before);
    }
}

TEST(RfTuning, OtherRecordsAreNotTunedHere)
{
    Home h;
    auto port = std::make_shared<Hw>();
    port->SetCap(Hw::kCapIp);
    GuiParamsIp ip(port.get());
    EXPECT_FALSE(RfTuning::OnCommand(RibbonIds::kFrequency, &ip, h.bar).handled);
    EXPECT_FALSE(RfTuning::OnCommand(RibbonIds::kFrequency, nullptr, h.bar).handled);
    RibbonGroupInputs in;
    RfTuning::FillGroupInputs(&ip, in);
    EXPECT_EQ(in.recordKind, -1);
}

}  // namespace RfTuningTestLocal
