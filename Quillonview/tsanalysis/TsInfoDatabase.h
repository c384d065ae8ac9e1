#pragma once

#include "Quillonview/tsanalysis/DatabaseCore.h"
#include "Quillonview/tsanalysis/IsdbTmccInfo.h"
#include "Quillonview/tsanalysis/Service.h"

#include <cstdint>

// The services of a stream keyed by program number, with the stream-wide facts and the change
// flags that drive the snapshot to the user interface.
class TsInfoDatabase : public DatabaseCore<int, Service> {
public:
    TsInfoDatabase();

    // The service with that program number, created (reset, marked changed) when absent.
    Iterator FindOrInsertService(std::int32_t programNumber);
    // Find by program number, taken as 16 bits.
    Iterator FindService(std::int32_t programNumber);
    // The first service (in program-number order) with a component or PCR on the PID; the end if none.
    Iterator FindServiceWithPid(std::int32_t pid);
    // Stores a received IIP's TMCC information when it differs (the alert flag alone does not).
    void UpdateIsdbTmcc(bool ok, const IsdbTmccInfo& info);
    // Services removed, stream facts forgotten, marked changed.
    void Clear() override;

    std::int32_t transportStreamId = -1;
    bool changed = true;
    bool serviceTextChanged = false;
    bool trailerLocked = false;
    bool tmccValid = false;
    IsdbTmccInfo tmcc;
};
