// The main window's side of the mode, standard, settings, media control and T2-MI panels of the
// Home category, of the TR 101 290, Recording and View categories and of the PID views in the
// panes: what their commands do, and the records and states shown in them.

#include "Quillonview/app/BitratePanel.h"
#include "Quillonview/app/views/Atsc3InfoTabs.h"
#include "Quillonview/app/views/DabInfoTabs.h"
#include "Quillonview/app/views/Smpte2110InfoView.h"
#include "Quillonview/app/MediaControlPanel.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RecordingCategory.h"
#include "Quillonview/app/T2MiControlPanel.h"
#include "Quillonview/app/Tr101290Category.h"
#include "Quillonview/app/ViewCategory.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/PidGridCtrl.h"
#include "Quillonview/app/views/InfoTreeTabs.h"
#include "Quillonview/app/views/PidInfoView.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/AcquisitionPanel.h"
#include "Quillonview/app/RfStatusPanel.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "platform/gui/DisplayScale.h"

#include <QDockWidget>

#include <filesystem>
#include <mutex>

namespace {

// A dock widget of the main window as the View category sees it.
class DockPane : public IRibbonPane {
public:
    explicit DockPane(QDockWidget& dock) : m_dock(dock) {}
    bool IsPaneVisible() const override { return !m_dock.isHidden(); }
    void ShowPane(bool show, bool, bool activate) override
    {
        m_dock.setVisible(show);
        if (show && activate)
            m_dock.raise();
    }

private:
    QDockWidget& m_dock;
};

}  // namespace

// ---- building -----------------------------------------------------------------------------------

void CMainFrame::AddHomePanels(HomeCategory& home)
{
    home.AddSlotPanel(1, std::make_unique<MediaStandardPanel1>());
    home.AddSlotPanel(2, std::make_unique<MediaStandardPanel2>());
    home.AddSlotPanel(3, std::make_unique<MediaStandardPanel3>());
    home.AddSlotPanel(4, std::make_unique<T2MiControlPanel>());
    home.AddSlotPanel(5, std::make_unique<SettingsPanel>());
    auto media = std::make_unique<MediaControlPanel>();
    m_mediaControl = media.get();
    // New texts only need the widgets refreshed; a new title needs the panel laid out again.
    media->onTextsChanged = [this](bool relayout) {
        if (relayout)
            m_ribbonModel.ApplyGroupMask(m_ribbonModel.CurrentMask(), true);
        else
            m_ribbonModel.StateChanged();
    };
    home.AddSlotPanel(6, std::move(media));
    auto rf = std::make_unique<RfStatusPanel>();
    m_rfStatus = rf.get();
    home.AddSlotPanel(10, std::move(rf));
    auto search = std::make_unique<AcquisitionPanel>();
    m_cidSearch = search.get();
    home.AddSlotPanel(11, std::move(search));
    m_modeRules.Remember(m_app.inputKind());
    UpdateSupportedKinds();
}

void CMainFrame::UpdateSupportedKinds()
{
    // The adapters this machine offers: the local network interface (network inputs), the file
    // adapter and the ports of the maker's hardware the scan found.
    std::vector<std::shared_ptr<const Adapter::Description>> offered{Adapter::DescriptionHw::FindLocalNic(),
                                                                     Adapter::DescriptionFile::Create()};
    offered.insert(offered.end(), HardwareList().begin(), HardwareList().end());
    m_modeRules.supportedKinds = ModeCommandRules::SupportedKinds(offered);
}

void CMainFrame::AddCategories()
{
    m_ribbonModel.AddCategory(std::make_unique<Tr101290Category>());
    m_ribbonModel.AddCategory(std::make_unique<RecordingCategory>());
    m_ribbonModel.AddCategory(std::make_unique<ViewCategory>());
    // The media control panel's title and texts for the kind the program starts with.
    if (m_mediaControl != nullptr)
        m_mediaControl->OnInputModeChanged(-1, m_app.inputKind());
}

