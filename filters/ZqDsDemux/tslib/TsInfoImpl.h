/*
 * Keeps the state of one transport stream and joins the steps that work on it. A packet enters at
 * ProcessPacket, whose arrival time first drives PeriodicStep; the packet is then counted and
 * checked, and its payload goes into per-PID PES and section buffers. A finished section passes to
 * its listeners and then to SectionCheck. m_refs steers this path, as its counts decide on which
 * PIDs sections are gathered. Missing tables are found the other way round: deadlines are stored
 * here and the 100 ms check compares them with the clock. NoTime marks an unknown time or a watch
 * that is off, so code tests for it before doing arithmetic.
 */
#pragma once
// The TS information engine: fed packets with their arrival times (54 MHz ticks), it keeps the
// per-PID state, the services and PIDs the PSI/SI announces and the latest copy of every table,
// checks every packet and section and reports findings on the 27 indicators, measures bit rates,
// the TS rate and PCR accuracy, and calls back its listeners.

#include "filters/ZqDsDemux/tslib/StructuredTables.h"
#include "filters/ZqDsDemux/tslib/ZqTsInfo.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ZqapiTs {

inline constexpr std::int64_t kTicksPerMs = 54000;
inline constexpr std::int64_t kTicksPerSecond = 54000000;
// A PCR is a 33-bit base at 90 kHz times 300 plus an extension below 300, so it wraps after
// 2576980377600 ticks of 27 MHz, about 26.5 hours.
inline constexpr std::int64_t kPcrModulus = (std::int64_t{1} << 33) * 300;

inline double Seconds(std::int64_t ticks) { return static_cast<double>(ticks) / kTicksPerSecond; }
inline bool InDvbFamily(std::uint32_t standard) { return standard == kStandardDvb || standard == kStandardIsdb; }

// The key that matches every table on a PID.
inline TableKey PidKey(std::int32_t pid)
{
    TableKey k;
    k.pid = pid;
    return k;
}

// A difference of two PCRs (27 MHz) brought into plus or minus half the PCR range.
std::int64_t WrapPcrDifference(std::int64_t d);

// A rule on how often the sections of matching tables must (and may) come.
struct RepetitionRule {
    // Restarts the watch at `time` (the first periodic step after a reset).
    void Restart(std::int64_t time);

    bool maxCheck = true;
    bool minCheck = true;
    bool armedAtStart = false;
    bool keepSubRules = false;
    bool perKeySubRules = true;
    // NoTime switches the overdue watch off. After a miss the 100 ms check moves it to the current
    // time plus maxGap, so a table that stays away is reported about once per gap.
    std::int64_t deadline = NoTime;
    std::int64_t lastTime = NoTime;
    std::int64_t maxGap = 0;
    std::int64_t minGap = 25 * kTicksPerMs;
    std::map<TableKey, RepetitionRule> subRules;
};

// One pattern can carry several rules, since indicator and name are part of the key; both also go
// into the report when the rule is overdue.
struct RepetitionRuleKey {
    TableKey pattern;
    std::int32_t indicator = kSiRepetitionError;
    std::string name;
    std::int32_t tableTypeLow = -1;
    std::int32_t tableTypeHigh = -1;

    friend bool operator<(const RepetitionRuleKey& a, const RepetitionRuleKey& b)
    {
        // All five fields take part: two rules that differed in a field left out here would count
        // as equal, and the map would keep just one of them.
        return std::tie(a.pattern, a.indicator, a.name, a.tableTypeLow, a.tableTypeHigh) <
               std::tie(b.pattern, b.indicator, b.name, b.tableTypeLow, b.tableTypeHigh);
    }
};

// The tables indexed by PID live inside the object and take several hundred kilobytes (m_refs
// alone is 8192 x 5 x 4 = 163840 bytes), so it belongs on the heap.
class TsInfoImpl : public ZqTsInfo {
public:
    TsInfoImpl();
    ~TsInfoImpl() override;

