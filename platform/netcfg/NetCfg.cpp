/*
 * Provides a COM-style network configuration engine over the machine registry and the host's
 * links. CoCreateInstance makes a CNetCfg; a client that wants to change something takes the write
 * lock first, then calls Initialize, which loads adapters, bindings and miniports into a working
 * copy. Component, class and binding objects hold a reference to the engine and read or edit that
 * copy. Apply commits it, mirroring VLAN changes to host links first when apply mode is on, and
 * Cancel loads it again. Miniport parameters bypass the copy: clients write them straight to the
 * registry, and Apply compares them with the last committed VLANs.
 */
#include "platform/netcfg/NetCfg.h"

#include "platform/netcfg/NetLinks.h"
#include "platform/os/Paths.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace Platform::NetCfg {

namespace {

// Committed state lives below this key: miniports under the class GUID (ClassKey), binding
// switches under Bindings and the adapter GUID (BindingsKey).
constexpr const char16_t* kNetworkKey = u"System\\CurrentControlSet\\Control\\Network";
// Namespace of the name-based adapter GUIDs.
constexpr GUID kAdapterNamespace = MakeGuid("{6E1C5F0A-93B2-4C57-8D7E-2A4F1B9C0D33}");
// Must stay lower case: Load uses these as map keys next to names passed through Lower, and a
// capital letter would give one protocol two bindings.
const char16_t* const kIpProtocols[] = {u"ms_tcpip", u"ms_tcpip6"};

// Constructed on first use. A hook that is not set leaves the matching call to the real host.
TestHooks& Hooks()
{
    static TestHooks hooks;
    return hooks;
}

// Kept per thread: LastApplyError must be called on the thread that called Apply.
thread_local std::u16string t_lastApplyError;

// The tagged VLANs of each adapter: adapter GUID -> VLAN ID -> the miniport that carries it.
using VlanMap = std::map<GUID, std::map<int, GUID>>;

// Folds A to Z only; other letters must match exactly in SameText.
std::u16string Lower(std::u16string_view s)
{
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

bool SameText(std::u16string_view a, std::u16string_view b) { return Lower(a) == Lower(b); }

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Each character outside ASCII becomes one question mark, so the length stays the same.
std::string NarrowAscii(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::u16string ClassKey(const GUID& cls) { return std::u16string(kNetworkKey) + u"\\" + GuidText(cls); }
std::u16string BindingsKey(const GUID& adapter) { return std::u16string(kNetworkKey) + u"\\Bindings\\" + GuidText(adapter); }

// Derives a name-based GUID (version 5): SHA-1 over the namespace and the name, cut to 16 bytes.
// The same name gives the same GUID in every process, which lets stored bindings find their
// adapter again without a table of GUIDs.
GUID NameGuid(const GUID& space, const std::string& name)
{
    std::uint8_t bytes[16];
    // The namespace goes into the hash with its highest bytes first, independent of the host's
    // byte order; another order would change every derived GUID and orphan the stored bindings.
    bytes[0] = static_cast<std::uint8_t>(space.Data1 >> 24);
    bytes[1] = static_cast<std::uint8_t>(space.Data1 >> 16);
    bytes[2] = static_cast<std::uint8_t>(space.Data1 >> 8);
    bytes[3] = static_cast<std::uint8_t>(space.Data1);
    bytes[4] = static_cast<std::uint8_t>(space.Data2 >> 8);
    bytes[5] = static_cast<std::uint8_t>(space.Data2);
    bytes[6] = static_cast<std::uint8_t>(space.Data3 >> 8);
    bytes[7] = static_cast<std::uint8_t>(space.Data3);
    std::memcpy(bytes + 8, space.Data4, 8);
    std::string input(reinterpret_cast<const char*>(bytes), 16);
    input += name;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // The high half of this byte becomes the version, 5, and the low half stays: 0xAB turns into
    // 0x5B.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    // The top two bits become 10, the standard variant: 0xFF turns into 0xBF.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(digest[0]) << 24 | digest[1] << 16 | digest[2] << 8 | digest[3];
    g.Data2 = static_cast<std::uint16_t>(digest[4] << 8 | digest[5]);
    g.Data3 = static_cast<std::uint16_t>(digest[6] << 8 | digest[7]);
    std::memcpy(g.Data4, digest + 8, 8);
    return g;
}

GUID RandomGuid()
{
    std::uint8_t b[16];
    // If OpenSSL's generator fails, the system's random device fills all the bytes instead.
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    GUID g{};
    std::memcpy(&g.Data1, b, 4);
    std::memcpy(&g.Data2, b + 4, 2);
    std::memcpy(&g.Data3, b + 6, 2);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

// Returns a terminated copy that the caller frees with CoTaskMemFree, as COM clients expect of
// returned strings. Null means out of memory.
LPWSTR TaskText(std::u16string_view text)
{
    auto* p = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (p == nullptr) return nullptr;
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = 0;
    return p;
}

// Just the exact value "1" turns apply mode on; "true" or an unset variable leaves it off. The
// environment is read on each call. With the mode off, Apply writes the registry and leaves the
// host's links alone.
bool ApplyMode()
{
    const char* v = std::getenv("QUILLONVIEW_NETCFG_APPLY");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// The administration right is needed only in apply mode, where a commit touches real links;
// otherwise a writable folder is enough.
HRESULT ChangeRight()
{
    if (!FolderWritable()) return E_ACCESSDENIED;
    if (ApplyMode() && !HasNetAdmin()) return E_ACCESSDENIED;
    return S_OK;
}

std::optional<std::uint32_t> ReadDword(std::u16string_view path, const char16_t* name)
{
    HKEY key = nullptr;
    const std::u16string p(path);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::uint32_t v = 0;
    // With room for four bytes, a longer value fails with ERROR_MORE_DATA and counts as absent.
    DWORD size = 4, type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<std::uint8_t*>(&v), &size);
    RegCloseKey(key);
    // The size alone proves nothing: the text "A" with its terminator is four bytes as well, so
    // the type is checked too.
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return v;
}

// Goes through all values of the key to match the name without regard to case. A value of another
// type counts as absent, while an empty text is returned as empty and not as nullopt.
std::optional<std::u16string> ReadText(std::u16string_view path, const char16_t* name)
{
    for (const RegistryDumpValue& v : ReadKeyValues(path)) {
        if (!SameText(v.name, name) || v.type != REG_SZ) continue;
        std::u16string text;
        for (std::size_t i = 0; i + 1 < v.data.size(); i += 2)
            text.push_back(static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8));
        const std::size_t end = text.find(u'\0');
        if (end != std::u16string::npos) text.resize(end);
        return text;
    }
    return std::nullopt;
}

// Creates the key and its parents when missing, so callers need not prepare the path. Returns the
// Win32 code of the first step that failed.
LONG WriteValue(std::u16string_view path, const char16_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    const std::u16string p(path);
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, name, 0, type, static_cast<const std::uint8_t*>(data), size);
    RegCloseKey(key);
    return rc;
}

LONG WriteText(std::u16string_view path, const char16_t* name, std::u16string_view text)
{
    std::u16string t(text);
    // The size is in bytes and includes the terminator: "ab" is written as 6 bytes.
    return WriteValue(path, name, REG_SZ, t.c_str(), static_cast<DWORD>((t.size() + 1) * sizeof(char16_t)));
}

// ---- The machine's components --------------------------------------------------------------------

struct Component {
    GUID guid{};
    // Adapters and miniports keep this default; ProtocolComponent sets the transport class.
    GUID cls = GUID_DEVCLASS_NET;
    std::u16string id;
    std::u16string display;
    std::u16string pnp;
    // True for an adapter found on the host. Such a component cannot be removed, and Apply writes
    // no class entry for it.
    bool physical = false;
    // Stays 0 for miniports and protocols; MirrorLinks passes over an adapter whose index is 0.
    int linkIndex = 0;
    std::string linkName;
};

// One protocol over one adapter. Adapter and upper ID together identify it, as the binding objects
// look it up by that pair.
struct Binding {
    GUID adapter{};
    std::u16string upper;
    bool enabled = true;
};

class CNetCfg;

// Base for objects with a single interface. The count starts at 1, a reference that belongs to
// whoever calls new, so a fresh object is handed out without AddRef.
template <class I>
class ComObject : public I {
public:
    virtual ~ComObject() = default;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        // The new count is kept in a local because m_ref is gone once the object has deleted
        // itself.
        const ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == I::kIid) {
            AddRef();
            *object = static_cast<I*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> m_ref{1};
};

// Takes over one reference for each item of the vector. Next passes it on to the client, and the
// destructor releases those that were never fetched.
template <class Item, class Enum>
class ListEnum : public ComObject<Enum> {
public:
    explicit ListEnum(std::vector<Item*> items) : m_items(std::move(items)) {}
    ~ListEnum() override
    {
        for (std::size_t i = m_next; i < m_items.size(); ++i) m_items[i]->Release();
    }
    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override
    {
        // Items are handed out one at a time; a larger count is refused and not partly filled.
        if (items == nullptr || count != 1) return E_INVALIDARG;
        if (fetched != nullptr) *fetched = 0;
        *items = nullptr;
        // S_FALSE marks the end and is a success code, so a client loop must test for S_OK and not
        // use SUCCEEDED.
        if (m_next >= m_items.size()) return S_FALSE;
        *items = m_items[m_next++];  // the reference moves to the caller
        if (fetched != nullptr) *fetched = 1;
        return S_OK;
    }

private:
    std::vector<Item*> m_items;
    std::size_t m_next = 0;
};

// The engine and its working copy. Component and binding objects store GUIDs and names, not
// pointers into the vectors, because Load, Install and DeInstall move or drop the elements.
class CNetCfg final : public INetCfg, public INetCfgLock {
public:
    CNetCfg() = default;
    // A client that forgets ReleaseWriteLock still gives the lock up with its last reference.
    ~CNetCfg() { ReleaseLockFile(); }

    // IUnknown
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        const ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        // IUnknown is always answered through the INetCfg side: COM compares these pointers to
        // tell whether two interfaces belong to one object.
        if (iid == IID_IUnknown || iid == IID_INetCfg) {
            *object = static_cast<INetCfg*>(this);
        } else if (iid == IID_INetCfgLock) {
            *object = static_cast<INetCfgLock*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // INetCfg
    HRESULT Initialize(void*) override;
    // Drops uncommitted edits but keeps the write lock, which has its own release.
    HRESULT Uninitialize() override
    {
        if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
        m_initialized = false;
        m_components.clear();
        m_bindings.clear();
        return S_OK;
    }
    HRESULT Apply() override;
    HRESULT Cancel() override
    {
        if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
        // Undoing an edit means reading everything again, so components that were installed but
        // not committed disappear from the copy.
        return Load();
    }
    HRESULT EnumComponents(const GUID* cls, IEnumNetCfgComponent** items) override;
    HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) override;
    HRESULT QueryNetCfgClass(const GUID* cls, REFIID iid, void** object) override;

    // INetCfgLock
    HRESULT AcquireWriteLock(DWORD timeoutMs, LPCWSTR client, LPWSTR* holder) override;
    HRESULT ReleaseWriteLock() override
    {
        if (!m_locked) return S_FALSE;
        ReleaseLockFile();
        return S_OK;
    }

    // For the component objects.
    Component* Find(const GUID& guid)
    {
        // The pointer is valid until the component list next changes; callers look it up again on
        // each call instead of keeping it.
        for (Component& c : m_components)
            if (c.guid == guid) return &c;
        return nullptr;
    }
    // Returns pointers into m_bindings, good only until the next Load or Uninitialize.
    std::vector<Binding*> BindingsOf(const GUID& adapter)
    {
        std::vector<Binding*> out;
        for (Binding& b : m_bindings)
            if (b.adapter == adapter) out.push_back(&b);
        return out;
    }
    // The gate for edits: first initialized, then locked, then the right to change. Editing
    // methods call it before they touch the working copy.
    HRESULT CheckChange() const
    {
        if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
        if (!m_locked) return NETCFG_E_NO_WRITE_LOCK;
        return ChangeRight();
    }
    // Something of the working copy changed since the last commit.
    void MarkChanged() { m_changed = true; }
    HRESULT InstallMiniport(INetCfgComponent** component);
    HRESULT RemoveComponent(const GUID& guid);
    INetCfgComponent* NewComponentObject(const Component& c);

private:
    HRESULT Load();
    void ReleaseLockFile()
    {
        if (m_lockFd >= 0) {
            // The holder's name is removed while the lock is still held. After the close another
            // process could already have written its own name, and this would delete that one.
            if (m_holderWritten) ::unlink((Folder() / "NetCfg.holder").c_str());
            ::close(m_lockFd);
        }
        m_lockFd = -1;
        m_locked = false;
        m_holderWritten = false;
    }
    VlanMap CurrentVlans() const;
    HRESULT MirrorLinks(const VlanMap& before, const VlanMap& after);

    std::atomic<ULONG> m_ref{1};
    bool m_initialized = false;
    // Can be true while m_lockFd is -1: AcquireWriteLock also grants the lock where no lock file
    // can be opened.
    bool m_locked = false;
    // Set once this engine has opened the holder file for writing, so that it does not delete one
    // left by someone else.
    bool m_holderWritten = false;
    int m_lockFd = -1;
    std::vector<Component> m_components;
    std::vector<Binding> m_bindings;
    // The miniports as the registry has them. Apply deletes the keys of those missing from the
    // working copy, and RemoveComponent uses the set to tell a new miniport from a committed one.
    std::set<GUID> m_committedMiniports;
    VlanMap m_committedVlans;  // as the last commit (or the load) left them
    bool m_changed = false;
};

// A component as its clients see it; it answers from the engine's working copy.
class CComponent final : public INetCfgComponent, public INetCfgComponentBindings {
public:
    // The reference keeps the engine alive as long as any component object exists. The snapshot
    // serves the fixed properties and still answers after the component was removed.
    CComponent(CNetCfg* engine, const Component& c) : m_engine(engine), m_snapshot(c) { static_cast<INetCfg*>(m_engine)->AddRef(); }
    ~CComponent() { static_cast<INetCfg*>(m_engine)->Release(); }

    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        const ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    // Protocol components do not offer the bindings interface; their class is not
    // GUID_DEVCLASS_NET.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == INetCfgComponent::kIid) {
            *object = static_cast<INetCfgComponent*>(this);
        } else if (iid == IID_INetCfgComponentBindings && m_snapshot.cls == GUID_DEVCLASS_NET) {
            *object = static_cast<INetCfgComponentBindings*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT GetDisplayName(LPWSTR* text) override
    {
        if (text == nullptr) return E_POINTER;
        // The display name is the property that can change, so it is read from the working copy,
        // and a rename through another object shows here. After removal the snapshot's name is
        // used.
        const Component* c = Current();
        *text = TaskText(c ? c->display : m_snapshot.display);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetDisplayName(LPCWSTR text) override
    {
        if (text == nullptr) return E_POINTER;
        Component* c = m_engine->Find(m_snapshot.guid);
        if (c == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        // The checks come before the edit, so a refused rename leaves the working copy as it was.
        // The new name reaches the registry with Apply.
        if (const HRESULT hr = m_engine->CheckChange(); FAILED(hr)) return hr;
        c->display = text;
        m_engine->MarkChanged();
        return S_OK;
    }
    HRESULT GetId(LPWSTR* text) override
    {
        if (text == nullptr) return E_POINTER;
        *text = TaskText(m_snapshot.id);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetInstanceGuid(GUID* guid) override
    {
        if (guid == nullptr) return E_POINTER;
        *guid = m_snapshot.guid;
        return S_OK;
    }
    HRESULT GetPnpDevNodeId(LPWSTR* text) override
    {
        if (text == nullptr) return E_POINTER;
        *text = TaskText(m_snapshot.pnp);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetClassGuid(GUID* guid) override
    {
        if (guid == nullptr) return E_POINTER;
        *guid = m_snapshot.cls;
        return S_OK;
    }
    // Creates the key at once if needed, without asking for the write lock. Values written to it
    // go straight to the registry and do not set m_changed, which is why Apply also compares the
    // VLANs. The client closes the key with RegCloseKey.
    HRESULT OpenParamKey(HKEY* key) override
    {
        if (key == nullptr) return E_POINTER;
        *key = nullptr;
        const std::u16string path = ParamKeyPath(m_snapshot.guid);
        return HRESULT_FROM_WIN32(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr));
    }

    HRESULT EnumBindingPaths(DWORD flags, IEnumNetCfgBindingPath** paths) override;

    const Component& Snapshot() const { return m_snapshot; }

private:
    const Component* Current() const { return m_engine->Find(m_snapshot.guid); }

    std::atomic<ULONG> m_ref{1};
    CNetCfg* m_engine;
    Component m_snapshot;
};

// The new object's first reference belongs to the caller.
INetCfgComponent* CNetCfg::NewComponentObject(const Component& c)
{
    return static_cast<INetCfgComponent*>(new CComponent(this, c));
}

// Protocols are not in m_components; they are built on demand from their ID. The GUID is derived
// from that ID, so it is the same each time, and the "protocol:" prefix keeps it apart from an
// adapter of the same name.
Component ProtocolComponent(std::u16string_view id)
{
    Component c;
    c.cls = GUID_DEVCLASS_NETTRANS;
    c.id = id;
    c.display = id;
    std::string narrow(id.begin(), id.end());
    c.guid = NameGuid(kAdapterNamespace, "protocol:" + narrow);
    return c;
}

// Holds copies of both ends, so it still answers after the lower component has been removed. Each
// request returns a new component object.
class CBindingInterface final : public ComObject<INetCfgBindingInterface> {
public:
    CBindingInterface(CNetCfg* engine, Component upper, Component lower)
        : m_engine(engine), m_upper(std::move(upper)), m_lower(std::move(lower))
    {
        static_cast<INetCfg*>(m_engine)->AddRef();
    }
    ~CBindingInterface() override { static_cast<INetCfg*>(m_engine)->Release(); }
    HRESULT GetUpperComponent(INetCfgComponent** component) override
    {
        if (component == nullptr) return E_POINTER;
        *component = m_engine->NewComponentObject(m_upper);
        return S_OK;
    }
    HRESULT GetLowerComponent(INetCfgComponent** component) override
    {
        if (component == nullptr) return E_POINTER;
        *component = m_engine->NewComponentObject(m_lower);
        return S_OK;
    }

private:
    CNetCfg* m_engine;
    Component m_upper;
    Component m_lower;
};

class CBindingPath final : public ComObject<INetCfgBindingPath> {
public:
    CBindingPath(CNetCfg* engine, GUID adapter, std::u16string upper)
        : m_engine(engine), m_adapter(adapter), m_upper(std::move(upper))
    {
        static_cast<INetCfg*>(m_engine)->AddRef();
    }
    ~CBindingPath() override { static_cast<INetCfg*>(m_engine)->Release(); }
    HRESULT Enable(BOOL enable) override
    {
        Binding* b = Current();
        if (b == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        if (const HRESULT hr = m_engine->CheckChange(); FAILED(hr)) return hr;
        // Setting the state a binding already has does not count as a change, so the next Apply
        // can still find nothing to commit.
        if (b->enabled != (enable != FALSE)) m_engine->MarkChanged();
        b->enabled = enable != FALSE;
        return S_OK;
    }
    HRESULT IsEnabled() override
    {
        Binding* b = Current();
        if (b == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        // Both answers are success codes; a client must compare with S_OK to learn whether the
        // binding is on.
        return b->enabled ? S_OK : S_FALSE;
    }
    HRESULT EnumBindingInterfaces(IEnumNetCfgBindingInterface** items) override
    {
        if (items == nullptr) return E_POINTER;
        const Component* lower = m_engine->Find(m_adapter);
        if (lower == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        // A path here has exactly one step, the protocol directly over the adapter. The list owns
        // the new object's reference until Next hands it out.
        std::vector<INetCfgBindingInterface*> list{new CBindingInterface(m_engine, ProtocolComponent(m_upper), *lower)};
        *items = new ListEnum<INetCfgBindingInterface, IEnumNetCfgBindingInterface>(std::move(list));
        return S_OK;
    }

private:
    Binding* Current()
    {
        // Searched again each time, since a Load rebuilds the bindings. Null means that this pair
        // is gone.
        for (Binding* b : m_engine->BindingsOf(m_adapter))
            if (SameText(b->upper, m_upper)) return b;
        return nullptr;
    }

    CNetCfg* m_engine;
    GUID m_adapter;
    std::u16string m_upper;
};

HRESULT CComponent::EnumBindingPaths(DWORD flags, IEnumNetCfgBindingPath** paths)
{
    if (paths == nullptr) return E_POINTER;
    std::vector<INetCfgBindingPath*> list;
    // Other flags give an empty enumeration and not an error. A miniport also gets an empty one,
    // because bindings are made for adapters only.
    if (flags == EBP_ABOVE)
        for (Binding* b : m_engine->BindingsOf(m_snapshot.guid))
            list.push_back(new CBindingPath(m_engine, b->adapter, b->upper));
    *paths = new ListEnum<INetCfgBindingPath, IEnumNetCfgBindingPath>(std::move(list));
    return S_OK;
}

// A thin view of the engine for the network adapter class: each request ends in the engine, and
// the reference taken here keeps it alive.
class CNetClass final : public INetCfgClass, public INetCfgClassSetup {
public:
    explicit CNetClass(CNetCfg* engine) : m_engine(engine) { static_cast<INetCfg*>(m_engine)->AddRef(); }
    ~CNetClass() { static_cast<INetCfg*>(m_engine)->Release(); }

    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        const ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_INetCfgClass) {
            *object = static_cast<INetCfgClass*>(this);
        } else if (iid == IID_INetCfgClassSetup) {
            *object = static_cast<INetCfgClassSetup*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) override
    {
        return m_engine->FindComponent(id, component);
    }
    HRESULT EnumComponents(IEnumNetCfgComponent** items) override
    {
        return m_engine->EnumComponents(&GUID_DEVCLASS_NET, items);
    }
    HRESULT Install(LPCWSTR id, void*, DWORD, DWORD, LPCWSTR, LPCWSTR, INetCfgComponent** component) override
    {
        if (component != nullptr) *component = nullptr;
        if (id == nullptr) return E_POINTER;
        // The miniport is the one component that can be installed; any other ID is reported as not
        // found.
        if (!SameText(id, kMiniportId)) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return m_engine->InstallMiniport(component);
    }
    HRESULT DeInstall(INetCfgComponent* component, void*, LPWSTR* references) override
    {
        if (references != nullptr) *references = nullptr;
        if (component == nullptr) return E_POINTER;
        GUID guid{};
        // Only the GUID is taken from the passed object; the engine then looks for it in its own
        // working copy.
        component->GetInstanceGuid(&guid);
        return m_engine->RemoveComponent(guid);
    }

private:
    std::atomic<ULONG> m_ref{1};
    CNetCfg* m_engine;
};

// ---- The engine ------------------------------------------------------------------------------------

HRESULT CNetCfg::Load()
{
    // Rebuilds the working copy from three sources: adapters from the host or the hook, bindings
    // from defaults overlaid with stored switches, and miniports from the class key. Everything
    // old is dropped first, so no uncommitted edit survives.
    m_components.clear();
    m_bindings.clear();
    m_committedMiniports.clear();
    std::vector<TestAdapter> adapters;
    if (Hooks().adapters) {
        adapters = *Hooks().adapters;
    } else {
        std::vector<HostLink> links;
        int error = 0;
        if (!ListHostLinks(links, error)) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        // VLAN links are left out: they are what MirrorLinks creates, and listing them would turn
        // each one into a further adapter.
        for (const HostLink& l : links)
            if (l.kind != "vlan") adapters.push_back({l.name, l.index});
    }
    for (const TestAdapter& a : adapters) {
        Component c;
        // The GUID hangs on the interface name alone, so a renamed interface appears as a new
        // adapter without its stored bindings.
        c.guid = AdapterGuid(a.name);
        c.id = u"morvik_sim_ethernet";
        c.display = Widen(a.name);
        c.pnp = AdapterInstanceId(a.name);
        c.physical = true;
        c.linkIndex = a.linkIndex;
        c.linkName = a.name;
        m_components.push_back(c);
        // The host's IP protocols sit over every adapter; the access-point protocol only where
        // it was bound.
        std::map<std::u16string, bool> bound;
        // Both IP protocols start enabled and the stored values go over that: a stored 0 for
        // ms_tcpip turns it off, and a name not in the list adds a further binding.
        for (const char16_t* p : kIpProtocols) bound[p] = true;
        for (const RegistryDumpValue& v : ReadKeyValues(BindingsKey(c.guid)))
            if (v.type == REG_DWORD && v.data.size() == 4) bound[Lower(v.name)] = v.data[0] != 0;
        for (const auto& [upper, enabled] : bound) m_bindings.push_back({c.guid, upper, enabled});
    }
    const std::u16string classKey = ClassKey(GUID_DEVCLASS_NET);
    for (const std::u16string& name : ReadSubKeys(classKey)) {
        Component c;
        // A subkey whose name is not a GUID is no miniport and is ignored.
        if (FAILED(CLSIDFromString(name.c_str(), &c.guid))) continue;
        const std::u16string key = classKey + u"\\" + name;
        c.id = ReadText(key, u"ComponentId").value_or(u"");
        c.display = ReadText(key, u"DisplayName").value_or(u"");
        c.pnp = u"ROOT\\NET\\" + name;
        m_components.push_back(c);
        m_committedMiniports.insert(c.guid);
    }
    // Must follow the miniport loop, since CurrentVlans walks m_components; earlier it would find
    // no VLAN at all.
    m_committedVlans = CurrentVlans();
    m_changed = false;
    return S_OK;
}

// Reads the parameter keys as they are now, not as last committed, but only for miniports in the
// working copy. A removed miniport's VLAN is thus gone although its key still exists. If two
// miniports name the same adapter and ID, emplace keeps the first.
VlanMap CNetCfg::CurrentVlans() const
{
    VlanMap vlans;
    for (const Component& m : m_components) {
        if (m.physical || !SameText(m.id, kMiniportId)) continue;
        const std::u16string param = ParamKeyPath(m.guid);
        GUID adapter{};
        const std::u16string adapterText = ReadText(param, u"GUID ADAPTER").value_or(u"");
        if (FAILED(CLSIDFromString(adapterText.c_str(), &adapter))) continue;
        const std::optional<std::uint32_t> id = ReadDword(param, u"VLAN ID");
        // VLAN 0 is the untagged one: no link of its own.
        if (id && *id >= 1 && *id <= 4095) vlans[adapter].emplace(static_cast<int>(*id), m.guid);
    }
    return vlans;
}

HRESULT CNetCfg::Initialize(void* reserved)
{
    if (reserved != nullptr) return E_INVALIDARG;
    if (m_initialized) return NETCFG_E_ALREADY_INITIALIZED;
    const HRESULT hr = Load();
    // Set only after a successful load, so that a failed Initialize can be tried again.
    if (SUCCEEDED(hr)) m_initialized = true;
    return hr;
}

HRESULT CNetCfg::AcquireWriteLock(DWORD timeoutMs, LPCWSTR client, LPWSTR* holder)
{
    if (holder != nullptr) *holder = nullptr;
    // The lock has to come before Initialize: a copy loaded without it could be out of date by the
    // time it is edited.
    if (m_initialized) return NETCFG_E_ALREADY_INITIALIZED;
    // The lock is not counted: however often it was acquired, one ReleaseWriteLock gives it up.
    if (m_locked) return S_OK;
    const std::filesystem::path folder = Folder();
    std::error_code ec;
    if (std::filesystem::exists(folder / "RebootPending", ec)) return NETCFG_E_NEED_REBOOT;
    EnsureFolder(folder);
    const std::filesystem::path lockFile = folder / "NetCfg.lock";
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Another user's lock file may be readable only, which is still enough for flock.
    if (fd < 0) fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No lock file can exist in this folder, so no one else can hold the lock either; nothing
        // can be changed here anyway (every change answers E_ACCESSDENIED).
        m_locked = true;
        return S_OK;
    }
    // The steady clock keeps the wait correct when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return E_FAIL;
        }
        // Checked after an attempt, so a timeout of 0 still tries once. With 50 ms the attempts
        // fall at about 0, 20, 40 and 60 ms, and the fourth failure gives up.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            // Tells the client who has the lock. The text is empty if the holder file cannot be
            // read, and the client frees it.
            if (holder != nullptr) {
                std::ifstream in(folder / "NetCfg.holder", std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                *holder = TaskText(Widen(text));
            }
            return S_FALSE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_lockFd = fd;
    m_locked = true;
    // Written only once the lock is held, replacing a name that a crashed holder left behind. It
    // merely informs others, so failing to write it does not undo the lock.
    std::ofstream out(folder / "NetCfg.holder", std::ios::binary | std::ios::trunc);
    if (out) {
        // A null client leaves the file empty; characters outside ASCII are written as question
        // marks.
        for (const char16_t* p = client; p != nullptr && *p != 0; ++p) out.put(*p < 0x80 ? static_cast<char>(*p) : '?');
        m_holderWritten = true;
    }
    return S_OK;
}

HRESULT CNetCfg::EnumComponents(const GUID* cls, IEnumNetCfgComponent** items)
{
    if (items == nullptr) return E_POINTER;
    *items = nullptr;
    if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
    std::vector<INetCfgComponent*> list;
    // Another class, or none, gives an empty enumeration with S_OK.
    if (cls != nullptr && *cls == GUID_DEVCLASS_NET)
        for (const Component& c : m_components) list.push_back(NewComponentObject(c));
    *items = new ListEnum<INetCfgComponent, IEnumNetCfgComponent>(std::move(list));
    return S_OK;
}

HRESULT CNetCfg::FindComponent(LPCWSTR id, INetCfgComponent** component)
{
    if (id == nullptr || component == nullptr) return E_POINTER;
    *component = nullptr;
    if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
    // Returns the first match. Adapters share one ID, so a particular one has to be found by
    // enumeration and GUID.
    for (const Component& c : m_components)
        if (SameText(c.id, id)) {
            *component = NewComponentObject(c);
            return S_OK;
        }
    // Not found is a success code with a null component; clients must test for S_OK.
    return S_FALSE;
}

HRESULT CNetCfg::QueryNetCfgClass(const GUID* cls, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
    if (cls == nullptr || *cls != GUID_DEVCLASS_NET) return E_INVALIDARG;
    auto* c = new CNetClass(this);
    const HRESULT hr = c->QueryInterface(iid, object);
    // Gives up the creation reference. If the interface was granted, the client's reference
    // remains; if not, the object is destroyed here.
    static_cast<INetCfgClass*>(c)->Release();
    return hr;
}

HRESULT CNetCfg::InstallMiniport(INetCfgComponent** component)
{
    if (const HRESULT hr = CheckChange(); FAILED(hr)) return hr;
    HRESULT outcome = S_OK;
    // The hook can refuse the installation. NETCFG_S_REBOOT is a success: the miniport is still
    // added, and the code is passed on at the end.
    if (Hooks().install) {
        outcome = Hooks().install();
        if (outcome != S_OK && outcome != NETCFG_S_REBOOT) return outcome;
    }
    Component c;
    // Random and not derived from the name: all miniports share ID and display name, and each
    // needs a parameter key of its own.
    c.guid = RandomGuid();
    c.id = kMiniportId;
    c.display = u"Morvik VLAN Miniport";
    c.pnp = u"ROOT\\NET\\" + GuidText(c.guid);
    // Enters the working copy only; the class key is written by Apply.
    m_components.push_back(c);
    m_changed = true;
    if (component != nullptr) *component = NewComponentObject(c);
    return outcome;
}

// Takes the component out of the working copy. A committed miniport keeps its registry keys until
// Apply, so Cancel can bring it back with its parameters.
HRESULT CNetCfg::RemoveComponent(const GUID& guid)
{
    if (const HRESULT hr = CheckChange(); FAILED(hr)) return hr;
    const auto it = std::find_if(m_components.begin(), m_components.end(), [&](const Component& c) { return c.guid == guid; });
    if (it == m_components.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (it->physical) return E_INVALIDARG;  // adapters come and go with their interfaces
    HRESULT outcome = S_OK;
    // Asked before the erase, so a refusal leaves the component in place.
    if (Hooks().deinstall) {
        outcome = Hooks().deinstall(guid);
        if (outcome != S_OK && outcome != NETCFG_S_REBOOT) return outcome;
    }
    m_components.erase(it);
    m_changed = true;
    // A miniport that was never committed leaves no parameters behind.
    if (!m_committedMiniports.count(guid)) DeleteKeyTree(ParamKeyPath(guid));
    return outcome;
}

// Commits in a fixed order: host links first, because they can be refused, then the registry, then
// the committed baselines. A refused link thus returns before the registry or a baseline has
// changed.
HRESULT CNetCfg::Apply()
{
    if (!m_initialized) return NETCFG_E_NOT_INITIALIZED;
    if (!m_locked) return NETCFG_E_NO_WRITE_LOCK;
    if (!FolderWritable()) return E_ACCESSDENIED;
    t_lastApplyError.clear();
    // Read once and used for the comparison, the mirroring and the new baseline, so that a
    // parameter written meanwhile cannot slip in between them and be taken as committed.
    const VlanMap vlans = CurrentVlans();
    // Nothing to commit: nothing is written, no link is looked at.
    if (!m_changed && vlans == m_committedVlans) return S_OK;
    if (ApplyMode())
        if (const HRESULT hr = MirrorLinks(m_committedVlans, vlans); FAILED(hr)) return hr;
    const std::u16string classKey = ClassKey(GUID_DEVCLASS_NET);
    std::set<GUID> present;
    for (const Component& c : m_components) {
        if (c.physical) continue;
        present.insert(c.guid);
        const std::u16string key = classKey + u"\\" + GuidText(c.guid);
        WriteText(key, u"ComponentId", c.id);
        WriteText(key, u"DisplayName", c.display);
    }
    // Miniports that were in the registry but are no longer in the working copy lose both their
    // class entry and their parameters.
    for (const GUID& g : m_committedMiniports)
        if (!present.count(g)) {
            DeleteKeyTree(classKey + u"\\" + GuidText(g));
            DeleteKeyTree(ParamKeyPath(g));
        }
    m_committedMiniports = present;
    // Disabled bindings are written too, as 0: a missing value would make an IP protocol enabled
    // again at the next Load.
    for (const Binding& b : m_bindings) {
        const DWORD v = b.enabled ? 1 : 0;
        WriteValue(BindingsKey(b.adapter), b.upper.c_str(), REG_DWORD, &v, 4);
    }
    m_committedVlans = vlans;
    m_changed = false;
    return S_OK;
}

namespace {

// `error` is 0 on success, otherwise the code of the failed listing, in which case the list is
// empty.
std::vector<TestHooks::VlanLink> ListVlanLinks(int& error)
{
    error = 0;
    if (Hooks().listVlanLinks) return Hooks().listVlanLinks();
    std::vector<HostLink> links;
    std::vector<TestHooks::VlanLink> out;
    if (!ListHostLinks(links, error)) return out;
    for (const HostLink& l : links)
        if (l.kind == "vlan") out.push_back({l.name, l.index, l.parentIndex, l.vlanId, l.alias});
    return out;
}

int CreateVlanLink(int parent, const std::string& name, int id, const std::string& alias)
{
    return Hooks().addVlanLink ? Hooks().addVlanLink(parent, name, id, alias) : AddVlanLink(parent, name, id, alias);
}

int RemoveLink(int index) { return Hooks().deleteLink ? Hooks().deleteLink(index) : DeleteLink(index); }

// A link counts as this engine's own if its alias is the mark alone or the mark followed by a
// space. An alias that merely begins with the same letters does not match, so links made by others
// are not removed.
bool MadeHere(const TestHooks::VlanLink& l)
{
    const std::string mark = kLinkAliasMark;
    return l.alias.compare(0, mark.size(), mark) == 0 && (l.alias.size() == mark.size() || l.alias[mark.size()] == ' ');
}

std::u16string ErrnoText(const std::string& name, int error) { return Widen(name + ": " + std::strerror(error)); }

}  // namespace

// Brings the host's VLAN links from `before` to `after`. It first plans the links to create and to
// remove from one listing, then carries the plan out, and on a refusal it tries to take back the
// steps already done. The caller sees kLinkRefused, and the reason is in t_lastApplyError.
HRESULT CNetCfg::MirrorLinks(const VlanMap& before, const VlanMap& after)
{
    if (!HasNetAdmin()) return E_ACCESSDENIED;
    int error = 0;
    const std::vector<TestHooks::VlanLink> links = ListVlanLinks(error);
    if (error != 0) {
        t_lastApplyError = ErrnoText("the host's links", error);
        return kLinkRefused;
    }
    struct Made {
        int parent;
        std::string name;
        int id;
        std::string alias;
    };
    std::vector<Made> made;
    std::vector<TestHooks::VlanLink> removals;
    // A lasting empty map, so that the references below can bind to it for an adapter without
    // VLANs.
    static const std::map<int, GUID> kNone;
    for (const Component& adapter : m_components) {
        if (!adapter.physical || adapter.linkIndex == 0) continue;
        const auto was = before.find(adapter.guid);
        const auto now = after.find(adapter.guid);
        const std::map<int, GUID>& old = was != before.end() ? was->second : kNone;
        const std::map<int, GUID>& wanted = now != after.end() ? now->second : kNone;
        for (const auto& [id, miniport] : wanted) {
            // Only differences are acted on: with 10 and 20 before and 20 and 30 after, 30 is
            // created, 10 is removed and 20 is not touched.
            if (old.count(id)) continue;
            // A plain copy, because a structured binding cannot be captured by a lambda before
            // C++20.
            const int vlanId = id;
            const bool present = std::any_of(links.begin(), links.end(), [&](const TestHooks::VlanLink& l) {
                return l.parentIndex == adapter.linkIndex && l.vlanId == vlanId && MadeHere(l);
            });
            // The wanted link is already there, perhaps from an earlier run; creating it again
            // would fail.
            if (present) continue;
            const std::string suffix = "." + std::to_string(id);
            // Linux interface names hold at most 15 characters, so the adapter's part is cut and
            // the ID kept whole: "verylonginterf0" with ID 100 becomes "verylongint.100". The
            // alias carries the miniport's GUID, by which a rollback recognises the link.
            made.push_back({adapter.linkIndex, adapter.linkName.substr(0, 15 - suffix.size()) + suffix, id,
                            std::string(kLinkAliasMark) + " " + NarrowAscii(GuidText(miniport))});
        }
        for (const auto& [id, miniport] : old) {
            if (wanted.count(id)) continue;
            // Matches parent, ID and mark, so a link with the same ID that somebody else made
            // stays.
            for (const TestHooks::VlanLink& l : links)
                if (l.parentIndex == adapter.linkIndex && l.vlanId == id && MadeHere(l)) removals.push_back(l);
        }
    }
    // New links first; a refusal deletes those this commit made and touches nothing else.
    for (std::size_t i = 0; i < made.size(); ++i) {
        const int rc = CreateVlanLink(made[i].parent, made[i].name, made[i].id, made[i].alias);
        if (rc == 0) continue;
        // Recorded before the rollback, whose own results are not reported.
        t_lastApplyError = ErrnoText(made[i].name, rc);
        int listError = 0;
        // Creating a link does not return its index, so the links are listed again and matched by
        // name and alias. Only entries before i were created.
        for (const TestHooks::VlanLink& l : ListVlanLinks(listError))
            for (std::size_t j = 0; j < i; ++j)
                if (l.name == made[j].name && l.alias == made[j].alias) RemoveLink(l.index);
        return kLinkRefused;
    }
    for (std::size_t i = 0; i < removals.size(); ++i) {
        // Runs after all creations have succeeded, so a refused creation never costs an existing
        // link.
        const int rc = RemoveLink(removals[i].index);
        if (rc == 0) continue;
        t_lastApplyError = ErrnoText(removals[i].name, rc);
        int listError = 0;
        // Takes back all new links first; the loop after it then recreates the ones already
        // removed, from their saved parent, name, ID and alias.
        for (const TestHooks::VlanLink& l : ListVlanLinks(listError))
            for (const Made& m : made)
                if (l.name == m.name && l.alias == m.alias) RemoveLink(l.index);
        for (std::size_t j = 0; j < i; ++j)
            CreateVlanLink(removals[j].parentIndex, removals[j].name, removals[j].vlanId, removals[j].alias);
        return kLinkRefused;
    }
    return S_OK;
}

}  // namespace

std::u16string AdapterInstanceId(const std::string& name) { return u"NET\\" + Widen(name); }

// The prefix separates adapters from protocols in the shared namespace. BindAccessPointProtocol
// and Load must both use this function, or a stored binding would not be found.
GUID AdapterGuid(const std::string& name) { return NameGuid(kAdapterNamespace, "adapter:" + name); }

// Lies under Class, apart from the entry that ClassKey leads to, so removing a miniport has to
// delete two trees.
std::u16string ParamKeyPath(const GUID& component)
{
    return u"System\\CurrentControlSet\\Control\\Class\\" + GuidText(GUID_DEVCLASS_NET) + u"\\" + GuidText(component);
}

// Writes the switch directly, without an engine or the write lock. An engine that is already
// initialized learns of it at its next Load.
HRESULT BindAccessPointProtocol(const std::string& name)
{
    if (!FolderWritable()) return E_ACCESSDENIED;
    const DWORD one = 1;
    const LONG rc = WriteValue(BindingsKey(AdapterGuid(name)), kAccessPointProtocolId, REG_DWORD, &one, 4);
    // ERROR_SUCCESS maps to S_OK, so no separate success case is needed.
    return HRESULT_FROM_WIN32(rc);
}

// Replaces the whole set; passing a default TestHooks leads back to the real host.
void SetTestHooks(TestHooks hooks) { Hooks() = std::move(hooks); }

std::u16string LastApplyError() { return t_lastApplyError; }

}  // namespace Platform::NetCfg

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // As in COM, the library must have been initialized before an object can be created.
    if (CoInitializeCountForTesting() == 0) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (clsid != CLSID_CNetCfg) return REGDB_E_CLASSNOTREG;
    auto* engine = new Platform::NetCfg::CNetCfg();
    const HRESULT hr = engine->QueryInterface(iid, object);
    // Drops the creation reference: a granted interface keeps the engine alive, and an unknown one
    // lets it be destroyed here.
    static_cast<INetCfg*>(engine)->Release();
    return hr;
}
