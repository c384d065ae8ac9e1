#pragma once
// The component-object basics the decoding filters are written against: GUIDs, HRESULTs,
// interfaces with reference counting and QueryInterface, aggregation through an owning unknown,
// the live-object count a library asks before it unloads, and a smart pointer.
//
// What it cannot do: there is no registry, no apartment model, no marshalling and no
// CoCreateInstance; an object is reached only through a library's class-object export (see
// FilterLibrary.h). Every module that links this code keeps its own live-object count.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

// ---- Result codes ------------------------------------------------------------------------------

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using REFERENCE_TIME = std::int64_t;  // 100 ns units
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;

constexpr HRESULT MakeHresult(std::uint32_t value) { return static_cast<HRESULT>(value); }

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
// A library file that cannot be found or loaded (ERROR_MOD_NOT_FOUND as an HRESULT).
inline constexpr HRESULT HRESULT_MOD_NOT_FOUND = MakeHresult(0x8007007E);
// A library that lacks the requested export (ERROR_PROC_NOT_FOUND as an HRESULT).
inline constexpr HRESULT HRESULT_PROC_NOT_FOUND = MakeHresult(0x8007007F);
// Access refused (E_ACCESSDENIED): a library in a folder that others may write to.
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);

// ---- GUIDs -------------------------------------------------------------------------------------

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return a.Data4[i] < b.Data4[i];
        return false;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

namespace ComDetail {
constexpr std::uint32_t HexDigit(char c)
{
    return c >= '0' && c <= '9' ? std::uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? std::uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? std::uint32_t(c - 'A' + 10)
                                : throw "not a hexadecimal digit";
}
constexpr std::uint32_t Hex(const char* s, int digits)
{
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = v << 4 | HexDigit(s[i]);
    return v;
}
}  // namespace ComDetail

// A GUID from its registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", at compile time.
constexpr GUID MakeGuid(const char (&s)[39])
{
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "not a GUID in braces";
    GUID g{ComDetail::Hex(s + 1, 8), std::uint16_t(ComDetail::Hex(s + 10, 4)),
           std::uint16_t(ComDetail::Hex(s + 15, 4)), {}};
    g.Data4[0] = std::uint8_t(ComDetail::Hex(s + 20, 2));
    g.Data4[1] = std::uint8_t(ComDetail::Hex(s + 22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = std::uint8_t(ComDetail::Hex(s + 25 + 2 * i, 2));
    return g;
}

// The registry form of a GUID, upper-case, in braces.
std::string GuidToString(const GUID& guid);

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// ---- IUnknown and its helpers ------------------------------------------------------------------

// Every interface derives from IUnknown and names its identifier as kIid.
struct IUnknown {
    static constexpr IID kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = IUnknown::kIid;

struct IClassFactory : IUnknown {
    static constexpr IID kIid = MakeGuid("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;

struct IPersist : IUnknown {
    static constexpr IID kIid = MakeGuid("{0000010C-0000-0000-C000-000000000046}");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

// The unknown of an aggregatable object that does not forward to its owner.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Task memory, as interfaces hand it to their callers (texts, media types); freed by the caller.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* memory);

// Hands out `unknown` for a QueryInterface: adds a reference and stores it. E_POINTER for a null
// out pointer.
HRESULT GetInterface(IUnknown* unknown, void** object);
HRESULT GetInterface(INonDelegatingUnknown* unknown, void** object);

// Objects of the base classes that count as alive for the library's unload test.
class CBaseObject {
public:
    explicit CBaseObject(const char* name);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();
    // Live base-class objects in this module.
    static long ObjectsActive();

private:
    const char* m_name;
};

// A reference-counted object that may be aggregated: its IUnknown forwards to the owner (the
// outer unknown when aggregated, else itself). A derived class adds DECLARE_IUNKNOWN and answers
// its own interfaces in NonDelegatingQueryInterface before calling the base's.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(const char* name, IUnknown* outer);
    ~CUnknown() override = default;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // The unknown every interface of this object forwards to.
    IUnknown* GetOwner() const { return m_owner; }

protected:
    std::atomic<long> m_cRef{0};

private:
    // The object's non-delegating unknown as an IUnknown: the owner's unknown when not
    // aggregated, and what IID_IUnknown answers.
    struct SelfUnknown final : IUnknown {
        CUnknown* self;
        HRESULT QueryInterface(REFIID iid, void** object) override { return self->NonDelegatingQueryInterface(iid, object); }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
    };
    SelfUnknown m_self;
    IUnknown* m_owner;
};

// The three IUnknown operations of a class derived from CUnknown and from interfaces.
#define DECLARE_IUNKNOWN                                                                           \
    HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); } \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                                       \
    ULONG Release() override { return GetOwner()->Release(); }

// ---- ComPtr ------------------------------------------------------------------------------------

// Holds one reference to an interface and releases it when it goes.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    ComPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr Attach(T* p)
    {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    // Gives the reference up without releasing it.
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases what is held and gives the slot for an out parameter.
    T** ReleaseAndGetAddressOf()
    {
        Reset();
        return &m_p;
    }
    void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    // QueryInterface for U by its identifier.
    template <class U>
    HRESULT As(ComPtr<U>* out) const
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(U::kIid, out->ReleaseAndGetVoidAddress());
    }

private:
    T* m_p = nullptr;
};
