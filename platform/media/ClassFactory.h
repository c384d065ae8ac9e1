#pragma once
// The class objects a filter library hands out through its "DllGetClassObject" export: one
// factory per filter class, described by a template {name, CLSID, creation function}.
//
// What it cannot do: there is no system-wide filter registry, so a library's registration
// exports have nothing to write to and answer E_NOTIMPL.

#include "platform/media/Com.h"

// Creates one object; sets *result and returns null on failure.
using CreateInstanceFunction = CUnknown* (*)(IUnknown* outer, HRESULT* result);

struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    CreateInstanceFunction m_lpfnNew;
};

// The class object for `clsid` among `templates`; CLASS_E_CLASSNOTAVAILABLE when none matches.
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                                    void** object);
// S_OK when no object of this module is alive and no factory lock is held, else S_FALSE.
HRESULT CanUnloadModuleNow();

// The export of a library: visible outside the shared object.
#define QV_FILTER_EXPORT extern "C" __attribute__((visibility("default")))
