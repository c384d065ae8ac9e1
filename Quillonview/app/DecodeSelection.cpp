/*
 * Holds the decodable services of the input and the one being decoded, and keeps ribbon, menus and
 * views in step through the hooks. The rebuild methods note the current streams, make a new
 * service map and pass it to TakeRebuiltServices, which swaps it in and tells whether decoding has
 * to follow. Menu, zap and ribbon choices end in StartDecoding, which also stops when the id leads
 * to no service. KeepPendingDecoding and StartPendingDecoding carry a choice over an interruption,
 * until the service and its streams are offered again.
 */
#include "Quillonview/app/DecodeSelection.h"

#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/Smpte2110ViewLogic.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

// Stands in when no service is chosen, so callers need no null check. Its program number of -1 is
// what StartDecoding takes as a stop, its PIDs of -1 mean no stream, and selecting on it does
// nothing.
class DecodeSelection::EmptyService final : public IDecService {
public:
    std::u16string GetDisplayName() const override { return {}; }
    std::u16string GetName() const override { return {}; }
    std::int32_t GetProgramNumber() const override { return -1; }
    std::u16string GetVideoStreamName(int) const override { return {}; }
    std::int32_t GetVideoPid() const override { return -1; }
    std::int32_t GetVideoCodec() const override { return 0; }
    DecVideoFormat GetVideoFormat() const override { return {}; }
    std::size_t SelectVideo(std::int32_t, bool) override { return 0; }
    bool IsVideoDecodable(std::u16string&) const override { return false; }
    std::u16string GetAudioStreamName(int) const override { return {}; }
    std::int32_t GetAudioPid() const override { return -1; }
    std::int32_t GetAudioCodec() const override { return 0; }
    DecAudioFormat GetAudioFormat() const override { return {}; }
    std::size_t SelectAudio(std::int32_t, bool) override { return 0; }
    std::u16string GetTeletextStreamName(int) const override { return {}; }
    std::int32_t GetTeletextPid() const override { return -1; }
    std::size_t SelectTeletext(std::int32_t, bool) override { return 0; }
    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override { return {}; }
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override { return {}; }
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return {}; }
};

DecodeSelection::DecodeSelection(Hooks hooks) : m_hooks(std::move(hooks)), m_empty(std::make_unique<EmptyService>()) {}

// Looks for the OTT service first, then for the id in the map, and falls back to the empty
// service. A service from the map is destroyed when SetServices replaces the map, so copy what is
// needed before a rebuild.
IDecService* DecodeSelection::GetDecodeService()
{
    // The OTT input has one service, the document's, filed under id 0.
    if (m_hooks.inputKind() == 4 && m_decodeServiceId == 0)
        if (IDecService* ott = m_hooks.ottService())
            return ott;
    const auto it = m_decodeServices.find(m_decodeServiceId);
    if (it != m_decodeServices.end())
        return it->second.get();
    // The empty service holds no selection of its own, so handing out the same one is safe.
    return m_empty.get();
}

// The record borrows: it points to the member map and to a service inside it. Build it after the
// state has changed, since decoding flag and service are read now, and do not use its service
// after the next SetServices.
RibbonCmdParamDecode DecodeSelection::MakeDecodeRecord(int32_t value)
{
    RibbonCmdParamDecode r(value);
    r.decoding = m_decoding;
    r.fullScreen = fullScreen;
    r.monitor = fullScreenMonitor;
    r.monitors = monitors;
    r.services = &m_decodeServices;
    r.service = GetDecodeService();
    r.inputKind = m_hooks.inputKind();
    return r;
}

