// The MPEG-H decoder settings protocol with a fake decoder, and the settings dialog's layout.

#include "Quillonview/mpegh/MpegHDialogLayout.h"
#include "Quillonview/mpegh/MpegHUIController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MpegHSettingsTestLocal {

namespace {

// Only five fields are set here. The others, such as stringValue, keep their defaults, so two
// settings made from the same arguments compare equal unless the value is NaN.
MpegHSetting Setting(const char* name, std::int32_t id, float value = 0.0f, bool on = false, std::u16string text = {})
{
    MpegHSetting setting;
    setting.name = name;
    setting.id = id;
    setting.floatValue = value;
    setting.boolValue = on;
    setting.displayText = std::move(text);
    return setting;
}

// The current setting is passed separately from the options. Nothing here checks that it is one of
// them, which lets a test build a selection whose value matches no option.
std::shared_ptr<MpegHSettingUIElementSelection> Selection(std::u16string caption, std::vector<MpegHSetting> options,
                                                          MpegHSetting current)
{
    auto element = std::make_shared<MpegHSettingUIElementSelection>();
    element->type = MpegHSettingUIElementBase::kSelection;
    element->text = std::move(caption);
    element->options = std::move(options);
    element->setting = std::move(current);
    return element;
}

// The setting is fixed as "gain" with id 2, so a dialog that reports Setting("gain", 2, -6) writes
// back the same setting with a new value inside the range of -12 to 12.
std::shared_ptr<MpegHSettingUIElementSlider> Slider(std::u16string caption, float value, std::int32_t unit)
{
    auto element = std::make_shared<MpegHSettingUIElementSlider>();
    element->type = MpegHSettingUIElementBase::kSlider;
    element->text = std::move(caption);
    element->minValue = -12;
    element->maxValue = 12;
    element->unit = unit;
    element->setting = Setting("gain", 2, value);
    return element;
}

std::shared_ptr<MpegHSettingUIElementToggle> Toggle(std::u16string caption, bool on)
{
    auto element = std::make_shared<MpegHSettingUIElementToggle>();
    element->type = MpegHSettingUIElementBase::kToggle;
    element->text = std::move(caption);
    element->setting = Setting("dialogue", 3, 0.0f, on);
    return element;
}

// A label gets no setting of its own; the member stays as constructed. The separator flag is
// independent of the caption, and the layout tests use it with an empty one.
std::shared_ptr<MpegHSettingUIElementLabel> Label(std::u16string caption, bool separator)
{
    auto element = std::make_shared<MpegHSettingUIElementLabel>();
    element->type = MpegHSettingUIElementBase::kLabel;
    element->text = std::move(caption);
    element->isSeparator = separator;
    return element;
}

// ---- fakes -----------------------------------------------------------------------------------------

struct Journal {
    // Decoder, host and dialog append to this one list, so a single vector comparison checks the
    // order of calls across all three.
    std::vector<std::string> events;
};

class FakeDecoder : public IMpegHDecoderSettings {
public:
    explicit FakeDecoder(Journal& journal) : m_journal(journal) {}
    void SetSettingsChangedCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    MpegHSettingElements GetSettingUIElements() override { return elements; }
    // The value is cut to a whole number and " on" is added only for true: gain at -6.0f is logged
    // as "apply gain -6", and a toggle switched off ends after its number.
    void ApplySetting(const MpegHSetting& setting) override
    {
        m_journal.events.push_back("apply " + setting.name + " " + std::to_string(static_cast<int>(setting.floatValue)) +
                                   (setting.boolValue ? " on" : ""));
    }
    // Plays the decoder announcing new settings. The check is needed because calling an empty
    // std::function throws std::bad_function_call.
    void Changed() const
    {
        if (m_callback) {
            m_callback();
        }
    }
    bool HasCallback() const { return static_cast<bool>(m_callback); }

