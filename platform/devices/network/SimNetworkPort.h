#pragma once
// The state of one input port of a simulated network device, shared by its services and its
// RTXP peer (under the device's mutex unless said otherwise).

#include "platform/devices/network/SimNetworkDevices.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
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
    // A demodulator port's state (null for the others) and the demodulation last set, in its
    // classic form.
    std::shared_ptr<SimDemodPort> m_Demod;
    std::array<int, 4> m_DemodControl{-1, -1, -1, -1};
    bool m_Scanning = false;  // a blind scan answered busy so far
    std::chrono::steady_clock::time_point m_LastSent;  // the data path's last packet to the host

    // The port's stream has played out while it streams: its ASI input has no signal any more
    // (no clock, no lock, no rate), as an input whose source stopped. A demodulator port follows
    // its script instead.
    bool SignalEnded() const { return !m_Demod && m_Streaming && m_Next >= m_Ts.size() / 1024; }
    // The status word of the extended header: packet size 188, clock detected, ASI lock and rate
    // OK while there is a signal; nothing without one.
    std::uint16_t StatusWord() const { return m_Ts.empty() || SignalEnded() ? 0 : 0x1C; }
    // The transport-stream rate the port measures.
    std::uint32_t MeasuredRate() const
    {
        return m_Ts.empty() || SignalEnded() ? 0 : static_cast<std::uint32_t>(m_Input.m_RateBps);
    }
};

// One output port: its data path's state (under the device's mutex unless said otherwise).
struct SimNetworkDevice::OutPort {
    int m_Number = 1;  // 1-based, among all the device's ports
    std::string m_File;
    std::vector<int> m_Resend;     // blocks asked for again once
    std::vector<int> m_Asked;      // of those, the ones already asked for
    int m_Fd = -1;                 // the UDP socket (the peer's thread only)
    FILE* m_Out = nullptr;
    std::uint32_t m_ChannelId = 0;
    std::array<std::uint8_t, 4> m_HostIp{};
    int m_HostPort = 0;
    int m_TxControl = 0;  // the wire's code: 0 idle, 1 hold, 3 send
    int m_TxMode = 0;
    int m_StuffMode = 0;
    int m_RateBps = 0;
    std::uint16_t m_Expected = 1;  // the next block in order
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_Early;  // blocks after a gap
    std::uint64_t m_Taken = 0;     // bytes written to the file
    std::uint64_t m_Played = 0;    // of those, the bytes played out at the rate while sending
    std::chrono::steady_clock::time_point m_PlayClock;  // when m_Played was last brought up to date
    int m_Underflows = 0;
    int m_ResendRequests = 0;

    // Plays the FIFO out at the rate up to `now` while sending (never past what it took); true
    // when it is empty in the send state, an underflow.
    bool Advance(std::chrono::steady_clock::time_point now)
    {
        if (m_TxControl == 3 && m_RateBps > 0) {
            const double seconds = std::chrono::duration<double>(now - m_PlayClock).count();
            const auto due = static_cast<std::uint64_t>(seconds * m_RateBps / 8.0);
            m_Played = std::min(m_Taken, m_Played + due);
        }
        m_PlayClock = now;
        return m_TxControl == 3 && m_RateBps > 0 && m_Played >= m_Taken;
    }
};
}  // namespace Platform::Devices
