#pragma once
// The page's access to the network configuration: COM, the configuration object and its write
// lock, held for the page's life and committed at its end; and the lookups and binding switches
// the VLAN operations run through it.

#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropContext.h"

// Starts the configuration access; the first failing result of COM, the object, its lock or its
// initialisation. The access starts even without the write lock (see lockState).
HRESULT HrInitNetCfg(ZqPcieNwPropContext* context);
HRESULT HrNetCfgInitialize(ZqPcieNwPropContext* context);
HRESULT HrNetCfgUninitialize(ZqPcieNwPropContext* context);
// Tries to take the write lock; the outcome is kept as the lock state.
void HrAcquireWriteLock(ZqPcieNwPropContext* context);
// Commits pending changes and ends the configuration access.
void ReleaseNetCfg(ZqPcieNwPropContext* context);

// The network-class component with this instance GUID: S_OK with it, S_FALSE when none.
HRESULT HrFindComponentByGuid(INetCfg* netCfg, const GUID& guid, INetCfgComponent** component);
// Whether the access-point protocol is the upper component of a binding interface of the path.
bool IsZqaNwApPath(INetCfgBindingPath* path);

namespace ZqaNwApNotifyUtil {

// The network-class component of the device instance: S_OK with it, S_FALSE when none.
HRESULT HrFindComponent(INetCfg* netCfg, const char16_t* instanceId, INetCfgComponent** component);
// Whether the access-point protocol is bound above the adapter.
bool IsZqaNwProtocolInstalled(INetCfg* netCfg, const GUID& adapter);
// true: normal operation (every path but the access-point protocol's enabled); false: VLAN
// operation (the access-point protocol's path alone enabled).
void EnableBindings(INetCfg* netCfg, const GUID& adapter, bool enable);
void EnableBindings(INetCfgComponent* adapter, bool enable);

}  // namespace ZqaNwApNotifyUtil
