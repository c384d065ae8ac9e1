#pragma once
// Connects an MPEG-H decoder's settings interface with the user interface: the "MPEG-H" ribbon
// panel's element list, the settings dialog, and the settings list kept in the user options, which
// is applied to every newly attached decoder. The decoder's change callback only posts a command;
// everything else runs on the GUI thread.

#include "Quillonview/mpegh/MpegHSetting.h"

#include <memory>
#include <vector>

// Commands of the protocol.
namespace MpegHCommand {
constexpr int kSettingFirst = 60002;   // 60002 to 60004: setting changes passed to the controller
constexpr int kSettingLast = 60004;
constexpr int kOpenSettings = 60406;   // the panel's "Settings" button
constexpr int kRefresh = 60409;        // the decoder's element list changed
constexpr int kStoreSettings = 60410;  // the panel's settings go into the user options
}  // namespace MpegHCommand

// The settings dialog as the controller drives it.
class IMpegHSettingsDialog {
public:
    virtual ~IMpegHSettingsDialog() = default;
    virtual void DestroySettingControls() = 0;
    virtual void SetElements(const MpegHSettingElements& elements) = 0;
    virtual void FitToContent() = 0;
    virtual void BuildSettingControls() = 0;
    // The current value of a control as a setting; the element index, or -1 for an unknown control.
    virtual int ReadControlValue(int controlId, MpegHSetting& setting) = 0;
    // Takes the window away (the object is released by its owner afterwards).
    virtual void DestroyWindow() = 0;
};

// What the controller needs of the main window and the ribbon.
class IMpegHUiHost {
public:
    virtual ~IMpegHUiHost() = default;
    // Queues a command to the main window and returns at once (any thread).
    virtual void PostCommand(int command) = 0;
    // Runs a command on the main window and waits for it.
    virtual void SendCommand(int command) = 0;
    // Places the "MPEG-H" panel with its "Settings" button; false when it cannot be made.
    virtual bool AddSettingsPanel() = 0;
    virtual void RemoveSettingsPanel() = 0;
    virtual void RecalcRibbonLayout() = 0;
};

// The ribbon panel's state that the protocol uses.
struct MpegHPanelState {
    MpegHSettingElements elements;
    bool hasSettings = false;
    std::unique_ptr<IMpegHSettingsDialog> dialog;
    bool closing = false;
};

class MpegHUIController {
public:
    explicit MpegHUIController(IMpegHUiHost& host) : m_host(host) {}
    ~MpegHUIController();
    MpegHUIController(const MpegHUIController&) = delete;
    MpegHUIController& operator=(const MpegHUIController&) = delete;

    // Takes the filter's settings interface; with one, the panel is made and the stored settings
    // are applied in their order. Without one nothing is shown or applied.
    void Attach(IMpegHDecoderFilter& filter, const std::vector<MpegHSetting>& storedSettings);
    // The decoder's callback: posts the refresh command.
    void OnSettingsChanged();
    // Command 60409: the decoder's element list into the panel (and an open dialog), then 60410.
    void Refresh();
    // Command 60410: the settings of the panel's elements, in list order.
    std::vector<MpegHSetting> CurrentSettings() const;
    // A control of the dialog changed (also commands 60002 to 60004).
    void OnSettingChanged(int controlId);
    // Command 60406: keeps the new dialog as the open one; false (and the dialog dropped) when one
    // is open already or there is no panel.
    bool OpenDialog(std::unique_ptr<IMpegHSettingsDialog> dialog);
    // Closes the open dialog (Cancel or the window going), once.
    void CloseDialog();
    // The "Settings" button: enabled while the panel has settings.
    bool IsSettingsEnabled() const { return m_panel != nullptr && m_panel->hasSettings; }

    MpegHPanelState* Panel() { return m_panel.get(); }
    bool HasDecoder() const { return m_decoder != nullptr; }

private:
    IMpegHUiHost& m_host;
    std::shared_ptr<IMpegHDecoderSettings> m_decoder;
    std::unique_ptr<MpegHPanelState> m_panel;
};
