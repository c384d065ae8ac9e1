/*
 * Looks up CA entries by PID, program and elementary PID, creating absent ones.
 */
#include "Quillonview/tsanalysis/CaInfoDatabase.h"

CaInfoDatabase::Iterator CaInfoDatabase::FindOrInsert(std::int32_t caPid, std::int32_t programNumber,
                                                      std::int32_t elementaryPid)
{
    // Only the CA PID is masked to 13 bits; -1 must survive in the other fields.
    const CaPidKey key{caPid & 0x1FFF, programNumber, elementaryPid};
    Iterator it = Find(key);
    if (it.IsValid()) {
        return it;
    }
    return Insert(key, CaPid(key.caPid, programNumber, elementaryPid));
}

void CaInfoDatabase::Clear()
{
    DatabaseCore<CaPidKey, CaPid>::Clear();
    changed = true;
}
