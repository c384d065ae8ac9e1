/*
 * Routes decoding commands and state between the ribbon, the decode selection, the TV view and the
 * MPEG-H settings controller. A command enters through OnCommand, which fetches the controls'
 * values from the ribbon into a record and passes them to the selection; the selection reaches the
 * document, ribbon and pane through the hooks set in the constructor. Full-screen state belongs to
 * the options once ConnectOptions has supplied them, so it is copied into the selection before
 * use. The view exists only after AttachPane, and the MPEG-H controller only between a start with
 * MPEG-H audio and the next stop.
 */
#include "Quillonview/app/views/DecodingController.h"

#include "Quillonview/app/OttDecodingCategory.h"

#include "Quillonview/app/Ac4Record.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/TvViewLogic.h"
#include "Quillonview/app/views/TvView.h"
#include "Quillonview/mpegh/views/MpegHAdvancedDialog.h"
#include "Quillonview/playback/MpegHDecoderControl.h"
#include "Quillonview/playback/Mp2TsDecoderGraph.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <bit>

namespace {

// The options keep the MPEG-H settings as plain entries: name, id, option text, integer value,
// the slider position's bits, text value and toggle state.
CQvxOptions::MpeghEntry ToEntry(const MpegHSetting& s)
{
    CQvxOptions::MpeghEntry e;
    e.name = s.name;
    e.value = s.id;
    e.text = s.displayText;
    e.a = s.intValue;
    // The slider position is kept as its raw bits and so returns exactly: 0.5f is stored as
    // 0x3F000000 and read back as 0.5f. A numeric conversion to an integer would lose the
    // fraction.
    e.b = std::bit_cast<std::int32_t>(s.floatValue);
    e.extra = s.stringValue;
    e.c = s.boolValue ? 1 : 0;
    return e;
}

// The inverse of ToEntry. Both must pair the fields in the same way, or settings stored by one
// decoding session come back changed in the next.
MpegHSetting FromEntry(const CQvxOptions::MpeghEntry& e)
{
    MpegHSetting s;
    s.name = e.name;
    s.id = e.value;
    s.displayText = e.text;
    s.intValue = e.a;
    s.floatValue = std::bit_cast<float>(e.b);
    s.stringValue = e.extra;
    s.boolValue = e.c != 0;
    return s;
}

}  // namespace

DecodingController::DecodingController(Access access)
    : m_access(std::move(access)), m_postTarget(std::make_unique<QObject>())
{
    DecodeSelection::Hooks hooks;
    hooks.refresh = [this](std::uint32_t hint) {
        if (m_access.doc)
            m_access.doc->UpdateAllViews(hint);
        UpdateCommandStates();
    };
    hooks.beep = [] { QApplication::beep(); };
    hooks.sendToRibbon = [this](std::uint32_t id, RibbonCmdParam& r) { SendToRibbon(id, r); };
    hooks.inputKind = [this] { return m_access.inputKind(); };
    hooks.describeAudioPid = [this](std::int32_t pid, RibbonCmdParamAc4& r) {
        CQuillonviewDoc* doc = m_access.doc;
        // PIDs have 13 bits, so 0 to 8191 index the PID table. Any other value, such as -1, or a
        // missing document fills the record from a null entry instead.
        if (!doc || pid < 0 || pid > 8191) {
            FillAc4RecordFromPid(r, nullptr);
            return;
        }
        // The entry is read in place, so the document's mutex is held until the record is filled.
        // It is recursive: a caller that already holds it on this thread does not block itself.
        std::lock_guard<std::recursive_mutex> lock(doc->m_hMutex);
        FillAc4RecordFromPid(r, &doc->m_pidDatabase[std::size_t(pid)]);
    };
    hooks.ottService = [this]() -> IDecService* {
        return m_access.doc ? m_access.doc->Ott().Service() : nullptr;
    };
    hooks.inputRetryState = [this] { return m_access.inputRetryState(); };
    // The two flags are not passed on; regroup takes no arguments and has to work from the current
    // state.
    hooks.setRibbonAudioFlags = [this](bool, bool) { m_access.regroup(); };
    hooks.showTvTab = [this] {
        if (m_pane && m_view && m_pane->indexOf(m_view) >= 0)
            m_pane->setCurrentWidget(m_view);
    };
    m_selection = std::make_unique<DecodeSelection>(std::move(hooks));
    ReadMonitors();
    // The selection gets a pointer to the member, not a copy. ReadMonitors may therefore assign a
    // new list at any time without telling the selection.
    m_selection->monitors = &m_monitors;
    auto category = std::make_unique<DecodingCategory>();
    m_category = category.get();
    if (m_access.ribbon && !m_access.ribbon->AddCategory(std::move(category)))
        m_category = nullptr;
    if (m_category) {
        RibbonCmdParamDecodeBase r = m_selection->MakeDecodeRecord();
        m_access.ribbon->SendCmdParam(DecodingIds::kMonitorList, 0, &r);
        UpdateCommandStates();
    }
    // A display added, removed or made primary: the full-screen choice lists the monitors anew.
    for (auto signal : {&QGuiApplication::screenAdded, &QGuiApplication::screenRemoved, &QGuiApplication::primaryScreenChanged})
        QObject::connect(qGuiApp, signal, m_postTarget.get(), [this](QScreen*) { RefreshMonitors(); });
}

