#pragma once
// The document: the GUI thread's copy of what the views show. The processing thread fills the
// snapshot stores on request, holding the document mutex while it writes; the GUI thread holds
// the same mutex whenever it reads or clears them. The mutex is never held while a message is
// sent or posted to another thread.
//
// The document keeps the information trees (PID, services, the tables placeholder) built from
// its copies: a refresh rebuilds those its hint names, updates the views with the hint while it
// holds the mutex, and then clears the change flags of what the views have shown.
//
// The OTT part (OttDocumentState) owns the OTT engine of the analysis, a new one with every new
// document; its results refresh the views with the OTT hint.
//
// The ATSC 3.0 part (Atsc3DocumentState) holds the latest snapshot of an ATSC 3.0 analysis and the
// four trees built from it; snapshots refresh the views with the ATSC 3.0 hints.
//
// The DAB part (DabDocumentState) holds the two trees of the latest DAB snapshot; they refresh the
// views with the DAB hint.
//
// The SMPTE ST 2110 part (Smpte2110DocumentState) holds the stream list of the latest snapshot;
// a refresh with its hint builds the "SMPTE 2110 Streams" tree from it.

#include "Quillonview/app/AdapterLabelSource.h"
#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/app/DabViewLogic.h"
#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/OttDocumentState.h"
#include "Quillonview/app/PcrServiceMenu.h"
#include "Quillonview/app/Smpte2110ViewLogic.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/rfstatus/ModParsTree.h"
#include "Quillonview/infotrees/PidEsDetailPresenter.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/teletext/TtDecoderMap.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class IMessageHandler;
class GenTreeNode;
class CQvxOptions;
namespace TableDecoder {
class ApplicationDecoders;
}

class CQuillonviewDoc {
public:
    // Hint masks of Refresh.
    static constexpr uint32_t kHintSnapshotDone = 0x40A23;
    static constexpr uint32_t kHintOtt = 0x400;
    static constexpr uint32_t kHintPcrUpdate = 64;
    // Background colours of the views.
    static constexpr uint32_t kBackgroundNormal = 0xEBFFFB;
    static constexpr uint32_t kBackgroundFrozen = 0xFFF0EB;

    // Where the document reaches the rest of the program.
    struct Context {
        // The control thread (none before it runs and after it stopped).
        std::function<IMessageHandler*()> controlThread = [] { return nullptr; };
        // The application's current input kind.
        std::function<int32_t()> inputKind = [] { return 0; };
        // The application's table decoders (their preparation is awaited before copying).
        const TableDecoder::ApplicationDecoders* decoders = nullptr;
        // Makes the OTT engine of each new document (the default one when unset).
        OttDocumentState::EngineFactory ottEngine;
    };

    explicit CQuillonviewDoc(Context context);
    ~CQuillonviewDoc();
    CQuillonviewDoc(const CQuillonviewDoc&) = delete;
    CQuillonviewDoc& operator=(const CQuillonviewDoc&) = delete;

    // A fresh analysis state (also what "Open" does: the file is not read).
    bool OnNewDocument();
    bool OnOpenDocument(const std::u16string& path);

