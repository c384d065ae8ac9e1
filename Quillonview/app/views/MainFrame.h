#pragma once
// The main window: the ribbon stand-in, the two panes side by side, the message bar and the
// trace bar docked in the bottom row, and the status bar. It runs the periodic work of the GUI on
// numbered timers, receives the worker threads' messages as queued events dispatched by their
// WM_APP numbers, and closes in order (timers, views, control thread, queued messages).
//
// Messages without a handler have their payloads freed.

#include "Quillonview/app/AdapterLabelSource.h"
#include "Quillonview/app/AdapterListEvents.h"
#include "Quillonview/app/AppRegistry.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/GuiParamsT2Mi.h"
#include "Quillonview/app/InputParameters.h"
#include "Quillonview/app/InputSelection.h"
#include "Quillonview/app/ModePanels.h"
#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/rfstatus/CidReport.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "platform/gui/NumberedTimers.h"
#include "platform/gui/WindowMessages.h"

#include <QMainWindow>

#include <atomic>
#include <deque>
#include <functional>
#include <utility>
#include <vector>
#include <memory>
#include <optional>

class CLeftPane;
class CMessageBar;
class CPidInfoView;
class CThePidGrid;
class DocumentTrees;
class IRibbonPane;
class MediaControlPanel;
class CQuillonviewDoc;
class CQvxStatusBar;
class CRightPane;
class CTraceBar;
class RfStatusPanel;
class AcquisitionPanel;
class CTr101290View;
class CTvTeletextView;
class CPcrView;
class CCidInfoView;
class CCidDetailView;
class TeletextCommands;
class DecodingController;
class OttController;
class IMessageHandler;
class QSplitter;
class QTabWidget;
struct EsStreamEntry;

namespace Dab {
class StreamSelPanel;
}
class RibbonWidget;

class CMainFrame : public QMainWindow, public IMessageTarget, public IAdapterLabelSource {
public:
    // What the frame needs of the application.
    struct AppAccess {
        CQvxOptions* options = nullptr;
        std::function<int32_t()> inputKind;
        std::function<void(int32_t)> setInputKind;
        std::function<IMessageHandler*()> controlThread;
        // Stops the control thread (closing).
        std::function<void()> stopControlThread;
        std::function<void()> showAbout;
        // Opens a file in the desktop's program for its type; none: the desktop services, which
        // hand the path over as a URL, never through a shell.
        std::function<bool(const std::u16string& path)> openInDesktop;
        // Asks the operator for a folder (title, start folder); none when cancelled. Empty: the
        // user-interface services' folder question.
        std::function<std::optional<std::u16string>(const std::u16string& title, const std::u16string& start)> chooseFolder;
        bool slFlag = false;   // -sl: tracing starts with the input of the command line
        // -cf: the settings came from the command line; their source is waited for when its
        // adapter is missing instead of another adapter being taken.
        bool cfGiven = false;
        // A file or address on the command line: it is opened instead of the last input.
        bool sourceOnCommandLine = false;
    };

    static constexpr uint32_t kTimerTicks = 1;
    static constexpr uint32_t kTimerRates = 2;
    static constexpr uint32_t kTimerSnapshot = 3;
    static constexpr uint32_t kTimerPcr = 4;
    static constexpr uint32_t kTimerRetry = 5;

    CMainFrame(AppAccess app, CQuillonviewDoc& doc, float scale);
    ~CMainFrame() override;

    // IMessageTarget: any thread; refused once the frame is closing.
    bool PostMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;

    // Once, after the window exists: background colours, the input of the settings (the source
    // used last), timers, options, title, status.
    void StartUp();
    void ApplyOptions(const CQvxOptions& newOptions, bool force);
    void UpdateTitle();
    void UpdateStatusPanes();

    // Input selection, recording and tracing (the ribbon's commands and the command line).
    // OpenFile: an empty path, or one that does not exist, asks for a file first.
    bool OpenFile(const std::u16string& path);
    bool StartRecording();
    bool StopRecording();
    bool StartTracing();
    // The TR 101 290 log folder chosen by the operator (starting at the one set, else the
    // program's log folder); true when one is set. Cancelled: `cancelled` set, and the answer is
    // whether the start folder exists.
    bool SelectLogDirectory(bool& cancelled);
    bool StopTracing();
    InputSelection& Input() { return m_input; }
    // The parameters of the current input (its record, the device settings it was loaded from).
    InputParameters& Parameters() { return m_parameters; }

