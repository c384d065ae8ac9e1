#include "platform/devices/SimNwApNode.h"

#include "platform/os/Paths.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace Platform::Devices {

namespace {

struct NodeHandle {
    int magic = 0x4E574150;
};

std::filesystem::path NodeFile() { return NetCfg::Folder() / "ZqPcieNwAp.node"; }
std::filesystem::path RecordFile() { return NetCfg::Folder() / "ZqPcieNwAp.requests"; }

}  // namespace

bool InstallNwApNode()
{
    if (!EnsureFolder(NetCfg::Folder())) return false;
    std::ofstream out(NodeFile(), std::ios::trunc);
    out << "ZqPcieNwAp\n";
    return static_cast<bool>(out);
}

std::vector<NwApRequest> ReadNwApRequests()
{
    std::vector<NwApRequest> out;
    std::ifstream in(RecordFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string code, hex;
        fields >> code >> hex;
        if (code.empty()) continue;
        NwApRequest r;
        r.code = static_cast<std::uint32_t>(std::stoul(code, nullptr, 16));
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            r.input.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(r));
    }
    return out;
}

HANDLE OpenDeviceA(const char* path, DWORD, DWORD, void*, DWORD, DWORD, HANDLE)
{
    std::error_code ec;
    if (path == nullptr || std::strcmp(path, kNwApDevicePath) != 0 || !std::filesystem::exists(NodeFile(), ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return new NodeHandle;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void*, DWORD, DWORD* returned, void*)
{
    auto* node = static_cast<NodeHandle*>(device);
    if (node == nullptr || device == INVALID_HANDLE_VALUE || node->magic != 0x4E574150) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (returned != nullptr) *returned = 0;
    char head[16];
    std::snprintf(head, sizeof head, "%08X ", code);
    std::string line(head);
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    for (DWORD i = 0; bytes != nullptr && i < inputSize; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        line += b;
    }
    line += '\n';
    std::ofstream(RecordFile(), std::ios::app) << line;
    return TRUE;
}

BOOL CloseDevice(HANDLE device)
{
    if (device == nullptr || device == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<NodeHandle*>(device);
    return TRUE;
}

}  // namespace Platform::Devices
