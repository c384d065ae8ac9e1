#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/CidViews.h"
#include "Quillonview/app/views/OttController.h"
#include "Quillonview/app/views/TvView.h"

#include "Quillonview/app/AdapterResolution.h"
#include "Quillonview/app/Atsc3LayerBoxes.h"
#include "Quillonview/app/OttAddressPanel.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/InputModeChoice.h"
#include "Quillonview/app/AliasFile.h"
#include "Quillonview/app/DabStreamSelPanel.h"
#include "Quillonview/app/RfTuning.h"
#include "Quillonview/app/DepiSettingsPanel.h"
#include "Quillonview/app/MainCategory.h"
#include "Quillonview/app/MediaControlPanel.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/app/RibbonPanelRules.h"
#include "Quillonview/app/RibbonValueFormat.h"
#include "Quillonview/app/RibbonVisualManager.h"
#include "platform/gui/Colour.h"
#include "Quillonview/app/ModePanels.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/views/DecodingController.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/UrlValidation.h"
#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/HardwareScan.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/app/StatusBarModel.h"
#include "Quillonview/app/views/AdapterInfoDlg.h"
#include "Quillonview/app/views/AliasEditorDialog.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/PidGridCtrl.h"
#include "Quillonview/app/views/PidInfoView.h"
#include "Quillonview/app/views/QtText.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/InfoTreeTabs.h"
#include "Quillonview/app/views/QvxStatusBar.h"
#include "Quillonview/app/views/RibbonWidget.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/app/RfStatusPanel.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/app/views/Tr101290View.h"
#include "Quillonview/app/views/CTvTeletextView.h"
#include "Quillonview/app/views/PcrView.h"
#include "Quillonview/app/TeletextCommands.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/inputs/StreamAnalysis.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "platform/gui/DisplayScale.h"
#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {
constexpr uint32_t kIdAbout = 57664;
// The picture of a recent file's entry: a transport-stream file.
constexpr int32_t kRecentFileImage = 15;

// Milliseconds on the steady clock, as a 32-bit tick count that wraps.
uint32_t TickMs()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count());
}
}  // namespace

// ---- construction -----------------------------------------------------------------------------

CMainFrame::CMainFrame(AppAccess app, CQuillonviewDoc& doc, float scale)
    : m_app(std::move(app)), m_doc(doc), m_dispatcher(this), m_timers([this](uint32_t n) { OnTimer(n); }),
      m_input(InputSelection::Hooks{
          [this]() -> IMessageHandler* { return m_app.controlThread ? m_app.controlThread() : nullptr; },
          [this](const std::u16string& text, bool bringForward) {
              if (m_messageBar)
                  m_messageBar->AddSystem(text, bringForward);
          },
          [this](int32_t kind) {
              if (m_app.setInputKind)
                  m_app.setInputKind(kind);
          },
          [this](int32_t kindBefore, bool changed) {
              // The input side opened anew (or failed to): what the last input reported is gone.
              ForgetInputState();
              FollowInput(kindBefore, changed);
          },
          [this] { return CurrentAdapterPresent(); },
          [this] {
              // The service decoded comes back with the input.
              if (m_decoding)
                  m_decoding->Selection().KeepPendingDecoding();
          },
          [this] { ClearPendingDecoding(); }})
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Quillonview"));
    m_scale = scale;
    // The maker's receiver hardware: found through the device library, which simulates the
    // devices of the catalogue QUILLONVIEW_SIMULATED_DEVICES names (none without one).
    // The scan runs on a worker; StartUp waits for it before the start input is chosen.
    {
        AdapterListEvents::Hooks hooks;
        hooks.scan = &AdapterScanTask::ScanDeviceLibrary;
        hooks.refreshNetworkInfo = [](AdapterListEvents::List& list) { HardwareScan::RefreshNetworkInfo(list); };
        hooks.refreshConnectionState = [](AdapterListEvents::List& list) {
            HardwareScan::RefreshConnectionState(list);
        };
        hooks.listReplaced = [this] { OnAdapterListReplaced(); };
        hooks.statesRefreshed = [this] {
            // The drop-down's overlays and the status bar follow the link states.
            SendAdapterList();
            m_ribbonModel.StateChanged();
            UpdateStatusPanes();
        };
        m_adapterEvents = std::make_unique<AdapterListEvents>(*this, WM_APP_ADAPTERS_FOUND, std::move(hooks));
        m_adapterEvents->StartScan();
    }

    // The ribbon: the application menu (with About and Exit) and the Home category.
    {
        m_ribbonModel.AddCategory(std::make_unique<MainCategory>());
        // The OTT input: the document's engine posts to this window.
        m_doc.Ott().SetMainWindow(this);
        m_doc.Ott().NewEngine();
        OttController::Access ott;
        ott.doc = &m_doc;
        ott.options = m_app.options;
        ott.ribbon = &m_ribbonModel;
        ott.inputKind = m_app.inputKind;
        ott.params = [this] { return m_parameters.Current(); };
        ott.aliasFile = [this] { return AliasFilePath(); };
        ott.kindChanged = [this] { ShowStandardText(); };
        ott.decode = [this](bool start) {
            CTvView* view = m_decoding ? m_decoding->View() : nullptr;
            if (view == nullptr)
                return;
            // The decoding selection holds the state the video view follows; the OTT service is
            // filed under id 0.
            if (start) {
                view->SetOttEngine(m_doc.Ott().Engine());
                m_decoding->Selection().StartDecoding(0);
            } else {
                m_decoding->Selection().StopDecoding();
            }
        };
        ott.scale = scale;
        m_ott = std::make_unique<OttController>(std::move(ott));
        auto home = std::make_unique<HomeCategory>();
        m_ott->AddHomePanel(*home);
        home->AddSlotPanel(9, std::make_unique<DepiSettingsPanel>());
        // The DAB stream selection posts the operator's choices to the control thread.
        auto dab = std::make_unique<Dab::StreamSelPanel>([this](uint32_t id, uint64_t wParam, uint64_t lParam) {
            IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
            return control != nullptr && control->Post(id, wParam, lParam);
        });
        m_dabPanel = dab.get();
        home->AddSlotPanel(12, std::move(dab));
        AddHomePanels(*home);
        m_home = home.get();
        m_ribbonModel.AddCategory(std::move(home));
    }
    // The tabs, in the order of every broadcast: Home, the two decoding tabs (transport stream,
    // then OTT), TR 101 290, Recording, View, Teletext.
    m_decoding = std::make_unique<DecodingController>(DecodingController::Access{
        &m_ribbonModel, &m_doc, m_app.inputKind, m_app.controlThread, scale, [this] { return m_input.State(); },
        [this] { UpdateRibbonGroups(); }});
    m_ott->AddCategory(m_ribbonModel);
    AddCategories();
    m_ribbonModel.AddCategory(std::make_unique<TeletextViewCategory>());
    // The ribbon's visual manager: the style's edit colours, and the gauge protocol.
    if (RibbonVisualManager::Instance() == nullptr)
        RibbonVisualManager::SetDefault(std::make_unique<RibbonVisualManager>(
            Platform::FromQColor(QApplication::palette().color(QPalette::Base)),
            Platform::FromQColor(QApplication::palette().color(QPalette::AlternateBase))));
    m_decoding->ConnectOptions([this] { return m_app.options; },
                               [this](const CQvxOptions& o) { ApplyOptions(o, false); }, this);
    // The video view lets go of an engine before the document destroys it.
    m_doc.Ott().SetEngineGoingObserver([this] {
        if (CTvView* view = m_decoding ? m_decoding->View() : nullptr)
            view->SetOttEngine(nullptr);
    });
    m_decoding->SetDecodingStoppedObserver([this] {
        if (m_ott)
            m_ott->OnDecodingStopped();
    });
    // What a new standard (or another media family) ends, when the options change it.
    CQuillonviewDoc::OptionActions actions;
    actions.clearDecodeServices = [this] { m_decoding->Selection().SetServices({}); };
    actions.stopOttDecoding = [this] { m_ott->OnOttLeft(); };
    actions.stopDecoding = [this] {
        if (m_decoding->Selection().Decoding() != 0)
            m_decoding->Selection().StopDecoding();
    };
    actions.reloadOttManifests = [this] { m_ott->OnManifestsChanged(); };
    actions.clearSeekBar = [this] {
        RibbonCmdParamSeekBar seek;
        seek.position = -1;
        seek.duration = -1;
        seek.fraction = -1.0;
        m_ribbonModel.SendCmdParam(RibbonIds::kShowTime, 0, &seek);
        m_ribbonModel.StateChanged();
    };
    actions.openOttAddress = [this](const std::u16string& url) { m_ott->OpenAddress(url); };
    actions.ribbonStandardChanged = [this](int32_t oldStandard, int32_t newStandard) {
        m_ribbonModel.OnInputModeChanged(oldStandard, newStandard);
        // The groups of the new standard, the controls refilled from the program's state, and
        // the ribbon laid out again.
        UpdateRibbon();
        m_ribbonModel.ApplyGroupMask(m_ribbonModel.CurrentMask(), true);
    };
    actions.resendOttDecodeRecord = [this] { m_ott->ResendDecodeParam(); };
    actions.rebuildTsDecodeServices = [this] { m_decoding->RebuildTsDecodeServices(); };
    actions.sendFullScreenRecord = [this](uint32_t command) { m_decoding->SendFullScreenRecord(command); };
    m_doc.SetOptionActions(std::move(actions));
    m_ribbon = new RibbonWidget(m_ribbonModel, scale, this);
    m_ribbon->onCommand = [this](uint32_t id) { OnRibbonCommand(id); };
    // The adapter drop-down shows this machine's adapters as they are when it opens.
    m_ribbon->onPopup = [this](uint32_t id, bool open) {
        if (id != RibbonIds::kSelectAdapter || m_home == nullptr)
            return;
        ZqSelectAdapterRibbonButton& button = m_home->Adapter().AdapterButton();
        if (open) {
            // The network texts of the hardware are read again; a change shows the next time.
            PostMessage(WM_APP_ADAPTERS_CHANGED, id, 0);
            const ZqSelectAdapterRibbonButton::AdapterList adapters = Adapters();
            button.SetInputKind(m_app.inputKind());
            button.SetAdapters(&adapters);
        }
        button.SetDropDownOpen(open);
        if (!open)
            button.SetAdapters(nullptr);
    };
    m_ribbon->onUpdateItem = [this](RibbonElement& item) {
        // The character code tables are checked by the application menu's panel.
        if (item.id >= MainMenuIds::kCharCodeFirst && item.id <= MainMenuIds::kCharCodeLast) {
            RibbonCmdParamOptions record(*m_app.options);
            RibbonCmdUI ui;
            ui.id = item.id;
            m_ribbonModel.UpdateCmdUI(ui, &record);
            item.checked = ui.checked;
        }
    };
    m_ribbon->SetRowHeight(Platform::ScalePixels(118, scale));
    setMenuWidget(m_ribbon);

    // Client area: the two panes, 35 % to the left one.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_leftPane = new CLeftPane(m_app.inputKind, m_splitter);
    m_rightPane = new CRightPane(m_app.inputKind, m_splitter);
    m_tr101290View = new CTr101290View(
        m_doc.m_tr101290Database,
        [this] {
            if (IMessageHandler* control = m_app.controlThread())
                control->Send(WM_APP_TR101290_RESET, Tr101290::CTr101290ListRows::kResetAll, 0);
        },
        [this] { m_doc.RequestSnapshot(); });
    m_rightPane->SetTabView(PaneTabs::RightTr101290, m_tr101290View, m_tr101290View);
    m_teletextView = new CTvTeletextView(m_doc, scale);
    m_rightPane->SetTabView(PaneTabs::RightTeletext, m_teletextView, m_teletextView);
    m_pcrView = new CPcrView(m_doc, scale);
    m_rightPane->SetTabView(PaneTabs::RightPcr, m_pcrView, m_pcrView);
    m_cidInfoView = new CCidInfoView();
    m_leftPane->SetTabView(PaneTabs::LeftCid, m_cidInfoView, m_cidInfoView);
    m_cidDetailView = new CCidDetailView();
    m_rightPane->SetTabView(PaneTabs::RightCidDetail, m_cidDetailView, m_cidDetailView);
    m_cidInfoView->selectSignal = [this](int32_t id) {
        // The chosen signal goes to the receiver as a carrier-ID event of kind 3.
        IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
        auto* event = new CidWinEventValue(3, id);
        if (control == nullptr || !control->Post(WM_APP_CID_EVENT, 0, AsParam(static_cast<CidWinEvent*>(event))))
            delete event;
    };
    // The document's decoding menu (the OTT one), as the video view shows it in OTT mode.
    m_cidInfoView->decodeMenu = [this](QPoint at) {
        const CTvView* tv = m_decoding ? m_decoding->View() : nullptr;
        const bool fullScreen = tv != nullptr && tv->FullScreen() != nullptr;
        ExecDecodeMenu(m_cidInfoView, at, m_doc.Ott().DecodeMenu(fullScreen), [this](std::uint32_t id, std::int32_t data) {
            if (id == TvViewLogic::kToggleFullScreen)
                m_decoding->OnCommand(id);
            else if (m_ott)
                m_ott->OnMenuCommand(id, data);
        });
    };
    m_teletextCommands = std::make_unique<TeletextCommands>(m_doc, m_ribbonModel);
    m_teletextView->tellRibbon = [this] { m_teletextCommands->SendShowPage(); };
    m_teletextView->serviceMenu = [this](QPoint at) {
        // Offered only while decoding is available: the video view built its decoding graph.
        const CTvView* tv = m_decoding ? m_decoding->View() : nullptr;
        if (tv == nullptr || !tv->DecodingEnabled())
            return;
        RibbonCmdParamTeletext record;
        m_teletextCommands->Fill(record);
        const int32_t pid = m_doc.m_teletextPid == 0xFFFF ? -1 : m_doc.m_teletextPid;
        ExecDecodeMenu(m_teletextView, at, m_decoding->Selection().TeletextServiceMenu(record.current.id, pid),
                       [this](std::uint32_t, std::int32_t data) {
                           m_teletextCommands->SelectService(DecodeSelection::TeletextMenuService(data));
                       });
    };
    HostPidViews();
    m_ott->HostViews(*m_leftPane, *m_rightPane);
    m_decoding->AttachPane(*m_rightPane);
    // The video view's context menu in OTT mode is the document's.
    if (CTvView* view = m_decoding->View()) {
        view->ottMenu = [this](bool fullScreen) { return m_doc.Ott().DecodeMenu(fullScreen); };
        view->ottMenuCommand = [this](std::uint32_t id, std::int32_t data) {
            if (m_ott)
                m_ott->OnMenuCommand(id, data);
        };
    }
    m_splitter->addWidget(m_leftPane);
    m_splitter->addWidget(m_rightPane);
    m_splitter->setStretchFactor(0, 35);
    m_splitter->setStretchFactor(1, 65);
    m_splitter->setSizes({350, 650});
    setCentralWidget(m_splitter);

    m_statusBar = new CQvxStatusBar(scale, this);
    setStatusBar(m_statusBar);

    // Both bars share the bottom row: the message bar to the left of the trace bar.
    m_messageBar = new CMessageBar(this);
    m_traceBar = new CTraceBar(m_app.inputKind(), this);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    addDockWidget(Qt::BottomDockWidgetArea, m_messageBar);
    addDockWidget(Qt::BottomDockWidgetArea, m_traceBar);
    splitDockWidget(m_messageBar, m_traceBar, Qt::Horizontal);
    resizeDocks(QList<QDockWidget*>{m_messageBar, m_traceBar},
                QList<int>{Platform::ScalePixels(350, scale), Platform::ScalePixels(850, scale)}, Qt::Horizontal);
    resizeDocks(QList<QDockWidget*>{m_messageBar}, QList<int>{Platform::ScalePixels(175, scale)}, Qt::Vertical);

    m_doc.AddView(m_leftPane, CQuillonviewDoc::ViewRole::LeftPane);
    m_doc.AddView(m_rightPane, CQuillonviewDoc::ViewRole::RightPane);
    m_doc.AddView(m_traceBar, CQuillonviewDoc::ViewRole::TraceBar);
    m_doc.AddView(m_statusBar, CQuillonviewDoc::ViewRole::StatusBar);
    m_doc.AddDocumentView(m_tr101290View);
    m_doc.AddDocumentView(m_teletextView);
    m_doc.AddDocumentView(m_pcrView);

    InstallHandlers();
    InstallCategoryHandlers();
    InstallRibbonMessageHandlers();
    m_ott->InstallHandlers(m_dispatcher);
    resize(Platform::ScalePixels(1200, scale), Platform::ScalePixels(800, scale));
}

