/*
 * Takes Dolby audio samples on one pin and delivers stereo 48 kHz 32-bit PCM on the other. Receive
 * finds a time for each sample, pushes its bytes into the splitter and runs ProcessFrames, which
 * cuts frames, checks their times against a prediction, decodes straight into an output sample and
 * delivers it. Connecting the input pin chooses the decoder and splitter pair. m_lastOutputTime,
 * m_nominal and m_estimate form the time line; kDolbyNoTime in the first means none is running,
 * and the next stamped frame starts one. Breaks in the stream end the time line, and
 * m_discontinuity marks the next delivered sample.
 */
#include "filters/ZqDsDolbyDec/Source/ZqDsDolbyDec.h"

#include "filters/ZqDsDolbyDec/Source/DolbyAc4Decoder.h"
#include "filters/ZqDsDolbyDec/Source/DolbyLogger.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    std::uint16_t wValidBitsPerSample;
    std::uint32_t dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
// 18 + 2 + 4 + 16 bytes. The block travels as raw bytes in a media type, so its layout must match
// what other filters read.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");

// The library's running count of received samples.
std::atomic<std::int32_t> g_receivedSamples{0};

// Two channels of four bytes make a block of 8, and 48,000 blocks make 384,000 bytes per second.
// `extra` is the number of bytes that follow the plain structure.
WAVEFORMATEX StereoFormat(std::uint16_t tag, std::uint16_t extra)
{
    WAVEFORMATEX wf{};
    wf.wFormatTag = tag;
    wf.nChannels = 2;
    wf.nSamplesPerSec = 48000;
    wf.nAvgBytesPerSec = 384000;
    wf.nBlockAlign = 8;
    wf.wBitsPerSample = 32;
    wf.cbSize = extra;
    return wf;
}

// Gives 0 for a missing or short format block, which matches neither offered type, so
// CheckTransform turns it down.
std::uint16_t FormatTag(const CMediaType& type)
{
    if (type.cbFormat < sizeof(WAVEFORMATEX) || !type.pbFormat)
        return 0;
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag;
}

}  // namespace

// ---- Creation and interfaces -------------------------------------------------------------------

