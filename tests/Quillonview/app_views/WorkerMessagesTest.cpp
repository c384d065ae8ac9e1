// Every worker message the main window handles, in one table: what it changes in the window, the
// bars, the document or the ribbon, and that its payload is freed (counted process-wide).
// The ATSC 3.0 snapshot has no row here: its analysis is tested with the ATSC 3.0 views.
#include "Quillonview/app/DepiSettingsPanel.h"
#include "Quillonview/app/MediaControlPanel.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonValueFormat.h"
#include "Quillonview/app/views/MainFrame.h"
#include "RecordedBoxes.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/foundation/WideString.h"
#include "platform/devices/SimCatalogue.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/rfstatus/views/MerGraphCtrl.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/app/views/DecodingController.h"
#include "Quillonview/rfstatus/CidReport.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/app/InputParameters.h"
#include "Quillonview/app/views/CidViews.h"
#include <QLabel>
#include "platform/gui/GuiTestApp.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace WorkerMessagesTestLocal {

namespace {

// Takes the place of the control thread's message handler. It notes the ids posted to it and
// reports success, so the frame can send its requests without a thread behind them.
struct Control : IMessageHandler {
    std::vector<uint32_t> posted;
    bool Post(uint32_t id, uint64_t, uint64_t) override
    {
        posted.push_back(id);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
};

// Gives the newest line without its date and time. In "D - T text" the " - " is at 1, the search
// for the next space starts at 4 and finds it at 5, and the result starts at 6. This relies on a
// time without spaces; an empty list gives an empty string.
std::u16string LastLine(QListWidget& list)
{
    if (list.count() == 0)
        return {};
    const std::u16string line = list.item(list.count() - 1)->text().toStdU16String();
    return line.substr(line.find(u' ', line.find(u" - ") + 3) + 1);
}

// Packs a record's address into the integer message parameter. Going through uintptr_t keeps the
// conversion defined for the pointer's own width.
int64_t P(const void* p)
{
    return int64_t(reinterpret_cast<uintptr_t>(p));
}

// Keeps the last record of each class the ribbon hands to its panels.
struct RecordProbe : PanelBase {
    // The probe creates no widgets and exists for the records it is sent.
    RecordProbe() : PanelBase(u"Probe") {}
    bool Create(CategoryBase&) override { return true; }
    void OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record) override
    {
        // Stored by value, since the pointer belongs to the sender and the tests look at the
        // contents later. Keying by id keeps progress, found and running records apart.
        if (const auto* c = RecordAs<RibbonCmdParamCid>(record))
            cid[id] = *c;
        if (const auto* d = RecordAs<RibbonCmdParamDab>(record); d && id == RibbonIds::kDabSelection)
            dab = *d;
        if (const auto* r = RecordAs<RibbonCmdParamRfStatus>(record); r && id == RibbonIds::kRfStatus)
            rf = *r;
        // Appended instead of overwritten, so that a test can count how often a record was sent.
        // Records without contents are skipped.
        if (const auto* t = RecordAs<RibbonCmdParamT2Mi>(record); t && id == RibbonIds::kT2MiRefresh && t->record)
            t2miPlps.push_back(t->record->plps);
    }
    std::optional<RibbonCmdParamRfStatus> rf;
    std::vector<std::vector<int32_t>> t2miPlps;   // the PLPs of each T2-MI record sent
    std::map<uint32_t, RibbonCmdParamCid> cid;
    std::optional<RibbonCmdParamDab> dab;
};
// The panel is a member of the category, so it lives exactly as long as the category that
// registers it.
struct ProbeCategory : CategoryBase {
    ProbeCategory() : CategoryBase(u"Probe") {}
    bool CreatePanels() override { return AddPanel(probe); }
    RecordProbe probe;
};

// Runs the table against one frame and then goes on with that frame, so the later sections build
// on what the rows left behind: the carrier-ID data, the first PCR sample and the two T2-MI PIDs.
TEST(WorkerMessages, EachHandlerHasItsEffectAndFreesItsPayload)
{
    // The SMPTE ST 2110 streams start decoding, whose SDL renderer cannot be made without a
    // screen: the box that says so is answered at once.
    const auto boxes = std::make_shared<AppViewsTest::RecordedBoxes>();
    const auto previousServices = Platform::SetUiServices(boxes);
    // The UI services are process-wide. Restoring them in a destructor also covers an early return
    // from a failed ASSERT, after which later tests would otherwise use this test's boxes.
    struct Restore {
        std::shared_ptr<Platform::IUiServices> services;
        ~Restore() { Platform::SetUiServices(services); }
    } restore{previousServices};
    // Taken before the frame and its records exist. The checks below compare with this number,
    // because other live records in the process may make it non-zero.
    const int64_t live = MessageRecord::LiveCount();
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc(context);
    // A result of the analysis so far, which the DEPI status's new analysis empties.
    doc.m_pidDatabase[0x100].present = true;
    // PCR samples are kept for the PID under analysis (the samples below carry PID 0).
    doc.m_pcrAnalysis = true;
    // This has to match the PID in the samples, or the PCR row and the series of 1001 samples
    // would add nothing.
    doc.m_pcrService.pcrPid = 0;
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    auto probeCategory = std::make_unique<ProbeCategory>();
    // Taken before the category is moved into the ribbon. The move passes on the pointer and not
    // the object, so the reference stays valid.
    RecordProbe& probe = probeCategory->probe;
    ASSERT_TRUE(frame.Ribbon().AddCategory(std::move(probeCategory)));
    // The element is looked up once and read throughout the test, so updates have to change this
    // element in place and not replace it.
    const RibbonElement* seekBar = frame.Ribbon().FindElementById(RibbonIds::kSeekBar, false);
    ASSERT_NE(seekBar, nullptr);
    QListWidget& info = frame.MessageBar().InfoList();
    QListWidget& system = frame.MessageBar().SystemList();

    // One message with its expected outcome. The payload is built by a function just before the
    // post, so no record exists before its row runs, and the effect is a condition polled until it
    // holds.
    struct Row {
        const char* name;
        uint32_t id;
        uint64_t wParam;
        std::function<int64_t()> payload;   // none: lParam 0
        std::function<bool()> effect;
    };
    // The order matters, as rows use the state of earlier ones: the lock row expects the MER from
    // the row before it, the inverted ASI text needs the lost lock, and the empty stream list must
    // clear the list with a flow.
    const Row rows[] = {
        {"record file size", WM_APP_RECORDING_SIZE, 0,
         [] {
             auto* r = new RecordingSize;
             r->bytes = 5000;
             return P(r);
         },
         [&] { return frame.m_bytesRecorded == 5000; }},
        {"input rate", WM_APP_INPUT_RATE, 3000000, nullptr, [&] { return frame.m_inputRate == 3000000; }},
        {"signal present", WM_APP_SIGNAL_DETECTED, 0, nullptr,
         [&] { return frame.m_signal && LastLine(info) == u"Input signal detected"; }},
        {"signal lost", WM_APP_SIGNAL_LOST, 0, nullptr,
         [&] { return !frame.m_signal && LastLine(info) == u"Lost input signal"; }},
        {"sync to 204", WM_APP_SYNC_STATE, 2, nullptr,
         [&] { return frame.m_packetSize == 204 && LastLine(info) == u"Synchronized to stream with 204-byte packets"; }},
        {"sync to 188 after 204", WM_APP_SYNC_STATE, 1, nullptr,
         [&] { return frame.m_packetSize == 188 && LastLine(info) == u"Synchronized to stream with 188-byte packets"; }},
        {"sync lost", WM_APP_SYNC_STATE, 0, nullptr,
         [&] { return !frame.m_synchronised && LastLine(info) == u"Lost synchronization"; }},
        {"log line to System", WM_APP_LOG, 0, [] { return P(MakeLogRecord(0, false, u"a system line")); },
         [&] { return LastLine(system) == u"a system line"; }},
        {"log line of level 3 dropped", WM_APP_LOG, 0, [] { return P(MakeLogRecord(3, false, u"dropped")); },
         [&] { return LastLine(system) != u"dropped" && LastLine(info) != u"dropped"; }},
        {"carrier-ID log line to System", WM_APP_CID_LOG, 0, [] { return P(MakeLogRecord(0, true, u"a receiver error")); },
         [&] { return LastLine(system) == u"a receiver error"; }},
        {"second carrier-ID log line to Info", WM_APP_CID_LOG_2, 0, [] { return P(MakeLogRecord(2, false, u"a receiver note")); },
         [&] { return LastLine(info) == u"a receiver note"; }},
        {"carrier-ID log line of level 5 dropped", WM_APP_CID_LOG_2, 0, [] { return P(MakeLogRecord(5, false, u"not shown")); },
         [&] { return LastLine(system) != u"not shown" && LastLine(info) != u"not shown"; }},
        {"carrier-ID search state without an input record", CidMessages::kFrequencyBox, 0, [] { return int64_t(1); },
         [&] {
             // The search state reaches the frame even without an input record, but with no
             // receiver to protect the frequency box has to stay enabled.
             const RibbonElement* box = frame.Ribbon().FindElementById(RibbonIds::kFrequency, false);
             return frame.m_cidShown.searchRunning && box != nullptr && box->enabled;
         }},
        {"PCR sample", WM_APP_PCR_MEASUREMENT, 0,
         [] {
             // The two values are scaled differently. The accuracy 17 is kept as it is, while
             // 42000000 is divided by a million and kept as the interval 42.
             auto* m = new PcrMeasurement;
             m->value = 17;
             m->value2 = 42000000;
             return P(m);
         },
         [&] { return !doc.m_pcrAccuracy.empty() && doc.m_pcrAccuracy.back() == 17 && doc.m_pcrInterval.back() == 42; }},
        {"TR 101 290 event beyond the indicators", WM_APP_TR101290_INDICATOR, 27, nullptr, [] { return true; }},
        {"input status: position and overflow", WM_APP_INPUT_STATUS, 0,
         [] {
             // The position 0.4999 is expected as 0.495, so it is taken down to a coarser step and
             // not rounded to 0.5. On a bar of 1000 that is 495. The overflow flag in the same
             // message adds the warning line.
             auto* s = new InputStatusMsg;
             s->flags = InputStatusMsg::kPositionChanged | InputStatusMsg::kHardwareOverflow;
             s->position = 0.4999;
             s->overflowKind = 1;
             return P(s);
         },
         [&] {
             // The seek bar shows the read position in thousandths.
             return std::abs(frame.m_filePosition - 0.495) < 1e-9 && seekBar->maximum == 1000 &&
                    seekBar->value == 495 &&
                    LastLine(info) == u"WARNING: Hardware-overflow detected, caused by low CPU performance";
         }},
        {"input status: receiver level and MER", WM_APP_INPUT_STATUS, 0,
         [] {
             // Each flag marks a field as filled in. Level and MER arrive in one message and have
             // to be in the panel's latest record together.
             auto* s = new InputStatusMsg;
             s->flags = InputStatusMsg::kMerChanged | InputStatusMsg::kRfLevelChanged;
             s->mer = 31.5f;
             s->rfLevel = -48.0f;
             return P(s);
         },
         [&] { return probe.rf && probe.rf->mer == 31.5f && probe.rf->level == -48.0f; }},
        {"input status: lock, symbol rate and receiver values", WM_APP_INPUT_STATUS, 0,
         [] {
             // The MER flag is not set here, so m_mer must still be the 31.5 of the previous row
             // and not the default of this record.
             auto* s = new InputStatusMsg;
             s->flags = InputStatusMsg::kLockChanged | InputStatusMsg::kSymbolRateChanged |
                        InputStatusMsg::kReceiverValuesChanged;
             s->lock = true;
             s->symbolRate = 6900000;
             s->receiver.m_modType = 6;
             s->receiver.m_qamAnnex = 2;
             return P(s);
         },
         [&] {
             return frame.m_signal && frame.m_symbolRate == 6900000 && frame.m_mer == 31.5f &&
                    doc.ModulationParameters().m_values.m_modType == 6 &&
                    doc.ModulationParameters().m_values.m_qamAnnex == 2;
         }},
        {"input status: lock lost, the receiver values unknown", WM_APP_INPUT_STATUS, 0,
         [&] {
             // The tick counter starts again (the window's half-second ticks go on counting).
             frame.m_tickCount = 200;
             // The record still carries a symbol rate and a modulation type. With the lock lost
             // they must not be taken over: both become -1, even though the symbol-rate flag is
             // not set.
             auto* s = new InputStatusMsg;
             s->flags = InputStatusMsg::kLockChanged | InputStatusMsg::kReceiverValuesChanged;
             s->lock = false;
             s->symbolRate = 6900000;
             s->receiver.m_modType = 6;
             return P(s);
         },
         [&] {
             return !frame.m_signal && frame.m_symbolRate == -1 && frame.m_tickCount < 200 &&
                    doc.ModulationParameters().m_values.m_modType == -1;
         }},
        {"input status: the ASI input inverted", WM_APP_INPUT_STATUS, 0,
         [] {
             // The inversion is shown as an addition to "No signal", so this row depends on the
             // signal having been lost in the row before.
             auto* s = new InputStatusMsg;
             s->flags = InputStatusMsg::kSecondStateChanged;
             s->secondState = true;
             return P(s);
         },
         [&] { return frame.StatusBar().Line().find(u"No signal (Inverted ASI)") != std::u16string::npos; }},
        {"input status: the ASI input no longer inverted", WM_APP_INPUT_STATUS, 0,
         [] {
             auto* s = new InputStatusMsg;
             s->flags = InputStatusMsg::kSecondStateChanged;
             s->secondState = false;
             return P(s);
         },
         [&] {
             // Both conditions are needed: the signal text has to stay while the addition
             // disappears.
             const std::u16string line = frame.StatusBar().Line();
             return line.find(u"No signal") != std::u16string::npos && line.find(u"Inverted") == std::u16string::npos;
         }},
        {"DEPI status", WM_APP_DEPI_INFO, 0,
         [] {
             // The sessions are sent as 9, 7 and expected as 7, 9, so the list is sorted and
             // session 7 is selected at index 0, not at its sent index 1. The failed open supplies
             // the error text, and the new analysis clears the PID marked before the start.
             auto* d = new DepiStatusMsg;
             d->text = u"DEPI Session 7 MPT";
             d->textCopy = d->text;
             d->openFailed = true;
             d->sessions = {9, 7};
             d->currentSession = 7;
             return P(d);
         },
         [&] {
             const RibbonElement* combo = frame.Ribbon().FindElementById(DepiSettingsPanel::kIdSession, false);
             return doc.m_inputName == u"DEPI Session 7 MPT" &&
                    doc.m_inputErrorText.find(u"requires Quillonview to be run in Administrator mode") !=
                        std::u16string::npos &&
                    combo != nullptr && combo->items == std::vector<std::u16string>{u"7", u"9"} && combo->selected == 0 &&
                    !doc.m_pidDatabase[0x100].present;
         }},
        {"T2-MI status", WM_APP_T2MI_STATUS, 0,
         [] {
             auto* t = new T2MiStatus;
             t->present = true;
             t->pids = {{100, 4}, {200, 3}};
             return P(t);
         },
         [&] { return frame.T2Mi().found && frame.T2Mi().pids.size() == 2; }},
        {"demodulator event, freed unread", WM_APP_DEMOD_EVENT, 0, [] { return P(new DemodEventRecord); },
         [] { return true; }},
        {"snapshot done", WM_APP_SNAPSHOT_DONE, 0, nullptr, [] { return true; }},
        {"OTT seek bar", WM_APP_OTT_SEEKBAR, 0,
         [] {
             // OTT playback sets the bar's value and maximum straight from position and duration,
             // 75 of 300, replacing the scale of 1000 used for files.
             auto* s = new OttSeekBarUpdate;
             s->position = 75;
             s->duration = 300;
             return P(s);
         },
         [&] { return seekBar->value == 75 && seekBar->maximum == 300; }},
        {"DAB stream selection", WM_APP_DAB_RESULT_2, 0,
         [] {
             // A selection is filled in although selectionPresent is false. The effect checks that
             // it does not reach the panel, so the flag decides and not the contents.
             auto* d = new Dab::DabServiceListMsg;
             d->entriesPresent = true;
             d->entries = {{"Radio One", 0x1234, 1}, {"Radio Two", 0x1235, 2}};
             d->selectionPresent = false;
             d->selected = {"not sent", 1, 1};
             d->audioOn = true;
             return P(d);
         },
         [&] {
             // The record's fields are optional, so each is tested for presence before its value
             // is read; this condition may be polled before the message has been handled.
             return probe.dab && probe.dab->entries && probe.dab->entries->size() == 2 &&
                    (*probe.dab->entries)[1].label == "Radio Two" && !probe.dab->selection && probe.dab->audioOn &&
                    *probe.dab->audioOn;
         }},
        {"DAB trees", WM_APP_DAB_RESULT_1, 0,
         [] {
             // The record owns both trees. The document has to take them over, since it must still
             // have them after the record is freed.
             auto* t = new Dab::DabTreesMsg;
             t->fic = std::make_unique<GenTree>();
             t->fic->SetRoot(GenTreeItem());
             t->ensemble = std::make_unique<GenTree>();
             t->ensemble->SetRoot(GenTreeItem());
             return P(t);
         },
         [&] { return doc.DabState().Fic() != nullptr && doc.DabState().Ensemble() != nullptr; }},
        {"carrier-ID search running", WM_APP_CID_SEARCH_RUNNING, 0, [] { return int64_t(1); },
         [&] { return probe.cid.count(RibbonIds::kCidSearchRunning) && probe.cid[RibbonIds::kCidSearchRunning].running; }},
        {"carrier-ID progress", WM_APP_CID_PROGRESS, 0, [] { return int64_t(40); },
         [&] { return probe.cid.count(RibbonIds::kCidProgress) && probe.cid[RibbonIds::kCidProgress].progress == 40; }},
        {"carriers found", WM_APP_CID_FOUND, 0, [] { return int64_t(3); },
         [&] { return probe.cid.count(RibbonIds::kCidFound) && probe.cid[RibbonIds::kCidFound].found == 3; }},
        {"carrier-ID summaries", CidMessages::kSummaries, 0,
         [] {
             // Stored under signal number 1, which the list window must later show as its single
             // signal.
             auto* m = new CidSummaryMap;
             m->summaries[1].title = u"Signal 1";
             return P(m);
         },
         [&] { return frame.m_cidShown.summaries.count(1) && frame.m_cidShown.summaries[1].title == u"Signal 1"; }},
        {"carrier-ID identity", CidMessages::kIdentity, 0,
         [] {
             auto* m = new CidSignalIdentity;
             m->telephone = u" 0123";
             return P(m);
         },
         [&] { return frame.m_cidShown.identity.telephone == u" 0123"; }},
        {"carrier-ID statistics, quality, field status and spectrum", CidMessages::kSpectrum, 0,
         [] {
             // The bins come without a spacing, so no frequency can be worked out for them. The
             // graph check after the table expects an empty line for this reason.
             auto* m = new CidSpectrum;
             m->bins = {1.0f, 2.0f};
             return P(m);
         },
         [&] { return frame.m_cidShown.spectrum.bins.size() == 2; }},
        {"carrier-ID quality", CidMessages::kQuality, 0,
         [] {
             auto* m = new CidSignalQuality;
             m->snrDb = 7.25;
             return P(m);
         },
         [&] { return frame.m_cidShown.quality.snrDb == 7.25; }},
        {"carrier-ID statistics", CidMessages::kStatistics, 0,
         [] {
             // Arrives before a signal is selected. The value must be kept, as the detail window
             // is expected to show it after the selection.
             auto* m = new CidDecodingStats;
             m->receivedSubFrames = 9;
             return P(m);
         },
         [&] { return frame.m_cidShown.statistics.receivedSubFrames == 9; }},
        {"carrier-ID field status", CidMessages::kFieldStatus, 0,
         [] {
             auto* m = new CidFieldStatus;
             m->frameProgress = 50;
             return P(m);
         },
         [&] { return frame.m_cidShown.fieldStatus.frameProgress == 50; }},
        {"carrier-ID selection", CidMessages::kSelection, 0, [] { return int64_t(2); },
         [&] { return frame.m_cidShown.selected == 2; }},
        {"SMPTE 2110 stream list with a flow: the tree, the service, decoding starts", WM_APP_SMPTE2110_SNAPSHOT, 0,
         [&] {
             // The kind is switched here, directly before the post, so the handler sees 7 while
             // the rows above ran with another kind.
             kind = 7;
             auto* list = new Smpte2110StreamList;
             EsStreamEntry video;
             video.kind = 1;
             video.port = 5004;
             list->streams.push_back(video);
             return P(list);
         },
         [&] {
             // One flow is expected in four places: the document's list, the tree with one child,
             // the selectable services, and the decoder running with service id 0.
             const GenTreeNode* root = doc.Trees().Smpte2110StreamsTree().GetRoot();
             const DecodeSelection& s = frame.Decoding().Selection();
             return doc.Smpte2110().Streams().size() == 1 && root != nullptr && root->Children().size() == 1 &&
                    s.Services().size() == 1 && s.Decoding() == 1 && s.DecodeServiceId() == 0;
         }},
        {"SMPTE 2110 stream list without flows: decoding stops", WM_APP_SMPTE2110_SNAPSHOT, 0,
         [] { return P(new Smpte2110StreamList); },
         [&] {
             // An empty list must remove the services as well as the streams, and decoding must
             // stop with them.
             const DecodeSelection& s = frame.Decoding().Selection();
             return doc.Smpte2110().Streams().empty() && s.Services().empty() && s.Decoding() == 0;
         }},
    };
    // SCOPED_TRACE adds the row's name to a failure. The effects use EXPECT, so one failed row
    // does not keep the rest from running.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows without a payload function send 0. Some functions return a plain number instead of
        // an address; there is nothing to free for those.
        ASSERT_TRUE(frame.PostMessage(row.id, row.wParam, row.payload ? row.payload() : 0));
        EXPECT_TRUE(GuiTest::ProcessEventsUntil(row.effect, std::chrono::milliseconds(2000)));
        // Waited for separately, because an effect can be visible while its handler is still
        // running and has not yet released the record.
        EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return MessageRecord::LiveCount() == live; },
                                                std::chrono::milliseconds(2000)))
            << "the payload was not freed";
    }

    // The carrier-ID windows took their parts: the detail shows the selected signal with the
    // statistics kept before the selection and the graph built at the spectrum; the list, once
    // shown, its signal.
    ASSERT_NE(frame.CidDetail(), nullptr);
    ASSERT_NE(frame.CidList(), nullptr);
    EXPECT_TRUE(frame.CidDetail()->Logic().DetailVisible());
    EXPECT_EQ(frame.CidDetail()->StatisticsValue(CidDetailViewLogic::kSubFrames)->text(), QStringLiteral("9"));
    // The telephone text came before the selection but is not shown after it, unlike the
    // statistics, so the detail starts with the identity still to be received.
    EXPECT_EQ(frame.CidDetail()->IdentityValue(CidDetailViewLogic::kTelephone)->text(), QStringLiteral(" Not yet received"));
    ASSERT_NE(frame.CidDetail()->Logic().Graph().FindLine(u"CID"), nullptr);
    EXPECT_TRUE(frame.CidDetail()->Logic().Graph().FindLine(u"DVB-S(2)")->points.empty());   // no bin spacing
    // The tree is read after activation, since the list takes over the signals when it is shown.
    frame.CidList()->SetActive(true);
    ASSERT_EQ(frame.CidList()->Tree().topLevelItemCount(), 1);
    ASSERT_EQ(frame.CidList()->Tree().topLevelItem(0)->childCount(), 1);
    EXPECT_TRUE(frame.CidList()->Tree().topLevelItem(0)->child(0)->text(0).contains(QStringLiteral("Signal 1")));

    // 1001 PCR samples of the analysed PID keep the newest 1000 of both series.
    for (int i = 0; i < 1001; ++i) {
        // With the sample 17 from the table, 1002 samples arrive in total. The newest 1000 are the
        // values 1 to 1000, so 17 and 0 are the two dropped, and the front must be 1.
        auto* m = new PcrMeasurement;
        m->value = i;
        frame.PostMessage(WM_APP_PCR_MEASUREMENT, 0, P(m));
    }
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return doc.m_pcrAccuracy.back() == 1000; }));
    EXPECT_EQ(doc.m_pcrAccuracy.size(), 1000u);
    EXPECT_EQ(doc.m_pcrInterval.size(), 1000u);
    EXPECT_EQ(doc.m_pcrAccuracy.front(), 1);

    // The T2-MI decoder's receiver values: the PLPs of its L1 signalling are offered for choice,
    // and the panel hears of it once; the same PLPs again, or none yet, send nothing.
    const auto t2miValues = [](std::vector<int32_t> ids) {
        // Builds a new record for each call, because the window frees it after handling. Each id
        // becomes one PLP in the L1 part of the receiver values.
        auto* s = new InputStatusMsg;
        s->flags = InputStatusMsg::kReceiverValuesChanged;
        s->receiver.m_modType = 51;
        for (int32_t id : ids) {
            Zqapi::ZqDvbT2L1Plp plp;
            plp.m_PlpId = id;
            s->receiver.m_t2L1.m_Plps.push_back(plp);
        }
        return s;
    };
    // The table rows may already have caused T2-MI records, so the number sent is compared with
    // this starting value.
    const size_t sentBefore = probe.t2miPlps.size();
    for (const std::vector<int32_t>& ids : {std::vector<int32_t>{0, 3}, std::vector<int32_t>{0, 3}, std::vector<int32_t>{}}) {
        frame.PostMessage(WM_APP_INPUT_STATUS, 0, P(t2miValues(ids)));
        // Waiting for the record to be freed finishes one status before the next is posted, so
        // each set of PLPs is compared with the previous one.
        ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return MessageRecord::LiveCount() == live; }));
    }
    // The last status had no PLPs, yet 0 and 3 remain: an empty list counts as not known yet and
    // does not clear the choice.
    EXPECT_EQ(frame.T2Mi().plps, (std::vector<int32_t>{0, 3}));
    ASSERT_EQ(probe.t2miPlps.size(), sentBefore + 1);
    EXPECT_EQ(probe.t2miPlps.back(), (std::vector<int32_t>{0, 3}));

    // While T2-MI decoding runs, a status changes nothing (and is still freed).
    frame.T2Mi().decode = true;
    // This status carries no PIDs. If it were taken over, the two PIDs from the table row would be
    // lost, which the size check would show.
    auto* t = new T2MiStatus;
    frame.PostMessage(WM_APP_T2MI_STATUS, 0, P(t));
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return MessageRecord::LiveCount() == live; }));
    EXPECT_EQ(frame.T2Mi().pids.size(), 2u);

    // A new read position refreshes the ribbon's widgets once (a refresh goes over every widget
    // of the ribbon, and a short file moves the position several times a second) with the seek
    // bar at it; a position that rounds to the one shown refreshes nothing.
    int refreshes = 0;
    // The frame's own callback is kept and called from the counting one, so the ribbon is still
    // refreshed while the calls are counted.
    const std::function<void()> refresh = frame.Ribbon().onStateChanged;
    frame.Ribbon().onStateChanged = [&] {
        ++refreshes;
        if (refresh)
            refresh();
    };
    // The first 0.7 differs from the position shown and refreshes; the second 0.7 and 0.7001 come
    // down to the same step and do not; 0.705 is the next one. That makes two refreshes, with the
    // bar at 705.
    for (const double position : {0.7, 0.7, 0.7001, 0.705}) {
        auto* s = new InputStatusMsg;
        s->flags = InputStatusMsg::kPositionChanged;
        s->position = position;
        frame.PostMessage(WM_APP_INPUT_STATUS, 0, P(s));
        ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return MessageRecord::LiveCount() == live; }));
    }
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(seekBar->value, 705);
    // The counting callback refers to locals that are destroyed before the frame, so the original
    // has to be back in place before the frame closes.
    frame.Ribbon().onStateChanged = refresh;
    frame.close();
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