void DecodingController::ReadMonitors()
{
    std::vector<MonitorInfo> monitors;
    std::size_t primary = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* s : screens) {
        // The index this screen is about to get in the list. It stays 0 when no screen matches the
        // primary one.
        if (s == QGuiApplication::primaryScreen())
            primary = monitors.size();
        const QRect g = s->geometry();
        // QRect's right() and bottom() name the last pixel inside, while the monitor record holds
        // exclusive edges: a screen 1920 pixels wide at left 0 has right() 1919 and is stored with
        // 1920.
        monitors.push_back({g.left(), g.top(), g.right() + 1, g.bottom() + 1});
    }
    m_monitors = TvViewLogic::OrderMonitors(std::move(monitors), primary);
}

void DecodingController::RefreshMonitors()
{
    // Read even without a ribbon, because the selection and the view use the same list.
    ReadMonitors();
    if (m_access.ribbon == nullptr)
        return;
    RibbonCmdParamDecodeBase r = m_selection->MakeDecodeRecord();
    m_access.ribbon->SendCmdParam(DecodingIds::kMonitorList, 0, &r);
    UpdateCommandStates();
}

// The MPEG-H controller was given this object as its host, so it goes while the other members
// still exist; m_postTarget is declared after it and would otherwise be destroyed first. The view
// was created with the pane as its parent and is only taken off the document's list here, not
// deleted.
DecodingController::~DecodingController()
{
    m_mpegH.reset();
    if (m_view && m_access.doc)
        m_access.doc->RemoveDocumentView(m_view);
}

// The options are asked for anew at each use and may be null. When they are not null, the apply
// function is called without a check, so the two must be supplied together.
void DecodingController::ConnectOptions(std::function<CQvxOptions*()> options,
                                        std::function<void(const CQvxOptions&)> apply, QWidget* window)
{
    m_options = std::move(options);
    m_applyOptions = std::move(apply);
    m_window = window;
    SyncFullScreen();
}

void DecodingController::SyncFullScreen()
{
    // Without options the selection's own values stand, since ApplyFullScreen then writes them
    // directly.
    if (CQvxOptions* o = m_options ? m_options() : nullptr) {
        m_selection->fullScreen = o->fullScreen;
        m_selection->fullScreenMonitor = o->fullScreenMonitor;
    }
}

void DecodingController::ApplyFullScreen(std::int32_t monitor, bool on)
{
    monitor = TvViewLogic::FullScreenMonitorOption(monitor, m_monitors.size());
    if (CQvxOptions* current = m_options ? m_options() : nullptr) {
        // The current options stay untouched; the apply function receives a changed copy. The view
        // is not switched in this branch, which leaves that to whoever applies the options.
        CQvxOptions copy = *current;
        copy.fullScreen = on;
        copy.fullScreenMonitor = monitor;
        m_applyOptions(copy);
    } else {
        m_selection->fullScreen = on;
        m_selection->fullScreenMonitor = monitor;
        if (m_view)
            m_view->SetFullScreen(on, monitor);
    }
    UpdateCommandStates();
}

