#pragma once
// The simulated cards the channel tests attach to, and the transport-stream files their ports
// receive, written into a scratch folder of the test.

#include "platform/devices/SimCatalogue.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ChannelTestCatalogue {

using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDeviceConfig;
using Platform::Devices::SimIoItem;
using Platform::Devices::SimPortConfig;

inline constexpr int kFailSafe = 30, kAntPwr = 35, kInput = 52, kOutput = 56, kRawAsi = 72, kTrpMode = 79, kTs = 80,
                     kAsi = 86, kDemod = 89, kIp = 94, kSdi = 99, kMatrix = 68;

inline constexpr std::int64_t kCardSerial = 2180000777;
inline constexpr std::int64_t kFailSafeSerial = 2180000778;

// Ports of the card.
inline constexpr int kPort188 = 1;      // a file of 188-byte packets at kRate
inline constexpr int kPort204 = 2;      // 204-byte packets at kRate
inline constexpr int kPortSilent = 3;   // ASI and SDI, no signal
inline constexpr int kPortOutput = 4;   // an output
inline constexpr int kPortSmall = 5;    // 188-byte packets, raw ASI and transparent mode, a FIFO of 64 KiB
inline constexpr int kPortIp = 6;       // an IP port
inline constexpr int kPortAsiDemod = 7; // ASI and demodulator, 188-byte packets
inline constexpr int kPortDemod = 8;    // a demodulator only
inline constexpr int kPortNoTs = 9;     // ASI without the TS capability
inline constexpr int kPortSlow = 10;    // 188-byte packets at 1 Mbit/s
inline constexpr int kNumPorts = 10;

inline constexpr std::int64_t kRate = 20000000;
inline constexpr std::int64_t kSlowRate = 1000000;

// Packets that tell themselves apart: the sync byte, a 13-bit PID, a counter, then bytes from
// the packet's number; 204-byte packets end in 16 bytes standing for the parity.
inline std::vector<std::uint8_t> MakeTs(int packets, int size)
{
    std::vector<std::uint8_t> ts(static_cast<std::size_t>(packets) * static_cast<std::size_t>(size));
    for (int k = 0; k < packets; ++k) {
        std::uint8_t* p = ts.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(size);
        p[0] = 0x47;
        p[1] = static_cast<std::uint8_t>((k >> 8) & 0x1F);
        p[2] = static_cast<std::uint8_t>(k);
        p[3] = static_cast<std::uint8_t>(0x10 | (k & 0x0F));
        for (int i = 4; i < size; ++i) p[i] = static_cast<std::uint8_t>(k * 31 + i * 7);
    }
    return ts;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline SimPortConfig Port(std::vector<int> caps, std::vector<SimIoItem> io)
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_Io = std::move(io);
    return p;
}

// An input port's configuration: direction input, standard ASI, not the genlock reference.
inline std::vector<SimIoItem> AsiInput() { return {{0, 21, -1, -1, -1}, {1, 34, -1, -1, -1}, {16, 19, -1, -1, -1}}; }

inline SimPortConfig Fed(SimPortConfig p, const std::string& file, std::int64_t rate, std::int32_t fifo = 8388608)
{
    p.m_Input.m_TsFile = file;
    p.m_Input.m_RateBps = rate;
    p.m_Input.m_FifoSize = fifo;
    return p;
}

// The card. `file188` holds 188-byte packets, `file204` 204-byte packets.
inline SimDeviceConfig Card(const std::string& file188, const std::string& file204)
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2180;
    d.m_Serial = kCardSerial;
    d.m_FirmwareVersion = 3;
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), file188, kRate));
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), file204, kRate));
    d.m_Ports.push_back(Port({kInput, kAsi, kSdi, kTs}, AsiInput()));
    d.m_Ports.push_back(Port({kOutput, kAsi}, {{0, 25, -1, -1, -1}}));
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs, kRawAsi, kTrpMode}, AsiInput()), file188, 8000000, 65536));
    SimPortConfig ip = Port({kIp}, {});
    ip.m_HasMac = true;
    ip.m_Mac = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x06};
    d.m_Ports.push_back(ip);
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kDemod, kTs}, AsiInput()), file188, kRate));
    d.m_Ports.push_back(Port({kInput, kDemod, kTs, kAntPwr}, {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}}));
    d.m_Ports.push_back(Fed(Port({kInput, kAsi}, AsiInput()), file188, kRate));
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), file188, kSlowRate));
    return d;
}

// A card whose second port has its fail-safe function on.
inline SimDeviceConfig FailSafeCard(const std::string& file188)
{
    SimDeviceConfig d;
    d.m_Family = "pci";
    d.m_TypeNumber = 2145;
    d.m_Serial = kFailSafeSerial;
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), file188, kRate));
    d.m_Ports.push_back(Port({kOutput, kAsi, kFailSafe}, {{0, 25, -1, -1, -1}, {13, 18, -1, -1, -1}}));
    return d;
}

}  // namespace ChannelTestCatalogue