    // The ribbon: its model (categories are added to it) and its widget.
    RibbonBar& Ribbon() { return m_ribbonModel; }
    RibbonWidget& RibbonView() { return *m_ribbon; }
    // With -debug: the lines the adapter information dialog shows, as it opens.
    std::function<void(const std::u16string& line)> adapterInfoEcho;
    // With -debug: the message the PID information shows while the adapter is lost or taken.
    std::function<void(const std::u16string& text)> pidInfoEcho;
    // With -debug: a line when the hardware adapters changed, then one per hardware port.
    std::function<void(const std::u16string& line)> adapterListEcho;
    // What the carrier-ID receiver last reported, for the signal list and the detail view.
    struct CidShown {
        std::map<int32_t, CidSignalSummary> summaries;
        CidSignalIdentity identity;
        CidDecodingStats statistics;
        CidSignalQuality quality;
        CidFieldStatus fieldStatus;
        CidSpectrum spectrum;
        int32_t selected = -1;
        bool searchRunning = false;
    };
    CidShown m_cidShown;
    // A carrier-ID record was kept: the carrier-ID windows take their part of it, and the
    // summaries, the selection and the spectrum update them with the carrier-ID hint.
    void CidRecordKept(uint32_t message);
    // With -debug: what the carrier-ID windows show after each update, one line each, and what
    // the search panel shows after each of its records ("cid search: Stop | 40% |   2 Detected").
    std::function<void(const std::u16string& line)> cidEcho;
    std::string m_cidListEchoed;   // the signal list as last echoed
    // With -debug: the RF panel's gauge texts whenever they change ("Level: ... | MER: ...").
    std::function<void(const std::u16string& line)> rfStatusEcho;
    // With -debug: the receiver tuning shown (frequency box, gauges on screen) whenever it changes.
    std::function<void(const std::u16string& line)> tuningEcho;
    std::u16string m_tuningShown;
    // Where the ribbon's button, tabs and panels and the panes' tabs are on the screen, one line
    // each (RibbonWidget::LayoutReport; the panes' tabs as `right pane tab "Grid" at x,y size wxh`).
    QStringList LayoutReport() const;
    // The right pane's PCR view.
    CPcrView& PcrView() { return *m_pcrView; }
    // The carrier-ID windows: the signal list (left pane) and the detail (right pane).
    CCidInfoView* CidList() { return m_cidInfoView; }
    CCidDetailView* CidDetail() { return m_cidDetailView; }
    HomeCategory* Home() { return m_home; }
    // A command of a ribbon element (or of the keyboard) by id; false when no handler knows it.
    // Told (with -debug) whenever the DAB stream selection was updated: its items, the chosen one, audio.
    std::function<void(std::size_t items, int32_t selected, bool audioOn)> dabPanelEcho;
    // Told (with -debug) of every SMPTE ST 2110 stream list the input sends.
    std::function<void(const std::vector<EsStreamEntry>& streams)> smpte2110Echo;
    // The DAB stream selection of the Home category.
    const Dab::StreamSelPanel* DabPanel() const { return m_dabPanel; }
    bool OnRibbonCommand(uint32_t id);
    // Shows the current input in the ribbon: group mask, adapter panel and command states.
    void UpdateRibbon();
    // What the ribbon's groups follow: the input, its parameters and the audio decoded.
    RibbonGroupInputs GroupInputs();
    // The ribbon's groups computed again (laid out again when they changed).
    void UpdateRibbonGroups();
    void SelectInputKind(int32_t kind);
    // Freezes the views (no snapshots, the frozen background) or lets them update again.
    void Freeze(bool frozen);
    bool IsFrozen() const { return m_frozen; }
    bool OpenAddress(const std::u16string& url);
    // The description of the current input's adapter (the local interface for a network
    // address, the file for a file), none without input.
    std::shared_ptr<const Adapter::Description> CurrentAdapterDescription() const;
    AdapterLabel CurrentAdapterLabel() const override;
    // The adapters this machine offers: the file adapter (holding the running file, else the
    // newest recent file of the kind) and the local network interface.
    ZqSelectAdapterRibbonButton::AdapterList Adapters();
    // The hardware port a hardware source URL names, or none.
    std::shared_ptr<const Adapter::DescriptionHw> HardwareAdapter(const std::u16string& url) const;
    // A choice in the adapter drop-down (33002-33040): the adapter of the entry becomes the input.
    // False when the entry names no adapter or the adapter is not among this machine's.
    bool ChooseAdapter(uint32_t id);
    // The adapter information dialog of the current adapter.
    void ShowAdapterInfo();
    // The alias editor for the current input kind, with an input record only; its list is taken
    // afterwards (TakeEditedAliases).
    void EditAliases();
    // The list the alias editor ended with (also when cancelled): the adapter panel takes it, and
    // an ATSC 3.0 IP or file record takes the alias and address the panel then shows, an SMPTE
    // ST 2110 record the alias and both addresses. Nothing goes to the input.
    void TakeEditedAliases(const std::vector<Alias>& aliases);
    // What the alias editor opens on: the current record's alias name (empty for none) and its
    // address text; an IP record in seamless mode offers both addresses, comma-separated.
    void AliasEditorPreselection(std::u16string& name, std::u16string& url) const;
    // The URL, scheme or alias box (id) of an ATSC 3.0 IP or file record: the record takes the
    // address and alias shown and goes to the input when it changed. True when it changed.
    bool TakeAtsc3Address(uint32_t id);
    // The alias file of the current input kind (empty for kinds without one).
    std::u16string AliasFilePath() const;