// The carrier-ID search state of a receiver record: the adapter panel's frequency box is locked
// while the search runs and free again after it, and each change sends the record to the input.
TEST(WorkerMessages, TheCarrierIdSearchLocksTheFrequencyBoxWhileItRuns)
{
    // Tuning requests reach the control thread through Send and not Post, so this override counts
    // them. Other ids are answered in the same way but not counted.
    struct Tuning : Control {
        int tunings = 0;
        int32_t Send(uint32_t id, uint64_t, uint64_t) override
        {
            tunings += id == WM_APP_SET_TUNING;
            return 0;
        }
    };
    CQvxOptions options;
    int32_t kind = 0;
    Tuning control;
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    // Start-up may have replaced the kind with a stored one, so the kind is set again before the
    // receiver is opened.
    kind = 0;
    // A carrier-ID receiver port: its record is a receiver record whose standard is DVB-CID.
    auto port = std::make_shared<Adapter::DescriptionHw>();
    port->m_category = Adapter::DescriptionHw::kPci;
    port->m_serial = 376000077;
    port->m_minFrequencyMhz = 950.0;
    port->m_maxFrequencyMhz = 2150.0;
    // The two capabilities together make the port a carrier-ID receiver. The check for standard 12
    // further down depends on them.
    port->SetCap(Adapter::DescriptionHw::kCapDemod);
    port->SetCap(Adapter::DescriptionHw::kCapRxCid);
    InputParameters::Opened opened;
    opened.source = u"hw://376000077:1";
    opened.adapter = port;
    opened.kind = 0;
    GuiParamsT2Mi t2mi;
    // Creates the parameter record for the opened port. It belongs to the frame's parameters, so
    // the pointer taken next must not be deleted.
    frame.Parameters().Follow(options, opened, t2mi, nullptr);
    auto* rf = dynamic_cast<GuiParamsRf*>(frame.Parameters().Current());
    ASSERT_NE(rf, nullptr);
    ASSERT_EQ(rf->m_standard, 12);
    // A frequency inside the port's range of 950 to 2150 MHz makes the record valid. It is set
    // before the search messages, which are expected to send this record.
    rf->m_frequency = 1450.0;
    ASSERT_TRUE(rf->IsValid());
    const RibbonElement* box = frame.Ribbon().FindElementById(RibbonIds::kFrequency, false);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->enabled);

    // Starting a second time shows that the release after the first search leaves nothing behind
    // that would prevent the next lock.
    for (const bool running : {true, false, true}) {
        SCOPED_TRACE(running);
        const int before = control.tunings;
        ASSERT_TRUE(frame.PostMessage(CidMessages::kFrequencyBox, 0, running ? 1 : 0));
        // Each change must cause exactly one more tuning request. Since the request is waited for,
        // the box and the stored state are read after the message was handled.
        EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return control.tunings == before + 1; },
                                                std::chrono::milliseconds(2000)));
        EXPECT_EQ(box->enabled, !running);
        EXPECT_EQ(frame.m_cidShown.searchRunning, running);
    }
}

