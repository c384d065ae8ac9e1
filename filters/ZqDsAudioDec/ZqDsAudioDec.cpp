/*
 * Wraps AudioDecoderState in a DirectShow-style filter with one input and one output pin.
 * Connecting the input selects and opens the decoder; each received sample then passes from
 * AudioInputPin::Receive to ReceiveSample, which decodes it straight into an output sample, stamps
 * it and delivers it on the calling thread. The output pin accepts a connection once the input is
 * connected with a decodable type. The first sample after a start is preceded by an empty preroll
 * sample, and Stop arms that again. The tables at the end describe the filter to the class factory
 * and the registry.
 */
#include "filters/ZqDsAudioDec/ZqDsAudioDec.h"

#include <cstring>
#include <new>

namespace {

bool IsRegisteredInputSubtype(const GUID& subtype)
{
    return ZqDsAudioDec::CodecForSubtype(subtype) != AV_CODEC_ID_NONE || subtype == MEDIASUBTYPE_PCM;
}

// The result points into the type's own format block, so it is valid no longer than that type.
// Null means another format kind or a block too short for the structure.
const WAVEFORMATEX* WaveFormat(const CMediaType& type)
{
    if (!(type.formattype == FORMAT_WaveFormatEx) || type.cbFormat < sizeof(WAVEFORMATEX) || !type.pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

}  // namespace

// ---- Input pin ---------------------------------------------------------------------------------

AudioInputPin::AudioInputPin(ZqDsAudioDec* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("Audio In", filter, lock, result, u"Audio In"), m_owner(filter)
{
}

HRESULT AudioInputPin::CompleteConnect(IPin*)
{
    // A stream the filter cannot decode still connects; its samples are dropped.
    m_owner->OnInputConnected();
    return S_OK;
}

HRESULT AudioInputPin::BreakConnect()
{
    m_owner->OnInputDisconnected();
    return CBaseInputPin::BreakConnect();
}

HRESULT AudioInputPin::Receive(IMediaSample* sample)
{
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK, a success code such as S_FALSE included, goes back upstream and the
    // sample is not decoded.
    if (hr != S_OK)
        return hr;
    return m_owner->ReceiveSample(sample);
}

// ---- Output pin --------------------------------------------------------------------------------

AudioOutputPin::AudioOutputPin(ZqDsAudioDec* filter, CCritSec* lock, HRESULT* result)
    : CDynamicOutputPin("Audio Out", filter, lock, result, u"Audio Out"), m_owner(filter)
{
}

// Returns the index of the float stereo type for the current output rate and appends one if there
// is none. Entries are matched by rate alone and none is removed here, so an index stays valid
// while the list grows.
int AudioOutputPin::FindOrAddOutputType()
{
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        const WAVEFORMATEX* wf = WaveFormat(m_types[i]);
        if (wf && int(wf->nSamplesPerSec) == m_outputRate)
            return int(i);
    }
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT);
    type.SetFormatType(FORMAT_WaveFormatEx);
    type.bFixedSizeSamples = 0;
    type.bTemporalCompression = 0;
    type.lSampleSize = 1;
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    wf.nChannels = 2;
    wf.nSamplesPerSec = std::uint32_t(m_outputRate);
    wf.nBlockAlign = AudioDecoderState::kOutputFrameBytes;
    // At 48000 Hz this is 48000 * 8 = 384000 bytes per second.
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    wf.wBitsPerSample = 32;
    wf.cbSize = 0;
    type.SetFormat(&wf, sizeof wf);
    m_types.push_back(type);
    return int(m_types.size() - 1);
}

HRESULT AudioOutputPin::CheckMediaType(const CMediaType* type)
{
    // The output type depends on a decodable input, so the input pin has to be connected first.
    AudioInputPin* input = m_owner->InputPin();
    if (!type || !input->IsConnected() || !IsRegisteredInputSubtype(input->CurrentMediaType().subtype))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const CMediaType& offered = m_types[std::size_t(FindOrAddOutputType())];
    const WAVEFORMATEX* mine = WaveFormat(offered);
    const WAVEFORMATEX* theirs = WaveFormat(*type);
    // The channel count is not compared.
    if (!(type->majortype == offered.majortype) || !(type->subtype == offered.subtype) ||
        !(type->formattype == offered.formattype) || !theirs || theirs->wFormatTag != mine->wFormatTag ||
        theirs->nSamplesPerSec != mine->nSamplesPerSec)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AudioOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    const int index = FindOrAddOutputType();
    // The entry for the current rate is the last one offered. With index 0, position 0 returns it
    // and position 1 ends the enumeration.
    if (position > index)
        return VFW_S_NO_MORE_ITEMS;
    *type = m_types[std::size_t(position)];
    return S_OK;
}

HRESULT AudioOutputPin::CompleteConnect(IPin* receivePin)
{
    // The filter's own type replaces the one the peer proposed. CheckMediaType lets a different
    // channel count pass, but the decoder writes stereo, and the connection has to say so.
    const CMediaType offered = m_types[std::size_t(FindOrAddOutputType())];
    SetMediaType(&offered);
    return CDynamicOutputPin::CompleteConnect(receivePin);
}

HRESULT AudioOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // With a single buffer, a new delivery buffer can be had only after the previous sample has
    // been released by everyone holding it.
    request->cBuffers = 1;
    request->cbBuffer = kBufferBytes;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked for and still report success, so the actual
    // values are checked.
    if (actual.cBuffers < 1 || actual.cbBuffer < kBufferBytes || actual.cbAlign < 0)
        return E_FAIL;
    return S_OK;
}

