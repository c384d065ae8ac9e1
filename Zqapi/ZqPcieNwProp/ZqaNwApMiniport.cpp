#include "Zqapi/ZqPcieNwProp/ZqaNwApMiniport.h"

#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropLog.h"
#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropNetCfg.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Paths and GUID texts are kept to 260 characters, as the buffers of 261 they were built in.
constexpr std::size_t kPathChars = 260;

std::u16string Cut(std::u16string text)
{
    if (text.size() > kPathChars) text.resize(kPathChars);
    return text;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The entries of a list of texts, up to the first empty one.
std::vector<std::u16string> Entries(const std::vector<char16_t>& units)
{
    std::vector<std::u16string> out;
    std::size_t i = 0;
    while (i < units.size() && units[i] != 0) {
        std::u16string entry;
        while (i < units.size() && units[i] != 0) entry.push_back(units[i++]);
        ++i;
        out.push_back(std::move(entry));
    }
    return out;
}

LONG SetText(HKEY key, const char16_t* name, std::u16string_view text)
{
    std::u16string t(text);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(t.c_str()),
                          static_cast<DWORD>((t.size() + 1) * sizeof(char16_t)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registry text operations

std::u16string AdaptersKeyPath() { return u"System\\CurrentControlSet\\Services\\zqanwap\\Parameters\\Adapters"; }

std::u16string AdapterKeyPath(const GUID& adapter) { return Cut(AdaptersKeyPath() + u"\\" + GuidText(adapter)); }

std::u16string MakeDeviceBindName(const std::u16string& guidText) { return u"\\Device\\" + guidText; }

bool GuidTextFromBindName(const std::u16string& text, std::u16string* guidText)
{
    const std::size_t slash = text.rfind(u'\\');
    if (slash == std::u16string::npos) return false;
    *guidText = Cut(text.substr(slash + 1));
    return true;
}

LONG ReadMultiSz(HKEY key, const char16_t* valueName, std::vector<char16_t>* units)
{
    units->assign(2, 0);
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    // A value too short to hold one terminator, or cut inside a character, holds no entry.
    if (size < sizeof(char16_t) || size % sizeof(char16_t) != 0) return ERROR_SUCCESS;
    std::vector<std::uint8_t> bytes(size + sizeof(char16_t), 0);
    DWORD got = size;
    rc = RegQueryValueExW(key, valueName, nullptr, nullptr, bytes.data(), &got);
    if (rc != ERROR_SUCCESS) return rc;
    if (got < sizeof(char16_t) || got % sizeof(char16_t) != 0) return ERROR_SUCCESS;  // changed meanwhile
    const std::size_t count = got / sizeof(char16_t);
    units->assign(count + 1, 0);
    std::memcpy(units->data(), bytes.data(), got);
    (*units)[count - 1] = 0;  // the value's last character ends it, whatever was stored there
    return ERROR_SUCCESS;
}

LONG AddToMultiSz(HKEY key, const char16_t* entry, const char16_t* valueName)
{
    std::vector<char16_t> old;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size);
    std::vector<std::uint8_t> oldBytes;
    if (rc == ERROR_SUCCESS && size >= sizeof(char16_t) && size % sizeof(char16_t) == 0) {
        oldBytes.resize(size);
        rc = RegQueryValueExW(key, valueName, nullptr, nullptr, oldBytes.data(), &size);
        if (rc != ERROR_SUCCESS) oldBytes.clear();
        oldBytes.resize(rc == ERROR_SUCCESS ? size : 0);
    }
    if (oldBytes.size() < sizeof(char16_t) || oldBytes.size() % sizeof(char16_t) != 0) oldBytes.assign(2, 0);
    const std::u16string first(entry);
    std::vector<std::uint8_t> data((first.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(data.data(), first.data(), first.size() * sizeof(char16_t));
    data.insert(data.end(), oldBytes.begin(), oldBytes.end());
    return RegSetValueExW(key, valueName, 0, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
}

LONG RemoveFromMultiSz(HKEY key, const char16_t* entry, const char16_t* valueName)
{
    std::vector<char16_t> units;
    const LONG rc = ReadMultiSz(key, valueName, &units);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<char16_t> kept;
    std::size_t i = 0;
    while (i < units.size()) {
        std::u16string item;
        while (i < units.size() && units[i] != 0) item.push_back(units[i++]);
        ++i;
        if (item.empty()) continue;
        if (SameNoCase(item, entry)) continue;
        kept.insert(kept.end(), item.begin(), item.end());
        kept.push_back(0);
    }
    if (kept.size() < 3) return RegDeleteValueW(key, valueName);
    kept.push_back(0);
    return RegSetValueExW(key, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const std::uint8_t*>(kept.data()),
                          static_cast<DWORD>(kept.size() * sizeof(char16_t)));
}

// ---------------------------------------------------------------------------------------------
// Lists

HRESULT MiniportList::Add(CZqaNwApVirtualMiniport* object, const GUID& key)
{
    std::lock_guard lock(m_mutex);
    m_entries.insert(m_entries.begin(), Entry{object, key});
    return S_OK;
}

HRESULT MiniportList::PopFront(CZqaNwApVirtualMiniport** object)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *object = m_entries.front().object;
    m_entries.erase(m_entries.begin());
    return S_OK;
}

HRESULT MiniportList::RemoveByKey(const GUID& key, CZqaNwApVirtualMiniport** object)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    if (it == m_entries.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *object = it->object;
    m_entries.erase(it);
    return S_OK;
}

HRESULT MiniportList::GetAt(std::size_t index, CZqaNwApVirtualMiniport** object)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_entries.size()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *object = m_entries[index].object;
    return S_OK;
}

HRESULT MiniportList::Find(const GUID& key, CZqaNwApVirtualMiniport** object)
{
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.key == key) {
            *object = e.object;
            return S_OK;
        }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

void MiniportList::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::size_t MiniportList::GetCount()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

HRESULT AdapterMiniportList::Add(const GUID& adapter, const GUID& miniport)
{
    std::lock_guard lock(m_mutex);
    m_entries.insert(m_entries.begin(), Entry{adapter, miniport});
    return S_OK;
}

HRESULT AdapterMiniportList::RemoveByMiniport(const GUID& miniport, GUID* adapter)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.miniport == miniport; });
    if (it == m_entries.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *adapter = it->adapter;
    m_entries.erase(it);
    return S_OK;
}

HRESULT AdapterMiniportList::GetAt(std::size_t index, GUID* miniport, GUID* adapter)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_entries.size()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *miniport = m_entries[index].miniport;
    *adapter = m_entries[index].adapter;
    return S_OK;
}