// A DAB receiver's MER reaches the MER graph once a second: the last MER with a signal, zero
// without one.
TEST(WorkerMessages, TheMerOfADabInputFeedsTheMerGraph)
{
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    kind = 8;   // the start-up took the kind of the stored settings
    // A reference to the live state, so the conditions below see each new sample without fetching
    // the graph again.
    const MerGraphState& graph = frame.TraceBar().MerGraph().State();

    auto* s = new InputStatusMsg;
    s->flags = InputStatusMsg::kLockChanged | InputStatusMsg::kMerChanged;
    s->lock = true;
    // 23.5 has an exact binary form, so the float in the message and the double in the sample can
    // be compared for equality.
    s->mer = 23.5f;
    ASSERT_TRUE(frame.PostMessage(WM_APP_INPUT_STATUS, 0, P(s)));
    // The graph is fed by the one-second timer and not by the message itself, so the limit has to
    // span several periods.
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return graph.Newest() == MerGraphState::Sample{23.5, 23.5}; },
                                            std::chrono::milliseconds(5000)));
    // No new MER is sent. The zero therefore has to come from the missing signal, although the
    // last MER received was 23.5.
    ASSERT_TRUE(frame.PostMessage(WM_APP_SIGNAL_LOST, 0, 0));
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return graph.Newest() == MerGraphState::Sample{0.0, 0.0}; },
                                            std::chrono::milliseconds(5000)));
}