// Starts, restarts or stops. An id without a service, such as -1, resolves to the empty service
// and so takes the stop branch. Both branches then tell the ribbon and refresh the views.
void DecodeSelection::StartDecoding(int32_t serviceId)
{
    m_decodeServiceId = serviceId;
    IDecService* service = GetDecodeService();
    if (service->GetProgramNumber() < 0) {
        m_decoding = 0;
        m_decodeServiceId = -1;
        service->SelectVideo(-1, false);
        service->SelectAudio(-1, false);
    } else {
        // The service's own current PIDs are handed back to it, so a stream chosen just before
        // this call, as in OnStreamSelected, is the one decoded.
        service->SelectVideo(service->GetVideoPid(), true);
        service->SelectAudio(service->GetAudioPid(), true);
        m_decoding = 1;
        m_hooks.showTvTab();
    }
    RibbonCmdParamDecode record = MakeDecodeRecord();
    m_hooks.sendToRibbon(DecodingIds::kStartStop, record);
    uint32_t mask = kHintDecode;
    const int32_t codec = service->GetAudioCodec();
    const bool ac4 = codec == 4;
    const bool mpegH = codec == 8;
    // The two hints differ: AC-4 is added on each start with AC-4 audio, as its panel is filled
    // anew, MPEG-H only when its state flips. Going from codec 8 to 4 sets both; from 8 to another
    // service with 8 sets neither.
    m_ribbonAc4 = ac4;
    if (ac4) {
        RibbonCmdParamAc4 a(1);
        a.settings = m_ac4;
        m_hooks.describeAudioPid(service->GetAudioPid(), a);
        m_hooks.sendToRibbon(DecodingIds::kAc4Fill, a);
        mask |= kHintAc4;
    }
    if (mpegH != m_ribbonMpegH) {
        m_ribbonMpegH = mpegH;
        mask |= kHintMpegH;
    }
    m_hooks.setRibbonAudioFlags(ac4, mpegH);
    m_hooks.refresh(mask);
}

// Steps through the services in the order of their ids and wraps around: with 1, 5 and 9, next
// from 9 gives 1 and previous from 1 gives 9. An id no longer in the map leads to the first or the
// last service.
void DecodeSelection::Zap(bool next)
{
    if (m_decoding == 0) {
        m_hooks.beep();
        return;
    }
    if (m_decodeServices.size() < 2)
        return;
    auto it = m_decodeServices.find(m_decodeServiceId);
    if (next) {
        // The end test comes first because an end iterator must not be incremented.
        if (it == m_decodeServices.end() || ++it == m_decodeServices.end())
            it = m_decodeServices.begin();
    } else {
        if (it == m_decodeServices.end() || it == m_decodeServices.begin())
            it = std::prev(m_decodeServices.end());
        else
            --it;
    }
    StartDecoding(it->first);
}

// Starting takes the service with the lowest id, since the map is sorted by it.
void DecodeSelection::StartStop()
{
    if (m_decoding)
        StartDecoding(-1);
    else if (!m_decodeServices.empty())
        StartDecoding(m_decodeServices.begin()->first);
}

void DecodeSelection::OnProgramSelected(int32_t programId)
{
    StartDecoding(programId);
}

void DecodeSelection::OnStreamSelected(bool video, int32_t id)
{
    if (!m_decoding)
        return;
    IDecService* service = GetDecodeService();
    const int32_t current = video ? service->GetVideoPid() : service->GetAudioPid();
    // Choosing the stream already in use must not restart the decoding.
    if (id == current)
        return;
    if (video)
        service->SelectVideo(id, false);
    else
        service->SelectAudio(id, false);
    StartDecoding(m_decodeServiceId);
}

// The channel, 0 for off or 1 to 4, is kept even while nothing is decoded and so applies to the
// next start; only the refresh depends on decoding.
void DecodeSelection::SetClosedCaption(int32_t channel)
{
    m_ccChannel = channel;
    if (m_decoding)
        m_hooks.refresh(kHintCaptions);
}

void DecodeSelection::SetAc4Settings(const Ac4Settings& settings)
{
    m_ac4 = settings;
    m_hooks.refresh(kHintAc4);
}

