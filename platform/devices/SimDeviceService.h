#pragma once
// The maker's three device services, simulated: each listens on its pipe (a Unix-domain
// sequenced-packet socket named after the pipe in $ZQAPI_PIPE_DIR, default
// $XDG_RUNTIME_DIR/zqapi, mode 0700, socket 0600) and answers the framed requests from a state
// the test sets, logging every request as "<pipe> <header hex> <body hex>". The demodulation
// and network-device services connect back to the event pipe a registration names and send the
// events of the state.
//
// What they cannot do: demodulate, keep a device list or a VPD cache, or act on a device; every
// request they do not know is answered with the state's result and no fields.

#include "platform/devices/SimPipeServer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::Devices {

struct SimServiceState {
    std::int32_t m_Version[4] = {3, 2, 0, 0};
    std::int32_t m_Result = 0;      // the result code of every reply but the version's
    int m_ReplySize = -1;           // >= 0: every reply but the version's cut or padded to it
    bool m_ConnectBack = true;      // false: registrations are accepted, the event pipe never used
    bool m_HugeLength = false;      // replies claim 4 GiB - 1 bytes in their long header
    std::vector<std::pair<int, int>> m_Events;  // type and size, sent after connecting back
    int m_EventDelayMs = 300;
    int m_Points = 3;               // constellation points answered
    bool m_DropLastStatistic = false;  // statistics come back one short
    std::int32_t m_MuteCode = 1 << 30;  // a request code never answered
    // Every scan request but the first of its kind is refused (ZQAPI_E_NOT_SUPPORTED), and a late
    // progress event of the first follows the refusal.
    bool m_RefuseRepeatScan = false;
    // The network-device service's answer to request 2: the names of its device-list mutex and
    // shared block (SimZqeService.h publishes the list itself).
    std::string m_ListMutexName = "Mutex_A";
    std::string m_ListMemoryName = "Memory_B";
    std::int32_t m_RefreshResult = 0;  // the result of request 11 (refresh the list)
    int m_ListDelayMs = 0;             // requests 2 and 11 are answered this late
};

class SimDeviceService : private SimPipeServer {
public:
    SimDeviceService(std::string pipe, SimServiceState state);
    ~SimDeviceService() override;
    SimDeviceService(const SimDeviceService&) = delete;
    SimDeviceService& operator=(const SimDeviceService&) = delete;

    // Binds the pipe's socket and starts answering; false when it cannot.
    bool Start();
    // Stops answering and drops every connection (as a service that ends).
    void Stop();
    std::vector<std::string> Log() const;

private:
    void Serve(int fd) override;
    // The reply to one request; false for none.
    bool Answer(const std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& reply);
    void ConnectBack(std::string name);

    const std::string m_pipe;
    const SimServiceState m_state;
    std::atomic<bool> m_connectedBack{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<int> m_eventFds;  // connections to event pipes
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> m_stored;  // get code, text
    std::vector<std::string> m_openStreams;  // "strselpar" forms opened and not closed, in order
    int m_scans[2] = {0, 0};                 // blind and spectrum scan requests so far
};

}  // namespace Platform::Devices
