// The exports of libZqDsDemux.so.

#include "filters/ZqDsDemux/Source/ZqDsDemux.h"

// Forwards the four COM entry points to functions in ZqDsDemux.cpp; registering and unregistering
// share one function and differ only in its flag.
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
    return ZqDsDemuxRegister(true);
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return ZqDsDemuxRegister(false);
}
