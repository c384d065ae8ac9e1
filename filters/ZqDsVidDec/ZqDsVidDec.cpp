/*
 * Connects the host's filter graph to the decoding engine: the filter object, its input pin, its
 * caption output pin and the class registration. A compressed sample enters through the input pin,
 * gets a time-stamp record and goes into the decoder's parser, while the post-processor, built on
 * the output and caption pins, works on the output side. Pausing from the stopped state starts the
 * workers and stopping ends decoding, so the decoder is configured in between, when the input pin
 * connects. Control and streaming calls share the filter lock and the receive lock, taken in that
 * order, and the counters have a small lock of their own.
 */
#include "filters/ZqDsVidDec/ZqDsVidDec.h"
#include "platform/media/FilterRegistration.h"

#include "filters/ZqDsVidDec/VidDecLogger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <thread>

namespace {

constexpr const char* kFilterSource = "ZqDsVidDec/Source/ZqDsVidDec";
constexpr const char* kPinSource = "ZqDsVidDec/Source/EsInPin";

// These are macros so that __LINE__ gives the line of the logging call; inside a function it would
// be the same number for each message.
#define VF_LOG(level, ...) VidDecLogger::Log(level, kFilterSource, __LINE__, __VA_ARGS__)
#define EP_LOG(level, ...) VidDecLogger::Log(level, kPinSource, __LINE__, __VA_ARGS__)
// The input pin's trace lines: level 4, no message.
#define EP_TRACE() VidDecLogger::Log(4, kPinSource, __LINE__, "%s", "")

// Leaves two processors free on larger machines: 8 give 6 threads, 5 give 3, while 3 or 4 give 2.
// The standard library may report 0 processors when it cannot tell, and that falls into the first
// case, so the result is at least 1.
std::uint32_t ThreadMaximumFor(unsigned processors)
{
    if (processors <= 2)
        return 1;
    if (processors <= 4)
        return 2;
    return processors - 2;
}

// FFmpeg's messages into the debug log: the first line only, errors at level 1, the rest at 3.
void ForwardFfmpegLog(void*, int level, const char* format, va_list args)
{
    // FFmpeg leaves the level check to an installed callback, and its levels grow as messages get
    // less serious. With the constructor's AV_LOG_ERROR threshold, warnings and chatter end here.
    if (format == nullptr || level > av_log_get_level())
        return;
    std::string fmt(format);
    // The formats use the standard size prefixes (%td, %zu), which vsnprintf understands as they are.
    const std::size_t cut = fmt.find_first_of("\r\n");
    // Cutting the format, not the finished text, drops the conversions behind the line break too;
    // their arguments simply stay unread. Text put in by a %s can still contain a line break.
    if (cut != std::string::npos)
        fmt.resize(cut);
    char text[1024];
    va_list copy;
    // Formatting uses up the list it reads, so it works on a copy and the caller's list stays as
    // it was.
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, fmt.c_str(), copy);
    va_end(copy);
    VidDecLogger::Log(level <= AV_LOG_ERROR ? 1 : 3, kFilterSource, __LINE__, "%s", text);
}

// Finds the bitmap header inside the format block and reports the picture aspect ratio, with -1
// for both parts where the format has no such fields. The size check comes before the cast, so a
// short block gives null, and the aspect values are then left untouched. The returned pointer
// points into the media type and is good only as long as that type keeps its format block.
const BITMAPINFOHEADER* InputBitmap(const AM_MEDIA_TYPE& type, std::int32_t* aspectX, std::int32_t* aspectY)
{
    if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        *aspectX = -1;
        *aspectY = -1;
        return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    }
    // An MPEG-2 format block starts with the same VIDEOINFOHEADER2, so one cast serves both
    // formats.
    if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) && type.pbFormat &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        *aspectX = std::int32_t(v->dwPictAspectRatioX);
        *aspectY = std::int32_t(v->dwPictAspectRatioY);
        return &v->bmiHeader;
    }
    return nullptr;
}

}  // namespace

