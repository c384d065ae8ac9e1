/*
 * Provides two audio filters for a DirectShow-style graph: a decoder from MPEG audio to 16-bit PCM
 * and a renderer that plays PCM or float samples. CreateSystemFilter picks one by class id.
 * Decoder input is pushed through m_decoder in Transform. The renderer's pin passes the agreed
 * format to OnFormat and the samples to Render, which applies volume and queues them on an
 * audio-only SdlRenderer created by the first Run. Format, volume, sample count and device error
 * are shared under the renderer's m_mutex, and m_cv wakes WaitForSamples as samples arrive.
 */
#include "Quillonview/playback/SystemFilters.h"

#include "Quillonview/playback/FilterInterfaces.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace DecoderGraph {

namespace {

// Null unless the type really carries a wave format of at least the basic size. The pointer leads
// into the media type's own block and lasts no longer than that block.
const WAVEFORMATEX* WaveFormat(const CMediaType* type)
{
    if (!(type->formattype == FORMAT_WaveFormatEx) || type->FormatLength() < sizeof(WAVEFORMATEX) || !type->Format())
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type->Format());
}

// Returns a copy that is all zeros when there is no wave format, so callers can recognise that by
// zero channels or a zero rate.
WAVEFORMATEX ReadWaveFormat(const CMediaType* type)
{
    WAVEFORMATEX w{};
    if (WaveFormat(type))
        std::memcpy(&w, type->Format(), sizeof w);
    return w;
}

// The samples of an audio type the renderer plays: 16-, 24- or 32-bit integer PCM or 32-bit float,
// in a plain or an extensible wave format (whose sub-format names PCM or float).
AudioRendererFilter::SampleKind RendererSampleKind(const CMediaType* type)
{
    using Kind = AudioRendererFilter::SampleKind;
    if (!(type->majortype == MEDIATYPE_Audio) || !WaveFormat(type))
        return Kind::kNoSamples;
    const WAVEFORMATEX w = ReadWaveFormat(type);
    // Zero channels or a zero rate would give Render and the device nothing to work with.
    if (w.nChannels == 0 || w.nSamplesPerSec == 0)
        return Kind::kNoSamples;
    bool isFloat = w.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool isPcm = w.wFormatTag == WAVE_FORMAT_PCM;
    constexpr std::uint16_t kExtensible = 0xFFFE;
    constexpr std::size_t kExtensibleSize = 40;  // the wave format, valid bits, channel mask, sub-format
    // The basic format takes 18 bytes and the extension at least 22, together 40. The sub-format
    // starts at 24, after 18 bytes of format, 2 of valid bits and 4 of channel mask. It replaces
    // the verdict taken from the format tag.
    if (w.wFormatTag == kExtensible && w.cbSize >= 22 && type->FormatLength() >= kExtensibleSize) {
        GUID sub{};
        std::memcpy(&sub, type->Format() + 24, sizeof sub);
        isPcm = sub == MEDIASUBTYPE_PCM;
        isFloat = sub == MEDIASUBTYPE_IEEE_FLOAT;
    }
    // Float data is recognised by its wave format, and the media subtype may say either float or
    // PCM.
    if (isFloat && w.wBitsPerSample == 32 && (type->subtype == MEDIASUBTYPE_IEEE_FLOAT || type->subtype == MEDIASUBTYPE_PCM))
        return Kind::kFloat32;
    if (!isPcm || !(type->subtype == MEDIASUBTYPE_PCM))
        return Kind::kNoSamples;
    switch (w.wBitsPerSample) {
    case 16: return Kind::kInt16;
    case 24: return Kind::kInt24;
    case 32: return Kind::kInt32;
    default: return Kind::kNoSamples;
    }
}

// Describes interleaved 16-bit PCM. Stereo at 48000 Hz gives a sample size and block alignment of
// 4 bytes and 192,000 bytes per second.
CMediaType PcmType(int channels, int rate)
{
    CMediaType t(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    t.bFixedSizeSamples = TRUE;
    t.lSampleSize = std::uint32_t(channels * 2);
    t.SetFormatType(FORMAT_WaveFormatEx);
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = std::uint16_t(channels);
    w.nSamplesPerSec = std::uint32_t(rate);
    w.wBitsPerSample = 16;
    w.nBlockAlign = std::uint16_t(channels * 2);
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    t.SetFormat(&w, sizeof w);
    return t;
}

}  // namespace