    CMessageBar& MessageBar() { return *m_messageBar; }
    CTraceBar& TraceBar() { return *m_traceBar; }
    CQvxStatusBar& StatusBar() { return *m_statusBar; }
    CLeftPane& LeftPane() { return *m_leftPane; }
    CRightPane& RightPane() { return *m_rightPane; }
    CTr101290View& Tr101290View() { return *m_tr101290View; }
    CTvTeletextView& TeletextView() { return *m_teletextView; }
    TeletextCommands& Teletext() { return *m_teletextCommands; }
    // The PID grid and the PID information view of each pane (0 left, 1 right).
    CThePidGrid& PidGrid(int pane) { return *m_pidGrids[pane & 1]; }
    // The commands of the mode, standard, settings, media control, T2-MI, bit-rate profile,
    // TR 101 290, Recording and View panels; false for another id.
    bool OnCategoryCommand(uint32_t id);
    // Shows the program's state in those panels (records, check marks, enabling).
    void UpdateCategoryStates();
    GuiParamsT2Mi& T2Mi() { return m_t2mi; }
    DecodingController& Decoding() { return *m_decoding; }
    OttController& Ott() { return *m_ott; }
    ModeCommandRules& ModeRules() { return m_modeRules; }
    Platform::NumberedTimers& Timers() { return m_timers; }
    Platform::WindowMessageDispatcher& Dispatcher() { return m_dispatcher; }
    bool IsClosing() const { return m_closing.load(); }
    // What was decoded (the decoding flag and the service id) when the window was asked to
    // close, before closing stopped it; {0, -1} until then.
    std::pair<int32_t, int32_t> DecodingWhenClosed() const { return m_decodingWhenClosed; }

    // The window's placement (normal geometry and maximised state).
    WindowPlacement Placement() const;
    void ApplyPlacement(const WindowPlacement& placement);

    // The input state the status bar shows.
    bool m_signal = false;
    bool m_invertedAsi = false;   // the input reports its ASI signal inverted
    // The last refusal of the alias file reported, so that each is reported once.
    std::u16string m_aliasFileReport;
    bool m_synchronised = false;
    uint32_t m_packetSize = 188;
    uint32_t m_inputRate = 0;
    uint32_t m_lastShownRate = 0;
    uint32_t m_lastShownUsed = 0;
    int32_t m_tickCount = 0;
    int32_t m_symbolRate = -1;   // the receiver's measured symbol rate in baud, -1 unknown
    int32_t m_lastShownSymbolRate = -1;   // the value the rate gauge shows
    float m_mer = 0.0f;          // the last MER reported (dB), for the DAB MER graph
    bool m_recording = false;
    uint64_t m_bytesRecorded = 0;
    uint32_t m_recordStartMs = 0;   // millisecond tick at the start of the recording
    double m_filePosition = 0.0;
    // The input kind of the input whose state the members above hold (-1 before the first).
    int32_t m_inputStateKind = -1;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnTimer(uint32_t number);
    // At start-up: the source of the current device settings is opened again on its adapter, or
    // (with -cf) waited for when its adapter is missing.
    void OpenStartInput();
    void OnRates();
    void InstallHandlers();
    void AfterOpenAttempt();
    // A new input: its name and error texts are those its input reports, none until it does.
    void ForgetInputTexts();
    // A new input, or none: its signal, synchronisation, packet size and rates are those it
    // reports, none until it does (the status bar says so at once).
    void ForgetInputState();
    // Another input or input kind was chosen: decoding kept for a lost input is not resumed.
    void ClearPendingDecoding();
    // Whether the input of the current mode reports a signal.
    bool InputReceiving() const;
    // The parameters follow an opened input or a new input kind: the source's device settings for
    // the kind become the current ones and are applied in full (table templates, views, analysis),
    // the input parameter record is made anew and sent to the input, and the T2-MI choice starts
    // afresh for a new source.
    void FollowInput(int32_t kindBefore, bool changed);
    // What sending the input record asks of the window: a receiver record's modulation standard
    // for the panes' tabs, and a new analysis.
    void AfterInputParamsSent(const InputParameters::SendResult& sent);
    // The PID grid and PID information views in both panes, and the ribbon categories around
    // them (MainFrameCategories.cpp).
    void HostPidViews();
    void AddHomePanels(HomeCategory& home);
    void AddCategories();
    void InstallCategoryHandlers();
    void InstallRibbonMessageHandlers();   // MainFrameRibbonMessages.cpp
    // Every tick: the file position in the media control panel, and while logging the log file
    // the time line names (the analysis may start a new one).
    void OnCategoryTick();