CUnknown* ZqDsDolbyDec::CreateInstance(IUnknown* outer, HRESULT* result)
{
    auto* filter = new (std::nothrow) ZqDsDolbyDec(outer, result);
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

// Starts out with the Dolby Digital Plus pair, so a decoder and a splitter exist before a pin is
// connected; CompleteConnect replaces both.
ZqDsDolbyDec::ZqDsDolbyDec(IUnknown* outer, HRESULT* result)
    : CTransformFilter("Morvik Dolby Audio Decoder", outer, CLSID_ZqDsDolbyDec),
      m_decoder(DolbyDecoder::Create(DolbyDecoder::DolbyDigitalPlus)),
      m_splitter(std::make_unique<FrameSplitterDdp>()),
      m_frame(std::size_t(kFrameBufferSize))
{
    if (!m_decoder->Open() && result)
        *result = E_FAIL;

    CMediaType extensible(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    extensible.SetFormatType(FORMAT_WaveFormatEx);
    WAVEFORMATEXTENSIBLE wfx{};
    wfx.Format = StereoFormat(WAVE_FORMAT_EXTENSIBLE, 22);
    wfx.wValidBitsPerSample = 32;
    wfx.dwChannelMask = 3;
    wfx.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    extensible.SetFormat(&wfx, sizeof wfx);
    // GetMediaType offers the types in this order: the extensible form at position 0, the plain
    // one at 1.
    m_outputTypes.push_back(extensible);

    CMediaType plain(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    plain.SetFormatType(FORMAT_WaveFormatEx);
    const WAVEFORMATEX wf = StereoFormat(WAVE_FORMAT_PCM, 0);
    plain.SetFormat(&wf, sizeof wf);
    m_outputTypes.push_back(plain);
}

ZqDsDolbyDec::~ZqDsDolbyDec() = default;

HRESULT ZqDsDolbyDec::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IZqDsDolbyDec::kIid)
        return GetInterface(static_cast<IZqDsDolbyDec*>(this), object);
    if (iid == IZqDsDolbyDecAc4::kIid) {
        // Only while the decoder is the AC-4 one; that decoder counts no references.
        auto* ac4 = m_decoder && m_decoder->DecoderType() == DolbyDecoder::Ac4
                        ? static_cast<IZqDsDolbyDecAc4*>(static_cast<DolbyAc4Decoder*>(m_decoder.get()))
                        : nullptr;
        *object = ac4;
        return ac4 ? S_OK : E_NOINTERFACE;
    }
    if (iid == IZqDsAvTimeStamp::kIid)
        return GetInterface(static_cast<IZqDsAvTimeStamp*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT ZqDsDolbyDec::SetDecoderType(const GUID* type)
{
    if (!type)
        return E_POINTER;
    return *type == ZQ_DOLBY_DECODER_TYPE ? S_OK : E_INVALIDARG;
}

HRESULT ZqDsDolbyDec::GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision,
                                 std::int32_t* build)
{
    if (!major || !minor || !revision || !build)
        return E_POINTER;
    *major = 2;
    *minor = 0;
    *revision = 0;
    *build = 15;
    return S_OK;
}

HRESULT ZqDsDolbyDec::SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks)
{
    // Read by Receive for each sample; null returns it to stamps built from the sample's own time.
    m_callbacks = callbacks;
    return S_OK;
}

// ---- Pins and types ----------------------------------------------------------------------------

CBasePin* ZqDsDolbyDec::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (n == 0) {
        // A pin is made on first request and kept, so later calls return the same object.
        if (!m_pInput)
            m_pInput = new CTransformInputPin("Dolby In", this, &hr, u"Dolby In");
        return m_pInput;
    }
    if (n == 1) {
        if (!m_pOutput)
            m_pOutput = new CTransformOutputPin("PCM Out", this, &hr, u"PCM Out");
        return m_pOutput;
    }
    return nullptr;
}

HRESULT ZqDsDolbyDec::CheckInputType(const CMediaType* type)
{
    if (!type || type->majortype == GUID_NULL)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->majortype == MEDIATYPE_Audio &&
        (type->subtype == MEDIASUBTYPE_DOLBY_AC3 || type->subtype == MEDIASUBTYPE_AC4))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ZqDsDolbyDec::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out || in->majortype == GUID_NULL || out->majortype == GUID_NULL || CheckInputType(in) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Both offered types share one subtype, so the format tag is what tells them apart.
    for (const CMediaType& offered : m_outputTypes)
        if (out->majortype == offered.majortype && out->subtype == offered.subtype &&
            out->formattype == offered.formattype && FormatTag(*out) == FormatTag(offered))
            return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ZqDsDolbyDec::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (std::size_t(position) >= m_outputTypes.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = m_outputTypes[std::size_t(position)];
    return S_OK;
}

HRESULT ZqDsDolbyDec::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = kOutputBuffers;
    request->cbBuffer = kOutputBufferSize;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant less than asked and still report success, so what it granted is
    // checked.
    if (actual.cBuffers < kOutputBuffers || actual.cbBuffer < kOutputBufferSize)
        return E_FAIL;
    return S_OK;
}

HRESULT ZqDsDolbyDec::CompleteConnect(PIN_DIRECTION direction, IPin*)
{
    // A new output connection arms the priming sample, which Receive sends before its first data.
    if (direction == PINDIR_OUTPUT) {
        m_priming = true;
        return S_OK;
    }
    const bool ac4 = m_pInput->CurrentMediaType().subtype == MEDIASUBTYPE_AC4;
    std::unique_ptr<DolbyDecoder> decoder(DolbyDecoder::Create(ac4 ? DolbyDecoder::Ac4 : DolbyDecoder::DolbyDigitalPlus));
    std::unique_ptr<FrameSplitter> splitter;
    if (ac4)
        splitter = std::make_unique<FrameSplitterAc4>();
    else
        splitter = std::make_unique<FrameSplitterDdp>();
    // The old decoder is destroyed here, and an AC-4 interface pointer handed out from it earlier
    // ends with it.
    m_decoder = std::move(decoder);
    m_splitter = std::move(splitter);
    if (!m_decoder->Open())
        return E_FAIL;
    m_lastOutputTime = kDolbyNoTime;
    // 320,000 (32 ms) for Dolby Digital Plus; 0 for AC-4, whose duration is not known in advance.
    m_nominal = m_estimate = m_decoder->GetFrameDuration();
    return S_OK;
}

