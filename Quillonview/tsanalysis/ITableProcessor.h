#pragma once

#include "Quillonview/tsanalysis/TsPacketRef.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

// The section side of the analysis as the engine drives it: every framed packet that is not a
// duplicate goes to ProcessPacket; resets, the standard and the periodic step follow the engine's.
class ITableProcessor {
public:
    virtual ~ITableProcessor() = default;
    // False only when a MIP packet could not be stored; the engine does not use the result.
    virtual bool ProcessPacket(const TsPacketRef& packet) = 0;
    // Empties the tables, services and CA PIDs and follows the fixed PIDs of the standard.
    virtual void Reset() = 0;
    // The analysis standard: 0 DVB, 1 ATSC, 2 DVB with DVB-RCS, 3 ISDB.
    virtual void SetStandard(int standard) = 0;
    // Repetition rates and table time-outs, once a second with the current stream time.
    virtual void OnTimer(TsRefTime now) = 0;
};