    AppAccess m_app;
    CQuillonviewDoc& m_doc;
    Platform::WindowMessageDispatcher m_dispatcher;
    Platform::NumberedTimers m_timers;
    std::atomic<bool> m_closing{false};
    std::pair<int32_t, int32_t> m_decodingWhenClosed{0, -1};
    bool m_frozen = false;
    bool m_startedUp = false;
    RibbonBar m_ribbonModel;
    HomeCategory* m_home = nullptr;
    Dab::StreamSelPanel* m_dabPanel = nullptr;
    RibbonWidget* m_ribbon = nullptr;
    bool m_kindChanging = false;
    std::shared_ptr<Adapter::DescriptionFile> m_fileAdapter = Adapter::DescriptionFile::Create();
    // The ports of the maker's receiver hardware (the last scan's result) and what keeps them
    // current: the scan started at creation and taken at start-up, device events, the network
    // refresh when the adapter drop-down opens, and the host's address changes.
    std::unique_ptr<AdapterListEvents> m_adapterEvents;
    // None once the frame is being destroyed.
    const AdapterListEvents::List& HardwareList() const
    {
        static const AdapterListEvents::List kNone;
        return m_adapterEvents ? m_adapterEvents->Hardware() : kNone;
    }
    // A scan or refresh replaced the hardware list: the ribbon gets the new list and the input is
    // tried again, or reported lost when its adapter left.
    // The mode buttons' kinds from the adapters offered now.
    void UpdateSupportedKinds();
    void OnAdapterListReplaced();
    // Whether the current source's adapter is among this machine's adapters.
    bool CurrentAdapterPresent();
    // The ribbon's adapter list (33042): this machine's adapters for the input kind.
    void SendAdapterList();
    float m_scale = 1.0f;
    QSplitter* m_splitter = nullptr;
    CLeftPane* m_leftPane = nullptr;
    CRightPane* m_rightPane = nullptr;
    CQvxStatusBar* m_statusBar = nullptr;
    CMessageBar* m_messageBar = nullptr;
    CTraceBar* m_traceBar = nullptr;
    RfStatusPanel* m_rfStatus = nullptr;
    AcquisitionPanel* m_cidSearch = nullptr;
    std::u16string m_rfStatusShown;
    InputSelection m_input;
    InputParameters m_parameters;
    CTr101290View* m_tr101290View = nullptr;
    CTvTeletextView* m_teletextView = nullptr;
    CPcrView* m_pcrView = nullptr;
    CCidInfoView* m_cidInfoView = nullptr;
    CCidDetailView* m_cidDetailView = nullptr;
    std::unique_ptr<TeletextCommands> m_teletextCommands;
    CThePidGrid* m_pidGrids[2] = {nullptr, nullptr};
    std::unique_ptr<IRibbonPane> m_messagePane, m_tracePane;
    MediaControlPanel* m_mediaControl = nullptr;
    ModeCommandRules m_modeRules;
    GuiParamsT2Mi m_t2mi;
    std::unique_ptr<DecodingController> m_decoding;
    std::unique_ptr<OttController> m_ott;
    // The status bar's input-kind text, with the OTT presentation kind.
    void ShowStandardText();
    // The input kind a file, capture or address opens in (by its content), remembered as the last
    // of its family.
    int32_t KindForSource(const std::u16string& source);
};
