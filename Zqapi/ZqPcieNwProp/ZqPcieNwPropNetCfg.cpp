#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropNetCfg.h"

#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropLog.h"

namespace {

constexpr DWORD kWriteLockWaitMs = 1000;
constexpr const char16_t* kLockClient = u"ZqPcieNw";

bool SameIdNoCase(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr) return false;
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The configuration access

HRESULT HrInitNetCfg(ZqPcieNwPropContext* context)
{
    context->netCfg = nullptr;
    context->netCfgLock = nullptr;
    context->netCfgInitialized = false;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    context->comInitialized = hr == S_OK || hr == S_FALSE;
    if (hr != S_OK && hr != S_FALSE && hr != RPC_E_CHANGED_MODE) return hr;
    hr = CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_SERVER, IID_INetCfg, reinterpret_cast<void**>(&context->netCfg));
    if (FAILED(hr)) {
        context->netCfg = nullptr;
        return hr;
    }
    hr = context->netCfg->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&context->netCfgLock));
    if (FAILED(hr)) {
        context->netCfgLock = nullptr;
        return hr;
    }
    HrAcquireWriteLock(context);
    return HrNetCfgInitialize(context);
}

HRESULT HrNetCfgInitialize(ZqPcieNwPropContext* context)
{
    if (context->netCfgInitialized) return S_OK;
    const HRESULT hr = context->netCfg->Initialize(nullptr);
    context->netCfgInitialized = hr == S_OK;
    return hr;
}

HRESULT HrNetCfgUninitialize(ZqPcieNwPropContext* context)
{
    if (!context->netCfgInitialized) return S_OK;
    const HRESULT hr = context->netCfg->Uninitialize();
    context->netCfgInitialized = FAILED(hr);
    return hr;
}

void HrAcquireWriteLock(ZqPcieNwPropContext* context)
{
    // The configuration object must not be initialised while the lock is taken.
    const bool wasInitialized = context->netCfgInitialized;
    if (wasInitialized) HrNetCfgUninitialize(context);
    LPWSTR holder = nullptr;
    context->lockState = context->netCfgLock->AcquireWriteLock(kWriteLockWaitMs, kLockClient, &holder);
    if (context->lockState != S_OK && holder != nullptr) CoTaskMemFree(holder);
    if (wasInitialized) HrNetCfgInitialize(context);
}