// Prefers the host's Create callback, so that records come from its own manager, and falls back to
// a plain shared record. Callers have to allow for a null result from the callback.
AvTimeStampPtr MakeTimeStamp(AvTimeStampManagerCallbacks* callbacks, AvTimeStamp::TMediaType mediaType)
{
    if (callbacks && callbacks->Create)
        return callbacks->Create(nullptr, 0, 0, mediaType);
    return std::make_shared<AvTimeStamp>(mediaType);
}

// Marks a point in the filter's life, such as a pause or stop, with a named record. Callers here
// drop the result: without callbacks the record is gone at once, so the marks matter only to a
// host that supplies Create. The name is widened character by character, which is correct for
// ASCII names.
AvTimeStampPtr MakeNamedTimeStamp(AvTimeStampManagerCallbacks* callbacks, const char* name)
{
    AvTimeStampPtr stamp = MakeTimeStamp(callbacks, AvTimeStamp::MediaVideo);
    if (stamp)
        stamp->note = std::u16string(name, name + std::strlen(name));
    return stamp;
}

// Maps an input subtype to the codec, with AV_CODEC_ID_NONE for anything unknown. The FourCC form
// of H.264 depends on the caller: the type test in CheckInputType gets NONE and so refuses it,
// while the lookup in OnPinConnected would get the codec.
AVCodecID CodecOfSubtype(const GUID& subtype, bool forTypeTest)
{
    if (subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        return AV_CODEC_ID_MPEG2VIDEO;
    if (subtype == MEDIASUBTYPE_H264)
        return AV_CODEC_ID_H264;
    if (subtype == FourCcSubtype(MakeFourCc('H', '2', '6', '4')))
        return forTypeTest ? AV_CODEC_ID_NONE : AV_CODEC_ID_H264;
    if (subtype == MEDIASUBTYPE_ZqHevc)
        return AV_CODEC_ID_HEVC;
    if (subtype == FourCcSubtype(MakeFourCc('W', 'V', 'C', '1')))
        return AV_CODEC_ID_VC1;
    if (subtype == FourCcSubtype(MakeFourCc('A', 'V', 'S', 'V')))
        return AV_CODEC_ID_CAVS;
    if (subtype == MEDIASUBTYPE_ZqJpeg2000)
        return AV_CODEC_ID_JPEG2000;
    return AV_CODEC_ID_NONE;
}

// ---- EsInPin -------------------------------------------------------------------------------------

EsInPin::EsInPin(ZqDsVidDec* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("EsInPin", filter, lock, result, u"EsIn"), m_decoder(filter)
{
}

HRESULT EsInPin::CheckMediaType(const CMediaType* type)
{
    return m_decoder->CheckInputType(type);
}

// The base class completes the connection first; only then is the decoder set up from the agreed
// type in m_mt. A failure there fails the connection.
HRESULT EsInPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    hr = m_decoder->OnPinConnected(PINDIR_INPUT, &m_mt);
    return FAILED(hr) ? hr : S_OK;
}

// Holds the receive lock through parsing and queueing, so samples, the end of the stream and the
// locked part of a flush cannot overlap. Whatever the base class answers other than S_OK goes
// straight back, and that sample is neither counted nor decoded.
HRESULT EsInPin::Receive(IMediaSample* sample)
{
    EP_TRACE();
    CAutoLock lock(m_decoder->ReceiveLock());
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr == S_OK) {
        EP_TRACE();
        m_decoder->CountBuffer();
        m_decoder->ReceiveSample(sample);
        EP_TRACE();
    }
    return hr;
}

HRESULT EsInPin::BeginFlush()
{
    EP_TRACE();
    CAutoLock filterLock(*m_pLock);
    // Set before the queues are emptied; otherwise a new sample could fill them again and wait
    // while this thread tries to get the receive lock.
    m_bFlushing = true;
    m_decoder->OutputPin()->DeliverBeginFlush();
    m_decoder->CaptionPin()->DeliverBeginFlush();
    EP_TRACE();
    // A Receive that waits for decoder queue space holds the receive lock: emptying the queues
    // ends its wait (the pin already refuses new samples).
    m_decoder->Decoder().Flush();
    {
        CAutoLock receiveLock(m_decoder->ReceiveLock());
        EP_LOG(3, "Begin BeginFlush()");
        // The second flush removes what the interrupted Receive may still have queued between the
        // first flush and the release of its lock.
        m_decoder->Decoder().Flush();
        if (m_decoder->PostProc())
            m_decoder->PostProc()->RequestReset();
        EP_LOG(3, "End BeginFlush");
        EP_TRACE();
    }
    EP_TRACE();
    return S_OK;
}

