#include "Quillonview/app/QuillonviewDoc.h"

#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/teletext/TtSnapshot.h"

#include <algorithm>

CQuillonviewDoc::CQuillonviewDoc(Context context) : m_ott(context.ottEngine), m_context(std::move(context))
{
    m_trees.SetTableDecoder(&m_tableDecoder);
    m_trees.SetEsDetailPresenter(&m_esDetail);
    m_atsc3.SetMhasDecoder(&m_tableDecoder);
    m_ott.SetMhasDecoder(&m_tableDecoder);
    // The trees are built with the mutex held, as AddTeletextPagesNode needs.
    m_trees.SetTeletextPages(
        [this](GenTreeNode& line, const Pid& pid) { AddTeletextPagesNode(line, static_cast<int32_t>(pid.pid)); });
    // The PID tree ends with the receiver's modulation parameters: the ISDB-T subtree when the
    // stream's IIP was read, else the subtree of the receiver's standard (none without a receiver).
    m_modPars.Reset();
    m_trees.SetModulationSubtree(
        [this]() -> const GenTree* { return m_modPars.DisplayedSubtree(m_tsInfoDatabase.tmccValid); });
    m_trees.ResetTrees();
}

CQuillonviewDoc::~CQuillonviewDoc() = default;

// ---- new document -----------------------------------------------------------------------------

bool CQuillonviewDoc::OnNewDocument()
{
    // Waits for the start-up template load, then takes a copy of the full template set.
    if (m_context.decoders)
        m_context.decoders->CopyFullInto(m_tableDecoder);
    std::lock_guard lock(m_hMutex);
    m_tsInfoDatabase.Clear();
    m_rawTableDatabase.Clear();
    m_tr101290Database.Reset();
    m_pidDatabase.Reset();
    m_teletextDecoders.Clear();
    m_snapshotTime = 0;
    m_pcrAccuracy.clear();
    m_pcrInterval.clear();
    m_pcrRunStarts.clear();
    ApplyTreeSettings();
    m_modPars.Reset();
    m_trees.ResetTrees();
    m_atsc3.Reset();
    // A new engine for the new analysis; the old one stops its downloads first.
    m_ott.NewEngine();
    return true;
}

void CQuillonviewDoc::ResetAnalysis()
{
    // Posted before the mutex is taken: the processing thread may be waiting for it to write a
    // snapshot, and the reset must not wait behind that.
    if (IMessageHandler* control = m_context.controlThread())
        control->Post(WM_APP_RESET_ANALYSIS, 0, 0);
    std::lock_guard lock(m_hMutex);
    m_pidDatabase.Reset();
    m_tsInfoDatabase.Clear();
    m_rawTableDatabase.Clear();
    m_tr101290Database.Reset();
    m_teletextDecoders.Clear();
    m_snapshotTime = 0;
    ApplyTreeSettings();
    m_modPars.Reset();
    m_trees.ResetTrees();
    m_atsc3.Reset();
    m_smpte2110.Clear();
    m_teletextPid = 0xFFFF;
    m_teletextPageKey = -1;
    // Every hint bit the views act on (0 to 9, 11, 13 to 19 and 21).
    UpdateAllViews(0x2FEBFF);
}

void CQuillonviewDoc::ApplyTreeSettings()
{
    DocumentTreeSettings& settings = m_trees.Settings();
    settings.hexPids = m_pidHex;
    settings.hexProgramNumbers = m_serviceIdHex;
    settings.mediaStandard = m_mediaStandard;
    settings.t2miPlp = m_t2miEnabled ? m_t2miPlp : -1;
    settings.inputTitle = m_inputName;
    settings.streamTime = TsRefTime(m_snapshotTime);
}

bool CQuillonviewDoc::OnOpenDocument(const std::u16string&)
{
    return OnNewDocument();
}

// ---- snapshots --------------------------------------------------------------------------------

void CQuillonviewDoc::RequestSnapshot()
{
    const int32_t kind = m_context.inputKind();
    if (kind == 4) {
        if (m_ott.TakeResults())
            Refresh(kHintOtt);
        return;
    }
    const bool analysed = (kind >= 0 && kind <= 3) || (kind >= 5 && kind <= 8);
    if (!analysed)
        return;
    IMessageHandler* control = m_context.controlThread();
    if (!control)
        return;
    // A receiver in carrier-ID mode reports what it found at each request (the input side
    // frees the event when no receiver takes it). It goes first: once the snapshot request is
    // out, the processing thread may hold the document mutex.
    auto* publish = new CidWinEvent(4);
    if (!control->Post(WM_APP_CID_EVENT, 0, AsParam(publish)))
        delete publish;
    // The request names the stores; the processing thread takes the mutex itself. Nothing is
    // locked here while the post goes to the other thread.
    auto* request = new SnapshotRequest;
    request->documentMutex = &m_hMutex;
    request->streamTime = &m_snapshotTime;
    request->pids = &m_pidDatabase;
    request->services = &m_tsInfoDatabase;
    request->rawTables = &m_rawTableDatabase;
    request->tr101290 = &m_tr101290Database;
    request->teletext = &m_teletextDecoders;
    if (control->Post(WM_APP_SNAPSHOT_REQUEST, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(request))))
        ++m_snapshotsRequested;
    else
        delete request;
}

