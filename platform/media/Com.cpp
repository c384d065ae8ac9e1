/*
 * Implements the out-of-line parts of the object model: GUID text, task memory, the live-object
 * count and CUnknown's own reference counting. The count rises in CBaseObject's constructor and
 * falls in its destructor, so it follows every derived object without their help. CUnknown's
 * non-delegating methods act on the object itself, while its public interfaces go through the
 * owner.
 */
#include "platform/media/Com.h"

#include <cstdio>
#include <cstdlib>

std::string GuidToString(const GUID& g)
{
    // The text takes 38 characters plus the terminator, 39 in all.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

void* CoTaskMemAlloc(std::size_t bytes)
{
    // malloc(0) may return null, so one byte is requested and null means only failure.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}

HRESULT GetInterface(IUnknown* unknown, void** object)
{
    if (!object)
        return E_POINTER;
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}

HRESULT GetInterface(INonDelegatingUnknown* unknown, void** object)
{
    if (!object)
        return E_POINTER;
    *object = unknown;
    unknown->NonDelegatingAddRef();
    return S_OK;
}

// ---- Live objects ------------------------------------------------------------------------------

namespace {
std::atomic<long> g_objectsActive{0};
}

CBaseObject::CBaseObject(const char* name) : m_name(name)
{
    g_objectsActive.fetch_add(1);
}

CBaseObject::~CBaseObject()
{
    g_objectsActive.fetch_sub(1);
}

long CBaseObject::ObjectsActive()
{
    return g_objectsActive.load();
}

// ---- CUnknown ----------------------------------------------------------------------------------

CUnknown::CUnknown(const char* name, IUnknown* outer) : CBaseObject(name)
{
    m_self.self = this;
    // The outer object is stored without a reference, since it owns this one and a counted pointer
    // would form a cycle.
    m_owner = outer ? outer : &m_self;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The non-delegating unknown as a real IUnknown: when aggregated, the owner controls this
    // object's life through it.
    if (iid == IID_IUnknown)
        return GetInterface(static_cast<IUnknown*>(&m_self), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return ULONG(m_cRef.fetch_add(1) + 1);
}

ULONG CUnknown::NonDelegatingRelease()
{
    // fetch_sub returns the old value: with a count of 1 it gives 1, so left is 0 and this call
    // deletes.
    const long left = m_cRef.fetch_sub(1) - 1;
    if (left == 0) {
        // A destructor that takes and drops a reference of its own must not delete twice.
        m_cRef.store(1);
        delete this;
        return 0;
    }
    return ULONG(left);
}