// Ends the flush downstream before clearing m_bFlushing, so no new sample is taken in while the
// next filter still discards data. The caption pin may be unconnected and its result is not
// reported; the returned value is the video pin's.
HRESULT EsInPin::EndFlush()
{
    EP_TRACE();
    CAutoLock filterLock(*m_pLock);
    if (m_decoder->CaptionPin()->IsConnected())
        m_decoder->CaptionPin()->DeliverEndFlush();
    const HRESULT hr = m_decoder->OutputPin()->DeliverEndFlush();
    m_bFlushing = false;
    m_bRunTimeError = false;
    EP_TRACE();
    return hr;
}

// The end of the stream drains the decoder: the pictures it holds back go out, and the end
// follows them downstream; without it they would stay in the decoder until more data came.
HRESULT EsInPin::EndOfStream()
{
    EP_TRACE();
    // Waits for a Receive in progress, so that its pictures are queued ahead of the end marker.
    CAutoLock lock(m_decoder->ReceiveLock());
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    EP_LOG(3, "End of stream");
    // Asks for the drain without waiting for it: the decode task does the work, and
    // EndOfStreamDrained tells when it is done.
    m_decoder->Decoder().EndOfStream();
    return S_OK;
}

// Hands a quality message to the sink if one was set, otherwise to the connected upstream pin
// through its IQualityControl. Without a connection or that interface the answer is
// VFW_E_NOT_FOUND. The upstream pin sees this filter as the sender, whatever `self` is.
HRESULT EsInPin::PassNotify(IBaseFilter* self, Quality q)
{
    if (m_qualitySink)
        return m_qualitySink->Notify(self, q);
    IPin* upstream = m_connected;
    if (!upstream)
        return VFW_E_NOT_FOUND;
    IQualityControl* control = nullptr;
    if (FAILED(upstream->QueryInterface(IQualityControl::kIid, reinterpret_cast<void**>(&control))) || !control)
        return VFW_E_NOT_FOUND;
    const HRESULT hr = control->Notify(static_cast<IBaseFilter*>(m_decoder), q);
    // Gives back the reference that QueryInterface added.
    control->Release();
    return hr;
}

// ---- CcPin ---------------------------------------------------------------------------------------

CcPin::CcPin(ZqDsVidDec* filter, CCritSec* lock, HRESULT* result)
    : CBaseOutputPin("CcPin", filter, lock, result, u"CcOut"), m_decoder(filter)
{
}

HRESULT CcPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->majortype == MEDIATYPE_AUXLine21Data && type->subtype == MEDIASUBTYPE_Line21_BytePair
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers exactly one type, at position 0, matching what CheckMediaType accepts.
HRESULT CcPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    type->SetType(MEDIATYPE_AUXLine21Data);
    type->SetSubtype(MEDIASUBTYPE_Line21_BytePair);
    type->SetFormatType(FORMAT_None);
    return S_OK;
}

// Asks for at least 128 buffers of at least 2 bytes, the size of one caption byte pair, and keeps
// larger wishes of the downstream pin. A request of 4 buffers of 1 byte becomes 128 of 2.
HRESULT CcPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = std::max(128L, request->cBuffers);
    request->cbBuffer = std::max(2L, request->cbBuffer);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than asked, so the granted values decide.
    if (actual.cbBuffer < 2 || actual.cBuffers < request->cBuffers || actual.cbPrefix != request->cbPrefix ||
        actual.cbAlign < request->cbAlign)
        return E_FAIL;
    return S_OK;
}

HRESULT CcPin::Notify(IBaseFilter* self, Quality q)
{
    return m_decoder->InputPin()->PassNotify(self, q);
}