// ---- Filter ------------------------------------------------------------------------------------

CUnknown* ZqDsAudioDec::CreateInstance(IUnknown* outer, HRESULT* result)
{
    auto* filter = new (std::nothrow) ZqDsAudioDec(outer, result);
    // A null filter means that memory ran out; errors met while constructing are reported through
    // result by the constructor itself.
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

ZqDsAudioDec::ZqDsAudioDec(IUnknown* outer, HRESULT* result)
    : CBaseFilter("Morvik Audio Decoder", outer, &m_lock, CLSID_ZqDsAudioDec, result)
{
}

ZqDsAudioDec::~ZqDsAudioDec()
{
    // Pins are made on demand in GetPin, so either pointer may still be null here, which delete
    // accepts.
    delete m_outputPin;
    delete m_inputPin;
    if (m_graphConfig)
        m_graphConfig->Release();
}

HRESULT ZqDsAudioDec::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The casts select the base sub-object whose method table belongs to the requested interface;
    // a plain this would hand out the wrong one.
    if (iid == IZqDsAudioDec::kIid)
        return GetInterface(static_cast<IZqDsAudioDec*>(this), object);
    if (iid == IZqDsAvTimeStamp::kIid)
        return GetInterface(static_cast<IZqDsAvTimeStamp*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT ZqDsAudioDec::GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision,
                                 std::int32_t* build)
{
    if (!major || !minor || !revision || !build)
        return E_POINTER;
    *major = 1;
    *minor = 0;
    *revision = 0;
    *build = 0;
    return S_OK;
}

HRESULT ZqDsAudioDec::SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks)
{
    // Null makes ReceiveSample create its own records instead of fetching them.
    m_callbacks = callbacks;
    return S_OK;
}

AudioInputPin* ZqDsAudioDec::InputPin()
{
    return static_cast<AudioInputPin*>(GetPin(0));
}

AudioOutputPin* ZqDsAudioDec::OutputPin()
{
    return static_cast<AudioOutputPin*>(GetPin(1));
}

// Creates each pin at its first request. InputPin and OutputPin cast the result without a check,
// so 0 must stay the input and 1 the output.
CBasePin* ZqDsAudioDec::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (n == 0) {
        if (!m_inputPin)
            m_inputPin = new AudioInputPin(this, &m_lock, &hr);
        return m_inputPin;
    }
    if (n == 1) {
        if (!m_outputPin)
            m_outputPin = new AudioOutputPin(this, &m_lock, &hr);
        return m_outputPin;
    }
    return nullptr;
}

HRESULT ZqDsAudioDec::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(m_lock);
    const HRESULT hr = CBaseFilter::JoinFilterGraph(graph, name);
    if (FAILED(hr))
        return hr;
    // The old graph's interface is released before the query below overwrites the pointer. When
    // the filter leaves its graph, graph is null and the output pin is given a null configuration
    // and no stop event.
    if (m_graphConfig) {
        m_graphConfig->Release();
        m_graphConfig = nullptr;
    }
    if (graph)
        graph->QueryInterface(IGraphConfig::kIid, reinterpret_cast<void**>(&m_graphConfig));
    if (m_outputPin)
        m_outputPin->SetConfigInfo(m_graphConfig, graph ? &m_stopEvent : nullptr);
    return hr;
}

