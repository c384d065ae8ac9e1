// The analyser's timed work: the PID pass and classification, time-outs, stalls, and the
// snapshots that carry the results to the document.
#include "Quillonview/tsanalysis/AnalysisDocument.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <algorithm>
#include <mutex>
#include <tuple>

// ---------------------------------------------------------------------------------------------
// Timer

void TsAnalyser::OnTimer()
{
    // Runs on wall-clock ticks in milliseconds, while the work it starts is judged mostly by
    // stream time. The elapsed time is an unsigned 32-bit difference, so it stays right when the
    // tick counter wraps past zero.
    const std::uint32_t now = NowTick();
    RunBitrateSlice();
    if (now - m_tick250 >= 250) {
        UpdatePids();
        m_tick250 = now;
    }
    if (now - m_tick1s >= 1000) {
        RunPidTimeouts();
        m_tableProcessor->OnTimer(m_currentTime);
        m_tick1s = now;
    }
    m_checker->Periodic(m_currentTime);
    // Recorded before the stall step below can move stream time. After a stall the two values
    // therefore differ, and MsUntilTimedWork asks for another pass at once.
    m_timerStreamTime = m_currentTime;
    if (now - m_tickLastBuffer > 2000) {
        // No input for a while: stream time follows the wall clock, so that time-outs still fire.
        m_timeAccumulator += static_cast<double>(now - m_tickLastBuffer) * 1'000'000.0;
        // The accumulator counts nanoseconds: a gap of 2,001 ms adds 2,001,000,000. Restarting the
        // buffer tick afterwards keeps the same gap from being added again, so stream time
        // advances in steps of a little over two seconds while input is missing.
        m_currentTime.SetNs(static_cast<std::int64_t>(m_timeAccumulator));
        m_tickLastBuffer = now;
        RunIdleSlices();
        // Clearing the flag first limits the report to one per stall; later stall steps find it
        // already false.
        if (m_inSync) {
            m_inSync = false;
            m_checker->OnSyncState(m_currentTime, false);
            m_checker->OnSyncState(m_currentTime, false);
        }
    }
}

std::uint32_t TsAnalyser::MsUntilTimedWork() const
{
    // Stream time moved without a timer pass (the stall step above moves it last): the bit-rate
    // slice and the checker see it on the next pass, at once.
    if (!(m_timerStreamTime == m_currentTime)) {
        return 0;
    }
    // The same unsigned arithmetic as in OnTimer. With 240 ms gone since the 250 ms tick the
    // answer is at most 10, and a period that has run out gives 0 rather than wrapping to a huge
    // wait.
    const std::uint32_t now = NowTick();
    const auto left = [now](std::uint32_t since, std::uint32_t period) {
        const std::uint32_t elapsed = now - since;
        return elapsed >= period ? 0u : period - elapsed;
    };
    // The stall step fires once more than 2,000 ms passed without a buffer.
    return std::min({left(m_tick250, 250), left(m_tick1s, 1000), left(m_tickLastBuffer, 2001)});
}

// ---------------------------------------------------------------------------------------------
// Time-outs

void TsAnalyser::RunPidTimeouts()
{
    // Time-outs use the wall clock, not stream time, and fire only once the silence is longer than
    // the limit. A timeout of -1 means the PID never expires.
    const std::time_t now = NowWall();
    for (const std::uint32_t pid : PidsOf(m_activePids)) {
        PidItem& item = m_pidDatabase.Item(pid);
        Pid& record = item.pid;
        if (!item.timedOut && record.present && item.timeout != -1 && now - item.lastActivity > item.timeout) {
            record.present = false;
            // Set before the hook runs and left set when the hook returns true. The record then
            // stays as a timed-out entry, and the test above does not fire for it again while the
            // flag holds.
            item.timedOut = true;
            PidDatabase::TimeoutHook hook = m_pidDatabase.GetTimeoutHook();
            if (hook != nullptr && hook(m_pidDatabase.GetTimeoutHookContext(), record)) {
                continue;
            }
            // With no hook, or one that returns false, the record is not kept: the item goes back
            // to having no limit and the record is emptied.
            item.timedOut = false;
            item.timeout = -1;
            item.lastActivity = now;
            record.Reset();
        } else if (record.esDetail) {
            record.esDetail->DropExpiredEntries();
        }
    }
}

