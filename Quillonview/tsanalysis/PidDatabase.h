#pragma once

#include "Quillonview/tsanalysis/Pid.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <memory>

// The 8192 Pid records of a stream, indexed by the PID, with their time-out bookkeeping.
class PidDatabase {
public:
    static constexpr std::size_t kPidCount = 8192;
    // Called for a PID whose time-out expired; true keeps the record (marked not present).
    using TimeoutHook = bool (*)(void* context, Pid& pid);

    PidDatabase();
    PidDatabase(const PidDatabase&) = delete;
    PidDatabase& operator=(const PidDatabase&) = delete;
    virtual ~PidDatabase() = default;

    // Every record fresh, carrying its own PID, marked changed, no time-out. Only the records
    // handed out for writing since the last reset are reset again: the others still are.
    void Reset();

    PidItem& Item(std::size_t pid)
    {
        m_written[pid & 0x1FFF] = true;
        return (*m_items)[pid & 0x1FFF];
    }
    const PidItem& Item(std::size_t pid) const { return (*m_items)[pid & 0x1FFF]; }
    Pid& operator[](std::size_t pid) { return Item(pid).pid; }
    const Pid& operator[](std::size_t pid) const { return Item(pid).pid; }

    void SetTimeoutHook(TimeoutHook hook, void* context)
    {
        m_hook = hook;
        m_hookContext = context;
    }
    TimeoutHook GetTimeoutHook() const { return m_hook; }
    void* GetTimeoutHookContext() const { return m_hookContext; }

private:
    std::unique_ptr<std::array<PidItem, kPidCount>> m_items;
    // The records a writable reference was handed out for (all of them before the first reset).
    std::bitset<kPidCount> m_written;
    TimeoutHook m_hook = nullptr;
    void* m_hookContext = nullptr;
};