HRESULT ZqDsDolbyDec::StartStreaming()
{
    ResetTimeLine();
    return S_OK;
}

// ---- Streaming ---------------------------------------------------------------------------------

void ZqDsDolbyDec::ResetTimeLine()
{
    m_lastOutputTime = kDolbyNoTime;
    m_nominal = m_estimate = m_decoder->GetFrameDuration();
    m_discontinuity = true;
}

void ZqDsDolbyDec::ResetDecoderAndSplitter()
{
    // Both go together: bytes or stamps left from before a break would otherwise be joined to the
    // data after it.
    m_decoder->Reset();
    m_splitter->Reset();
}

// Sends an empty preroll sample through the output pin ahead of real data. Failures are only
// logged, so the data that follows is still processed.
void ZqDsDolbyDec::DeliverPrimingSample()
{
    IMediaSample* empty = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&empty, nullptr, nullptr, 0);
    if (FAILED(hr) || !empty) {
        DOLBY_LOG(1, "Failed to get delivery buffer (ERROR=0x%08X)", unsigned(hr));
        return;
    }
    const REFERENCE_TIME start = 0, stop = kPrimingDuration;
    empty->SetTime(&start, &stop);
    empty->SetActualDataLength(0);
    empty->SetMediaTime(nullptr, nullptr);
    empty->SetSyncPoint(TRUE);
    empty->SetPreroll(TRUE);
    empty->SetDiscontinuity(TRUE);
    hr = m_pOutput->Deliver(empty);
    if (FAILED(hr))
        DOLBY_LOG(1, "Failed to deliver output sample (hr=0x%08X)", unsigned(hr));
    empty->Release();
}

HRESULT ZqDsDolbyDec::Receive(IMediaSample* sample)
{
    if (m_priming) {
        // Cleared first, so a failed priming sample is not tried again until the output is
        // reconnected.
        m_priming = false;
        DeliverPrimingSample();
    }
    REFERENCE_TIME start = 0, stop = 0;
    // Without callbacks this 0 becomes the record's time, which is read further down as no stamp
    // at all.
    if (FAILED(sample->GetTime(&start, &stop)))
        start = stop = 0;
    std::int64_t mediaStart = 0, mediaStop = 0;
    if (FAILED(sample->GetMediaTime(&mediaStart, &mediaStop)))
        mediaStart = mediaStop = 0;

    AvTimeStampPtr stamp;
    if (m_callbacks) {
        stamp = m_callbacks->Fetch(AvTimeStamp::kOtherStore, mediaStart, AvTimeStamp::MediaAudio);
    } else {
        stamp = CreateAvTimeStamp(nullptr, AvTimeStamp::MediaAudio);
        stamp->sampleTime = start;
    }
    stamp->reason = AvTimeStamp::ReceiveDec;
    stamp->decoderInputTime = AvSteadyNanoseconds();
    stamp->inputId = g_receivedSamples++;

    const long length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    if (length > 0) {
        const HRESULT hr = sample->GetPointer(&data);
        if (FAILED(hr) || !data) {
            DOLBY_LOG(1, "Failed to get input data pointer (hr=0x%08X)", unsigned(hr));
            // The sample is lost, so the time line ends. S_OK is returned all the same, as a
            // failure would tell the sender to stop.
            m_lastOutputTime = kDolbyNoTime;
            m_discontinuity = true;
            return S_OK;
        }
    }
    // A discontinuity flagged on a sample without data still ends the time line.
    if (sample->IsDiscontinuity() == S_OK) {
        ResetDecoderAndSplitter();
        m_lastOutputTime = kDolbyNoTime;
        m_discontinuity = true;
        DOLBY_LOG(2, "Signaled discontinuity on input sample");
    }
    if (length > 0) {
        // A record without a stream time (0) gives the bytes no time stamp.
        const std::int64_t time = stamp->sampleTime != 0 ? stamp->sampleTime : FrameSplitter::kNoStamp;
        m_splitter->Push(data, std::int32_t(length), time);
        ProcessFrames();
    }
    return S_OK;
}

