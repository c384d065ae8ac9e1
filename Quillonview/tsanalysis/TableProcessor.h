#pragma once

#include "Quillonview/tsanalysis/CyclicList.h"
#include "Quillonview/tsanalysis/ITableProcessor.h"
#include "Quillonview/tsanalysis/PsiTables.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TableIdExtProbe.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TsAnalyser;

// Template standard numbers of the section PID lists.
namespace TemplateStandard {
constexpr int kMpeg = 0;
constexpr int kDvb = 1;
constexpr int kDvbRcs = 2;
constexpr int kAtsc = 3;
constexpr int kIsdb = 4;
} // namespace TemplateStandard

// The PIDs on which a template standard carries its sections, with a comment each.
struct SectionPidList {
    struct Entry {
        std::int32_t pid = 0;
        std::u16string comment;
    };
    std::vector<Entry> entries;
};

// A PID whose packets go through section reassembly, with the sources that reference it.
struct FollowedPid {
    std::int32_t pid = -1;
    // Ascending, each once; -1 never stored.
    std::vector<std::int32_t> programs;
    // Ascending, duplicates kept; -1 for a plain reference, else an ATSC MGT table_type.
    std::vector<std::int32_t> references;
};

// The repetition measurement of one table.
struct TableRepetition {
    static constexpr std::size_t kIntervals = 11;
    TableRepetition() : intervals(kIntervals) {}

    CyclicList<std::int64_t> intervals;
    // All held intervals except the oldest.
    std::int64_t sum = 0;
    TsRefTime lastArrival;
    std::int64_t lastInterval = 0;
    std::int64_t meanInterval = 0;
};

// Turns the packets of the PIDs that carry PSI/SI into complete tables: section reassembly, CRC
// checks, sub-table assembly, the complete-table store of the analyser, repetition rates and
// time-outs, and the interpretation of PAT, CAT, PMT, SDT, MGT and VCT into the service, PID and CA
// databases. Runs on the processing thread only, as part of its TsAnalyser.
class TableProcessor final : public ITableProcessor {
public:
    // How a completed section left its sub-table.
    enum class StoreResult { Incomplete, Complete, CompleteUnchanged };

    TableProcessor();
    ~TableProcessor() override;
    TableProcessor(const TableProcessor&) = delete;
    TableProcessor& operator=(const TableProcessor&) = delete;

    // The analyser whose stores and databases the processor fills; bind before the first reset.
    void Bind(TsAnalyser* owner) { m_owner = owner; }
    // The template engine's table_id_ext probe; null selects the built-in fallback.
    void SetTableIdExtProbe(const ITableIdExtProbe* probe) { m_probe = probe; }
    // The section PID lists of the template set (replaces the built-in ones).
    void SetSectionPidLists(std::map<int, SectionPidList> lists) { m_sectionPidLists = std::move(lists); }
    bool GetSectionPidList(int standard, SectionPidList& out) const;

    // ---- ITableProcessor ----
    bool ProcessPacket(const TsPacketRef& packet) override;
    void Reset() override;
    void SetStandard(int standard) override { m_standard = standard; }
    void OnTimer(TsRefTime now) override;

    int GetStandard() const { return m_standard; }

    // ---- Followed PIDs ----
    void FollowPid(std::int32_t pid, std::int32_t programNumber, std::int32_t tableType);
    void UnfollowPid(std::int32_t pid, std::int32_t programNumber, std::int32_t tableType);
    bool IsFollowed(std::int32_t pid) const { return pid >= 0 && pid < 8192 && m_followedIndex[pid]; }
    const std::vector<FollowedPid>& GetFollowedPids() const { return m_followed; }

    // ---- Sub-tables ----
    // Files a complete section under its sub-table. A damaged section (crcFailed) always goes the
    // long way, so that its table is marked.
    StoreResult StoreSection(std::int32_t pid, const RawSection& section, TsRefTime arrival, std::int32_t tableType,
                             bool crcFailed, RawTableDatabase::Iterator& it);
    bool CaptureMip(const TsPacketRef& packet);
    void CompleteTable(TsRefTime arrival, RawTableDatabase::Iterator it);
    std::uint32_t GetTableMask(std::int32_t tableId) const;
    RawTableDatabase& GetInProgressTables() { return m_inProgress; }

