#pragma once
// The end of a DAB fuzz input: the ensemble built from a snapshot of the FIG analysis and every
// stored FIG record presented as the FIC view presents it.

#include "Quillonview/dab/Analyzer.h"

namespace QvFuzz {

// The analyzer of one input, on a clock that the caller advances a frame (24 ms) at a time.
struct DabRun {
    DabRun();
    // One frame later: the time moves on and records no longer sent are purged.
    void NextFrame();
    void Finish();

    std::int64_t now = 0;
    Dab::Analyzer analyzer;
};

}  // namespace QvFuzz
