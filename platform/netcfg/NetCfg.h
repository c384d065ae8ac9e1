#pragma once
// The stand-in for the network configuration engine, in the shape its clients use: a
// configuration object created through CoCreateInstance, initialised and uninitialised, guarded
// by a write lock, committed by Apply; the network-class components (the host's Ethernet
// interfaces, read over netlink, and the installed VLAN miniports "morvik_nw-amp"); class setup
// that installs and removes miniports; and the binding paths above each adapter, which can be
// enabled and disabled.
//
// The machine's state is kept in the stand-in's folder (WinTypes.h): the committed miniports and
// bindings in the machine registry (MachineRegistry.h) under the key
// "System\CurrentControlSet\Control\Network", the components' parameter keys under
// "...\Control\Class\{4D36E972-...}\{GUID}", the
// write lock as the file "NetCfg.lock" (with the holder's description in "NetCfg.holder"), so that
// a second program is kept out as on Windows.
//
// What it cannot do:
// - The bindings are a model only: every adapter carries the paths of the host's two IP protocols
//   ("ms_tcpip", "ms_tcpip6") and, where it was bound (BindAccessPointProtocol), the access-point
//   protocol "morvik_nw-ap"; enabling or disabling a path changes nothing on the host.
// - A miniport is a record, not a network interface. Only when applying is asked for
//   (QUILLONVIEW_NETCFG_APPLY=1 in the environment) does Apply mirror the tagged VLANs of the
//   adapters whose VLAN records changed since the last commit as 802.1Q links over their
//   interfaces (named "<interface>.<ID>", cut to the kernel's 15 characters, with the alias
//   "morvik_nw-amp <miniport GUID>"), which needs CAP_NET_ADMIN. It deletes only links that carry
//   that alias: a link it did not make is never touched. A change the kernel refuses undoes the
//   links made by the same Apply, records nothing and fails with kLinkRefused (LastApplyError()
//   has the kernel's answer); an Apply with nothing changed writes nothing.
// - Without the right to change the configuration (a read-only folder, or applying without
//   CAP_NET_ADMIN) installs, removals and binding changes answer E_ACCESSDENIED at once and
//   change nothing.
// - Adapters are known by their interface names; an adapter's instance GUID is derived from its
//   name (the same name always gives the same GUID), its device instance id is "NET\<name>".
// - Other component classes, answer files, on-behalf-of tokens and notify objects do not exist.

#include "platform/netcfg/MachineRegistry.h"
#include "platform/netcfg/WinTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct INetCfgComponent;

struct INetCfgBindingInterface : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE94-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT GetUpperComponent(INetCfgComponent** component) = 0;
    virtual HRESULT GetLowerComponent(INetCfgComponent** component) = 0;

protected:
    ~INetCfgBindingInterface() = default;
};

struct IEnumNetCfgBindingInterface : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE90-306E-11D1-AACF-00805FC1270E}");
    // Hands out up to `count` (only 1 is supported) items; S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG count, INetCfgBindingInterface** items, ULONG* fetched) = 0;

protected:
    ~IEnumNetCfgBindingInterface() = default;
};

struct INetCfgBindingPath : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE96-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT Enable(BOOL enable) = 0;
    // S_OK when enabled, S_FALSE when disabled.
    virtual HRESULT IsEnabled() = 0;
    virtual HRESULT EnumBindingInterfaces(IEnumNetCfgBindingInterface** items) = 0;

protected:
    ~INetCfgBindingPath() = default;
};

struct IEnumNetCfgBindingPath : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE91-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT Next(ULONG count, INetCfgBindingPath** items, ULONG* fetched) = 0;

protected:
    ~IEnumNetCfgBindingPath() = default;
};

inline constexpr DWORD EBP_ABOVE = 1;
inline constexpr DWORD EBP_BELOW = 2;

struct INetCfgComponentBindings : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE9E-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT EnumBindingPaths(DWORD flags, IEnumNetCfgBindingPath** paths) = 0;

protected:
    ~INetCfgComponentBindings() = default;
};

struct INetCfgComponent : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE99-306E-11D1-AACF-00805FC1270E}");
    // Texts are handed out in task memory (CoTaskMemFree).
    virtual HRESULT GetDisplayName(LPWSTR* text) = 0;
    virtual HRESULT SetDisplayName(LPCWSTR text) = 0;
    virtual HRESULT GetId(LPWSTR* text) = 0;
    virtual HRESULT GetInstanceGuid(GUID* guid) = 0;
    virtual HRESULT GetPnpDevNodeId(LPWSTR* text) = 0;
    virtual HRESULT GetClassGuid(GUID* guid) = 0;
    // Opens (creating it when missing) the component's parameter key; closed with RegCloseKey.
    virtual HRESULT OpenParamKey(HKEY* key) = 0;

protected:
    ~INetCfgComponent() = default;
};

struct IEnumNetCfgComponent : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE92-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT Next(ULONG count, INetCfgComponent** items, ULONG* fetched) = 0;

