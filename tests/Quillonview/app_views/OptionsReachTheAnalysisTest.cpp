// What the main window sends the analysis when options are applied: the TR 101 290 profile, the
// bit-rate profile and the character table at start-up and on every change, the record settings
// to the ribbon, and the reset of the analysis.
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/StreamAnalysis.h"
#include "platform/gui/GuiTestApp.h"
#include "TestFrameAccess.h"

#include <gtest/gtest.h>

#include <mutex>

namespace OptionsReachTheAnalysisTestLocal {

namespace {

using namespace RibbonIds;

// A control thread that keeps a copy of what each analysis request carries.
class RecordingControl : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        posted.push_back(id);
        // What a post hands over is the receiver's.
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_TR101290_PROFILE)
            profiles.push_back(*reinterpret_cast<const std::u16string*>(lParam));
        if (id == WM_APP_BITRATE_SETTING) {
            const auto* s = reinterpret_cast<const BitrateSetting*>(lParam);
            bitrates.emplace_back(s->value1, s->value2);
        }
        if (id == WM_APP_ANALYSIS_OPTION) {
            const auto* v = reinterpret_cast<const int32_t*>(lParam);
            tables.emplace_back(v[0], v[1]);
        }
        return 0;
    }
    void Clear()
    {
        posted.clear();
        profiles.clear();
        bitrates.clear();
        tables.clear();
    }
    std::vector<uint32_t> posted;
    std::vector<std::u16string> profiles;
    std::vector<std::pair<int32_t, int32_t>> bitrates;
    std::vector<std::pair<int32_t, int32_t>> tables;
};

struct Frame {
    explicit Frame(int32_t startKind = 0)
    {
        kind = startKind;
        options.GetDeviceSettings().standard = startKind;
        options.GetDeviceSettings().tr101290.dvbProfile = u"Default_DVB_Profile";
        options.GetDeviceSettings().tr101290.atscProfile = u"Default_ATSC_Profile";
        options.GetDeviceSettings().tr101290.isdbProfile = u"Default_ISDB_Profile";
        options.GetDeviceSettings().codeTables[1] = 7;
        access = TestFrameAccess(options, kind, &control);
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
    }
    ~Frame() { frame->close(); }
    RibbonElement& E(uint32_t id) { return *frame->Ribbon().FindElementById(id, false); }