HRESULT ZqDsAudioDec::Stop()
{
    const HRESULT hr = CBaseFilter::Stop();
    // The next run starts with a preroll sample again.
    m_firstSample = true;
    return hr;
}

// AV_CODEC_ID_NONE is the answer for a subtype that cannot be decoded; OnInputConnected and the
// output pin's type check both rely on it. The subtypes here match those registered in
// g_inputTypes, so a change to one list belongs in the other as well.
AVCodecID ZqDsAudioDec::CodecForSubtype(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_MP4A)
        return AV_CODEC_ID_AAC;
    if (subtype == MEDIASUBTYPE_LATM_AAC)
        return AV_CODEC_ID_AAC_LATM;
    if (subtype == MEDIASUBTYPE_MPEG1Packet || subtype == MEDIASUBTYPE_MPEG1AudioPayload)
        return AV_CODEC_ID_MP3;
    if (subtype == MEDIASUBTYPE_PCM)
        return AV_CODEC_ID_PCM_S16LE;
    return AV_CODEC_ID_NONE;
}

HRESULT ZqDsAudioDec::OnInputConnected()
{
    const CMediaType& type = InputPin()->CurrentMediaType();
    const AVCodecID codec = CodecForSubtype(type.subtype);
    if (codec == AV_CODEC_ID_NONE)
        return E_FAIL;
    // The new object replaces the old decoder before the format is checked. If opening fails
    // below, its IsOpen is false and ReceiveSample drops the data.
    m_decoder = std::make_unique<AudioDecoderState>();
    if (codec != AV_CODEC_ID_PCM_S16LE)
        return m_decoder->Open(codec);
    // PCM has no parser to open, yet the pin takes it: it is decoded without one (a PCM stream
    // would otherwise connect and stay silent). It carries no headers, so its layout is the wave
    // format's, and only 16-bit samples decode.
    const WAVEFORMATEX* wf = WaveFormat(type);
    if (!wf || wf->wBitsPerSample != 16)
        return E_FAIL;
    return m_decoder->Open(codec, wf->nChannels, int(wf->nSamplesPerSec));
}

// Sends a sample with no data and no times, flagged as preroll and discontinuity, ahead of the
// first audio. Failures are ignored, because the audio behind it does not depend on it.
void ZqDsAudioDec::DeliverPrerollSample()
{
    IMediaSample* empty = nullptr;
    if (FAILED(m_outputPin->GetDeliveryBuffer(&empty, nullptr, nullptr, 0)) || !empty)
        return;
    empty->SetTime(nullptr, nullptr);
    empty->SetActualDataLength(0);
    empty->SetMediaTime(nullptr, nullptr);
    empty->SetSyncPoint(TRUE);
    empty->SetPreroll(TRUE);
    empty->SetDiscontinuity(TRUE);
    if (SUCCEEDED(m_outputPin->StartUsingOutputPin())) {
        m_outputPin->Deliver(empty);
        m_outputPin->StopUsingOutputPin();
    }
    // This must happen before ReceiveSample asks for its own output sample, as the allocator is
    // set up with one buffer.
    empty->Release();
}