void CQuillonviewDoc::OnSnapshotDone()
{
    ++m_snapshotsDone;
    Refresh(kHintSnapshotDone);
}

void CQuillonviewDoc::OnAtsc3Snapshot(Atsc3::Snapshot&& snapshot)
{
    Refresh(m_atsc3.TakeSnapshot(std::move(snapshot)));
}

bool CQuillonviewDoc::OnSmpte2110Streams(std::vector<EsStreamEntry> streams, std::vector<St2110Undetected> undetected)
{
    bool started = false;
    {
        std::lock_guard lock(m_hMutex);
        started = m_smpte2110.TakeStreams(std::move(streams));
        m_smpte2110.TakeUndetected(std::move(undetected));
    }
    Refresh(Smpte2110Views::kHintStreams);
    return started;
}

void CQuillonviewDoc::OnAtsc3L1(const Zqapi::ZqAtsc3L1Data& l1)
{
    Refresh(m_atsc3.TakeL1(l1));
}

void CQuillonviewDoc::AddTeletextPagesNode(GenTreeNode& parent, int32_t pid)
{
    TeletextPageTree::AddPagesNode(parent, m_teletextDecoders, pid);
}

bool CQuillonviewDoc::PopulateTeletextNode(GenTreeNode& node)
{
    std::lock_guard lock(m_hMutex);
    return TeletextPageTree::PopulateNode(node, m_teletextDecoders);
}

AdapterLabel CQuillonviewDoc::GetAdapterLabel(const IAdapterLabelSource& mainFrame) const
{
    return mainFrame.CurrentAdapterLabel();
}

bool CQuillonviewDoc::ExpandTreeNode(GenTreeNode& node)
{
    const uint32_t kind = node.Item().m_flags & GenTreeItem::PopulateKindMask;
    if (kind != TeletextPageTree::kPopulatePages && kind != TeletextPageTree::kPopulateMagazine)
        return false;
    return PopulateTeletextNode(node);
}

void CQuillonviewDoc::Refresh(uint32_t hint)
{
    // Held from the rebuild until the change flags are cleared: a snapshot written in between
    // would have its changes cleared unseen. The views take the mutex again as they read.
    std::lock_guard lock(m_hMutex);
    ApplyTreeSettings();
    if (hint & (DocumentTrees::HintServices | DocumentTrees::HintPids)) {
        m_modPars.UpdateAll(IsdbtBlockOf(m_tsInfoDatabase, m_mediaStandard), m_pidHex);
        if (modulationEcho) {
            const GenTree* shown = m_modPars.DisplayedSubtree(m_tsInfoDatabase.tmccValid);
            std::string text = shown != nullptr && !shown->IsEmpty() ? DumpInfoTreeText(*shown->GetRoot()) : "";
            if (text != m_modulationShown)
                modulationEcho(text);
            m_modulationShown = std::move(text);
        }
    }
    hint = m_trees.RebuildTrees(hint);
    m_atsc3.RebuildTrees(hint);
    if (hint & Smpte2110Views::kHintStreams) {
        Smpte2110Views::BuildStreamsTree(m_trees.Smpte2110StreamsTree(), m_smpte2110.Streams(), m_smpte2110.Undetected());
        if (smpte2110TreeEcho) {
            std::string text = DumpInfoTreeText(*m_trees.Smpte2110StreamsTree().GetRoot());
            if (text != m_smpte2110Shown)
                smpte2110TreeEcho(text);
            m_smpte2110Shown = std::move(text);
        }
    }
    UpdateAllViews(hint);
    m_trees.ClearShown(hint);
    if (hint & Smpte2110Views::kHintStreams)
        ClearTreeChanged(m_trees.Smpte2110StreamsTree());
    m_modPars.ClearChanged();
    // The views have seen the teletext decoders and pages that are gone: now they go.
    Teletext::RemoveGoneTeletextDecoders(m_teletextDecoders);
}

void CQuillonviewDoc::UpdateAllViews(uint32_t hint)
{
    for (IDocumentView* view : m_documentViews)
        view->OnDocumentUpdate(hint);
}

void CQuillonviewDoc::SetViewsBackground(uint32_t colour)
{
    for (auto& [view, role] : m_views)
        view->SetBackgroundColour(colour);
}

// ---- options ----------------------------------------------------------------------------------

namespace {

// What the video decoding shows: a change of any of these re-tells the full-screen controls.
bool QvDocSameVideoSettings(const CQvxOptions& a, const CQvxOptions& b)
{
    return a.brightness == b.brightness && a.hwAcceleration == b.hwAcceleration &&
           a.quarterResolution == b.quarterResolution && a.ccStream == b.ccStream &&
           a.fullScreenMonitor == b.fullScreenMonitor && a.fullScreen == b.fullScreen;
}

void QvDocRun(const std::function<void()>& action)
{
    if (action)
        action();
}

}  // namespace

