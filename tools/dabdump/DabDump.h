#pragma once
// The FIC analysis of a whole ETI-NI recording, headless: every good FIB's FIG area goes to the
// FIC processing, the analyzer's clock follows the recording (24 ms a frame, the expiry running
// once a frame), and the ensemble model is built at the end.

#include <cstdint>
#include <ostream>
#include <string>

namespace Dab {
class Ensemble;
}

namespace DabDump {

struct Counts {
    std::uint64_t frames = 0;
    std::uint64_t badFrames = 0;
    std::uint64_t goodFibs = 0;
    std::uint64_t badFibs = 0;
};

// Writes the ensemble's members of the JSON document: "{", identity, services and sub-channels,
// each line ended by a comma, so that the caller adds its own members and the closing "}".
void WriteEnsembleJson(const Dab::Ensemble& ensemble, std::ostream& out);

enum class DumpMode {
    Json,   // the JSON document
    Fic,    // every stored record's presentation lines
    Trees,  // the services view's tree, then the FIC view's, as indented text
};

// Writes the recording's analysis to out in the mode's form. Returns false when the file cannot
// be read.
bool RunDabDump(const std::string& path, DumpMode mode, std::ostream& out, Counts* counts = nullptr);
inline bool RunDabDump(const std::string& path, bool fic, std::ostream& out, Counts* counts = nullptr)
{
    return RunDabDump(path, fic ? DumpMode::Fic : DumpMode::Json, out, counts);
}

}  // namespace DabDump