    RecordingControl control;
    CQvxOptions options;
    CQuillonviewDoc doc{[this] {
        CQuillonviewDoc::Context c;
        c.controlThread = [this]() -> IMessageHandler* { return &control; };
        return c;
    }()};
    CMainFrame::AppAccess access;
    int32_t kind = 0;
    std::unique_ptr<CMainFrame> frame;
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST(OptionsReachTheAnalysis, StartUpSendsTheProfileTheBitrateProfileAndTheCharacterTableOfTheKind)
{
    struct Case {
        int32_t kind;
        std::u16string profile;
        int32_t table;
    };
    for (const Case& c : {Case{0, u"Default_DVB_Profile", 0}, Case{1, u"Default_ATSC_Profile", 7}, Case{3, u"Default_ISDB_Profile", 0}}) {
        SCOPED_TRACE(c.kind);
        Frame f(c.kind);
        EXPECT_EQ(f.control.profiles, std::vector<std::u16string>{c.profile});
        EXPECT_EQ(f.control.tables, (Pairs{{c.kind, c.table}}));
        const BitRateProfile& active = f.options.GetDeviceSettings().bitRate.Active();
        EXPECT_EQ(f.control.bitrates, (Pairs{{active.gateMs, active.timeSliceMs}}));
    }
    // Not a transport-stream kind: no TR 101 290 profile.
    Frame ott(4);
    EXPECT_TRUE(ott.control.profiles.empty());
}

TEST(OptionsReachTheAnalysis, AChangedSettingIsSentAndAnUnchangedOneIsNot)
{
    Frame f;
    f.control.Clear();
    f.frame->ApplyOptions(f.options, false);
    EXPECT_TRUE(f.control.profiles.empty());
    EXPECT_TRUE(f.control.bitrates.empty());
    EXPECT_TRUE(f.control.tables.empty());

    // Another TR 101 290 profile, chosen on the ribbon: the checker hears it at once.
    RibbonElement& profiles = f.E(kTraceProfile);
    if (profiles.items.size() >= 2) {
        profiles.selected = profiles.items[0] == u"Default_DVB_Profile" ? 1 : 0;
        const std::u16string chosen = profiles.items[size_t(profiles.selected)];
        f.frame->OnRibbonCommand(kTraceProfile);
        EXPECT_EQ(f.control.profiles, std::vector<std::u16string>{chosen});
        EXPECT_EQ(f.options.GetDeviceSettings().tr101290.dvbProfile, chosen);
    } else {
        CQvxOptions copy = f.options;
        copy.GetDeviceSettings().tr101290.dvbProfile = u"Dvb_Profile_B";
        f.frame->ApplyOptions(copy, false);
        EXPECT_EQ(f.control.profiles, std::vector<std::u16string>{u"Dvb_Profile_B"});
    }

    // The gate and the time slice of the active bit-rate profile, and another profile.
    CQvxOptions copy = f.options;
    BitRateSettings& bitRate = copy.GetDeviceSettings().bitRate;
    bitRate.profiles[bitRate.activeProfile].gateMs = 5000;
    f.frame->ApplyOptions(copy, false);
    bitRate.profiles[bitRate.activeProfile].timeSliceMs = 500;
    f.frame->ApplyOptions(copy, false);
    bitRate.activeProfile = 0;
    bitRate.profiles[0].gateMs = 60000;
    bitRate.profiles[0].timeSliceMs = 1000;
    f.frame->ApplyOptions(copy, false);
    EXPECT_EQ(f.control.bitrates, (Pairs{{5000, 100}, {5000, 500}, {60000, 1000}}));

    // A character table of the kind.
    copy.GetDeviceSettings().codeTables[0] = 5;
    f.frame->ApplyOptions(copy, false);
    EXPECT_EQ(f.control.tables, (Pairs{{0, 5}}));
}

// The trace bar goes when an ATSC 3.0 or SMPTE ST 2110 input is chosen and comes back with the
// transport-stream and OTT kinds; other changes leave it as the operator put it.
TEST(OptionsReachTheAnalysis, TheTraceBarFollowsTheInputKind)
{
    Frame f;
    ASSERT_FALSE(f.frame->TraceBar().isHidden());
    struct Step {
        int32_t kind;
        bool hidden;
    };
    for (const Step& s : {Step{5, true}, Step{6, true}, Step{7, true}, Step{4, false}, Step{7, true}, Step{0, false},
                          Step{1, false}}) {
        CQvxOptions copy = f.options;
        copy.GetDeviceSettings().standard = s.kind;
        f.frame->ApplyOptions(copy, false);
        EXPECT_EQ(f.frame->TraceBar().isHidden(), s.hidden) << "kind " << s.kind;
    }
    // Closed by the operator: changes to DAB and on to ISDB leave it closed.
    f.frame->TraceBar().hide();
    CQvxOptions copy = f.options;
    copy.GetDeviceSettings().standard = 8;
    f.frame->ApplyOptions(copy, false);
    EXPECT_TRUE(f.frame->TraceBar().isHidden());
    copy.GetDeviceSettings().standard = 3;
    f.frame->ApplyOptions(copy, false);
    EXPECT_TRUE(f.frame->TraceBar().isHidden());
    EXPECT_EQ(TraceBarTabs::ShownAfterKindChange(8, 5), std::optional<bool>(false));
    EXPECT_EQ(TraceBarTabs::ShownAfterKindChange(5, 8), std::nullopt) << "DAB is neither shown nor hidden";
}

TEST(OptionsReachTheAnalysis, RecordSettingsAreShownOnTheRibbon)
{
    Frame f;
    CQvxOptions copy = f.options;
    copy.GetDeviceSettings().recording.mode = 2;
    copy.GetDeviceSettings().recording.maxSizeMb = 300;
    f.frame->ApplyOptions(copy, false);
    EXPECT_EQ(f.E(kRecordMode).items.at(size_t(f.E(kRecordMode).selected)), u"Max. Size");
    EXPECT_NE(f.E(kRecordMaxSize).text.find(u"300"), std::u16string::npos);
}

TEST(OptionsReachTheAnalysis, ResetStartsTheDocumentsAnalysisAfresh)
{
    Frame f;
    {
        std::lock_guard lock(f.doc.m_hMutex);
        f.doc.m_pidDatabase[0x100].present = true;
    }
    f.control.Clear();
    EXPECT_TRUE(f.frame->OnRibbonCommand(kReset));
    EXPECT_EQ(std::count(f.control.posted.begin(), f.control.posted.end(), WM_APP_RESET_ANALYSIS), 1);
    std::lock_guard lock(f.doc.m_hMutex);
    EXPECT_FALSE(f.doc.m_pidDatabase[0x100].present);
}

}  // namespace

}  // namespace OptionsReachTheAnalysisTestLocal
