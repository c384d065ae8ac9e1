#pragma once
// One access unit as the program's OTT engine and its ATSC 3.0 stream analysers hand it to the
// decoding side, which pushes it into the OTT source filter. Units travel in vectors, one vector
// per push, and are moved, never copied; the filter takes a pushed vector over and the caller
// finds it empty afterwards. The analyser and the filter library share this one definition: the
// order and widths of the fields do not change.

#include "filters/common/AvTimeStamp.h"

#include <cstdint>
#include <vector>

// A media time as the container gives it: `value` ticks of 1/`timescale` second. The value is
// signed, so that a presentation time before zero (a negative composition offset) keeps its sign.
struct MediaTicks {
    std::int64_t value = 0;
    std::uint64_t timescale = 10000000;
};

struct MediaSample {
    // The data is moved in; the three times are converted to 100 ns. No record and no
    // discontinuity yet.
    MediaSample(std::vector<std::uint8_t> data, MediaTicks decodeTime, MediaTicks presentationTime,
                MediaTicks duration);

    std::vector<std::uint8_t> m_data;      // the unit as its extractor framed it
    std::int64_t m_decodeTime = 0;         // 100 ns (the filter overwrites it with the due time)
    std::int64_t m_presentationTime = 0;   // 100 ns (the filter overwrites it with the presentation time)
    std::int64_t m_duration = 0;           // 100 ns
    bool m_discontinuity = false;          // set by the filter when the time runs backwards
    // The unit's record: dts and pts hold the decoding and presentation times (100 ns), and
    // mediaTime the planned decoding instant on the steady clock.
    AvTimeStampPtr m_timeStamp;
};

// `ticks` in 100-ns units, its sign kept.
std::int64_t MediaTicksToHns(MediaTicks ticks);
