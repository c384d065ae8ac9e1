/*
 * Loads the source, demultiplexer, decoder and renderer filters, wires them into one playback
 * graph and runs it for a chosen pair of streams. Create loads everything once and builds a
 * default graph; Start stops what runs, rebuilds the connections for the new types, maps the PIDs,
 * sets the clock and runs. BuildGraph picks the shape from the input kind and video type: FIFO
 * into demultiplexer, or an OTT source that feeds the decoders directly. The selection, the
 * formats and the index of the renderer in use are shared state that the builders read, so they
 * must be set before building. Teardown releases filters before unloading their libraries.
 */
#include "Quillonview/playback/Mp2TsDecoderGraph.h"

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/ZqExc.h"
#include "Quillonview/playback/AvTimeStampManager.h"
#include "Quillonview/playback/DecoderMediaTypes.h"
#include "Quillonview/playback/SystemFilters.h"
#include "filters/ZqDsDemux/Source/DemuxInterfaces.h"
#include "filters/common/IZqDsAvTimeStamp.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace DecoderGraph {

namespace {

constexpr const char16_t* kAudioOut = u"Audio Out";
constexpr const char16_t* kVideoOut = u"Video Out";
// Equals 48 * 1024 * 1024 = 50,331,648; Create gives the same size to the FIFO and to the OTT
// source.
constexpr std::int32_t kBufferSize = 0x3000000;

// Index in the video availability flags of a video decode type, -1 for types without one.
int VideoAvailabilityIndex(std::int32_t type)
{
    switch (type) {
    case kVideoMpeg2: return 0;
    case kVideoH264: return 1;
    case kVideoHevc: return 2;
    case kVideoAvs: return 3;
    case kVideoJpeg2000: return 4;
    case kVideoVc1: return 5;
    default: return -1;
    }
}

std::u16string PinName(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return {};
    // QueryPinInfo hands out a counted reference to the owning filter; without this release each
    // name lookup would keep the filter alive.
    if (info.pFilter)
        info.pFilter->Release();
    return std::u16string(info.achName);
}

// The first pin of `filter` in `direction` named `name` (empty: the first in that direction).
ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction, std::u16string_view name)
{
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())))
        return {};
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        // Next returns the pin with a reference already counted. Attach takes that one over, so
        // pins that do not match are released at the end of their turn.
        ComPtr<IPin> held = ComPtr<IPin>::Attach(pin);
        PIN_DIRECTION d;
        if (SUCCEEDED(held->QueryDirection(&d)) && d == direction && (name.empty() || PinName(held.Get()) == name))
            return held;
    }
    return {};
}


}  // namespace

Mp2TsDecoderGraph::Mp2TsDecoderGraph() : Mp2TsDecoderGraph(Environment()) {}

// The sink gets a raw pointer back to this graph and is owned by it, so the pointer stays valid
// for as long as the sink exists.
Mp2TsDecoderGraph::Mp2TsDecoderGraph(Environment environment)
    : m_env(std::move(environment)), m_sink(std::make_unique<MediaSink>(this))
{
}

Mp2TsDecoderGraph::~Mp2TsDecoderGraph()
{
    Teardown();
}

// Holds one message at a time, cut to 255 characters: a later report replaces an earlier one.
// Callers that report a step and then the whole chain therefore leave the chain's message behind.
void Mp2TsDecoderGraph::ReportError(std::u16string text)
{
    if (text.size() > 255)
        text.resize(255);
    m_lastError = std::move(text);
}

// Callbacks given in the environment win over those of the process-wide manager.
AvTimeStampManagerCallbacks* Mp2TsDecoderGraph::Callbacks() const
{
    return m_env.callbacks ? m_env.callbacks : AvTimeStampManager::Instance().Callbacks();
}