void CMainFrame::HostPidViews()
{
    CPidInfoView::Hooks hooks;
    // While the adapter is lost or taken, the information views say so with the adapter's texts.
    hooks.adapterStatus = [this] {
        PidInfoViewLogic::AdapterStatus status;
        status.state = m_input.State();
        if (status.state >= InputSelection::kLost && status.state <= InputSelection::kInUse) {
            const AdapterLabel label = m_doc.GetAdapterLabel(*this);
            status.lostText = m_input.LostText(label);
            status.inUseText = label.GetInUseText();
        }
        return status;
    };
    hooks.messageShown = [this](const std::u16string& text) {
        if (pidInfoEcho)
            pidInfoEcho(text);
    };
    hooks.showTeletext = [this] {
        if (m_rightPane->isTabVisible(PaneTabs::RightTeletext))
            m_rightPane->setCurrentIndex(PaneTabs::RightTeletext);
    };
    HostInformationTrees(*m_leftPane, *m_rightPane, m_doc, m_scale, hooks);
    const auto adapterStatus = [status = hooks.adapterStatus] {
        const PidInfoViewLogic::AdapterStatus adapter = status();
        return Atsc3Views::AdapterStatus{adapter.state, adapter.lostText, adapter.inUseText};
    };
    HostAtsc3Views(*m_leftPane, *m_rightPane, m_doc, m_scale, adapterStatus);
    HostDabViews(*m_leftPane, *m_rightPane, m_doc, m_scale, adapterStatus);
    HostSmpte2110View(*m_leftPane, m_doc, m_scale, adapterStatus, hooks.showTeletext);
    for (int pane = 0; pane < 2; ++pane) {
        CQuillonviewView* host = pane == 0 ? static_cast<CQuillonviewView*>(m_leftPane) : m_rightPane;
        auto* grid = new CThePidGrid(m_doc, m_app.inputKind, host);
        host->SetTabView(pane == 0 ? PaneTabs::LeftGrid : PaneTabs::RightGrid, grid, grid);
        m_pidGrids[pane] = grid;
        m_doc.AddDocumentView(grid);
    }
}

void CMainFrame::ForgetInputTexts()
{
    std::lock_guard lock(m_doc.m_hMutex);
    m_doc.m_inputName.clear();
    m_doc.m_inputErrorText.clear();
}

void CMainFrame::FollowInput(int32_t kindBefore, bool changed)
{
    const int32_t kind = m_input.Kind();
    IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
    const std::u16string recordPath = m_app.options->GetDeviceSettings().recording.path;
    CQvxOptions options = *m_app.options;
    InputParameters::Opened opened;
    opened.source = m_input.Source();
    opened.adapter = CurrentAdapterDescription();
    opened.kind = kind;
    opened.changed = changed;
    m_parameters.Follow(options, opened, m_t2mi, control);
    ApplyOptions(options, true);
    if (kind != kindBefore) {
        if (!m_frozen)
            m_doc.RequestSnapshot();
        UpdateTitle();
    }
    AfterInputParamsSent(m_parameters.Send(*m_app.options, kind, control));
    // A new source or family: once the events queued now have run (the input's first reports
    // among them), the ribbon shows the input afresh.
    if (changed || !InputSelection::SameFamily(kindBefore, kind))
        QMetaObject::invokeMethod(
            this, [this] { if (!m_closing.load()) OnRibbonCommand(RibbonIds::kRibbonRefresh); }, Qt::QueuedConnection);

    // A new source or kind gets a new analysis on the worker side: the recording of the old
    // input ended with it, and a running log goes on in a log of the new input.
    if (m_recording && !m_input.IsRecording()) {
        m_recording = false;
        m_messageBar->AddInfo(u"Stopped recording (" + recordPath + u")", true);
    }
    if (m_traceBar->TraceCtrl().Trace().IsTracing() && !m_input.IsTracing()) {
        m_traceBar->SetTracing(false, {});
        if (m_input.State() != InputSelection::kOpen || !StartTracing())
            m_messageBar->AddInfo(u"Stopped TR 101 290 tracing", true);
    }
}

void CMainFrame::AfterInputParamsSent(const InputParameters::SendResult& sent)
{
    // The right pane first, then the left one, as the tabs of a receiver record's standard.
    if (const auto* rf = dynamic_cast<const GuiParamsRf*>(m_parameters.Current()); rf != nullptr && sent.showTabs) {
        m_rightPane->ShowModulationTabs(rf->m_standard);
        m_leftPane->ShowModulationTabs(rf->m_standard);
    }
    if (sent.resetAnalysis)
        m_doc.ResetAnalysis();
    // A receiver of the open input that did not take its tuning says why.
    const GuiParams* current = m_parameters.Current();
    const bool receiver = current != nullptr && (dynamic_cast<const GuiParamsRf*>(current) != nullptr ||
                                                 current->Kind() == GuiParams::kAtsc3Rf);
    if (sent.sent && !sent.accepted && m_input.State() == InputSelection::kOpen && m_messageBar != nullptr && receiver)
        m_messageBar->AddSystem(m_input.TuningRefusedLine(), true);
}

