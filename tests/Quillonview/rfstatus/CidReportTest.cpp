#include "Quillonview/rfstatus/CidReport.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace CidReportTestLocal {

namespace {

std::string U8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// ---- sub-frames -----------------------------------------------------------------------------------

CidSubFrame Frame(int32_t a, int32_t b, uint32_t va = 0x111111, uint32_t vb = 0x222222)
{
    CidSubFrame f;
    f.guidHigh = 0x7D19FF;
    f.guidLow = 0xFE0C4A2A;
    f.firstField = a;
    f.firstValue = va;
    f.secondField = b;
    f.secondValue = vb;
    f.correctedBits = 2;
    return f;
}

std::string States(const CidSignalInfo& s)
{
    std::string out;
    for (int32_t i = 0; i < 12; ++i)
        out += static_cast<char>('0' + (s.fieldStates.count(i) ? s.fieldStates.at(i) : 9));
    return out;
}

struct SubFrameCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<int32_t> progress;   // frame progress after each sub-frame
    const char* states;              // fields 0 to 11 after the last
};

TEST(CidSubFrames, FieldStatesAndFrameProgressFollowTheRules)
{
    const SubFrameCase cases[] = {
        {"in order", {{0, 1}, {2, 3}}, {25, 0}, "111100000000"},
        {"the same pair again", {{0, 1}, {0, 1}, {0, 1}}, {25, 50, 75}, "110000000000"},
        {"a gap inside the pair", {{3, 6}}, {25}, "000133100000"},
        {"the second field 0 closes the frame", {{9, 0}}, {25}, "100000000133"},
        {"a gap before the pair", {{0, 1}, {4, 5}}, {25, 0}, "113311000000"},
        {"fields beyond the second read 2", {{6, 7}, {0, 1}}, {25, 0}, "110000220000"},
    };
    for (const SubFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CidSignalInfo s;
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            ApplyCidSubFrame(s, Frame(c.pairs[i].first, c.pairs[i].second));
            EXPECT_EQ(s.frameProgress, c.progress[i]) << "after sub-frame " << i;
        }
        EXPECT_EQ(States(s), c.states);
        EXPECT_EQ(s.preFecBitErrors, 2 * int32_t(c.pairs.size()));
        EXPECT_EQ(s.subFrameCount, int32_t(c.pairs.size()));
        EXPECT_EQ(s.guidLow, 0xFE0C4A2Au);
    }
}

TEST(CidSubFrames, AnUndecodedSubFrameCountsErrorsAndChangesNoField)
{
    CidSignalInfo s;
    ApplyCidSubFrame(s, Frame(0, 1));
    CidSubFrame bad = Frame(2, 3);
    bad.decoded = false;
    bad.guidLow = 0x6839E491;
    ApplyCidSubFrame(s, bad);
    EXPECT_EQ(s.guidLow, 0xFE0C4A2Au) << "an undecoded identifier is not the signal's";
    EXPECT_EQ(s.preFecBitErrors, 2 + 61);
    EXPECT_EQ(s.postFecBitErrors, 61);
    EXPECT_EQ(s.uncorrectableFrames, 1);
    EXPECT_EQ(s.subFrameCount, 2);
    EXPECT_EQ(States(s), "110000000000");
    EXPECT_EQ(s.fieldValues.count(2), 0u);
    EXPECT_EQ(s.frameProgress, 25);
}

// ---- texts ---------------------------------------------------------------------------------------------