CMainFrame::~CMainFrame()
{
    // A scan still running posts nothing more, no device event or address change comes any more,
    // and a running scan is over before anything goes.
    m_closing.store(true);
    m_adapterEvents.reset();
    m_timers.KillAll();
    m_doc.Ott().SetEngineGoingObserver({});
    m_doc.SetOptionActions({});
    m_doc.RemoveView(m_leftPane);
    m_doc.RemoveView(m_rightPane);
    m_doc.RemoveView(m_traceBar);
    m_doc.RemoveView(m_statusBar);
    m_doc.RemoveDocumentView(m_tr101290View);
    m_doc.RemoveDocumentView(m_teletextView);
    m_doc.RemoveDocumentView(m_pcrView);
    for (int pane = 0; pane < 2; ++pane) {
        m_doc.RemoveDocumentView(m_pidGrids[pane]);
    }
}

// ---- worker messages --------------------------------------------------------------------------

bool CMainFrame::PostMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (m_closing.load())
        return false;
    return m_dispatcher.Post(message, wParam, lParam);
}

bool CMainFrame::event(QEvent* event)
{
    if (m_dispatcher.HandleEvent(event))
        return true;
    return QMainWindow::event(event);
}

void CMainFrame::InstallHandlers()
{
    m_dispatcher.SetHandler(WM_APP_ADAPTERS_FOUND, [this](uint64_t wParam, int64_t) {
        if (!m_closing.load() && m_adapterEvents)
            m_adapterEvents->OnMessage(wParam);
        return 0;
    });
    // The adapter drop-down is opening: the network texts of the hardware are read again.
    m_dispatcher.SetHandler(WM_APP_ADAPTERS_CHANGED, [this](uint64_t, int64_t) {
        if (!m_closing.load() && m_adapterEvents)
            m_adapterEvents->OnMessage(AdapterListEvents::kRefreshNetwork);
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_SNAPSHOT_DONE, [this](uint64_t, int64_t) {
        m_doc.OnSnapshotDone();
        m_teletextCommands->RefreshServiceList();
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_ATSC3_SNAPSHOT, [this](uint64_t, int64_t lParam) {
        if (auto* snapshot = reinterpret_cast<Atsc3::Snapshot*>(lParam)) {
            // The streams tree is named after the input's packet format.
            m_doc.Atsc3().SetInput(m_app.inputKind(), m_app.options->GetDeviceSettings().hw.atsc3InputMode);
            m_doc.OnAtsc3Snapshot(std::move(*snapshot));
        }
        FreeMessagePayload(WM_APP_ATSC3_SNAPSHOT, uint64_t(lParam));
        return 0;
    });
    // The SMPTE ST 2110 stream list: the document's from now on; the first flows start decoding.
    m_dispatcher.SetHandler(WM_APP_SMPTE2110_SNAPSHOT, [this](uint64_t, int64_t lParam) {
        if (auto* list = reinterpret_cast<Smpte2110StreamList*>(lParam)) {
            if (smpte2110Echo)
                smpte2110Echo(list->streams);
            if (m_doc.OnSmpte2110Streams(std::move(list->streams), std::move(list->undetected)) &&
                m_decoding->Selection().Decoding() == 0)
                m_decoding->OnCommand(DecodingIds::kStartStop);
        }
        FreeMessagePayload(WM_APP_SMPTE2110_SNAPSHOT, uint64_t(lParam));
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_DAB_RESULT_1, [this](uint64_t, int64_t lParam) {
        if (auto* trees = reinterpret_cast<Dab::DabTreesMsg*>(lParam)) {
            std::lock_guard lock(m_doc.m_hMutex);
            m_doc.DabState().TakeTrees(*trees);
            m_doc.UpdateAllViews(DabViews::kHintDab);
        }
        FreeMessagePayload(WM_APP_DAB_RESULT_1, uint64_t(lParam));
        return 0;
    });
    // Output-bar lines, also those of the carrier-ID reception: level 0 to the System list, 1
    // and 2 to the Info list, others nowhere.
    for (const uint32_t id : {WM_APP_LOG, WM_APP_CID_LOG, WM_APP_CID_LOG_2})
        m_dispatcher.SetHandler(id, [this, id](uint64_t, int64_t lParam) {
            if (const auto* record = reinterpret_cast<const LogRecord*>(lParam)) {
                if (record->level == 0)
                    m_messageBar->AddSystem(record->text, record->bringForward);
                else if (record->level == 1 || record->level == 2)
                    m_messageBar->AddInfo(record->text, record->bringForward);
            }
            FreeMessagePayload(id, uint64_t(lParam));
            return 0;
        });
    // Error events of the checker, sent while logging runs: one mark per slot and priority.
    m_dispatcher.SetHandler(WM_APP_TR101290_INDICATOR,
                            [this](uint64_t wParam, int64_t) -> int64_t {
                                m_traceBar->OnErrorEvent(int(wParam));
                                return 0;
                            });
    m_dispatcher.SetHandler(WM_APP_INPUT_RATE, [this](uint64_t wParam, int64_t) {
        m_inputRate = uint32_t(wParam);
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_SYNC_STATE, [this](uint64_t wParam, int64_t) {
        // 0 not synchronised, 2 synchronised to 204-byte packets, anything else to 188-byte ones.
        const bool synchronised = wParam != 0;
        const uint32_t size = wParam == 2 ? 204 : 188;
        if (synchronised != m_synchronised || size != m_packetSize) {
            if (synchronised)
                m_messageBar->InfoList().AddLine(u"Synchronized to stream with " +
                                                 FromQ(QString::number(size)) + u"-byte packets");
            else if (m_synchronised)
                m_messageBar->InfoList().AddLine(u"Lost synchronization");
        }
        m_synchronised = synchronised;
        m_packetSize = size;
        UpdateStatusPanes();
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_RECORDING_SIZE, [this](uint64_t, int64_t lParam) {
        if (const auto* size = reinterpret_cast<const RecordingSize*>(lParam)) {
            m_bytesRecorded = size->bytes;
            const RecordingSettings& r = m_app.options->GetDeviceSettings().recording;
            if (m_recording) {
                if (r.mode != 2 || m_bytesRecorded < uint64_t(std::max(0, r.maxSizeMb)) * 1048576u) {
                    UpdateTitle();
                } else {
                    StopRecording();
                    UpdateRibbon();
                }
            }
        }
        FreeMessagePayload(WM_APP_RECORDING_SIZE, uint64_t(lParam));
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_INPUT_STATUS, [this](uint64_t, int64_t lParam) {
        if (const auto* status = reinterpret_cast<const InputStatusMsg*>(lParam)) {
            if (status->flags & InputStatusMsg::kRateChanged)
                m_inputRate = status->rate;
            if ((status->flags & InputStatusMsg::kLockChanged) && status->lock != m_signal) {
                m_messageBar->InfoList().AddLine(status->lock ? u"Input signal detected" : u"Lost input signal");
                m_signal = status->lock;
                UpdateStatusPanes();
            }
            // The input's second state: an ASI input that receives inverted.
            if ((status->flags & InputStatusMsg::kSecondStateChanged) && status->secondState != m_invertedAsi) {
                m_invertedAsi = status->secondState;
                UpdateStatusPanes();
            }
            if (status->flags & InputStatusMsg::kPositionChanged) {
                const double position = std::floor(status->position / 0.005 + 1e-9) * 0.005;
                if (position != m_filePosition) {
                    m_filePosition = position;
                    // The media control panel shows how far the file has been read, with one
                    // refresh of the ribbon's widgets: the panel's own when its texts changed.
                    // (A new position comes several times a second with a short file, and each
                    // refresh goes over every widget of the ribbon.)
                    if (m_mediaControl == nullptr || !m_mediaControl->ShowFraction(position))
                        m_ribbonModel.StateChanged();
                }
            }
            if (status->flags & (InputStatusMsg::kLockChanged | InputStatusMsg::kSymbolRateChanged)) {
                // Unknown or lost: the rate gauge searches for the next three seconds.
                if (status->symbolRate != -1 && status->lock) {
                    m_symbolRate = status->symbolRate;
                } else {
                    m_symbolRate = -1;
                    m_tickCount = 0;
                }
            }
            if (status->flags & (InputStatusMsg::kMerChanged | InputStatusMsg::kRfLevelChanged)) {
                RibbonCmdParamRfStatus rf(status->rfLevel, status->mer);
                m_ribbonModel.SendCmdParam(RibbonIds::kRfStatus, 0, &rf);
                if (rfStatusEcho && m_rfStatus != nullptr && m_rfStatus->LevelGauge() != nullptr) {
                    const std::u16string line = u"Level: " + m_rfStatus->LevelGauge()->text + u" | MER: " +
                                                m_rfStatus->MerGauge()->text;
                    if (line != m_rfStatusShown)
                        rfStatusEcho(line);
                    m_rfStatusShown = line;
                }
            }
            if (status->flags & InputStatusMsg::kMerChanged)
                m_mer = status->mer;
            if (status->flags & InputStatusMsg::kReceiverValuesChanged) {
                // Without a signal the modulation subtrees fall back to their plain form.
                m_doc.SetReceiverValues(m_signal ? status->receiver : ReceiverValues());
                // A T2-MI stream's PLPs are the ones offered for choice; the panel hears of a
                // change. (Before its L1 signalling is read the stream names none, and the
                // choice stays as it is.)
                if (status->receiver.m_modType == 51) {
                    std::vector<int32_t> plps;
                    for (const Zqapi::ZqDvbT2L1Plp& plp : status->receiver.m_t2L1.m_Plps)
                        if (plp.m_PlpId != Zqapi::kZqNotSet)
                            plps.push_back(plp.m_PlpId);
                    if (!plps.empty() && plps != m_t2mi.plps) {
                        m_t2mi.plps = std::move(plps);
                        RibbonCmdParamT2Mi record(&m_t2mi);
                        m_ribbonModel.SendCmdParam(RibbonIds::kT2MiRefresh, 0, &record);
                    }
                }
                // An STL tunnel's physical-layer record.
                if (status->receiver.m_modType == 69)
                    m_doc.OnAtsc3L1(status->receiver.m_atsc3L1);
            }
            if (status->flags & InputStatusMsg::kHardwareOverflow) {
                const char16_t* text = status->overflowKind == 1
                                           ? u"WARNING: Hardware-overflow detected, caused by low CPU performance"
                                       : status->overflowKind == 2
                                           ? u"WARNING: Hardware-overflow detected, caused by low USB performance"
                                       : status->overflowKind == 3 ? u"WARNING: Hardware-overflow detected"
                                                                   : nullptr;
                if (text)
                    m_messageBar->AddInfo(text, true);
            }
        }
        FreeMessagePayload(WM_APP_INPUT_STATUS, uint64_t(lParam));
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_SIGNAL_DETECTED, [this](uint64_t, int64_t) {
        m_signal = true;
        m_messageBar->InfoList().AddLine(u"Input signal detected");
        UpdateStatusPanes();
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_SIGNAL_LOST, [this](uint64_t, int64_t) {
        m_signal = false;
        // The synchronisation goes with the signal: the processing thread drops its own at the
        // loss, so a window that kept it would show the returning signal as synchronised before
        // the analysis is, and would not say the new synchronisation.
        m_synchronised = false;
        m_messageBar->InfoList().AddLine(u"Lost input signal");
        UpdateStatusPanes();
        return 0;
    });
    // PCR samples of the PID the PCR view follows go to the document's two lists.
    m_dispatcher.SetHandler(WM_APP_PCR_MEASUREMENT, [this](uint64_t, int64_t lParam) {
        if (const auto* sample = reinterpret_cast<const PcrMeasurement*>(lParam))
            m_doc.AddPcrMeasurement(sample->pid, sample->value, sample->value2, sample->runStart);
        FreeMessagePayload(WM_APP_PCR_MEASUREMENT, uint64_t(lParam));
        return 0;
    });
    // What the DEPI input sees: its texts, why it cannot run, and its sessions for the DEPI panel.
    m_dispatcher.SetHandler(WM_APP_DEPI_INFO, [this](uint64_t, int64_t lParam) {
        if (const auto* depi = reinterpret_cast<const DepiStatusMsg*>(lParam)) {
            m_doc.m_inputName = depi->text;
            m_doc.m_standardText = depi->textCopy;
            m_doc.m_inputErrorText.clear();
            if (depi->openFailed)
                m_doc.m_inputErrorText =
                    u"Failed to run DEPI mode, DEPI mode requires Quillonview to be run in Administrator mode.";
            else if (depi->mode == 3)
                m_doc.m_inputErrorText = u"DEPI PSP format (DOCSIS) is not supported.";
            if (!m_doc.m_inputErrorText.empty())
                m_messageBar->InfoList().AddLine(m_doc.m_inputErrorText);
            RibbonCmdParamDepi record;
            record.selected = int32_t(depi->currentSession);
            record.sessions = depi->sessions;
            m_ribbonModel.SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &record);
            m_ribbonModel.StateChanged();
        }
        FreeMessagePayload(WM_APP_DEPI_INFO, uint64_t(lParam));
        ShowStandardText();
        // A new analysis, whose PID tree carries the input's name.
        m_doc.ResetAnalysis();
        return 0;
    });
    // Messages without a handler yet still hand back what they carry.
    m_dispatcher.SetFallback([](uint32_t message, uint64_t, int64_t lParam) { FreeMessagePayload(message, uint64_t(lParam)); });
}

// ---- start-up, options, title -----------------------------------------------------------------

void CMainFrame::ShowStandardText()
{
    m_statusBar->SetStandardText(
        StatusBarModel::StandardText(m_doc.m_standardText, m_app.inputKind(), m_ott ? m_ott->PresentationKind() : 0));
}

bool CMainFrame::CurrentAdapterPresent()
{
    const std::u16string& source = m_input.Source();
    // A file adapter is always offered; a network address needs the local interface.
    if (SourceUrl::IsFile(source))
        return true;
    if (AdapterNetwork::IsNetworkUrl(source) || m_app.inputKind() == 4)
        return Adapter::DescriptionHw::FindLocalNic() != nullptr;
    for (const auto& adapter : Adapters())
        if (adapter && adapter->GetSourceUrl() == source)
            return true;
    return false;
}

void CMainFrame::OnAdapterListReplaced()
{
    if (adapterListEcho) {
        adapterListEcho(u"hardware adapters changed: " + Platform::Utf8ToUtf16(std::to_string(HardwareList().size())) +
                        u" ports");
        for (const auto& adapter : HardwareList())
            adapterListEcho(u"hardware adapter: " + adapter->GetTypeName() + u" (" + adapter->GetPortName() + u")");
    }
    // The mode buttons follow the kinds the ports now offer (a DAB port enables the DAB mode). The
    // ribbon's adapter list (33042) and the caption follow; the selection stays when its adapter
    // is still there, and is kept as vanished when it is not.
    UpdateSupportedKinds();
    UpdateRibbon();
    if (m_input.Source().empty())
        return;
    const AdapterLabel label(m_input.Source());
    const int32_t stateBefore = m_input.State();
    m_input.AdapterListChanged(CurrentAdapterPresent(), label.GetDisconnectedText());
    if (stateBefore == InputSelection::kOpen && m_input.State() == InputSelection::kLost) {
        // The input went away with its adapter: its analysis starts afresh when it comes back.
        ForgetInputState();
        ForgetInputTexts();
        m_doc.ResetAnalysis();
    }
    AfterOpenAttempt();
}

void CMainFrame::StartUp()
{
    m_teletextCommands->SendLists();
    m_doc.SetViewsBackground(CQuillonviewDoc::kBackgroundNormal);
    m_app.options->fullScreen = false;
    if (m_app.options->fullScreenMonitor == -1)
        m_app.options->fullScreenMonitor = 0;
    ClearPendingDecoding();
    m_adapterEvents->TakeScan();
    UpdateSupportedKinds();
    if (!m_app.sourceOnCommandLine)
        OpenStartInput();
    // Started in the OTT mode: the address panel and the manifest used last.
    if (m_app.inputKind() == 4 && !m_app.sourceOnCommandLine)
        m_ott->OnOttStarted();
    UpdateStatusPanes();
    ShowStandardText();
    UpdateTitle();
    UpdateRibbon();
    ApplyOptions(*m_app.options, true);
    m_timers.SetTimer(kTimerTicks, 500);
    m_timers.SetTimer(kTimerRates, 1000);
    m_timers.SetTimer(kTimerPcr, uint32_t(std::max(1, m_app.options->pcrAcUpdateMs)));
    m_timers.SetTimer(kTimerSnapshot, uint32_t(std::max(1, m_app.options->screenUpdateMs)));
    // Device arrivals and removals and the host's address changes keep the adapter list current
    // (a refusal leaves the list as the start-up scan found it).
    m_adapterEvents->SubscribeDeviceEvents();
    m_adapterEvents->StartAddressWatch();
    m_startedUp = true;
}

void CMainFrame::OpenStartInput()
{
    // The adapters: the file adapter with the newest recent file of the kind, and the local
    // network interface.
    const DeviceSettings& device = m_app.options->GetDeviceSettings();
    const int32_t kind = device.standard >= 0 ? device.standard : m_app.inputKind();
    AdapterResolution::AdapterList adapters;
    auto file = Adapter::DescriptionFile::Create();
    adapters.push_back(file);
    adapters.insert(adapters.end(), HardwareList().begin(), HardwareList().end());
    if (auto nic = Adapter::DescriptionHw::FindLocalNic())
        adapters.push_back(std::move(nic));
    AdapterResolution::ResolveFileAdapter(*m_app.options, adapters, kind);
    const std::u16string source = device.sourceUrl;
    const AdapterResolution::Result resolved = AdapterResolution::ResolveAdapter(
        *m_app.options, adapters, source, kind, m_app.cfGiven,
        [](const Adapter::Description& a) { return ZqSelectAdapterRibbonButton::ModeMask(a); });
    if (resolved.adapter) {
        std::u16string url;
        if (resolved.adapter->GetKind() == Adapter::kFile) {
            // A file that is gone is not asked for at start-up: nothing opens.
            std::error_code error;
            if (!file->m_path.empty() && std::filesystem::is_regular_file(std::filesystem::path(file->m_path), error))
                url = SourceUrl::MakeFile(file->m_path);
        } else if (AdapterNetwork::IsNetworkUrl(source)) {
            url = source;
        } else {
            url = resolved.adapter->GetSourceUrl();
        }
        if (!url.empty()) {
            ForgetInputTexts();
            m_doc.ResetAnalysis();
            m_input.OpenInput(url, resolved.kind, resolved.changed, false);
        } else if (resolved.kind >= 0 && resolved.kind != m_app.inputKind() && m_app.setInputKind) {
            m_app.setInputKind(resolved.kind);
        }
    } else if (m_app.cfGiven && !source.empty()) {
        // The source of the settings file is waited for: it is tried on the retries.
        m_input.Await(source, resolved.kind >= 0 ? resolved.kind : kind);
        m_input.RetryInput();
    }
    AfterOpenAttempt();
}

void CMainFrame::ApplyOptions(const CQvxOptions& newOptions, bool force)
{
    CQvxOptions& current = *m_app.options;
    if (m_startedUp && !m_frozen) {
        if (force || newOptions.screenUpdateMs != current.screenUpdateMs)
            m_timers.SetTimer(kTimerSnapshot, uint32_t(std::max(1, newOptions.screenUpdateMs)));
        if (force || newOptions.pcrAcUpdateMs != current.pcrAcUpdateMs)
            m_timers.SetTimer(kTimerPcr, uint32_t(std::max(1, newOptions.pcrAcUpdateMs)));
    }
    const DeviceSettings& oldDevice = current.GetDeviceSettings();
    const DeviceSettings& newDevice = newOptions.GetDeviceSettings();
    const bool recordChanged = force || oldDevice.recording.mode != newDevice.recording.mode ||
                               oldDevice.recording.maxTimeSec != newDevice.recording.maxTimeSec ||
                               oldDevice.recording.maxSizeMb != newDevice.recording.maxSizeMb;
    IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
    const int32_t oldKind = oldDevice.standard;
    const int32_t newKind = newDevice.standard;
    if (force || oldKind != newKind) {
        if (control != nullptr) {
            int32_t kind = newKind;
            control->Send(WM_APP_SET_INPUT_KIND, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&kind)));
        }
        if (newKind >= 0 && m_app.setInputKind)
            m_app.setInputKind(newKind);
        // The graphs and the trace have nothing to show for ATSC 3.0 and SMPTE ST 2110 inputs.
        if (const std::optional<bool> shown = TraceBarTabs::ShownAfterKindChange(oldKind, newKind))
            m_traceBar->setVisible(*shown);
    }
    // The character table of the new kind.
    if (control != nullptr && (force || newDevice.CodeTableFor(newKind) != oldDevice.CodeTableFor(oldKind))) {
        const int32_t table[2] = {newKind, newDevice.CodeTableFor(newKind)};
        control->Send(WM_APP_ANALYSIS_OPTION, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(table)));
    }
    // The TR 101 290 profile of a transport-stream kind: the checker counts from the first
    // packet under it, whether or not a log is written.
    if (newKind >= 0 && newKind <= 3) {
        const Tr101290Settings& o = oldDevice.tr101290;
        const Tr101290Settings& n = newDevice.tr101290;
        if (control != nullptr && (force || oldKind != newKind || o.dvbProfile != n.dvbProfile ||
                                   o.atscProfile != n.atscProfile || o.isdbProfile != n.isdbProfile)) {
            // Settings without a profile name have nothing to apply.
            std::u16string profile = newKind == 1 ? n.atscProfile : newKind == 3 ? n.isdbProfile : n.dvbProfile;
            if (!profile.empty())
                control->Send(WM_APP_TR101290_PROFILE, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&profile)));
        }
    }
    // The bit-rate profile: a new active profile, or a new gate or time slice of the active one.
    const BitRateProfile& bitrate = newDevice.bitRate.Active();
    const bool bitrateChanged = force || oldDevice.bitRate.activeProfile != newDevice.bitRate.activeProfile ||
                                !(oldDevice.bitRate.Active() == bitrate);
    BitrateSetting setting;
    setting.name = bitrate.name;
    setting.flag = bitrate.predefined != 0;
    setting.value1 = bitrate.gateMs;
    setting.value2 = bitrate.timeSliceMs;
    // Full screen off: the main window is in view again. Asked: it is shown at every forced
    // application too; a window the program has not shown yet (start-up, before its first
    // showing) is left to that showing, so only a hidden one that was on screen comes back.
    if ((force || newOptions.fullScreen != current.fullScreen ||
         newOptions.fullScreenMonitor != current.fullScreenMonitor) &&
        !newOptions.fullScreen && testAttribute(Qt::WA_WState_ExplicitShowHide) && isHidden())
        show();
    // The new options are the program's before the document passes the change on: what it has
    // the ribbon and the decoding controls show is read from them.
    const CQvxOptions old = current;
    if (&newOptions != &current)
        current = newOptions;
    m_doc.OnOptionsChanged(old, current, force);
    if (recordChanged) {
        const RecordingSettings& r = current.GetDeviceSettings().recording;
        RibbonCmdParamRecord record;
        record.recording = m_recording ? 1 : 0;
        record.mode = r.mode;
        record.maxSizeMb = r.maxSizeMb;
        record.maxTimeSec = r.maxTimeSec;
        m_ribbonModel.SendCmdParam(RibbonIds::kRecordShow, 0, &record);
    }
    if (bitrateChanged && control != nullptr)
        control->Send(WM_APP_BITRATE_SETTING, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&setting)));
}