bool TsAnalyser::OnPidTimeout(void* context, Pid& record)
{
    TsAnalyser& analyser = *static_cast<TsAnalyser*>(context);
    // Done for every expired PID, whatever is returned below. With its seen flag cleared, a PID
    // that comes back is treated as new: its first packet restarts the counters and reports no
    // continuity error.
    analyser.m_states[record.pid & 0x1FFF].Reset();
    // The equality is deliberate in effect: 0x20 alone means that only layer indicator 8 was seen
    // on this PID. Losing it ends the validity of the TMCC data, and the database is marked
    // changed only if that data was valid until now.
    if (analyser.m_trailerLocked && record.isdbLayerFlags == 0x20) {
        if (analyser.m_tsInfo.tmccValid) {
            analyser.m_tsInfo.changed = true;
        }
        analyser.m_tsInfo.tmccValid = false;
    }
    // False tells the caller to drop a PID that nothing references. A referenced one is kept with
    // its measurements cleared, so that it can still be shown as missing.
    if (record.kind == 0) {
        return false;
    }
    record.streamId = -1;
    record.bitRate = 0;
    record.maximum = 0;
    record.minimum = 0;
    record.peakMaximum = 0;
    record.peakMinimum = 0;
    record.share = 0;
    record.ccErrors = 0;
    record.scrambled = 0;
    record.hasPcr = false;
    record.pcrInterval = 0;
    record.pcrUpperLimit = 0;
    record.pcrLowerLimit = 0;
    record.pcrFrequencyOffset = 0;
    record.changed = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Classification

namespace {

// One elementary stream or clock reference of a program, as the classification sees it.
struct ComponentEntry {
    std::int32_t pid;
    std::int32_t program;
    std::uint32_t streamType;
    std::uint32_t privateDataKind;
    // Order of collection, which decides among entries of one (PID, program).
    std::size_t sequence;
};

constexpr std::uint32_t kClockMarkers = Pid::kPcrMarker | Pid::kNcrMarker;

std::vector<ComponentEntry> CollectComponents(TsInfoDatabase& services)
{
    // Builds one entry per (PID, program), in ascending PID order, which ClassifyPids depends on.
    // A clock reference is collected as an entry whose stream type holds only a marker bit, then
    // folded into the real component on the same PID.
    std::vector<ComponentEntry> entries;
    for (auto service = services.Begin(); service.IsValid(); ++service) {
        for (const ServiceComponent& c : service->components) {
            entries.push_back({c.pid, service->programNumber, c.streamType, c.privateDataKind, entries.size()});
        }
        if (service->pcrPid != -1) {
            entries.push_back({service->pcrPid, service->programNumber,
                               service->ncr ? Pid::kNcrMarker : Pid::kPcrMarker, 0, entries.size()});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const ComponentEntry& a, const ComponentEntry& b) {
        // The sequence number makes the order total. Without it std::sort could leave entries of
        // one (PID, program) in any order, and the choice among them below would not be
        // repeatable.
        return std::tie(a.pid, a.program, a.sequence) < std::tie(b.pid, b.program, b.sequence);
    });
    std::vector<ComponentEntry> merged;
    for (const ComponentEntry& e : entries) {
        if (merged.empty() || merged.back().pid != e.pid || merged.back().program != e.program) {
            merged.push_back(e);
            continue;
        }
        ComponentEntry& kept = merged.back();
        // A marker-only entry adds its bit to what is kept. Type 0x1B followed by a PCR entry
        // becomes 0x1B | kPcrMarker, and the second branch gives the same result when the clock
        // entry came first. If both carry a real type, the earlier one stays and the later is
        // dropped.
        if ((e.streamType & ~kClockMarkers) == 0) {
            kept.streamType |= e.streamType;
        } else if ((kept.streamType & ~kClockMarkers) == 0) {
            kept.streamType |= e.streamType;
            kept.privateDataKind = e.privateDataKind;
        }
    }
    return merged;
}

} // namespace

void TsAnalyser::ClassifyPids()
{
    // A merge over sorted lists: the active PIDs are walked once while the table, component and CA
    // cursors only move forward. All of them must be in ascending PID order, or references would
    // be skipped. Marking the referenced PIDs active has to come before the walk.
    const std::vector<ComponentEntry> components = CollectComponents(m_tsInfo);
    // A referenced PID is visited from now on, whether or not it has had a packet.
    for (auto t = m_rawTables.Begin(); t.IsValid(); ++t) {
        MarkActive(static_cast<std::uint32_t>(t->pid));
    }
    for (const ComponentEntry& entry : components) {
        MarkActive(static_cast<std::uint32_t>(entry.pid));
    }
    for (auto c = m_caInfo.Begin(); c.IsValid(); ++c) {
        MarkActive(static_cast<std::uint32_t>(c->caPid));
    }
    auto table = m_rawTables.Begin();
    std::size_t component = 0;
    auto ca = m_caInfo.Begin();
    for (const std::uint32_t pidIndex : PidsOf(m_activePids)) {
        const std::int32_t pid = static_cast<std::int32_t>(pidIndex);
        PidItem& item = m_pidDatabase.Item(pidIndex);
        Pid& record = item.pid;
        PidAnalysisState& state = m_states[pidIndex];
        const std::uint32_t oldKind = record.kind;
        bool referenced = false;
        // This PID is recognised by its layer indicator and counts as referenced even if no table
        // names it. Table, component or CA references found below are then added to its kind.
        if (m_trailerLocked && record.isdbLayerFlags == 0x20) {
            record.kind = Pid::kKindIsdbIip;
            record.streamType = 0;
            record.tableMask = 0;
            record.tableIds.clear();
            referenced = true;
        }
        for (; table.IsValid() && table->pid <= pid; ++table) {
            if (table->pid != pid) {
                continue;
            }
            if (!referenced) {
                // The first reference assigns the kind and so discards the result of the previous
                // pass; later ones add their bits.
                record.kind = Pid::kKindTables;
                record.streamType = 0;
                record.tableMask = table->tableMask;
                record.tableIds.assign(1, table->table_id);
                referenced = true;
            } else {
                record.kind |= Pid::kKindTables;
                record.tableMask |= table->tableMask;
                record.tableIds.push_back(table->table_id);
            }
            item.timeout = 120;
        }
        for (; component < components.size() && components[component].pid <= pid; ++component) {
            const ComponentEntry& entry = components[component];
            if (entry.pid != pid) {
                continue;
            }
            if (!referenced) {
                record.kind = Pid::kKindElementaryStream;
                record.tableMask = 0;
                record.tableIds.clear();
                referenced = true;
            } else {
                // A PID with a combined kind is not parsed as an elementary stream, because
                // AnalyseElementaryStream compares the kind for equality.
                record.kind |= Pid::kKindElementaryStream;
            }
            // When several programs use the PID, the entry of the highest program number is the
            // last one written and decides the type.
            record.streamType = entry.streamType;
            record.privateDataKind = entry.privateDataKind;
        }
        for (; ca.IsValid() && ca->caPid <= pid; ++ca) {
            if (ca->caPid != pid) {
                continue;
            }
            const bool first = !referenced;
            if (first) {
                record.kind = Pid::kKindCa;
                referenced = true;
            } else {
                record.kind |= Pid::kKindCa;
            }
            // Among several CA entries for one PID the first describes it. On a PID that also has
            // another kind, details already stored are kept.
            if (first || record.caKind == 0) {
                record.caKind = ca->fromCat ? 2 : 1;
                record.caSystemId = ca->caSystemId;
            }
        }
        if (referenced) {
            const int streamType = (record.kind & Pid::kKindElementaryStream) != 0
                                       ? static_cast<int>(record.streamType)
                                       : -1;
            // A PID referenced since an earlier pass is checked even when it sends nothing, which
            // ProcessPacket alone could not notice. A newly referenced PID without packets starts
            // its arrival times now, so its silence is measured from the reference and not from a
            // default time.
            if (oldKind != 0) {
                m_checker->OnPidPacket(m_currentTime, pid, streamType, state.lastArrival);
            } else if (!state.seen) {
                state.firstArrival = m_currentTime;
                state.lastArrival = m_currentTime;
                m_checker->OnPidPacket(m_currentTime, pid, streamType, state.lastArrival);
            }
            record.changed = true;
        } else {
            record.kind = 0;
            record.streamType = 0;
            record.tableMask = 0;
            record.tableIds.clear();
            // Once the checker returns true the PID gets a short limit. Its kind is 0 by then, so
            // OnPidTimeout returns false for it.
            if (record.present && m_checker->OnUnreferencedPid(m_currentTime, pid, state.firstArrival)) {
                item.timeout = 5;
            }
            record.changed = true;
        }
        if ((record.kind & Pid::kKindTables) != 0) {
            // std::unique removes only neighbouring duplicates, hence the sort: 0x4E, 0x42, 0x42
            // becomes 0x42, 0x4E.
            std::sort(record.tableIds.begin(), record.tableIds.end());
            record.tableIds.erase(std::unique(record.tableIds.begin(), record.tableIds.end()), record.tableIds.end());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshots

void TsAnalyser::TakeSnapshot(IAnalysisDocument& document, TsRefTime* streamTime)
{
    // Declared outside the if so that the lock lasts until the function returns. A document
    // without a mutex is filled unlocked.
    std::unique_lock<std::mutex> lock;
    if (std::mutex* mutex = document.GetDocumentMutex(); mutex != nullptr) {
        lock = std::unique_lock<std::mutex>(*mutex);
    }
    if (streamTime != nullptr) {
        *streamTime = m_currentTime;
    }
    if (TsInfoDatabase* services = document.GetServiceCopy(); services != nullptr) {
        CopyServicesTo(*services);
    }
    if (RawTableDatabase* tables = document.GetRawTableCopy(); tables != nullptr) {
        CopyRawTablesTo(*tables);
    }
    if (PidDatabase* pids = document.GetPidCopy(); pids != nullptr) {
        for (std::size_t pid = 0; pid < kPidCount; ++pid) {
            Pid& record = m_pidDatabase[pid];
            // Only records changed since the last copy are transferred, and clearing the flag
            // means each change is delivered once. If the document offers no PID copy, the flags
            // stay set for a later snapshot.
            if (!record.changed) {
                continue;
            }
            (*pids)[pid] = record;
            (*pids)[pid].changed = true;
            record.changed = false;
        }
    }
}

void TsAnalyser::CopyServicesTo(TsInfoDatabase& destination)
{
    // A changed service is copied only if the database flag is set too, so code that marks a
    // service must mark both, as AnalyseElementaryStream does.
    if (!m_tsInfo.changed) {
        return;
    }
    auto source = m_tsInfo.Begin();
    auto target = destination.Begin();
    while (source.IsValid() || target.IsValid()) {
        // Both sides are walked in key order. With source keys 1, 3 and target keys 1, 2, key 1 is
        // copied if changed, 2 is erased and 3 is inserted.
        if (!source.IsValid() || (target.IsValid() && target.Key() < source.Key())) {
            target = destination.Erase(target);
        } else if (!target.IsValid() || source.Key() < target.Key()) {
            destination.Insert(source.Key(), *source);
            source->changed = false;
            ++source;
        } else {
            if (source->changed) {
                *target = *source;
                source->changed = false;
            }
            ++source;
            ++target;
        }
    }
    destination.transportStreamId = m_tsInfo.transportStreamId;
    destination.trailerLocked = m_tsInfo.trailerLocked;
    destination.tmccValid = m_tsInfo.tmccValid;
    destination.tmcc = m_tsInfo.tmcc;
    destination.serviceTextChanged = m_tsInfo.serviceTextChanged;
    destination.changed = true;
    m_tsInfo.changed = false;
    m_tsInfo.serviceTextChanged = false;
}

void TsAnalyser::CopyRawTablesTo(RawTableDatabase& destination)
{
    if (!m_rawTables.changed) {
        return;
    }
    auto source = m_rawTables.Begin();
    auto target = destination.Begin();
    while (source.IsValid() || target.IsValid()) {
        if (!source.IsValid() || (target.IsValid() && target.Key() < source.Key())) {
            target = destination.Erase(target);
            continue;
        }
        if (!target.IsValid() || source.Key() < target.Key()) {
            destination.Insert(source.Key(), *source);
        } else {
            // New content replaces the whole entry; if only the rate changed, the stored table
            // content is left alone and just the rate and mask are updated.
            if (source->contentChanged) {
                target->CopyFrom(*source);
            } else if (source->rateChanged) {
                target->repetitionRate = source->repetitionRate;
                target->tableMask = source->tableMask;
                target->rateChanged = true;
            }
            ++target;
        }
        // Cleared after the copy for inserted and matched entries alike, so the next snapshot sees
        // only newer changes.
        source->contentChanged = false;
        source->rateChanged = false;
        ++source;
    }
    destination.changed = true;
    m_rawTables.changed = false;
}
