#pragma once

#include "Quillonview/tsanalysis/DatabaseCore.h"

#include <cstdint>
#include <tuple>

// One CA PID announced by a table: an EMM PID of the CAT or an ECM PID of a PMT's CA descriptor.
class CaPid {
public:
    CaPid() = default;
    CaPid(std::int32_t caPidValue, std::int32_t program, std::int32_t esPid)
        : programNumber(program), elementaryPid(esPid), caPid(caPidValue)
    {
    }
    CaPid(const CaPid&) = default;
    CaPid& operator=(const CaPid&) = default;
    virtual ~CaPid() = default;

    std::int32_t caSystemId = -1;
    // An EMM PID from the CAT; false for ECM PIDs of PMTs.
    bool fromCat = false;
    // -1 for CAT entries.
    std::int32_t programNumber = -1;
    // -1 when not announced by an elementary stream's descriptor.
    std::int32_t elementaryPid = -1;
    bool changed = true;
    std::int32_t caPid = -1;
};

// Key of a CA entry: the CA PID, then the program, then the elementary PID, compared as signed
// numbers, so that the entries of one CA PID lie together and -1 (a CAT entry, or none) sorts first.
// Kept as three fields: packing them into one integer lets distinct entries share a key.
struct CaPidKey {
    std::int32_t caPid = -1;
    std::int32_t programNumber = -1;
    std::int32_t elementaryPid = -1;

    bool operator<(const CaPidKey& other) const
    {
        return std::tie(caPid, programNumber, elementaryPid) <
               std::tie(other.caPid, other.programNumber, other.elementaryPid);
    }
    bool operator==(const CaPidKey& other) const
    {
        return caPid == other.caPid && programNumber == other.programNumber && elementaryPid == other.elementaryPid;
    }
};

template <>
struct DatabaseKeyTraits<CaPidKey> {
    static CaPidKey EndMarker() { return CaPidKey{}; }
};
