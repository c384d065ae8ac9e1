#pragma once
// What a simulated card answers to the card requests of the public device object (the block of
// include/ZqSimRequests.h that starts at kSimReqCardBase): the fail-safe watchdog of its ports,
// its GPS receiver, the network speed and link of its IP ports, its reference clock and clock
// adjustments, its information records, temperature sensors and fans, and the family requests
// that only pass values on (kept for a test to read). The state starts from the catalogue entry
// and changes only through these requests and a test's hands.
//
// The link of an IP port is one state, read by the IP receive's link request and the network
// speed alike: the host interface that carries the port's MAC, when there is one (it stands for
// the card's own network interface), else the catalogue's link, which a test's hands and the
// library's report of what the host saw change.
//
// What it cannot do: a real watchdog relay, a GPS fix, or a clock that drifts: the reference-clock count follows the host's
// steady clock at the catalogue's frequency.

#include "platform/devices/SimCfiFlash.h"
#include "platform/devices/SimDriverNodes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Devices {

// The host interface with the MAC: its name and whether its link is up and running; false when
// the host has none.
bool SimHostInterface(const std::array<std::uint8_t, 6>& mac, std::string& name, bool& running);

// A network port's link as the catalogue sets it (IP ports only).
struct SimPortNetwork {
    bool m_LinkUp = true;
    std::int32_t m_Enable = 1;
    std::int32_t m_Speed = 0;     // configured: 0 the fastest, 1 to 6 a fixed speed
    std::int32_t m_MaxSpeed = 5;  // the fastest the port runs at (5: 10 Gbit/s)
    // The IPv4 address and prefix length of the host adapter a function-block card's port
    // appears as (address="A.B.C.D/N"); none given: a default (SimDevices::CardAdapters).
    bool m_HasHostAddress = false;
    std::array<std::uint8_t, 4> m_HostAddress{};
    std::int32_t m_HostPrefix = 24;
    bool operator==(const SimPortNetwork&) const = default;
};

struct SimPcieFunction {
    std::uint32_t m_Key = 0;
    std::int32_t m_Function = 0;
    std::int32_t m_Bar = 0;
    std::array<std::uint8_t, 16> m_Guid{};
    std::int32_t m_Type = 0;
    std::string m_Name;
    std::string m_Driver;
    bool operator==(const SimPcieFunction&) const = default;
};

// The card's own parts beyond its ports.
struct SimCardConfig {
    bool m_HasGps = false;
    std::int32_t m_GpsStatus = 0;  // kSimGpsClockRef | kSimGpsSync
    std::int32_t m_GpsError = 0;
    std::int64_t m_GpsTime = 0;    // at installation; it then counts seconds
    std::int32_t m_RefClkFrequency = 0;  // Hz; 0: no reference clock
    // A card with frame memory: its frame clock (and the reference clock of its frame buffers)
    // runs this many times slower than real time; 1 the standards' rates. A card driven through
    // function blocks: the frame clock of its SDI ports, the same way.
    std::int32_t m_FrameClockSlowdown = 1;
    std::int32_t m_Clocks = 1;           // adjustable clocks
    std::vector<std::int32_t> m_Temperatures;  // per sensor, degrees Celsius
    std::vector<std::int32_t> m_Fans;          // per fan, kSimFan...
    std::int32_t m_HardwareRevision = 0;
    std::int32_t m_FirmwareBuild = 0;
    std::int32_t m_BoardVersion = 0;
    std::int32_t m_PcieLanes = 1;       // PCIe cards
    std::int32_t m_PcieGeneration = 2;  // PCIe cards
    std::int32_t m_BandwidthNeeded = 0;  // Mbit/s the card needs on its link (PCIe cards)
    std::u16string m_PcieName;
    std::int32_t m_PcieDeviceId = 0;
    std::int32_t m_PcieRevision = 0;
    std::array<std::uint8_t, 16> m_PcieGuid{};
    std::vector<SimPcieFunction> m_PcieFunctions;
    std::int32_t m_FirmwareDate = 0;  // the firmware's release, yyyymmdd
    std::vector<std::pair<std::int32_t, std::int32_t>> m_AudioSelectors;  // index, state
    // <flash cmdset="1|2" width="1|2|4" sectors="N" sectorsize="BYTES" buffer="BYTES"/>: a CFI
    // flash on the card's flash bus, erased (all ones) at installation.
    bool m_HasFlash = false;
    SimCfiFlashConfig m_Flash;
    bool operator==(const SimCardConfig&) const = default;
};

// The signal at a port's input, as the port's I/O-standard detection finds it.
struct SimPortSignal {
    bool m_Present = false;
    std::int32_t m_IoStd = -1;
    std::int32_t m_SubValue = -1;
    bool operator==(const SimPortSignal&) const = default;
};

// A port as the card state sees it.
struct SimCardPort {
    std::vector<int> m_Caps;
    bool m_HasMac = false;
    std::array<std::uint8_t, 6> m_Mac{};
    SimPortNetwork m_Network;
    SimPortSignal m_Signal;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Attributes;  // id, value
};

// A family request that passed a card, as it arrived.
struct SimPassedOn {
    std::int32_t m_Which = 0;
    std::int32_t m_Values[3] = {0, 0, 0};
};

class SimCardState {
public:
    // family: "pci", "pcie" or "usb"; firmware: the device's version and variant.
    SimCardState(std::string family, std::array<std::int32_t, 2> firmware, SimCardConfig card,
                 std::vector<SimCardPort> ports);

    // Reads the current value of a port's I/O-configuration group; false when it has none.
    using IoReader = std::function<bool(int portIndex, int group, std::int32_t& value)>;

    // Answers a request of the card block; false for any other code (the request is left alone).
    bool Answer(const SimIoPtr& io, const IoReader& ioConfig);

    // The link requests of IP ports (what the port's link is; what the host saw of it); false
    // for any other request.
    bool AnswerLink(const SimIoPtr& io);
    // A test's hands: the link of an IP port goes up or down.
    bool SetLink(int portIndex, bool up);
    std::vector<SimPassedOn> PassedOn() const;
    // The commands the card's flash accepted (SimCfiFlash::Log) and its contents; empty without
    // a flash.
    std::vector<std::string> FlashLog() const;
    std::vector<std::uint8_t> FlashContents() const;

private:
    struct Watchdog {
        bool m_Enable = false;
        std::int32_t m_TimeoutMs = 0;
        std::chrono::steady_clock::time_point m_LastAlive;
    };
    bool PortOk(std::int32_t port) const { return port >= 0 && port < static_cast<std::int32_t>(m_ports.size()); }
    bool PortHas(std::int32_t port, int cap) const;
    // The failure of a fail-safe request on the port, 0 when it may go on.
    std::uint32_t FailsafeRefusal(std::int32_t port, bool needsConfig, const IoReader& ioConfig) const;
    bool PassAllowed(std::int32_t which) const;
    // Under m_mutex: the port's link (see the header comment).
    bool LinkUp(std::int32_t port) const;

    const std::string m_family;
    const std::array<std::int32_t, 2> m_firmware;
    const SimCardConfig m_card;
    std::unique_ptr<SimCfiFlash> m_flash;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::vector<SimCardPort> m_ports;
    std::vector<Watchdog> m_watchdogs;
    std::vector<std::int32_t> m_adjust;  // per clock, driver units
    std::vector<SimPassedOn> m_passed;
};

}  // namespace Platform::Devices
