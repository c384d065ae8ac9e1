#pragma once

#include "Quillonview/tsanalysis/CaPid.h"
#include "Quillonview/tsanalysis/DatabaseCore.h"

#include <cstdint>

// The CA PIDs announced by the CAT (EMM) and the PMTs (ECM), in key order.
class CaInfoDatabase : public DatabaseCore<CaPidKey, CaPid> {
public:
    // The entry of that key, inserted (CA system -1, not from the CAT, changed) when absent.
    Iterator FindOrInsert(std::int32_t caPid, std::int32_t programNumber, std::int32_t elementaryPid);
    // Emptied and marked changed.
    void Clear() override;

    bool changed = true;
};