TEST(CidTexts, GuidCoordinatesTelephoneAndUserData)
{
    EXPECT_EQ(U8(CidGuidText(0x7D19FF, 0xFE0C4A2A)), "7D:19:FF:FE:0C:4A:2A");
    EXPECT_EQ(U8(CidGuidText(0, 0)), "");                       // "00" is too short
    EXPECT_EQ(U8(CidGuidText(0xAB, 0xC)), "AB:C");
    EXPECT_EQ(U8(CidGuidText(0xABCDEF, 0x123456)), "AB:CD:EF:12:34:56:");   // 12 characters
    EXPECT_EQ(U8(CidLatitudeText(5313)), " 3.32 S");
    EXPECT_EQ(U8(CidLatitudeText(5312)), " 3.32 N");
    EXPECT_EQ(U8(CidLatitudeText(99u << 4)), "");
    EXPECT_EQ(U8(CidLongitudeText((1234u << 3) | 1u)), " 12.34 W");
    EXPECT_EQ(U8(CidLongitudeText(1234u << 3)), " 12.34 E");
    EXPECT_EQ(U8(CidTelephoneText(0x031234, 0x56789F, 0xD12FFF)), " 03123456789 ext.12");
    EXPECT_EQ(U8(CidTelephoneText(0xAFFFFF, 0xFFFFFF, 0xFFFFFF)), " 10");

    // "Hi!" and a bell over 7-bit characters: 24 bits give 3 characters and 3 bits carried.
    auto pack = [](const std::string& text) {
        std::vector<uint32_t> fields;
        uint64_t bits = 0;
        int count = 0;
        for (char c : text) {
            bits = (bits << 7) | uint64_t(c & 0x7F);
            count += 7;
            while (count >= 24) {
                fields.push_back(uint32_t((bits >> (count - 24)) & 0xFFFFFF));
                count -= 24;
            }
        }
        if (count > 0)
            fields.push_back(uint32_t((bits << (24 - count)) & 0xFFFFFF));
        return fields;
    };
    const std::vector<uint32_t> packed = pack("Call 5551\x07\nok");
    std::map<int32_t, uint32_t> values;
    for (size_t i = 0; i < packed.size(); ++i)
        values[int32_t(6 + i)] = packed[i];
    values[1] = 0x123456;   // not user data
    EXPECT_EQ(U8(CidUserDataText(values)), " Call 5551\nok\n") << "the bell is dropped, the line feed kept";
    EXPECT_EQ(U8(CidUserDataText({{1, 5}})), "");
}

// ---- the report ----------------------------------------------------------------------------------------

CidAcqState TwoSignals()
{
    CidAcqState state;
    state.running = true;
    state.progress = 40;
    state.tunerFrequencyHz = 2'200'000'000;
    CidSignalInfo a;
    a.frequencyHz = 1234.56789e6;
    a.snrDb = 7.25;
    a.linkMarginDb = 12.345;
    a.stability = 0;
    a.chippingRate = 224000;
    state.signalsById[1] = a;
    CidSignalInfo b;
    b.trackState = 3;
    b.guidHigh = 0x7D19FF;
    b.guidLow = 0xFE0C4A2B;
    b.stability = 1;
    b.frequencyHz = 2'200'023'456.0;
    state.signalsById[2] = b;
    return state;
}

TEST(CidReportBuilding, SummariesOfEverySignal)
{
    CidReport report;
    BuildCidReport(report, TwoSignals());
    ASSERT_EQ(report.summaries.size(), 2u);
    const CidSignalSummary& one = report.summaries.at(1);
    EXPECT_EQ(U8(one.title), "Signal 1");
    EXPECT_EQ(U8(one.status), "TRACKING");
    EXPECT_EQ(U8(one.guid), "");
    EXPECT_EQ(U8(one.frequency), "1234.5679 Mhz");
    EXPECT_EQ(U8(one.snr), "7.25 dB");
    EXPECT_EQ(U8(one.linkMargin), "12.3 dB");
    EXPECT_EQ(U8(one.stability), "Stable");
    const CidSignalSummary& two = report.summaries.at(2);
    EXPECT_EQ(U8(two.title), " Interfering Company");
    EXPECT_EQ(U8(two.status), "HAS BEEN LOST");
    EXPECT_EQ(U8(two.guid), "7D:19:FF:FE:0C:4A:2B");
    EXPECT_EQ(U8(two.frequency), "2200.0235 Mhz");
    EXPECT_EQ(U8(two.stability), "Instable");
    EXPECT_EQ(report.signalCount, 2);
    EXPECT_TRUE(report.running);
    EXPECT_EQ(report.progress, 40);
}

