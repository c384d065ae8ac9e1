#pragma once
// The document's decoding choices: the decodable services of the input, the service decoded and
// its streams, the closed-caption channel and the AC-4 decoder settings; the commands of the
// decoding panel, the zap keys and the video context menu. Plain logic: what it changes reaches
// the program through its hooks (refresh of the views, the ribbon's records, a beep).

#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/tsanalysis/DecService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CQuillonviewDoc;

class Atsc3DocumentState;
class TsInfoDatabase;
class PidDatabase;

// One entry of a context menu as the window shows it.
struct DecodeMenuItem {
    uint32_t id = 0;           // 0: a separator
    std::u16string text;
    int32_t data = -1;         // item data (a service id)
    bool enabled = true;
    bool checked = false;
    std::vector<DecodeMenuItem> submenu;
};

class DecodeSelection {
public:
    // Menu and command ids.
    static constexpr uint32_t kServiceMenuFirst = 2000;   // "No decoding", then the services
    static constexpr uint32_t kServiceMenuLast = 2050;
    static constexpr uint32_t kTeletextMenuFirst = 3100;   // "No decoding", then the entries
    static constexpr uint32_t kTeletextMenuLast = 3150;
    static constexpr uint32_t kCaptionOff = 32969;
    static constexpr uint32_t kCaption1 = 32970;
    static constexpr uint32_t kCaption2 = 32971;
    static constexpr uint32_t kCaption3 = 33425;
    static constexpr uint32_t kCaption4 = 33426;
    // Refresh hints.
    static constexpr uint32_t kHintDecode = 0x4;
    static constexpr uint32_t kHintCaptions = 0x8;
    static constexpr uint32_t kHintAc4 = 0x1000;
    static constexpr uint32_t kHintMpegH = 0x20000;

    struct Hooks {
        std::function<void(uint32_t hint)> refresh = [](uint32_t) {};
        std::function<void()> beep = [] {};
        // A record for the ribbon (command id, record); the ribbon may write into it.
        std::function<void(uint32_t id, RibbonCmdParam& record)> sendToRibbon = [](uint32_t, RibbonCmdParam&) {};
        std::function<int32_t()> inputKind = [] { return 0; };
        // The right pane should show its "TV" tab.
        std::function<void()> showTvTab = [] {};
        // The ribbon's AC-4 and MPEG-H flags were set: its groups are computed again before the
        // views are refreshed.
        std::function<void(bool ac4, bool mpegH)> setRibbonAudioFlags = [](bool, bool) {};
        // Fills the AC-4 record with what the analysis knows of the audio PID.
        std::function<void(int32_t pid, RibbonCmdParamAc4& record)> describeAudioPid = [](int32_t, RibbonCmdParamAc4&) {};
        // The OTT input's decoding service (none while there is no decodable manifest).
        std::function<IDecService*()> ottService = [] { return static_cast<IDecService*>(nullptr); };
        // The main frame's input retry state (0 idle, 1 open, 2 lost, 3 awaiting, 4 in use).
        std::function<int32_t()> inputRetryState = [] { return int32_t(0); };
    };

    explicit DecodeSelection(Hooks hooks);

    // The selected service, or a shared empty service (no streams) when none is selected; with
    // OTT input the OTT decoding service when there is one.
    IDecService* GetDecodeService();
    void StartDecoding(int32_t serviceId);
    void StopDecoding() { StartDecoding(-1); }
    // "+"/"-" and the zap buttons: the next (previous) service in id order, wrapping round.
    void Zap(bool next);
    // The start/stop button: stop while decoding, else the first service.
    void StartStop();
    // The programme, video or audio combo changed (the record tells what the ribbon chose).
    void OnProgramSelected(int32_t programId);
    void OnStreamSelected(bool video, int32_t id);
    void SetClosedCaption(int32_t channel);
    // The AC-4 settings the ribbon's panel wrote into a record.
    void SetAc4Settings(const Ac4Settings& settings);