    // Public so that a test can swap the list between two refreshes. The entries are shared
    // pointers, so a returned copy of the list still refers to the same element objects.
    MpegHSettingElements elements;

private:
    Journal& m_journal;
    std::function<void()> m_callback;
};

class FakeFilter : public IMpegHDecoderFilter {
public:
    // A null pointer here models a filter that does not offer the settings interface.
    explicit FakeFilter(std::shared_ptr<IMpegHDecoderSettings> settings) : m_settings(std::move(settings)) {}
    std::shared_ptr<IMpegHDecoderSettings> QuerySettings() override { return m_settings; }

private:
    std::shared_ptr<IMpegHDecoderSettings> m_settings;
};

// The main window: 60409 refreshes, 60410 stores the panel's settings into "the options".
class FakeHost : public IMpegHUiHost {
public:
    explicit FakeHost(Journal& journal) : m_journal(journal) {}
    // Records the command without running it or logging to the journal. A test that wants the
    // refresh to happen calls Refresh itself.
    void PostCommand(int command) override { posted.push_back(command); }
    // Runs the store at once, inside the call. The settings are copied before control returns to
    // the controller, which is what makes "store" and "apply" comparable in order. Other commands
    // are ignored.
    void SendCommand(int command) override
    {
        if (command == MpegHCommand::kStoreSettings && controller != nullptr) {
            options = controller->CurrentSettings();
            m_journal.events.push_back("store " + std::to_string(options.size()));
        }
    }
    bool AddSettingsPanel() override
    {
        m_journal.events.push_back("panel");
        return true;
    }
    void RemoveSettingsPanel() override { m_journal.events.push_back("panel gone"); }
    void RecalcRibbonLayout() override { m_journal.events.push_back("ribbon"); }

    // The controller needs the host in its constructor, so this link can only be set afterwards.
    // While it is null, a store command does nothing.
    MpegHUIController* controller = nullptr;
    std::vector<int> posted;
    std::vector<MpegHSetting> options;

private:
    Journal& m_journal;
};

// A dialog that reports a fixed value for one control.
class FakeDialog : public IMpegHSettingsDialog {
public:
    FakeDialog(Journal& journal, int control, int index, MpegHSetting value)
        : m_journal(journal), m_control(control), m_index(index), m_value(std::move(value))
    {
    }
    void DestroySettingControls() override { m_journal.events.push_back("dialog destroy controls"); }
    void SetElements(const MpegHSettingElements& elements) override
    {
        m_journal.events.push_back("dialog elements " + std::to_string(elements.size()));
    }
    void FitToContent() override { m_journal.events.push_back("dialog fit"); }
    void BuildSettingControls() override { m_journal.events.push_back("dialog build"); }
    // An unknown control yields -1 and leaves the setting untouched. For the known one the whole
    // setting is replaced, name and id included, not just its value.
    int ReadControlValue(int controlId, MpegHSetting& setting) override
    {
        if (controlId != m_control) {
            return -1;
        }
        setting = m_value;
        return m_index;
    }
    void DestroyWindow() override { m_journal.events.push_back("dialog window gone"); }

private:
    Journal& m_journal;
    int m_control;
    int m_index;
    MpegHSetting m_value;
};

// The members are built in declaration order, and each later one uses an earlier one. Destruction
// runs backwards, so the controller can still reach the host and the journal while it is going
// away. Reordering the members would break both.
struct Rig {
    Rig() : decoder(std::make_shared<FakeDecoder>(journal)), host(journal), controller(host), filter(decoder)
    {
        host.controller = &controller;
    }
    Journal journal;
    std::shared_ptr<FakeDecoder> decoder;
    FakeHost host;
    MpegHUIController controller;
    FakeFilter filter;
};

}  // namespace

// ---- controller ------------------------------------------------------------------------------------

TEST(MpegHUIController, AFilterWithoutTheInterfaceGetsNothing)
{
    Journal journal;
    FakeHost host(journal);
    MpegHUIController controller(host);
    FakeFilter filter(nullptr);
    // Not even "panel" is logged: with no settings interface the controller adds no panel and does
    // not try the stored setting. The two calls further down must then cope with the missing
    // panel.
    controller.Attach(filter, {Setting("a", 1)});
    EXPECT_EQ(controller.Panel(), nullptr);
    EXPECT_FALSE(controller.IsSettingsEnabled());
    controller.Refresh();
    controller.OnSettingChanged(60005);
    EXPECT_TRUE(journal.events.empty());
}

TEST(MpegHUIController, StoredSettingsAreAppliedInOrderAndTheCallbackOnlyPosts)
{
    Rig rig;
    rig.controller.Attach(rig.filter, {Setting("first", 1, 3), Setting("second", 2, 4)});
    // The panel is added first, then the stored settings go to the decoder in list order.
    EXPECT_EQ(rig.journal.events, (std::vector<std::string>{"panel", "apply first 3", "apply second 4"}));
    EXPECT_FALSE(rig.controller.IsSettingsEnabled()) << "no element list yet";
    rig.decoder->Changed();
    EXPECT_EQ(rig.host.posted, std::vector<int>{MpegHCommand::kRefresh});
    EXPECT_EQ(rig.journal.events.size(), 3u) << "the callback touches nothing else";
}