// Without a configured folder the filters are looked for beside the running program: a link to
// /opt/player/bin/app gives /opt/player/bin. If the link cannot be read, the error code form
// returns an empty path instead of throwing.
std::filesystem::path Mp2TsDecoderGraph::FilterFolder() const
{
    if (!m_env.filterFolder.empty())
        return m_env.filterFolder;
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// The kind is asked for anew at each call, so the answer can differ between two builds of the same
// graph.
bool Mp2TsDecoderGraph::IsOttKind() const
{
    const std::int32_t kind = m_env.inputKind();
    return kind >= 4 && kind <= 6;
}

// Types without an index, kVideoNone among them, count as not available.
bool Mp2TsDecoderGraph::IsVideoAvailable(std::int32_t videoType) const
{
    const int i = VideoAvailabilityIndex(videoType);
    return i >= 0 && m_videoAvailable[std::size_t(i)];
}

AudioRendererFilter* Mp2TsDecoderGraph::AudioRendererStatistics() const
{
    return dynamic_cast<AudioRendererFilter*>(m_audioRenderer.Get());
}

// The index is a position in the sorted renderer list, so sorting can change which renderer it
// names. BuildGraph and ConnectVideoRenderer set it to -1 before a renderer is chosen again.
VideoRenderers::VideoRenderer* Mp2TsDecoderGraph::CurrentRenderer() const
{
    if (m_currentRenderer < 0 || std::size_t(m_currentRenderer) >= m_renderers.size())
        return nullptr;
    return m_renderers[std::size_t(m_currentRenderer)].get();
}

// Clears the formats along with the PIDs and types. Start and Restart have to allow for this,
// since both call Stop, which ends up here.
void Mp2TsDecoderGraph::ResetSelection()
{
    m_videoPid = -1;
    m_audioPid = -1;
    m_videoType = kVideoNone;
    m_audioType = kAudioNone;
    m_audioFormat = AudioFormat();
    m_videoFormat = VideoFormat();
}

// ---- creation ----------------------------------------------------------------------------------

bool Mp2TsDecoderGraph::Create(WindowHandle window, RECT margins)
{
    // Throws with the last reported message, so Create reports failure by exception and never by
    // returning false. What was loaded up to then stays held until Teardown.
    auto fail = [this]() -> bool {
        m_created = false;
        throw ZqExc(0, m_lastError);
    };
    // These defaults are real input, not placeholders: the two demultiplexer pins and the first
    // graph below are made from them.
    m_audioPid = -1;
    m_audioType = kAudioMpeg;
    m_audioFormat = AudioFormat();
    m_videoPid = -1;
    m_videoType = kVideoMpeg2;
    m_videoFormat = VideoFormat();
    m_videoFormat.displayAspect = {4.0, 3.0};

    m_graph = ComPtr<CFilterGraph>(new CFilterGraph());
    // Set before the filters are loaded, so the callback is in place by the time the graph is
    // built.
    if (m_env.eventReady)
        m_graph->SetNotifyCallback(m_env.eventReady);
    // The renderers and the FIFO, OTT and demultiplexer filters come from here; every step below
    // relies on them.
    if (!LoadFilters())
        return fail();
    // Sorts the renderers that LoadFilters has just created: mode 0 for a remote session, 3
    // otherwise. Restart uses the same two values.
    SetRendererPreference(m_env.remoteSession() ? 0 : 3);

    HRESULT hr = m_fifo.As(&m_fifoControl);
    if (FAILED(hr)) {
        ReportError(std::u16string(TempString(u"Failed to configure the ZqFifoFilter (1) (0x%08X)", hr).view()));
        return fail();
    }
    if (FAILED(hr = m_fifoControl->SetFifoSize(kBufferSize))) {
        ReportError(std::u16string(TempString(u"Failed to configure the ZqFifoFilter (2) (0x%08X)", hr).view()));
        return fail();
    }
    if (FAILED(hr = m_fifoControl->SetPacketSync(true))) {
        ReportError(std::u16string(TempString(u"Failed to configure the ZqFifoFilter (3) (0x%08X)", hr).view()));
        return fail();
    }
    if (m_ott) {
        if (FAILED(hr = m_ott.As(&m_ottControl))) {
            ReportError(std::u16string(TempString(u"Failed to configure the ZqOttFilter (1) (0x%08X)", hr).view()));
            return fail();
        }
        if (FAILED(hr = m_ottControl->SetBufferSize(kBufferSize))) {
            ReportError(std::u16string(TempString(u"Failed to configure the ZqOttFilter (2) (0x%08X)", hr).view()));
            return fail();
        }
    }
    // Both pins are made once here and again whenever a transport stream chain is built;
    // MakeDemuxPin deletes the old pin of the same name first.
    if (!MakeAudioPin(m_audioType)) {
        ReportError(u"Failed to create audio pin");
        return fail();
    }
    if (!MakeVideoPin(m_videoType)) {
        ReportError(u"Failed to create video pin");
        return fail();
    }
    // A graph without an output window is built too, where the asked form refuses it with "No
    // output window set": its renderers then keep the pictures in their own buffers, which the
    // window-less decoding (the graph's tests, the picture checks) reads.
    m_window = m_initialWindow = window;
    m_margins = m_initialMargins = margins;
    // Only S_OK keeps a renderer; any other result, other success codes included, detaches and
    // erases it. The iterator moves on only when nothing was erased, because erase already returns
    // the next element. One usable renderer is enough to go on.
    for (auto it = m_renderers.begin(); it != m_renderers.end();) {
        if ((*it)->Prepare(*this, window, margins) != S_OK) {
            (*it)->Detach(*this);
            it = m_renderers.erase(it);
        } else {
            ++it;
        }
    }
    if (m_renderers.empty()) {
        if (m_lastError.empty())
            ReportError(u"Failed to load video renderer");
        return fail();
    }
    // The default graph holds video only when a video decoder is there: without one the
    // program still decodes sound.
    if (!BuildGraph(m_audioType, IsVideoAvailable(m_videoType) ? m_videoType : std::int32_t(kVideoNone)))
        return fail();
    // Set last: Start, Stop, the sample pushes and the PID mapping do nothing before this point,
    // while BuildGraph itself does not look at the flag.
    m_created = true;
    return true;
}

// Loads the library, asks it for the class factory and lets that create the filter. On success the
// filter runs code inside the library, so the library must stay loaded until the filter is
// released. Each failure leaves a message, unloads the library and returns a failing code.
HRESULT Mp2TsDecoderGraph::LoadFilterFromFile(REFCLSID clsid, const char* fileName, FilterLibrary& library,
                                              ComPtr<IBaseFilter>& filter)
{
    const std::filesystem::path folder = FilterFolder();
    const std::u16string path = WideText::FromUtf8((folder / fileName).string());
    HRESULT hr = library.LoadFromFolder(folder, fileName);
    if (FAILED(hr)) {
        if (hr == HRESULT_PROC_NOT_FOUND)
            ReportError(std::u16string(TempString(u"Failed to get DllGetClassObject address (%s)", path.c_str()).view()));
        else
            ReportError(std::u16string(TempString(u"Failed to load filter file (%s)", path.c_str()).view()));
        library.Unload();
        return E_FAIL;
    }
    ComPtr<IClassFactory> factory;
    hr = library.GetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
    if (!factory) {
        ReportError(std::u16string(TempString(u"Failed to get IClassFactory interface (%s)", path.c_str()).view()));
        library.Unload();
        // A call that reports success but yields no object is turned into E_FAIL, so callers can
        // rely on FAILED alone. The check after CreateInstance does the same.
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddress());
    // The factory's code lives in the library too, so it is released before any Unload below.
    factory.Reset();
    if (FAILED(hr) || !filter) {
        filter.Reset();
        ReportError(std::u16string(TempString(u"Failed to load filter object (%s)", path.c_str()).view()));
        library.Unload();
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

// FIFO, OTT source, demultiplexer and at least one video renderer are required: without them the
// result is false. Decoders and the audio renderer are optional; their absence only clears
// availability flags, which the builders consult later.
bool Mp2TsDecoderGraph::LoadFilters()
{
    if (FAILED(LoadFilterFromFile(kClsidFifoFilter, kFifoLibrary, m_fifoLibrary, m_fifo)))
        return false;
    if (FAILED(LoadFilterFromFile(kClsidOttFilter, kOttLibrary, m_ottLibrary, m_ott)))
        return false;
    if (FAILED(LoadFilterFromFile(kClsidDemux, kDemuxLibrary, m_demuxLibrary, m_demux)))
        return false;

    m_audioAvailable.fill(false);
    if (SUCCEEDED(CreateSystemFilter(kClsidMpegAudioCodec, &m_mpegAudioDecoder)))
        m_audioAvailable[kAvailMpeg] = true;
    else
        ReportError(std::u16string(TempString(u"Failed to load filter (%s)", u"MPA Decoder").view()));
    if (SUCCEEDED(LoadFilterFromFile(kClsidAudioDec, kAudioDecLibrary, m_audioDecLibrary, m_audioDecoder)))
        m_audioAvailable[kAvailAac] = true;
    // One filter decodes all three Dolby formats, so their flags are set together, and only after
    // it has accepted the decoder type with exactly S_OK. A filter that loads but refuses the type
    // stays unavailable.
    if (SUCCEEDED(LoadFilterFromFile(kClsidDolbyDec, kDolbyDecLibrary, m_dolbyLibrary, m_dolbyDecoder))) {
        ComPtr<IDolbyDec> dolby;
        if (SUCCEEDED(m_dolbyDecoder.As(&dolby)) && dolby->SetDecoderType(&kDolbyDecoderType) == S_OK)
            m_audioAvailable[kAvailAc3] = m_audioAvailable[kAvailEac3] = m_audioAvailable[kAvailAc4] = true;
    }
    if (SUCCEEDED(LoadFilterFromFile(kClsidMpegHDec, kMpegHDecLibrary, m_mpegHLibrary, m_mpegHDecoder)))
        m_audioAvailable[kAvailMpegH] = true;
    // Without a renderer no decoder is of use, so all audio flags are cleared. The chain builders
    // then take the path that leaves sound out and still succeeds, and video can play alone.
    if (FAILED(CreateSystemFilter(kClsidAudioRenderer, &m_audioRenderer))) {
        ReportError(std::u16string(TempString(u"Failed to load filter (%s)", u"Audio Renderer").view()));
        m_audioAvailable.fill(false);
    }

    m_videoAvailable.fill(false);
    if (SUCCEEDED(LoadFilterFromFile(kClsidVidDec, kVidDecLibrary, m_videoDecLibrary, m_videoDecoder))) {
        // Each filter that offers the time-stamp interface gets the same callbacks, so the records
        // are shared along the chain. Optional filters may be null here, and those without the
        // interface are passed over.
        for (IBaseFilter* f : {m_fifo.Get(), m_demux.Get(), m_ott.Get(), m_mpegAudioDecoder.Get(), m_audioDecoder.Get(),
                               m_dolbyDecoder.Get(), m_mpegHDecoder.Get(), m_audioRenderer.Get(), m_videoDecoder.Get()}) {
            if (!f)
                continue;
            IZqDsAvTimeStamp* ts = nullptr;
            if (SUCCEEDED(f->QueryInterface(IZqDsAvTimeStamp::kIid, reinterpret_cast<void**>(&ts))) && ts) {
                ts->SetTimeStampCallbacks(Callbacks());
                // QueryInterface added a reference to a plain pointer, which has to be given back
                // by hand.
                ts->Release();
            }
        }
        // One decoder serves all video types, so the flags are set as a block. If its
        // configuration fails they stay false, although the filter itself remains loaded.
        if (ConfigureVideoDecoder(false))
            m_videoAvailable.fill(true);
    } else {
        // Without a video decoder the filters still share the time-stamp manager, so the
        // demultiplexer's records are retired (no filter would otherwise hold the callbacks).
        for (IBaseFilter* f : {m_fifo.Get(), m_demux.Get(), m_ott.Get(), m_audioDecoder.Get(), m_dolbyDecoder.Get(),
                               m_mpegHDecoder.Get()}) {
            if (!f)
                continue;
            IZqDsAvTimeStamp* ts = nullptr;
            if (SUCCEEDED(f->QueryInterface(IZqDsAvTimeStamp::kIid, reinterpret_cast<void**>(&ts))) && ts) {
                ts->SetTimeStampCallbacks(Callbacks());
                ts->Release();
            }
        }
    }
    if (FAILED(CreateVideoRenderers())) {
        m_videoAvailable.fill(false);
        ReportError(u"Failed to load video renderer");
        return false;
    }
    return true;
}

// Stops at the first setting that fails. A missing decoder also gives false, which is why Restart
// checks for the decoder before calling.
bool Mp2TsDecoderGraph::ConfigureVideoDecoder(bool remote)
{
    ComPtr<IVidDecControl> control;
    if (!m_videoDecoder || FAILED(m_videoDecoder.As(&control)))
        return false;
    return SUCCEEDED(control->SetDeinterlaceMode(0)) && SUCCEEDED(control->SetVideoInfoOnly(false)) &&
           SUCCEEDED(control->SetRgbOutputOnly(remote));
}

HRESULT Mp2TsDecoderGraph::CreateVideoRenderers()
{
    m_renderers.clear();
    // The order of rendererKinds is the starting order. A kind that matches neither value leaves
    // the pointer null and is skipped, as is a renderer whose filter cannot be created.
    for (int kind : m_env.rendererKinds) {
        std::unique_ptr<VideoRenderers::VideoRenderer> r;
        if (kind == VideoRenderers::kSdlRenderer)
            r = std::make_unique<VideoRenderers::VideoRendererSdl>();
        else if (kind == VideoRenderers::kSoftwareRenderer)
            r = std::make_unique<VideoRenderers::VideoRendererSoftware>();
        if (r && r->CreateFilter(*this))
            m_renderers.push_back(std::move(r));
    }
    // Applies the stored mode to the new list, since the earlier sort does not carry over to
    // freshly made renderers.
    SetRendererPreference(m_rendererPreference);
    return m_renderers.empty() ? E_FAIL : S_OK;
}

// ConnectVideoRenderer tries renderers from the front, so this order decides which one is used.
// The sort is stable: renderers that rank equal under the mode keep their order from
// rendererKinds.
void Mp2TsDecoderGraph::SetRendererPreference(int mode)
{
    m_rendererPreference = mode;
    std::stable_sort(m_renderers.begin(), m_renderers.end(), [mode](const auto& a, const auto& b) {
        return VideoRenderers::RendererPreferenceLess(mode, *a, *b);
    });
}

// Leaves the renderer filters loaded and the chosen index as it was; a following
// ConnectVideoRenderer selects anew.
HRESULT Mp2TsDecoderGraph::DetachAllRenderers()
{
    if (!m_graph)
        return E_FAIL;
    for (auto& r : m_renderers)
        r->Detach(*this);
    return S_OK;
}

// ---- demultiplexer pins ------------------------------------------------------------------------

bool Mp2TsDecoderGraph::MakeDemuxPin(const CMediaType& type, const char16_t* name, ComPtr<IPin>& pin)
{
    ComPtr<IMpeg2Demultiplexer> demux;
    HRESULT hr = m_demux ? m_demux.As(&demux) : E_POINTER;
    if (FAILED(hr)) {
        ReportError(std::u16string(TempString(u"Failed to get IMpeg2Demultiplexer interface (0x%08X)", hr).view()));
        return false;
    }
    // The held reference goes before the demultiplexer is told to delete the pin. The result of
    // the deletion is not looked at, because on the first call there is no such pin yet.
    pin.Reset();
    demux->DeleteOutputPin(name);
    hr = demux->CreateOutputPin(&type, name, pin.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        ReportError(std::u16string(TempString(u"Failed to create pin (%s) (0x%08X)", name, hr).view()));
        return false;
    }
    return true;
}

// Uses the stored audio format, so that must be set before building. A type for which
// DemuxAudioType yields nothing returns false here without a message of its own.
bool Mp2TsDecoderGraph::MakeAudioPin(std::int32_t audioType)
{
    const auto type = DemuxAudioType(audioType, m_audioFormat);
    return type && MakeDemuxPin(*type, kAudioOut, m_audioPin);
}

bool Mp2TsDecoderGraph::MakeVideoPin(std::int32_t videoType)
{
    return MakeDemuxPin(DemuxVideoType(videoType, m_videoFormat), kVideoOut, m_videoPin);
}

// ---- building ----------------------------------------------------------------------------------

HRESULT Mp2TsDecoderGraph::AddFilter(IBaseFilter* filter, const char16_t* name)
{
    const HRESULT hr = filter ? m_graph->AddFilter(filter, name) : E_POINTER;
    if (FAILED(hr))
        ReportError(std::u16string(TempString(u"Failed to add %s to graph (0x%08X)", name, hr).view()));
    return hr;
}

void Mp2TsDecoderGraph::RemoveFilter(IBaseFilter* filter)
{
    if (filter && m_graph)
        m_graph->RemoveFilter(filter);
}

// An empty pin name takes the first pin in that direction. A null filter or a pin that is not
// found gives E_FAIL before the graph is asked to connect anything.
HRESULT Mp2TsDecoderGraph::ConnectPins(IBaseFilter* a, std::u16string_view outName, IBaseFilter* b,
                                       std::u16string_view inName)
{
    ComPtr<IPin> out = FindPin(a, PINDIR_OUTPUT, outName);
    ComPtr<IPin> in = FindPin(b, PINDIR_INPUT, inName);
    if (!out || !in)
        return E_FAIL;
    return m_graph->Connect(out.Get(), in.Get());
}

void Mp2TsDecoderGraph::MakeTimeStamp(AvTimeStamp::TMediaType type, std::u16string name)
{
    if (AvTimeStampPtr ts = CreateAvTimeStamp(Callbacks(), type))
        ts->note = std::move(name);
}

// Builds from a clean state: all loaded filters are taken out and all renderers detached,
// whichever shape was built last, so each builder can add what it needs. A false result can still
// leave part of the chain connected, and Start makes use of that.
bool Mp2TsDecoderGraph::BuildGraph(std::int32_t audioType, std::int32_t videoType)
{
    for (IBaseFilter* f : {m_fifo.Get(), m_ott.Get(), m_demux.Get(), m_mpegAudioDecoder.Get(), m_audioDecoder.Get(),
                           m_dolbyDecoder.Get(), m_mpegHDecoder.Get(), m_audioRenderer.Get(), m_videoDecoder.Get()})
        RemoveFilter(f);
    for (auto& r : m_renderers)
        r->Detach(*this);
    m_currentRenderer = -1;
    // The input kind is decided first, so for OTT input even kVideoSdi goes to the OTT builder.
    if (IsOttKind())
        return BuildOttGraph(audioType, videoType);
    if (videoType == kVideoSdi)
        return BuildSdiGraph();
    return BuildTsGraph(audioType, videoType);
}

bool Mp2TsDecoderGraph::BuildTsGraph(std::int32_t audioType, std::int32_t videoType)
{
    // Turned on at each build, because the SDI shape turns it off on the same FIFO filter.
    m_fifoControl->SetPacketSync(true);
    HRESULT hr;
    bool ok = SUCCEEDED(AddFilter(m_fifo.Get(), u"Morvik Fifo Filter")) && SUCCEEDED(AddFilter(m_demux.Get(), u"Demux"));
    if (ok && FAILED(hr = ConnectPins(m_fifo.Get(), u"", m_demux.Get(), u""))) {
        ReportError(std::u16string(
            TempString(u"Failed to connect %s to %s (0x%08X)", u"Morvik Fifo Filter", u"Demux", hr).view()));
        ok = false;
    }
    if (!ok) {
        ReportError(u"Failed to connect source and demux filters");
        return false;
    }
    // Returns true also when sound was left out for want of a decoder, so a missing audio filter
    // does not stop the video below.
    if (!ConnectAudioChain(audioType)) {
        ReportError(u"Failed to connect audio filters");
        return false;
    }
    // Sound alone is a complete graph; neither the video decoder nor a renderer is added.
    if (videoType == kVideoNone)
        return true;
    // Only types that have an availability flag are refused here. A type without one goes on, and
    // the connection below decides.
    if (VideoAvailabilityIndex(videoType) >= 0 && !IsVideoAvailable(videoType)) {
        ReportError(u"Failed to connect video filters");
        return false;
    }
    // The pin is made again for the asked type before connecting, because the type it offers comes
    // from the type and format given at its creation.
    ok = SUCCEEDED(AddFilter(m_videoDecoder.Get(), u"Video Decoder")) && MakeVideoPin(videoType);
    if (ok && FAILED(hr = ConnectPins(m_demux.Get(), kVideoOut, m_videoDecoder.Get(), u""))) {
        ReportError(std::u16string(
            TempString(u"Failed to connect %s to %s (0x%08X)", kVideoOut, u"Video Decoder", hr).view()));
        RemoveFilter(m_videoDecoder.Get());
        ok = false;
    }
    if (!ok || !ConnectVideoRenderer()) {
        ReportError(u"Failed to connect video filters");
        return false;
    }
    return true;
}

bool Mp2TsDecoderGraph::BuildOttGraph(std::int32_t audioType, std::int32_t videoType)
{
    if (!m_ott || !m_ottControl) {
        ReportError(std::u16string(TempString(u"Failed to add %s to graph (0x%08X)", u"Morvik Ott Fifo Filter",
                                              E_POINTER).view()));
        return false;
    }
    const CMediaType videoMediaType = DemuxVideoType(videoType, m_videoFormat, true);
    // The source's media types are set before its pins are connected, since there is no
    // demultiplexer pin here to carry them.
    m_ottControl->SetVideoMediaType(&videoMediaType);
    if (FAILED(AddFilter(m_ott.Get(), u"Morvik Ott Fifo Filter")))
        return false;
    if (videoType != kVideoNone) {
        if (FAILED(AddFilter(m_videoDecoder.Get(), u"Video Decoder"))) {
            ReportError(u"Failed to connect source and video decoder filters");
            return false;
        }
        const HRESULT hr = ConnectPins(m_ott.Get(), u"VideoOutput", m_videoDecoder.Get(), u"");
        if (FAILED(hr)) {
            ReportError(std::u16string(
                TempString(u"Failed to connect %s to %s (0x%08X)", u"VideoOutput", u"Video Decoder", hr).view()));
            RemoveFilter(m_videoDecoder.Get());
            ReportError(u"Failed to connect source and video decoder filters");
            return false;
        }
    }
    if (audioType != kAudioNone) {
        // MPEG-H is described here because ConnectOttAudioChain leaves its own type empty for it
        // and so does not set one.
        if (audioType == kAudioMpegH) {
            if (const auto t = OttAudioType(kAudioMpegH, m_audioFormat, false))
                m_ottControl->SetAudioMediaType(&*t);
        }
        if (!ConnectOttAudioChain(audioType)) {
            ReportError(u"Failed to connect audio decoder filters");
            return false;
        }
    }
    // The renderer comes last, after both decoders are in place; with sound only there is nothing
    // more to connect.
    return videoType != kVideoNone ? ConnectVideoRenderer() : true;
}

bool Mp2TsDecoderGraph::BuildSdiGraph()
{
    // No SDI decoder filter exists, so this shape always stops at adding it.
    m_fifoControl->SetPacketSync(false);
    if (FAILED(AddFilter(m_fifo.Get(), u"Morvik Fifo Filter")) || FAILED(AddFilter(nullptr, u"Morvik SDI Filter"))) {
        ReportError(u"Failed to connect source and SDI decoder filters");
        return false;
    }
    return false;
}

// Picks a decoder for the type, adds it, makes the demultiplexer pin, then connects pin, decoder
// and audio renderer. No audio, WMA and an unavailable decoder all return true with nothing added,
// so video goes on without sound. False means an unknown type or a step that failed, after the
// decoder has been removed again.
bool Mp2TsDecoderGraph::ConnectAudioChain(std::int32_t audioType)
{
    IBaseFilter* decoder = nullptr;
    const char16_t* name = nullptr;
    std::u16string record;
    // Stays the asked type even where another decoder steps in. For kAudioMpeg with the MPEG flag
    // off and the AAC flag on, the AAC decoder is added while the pin is still made for
    // kAudioMpeg.
    std::int32_t pinType = audioType;
    switch (audioType) {
    case kAudioNone:
        return true;
    case kAudioMpeg:
        if (m_audioAvailable[kAvailMpeg]) {
            decoder = m_mpegAudioDecoder.Get();
            name = u"MPA Decoder";
            record = u"DirectShow audio renderer: Mp2Audio";
            break;
        }
        [[fallthrough]];
    case kAudioAacAdts:
    case kAudioAacLatm:
        if (!m_audioAvailable[kAvailAac])
            return true;
        decoder = m_audioDecoder.Get();
        name = u"AAC Decoder";
        record = u"DirectShow audio renderer: AacAudio";
        break;
    case kAudioAc3:
    case kAudioEac3:
    case kAudioAc4:
        // One flag is enough for three types, since LoadFilters sets the AC-3, E-AC-3 and AC-4
        // flags together.
        if (!m_audioAvailable[kAvailAc3])
            return true;
        decoder = m_dolbyDecoder.Get();
        name = u"Dolby Decoder";
        record = u"DirectShow audio renderer: DolbyAudio";
        break;
    case kAudioWma:
        return true;
    case kAudioMpegH:
        if (!m_audioAvailable[kAvailMpegH])
            return true;
        decoder = m_mpegHDecoder.Get();
        name = u"Mpeg-H Decoder";
        record = u"DirectShow audio renderer: MPEG-H Audio";
        break;
    default:
        return false;
    }
    if (FAILED(AddFilter(decoder, name)))
        return false;
    if (!MakeAudioPin(pinType)) {
        RemoveFilter(decoder);
        return false;
    }
    HRESULT hr = ConnectPins(m_demux.Get(), kAudioOut, decoder, u"");
    if (FAILED(hr)) {
        ReportError(std::u16string(TempString(u"Failed to connect %s to %s (0x%08X)", kAudioOut, name, hr).view()));
        RemoveFilter(decoder);
        return false;
    }
    MakeTimeStamp(AvTimeStamp::MediaAudio, record);
    return ConnectToAudioRenderer(decoder, name, true);
}

// Follows the same choices as ConnectAudioChain, but the OTT source is told the media type
// directly instead of getting a new pin. With the MPEG decoder absent, kAudioMpeg falls through to
// the AAC decoder, and its type is then built with the flag set to true.
bool Mp2TsDecoderGraph::ConnectOttAudioChain(std::int32_t audioType)
{
    IBaseFilter* decoder = nullptr;
    const char16_t* name = nullptr;
    std::u16string record;
    std::optional<CMediaType> type;
    switch (audioType) {
    case kAudioNone:
        return true;
    case kAudioMpeg:
        if (m_audioAvailable[kAvailMpeg]) {
            decoder = m_mpegAudioDecoder.Get();
            name = u"MPA Decoder";
            record = u"DirectShow audio renderer: Mp2 Audio";
            type = OttAudioType(kAudioMpeg, m_audioFormat, false);
            break;
        }
        [[fallthrough]];
    case kAudioAacAdts:
    case kAudioAacLatm:
        if (!m_audioAvailable[kAvailAac])
            return true;
        decoder = m_audioDecoder.Get();
        name = u"AAC Decoder";
        record = u"DirectShow audio renderer: AacAudio";
        type = OttAudioType(audioType, m_audioFormat, true);
        break;
    case kAudioAc3:
    case kAudioEac3:
    case kAudioAc4:
        if (!m_audioAvailable[kAvailAc3])
            return true;
        decoder = m_dolbyDecoder.Get();
        name = u"Dolby Decoder";
        record = u"DirectShow audio renderer: Dolby Audio";
        type = OttAudioType(audioType, m_audioFormat, false);
        break;
    case kAudioWma:
        return true;
    case kAudioMpegH:
        if (!m_audioAvailable[kAvailMpegH])
            return true;
        decoder = m_mpegHDecoder.Get();
        name = u"Mpeg-H Decoder";
        record = u"DirectShow audio renderer: MPEG-H Audio";
        break;
    default:
        return false;
    }
    // Must precede the connection below. For MPEG-H the value is empty, and the type BuildOttGraph
    // has already set stays in force.
    if (type)
        m_ottControl->SetAudioMediaType(&*type);
    if (FAILED(AddFilter(decoder, name)))
        return false;
    HRESULT hr = ConnectPins(m_ott.Get(), u"AudioOutput", decoder, u"");
    if (FAILED(hr)) {
        RemoveFilter(decoder);
        return false;
    }
    MakeTimeStamp(AvTimeStamp::MediaAudio, record);
    return ConnectToAudioRenderer(decoder, name, false);
}

// Undoes its own work on failure: both the decoder and the renderer leave the graph, so no
// half-connected audio branch remains. `report` governs only the message about the connection;
// AddFilter reports its own failure in either case.
bool Mp2TsDecoderGraph::ConnectToAudioRenderer(IBaseFilter* decoder, const char16_t* name, bool report)
{
    if (FAILED(AddFilter(m_audioRenderer.Get(), u"Audio Renderer"))) {
        RemoveFilter(decoder);
        return false;
    }
    if (const HRESULT hr = ConnectPins(decoder, u"", m_audioRenderer.Get(), u""); FAILED(hr)) {
        if (report)
            ReportError(std::u16string(
                TempString(u"Failed to connect %s to %s (0x%08X)", name, u"Audio Renderer", hr).view()));
        RemoveFilter(decoder);
        RemoveFilter(m_audioRenderer.Get());
        return false;
    }
    return true;
}

// Announces the expected output format to the decoder, then tries the renderers in order of
// preference until one both connects and attaches. It is called on its own as well as from the
// builders, so the decoder must already be in the graph.
bool Mp2TsDecoderGraph::ConnectVideoRenderer()
{
    ComPtr<IVidDecControl> control;
    if (m_videoDecoder && SUCCEEDED(m_videoDecoder.As(&control))) {
        // Codes 1 and 2 are chroma format 1 at 8 and 10 bits, 3 and 4 are chroma format 2 at 8 and
        // 10 bits. Chroma format 2 with 10-bit luma and chroma gives 4; 8-bit luma with 10-bit
        // chroma matches nothing and stays 0. GetVideoOutputFormat maps the codes back, so the two
        // must be changed together.
        std::uint32_t code = 0;
        const auto& f = m_videoFormat;
        if (f.chromaFormat == 1 && f.lumaBitDepth == 8 && f.chromaBitDepth == 8)
            code = 1;
        else if (f.chromaFormat == 1 && f.lumaBitDepth == 10 && f.chromaBitDepth == 10)
            code = 2;
        else if (f.chromaFormat == 2 && f.lumaBitDepth == 8 && f.chromaBitDepth == 8)
            code = 3;
        else if (f.chromaFormat == 2 && f.lumaBitDepth == 10 && f.chromaBitDepth == 10)
            code = 4;
        const auto aspect = f.IntegerDisplayAspect();
        control->SetOutputFormat(code, f.width, f.height, aspect.first, aspect.second);
    }
    m_currentRenderer = -1;
    if (m_renderers.empty() || !m_renderers.front()->Filter())
        return false;
    for (std::size_t i = 0; i < m_renderers.size(); ++i) {
        auto& r = *m_renderers[i];
        const std::u16string name(r.Name());
        if (FAILED(m_graph->AddFilter(r.Filter(), name.c_str())))
            continue;
        // Attach needs a connected filter, so it runs second, and only S_OK counts.
        if (SUCCEEDED(ConnectPins(m_videoDecoder.Get(), u"", r.Filter(), r.InputPinName(0))) &&
            r.Attach(*this, m_window, m_margins) == S_OK) {
            m_currentRenderer = int(i);
            break;
        }
        // A renderer that failed is taken out before the next is tried; otherwise it would remain
        // in the graph beside the one finally chosen.
        RemoveFilter(r.Filter());
    }
    if (m_currentRenderer < 0)
        return false;
    MakeTimeStamp(AvTimeStamp::MediaVideo, u"DirectShow video renderer: " + std::u16string(CurrentRenderer()->Name()));
    return true;
}

// ---- running -----------------------------------------------------------------------------------

bool Mp2TsDecoderGraph::Start(std::int32_t videoPid, std::int32_t videoType, VideoFormat videoFormat,
                              std::int32_t audioPid, std::int32_t audioType, AudioFormat audioFormat)
{
    if (!m_created)
        return false;
    // Must come before the formats are stored, because Stop resets them together with the rest of
    // the selection.
    Stop();
    m_audioFormat = std::move(audioFormat);
    m_videoFormat = std::move(videoFormat);
    // Whatever was connected is used; but a graph with nothing to render cannot play.
    if (!BuildGraph(audioType, videoType) && !HasConnectedRenderer()) {
        if (m_lastError.empty())
            ReportError(u"Failed to connect audio filters");
        return false;
    }
    if (m_created) {
        // The pins may still carry the PIDs of the previous selection, so these are cleared first.
        // A PID of -1 means no such stream and leaves its pin unmapped.
        RemoveAllPidMappings(m_audioPin.Get());
        RemoveAllPidMappings(m_videoPin.Get());
        if (videoPid != -1)
            AddPidMapping(m_videoPin.Get(), videoPid);
        if (audioPid != -1)
            AddPidMapping(m_audioPin.Get(), audioPid);
    }
    const std::int32_t kind = m_env.inputKind();
    m_clock.Reset();
    // Kinds 4 to 6 take the clock from the OTT source, kinds 0 to 3 from the demultiplexer. For
    // another kind, say 7, neither branch runs: the clock stays null and the message shows the
    // initial value as 0x00000001.
    HRESULT hr = 1;
    if (kind >= 4 && kind <= 6 && m_ott)
        hr = m_ott.As(&m_clock);
    else if (kind >= 0 && kind <= 3)
        hr = m_demux.As(&m_clock);
    if (!m_clock) {
        ReportError(std::u16string(TempString(u"Set reference clock failed (2) (0x%08X)", hr).view()));
        return false;
    }
    if (FAILED(hr = m_graph->SetSyncSource(m_clock.Get()))) {
        ReportError(std::u16string(TempString(u"Set reference clock failed (3) (0x%08X)", hr).view()));
        return false;
    }
    if (VideoRenderers::VideoRenderer* r = CurrentRenderer()) {
        const RECT target = ShrinkByMargins(VideoRenderers::ClientRectOf(m_window), m_margins);
        r->SetVideoPosition(target.left, target.top, target.right - target.left, target.bottom - target.top);
    }
    hr = m_graph->Run();
    // S_FALSE means the change to running is still under way. Up to five waits of 100 ms give it
    // about half a second; running out of them is not treated as a failure.
    if (hr == S_FALSE) {
        FILTER_STATE state = State_Stopped;
        for (int i = 0; i < 5; ++i)
            if (m_graph->GetState(100, &state) == S_OK && state == State_Running)
                break;
    }
    // Recorded only at the end, so after an early return the PIDs and types still have the empty
    // values left by Stop.
    m_videoPid = videoPid;
    m_videoType = videoType;
    m_audioPid = audioPid;
    m_audioType = audioType;
    return true;
}

// Lets Start accept a build that failed in part. A chosen video renderer is enough; for sound,
// being in the graph does not suffice, and the renderer's input pin must really be connected to
// another pin.
bool Mp2TsDecoderGraph::HasConnectedRenderer() const
{
    if (CurrentRenderer())
        return true;
    if (!m_audioRenderer || !m_graph)
        return false;
    for (IBaseFilter* f : m_graph->FiltersDownstreamFirst())
        if (f == m_audioRenderer.Get()) {
            ComPtr<IPin> in = FindPin(f, PINDIR_INPUT, u"");
            ComPtr<IPin> other;
            return in && SUCCEEDED(in->ConnectedTo(other.ReleaseAndGetAddressOf())) && other;
        }
    return false;
}

void Mp2TsDecoderGraph::Stop()
{
    if (!m_created)
        return;
    FILTER_STATE state = State_Running;
    // Stop is skipped only when the graph confirms within the wait that it has stopped; a state
    // that cannot be read counts as still running.
    if (m_graph->GetState(100, &state) != S_OK || state != State_Stopped)
        m_graph->Stop();
    ResetSelection();
    // The OTT source is flushed after the graph has been asked to stop, so units queued for the
    // old streams are not played after the next start.
    if (IsOttKind() && m_ottControl)
        m_ottControl->Flush();
    for (auto& r : m_renderers)
        r->Detach(*this);
}

bool Mp2TsDecoderGraph::Restart(bool remote)
{
    if (!m_created)
        return false;
    // Copies are taken first because Stop clears all of these members; without them there would be
    // nothing to start again.
    const std::int32_t videoPid = m_videoPid, videoType = m_videoType, audioPid = m_audioPid, audioType = m_audioType;
    VideoFormat videoFormat = m_videoFormat;
    AudioFormat audioFormat = m_audioFormat;
    Stop();
    // Changed between Stop and Start, so the new order and decoder settings apply when Start
    // chooses and connects a renderer.
    SetRendererPreference(remote ? 0 : 3);
    if (m_videoDecoder && !ConfigureVideoDecoder(remote))
        return false;
    // With neither stream selected nothing was playing, so the new settings alone count as
    // success.
    if (videoPid != -1 || audioPid != -1)
        return Start(videoPid, videoType, std::move(videoFormat), audioPid, audioType, std::move(audioFormat));
    return true;
}

// The samples are moved into a local vector whose address goes to the source filter. The caller's
// vector is empty afterwards on either path, also when there is no graph to take the units.
void Mp2TsDecoderGraph::PushVideoSamples(std::vector<MediaSample>& samples)
{
    if (m_created && m_ottControl) {
        std::vector<MediaSample> local = std::move(samples);
        m_ottControl->PushVideoUnits(&local);
    }
    samples.clear();
}

void Mp2TsDecoderGraph::PushAudioSamples(std::vector<MediaSample>& samples)
{
    if (m_created && m_ottControl) {
        std::vector<MediaSample> local = std::move(samples);
        m_ottControl->PushAudioUnits(&local);
    }
    samples.clear();
}

// The initial window and margins are stored even without a renderer. The pair that
// ConnectVideoRenderer and Start use changes only once the current renderer has accepted the
// window. A success code other than S_OK still applies the change but returns false.
bool Mp2TsDecoderGraph::SetVideoWindow(WindowHandle window, RECT margins)
{
    m_initialWindow = window;
    m_initialMargins = margins;
    VideoRenderers::VideoRenderer* r = CurrentRenderer();
    if (!r)
        return false;
    const HRESULT hr = r->SetVideoClippingWindow(window);
    if (FAILED(hr))
        return false;
    m_window = window;
    m_margins = margins;
    const RECT target = ShrinkByMargins(VideoRenderers::ClientRectOf(window), margins);
    r->SetVideoPosition(0, 0, target.right, target.bottom);
    return hr == S_OK;
}

// False means the graph is not confirmed as running. When it is, the result is true even if there
// is no current renderer to repaint.
bool Mp2TsDecoderGraph::RepaintVideo(WindowHandle window)
{
    if (!m_created)
        return false;
    FILTER_STATE state = State_Stopped;
    if (m_graph->GetState(100, &state) != S_OK || state != State_Running)
        return false;
    if (VideoRenderers::VideoRenderer* r = CurrentRenderer())
        r->RepaintVideo(window);
    return true;
}

void Mp2TsDecoderGraph::SetBorderColor(std::uint32_t colour)
{
    if (!m_created)
        return;
    for (auto& r : m_renderers)
        r->SetBorderColor(colour);
    if (VideoRenderers::VideoRenderer* r = CurrentRenderer())
        r->SetBorderColor(colour);
}

// Asks the decoder what it delivers now, unlike m_videoFormat, which holds what was asked for or
// set. Without a decoder, or if the query fails, a default format is returned.
VideoFormat Mp2TsDecoderGraph::GetVideoOutputFormat()
{
    ComPtr<IVidDecControl> control;
    if (!m_videoDecoder || FAILED(m_videoDecoder.As(&control)))
        return VideoFormat();
    std::uint32_t code = 0, width = 0, height = 0, ax = 1, ay = 1;
    if (FAILED(control->GetOutputFormat(&code, &width, &height, &ax, &ay)))
        return VideoFormat();
    VideoFormat f;
    f.width = std::int32_t(width);
    f.height = std::int32_t(height);
    f.displayAspect = {double(ax), double(ay)};
    // Code 3, for example, gives 8 bits for luma and chroma and chroma format 2. Code 5 sets the
    // depths only, and an unlisted code leaves both depth and chroma format at their defaults.
    if (code == 1 || code == 3 || code == 5)
        f.lumaBitDepth = f.chromaBitDepth = 8;
    else if (code == 2 || code == 4)
        f.lumaBitDepth = f.chromaBitDepth = 10;
    if (code == 1 || code == 2)
        f.chromaFormat = 1;
    else if (code == 3 || code == 4)
        f.chromaFormat = 2;
    return f;
}

// The pointer is empty when the Dolby decoder is not loaded or does not offer the interface, so it
// has to be checked before use.
ComPtr<IDolbyDecAc4> Mp2TsDecoderGraph::GetAc4DecoderControl()
{
    ComPtr<IDolbyDecAc4> ac4;
    if (m_dolbyDecoder)
        m_dolbyDecoder.As(&ac4);
    return ac4;
}

bool Mp2TsDecoderGraph::AddPidMapping(IPin* pin, std::int32_t pid)
{
    if (!m_created || !pin)
        return false;
    ComPtr<IMPEG2PIDMap> map;
    HRESULT hr = ComPtr<IPin>(pin).As(&map);
    if (FAILED(hr)) {
        ReportError(std::u16string(TempString(u"AddPidMapping: Failed to get IMPEG2PIDMap interface (0x%08X)", hr).view()));
        return false;
    }
    const ULONG pids[] = {ULONG(pid)};
    if (FAILED(hr = map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM))) {
        ReportError(std::u16string(TempString(u"AddPidMapping: Failed to map PID (%d) (0x%08X)", pid, hr).view()));
        return false;
    }
    return true;
}

// A null pin has nothing mapped and counts as success. Start calls this on both pins before it
// maps new PIDs.
bool Mp2TsDecoderGraph::RemoveAllPidMappings(IPin* pin)
{
    if (!m_created)
        return false;
    if (!pin)
        return true;
    ComPtr<IMPEG2PIDMap> map;
    HRESULT hr = ComPtr<IPin>(pin).As(&map);
    if (FAILED(hr)) {
        ReportError(std::u16string(
            TempString(u"RemoveAllPidMappings: Failed to get IMPEG2PIDMap interface (0x%08X)", hr).view()));
        return false;
    }
    ComPtr<IEnumPIDMap> maps;
    if (FAILED(hr = map->EnumPIDMap(maps.ReleaseAndGetAddressOf()))) {
        ReportError(std::u16string(
            TempString(u"RemoveAllPidMappings: Failed to get IEnumPIDMap interface (0x%08X)", hr).view()));
        return false;
    }
    PID_MAP entry{};
    ULONG got = 0;
    std::vector<ULONG> pids;
    // The PIDs are collected first and unmapped afterwards, so the mapping does not change while
    // it is being enumerated.
    while (maps->Next(1, &entry, &got) == S_OK && got == 1)
        pids.push_back(entry.ulPID);
    for (ULONG pid : pids)
        map->UnmapPID(1, &pid);
    return true;
}

// Needs a finished Create and a renderer of the program's own class; otherwise the cast yields
// null and the result is false.
bool Mp2TsDecoderGraph::SetVolume(long volume)
{
    AudioRendererFilter* renderer = AudioRendererStatistics();
    if (!m_created || !renderer)
        return false;
    renderer->SetVolume(volume);
    return true;
}

// The wait time of 0 makes this return at once when no event is queued, which is what lets the
// loop in HandleGraphEvents end.
bool Mp2TsDecoderGraph::GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2)
{
    return m_graph && m_graph->GetEvent(code, param1, param2, 0) == S_OK;
}

// Waits at most 1 ms, so during a change the value can be a passing one. Without a graph the
// answer is State_Stopped.
FILTER_STATE Mp2TsDecoderGraph::State()
{
    FILTER_STATE state = State_Stopped;
    if (m_graph)
        m_graph->GetState(1, &state);
    return state;
}

// Stops only the running of the graph. In contrast to Stop, the selection, the formats and the
// renderer connections stay, so RunGraph can continue with them.
void Mp2TsDecoderGraph::StopGraph()
{
    if (m_graph)
        m_graph->Stop();
}

void Mp2TsDecoderGraph::RunGraph()
{
    if (m_graph)
        m_graph->Run();
}

// ---- teardown ----------------------------------------------------------------------------------

void Mp2TsDecoderGraph::Teardown()
{
    // The destructor calls this, and an exception leaving a destructor would end the program, so
    // whatever is thrown is swallowed here.
    try {
        if (m_graph) {
            Stop();
            // Stop returns at once while m_created is false, so after a Create that failed halfway
            // this direct call is what stops the graph.
            m_graph->Stop();
            m_graph->SetSyncSource(nullptr);
        }
        for (auto& r : m_renderers)
            r->Detach(*this);
        if (m_graph) {
            // A filter that refuses removal because it is not stopped is stopped itself before its
            // references are dropped below.
            for (IBaseFilter* f : m_graph->FiltersDownstreamFirst())
                if (m_graph->RemoveFilter(f) == VFW_E_NOT_STOPPED)
                    f->Stop();
        }
        m_renderers.clear();
        // Clock, pins and control interfaces are references into the filters, so they are released
        // before the filters themselves.
        m_clock.Reset();
        m_audioPin.Reset();
        m_videoPin.Reset();
        m_fifoControl.Reset();
        m_ottControl.Reset();
        for (auto* f : {&m_audioRenderer, &m_mpegAudioDecoder, &m_audioDecoder, &m_dolbyDecoder, &m_mpegHDecoder,
                        &m_videoDecoder, &m_demux, &m_fifo, &m_ott})
            f->Reset();
        m_graph.Reset();
        // Unloading comes last: releasing a filter still runs code from its library, and doing so
        // after the unload would jump into memory no longer mapped.
        for (auto* l : {&m_audioDecLibrary, &m_dolbyLibrary, &m_mpegHLibrary, &m_demuxLibrary, &m_fifoLibrary,
                        &m_videoDecLibrary, &m_ottLibrary})
            l->Unload();
    } catch (...) {
    }
    m_created = false;
    m_currentRenderer = -1;
}

}  // namespace DecoderGraph