// The symbol-rate gauge shows "Searching..." for the first six ticks (3 s) after the symbol rate
// became unknown, then the measured rate in megabaud; a lost lock searches again.
TEST(WorkerMessages, TheRateGaugeSearchesForThreeSecondsAfterTheSymbolRateIsLost)
{
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    const RibbonElement* gauge = frame.Ribbon().FindElementById(RibbonIds::kSymbolRateSearch, false);
    ASSERT_NE(gauge, nullptr);
    // The timers run only when the test turns them.
    frame.Timers().KillAll();
    // Sends the same rate with and without lock. Without it the frame must hold -1 instead of the
    // 27500000 in the record, and the helper waits for that value before it returns.
    auto status = [&](bool lock) {
        auto* s = new InputStatusMsg;
        s->flags = InputStatusMsg::kLockChanged | InputStatusMsg::kSymbolRateChanged;
        s->lock = lock;
        s->symbolRate = 27500000;
        ASSERT_TRUE(frame.PostMessage(WM_APP_INPUT_STATUS, 0, P(s)));
        ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.m_symbolRate == (lock ? 27500000 : -1); },
                                                std::chrono::milliseconds(2000)));
    };
    // A second of the rates timer at a given tick count, firing for a while (its work is the
    // same at every firing), until the gauge shows the text.
    auto shows = [&](int32_t ticks, const std::u16string& text) {
        // The tick timer is stopped, so this count stays as set while the rates timer fires and
        // the gauge is computed for exactly this number of ticks.
        frame.m_tickCount = ticks;
        frame.Timers().SetTimer(CMainFrame::kTimerRates, 0);
        // The condition is never true, so events run for the full 30 ms. Otherwise the text left
        // by the previous call, such as "Searching..." for the tick before, could match before the
        // timer has fired.
        GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(30));
        const bool shown = GuiTest::ProcessEventsUntil([&] { return gauge->text == text; }, std::chrono::milliseconds(2000));
        // Stopped again, so that the gauge does not change between calls.
        frame.Timers().KillTimer(CMainFrame::kTimerRates);
        return shown;
    };
    // The lock is lost first and then gained, so that a rate is known while the ticks are still
    // few. The gauge must go on searching nevertheless.
    status(false);
    status(true);
    // Ticks 0 to 5 are the six half-second ticks that make up the 3 s; the count of 6 checked
    // below is the first that shows the rate.
    for (int ticks = 0; ticks < 6; ++ticks)
        EXPECT_TRUE(shows(ticks, u"Searching...")) << ticks << " ticks";
    EXPECT_TRUE(shows(6, SymbolRateGaugeText(27500000)));
    EXPECT_TRUE(shows(255, SymbolRateGaugeText(27500000)));
    // The ticks count from the loss.
    frame.m_tickCount = 200;
    status(false);
    // Exactly 0 can be expected here, since the tick timer is stopped and cannot count on after
    // the reset.
    EXPECT_EQ(frame.m_tickCount, 0);
    EXPECT_TRUE(shows(0, u"Searching..."));
    // The second locale string is the decimal separator: with "." 27500000 gives 27.500 and with
    // "," 6875000 gives 6,875. Three decimals are kept even when they are zero.
    EXPECT_EQ(SymbolRateGaugeText(27500000, RibbonLocale{u",", u"."}), u"27.500 MBd");
    EXPECT_EQ(SymbolRateGaugeText(6875000, RibbonLocale{u".", u","}), u"6,875 MBd");
    // The same limit as a number: at 5 ticks the value is still -1 for unknown, at 6 it is the
    // rate itself.
    EXPECT_EQ(SymbolRateGaugeValue(5, 6875000), -1);
    EXPECT_EQ(SymbolRateGaugeValue(6, 6875000), 6875000);
}

