#pragma once
// A PES packet on its way from the demultiplexer core to the output pins, with its times and its
// time-stamp record. Always held by shared pointer.

#include "filters/ZqDsDemux/tslib/TsPacketInput.h"
#include "filters/common/AvTimeStamp.h"

#include <cstdint>
#include <memory>

namespace DsDemux {

class PesData : public ZqapiTs::ZqPes {
public:
    bool m_pcrLocked = true;
    bool m_bad = false;
    std::int64_t m_pts = 0;            // 90 kHz, or NoTime
    std::int64_t m_dts = 0;            // 90 kHz; the PTS when the header has no DTS
    std::int64_t m_pcrTime = 0;        // 90 kHz, or NoTime
    std::int64_t m_bufferOffset = 0;   // 100 ns from the start of the input buffer
    std::int64_t m_deadline = 0;       // steady ns; 0 = deliver at once
    AvTimeStampPtr m_timeStamp;
};

using PesDataPtr = std::shared_ptr<PesData>;

inline PesDataPtr MakePesData() { return std::make_shared<PesData>(); }

}  // namespace DsDemux