// ---- ZqDsVidDec ----------------------------------------------------------------------------------

CUnknown* ZqDsVidDec::CreateInstance(IUnknown* outer, HRESULT* result)
{
    // The constructor reports failure through hr, not by an exception, so a non-null filter can
    // come with a failed result; the caller has to look at both.
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) ZqDsVidDec(outer, &hr);
    if (!filter) {
        if (result)
            *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (result)
        *result = hr;
    return filter;
}

// Builds the pins first, because the post-processor takes plain pointers to two of them. The
// output pin gets the address of m_settings, which is how values stored by the control interface
// reach it. Threads start later, in Pause.
ZqDsVidDec::ZqDsVidDec(IUnknown* outer, HRESULT* result)
    : CBaseFilter("ZqDsVidDec", outer, &m_filterLock, CLSID_ZqDsVidDec, result),
      m_stopEvent(Platform::EventReset::Auto, false)
{
    m_inputPin = std::make_unique<EsInPin>(this, &m_filterLock, result);
    m_outputPin = std::make_unique<VidOutPin>(this, &m_filterLock, result, &m_settings);
    m_captionPin = std::make_unique<CcPin>(this, &m_filterLock, result);
    m_postProcessor = std::make_unique<VideoDecoder::PostProcessor>(this, m_outputPin.get(), m_captionPin.get());
    m_captionThread = std::make_unique<CCDecoder::ClosedCaptionDecoderThread>(this);
    m_decoderStatus = 2;
    m_threadMaximum = ThreadMaximumFor(std::thread::hardware_concurrency());
    // Callback and level belong to the whole process: any other user of the same FFmpeg library
    // gets them too.
    av_log_set_callback(&ForwardFfmpegLog);
    av_log_set_level(AV_LOG_ERROR);
    {
        CAutoLock lock(m_filterLock);
        VidDecLogger::SetLevel(1);
    }
}

ZqDsVidDec::~ZqDsVidDec()
{
    // The decoder stops before the objects around it go, and the post-processor goes before the
    // pins it points to. Changing this order would leave a worker with dangling pointers.
    m_decoder.Stop(true, true);
    m_postProcessor.reset();
    m_captionThread.reset();
    m_inputPin.reset();
    m_outputPin.reset();
    m_captionPin.reset();
    {
        std::lock_guard lock(m_statisticsLock);
        VF_LOG(2, "Number of:\n\tFrames %d\n\tI-Frames %ld\n\tP-Frames %d\n\tB-Frames %d\n\tBuffers %d\n\tDecoderErrors %d",
               int(m_statistics.frames), long(m_statistics.iFrames), int(m_statistics.pFrames),
               int(m_statistics.bFrames), int(m_statistics.buffers), int(m_statistics.decoderErrors));
    }
    if (m_graphConfig) {
        m_graphConfig->Release();
        m_graphConfig = nullptr;
    }
}

HRESULT ZqDsVidDec::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IZqDsVidDecControl::kIid)
        return GetInterface(static_cast<IZqDsVidDecControl*>(this), object);
    if (iid == IZqDsAvTimeStamp::kIid)
        return GetInterface(static_cast<IZqDsAvTimeStamp*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// Returns a plain pointer without adding a reference; an index outside 0 to 2 gives null.
CBasePin* ZqDsVidDec::GetPin(int n)
{
    switch (n) {
    case 0: return m_inputPin.get();
    case 1: return m_outputPin.get();
    case 2: return m_captionPin.get();
    default: return nullptr;
    }
}

// The string is allocated with the COM task allocator, so the caller has to free it with
// CoTaskMemFree.
HRESULT ZqDsVidDec::QueryVendorInfo(LPWSTR* vendorInfo)
{
    if (!vendorInfo)
        return E_POINTER;
    *vendorInfo = CoTaskMemDup(u"Morvik");
    return *vendorInfo ? S_OK : E_OUTOFMEMORY;
}

// Called with a graph when the filter is added and with null when it is removed. The IGraphConfig
// reference obtained here is kept until the next call or the destructor, and the output pin is
// told of each change so that it does not go on using an old one.
HRESULT ZqDsVidDec::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    HRESULT hr = CBaseFilter::JoinFilterGraph(graph, name);
    if (FAILED(hr) || !m_outputPin) {
        MakeNamedTimeStamp(m_callbacks, "VidDec.JoinFilterGraph done");
        return hr;
    }
    MakeNamedTimeStamp(m_callbacks, "VidDec.JoinFilterGraph start");
    CAutoLock lock(m_filterLock);
    if (m_graphConfig) {
        m_graphConfig->Release();
        m_graphConfig = nullptr;
    }
    if (graph) {
        // A graph without IGraphConfig still takes the filter: the output pin then changes its
        // type only where the renderer accepts the change as it stands.
        if (FAILED(graph->QueryInterface(IGraphConfig::kIid, reinterpret_cast<void**>(&m_graphConfig)))) {
            m_graphConfig = nullptr;
            VF_LOG(2, "The filter graph offers no IGraphConfig");
        }
        m_outputPin->SetConfigInfo(m_graphConfig, &m_stopEvent);
    } else {
        m_outputPin->SetConfigInfo(nullptr, nullptr);
    }
    MakeNamedTimeStamp(m_callbacks, "VidDec.JoinFilterGraph done");
    return hr;
}