void CMainFrame::UpdateTitle()
{
    const DeviceSettings& d = m_app.options->GetDeviceSettings();
    setWindowTitle(ToQ(MainFrameTitle(m_app.inputKind(), m_recording, d.recording.path, m_bytesRecorded)));
}

void CMainFrame::ClearPendingDecoding()
{
    if (m_decoding)
        m_decoding->Selection().ClearPendingDecoding();
}

void CMainFrame::ForgetInputState()
{
    m_signal = false;
    m_synchronised = false;
    m_packetSize = 188;
    m_inputRate = 0;
    m_symbolRate = -1;
    m_mer = 0.0f;
    m_inputStateKind = m_input.Kind();
    UpdateStatusPanes();
    m_statusBar->SetRateText(StatusBarModel::RateText(false, 0, 0));
    m_lastShownRate = 0;
    m_lastShownUsed = 0;
}

bool CMainFrame::InputReceiving() const
{
    // The signal of an input of another mode's family (one left running when the mode changed
    // without a source of its own) is not this mode's.
    return m_signal && (m_inputStateKind < 0 || InputSelection::SameFamily(m_inputStateKind, m_app.inputKind()));
}

void CMainFrame::UpdateStatusPanes()
{
    StatusInputState s;
    s.signal = InputReceiving();
    s.synchronised = s.signal && m_synchronised;
    s.invertedAsi = m_invertedAsi;
    s.packetSize = m_packetSize;
    // The adapter of the current input: the file, or the network interface with the address it
    // receives (as stored in the device settings).
    s.retryState = m_input.State();
    // ATSC 3.0 and DAB receivers, carrier-ID search and SMPTE ST 2110 tell their own state rather
    // than a packet size.
    if (const GuiParams* params = m_parameters.Current()) {
        s.paramsKind = params->Kind();
        if (const auto* rf = dynamic_cast<const GuiParamsRf*>(params))
            s.modStandard = rf->m_standard;
    }
    const std::shared_ptr<const Adapter::Description>& adapter = m_parameters.AdapterDescription();
    s.hasAdapter = adapter != nullptr;
    if (adapter) {
        s.adapterIsFile = adapter->GetKind() == Adapter::kFile;
        s.fileName = adapter->GetTypeName();
        s.portText = adapter->GetPortName();
        s.detailText = s.adapterIsFile ? adapter->GetLocationText() : adapter->GetTypeName();
        if (adapter->GetKind() == Adapter::kHardware) {
            const auto& hw = static_cast<const Adapter::DescriptionHw&>(*adapter);
            s.adapterHasIpCap = hw.HasCap(Adapter::DescriptionHw::kCapIp);
        }
    }
    // A network port whose link is down says so instead of its signal state (as the adapter list
    // knows it now: the link state is read again when the host's addresses change).
    if (const auto current = CurrentAdapterDescription(); current && current->GetKind() == Adapter::kHardware)
        s.adapterDisconnected = static_cast<const Adapter::DescriptionHw&>(*current).m_disconnected;
    const HwSettings& hw = m_app.options->GetDeviceSettings().hw;
    IpEndpoint stored;
    const std::u16string address = hw.hasIp && IpEndpoint::Parse(hw.url, stored) ? stored.GetAddressPortText() : u"";
    m_statusBar->SetParamsKind(s.paramsKind, m_app.inputKind());
    m_statusBar->SetStateText(StatusBarModel::StateText(s));
    const auto [device, detail] =
        StatusBarModel::InputTexts(s, m_app.inputKind(), address, hw.hasIp, hw.atsc3InputMode);
    m_statusBar->SetInputTexts(device, detail);
}

