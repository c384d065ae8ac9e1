// The exports of libZqFifoFilter.so.

#include "filters/ZqFifoFilter/ZqFifoFilter.h"
#include "platform/media/LibraryVersion.h"

QV_LIBRARY_VERSION_TEXT("2.0.0 Build 18");

QV_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return ZqFifoFilterGetClassObject(clsid, iid, object);
}

QV_FILTER_EXPORT HRESULT DllCanUnloadNow()
{
    return ZqFifoFilterCanUnloadNow();
}

// Registration and removal share one function and one set of setup tables, differing only in the
// flag, so what was written here is what DllUnregisterServer takes out again.
QV_FILTER_EXPORT HRESULT DllRegisterServer()
{
    return ZqFifoFilterRegister(true);
}

QV_FILTER_EXPORT HRESULT DllUnregisterServer()
{
    return ZqFifoFilterRegister(false);
}
