// The exports of libZqOttFilter.so. The registration exports write the filter registry
// (platform/media/FilterRegistration.h).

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
    return ZqOttFilterRegister(true);
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return ZqOttFilterRegister(false);
}
