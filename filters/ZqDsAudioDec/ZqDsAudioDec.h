#pragma once
// The audio decoder filter: MPEG audio, AAC (ADTS and LATM) in, 48 kHz interleaved stereo
// 32-bit float out. Each received sample is decoded at once on the upstream streaming thread and
// leaves as one output sample timed from its time-stamp record.

#include "filters/ZqDsAudioDec/AudioDecoderState.h"
#include "platform/media/FilterRegistration.h"
#include "filters/common/IZqDsAudioDec.h"
#include "filters/common/IZqDsAvTimeStamp.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/BasePin.h"
#include "platform/media/ClassFactory.h"
#include "platform/os/Event.h"

#include <memory>
#include <vector>

class ZqDsAudioDec;

// "Audio In": takes any type; the filter opens its decoder for the connection's subtype.
class AudioInputPin final : public CBaseInputPin {
public:
    AudioInputPin(ZqDsAudioDec* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }

private:
    ZqDsAudioDec* m_owner;
};

// "Audio Out": offers 48 kHz stereo float; one buffer holds the audio of one input sample.
class AudioOutputPin final : public CDynamicOutputPin {
public:
    static constexpr long kBufferBytes = 0x80000;

    AudioOutputPin(ZqDsAudioDec* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // The index of the offered type at the output rate, appended when missing.
    int FindOrAddOutputType();
    int OutputRate() const { return m_outputRate; }

private:
    ZqDsAudioDec* m_owner;
    int m_outputRate = AudioDecoderState::kOutputRate;
    std::vector<CMediaType> m_types;
};

class ZqDsAudioDec : public CBaseFilter, public IZqDsAudioDec, public IZqDsAvTimeStamp {
public:
    static constexpr const char16_t* kFilterName = u"Morvik Audio Decoder";

    // The factory's creation function.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    ZqDsAudioDec(IUnknown* outer, HRESULT* result);
    ~ZqDsAudioDec() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IZqDsAudioDec
    HRESULT Reserved() override { return S_OK; }
    HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build) override;
    // IZqDsAvTimeStamp
    HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    // Stops, and arms the empty preroll sample that goes before the next first sample.
    HRESULT Stop() override;
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // The input connection's subtype chooses the decoder: E_FAIL for one outside the table.
    HRESULT OnInputConnected();
    // The decoder lives as long as the input connection.
    void OnInputDisconnected() { m_decoder.reset(); }
    // Decodes one input sample and delivers its audio.
    HRESULT ReceiveSample(IMediaSample* sample);

    AudioInputPin* InputPin();
    AudioOutputPin* OutputPin();
    const AudioDecoderState* DecoderState() const { return m_decoder.get(); }
    // The decoder for an input subtype (AV_CODEC_ID_NONE outside the table).
    static AVCodecID CodecForSubtype(const GUID& subtype);

private:
    void DeliverPrerollSample();

    AudioInputPin* m_inputPin = nullptr;
    AudioOutputPin* m_outputPin = nullptr;
    CCritSec m_lock;
    IGraphConfig* m_graphConfig = nullptr;  // one reference held while in a graph that has one
    Platform::Event m_stopEvent{Platform::EventReset::Auto};
    std::unique_ptr<AudioDecoderState> m_decoder;
    std::atomic<bool> m_firstSample{true};
    AvTimeStampManagerCallbacks* m_callbacks = nullptr;
};

// The class object of this library's filter (what DllGetClassObject hands out).
HRESULT ZqDsAudioDecGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object of the library is alive.
HRESULT ZqDsAudioDecCanUnloadNow();
// Writes the filter's registration data into the filter registry, or removes it (what
// DllRegisterServer and DllUnregisterServer do).
HRESULT ZqDsAudioDecRegister(bool doRegister);
