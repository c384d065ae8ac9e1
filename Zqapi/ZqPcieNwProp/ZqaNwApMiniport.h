#pragma once
// The VLANs of a physical adapter: each one a virtual miniport ("morvik_nw-amp") installed
// through the network configuration, tied to its adapter by the access-point driver's registry
// entries:
//
//   ...\Services\zqanwap\Parameters\Adapters\{adapter}  "UpperBindings"  REG_MULTI_SZ
//       "\Device\{miniport}" per VLAN, newest first
//   parameter key of the miniport   "VLAN ID" REG_DWORD, "VLAN NAME" REG_SZ, "GUID ADAPTER" REG_SZ
//   parameter key of the adapter    "PriorityVlanTag" REG_SZ "3", from its first VLAN on
//
// and the clean-up that repairs half-done installations at each page request.

#include "platform/netcfg/NetCfg.h"

#include <mutex>
#include <string>
#include <vector>

class CZqaNwApVirtualMiniport;

// A list guarded by its own mutex; new entries go to the front (index 0 is the newest).
class MiniportList {
public:
    HRESULT Add(CZqaNwApVirtualMiniport* object, const GUID& key);
    HRESULT PopFront(CZqaNwApVirtualMiniport** object);
    HRESULT RemoveByKey(const GUID& key, CZqaNwApVirtualMiniport** object);
    HRESULT GetAt(std::size_t index, CZqaNwApVirtualMiniport** object);
    HRESULT Find(const GUID& key, CZqaNwApVirtualMiniport** object);
    void Clear();
    std::size_t GetCount();

private:
    struct Entry {
        CZqaNwApVirtualMiniport* object;
        GUID key;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;  // front first
};

// Pairs (adapter GUID, miniport GUID) read from the registry, guarded like MiniportList.
class AdapterMiniportList {
public:
    HRESULT Add(const GUID& adapter, const GUID& miniport);
    HRESULT RemoveByMiniport(const GUID& miniport, GUID* adapter);
    HRESULT GetAt(std::size_t index, GUID* miniport, GUID* adapter);
    void Clear();
    std::size_t GetCount();

private:
    struct Entry {
        GUID adapter;
        GUID miniport;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// One VLAN.
class CZqaNwApVirtualMiniport {
public:
    enum Action { eActAdd = 2, eActRemove = 3 };

    // A GUID not given is all zero.
    CZqaNwApVirtualMiniport(INetCfg* netCfg, const GUID* miniport, const GUID* adapter);
    virtual ~CZqaNwApVirtualMiniport();
    CZqaNwApVirtualMiniport(const CZqaNwApVirtualMiniport&) = delete;
    CZqaNwApVirtualMiniport& operator=(const CZqaNwApVirtualMiniport&) = delete;

    // Reads ID, name and adapter GUID from the miniport's parameter key; S_OK.
    HRESULT LoadConfiguration();
    // Installs the miniport component and writes its registry entries.
    HRESULT Install(DWORD vlanId, const char16_t* name);
    // Removes the miniport component and its "UpperBindings" entry.
    HRESULT DeInstall();
    HRESULT ApplyRegistryChanges(Action action);

    DWORD GetVlanId() const { return m_vlanId; }
    const char16_t* GetVlanName() const { return m_hasName ? m_name.c_str() : nullptr; }
    const GUID& GetMiniportGuid() const { return m_miniportGuid; }

private:
    INetCfg* m_netCfg;
    GUID m_adapterGuid{};
    GUID m_miniportGuid{};
    DWORD m_vlanId = 0;
    std::u16string m_name;
    bool m_hasName = false;
};

// One physical adapter with its VLANs (it owns the miniport objects).
class CZqaNwApPhysicalAdapter {
public:
    CZqaNwApPhysicalAdapter(INetCfg* netCfg, const GUID& adapter);
    virtual ~CZqaNwApPhysicalAdapter();
    CZqaNwApPhysicalAdapter(const CZqaNwApPhysicalAdapter&) = delete;
    CZqaNwApPhysicalAdapter& operator=(const CZqaNwApPhysicalAdapter&) = delete;

    HRESULT LoadConfiguration();
    // Takes ownership; the first VLAN switches the adapter to VLAN operation.
    HRESULT AddMiniport(CZqaNwApVirtualMiniport* miniport);
    // Removes and deletes the miniport (the front one when `miniport` is null); the last one
    // switches the adapter back to normal operation.
    HRESULT RemoveMiniport(const GUID* miniport);
    HRESULT WritePriorityVlanTag();
    // 0 with the GUID of the first VLAN with this ID, 1 when there is none.
    int FindMiniportGuid(DWORD vlanId, GUID* miniport);
    HRESULT FindMiniport(const GUID& miniport, CZqaNwApVirtualMiniport** object);
    HRESULT GetMiniportAt(std::size_t index, CZqaNwApVirtualMiniport** object);
    std::size_t GetMiniportCount();
    void GetAdapterGuid(GUID* adapter) const { *adapter = m_adapterGuid; }

private:
    GUID m_adapterGuid;
    INetCfg* m_netCfg;
    MiniportList m_miniports;
};

// Registry text operations; Win32 error codes.
LONG AddToMultiSz(HKEY key, const char16_t* entry, const char16_t* valueName);
LONG RemoveFromMultiSz(HKEY key, const char16_t* entry, const char16_t* valueName);
std::u16string MakeDeviceBindName(const std::u16string& guidText);
// The text after the last backslash; false when there is none.
bool GuidTextFromBindName(const std::u16string& text, std::u16string* guidText);
// Reads a REG_MULTI_SZ value whole into units ending with two terminators at least. A value that
// is shorter than one unit, or of an odd byte count, reads as an empty list.
LONG ReadMultiSz(HKEY key, const char16_t* valueName, std::vector<char16_t>* units);
// The registry path of an adapter's key below the access-point driver's "Adapters" key.
std::u16string AdapterKeyPath(const GUID& adapter);
// The path of the "Adapters" key.
std::u16string AdaptersKeyPath();

namespace ZqaNwApNotifyUtil {

void HrGetListAdapterMiniportGuidReg(AdapterMiniportList& list);
// Removes miniports without registry entry, entries without miniport, and miniports whose
// parameter values cannot be read.
void RemoveIncompleteVirtualDriverInstalls(INetCfg* netCfg);

}  // namespace ZqaNwApNotifyUtil