void AdapterMiniportList::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::size_t AdapterMiniportList::GetCount()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

// ---------------------------------------------------------------------------------------------
// One VLAN

CZqaNwApVirtualMiniport::CZqaNwApVirtualMiniport(INetCfg* netCfg, const GUID* miniport, const GUID* adapter)
    : m_netCfg(netCfg)
{
    m_netCfg->AddRef();
    if (miniport != nullptr) m_miniportGuid = *miniport;
    if (adapter != nullptr) m_adapterGuid = *adapter;
}

CZqaNwApVirtualMiniport::~CZqaNwApVirtualMiniport() { m_netCfg->Release(); }

HRESULT CZqaNwApVirtualMiniport::LoadConfiguration()
{
    static const char* const kTag = "CZqaNwApVirtualMiniport::LoadConfiguration";
    INetCfgComponent* component = nullptr;
    if (HrFindComponentByGuid(m_netCfg, m_miniportGuid, &component) != S_OK) return S_OK;
    HKEY key = nullptr;
    if (SUCCEEDED(component->OpenParamKey(&key))) {
        m_vlanId = 0;
        DWORD size = sizeof m_vlanId;
        RegQueryValueExW(key, u"VLAN ID", nullptr, nullptr, reinterpret_cast<std::uint8_t*>(&m_vlanId), &size);
        size = 0;
        const LONG rc = RegQueryValueExW(key, u"VLAN NAME", nullptr, nullptr, nullptr, &size);
        if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
            std::vector<std::uint8_t> bytes(size + sizeof(char16_t), 0);
            if (RegQueryValueExW(key, u"VLAN NAME", nullptr, nullptr, bytes.data(), &size) == ERROR_SUCCESS) {
                std::u16string name(size / sizeof(char16_t), 0);
                std::memcpy(name.data(), bytes.data(), name.size() * sizeof(char16_t));
                name.resize(std::char_traits<char16_t>::length(name.c_str()));
                m_name = name;
                m_hasName = true;
            }
        }
        std::uint8_t text[260 + 2] = {};
        size = 260;
        if (RegQueryValueExW(key, u"GUID ADAPTER", nullptr, nullptr, text, &size) == ERROR_SUCCESS) {
            std::u16string guidText(size / sizeof(char16_t), 0);
            std::memcpy(guidText.data(), text, guidText.size() * sizeof(char16_t));
            guidText.resize(std::char_traits<char16_t>::length(guidText.c_str()));
            if (FAILED(CLSIDFromString(guidText.c_str(), &m_adapterGuid)))
                ZQNW_LOG(1, kTag, "Error converting adapter GUID from miniport: '%ws'", guidText.c_str());
            else
                ZQNW_LOG(2, kTag, "Adapter GUID from miniport: '%ws'", guidText.c_str());
        }
        RegCloseKey(key);
    }
    component->Release();
    return S_OK;
}