void ZqDsDolbyDec::ProcessFrames()
{
    for (;;) {
        std::int64_t t = FrameSplitter::kNoStamp;
        const std::int32_t d = m_splitter->GetFrame(m_frame.data(), kFrameBufferSize, &t);
        if (d == 0)
            return;
        if (d < 0) {
            DOLBY_LOG(2, "Out-of-sync => resetting decoder and splitter");
            // No successor sits where the length said, so everything held is dropped and the
            // search starts over with the next sample.
            ResetDecoderAndSplitter();
            m_estimate = m_nominal;
            m_lastOutputTime = kDolbyNoTime;
            m_discontinuity = true;
            return;
        }
        const bool stamped = t != FrameSplitter::kNoStamp;
        // No time line is running: frames without a stamp are dropped until a stamped one comes.
        if (m_lastOutputTime == kDolbyNoTime) {
            m_discontinuity = true;
            if (!stamped)
                continue;  // nothing to start a time line from
            m_decoder->Reset();
            m_estimate = m_nominal;
            // One nominal step back, so the prediction below lands on the stamp: 1,000,000 -
            // 320,000 = 680,000, and adding 320,000 again gives a gap of 0.
            m_lastOutputTime = t - m_nominal;
        }
        const REFERENCE_TIME predicted = m_lastOutputTime + m_estimate;
        // An unstamped frame takes the predicted time, so its gap is 0 and its spacing equals the
        // estimate.
        if (!stamped)
            t = predicted;
        const REFERENCE_TIME gap = predicted - t;
        // With an estimate of 320,000 a stamp may miss the prediction by 16,000 (1.6 ms); beyond
        // that the time line ends, and this frame and the bytes held are dropped. The test is off
        // while a discontinuity mark still waits for delivery, and while the nominal duration is
        // 0, as with AC-4.
        if (std::llabs(gap) > (m_estimate / 100) * 5 && !m_discontinuity && m_nominal > 0) {
            DOLBY_LOG(1, "Unsignaled discontinuity on input timestamp (TDiff=%.1fms)", double(gap) / 10000.0);
            m_lastOutputTime = kDolbyNoTime;
            m_estimate = m_nominal;
            ResetDecoderAndSplitter();
            return;
        }
        const REFERENCE_TIME spacing = t - m_lastOutputTime;
        // In the normal case the estimate moves a twentieth of the way towards a spacing within
        // one percent of it: 320,000 and 322,000 give 320,100. Larger jitter is ignored.
        if (m_estimate <= m_nominal / 2)
            m_estimate = spacing;
        else if (spacing > 0 && std::llabs(spacing - m_estimate) <= m_estimate / 100)
            m_estimate = (19 * m_estimate + spacing) / 20;
        // Slow drift is bounded to two percent of the nominal duration, 6,400 of 320,000; past
        // that the estimate starts over.
        if (std::llabs(m_estimate - m_nominal) > m_nominal / 50)
            m_estimate = m_nominal;
        if (m_estimate < 1)
            m_estimate = m_nominal;
        // Set even when the decoder then yields nothing for this frame, so the next prediction
        // still counts it.
        m_lastOutputTime = t;

        // Fetched before decoding, since the decoder writes straight into the sample's memory.
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr) || !out) {
            DOLBY_LOG(1, "Failed to get delivery buffer (ERROR=0x%08X)", unsigned(hr));
            return;
        }
        BYTE* buffer = nullptr;
        hr = out->GetPointer(&buffer);
        if (FAILED(hr) || !buffer) {
            DOLBY_LOG(1, "Failed to get output data pointer (hr=0x%08X)", unsigned(hr));
            m_lastOutputTime = kDolbyNoTime;
            m_discontinuity = true;
            out->Release();
            return;
        }
        // Room in 32-bit values, not bytes or stereo samples; Decode replaces it with the number
        // written, and 3,072 values later become 12,288 bytes.
        std::int32_t count = std::int32_t(out->GetSize() / 4);
        std::int64_t outputTime = t;
        std::int64_t duration = m_nominal;
        const int decoded = m_decoder->Decode(m_frame.data(), d, reinterpret_cast<std::int32_t*>(buffer), &count,
                                              &outputTime, &duration);
        if (decoded > 0) {
            // The decoded frame tells its duration; when that differs from the nominal one
            // (another rate or block count), the estimate restarts from it, or the next
            // prediction would be off by the difference.
            if (duration > 0 && duration != m_nominal) {
                m_nominal = duration;
                m_estimate = duration;
            }
            if (m_estimate < 1)
                m_estimate = duration;
            // The decoder's stamp comes first, as its output may lag the frame just fed; t stands
            // in when there is none.
            const REFERENCE_TIME begin = outputTime != kDolbyNoTime ? outputTime : t;
            const REFERENCE_TIME end = begin + m_estimate;
            out->SetTime(&begin, &end);
            out->SetActualDataLength(long(count) * 4);
            out->SetMediaTime(nullptr, nullptr);
            out->SetSyncPoint(TRUE);
            out->SetPreroll(FALSE);
            out->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
            // Cleared only once a sample carries the mark; a frame without output leaves it for
            // the next.
            m_discontinuity = false;
            hr = m_pOutput->Deliver(out);
            if (FAILED(hr))
                DOLBY_LOG(1, "Failed to deliver output sample (hr=0x%08X)", unsigned(hr));
        } else if (decoded < 0) {
            DOLBY_LOG(1, "Decode function failed => skip sample and reset decoder");
            m_lastOutputTime = kDolbyNoTime;
            ResetDecoderAndSplitter();
            m_discontinuity = true;
        }
        out->Release();
        if (decoded < 0)
            return;  // the splitter was emptied
    }
}