void DecodingController::UpdateCommandStates()
{
    // The selection pointer is null until its construction in the constructor has finished, so a
    // hook that fires during it ends here.
    if (!m_access.ribbon || !m_selection)
        return;
    SyncFullScreen();
    RibbonCmdParamDecode r = m_selection->MakeDecodeRecord();
    for (std::uint32_t id : {DecodingIds::kStartStop, DecodingIds::kZapNext, DecodingIds::kZapPrevious,
                             DecodingIds::kFullScreen, DecodingIds::kMonitor, DecodingIds::kAc4Gain,
                             DecodingIds::kAc4IeqStrength}) {
        // A fresh state object for each command, so that the enabling or tick of one does not
        // carry over to the next.
        RibbonCmdUI ui;
        ui.id = id;
        m_access.ribbon->UpdateCmdUI(ui, &r);
    }
    m_access.ribbon->StateChanged();
}

void DecodingController::SendFullScreenRecord(std::uint32_t command)
{
    if (!m_access.ribbon)
        return;
    SyncFullScreen();
    RibbonCmdParamDecode r = m_selection->MakeDecodeRecord(1);
    m_access.ribbon->SendCmdParam(command, 0, &r);
    UpdateCommandStates();
}

void DecodingController::RebuildTsDecodeServices()
{
    CQuillonviewDoc* doc = m_access.doc;
    // The views are told only when the selection reports true.
    if (doc && m_selection->RebuildTsDecodeServices(*doc, m_access.inputKind()))
        doc->UpdateAllViews(DecodeSelection::kHintDecode);
}

void DecodingController::SendToRibbon(std::uint32_t id, RibbonCmdParam& record)
{
    if (!m_access.ribbon)
        return;
    m_access.ribbon->SendCmdParam(id, 0, &record);
    UpdateCommandStates();
}

// Meant to be called once: a second call would overwrite m_view, and the destructor removes only
// that one from the document. The callbacks given to the view capture this controller, so the view
// must not use them after it is gone.
void DecodingController::AttachPane(CQuillonviewView& pane)
{
    m_pane = &pane;
    CTvView::Access a;
    a.doc = m_access.doc;
    a.selection = m_selection.get();
    a.inputKind = m_access.inputKind;
    a.controlThread = m_access.controlThread;
    a.command = [this](std::uint32_t id) { OnCommand(id); };
    a.monitors = [this] { return m_monitors; };
    a.scale = m_access.scale;
    a.decodingStarted = [this](DecoderGraph::Mp2TsDecoderGraph& graph) {
        OnDecodingStarted(graph.AudioType(), graph.MpegHDecoder());
    };
    a.decodingStopped = [this] { OnDecodingStopped(); };
    a.leaveFullScreen = [this] {
        // Leaving full screen must change only the on/off state. The sync first fetches the
        // monitor now in the options, so an older choice is not written back over it.
        SyncFullScreen();
        ApplyFullScreen(m_selection->fullScreenMonitor, false);
    };
    m_view = new CTvView(std::move(a), &pane);
    pane.SetTabView(PaneTabs::RightTv, m_view, m_view);
    if (m_access.doc)
        m_access.doc->AddDocumentView(m_view);
}