HRESULT ZqDsVidDec::Run(REFERENCE_TIME start)
{
    // Logged before the base class replaces m_tStart, since the old start time is lost afterwards.
    VF_LOG(3, "Run: Old->New (%lld->%lld => %.1fms)", static_cast<long long>(m_tStart), static_cast<long long>(start),
           double(start - m_tStart) / 10000.0);
    {
        CAutoLock lock(m_filterLock);
        const HRESULT hr = CBaseFilter::Run(start);
        if (FAILED(hr))
            return hr;
    }
    // The run offset: stream time minus the steady clock, from the probe that took least time.
    std::int64_t best = 10000000000LL;
    for (int i = 0; i < 10; ++i) {
        const std::int64_t t1 = AvSteadyNanoseconds();
        REFERENCE_TIME now = 0;
        if (StreamTime(&now) != S_OK)
            now = 0;
        const std::int64_t t2 = AvSteadyNanoseconds();
        // The stream time was read somewhere between t1 and t2, so the shortest span has the
        // smallest error. Steady nanoseconds become 100 ns units by dividing by 100: with t1 =
        // 5,000,000,000 and now = 20,000,000 the offset is 20,000,000 - 50,000,000 = -30,000,000.
        // Adding the offset to a later steady time gives stream time without asking the graph's
        // clock.
        if (t2 - t1 < best) {
            m_runOffset = now - t1 / 100;
            best = t2 - t1;
        }
    }
    return S_OK;
}

HRESULT ZqDsVidDec::Pause()
{
    VF_LOG(2, "Enter Pause");
    MakeNamedTimeStamp(m_callbacks, "VidDec.Pausing");
    // Read before the base class changes the state. Pausing a running filter must leave the
    // workers alone; only the step out of the stopped state starts them.
    const bool wasStopped = IsStopped();
    {
        CAutoLock lock(m_filterLock);
        const HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr))
            return hr;
    }
    if (wasStopped) {
        CAutoLock filterLock(m_filterLock);
        CAutoLock receiveLock(m_receiveLock);
        // The consumer starts before the decoder, so the bounded output queue has a taker from the
        // first picture on.
        if (!m_postProcessor->IsRunning() && !m_postProcessor->Start())
            return E_FAIL;
        // The decoder's configuration may be written only while it is stopped, so the callbacks go
        // in before Start.
        m_decoder.SetCallbacks(m_callbacks);
        m_decoder.Start();
        // Stop does not end the caption thread, so after the first pause it may already exist.
        if (!m_captionThread->ThreadExists() && !m_captionThread->Start())
            return E_FAIL;
    }
    VF_LOG(2, "Exit Pause");
    MakeNamedTimeStamp(m_callbacks, "VidDec.Pause");
    return S_OK;
}