    void Reset() override;
    // A null packet or one under 188 bytes is ignored. With a null time the packet is still
    // checked and counted, but no periodic step runs, so nothing falls due.
    void ProcessPacket(const std::uint8_t* packet, std::int32_t length, const std::int64_t* time) override;
    void ProcessTime(const std::int64_t* time) override;
    void SetSyncState(bool inSync) override;
    void SetStandard(std::uint32_t standard) override;
    void SetBitrateParams(std::int64_t intervalTicks, std::int32_t intervalsPerWindow, std::int32_t windowsKept) override;
    void SetPcrAccuracyParams(std::int64_t periodTicks, std::int32_t periodsKept) override;
    void AddPacketListener(std::int32_t pid, Listener<PacketCallback> listener) override;
    void AddPacketListenerAll(Listener<PacketCallback> listener) override;
    void AddSectionListener(std::int32_t pid, std::int32_t tableId, Listener<SectionCallback> listener) override;
    void AddSectionListenerAll(Listener<SectionCallback> listener) override;
    void AddTableListener(const TableKey& pattern, Listener<TableCallback> listener) override;
    void AddTableListenerAll(Listener<TableCallback> listener) override;
    void AddTableTimeoutListener(const TableKey& pattern, Listener<TableTimeoutCallback> listener) override;
    void AddPesListener(std::int32_t pid, Listener<PesCallback> listener) override;
    void AddPesListenerAll(Listener<PesCallback> listener) override;
    void AddPcrListener(std::int32_t pid, Listener<PcrCallback> listener) override;
    void AddPcrListenerAll(Listener<PcrCallback> listener) override;
    void AddIndicatorStateListener(std::uint32_t mask, Listener<IndicatorCallback> listener) override;
    void AddIndicatorListener(std::uint32_t mask, Listener<IndicatorCallback> listener) override;
    std::int32_t GetIsdbtPars(Zqapi::IsdbtPars& out) override;
    // Recursive, so a thread that holds it may take it again, for example inside a callback.
    // ProcessPacket and ProcessTime do not take it themselves: with several threads, the caller
    // holds it around them and around its reads.
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    std::int32_t GetProgramOfPid(std::int32_t pid) override;

    // The PID's record, created with the current parameters on first use.
    PidInfoImpl& GetPidInfo(std::int32_t pid);
    // The only way a finding is reported.
    void ReportIndicator(std::int32_t indicator, std::u16string_view message, double value, const TableKey& key, std::int32_t count = 1);

    // Table classes (0 for none).
    std::int32_t ClassifyTable(const TableKey& key) const;
    // No range check: pid must be 0 to 8191 and kind 0 to 4.
    std::int32_t ReferenceCount(std::int32_t pid, std::int32_t kind) const { return m_refs[pid][kind]; }
    std::int32_t NitPid() const noexcept { return m_nitPid; }
    const std::map<RepetitionRuleKey, RepetitionRule>& Rules() const noexcept { return m_rules; }
    std::uint64_t TotalPackets() const noexcept { return m_totalPackets; }
    const std::map<std::int32_t, std::int64_t>& UnreferencedPids() const noexcept { return m_unreferenced; }
    std::int64_t CurrentTime() const noexcept { return m_now; }

    // Delivery-system descriptor decoders (body after tag and length).
    void DecodeCableDelivery(const std::uint8_t* p, const std::uint8_t* end);
    void DecodeSatelliteDelivery(const std::uint8_t* p, const std::uint8_t* end);
    void DecodeTerrestrialDelivery(const std::uint8_t* p, const std::uint8_t* end);
    void DecodeS2Delivery(const std::uint8_t* p, const std::uint8_t* end);
    void DecodeT2Delivery(const std::uint8_t* p, const std::uint8_t* end);
    void DecodeShDelivery(const std::uint8_t* p, const std::uint8_t* end);
    // The ISDB-T information packet of a 204-byte packet.
    void DecodeIip(const std::uint8_t* packet, std::int32_t length);

private:
    friend class PidInfoImpl;