    // Asks the processing thread for fresh copies (posted through the control thread). With OTT
    // input nothing is posted: the views are refreshed when the engine's descriptions changed.
    void RequestSnapshot();
    // The OTT part: the engine, the copies of its results, the decoding service.
    OttDocumentState& Ott() { return m_ott; }
    // The ATSC 3.0 part: the snapshot's stores and the four trees (GUI thread).
    Atsc3DocumentState& Atsc3() { return m_atsc3; }
    // The DAB part: the two trees of the latest snapshot (GUI thread).
    DabDocumentState& DabState() { return m_dab; }
    // The SMPTE ST 2110 part: the stream list of the latest snapshot (GUI thread).
    Smpte2110DocumentState& Smpte2110() { return m_smpte2110; }
    // WM_APP+0x2E: the list becomes the document's and the streams tree is rebuilt. True when the
    // list was empty before and is not now.
    bool OnSmpte2110Streams(std::vector<EsStreamEntry> streams, std::vector<St2110Undetected> undetected = {});
    // WM_APP+0x2D: the snapshot's stores become the document's; the views refresh.
    void OnAtsc3Snapshot(Atsc3::Snapshot&& snapshot);
    // An input status with ATSC 3.0 receiver values: the physical-layer record is kept.
    void OnAtsc3L1(const Zqapi::ZqAtsc3L1Data& l1);
    // An input status with receiver values: the modulation-parameter subtrees show them from the
    // next refresh on.
    void SetReceiverValues(const ReceiverValues& values) { m_modPars.m_values = values; }
    // The modulation-parameter subtrees (GUI thread).
    const ModParsTree& ModulationParameters() const { return m_modPars; }
    // With -debug: the modulation subtree the PID tree ends with, as text, whenever it changes.
    std::function<void(const std::string& text)> modulationEcho;
    // With -debug: the "SMPTE 2110 Streams" tree as text, whenever a rebuild changed it.
    std::function<void(const std::string& text)> smpte2110TreeEcho;
    // WM_APP+0x0B: the copies are in.
    void OnSnapshotDone();
    // A new analysis: the control thread is told to reset, the copies are emptied and every
    // tree shows its placeholder; the views are updated with every hint bit.
    void ResetAnalysis();
    void Refresh(uint32_t hint);
    void UpdateAllViews(uint32_t hint);
    // The information trees (read and replaced on the GUI thread under the mutex).
    DocumentTrees& Trees() { return m_trees; }
    void SetViewsBackground(uint32_t colour);
    // The options were applied. A new standard (or character table, or a forced change) empties
    // the raw tables and the decode services and re-targets the table decoder; entering OTT with
    // no manifest open opens the most recent OTT address; a standard of another media family also
    // ends what belonged to the old family; the ribbon follows the standard (see OptionActions).
    // Then the views are told, snapshots are asked for when the T2-MI or display settings moved
    // (a new display format also renames the decode entries), and the full-screen controls are
    // told when the video settings changed.
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force);

    // What the document has the main window do when the options change the input's standard.
    // Unset actions are skipped.
    struct OptionActions {
        // The decode services of the old standard go (the next snapshot brings the new ones).
        std::function<void()> clearDecodeServices;
        // Leaving the OTT family: OTT decoding stops.
        std::function<void()> stopOttDecoding;
        // Entering the OTT family: the decoding of the previous input stops, and the engine's
        // manifests are listed again (as when the engine reports them changed).
        std::function<void()> stopDecoding;
        std::function<void()> reloadOttManifests;
        // Any change of family: the seek bar is emptied (positions -1, duration -1).
        std::function<void()> clearSeekBar;
        // Entering OTT while the engine has no manifest: the address is opened (the downloader
        // stops, the manifest list starts afresh with it).
        std::function<void(const std::u16string& url)> openOttAddress;
        // A new standard (or a forced change): every ribbon category hears of it, the ribbon shows
        // the groups of the new standard, refills its controls from the program and is laid out.
        std::function<void(int32_t oldStandard, int32_t newStandard)> ribbonStandardChanged;
        // A new PID or service-id format: the decode entries are named anew. OTT input re-sends
        // the OTT decoding record; transport-stream input rebuilds its decode services.
        std::function<void()> resendOttDecodeRecord;
        std::function<void()> rebuildTsDecodeServices;
        // The video settings changed: a decode record (value 1) for the full-screen toggle, then
        // for the monitor choice.
        std::function<void(uint32_t command)> sendFullScreenRecord;
    };
    void SetOptionActions(OptionActions actions) { m_optionActions = std::move(actions); }

    // Views: the panes first, then the other views; the trace bar and the status bar are told
    // of option changes last.
    enum class ViewRole { LeftPane, RightPane, Other, TraceBar, StatusBar };
    void AddView(IQuillonviewViewCtrl* view, ViewRole role);
    void RemoveView(IQuillonviewViewCtrl* view);
    void AddDocumentView(IDocumentView* view);
    void RemoveDocumentView(IDocumentView* view);

    // The bit rate of PID 8191 (null packets), read under the document mutex.
    uint32_t NullPacketRate();
    // The teletext page subtree of a PID, from the display decoders: the "Pages" line (called
    // with the document mutex held), and the filling of its on-demand lines when expanded.
    void AddTeletextPagesNode(GenTreeNode& parent, int32_t pid);
    bool PopulateTeletextNode(GenTreeNode& node);
    // A line of an information view about to expand: lines of populate kinds 1 and 2 are filled
    // from the document's stores (without the mutex held by the caller). False for other lines.
    bool ExpandTreeNode(GenTreeNode& node);
    // A copy of the main window's current adapter label (sharing its description), for the
    // views and panels that name the adapter.
    AdapterLabel GetAdapterLabel(const IAdapterLabelSource& mainFrame) const;
    // Runs `reader` holding the document mutex.
    void WithStores(const std::function<void(CQuillonviewDoc&)>& reader);

    // ---- snapshot stores (written by the processing thread under m_hMutex) -------------------
    // The same thread may take it again (a refresh holds it while the views read).
    std::recursive_mutex m_hMutex;
    int64_t m_snapshotTime = 0;
    PidDatabase m_pidDatabase;
    TsInfoDatabase m_tsInfoDatabase;
    RawTableDatabase m_rawTableDatabase;
    Tr101290::CTr101290Database m_tr101290Database;
    // The display copies of the teletext decoders, and the teletext selection the view keeps.
    Teletext::TtDecoderMap m_teletextDecoders;
    uint16_t m_teletextPid = 0xFFFF;
    int32_t m_teletextPageKey = -1;
    uint32_t m_teletextNavigation = 0;
    bool m_teletextShowConcealed = false;
    bool m_teletextShowAttributes = false;
    int32_t m_teletextLevel = 35;
    int32_t m_teletextRegion = 2;

    TableDecoder::Mp2TableDecoder m_tableDecoder;
    // Declared after the stores: destroyed (engine stopped) before them.
    OttDocumentState m_ott;
    Atsc3DocumentState m_atsc3;
    DabDocumentState m_dab;
    Smpte2110DocumentState m_smpte2110;
    std::u16string m_inputName;
    std::u16string m_standardText;
    std::u16string m_inputErrorText;
    bool m_pidHex = false;
    bool m_serviceIdHex = false;
    bool m_t2miEnabled = false;
    int32_t m_t2miPlp = 0;
    bool m_modified = false;
    // How many snapshot requests were posted and answered (the status of the pacing).
    uint64_t m_snapshotsRequested = 0;
    uint64_t m_snapshotsDone = 0;
    // The table standard of the options (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB).
    int32_t m_mediaStandard = 0;

    // ---- PCR analysis (GUI thread only) ------------------------------------------------------
    static constexpr uint32_t kHintPcrTitle = 0x10;
    static constexpr std::size_t kPcrSamplesKept = 1000;
    // Follows the PCR of the service with that program number: the processing thread is asked
    // for the samples of its PCR PID and the sample lists start afresh; a program that is not
    // known stops nothing but empties the lists. The PCR view's title follows.
    void StartPcrAnalysis(int32_t program);
    // Only while analysing: the processing thread stops sending samples.
    void StopPcrAnalysis();
    // WM_APP+0x13: a sample of the analysed PCR PID (samples of another PID, still on their way
    // after a change, are dropped). The interval is kept in whole milliseconds.
    // runStart: the sample begins a new run of the clock (the PCR view marks it).
    void AddPcrMeasurement(int32_t pid, int32_t accuracy, int64_t arrivalDifferenceNs, bool runStart = false);
    // The PCR view's service menu as the document's services give it (takes the mutex).
    PcrServiceMenu BuildPcrServiceMenu();
    // A choice from that menu: "Stop analysis" or a service (its program number).
    void OnPcrMenuCommand(uint32_t id, int32_t program);
    bool m_pcrAnalysis = false;
    // A copy of the analysed service (its program number and PCR PID, its name for the title).
    Service m_pcrService;
    // Accuracy in ns (0 when not measured) and interval in ms, in step, at most 1000 each.
    std::deque<int32_t> m_pcrAccuracy;
    std::deque<int32_t> m_pcrInterval;
    // In step with the two lists: the samples that begin a new run.
    std::deque<bool> m_pcrRunStarts;

private:
    // The trees' settings from the document's (display flags, standard, T2-MI, input title).
    void ApplyTreeSettings();

    Context m_context;
    OptionActions m_optionActions;
    PidEsDetailPresenter m_esDetail{&m_tableDecoder};
    DocumentTrees m_trees{m_pidDatabase, m_tsInfoDatabase, m_rawTableDatabase};
    ModParsTree m_modPars;
    std::string m_modulationShown;
    std::string m_smpte2110Shown;
    std::vector<std::pair<IQuillonviewViewCtrl*, ViewRole>> m_views;
    std::vector<IDocumentView*> m_documentViews;
};