// Builds a text of what the decode panel shows, for SetServices to compare. Writing | for 0x1F and
// / for 0x1E, input kind 0 with one service 7 named "News" and nothing chosen gives
// 0|7|7|News|/-1|-1|-1|//. Whatever else the panel is to show must be added here, or its change
// will not cause a refill.
std::u16string DecodeSelection::PanelContent()
{
    // Fields end in 0x1F, lists in 0x1E; no name holds either.
    std::u16string text;
    auto number = [&text](int64_t v) {
        const std::string s = std::to_string(v);
        text.append(s.begin(), s.end());
        text += u'\x1F';
    };
    auto field = [&text](const std::u16string& s) {
        text += s;
        text += u'\x1F';
    };
    const int32_t kind = m_hooks.inputKind();
    number(kind);
    for (const auto& [id, service] : m_decodeServices) {
        number(id);
        number(service->GetProgramNumber());
        field(service->GetDisplayName());
    }
    text += u'\x1E';
    const IDecService* chosen = GetDecodeService();
    number(chosen->GetProgramNumber());
    number(chosen->GetVideoPid());
    number(chosen->GetAudioPid());
    auto streams = [&](const std::vector<std::unique_ptr<IDecStream>>& list) {
        for (const auto& stream : list) {
            number(stream->GetPid());
            field(stream->GetDisplayName(kind));
        }
        text += u'\x1E';
    };
    streams(chosen->GetVideoStreams());
    streams(chosen->GetAudioStreams());
    return text;
}

// Replaces the map in any case, which destroys the old service objects, but refills the ribbon
// only when the panel's text differs. This keeps frequent rebuilds from resetting the ribbon's
// boxes.
void DecodeSelection::SetServices(std::map<int32_t, std::unique_ptr<IDecService>> services)
{
    m_decodeServices = std::move(services);
    std::u16string content = PanelContent();
    // The text holds at least the input kind and is never empty, so an empty m_panelContent means
    // that no refill was sent yet.
    if (!m_panelContent.empty() && content == m_panelContent)
        return;
    m_panelContent = std::move(content);
    RibbonCmdParamDecode record = MakeDecodeRecord();
    m_hooks.sendToRibbon(DecodingIds::kRefill, record);
    if (refillEcho)
        refillEcho(m_decodeServices.size());
}

// Makes a service for each database entry that has video or audio, and carries the current streams
// over to the one being decoded. True means that decoding was resumed from a kept request, or that
// the caller has to follow a change.
bool DecodeSelection::RebuildTsDecodeServices(TsInfoDatabase& services, int32_t standard, const PidDatabase* pids,
                                              std::recursive_mutex* mutex, const DecDisplayOptions& options)
{
    // The PIDs are copied now because the selected service goes away with the old map.
    IDecService* selected = GetDecodeService();
    const int32_t video = selected->GetVideoPid();
    const int32_t audio = selected->GetAudioPid();
    std::map<int32_t, std::unique_ptr<IDecService>> rebuilt;
    bool selectedChanged = false;
    {
        // Without a mutex this lock stays empty and the loop runs unlocked.
        std::unique_lock<std::recursive_mutex> lock;
        if (mutex)
            lock = std::unique_lock<std::recursive_mutex>(*mutex);
        for (TsInfoDatabase::Iterator it(services); it.IsValid(); ++it) {
            auto service = std::make_unique<DecService>(*it, standard, pids, mutex, options);
            // A service with teletext alone is left out as well, so it appears in no menu, the
            // teletext menu included.
            if (service->GetVideoStreams().empty() && service->GetAudioStreams().empty())
                continue;
            if (service->GetProgramNumber() == m_decodeServiceId) {
                service->SelectVideo(video, true);
                service->SelectAudio(audio, true);
                selectedChanged = it->changed;
            }
            const int32_t id = service->GetProgramNumber();
            // With two entries of the same program number the first one stays; emplace does not
            // overwrite.
            rebuilt.emplace(id, std::move(service));
        }
    }
    // This must come before StartPendingDecoding, which looks for the kept service in the new map.
    const bool follow = TakeRebuiltServices(std::move(rebuilt), selectedChanged);
    // The services' mutex is released: starting may refresh the views, which read the analysis.
    return StartPendingDecoding() || follow;
}

