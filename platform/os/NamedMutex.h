#pragma once
// A mutex known by name across the whole machine, as a Win32 named mutex: every NamedMutex of the
// same name, in this process or in another one of the same user, guards the same thing. The
// owning thread may lock it again and must unlock it as often.
//
// Inside the process the name leads to one shared lock; between processes an exclusive flock on
// a lock file guards it: "<name>.lock" (the name escaped) in "$XDG_RUNTIME_DIR/quillonview-locks",
// else in "/tmp/quillonview-locks-<uid>".
//
// What it cannot do:
// - Abandonment is not reported: when an owning process dies the kernel drops its lock and the
//   next owner is not told (Win32 would answer WAIT_ABANDONED).
// - Names are per user (a "Global\" prefix is kept as part of the name and gives no wider reach),
//   and are compared exactly (Win32 is also case-sensitive here).
// - Between processes a timed lock polls the file lock every few milliseconds.
// - A lock folder on a network file system that ignores flock gives no exclusion between
//   processes.

#include "platform/os/Wait.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Platform {

class NamedMutex {
public:
    // Opens (creating on first use) the mutex of that name. The name must not be empty.
    explicit NamedMutex(std::string_view name);
    // An owner that has not unlocked releases its ownership here.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits up to timeoutMs (kInfinite: no limit) for ownership; true when owned. Also false
    // when the lock file cannot be created.
    bool Lock(std::uint32_t timeoutMs = kInfinite);
    // Releases one level of ownership; false when the calling thread is not the owner.
    bool Unlock();
    // BasicLockable, for std::lock_guard.
    void lock() { Lock(kInfinite); }
    void unlock() { Unlock(); }

    const std::string& Name() const { return m_name; }
    // The file whose lock guards the mutex between processes.
    std::string LockFilePath() const;

    struct Shared;

private:
    std::string m_name;
    std::shared_ptr<Shared> m_shared;
    std::uint32_t m_heldLevels = 0;  // levels this object's owner took, released by the destructor
};

}  // namespace Platform
