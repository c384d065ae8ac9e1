// The exports of libZqDsVidDec.so. The registration exports write the filter registry
// (platform/media/FilterRegistration.h).

#include "filters/ZqDsVidDec/ZqDsVidDec.h"

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqDsVidDecGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqDsVidDecCanUnloadNow();
}

QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return ZqDsVidDecRegister(true);
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return ZqDsVidDecRegister(false);
}
