#pragma once
// Ties decoding into the main window: the "Decoding" ribbon category, the decoding selection,
// the video view on the right pane's "TV" tab, and the ribbon commands of decoding.

#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/mpegh/MpegHUIController.h"

#include <functional>
#include <memory>

class CQuillonviewDoc;
class CQuillonviewView;
class CQvxOptions;
class OttDecodingCategory;
class CTvView;
class IMessageHandler;
class QObject;
class QWidget;

struct IUnknown;

class DecodingController final : private IMpegHUiHost {
public:
    struct Access {
        RibbonBar* ribbon = nullptr;
        CQuillonviewDoc* doc = nullptr;
        std::function<std::int32_t()> inputKind = [] { return 0; };
        std::function<IMessageHandler*()> controlThread = [] { return nullptr; };
        float scale = 1.0f;
        // The main frame's input retry state: decoding kept for a lost input waits for it.
        std::function<std::int32_t()> inputRetryState = [] { return std::int32_t(0); };
        // The ribbon's groups computed again: the audio decoded decides the AC-4 and MPEG-H ones.
        std::function<void()> regroup = [] {};
    };

    // Adds the category to the ribbon.
    explicit DecodingController(Access access);
    ~DecodingController();
    // Creates the video view on the pane's "TV" tab.
    void AttachPane(CQuillonviewView& pane);
    // The main window's options: read, and applied when full screen, its monitor or the MPEG-H
    // settings change; the window is the parent of the MPEG-H settings dialog. Without them full
    // screen is switched on the view directly.
    void ConnectOptions(std::function<CQvxOptions*()> options, std::function<void(const CQvxOptions&)> apply,
                        QWidget* window);
    // The decoding graph started with an audio type: with MPEG-H audio and no controller, the MPEG-H
    // settings controller is made and attached to the graph's MPEG-H decoder filter (null: none).
    void OnDecodingStarted(std::int32_t audioType, IUnknown* mpegHDecoder);
    // Decoding stopped: the MPEG-H settings controller goes, with its panel and dialog, and the
    // observer (if any) is told.
    void OnDecodingStopped();
    void SetDecodingStoppedObserver(std::function<void()> observer) { m_stoppedObserver = std::move(observer); }
    MpegHUIController* MpegHController() const { return m_mpegH.get(); }
    // A ribbon or menu command; false when it is not one of decoding.
    bool OnCommand(std::uint32_t id);

    DecodeSelection& Selection() { return *m_selection; }
    CTvView* View() const { return m_view; }
    DecodingCategory* Category() const { return m_category; }

    // Enables and ticks the decoding commands from the current state.
    void UpdateCommandStates();
    // The full-screen controls show the options' full-screen state: a decode record (value 1) for
    // the command (the full-screen toggle or the monitor choice).
    void SendFullScreenRecord(std::uint32_t command);
    // Rebuilds the transport-stream decode services from the document's services, their names
    // in the document's PID and service-id formats; decoding follows when it must.
    void RebuildTsDecodeServices();

    // The display monitors read again (a display was added, removed or made primary) and sent to
    // the full-screen choices.
    void RefreshMonitors();

private:
    void ReadMonitors();
    void SendToRibbon(std::uint32_t id, RibbonCmdParam& record);
    // Full screen on or off with a monitor, through the options when they are connected.
    void ApplyFullScreen(std::int32_t monitor, bool on);
    // The selection's full-screen state from the options.
    void SyncFullScreen();
    bool OnMpegHCommand(std::uint32_t id);

    // IMpegHUiHost
    void PostCommand(int command) override;
    void SendCommand(int command) override;
    bool AddSettingsPanel() override;
    void RemoveSettingsPanel() override;
    void RecalcRibbonLayout() override;
    // The OTT decoding tab of the ribbon, none when the ribbon has none.
    OttDecodingCategory* OttCategory() const;

    Access m_access;
    std::unique_ptr<DecodeSelection> m_selection;
    DecodingCategory* m_category = nullptr;
    CTvView* m_view = nullptr;
    CQuillonviewView* m_pane = nullptr;
    std::vector<MonitorInfo> m_monitors;
    std::function<CQvxOptions*()> m_options;
    std::function<void(const CQvxOptions&)> m_applyOptions;
    std::function<void()> m_stoppedObserver;
    QWidget* m_window = nullptr;
    std::unique_ptr<MpegHUIController> m_mpegH;
    // Commands posted from the decoder's threads run in its thread; going with the controller, it
    // takes any still waiting with it.
    std::unique_ptr<QObject> m_postTarget;
};
