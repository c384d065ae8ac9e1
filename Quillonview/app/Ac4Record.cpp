#include "Quillonview/app/Ac4Record.h"

#include "Quillonview/esinfo/Ac4MetadataPresenters.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/tsanalysis/Pid.h"

void FillAc4RecordFromPid(RibbonCmdParamAc4& record, const Pid* pid)
{
    record.presentations.clear();
    record.hasPid = pid != nullptr;
    record.streamType = pid ? int32_t(pid->streamType) : 0;
    // A private stream announces AC-4 by its descriptor: that is its second type code.
    record.streamType2 = pid && (pid->privateDataKind & kDescriptorKindAc4) ? int32_t(kDescriptorKindAc4) : 0;
    if (!pid || !pid->audioValid || !(pid->audio.flags & AudioEsInfo::kAc4Toc))
        return;
    const AudioEsInfo::Ac4Toc& toc = pid->audio.ac4Toc;
    for (std::size_t i = 0; i < toc.presentations.size(); ++i) {
        const MetadataPresenterAc4PresInfo presenter(&toc, &toc.presentations[i]);
        record.presentations.push_back({presenter.GetGroupLabel(), toc.presentations[i].presentation_index});
    }
}
