/*
 * Carries user choices and engine messages between the ribbon, the document's OTT state and the
 * video view. New addresses go through OpenUrls, which stops a running decoding before the engine
 * gets them, and a choice of video or audio ends in StartDecoding. The decoding state lives in the
 * document, and SendDecodeParam passes it on to the ribbon after a change. The address commands
 * need AddHomePanel to have run, since m_address is null until then. The two COttInfoTab views
 * register themselves with the document and take a new manifest list when its hint says so.
 */
#include "Quillonview/app/views/OttController.h"

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/OttAddressPanel.h"
#include "Quillonview/app/OttDecodingCategory.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/foundation/WideString.h"

// ---- the information tab ------------------------------------------------------------------------

COttInfoTab::COttInfoTab(CQuillonviewDoc& doc, float scale, QWidget* parent) : COttInfoView(parent), m_doc(doc)
{
    // The callback is in place before OnInitialUpdate runs, and it asks the document at each call
    // instead of keeping a list taken now.
    SetDecodedStreams([this] { return m_doc.Ott().Decoded(); });
    OnInitialUpdate(scale);
    m_doc.AddDocumentView(this);
}

COttInfoTab::~COttInfoTab()
{
    // Undoes the registration of the constructor. It goes through the m_doc reference, so the
    // document has to outlive the tab.
    m_doc.RemoveDocumentView(this);
}

void COttInfoTab::OnDocumentUpdate(uint32_t hint)
{
    if ((hint & kHintOttManifest) == 0)
        return;
    // The list is replaced before OnUpdate, so the view rebuilds from the new manifests and not
    // from the previous ones.
    m_manifests = m_doc.Ott().Manifests();
    OnUpdate(hint);
}

// ---- the controller -------------------------------------------------------------------------------

OttController::OttController(Access access) : m_access(std::move(access)) {}

OttController::~OttController() = default;

void OttController::AddHomePanel(HomeCategory& home)
{
    auto panel = std::make_unique<OttAddressPanel>(*m_access.options, m_access.aliasFile);
    // The plain pointer has to be taken before the move, which leaves panel empty. The category
    // owns the panel from then on, and m_address is valid as long as it keeps it.
    m_address = panel.get();
    home.AddSlotPanel(HomeCategory::kSlotAdapter + 1, std::move(panel));
}

void OttController::AddCategory(RibbonBar& ribbon)
{
    auto category = std::make_unique<OttDecodingCategory>();
    m_category = category.get();
    ribbon.AddCategory(std::move(category));
}

void OttController::HostViews(CQuillonviewView& left, CQuillonviewView& right)
{
    auto* leftView = new COttInfoTab(*m_access.doc, m_access.scale, &left);
    left.SetTabView(PaneTabs::LeftOtt, leftView, leftView);
    auto* rightView = new COttInfoTab(*m_access.doc, m_access.scale, &right);
    right.SetTabView(PaneTabs::RightOtt, rightView, rightView);
}

void OttController::InstallHandlers(Platform::WindowMessageDispatcher& dispatcher)
{
    // The handler captures this, so the controller must live as long as the dispatcher can call
    // it. Other values of wParam are ignored, and the answer is 0 in either case.
    dispatcher.SetHandler(Ott::kWmCommand, [this](uint64_t wParam, int64_t) -> int64_t {
        switch (wParam) {
        case Ott::kOttManifestChanged: OnManifestsChanged(); break;
        case Ott::kOttDownloaderChanged:
        case Ott::kOttMpdTypeChanged: m_access.kindChanged(); break;
        default: break;
        }
        return 0;
    });
}

int32_t OttController::PresentationKind() const
{
    Ott::OttEngine* engine = m_access.doc->Ott().Engine();
    return engine ? engine->MpdType() : 0;
}

void OttController::OnManifestsChanged()
{
    OttDocumentState& ott = m_access.doc->Ott();
    // A true result ends a running decoding first, so the record sent below already describes the
    // stopped state.
    if (ott.OnManifestsChanged() && ott.Decoding())
        StopDecoding();
    SendDecodeParam(OttDecodingIds::kRebuild);
    m_access.doc->Refresh(CQuillonviewDoc::kHintOtt);
    m_access.kindChanged();
}

void OttController::SendDecodeParam(uint32_t id)
{
    RibbonCmdParamOttDecode param;
    // One record, filled from the document's current state, serves both the command and the button
    // update below.
    m_access.doc->Ott().FillDecodeParam(param);
    m_access.ribbon->SendCmdParam(id, 0, &param);
    // The start/stop button shows the decoding state.
    RibbonCmdUI ui;
    ui.id = OttDecodingIds::kStartStop;
    m_access.ribbon->UpdateCmdUI(ui, &param);
    m_access.ribbon->StateChanged();
}

void OttController::ResendDecodeParam()
{
    SendDecodeParam(OttDecodingIds::kRebuild);
}

// Without force, a list equal to the one opened last is ignored: after OpenAddress("a"), an
// OnOttStarted whose panel also holds just "a" opens nothing again.
void OttController::OpenUrls(const std::vector<std::u16string>& urls, bool force)
{
    if (urls.empty())
        return;
    if (!force && urls == m_openedUrls)
        return;
    Ott::OttEngine* engine = m_access.doc->Ott().Engine();
    // Leaving before m_openedUrls is set matters: a request made without an engine is not
    // remembered as opened, so the same list can still be opened later.
    if (engine == nullptr)
        return;
    if (m_access.doc->Ott().Decoding())
        StopDecoding();
    m_openedUrls = urls;
    engine->OpenUrls(urls);
    // Just the first address of the list enters the history; front() is valid because an empty
    // list has returned above.
    m_access.options->AddRecentOtt(urls.front());
}

