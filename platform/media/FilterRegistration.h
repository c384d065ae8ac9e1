#pragma once
// What a filter library registers about its filters, and where it goes.
//
// Each filter class describes itself in a `RegFilter`: its class id, name and merit, and its pins
// with their flags and the media types they take. A library's "DllRegisterServer" export writes
// the descriptions of its filters into the filter registry, and "DllUnregisterServer" removes
// them again.
//
// What it cannot do: there is no system-wide filter registry for graph building to search. The
// filter registry here is the store "FilterRegistry.txt" in the program's config folder (a
// RegistryStore, one key "Filters\{CLSID}" per filter); nothing but these functions reads it, and
// the program never needs it: it creates its filters by class id from its own libraries.

#include "platform/media/Com.h"
#include "platform/os/RegistryStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Merits in the order a graph builder would prefer filters.
inline constexpr std::uint32_t kMeritDoNotUse = 0x200000;
inline constexpr std::uint32_t kMeritUnlikely = 0x400000;
inline constexpr std::uint32_t kMeritNormal = 0x600000;

// One media type a pin takes: major type and subtype.
struct RegPinType {
    const GUID* majorType;
    const GUID* subtype;
};

struct RegPin {
    const WCHAR* name;   // null: no name
    BOOL rendered;
    BOOL output;
    BOOL zero;           // the filter may have no instance of this pin
    BOOL many;           // the filter may have several instances of this pin
    const CLSID* connectsToFilter;
    const WCHAR* connectsToPin;   // null: none
    std::uint32_t typeCount;
    const RegPinType* types;
};

struct RegFilter {
    const CLSID* clsid;
    const WCHAR* name;
    std::uint32_t merit;
    std::uint32_t pinCount;
    const RegPin* pins;
};

// A description as the registry holds it (what RegFilter points to, by value).
struct RegisteredPin {
    std::u16string name;
    bool rendered = false, output = false, zero = false, many = false;
    GUID connectsToFilter{};
    std::u16string connectsToPin;
    std::vector<std::pair<GUID, GUID>> types;   // {major type, subtype}
    bool operator==(const RegisteredPin&) const = default;
};

struct RegisteredFilter {
    GUID clsid{};
    std::u16string name;
    std::uint32_t merit = 0;
    std::vector<RegisteredPin> pins;
    bool operator==(const RegisteredFilter&) const = default;
};

// The filter registry's file: "FilterRegistry.txt" in the config folder.
std::filesystem::path FilterRegistryFile();

// Writes the descriptions into `store` (replacing earlier ones of the same class ids), or removes
// the class ids' keys. E_POINTER for a description without class id or name, E_FAIL when the
// store could not be saved; S_OK otherwise (removing what is not there included).
HRESULT RegisterFilters(Platform::RegistryStore& store, const RegFilter* filters, int count);
HRESULT UnregisterFilters(Platform::RegistryStore& store, const RegFilter* filters, int count);

// What a library's registration exports do: the same on the filter registry's file, read afresh
// at each call so that libraries registering one after the other keep each other's entries.
HRESULT RegisterFiltersInRegistry(const RegFilter* filters, int count, bool doRegister);

// The registered description of `clsid`, when the store holds a whole one.
std::optional<RegisteredFilter> ReadRegisteredFilter(const Platform::RegistryStore& store, const CLSID& clsid);
