#include "Quillonview/app/views/DecodingController.h"

#include "Quillonview/app/Ac4Record.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TvView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

DecodingController::DecodingController(Access access) : m_access(std::move(access))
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
        if (!doc || pid < 0 || pid > 8191) {
            FillAc4RecordFromPid(r, nullptr);
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(doc->m_hMutex);
        FillAc4RecordFromPid(r, &doc->m_pidDatabase[std::size_t(pid)]);
    };
    hooks.showTvTab = [this] {
        if (m_pane && m_view && m_pane->indexOf(m_view) >= 0)
            m_pane->setCurrentWidget(m_view);
    };
    m_selection = std::make_unique<DecodeSelection>(std::move(hooks));
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        m_monitors.push_back({g.left(), g.top(), g.right() + 1, g.bottom() + 1});
    }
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
}

DecodingController::~DecodingController()
{
    if (m_view && m_access.doc)
        m_access.doc->RemoveDocumentView(m_view);
}

void DecodingController::UpdateCommandStates()
{
    if (!m_access.ribbon || !m_selection)
        return;
    RibbonCmdParamDecode r = m_selection->MakeDecodeRecord();
    for (std::uint32_t id : {DecodingIds::kStartStop, DecodingIds::kZapNext, DecodingIds::kZapPrevious,
                             DecodingIds::kFullScreen, DecodingIds::kMonitor, DecodingIds::kAc4Gain,
                             DecodingIds::kAc4IeqStrength}) {
        RibbonCmdUI ui;
        ui.id = id;
        m_access.ribbon->UpdateCmdUI(ui, &r);
    }
    m_access.ribbon->StateChanged();
}

void DecodingController::SendToRibbon(std::uint32_t id, RibbonCmdParam& record)
{
    if (!m_access.ribbon)
        return;
    m_access.ribbon->SendCmdParam(id, 0, &record);
    UpdateCommandStates();
}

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
        m_access.ribbon->SendCmdParam(id, 1, &r);
        s.OnProgramSelected(r.programId);
        return true;
    }
    case DecodingIds::kVideo:
    case DecodingIds::kAudio: {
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
        m_fullScreen = m_view && m_view->FullScreen();  // a stop may have ended it
        if (m_fullScreen) {
            m_fullScreen = false;
        } else if (s.Decoding()) {
            m_fullScreen = true;
        } else {
            return true;
        }
        s.fullScreen = m_fullScreen;
        if (m_view)
            m_view->SetFullScreen(m_fullScreen, s.fullScreenMonitor);
        UpdateCommandStates();
        return true;
    case DecodingIds::kMonitor: {
        RibbonCmdParamDecode r = s.MakeDecodeRecord(2);
        m_access.ribbon->SendCmdParam(id, 1, &r);
        s.fullScreenMonitor = r.monitor;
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
        RibbonCmdParamAc4 r;
        r.value = 2;
        r.settings = s.Ac4();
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
    if (id >= DecodeSelection::kServiceMenuFirst && id <= DecodeSelection::kServiceMenuLast)
        return false;  // menu entries carry their data; the view's menu handles them
    return false;
}
