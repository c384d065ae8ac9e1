// The exports of libZqDsDolbyDec.so. The registration exports write the filter registry
// (platform/media/FilterRegistration.h).

#include "filters/ZqDsDolbyDec/Source/ZqDsDolbyDec.h"

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqDsDolbyDecGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqDsDolbyDecCanUnloadNow();
}

QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return ZqDsDolbyDecRegister(true);
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return ZqDsDolbyDecRegister(false);
}
