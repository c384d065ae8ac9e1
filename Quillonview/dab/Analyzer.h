#pragma once
// The FIG side of the DAB analysis: FIC blocks (the FIG areas of good FIBs) are cut into FIGs and
// entries, every entry is decoded with the FIG definition and kept in the FIG database (current
// and next configuration apart, repeats merged, linkage sets maintained, entries that are no
// longer broadcast removed after four repetition times), failures are counted and the latest 20
// kept, and a consistent copy of this state is given for snapshots.

#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/dab/FigRecord.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace Dab {

class Analyzer {
public:
    // System time in 100-ns ticks.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::size_t kMaxInvalidRecords = 20;

    explicit Analyzer(const FicDefinition& definition = FicDefinition::Instance(), Clock clock = {});

    // One FIC block: the FIG area of one FIB whose CRC was checked.
    void ProcessFicBlock(const std::uint8_t* data, std::size_t length);
    // One FIG data field (header byte excluded); false ends the block.
    bool ProcessFig(std::int32_t type, std::int32_t extension, const FigTemplate* figTemplate, const std::uint8_t* data,
                    std::size_t length);
    // Sets the analyzer time from the clock and removes the records not received for four
    // repetition times.
    void PurgeFigDatabase();
    FicSnapshot Snapshot() const;
    // Empties the database and the invalid records (the ensemble id survives).
    void Reset();
    // Called under the FIG lock whenever the FIG state is emptied (a reset or another ensemble);
    // set before any block arrives.
    void SetResetHook(std::function<void()> hook) { m_resetHook = std::move(hook); }

    std::int64_t AnalyzerTime() const;
    std::uint32_t InvalidCount() const;

private:
    std::int64_t DecodeFigRecord(std::int32_t type, std::int32_t extension, const FigTemplate* figTemplate, std::uint8_t header,
                                 const std::uint8_t* data, std::size_t length);
    bool ProcessFig0_21(const FigTemplate* figTemplate, std::uint8_t header, const std::uint8_t* data, std::size_t length);
    void KeepInvalid(FigRecord&& record);
    void OnFigDecoded(FigRecord& record);
    void StoreFigRecord(FigRecord&& record, std::int64_t key);
    void ResetLocked();

    const FicDefinition& m_definition;
    Clock m_clock;
    mutable std::mutex m_figLock;
    FigDatabase m_database;
    std::int64_t m_time = 0;
    std::uint32_t m_invalidCount = 0;
    std::deque<FigRecord> m_invalid;
    std::optional<std::int64_t> m_ensembleId;
    std::function<void()> m_resetHook;
};

}  // namespace Dab
