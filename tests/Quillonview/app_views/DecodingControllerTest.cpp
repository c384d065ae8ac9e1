// The program's side of MPEG-H decoding, with a stand-in decoder (the real one is not part of the
// program): the controller is made only for MPEG-H audio, shows the "MPEG-H" panel only when the
// decoder offers its settings, applies the stored settings, keeps the decoder's changes in the
// options, opens one settings dialog, and goes with its panel and dialog when decoding stops.
// The video view follows the options' full-screen flag and monitor.

#include "Quillonview/app/OttDecodingCategory.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/TvViewLogic.h"
#include "Quillonview/app/views/DecodingController.h"
#include "Quillonview/app/views/TvView.h"
#include "Quillonview/playback/MpegHDecoderControl.h"
#include "../playback/FakeMpegHDecoder.h"
#include "platform/gui/GuiTestApp.h"
#include "RecordedBoxes.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace DecodingControllerTestLocal {

using DecoderGraph::IZqMpegHDecSettings;

namespace {

struct ControllerFixture {
    ControllerFixture()
    {
        controller = std::make_unique<DecodingController>(DecodingController::Access{&ribbon});
        controller->ConnectOptions([this] { return &options; },
                                   [this](const CQvxOptions& o) {
                                       options = o;
                                       ++applied;
                                   },
                                   nullptr);
    }
    bool PanelShown() const
    {
        const auto& panels = controller->Category()->Panels();
        return controller->Category()->MpegHPanel() != nullptr &&
               std::find(panels.begin(), panels.end(), controller->Category()->MpegHPanel()) != panels.end();
    }

    RibbonBar ribbon;
    CQvxOptions options;
    int applied = 0;
    std::unique_ptr<DecodingController> controller;
};

MpegHSetting Setting(const char* name, float position, bool on)
{
    MpegHSetting s;
    s.name = name;
    s.id = 7;
    s.displayText = u"Dialogue";
    s.intValue = -3;
    s.floatValue = position;
    s.stringValue = "x";
    s.boolValue = on;
    return s;
}

}  // namespace

TEST(DecodingController, MpegHControllerOnlyForMpegHAudioAndPanelOnlyWithTheDecodersSettings)
{
    struct Case {
        std::int32_t audioType;
        bool decoder;
        bool offersSettings;
        bool controller;
        bool panel;
    };
    const Case cases[] = {
        {8, true, true, true, true},
        // The program as shipped: no MPEG-H decoder library, so no filter: nothing on screen.
        {8, false, false, true, false},
        {8, true, false, true, false},
        {4, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.audioType << " " << c.decoder << " " << c.offersSettings);
        ControllerFixture f;
        ASSERT_NE(f.controller->Category(), nullptr);
        FakeMpegHDecoder decoder;
        decoder.offersSettings = c.offersSettings;
        f.controller->OnDecodingStarted(c.audioType, c.decoder ? &decoder : nullptr);
        EXPECT_EQ(f.controller->MpegHController() != nullptr, c.controller);
        EXPECT_EQ(f.PanelShown(), c.panel);
        f.controller->OnDecodingStopped();
        EXPECT_EQ(f.controller->MpegHController(), nullptr);
        EXPECT_FALSE(f.PanelShown());
        EXPECT_EQ(decoder.refs.load(), 1) << "the decoder's interface is released";
    }
}

TEST(DecodingController, AnOttInputsMpegHPanelIsOnTheOttDecodingTab)
{
    RibbonBar ribbon;
    auto owned = std::make_unique<OttDecodingCategory>();
    OttDecodingCategory& ott = *owned;
    ASSERT_TRUE(ribbon.AddCategory(std::move(owned)));
    std::int32_t kind = 4;
    DecodingController::Access access{&ribbon};
    access.inputKind = [&kind] { return kind; };
    DecodingController controller(std::move(access));
    FakeMpegHDecoder decoder;
    controller.OnDecodingStarted(8, &decoder);
    ASSERT_NE(ott.MpegHPanel(), nullptr);
    EXPECT_NE(std::find(ott.Panels().begin(), ott.Panels().end(), ott.MpegHPanel()), ott.Panels().end());
    EXPECT_EQ(controller.Category()->MpegHPanel(), nullptr) << "not on the transport-stream tab";
    controller.OnDecodingStopped();
    EXPECT_EQ(ott.MpegHPanel(), nullptr);
    // Another kind: the transport-stream tab.
    kind = 0;
    controller.OnDecodingStarted(8, &decoder);
    EXPECT_EQ(ott.MpegHPanel(), nullptr);
    EXPECT_NE(controller.Category()->MpegHPanel(), nullptr);
    controller.OnDecodingStopped();
}

