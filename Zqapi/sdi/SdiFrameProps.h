#pragma once
// The SDI line and field timing of a video standard as the matrix ports read it: SdiFrameProps
// for a code, SdiVideoProps for a code on a link standard; and the frame rate of a code. The
// numbers are those of MxFramePropsSdi, in the flat form these callers take.

#include <cstdint>

#include "Zqapi/public/ZqFraction.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

class SdiFrameProps {
public:
    SdiFrameProps() = default;
    virtual ~SdiFrameProps() = default;

    // The timing of a code 50 to 89; false, with every number -1, for any other code. A 2160-line
    // code has the timing of one 1125-line link. Variant 1 of 525I59_94 and variant 2 of 625I50
    // move the first active lines into the vertical blanking; other variants change nothing.
    bool Init(const ZqVideoStandard& vs);
    // Every number back to -1, the standard to none.
    void Reset() noexcept { *this = SdiFrameProps(); }
    // 1 or 2; -1 without a standard.
    std::int32_t GetNumFields() const noexcept;

    ZqVideoStandard videoStandard;
    // Lines are SDI line numbers; field 2's are -1 for a progressive standard.
    std::int32_t numLines = -1;
    std::int32_t field1FirstLine = -1;
    std::int32_t field1LastLine = -1;
    std::int32_t field1FirstActiveLine = -1;
    std::int32_t field1LastActiveLine = -1;
    std::int32_t field2FirstLine = -1;
    std::int32_t field2LastLine = -1;
    std::int32_t field2FirstActiveLine = -1;
    std::int32_t field2LastActiveLine = -1;
    // Symbols of a line (HD: both interleaved streams); the active count is held twice, as the
    // port code reads it under either name.
    std::int32_t numActiveSyms = -1;
    std::int32_t numVideoSyms = -1;
    std::int32_t numHancSyms = -1;
    std::int32_t numSavSyms = -1;
    std::int32_t numEavSyms = -1;  // with the line number and CRC words
    std::int32_t isInterlaced = -1;  // 1 for two fields (interlaced and segmented frames), else 0
    std::int32_t isFractional = -1;  // 1 for the 1000/1001 rates, else 0
    std::int32_t field1SwitchingLine = -1;
    std::int32_t field2SwitchingLine = -1;
};

class SdiVideoProps {
public:
    SdiVideoProps() = default;
    virtual ~SdiVideoProps() = default;

    // A 2160-line code needs link standard 0 to 3 and takes the timing of its per-link 1080-line
    // code; every other code needs link standard -1. False, with the object reset, otherwise.
    bool Init(const ZqVideoStandard& vs, std::int32_t linkStd);

    ZqVideoStandard videoStandard;
    std::int32_t linkStandard = -1;
    SdiFrameProps frameProps;
};

// The interface rate a standard needs on a link standard: 0 SD, 1 1.5 Gb/s, 2 3 Gb/s, 3 6 Gb/s,
// 4 12 Gb/s; -1 for a code outside 50 to 89 or a link standard that does not fit the code.
std::int32_t GetSdiRateClass(const ZqVideoStandard& vs, std::int32_t linkStd) noexcept;

// The reduced frame rate of a code 50 to 89; -1/1 for any other code.
ZqFraction GetFrameRate(const ZqVideoStandard& vs) noexcept;

}  // namespace Zqapi