HRESULT CZqaNwApVirtualMiniport::Install(DWORD vlanId, const char16_t* name)
{
    static const char* const kTag = "CZqaNwApVirtualMiniport::Install";
    INetCfgClass* netClass = nullptr;
    HRESULT hr = m_netCfg->QueryNetCfgClass(&GUID_DEVCLASS_NET, IID_INetCfgClass, reinterpret_cast<void**>(&netClass));
    if (FAILED(hr)) return hr;
    INetCfgClassSetup* setup = nullptr;
    hr = netClass->QueryInterface(IID_INetCfgClassSetup, reinterpret_cast<void**>(&setup));
    if (FAILED(hr)) {
        netClass->Release();
        return hr;
    }
    // A change is carried out at once: what is pending is committed first, so that a commit
    // that fails below is this VLAN's own.
    hr = m_netCfg->Apply();
    if (FAILED(hr)) {
        setup->Release();
        netClass->Release();
        return hr;
    }
    INetCfgComponent* component = nullptr;
    hr = setup->Install(Platform::NetCfg::kMiniportId, nullptr, 0, 0, nullptr, nullptr, &component);
    const bool reboot = hr == NETCFG_S_REBOOT;
    if (hr == S_OK || hr == NETCFG_S_REBOOT) {
        m_vlanId = vlanId;
        m_name = name != nullptr ? name : u"";
        m_hasName = true;
        hr = component->GetInstanceGuid(&m_miniportGuid);
        if (FAILED(hr)) {
            ZQNW_LOG(1, kTag, "Error getting instance GUID. Deinstalling. HR:%0xh", hr);
            setup->DeInstall(component, nullptr, nullptr);
        } else {
            const std::u16string miniportText = GuidText(m_miniportGuid);
            ZQNW_LOG(2, kTag, "Miniport got GUID: '%ws'", miniportText.c_str());
            INetCfgComponent* adapter = nullptr;
            hr = HrFindComponentByGuid(m_netCfg, m_adapterGuid, &adapter);
            if (hr == S_OK) {
                LPWSTR adapterName = nullptr;
                if (SUCCEEDED(adapter->GetDisplayName(&adapterName))) {
                    const std::u16string display = m_name + u":" + adapterName;
                    component->SetDisplayName(display.c_str());
                    CoTaskMemFree(adapterName);
                }
                adapter->Release();
            }
            ApplyRegistryChanges(eActAdd);
            // The host may refuse what the commit asks of it (a VLAN link): then nothing of this
            // VLAN stays recorded.
            const HRESULT committed = m_netCfg->Apply();
            if (FAILED(committed)) {
                ZQNW_LOG(1, kTag, "Error committing the miniport. HR:%0xh", committed);
                ApplyRegistryChanges(eActRemove);
                setup->DeInstall(component, nullptr, nullptr);
                hr = committed;
            }
        }
    }
    if (component != nullptr) component->Release();
    setup->Release();
    netClass->Release();
    if (hr == S_OK && reboot) hr = NETCFG_S_REBOOT;
    return hr;
}

HRESULT CZqaNwApVirtualMiniport::DeInstall()
{
    INetCfgClass* netClass = nullptr;
    HRESULT hr = m_netCfg->QueryNetCfgClass(&GUID_DEVCLASS_NET, IID_INetCfgClass, reinterpret_cast<void**>(&netClass));
    if (FAILED(hr)) return hr;
    INetCfgClassSetup* setup = nullptr;
    hr = netClass->QueryInterface(IID_INetCfgClassSetup, reinterpret_cast<void**>(&setup));
    if (SUCCEEDED(hr)) {
        INetCfgComponent* component = nullptr;
        hr = HrFindComponentByGuid(m_netCfg, m_miniportGuid, &component);
        // Committed at once, after what was pending, so that a refused commit is this removal's
        // own and can be taken back whole.
        if (hr == S_OK) hr = m_netCfg->Apply();
        if (hr == S_OK) {
            hr = setup->DeInstall(component, nullptr, nullptr);
            if (hr == S_OK || hr == NETCFG_S_REBOOT) {
                const HRESULT committed = m_netCfg->Apply();
                if (FAILED(committed)) {
                    m_netCfg->Cancel();
                    hr = committed;
                }
            }
        }
        if (component != nullptr) component->Release();
        setup->Release();
    }
    netClass->Release();
    if (hr == S_OK || hr == NETCFG_S_REBOOT) ApplyRegistryChanges(eActRemove);
    return hr;
}

