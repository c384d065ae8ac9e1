#pragma once
// The program's own stand-ins for the two system filters the decoding graph asks for by class id:
// the MPEG audio decoder (MPEG-1/2 audio to 16-bit PCM, on FFmpeg through FfMpegDecoder) and the
// audio renderer (16-, 24- or 32-bit PCM or 32-bit float, as the decoders give them, to the
// default SDL audio device; 32-bit samples leave as 16-bit). CreateSystemFilter is what the graph calls where the system would
// create them.
//
// What they cannot do: the audio renderer plays what it receives as it arrives (the
// demultiplexer already delivers each sample when it falls due) and offers no reference clock;
// the decoder only maps between mono and stereo when the stream's channel count differs from the
// connected type's, and passes any other layout as the connection asked.

#include "Quillonview/playback/FfMpegDecoder.h"
#include "Quillonview/playback/SdlRenderer.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/BasePin.h"
#include "platform/media/TransformFilter.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DecoderGraph {

// The filter for a system class id (the MPEG audio decoder or the audio renderer); E_FAIL (and
// no filter) for any other id.
HRESULT CreateSystemFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter);

class MpegAudioDecoderFilter final : public CTransformFilter {
public:
    MpegAudioDecoderFilter();
    ~MpegAudioDecoderFilter() override;

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;

    // Bytes of PCM for one output sample.
    static constexpr long kOutputBufferSize = 1152 * 2 * 2 * 64;

private:
    ZqDecoder::FfMpegDecoder m_decoder;
    std::vector<std::uint8_t> m_frame;  // one decoded frame before the channel mapping
};

class AudioRendererFilter final : public CBaseFilter {
public:
    // The samples of the connected type.
    enum SampleKind { kNoSamples, kInt16, kInt24, kInt32, kFloat32 };

    AudioRendererFilter();
    ~AudioRendererFilter() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT Run(REFERENCE_TIME start) override;

    // Volume in hundredths of a decibel: 0 full, -10000 silence.
    void SetVolume(long volume);
    long Volume() const;

    // What was rendered since the connection: sample frames (per channel) and the format.
    std::int64_t SamplesPerChannel() const;
    int Channels() const;
    int SampleRate() const;
    bool WaitForSamples(std::int64_t samples, std::uint32_t timeoutMs) const;
    // The SDL device's state ("" when it plays), for messages.
    std::string DeviceError() const;

private:
    class Pin;
    friend class Pin;
    void OnFormat(int channels, int rate, SampleKind kind);
    // The sample width the SDL device is opened for.
    int DeviceBits() const;
    HRESULT Render(const std::uint8_t* data, long length);

    CCritSec m_lock;
    std::unique_ptr<Pin> m_pin;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::unique_ptr<SdlRenderer> m_sdl;
    bool m_sdlTried = false;
    std::string m_deviceError;
    int m_channels = 0;
    int m_rate = 0;
    SampleKind m_kind = kNoSamples;
    long m_volume = 0;
    std::int64_t m_samples = 0;
    std::vector<std::uint8_t> m_scaled;
};

}  // namespace DecoderGraph
