// Worker messages whose whole effect is a record for the ribbon: the OTT engine's seek bar, the
// DAB stream selection, and the carrier-ID search state relayed by the control thread.

#include "Quillonview/app/DabStreamSelPanel.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"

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
        FreeMessagePayload(WM_APP_OTT_SEEKBAR, uint64_t(lParam));
        return 0;
    });
    m_dispatcher.SetHandler(WM_APP_DAB_RESULT_2, [this](uint64_t, int64_t lParam) -> int64_t {
        if (const auto* status = reinterpret_cast<const Dab::DabServiceListMsg*>(lParam)) {
            RibbonCmdParamDab record(*status);
            m_ribbonModel.SendCmdParam(RibbonIds::kDabSelection, 0, &record);
            m_ribbonModel.StateChanged();
            if (dabPanelEcho && m_dabPanel != nullptr)
                dabPanelEcho(m_dabPanel->Combo().items.size(), m_dabPanel->Combo().selected, m_dabPanel->AudioOn());
        }
        FreeMessagePayload(WM_APP_DAB_RESULT_2, uint64_t(lParam));
        return 0;
    });
    const auto cid = [this](uint32_t command, auto fill) {
        return [this, command, fill](uint64_t, int64_t lParam) -> int64_t {
            RibbonCmdParamCid record;
            fill(record, lParam);
            m_ribbonModel.SendCmdParam(command, 0, &record);
            m_ribbonModel.StateChanged();
            return 0;
        };
    };
    m_dispatcher.SetHandler(WM_APP_CID_SEARCH_RUNNING, cid(RibbonIds::kCidSearchRunning, [](RibbonCmdParamCid& r, int64_t v) {
                                r.running = v != 0;
                            }));
    m_dispatcher.SetHandler(WM_APP_CID_PROGRESS, cid(RibbonIds::kCidProgress, [](RibbonCmdParamCid& r, int64_t v) {
                                r.progress = int32_t(v);
                            }));
    m_dispatcher.SetHandler(WM_APP_CID_FOUND, cid(RibbonIds::kCidFound, [](RibbonCmdParamCid& r, int64_t v) {
                                r.found = int32_t(v);
                            }));
}
