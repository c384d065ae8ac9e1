// Worker messages whose whole effect is a record for the ribbon: the OTT engine's seek bar, the
// DAB stream selection, and the carrier-ID search state and report relayed by the control thread.

#include "Quillonview/app/AcquisitionPanel.h"
#include "Quillonview/app/DabStreamSelPanel.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/CidViews.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/rfstatus/CidReport.h"

#include <memory>
#include <sstream>
#include <type_traits>

// Installs on the dispatcher a handler for each worker message that ends up as a ribbon record or
// a carrier-ID record. Two kinds of lParam occur: a pointer to a payload, which the handler has to
// release, and a plain number, which it must not. The two local factories, one per kind, build the
// repeated handlers; they are gone when this function returns, so the handlers hold copies of what
// they need, and just the window itself must outlive them.
void CMainFrame::InstallRibbonMessageHandlers()
{
    m_dispatcher.SetHandler(WM_APP_OTT_SEEKBAR, [this](uint64_t, int64_t lParam) -> int64_t {
        if (const auto* update = reinterpret_cast<const OttSeekBarUpdate*>(lParam)) {
            RibbonCmdParamSeekBar record;
            record.position = update->position;
            record.duration = update->duration;
            m_ribbonModel.SendCmdParam(RibbonIds::kShowTime, 0, &record);
            m_ribbonModel.StateChanged();
        }
        // Stands outside the null test and after it: the update points into this payload, so the
        // payload may go only once its values are in the record.
        FreeMessagePayload(WM_APP_OTT_SEEKBAR, uint64_t(lParam));
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_DAB_RESULT_2, [this](uint64_t, int64_t lParam) -> int64_t {
        if (const auto* status = reinterpret_cast<const Dab::DabServiceListMsg*>(lParam)) {
            RibbonCmdParamDab record(*status);
            m_ribbonModel.SendCmdParam(RibbonIds::kDabSelection, 0, &record);
            m_ribbonModel.StateChanged();
            // Reads the panel after the record went through the ribbon model, so the echo tells
            // what the panel then holds rather than what the message carried.
            if (dabPanelEcho && m_dabPanel != nullptr)
                dabPanelEcho(m_dabPanel->Combo().items.size(), m_dabPanel->Combo().selected, m_dabPanel->AudioOn());
        }
        FreeMessagePayload(WM_APP_DAB_RESULT_2, uint64_t(lParam));
        return 0;
    });
    // Builds a handler for a search message whose lParam is the value itself, so nothing is freed.
    // Each message starts from a fresh record in which fill sets a single field, and the command
    // tells the receiver which field counts: lParam 40 under kCidProgress gives a record with
    // progress 40 and the other fields at their defaults.
    const auto cid = [this](uint32_t command, auto fill) {
        return [this, command, fill](uint64_t, int64_t lParam) -> int64_t {
            RibbonCmdParamCid record;
            fill(record, lParam);
            m_ribbonModel.SendCmdParam(command, 0, &record);
            m_ribbonModel.StateChanged();
            if (cidEcho && m_cidSearch != nullptr && m_cidSearch->Button() != nullptr)
                cidEcho(u"cid search: " + m_cidSearch->Button()->label + u" | " +
                        WideText::FromUtf8(std::to_string(m_cidSearch->Progress()->value)) + u"% | " +
                        m_cidSearch->Count()->label);
            return 0;
        };
    };
    m_dispatcher.SetHandler(WM_APP_CID_SEARCH_RUNNING, cid(RibbonIds::kCidSearchRunning, [](RibbonCmdParamCid& r, int64_t v) {
                                // Any non-zero value, negative ones included, counts as running.
                                r.running = v != 0;
                            }));
    m_dispatcher.SetHandler(WM_APP_CID_PROGRESS, cid(RibbonIds::kCidProgress, [](RibbonCmdParamCid& r, int64_t v) {
                                r.progress = int32_t(v);
                            }));
    m_dispatcher.SetHandler(WM_APP_CID_FOUND, cid(RibbonIds::kCidFound, [](RibbonCmdParamCid& r, int64_t v) {
                                r.found = int32_t(v);
                            }));
    // The carrier-ID report's records: kept for the signal list and the detail view, then freed.
    const auto take = [this](uint32_t message, auto* kind, auto keep) {
        using Record = std::remove_pointer_t<decltype(kind)>;
        // The handler becomes the owner of the record lParam points to, and deletes it on return.
        // The sender must therefore have allocated exactly this type with new and must not touch
        // it after sending. The kind argument is a null pointer that serves to name the type and
        // is never read.
        return [this, message, keep](uint64_t, int64_t lParam) -> int64_t {
            std::unique_ptr<Record> record(reinterpret_cast<Record*>(lParam));
            if (record) {
                // Keep first, then tell the views: CidRecordKept gets just the message number and
                // reads the values from m_cidShown. A null record changes neither.
                keep(m_cidShown, *record);
                CidRecordKept(message);
            }
            return 0;
        };
    };
    m_dispatcher.SetHandler(CidMessages::kSummaries, take(CidMessages::kSummaries, static_cast<CidSummaryMap*>(nullptr), [](CidShown& s, CidSummaryMap& r) {
                                // Moving is fine here, since the record is deleted as soon as the
                                // handler returns.
                                s.summaries = std::move(r.summaries);
                            }));
    m_dispatcher.SetHandler(CidMessages::kIdentity, take(CidMessages::kIdentity, static_cast<CidSignalIdentity*>(nullptr), [](CidShown& s, CidSignalIdentity& r) {
                                s.identity = r;
                            }));
    m_dispatcher.SetHandler(CidMessages::kStatistics, take(CidMessages::kStatistics, static_cast<CidDecodingStats*>(nullptr), [](CidShown& s, CidDecodingStats& r) {
                                s.statistics = r;
                            }));
    m_dispatcher.SetHandler(CidMessages::kQuality, take(CidMessages::kQuality, static_cast<CidSignalQuality*>(nullptr), [](CidShown& s, CidSignalQuality& r) {
                                // Takes over these two figures singly instead of assigning the
                                // whole record.
                                s.quality.snrDb = r.snrDb;
                                s.quality.linkMarginDb = r.linkMarginDb;
                            }));
    m_dispatcher.SetHandler(CidMessages::kFieldStatus, take(CidMessages::kFieldStatus, static_cast<CidFieldStatus*>(nullptr), [](CidShown& s, CidFieldStatus& r) {
                                s.fieldStatus.frameProgress = r.frameProgress;
                                s.fieldStatus.fieldStates = std::move(r.fieldStates);
                            }));
    m_dispatcher.SetHandler(CidMessages::kSpectrum, take(CidMessages::kSpectrum, static_cast<CidSpectrum*>(nullptr), [](CidShown& s, CidSpectrum& r) {
                                s.spectrum.bins = std::move(r.bins);
                                s.spectrum.lowHz = r.lowHz;
                                s.spectrum.highHz = r.highHz;
                                s.spectrum.spacingHz = r.spacingHz;
                            }));
    // Does not go through the take factory, because lParam is the selected number and not a
    // pointer; deleting it as a record would corrupt memory.
    m_dispatcher.SetHandler(CidMessages::kSelection, [this](uint64_t, int64_t lParam) -> int64_t {
        m_cidShown.selected = int32_t(lParam);
        CidRecordKept(CidMessages::kSelection);
        return 0;
    });
    // The search runs or stopped: with an input record, the adapter panel's frequency box is
    // locked while it runs, and the record goes to the input again (in carrier-ID mode it only
    // tells the receiver the frequency for its next start).
    m_dispatcher.SetHandler(CidMessages::kFrequencyBox, [this](uint64_t, int64_t lParam) -> int64_t {
        // Stored before the test for an input record, so the search state is kept even when there
        // is no frequency box to lock.
        m_cidShown.searchRunning = lParam != 0;
        GuiParams* params = m_parameters.Current();
        if (params == nullptr)
            return 0;
        RibbonCmdParamTune tune(params);
        tune.frequencyLocked = m_cidShown.searchRunning;
        m_ribbonModel.SendCmdParam(RibbonIds::kFrequencyLock, 0, &tune);
        m_ribbonModel.StateChanged();
        IMessageHandler* control = m_app.controlThread ? m_app.controlThread() : nullptr;
        // The result goes through the same follow-up as after an input change: it may bring up
        // modulation tabs, reset the analysis or report a refused tuning.
        AfterInputParamsSent(m_parameters.Send(*m_app.options, m_app.inputKind(), control));
        return 0;
    });
}

// Passes the part of m_cidShown that the message names to the carrier-ID views. Until both views
// exist it does nothing, and the values just stay in m_cidShown.
void CMainFrame::CidRecordKept(uint32_t message)
{
    constexpr uint32_t kHint = CidDetailViewLogic::kHintCid;
    if (m_cidInfoView == nullptr || m_cidDetailView == nullptr)
        return;
    CidDetailViewLogic& detail = m_cidDetailView->Logic();
    // Set by the selection and the spectrum, the two messages that refresh the detail view here.
    // Identity, quality, field status and statistics are handed over without a refresh.
    bool update = false;
    switch (message) {
    case CidMessages::kSummaries:
        m_cidInfoView->SetSummaries(m_cidShown.summaries);
        m_cidInfoView->OnDocumentUpdate(kHint);
        // With -debug, the list the shown tab holds whenever it changed, a line each.
        if (const GenTreeNode* root = m_cidInfoView->Logic().Tree().GetRoot();
            cidEcho && root != nullptr && !m_cidInfoView->Logic().IsDirty()) {
            std::string text = DumpInfoTreeText(*root);
            // Compares the whole dump with the last one echoed, so a repeated report with the same
            // list adds no lines.
            if (text != m_cidListEchoed) {
                m_cidListEchoed = text;
                std::istringstream lines(text);
                for (std::string line; std::getline(lines, line);)
                    cidEcho(u"cid list: " + WideText::FromUtf8(line));
            }
        }
        break;
    case CidMessages::kIdentity: detail.SetIdentity(m_cidShown.identity); break;
    case CidMessages::kQuality: detail.SetQuality(m_cidShown.quality); break;
    case CidMessages::kFieldStatus: detail.SetFieldStatus(m_cidShown.fieldStatus); break;
    case CidMessages::kStatistics: detail.SetStatistics(m_cidShown.statistics); break;
    case CidMessages::kSelection:
        detail.SetSelection(m_cidShown.selected);
        update = true;
        break;
    case CidMessages::kSpectrum:
        detail.SetSpectrum(m_cidShown.spectrum);
        update = true;
        break;
    default: break;
    }
    // The summaries leave here too, having already updated their own view above.
    if (!update)
        return;
    m_cidDetailView->OnDocumentUpdate(kHint);
    if (cidEcho) {
        const auto& id = detail.Identity();
        std::u16string line = u"cid detail: selected " + WideText::FromUtf8(std::to_string(m_cidShown.selected)) +
                              u" | title " + detail.Title();
        // With selection 2, title T and identity texts A and B, the line reads "cid detail:
        // selected 2 | title T | A | B".
        for (const auto& v : id)
            line += u" | " + v.text;
        cidEcho(line);
    }
}
