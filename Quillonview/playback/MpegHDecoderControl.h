#pragma once
// The caller's side of the optional MPEG-H decoder filter ("Mpeg-H Decoder"), which is not part of
// this program: its settings interface as the graph and the settings controller call it, and the
// filter as the settings controller sees it. Without the decoder library nothing here is ever
// reached: the graph has no MPEG-H decoder and the controller gets no settings interface.

#include "Quillonview/mpegh/MpegHSetting.h"
#include "platform/media/Com.h"

#include <functional>
#include <memory>

struct IBaseFilter;

namespace DecoderGraph {

// Raised by the MPEG-H decoder when it must be reconfigured with the graph stopped; the owner of
// the graph stops it, calls IZqMpegHDecSettings::Reconfigure and runs it again.
inline constexpr long EC_ZQ_MPEGH_RECONFIGURE = 0x8001;

// The MPEG-H decoder's settings interface, in the slot order the decoder implements.
struct IZqMpegHDecSettings : IUnknown {
    static constexpr IID kIid = MakeGuid("{62F255C8-8D23-4D92-BDB4-18CACFE541F0}");

    virtual HRESULT Reserved1() = 0;  // not called by the program
    virtual HRESULT Reserved2() = 0;  // not called by the program
    // The decoder calls it whenever its list of setting elements changes, possibly on its own threads.
    virtual HRESULT SetSettingsChangedCallback(std::function<void()> callback) = 0;
    virtual HRESULT GetSettingUIElements(MpegHSettingElements* elements) = 0;
    virtual HRESULT ApplySetting(const MpegHSetting& setting) = 0;
    // Called with the graph stopped after EC_ZQ_MPEGH_RECONFIGURE; what it does is the decoder's.
    virtual HRESULT Reconfigure() = 0;

protected:
    ~IZqMpegHDecSettings() = default;
};

// The graph's MPEG-H decoder filter for the settings controller. The filter may be null or lack the
// settings interface; QuerySettings then answers null.
class MpegHDecoderFilter final : public IMpegHDecoderFilter {
public:
    explicit MpegHDecoderFilter(IUnknown* filter) : m_filter(filter) {}
    std::shared_ptr<IMpegHDecoderSettings> QuerySettings() override;

private:
    ComPtr<IUnknown> m_filter;
};

// Asks a filter for its settings interface and calls Reconfigure; false when it has none.
bool ReconfigureMpegHDecoder(IUnknown* filter);

}  // namespace DecoderGraph
