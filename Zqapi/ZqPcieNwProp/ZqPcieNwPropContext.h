#pragma once
// The state of one page request: the device of the request, the page's hold on the network
// configuration, and the adapter with its VLANs.

#include "platform/netcfg/NetCfg.h"
#include "platform/netcfg/SetupApi.h"

class CZqaNwApPhysicalAdapter;

struct ZqPcieNwPropContext {
    HDEVINFO deviceInfoSet = nullptr;
    SP_DEVINFO_DATA deviceInfoData{};
    // The configuration access (see ZqPcieNwPropNetCfg.h).
    bool comInitialized = false;
    bool netCfgInitialized = false;
    INetCfg* netCfg = nullptr;
    INetCfgLock* netCfgLock = nullptr;
    HRESULT lockState = S_OK;  // of the last write-lock attempt; S_OK: the lock is held
    // Absent when the device's instance id could not be read.
    CZqaNwApPhysicalAdapter* adapter = nullptr;
};