HRESULT ZqDsVidDec::Stop()
{
    VF_LOG(3, "Stopping the filter");
    MakeNamedTimeStamp(m_callbacks, "VidDec.Stopping");
    // The locks in the order every path of the filter takes them: the filter lock, then the
    // receive lock (as Pause and the input pin's BeginFlush do). A streaming thread may wait in
    // Receive for decoder queue space while holding the receive lock; emptying the queues ends
    // that wait before the lock is taken.
    std::unique_lock filterLock(m_filterLock);
    m_decoder.Flush();
    CAutoLock receiveLock(m_receiveLock);
    // Decided under both locks and before the base class sets the new state; a second Stop then
    // skips ending the workers but still flushes.
    const bool wasStopped = IsStopped();
    const HRESULT hr = CBaseFilter::Stop();
    // The post-processor may need the filter lock (a format change of the output pin) before it
    // can end, so the lock is given back before it is stopped.
    filterLock.unlock();
    if (FAILED(hr))
        return hr;
    if (!wasStopped) {
        // The receive lock is still held here, so no sample can reach the decoder while the two
        // are ended one after the other.
        m_postProcessor->Stop();
        m_decoder.Stop(true, true);
    }
    m_decoder.Flush();
    m_postProcessor->RequestReset();
    VF_LOG(3, "VidDec.Stop");
    MakeNamedTimeStamp(m_callbacks, "VidDec Stopped the filter");
    return S_OK;
}

// ---- Control interface ---------------------------------------------------------------------------

HRESULT ZqDsVidDec::SetDeinterlaceMode(std::uint32_t mode)
{
    CAutoLock lock(m_filterLock);
    m_settings.deinterlaceMode = mode;
    return S_OK;
}

HRESULT ZqDsVidDec::SetReservedValue(std::uint32_t value)
{
    CAutoLock lock(m_filterLock);
    m_settings.reservedValue = value;
    return S_OK;
}

// The counters have their own lock because CountBuffer runs under the receive lock; taking the
// filter lock there would reverse the order that Stop and Pause use and could deadlock.
HRESULT ZqDsVidDec::GetStatistics(ZqDsVidDecStatistics* statistics)
{
    if (!statistics)
        return E_POINTER;
    std::lock_guard lock(m_statisticsLock);
    *statistics = m_statistics;
    return S_OK;
}

// Rejects counts below 1 and caps the rest at the machine's maximum without an error: 16 on 8
// processors is stored as 6, which GetDecoderThreadCount then reports.
HRESULT ZqDsVidDec::SetDecoderThreadCount(std::int32_t count)
{
    if (count < 1)
        return E_INVALIDARG;
    CAutoLock lock(m_filterLock);
    m_settings.decoderThreadCount = std::min(std::uint32_t(count), m_threadMaximum);
    return S_OK;
}

HRESULT ZqDsVidDec::GetDecoderThreadCount(std::uint32_t* count)
{
    if (!count)
        return E_POINTER;
    CAutoLock lock(m_filterLock);
    *count = m_settings.decoderThreadCount;
    return S_OK;
}

HRESULT ZqDsVidDec::SetLogLevel(std::uint32_t level)
{
    CAutoLock lock(m_filterLock);
    VidDecLogger::SetLevel(std::int32_t(level));
    return S_OK;
}

// Combines the filter's state with the decoder's own status: 2 when stopped, 1 when paused, and
// m_decoderStatus while running. The zero timeout means no waiting for a state change; if the base
// class answers anything but S_OK, that goes back and the caller's value stays unset.
HRESULT ZqDsVidDec::GetDecoderState(std::uint32_t* state)
{
    if (!state)
        return E_POINTER;
    CAutoLock lock(m_filterLock);
    FILTER_STATE fs = State_Stopped;
    const HRESULT hr = GetState(0, &fs);
    if (hr != S_OK)
        return hr;
    if (fs == State_Stopped) {
        *state = 2;
    } else if (fs == State_Paused) {
        *state = 1;
    } else {
        std::lock_guard statusLock(m_statusLock);
        *state = m_decoderStatus;
    }
    return S_OK;
}

