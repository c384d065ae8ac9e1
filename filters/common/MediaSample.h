#pragma once
// One access unit as the program's OTT engine and its ATSC 3.0 stream analysers hand it to the
// decoding side, which pushes it into the OTT source filter. Units travel in vectors, one vector
// per push; the filter takes a pushed vector over and the caller finds it empty afterwards.

#include "filters/common/AvTimeStamp.h"

#include <cstdint>
#include <vector>

struct MediaSample {
    std::vector<std::uint8_t> data;
    std::int64_t decodingTime = 0;      // 100 ns (the filter overwrites it with the due time)
    std::int64_t presentationTime = 0;  // 100 ns (the filter overwrites it with the presentation time)
    std::int64_t reserved = 0;          // carried along unread
    bool discontinuity = false;         // set by the filter
    // The unit's record: dts and pts hold the decoding and presentation times (100 ns), and
    // mediaTime the planned decoding instant on the steady clock.
    AvTimeStampPtr timeStamp;
};
