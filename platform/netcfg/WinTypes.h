#pragma once
// The few Win32 names the network configuration stand-ins speak in: 32-bit error codes, their
// HRESULT form, the network configuration engine's own results, COM start and end on a thread,
// and GUIDs in their registry text form. COM's basic types come from platform/media.

#include "platform/media/Com.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LPARAM = std::intptr_t;

// ---- Win32 error codes -------------------------------------------------------------------------

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_NOT_FOUND = 1168;
// The device installer's "no such device instance" (a customer-bit code of its own).
inline constexpr LONG ERROR_NO_SUCH_DEVINST = static_cast<LONG>(0xE000020B);

constexpr HRESULT HRESULT_FROM_WIN32(LONG error)
{
    return error <= 0 ? static_cast<HRESULT>(error)
                      : static_cast<HRESULT>((static_cast<std::uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

// The last error of the calling thread, as the Win32 calls of the stand-ins set it.
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Results of the network configuration engine -----------------------------------------------

inline constexpr HRESULT NETCFG_E_ALREADY_INITIALIZED = MakeHresult(0x8004A020);
inline constexpr HRESULT NETCFG_E_NOT_INITIALIZED = MakeHresult(0x8004A021);
inline constexpr HRESULT NETCFG_E_IN_USE = MakeHresult(0x8004A022);
inline constexpr HRESULT NETCFG_E_NO_WRITE_LOCK = MakeHresult(0x8004A024);
inline constexpr HRESULT NETCFG_E_NEED_REBOOT = MakeHresult(0x8004A025);
inline constexpr HRESULT NETCFG_S_REBOOT = MakeHresult(0x0004A020);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);

// ---- COM start and end on a thread ---------------------------------------------------------------
//
// Counts per thread, as COM does: the first start gives S_OK, later ones of the same kind S_FALSE,
// one of the other kind RPC_E_CHANGED_MODE (and must not be balanced). What it cannot do: there
// are no apartments, no marshalling and no message pumping; the kinds only decide these answers.

enum CoInitFlags : DWORD { COINIT_MULTITHREADED = 0, COINIT_APARTMENTTHREADED = 2 };
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
// Whether COM is started on the calling thread (for tests of the balance).
int CoInitializeCountForTesting();

// ---- GUID text ---------------------------------------------------------------------------------

// Writes the registry form "{XXXXXXXX-...}" (38 characters and a terminator) into `buffer` of
// `size` characters; the characters written with the terminator, or 0 when it does not fit.
int StringFromGUID2(const GUID& guid, char16_t* buffer, int size);
std::u16string GuidText(const GUID& guid);
// Parses the registry form, braces required; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(const char16_t* text, GUID* guid);

// The setup class of network adapters.
inline constexpr GUID GUID_DEVCLASS_NET = MakeGuid("{4D36E972-E325-11CE-BFC1-08002BE10318}");
// The class of network protocols.
inline constexpr GUID GUID_DEVCLASS_NETTRANS = MakeGuid("{4D36E975-E325-11CE-BFC1-08002BE10318}");

// ---- The stand-in's folder -----------------------------------------------------------------------

namespace Platform::NetCfg {

// Where the stand-in machine keeps its network configuration, registry and driver records:
// "$QUILLONVIEW_NETCFG_DIR" when set and absolute, else "NetCfg" in the config folder. Read at
// every call; not created here.
std::filesystem::path Folder();

// Whether the folder may be changed by this process: it exists or can be made, it is writable,
// and it has a write permission bit at all (a folder made read-only counts as such even for the
// superuser).
bool FolderWritable();

// Why this process cannot read the configuration kept in the folder (it belongs to another user
// who keeps it to himself), or "" when it can (or there is none yet).
std::string FolderUnreadableReason();

}  // namespace Platform::NetCfg
