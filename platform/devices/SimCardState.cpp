/*
 * Answers the requests of the card block for one simulated card. Answer checks the family, the
 * port or the configured part, decodes the request bytes with CardTake, builds the reply with
 * CardAppend and completes the request; a code outside the block is left alone and gives false.
 * AnswerLink handles the two link requests the same way and shares with Answer the link state that
 * LinkUp reads. Links, watchdogs, clock adjustments and passed-on values change under m_mutex,
 * while m_card stays fixed after construction. A refused request is completed with an error code
 * and still counts as answered.
 */
#include "platform/devices/SimCardState.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <climits>
#include <cstring>

namespace Platform::Devices {

namespace {

// Capability numbers and I/O-configuration codes the card looks at.
constexpr int kCardCapFailsafe = 30;
constexpr int kCardCapIp = 94;
constexpr int kCardCapMatrix = 68;
constexpr int kCardCapMatrix2 = 69;
constexpr std::int32_t kCardGroupFailsafe = 13;
constexpr std::int32_t kCardTrue = 18;
// FailsafeRefusal gives this when the port has the capability but its configuration group is not
// switched on; a missing capability gives kSimErrNotSupported instead.
constexpr std::uint32_t kCardErrConfig = 0xE0000009u;

// Copies the object's bytes as they lie in memory, in host byte order, so T must be trivially
// copyable and its layout is the reply's layout.
template <class T>
void CardAppend(std::vector<std::uint8_t>& out, const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Leaves value untouched and returns false when the request is too short. An 8-byte request yields
// an int32 at 0 and at 4, but not at 8, since 8 < 12. The copy goes through memcpy because the
// bytes need not be aligned for T.
template <class T>
bool CardTake(const std::vector<std::uint8_t>& in, std::size_t at, T& value)
{
    if (in.size() < at + sizeof value) return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    return true;
}

// Mbit/s of one lane of a PCIe link by generation, after line coding.
std::int64_t CardLaneMbps(std::int32_t generation)
{
    switch (generation) {
    // Generations 1 and 2 spend a fifth on 8b/10b coding: 2500 MT/s times 8/10 is 2000. From
    // generation 3 on the coding is 128b/130b: 8000 times 128/130 is 7877, rounded.
    case 1: return 2000;
    case 2: return 4000;
    case 3: return 7877;
    case 4: return 15754;
    case 5: return 31508;
    // An unknown generation counts as no bandwidth, so attribute 19 below then reads 0.
    default: return 0;
    }
}

}  // namespace

// The initialisers follow the declaration order of the members: m_watchdogs takes its size from
// m_ports and m_adjust its size from m_card, so both sources must stay declared before them. A
// negative m_Clocks is raised to 0 and leaves no adjustable clock.
SimCardState::SimCardState(std::string family, std::array<std::int32_t, 2> firmware, SimCardConfig card,
                           std::vector<SimCardPort> ports)
    : m_family(std::move(family)),
      m_firmware(firmware),
      m_card(std::move(card)),
      m_start(std::chrono::steady_clock::now()),
      m_ports(std::move(ports)),
      m_watchdogs(m_ports.size()),
      m_adjust(static_cast<std::size_t>(std::max(m_card.m_Clocks, 0)), 0)
{
    // Without a flash the pointer stays null, which the flash requests and the two flash readers
    // test for.
    if (m_card.m_HasFlash) m_flash = std::make_unique<SimCfiFlash>(m_card.m_Flash);
}

std::vector<std::string> SimCardState::FlashLog() const
{
    return m_flash ? m_flash->Log() : std::vector<std::string>{};
}

std::vector<std::uint8_t> SimCardState::FlashContents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash ? m_flash->Contents() : std::vector<std::uint8_t>{};
}

// The port must have passed PortOk, because the index is not checked here. The capability list
// does not change after construction, so this also works while m_mutex is released.
bool SimCardState::PortHas(std::int32_t port, int cap) const
{
    const auto& caps = m_ports[static_cast<std::size_t>(port)].m_Caps;
    return std::find(caps.begin(), caps.end(), cap) != caps.end();
}

std::uint32_t SimCardState::FailsafeRefusal(std::int32_t port, bool needsConfig, const IoReader& ioConfig) const
{
    if (!PortHas(port, kCardCapFailsafe)) return kSimErrNotSupported;
    if (!needsConfig) return 0;
    // No reader, a port without the group and a value other than kCardTrue all end in the same
    // refusal.
    std::int32_t value = -1;
    if (!ioConfig || !ioConfig(port, kCardGroupFailsafe, value) || value != kCardTrue) return kCardErrConfig;
    return 0;
}

bool SimCardState::PassAllowed(std::int32_t which) const
{
    // A "pcie" card takes the classic, card and PCIe kinds, a "pci" card the classic and card
    // kinds, a "usb" device the classic and USB kinds. An unknown kind is refused.
    switch (which) {
    case kSimPassClassic: return true;
    case kSimPassCardA:
    case kSimPassCardB:
    case kSimPassCardC:
    case kSimPassCardD: return m_family == "pci" || m_family == "pcie";
    case kSimPassPcie:
    case kSimPassPciePort: return m_family == "pcie";
    case kSimPassUsb: return m_family == "usb";
    default: return false;
    }
}

bool SimHostInterface(const std::array<std::uint8_t, 6>& mac, std::string& name, bool& running)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        // getifaddrs lists one entry per address, and an entry may have none. The AF_PACKET
        // entries are the ones that carry the hardware address.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6 || std::memcmp(ll->sll_addr, mac.data(), 6) != 0) continue;
        name = a->ifa_name;
        // IFF_UP says that the interface is switched on, IFF_RUNNING that it is operational; an
        // interface without a carrier can have the first and lack the second.
        running = (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0;
        found = true;
    }
    // The name was copied into the caller's string above, so the list can go on both outcomes.
    freeifaddrs(list);
    return found;
}

