#pragma once
// The video decoder filter of the decoding graph. The input pin "EsIn" takes the compressed video
// elementary stream; the decode engine decodes it on its own task; the post-processor thread
// converts each picture when it falls due, with the captions drawn in, and delivers it on
// "VidOut". "CcOut" offers Line-21 byte pairs but is never fed: captions reach the user only
// drawn into the pictures.
//
// Locks: the filter lock guards state, pins and settings; the receive lock serialises sample
// reception, flushing and stopping. Every path that takes both takes the filter lock first, then
// the receive lock (Pause, Stop, the input pin's BeginFlush); Receive takes the receive lock only.
// Stop ends any wait of the streaming thread for decoder queue space before it takes the receive
// lock, and releases the filter lock before it stops the threads.

#include "filters/ZqDsVidDec/ClosedCaptionDecoderThread.h"
#include "filters/ZqDsVidDec/PostProcessor.h"
#include "filters/ZqDsVidDec/VidOutPin.h"
#include "filters/ZqDsVidDec/VideoDecoder.h"
#include "filters/common/IZqDsAvTimeStamp.h"
#include "filters/common/IZqDsVidDecControl.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/ClassFactory.h"
#include "platform/os/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ZqDsVidDec;

// The suite's own subtypes for HEVC and JPEG 2000 video.
inline constexpr GUID MEDIASUBTYPE_ZqHevc = MakeGuid("{11660B21-38D0-41A2-8A1E-A65CD706990D}");
inline constexpr GUID MEDIASUBTYPE_ZqJpeg2000 = MakeGuid("{15ED08E8-57B3-4EA7-A3A0-6FDAC9569399}");

// The codec for an input subtype; AV_CODEC_ID_NONE when the filter does not decode it.
// `forTypeTest` leaves out the FourCC 'H264' subtype, which connections never offer.
AVCodecID CodecOfSubtype(const GUID& subtype, bool forTypeTest);

class EsInPin : public CBaseInputPin {
public:
    EsInPin(ZqDsVidDec* filter, CCritSec* lock, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    // The decoder gives up the pictures it holds; the end goes downstream after the last one.
    HRESULT EndOfStream() override;

    // Hands a quality message to the upstream pin.
    HRESULT PassNotify(IBaseFilter* self, Quality q);

private:
    ZqDsVidDec* m_decoder;
};

// "CcOut": Line-21 byte pairs; negotiates and flushes, never delivers.
class CcPin : public CBaseOutputPin {
public:
    CcPin(ZqDsVidDec* filter, CCritSec* lock, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Notify(IBaseFilter* self, Quality q) override;

private:
    ZqDsVidDec* m_decoder;
};

class ZqDsVidDec : public CBaseFilter, public IZqDsVidDecControl, public IZqDsAvTimeStamp {
public:
    static constexpr const char16_t* kFilterName = u"ZqDsVidDec";

    // The factory's creation function.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    ZqDsVidDec(IUnknown* outer, HRESULT* result);
    ~ZqDsVidDec() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IBaseFilter
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override;
    HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IZqDsVidDecControl
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT SetDeinterlaceMode(std::uint32_t mode) override;
    HRESULT SetReservedValue(std::uint32_t value) override;
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetStatistics(ZqDsVidDecStatistics* statistics) override;
    HRESULT SetDecoderThreadCount(std::int32_t count) override;
    HRESULT GetDecoderThreadCount(std::uint32_t* count) override;
    HRESULT SetLogLevel(std::uint32_t level) override;
    HRESULT GetDecoderState(std::uint32_t* state) override;
    HRESULT GetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* revision,
                       std::uint32_t* build) override;
    HRESULT SetRgbOutputOnly(bool rgbOnly) override;
    HRESULT SetOutputFormat(std::uint32_t formatCode, std::int32_t width, std::int32_t height, std::int32_t aspectX,
                            std::int32_t aspectY) override;
    HRESULT GetOutputFormat(std::uint32_t* formatCode, std::uint32_t* width, std::uint32_t* height,
                            std::uint32_t* aspectX, std::uint32_t* aspectY) override;
    HRESULT SetVideoInfoOnly(bool videoInfoOnly) override;
    HRESULT SetCaptionChannel(std::uint32_t channel) override;
    HRESULT ResetCaptions() override;

