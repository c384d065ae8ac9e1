#pragma once

#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace Tr101290 {

// Indicator numbers the analysis reports itself.
constexpr int kIndicatorSyncByte = 1;
constexpr int kIndicatorContinuity = 3;
constexpr int kIndicatorTransportError = 6;

// The key by which the checker identifies a section or a table; -1 where a field is not given.
class SectTableKey {
public:
    SectTableKey() = default;
    SectTableKey(int pidValue, int tableId, int ext, int ext2, int ext3, int section, int type)
        : pid(pidValue), table_id(tableId), table_id_ext(ext), table_id_ext2(ext2), table_id_ext3(ext3),
          section_number(section), table_type(type)
    {
    }
    SectTableKey(const SectTableKey&) = default;
    SectTableKey& operator=(const SectTableKey&) = default;
    virtual ~SectTableKey() = default;

    std::int32_t pid = -1;
    std::int32_t table_id = -1;
    std::int32_t table_id_ext = -1;
    std::int32_t table_id_ext2 = -1;
    std::int32_t table_id_ext3 = -1;
    std::int32_t section_number = -1;
    // ATSC MGT table_type, -1 when none.
    std::int32_t table_type = -1;
};

// What the analysis engine asks of the TR 101 290 compliance checker. The checker decides what is
// reported and when; the engine only tells it what happened on the stream, at stream time.
class ICompliancyChecker {
public:
    virtual ~ICompliancyChecker() = default;

    // Events pass only while the checker is enabled.
    virtual bool IsEnabled() const = 0;
    // Whether the given indicator's PID filter accepts the PID (-1 for stream-wide indicators).
    virtual bool IndicatorAcceptsPid(int indicator, int pid) const = 0;

    // Records one error of an indicator; the further values are -1 when not given.
    virtual void Report(int indicator, std::u16string_view text, int pid, int value1 = -1, int value2 = -1,
                        int value3 = -1, int value4 = -1) = 0;
    // The engine's sync state at the given stream time.
    virtual void OnSyncState(TsRefTime time, bool synchronised) = 0;
    // A continuity_counter that does not follow the previous one of the PID.
    virtual void OnContinuityError(int pid, int expected, int found) = 0;
    // One PCR: interval to the previous PCR and arrival difference in ns, accuracy in ns (0 when none).
    virtual void OnPcr(int pid, bool discontinuity, std::int64_t interval, std::int32_t accuracy,
                       std::int64_t arrivalDifference) = 0;
    // A packet (or a reference) of a PID; stream type -1 for PIDs that are not elementary streams.
    // True when the PID stayed away longer than its limit.
    virtual bool OnPidPacket(TsRefTime time, int pid, int streamType, TsRefTime lastArrival) = 0;
    // A packet that came no later than this after its PID's previous one is never late, whatever
    // its stream type: the engine leaves OnPidPacket uncalled for it. The lowest value asks for
    // every packet.
    virtual std::int64_t PidPacketQuietNs() const { return std::numeric_limits<std::int64_t>::min(); }
    // A present PID that no table references; true when it has been so for longer than allowed.
    virtual bool OnUnreferencedPid(TsRefTime time, int pid, TsRefTime firstArrival) = 0;
    // The checker's timed checks; called after every read step.
    virtual void Periodic(TsRefTime time) = 0;
    // Starts the checks afresh at the given stream time.
    virtual void Reset(TsRefTime time) = 0;

    // ---- The section side. A checker without section rules takes these as they are. ----------
    // A complete section arrived (flag 0 from the table processor); called only while enabled.
    virtual void OnSection(TsRefTime, int /*flag*/, const SectTableKey&) {}
    // A section of a table that must carry a CRC failed its check.
    virtual void OnCrcError(int /*pid*/, int /*tableId*/, int /*sectionNumber*/) {}
    // A sub-table arrived complete (key without section number; table type or -1).
    virtual void OnTableInterval(TsRefTime, const SectTableKey&) {}
    // The maximum interval in ns of the rule that covers the table: false (interval untouched)
    // while disabled; otherwise interval -1 when no rule applies. True when it has been missing
    // for longer than that.
    virtual bool GetMaxTableInterval(TsRefTime, const SectTableKey&, std::int64_t& /*interval*/) { return false; }
    // Expect PMT sections on the PID (a program of the PAT points there).
    virtual void AddPmtLocationRule(TsRefTime, int /*pid*/) {}
    virtual void RemovePmtLocationRule(int /*pid*/) {}
};

// The checker used until a real one is bound: disabled, accepts nothing, reports nothing.
class DisabledCompliancyChecker final : public ICompliancyChecker {
public:
    bool IsEnabled() const override { return false; }
    bool IndicatorAcceptsPid(int, int) const override { return false; }
    void Report(int, std::u16string_view, int, int, int, int, int) override {}
    void OnSyncState(TsRefTime, bool) override {}
    void OnContinuityError(int, int, int) override {}
    void OnPcr(int, bool, std::int64_t, std::int32_t, std::int64_t) override {}
    bool OnPidPacket(TsRefTime, int, int, TsRefTime) override { return false; }
    bool OnUnreferencedPid(TsRefTime, int, TsRefTime) override { return false; }
    void Periodic(TsRefTime) override {}
    void Reset(TsRefTime) override {}
};

} // namespace Tr101290
