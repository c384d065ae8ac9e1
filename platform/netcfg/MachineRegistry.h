#pragma once
// The stand-in for the machine's registry (HKEY_LOCAL_MACHINE) as the network property page
// reaches it: keys opened, created and enumerated, and values of the kinds REG_SZ, REG_DWORD,
// REG_MULTI_SZ and REG_BINARY read, written and deleted through the Win32 calls' shapes.
//
// The keys live in a registry store ("Machine.txt" in the network configuration folder, see
// WinTypes.h). Every call loads the store afresh and saves it, under a lock file of its own
// ("Machine.lock"), so that several processes, and the several copies of this code that a
// program and the libraries it loads hold, see one registry.
//
// What it cannot do: there is no security (a folder without write rights answers
// ERROR_ACCESS_DENIED to every change, checked before anything is written), no volatile keys, no
// notification, no other root than HKEY_LOCAL_MACHINE; REG_DWORD values are exactly 4 bytes and a
// REG_SZ value is kept as its text (a final terminator is added when read, whatever was written).

#include "platform/netcfg/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

// The machine's root key (a handle that is never closed).
HKEY MachineRootKey();
#define HKEY_LOCAL_MACHINE (MachineRootKey())

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Creates (with its parents) or opens `subKey` below `key`; `disposition` tells which.
LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* keyClass, DWORD options,
                     DWORD access, void* security, HKEY* result, DWORD* disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing.
LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, DWORD access, HKEY* result);
LONG RegCloseKey(HKEY key);
// Reads a value: with `data` null only its type and size; with a buffer too small ERROR_MORE_DATA
// and the size needed; ERROR_FILE_NOT_FOUND when there is no such value.
LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, std::uint8_t* data, DWORD* size);
LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const std::uint8_t* data, DWORD size);
LONG RegDeleteValueW(HKEY key, const char16_t* name);
// The name of the subkey at `index` (sorted without regard to case); ERROR_NO_MORE_ITEMS past the
// last, ERROR_MORE_DATA when `nameSize` characters (terminator included) do not hold it.
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameSize, DWORD* reserved, char16_t* keyClass,
                   DWORD* classSize, void* lastWrite);

namespace Platform::NetCfg {

// The full path of a key handle from the root ("System\...").
std::u16string KeyPath(HKEY key);

// A value as the dump of the host program shows it.
struct RegistryDumpValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};
// The values of a key (empty when it is missing), sorted by name.
std::vector<RegistryDumpValue> ReadKeyValues(std::u16string_view path);
std::vector<std::u16string> ReadSubKeys(std::u16string_view path);
// Deletes a key with everything below it (the stand-in's own clean-up, the engine's removals).
bool DeleteKeyTree(std::u16string_view path);

}  // namespace Platform::NetCfg