// ---- input selection, recording, tracing ------------------------------------------------------

bool CMainFrame::OpenFile(const std::u16string& path)
{
    std::u16string chosen = path;
    std::error_code error;
    if (chosen.empty() || !std::filesystem::exists(std::filesystem::path(chosen), error)) {
        const bool capture = m_app.inputKind() > 3;
        const QString file = QFileDialog::getOpenFileName(
            this, capture ? QStringLiteral("Open PCAP/PCAPNG file") : QStringLiteral("Open MPEG-2 Transport Stream"),
            ToQ(chosen),
            capture ? QStringLiteral("PCAP Files (*.pcap *.pcapng);;All Files (*)")
                    : QStringLiteral("Supported Files (*.ts *.trp *.pcap *.pcapng);;TS Files (*.ts *.trp);;"
                                     "PCAP Files (*.pcap *.pcapng);;All Files (*)"));
        if (file.isEmpty())
            return false;
        chosen = FromQ(file);
    }
    ClearPendingDecoding();
    m_input.SetKind(m_app.inputKind());
    ForgetInputTexts();
    m_doc.ResetAnalysis();
    const int32_t kind = KindForSource(chosen);
    const bool opened = m_input.OpenInput(SourceUrl::MakeFile(chosen), kind, false, false);
    // The media-standard pane names the mode the file opened in.
    ShowStandardText();
    AfterOpenAttempt();
    return opened;
}

