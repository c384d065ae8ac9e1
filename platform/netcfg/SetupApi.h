#pragma once
// The stand-in for the device installer's device information sets as the device manager hands
// them to a property-page provider: a set of device instances, each addressed by an
// SP_DEVINFO_DATA, with its device instance id; and the request for property pages.
//
// What it cannot do: there is no device enumeration, no driver, class or property access; a set
// holds the instances it is given by id.

#include "platform/netcfg/WinTypes.h"

#include <string>
#include <vector>

struct DeviceInfoSet {
    std::vector<std::u16string> instanceIds;  // DevInst n is instanceIds[n - 1]
};
using HDEVINFO = DeviceInfoSet*;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    std::uintptr_t Reserved;
};

inline constexpr DWORD SPPSR_SELECT_DEVICE_RESOURCES = 1;
inline constexpr DWORD SPPSR_ENUM_BASIC_DEVICE_PROPERTIES = 2;
inline constexpr DWORD SPPSR_ENUM_ADV_DEVICE_PROPERTIES = 3;

struct SP_PROPSHEETPAGE_REQUEST {
    DWORD cbSize;
    DWORD PageRequested;
    HDEVINFO DeviceInfoSet;
    SP_DEVINFO_DATA* DeviceInfoData;
};

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, void* parent);
// Adds the instance to the set and describes it in `data` (whose cbSize must be set).
BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, const char16_t* instanceId, void* parent, DWORD flags, SP_DEVINFO_DATA* data);
// Copies the instance id with its terminator; FALSE with ERROR_INSUFFICIENT_BUFFER (and the size
// needed) when it does not fit, with ERROR_NO_SUCH_DEVINST for an instance not in the set.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, const SP_DEVINFO_DATA* data, char16_t* buffer, DWORD size, DWORD* required);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
