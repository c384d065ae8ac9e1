#pragma once
// The maker's network-device service, simulated with its device list: it answers the pipe
// "ZqeRecvPipe" (SimDeviceService) and publishes its list of network devices in a named shared
// block of 20,504 bytes guarded by a named mutex, both made through the device library's own
// named objects (a holder that dies leaves the mutex free). Request 2 gives the two names, the
// mutex's with its "Global\" prefix; request 11 is answered with the configured result.
//
// Block layout (little-endian): version at 0, count at 8, 512 records of 40 bytes from 24.
//
// What it cannot do: find anything on a network. Its list is what it is given (the catalogue's
// network devices when SimNetworkDevices starts it for a catalogue with <zqeservice/>).

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/services/ZqeDeviceInfo.h"
#include "platform/devices/SimDeviceService.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Devices {

struct SimZqeListConfig {
    std::string m_MutexName = "ZqeDeviceList_Mutex";    // made as "Global\<name>"
    std::string m_MemoryName = "ZqeDeviceList_Memory";
    std::int32_t m_Version = 1;
    std::int32_t m_Count = -1;                // the count word; -1: the number of entries
    std::uint32_t m_BlockSize = 20504;        // a smaller block is a broken service
    std::vector<Zqapi::ZqeDeviceInfo> m_Entries;  // at most 512 are written
    SimServiceState m_Service;                // version, results, delays of the pipe
    // The names the service gives, when they are to differ from the objects' own.
    std::string m_GivenMutexName;
    std::string m_GivenMemoryName;
};

class SimZqeService {
public:
    explicit SimZqeService(SimZqeListConfig config);
    ~SimZqeService();
    SimZqeService(const SimZqeService&) = delete;
    SimZqeService& operator=(const SimZqeService&) = delete;

    // Makes the objects, writes the list and starts answering; false with a reason.
    bool Start(std::string& error);
    void Stop();
    // A new list, written under the mutex (count -1: the number of entries).
    void Rewrite(const std::vector<Zqapi::ZqeDeviceInfo>& entries, std::int32_t count = -1);
    std::vector<std::string> Log() const;
    const SimZqeListConfig& Config() const { return m_config; }

private:
    void Write();

    SimZqeListConfig m_config;
    std::unique_ptr<SimDeviceService> m_service;
    std::unique_ptr<Zqapi::IXpNamedMutex> m_mutex;
    std::unique_ptr<Zqapi::IXpSharedMem> m_memory;
    std::uint8_t* m_block = nullptr;
    mutable std::mutex m_lock;
};

}  // namespace Platform::Devices