    // Packet road.
    void PesComplete(std::int32_t pid);
    std::int32_t AddSectionBytes(const std::uint8_t* bytes, std::int32_t count, std::int32_t pid, bool start, std::int64_t time);
    void FollowIsdbtTrailer(const std::uint8_t* packet, std::int32_t length, PidInfoImpl& info, std::int64_t time);
    void ResetStream(bool keepSync);
    void ApplyPendingTsIdChange();

    // Sections and tables.
    void SectionCheck(std::int32_t pid, std::unique_ptr<RawTableSection> section, std::int64_t time);
    void TableComplete(const TableKey& key, std::int64_t time);
    void BuildRepetitionRules();
    bool RuleApplies(const RepetitionRuleKey& rule, const TableKey& key) const;
    void ScheduleExpiry(const TableKey& key, std::int64_t time);
    void DropExpiry(const TableKey& key);

    // Periodic measurements.
    void PeriodicStep(std::int64_t time);
    void PcrAccuracyStep(std::int64_t time);
    void BitRateStep(std::int64_t time);
    void TsRateStep(std::int64_t time);
    void ExpiryStep(std::int64_t time);
    void HundredMsCheck(std::int64_t time);
    void CheckUnreferencedPids(std::int64_t time, std::int32_t pid);

    // PSI/SI bookkeeping.
    void AddReference(std::int32_t program, std::int32_t pid, std::int32_t kind);
    void RemoveReference(std::int32_t program, std::int32_t pid, std::int32_t kind);
    void ResetReferences();
    void LoadTableExpiryDelays();
    void OnPat(const ZqTable& table);
    void OnCat(const ZqTable& table);
    void OnPmt(const TableKey& key, const ZqTable& table);
    void OnNitActual(const ZqTable& table);
    void OnSdtActual(const ZqTable& table);
    void OnVct(const ZqTable& table);
    void OnMgt(const ZqTable& table);
    void RemoveTable(const TableKey& key);
    void RemoveService(std::int32_t program);
    void DropPmtReferences(ServiceRecord& service);
    void ClearCatEmms();
    void ClearSdtNames();
    void ClearVctNames();
    void ClearNitActual();
    void AddEcm(ServiceRecord& service, std::int32_t program, const Descriptor& d, std::int64_t time);

    std::recursive_mutex m_lock;
    // With these defaults a rate covers 10 intervals of 100 ms, so one second, and the lowest and
    // highest rates come from up to 10 such windows.
    std::int64_t m_bitrateInterval = 100 * kTicksPerMs;
    std::int32_t m_intervalsPerWindow = 10;
    std::int32_t m_windowsKept = 10;
    // Counts rather than flags, because several programs may name the same PID. The packet road
    // gathers sections where kind 3, the PMT reference, or kind 4 is above 0.
    std::array<std::array<std::int32_t, 5>, 8192> m_refs{};

    // ProcessPacket walks this vector while it calls the callbacks, so a callback must not add to
    // it: growing the vector would invalidate the loop.
    std::vector<Listener<PacketCallback>> m_packetListenersAll;
    std::array<std::vector<Listener<PacketCallback>>, 8192> m_packetListeners;
    std::vector<Listener<SectionCallback>> m_sectionListenersAll;
    std::multimap<std::pair<std::int32_t, std::int32_t>, Listener<SectionCallback>> m_sectionListeners;
    std::vector<std::pair<TableKey, Listener<TableCallback>>> m_tableListeners;
    std::vector<std::pair<TableKey, Listener<TableTimeoutCallback>>> m_timeoutListeners;
    std::vector<Listener<PesCallback>> m_pesListenersAll;
    std::multimap<std::int32_t, Listener<PesCallback>> m_pesListeners;
    std::vector<Listener<PcrCallback>> m_pcrListenersAll;
    std::multimap<std::int32_t, Listener<PcrCallback>> m_pcrListeners;
    std::vector<std::pair<std::uint32_t, Listener<IndicatorCallback>>> m_indicatorStateListeners;
    std::vector<std::pair<std::uint32_t, Listener<IndicatorCallback>>> m_indicatorListeners;