int32_t CMainFrame::KindForSource(const std::u16string& source)
{
    // The source opens in the mode its content needs, whatever mode the program is in.
    const int32_t kind = InputModeChoice::ModeFor(InputModeChoice::Classify(source), m_app.inputKind(),
                                                  m_modeRules.lastTsKind, m_modeRules.lastAtsc3Kind);
    m_modeRules.Remember(kind);
    return kind;
}

void CMainFrame::AfterOpenAttempt()
{
    // A lost input is tried again on the retry timer while retries are left.
    // One that is open again (its adapter came back) has no round pending.
    if ((m_input.State() == InputSelection::kLost || m_input.State() == InputSelection::kAwaiting) &&
        m_input.RetriesLeft() > 0)
        m_timers.SetTimer(kTimerRetry, 2000);
    else if (m_input.State() == InputSelection::kOpen)
        m_timers.KillTimer(kTimerRetry);
    m_recording = m_input.IsRecording();
    UpdateTitle();
    UpdateStatusPanes();
    UpdateRibbon();
}

// ---- ribbon commands --------------------------------------------------------------------------

void CMainFrame::Freeze(bool frozen)
{
    m_frozen = frozen;
    if (frozen) {
        m_timers.KillTimer(kTimerSnapshot);
        m_timers.KillTimer(kTimerPcr);
        m_doc.SetViewsBackground(CQuillonviewDoc::kBackgroundFrozen);
        m_messageBar->InfoList().AddLine(std::u16string(FreezeMessage(true)));
    } else {
        m_timers.SetTimer(kTimerSnapshot, uint32_t(std::max(1, m_app.options->screenUpdateMs)));
        m_timers.SetTimer(kTimerPcr, uint32_t(std::max(1, m_app.options->pcrAcUpdateMs)));
        m_doc.SetViewsBackground(CQuillonviewDoc::kBackgroundNormal);
        m_messageBar->InfoList().AddLine(std::u16string(FreezeMessage(false)));
    }
}

void CMainFrame::SendAdapterList()
{
    const ZqSelectAdapterRibbonButton::AdapterList adapters = Adapters();
    RibbonCmdParamAdp list;
    list.inputKind = m_app.inputKind();
    list.adapters = &adapters;
    m_ribbonModel.SendCmdParam(RibbonIds::kAdapterList, 0, &list);
}

RibbonGroupInputs CMainFrame::GroupInputs()
{
    RibbonGroupInputs in;
    const std::u16string& source = m_input.Source();
    if (SourceUrl::IsCapture(source))
        in.recordKind = 7;
    else if (SourceUrl::IsFile(source))
        in.recordKind = 2;
    else
        in.recordKind = 1;
    // A port of the maker's hardware: an IP port keeps the address row, a demodulator is an RF
    // input, any other port (ASI) has no record of its own.
    if (const auto hardware = HardwareAdapter(source)) {
        using Hw = Adapter::DescriptionHw;
        in.recordKind = hardware->HasCap(Hw::kCapIp) ? 1 : hardware->HasCap(Hw::kCapDemod) ? 0 : -1;
    }
    // Otherwise the local network stands for the IP adapter: with no input, or a network one, the
    // address row is offered.
    in.adapterIp = in.recordKind == 1;
    in.depiAddress = source.rfind(u"depi://", 0) == 0;
    in.mode = m_app.inputKind();
    in.t2mi = m_t2mi.found;
    // An ATSC 3.0 IP or file record: the layer boxes, and the tunnel address for ALP and STLTP.
    const Atsc3IpFields* atsc3 =
        in.mode == 5 || in.mode == 6 ? Atsc3LayerBoxes::FieldsOf(m_parameters.Current()) : nullptr;
    if (atsc3 != nullptr) {
        in.recordKind = m_parameters.Current()->Kind();
        in.atsc3Layer = atsc3->m_layer;
    }
    // An SMPTE ST 2110 record: the two address rows (the second whenever the port takes it).
    const auto* smpte2110 = in.mode == 7 && m_parameters.Current() != nullptr &&
                                    m_parameters.Current()->Kind() == GuiParams::kSmpte2110
                                ? static_cast<const GuiParamsSmpte2110*>(m_parameters.Current())
                                : nullptr;
    if (smpte2110 != nullptr) {
        in.recordKind = GuiParams::kSmpte2110;
        in.adapterIp = smpte2110->HasCap(Adapter::DescriptionHw::kCapIp);
        in.secondAddress = smpte2110->UsesSecondAddress();
    }
    // An IP record of a transport-stream kind: the seamless pair of its port, its second address
    // and its VLAN ids.
    if (const GuiParams* current = m_parameters.Current();
        in.mode >= 0 && in.mode <= 3 && in.recordKind == 1 && current != nullptr && current->Kind() == GuiParams::kIp) {
        const auto& ip = static_cast<const GuiParamsIp&>(*current);
        in.adapterSeamless = ip.SupportsSeamless();
        in.secondAddress = ip.UsesSecondAddress();
        in.supportsVlan = ip.SupportsVlan();
        in.vlanDriver = GuiParamsHw::VlanDriverPresent();
        in.ipMode = ip.m_ipMode;
    }
    // A receiver port (a DAB one with its stream selection panel): the tuning its record offers,
    // and the gauges of what the receiver reports.
    RfTuning::FillGroupInputs(m_parameters.Current(), in);
    // The decoding tab's AC-4 settings and MPEG-H groups follow the audio decoded.
    if (m_decoding) {
        in.ac4Decoding = m_decoding->Selection().RibbonAc4();
        in.mpeghDecoding = m_decoding->Selection().RibbonMpegH();
    }
    return in;
}

void CMainFrame::UpdateRibbonGroups()
{
    m_ribbonModel.UpdateVisibility(GroupInputs());
}

void CMainFrame::UpdateRibbon()
{
    // The application menu's recent files.
    if (CategoryBase* main = m_ribbonModel.MainCategory())
        for (PanelBase* panel : main->Panels())
            if (RibbonElement* recent = panel->Find(MainMenuIds::kRecentFiles)) {
                recent->subItems.clear();
                uint32_t n = 0;
                for (const std::u16string& path : InputParameters::RecentFiles(*m_app.options, m_app.inputKind())) {
                    if (RibbonIds::kRecentFirst + n > RibbonIds::kRecentLast)
                        break;
                    RibbonElement item;
                    item.id = RibbonIds::kRecentFirst + n++;
                    item.label = CompactPathToWidth(path, 60);
                    item.image = kRecentFileImage;
                    recent->subItems.push_back(item);
                }
                recent->enabled = !recent->subItems.empty();
            }

    const RibbonGroupInputs in = GroupInputs();
    const std::u16string& source = m_input.Source();
    const Atsc3IpFields* atsc3 =
        in.mode == 5 || in.mode == 6 ? Atsc3LayerBoxes::FieldsOf(m_parameters.Current()) : nullptr;
    const auto* smpte2110 = in.mode == 7 && m_parameters.Current() != nullptr &&
                                    m_parameters.Current()->Kind() == GuiParams::kSmpte2110
                                ? static_cast<const GuiParamsSmpte2110*>(m_parameters.Current())
                                : nullptr;
    m_ribbonModel.UpdateVisibility(in);
    RfTuning::Show(m_parameters.Current(), m_ribbonModel);
    if (tuningEcho) {
        const std::u16string line = RfTuning::ShownText(m_ribbonModel);
        if (line != m_tuningShown)
            tuningEcho(line);
        m_tuningShown = line;
    }

    RibbonCmdParamAdp adp;
    adp.params = m_parameters.Current();
    std::u16string path;
    adp.adapterName = SourceUrl::GetFilePath(source, path) ? u"File" : source;
    adp.sourceText = source;
    adp.recordKind = in.recordKind;
    adp.hasDevice = !source.empty();
    adp.urlHistory.assign(m_app.options->recentIp.begin(), m_app.options->recentIp.end());
    // A capture's address row lists the addresses taken from captures.
    if (const GuiParams* current = m_parameters.Current(); current != nullptr && current->Kind() == GuiParams::kPcap)
        adp.urlHistory.assign(m_app.options->recentPcap.begin(), m_app.options->recentPcap.end());
    // The alias box lists the aliases of the kind's file; a file that does not read leaves the
    // list the panel had.
    if (const std::u16string path = AliasFilePath(); !path.empty()) {
        AliasFile::ReadResult read = AliasFile::Read(path);
        if (read.status == AliasFile::ReadResult::Status::Loaded) {
            adp.aliases = std::move(read.aliases);
            adp.aliasesValid = true;
            m_aliasFileReport.clear();
        } else if (read.status == AliasFile::ReadResult::Status::Refused && read.message != m_aliasFileReport) {
            m_aliasFileReport = read.message;
            if (m_messageBar != nullptr)
                m_messageBar->AddSystem(read.message, false);
        }
    }
    adp.adapter = CurrentAdapterDescription();
    adp.inputKind = m_app.inputKind();
    if (atsc3 != nullptr) {
        adp.urlHistory.assign(m_app.options->recentAtsc3.begin(), m_app.options->recentAtsc3.end());
        if (atsc3->m_address.m_address != Ipv4Address{})
            adp.atsc3Address = atsc3->m_address.GetAddressText();
        adp.atsc3Bandwidth = atsc3->m_stltpBandwidth;
    }
    if (smpte2110 != nullptr) {
        adp.smpte2110 = smpte2110;
        adp.urlHistory.assign(m_app.options->recentSmpteVideo.begin(), m_app.options->recentSmpteVideo.end());
        adp.urlHistory2.assign(m_app.options->recentSmpteAudio.begin(), m_app.options->recentSmpteAudio.end());
    }
    m_ribbonModel.SendCmdParam(RibbonIds::kSelectAdapter, 0, &adp);
    SendAdapterList();

    // Command states.
    {
        // The VLAN boxes and check boxes follow the IP record's VLAN ids.
        RibbonCmdParamIp ip(m_parameters.Current(), m_home ? m_home->Adapter().AliasList() : std::vector<Alias>{});
        for (uint32_t id : {RibbonIds::kVlanId, RibbonIds::kVlanEnable, RibbonIds::kVlanId2, RibbonIds::kVlanEnable2}) {
            if (ip.params == nullptr)
                break;
            RibbonCmdUI ui;
            ui.id = id;
            m_ribbonModel.UpdateCmdUI(ui, &ip);
        }
    }
    for (uint32_t id : {RibbonIds::kLayerAlp, RibbonIds::kLayerRoute, RibbonIds::kLayerStltp}) {
        RibbonCmdUI ui;
        ui.id = id;
        ui.SetCheck(Atsc3LayerBoxes::IsTicked(m_parameters.Current(), id));
        ui.Enable(atsc3 != nullptr);
        m_ribbonModel.UpdateCmdUI(ui);
    }
    for (uint32_t id : {RibbonIds::kAdapterInfo, RibbonIds::kRecord, RibbonIds::kTraceStartStop}) {
        RibbonCmdUI ui;
        ui.id = id;
        if (id == RibbonIds::kRecord) {
            ui.SetCheck(m_input.IsRecording());
            ui.Enable(m_input.State() == InputSelection::kOpen);
        } else if (id == RibbonIds::kTraceStartStop) {
            ui.SetCheck(m_input.IsTracing());
            ui.Enable(m_input.State() == InputSelection::kOpen);
        }
        m_ribbonModel.UpdateCmdUI(ui);
    }
    UpdateCategoryStates();
    m_ribbonModel.StateChanged();
}

