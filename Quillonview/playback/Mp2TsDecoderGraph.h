#pragma once
// The decoding graph: shows one selected service of the analysed input. It is assembled from the
// suite's filter libraries, loaded by file name from the program's folder and created through
// their class-object exports, plus the program's own MPEG audio decoder, audio renderer and video
// renderers. Three shapes exist: transport stream (FIFO -> demultiplexer -> decoders ->
// renderers), OTT and ATSC 3.0 (the OTT source's pins -> decoders -> renderers) and SDI (never
// complete: no SDI decoder filter exists).
//
// Every failure is reported through the last error text; Create throws ZqExc with it. A missing
// optional decoder library leaves its codecs unavailable and the other medium playing.
//
// Differences from the system this was designed for:
// - No seeking interface: the OTT position reads the reference clock's stream time instead.
// - Graph events reach the owner through a callback on the raising thread (where a window
//   message was posted); the owner reads them with GetEvent on its own thread.

#include "Quillonview/playback/DecodeFormats.h"
#include "Quillonview/playback/FilterInterfaces.h"
#include "Quillonview/playback/MediaSink.h"
#include "Quillonview/playback/VideoRenderers.h"
#include "filters/common/AvTimeStamp.h"
#include "filters/common/IZqFifoFilter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/FilterLibrary.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DecoderGraph {

class AudioRendererFilter;

class Mp2TsDecoderGraph final : public RendererContext {
public:
    // Where the graph reaches the rest of the program.
    struct Environment {
        // The application's input kind (0-3 transport streams, 4 OTT, 5 and 6 ATSC 3.0, 7 SMPTE
        // ST 2110, 8 DAB).
        std::function<std::int32_t()> inputKind = [] { return 0; };
        // Whether the program runs in a remote session (there is none on this system).
        std::function<bool()> remoteSession = [] { return false; };
        // Folder of the filter libraries; empty: the program's own folder.
        std::filesystem::path filterFolder;
        // The time-stamp callbacks handed to the filters; null: the process-wide manager's.
        AvTimeStampManagerCallbacks* callbacks = nullptr;
        // Told (on the raising thread) when a graph event is waiting.
        std::function<void()> eventReady;
        // The renderer kinds to try (the SDL renderer, the software renderer).
        std::vector<int> rendererKinds = {VideoRenderers::kSdlRenderer, VideoRenderers::kSoftwareRenderer};
    };

    // Indices of the availability flags.
    enum AudioAvailability { kAvailMpeg, kAvailAc3, kAvailEac3, kAvailAc4, kAvailAac, kAvailMpegH, kAvailWma };

    Mp2TsDecoderGraph();
    explicit Mp2TsDecoderGraph(Environment environment);
    ~Mp2TsDecoderGraph();
    Mp2TsDecoderGraph(const Mp2TsDecoderGraph&) = delete;
    Mp2TsDecoderGraph& operator=(const Mp2TsDecoderGraph&) = delete;

    // True; throws ZqExc with the last error text when the graph cannot be built.
    bool Create(WindowHandle window, RECT margins);
    // True when the graph runs the selection; false when it is not created, when nothing of the
    // selection could be connected to a renderer, or when it cannot run.
    bool Start(std::int32_t videoPid, std::int32_t videoType, VideoFormat videoFormat, std::int32_t audioPid,
               std::int32_t audioType, AudioFormat audioFormat);
    void Stop();
    void Teardown();
    HRESULT DetachAllRenderers();
    bool ConnectVideoRenderer();
    bool Restart(bool remote);
    void PushVideoSamples(std::vector<MediaSample>& samples);
    void PushAudioSamples(std::vector<MediaSample>& samples);
    bool SetVideoWindow(WindowHandle window, RECT margins);
    bool RepaintVideo(WindowHandle window);
    void SetBorderColor(std::uint32_t colour);
    VideoFormat GetVideoOutputFormat();
    // The AC-4 settings interface of the Dolby decoder (null when it has none).
    ComPtr<IDolbyDecAc4> GetAc4DecoderControl();
    bool AddPidMapping(IPin* pin, std::int32_t pid);
    bool RemoveAllPidMappings(IPin* pin);
    // Volume of the audio renderer in hundredths of a decibel (0 full, -10000 silence).
    bool SetVolume(long volume);