TEST(MpegHUIController, ARefreshFillsThePanelRebuildsAnOpenDialogAndStores)
{
    Rig rig;
    rig.controller.Attach(rig.filter, {});
    rig.decoder->elements = {Slider(u"Gain", 0, 0), Toggle(u"Dialogue", true)};
    // The dialog opens before the first refresh, while the panel has no elements yet. Clearing the
    // journal next keeps the events of opening out of the comparison.
    ASSERT_TRUE(rig.controller.OpenDialog(std::make_unique<FakeDialog>(rig.journal, 60055, 0, Setting("gain", 2, -6))));
    rig.journal.events.clear();
    rig.controller.Refresh();
    // The old controls go before the new element list arrives, and the window is fitted before the
    // new controls are built. The store comes last, with one setting for each of the two elements.
    EXPECT_EQ(rig.journal.events, (std::vector<std::string>{"dialog destroy controls", "dialog elements 2", "dialog fit",
                                                            "dialog build", "ribbon", "store 2"}));
    EXPECT_TRUE(rig.controller.IsSettingsEnabled());
    ASSERT_EQ(rig.host.options.size(), 2u);
    // Index 1 is the toggle, so the stored settings follow the order of the elements.
    EXPECT_TRUE(rig.host.options[1].boolValue);

    rig.decoder->elements.clear();
    rig.controller.Refresh();
    EXPECT_FALSE(rig.controller.IsSettingsEnabled()) << "an empty list disables the button";
    EXPECT_TRUE(rig.host.options.empty());
}

TEST(MpegHUIController, AChangeIsStoredBeforeTheDecoderGetsIt)
{
    Rig rig;
    rig.controller.Attach(rig.filter, {});
    rig.decoder->elements = {Slider(u"Gain", 0, 0)};
    rig.controller.Refresh();
    // No dialog is open yet, so there is no control to read. The journal is cleared further down,
    // so this call only has to return.
    rig.controller.OnSettingChanged(60055);
    ASSERT_TRUE(rig.controller.OpenDialog(std::make_unique<FakeDialog>(rig.journal, 60055, 0, Setting("gain", 2, -6))));
    // The refused dialog answers for control 1 only. The change of 60055 below still reads -6, so
    // the first dialog has stayed in place.
    EXPECT_FALSE(rig.controller.OpenDialog(std::make_unique<FakeDialog>(rig.journal, 1, 0, MpegHSetting{}))) << "one dialog at a time";
    rig.journal.events.clear();
    rig.controller.OnSettingChanged(60002);
    EXPECT_TRUE(rig.journal.events.empty()) << "a control the dialog does not know";
    rig.controller.OnSettingChanged(60055);
    // The dialog's -6 goes into element 0 of the panel, the host copies that one setting ("store
    // 1"), and only then does the decoder get "apply gain -6". With the order reversed, the
    // options would still hold the old value while the decoder reacts.
    EXPECT_EQ(rig.journal.events, (std::vector<std::string>{"store 1", "apply gain -6"}));
    EXPECT_EQ(rig.host.options.at(0).floatValue, -6.0f);
    EXPECT_EQ(rig.controller.Panel()->elements[0]->setting.floatValue, -6.0f);
}

TEST(MpegHUIController, ClosingForgetsTheDialogOnceAndDestructionLetsGoOfTheDecoder)
{
    Journal journal;
    auto decoder = std::make_shared<FakeDecoder>(journal);
    // Decoder and filter live outside the inner scope, so the callback can be inspected after the
    // controller is gone.
    FakeFilter filter(decoder);
    {
        FakeHost host(journal);
        MpegHUIController controller(host);
        controller.Attach(filter, {});
        controller.OpenDialog(std::make_unique<FakeDialog>(journal, 1, 0, MpegHSetting{}));
        controller.CloseDialog();
        controller.CloseDialog();
        EXPECT_EQ(controller.Panel()->dialog, nullptr);
        EXPECT_TRUE(controller.OpenDialog(std::make_unique<FakeDialog>(journal, 1, 0, MpegHSetting{}))) << "a new one can open";
        EXPECT_TRUE(decoder->HasCallback());
    }
    EXPECT_FALSE(decoder->HasCallback()) << "no callback into a destroyed controller";
    // Two dialogs were opened: CloseDialog ends the first, its second call logs nothing, and the
    // controller's destructor ends the other. The panel is removed after that.
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "dialog window gone"), 2);
    EXPECT_EQ(journal.events.back(), "panel gone");
}

TEST(MpegHSetting, AllSevenFieldsDecideAndNanEqualsNothing)
{
    MpegHSetting a = Setting("x", 1, 1.5f);
    MpegHSetting b = a;
    EXPECT_EQ(a, b);
    b.stringValue = "y";
    EXPECT_FALSE(a == b);
    // NaN differs from itself under ==, so a setting holding it is unequal even to the same
    // object.
    a.floatValue = std::nanf("");
    EXPECT_FALSE(a == a);
}