// Remembers service and streams and then stops. If nothing is being decoded, an earlier request is
// cleared instead, so a second call right after the first one drops it.
void DecodeSelection::KeepPendingDecoding()
{
    if (m_decoding == 0) {
        ClearPendingDecoding();
        return;
    }
    IDecService* service = GetDecodeService();
    // The ids are saved before the stop, because StartDecoding(-1) resets m_decodeServiceId.
    m_pendingServiceId = m_decodeServiceId;
    m_pendingAudioId = service->GetAudioPid();
    m_pendingVideoId = service->GetVideoPid();
    StartDecoding(-1);
}

void DecodeSelection::ClearPendingDecoding()
{
    m_pendingServiceId = -1;
    m_pendingAudioId = -1;
    m_pendingVideoId = -1;
}

// Tries to resume the kept request and returns true only if decoding runs afterwards. As long as
// something is still awaited it returns false and keeps the request, so it can be called after
// each rebuild.
bool DecodeSelection::StartPendingDecoding()
{
    const int32_t state = m_hooks.inputRetryState();
    if (state == 2 || state == 3 || state == 4 || m_pendingServiceId < 0)
        return false;
    // A request with neither video nor audio has nothing to resume and is dropped, not kept
    // waiting.
    if (m_pendingVideoId < 0 && m_pendingAudioId < 0) {
        m_pendingServiceId = -1;
        return false;
    }
    const auto it = m_decodeServices.find(m_pendingServiceId);
    if (it == m_decodeServices.end())
        return false;
    IDecService& service = *it->second;
    // A kept PID of -1 is not looked for. With video 100 and audio 101 kept, a table that so far
    // lists only 100 means waiting; with video 100 and audio -1 it is enough.
    auto offers = [](const std::vector<std::unique_ptr<IDecStream>>& streams, int32_t id) {
        for (const auto& stream : streams)
            if (stream->GetPid() == id)
                return true;
        return false;
    };
    // The stream tables may come in pieces: until the kept streams are offered the request waits.
    if ((m_pendingVideoId >= 0 && !offers(service.GetVideoStreams(), m_pendingVideoId)) ||
        (m_pendingAudioId >= 0 && !offers(service.GetAudioStreams(), m_pendingAudioId)))
        return false;
    // The request is cleared before the start, so a call that comes back here from one of
    // StartDecoding's hooks finds nothing to start again.
    const int32_t id = m_pendingServiceId;
    m_pendingServiceId = -1;
    // Asked: start decoding the service, then choose the kept audio and video. The start
    // refreshes the views and tells the ribbon at once, so the streams are chosen first: the
    // video view and the ribbon's record see the kept choice, not the service's first streams.
    service.SelectAudio(m_pendingAudioId, false);
    service.SelectVideo(m_pendingVideoId, false);
    // StartDecoding reads the PIDs just chosen back from the service.
    StartDecoding(id);
    return m_decoding != 0;
}

// The input kind also serves as the standard for the services. A kind outside 0 to 3 leaves the
// present services alone.
bool DecodeSelection::RebuildTsDecodeServices(CQuillonviewDoc& doc, int32_t kind)
{
    if (kind < 0 || kind > 3)
        return false;
    return RebuildTsDecodeServices(doc.m_tsInfoDatabase, kind, &doc.m_pidDatabase, &doc.m_hMutex,
                                   DecDisplayOptions{doc.m_serviceIdHex, doc.m_pidHex});
}

// Swaps the new map in and returns true when the caller has to act: the decoded service is gone,
// or its streams changed while decoding. With 7 decoded and only 5 and 9 in the new map, decoding
// stops, the id becomes -1 and the result is true.
bool DecodeSelection::TakeRebuiltServices(std::map<int32_t, std::unique_ptr<IDecService>> rebuilt,
                                          bool decodedStreamsChanged)
{
    SetServices(std::move(rebuilt));
    if (m_decodeServiceId < 0)
        return false;
    if (m_decodeServices.find(m_decodeServiceId) == m_decodeServices.end()) {
        // The service decoded is gone (a new input, or the stream dropped it): decoding stops.
        m_decoding = 0;
        m_decodeServiceId = -1;
        // Built after the reset, so that the record says stopped and carries no service of the old
        // choice.
        RibbonCmdParamDecode record = MakeDecodeRecord();
        m_hooks.sendToRibbon(DecodingIds::kStartStop, record);
        return true;
    }
    // A new description of the service decoded: decoding follows its streams.
    return decodedStreamsChanged && m_decoding != 0;
}

