#include "Quillonview/app/views/MainFrame.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/StatusBarModel.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/QtText.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/QvxStatusBar.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/app/views/Tr101290View.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "platform/gui/DisplayScale.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

// ---- construction -----------------------------------------------------------------------------

CMainFrame::CMainFrame(AppAccess app, CQuillonviewDoc& doc, float scale)
    : m_app(std::move(app)), m_doc(doc), m_dispatcher(this), m_timers([this](uint32_t n) { OnTimer(n); })
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Quillonview"));

    // The ribbon's place: a category bar with the few commands that exist so far.
    m_ribbon = new QTabWidget(this);
    m_ribbon->setObjectName(QStringLiteral("Ribbon"));
    m_ribbon->setDocumentMode(true);
    auto* home = new QWidget(m_ribbon);
    auto* homeLayout = new QHBoxLayout(home);
    homeLayout->setContentsMargins(6, 2, 6, 2);
    auto* about = new QToolButton(home);
    about->setText(QStringLiteral("About"));
    about->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(about, &QToolButton::clicked, [this] {
        if (m_app.showAbout)
            m_app.showAbout();
    });
    homeLayout->addWidget(about);
    auto* note = new QLabel(QStringLiteral("Input selection and the analysis commands are not available in this build."), home);
    note->setEnabled(false);
    homeLayout->addWidget(note);
    homeLayout->addStretch(1);
    m_ribbon->addTab(home, QStringLiteral("Home"));
    m_ribbon->setFixedHeight(Platform::ScalePixels(64, scale));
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

    InstallHandlers();
    resize(Platform::ScalePixels(1200, scale), Platform::ScalePixels(800, scale));
}

CMainFrame::~CMainFrame()
{
    m_timers.KillAll();
    m_doc.RemoveView(m_leftPane);
    m_doc.RemoveView(m_rightPane);
    m_doc.RemoveView(m_traceBar);
    m_doc.RemoveView(m_statusBar);
    m_doc.RemoveDocumentView(m_tr101290View);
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
    m_dispatcher.SetHandler(WM_APP_SNAPSHOT_DONE, [this](uint64_t, int64_t) {
        m_doc.OnSnapshotDone();
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_LOG, [this](uint64_t, int64_t lParam) {
        auto* record = reinterpret_cast<LogRecord*>(lParam);
        if (record) {
            if (record->level == 0)
                m_messageBar->AddSystem(record->text, record->bringForward);
            else if (record->level == 1 || record->level == 2)
                m_messageBar->AddInfo(record->text, record->bringForward);
        }
        FreeMessagePayload(WM_APP_LOG, uint64_t(lParam));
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
        m_synchronised = wParam != 0;
        if (wParam == 1 || wParam == 2)
            m_packetSize = wParam == 2 ? 204 : 188;
        UpdateStatusPanes();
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
        m_synchronised = false;
        m_messageBar->InfoList().AddLine(u"Lost input signal");
        UpdateStatusPanes();
        return 0;
    });
    // Messages without a handler yet still hand back what they carry.
    m_dispatcher.SetFallback([](uint32_t message, uint64_t, int64_t lParam) { FreeMessagePayload(message, uint64_t(lParam)); });
}

// ---- start-up, options, title -----------------------------------------------------------------

void CMainFrame::StartUp()
{
    m_doc.SetViewsBackground(CQuillonviewDoc::kBackgroundNormal);
    m_app.options->fullScreen = false;
    if (m_app.options->fullScreenMonitor == -1)
        m_app.options->fullScreenMonitor = 0;
    UpdateStatusPanes();
    m_statusBar->SetStandardText(StatusBarModel::StandardText(m_doc.m_standardText, m_app.inputKind(), 0));
    UpdateTitle();
    ApplyOptions(*m_app.options, true);
    m_timers.SetTimer(kTimerTicks, 500);
    m_timers.SetTimer(kTimerRates, 1000);
    m_timers.SetTimer(kTimerPcr, uint32_t(std::max(1, m_app.options->pcrAcUpdateMs)));
    m_timers.SetTimer(kTimerSnapshot, uint32_t(std::max(1, m_app.options->screenUpdateMs)));
    if (m_app.slFlag)
        m_messageBar->AddSystem(u"TR 101 290 logging from the command line (-sl) needs the input selection, which is not "
                                u"available in this build.",
                                false);
    m_startedUp = true;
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
    const int32_t oldKind = current.GetDeviceSettings().standard;
    const int32_t newKind = newOptions.GetDeviceSettings().standard;
    if (force || oldKind != newKind) {
        if (IMessageHandler* control = m_app.controlThread()) {
            int32_t kind = newKind;
            control->Send(WM_APP_SET_INPUT_KIND, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&kind)));
        }
        if (newKind >= 0 && m_app.setInputKind)
            m_app.setInputKind(newKind);
    }
    const CQvxOptions old = current;
    m_doc.OnOptionsChanged(old, newOptions, force);
    if (&newOptions != &current)
        current = newOptions;
}

void CMainFrame::UpdateTitle()
{
    const DeviceSettings& d = m_app.options->GetDeviceSettings();
    setWindowTitle(ToQ(MainFrameTitle(m_app.inputKind(), m_recording, d.recording.path, m_bytesRecorded)));
}

void CMainFrame::UpdateStatusPanes()
{
    StatusInputState s;
    s.signal = m_signal;
    s.synchronised = m_synchronised;
    s.packetSize = m_packetSize;
    m_statusBar->SetStateText(StatusBarModel::StateText(s));
    const auto [device, detail] = StatusBarModel::InputTexts(s, m_app.inputKind(), u"", false, 1);
    m_statusBar->SetInputTexts(device, detail);
}

// ---- timers -----------------------------------------------------------------------------------

void CMainFrame::OnTimer(uint32_t number)
{
    switch (number) {
        case kTimerTicks:
            if (m_tickCount < 255)
                ++m_tickCount;
            break;
        case kTimerRates:
            OnRates();
            break;
        case kTimerSnapshot:
            m_doc.RequestSnapshot();
            break;
        case kTimerPcr:
            m_doc.UpdateAllViews(CQuillonviewDoc::kHintPcrUpdate);
            break;
        case kTimerRetry:
            m_timers.KillTimer(kTimerRetry);
            break;
        default:
            break;
    }
}

void CMainFrame::OnRates()
{
    uint32_t total = 0, used = 0;
    if (m_signal) {
        total = m_packetSize != 0 ? uint32_t(uint64_t(m_inputRate) * 188 / m_packetSize) : m_inputRate;
        const uint32_t nullRate = m_doc.NullPacketRate();
        used = nullRate < total ? total - nullRate : 0;
    }
    m_traceBar->AddBitratePoint(total, used);
    if (!m_signal || total != m_lastShownRate || used != m_lastShownUsed)
        m_statusBar->SetRateText(StatusBarModel::RateText(m_signal, total, used));
    m_lastShownRate = total;
    m_lastShownUsed = used;
}

// ---- placement and closing --------------------------------------------------------------------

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
    m_timers.KillAll();
    m_leftPane->Shutdown();
    m_rightPane->Shutdown();
    if (m_app.stopControlThread)
        m_app.stopControlThread();
    // Payloads still queued for the window reach their handlers, which free them.
    m_dispatcher.CloseAndDispatchPending();
    event->accept();
}