void CMainFrame::SelectInputKind(int32_t kind)
{
    if (m_kindChanging)
        return;
    m_kindChanging = true;
    ClearPendingDecoding();
    const int32_t current = m_app.inputKind();
    if (kind != current) {
        if (m_app.setInputKind)
            m_app.setInputKind(kind);
        // The running source goes on under the new kind when its adapter serves that kind;
        // leaving OTT, the source used last in the new kind's family opens. Otherwise only the
        // parameters follow.
        const std::shared_ptr<const Adapter::Description> adapter = CurrentAdapterDescription();
        const std::u16string source = InputParameters::SourceForKind(
            *m_app.options, current, kind, adapter ? ZqSelectAdapterRibbonButton::ModeMask(*adapter) : 0, m_input.Source());
        if (!source.empty()) {
            m_input.OpenInput(source, kind, source != m_input.Source(), false);
        } else {
            m_input.SetKind(kind);
            FollowInput(current, false);
        }
        // The ribbon followed the new kind, and what the old family left behind ended, with the
        // options of the new kind (the document's OnOptionsChanged); entering OTT opens the
        // address used last.
        if (kind == 4) {
            m_ribbonModel.StateChanged();
            m_ott->OnOttStarted();
        }
        // The media-standard pane names the new kind (not the OTT presentation left behind).
        ShowStandardText();
    }
    AfterOpenAttempt();
    m_kindChanging = false;
}

bool CMainFrame::OpenAddress(const std::u16string& url)
{
    if (!AdapterNetwork::IsNetworkUrl(url)) {
        m_messageBar->AddSystem(u"ERROR: not a UDP, RTP or DEPI address: " + StripUrlPassword(url), true);
        return false;
    }
    ClearPendingDecoding();
    ForgetInputTexts();
    m_doc.ResetAnalysis();
    const int32_t kind = KindForSource(url);
    const bool opened = m_input.OpenInput(url, kind, false, false);
    ShowStandardText();
    // A confirmed address goes to the front of the recent addresses (without a password).
    if (opened) {
        m_app.options->AddRecentIp(url, 0);
        if (m_home)
            m_home->Adapter().AddRecentUrl(StripUrlPassword(url), 0);
    }
    AfterOpenAttempt();
    return opened;
}

std::u16string CMainFrame::AliasFilePath() const
{
    const std::u16string name = AliasFile::FileNameForKind(m_app.inputKind());
    if (name.empty())
        return {};
    return (Platform::GetDataFolder() / std::filesystem::path(name)).u16string();
}

std::shared_ptr<const Adapter::DescriptionHw> CMainFrame::HardwareAdapter(const std::u16string& url) const
{
    if (!SourceUrl::IsHardware(url))
        return nullptr;
    for (const auto& adapter : HardwareList())
        if (adapter->GetSourceUrl() == url)
            return adapter;
    return nullptr;
}

std::shared_ptr<const Adapter::Description> CMainFrame::CurrentAdapterDescription() const
{
    if (auto hardware = HardwareAdapter(m_input.Source()))
        return hardware;
    // A network source is received on the local interfaces; until receiver hardware is scanned,
    // the local interface stands for the adapter.
    // The OTT input fetches its manifests over the local network interface too.
    if (AdapterNetwork::IsNetworkUrl(m_input.Source()) || m_app.inputKind() == 4)
        return Adapter::DescriptionHw::FindLocalNic();
    std::u16string path;
    if (SourceUrl::GetFilePath(m_input.Source(), path)) {
        auto file = Adapter::DescriptionFile::Create();
        file->m_path = path;
        return file;
    }
    return nullptr;
}

AdapterLabel CMainFrame::CurrentAdapterLabel() const
{
    return AdapterLabel(std::const_pointer_cast<Adapter::Description>(CurrentAdapterDescription()), m_input.Source());
}

ZqSelectAdapterRibbonButton::AdapterList CMainFrame::Adapters()
{
    std::u16string path;
    if (!SourceUrl::GetFilePath(m_input.Source(), path)) {
        const std::vector<std::u16string> recent = InputParameters::RecentFiles(*m_app.options, m_app.inputKind(), 1);
        path = recent.empty() ? m_fileAdapter->m_path : recent.front();
    }
    if (path != m_fileAdapter->m_path) {
        // A new description: the one the drop-down holds keeps the path it showed.
        auto file = Adapter::DescriptionFile::Create();
        file->m_path = path;
        m_fileAdapter = file;
    }
    ZqSelectAdapterRibbonButton::AdapterList adapters{m_fileAdapter};
    adapters.insert(adapters.end(), HardwareList().begin(), HardwareList().end());
    if (auto nic = Adapter::DescriptionHw::FindLocalNic())
        adapters.push_back(std::move(nic));
    return adapters;
}

bool CMainFrame::ChooseAdapter(uint32_t id)
{
    if (m_home == nullptr)
        return false;
    const ZqSelectAdapterRibbonButton& button = m_home->Adapter().AdapterButton();
    const RibbonElement* entry = button.Entry(id);
    const ZqSelectAdapterRibbonButton::AdapterPtr chosen = entry ? button.AdapterAt(entry->data) : nullptr;
    if (!chosen)
        return false;
    ClearPendingDecoding();
    ZqSelectAdapterRibbonButton::AdapterPtr found;
    for (const auto& adapter : Adapters())
        if (ZqSelectAdapterRibbonButton::Key(*adapter) == ZqSelectAdapterRibbonButton::Key(*chosen))
            found = adapter;
    if (!found) {
        const AdapterLabel label(chosen->GetSourceUrl());
        m_messageBar->AddSystem(u"Could not find adapter " + label.GetName(), false);
        return false;
    }
    if (found->GetKind() == Adapter::kFile) {
        // The file the entry showed; one that is gone is asked for.
        return OpenFile(static_cast<const Adapter::DescriptionFile&>(*chosen).m_path);
    }
    if (HardwareAdapter(found->GetSourceUrl())) {
        // A port of the maker's hardware: the input says itself why it cannot receive yet.
        ForgetInputTexts();
        m_doc.ResetAnalysis();
        const bool opened = m_input.OpenInput(found->GetSourceUrl(), m_app.inputKind(), false, false);
        AfterOpenAttempt();
        return opened;
    }
    // The local network interface receives the address typed last.
    if (AdapterNetwork::IsNetworkUrl(m_input.Source()))
        return true;
    if (m_app.options->recentIp.empty()) {
        m_messageBar->AddSystem(u"Type the address to receive in the URL box", true);
        return false;
    }
    return OpenAddress(m_app.options->recentIp.front());
}

void CMainFrame::ShowAdapterInfo()
{
    const std::shared_ptr<const Adapter::Description> description = CurrentAdapterDescription();
    if (!description) {
        QApplication::beep();
        return;
    }
    // A USB device's speed is asked of the device itself.
    const AdapterInfo::UsbSpeedQuery usbSpeed = AdapterInfo::DeviceUsbSpeed;
    if (adapterInfoEcho)
        for (const std::u16string& line : AdapterInfo::Lines(*description, usbSpeed))
            adapterInfoEcho(line);
    CAdapterInfoDlg dialog(description, usbSpeed, this);
    dialog.exec();
}

void CMainFrame::EditAliases()
{
    std::u16string name, url;
    AliasEditorPreselection(name, url);
    std::error_code error;
    const std::u16string path = AliasFilePath();
    if (!path.empty())
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    CAliasEditorDialog dialog(path, m_app.inputKind(), name, url, m_scale, this);
    dialog.onWriteFailed = [this](const std::u16string& why) {
        m_messageBar->AddSystem(u"ERROR: the aliases were not saved: " + why, true);
    };
    dialog.exec();
    TakeEditedAliases(dialog.Aliases());
}

void CMainFrame::AliasEditorPreselection(std::u16string& name, std::u16string& url) const
{
    // The editor opens on the alias of the current address, or offers the address as a new one.
    name.clear();
    url.clear();
    const GuiParams* params = m_parameters.Current();
    if (params != nullptr && params->Kind() == GuiParams::kOtt) {
        const auto& ott = static_cast<const GuiParamsOtt&>(*params);
        if (ott.m_flag)
            name = ott.m_alias.GetName();
        url = ott.m_address.m_text;
        return;
    }
    if (m_home == nullptr)
        return;
    name = m_home->Adapter().SelectedAliasName();
    url = m_home->Adapter().TypedUrl();
    // A seamless pair is offered as one alias of both addresses.
    if (params != nullptr && params->Kind() == GuiParams::kIp &&
        static_cast<const GuiParamsIp&>(*params).m_ipMode == 2 && !m_home->Adapter().TypedUrl2().empty())
        url += u"," + m_home->Adapter().TypedUrl2();
}

void CMainFrame::TakeEditedAliases(const std::vector<Alias>& aliases)
{
    // The OTT address panel keeps a list of its own.
    if (GuiParams* params = m_parameters.Current(); params != nullptr && params->Kind() == GuiParams::kOtt) {
        RibbonCmdParamOttIp record(params, aliases);
        m_ribbonModel.SendCmdParam(OttAddressIds::kAliasList, 0, &record);
        m_ribbonModel.StateChanged();
        return;
    }
    if (m_home == nullptr)
        return;
    AdapterPanel& panel = m_home->Adapter();
    panel.SetAliasList(aliases);
    // An alias renamed, removed or added for the address shown is the record's alias now.
    if (GuiParams* params = m_parameters.Current(); Atsc3LayerBoxes::FieldsOf(params) != nullptr) {
        RibbonCmdParamIp ip(params, aliases);
        m_ribbonModel.SendCmdParam(RibbonIds::kUrl, 1, &ip);
        Alias alias;
        if (!ip.alias.empty())
            FindAliasByName(ip.alias, aliases, alias);
        Atsc3LayerBoxes::TakeAddress(*params, ip.url, alias);
    } else if (params != nullptr && params->Kind() == GuiParams::kSmpte2110) {
        RibbonCmdParamSmpte2110 record(params, aliases);
        m_ribbonModel.SendCmdParam(RibbonIds::kSmpte2110Address, 1, &record);
    }
    UpdateRibbon();
}