HRESULT CreateSystemFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter)
{
    if (clsid == kClsidMpegAudioCodec) {
        *filter = ComPtr<IBaseFilter>(new MpegAudioDecoderFilter());
        return S_OK;
    }
    if (clsid == kClsidAudioRenderer) {
        *filter = ComPtr<IBaseFilter>(new AudioRendererFilter());
        return S_OK;
    }
    // An unknown class id also empties the caller's pointer, so no earlier filter is left in it.
    filter->Reset();
    return E_FAIL;
}

// ---- MPEG audio decoder ------------------------------------------------------------------------

MpegAudioDecoderFilter::MpegAudioDecoderFilter()
    : CTransformFilter("MpegAudioDecoderFilter", nullptr, kClsidMpegAudioCodec)
{
}

MpegAudioDecoderFilter::~MpegAudioDecoderFilter() = default;

// Limits the input to mono and stereo, the layouts Transform can map onto each other.
HRESULT MpegAudioDecoderFilter::CheckInputType(const CMediaType* type)
{
    if (!(type->majortype == MEDIATYPE_Audio))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(type->subtype == kSubtypeMpeg1Payload || type->subtype == MEDIASUBTYPE_MPEG1AudioPayload ||
          type->subtype == MEDIASUBTYPE_MPEG1Packet))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX w = ReadWaveFormat(type);
    if (!WaveFormat(type) || w.nChannels == 0 || w.nChannels > 2 || w.nSamplesPerSec == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Offers a single type, 16-bit PCM with the channels and rate of the input. The input pin has to
// be connected first, because the type is derived from its media type.
HRESULT MpegAudioDecoderFilter::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    const WAVEFORMATEX w = ReadWaveFormat(&m_pInput->CurrentMediaType());
    *type = PcmType(w.nChannels, int(w.nSamplesPerSec));
    return S_OK;
}

HRESULT MpegAudioDecoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (CheckInputType(in) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(out->majortype == MEDIATYPE_Audio) || !(out->subtype == MEDIASUBTYPE_PCM))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // CheckInputType has already proved the input's wave format; the output's is checked below.
    // The output has to be 16-bit with the same number of channels.
    const WAVEFORMATEX a = ReadWaveFormat(in);
    const WAVEFORMATEX b = ReadWaveFormat(out);
    if (!WaveFormat(out) || b.wBitsPerSample != 16 || b.nChannels != a.nChannels)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT MpegAudioDecoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Raises the request to the minimum and keeps larger values that are already in it.
    request->cBuffers = std::max<long>(request->cBuffers, 4);
    request->cbBuffer = std::max<long>(request->cbBuffer, kOutputBufferSize);
    request->cbAlign = std::max<long>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked for. Smaller buffers are refused here, since
    // Transform drops decoded sound that does not fit.
    return actual.cbBuffer < kOutputBufferSize ? E_FAIL : S_OK;
}

// Transform sends data to m_decoder without opening it, so this has to succeed before the first
// sample.
HRESULT MpegAudioDecoderFilter::StartStreaming()
{
    return m_decoder.Open({1}) == ZqDecoder::kDecoderOk ? S_OK : E_FAIL;
}

// One input sample may yield several decoded frames, or none. They are gathered in the single
// output sample, whose length is set at the end.
HRESULT MpegAudioDecoderFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const long inLength = in->GetActualDataLength();
    const long capacity = out->GetSize();
    // Taken from the connected output type, while the decoder reports its own channel count with
    // each frame; the two are matched below.
    const int outChannels = ReadWaveFormat(&m_pOutput->CurrentMediaType()).nChannels;
    // Gives 18,432 bytes, four times a stereo 16-bit frame of 1152 samples (4608 bytes).
    m_frame.resize(1152 * 2 * 8);
    long filled = 0;
    // Fetches frames until the decoder has no more or the output is full, and adds each one behind
    // the `filled` bytes.
    auto drain = [&] {
        for (;;) {
            int written = 0;
            ZqDecoder::DecoderAudioFormat format;
            const int r = m_decoder.Receive({m_frame.data(), std::int64_t(m_frame.size())}, &written, &format);
            if (r != ZqDecoder::kDecoderOk)
                return;
            // Samples per channel: 4608 bytes of stereo are 4608 / (2 * 2) = 1152. The max keeps a
            // reported channel count of 0 from dividing by zero.
            const int frames = written / (2 * std::max(format.channels, 1));
            const long need = long(frames) * outChannels * 2;
            if (filled + need > capacity)
                return;  // cannot happen with the buffer size asked for; the rest is dropped
            const auto* s = reinterpret_cast<const std::int16_t*>(m_frame.data());
            auto* d = reinterpret_cast<std::int16_t*>(dst + filled);
            if (format.channels == outChannels) {
                std::memcpy(d, s, std::size_t(need));
            } else if (format.channels == 1 && outChannels == 2) {
                for (int i = 0; i < frames; ++i)
                    d[2 * i] = d[2 * i + 1] = s[i];
            } else if (format.channels == 2 && outChannels == 1) {
                // Stereo is averaged into mono. The sum is taken in int, because 30000 + 30000
                // would not fit into 16 bits.
                for (int i = 0; i < frames; ++i)
                    d[i] = std::int16_t((int(s[2 * i]) + int(s[2 * i + 1])) / 2);
            } else {
                // Other combinations become silence of the same length, so the stream keeps its
                // timing.
                std::memset(d, 0, std::size_t(need));
            }
            filled += need;
        }
    };
    long pos = 0;
    while (pos < inLength) {
        int consumed = 0;
        m_decoder.Send({src + pos, int(inLength - pos)}, &consumed);
        // A decoder that takes nothing would keep this loop running forever, so the rest of the
        // input is given up.
        if (consumed <= 0)
            break;
        pos += consumed;
        // Draining after each Send empties the decoder before it gets more input.
        drain();
    }
    out->SetActualDataLength(filled);
    // With S_FALSE the base class does not pass the sample on, which is right when the input did
    // not complete a frame.
    return filled > 0 ? S_OK : S_FALSE;
}

