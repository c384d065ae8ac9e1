/*
 * Forwards a PID's audio, video or raw MHAS record to the presenter that can turn it into tree
 * lines. The valid flags are checked here too, so a direct call for a PID without such a record
 * adds nothing.
 */
#include "Quillonview/infotrees/PidEsDetailPresenter.h"

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/mpegh/EsInfoPresenterRawMhas.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/tsanalysis/Pid.h"

void PidEsDetailPresenter::PresentAudio(GenTreeNode& node, const Pid& pid)
{
    if (pid.audioValid)
        PresentEsRecords(node, &pid.audio, nullptr);
}

void PidEsDetailPresenter::PresentVideo(GenTreeNode& node, const Pid& pid)
{
    if (pid.videoValid)
        PresentEsRecords(node, nullptr, &pid.video);
}

void PidEsDetailPresenter::PresentDetail(GenTreeNode& node, Pid& pid, TsRefTime)
{
    if (m_mhasDecoder == nullptr || !pid.esDetail)
        return;
    // A detail record of another type gives null here and adds no lines.
    if (const auto* mhas = dynamic_cast<const RawMhasEsInfo*>(pid.esDetail.get()))
        EsInfoPresenterRawMhas(*mhas, *m_mhasDecoder).Present(node);
}