// ---- dialog layout ---------------------------------------------------------------------------------

TEST(MpegHDialogLayout, ThreeRowsAtScaleOne)
{
    const MpegHDialogLayout layout(1.0f);
    const MpegHSettingElements elements = {Selection(u"Preset", {Setting("p", 1)}, Setting("p", 1)), Slider(u"Gain", 0, 0),
                                           Toggle(u"Dialogue", false)};
    EXPECT_EQ(layout.Width(), 500);
    // Margin 15, three rows of 25 and margin 15 again: 15 + 75 + 15 = 105.
    EXPECT_EQ(layout.FitHeight(elements), 105);
    const auto plan = layout.Plan(elements);
    std::map<int, MpegHControlPlan> byId;
    for (const auto& control : plan) {
        byId[control.id] = control;
    }
    // Rectangles are left, top, right, bottom. The rows start at 15, 40 and 65, and the right edge
    // is 500 - 15 = 485. Ids carry the element's index: the slider at index 1 is 60056 with its
    // value text at 60156, the toggle at index 2 is 60107, and the captions begin at 200.
    EXPECT_EQ(byId.at(60005).rect, (MpegHRect{265, 15, 485, 40}));
    EXPECT_EQ(byId.at(60056).rect, (MpegHRect{257, 40, 455, 65}));
    EXPECT_EQ(byId.at(60156).rect, (MpegHRect{457, 40, 485, 65}));
    EXPECT_EQ(byId.at(60156).text, u"0dB");
    EXPECT_EQ(byId.at(60107).rect, (MpegHRect{265, 65, 485, 90}));
    EXPECT_EQ(byId.at(201).rect.left, 25) << "slider captions are indented";
    EXPECT_EQ(byId.at(200).rect.left, 15);
}

TEST(MpegHDialogLayout, SeparatorsTakeHalfARowAndLeadingOnesNothing)
{
    const MpegHDialogLayout layout(1.0f);
    const MpegHSettingElements leading = {Label(u"", true), Label(u"", true), Toggle(u"A", false)};
    // Only the toggle counts: 15 + 25 + 15 = 55. Its two planned controls are the caption and the
    // toggle itself.
    EXPECT_EQ(layout.FitHeight(leading), 55);
    const auto leadingPlan = layout.Plan(leading);
    ASSERT_EQ(leadingPlan.size(), 2u) << "no control for the leading separators";
    EXPECT_EQ(leadingPlan[0].rect.top, 15);

    const MpegHSettingElements between = {Toggle(u"A", false), Label(u"", true), Toggle(u"B", false)};
    // The sum is 97.5 and the cast cuts it to 97. The separator's 17.5 is half a row, 12.5, plus
    // 5.
    EXPECT_EQ(layout.FitHeight(between), static_cast<int>(30 + 25 + 17.5 + 25));
    const auto plan = layout.Plan(between);
    // Two controls for each toggle and one for the separator. The first row ends at 15 + 25 = 40,
    // from which the tops below are counted.
    ASSERT_EQ(plan.size(), 5u);
    EXPECT_EQ(plan[2].kind, MpegHControlPlan::kSeparator);
    EXPECT_EQ(plan[2].rect.top, 40 + 5);
    EXPECT_EQ(plan[3].rect.top, 40 + 18) << "the next row starts 5 - 12 + 25 below the separator row";
}

TEST(MpegHDialogLayout, ScaleAndTexts)
{
    const MpegHDialogLayout layout(1.5f);
    EXPECT_EQ(layout.Width(), 750);
    // Halves round up: 25 * 1.5 = 37.5 becomes 38, and 15 * 1.5 = 22.5 becomes 23.
    EXPECT_EQ(layout.RowHeight(), 38);
    EXPECT_EQ(layout.Margin(), 23);
    EXPECT_EQ(MpegHDialogLayout::FormatSliderValue(0, -6), u"-6dB");
    EXPECT_EQ(MpegHDialogLayout::FormatSliderValue(1, 30), u"30\u00B0");
    // A unit without a known suffix shows the bare number.
    EXPECT_EQ(MpegHDialogLayout::FormatSliderValue(5, 30), u"30");
    const auto selection = Selection(u"P", {Setting("a", 1), Setting("b", 2)}, Setting("b", 2));
    // The selected option is found by comparing whole settings, so the current value must equal an
    // option in every compared field.
    EXPECT_EQ(MpegHDialogLayout::SelectedOption(*selection), 1);
    selection->setting = Setting("c", 3);
    EXPECT_EQ(MpegHDialogLayout::SelectedOption(*selection), 0) << "no equal option: the first";
}

}  // namespace MpegHSettingsTestLocal