void CMainFrame::InstallCategoryHandlers()
{
    m_messagePane = std::make_unique<DockPane>(*m_messageBar);
    m_tracePane = std::make_unique<DockPane>(*m_traceBar);
    // What the analysis found of T2-MI; while decoding runs the choice stays as it is.
    m_dispatcher.SetHandler(WM_APP_T2MI_STATUS, [this](uint64_t, int64_t lParam) -> int64_t {
        if (const auto* status = reinterpret_cast<const T2MiStatus*>(lParam); status != nullptr && !m_t2mi.decode) {
            m_t2mi.found = status->present;
            m_t2mi.pids = status->pids;
            RibbonCmdParamT2Mi record(&m_t2mi);
            m_ribbonModel.SendCmdParam(RibbonIds::kT2MiRefresh, 0, &record);
            UpdateRibbon();
        }
        FreeMessagePayload(WM_APP_T2MI_STATUS, uint64_t(lParam));
        return 0;
    });
}

// ---- commands -----------------------------------------------------------------------------------

bool CMainFrame::OnCategoryCommand(uint32_t id)
{
    using namespace RibbonIds;
    if (const std::optional<int32_t> kind = m_modeRules.KindFor(id)) {
        m_modeRules.Remember(*kind);
        SelectInputKind(*kind);
        return true;
    }
    DeviceSettings& device = m_app.options->GetDeviceSettings();
    switch (id) {
    case kFreeze:
        Freeze(!m_frozen);
        UpdateRibbon();
        return true;
    case kRefresh:
        m_doc.RequestSnapshot();
        // The OTT input fetches its current manifest again; the others redraw the PCR graphs
        // while a service's PCR is analysed.
        if (m_app.inputKind() == 4) {
            if (Ott::OttEngine* engine = m_doc.Ott().Engine())
                engine->Reload();
        } else if (m_doc.m_pcrAnalysis) {
            m_doc.UpdateAllViews(CQuillonviewDoc::kHintPcrUpdate);
        }
        return true;
    case kReset:
        // The document's analysis starts afresh: the worker side's and the copies the views show.
        m_doc.ResetAnalysis();
        m_traceBar->ResetGraphs();
        if (!m_frozen)
            m_timers.SetTimer(kTimerSnapshot, uint32_t(std::max(1, m_app.options->screenUpdateMs)));
        return true;
    case kBitrateProfile:
    case kBitrateGate:
    case kBitrateTimeSlice:
    case kTraceProfile: {
        RibbonCmdParamOptions record(*m_app.options);
        m_ribbonModel.SendCmdParam(id, 1, &record);
        ApplyOptions(record.options, false);
        UpdateRibbon();
        return true;
    }
    case kRecordMode:
    case kRecordMaxSize:
    case kRecordMaxTime: {
        if (m_input.IsRecording())
            return true;
        RibbonCmdParamRecord record;
        record.recording = 0;
        record.mode = device.recording.mode;
        record.maxSizeMb = device.recording.maxSizeMb;
        record.maxTimeSec = device.recording.maxTimeSec;
        m_ribbonModel.SendCmdParam(id, 0, &record);
        device.recording.mode = record.mode;
        device.recording.maxSizeMb = record.maxSizeMb;
        device.recording.maxTimeSec = record.maxTimeSec;
        UpdateRibbon();
        return true;
    }
    case kT2MiDecode:
    case kT2MiPid:
    case kT2MiPlp: {
        const GuiParamsT2Mi before = m_t2mi;
        RibbonCmdParamT2Mi record(&m_t2mi);
        m_ribbonModel.SendCmdParam(id, 1, &record);
        // Decoding switched off: the panel shows again what the stream itself carries.
        if (id == kT2MiDecode && !m_t2mi.decode)
            m_ribbonModel.SendCmdParam(kT2MiRefresh, 0, &record);
        // The input side extracts the stream from the T2-MI packets (or stops).
        if (m_t2mi.IsValid()) {
            if (IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr) {
                T2MiRequest request;
                request.enable = m_t2mi.decode;
                request.pid = m_t2mi.pid;
                request.pidValue = m_t2mi.bandwidth;
                request.plp = m_t2mi.plp;
                control->Send(WM_APP_T2MI_REQUEST, 0, reinterpret_cast<uint64_t>(&request));
            }
        }
        const bool changed = id == kT2MiDecode ? before.decode != m_t2mi.decode
                             : id == kT2MiPid  ? before.pid != m_t2mi.pid || before.bandwidth != m_t2mi.bandwidth
                                               : before.plp != m_t2mi.plp;
        if (changed) {
            // A new stream to analyse: the results so far belong to the old one.
            m_doc.ResetAnalysis();
            CQvxOptions options = *m_app.options;
            if (id == kT2MiDecode)
                options.t2miEnabled = m_t2mi.decode;
            else
                options.t2miPlp = m_t2mi.plp;
            ApplyOptions(options, false);
        }
        UpdateRibbon();
        return true;
    }
    case kShowMessageBar:
    case kShowTraceBar: {
        RibbonCmdShowBars record;
        record.messageBar = m_messagePane.get();
        record.traceBar = m_tracePane.get();
        m_ribbonModel.SendCmdParam(id, 0, &record);
        UpdateRibbon();
        return true;
    }
    case kPidDec:
    case kPidHex:
    case kServiceIdDec:
    case kServiceIdHex: {
        CQvxOptions options = *m_app.options;
        ViewDisplayRules::Apply(id, options);
        ApplyOptions(options, false);
        UpdateRibbon();
        return true;
    }
    default:
        return false;
    }
}