void CQuillonviewDoc::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    const DeviceSettings& oldDevice = oldOptions.GetDeviceSettings();
    const DeviceSettings& newDevice = newOptions.GetDeviceSettings();
    const int32_t oldStandard = oldDevice.standard;
    const int32_t newStandard = newDevice.standard;
    const bool sameTables = oldDevice.CodeTableFor(oldStandard) == newDevice.CodeTableFor(newStandard);
    if (force || oldStandard != newStandard || !sameTables) {
        {
            std::lock_guard lock(m_hMutex);
            m_rawTableDatabase.Clear();
        }
        static constexpr int32_t kDecoderStandard[4] = {1, 3, 2, 4};
        if (newStandard >= 0 && newStandard <= 3) {
            m_tableDecoder.m_standard = kDecoderStandard[newStandard];
            m_mediaStandard = newStandard;
        }
        m_tableDecoder.m_defaultCharTable = uint32_t(newDevice.CodeTableFor(newStandard));
        QvDocRun(m_optionActions.clearDecodeServices);

        // OTT with nothing open yet: the most recent address is opened.
        if (newStandard == 4 && !newOptions.recentOtt.empty() && m_optionActions.openOttAddress) {
            Ott::OttEngine* engine = m_ott.Engine();
            if (engine != nullptr && engine->CurrentUrl().empty()) {
                // A copy: opening puts the address at the front of the recent list again, and the
                // new options may be the very list.
                const std::u16string url = newOptions.recentOtt.front();
                m_optionActions.openOttAddress(url);
            }
        }

        // Another family: what belonged to the old one ends.
        if (StandardFamily(oldStandard) != StandardFamily(newStandard)) {
            if (oldStandard == 4)
                QvDocRun(m_optionActions.stopOttDecoding);
            if (newStandard == 4) {
                QvDocRun(m_optionActions.stopDecoding);
                QvDocRun(m_optionActions.reloadOttManifests);
            }
            QvDocRun(m_optionActions.clearSeekBar);
        }

        if (m_optionActions.ribbonStandardChanged)
            m_optionActions.ribbonStandardChanged(oldStandard, newStandard);
    }

    // The panes, the other views, then the trace bar and the status bar.
    for (ViewRole role : {ViewRole::LeftPane, ViewRole::RightPane, ViewRole::Other, ViewRole::TraceBar,
                          ViewRole::StatusBar})
        for (auto& [view, r] : m_views)
            if (r == role)
                view->OnOptionsChanged(oldOptions, newOptions, force);

    if (force || newOptions.t2miEnabled != m_t2miEnabled || newOptions.t2miPlp != m_t2miPlp) {
        m_t2miEnabled = newOptions.t2miEnabled;
        m_t2miPlp = newOptions.t2miPlp;
        RequestSnapshot();
    }
    if (force || newOptions.pidsHex != m_pidHex || newOptions.serviceIdsHex != m_serviceIdHex) {
        m_pidHex = newOptions.pidsHex;
        m_serviceIdHex = newOptions.serviceIdsHex;
        RequestSnapshot();
        // The decode entries show PIDs and ids in their names. Only transport-stream inputs name
        // their entries so: the entries of ATSC 3.0, SMPTE ST 2110 and DAB inputs stay as they are
        // (rebuilding them from the transport-stream services would empty them and stop decoding).
        const int32_t kind = m_context.inputKind();
        if (kind == 4)
            QvDocRun(m_optionActions.resendOttDecodeRecord);
        else if (kind >= 0 && kind <= 3)
            QvDocRun(m_optionActions.rebuildTsDecodeServices);
    }

    if (!force && QvDocSameVideoSettings(oldOptions, newOptions))
        return;
    if (m_optionActions.sendFullScreenRecord) {
        m_optionActions.sendFullScreenRecord(DecodingIds::kFullScreen);
        m_optionActions.sendFullScreenRecord(DecodingIds::kMonitor);
    }
}

// ---- views ------------------------------------------------------------------------------------

void CQuillonviewDoc::AddView(IQuillonviewViewCtrl* view, ViewRole role)
{
    m_views.emplace_back(view, role);
}

void CQuillonviewDoc::RemoveView(IQuillonviewViewCtrl* view)
{
    std::erase_if(m_views, [&](const auto& v) { return v.first == view; });
}

void CQuillonviewDoc::AddDocumentView(IDocumentView* view)
{
    m_documentViews.push_back(view);
}

void CQuillonviewDoc::RemoveDocumentView(IDocumentView* view)
{
    std::erase(m_documentViews, view);
}

uint32_t CQuillonviewDoc::NullPacketRate()
{
    std::lock_guard lock(m_hMutex);
    return m_pidDatabase[8191].bitRate;
}

void CQuillonviewDoc::WithStores(const std::function<void(CQuillonviewDoc&)>& reader)
{
    std::lock_guard lock(m_hMutex);
    reader(*this);
}