HRESULT ZqDsVidDec::GetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* revision,
                               std::uint32_t* build)
{
    if (!major || !minor || !revision || !build)
        return E_POINTER;
    *major = 1;
    *minor = 1;
    *revision = 12;
    *build = 41;
    return S_OK;
}

HRESULT ZqDsVidDec::SetRgbOutputOnly(bool rgbOnly)
{
    CAutoLock lock(m_filterLock);
    m_settings.rgbOnly = rgbOnly;
    return S_OK;
}

// Stores the wanted size and passes it to the output pin. If either aspect part is below 1, both
// are replaced according to the height: 480 lines or fewer give 4:3, and 481 or more give 16:9, so
// 720x480 with -1:-1 becomes 4:3 and 1920x1080 becomes 16:9.
HRESULT ZqDsVidDec::SetOutputFormat(std::uint32_t formatCode, std::int32_t width, std::int32_t height,
                                    std::int32_t aspectX, std::int32_t aspectY)
{
    CAutoLock lock(m_filterLock);
    m_settings.formatCode = formatCode;
    m_width = width;
    m_height = height;
    if (aspectX < 1 || aspectY < 1) {
        const bool standard = height < 481;
        aspectX = standard ? 4 : 16;
        aspectY = standard ? 3 : 9;
    }
    m_aspectX = aspectX;
    m_aspectY = aspectY;
    return m_outputPin->SetFormat(formatCode, width, height, aspectX, aspectY);
}

// Reads the format back from the output pin, not from the values stored here.
HRESULT ZqDsVidDec::GetOutputFormat(std::uint32_t* formatCode, std::uint32_t* width, std::uint32_t* height,
                                    std::uint32_t* aspectX, std::uint32_t* aspectY)
{
    if (!formatCode || !width || !height || !aspectX || !aspectY)
        return E_POINTER;
    CAutoLock lock(m_filterLock);
    std::int32_t w = 0, h = 0, ax = 0, ay = 0;
    m_outputPin->GetOutputFormat(formatCode, &w, &h, &ax, &ay);
    *width = std::uint32_t(w);
    *height = std::uint32_t(h);
    *aspectX = std::uint32_t(ax);
    *aspectY = std::uint32_t(ay);
    return S_OK;
}

HRESULT ZqDsVidDec::SetVideoInfoOnly(bool videoInfoOnly)
{
    CAutoLock lock(m_filterLock);
    m_settings.videoInfoOnly = videoInfoOnly;
    return S_OK;
}

HRESULT ZqDsVidDec::SetCaptionChannel(std::uint32_t channel)
{
    m_captionChannel = channel;
    return S_OK;
}

HRESULT ZqDsVidDec::ResetCaptions()
{
    return m_captionThread->Reset();
}

// Filter and decoder both keep the bare pointer, so the table has to outlive its use or be
// replaced by a null call. Set it while the filter is stopped, as the decoder requires for its
// configuration.
HRESULT ZqDsVidDec::SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks)
{
    m_callbacks = callbacks;
    m_decoder.SetCallbacks(callbacks);
    return S_OK;
}

// ---- What the input pin asks -----------------------------------------------------------------------

HRESULT ZqDsVidDec::CheckInputType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (type->majortype == GUID_NULL)
        return S_FALSE;
    if (type->majortype != MEDIATYPE_Video || CodecOfSubtype(type->subtype, true) == AV_CODEC_ID_NONE)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Without a format block there is no size to read, so 720x480 at 4:3 is assumed.
    if (type->formattype == FORMAT_None) {
        m_width = 720;
        m_height = 480;
        m_aspectX = 4;
        m_aspectY = 3;
        return S_OK;
    }
    std::int32_t ax = -1, ay = -1;
    const BITMAPINFOHEADER* bmi = InputBitmap(*type, &ax, &ay);
    if (!bmi)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_width = bmi->biWidth;
    m_height = bmi->biHeight;
    m_aspectX = ax;
    m_aspectY = ay;
    return S_OK;
}

