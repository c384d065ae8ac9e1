/*
 * Keeps each device information set as a heap object and addresses an instance by its one-based
 * position, carried in DevInst. A caller creates a set, opens instances into it, reads their ids
 * back through the same SP_DEVINFO_DATA, and destroys the set to free it.
 */
#include "platform/netcfg/SetupApi.h"

#include <algorithm>

HDEVINFO SetupDiCreateDeviceInfoList(const GUID*, void*) { return new DeviceInfoSet; }

BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, const char16_t* instanceId, void*, DWORD, SP_DEVINFO_DATA* data)
{
    if (set == nullptr || instanceId == nullptr || instanceId[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data != nullptr && data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    set->instanceIds.emplace_back(instanceId);
    if (data != nullptr) {
        data->ClassGuid = GUID_DEVCLASS_NET;
        // The size after the append is the new number: the third id opened gets 3 and sits at
        // index 2. Opening an id twice makes two entries.
        data->DevInst = static_cast<DWORD>(set->instanceIds.size());
        data->Reserved = 0;
    }
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, const SP_DEVINFO_DATA* data, char16_t* buffer, DWORD size, DWORD* required)
{
    if (set == nullptr || data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data->DevInst == 0 || data->DevInst > set->instanceIds.size()) {
        SetLastError(static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
        return FALSE;
    }
    const std::u16string& id = set->instanceIds[data->DevInst - 1];
    // Set before the size check, so that a call with a null buffer still learns the length needed.
    if (required != nullptr) *required = static_cast<DWORD>(id.size() + 1);
    if (buffer == nullptr || size < id.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(id.begin(), id.end(), buffer);
    buffer[id.size()] = 0;
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    delete set;
    return TRUE;
}