HRESULT ZqDsAudioDec::ReceiveSample(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without a time counts as time 0, which without call-backs means that its audio is
    // decoded but not delivered, see the test of p below.
    if (FAILED(sample->GetTime(&start, &stop)))
        start = stop = 0;
    std::int64_t mediaStart = 0, mediaStop = 0;
    if (FAILED(sample->GetMediaTime(&mediaStart, &mediaStop)))
        mediaStart = mediaStop = 0;

    AvTimeStampPtr stamp;
    if (m_callbacks) {
        // The media start time is the key under which the record of this sample is looked up.
        stamp = m_callbacks->Fetch(AvTimeStamp::kOtherStore, mediaStart, AvTimeStamp::MediaAudio);
    } else {
        stamp = CreateAvTimeStamp(nullptr, AvTimeStamp::MediaAudio);
        stamp->sampleTime = start;
    }
    stamp->reason = AvTimeStamp::ReceiveDec;
    stamp->decoderInputTime = AvSteadyNanoseconds();
    // The post-increment gives the first sample id 0, while packet and frame ids start at 1.
    stamp->inputId = AudioDecoderCounters::receivedSamples++;

    // This call creates the output pin if need be, and DeliverPrerollSample uses m_outputPin
    // directly, so it has to come first.
    AudioOutputPin* output = OutputPin();
    // The exchange reads and clears the flag in one step. It precedes the length test, so an empty
    // first sample triggers the preroll too.
    if (m_firstSample.exchange(false))
        DeliverPrerollSample();

    if (sample->GetActualDataLength() < 1)
        return S_OK;
    BYTE* input = nullptr;
    if (FAILED(sample->GetPointer(&input)) || !input)
        return E_FAIL;
    // S_OK keeps the upstream filter running although the data is dropped. This also covers a
    // decoder that could not be opened again after reporting its end.
    if (!m_decoder || !m_decoder->IsOpen())
        return S_OK;

    IMediaSample* out = nullptr;
    if (FAILED(output->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out)
        return E_FAIL;
    BYTE* buffer = nullptr;
    if (FAILED(out->GetPointer(&buffer)) || !buffer) {
        out->Release();
        return E_FAIL;
    }
    // Room of the output buffer on the way in, bytes written on the way out.
    long written = out->GetSize();
    const HRESULT decoded =
        m_decoder->DecodeData(input, sample->GetActualDataLength(), buffer, &written, stamp, m_callbacks);

    // A failed decode, or input that completes no frame, still returns S_OK, so a damaged stretch
    // does not stop the stream.
    HRESULT hr = S_OK;
    if (SUCCEEDED(decoded) && written > 0) {
        AvTimeStampPtr last = stamp ? stamp : CreateAvTimeStamp(m_callbacks, AvTimeStamp::MediaAudio);
        last->decodedTime = AvSteadyNanoseconds();
        // All frames decoded from this input share one output sample, timed by the record of the
        // last frame. Locally made records copy the input's start time, so there it equals start.
        const REFERENCE_TIME p = last->sampleTime;
        if (p > 0) {
            // The stop time is nominal, one 100 ns unit after the start: 500000 gives 500001. The
            // real duration follows from the data length, as 8192 bytes are 1024 frames or about
            // 21.3 ms.
            const REFERENCE_TIME end = p + 1;
            out->SetTime(&p, &end);
            out->SetDiscontinuity(TRUE);
            out->SetSyncPoint(TRUE);
            out->SetActualDataLength(written);
            // StopUsingOutputPin has to pair with a successful start, so it is skipped when the
            // start fails.
            HRESULT delivered = output->StartUsingOutputPin();
            if (SUCCEEDED(delivered)) {
                delivered = output->Deliver(out);
                output->StopUsingOutputPin();
            }
            // Other success codes, such as S_FALSE from a peer that takes no more data, count as a
            // failed delivery and reach the upstream filter as E_FAIL.
            if (delivered == S_OK) {
                last->reason = AvTimeStamp::Delivered;
                last->deliverTime = AvSteadyNanoseconds();
            } else {
                last->reason = AvTimeStamp::DeliveryFailed;
                hr = E_FAIL;
            }
        }
    }
    // Gives up this method's reference on every road past the decoder; a downstream filter that
    // keeps the sample holds its own.
    out->Release();
    return hr;
}

// ---- Class object ------------------------------------------------------------------------------

namespace {
const CFactoryTemplate g_templates[] = {
    {ZqDsAudioDec::kFilterName, &CLSID_ZqDsAudioDec, &ZqDsAudioDec::CreateInstance},
};

const RegPinType g_inputTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP4A},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_LATM_AAC},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Packet},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
};
const RegPinType g_outputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
// The third field marks the output pin. The order matches GetPin: input first, then output.
const RegPin g_pins[] = {
    {nullptr, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::uint32_t(std::size(g_inputTypes)), g_inputTypes},
    {nullptr, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, std::uint32_t(std::size(g_outputTypes)), g_outputTypes},
};
// This merit puts the filter behind those of normal merit when a graph is built automatically.
const RegFilter g_setup[] = {
    {&CLSID_ZqDsAudioDec, ZqDsAudioDec::kFilterName, kMeritUnlikely, std::uint32_t(std::size(g_pins)), g_pins},
};
}  // namespace

// One table serves both directions, so unregistering addresses the same entries that registering
// wrote.
HRESULT ZqDsAudioDecRegister(bool doRegister)
{
    return RegisterFiltersInRegistry(g_setup, int(std::size(g_setup)), doRegister);
}

HRESULT ZqDsAudioDecGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return GetClassObjectFromTemplates(g_templates, int(std::size(g_templates)), clsid, iid, object);
}

HRESULT ZqDsAudioDecCanUnloadNow()
{
    return CanUnloadModuleNow();
}