HRESULT CZqaNwApVirtualMiniport::ApplyRegistryChanges(Action action)
{
    static const char* const kTag = "CZqaNwApVirtualMiniport::ApplyRegistryChanges";
    ZQNW_LOG(4, kTag, "Init.");
    LONG rc = ERROR_SUCCESS;
    const std::u16string path = AdapterKeyPath(m_adapterGuid);
    const std::u16string bindName = MakeDeviceBindName(Cut(GuidText(m_miniportGuid)));
    if (action == eActAdd) {
        ZQNW_LOG(2, kTag, "eActAdd");
        HKEY key = nullptr;
        rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) {
            ZQNW_LOG(1, kTag, "Error creating registry key %ws. HR=%xh", path.c_str(), rc);
        } else {
            rc = AddToMultiSz(key, bindName.c_str(), u"UpperBindings");
            ZQNW_LOG(2, kTag, "Add miniport: Updated registry key %ws with %ws. HR=%0xh", path.c_str(), bindName.c_str(), rc);
            RegCloseKey(key);
        }
        INetCfgComponent* component = nullptr;
        if (HrFindComponentByGuid(m_netCfg, m_miniportGuid, &component) == S_OK) {
            HKEY param = nullptr;
            if (SUCCEEDED(component->OpenParamKey(&param))) {
                const DWORD id = m_vlanId;
                rc = RegSetValueExW(param, u"VLAN ID", 0, REG_DWORD, reinterpret_cast<const std::uint8_t*>(&id), sizeof id);
                if (rc == ERROR_SUCCESS) rc = SetText(param, u"VLAN NAME", m_name);
                if (rc == ERROR_SUCCESS) rc = SetText(param, u"GUID ADAPTER", Cut(GuidText(m_adapterGuid)));
                RegCloseKey(param);
            }
            component->Release();
        }
    } else if (action == eActRemove) {
        ZQNW_LOG(2, kTag, "eActRemove");
        HKEY key = nullptr;
        rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (rc == ERROR_SUCCESS) {
            rc = RemoveFromMultiSz(key, bindName.c_str(), u"UpperBindings");
            ZQNW_LOG(2, kTag, "Remove minimort: Updated registry key %ws with %ws. HR=%xh", path.c_str(), bindName.c_str(), rc);
            RegCloseKey(key);
        }
    }
    ZQNW_LOG(4, kTag, "Exit.");
    return HRESULT_FROM_WIN32(rc);
}

// ---------------------------------------------------------------------------------------------
// One adapter

CZqaNwApPhysicalAdapter::CZqaNwApPhysicalAdapter(INetCfg* netCfg, const GUID& adapter)
    : m_adapterGuid(adapter), m_netCfg(netCfg)
{
    m_netCfg->AddRef();
}

CZqaNwApPhysicalAdapter::~CZqaNwApPhysicalAdapter()
{
    CZqaNwApVirtualMiniport* miniport = nullptr;
    while (SUCCEEDED(m_miniports.PopFront(&miniport))) delete miniport;
    m_netCfg->Release();
}

