#pragma once
// Shared helpers of the DAB tests: the built-in definition, FIG entries as FigRecords, and an
// analyzer on a clock the test moves.

#include "Quillonview/dab/Analyzer.h"
#include "Quillonview/dab/FigDecoder.h"
#include "tools/dabgen/DabFixtureBuilder.h"

#include <cstdint>
#include <vector>

namespace DabTest {

inline const Dab::FicDefinition& Definition()
{
    Dab::FicDefinition::Instance().Load();
    return Dab::FicDefinition::Instance();
}

// A record of FIG type/extension holding the first byte and one entry.
inline Dab::FigRecord Record(int type, int extension, std::vector<std::uint8_t> bytes)
{
    Dab::FigRecord r;
    r.type = type;
    r.extension = extension;
    r.figTemplate = Definition().FindTemplate(type, extension);
    r.rawBytes = std::move(bytes);
    return r;
}

inline std::vector<std::uint8_t> Join(std::uint8_t first, const std::vector<std::uint8_t>& entry)
{
    std::vector<std::uint8_t> b;
    b.reserve(1 + entry.size());
    b.push_back(first);
    for (std::uint8_t byte : entry)
        b.push_back(byte);
    return b;
}

// An analyzer whose clock reads `now` (100-ns ticks).
struct ClockedAnalyzer {
    std::int64_t now = 0;
    Dab::Analyzer analyzer{Definition(), [this] { return now; }};

    void AdvanceSeconds(double seconds)
    {
        now += static_cast<std::int64_t>(seconds * 10'000'000);
        analyzer.PurgeFigDatabase();
    }
    void Block(const std::vector<std::uint8_t>& figArea) { analyzer.ProcessFicBlock(figArea.data(), figArea.size()); }
};

}  // namespace DabTest