// Unlike the transport stream rebuild, which relies on the database's changed flag, this one finds
// a change by comparing PIDs before and after.
bool DecodeSelection::RebuildAtsc3DecodeServices(const Atsc3DocumentState& atsc3)
{
    IDecService* selected = GetDecodeService();
    const int32_t video = selected->GetVideoPid();
    const int32_t audio = selected->GetAudioPid();
    std::map<int32_t, std::unique_ptr<IDecService>> rebuilt = atsc3.MakeDecodeServices();
    bool streamsChanged = false;
    // A new entry has no choice: the decoded service keeps its streams where it still has them,
    // every service otherwise offers its first video and audio stream.
    for (auto& [id, service] : rebuilt) {
        const bool decoded = id == m_decodeServiceId;
        service->SelectVideo(decoded ? video : -1, true);
        service->SelectAudio(decoded ? audio : -1, true);
        // If the old video PID is missing from the new service, the selection falls to another
        // stream, the PIDs differ, and decoding has to follow.
        if (decoded)
            streamsChanged = service->GetVideoPid() != video || service->GetAudioPid() != audio;
    }
    return TakeRebuiltServices(std::move(rebuilt), streamsChanged);
}

// The new services keep the streams they were made with; the old choice is only compared with
// them, not selected again.
bool DecodeSelection::RebuildSmpte2110DecodeService(const std::vector<EsStreamEntry>& streams)
{
    IDecService* selected = GetDecodeService();
    const int32_t video = selected->GetVideoPid();
    const int32_t audio = selected->GetAudioPid();
    // Formats are copied by value, as the old service does not outlive the swap.
    const DecVideoFormat picture = selected->GetVideoFormat();
    const DecAudioFormat sound = selected->GetAudioFormat();
    std::map<int32_t, std::unique_ptr<IDecService>> rebuilt = Smpte2110Views::MakeDecodeServices(streams);
    bool streamsChanged = false;
    // Another flow, or the same one in another format (a new address detected anew).
    if (auto it = rebuilt.find(m_decodeServiceId); it != rebuilt.end()) {
        const IDecService& s = *it->second;
        const DecVideoFormat p = s.GetVideoFormat();
        const DecAudioFormat a = s.GetAudioFormat();
        // The same PID with 25/1 turning into 50/1 frames counts as a change. Numerator and
        // denominator are compared separately, so 25/1 and 50/2 differ too.
        streamsChanged = s.GetVideoPid() != video || s.GetAudioPid() != audio || p.width != picture.width ||
                         p.height != picture.height || p.frameRateNum != picture.frameRateNum ||
                         p.frameRateDen != picture.frameRateDen || a.samplingFrequency != sound.samplingFrequency ||
                         a.channelCode != sound.channelCode || a.bitRate != sound.bitRate;
    }
    return TakeRebuiltServices(std::move(rebuilt), streamsChanged);
}

