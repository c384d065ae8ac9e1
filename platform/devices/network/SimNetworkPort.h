#pragma once
// The state of one input port of a simulated network device, shared by its services and its
// RTXP peer (under the device's mutex unless said otherwise).

#include "platform/devices/network/SimNetworkDevices.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace Platform::Devices {

// The context of one listening server: the device and which of its two ports it serves.
struct SimZqeServer {
    SimNetworkDevice* m_Device = nullptr;
    int m_Port = 0;
};

struct SimNetworkDevice::InpPort {
    int m_Number = 1;  // 1-based
    SimPortInput m_Input;
    std::vector<std::uint8_t> m_Ts;  // the whole blocks of the port's file
    int m_Fd = -1;                   // the UDP socket of the data path (the peer's thread only)
    SimNetworkPortView m_View;
    // Streaming: the next block to send, the first block's time, and the number of the first.
    bool m_Streaming = false;
    std::size_t m_Next = 0;
    std::chrono::steady_clock::time_point m_Start;
    std::uint16_t m_FirstSeq = 1;
    bool m_Held = false;  // the swapped block waits for its successor
};

}  // namespace Platform::Devices
