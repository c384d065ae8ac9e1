#pragma once
// The Dolby decoder filter: AC-3, E-AC-3 and AC-4 elementary streams in ("Dolby In"), two-channel
// 32-bit PCM at 48 kHz out ("PCM Out"). A frame splitter cuts the input into sync frames, a
// decoder wrapper decodes each one, and the filter keeps the output time line continuous: each
// frame's time is predicted from the previous one, the estimate follows the measured spacing,
// and the line starts again after a discontinuity.

#include "filters/ZqDsDolbyDec/Source/DolbyDecoder.h"
#include "filters/ZqDsDolbyDec/Source/FrameSplitter.h"
#include "filters/common/IZqDsAvTimeStamp.h"
#include "filters/common/IZqDsDolbyDec.h"
#include "platform/media/ClassFactory.h"
#include "platform/media/FilterRegistration.h"
#include "platform/media/TransformFilter.h"

#include <memory>
#include <vector>

class ZqDsDolbyDec : public CTransformFilter, public IZqDsDolbyDec, public IZqDsAvTimeStamp {
public:
    static constexpr const char16_t* kFilterName = u"Morvik Dolby Audio Decoder";
    static constexpr std::int32_t kFrameBufferSize = 8192;
    static constexpr long kOutputBuffers = 8;
    static constexpr long kOutputBufferSize = 262144;
    static constexpr REFERENCE_TIME kPrimingDuration = 180000;

    // The factory's creation function.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    ZqDsDolbyDec(IUnknown* outer, HRESULT* result);
    ~ZqDsDolbyDec() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IZqDsDolbyDec
    HRESULT SetDecoderType(const GUID* type) override;
    HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build) override;
    // IZqDsAvTimeStamp
    HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) override;

    // 0 "Dolby In", 1 "PCM Out".
    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pin) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override { return S_OK; }
    // The filter delivers from Receive itself.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_NOTIMPL; }
    // Splits, decodes and delivers one input sample; always S_OK.
    HRESULT Receive(IMediaSample* sample) override;

    DolbyDecoder* Decoder() const { return m_decoder.get(); }
    // The time line: last output time (kDolbyNoTime when unknown), estimate and nominal duration.
    REFERENCE_TIME LastOutputTime() const { return m_lastOutputTime; }
    REFERENCE_TIME FrameDurationEstimate() const { return m_estimate; }
    REFERENCE_TIME NominalFrameDuration() const { return m_nominal; }

private:
    void ResetDecoderAndSplitter();
    void ResetTimeLine();
    void DeliverPrimingSample();
    void ProcessFrames();

    AvTimeStampManagerCallbacks* m_callbacks = nullptr;
    std::unique_ptr<DolbyDecoder> m_decoder;
    std::unique_ptr<FrameSplitter> m_splitter;
    std::vector<std::uint8_t> m_frame;
    REFERENCE_TIME m_lastOutputTime = kDolbyNoTime;
    REFERENCE_TIME m_estimate = 0;
    REFERENCE_TIME m_nominal = 0;
    std::vector<CMediaType> m_outputTypes;
    bool m_discontinuity = false;
    bool m_priming = true;
};

// The class object of this library's filter (what DllGetClassObject hands out).
HRESULT ZqDsDolbyDecGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object of the library is alive.
HRESULT ZqDsDolbyDecCanUnloadNow();
// Writes the filter's registration data into the filter registry, or removes it (what
// DllRegisterServer and DllUnregisterServer do).
HRESULT ZqDsDolbyDecRegister(bool doRegister);