bool SimCardState::LinkUp(std::int32_t port) const
{
    const SimCardPort& p = m_ports[static_cast<std::size_t>(port)];
    std::string name;
    bool running = false;
    // The host interface is looked up anew for each call and wins over the stored link, even when
    // that says up. The stored value counts when no interface carries the MAC.
    if (p.m_HasMac && SimHostInterface(p.m_Mac, name, running)) return running;
    return p.m_Network.m_LinkUp;
}

bool SimCardState::AnswerLink(const SimIoPtr& io)
{
    const std::uint32_t code = io->Code();
    // False leaves the request uncompleted, so the caller can offer it to the next unit.
    if (code != kSimReqNwLinkStatus && code != kSimReqLinkState) return false;
    std::int32_t port = -1, up = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!CardTake(io->Request(), 0, port) || !PortOk(port)) {
        io->Complete(kSimErrInvalidArg);
        return true;
    }
    if (!PortHas(port, kCardCapIp)) {
        // The host may report any network port; a port without IP keeps no link here.
        io->Complete(code == kSimReqLinkState ? 0 : kSimErrNotSupported);
        return true;
    }
    if (code == kSimReqNwLinkStatus) {
        std::vector<std::uint8_t> reply;
        CardAppend(reply, static_cast<std::int32_t>(LinkUp(port) ? 1 : 0));
        io->Complete(0, reply);
        return true;
    }
    if (!CardTake(io->Request(), 4, up)) {
        io->Complete(kSimErrInvalidArg);
        return true;
    }
    // While a host interface carries the port's MAC, LinkUp does not look at this value; it shows
    // once that interface is gone.
    m_ports[static_cast<std::size_t>(port)].m_Network.m_LinkUp = up != 0;
    io->Complete(0);
    return true;
}

bool SimCardState::SetLink(int portIndex, bool up)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!PortOk(portIndex) || !PortHas(portIndex, kCardCapIp)) return false;
    m_ports[static_cast<std::size_t>(portIndex)].m_Network.m_LinkUp = up;
    return true;
}

