#include "Quillonview/tsanalysis/TsInfoDatabase.h"

namespace {

bool SameTransmission(const IsdbTmccInfo& a, const IsdbTmccInfo& b)
{
    if (a.iipPid != b.iipPid || a.currentMode != b.currentMode || a.nextMode != b.nextMode ||
        a.currentGuardInterval != b.currentGuardInterval || a.nextGuardInterval != b.nextGuardInterval ||
        a.partialReception != b.partialReception) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const IsdbTmccInfo::Layer& la = a.layers[i];
        const IsdbTmccInfo::Layer& lb = b.layers[i];
        if (la.modulation != lb.modulation || la.codingRate != lb.codingRate || la.interleaving != lb.interleaving ||
            la.segments != lb.segments) {
            return false;
        }
    }
    return true;
}

} // namespace

TsInfoDatabase::TsInfoDatabase() = default;

TsInfoDatabase::Iterator TsInfoDatabase::FindOrInsertService(std::int32_t programNumber)
{
    Iterator it = Find(programNumber);
    if (it.IsValid()) {
        return it;
    }
    return Insert(programNumber, Service(programNumber));
}

TsInfoDatabase::Iterator TsInfoDatabase::FindService(std::int32_t programNumber)
{
    return Find(programNumber & 0xFFFF);
}

TsInfoDatabase::Iterator TsInfoDatabase::FindServiceWithPid(std::int32_t pid)
{
    for (Iterator it = Begin(); it.IsValid(); ++it) {
        if (it->UsesPid(pid)) {
            return it;
        }
    }
    return End();
}

void TsInfoDatabase::UpdateIsdbTmcc(bool ok, const IsdbTmccInfo& info)
{
    if (!ok || !trailerLocked) {
        if (tmccValid) {
            changed = true;
        }
        tmccValid = false;
        return;
    }
    if (tmccValid && SameTransmission(tmcc, info)) {
        return;
    }
    tmcc = info;
    tmccValid = true;
    changed = true;
}

void TsInfoDatabase::Clear()
{
    DatabaseCore<int, Service>::Clear();
    transportStreamId = -1;
    changed = true;
    serviceTextChanged = false;
    trailerLocked = false;
    tmccValid = false;
}