// ---- Audio renderer ----------------------------------------------------------------------------

class AudioRendererFilter::Pin final : public CBaseInputPin {
public:
    // The pin shares the filter's m_lock with the base classes. Sample and format data have their
    // own m_mutex in the filter.
    Pin(AudioRendererFilter* filter, HRESULT* hr)
        : CBaseInputPin("AudioRendererFilter::Pin", filter, &filter->m_lock, hr, u"Audio Input pin (rendered)"),
          m_owner(filter)
    {
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return RendererSampleKind(type) != AudioRendererFilter::kNoSamples ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetMediaType(const CMediaType* type) override
    {
        // The base class comes first, so the filter does not learn of a type that was refused.
        const HRESULT hr = CBaseInputPin::SetMediaType(type);
        if (SUCCEEDED(hr)) {
            const WAVEFORMATEX w = ReadWaveFormat(type);
            m_owner->OnFormat(w.nChannels, int(w.nSamplesPerSec), RendererSampleKind(type));
        }
        return hr;
    }

    HRESULT Receive(IMediaSample* sample) override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // A result other than S_OK, such as S_FALSE while flushing, means the sample must not be
        // played.
        if (hr != S_OK)
            return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return m_owner->Render(data, sample->GetActualDataLength());
    }

    HRESULT EndOfStream() override
    {
        // When the pin is stopped or flushing, its result is returned and EC_COMPLETE is not sent.
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        m_owner->NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

private:
    AudioRendererFilter* m_owner;
};

AudioRendererFilter::AudioRendererFilter() : CBaseFilter("AudioRendererFilter", nullptr, &m_lock, kClsidAudioRenderer)
{
    HRESULT hr = S_OK;
    m_pin = std::make_unique<Pin>(this, &hr);
}

AudioRendererFilter::~AudioRendererFilter() = default;

CBasePin* AudioRendererFilter::GetPin(int n)
{
    return n == 0 ? m_pin.get() : nullptr;
}

// Render turns float and 32-bit integer samples into 16-bit ones, so for these the device is
// opened with 16 bits and not with the source's depth.
int AudioRendererFilter::DeviceBits() const
{
    return m_kind == kInt24 ? 24 : 16;
}

void AudioRendererFilter::OnFormat(int channels, int rate, SampleKind kind)
{
    std::lock_guard lock(m_mutex);
    m_channels = channels;
    m_rate = rate;
    m_kind = kind;
    // The count is per format, so positions passed to WaitForSamples start from zero again after a
    // change.
    m_samples = 0;
    // Before the first Run there is no SdlRenderer yet; Run then opens the audio with the values
    // stored here.
    if (m_sdl)
        m_sdl->OpenAudio(rate, DeviceBits(), channels, false);
}

HRESULT AudioRendererFilter::Run(REFERENCE_TIME start)
{
    {
        std::lock_guard lock(m_mutex);
        // SDL is tried once in the filter's life. If that throws, m_sdl stays null, the reason is
        // kept and the graph runs on silently.
        if (!m_sdlTried) {
            m_sdlTried = true;
            try {
                m_sdl = SdlRenderer::Create(0, true);
            } catch (const std::exception& e) {
                m_deviceError = e.what();
            }
        }
        // Repeated at each Run, but SdlRenderer returns early when the format is unchanged and its
        // audio is open.
        if (m_sdl && m_channels > 0) {
            m_sdl->OpenAudio(m_rate, DeviceBits(), m_channels, false);
            if (!m_sdl->HasAudioDevice())
                m_deviceError = m_sdl->LastError();
        }
    }
    return CBaseFilter::Run(start);
}

// Counts the samples, brings them to the device's depth and volume where needed, and queues them.
// It returns S_OK for empty data and device errors too, so sound trouble does not stop the graph.
HRESULT AudioRendererFilter::Render(const std::uint8_t* data, long length)
{
    std::lock_guard lock(m_mutex);
    if (!data || length <= 0 || m_channels <= 0 || m_kind == kNoSamples)
        return S_OK;
    const int bytesPerSample = m_kind == kInt16 ? 2 : m_kind == kInt24 ? 3 : 4;
    // Counted per channel and also without a device, so that waiting for samples works on a
    // machine without sound. 4608 bytes of 16-bit stereo add 1152.
    m_samples += length / (bytesPerSample * m_channels);
    if (m_sdl) {
        SdlBuffer chunk{data, std::size_t(length)};
        // Volume in hundredths of a decibel.
        const double gain = m_volume == 0 ? 1.0 : m_volume <= -10000 ? 0.0 : std::pow(10.0, double(m_volume) / 2000.0);
        if (m_kind == kFloat32 || m_kind == kInt32) {
            // 32-bit samples leave as 16-bit PCM: float at full scale +-1, clipped there; integers
            // keep their upper half.
            const std::size_t count = std::size_t(length) / 4;
            m_scaled.resize(count * 2);
            auto* d = reinterpret_cast<std::int16_t*>(m_scaled.data());
            for (std::size_t i = 0; i < count; ++i) {
                double v = 0;
                if (m_kind == kFloat32) {
                    float f = 0;
                    std::memcpy(&f, data + 4 * i, 4);
                    // Infinities and NaN become silence, since NaN would pass through the clamp
                    // and has no integer value.
                    v = std::isfinite(f) ? double(f) * 32768.0 : 0.0;
                } else {
                    std::int32_t n = 0;
                    std::memcpy(&n, data + 4 * i, 4);
                    // Brings the sample to the 16-bit range before the gain: 1,073,741,824 / 65536
                    // = 16384.
                    v = double(n) / 65536.0;
                }
                // Full-scale float 1.0 becomes 32768, one more than 16 bits can hold, and is
                // clipped to 32767.
                d[i] = std::int16_t(std::lrint(std::clamp(v * gain, -32768.0, 32767.0)));
            }
            // The chunk now points into m_scaled, which stays unchanged until the next Render;
            // QueueAudio copies the bytes before it returns.
            chunk = {m_scaled.data(), m_scaled.size()};
        } else if (m_volume != 0 && m_kind == kInt16) {
            m_scaled.resize(std::size_t(length));
            const auto* s = reinterpret_cast<const std::int16_t*>(data);
            auto* d = reinterpret_cast<std::int16_t*>(m_scaled.data());
            // No clipping is needed, because SetVolume keeps the gain at 1 or below.
            for (long i = 0; i < length / 2; ++i)
                d[i] = std::int16_t(std::lround(s[i] * gain));
            chunk = {m_scaled.data(), m_scaled.size()};
        }
        if (!m_sdl->QueueAudio(chunk))
            m_deviceError = m_sdl->LastError();  // the chunk is dropped; playback goes on
    }
    m_cv.notify_all();
    return S_OK;
}

void AudioRendererFilter::SetVolume(long volume)
{
    std::lock_guard lock(m_mutex);
    // Above 0 would amplify and could overflow the 16-bit path in Render. A new volume applies
    // from the next Render on, and sound already queued keeps the old one.
    m_volume = std::clamp<long>(volume, -10000, 0);
}

long AudioRendererFilter::Volume() const
{
    std::lock_guard lock(m_mutex);
    return m_volume;
}

// Counts samples handed to Render since the last format, which runs ahead of what has been heard.
std::int64_t AudioRendererFilter::SamplesPerChannel() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

int AudioRendererFilter::Channels() const
{
    std::lock_guard lock(m_mutex);
    return m_channels;
}

int AudioRendererFilter::SampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

// The wait releases m_mutex, so Render can go on counting. Returns at once when the count is
// already reached, and false when the time runs out first.
bool AudioRendererFilter::WaitForSamples(std::int64_t samples, std::uint32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_samples >= samples; });
}

std::string AudioRendererFilter::DeviceError() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceError;
}

}  // namespace DecoderGraph
