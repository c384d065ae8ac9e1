/*
 * Finds the decoder's settings interface by querying the filter at run time. The settings
 * controller gets it wrapped in a shared object, while reconfiguring queries it afresh for a
 * single call.
 */
#include "Quillonview/playback/MpegHDecoderControl.h"

namespace DecoderGraph {

namespace {

// The COM settings interface behind the controller's plain one; it holds a reference for as long
// as the controller keeps it.
class ComMpegHSettings final : public IMpegHDecoderSettings {
public:
    explicit ComMpegHSettings(ComPtr<IZqMpegHDecSettings> settings) : m_settings(std::move(settings)) {}

    void SetSettingsChangedCallback(std::function<void()> callback) override
    {
        m_settings->SetSettingsChangedCallback(std::move(callback));
    }

    MpegHSettingElements GetSettingUIElements() override
    {
        MpegHSettingElements elements;
        // A failed call may have filled part of the list, so it is emptied and the caller sees no
        // settings rather than some.
        if (FAILED(m_settings->GetSettingUIElements(&elements)))
            elements.clear();
        return elements;
    }

    void ApplySetting(const MpegHSetting& setting) override { m_settings->ApplySetting(setting); }

private:
    ComPtr<IZqMpegHDecSettings> m_settings;
};

ComPtr<IZqMpegHDecSettings> QueryMpegHSettings(IUnknown* filter)
{
    ComPtr<IZqMpegHDecSettings> settings;
    // A null filter skips the query and leaves the pointer empty, so both callers need just one
    // null test.
    if (filter)
        ComPtr<IUnknown>(filter).As(&settings);
    return settings;
}

}  // namespace

std::shared_ptr<IMpegHDecoderSettings> MpegHDecoderFilter::QuerySettings()
{
    ComPtr<IZqMpegHDecSettings> settings = QueryMpegHSettings(m_filter.Get());
    if (!settings)
        return nullptr;
    return std::make_shared<ComMpegHSettings>(std::move(settings));
}

bool ReconfigureMpegHDecoder(IUnknown* filter)
{
    ComPtr<IZqMpegHDecSettings> settings = QueryMpegHSettings(filter);
    if (!settings)
        return false;
    // The call's HRESULT is not passed on: true means the interface was found.
    settings->Reconfigure();
    return true;
}

}  // namespace DecoderGraph