TEST(CidReportBuilding, TheSelectedSignalsIdentityStatisticsAndSpectrum)
{
    CidAcqState state = TwoSignals();
    CidSignalInfo& s = state.signalsById[1];
    s.guidHigh = 0x7D19FF;
    s.guidLow = 0xFE0C4A2A;
    s.fieldValues = {{1, 5313}, {2, 1234u << 3}, {3, 0x031234}, {4, 0x56789F}, {5, 0xD12FFF}};
    s.preFecBitErrors = 5;
    s.postFecBitErrors = 0;
    s.subFrameCount = 3;
    s.spectrum.bins = {1.0f, 2.0f};
    s.spectrumValid = true;

    CidReport report;
    state.selected = -1;
    BuildCidReport(report, state);
    EXPECT_EQ(U8(report.identity.friendlyName), "");
    state.selected = 0;
    BuildCidReport(report, state);
    EXPECT_EQ(U8(report.identity.friendlyName), "No signal selected");
    EXPECT_EQ(U8(report.identity.guid), "");

    state.selected = 1;
    BuildCidReport(report, state);
    EXPECT_EQ(U8(report.identity.friendlyName), " Morvik Digital Video");
    EXPECT_EQ(U8(report.identity.guid), " 7D:19:FF:FE:0C:4A:2A");
    EXPECT_EQ(U8(report.identity.latitude), " 3.32 S");
    EXPECT_EQ(U8(report.identity.longitude), " 12.34 E");
    EXPECT_EQ(U8(report.identity.telephone), " 03123456789 ext.12");
    EXPECT_EQ(U8(report.statistics.preFecBitErrors), "5");
    EXPECT_EQ(report.statistics.receivedSubFrames, 3);
    EXPECT_EQ(report.statistics.chippingRate, 224000);
    EXPECT_TRUE(report.spectrumValid);
    EXPECT_EQ(report.spectrum.bins.size(), 2u);
    EXPECT_DOUBLE_EQ(report.quality.snrDb, 7.25);
}

// ---- change-only posting ------------------------------------------------------------------------------------

// The main window's side: what arrives, in order; every record freed.
class Sink : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        if (id != WM_APP_FORWARD) {
            messages.push_back(id);
            return true;
        }
        EXPECT_EQ(wParam, 1u);
        auto* f = reinterpret_cast<ForwardedNotification*>(lParam);
        messages.push_back(f->innerId);
        values.push_back(f->innerValue);
        Free(f->innerId, f->innerValue);
        delete f;
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }

    static void Free(uint32_t id, uint64_t value)
    {
        using namespace CidMessages;
        if (id == kIdentity)
            delete reinterpret_cast<CidSignalIdentity*>(value);
        else if (id == kStatistics)
            delete reinterpret_cast<CidDecodingStats*>(value);
        else if (id == kFieldStatus)
            delete reinterpret_cast<CidFieldStatus*>(value);
        else if (id == kSpectrum)
            delete reinterpret_cast<CidSpectrum*>(value);
        else if (id == kSummaries)
            delete reinterpret_cast<CidSummaryMap*>(value);
        else if (id == kQuality)
            delete reinterpret_cast<CidSignalQuality*>(value);
    }
    std::vector<uint32_t> messages;
    std::vector<uint64_t> values;
};