bool CMainFrame::TakeAtsc3Address(uint32_t id)
{
    GuiParams* params = m_parameters.Current();
    if (Atsc3LayerBoxes::FieldsOf(params) == nullptr || m_home == nullptr)
        return false;
    const std::vector<Alias>& aliases = m_home->Adapter().AliasList();
    RibbonCmdParamIp ip(params, aliases);
    m_ribbonModel.SendCmdParam(id, 1, &ip);
    Alias alias;
    if (!ip.alias.empty())
        FindAliasByName(ip.alias, aliases, alias);
    // Sent again only when it changed: a record the input accepts starts the analysis afresh,
    // which an address confirmed unchanged should not cost the operator.
    const bool changed = Atsc3LayerBoxes::TakeAddress(*params, ip.url, alias);
    if (changed) {
        IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
        AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
    }
    UpdateRibbon();
    return changed;
}

bool CMainFrame::OnRibbonCommand(uint32_t id)
{
    using namespace RibbonIds;
    if (m_teletextCommands->OnCommand(id))
        return true;
    if (OnCategoryCommand(id))
        return true;
    if (m_ott && m_ott->OnCommand(id))
        return true;
    if (m_decoding && m_decoding->OnCommand(id))
        return true;
    if (id == kDabServiceCombo || id == kDabAudioButton) {
        m_ribbonModel.SendCmdParam(id, 1, nullptr);
        m_ribbonModel.StateChanged();
        if (dabPanelEcho && m_dabPanel != nullptr)
            dabPanelEcho(m_dabPanel->Combo().items.size(), m_dabPanel->Combo().selected, m_dabPanel->AudioOn());
        return true;
    }
    if (id == kCidSearchRunning) {
        // Start, stop or restart the carrier-ID search: an event for the receiver, through the
        // control thread (which frees it when no receiver takes it).
        IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
        auto* event = new CidWinEvent(2);
        if (control == nullptr || !control->Post(WM_APP_CID_EVENT, 0, AsParam(event)))
            delete event;
        return true;
    }
    if (id >= kKindFirst && id <= kKindLast) {
        // The buttons' kinds: MPEG-TS keeps the last transport-stream kind.
        static constexpr int32_t kKinds[] = {-1, 4, -2, 1, 0, 3, 2, 5, 6, 7, 8};
        int32_t kind = kKinds[id - kKindFirst];
        if (kind == -1)
            kind = m_app.inputKind() >= 0 && m_app.inputKind() <= 3 ? m_app.inputKind() : 0;
        if (kind == -2)
            kind = 5;
        SelectInputKind(kind);
        return true;
    }
    if (id > ZqSelectAdapterRibbonButton::kFirstEntryId && id <= ZqSelectAdapterRibbonButton::kLastChoosableId) {
        ChooseAdapter(id);
        return true;
    }
    if (id >= kRecentFirst && id <= kRecentLast) {
        const size_t n = id - kRecentFirst;
        const std::vector<std::u16string> recent = InputParameters::RecentFiles(*m_app.options, m_app.inputKind());
        if (n < recent.size())
            OpenFile(recent[n]);
        return true;
    }
    if (const RfTuning::Outcome tuning = RfTuning::OnCommand(id, m_parameters.Current(), m_ribbonModel); tuning.handled) {
        // A receiver's tuning from the Home panel: the input is tuned to what the record holds,
        // and only when the record changed: a tuning the input accepts starts the analysis afresh,
        // which a value confirmed unchanged should not cost the operator.
        if (!tuning.refusal.empty() && m_messageBar != nullptr)
            m_messageBar->AddSystem(tuning.refusal, true);
        if (tuning.changed) {
            IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
            AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
        }
        UpdateRibbon();
        UpdateStatusPanes();
        return true;
    }
    if (id >= MainMenuIds::kCharCodeFirst && id <= MainMenuIds::kCharCodeLast) {
        RibbonCmdParamOptions record(*m_app.options);
        m_ribbonModel.SendCmdParam(id, 1, &record);
        ApplyOptions(record.options, false);
        return true;
    }
    switch (id) {
    case MainMenuIds::kOpen:
        OpenFile(u"");
        return true;
    case MainMenuIds::kRecentFiles:
        return true;
    case MainMenuIds::kFreeze:
        Freeze(!m_frozen);
        return true;
    case MainMenuIds::kRefresh:
        m_doc.RequestSnapshot();
        return true;
    case MainMenuIds::kReset:
        if (IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr)
            control->Post(WM_APP_RESET_ANALYSIS, 0, 0);
        if (!m_frozen)
            m_timers.SetTimer(kTimerSnapshot, uint32_t(std::max(1, m_app.options->screenUpdateMs)));
        return true;
    case MainMenuIds::kExit:
        close();
        return true;
    case kIdAbout:
        if (m_app.showAbout)
            m_app.showAbout();
        return true;
    case kSelectAdapter:   // the button opens its drop-down
        return true;
    case kRibbonRefresh:
        UpdateRibbon();
        return true;
    case kOpenFile:
        OpenFile(u"");
        return true;
    case kEditAliases:
        if (m_parameters.Current() != nullptr)
            EditAliases();
        return true;
    case kLayerAlp:
    case kLayerRoute:
    case kLayerStltp:
        // The layer of the ATSC 3.0 record: the input is given the new parameters.
        if (GuiParams* params = m_parameters.Current(); params != nullptr && Atsc3LayerBoxes::Choose(*params, id)) {
            IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
            AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
        }
        UpdateRibbon();
        return true;
    case kBandwidth: {
        // The STLTP bandwidth of an ATSC 3.0 record; the receiver records' tuning is the panel's.
        GuiParams* params = m_parameters.Current();
        const RibbonElement* box = m_ribbonModel.FindElementById(kBandwidth, false);
        if (params == nullptr || Atsc3LayerBoxes::FieldsOf(params) == nullptr || box == nullptr)
            return false;
        if (box->selected >= 0 && size_t(box->selected) < box->itemData.size() &&
            Atsc3LayerBoxes::ChooseBandwidth(*params, int32_t(box->itemData[size_t(box->selected)]))) {
            IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
            AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
        }
        UpdateRibbon();
        return true;
    }
    case kAdapterInfo:
        ShowAdapterInfo();
        return true;
    case kUrl:
    case kScheme:
    case kUrl2:
    case kScheme2:
        // An SMPTE ST 2110 record takes both rows as typed, and the input its two flows.
        if (GuiParams* params = m_parameters.Current(); params != nullptr && params->Kind() == GuiParams::kSmpte2110) {
            const std::vector<Alias> aliases = m_home ? m_home->Adapter().AliasList() : std::vector<Alias>{};
            RibbonCmdParamSmpte2110 record(params, aliases);
            m_ribbonModel.SendCmdParam(id == kUrl || id == kScheme ? kSmpte2110Address : kSmpte2110Address2, 1, &record);
            IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
            AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
            UpdateRibbon();
            UpdateStatusPanes();  // the address the status bar names
            return true;
        }
        if (id == kUrl2 || id == kScheme2)
            return false;
        [[fallthrough]];
    case kAlias: {
        // A capture's row chooses the flow taken from the capture: the record changes and goes to
        // the input, and the analysis of the other flow starts afresh.
        if (GuiParams* params = m_parameters.Current(); params != nullptr && params->Kind() == GuiParams::kPcap) {
            RibbonCmdParamPcap pcap(params, m_home ? m_home->Adapter().AliasList() : std::vector<Alias>{});
            m_ribbonModel.SendCmdParam(id == kAlias ? kPcapAlias : kPcapAddress, 1, &pcap);
            IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
            AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
            m_doc.ResetAnalysis();
            UpdateRibbon();
            return true;
        }
        // An ATSC 3.0 IP or file record takes the tunnel address and its alias; the input stays
        // the one that is open.
        if (GuiParams* params = m_parameters.Current(); Atsc3LayerBoxes::FieldsOf(params) != nullptr) {
            TakeAtsc3Address(id);
            return true;
        }
        if (id != kUrl && id != kAlias)
            return false;
        RibbonCmdParamIp ip(m_parameters.Current(), m_home ? m_home->Adapter().AliasList() : std::vector<Alias>{});
        m_ribbonModel.SendCmdParam(id, 1, &ip);
        if (!ip.url.empty())
            OpenAddress(ip.url);
        return true;
    }
    case kIpMode:
    case kVlanId:
    case kVlanEnable:
    case kVlanId2:
    case kVlanEnable2:
    case DepiSettingsPanel::kIdSession: {
        // The panel writes the IP mode, the VLAN ids or the DEPI session into the current record, which then
        // goes to the input (a capture's record travels in the capture record).
        GuiParams* params = m_parameters.Current();
        if (params == nullptr)
            return true;
        const std::vector<Alias> aliases = m_home ? m_home->Adapter().AliasList() : std::vector<Alias>{};
        if (id == DepiSettingsPanel::kIdSession && params->Kind() == GuiParams::kPcap) {
            RibbonCmdParamPcap pcap(params, aliases);
            m_ribbonModel.SendCmdParam(id, 0, &pcap);
        } else {
            RibbonCmdParamIp ip(params, aliases);
            m_ribbonModel.SendCmdParam(id, 0, &ip);
        }
        // Another session is another stream: its analysis starts afresh.
        if (id == DepiSettingsPanel::kIdSession)
            m_doc.ResetAnalysis();
        IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
        AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
        UpdateRibbon();
        return true;
    }
    case kRecord:
        if (m_input.IsRecording())
            StopRecording();
        else
            StartRecording();
        UpdateRibbon();
        return true;
    case kTraceStartStop:
        if (m_input.IsTracing())
            StopTracing();
        else
            StartTracing();
        UpdateRibbon();
        return true;
    case kTraceSetDirectory: {
        if (m_input.IsTracing()) {
            QApplication::beep();
            return true;
        }
        bool cancelled = false;
        SelectLogDirectory(cancelled);
        return true;
    }
    case kTraceOpenLog: {
        // The log opens in the desktop's program for its type; the path travels as a URL, never
        // through a shell.
        RibbonRules::LogOpener opener;
        opener.exists = [](const std::u16string& path) {
            std::error_code error;
            return std::filesystem::is_regular_file(std::filesystem::path(path), error);
        };
        opener.openWithDesktop = [this](const std::u16string& path) {
            return m_app.openInDesktop ? m_app.openInDesktop(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path)));
        };
        opener.beep = [] { QApplication::beep(); };
        opener.output = [this](const std::u16string& line) { m_messageBar->AddInfo(line, true); };
        RibbonRules::OpenTr101290Log(m_app.options->GetDeviceSettings().tr101290.lastLogFile, opener);
        return true;
    }
    default:
        return false;
    }
}

