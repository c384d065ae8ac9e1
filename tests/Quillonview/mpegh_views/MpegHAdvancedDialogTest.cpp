// The MPEG-H decoder settings dialog offscreen, with a fake decoder behind the controller.

#include "Quillonview/mpegh/views/MpegHAdvancedDialog.h"
#include "platform/gui/GuiTestApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSlider>

namespace MpegHAdvancedDialogTestLocal {

namespace {

// Builds one selection, one slider and one toggle element, lets a controller fetch them through a
// filter, and opens the dialog on that controller. A change made in a Qt control is then followed
// outwards: the setting reaches the decoder's list of applied settings, and a store command makes
// the host copy the controller's current settings. In the other direction, tests alter the
// decoder's elements and call Refresh to see the open dialog follow. Each test builds its own rig,
// so no state passes between tests.
MpegHSetting Setting(const char* name, std::int32_t id, std::u16string text = {})
{
    MpegHSetting setting;
    setting.name = name;
    setting.id = id;
    setting.displayText = std::move(text);
    return setting;
}

class FakeDecoder : public IMpegHDecoderSettings {
public:
    // The callback is held but not invoked here; tests announce a change by calling Refresh on the
    // controller themselves.
    void SetSettingsChangedCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    // Returns the list by value, so a later resize or clear of elements leaves a list already
    // handed out as it was.
    MpegHSettingElements GetSettingUIElements() override { return elements; }
    // Only records the call, in order. Its size therefore counts the sends, and elements is not
    // edited as a side effect.
    void ApplySetting(const MpegHSetting& setting) override { applied.push_back(setting); }

    MpegHSettingElements elements;
    std::vector<MpegHSetting> applied;

private:
    std::function<void()> m_callback;
};

class FakeFilter : public IMpegHDecoderFilter {
public:
    explicit FakeFilter(std::shared_ptr<IMpegHDecoderSettings> settings) : m_settings(std::move(settings)) {}
    std::shared_ptr<IMpegHDecoderSettings> QuerySettings() override { return m_settings; }

private:
    std::shared_ptr<IMpegHDecoderSettings> m_settings;
};

class FakeHost : public IMpegHUiHost {
public:
    void PostCommand(int) override {}
    // Takes the snapshot during the call, so a test can read stored right after the control's
    // action without running an event loop. Needs controller to be set first.
    void SendCommand(int command) override
    {
        if (command == MpegHCommand::kStoreSettings) {
            stored = controller->CurrentSettings();
        }
    }
    bool AddSettingsPanel() override { return true; }
    void RemoveSettingsPanel() override {}
    void RecalcRibbonLayout() override {}

    MpegHUIController* controller = nullptr;
    std::vector<MpegHSetting> stored;
};

// Member order matters: filter is built from decoder and controller from host, so each must be
// declared after what it uses. The constructor body runs once all of them exist.
struct DialogRig {
    DialogRig()
    {
        // Closes the loop between host and controller before anything can send a command, since
        // SendCommand dereferences this pointer.
        host.controller = &controller;
        auto selection = std::make_shared<MpegHSettingUIElementSelection>();
        selection->type = MpegHSettingUIElementBase::kSelection;
        selection->text = u"Preset";
        selection->options = {Setting("preset", 1, u"Default"), Setting("preset", 2, u"Dialogue+")};
        selection->setting = Setting("other", 9);  // matches no option
        auto slider = std::make_shared<MpegHSettingUIElementSlider>();
        slider->type = MpegHSettingUIElementBase::kSlider;
        slider->text = u"Dialogue gain";
        slider->minValue = -12;
        slider->maxValue = 12;
        slider->unit = MpegHSettingUIElementSlider::kDecibel;
        slider->setting = Setting("gain", 2);
        auto toggle = std::make_shared<MpegHSettingUIElementToggle>();
        toggle->type = MpegHSettingUIElementBase::kToggle;
        toggle->text = u"Audio description";
        toggle->setting = Setting("ad", 3);
        // The order here fixes the rows and the indexes used below: 0 is the preset, 1 the gain, 2
        // the audio description.
        decoder->elements = {selection, slider, toggle};
        controller.Attach(filter, {});
        controller.Refresh();
        dialog = OpenMpegHSettingsDialog(nullptr, controller, 1.0f);
    }

