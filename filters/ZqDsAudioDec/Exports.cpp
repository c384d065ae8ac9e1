// The exports of libZqDsAudioDec.so. The registration exports write the filter registry
// (platform/media/FilterRegistration.h).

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
    return ZqDsAudioDecRegister(true);
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return ZqDsAudioDecRegister(false);
}
