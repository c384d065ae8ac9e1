// The exports of libZqFifoFilter.so. The registration exports have no registry to write to.

#include "filters/ZqFifoFilter/ZqFifoFilter.h"

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqFifoFilterGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqFifoFilterCanUnloadNow();
}

QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return E_NOTIMPL;
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return E_NOTIMPL;
}