HRESULT CZqaNwApPhysicalAdapter::LoadConfiguration()
{
    static const char* const kTag = "CZqaNwApPhysicalAdapter::LoadConfiguration";
    ZQNW_LOG(4, kTag, "Init.");
    const std::u16string path = AdapterKeyPath(m_adapterGuid);
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition);
    ZQNW_LOG(3, kTag, "RegCreateKeyExW: Try to open: '%ws'.", path.c_str());
    if (rc != ERROR_SUCCESS) {
        ZQNW_LOG(3, kTag, "RegCreateKeyExW: ERROR!");
    } else {
        if (disposition == REG_CREATED_NEW_KEY) {
            ZQNW_LOG(3, kTag, "RegCreateKeyExW: Key: '%ws' NOT FOUND. Created new one", path.c_str());
        } else {
            std::vector<char16_t> units;
            rc = ReadMultiSz(key, u"UpperBindings", &units);
            if (rc != ERROR_SUCCESS) {
                ZQNW_LOG(3, kTag, "RegQueryValueExW ERROR!");
            } else {
                for (const std::u16string& entry : Entries(units)) {
                    ZQNW_LOG(3, kTag, " Add: '%ws'", entry.c_str());
                    std::u16string guidText;
                    GUID miniportGuid{};
                    if (!GuidTextFromBindName(entry, &guidText)) continue;
                    if (FAILED(CLSIDFromString(guidText.c_str(), &miniportGuid))) continue;
                    auto* miniport = new (std::nothrow) CZqaNwApVirtualMiniport(m_netCfg, &miniportGuid, &m_adapterGuid);
                    if (miniport == nullptr) continue;
                    miniport->LoadConfiguration();
                    m_miniports.Add(miniport, miniportGuid);
                }
            }
        }
        RegCloseKey(key);
    }
    ZQNW_LOG(4, kTag, "Exit.");
    return HRESULT_FROM_WIN32(rc);
}

HRESULT CZqaNwApPhysicalAdapter::AddMiniport(CZqaNwApVirtualMiniport* miniport)
{
    const HRESULT hr = m_miniports.Add(miniport, miniport->GetMiniportGuid());
    if (m_miniports.GetCount() == 1) {
        ZqaNwApNotifyUtil::EnableBindings(m_netCfg, m_adapterGuid, false);
        WritePriorityVlanTag();
    }
    return hr;
}

HRESULT CZqaNwApPhysicalAdapter::RemoveMiniport(const GUID* miniportGuid)
{
    static const char* const kTag = "CZqaNwApPhysicalAdapter::RemoveMiniport";
    ZQNW_LOG(4, kTag, "Init.");
    CZqaNwApVirtualMiniport* miniport = nullptr;
    const HRESULT hr = miniportGuid != nullptr ? m_miniports.RemoveByKey(*miniportGuid, &miniport) : m_miniports.PopFront(&miniport);
    ZQNW_LOG(4, kTag, "Exit.");
    delete miniport;
    if (m_miniports.GetCount() == 0) ZqaNwApNotifyUtil::EnableBindings(m_netCfg, m_adapterGuid, true);
    return hr;
}

HRESULT CZqaNwApPhysicalAdapter::WritePriorityVlanTag()
{
    INetCfgComponent* adapter = nullptr;
    HRESULT hr = HrFindComponentByGuid(m_netCfg, m_adapterGuid, &adapter);
    if (hr != S_OK) return hr;
    HKEY key = nullptr;
    hr = adapter->OpenParamKey(&key);
    if (SUCCEEDED(hr)) {
        SetText(key, u"PriorityVlanTag", u"3");
        RegCloseKey(key);
        hr = S_OK;
    }
    adapter->Release();
    return hr;
}

int CZqaNwApPhysicalAdapter::FindMiniportGuid(DWORD vlanId, GUID* miniportGuid)
{
    const std::size_t count = m_miniports.GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        CZqaNwApVirtualMiniport* miniport = nullptr;
        if (FAILED(m_miniports.GetAt(i, &miniport))) break;
        if (miniport->GetVlanId() == vlanId) {
            *miniportGuid = miniport->GetMiniportGuid();
            return 0;
        }
    }
    return 1;
}

HRESULT CZqaNwApPhysicalAdapter::FindMiniport(const GUID& miniportGuid, CZqaNwApVirtualMiniport** object)
{
    return m_miniports.Find(miniportGuid, object);
}

HRESULT CZqaNwApPhysicalAdapter::GetMiniportAt(std::size_t index, CZqaNwApVirtualMiniport** object)
{
    return m_miniports.GetAt(index, object);
}

std::size_t CZqaNwApPhysicalAdapter::GetMiniportCount() { return m_miniports.GetCount(); }

// ---------------------------------------------------------------------------------------------
// The clean-up at each page request

