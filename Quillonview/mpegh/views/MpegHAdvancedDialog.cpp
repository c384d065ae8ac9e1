/*
 * Turns the layout's plan into Qt widgets and reads the widgets back as settings. Value controls
 * are kept by identifier together with the index of their element, and their signal handlers pass
 * just the identifier to the controller, which asks for the value through ReadControlValue. Since
 * the controls rely on indices into m_elements, a new list needs the order destroy, set, fit,
 * build. The handle forwards the controller's calls while the window exists and does nothing once
 * it is gone.
 */
#include "Quillonview/mpegh/views/MpegHAdvancedDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QString>

namespace {

QString ToQt(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQt(const MpegHRect& rect)
{
    // A QRect made from two points includes both corners, while right and bottom of the plan lie
    // one past the end: left 10 and right 110 become 10 to 109, a width of 100.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

}  // namespace

MpegHAdvancedDialog::MpegHAdvancedDialog(QWidget* parent, MpegHUIController& controller, MpegHSettingElements elements,
                                         float scale)
    : QDialog(parent), m_controller(controller), m_elements(std::move(elements)), m_layout(scale)
{
    setWindowTitle(QStringLiteral("MPEG-H Decoder Settings"));
    setModal(false);
    // The order the controller's Refresh uses; a new dialog has no controls to destroy yet.
    DestroySettingControls();
    FitToContent();
    BuildSettingControls();
}

void MpegHAdvancedDialog::FitToContent()
{
    setFixedSize(m_layout.Width(), m_layout.FitHeight(m_elements));
}

void MpegHAdvancedDialog::BuildSettingControls()
{
    // The plan's element indices refer to m_elements, so both must come from the same list.
    const std::vector<MpegHControlPlan> plan = m_layout.Plan(m_elements);
    for (const MpegHControlPlan& control : plan) {
        const auto& element = m_elements[static_cast<std::size_t>(control.elementIndex)];
        switch (control.kind) {
        case MpegHControlPlan::kCaption: {
            auto* label = new QLabel(ToQt(control.text), this);
            label->setGeometry(ToQt(control.rect));
            // Children added to a window that is already visible stay hidden until shown, which
            // matters when Refresh rebuilds an open dialog.
            label->show();
            m_captions.push_back(label);
            break;
        }
        case MpegHControlPlan::kSeparator: {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            // The line takes the top two pixels of its row: a row from 10 to 40 has its bottom
            // moved up by 28 and covers 10 and 11.
            line->setGeometry(ToQt(control.rect).adjusted(0, 0, 0, -(control.rect.bottom - control.rect.top - 2)));
            line->show();
            m_captions.push_back(line);
            break;
        }
        case MpegHControlPlan::kComboBox: {
            auto* combo = new QComboBox(this);
            const auto& selection = static_cast<const MpegHSettingUIElementSelection&>(*element);
            for (const MpegHSetting& option : selection.options) {
                combo->addItem(ToQt(option.displayText));
            }
            // A list without options has no current item, and ReadControlValue then returns -1 for
            // it.
            if (!selection.options.empty()) {
                combo->setCurrentIndex(MpegHDialogLayout::SelectedOption(selection));
            }
            combo->setGeometry(ToQt(control.rect));
            combo->show();
            const int id = control.id;
            // activated is emitted for a choice by the user and not for setCurrentIndex, so
            // filling the list reports nothing to the controller.
            connect(combo, &QComboBox::activated, this, [this, id](int) { m_controller.OnSettingChanged(id); });
            m_values[id] = {combo, control.elementIndex};
            break;
        }
        case MpegHControlPlan::kSlider: {
            const auto& sliderElement = static_cast<const MpegHSettingUIElementSlider&>(*element);
            auto* slider = new QSlider(Qt::Horizontal, this);
            // The range comes before the value, because setValue bounds to it: under the default
            // range of 0 to 99 a setting of -6 would become 0. Fractions are cut towards zero, so
            // 2.7 is shown as 2.
            slider->setRange(static_cast<int>(sliderElement.minValue), static_cast<int>(sliderElement.maxValue));
            slider->setTickInterval(1);
            slider->setTickPosition(QSlider::NoTicks);
            slider->setValue(static_cast<int>(element->setting.floatValue));
            slider->setGeometry(ToQt(control.rect));
            slider->show();
            // The handlers are connected after setValue, so the initial position is not reported
            // as a change.
            const int id = control.id;
            // Dragging updates the value text; the setting changes once, when the slider is let go.
            // A move by keys or by a click beside the handle ends at once, as a scroll that ends
            // does: it sends its setting too (reported only on a release, such a move would show
            // a value the decoder never got).
            connect(slider, &QSlider::valueChanged, this, [this, id, slider](int value) {
                const auto found = m_sliderLabels.find(id);
                if (found != m_sliderLabels.end() && found->second.first != nullptr) {
                    found->second.first->setText(ToQt(MpegHDialogLayout::FormatSliderValue(found->second.second, value)));
                }
                if (!slider->isSliderDown()) {
                    m_controller.OnSettingChanged(id);
                }
            });
            connect(slider, &QSlider::sliderReleased, this, [this, id] { m_controller.OnSettingChanged(id); });
            m_values[id] = {slider, control.elementIndex};
            // The label is filled in when the plan reaches the slider's value text; until then the
            // handler above finds null and leaves the text alone.
            m_sliderLabels[id] = {nullptr, sliderElement.unit};
            break;
        }
        case MpegHControlPlan::kSliderValue: {
            // The text of the slider's position, which its range may have bounded.
            const int sliderId = control.id - MpegHDialogLayout::kSliderValueIdBase + MpegHDialogLayout::kSliderIdBase;
            // Identifiers of value texts and sliders run in step, so text 60157 belongs to slider
            // 60057. The slider has to be built before its text; without it the plan's own text is
            // shown.
            const auto sliderEntry = m_values.find(sliderId);
            const auto& sliderElement = static_cast<const MpegHSettingUIElementSlider&>(*element);
            const QString text =
                sliderEntry == m_values.end()
                    ? ToQt(control.text)
                    : ToQt(MpegHDialogLayout::FormatSliderValue(
                          sliderElement.unit, static_cast<const QSlider*>(sliderEntry->second.widget)->value()));
            auto* label = new QLabel(text, this);
            label->setGeometry(ToQt(control.rect));
            label->show();
            m_captions.push_back(label);
            m_sliderLabels[control.id - MpegHDialogLayout::kSliderValueIdBase + MpegHDialogLayout::kSliderIdBase].first = label;
            break;
        }
        case MpegHControlPlan::kCheckBox: {
            auto* check = new QCheckBox(this);
            check->setChecked(element->setting.boolValue);
            check->setGeometry(ToQt(control.rect));
            check->show();
            const int id = control.id;
            // clicked is emitted for a click by the user and not for setChecked, so the initial
            // state is not sent back.
            connect(check, &QCheckBox::clicked, this, [this, id](bool) { m_controller.OnSettingChanged(id); });
            m_values[id] = {check, control.elementIndex};
            break;
        }
        }
    }
    update();
}

void MpegHAdvancedDialog::DestroySettingControls()
{
    // Deleting a child widget also takes it out of the dialog and ends its connections, so no old
    // control can report a change after this.
    for (auto& [id, control] : m_values) {
        delete control.widget;
    }
    m_values.clear();
    for (QWidget* caption : m_captions) {
        delete caption;
    }
    m_captions.clear();
    // These labels were deleted with the captions; here just the pointers to them go.
    m_sliderLabels.clear();
}

// The setting is written only when an element index is returned; with -1 the caller's value stays
// as it was. The element's type decides which widget class is assumed, so it must match the kind
// the control was built as.
int MpegHAdvancedDialog::ReadControlValue(int controlId, MpegHSetting& setting) const
{
    const auto found = m_values.find(controlId);
    if (found == m_values.end()) {
        return -1;
    }
    const int index = found->second.elementIndex;
    const auto& element = m_elements[static_cast<std::size_t>(index)];
    switch (element->type) {
    case MpegHSettingUIElementBase::kSelection: {
        const auto* combo = static_cast<const QComboBox*>(found->second.widget);
        const auto& selection = static_cast<const MpegHSettingUIElementSelection&>(*element);
        const int current = combo->currentIndex();
        if (current < 0 || static_cast<std::size_t>(current) >= selection.options.size()) {
            return -1;
        }
        // An option is a complete setting, so all its fields replace the old value, not just the
        // number.
        setting = selection.options[static_cast<std::size_t>(current)];
        return index;
    }
    case MpegHSettingUIElementBase::kSlider:
        // Starting from the element's setting keeps its name, id and other fields; just the
        // position comes from the widget.
        setting = element->setting;
        setting.floatValue = static_cast<float>(static_cast<const QSlider*>(found->second.widget)->value());
        return index;
    case MpegHSettingUIElementBase::kToggle:
        setting = element->setting;
        setting.boolValue = static_cast<const QCheckBox*>(found->second.widget)->isChecked();
        return index;
    default:
        return -1;
    }
}

QWidget* MpegHAdvancedDialog::Control(int controlId) const
{
    const auto found = m_values.find(controlId);
    return found == m_values.end() ? nullptr : found->second.widget;
}

QLabel* MpegHAdvancedDialog::SliderValueLabel(int sliderId) const
{
    const auto found = m_sliderLabels.find(sliderId);
    return found == m_sliderLabels.end() ? nullptr : found->second.first;
}

void MpegHAdvancedDialog::reject()
{
    // Escape arrives here. The base class is not called: the controller takes the window away
    // through the handle and forgets the dialog at the same time.
    m_controller.CloseDialog();
}

void MpegHAdvancedDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // This destroys the handle but not the dialog itself, whose deletion waits for the event loop,
    // so returning from this handler is still valid. If the controller has already let go of the
    // dialog, the call does nothing.
    m_controller.CloseDialog();
}

// ---- handle ----------------------------------------------------------------------------------------

void MpegHAdvancedDialogHandle::DestroySettingControls()
{
    // The QPointer turns null by itself when the parent window deletes the dialog first, hence the
    // test in each forwarding method.
    if (m_dialog) {
        m_dialog->DestroySettingControls();
    }
}

void MpegHAdvancedDialogHandle::SetElements(const MpegHSettingElements& elements)
{
    if (m_dialog) {
        m_dialog->SetElements(elements);
    }
}

void MpegHAdvancedDialogHandle::FitToContent()
{
    if (m_dialog) {
        m_dialog->FitToContent();
    }
}

void MpegHAdvancedDialogHandle::BuildSettingControls()
{
    if (m_dialog) {
        m_dialog->BuildSettingControls();
    }
}

int MpegHAdvancedDialogHandle::ReadControlValue(int controlId, MpegHSetting& setting)
{
    return m_dialog ? m_dialog->ReadControlValue(controlId, setting) : -1;
}

void MpegHAdvancedDialogHandle::DestroyWindow()
{
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        // CloseDialog calls this method and then destroys the handle, whose destructor calls it
        // again; the null pointer makes the second call do nothing.
        m_dialog = nullptr;
    }
}

MpegHAdvancedDialog* OpenMpegHSettingsDialog(QWidget* parent, MpegHUIController& controller, float scale)
{
    MpegHPanelState* panel = controller.Panel();
    // Tested before a window is built: OpenDialog would refuse a second dialog and destroy its
    // handle, which takes the new window away, and the pointer returned here would be to a dialog
    // about to be deleted.
    if (panel == nullptr || panel->dialog) {
        return nullptr;
    }
    // The dialog copies the list but shares the elements, so a setting the controller stores in an
    // element is also what ReadControlValue starts from next time.
    auto* dialog = new MpegHAdvancedDialog(parent, controller, panel->elements, scale);
    controller.OpenDialog(std::make_unique<MpegHAdvancedDialogHandle>(dialog));
    dialog->show();
    return dialog;
}