bool DecodingController::OnCommand(std::uint32_t id)
{
    DecodeSelection& s = *m_selection;
    switch (id) {
    case DecodingIds::kStartStop:
        s.StartStop();
        return true;
    case DecodingIds::kProgram: {
        RibbonCmdParamDecode r = s.MakeDecodeRecord();
        // With 1 the ribbon's control writes its choice into the record, which is read just after;
        // calls with 0 send a record to the ribbon.
        m_access.ribbon->SendCmdParam(id, 1, &r);
        s.OnProgramSelected(r.programId);
        return true;
    }
    case DecodingIds::kVideo:
    case DecodingIds::kAudio: {
        // Streams can be switched only while decoding. Otherwise nothing changes, but the command
        // still counts as handled.
        if (!s.Decoding())
            return true;
        RibbonCmdParamDecode r = s.MakeDecodeRecord();
        m_access.ribbon->SendCmdParam(id, 1, &r);
        s.OnStreamSelected(id == DecodingIds::kVideo, id == DecodingIds::kVideo ? r.videoId : r.audioId);
        return true;
    }
    case DecodingIds::kZapNext:
    case DecodingIds::kZapPrevious:
        s.Zap(id == DecodingIds::kZapNext);
        return true;
    case DecodingIds::kFullScreen:
        // Switching off goes by the view's real state, switching on needs running decoding. With
        // neither, the command does nothing.
        SyncFullScreen();
        if (m_view && m_view->FullScreen())
            ApplyFullScreen(s.fullScreenMonitor, false);
        else if (s.Decoding())
            ApplyFullScreen(s.fullScreenMonitor, true);
        return true;
    case DecodingIds::kMonitor: {
        SyncFullScreen();
        RibbonCmdParamDecode r = s.MakeDecodeRecord(2);
        m_access.ribbon->SendCmdParam(id, 1, &r);
        // The record carries the monitor and the on/off state, and both go into a single options
        // change.
        ApplyFullScreen(r.monitor, r.fullScreen);
        return true;
    }
    case DecodingIds::kAc4OutputConfig:
    case DecodingIds::kAc4Drc:
    case DecodingIds::kAc4AssociatedMix:
    case DecodingIds::kAc4Presentation:
    case DecodingIds::kAc4Gain:
    case DecodingIds::kAc4DialogEnhancement:
    case DecodingIds::kAc4Loudness:
    case DecodingIds::kAc4IeqProfile:
    case DecodingIds::kAc4IeqStrength:
    case DecodingIds::kAc4SpeakerVirtualizer: {
        // The panel's choices over the decoder's defaults.
        RibbonCmdParamAc4 r;
        // One record passes through the listed controls and collects their values, so changing one
        // of them does not put the others back to the defaults.
        for (std::uint32_t c : {DecodingIds::kAc4OutputConfig, DecodingIds::kAc4Drc, DecodingIds::kAc4Gain,
                                DecodingIds::kAc4AssociatedMix, DecodingIds::kAc4DialogEnhancement,
                                DecodingIds::kAc4Presentation, DecodingIds::kAc4Loudness, DecodingIds::kAc4IeqProfile,
                                DecodingIds::kAc4IeqStrength})
            m_access.ribbon->SendCmdParam(c, 1, &r);
        s.SetAc4Settings(r.settings);
        return true;
    }
    default:
        break;
    }
    // The MPEG-H settings use a range of ids, which is tested by comparison and not by cases.
    if (OnMpegHCommand(id))
        return true;
    if (id >= DecodeSelection::kServiceMenuFirst && id <= DecodeSelection::kServiceMenuLast)
        return false;  // menu entries carry their data; the view's menu handles them
    return false;
}

// ---- MPEG-H settings ---------------------------------------------------------------------------

void DecodingController::OnDecodingStarted(std::int32_t audioType, IUnknown* mpegHDecoder)
{
    // A controller that already exists is kept, so a second start without a stop between them does
    // not build another one.
    if (audioType != kAudioMpegH || m_mpegH)
        return;
    // IMpegHUiHost is a private base, so the conversion has to be made inside this class;
    // make_unique could not do it.
    m_mpegH = std::make_unique<MpegHUIController>(static_cast<IMpegHUiHost&>(*this));
    std::vector<MpegHSetting> stored;
    if (CQvxOptions* o = m_options ? m_options() : nullptr)
        for (const CQvxOptions::MpeghEntry& e : o->mpeghEntries)
            stored.push_back(FromEntry(e));
    // Without the MPEG-H decoder library the graph has no such filter: the controller gets no
    // settings interface and shows no panel.
    DecoderGraph::MpegHDecoderFilter filter(mpegHDecoder);
    // Attach comes after m_mpegH is assigned: if it adds the panel through the host,
    // RecalcRibbonLayout asks m_mpegH whether settings are offered, and a null pointer there would
    // disable the button.
    m_mpegH->Attach(filter, stored);
}