TEST(CidReportSending, OnlyWhatChangedGoesBesidesSummariesQualityAndSpectrum)
{
    using namespace CidMessages;
    const int64_t live = MessageRecord::LiveCount();
    CidAcqState state = TwoSignals();
    state.selected = 1;
    state.signalsById[1].spectrumValid = true;
    state.signalsById[1].fieldStates = {{0, 1}};
    CidReport empty, first, second;
    BuildCidReport(first, state);
    Sink sink;
    SendCidReportChanges(first, empty, sink);
    // Two signals found at once: the input has a signal.
    EXPECT_EQ(sink.messages, (std::vector<uint32_t>{kRunning, kFrequencyBox, kProgress, kCount, kSignalDetected,
                                                    kSelection, kIdentity, kStatistics, kFieldStatus, kSpectrum,
                                                    kSummaries, kQuality}));

    // Nothing changed: the summaries, the quality and the valid spectrum only.
    sink.messages.clear();
    BuildCidReport(second, state);
    SendCidReportChanges(second, first, sink);
    EXPECT_EQ(sink.messages, (std::vector<uint32_t>{kSpectrum, kSummaries, kQuality}));

    // Down to one signal: the count (the input still has its signal); the search stopped.
    sink.messages.clear();
    sink.values.clear();
    state.signalsById.erase(2);
    state.running = false;
    state.signalsById[1].fieldStates[0] = 3;
    CidReport third;
    BuildCidReport(third, state);
    SendCidReportChanges(third, second, sink);
    EXPECT_EQ(sink.messages, (std::vector<uint32_t>{kRunning, kFrequencyBox, kCount, kFieldStatus, kSpectrum,
                                                    kSummaries, kQuality}));
    EXPECT_EQ(sink.values[0], 0u);
    EXPECT_EQ(sink.values[2], 1u);

    // None left: "signal lost".
    sink.messages.clear();
    state.Reset();
    EXPECT_EQ(state.tunerFrequencyHz, 2'200'000'000) << "a reset keeps the (L-band) tuner frequency";
    CidReport fourth;
    BuildCidReport(fourth, state);
    SendCidReportChanges(fourth, third, sink);
    EXPECT_EQ(sink.messages, (std::vector<uint32_t>{kProgress, kCount, kSignalLost, kSelection, kIdentity, kStatistics,
                                                    kFieldStatus, kSummaries, kQuality}));
    EXPECT_EQ(MessageRecord::LiveCount(), live) << "every record sent was freed";
}

// The records go to the main window through the control thread: a window that refuses them
// (it is closing) leaves them to the control thread, which frees each as what it is, and so
// does a control thread stopped with forwards still queued.
TEST(CidReportSending, RecordsTheMainWindowRefusesAreFreed)
{
    class RefusingWindow : public IMessageTarget {
    public:
        bool PostMessage(uint32_t, uint64_t, int64_t) override
        {
            ++refused;
            return false;
        }
        std::atomic<int> refused{0};
    };
    CidAcqState state = TwoSignals();
    state.selected = 1;
    state.signalsById[1].spectrumValid = true;
    state.signalsById[1].spectrum.bins = {-40.0f, -30.0f};
    state.signalsById[1].fieldStates = {{0, 1}};
    CidReport empty, report;
    BuildCidReport(report, state);
    const int64_t live = MessageRecord::LiveCount();
    RefusingWindow window;
    {
        ControlThread control(&window, [](int32_t) { return nullptr; });
        ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
        SendCidReportChanges(report, empty, control);
        // A send comes after the posts before it: by its answer every forward was refused.
        auto* last = new ForwardedNotification;
        last->innerId = CidMessages::kProgress;
        last->innerValue = 5;
        EXPECT_EQ(control.Send(WM_APP_FORWARD, 1, AsParam(last)), -1);
        EXPECT_EQ(window.refused.load(), 13);   // the forwards, "signal detected" and the last
        EXPECT_EQ(MessageRecord::LiveCount(), live) << "the refused records were freed";
        // Queued when the control thread stops: freed with their forwards.
        control.Stop();
        SendCidReportChanges(report, empty, control);
    }
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

TEST(CidReportSending, FieldStatusComparison)
{
    CidFieldStatus a, b;
    a.fieldStates = {{0, 1}, {1, 1}};
    b.fieldStates = {{0, 1}, {1, 1}};
    EXPECT_FALSE(CidFieldStatusDiffers(a, b));
    b.fieldStates[1] = 3;
    EXPECT_TRUE(CidFieldStatusDiffers(a, b));
    b.fieldStates = {{0, 1}, {2, 1}};
    EXPECT_TRUE(CidFieldStatusDiffers(a, b));
    b.fieldStates = {{0, 1}};
    EXPECT_TRUE(CidFieldStatusDiffers(a, b));
    b = a;
    b.frameProgress = 25;
    EXPECT_TRUE(CidFieldStatusDiffers(a, b));
}

}  // namespace

}  // namespace CidReportTestLocal
