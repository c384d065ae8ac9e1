/*
 * Three independent helpers around a Pid: one copies it into the settings record, one tests it for
 * AC-4 and one lists its presentations from the parsed table of contents.
 */
#include "Quillonview/app/Ac4Record.h"

#include "Quillonview/esinfo/Ac4MetadataPresenters.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/tsanalysis/Pid.h"

void FillAc4RecordFromPid(RibbonCmdParamAc4& record, const Pid* pid)
{
    if (pid != nullptr)
        record.pid = *pid;
    else
        record.pid.reset();
}

bool IsAc4Pid(const Pid& pid)
{
    // For stream type 6 the descriptor bit decides as well; type 32 passes without it.
    return pid.streamType == 32 || (pid.streamType == 6 && (pid.privateDataKind & kDescriptorKindAc4));
}

std::vector<Ac4PresentationEntry> Ac4Presentations(const Pid& pid)
{
    std::vector<Ac4PresentationEntry> list;
    // ac4Toc is read only when its flag is set; otherwise the list is empty.
    if (!pid.audioValid || !(pid.audio.flags & AudioEsInfo::kAc4Toc))
        return list;
    const AudioEsInfo::Ac4Toc& toc = pid.audio.ac4Toc;
    for (std::size_t i = 0; i < toc.presentations.size(); ++i) {
        const MetadataPresenterAc4PresInfo presenter(&toc, &toc.presentations[i]);
        list.push_back({presenter.GetGroupLabel(), toc.presentations[i].presentation_index});
    }
    return list;
}