// An input opened on a network port whose link is down: the status bar says "Disconnected"
// instead of the signal state; a network address received on the host shows the signal state.
TEST(WorkerMessages, TheStatusBarSaysAPortWithoutLinkIsDisconnected)
{
    using namespace Platform::Devices;
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    // Both ports belong to one device and have the same capabilities, so the link state is what
    // sets the second one apart for this test.
    const std::string xml = R"(<catalogue><zqeservice/><driver name="ZqPcie" version="2.1.0.0"/>
      <device family="pcie" type="2180" serial="2180000321" firmware="7" bus="3" slot="2">
        <port caps="52 63 77 80 94" mac="02:00:5e:21:80:01"><network link="up" address="10.211.1.1/24"/></port>
        <port caps="52 63 77 80 94" mac="02:00:5e:21:80:02"><network link="down" address="192.168.77.5/26"/></port>
      </device></catalogue>)";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
    // The simulated devices are process-wide and have to be installed before the frame starts, so
    // that its adapter list can offer the ports.
    SimDevices::Instance().Install(catalogue);
    // Declared before the frame and therefore destroyed after it, so the devices stay available
    // until the frame is gone, also when an ASSERT leaves the test early.
    struct Uninstall {
        ~Uninstall() { SimDevices::Instance().Clear(); }
    } uninstall;
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    // The port's entry of the adapter drop-down, chosen as the operator would.
    ASSERT_NE(frame.Home(), nullptr);
    // Brings the ribbon up to date before the entries of the adapter button are searched.
    frame.UpdateRibbon();
    const ZqSelectAdapterRibbonButton& button = frame.Home()->Adapter().AdapterButton();
    uint32_t entryId = 0;
    // Looks through the id range of the drop-down and stops at the first match. Ids without an
    // entry give a null adapter, and the cast of a null pointer is null again, so they are passed
    // over.
    for (uint32_t id = 33000; id <= 33040 && entryId == 0; ++id) {
        const RibbonElement* entry = button.Entry(id);
        const auto adapter = entry ? button.AdapterAt(entry->data) : nullptr;
        // The serial number alone would also match the port with a link, so the disconnected mark
        // has to be part of the condition.
        if (const auto* hw = dynamic_cast<const Adapter::DescriptionHw*>(adapter.get());
            hw && hw->m_serial == 2180000321u && hw->m_disconnected)
            entryId = id;
    }
    // 0 lies outside the searched range and so means that no entry matched; choosing it would make
    // the following waits meaningless.
    ASSERT_NE(entryId, 0u) << "the port without link is not offered";
    frame.ChooseAdapter(entryId);
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.StatusBar().Line().find(u"Disconnected") != std::u16string::npos; },
                                            std::chrono::milliseconds(2000)))
        << WideText::ToUtf8(frame.StatusBar().Line());
    // Opening an address replaces the chosen port. Its missing link must no longer count, and
    // without packets the line goes back to "No signal".
    frame.OpenAddress(u"udp://239.1.1.1:1234");
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.StatusBar().Line().find(u"No signal") != std::u16string::npos; },
                                            std::chrono::milliseconds(2000)))
        << WideText::ToUtf8(frame.StatusBar().Line());
    frame.close();
}

}  // namespace

}  // namespace WorkerMessagesTestLocal
