// The exports of libZqDsAudioDec.so. The registration exports have no registry to write to.

#include "filters/ZqDsAudioDec/ZqDsAudioDec.h"

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqDsAudioDecGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqDsAudioDecCanUnloadNow();
}

QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return E_NOTIMPL;
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return E_NOTIMPL;
}
