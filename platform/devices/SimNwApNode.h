#pragma once
// The device node of the maker's access-point driver, "\\.\ZqPcieNwAp", as the network property
// page reaches it: opened by its device path, sent device-control requests, closed. The driver
// itself is not here: the node accepts every request, answers nothing, and records each request
// (its code and input bytes) so that tests and the host program can show what was sent.
//
// The node is installed with the driver (InstallNwApNode) and kept, with its record
// ("ZqPcieNwAp.requests", one line "CODE HEX" per request), in the network configuration folder
// of the stand-ins (platform/netcfg), so that a program and the libraries it loads, each with a
// copy of this code, see one node. What it cannot do: a request in a folder that cannot be written
// is accepted but not recorded; overlapped requests, output buffers and the driver's own checks
// do not exist.

#include "platform/netcfg/WinTypes.h"

#include <cstdint>
#include <vector>

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

namespace Platform::Devices {

inline constexpr const char* kNwApDevicePath = "\\\\.\\ZqPcieNwAp";

// Installs the node (as the driver's installation does); false when the folder cannot hold it.
bool InstallNwApNode();

struct NwApRequest {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
};
// The requests the node received, oldest first.
std::vector<NwApRequest> ReadNwApRequests();

// Win32-shaped access to the node: only its path opens, and only while it is installed
// (INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND otherwise).
HANDLE OpenDeviceA(const char* path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                     DWORD* returned, void* overlapped);
BOOL CloseDevice(HANDLE device);

}  // namespace Platform::Devices