protected:
    ~IEnumNetCfgComponent() = default;
};

struct INetCfgClassSetup : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE9D-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT Install(LPCWSTR id, void* onBehalfOf, DWORD setupFlags, DWORD upgradeFromBuild,
                            LPCWSTR answerFile, LPCWSTR answerSections, INetCfgComponent** component) = 0;
    virtual HRESULT DeInstall(INetCfgComponent* component, void* onBehalfOf, LPWSTR* references) = 0;

protected:
    ~INetCfgClassSetup() = default;
};

struct INetCfgClass : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE97-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) = 0;
    virtual HRESULT EnumComponents(IEnumNetCfgComponent** items) = 0;

protected:
    ~INetCfgClass() = default;
};

struct INetCfgLock : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE9F-306E-11D1-AACF-00805FC1270E}");
    // Waits up to `timeoutMs` for the lock: S_OK when taken, S_FALSE when another holds it (its
    // description then comes back in task memory), NETCFG_E_NEED_REBOOT when a reboot is pending.
    virtual HRESULT AcquireWriteLock(DWORD timeoutMs, LPCWSTR clientDescription, LPWSTR* holder) = 0;
    virtual HRESULT ReleaseWriteLock() = 0;

protected:
    ~INetCfgLock() = default;
};

struct INetCfg : IUnknown {
    static constexpr IID kIid = MakeGuid("{C0E8AE93-306E-11D1-AACF-00805FC1270E}");
    virtual HRESULT Initialize(void* reserved) = 0;
    virtual HRESULT Uninitialize() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Cancel() = 0;
    virtual HRESULT EnumComponents(const GUID* classGuid, IEnumNetCfgComponent** items) = 0;
    virtual HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) = 0;
    virtual HRESULT QueryNetCfgClass(const GUID* classGuid, REFIID iid, void** object) = 0;

protected:
    ~INetCfg() = default;
};

inline constexpr IID IID_INetCfg = INetCfg::kIid;
inline constexpr IID IID_INetCfgLock = INetCfgLock::kIid;
inline constexpr IID IID_INetCfgClass = INetCfgClass::kIid;
inline constexpr IID IID_INetCfgClassSetup = INetCfgClassSetup::kIid;
inline constexpr IID IID_INetCfgComponentBindings = INetCfgComponentBindings::kIid;
inline constexpr CLSID CLSID_CNetCfg = MakeGuid("{5B035261-40F9-11D1-AAEC-00805FC1270E}");
inline constexpr DWORD CLSCTX_SERVER = 0x15;

// Creates the configuration object (CLSID_CNetCfg only); CO_E_NOTINITIALIZED when COM was not
// started on the thread.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

namespace Platform::NetCfg {

inline constexpr const char16_t* kMiniportId = u"morvik_nw-amp";
// The start of the alias of every 802.1Q link that Apply made.
inline constexpr const char* kLinkAliasMark = "morvik_nw-amp";
// Apply's answer when the host refused a link change (the stand-in's own code).
inline constexpr HRESULT kLinkRefused = MakeHresult(0x8004A0F0);

// Why the last Apply on this thread failed with kLinkRefused ("vA.42: Operation not supported"),
// empty after one that did not.
std::u16string LastApplyError();
inline constexpr const char16_t* kAccessPointProtocolId = u"morvik_nw-ap";

// The device instance id of the adapter on the interface `name`.
std::u16string AdapterInstanceId(const std::string& name);
// The instance GUID of the adapter on the interface `name`.
GUID AdapterGuid(const std::string& name);
// The registry path of a component's parameter key.
std::u16string ParamKeyPath(const GUID& component);

// Binds the access-point protocol over the adapter on `name`, committed at once, as the driver's
// installation does. S_OK, or the reason it could not.
HRESULT BindAccessPointProtocol(const std::string& name);

// An adapter a test gives instead of the host's links.
struct TestAdapter {
    std::string name;
    int linkIndex = 0;
};

// Hooks for tests (in-process only): the adapters (instead of netlink), and the outcome of class
// setup's Install and DeInstall (called before the change; a result other than S_OK and
// NETCFG_S_REBOOT refuses it, NETCFG_S_REBOOT makes the change and says so).
struct TestHooks {
    std::optional<std::vector<TestAdapter>> adapters;
    std::function<HRESULT()> install;
    std::function<HRESULT(const GUID& miniport)> deinstall;
    // The host's links as Apply sees and changes them (instead of netlink): the 802.1Q links over
    // the adapters, creating one (0 or an errno value) and deleting one by its index.
    struct VlanLink {
        std::string name;
        int index = 0;
        int parentIndex = 0;
        int vlanId = 0;
        std::string alias;
    };
    std::function<std::vector<VlanLink>()> listVlanLinks;
    std::function<int(int parentIndex, const std::string& name, int vlanId, const std::string& alias)> addVlanLink;
    std::function<int(int index)> deleteLink;
};
void SetTestHooks(TestHooks hooks);

}  // namespace Platform::NetCfg