std::vector<DecodeMenuItem> DecodeSelection::VideoContextMenu(bool withCaptions, bool full)
{
    std::vector<DecodeMenuItem> menu;
    menu.push_back({DecodingIds::kFullScreen, u"Fullscreen", -1, true, full, {}});
    menu.push_back({});
    if (withCaptions) {
        DecodeMenuItem cc{0, u"Closed caption", -1, true, false, {}};
        const std::pair<uint32_t, const char16_t*> items[] = {
            {kCaptionOff, u"Off"}, {kCaption1, u"Caption 1"}, {kCaption2, u"Caption 2"},
            {kCaption3, u"Caption 3"}, {kCaption4, u"Caption 4"}};
        // Must be set before the loop, because CaptionItemState reads it to enable the items. It
        // is set again below for a menu without captions.
        m_noDecodeService = m_decodeServices.empty();
        for (const auto& [id, text] : items) {
            DecodeMenuItem item{id, text, -1, true, false, {}};
            CaptionItemState(id, &item.enabled, &item.checked);
            cc.submenu.push_back(std::move(item));
        }
        menu.push_back(std::move(cc));
        menu.push_back({});
    }
    m_noDecodeService = m_decodeServices.empty();
    // The item data of -1 reaches StartDecoding through OnMenuCommand and stops decoding there.
    menu.push_back({kServiceMenuFirst, u"No decoding", -1, m_decoding != 0 && !m_decodeServices.empty(), false, {}});
    uint32_t id = kServiceMenuFirst + 1;
    for (const auto& [serviceId, service] : m_decodeServices) {
        // OnMenuCommand knows service items by their id range, so services beyond the range get no
        // item.
        if (id > kServiceMenuLast)
            break;
        menu.push_back({id++, service->GetDisplayName(), serviceId, true,
                        m_decoding != 0 && serviceId == m_decodeServiceId, {}});
    }
    return menu;
}

// Lists an item for each teletext stream; a service without one gets a disabled item with its
// name.
std::vector<DecodeMenuItem> DecodeSelection::TeletextServiceMenu(int32_t currentService, int32_t currentPid) const
{
    std::vector<DecodeMenuItem> menu;
    menu.push_back({kTeletextMenuFirst, u"No decoding", -1, false, false, {}});
    uint32_t id = kTeletextMenuFirst + 1;
    for (const auto& [serviceId, service] : m_decodeServices) {
        const std::vector<std::unique_ptr<IDecStream>> streams = service->GetTeletextStreams();
        if (streams.empty() && id <= kTeletextMenuLast)
            menu.push_back({id++, service->GetDisplayName(), -1, false, false, {}});
        for (const auto& stream : streams) {
            // This leaves the inner loop only; for later services the same limits hold, so nothing
            // more is added.
            if (id > kTeletextMenuLast)
                break;
            const int32_t pid = stream->GetPid();
            // The item data packs the service id into the low and the PID into the high 16 bits:
            // service 0x0102 with PID 0x0064 gives 0x00640102. The shift is done unsigned so that
            // a large PID does not run into the sign bit.
            menu.push_back({id++, service->GetDisplayName(), int32_t(uint32_t(serviceId & 0xFFFF) | uint32_t(pid) << 16),
                            true, serviceId == currentService && pid == currentPid, {}});
        }
    }
    // Set last, when the size tells whether there is a service item; it also needs a current
    // teletext service to switch off.
    menu.front().enabled = menu.size() > 1 && currentService >= 0;
    return menu;
}

// The enabled state depends on m_noDecodeService as VideoContextMenu last set it. An id that is
// none of the first four counts as caption 4.
void DecodeSelection::CaptionItemState(uint32_t id, bool* enabled, bool* checked) const
{
    const int32_t value = id == kCaptionOff ? 0 : id == kCaption1 ? 1 : id == kCaption2 ? 2 : id == kCaption3 ? 3 : 4;
    *enabled = !m_noDecodeService;
    *checked = m_ccChannel == value;
}

// The item data matters only for service items, where it is the service id or -1. False tells the
// caller that the id is not handled here.
bool DecodeSelection::OnMenuCommand(uint32_t id, int32_t itemData)
{
    if (id >= kServiceMenuFirst && id <= kServiceMenuLast) {
        StartDecoding(itemData);
        return true;
    }
    switch (id) {
    case kCaptionOff: SetClosedCaption(0); return true;
    case kCaption1: SetClosedCaption(1); return true;
    case kCaption2: SetClosedCaption(2); return true;
    case kCaption3: SetClosedCaption(3); return true;
    case kCaption4: SetClosedCaption(4); return true;
    default: return false;
    }
}
