// The exports of libZqDsDemux.so. The registration exports have no registry to write to.

#include "filters/ZqDsDemux/Source/ZqDsDemux.h"

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqDsDemuxGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqDsDemuxCanUnloadNow();
}

QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return E_NOTIMPL;
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return E_NOTIMPL;
}
