// The exports of libZqOttFilter.so. The registration exports have no registry to write to.

#include "filters/ZqOttFilter/ZqOttFilter.h"

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqOttFilterGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqOttFilterCanUnloadNow();
}

QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return E_NOTIMPL;
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return E_NOTIMPL;
}
