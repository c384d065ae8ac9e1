/*
 * Turns a table of templates into class objects and answers whether the module may be unloaded.
 * GetClassObjectFromTemplates finds the matching entry and wraps it in a factory, whose
 * CreateInstance calls that entry's creation function. A factory keeps a pointer into the table,
 * so the table must outlive it. Factories count as live objects, so holding one is enough to block
 * unloading.
 */
#include "platform/media/ClassFactory.h"

#include <atomic>

namespace {

std::atomic<long> g_serverLocks{0};

class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* t) : CBaseObject("CClassFactory"), m_template(t) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
            return GetInterface(static_cast<IClassFactory*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_cRef); }
    ULONG Release() override
    {
        // Kept in a local because m_cRef is gone once the object deletes itself.
        const long left = --m_cRef;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation hands out only the inner object's IUnknown.
        if (outer && !(iid == IID_IUnknown))
            return E_NOINTERFACE;
        HRESULT hr = S_OK;
        // hr starts as S_OK, so a null result with no error code is reported as E_OUTOFMEMORY.
        CUnknown* created = m_template->m_lpfnNew(outer, &hr);
        if (!created)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // No reference has been taken yet, so the object is deleted directly.
            delete created;
            return hr;
        }
        // New objects start at count 0. This temporary reference keeps the object alive during the
        // query; releasing it deletes the object if the query failed, or leaves the caller's
        // single reference.
        created->NonDelegatingAddRef();
        hr = created->NonDelegatingQueryInterface(iid, object);
        created->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ++g_serverLocks;
        else
            --g_serverLocks;
        return S_OK;
    }

private:
    const CFactoryTemplate* m_template;
    std::atomic<long> m_cRef{0};
};

}  // namespace

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                                    void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Checked before a factory exists: one whose query failed would stay at count 0 with nobody to
    // release it.
    if (!(iid == IID_IUnknown) && !(iid == IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (*templates[i].m_ClsID == clsid) {
            auto* factory = new CClassFactory(&templates[i]);
            return factory->QueryInterface(iid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadModuleNow()
{
    return CBaseObject::ObjectsActive() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE;
}