TEST(DecodingController, MpegHSettingsGoBothWaysBetweenDecoderAndOptions)
{
    ControllerFixture f;
    const MpegHSetting stored = Setting("dialogue", -4.5f, true);
    f.options.mpeghEntries.push_back({"dialogue", 7, u"Dialogue", -3, 0, "x", 1});
    f.options.mpeghEntries.back().b = std::bit_cast<std::int32_t>(-4.5f);
    FakeMpegHDecoder decoder;
    f.controller->OnDecodingStarted(8, &decoder);
    const RibbonElement* settingsButton = f.ribbon.FindElementById(60406, false);
    ASSERT_NE(settingsButton, nullptr);
    EXPECT_FALSE(settingsButton->enabled) << "no settings until the decoder reports its list";
    ASSERT_EQ(decoder.applied.size(), 1u);
    EXPECT_EQ(decoder.applied[0], stored) << "the stored setting reaches the new decoder whole";

    // The decoder's list changes on its own thread: the refresh waits for the GUI thread.
    auto slider = std::make_shared<MpegHSettingUIElementSlider>();
    slider->setting = Setting("level", 2.25f, false);
    decoder.elements = {slider};
    decoder.changed();
    EXPECT_EQ(f.applied, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.applied, 1) << "the refreshed settings are stored in the options";
    ASSERT_EQ(f.options.mpeghEntries.size(), 1u);
    EXPECT_EQ(f.options.mpeghEntries[0].name, "level");
    EXPECT_EQ(std::bit_cast<float>(f.options.mpeghEntries[0].b), 2.25f);
    EXPECT_TRUE(f.controller->MpegHController()->IsSettingsEnabled());
    EXPECT_TRUE(f.ribbon.FindElementById(60406, false)->enabled);

    // "Settings" opens one dialog; a second press opens nothing new; a stop closes it.
    EXPECT_TRUE(f.controller->OnCommand(60406));
    ASSERT_NE(f.controller->MpegHController()->Panel()->dialog, nullptr);
    const IMpegHSettingsDialog* first = f.controller->MpegHController()->Panel()->dialog.get();
    f.controller->OnCommand(60406);
    EXPECT_EQ(f.controller->MpegHController()->Panel()->dialog.get(), first);
    // A list that empties disables the button again.
    decoder.elements.clear();
    decoder.changed();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.controller->MpegHController()->IsSettingsEnabled());
    EXPECT_FALSE(f.ribbon.FindElementById(60406, false)->enabled);
    f.controller->OnDecodingStopped();
    EXPECT_FALSE(f.PanelShown());
    // A second MPEG-H service: one panel again, never two.
    f.controller->OnDecodingStarted(8, &decoder);
    f.controller->OnDecodingStarted(8, &decoder);
    EXPECT_EQ(std::count(f.controller->Category()->Panels().begin(), f.controller->Category()->Panels().end(),
                         f.controller->Category()->MpegHPanel()),
              1);
    // The controller's commands are the decoding controller's even without a controller.
    f.controller->OnDecodingStopped();
    EXPECT_TRUE(f.controller->OnCommand(60409));
    EXPECT_TRUE(f.controller->OnCommand(60003));
}

TEST(TvViewLogic, FullScreenMonitorAndVideoOptionChanges)
{
    struct Monitor {
        int index;
        std::size_t count;
        int kept;
    };
    for (const Monitor m : {Monitor{-1, 2, -1}, Monitor{-1, 1, -1}, Monitor{1, 2, 1}, Monitor{2, 2, 0},
                            Monitor{-2, 2, 0}})
        EXPECT_EQ(TvViewLogic::FullScreenMonitorOption(m.index, m.count), m.kept) << m.index << " of " << m.count;

    CQvxOptions a, b;
    EXPECT_EQ(TvViewLogic::CompareVideoOptions(a, b, false), (TvViewLogic::VideoOptionDiff{}));
    EXPECT_EQ(TvViewLogic::CompareVideoOptions(a, b, true), (TvViewLogic::VideoOptionDiff{true, true, true, true}));
    b.volume = 10;
    b.fullScreenMonitor = 1;
    EXPECT_EQ(TvViewLogic::CompareVideoOptions(a, b, false), (TvViewLogic::VideoOptionDiff{false, false, true, true}));
    b = a;
    b.quarterResolution = true;
    b.hwAcceleration = !a.hwAcceleration;
    EXPECT_EQ(TvViewLogic::CompareVideoOptions(a, b, false), (TvViewLogic::VideoOptionDiff{true, true, false, false}));
}