// ---- states -------------------------------------------------------------------------------------

void CMainFrame::UpdateCategoryStates()
{
    using namespace RibbonIds;
    auto update = [this](uint32_t id, const RibbonCmdParam* record, auto&& fill) {
        RibbonCmdUI ui;
        ui.id = id;
        fill(ui);
        m_ribbonModel.UpdateCmdUI(ui, record);
    };
    const int32_t kind = m_app.inputKind();
    for (uint32_t id = kModeTs; id <= kModeDab; ++id)
        update(id, nullptr, [&](RibbonCmdUI& ui) {
            ui.SetCheck(m_modeRules.IsChecked(id, kind));
            ui.Enable(m_modeRules.IsEnabled(id));
        });
    update(kFreeze, nullptr, [&](RibbonCmdUI& ui) { ui.SetCheck(m_frozen); });

    // Bit-rate profile and TR 101 290 profile from the options.
    RibbonCmdParamOptions options(*m_app.options);
    m_ribbonModel.SendCmdParam(kBitrateProfile, 0, &options);
    for (uint32_t id : {kBitrateGate, kBitrateTimeSlice, kTraceProfile})
        update(id, &options, [](RibbonCmdUI&) {});

    // TR 101 290 logging.
    RibbonCmdParamTr101290 trace;
    trace.logging = m_input.IsTracing() ? 1 : 0;
    const std::u16string& log = m_app.options->GetDeviceSettings().tr101290.lastLogFile;
    std::error_code error;
    trace.logFile = !log.empty() && std::filesystem::exists(std::filesystem::path(log), error);
    for (uint32_t id : {kTraceStartStop, kTraceSetDirectory, kTraceOpenLog})
        update(id, &trace, [&](RibbonCmdUI& ui) {
            if (id == kTraceStartStop)
                ui.SetCheck(m_input.IsTracing());
        });

    // Recording.
    const RecordingSettings& r = m_app.options->GetDeviceSettings().recording;
    RibbonCmdParamRecord record;
    record.recording = m_input.IsRecording() ? 1 : 0;
    record.mode = r.mode;
    record.maxSizeMb = r.maxSizeMb;
    record.maxTimeSec = r.maxTimeSec;
    m_ribbonModel.SendCmdParam(kRecordShow, 0, &record);
    for (uint32_t id : {kRecord, kRecordFile, kRecordMaxSize, kRecordMaxTime})
        update(id, &record, [&](RibbonCmdUI& ui) {
            if (id == kRecord)
                ui.SetCheck(m_input.IsRecording());
        });

    // T2-MI.
    RibbonCmdParamT2Mi t2mi(&m_t2mi);
    update(kT2MiDecode, &t2mi, [](RibbonCmdUI&) {});

    // View.
    RibbonCmdShowBars bars;
    bars.messageBar = m_messagePane.get();
    bars.traceBar = m_tracePane.get();
    for (uint32_t id : {kShowMessageBar, kShowTraceBar})
        update(id, &bars, [](RibbonCmdUI&) {});
    for (uint32_t id : {kPidDec, kPidHex, kServiceIdDec, kServiceIdHex})
        update(id, nullptr, [&](RibbonCmdUI& ui) { ui.SetCheck(ViewDisplayRules::IsChecked(id, *m_app.options)); });

    OnCategoryTick();
}

void CMainFrame::OnCategoryTick()
{
    if (m_input.IsTracing()) {
        std::u16string& last = m_app.options->GetDeviceSettings().tr101290.lastLogFile;
        const std::u16string path = m_input.QueryLogPath();
        if (!path.empty() && path != last) {
            last = path;
            m_traceBar->SetTracing(true, path);
        }
    }
    if (m_mediaControl == nullptr || !(SourceUrl::IsFile(m_input.Source()) || SourceUrl::IsCapture(m_input.Source())))
        return;
    // Straight to the panel: it refreshes the widgets only when its texts change.
    m_mediaControl->ShowFraction(m_filePosition);
}