void ZqaNwApNotifyUtil::HrGetListAdapterMiniportGuidReg(AdapterMiniportList& list)
{
    static const char* const kTag = "ZqaNwApNotifyUtil::HrGetListAdapterMiniportGuidReg";
    ZQNW_LOG(4, kTag, "Init");
    list.Clear();
    HKEY adapters = nullptr;
    const std::u16string adaptersPath = AdaptersKeyPath();
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, adaptersPath.c_str(), 0, KEY_ALL_ACCESS, &adapters) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            char16_t name[261];
            DWORD nameSize = 261;
            if (RegEnumKeyExW(adapters, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            GUID adapterGuid{};
            const bool parsed = SUCCEEDED(CLSIDFromString(name, &adapterGuid));
            ZQNW_LOG(3, kTag, "Adapter GUID: '%ws'", name);
            if (!parsed) continue;
            const std::u16string path = AdapterKeyPath(adapterGuid);
            HKEY key = nullptr;
            const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
            ZQNW_LOG(3, kTag, "RegOpenKeyEx: '%ws'", path.c_str());
            if (rc != ERROR_SUCCESS) continue;
            std::vector<char16_t> units;
            if (ReadMultiSz(key, u"UpperBindings", &units) == ERROR_SUCCESS) {
                for (const std::u16string& entry : Entries(units)) {
                    ZQNW_LOG(3, kTag, " Miniport GUID: '%ws'", entry.c_str());
                    std::u16string guidText;
                    GUID miniportGuid{};
                    if (GuidTextFromBindName(entry, &guidText) && SUCCEEDED(CLSIDFromString(guidText.c_str(), &miniportGuid)))
                        list.Add(adapterGuid, miniportGuid);
                }
            }
            RegCloseKey(key);
        }
        RegCloseKey(adapters);
    }
    ZQNW_LOG(4, kTag, "Exit");
}

void ZqaNwApNotifyUtil::RemoveIncompleteVirtualDriverInstalls(INetCfg* netCfg)
{
    static const char* const kTag = "ZqaNwApNotifyUtil::RemoveIncompleteVirtualDriverInstalls";
    AdapterMiniportList list;
    HrGetListAdapterMiniportGuidReg(list);
    IEnumNetCfgComponent* items = nullptr;
    if (SUCCEEDED(netCfg->EnumComponents(&GUID_DEVCLASS_NET, &items))) {
        for (;;) {
            INetCfgComponent* component = nullptr;
            if (items->Next(1, &component, nullptr) != S_OK) break;
            LPWSTR id = nullptr;
            if (FAILED(component->GetId(&id))) {
                component->Release();
                continue;
            }
            GUID miniportGuid{};
            if (SameNoCase(id, Platform::NetCfg::kMiniportId) && SUCCEEDED(component->GetInstanceGuid(&miniportGuid))) {
                const std::u16string text = GuidText(miniportGuid);
                ZQNW_LOG(3, kTag, "Found miniport. GUID: '%ws'", text.c_str());
                GUID adapterGuid{};
                bool remove = false;
                const bool hasAdapter = SUCCEEDED(list.RemoveByMiniport(miniportGuid, &adapterGuid));
                if (!hasAdapter) {
                    remove = true;
                    ZQNW_LOG(1, kTag, "Miniport '%ws' not found in adapter registry: REMOVE", text.c_str());
                }
                HKEY key = nullptr;
                if (SUCCEEDED(component->OpenParamKey(&key))) {
                    DWORD vlanId = 0;
                    DWORD size = sizeof vlanId;
                    if (RegQueryValueExW(key, u"VLAN ID", nullptr, nullptr, reinterpret_cast<std::uint8_t*>(&vlanId), &size) != ERROR_SUCCESS)
                        remove = true;
                    size = 0;
                    const LONG rc = RegQueryValueExW(key, u"VLAN NAME", nullptr, nullptr, nullptr, &size);
                    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) remove = true;
                    RegCloseKey(key);
                    if (remove) ZQNW_LOG(1, kTag, "Miniport '%ws' registry error. :  REMOVE", text.c_str());
                }
                if (remove) {
                    ZQNW_LOG(1, kTag, "Uninstall Miniport '%ws'", text.c_str());
                    CZqaNwApVirtualMiniport miniport(netCfg, &miniportGuid, hasAdapter ? &adapterGuid : nullptr);
                    miniport.DeInstall();
                }
            }
            CoTaskMemFree(id);
            component->Release();
        }
        items->Release();
    }
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        GUID miniportGuid{}, adapterGuid{};
        if (FAILED(list.GetAt(i, &miniportGuid, &adapterGuid))) break;
        const std::u16string text = GuidText(miniportGuid);
        ZQNW_LOG(1, kTag, "Found miniport. GUID: '%ws' with no virtual adapter: REMOVE from registry", text.c_str());
        ZQNW_LOG(1, kTag, "Uninstall Miniport '%ws'", text.c_str());
        CZqaNwApVirtualMiniport miniport(netCfg, &miniportGuid, &adapterGuid);
        miniport.ApplyRegistryChanges(CZqaNwApVirtualMiniport::eActRemove);
    }
}
