#pragma once
// Locks, events and shared memory of the operating-system layer. Every object starts closed; a
// create or open operation opens it and its close operation or destructor closes it again. No
// operation throws: failures are result codes.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/os/XpTimeout.h"
#include "Zqapi/public/ZqResult.h"

#include <cstddef>
#include <cstdint>

namespace Zqapi {

// A critical section: recursive for its owner, inside the process only.
class IXpCritSec : public IInterface {
public:
    // Initialises once; a second call keeps the section as it is. Always ZQAPI_OK.
    virtual ZQAPI_RESULT Init() = 0;
    // ZQAPI_E_NOT_INITIALIZED (without blocking) before Init.
    virtual ZQAPI_RESULT Enter() = 0;
    virtual ZQAPI_RESULT Leave() = 0;
    virtual void Delete() = 0;
};

// An unnamed mutex, recursive for its owning thread.
class IXpMutex : public IInterface {
public:
    // ZQAPI_E_IN_USE when already created.
    virtual ZQAPI_RESULT Create() = 0;
    // Waits without limit; ZQAPI_E_NOT_INITIALIZED before Create.
    virtual ZQAPI_RESULT Lock() = 0;
    // ZQAPI_E_NOT_LOCKED when the calling thread does not own it.
    virtual ZQAPI_RESULT Unlock() = 0;
    virtual void Close() = 0;
};

// A mutex shared by name with the user's other processes. A name may carry the "Global\" or
// "Local\" prefix; both reach the same per-user mutex. The mutex lives while any process keeps
// it open; a holder that dies leaves it unlocked for the next one.
class IXpNamedMutex : public IInterface {
public:
    // ZQAPI_E_IN_USE (and no mutex held) when the name is already open anywhere;
    // ZQAPI_E_BUF_TOO_SMALL when "Global\<name>" has 100 characters or more;
    // ZQAPI_E_NO_PERMISSION when it cannot be made.
    virtual ZQAPI_RESULT Create(const char* name) = 0;
    // As Create, but an existing mutex is opened.
    virtual ZQAPI_RESULT CreateOrOpen(const char* name) = 0;
    // Opens an existing mutex: ZQAPI_E_NOT_FOUND when none is open under the name,
    // ZQAPI_E_BUF_TOO_SMALL for a name of 100 characters or more.
    virtual ZQAPI_RESULT Open(const char* name) = 0;
    // The full name after Create/CreateOrOpen, the given name after Open.
    virtual ZQAPI_RESULT GetName(char* buffer, int size) = 0;
    // ZQAPI_E_TIMEOUT when not owned in time; ZQAPI_E_NOT_INITIALIZED when not open.
    virtual ZQAPI_RESULT Lock(XpTimeoutMs timeoutMs) = 0;
    virtual ZQAPI_RESULT Unlock() = 0;
    virtual void Close() = 0;
};

// An event, manual-reset or auto-reset (one waiter passes per Set).
class IXpEvent : public IInterface {
public:
    virtual ZQAPI_RESULT Create(std::uint8_t manualReset) = 0;
    virtual ZQAPI_RESULT Set() = 0;
    virtual ZQAPI_RESULT Reset() = 0;
    virtual ZQAPI_RESULT Wait() = 0;
    // ZQAPI_E_TIMEOUT when not set in time (at once for 0).
    virtual ZQAPI_RESULT WaitTimeout(XpTimeoutMs timeoutMs) = 0;
    virtual void Close() = 0;
    // A descriptor that polls readable while the event is set (-1 when closed), so that a wait
    // can include sockets. Reading it is the event's own business.
    virtual int NativeHandle() const = 0;
};

// The record a device driver gets to signal a trigger event: 32 bytes.
struct XpDriverTrigger {
    std::int32_t m_TriggerId;
    std::uint8_t m_Zero1[12];
    std::uint64_t m_EventHandle;
    std::uint64_t m_Zero2;
};
static_assert(sizeof(XpDriverTrigger) == 32);

// An auto-reset event that a device driver sets.
class IXpTrigEvtDriver : public IInterface {
public:
    virtual ZQAPI_RESULT Create(std::int32_t triggerId) = 0;
    virtual ZQAPI_RESULT GetTrigger(XpDriverTrigger* record) = 0;
    virtual ZQAPI_RESULT Wait(XpTimeoutMs timeoutMs) = 0;
    virtual void Close() = 0;
};

// Memory shared by name with the user's other processes; it lives while any process maps it.
class IXpSharedMem : public IInterface {
public:
    // ZQAPI_E_IN_USE when the name is already mapped anywhere; the new memory is zero.
    virtual ZQAPI_RESULT Create(const char* name, std::uint32_t size, void** viewOut) = 0;
    // ZQAPI_E_NOT_FOUND when nothing is mapped under the name; a read-only view cannot be
    // written.
    virtual ZQAPI_RESULT Open(const char* name, std::uint32_t size, void** viewOut, std::uint8_t readOnly) = 0;
    virtual ZQAPI_RESULT GetName(char* buffer, int size) = 0;
    virtual void Close() = 0;
    virtual void* GetPointer() = 0;
};

// Enters a critical section for its lifetime.
class CritSecAutoLock {
public:
    explicit CritSecAutoLock(IXpCritSec* section) : m_section(section)
    {
        m_locked = m_section != nullptr && ZqSuccess(m_section->Enter());
    }
    virtual ~CritSecAutoLock()
    {
        if (m_locked) m_section->Leave();
        m_locked = false;
    }
    CritSecAutoLock(const CritSecAutoLock&) = delete;
    CritSecAutoLock& operator=(const CritSecAutoLock&) = delete;
    // Leaves early; the destructor then does nothing.
    void Unlock()
    {
        if (m_locked) m_section->Leave();
        m_locked = false;
    }
    bool IsLocked() const { return m_locked; }

private:
    IXpCritSec* m_section;
    bool m_locked;
};

}  // namespace Zqapi
