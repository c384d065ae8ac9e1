/*
 * Moves settings between the decoder and the dialog through one panel state, which exists only
 * after a filter has offered its settings interface. A change in the decoder arrives as a posted
 * command and ends in Refresh, which replaces the element list and rebuilds an open dialog. A
 * change in the dialog goes through OnSettingChanged into the same list and on to the decoder.
 * Both ways send kStoreSettings once the list is up to date.
 */
#include "Quillonview/mpegh/MpegHUIController.h"

MpegHUIController::~MpegHUIController()
{
    if (m_decoder) {
        // The decoder may outlive this controller: its callback must not reach a freed object.
        m_decoder->SetSettingsChangedCallback({});
    }
    m_decoder.reset();
    CloseDialog();
    if (m_panel) {
        m_panel->elements.clear();
        m_host.RemoveSettingsPanel();
        m_panel.reset();
    }
}

void MpegHUIController::Attach(IMpegHDecoderFilter& filter, const std::vector<MpegHSetting>& storedSettings)
{
    m_decoder = filter.QuerySettings();
    if (!m_decoder) {
        return;
    }
    // Set before the stored settings are applied, so a list change they cause is posted as a
    // refresh too.
    m_decoder->SetSettingsChangedCallback([this] { OnSettingsChanged(); });
    m_panel = std::make_unique<MpegHPanelState>();
    m_host.AddSettingsPanel();
    for (const MpegHSetting& setting : storedSettings) {
        m_decoder->ApplySetting(setting);
    }
}

void MpegHUIController::OnSettingsChanged()
{
    m_host.PostCommand(MpegHCommand::kRefresh);
}

void MpegHUIController::Refresh()
{
    if (!m_decoder || !m_panel) {
        return;
    }
    m_panel->elements = m_decoder->GetSettingUIElements();
    m_panel->hasSettings = !m_panel->elements.empty();
    if (m_panel->dialog) {
        // The old controls go first: each is tied to an index into the old list, which could name
        // another element, or none, after SetElements.
        m_panel->dialog->DestroySettingControls();
        m_panel->dialog->SetElements(m_panel->elements);
        m_panel->dialog->FitToContent();
        m_panel->dialog->BuildSettingControls();
    }
    m_host.RecalcRibbonLayout();
    m_host.SendCommand(MpegHCommand::kStoreSettings);
}

std::vector<MpegHSetting> MpegHUIController::CurrentSettings() const
{
    std::vector<MpegHSetting> settings;
    if (m_panel) {
        for (const auto& element : m_panel->elements) {
            if (element) {
                settings.push_back(element->setting);
            }
        }
    }
    return settings;
}

void MpegHUIController::OnSettingChanged(int controlId)
{
    if (!m_panel || !m_panel->dialog) {
        return;
    }
    MpegHSetting value;
    const int index = m_panel->dialog->ReadControlValue(controlId, value);
    if (index < 0 || static_cast<std::size_t>(index) >= m_panel->elements.size() || !m_panel->elements[index]) {
        return;
    }
    // Written before the store command, because SendCommand waits for its handler and
    // CurrentSettings must already return the new value.
    m_panel->elements[index]->setting = value;
    m_host.SendCommand(MpegHCommand::kStoreSettings);
    if (m_decoder) {
        m_decoder->ApplySetting(value);
    }
}

bool MpegHUIController::OpenDialog(std::unique_ptr<IMpegHSettingsDialog> dialog)
{
    if (!m_panel || m_panel->dialog || !dialog) {
        return false;
    }
    m_panel->dialog = std::move(dialog);
    return true;
}

void MpegHUIController::CloseDialog()
{
    if (!m_panel || !m_panel->dialog || m_panel->closing) {
        return;
    }
    m_panel->closing = true;
    // Moved out first, so a CloseDialog reached again during DestroyWindow finds no dialog and
    // returns.
    std::unique_ptr<IMpegHSettingsDialog> dialog = std::move(m_panel->dialog);
    dialog->DestroyWindow();
    dialog.reset();
    m_panel->closing = false;
}