    // IZqDsAvTimeStamp
    HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) override;

    // What the input pin asks of the filter.
    HRESULT CheckInputType(const CMediaType* type);
    HRESULT OnPinConnected(PIN_DIRECTION direction, const CMediaType* type);
    void ReceiveSample(IMediaSample* sample);
    void CountBuffer();

    // What the pins and threads read.
    EsInPin* InputPin() const { return m_inputPin.get(); }
    VidOutPin* OutputPin() const { return m_outputPin.get(); }
    CcPin* CaptionPin() const { return m_captionPin.get(); }
    VideoDecoder& Decoder() { return m_decoder; }
    VideoDecoder::PostProcessor* PostProc() const { return m_postProcessor.get(); }
    CCDecoder::ClosedCaptionDecoderThread* CaptionThread() const { return m_captionThread.get(); }
    AvTimeStampManagerCallbacks* Callbacks() const { return m_callbacks; }
    CCritSec& ReceiveLock() { return m_receiveLock; }
    std::uint32_t CaptionChannel() const { return m_captionChannel; }
    std::uint32_t DeinterlaceMode() const { return m_settings.deinterlaceMode; }
    const VidDecOutputSettings& Settings() const { return m_settings; }
    std::int64_t RunOffset() const { return m_runOffset; }
    std::int32_t PictureWidth() const { return m_width; }
    std::int32_t PictureHeight() const { return m_height; }
    std::int32_t AspectX() const { return m_aspectX; }
    std::int32_t AspectY() const { return m_aspectY; }
    std::uint32_t ThreadMaximum() const { return m_threadMaximum; }
    IGraphConfig* GraphConfig() const { return m_graphConfig; }

private:
    CCritSec m_filterLock;
    IGraphConfig* m_graphConfig = nullptr;  // one reference held while in a graph
    Platform::Event m_stopEvent;
    CCritSec m_receiveLock;
    std::unique_ptr<EsInPin> m_inputPin;
    std::unique_ptr<VidOutPin> m_outputPin;
    std::unique_ptr<CcPin> m_captionPin;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_aspectX = -1;
    std::int32_t m_aspectY = -1;
    std::unique_ptr<VideoDecoder::PostProcessor> m_postProcessor;
    VideoDecoder m_decoder;
    AvTimeStampManagerCallbacks* m_callbacks = nullptr;
    std::unique_ptr<CCDecoder::ClosedCaptionDecoderThread> m_captionThread;
    std::atomic<std::uint32_t> m_captionChannel{0};
    VidDecOutputSettings m_settings;
    std::uint32_t m_threadMaximum = 1;
    std::mutex m_statusLock;
    std::uint32_t m_decoderStatus = 2;
    std::mutex m_statisticsLock;
    ZqDsVidDecStatistics m_statistics;
    std::atomic<std::int64_t> m_runOffset{0};
};

// A new record of the media type, through the manager when callbacks are given.
AvTimeStampPtr MakeTimeStamp(AvTimeStampManagerCallbacks* callbacks, AvTimeStamp::TMediaType mediaType);
// A video record carrying `name`, left in the time-stamp log as a marker.
AvTimeStampPtr MakeNamedTimeStamp(AvTimeStampManagerCallbacks* callbacks, const char* name);

// The class object of this library's filter (what DllGetClassObject hands out).
HRESULT ZqDsVidDecGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ZqDsVidDecCanUnloadNow();
// Writes (or removes) the filter's registration data in the filter registry.
HRESULT ZqDsVidDecRegister(bool doRegister);