void ReleaseNetCfg(ZqPcieNwPropContext* context)
{
    if (context->netCfg != nullptr) {
        if (context->netCfgInitialized) {
            // Each add and removal was committed when it was made; what is left is the bindings'
            // state. Nothing changed, nothing is written.
            if (const HRESULT hr = context->netCfg->Apply(); FAILED(hr))
                ZQNW_LOG(1, "ReleaseNetCfg", "Error committing the network configuration. hr=%x", hr);
            if (context->netCfgLock != nullptr) {
                if (context->lockState == S_OK) context->netCfgLock->ReleaseWriteLock();
                context->netCfgLock->Release();
                context->netCfgLock = nullptr;
            }
            context->netCfg->Uninitialize();
            context->netCfgInitialized = false;
        }
        if (context->netCfgLock != nullptr) {
            // Left over by a start that failed before the configuration was initialised.
            if (context->lockState == S_OK) context->netCfgLock->ReleaseWriteLock();
            context->netCfgLock->Release();
            context->netCfgLock = nullptr;
        }
        context->netCfg->Release();
        context->netCfg = nullptr;
    }
    if (context->comInitialized) {
        CoUninitialize();
        context->comInitialized = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Lookups

HRESULT ZqaNwApNotifyUtil::HrFindComponent(INetCfg* netCfg, const char16_t* instanceId, INetCfgComponent** component)
{
    static const char* const kTag = "ZqaNwApNotifyUtil::HrFindComponent";
    *component = nullptr;
    IEnumNetCfgComponent* items = nullptr;
    HRESULT hr = netCfg->EnumComponents(&GUID_DEVCLASS_NET, &items);
    if (FAILED(hr)) return hr;
    for (;;) {
        INetCfgComponent* item = nullptr;
        hr = items->Next(1, &item, nullptr);
        if (hr != S_OK) break;
        LPWSTR nodeId = nullptr;
        hr = item->GetPnpDevNodeId(&nodeId);
        if (FAILED(hr)) {
            item->Release();
            break;
        }
        ZQNW_LOG(4, kTag, "Found network component %S. Needed %S", nodeId, instanceId);
        const bool match = SameIdNoCase(nodeId, instanceId);
        CoTaskMemFree(nodeId);
        if (match) {
            *component = item;
            hr = S_OK;
            break;
        }
        item->Release();
    }
    items->Release();
    return hr;
}

HRESULT HrFindComponentByGuid(INetCfg* netCfg, const GUID& guid, INetCfgComponent** component)
{
    *component = nullptr;
    IEnumNetCfgComponent* items = nullptr;
    HRESULT hr = netCfg->EnumComponents(&GUID_DEVCLASS_NET, &items);
    if (FAILED(hr)) return hr;
    for (;;) {
        INetCfgComponent* item = nullptr;
        hr = items->Next(1, &item, nullptr);
        if (hr != S_OK) break;
        GUID instance{};
        hr = item->GetInstanceGuid(&instance);
        if (FAILED(hr)) {
            item->Release();
            break;
        }
        if (instance == guid) {
            *component = item;
            hr = S_OK;
            break;
        }
        item->Release();
    }
    items->Release();
    return hr;
}

bool IsZqaNwApPath(INetCfgBindingPath* path)
{
    IEnumNetCfgBindingInterface* interfaces = nullptr;
    if (FAILED(path->EnumBindingInterfaces(&interfaces))) return false;
    bool found = false;
    while (!found) {
        INetCfgBindingInterface* item = nullptr;
        if (interfaces->Next(1, &item, nullptr) != S_OK) break;
        INetCfgComponent* upper = nullptr;
        if (SUCCEEDED(item->GetUpperComponent(&upper))) {
            LPWSTR id = nullptr;
            if (SUCCEEDED(upper->GetId(&id))) {
                found = SameIdNoCase(id, Platform::NetCfg::kAccessPointProtocolId);
                CoTaskMemFree(id);
            }
            upper->Release();
        }
        item->Release();
    }
    interfaces->Release();
    return found;
}

namespace {

// The binding paths above the adapter, in order; empty when they cannot be read.
std::vector<INetCfgBindingPath*> PathsAbove(INetCfgComponent* adapter, IEnumNetCfgBindingPath** enumerator)
{
    std::vector<INetCfgBindingPath*> paths;
    *enumerator = nullptr;
    INetCfgComponentBindings* bindings = nullptr;
    if (FAILED(adapter->QueryInterface(IID_INetCfgComponentBindings, reinterpret_cast<void**>(&bindings)))) return paths;
    if (SUCCEEDED(bindings->EnumBindingPaths(EBP_ABOVE, enumerator))) {
        for (;;) {
            INetCfgBindingPath* path = nullptr;
            if ((*enumerator)->Next(1, &path, nullptr) != S_OK) break;
            paths.push_back(path);
        }
    }
    bindings->Release();
    return paths;
}

}  // namespace

bool ZqaNwApNotifyUtil::IsZqaNwProtocolInstalled(INetCfg* netCfg, const GUID& adapterGuid)
{
    static const char* const kTag = "ZqaNwApNotifyUtil::IsZqaNwProtocolInstalled";
    ZQNW_LOG(4, kTag, "Init");
    INetCfgComponent* adapter = nullptr;
    if (HrFindComponentByGuid(netCfg, adapterGuid, &adapter) != S_OK) {
        ZQNW_LOG(1, kTag, "Error finding instance");
        ZQNW_LOG(4, kTag, "Exit");
        return false;
    }
    IEnumNetCfgBindingPath* enumerator = nullptr;
    bool installed = false;
    for (INetCfgBindingPath* path : PathsAbove(adapter, &enumerator)) {
        if (IsZqaNwApPath(path)) installed = true;
        path->Release();
    }
    if (enumerator != nullptr) enumerator->Release();
    adapter->Release();
    ZQNW_LOG(3, kTag, "Installed=%i", installed ? 1 : 0);
    ZQNW_LOG(4, kTag, "Exit.");
    return installed;
}

void ZqaNwApNotifyUtil::EnableBindings(INetCfgComponent* adapter, bool enable)
{
    static const char* const kTag = "ZqaNwApNotifyUtil::EnableBindings";
    ZQNW_LOG(4, kTag, "Init");
    IEnumNetCfgBindingPath* enumerator = nullptr;
    for (INetCfgBindingPath* path : PathsAbove(adapter, &enumerator)) {
        if (IsZqaNwApPath(path)) {
            const HRESULT hr = path->Enable(enable ? FALSE : TRUE);
            if (!enable)
                ZQNW_LOG(1, kTag, "ENABLE ZqANwAp PROT [hr=%x]", hr);
            else
                ZQNW_LOG(1, kTag, "DISABLE ZqaNwAp PROT [hr=%x]", hr);
        } else {
            const HRESULT hr = path->Enable(enable ? TRUE : FALSE);
            if (enable)
                ZQNW_LOG(1, kTag, "ENABLE. [hr=%x]", hr);
            else
                ZQNW_LOG(1, kTag, "DISABLE [hr=%x]", hr);
        }
        path->Release();
    }
    if (enumerator != nullptr) enumerator->Release();
    ZQNW_LOG(4, kTag, "Exit");
}

void ZqaNwApNotifyUtil::EnableBindings(INetCfg* netCfg, const GUID& adapterGuid, bool enable)
{
    static const char* const kTag = "ZqaNwApNotifyUtil::EnableBindings";
    ZQNW_LOG(4, kTag, "Init");
    INetCfgComponent* adapter = nullptr;
    if (HrFindComponentByGuid(netCfg, adapterGuid, &adapter) != S_OK) return;
    EnableBindings(adapter, enable);
    adapter->Release();
    ZQNW_LOG(4, kTag, "Exit");
}