// ---- Class object ------------------------------------------------------------------------------

namespace {
const CFactoryTemplate g_templates[] = {
    {ZqDsDolbyDec::kFilterName, &CLSID_ZqDsDolbyDec, &ZqDsDolbyDec::CreateInstance},
};

// The same subtypes that CheckInputType accepts: change both together, or the registry would
// promise types the pin refuses.
const RegPinType g_inputTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_AC4},
};
const RegPinType g_outputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// The second flag is TRUE for the output pin. Counts come from std::size, so the type lists can
// grow without edits here.
const RegPin g_pins[] = {
    {nullptr, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::uint32_t(std::size(g_inputTypes)), g_inputTypes},
    {nullptr, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, std::uint32_t(std::size(g_outputTypes)), g_outputTypes},
};
const RegFilter g_setup[] = {
    {&CLSID_ZqDsDolbyDec, ZqDsDolbyDec::kFilterName, kMeritUnlikely, std::uint32_t(std::size(g_pins)), g_pins},
};
}  // namespace

// One table serves both directions, so the entries removed are the ones that were registered.
HRESULT ZqDsDolbyDecRegister(bool doRegister)
{
    return RegisterFiltersInRegistry(g_setup, int(std::size(g_setup)), doRegister);
}

HRESULT ZqDsDolbyDecGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return GetClassObjectFromTemplates(g_templates, int(std::size(g_templates)), clsid, iid, object);
}

HRESULT ZqDsDolbyDecCanUnloadNow()
{
    return CanUnloadModuleNow();
}