void OttController::OnOttStarted()
{
    GuiParams* params = m_access.params();
    if (m_address == nullptr || params == nullptr || params->Kind() != GuiParams::kOtt)
        return;
    // The panel gets the record before CurrentUrls is read, so the addresses opened are those it
    // holds after handling the start command.
    RibbonCmdParamOttIp record(params, m_address->Aliases());
    m_access.ribbon->SendCmdParam(OttAddressIds::kStart, 0, &record);
    m_access.ribbon->StateChanged();
    OpenUrls(m_address->CurrentUrls(), false);
}

bool OttController::OpenUrl(const std::u16string& url)
{
    GuiParams* params = m_access.params();
    if (m_address == nullptr || params == nullptr || params->Kind() != GuiParams::kOtt)
        return false;
    // The box is filled before the command is sent, with no list entry selected, so the panel
    // handles the text as it would a typed address.
    m_address->UrlBox().text = url;
    m_address->UrlBox().selected = -1;
    RibbonCmdParamOttIp record(params, m_address->Aliases());
    m_access.ribbon->SendCmdParam(OttAddressIds::kUrl, 1, &record);
    m_access.ribbon->StateChanged();
    // Forced, so asking for the address that is already open loads it again. The true returned
    // next says that the panel took the address, not that an engine opened it.
    OpenUrls(m_address->CurrentUrls(), true);
    return true;
}

void OttController::StartDecoding()
{
    // The document decides whether there is anything to decode. When it refuses, neither the view
    // nor the ribbon is touched.
    if (!m_access.doc->Ott().StartDecoding())
        return;
    m_access.decode(true);
    SendDecodeParam(OttDecodingIds::kStartStop);
    m_access.doc->Refresh(CQuillonviewDoc::kHintOtt | 0x4);
}

void OttController::StopDecoding()
{
    // The document's state first: the view's stop that follows finds nothing more to do.
    m_access.doc->Ott().StopDecoding();
    m_access.decode(false);
    SendDecodeParam(OttDecodingIds::kStartStop);
    m_access.doc->Refresh(CQuillonviewDoc::kHintOtt | 0x4);
}

void OttController::OnOttLeft()
{
    if (m_access.doc->Ott().Decoding())
        StopDecoding();
}

bool OttController::OnMenuCommand(uint32_t id, int32_t itemData)
{
    if (id == OttDocumentState::kMenuNoDecoding) {
        if (m_access.doc->Ott().Decoding())
            StopDecoding();
        return true;
    }
    if (!m_access.doc->Ott().ChooseMenuEntry(id, itemData))
        return false;
    // Ends the decoding of the old choice in the view before StartDecoding begins with the new
    // one. A choice made while nothing is decoded skips this and starts decoding.
    if (m_access.doc->Ott().Decoding())
        m_access.decode(false);
    StartDecoding();
    return true;
}

// The counterpart of StopDecoding for a stop that began in the view: it updates the document and
// the ribbon but does not call m_access.decode, as the view has already stopped.
void OttController::OnDecodingStopped()
{
    if (m_access.inputKind() != 4 || !m_access.doc->Ott().Decoding())
        return;
    m_access.doc->Ott().StopDecoding();
    SendDecodeParam(OttDecodingIds::kStartStop);
    m_access.doc->Refresh(CQuillonviewDoc::kHintOtt | 0x4);
}

bool OttController::OnCommand(uint32_t id)
{
    if (m_access.inputKind() != 4)
        return false;
    switch (id) {
    case OttAddressIds::kUrl:
    case OttAddressIds::kAlias: {
        GuiParams* params = m_access.params();
        // The command still counts as handled when there is no panel or no OTT record, so the
        // caller does not offer it to anyone else.
        if (m_address == nullptr || params == nullptr || params->Kind() != GuiParams::kOtt)
            return true;
        RibbonCmdParamOttIp record(params, m_address->Aliases());
        m_access.ribbon->SendCmdParam(id, 1, &record);
        m_access.ribbon->StateChanged();
        OpenUrls(m_address->CurrentUrls(), false);
        return true;
    }
    case OttDecodingIds::kStartStop:
        if (m_access.doc->Ott().Decoding())
            StopDecoding();
        else
            StartDecoding();
        return true;
    case OttDecodingIds::kVideo:
    case OttDecodingIds::kAudio: {
        RibbonCmdParamOttDecode param;
        m_access.ribbon->SendCmdParam(id, 1, &param);
        const int32_t chosen = id == OttDecodingIds::kVideo ? param.video : param.audio;
        // A negative value means that the record came back without a choice; the current decoding
        // then goes on unchanged.
        if (chosen < 0)
            return true;
        // The kind that was not picked is passed as -1: video entry 2 gives Choose(2, -1), audio
        // entry 2 gives Choose(-1, 2).
        m_access.doc->Ott().Choose(id == OttDecodingIds::kVideo ? chosen : -1,
                                   id == OttDecodingIds::kAudio ? chosen : -1);
        if (m_access.doc->Ott().Decoding())
            m_access.decode(false);
        StartDecoding();
        return true;
    }
    default:
        return false;
    }
}