bool CMainFrame::StartRecording()
{
    DeviceSettings& d = m_app.options->GetDeviceSettings();
    if (d.recording.path.empty() || d.recording.alwaysAskForNewFile) {
        // The record file chosen before, else "MyRec.ts" in the program's own record folder.
        std::error_code error;
        std::u16string start = d.recording.path;
        if (start.empty() || !std::filesystem::is_regular_file(std::filesystem::path(start), error))
            start = (Platform::GetDataFolder() / "Rec" / "MyRec.ts").u16string();
        QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save MPEG-2 Transport Stream"), ToQ(start),
                                                    QStringLiteral("TS Files (*.ts *.trp);;All Files (*)"));
        if (file.isEmpty())
            return false;
        if (QFileInfo(file).suffix().isEmpty())
            file += QStringLiteral(".ts");
        d.recording.path = FromQ(file);
    }
    m_bytesRecorded = 0;
    m_recordStartMs = TickMs();
    const bool started = m_input.StartRecording(d.recording.path);
    m_recording = started;
    if (started)
        m_messageBar->AddInfo(u"Started recording (" + d.recording.path + u")", false);
    UpdateTitle();
    return started;
}

bool CMainFrame::StopRecording()
{
    uint64_t bytes = 0;
    const bool stopped = m_input.StopRecording(&bytes);
    if (stopped) {
        m_bytesRecorded = bytes;
        // A size-limited recording ends at the limit, on a whole number of packets.
        const RecordingSettings& r = m_app.options->GetDeviceSettings().recording;
        if (r.mode == 2)
            m_bytesRecorded = InputSelection::CutToSizeLimit(r.path, r.maxSizeMb, bytes);
        m_messageBar->AddInfo(u"Stopped recording (" + r.path + u")", true);
    }
    m_recording = false;
    UpdateTitle();
    return stopped;
}

bool CMainFrame::SelectLogDirectory(bool& cancelled)
{
    Tr101290Settings& t = m_app.options->GetDeviceSettings().tr101290;
    // From the folder set before, else from the program's own log folder.
    std::error_code error;
    std::u16string start = t.logDirectory;
    if (start.empty() || !std::filesystem::is_directory(std::filesystem::path(start), error))
        start = Platform::GetDataSubfolder(Platform::DataSubfolder::Log).u16string();
    const std::u16string title = u"Select TR 101 290 Log Directory";
    std::optional<std::u16string> chosen;
    if (m_app.chooseFolder)
        chosen = m_app.chooseFolder(title, start);
    else
        chosen = Platform::UiServices().AskFolder(this, title, start);
    if (!chosen) {
        cancelled = true;
        return std::filesystem::is_directory(std::filesystem::path(start), error);
    }
    t.logDirectory = *chosen;
    return true;
}

bool CMainFrame::StartTracing()
{
    if (m_input.IsTracing())
        return true;
    {
        // A log folder that does not exist is asked for first.
        std::error_code error;
        const std::u16string& folder = m_app.options->GetDeviceSettings().tr101290.logDirectory;
        if (folder.empty() || !std::filesystem::is_directory(std::filesystem::path(folder), error)) {
            bool cancelled = false;
            const bool selected = SelectLogDirectory(cancelled);
            if (cancelled)
                return false;
            if (!selected) {
                m_messageBar->AddInfo(u"No TR 101 290 log file selected", true);
                QApplication::beep();
                return false;
            }
        }
    }
    const DeviceSettings& d = m_app.options->GetDeviceSettings();
    InputSelection::TracingRequest request;
    const int32_t kind = m_app.inputKind();
    request.profile = kind == 1 ? d.tr101290.atscProfile
                      : (kind == 0 || kind == 2) ? d.tr101290.dvbProfile
                      : kind == 3 ? d.tr101290.isdbProfile : std::u16string();
    request.baseFileName = d.tr101290.baseFileName;
    request.logDirectory = d.tr101290.logDirectory;
    request.xmlFormat = d.tr101290.xmlFormat;
    const bool started = m_input.StartTracing(request);
    if (started) {
        // The time line starts afresh with the log file it writes to.
        const std::u16string path = m_input.QueryLogPath();
        if (!path.empty())
            m_app.options->GetDeviceSettings().tr101290.lastLogFile = path;
        if (!m_traceBar->TraceCtrl().Trace().IsTracing()) {
            m_traceBar->SetTracing(true, path);
            m_traceBar->Tabs().setCurrentIndex(CTraceBar::kTraceTab);
        }
        m_messageBar->AddInfo(u"Started TR 101 290 tracing (Log file: " + path + u")", true);
    } else {
        QApplication::beep();
        m_messageBar->AddInfo(u"Failed to start TR 101 290 tracing", true);
    }
    return started;
}

bool CMainFrame::StopTracing()
{
    const bool wasTracing = m_input.IsTracing();
    const std::u16string path = wasTracing ? m_input.QueryLogPath() : std::u16string();
    const bool stopped = m_input.StopTracing();
    if (wasTracing && stopped) {
        if (!path.empty())
            m_app.options->GetDeviceSettings().tr101290.lastLogFile = path;
        m_messageBar->AddInfo(u"Stopped TR 101 290 tracing", true);
    } else if (wasTracing) {
        QApplication::beep();
        m_messageBar->AddInfo(u"Failed to stop TR 101 290 tracing", true);
    }
    if (m_traceBar->TraceCtrl().Trace().IsTracing())
        m_traceBar->SetTracing(false, {});
    return stopped;
}

// ---- timers -----------------------------------------------------------------------------------

void CMainFrame::OnTimer(uint32_t number)
{
    switch (number) {
        case kTimerTicks: {
            const RecordingSettings& r = m_app.options->GetDeviceSettings().recording;
            if (m_input.IsRecording() && r.mode == 1 &&
                InputSelection::TimeLimitPassed(m_recordStartMs, TickMs(), r.maxTimeSec)) {
                StopRecording();
                UpdateRibbon();
            }
            if (m_tickCount < 255)
                ++m_tickCount;
            OnCategoryTick();
            break;
        }
        case kTimerRates:
            OnRates();
            break;
        case kTimerSnapshot:
            m_doc.RequestSnapshot();
            break;
        case kTimerPcr:
            // The PCR view's graphs, while a service's PCR is analysed.
            if (m_doc.m_pcrAnalysis)
                m_doc.UpdateAllViews(CQuillonviewDoc::kHintPcrUpdate);
            break;
        case kTimerRetry:
            m_timers.KillTimer(kTimerRetry);
            m_input.RetryTimerElapsed();
            AfterOpenAttempt();
            break;
        default:
            break;
    }
}

void CMainFrame::OnRates()
{
    // The OTT input: the declared bandwidth and the measured rate of the last video segment.
    if (m_app.inputKind() == 4) {
        if (Ott::OttEngine* engine = m_doc.Ott().Engine()) {
            const auto [bandwidth, measured] = engine->GetRates();
            auto clamp = [](uint64_t v) { return uint32_t(std::min<uint64_t>(v, UINT32_MAX)); };
            m_traceBar->AddBitratePoint(clamp(bandwidth), clamp(measured));
        }
        return;
    }
    uint32_t total = 0, used = 0;
    const bool receiving = InputReceiving();
    if (receiving) {
        total = m_packetSize != 0 ? uint32_t(uint64_t(m_inputRate) * 188 / m_packetSize) : m_inputRate;
        const uint32_t nullRate = m_doc.NullPacketRate();
        used = nullRate < total ? total - nullRate : 0;
    }
    m_traceBar->AddBitratePoint(total, used);
    // The rate gauge: searching for three seconds after the symbol rate was lost, then the rate.
    const int32_t symbolRate = SymbolRateGaugeValue(m_tickCount, m_symbolRate);
    if (symbolRate != m_lastShownSymbolRate) {
        m_lastShownSymbolRate = symbolRate;
        if (RibbonElement* gauge = m_ribbonModel.FindElementById(RibbonIds::kSymbolRateSearch, false)) {
            gauge->text = SymbolRateGaugeText(symbolRate);
            m_ribbonModel.StateChanged();
        }
    }
    // A DAB receiver's MER, once a second (no signal: zero).
    if (m_app.inputKind() == 8) {
        const double mer = receiving && m_mer > 0.0f ? double(m_mer) : 0.0;
        m_traceBar->AddMerPoint(mer, mer);
    }
    if (!receiving || total != m_lastShownRate || used != m_lastShownUsed)
        m_statusBar->SetRateText(StatusBarModel::RateText(receiving, total, used));
    m_lastShownRate = total;
    m_lastShownUsed = used;
}

// ---- placement and closing --------------------------------------------------------------------

QStringList CMainFrame::LayoutReport() const
{
    QStringList lines = m_ribbon->LayoutReport();
    const std::pair<const char*, const QTabWidget*> panes[] = {{"left", m_leftPane}, {"right", m_rightPane}};
    for (const auto& [side, pane] : panes) {
        const QTabBar* bar = pane->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            if (!bar->isTabVisible(i) || r.isEmpty())
                continue;
            const QPoint c = bar->mapToGlobal(r.center());
            lines << QStringLiteral("%1 pane tab \"%2\" at %3,%4 size %5x%6")
                         .arg(QLatin1String(side), bar->tabText(i).trimmed())
                         .arg(c.x())
                         .arg(c.y())
                         .arg(r.width())
                         .arg(r.height());
        }
    }
    return lines;
}

WindowPlacement CMainFrame::Placement() const
{
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    return {r.x(), r.y(), r.width(), r.height(), isMaximized()};
}

void CMainFrame::ApplyPlacement(const WindowPlacement& p)
{
    // A placement wholly off every screen is not used: the window would be unreachable.
    const QRect wanted(p.left, p.top, p.width, p.height);
    bool visible = false;
    for (const QScreen* screen : QGuiApplication::screens())
        visible |= screen->availableGeometry().intersects(wanted);
    if (!visible)
        return;
    setGeometry(wanted);
    if (p.maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closing.exchange(true)) {
        event->accept();
        return;
    }
    // No device event, address change or finished scan reaches the window from now on.
    m_adapterEvents->SetClosing();
    m_timers.KillAll();
    // Nothing is decoded any more, and no teletext page is followed.
    if (m_decoding) {
        m_decodingWhenClosed = {m_decoding->Selection().Decoding(), m_decoding->Selection().DecodeServiceId()};
        m_decoding->Selection().StartDecoding(-1);
    }
    if (m_teletextCommands)
        m_teletextCommands->SelectService(-1);
    m_leftPane->Shutdown();
    m_rightPane->Shutdown();
    if (m_app.stopControlThread)
        m_app.stopControlThread();
    // Payloads still queued for the window reach their handlers, which free them.
    m_dispatcher.CloseAndDispatchPending();
    event->accept();
}