HRESULT ZqDsVidDec::OnPinConnected(PIN_DIRECTION direction, const CMediaType* type)
{
    if (direction == PINDIR_OUTPUT)
        return S_OK;
    if (!type || (type->formattype != FORMAT_VideoInfo && type->formattype != FORMAT_VideoInfo2))
        return E_UNEXPECTED;
    const AVCodecID codec = CodecOfSubtype(type->subtype, false);
    if (codec == AV_CODEC_ID_NONE)
        return E_UNEXPECTED;
    // Ends any decoding and empties both queues first, because codec and size may be written only
    // while the decoder is stopped and old packets belong to the former codec.
    m_decoder.Stop(true, true);
    m_decoder.SetCodec(codec, m_width, m_height);
    if (m_outputPin)
        m_outputPin->SetFormat(m_settings.formatCode, m_width, m_height, m_aspectX, m_aspectY);
    return S_OK;
}

void ZqDsVidDec::CountBuffer()
{
    std::lock_guard lock(m_statisticsLock);
    ++m_statistics.buffers;
}

// Runs under the receive lock. Finds or makes the sample's time-stamp record, hands the bytes to
// the parser and then lets the decoder drop pictures that are already late. Missing times count as
// 0.
void ZqDsVidDec::ReceiveSample(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop)))
        start = stop = 0;
    std::int64_t mediaStart = 0, mediaStop = 0;
    if (FAILED(sample->GetMediaTime(&mediaStart, &mediaStop)))
        mediaStart = mediaStop = 0;
    AvTimeStampPtr stamp;
    if (m_callbacks && m_callbacks->Fetch) {
        // The media start time is the key under which the record is looked up. The lookup may give
        // null, which is why the record is tested below; the bytes are still decoded without it.
        stamp = m_callbacks->Fetch(AvTimeStamp::kVideoStore, mediaStart, AvTimeStamp::MediaVideo);
    } else {
        // The sample's start is its presentation time on the stream clock: it goes where the
        // upstream records carry it (sampleTime), which the decode thread gives the packet; pts
        // holds the stream's own 90 kHz or OTT times and would read this one in the wrong units.
        stamp = CreateAvTimeStamp(nullptr, AvTimeStamp::MediaVideo);
        stamp->sampleTime = start;
    }
    if (stamp) {
        stamp->reason = AvTimeStamp::ReceiveDec;
        stamp->decoderInputTime = AvSteadyNanoseconds();
    }
    const long length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    // An empty sample or one without a buffer ends here and its record is dropped, though Receive
    // has already counted it.
    if (length > 0 && SUCCEEDED(sample->GetPointer(&data)) && data) {
        m_decoder.PushEsData(data, std::int32_t(length), std::move(stamp));
        // Stream time means something only while the graph runs: paused (the source fills the
        // queue before the first run), it is the clock's own time less a start not yet set, and
        // every picture in front of the last queued key frame would look late.
        REFERENCE_TIME now = 0;
        if (State() == State_Running && StreamTime(&now) == S_OK)
            m_decoder.DropLateAccessUnits(now);
    }
}

// ---- Class object --------------------------------------------------------------------------------

namespace {

// These tables have to be static: each holds pointers into the one before it, and registration and
// class creation read them through those pointers.
const CFactoryTemplate g_templates[] = {
    {ZqDsVidDec::kFilterName, &CLSID_ZqDsVidDec, &ZqDsVidDec::CreateInstance},
};

// The caption pin is not registered.
const RegPinType g_inputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const RegPin g_pins[] = {
    {u"Input pin", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"", std::uint32_t(std::size(g_inputTypes)), g_inputTypes},
    {u"Output pin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"", 0, nullptr},
};
const RegFilter g_setup[] = {
    {&CLSID_ZqDsVidDec, ZqDsVidDec::kFilterName, kMeritNormal, std::uint32_t(std::size(g_pins)), g_pins},
};

}  // namespace

HRESULT ZqDsVidDecRegister(bool doRegister)
{
    return RegisterFiltersInRegistry(g_setup, int(std::size(g_setup)), doRegister);
}

HRESULT ZqDsVidDecGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return GetClassObjectFromTemplates(g_templates, int(std::size(g_templates)), clsid, iid, object);
}

HRESULT ZqDsVidDecCanUnloadNow()
{
    return CanUnloadModuleNow();
}