    std::int64_t m_bitrateStart = NoTime;
    std::int64_t m_pcrStart = NoTime;
    std::int64_t m_pcrPeriod = kTicksPerSecond;
    std::int32_t m_pcrPeriodsKept = 10;
    bool m_started = false;

    // Null means that no section is open on the PID; bytes that come then are dropped until a
    // section start.
    std::array<std::unique_ptr<RawTableSection>, 8192> m_sections;
    std::array<PesCollectBuffer, 8192> m_pes;
    std::map<TableKey, std::unique_ptr<RawTable>> m_rawTables;
    // Expiry events ordered by due time: {due, key, kind 0 time-out / 1 removal}.
    std::set<std::tuple<std::int64_t, TableKey, std::int32_t>> m_expiry;
    // Holds the same events as m_expiry by key, as {due, kind}, so the events of one table can be
    // found without a walk through the set. Change both together.
    std::map<TableKey, std::vector<std::pair<std::int64_t, std::int32_t>>> m_expiryIndex;

    std::int32_t m_nitPid = -1;
    std::array<std::int64_t, kIndicatorCount> m_clearDeadline{};
    std::array<std::int64_t, kIndicatorCount> m_clearDelay{};
    std::int64_t m_patDeadline = NoTime;
    std::int64_t m_lastPat = NoTime;
    std::int64_t m_catDeadline = NoTime;
    std::int64_t m_lastCat = NoTime;
    std::int64_t m_nitDeadline = NoTime;
    std::int64_t m_lastNit = NoTime;
    std::map<std::int32_t, std::int64_t> m_nitOther;
    // Keyed by PMT PID, table_id 2 and program number in ext1, so several PMTs sharing a PID are
    // watched apart.
    std::map<TableKey, std::int64_t> m_pmtTimes;
    std::map<std::int32_t, std::int64_t> m_unreferenced;
    // Which PIDs have an entry in m_unreferenced, so the packet road tests it by index.
    std::array<bool, 8192> m_unreferencedFlag{};
    void SetUnreferenced(std::int32_t pid, std::int64_t time)
    {
        // Map and flag change together; a flag without its entry would keep the PID from being
        // watched. The mask keeps the index within 0 to 8191.
        m_unreferenced[pid] = time;
        m_unreferencedFlag[static_cast<std::size_t>(pid) & 0x1FFF] = true;
    }
    void EraseUnreferenced(std::int32_t pid)
    {
        if (m_unreferencedFlag[static_cast<std::size_t>(pid) & 0x1FFF]) {
            m_unreferenced.erase(pid);
            m_unreferencedFlag[static_cast<std::size_t>(pid) & 0x1FFF] = false;
        }
    }
    std::map<RepetitionRuleKey, RepetitionRule> m_rules;
    std::int64_t m_last100ms = NoTime;
    std::int64_t m_now = NoTime;
    std::int64_t m_tsRateStepTime = NoTime;

    std::int32_t m_tspCounter = -1;
    Zqapi::IsdbtPars m_isdbt;

    // 600 steps of 100 ms make a minute here, and 60 such minute sums make the hour below.
    MovingSum m_rateWindow{600};
    MovingSum m_hourWindow{60};
    std::int32_t m_stepPackets = 0;
    std::int32_t m_minuteStep = 0;
    std::uint64_t m_totalPackets = 0;

    // A PAT with a new transport_stream_id, applied once the packet that completed it is done.
    std::unique_ptr<ZqTable> m_pendingPat;
    TableKey m_pendingPatKey;
    std::int64_t m_pendingPatTime = NoTime;
    // One buffer reused for all PIDs and cleared for each, so a PCR listener must copy what it
    // wants to keep.
    std::vector<PcrAccuracyPoint> m_pcrPoints;
};

}  // namespace ZqapiTs