std::vector<SimPassedOn> SimCardState::PassedOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_passed;
}

bool SimCardState::Answer(const SimIoPtr& io, const IoReader& ioConfig)
{
    const std::uint32_t code = io->Code();
    if (code < kSimReqCardBase || code > kSimReqCardLast) return false;
    const auto& in = io->Request();
    std::vector<std::uint8_t> reply;
    std::int32_t port = -1;
    const bool card = m_family == "pci" || m_family == "pcie";
    // One reading of the clock serves the whole request, so the watchdog's quiet time and its new
    // alive time refer to the same instant.
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Each case completes the request and returns, or leaves the switch with break, which ends in
    // kSimErrInvalidArg at the bottom. A break therefore must come before the request is
    // completed.
    switch (code) {
    // ---- fail-safe watchdog ----
    case kSimReqFailsafeGet:
    case kSimReqFailsafeSet:
    case kSimReqFailsafeAlive:
    case kSimReqFailsafeState: {
        if (!CardTake(in, 0, port) || !PortOk(port)) break;
        // The configuration needs the port's FAILSAFE group switched on; the state and the alive
        // signal only the capability.
        const bool configuration = code == kSimReqFailsafeGet || code == kSimReqFailsafeSet;
        // The reader given by SimDevice takes the device's own mutex. Releasing this one first
        // means the two are not held together here, so no lock order arises between them.
        lock.unlock();
        const std::uint32_t refused = FailsafeRefusal(port, configuration, ioConfig);
        lock.lock();
        if (refused != 0) {
            io->Complete(refused);
            return true;
        }
        Watchdog& dog = m_watchdogs[static_cast<std::size_t>(port)];
        if (code == kSimReqFailsafeAlive) {
            dog.m_LastAlive = now;
        } else if (code == kSimReqFailsafeSet) {
            std::int32_t enable = 0, timeout = 0;
            // The values are checked before the first assignment, so a request that is too short
            // or has a negative time-out leaves the watchdog as it was.
            if (!CardTake(in, 4, enable) || !CardTake(in, 8, timeout) || timeout < 0) break;
            dog.m_Enable = enable != 0;
            dog.m_TimeoutMs = timeout;
            // Setting the configuration counts as a sign of life, so the time-out starts from here
            // and not from an older alive signal.
            dog.m_LastAlive = now;
        } else {
            // The trip is worked out when asked and not stored. With a time-out of 500 ms, a quiet
            // time of 500 gives 0 and 501 gives 1; the next alive signal brings it back to 0, and
            // a disabled watchdog reads 0.
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - dog.m_LastAlive).count();
            const std::int32_t tripped = dog.m_Enable && quiet > dog.m_TimeoutMs ? 1 : 0;
            if (code == kSimReqFailsafeState)
                CardAppend(reply, tripped);
            else
                CardAppend(reply, SimWireFailsafe{dog.m_Enable ? 1 : 0, dog.m_TimeoutMs, tripped, 0});
        }
        io->Complete(0, reply);
        return true;
    }
    // ---- GPS receiver ----
    case kSimReqGpsStatus:
    case kSimReqGpsTime:
        if (!m_card.m_HasGps) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        if (code == kSimReqGpsStatus) {
            CardAppend(reply, m_card.m_GpsStatus);
            CardAppend(reply, m_card.m_GpsError);
        } else {
            // The catalogue's time moves on by the whole seconds since construction: after 2.9 s
            // it has gained 2.
            const std::int64_t time =
                m_card.m_GpsTime + std::chrono::duration_cast<std::chrono::seconds>(now - m_start).count();
            CardAppend(reply, time);
        }
        io->Complete(0, reply);
        return true;
    // ---- network speed and link ----
    case kSimReqNwSpeedGet:
    case kSimReqNwSpeedSet: {
        if (!CardTake(in, 0, port) || !PortOk(port)) break;
        if (!card || !PortHas(port, kCardCapIp)) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        SimPortNetwork& nw = m_ports[static_cast<std::size_t>(port)].m_Network;
        if (code == kSimReqNwSpeedSet) {
            std::int32_t enable = 0, speed = 0;
            // A speed above the port's maximum is refused before anything is stored.
            if (!CardTake(in, 4, enable) || !CardTake(in, 8, speed) || speed < 0 || speed > nw.m_MaxSpeed) break;
            nw.m_Enable = enable != 0 ? 1 : 0;
            nw.m_Speed = speed;
        } else {
            // A link that is down runs at 0; else the configured speed holds, and a configured 0
            // stands for the maximum. With the defaults, speed 0 and maximum 5, the reply is 5.
            const std::int32_t running = !LinkUp(port) ? 0 : nw.m_Speed != 0 ? nw.m_Speed : nw.m_MaxSpeed;
            CardAppend(reply, nw.m_Enable);
            CardAppend(reply, running);
        }
        io->Complete(0, reply);
        return true;
    }
    // ---- reference clock and clock adjustment ----
    case kSimReqRefClkCount:
    case kSimReqRefClkFreq:
        if (!card || m_card.m_RefClkFrequency <= 0) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        if (code == kSimReqRefClkFreq) {
            CardAppend(reply, m_card.m_RefClkFrequency);
        } else {
            // At 27000000 Hz after 2.5 s the two parts are 2 * 27000000 = 54000000 and 500000000 *
            // 27000000 / 1000000000 = 13500000, together 67500000.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_start).count();
            // Seconds and the rest apart, so that the product never overflows.
            const std::uint64_t count =
                static_cast<std::uint64_t>(ns / 1000000000) * static_cast<std::uint64_t>(m_card.m_RefClkFrequency) +
                static_cast<std::uint64_t>(ns % 1000000000) * static_cast<std::uint64_t>(m_card.m_RefClkFrequency) /
                    1000000000u;
            CardAppend(reply, count);
        }
        io->Complete(0, reply);
        return true;
    case kSimReqClockAdjustGet:
    case kSimReqClockAdjustSet:
    case kSimReqClockAdjustAll: {
        if (m_family != "pcie") {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        if (code == kSimReqClockAdjustAll) {
            std::int32_t value = 0;
            if (!CardTake(in, 0, value)) break;
            std::fill(m_adjust.begin(), m_adjust.end(), value);
            io->Complete(0);
            return true;
        }
        std::int32_t clock = -1;
        // m_adjust has one entry per configured clock, so its size is the bound; a card with no
        // clocks refuses each index.
        if (!CardTake(in, 0, clock) || clock < 0 || clock >= static_cast<std::int32_t>(m_adjust.size())) break;
        if (code == kSimReqClockAdjustSet) {
            std::int32_t value = 0;
            if (!CardTake(in, 4, value)) break;
            m_adjust[static_cast<std::size_t>(clock)] = value;
        } else {
            CardAppend(reply, m_adjust[static_cast<std::size_t>(clock)]);
        }
        io->Complete(0, reply);
        return true;
    }
    // ---- records, sensors, fans, attributes ----
    case kSimReqCardInfo: {
        if (!card) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        const bool pcie = m_family == "pcie";
        // A "pci" card reports 0 lanes and generation 0, whatever the configuration holds.
        const SimWireCardInfo w{m_card.m_HardwareRevision, m_card.m_FirmwareBuild, m_card.m_BoardVersion,
                                pcie ? m_card.m_PcieLanes : 0, pcie ? m_card.m_PcieGeneration : 0, 0};
        CardAppend(reply, w);
        io->Complete(0, reply);
        return true;
    }
    case kSimReqTemperature:
    case kSimReqFanStatus: {
        std::int32_t number = 0;
        if (!CardTake(in, 0, number)) break;
        const auto& values = code == kSimReqTemperature ? m_card.m_Temperatures : m_card.m_Fans;
        // A card without such a part is told apart from a wrong number: the first is not
        // supported, the second an invalid argument.
        if (values.empty()) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        // Sensors and fans are numbered from 1 in the request, so number 1 reads values[0] and,
        // with three values, 4 is refused.
        if (number < 1 || number > static_cast<std::int32_t>(values.size())) break;
        CardAppend(reply, values[static_cast<std::size_t>(number - 1)]);
        io->Complete(0, reply);
        return true;
    }
    case kSimReqDeviceAttribute: {
        std::int32_t id = 0;
        if (!CardTake(in, 0, id)) break;
        std::int64_t value = 0;
        switch (id) {
        case 17: value = static_cast<std::int64_t>(m_card.m_Fans.size()); break;
        case 20: value = static_cast<std::int64_t>(m_card.m_Temperatures.size()); break;
        case 18:
        case 19:
            if (m_family != "pcie") {
                io->Complete(kSimErrNotSupported);
                return true;
            }
            // Attribute 19 is the link's bandwidth: generation 2 with 4 lanes gives 4000 * 4 =
            // 16000 Mbit/s.
            value = id == 18 ? m_card.m_BandwidthNeeded : CardLaneMbps(m_card.m_PcieGeneration) * m_card.m_PcieLanes;
            break;
        default: io->Complete(kSimErrNotSupported); return true;
        }
        // The reply is 32 bits wide, so a value outside it is held at the nearer end and a
        // negative one reads 0.
        CardAppend(reply, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, INT32_MAX)));
        io->Complete(0, reply);
        return true;
    }
    case kSimReqPassOn: {
        SimWirePassOn w{};
        if (!CardTake(in, 0, w)) break;
        if (!PassAllowed(w.m_Which)) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        // The first value is a port index for these two kinds; -1 is accepted as well.
        if ((w.m_Which == kSimPassPciePort || w.m_Which == kSimPassUsb) &&
            (w.m_Values[0] < -1 || w.m_Values[0] >= static_cast<std::int32_t>(m_ports.size())))
            break;
        SimPassedOn passed;
        passed.m_Which = w.m_Which;
        std::copy(std::begin(w.m_Values), std::end(w.m_Values), passed.m_Values);
        // The list stops growing at 1024 entries. Later requests still succeed but are not
        // recorded.
        if (m_passed.size() < 1024) m_passed.push_back(passed);
        io->Complete(0);
        return true;
    }
    case kSimReqPcieInfo: {
        if (m_family != "pcie") {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        SimWirePcieInfo head{};
        // The name field holds 32 units and head starts zeroed, so a shorter name is followed by
        // zeros and one of exactly 32 has no terminator.
        const std::size_t n = std::min<std::size_t>(m_card.m_PcieName.size(), 32);
        std::copy_n(m_card.m_PcieName.begin(), n, head.m_Name);
        head.m_DeviceId = m_card.m_PcieDeviceId;
        std::copy(m_card.m_PcieGuid.begin(), m_card.m_PcieGuid.end(), head.m_Guid);
        head.m_Revision = m_card.m_PcieRevision;
        head.m_NumFunctions = static_cast<std::int32_t>(m_card.m_PcieFunctions.size());
        CardAppend(reply, head);
        for (const auto& f : m_card.m_PcieFunctions) {
            SimWirePcieFunction w{};
            w.m_Key = f.m_Key;
            w.m_Function = f.m_Function;
            w.m_Bar = f.m_Bar;
            std::copy(f.m_Guid.begin(), f.m_Guid.end(), w.m_Guid);
            w.m_Type = f.m_Type;
            // Name and driver follow each record without terminators, so a reader needs both
            // lengths to find the next record.
            w.m_NameLength = static_cast<std::int32_t>(f.m_Name.size());
            w.m_DriverLength = static_cast<std::int32_t>(f.m_Driver.size());
            CardAppend(reply, w);
            reply.insert(reply.end(), f.m_Name.begin(), f.m_Name.end());
            reply.insert(reply.end(), f.m_Driver.begin(), f.m_Driver.end());
        }
        // The size is known only once the functions are appended, so the capacity is checked last
        // and no partial reply is sent.
        if (reply.size() > io->ReplyCapacity()) {
            io->Complete(kSimErrBufTooSmall);
            return true;
        }
        io->Complete(0, reply);
        return true;
    }
    // ---- I/O-standard detection, port attributes, firmware, audio selectors ----
    case kSimReqDetectIoStd: {
        if (!CardTake(in, 0, port) || !PortOk(port)) break;
        const SimCardPort& p = m_ports[static_cast<std::size_t>(port)];
        if (!PortHas(port, kCardCapMatrix) && !PortHas(port, kCardCapMatrix2)) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        if (!p.m_Signal.m_Present) {
            io->Complete(kSimErrNotFound);
            return true;
        }
        CardAppend(reply, p.m_Signal.m_IoStd);
        CardAppend(reply, p.m_Signal.m_SubValue);
        io->Complete(0, reply);
        return true;
    }
    case kSimReqPortAttribute: {
        std::int32_t id = 0;
        if (!CardTake(in, 0, port) || !CardTake(in, 4, id) || !PortOk(port)) break;
        for (const auto& [attribute, value] : m_ports[static_cast<std::size_t>(port)].m_Attributes) {
            if (attribute != id) continue;
            CardAppend(reply, value);
            io->Complete(0, reply);
            return true;
        }
        io->Complete(kSimErrNotSupported);
        return true;
    }
    case kSimReqFirmwareInfo:
        CardAppend(reply, m_firmware[0]);
        CardAppend(reply, m_firmware[1]);
        CardAppend(reply, m_card.m_FirmwareBuild);
        CardAppend(reply, m_card.m_FirmwareDate);
        io->Complete(0, reply);
        return true;
    case kSimReqAudioSelector: {
        std::int32_t index = -1;
        if (!CardTake(in, 0, index)) break;
        for (const auto& [selector, state] : m_card.m_AudioSelectors) {
            if (selector != index) continue;
            CardAppend(reply, state);
            io->Complete(0, reply);
            return true;
        }
        io->Complete(kSimErrNotFound);
        return true;
    }
    // ---- the flash bus ----
    case kSimReqFlashInfo:
        if (!m_flash) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        CardAppend(reply, static_cast<std::int32_t>(m_card.m_Flash.width));
        io->Complete(0, reply);
        return true;
    case kSimReqFlashRead: {
        if (!m_flash) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        std::uint32_t address = 0;
        std::int32_t count = 0;
        if (!CardTake(in, 0, address) || !CardTake(in, 4, count) || count < 1 || count > 4096) break;
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t word = 0;
            // This break leaves the for loop only, with fewer words in the reply than asked for;
            // the size check after the loop then turns that into an invalid argument.
            if (!m_flash->Read(address + static_cast<std::uint32_t>(i), word)) break;
            CardAppend(reply, word);
        }
        if (reply.size() != static_cast<std::size_t>(count) * 4) break;
        io->Complete(0, reply);
        return true;
    }
    case kSimReqFlashWrite: {
        if (!m_flash) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        std::uint32_t address = 0;
        // A write is an address and at least one whole 32-bit word. A 12-byte request writes two
        // words, at address and address + 1.
        if (!CardTake(in, 0, address) || in.size() < 8 || (in.size() - 4) % 4 != 0) break;
        bool ok = true;
        for (std::size_t at = 4, i = 0; at < in.size() && ok; at += 4, ++i) {
            std::uint32_t word = 0;
            CardTake(in, at, word);
            // The loop stops at the first word the flash refuses; the words before it have already
            // been handed to the flash.
            ok = m_flash->Write(address + static_cast<std::uint32_t>(i), word);
        }
        if (!ok) break;
        io->Complete(0);
        return true;
    }
    default: io->Complete(kSimErrNotSupported); return true;
    }
    io->Complete(kSimErrInvalidArg);
    return true;
}

}  // namespace Platform::Devices