void DecodingController::OnDecodingStopped()
{
    // reset() nulls the pointer before it destroys the controller, so a host call made during the
    // teardown already sees no controller. The observer runs last and finds none either.
    m_mpegH.reset();
    if (m_stoppedObserver)
        m_stoppedObserver();
}

bool DecodingController::OnMpegHCommand(std::uint32_t id)
{
    // The MPEG-H commands are reported as handled even without a controller, so the caller does
    // not look for another handler.
    if (id == DecodingIds::kMpegHSettings) {
        if (m_mpegH)
            OpenMpegHSettingsDialog(m_window, *m_mpegH, m_access.scale);
        return true;
    }
    if (id == std::uint32_t(MpegHCommand::kRefresh)) {
        if (m_mpegH)
            m_mpegH->Refresh();
        return true;
    }
    if (id == std::uint32_t(MpegHCommand::kStoreSettings)) {
        CQvxOptions* current = m_options ? m_options() : nullptr;
        if (m_mpegH && current) {
            CQvxOptions copy = *current;
            // The stored list is replaced, not merged: entries for settings that the present
            // controller does not report are dropped.
            copy.mpeghEntries.clear();
            for (const MpegHSetting& setting : m_mpegH->CurrentSettings())
                copy.mpeghEntries.push_back(ToEntry(setting));
            m_applyOptions(copy);
        }
        return true;
    }
    if (id >= std::uint32_t(MpegHCommand::kSettingFirst) && id <= std::uint32_t(MpegHCommand::kSettingLast)) {
        if (m_mpegH)
            m_mpegH->OnSettingChanged(int(id));
        return true;
    }
    return false;
}

void DecodingController::PostCommand(int command)
{
    // The decoder's threads call this: the command runs later on the GUI thread.
    QMetaObject::invokeMethod(
        m_postTarget.get(), [this, command] { OnCommand(std::uint32_t(command)); }, Qt::QueuedConnection);
}

// Runs the command at once on the calling thread, unlike PostCommand. It therefore belongs on the
// GUI thread, and the command may call back into the MPEG-H controller that sent it.
void DecodingController::SendCommand(int command)
{
    OnCommand(std::uint32_t(command));
}

// The tab is searched by type at each call and not cached, so no pointer can go stale when the
// ribbon's tabs change.
OttDecodingCategory* DecodingController::OttCategory() const
{
    if (!m_access.ribbon)
        return nullptr;
    for (const auto& category : m_access.ribbon->Categories())
        if (auto* ott = dynamic_cast<OttDecodingCategory*>(category.get()))
            return ott;
    return nullptr;
}

bool DecodingController::AddSettingsPanel()
{
    // The tab of the input kind: the OTT one for an OTT input, the other one for every other kind.
    bool made = false;
    // On a ribbon without the OTT tab this is null for kind 4 as well, and the panel then goes to
    // the ordinary decoding tab.
    OttDecodingCategory* ott = m_access.inputKind() == 4 ? OttCategory() : nullptr;
    if (ott != nullptr)
        made = ott->CreateMpegHPanel() != nullptr;
    else
        made = m_category && m_category->CreateMpegHPanel() != nullptr;
    RecalcRibbonLayout();
    return made;
}

// Both tabs are cleared whatever the input kind is now, since it may have changed after the panel
// was added.
void DecodingController::RemoveSettingsPanel()
{
    if (m_category)
        m_category->RemoveMpegHPanel();
    if (OttDecodingCategory* ott = OttCategory())
        ott->RemoveMpegHPanel();
    RecalcRibbonLayout();
}

void DecodingController::RecalcRibbonLayout()
{
    if (!m_access.ribbon)
        return;
    // The "Settings" button works only while the decoder offers settings.
    RibbonCmdUI ui;
    ui.id = DecodingIds::kMpegHSettings;
    ui.Enable(m_mpegH != nullptr && m_mpegH->IsSettingsEnabled());
    m_access.ribbon->UpdateCmdUI(ui, nullptr);
    m_access.ribbon->StateChanged();
}