    // ---- Repetition ----
    void MeasureRepetition(const RawTableKey& key, TsRefTime arrival);
    const TableRepetition* FindRepetition(const RawTableKey& key) const;

    // ---- Interpretation ----
    bool Interpret(const RawTable* newTable, const RawTable* storedTable, bool changed, bool removed);
    std::int32_t GetCurrentTransportStreamId() const { return m_currentTsId; }

private:
    enum class Kind { None, Pat, Cat, Pmt, Sdt, Mgt, Vct };
    Kind KindOf(const RawTableKey& key) const;

    std::int32_t FeedSection(std::int32_t pid, const std::uint8_t* bytes, std::int32_t count, bool start);
    void AfterOffer(std::int32_t pid, const TsPacketRef& packet);
    void HandleCompleteSection(std::int32_t pid, const RawSection& section, const TsPacketRef& packet);
    void StoreMip(const RawSection& mip, TsRefTime arrival);
    std::int32_t TableTypeOf(std::int32_t pid, std::int32_t tableId) const;
    void RefreshStored(RawTable& stored, const RawTable* source, TsRefTime arrival);
    bool SameContent(const RawTable& a, const RawTable& b) const;
    bool TryUnchangedSingleSection(const RawTableKey& key, const RawSection& section, std::int32_t version,
                                   std::int32_t tableType, TsRefTime arrival);
    // What the interpretation last accepted for the key: the copy kept before a CRC-damaged
    // arrival replaced it in the store, else the stored table unless it is damaged itself.
    const RawTable* Baseline(const RawTableKey& key, const RawTable* stored) const;
    void RemoveStored(const RawTableKey& key);

    void OnPat(const PatInfo* now, const PatInfo* old, bool removed);
    void OnCat(const CatInfo* now, const CatInfo* old, bool removed, const RawTableKey& key);
    void OnPmt(const PmtInfo* now, const PmtInfo* old, bool removed);
    void OnSdt(const SdtInfo* now, const SdtInfo* old, bool removed, const RawTableKey& key);
    void OnMgt(const MgtInfo* now, const MgtInfo* old, bool removed);
    void OnVct(const VctInfo* now, const VctInfo* old, bool removed, const RawTableKey& key);
    void RemoveProgram(std::int32_t programNumber, std::int32_t pmtPid, bool eraseService);
    void AddProgram(std::int32_t programNumber, std::int32_t pmtPid);
    void AddCaEntries(const ServiceComponent& component, std::int32_t programNumber);
    void EraseCaEntries(const ServiceComponent& component, std::int32_t programNumber);
    // Removes every stored table but the PAT and interprets each as gone; an actual SDT whose
    // extension is `keptActualSdtOf` (>= 0) stays.
    void PurgeOtherTables(std::int32_t keptActualSdtOf = -1);
    // Interprets the stored actual SDTs of the current transport stream as new.
    void InterpretKeptActualSdts();
    TsRefTime Now() const;

    TsAnalyser* m_owner = nullptr;
    int m_standard = 0;
    RawTableDatabase m_inProgress;
    // One reassembly buffer per PID, made on first use and reused.
    std::array<std::unique_ptr<RawSection>, 8192> m_sections;
    std::array<bool, 8192> m_collecting{};
    std::vector<FollowedPid> m_followed;
    std::array<bool, 8192> m_followedIndex{};
    std::int32_t m_currentTsId = -1;
    // A PAT was seen since the last reset.
    bool m_patSeen = false;
    std::map<RawTableKey, TableRepetition> m_repetitions;
    std::map<int, SectionPidList> m_sectionPidLists;
    std::map<RawTableKey, RawTable> m_lastGood;
    const ITableIdExtProbe* m_probe = nullptr;
};

// The section PID lists of the built-in templates.
std::map<int, SectionPidList> BuiltInSectionPidLists();