    std::shared_ptr<FakeDecoder> decoder = std::make_shared<FakeDecoder>();
    FakeFilter filter{decoder};
    FakeHost host;
    MpegHUIController controller{host};
    MpegHAdvancedDialog* dialog = nullptr;
};

}  // namespace

TEST(MpegHAdvancedDialog, PlacesTheRowsOfThePlanAtScaleOne)
{
    DialogRig rig;
    ASSERT_NE(rig.dialog, nullptr);
    // Each row adds 25 pixels to a base of 30, so three rows give 30 + 3 * 25 = 105.
    EXPECT_EQ(rig.dialog->size(), QSize(500, 105));
    EXPECT_EQ(rig.dialog->windowTitle(), QStringLiteral("MPEG-H Decoder Settings"));
    // Control ids step by 51 per row: 60005, 60056, 60107. The cast gives null for a missing
    // control as well as for one of another type.
    auto* combo = dynamic_cast<QComboBox*>(rig.dialog->Control(60005));
    auto* slider = dynamic_cast<QSlider*>(rig.dialog->Control(60056));
    auto* check = dynamic_cast<QCheckBox*>(rig.dialog->Control(60107));
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(combo->geometry().topLeft(), QPoint(265, 15));
    EXPECT_EQ(slider->geometry().topLeft(), QPoint(257, 40));
    EXPECT_EQ(check->geometry().topLeft(), QPoint(265, 65));
    EXPECT_EQ(combo->currentIndex(), 0) << "a setting equal to no option shows the first";
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(rig.dialog->SliderValueLabel(60056)->text(), QStringLiteral("0dB"));

    // A picture for the eye, written next to the test program.
    rig.dialog->grab().save(QStringLiteral("mpegh_settings_dialog.png"));
}

TEST(MpegHAdvancedDialog, DraggingUpdatesTheValueAndReleasingSendsOnce)
{
    DialogRig rig;
    auto* slider = dynamic_cast<QSlider*>(rig.dialog->Control(60056));
    // Marks the handle as held, so the value changes below count as a drag; setSliderDown(false)
    // emits the release that ends it.
    slider->setSliderDown(true);
    slider->setValue(-3);
    slider->setValue(-6);
    EXPECT_EQ(rig.dialog->SliderValueLabel(60056)->text(), QStringLiteral("-6dB"));
    EXPECT_TRUE(rig.decoder->applied.empty());
    slider->setSliderDown(false);
    ASSERT_EQ(rig.decoder->applied.size(), 1u);
    EXPECT_EQ(rig.decoder->applied[0].floatValue, -6.0f);
    EXPECT_EQ(rig.decoder->applied[0].name, "gain");
    // One entry per element, so index 1 is the gain.
    ASSERT_EQ(rig.host.stored.size(), 3u) << "the options hold the new value";
    EXPECT_EQ(rig.host.stored[1].floatValue, -6.0f);
}

// A move that is not a drag (a key, a click beside the handle) ends at once and sends its value.
TEST(MpegHAdvancedDialog, AStepByKeyOrClickSendsAtOnce)
{
    DialogRig rig;
    auto* slider = dynamic_cast<QSlider*>(rig.dialog->Control(60056));
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(rig.dialog->SliderValueLabel(60056)->text(), QStringLiteral("1dB"));
    ASSERT_EQ(rig.decoder->applied.size(), 1u);
    EXPECT_EQ(rig.decoder->applied[0].floatValue, 1.0f);
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_EQ(rig.decoder->applied.size(), 2u);
    // Compared with the slider's own value, so the test does not fix the size of a page step.
    EXPECT_EQ(rig.decoder->applied[1].floatValue, static_cast<float>(slider->value()));
    EXPECT_EQ(rig.host.stored[1].floatValue, static_cast<float>(slider->value()));
}

// The value text names the slider's position, which its range bounds.
TEST(MpegHAdvancedDialog, TheValueTextFollowsTheBoundedPosition)
{
    DialogRig rig;
    // Written on both the panel's and the decoder's side, so the outcome does not depend on which
    // of them Refresh takes the value from. 20 lies above the maximum of 12 and is cut to it.
    rig.controller.Panel()->elements[1]->setting.floatValue = 20.0f;
    rig.decoder->elements[1]->setting.floatValue = 20.0f;
    rig.controller.Refresh();
    // Looked up after Refresh, because a refresh can rebuild the controls and leave an earlier
    // pointer dangling.
    auto* slider = dynamic_cast<QSlider*>(rig.dialog->Control(60056));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 12);
    EXPECT_EQ(rig.dialog->SliderValueLabel(60056)->text(), QStringLiteral("12dB"));
    EXPECT_TRUE(rig.decoder->applied.empty()) << "building the controls sends nothing";
}

TEST(MpegHAdvancedDialog, TheCheckBoxAndTheListSendTheirNewValues)
{
    DialogRig rig;
    auto* check = dynamic_cast<QCheckBox*>(rig.dialog->Control(60107));
    check->click();
    ASSERT_EQ(rig.decoder->applied.size(), 1u);
    EXPECT_TRUE(rig.decoder->applied[0].boolValue);
    EXPECT_TRUE(check->isChecked());
    auto* combo = dynamic_cast<QComboBox*>(rig.dialog->Control(60005));
    combo->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // by hand.
    emit combo->activated(1);
    ASSERT_EQ(rig.decoder->applied.size(), 2u);
    EXPECT_EQ(rig.decoder->applied[1].displayText, u"Dialogue+");
    // The panel's setting had id 9, which matched no option; it now carries the id of the chosen
    // one.
    EXPECT_EQ(rig.controller.Panel()->elements[0]->setting.id, 2);
}

TEST(MpegHAdvancedDialog, ANewElementListRebuildsTheDialogAndCancelClosesIt)
{
    DialogRig rig;
    // Becomes null when the dialog is destroyed, which the plain pointer in the rig cannot show.
    QPointer<MpegHAdvancedDialog> watched(rig.dialog);
    // Keeps just the selection, so the height falls to 30 + 25 = 55 and the slider's id finds
    // nothing.
    rig.decoder->elements.resize(1);
    rig.controller.Refresh();
    EXPECT_EQ(rig.dialog->size(), QSize(500, 55));
    EXPECT_EQ(rig.dialog->Control(60056), nullptr);
    rig.decoder->elements.clear();
    rig.controller.Refresh();
    EXPECT_EQ(rig.dialog->size(), QSize(500, 30)) << "an empty list shrinks to the margins";

    rig.dialog->close();
    // The panel lets go of the dialog as soon as it closes, while the object itself may live until
    // events are processed. After that wait rig.dialog must not be used.
    EXPECT_EQ(rig.controller.Panel()->dialog, nullptr);
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return watched.isNull(); })) << "the window goes";
    EXPECT_NE(OpenMpegHSettingsDialog(nullptr, rig.controller, 1.0f), nullptr) << "the button opens a new one";
}

}  // namespace MpegHAdvancedDialogTestLocal
