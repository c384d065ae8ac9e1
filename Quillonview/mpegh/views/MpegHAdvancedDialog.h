#pragma once
// The modeless "MPEG-H Decoder Settings" dialog: one row of controls per element of the decoder's
// list, placed by MpegHDialogLayout, every change reported to the controller. The controller holds
// the dialog through a handle; closing hides the window and deletes it once its events are done,
// so no handler runs on a freed dialog.

#include "Quillonview/mpegh/MpegHDialogLayout.h"
#include "Quillonview/mpegh/MpegHUIController.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

class MpegHAdvancedDialog : public QDialog {
public:
    MpegHAdvancedDialog(QWidget* parent, MpegHUIController& controller, MpegHSettingElements elements, float scale);

    void BuildSettingControls();
    void DestroySettingControls();
    void FitToContent();
    void SetElements(const MpegHSettingElements& elements) { m_elements = elements; }
    int ReadControlValue(int controlId, MpegHSetting& setting) const;

    // The value controls by identifier (for tests and the handle).
    QWidget* Control(int controlId) const;
    QLabel* SliderValueLabel(int sliderId) const;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct ValueControl {
        QWidget* widget = nullptr;
        int elementIndex = 0;
    };

    MpegHUIController& m_controller;
    MpegHSettingElements m_elements;
    MpegHDialogLayout m_layout;
    std::vector<QWidget*> m_captions;
    std::map<int, ValueControl> m_values;
    std::map<int, std::pair<QLabel*, std::int32_t>> m_sliderLabels;  // slider id -> value label, unit
};

// The controller's hold on a dialog window.
class MpegHAdvancedDialogHandle : public IMpegHSettingsDialog {
public:
    explicit MpegHAdvancedDialogHandle(MpegHAdvancedDialog* dialog) : m_dialog(dialog) {}
    ~MpegHAdvancedDialogHandle() override { DestroyWindow(); }

    void DestroySettingControls() override;
    void SetElements(const MpegHSettingElements& elements) override;
    void FitToContent() override;
    void BuildSettingControls() override;
    int ReadControlValue(int controlId, MpegHSetting& setting) override;
    void DestroyWindow() override;

    MpegHAdvancedDialog* Dialog() const { return m_dialog; }

private:
    QPointer<MpegHAdvancedDialog> m_dialog;
};

// Command 60406: makes, shows and hands the dialog to the controller when none is open.
MpegHAdvancedDialog* OpenMpegHSettingsDialog(QWidget* parent, MpegHUIController& controller, float scale);
