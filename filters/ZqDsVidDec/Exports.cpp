// The exports of libZqDsVidDec.so. The registration exports have no registry to write to.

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
    return E_NOTIMPL;
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return E_NOTIMPL;
}
