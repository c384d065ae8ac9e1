/*
 * Answers the COM-style settings calls without decoding anything. QueryInterface hands out the
 * object itself, the setters keep their arguments in public members for the test to read back, and
 * Reconfigure writes into a log the test may share with other recorders, which shows its place
 * among their operations.
 */
#pragma once
// A stand-in MPEG-H decoder for the tests: only its settings interface, recording what is applied
// to it and, when given a log, the reconfigurations asked of it.
#include "Quillonview/playback/MpegHDecoderControl.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class FakeMpegHDecoder final : public DecoderGraph::IZqMpegHDecSettings {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // With offersSettings false even IUnknown is refused, which plays a decoder without the
        // settings interface.
        if (offersSettings && (iid == IID_IUnknown || iid == IZqMpegHDecSettings::kIid)) {
            *object = static_cast<IZqMpegHDecSettings*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    // Only counts and never deletes, so the fake can live on the stack. Balanced use brings refs
    // back to its initial 1.
    ULONG Release() override { return ULONG(--refs); }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT SetSettingsChangedCallback(std::function<void()> callback) override
    {
        changed = std::move(callback);
        return S_OK;
    }
    HRESULT GetSettingUIElements(MpegHSettingElements* out) override
    {
        *out = elements;
        return S_OK;
    }
    HRESULT ApplySetting(const MpegHSetting& setting) override
    {
        applied.push_back(setting);
        return S_OK;
    }
    HRESULT Reconfigure() override
    {
        if (log)
            log->push_back("reconfigure");
        return S_OK;
    }

    bool offersSettings = true;
    std::atomic<int> refs{1};
    std::function<void()> changed;
    MpegHSettingElements elements;
    std::vector<MpegHSetting> applied;
    std::vector<std::string>* log = nullptr;
};