    // Rebuilds the decodable services from the analysed services, keeping the choice, then starts
    // a pending request. True when the decoding must follow: the service decoded is gone
    // (decoding is then off, no service chosen), its description changed (its streams may be
    // others now) or the pending request started.
    bool RebuildTsDecodeServices(TsInfoDatabase& services, int32_t standard, const PidDatabase* pids,
                                 std::recursive_mutex* mutex, const DecDisplayOptions& options = {});
    // The same from the document's services, named in its PID and service-id formats, for input
    // kinds 0 to 3 (false, nothing done, for the others).
    bool RebuildTsDecodeServices(CQuillonviewDoc& doc, int32_t kind);
    // The ATSC 3.0 services offered by the document, keeping the choice of service and streams.
    // True when the decoding must follow: the service decoded is gone (decoding is then off) or its
    // chosen streams are others now.
    bool RebuildAtsc3DecodeServices(const Atsc3DocumentState& atsc3);
    // The one service of an SMPTE ST 2110 input from the document's stream list (none while the
    // list has no flow). True when the decoding must follow: the service is gone (decoding is
    // then off), or its flows are others now or in another format.
    bool RebuildSmpte2110DecodeService(const std::vector<struct EsStreamEntry>& streams);
    // The open input was lost while a service was decoded: the service and its audio and video
    // choices are kept as the pending request and decoding stops. Without decoding the request
    // is cleared.
    void KeepPendingDecoding();
    // Another input, adapter, file or input kind was chosen: the request is dropped.
    void ClearPendingDecoding();
    // After a rebuild of the transport-stream services: once the input is back (not lost,
    // awaited or in use) and the pending service is offered again with the kept streams, it is
    // decoded with them and the request is consumed. True when decoding started.
    bool StartPendingDecoding();
    int32_t PendingServiceId() const { return m_pendingServiceId; }
    int32_t PendingVideoId() const { return m_pendingVideoId; }
    int32_t PendingAudioId() const { return m_pendingAudioId; }

    // Replaces the services (tests and other input kinds). The decoding panel is refilled only
    // when what it lists changes (the services' names and numbers, the chosen service's streams
    // and choice, the input kind): the services are rebuilt at every snapshot of the analysis.
    void SetServices(std::map<int32_t, std::unique_ptr<IDecService>> services);

    // The video context menu: "Fullscreen", a separator, the "Closed caption" submenu (unless
    // left out), a separator, "No decoding" and at most 50 services.
    std::vector<DecodeMenuItem> VideoContextMenu(bool withCaptions, bool fullScreen);
    // The teletext window's service menu: "No decoding" (greyed without entries or without a
    // teletext service chosen), then, in service order, one entry per teletext stream of every
    // service (item data: service id | PID << 16; ticked for the service and PID shown) and one
    // greyed entry (data -1) for a service without teletext; at most 50 entries.
    std::vector<DecodeMenuItem> TeletextServiceMenu(int32_t currentService, int32_t currentPid) const;
    // The service an entry of that menu chooses (-1: none).
    static int32_t TeletextMenuService(int32_t itemData) { return itemData < 0 ? -1 : itemData & 0xFFFF; }
    // A command of that menu or of the caption submenu; false for other ids.
    bool OnMenuCommand(uint32_t id, int32_t itemData);
    // Whether a caption item is enabled and ticked.
    void CaptionItemState(uint32_t id, bool* enabled, bool* checked) const;

    // A decode record of the current state (for the ribbon).
    RibbonCmdParamDecode MakeDecodeRecord(int32_t value = 1);

    const std::map<int32_t, std::unique_ptr<IDecService>>& Services() const { return m_decodeServices; }
    int32_t Decoding() const { return m_decoding; }
    int32_t DecodeServiceId() const { return m_decodeServiceId; }
    int32_t ClosedCaption() const { return m_ccChannel; }
    const Ac4Settings& Ac4() const { return m_ac4; }
    bool NoDecodeService() const { return m_noDecodeService; }
    // Whether the audio decoded is AC-4 (MPEG-H): the ribbon shows the AC-4 (MPEG-H) groups.
    bool RibbonAc4() const { return m_ribbonAc4; }
    bool RibbonMpegH() const { return m_ribbonMpegH; }

    // Full-screen state the records carry, kept by the main frame.
    bool fullScreen = false;
    int32_t fullScreenMonitor = -1;
    const std::vector<MonitorInfo>* monitors = nullptr;

    // Told how many services are offered each time the decoding panel is refilled (the
    // program's -debug output, which window tests wait on).
    std::function<void(std::size_t services)> refillEcho;

private:
    // Installs a rebuilt service list; when the decoded service left it, decoding stops (true).
    // True too when the decoded service's streams changed while decoding.
    bool TakeRebuiltServices(std::map<int32_t, std::unique_ptr<IDecService>> rebuilt, bool decodedStreamsChanged);
    class EmptyService;

    // What the decoding panel's refill would list, as one text.
    std::u16string PanelContent();

    Hooks m_hooks;
    std::map<int32_t, std::unique_ptr<IDecService>> m_decodeServices;
    std::unique_ptr<IDecService> m_empty;
    int32_t m_decoding = 0;
    int32_t m_decodeServiceId = -1;
    bool m_noDecodeService = true;
    int32_t m_ccChannel = 0;
    Ac4Settings m_ac4;
    bool m_ribbonAc4 = false;
    bool m_ribbonMpegH = false;
    // The pending decode request: the service decoded when the input was lost, with its streams.
    int32_t m_pendingServiceId = -1;
    int32_t m_pendingAudioId = -1;
    int32_t m_pendingVideoId = -1;
    // The content of the panel's last refill; empty until the first.
    std::u16string m_panelContent;
};