    // Reads one waiting graph event; false when there is none.
    bool GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2);
    FILTER_STATE State();
    // Stops and runs the graph as it is (after a renderer reconnection).
    void StopGraph();
    void RunGraph();

    // RendererContext
    CFilterGraph* FilterGraphManager() override { return m_graph.Get(); }
    void ReportError(std::u16string text) override;

    bool IsCreated() const { return m_created; }
    std::int32_t VideoType() const { return m_videoType; }
    std::int32_t AudioType() const { return m_audioType; }
    std::int32_t VideoPid() const { return m_videoPid; }
    std::int32_t AudioPid() const { return m_audioPid; }
    const VideoFormat& CurrentVideoFormat() const { return m_videoFormat; }
    void SetCurrentVideoFormat(const VideoFormat& format) { m_videoFormat = format; }
    const AudioFormat& CurrentAudioFormat() const { return m_audioFormat; }
    IBaseFilter* VideoDecoder() const { return m_videoDecoder.Get(); }
    IBaseFilter* MpegHDecoder() const { return m_mpegHDecoder.Get(); }
    IBaseFilter* AudioRenderer() const { return m_audioRenderer.Get(); }
    AudioRendererFilter* AudioRendererStatistics() const;
    IBaseFilter* Demux() const { return m_demux.Get(); }
    IBaseFilter* FifoFilter() const { return m_fifo.Get(); }
    IZqFifoFilter2* FifoControl() const { return m_fifoControl.Get(); }
    IPin* AudioPin() const { return m_audioPin.Get(); }
    IPin* VideoPin() const { return m_videoPin.Get(); }
    IMediaSink* Sink() const { return m_sink.get(); }
    const std::u16string& LastError() const { return m_lastError; }
    bool IsAudioAvailable(AudioAvailability which) const { return m_audioAvailable[which]; }
    // Availability of a video decode type (1, 2, 3, 5, 6, 7).
    bool IsVideoAvailable(std::int32_t videoType) const;
    int RendererPreference() const { return m_rendererPreference; }
    const std::vector<std::unique_ptr<VideoRenderers::VideoRenderer>>& Renderers() const { return m_renderers; }
    // The connected renderer, or null.
    VideoRenderers::VideoRenderer* CurrentRenderer() const;
    // The reference clock the graph runs on (null: none).
    IReferenceClock* ReferenceClock() const { return m_clock.Get(); }

    // Operations of the renderer list, exposed for the view and the tests.
    HRESULT CreateVideoRenderers();
    void SetRendererPreference(int mode);

private:
    bool LoadFilters();
    HRESULT LoadFilterFromFile(REFCLSID clsid, const char* fileName, FilterLibrary& library,
                               ComPtr<IBaseFilter>& filter);
    bool ConfigureVideoDecoder(bool remote);
    bool BuildGraph(std::int32_t audioType, std::int32_t videoType);
    bool BuildTsGraph(std::int32_t audioType, std::int32_t videoType);
    bool BuildOttGraph(std::int32_t audioType, std::int32_t videoType);
    bool BuildSdiGraph();
    bool ConnectAudioChain(std::int32_t audioType);
    bool ConnectOttAudioChain(std::int32_t audioType);
    // Adds the audio renderer behind a connected decoder; on failure both leave the graph again
    // (`report`: the failed connection is reported).
    bool ConnectToAudioRenderer(IBaseFilter* decoder, const char16_t* name, bool report);
    bool MakeAudioPin(std::int32_t audioType);
    bool MakeVideoPin(std::int32_t videoType);
    bool MakeDemuxPin(const CMediaType& type, const char16_t* name, ComPtr<IPin>& pin);
    HRESULT ConnectPins(IBaseFilter* a, std::u16string_view outName, IBaseFilter* b, std::u16string_view inName);
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name);
    void RemoveFilter(IBaseFilter* filter);
    void MakeTimeStamp(AvTimeStamp::TMediaType type, std::u16string name);
    AvTimeStampManagerCallbacks* Callbacks() const;
    void ResetSelection();
    std::filesystem::path FilterFolder() const;
    bool IsOttKind() const;
    // An audio or video renderer is connected in the graph.
    bool HasConnectedRenderer() const;

    Environment m_env;
    bool m_created = false;
    std::int32_t m_videoPid = -1;
    std::int32_t m_videoType = kVideoMpeg2;
    VideoFormat m_videoFormat;
    std::int32_t m_audioPid = -1;
    std::int32_t m_audioType = kAudioMpeg;
    AudioFormat m_audioFormat;
    std::array<bool, 7> m_audioAvailable{};
    std::array<bool, 6> m_videoAvailable{};

    // Libraries first: they outlive the filters created from them.
    FilterLibrary m_fifoLibrary, m_ottLibrary, m_demuxLibrary, m_audioDecLibrary, m_dolbyLibrary, m_mpegHLibrary,
        m_videoDecLibrary;
    ComPtr<CFilterGraph> m_graph;
    ComPtr<IBaseFilter> m_fifo, m_ott, m_demux, m_mpegAudioDecoder, m_audioDecoder, m_dolbyDecoder, m_mpegHDecoder,
        m_audioRenderer, m_videoDecoder;
    ComPtr<IZqFifoFilter2> m_fifoControl;
    ComPtr<IOttFilter> m_ottControl;
    ComPtr<IPin> m_audioPin, m_videoPin;
    ComPtr<IReferenceClock> m_clock;
    std::vector<std::unique_ptr<VideoRenderers::VideoRenderer>> m_renderers;
    WindowHandle m_window = 0;
    RECT m_margins{0, 0, 0, 0};
    WindowHandle m_initialWindow = 0;
    RECT m_initialMargins{0, 0, 0, 0};
    int m_rendererPreference = 3;
    int m_currentRenderer = -1;
    std::u16string m_lastError;
    std::unique_ptr<MediaSink> m_sink;
};

}  // namespace DecoderGraph