TEST(TvView, FollowsTheOptionsFullScreenFlag)
{
    DecodeSelection selection(DecodeSelection::Hooks{});
    CTvView::Access a;
    a.selection = &selection;
    a.graph.filterFolder = "/nonexistent-filter-folder";
    std::vector<std::uint32_t> commands;
    a.command = [&commands](std::uint32_t id) { commands.push_back(id); };
    // The graph's failure is said in a box, answered here.
    const auto previous = Platform::SetUiServices(std::make_shared<AppViewsTest::RecordedBoxes>());
    CTvView view(std::move(a), nullptr);
    Platform::SetUiServices(previous);
    CQvxOptions off, on;
    on.fullScreen = true;
    on.fullScreenMonitor = -1;  // "Other Display" on a single screen: the view's own
    view.OnOptionsChanged(off, on, false);
    ASSERT_NE(view.FullScreen(), nullptr);
    EXPECT_EQ(view.FullScreen()->windowTitle(), QStringLiteral("FullScreen"));
    // A double click or a close asks the main window to toggle full screen; the window stays
    // until the options say otherwise.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view.FullScreen(), &click);
    EXPECT_FALSE(view.FullScreen()->close());
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{32980, 32980}));
    ASSERT_NE(view.FullScreen(), nullptr);
    view.OnOptionsChanged(on, off, false);
    EXPECT_EQ(view.FullScreen(), nullptr);
    view.OnOptionsChanged(off, off, false);
    EXPECT_EQ(view.FullScreen(), nullptr) << "nothing changed: nothing happens";
}

// The decode entries of a transport stream are named in the document's formats when the options
// ask for them again; other inputs keep theirs.
TEST(DecodingController, RebuiltTransportStreamEntriesTakeTheDocumentsIdentifierFormats)
{
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc(context);
    Service& service = *doc.m_tsInfoDatabase.FindOrInsertService(18);
    service.components = {{0x100, 0x1B, 0, {}}, {0x101, 0x03, 0, {}}};
    RibbonBar ribbon;
    int32_t kind = 0;
    DecodingController controller(DecodingController::Access{&ribbon, &doc, [&] { return kind; }});
    auto names = [&] {
        const auto& services = controller.Selection().Services();
        if (services.size() != 1)
            return std::u16string(u"services: ") + char16_t(u'0' + services.size());
        const IDecService& s = *services.begin()->second;
        const std::u16string stream = s.GetVideoStreams().front()->GetDisplayName(0);
        return s.GetDisplayName() + u" / " + stream.substr(0, stream.find(u' '));
    };
    doc.m_pidHex = true;
    doc.m_serviceIdHex = true;
    controller.RebuildTsDecodeServices();
    EXPECT_EQ(names(), u"Program: 0x0012 / 0x0100");
    doc.m_pidHex = false;
    controller.RebuildTsDecodeServices();
    EXPECT_EQ(names(), u"Program: 0x0012 / 256");
    // An ATSC 3.0 input's entries are not the transport stream's: they stay.
    kind = 5;
    doc.m_serviceIdHex = false;
    controller.RebuildTsDecodeServices();
    EXPECT_EQ(names(), u"Program: 0x0012 / 256");
}

// The full-screen toggle shows the options' full-screen flag when the document tells it of them.
TEST(DecodingController, TheFullScreenRecordShowsTheOptionsState)
{
    ControllerFixture f;
    f.controller->Selection().StartDecoding(-1);
    const RibbonElement* button = f.ribbon.FindElementById(DecodingIds::kFullScreen, false);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->checked);
    f.options.fullScreen = true;
    f.controller->SendFullScreenRecord(DecodingIds::kFullScreen);
    EXPECT_TRUE(button->checked);
    f.options.fullScreen = false;
    f.controller->SendFullScreenRecord(DecodingIds::kMonitor);
    EXPECT_FALSE(button->checked);
    EXPECT_EQ(f.applied, 0) << "telling the controls applies no options";
}

}  // namespace DecodingControllerTestLocal
