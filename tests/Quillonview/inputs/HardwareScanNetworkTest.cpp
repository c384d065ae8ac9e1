/*
 * Gives hand-made port descriptions and a made-up host to HardwareScan and checks which adapter
 * each port is matched with. ApplyNetworkInfo fills in name, index, addresses, extra text and the
 * disconnected flag, while ApplyConnectionState renews the flag alone, so a port normally passes
 * through the first before the second follows its link. One test adds a callback that stands for
 * adapters known to the OS layer only. The last test uses a real veth pair in a network namespace
 * and goes through RefreshNetworkInfo and RefreshConnectionState, which take the whole list and no
 * host.
 */
#include "Quillonview/foundation/LocalIpAdapterList.h"
#include "Quillonview/inputs/HardwareScan.h"

#include "tests/Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace HardwareScanNetworkTestLocal {

using Hw = Adapter::DescriptionHw;
using HardwareScan::HostNetwork;

// In these tests a port with kIp is matched with a host adapter, unless it belongs to a network
// device; one with kAsi in its place never is.
constexpr int32_t kTs = 80, kAsi = 86, kIp = 94;

Zqapi::ZqCapSet CapsOf(std::initializer_list<int32_t> caps)
{
    // Starts from the default set and merges one single-capability set per code.
    Zqapi::ZqCapSet s;
    for (int32_t c : caps)
        s |= Zqapi::ZqCapSet(c);
    return s;
}

// A scanned port of a device: category, serial, capabilities and the port's MAC.
std::shared_ptr<Hw> ScannedPort(int32_t category, int64_t serial, std::initializer_list<int32_t> caps,
                                std::array<uint8_t, 6> mac = {})
{
    Zqapi::ZqPortDesc desc;
    desc.m_DeviceDesc.m_Category = category;
    desc.m_DeviceDesc.m_Serial = serial;
    // The type and the port number 4 come back in the expected names "ZQE-3116 port 4" and
    // "ZQA-2180 port 4", so a change here must be made in the table of cases too.
    desc.m_DeviceDesc.m_TypeNumber = category == Hw::kNetworkDevice ? 3116 : 2180;
    desc.m_DeviceDesc.m_NumPorts = 4;
    desc.m_Port = 4;
    desc.m_Caps = CapsOf(caps);
    // A caller that leaves out the MAC gets six zero bytes here.
    std::copy(mac.begin(), mac.end(), desc.m_MacAddr);
    return Hw::FromPortDesc(desc);
}

LocalIpAdapter HostAdapter(const char* name, uint32_t index, std::array<uint8_t, 6> mac,
                           std::initializer_list<Ipv4Address> addresses)
{
    LocalIpAdapter a;
    a.name = name;
    a.index = index;
    a.physicalAddress.assign(mac.begin(), mac.end());
    // Every address gets the same mask and repeats the index of its adapter.
    for (const Ipv4Address& address : addresses)
        a.addresses.push_back({address, {255, 255, 255, 0}, {}, index});
    return a;
}

constexpr std::array<uint8_t, 6> kMacEth0{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr std::array<uint8_t, 6> kMacEth1{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr std::array<uint8_t, 6> kMacEth2{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr std::array<uint8_t, 6> kMacNic{0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
// No adapter in Host() has this MAC, which makes it the case of a port that nothing serves.
constexpr std::array<uint8_t, 6> kMacUnknown{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};

// eth0 has four addresses and its link up; eth1 an address and its link down; eth2 no address;
// enp3s0 serves the local card port; lo has no MAC.
HostNetwork Host()
{
    HostNetwork host;
    host.adapters.push_back(HostAdapter("lo", 1, {}, {{127, 0, 0, 1}}));
    // HostAdapter always stores six bytes, so the zeros it gave to lo are removed again to leave
    // it without any MAC.
    host.adapters.back().physicalAddress.clear();
    host.adapters.push_back(
        HostAdapter("eth0", 2, kMacEth0, {{192, 168, 1, 5}, {10, 0, 0, 5}, {10, 1, 0, 5}, {10, 2, 0, 5}}));
    host.adapters.push_back(HostAdapter("eth1", 3, kMacEth1, {{172, 16, 0, 2}}));
    host.adapters.push_back(HostAdapter("eth2", 4, kMacEth2, {}));
    host.adapters.push_back(HostAdapter("enp3s0", 5, kMacNic, {{10, 50, 0, 1}}));
    // These are lo, eth0 and enp3s0. Indexes 3 and 4 are left out, so eth1 and eth2 count as down.
    host.connectedIndexes = {1, 2, 5};
    return host;
}

uint64_t NicSerial(const char* name, std::array<uint8_t, 6> mac)
{
    uint8_t raw[6];
    // The array is copied into a plain one because that is the form handed to MakeNicPortId.
    std::copy(mac.begin(), mac.end(), raw);
    return MakeNicPortId(name, raw);
}

TEST(HardwareScanNetwork, NetworkTextsAndServingAdapters)
{
    struct Case {
        const char* what;
        // A function rather than a finished description, so that a row can adjust its port after
        // building it, as the network device row does with its address.
        std::function<std::shared_ptr<Hw>()> make;
        // Expected both as the interface name and as the display name.
        std::u16string name;
        // The value -1 means that no adapter serves the port.
        int32_t index;
        // Only the number of addresses is compared in the loop; their order is checked after it.
        size_t addresses;
        bool disconnected;
        std::u16string extra;
    };
    // The identifier is made from name and MAC together, so both must be those of enp3s0 in
    // Host(). The row that uses it passes no MAC, which leaves the serial as the only way to the
    // adapter.
    const uint64_t nicSerial = NicSerial("enp3s0", kMacNic);
    // A port with kIp that finds no adapter is expected to be disconnected, while the ASI port and
    // the network device, which need none, are not. eth0 has four addresses but its rows expect
    // three, the most that are kept.
    const std::vector<Case> cases = {
        {"a card's network port on a connected adapter, three addresses kept",
         [] { return ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacEth0); }, u"eth0", 2, 3, false, u""},
        {"an adapter whose link is down", [] { return ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacEth1); },
         u"eth1", 3, 1, true, u""},
        {"an adapter without an address is not in the address table",
         [] { return ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacEth2); }, u"eth2", 4, 0, true, u""},
        {"no adapter has the port's MAC", [] { return ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacUnknown); },
         u"", -1, 0, true, u""},
        {"a local card's port by its identifier",
         [nicSerial] { return ScannedPort(Hw::kLocalNic, int64_t(nicSerial), {kTs, kIp}); }, u"enp3s0", 5, 1, false,
         u""},
        {"a local card's port by the MAC the library gives it",
         [] { return ScannedPort(Hw::kLocalNic, int64_t((uint64_t(1) << 62) + 0x0A000005), {kTs, kIp}, kMacEth0); },
         u"eth0", 2, 3, false, u""},
        {"a maker's serial never matches by identifier",
         [] { return ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); }, u"",
         -1, 0, true, u""},
        {"an ASI port is named by its port and never disconnected",
         [] { return ScannedPort(Hw::kPci, 2180000123, {kTs, kAsi}); }, u"ZQA-2180 port 4", -1, 0, false, u""},
        {"a network device is named by its port, its address the extra text",
         [] {
             // The device is given eth0's MAC on purpose: the expected index of -1 shows that a
             // network device is not matched with a host adapter even when the MAC would fit.
             auto d = ScannedPort(Hw::kNetworkDevice, 3116000042, {kTs, kIp}, kMacEth0);
             const uint8_t ip[4] = {10, 20, 30, 40};
             std::copy(ip, ip + 4, d->m_portDesc.m_DeviceDesc.m_IpAddr);
             return d;
         },
         u"ZQE-3116 port 4", -1, 0, false, u"10.20.30.40"},
    };
    const HostNetwork host = Host();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = c.make();
        // What an earlier refresh left must not survive.
        d->m_interfaceName = u"stale";
        d->m_interfaceIndex = 9;
        d->m_localIpv4 = {{1, 2, 3, 4}};
        HardwareScan::ApplyNetworkInfo(*d, host);
        EXPECT_EQ(d->m_interfaceName, c.name);
        EXPECT_EQ(d->m_displayName, c.name);
        EXPECT_EQ(d->m_interfaceIndex, c.index);
        EXPECT_EQ(d->m_localIpv4.size(), c.addresses);
        EXPECT_EQ(d->m_disconnected, c.disconnected);
        EXPECT_EQ(d->m_extraText, c.extra);
    }
    auto first = ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacEth0);
    HardwareScan::ApplyNetworkInfo(*first, host);
    ASSERT_EQ(first->m_localIpv4.size(), 3u);
    EXPECT_EQ(first->m_localIpv4[0], (Ipv4Address{192, 168, 1, 5})) << "the adapter's own order";
    EXPECT_EQ(first->m_localIpv4[2], (Ipv4Address{10, 1, 0, 5}));
}

TEST(HardwareScanNetwork, ConnectionStateChangesOnlyTheFlag)
{
    HostNetwork host = Host();
    auto port = ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacEth1);
    auto asi = ScannedPort(Hw::kPci, 2180000123, {kTs, kAsi});
    // An ordinary card port with this MAC would be marked disconnected, as in the table above, so
    // the flag staying false shows that the category is what counts.
    auto networkDevice = ScannedPort(Hw::kNetworkDevice, 3116000042, {kTs, kIp}, kMacUnknown);
    HardwareScan::ApplyNetworkInfo(*port, host);
    HardwareScan::ApplyNetworkInfo(*asi, host);
    HardwareScan::ApplyConnectionState(*networkDevice, host);
    EXPECT_FALSE(networkDevice->m_disconnected) << "a network device has no adapter of ours";
    // Must hold before going on, since the later change to false would otherwise prove nothing.
    ASSERT_TRUE(port->m_disconnected);
    // eth1's link comes up, and the adapter is renamed meanwhile: only the flag follows.
    host.connectedIndexes.push_back(3);
    // Entry 2 is eth1, after lo and eth0. The port must keep the old name until the next
    // ApplyNetworkInfo.
    host.adapters[2].name = "renamed";
    HardwareScan::ApplyConnectionState(*port, host);
    HardwareScan::ApplyConnectionState(*asi, host);
    EXPECT_FALSE(port->m_disconnected);
    EXPECT_EQ(port->m_interfaceName, u"eth1");
    EXPECT_FALSE(asi->m_disconnected);
    // Every address gone: disconnected.
    host.connectedIndexes.clear();
    // eth1 is still in host.adapters; just its index has gone from the connected ones, and that is
    // enough to set the flag.
    HardwareScan::ApplyConnectionState(*port, host);
    EXPECT_TRUE(port->m_disconnected);
}

// A port whose adapter is not in the system's list but known to the OS layer (a simulated card's
// adapter) is served by it: its index and address, and its own link state for the flag.
TEST(HardwareScanNetwork, AnAdapterOfTheOsLayerAloneServesItsPort)
{
    constexpr std::array<uint8_t, 6> kMacSim{0x02, 0x00, 0x5e, 0x21, 0x10, 0x21};
    // As a signed number this is 1509949441, still positive, so the cast to int32_t below keeps it
    // apart from the -1 of a port without an adapter.
    constexpr uint32_t kSimIndex = 0x5A000001;
    HostNetwork host = Host();
    bool simUp = true;
    int asked = 0;
    // The lambda captures by reference, so the later changes to simUp and the reset of asked take
    // effect without setting the callback again.
    host.osAdapter = [&](const uint8_t* mac, HostNetwork::OsAdapter& adapter) {
        ++asked;
        // Any other MAC is answered with false and the adapter left untouched, which is the answer
        // kMacUnknown gets further down.
        if (!std::equal(kMacSim.begin(), kMacSim.end(), mac))
            return false;
        adapter.index = kSimIndex;
        adapter.address = {10, 211, 0, 1};
        adapter.up = simUp;
        return true;
    };
    auto port = ScannedPort(Hw::kPci, 2191002112, {kTs, kIp}, kMacSim);
    HardwareScan::ApplyNetworkInfo(*port, host);
    EXPECT_EQ(port->m_interfaceIndex, int32_t(kSimIndex));
    EXPECT_EQ(port->m_localIpv4, (std::vector<Ipv4Address>{{10, 211, 0, 1}}));
    EXPECT_EQ(port->m_interfaceName, u"") << "the OS layer names no adapter";
    EXPECT_FALSE(port->m_disconnected);
    // Its link goes down, and comes up again: the flag follows.
    simUp = false;
    // The host itself is unchanged here: the new state arrives because the callback is asked again
    // on each call.
    HardwareScan::ApplyConnectionState(*port, host);
    EXPECT_TRUE(port->m_disconnected);
    simUp = true;
    HardwareScan::ApplyConnectionState(*port, host);
    EXPECT_FALSE(port->m_disconnected);
    // A port of an adapter in the system's list is not looked up there; one nobody knows stays
    // disconnected.
    asked = 0;
    auto listed = ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacEth0);
    HardwareScan::ApplyNetworkInfo(*listed, host);
    // The system's list comes first, and the callback is asked only when no adapter there has the
    // MAC.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(listed->m_interfaceName, u"eth0");
    auto unknown = ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, kMacUnknown);
    HardwareScan::ApplyNetworkInfo(*unknown, host);
    EXPECT_EQ(unknown->m_interfaceIndex, -1);
    EXPECT_TRUE(unknown->m_disconnected);
    // The adapter gone from the OS layer too: disconnected.
    host.osAdapter = [](const uint8_t*, HostNetwork::OsAdapter&) { return false; };
    // The port still holds the index from its first lookup, but that doesn't keep it connected
    // once the callback no longer knows its MAC.
    HardwareScan::ApplyConnectionState(*port, host);
    EXPECT_TRUE(port->m_disconnected);
}

// What the helper thread saw in its own network namespace.
struct LinkRun {
    // Empty as long as no step failed. The four flags below start at the opposite of what the test
    // expects, so a step that was never reached can't pass its check.
    std::string failure;
    std::u16string name;
    int32_t index = -1;
    std::vector<Ipv4Address> addresses;
    bool disconnectedAtFirst = true;
    bool disconnectedWhenPeerDown = false;
    bool disconnectedWhenPeerUp = true;
    bool disconnectedWhenGone = false;
};

// The carrier of a veth end follows its peer; the kernel reports it shortly after the change.
bool WaitForState(std::vector<std::shared_ptr<Hw>>& list, bool disconnected)
{
    // Looks at the first entry only, so the list must not be empty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        HardwareScan::RefreshConnectionState(list);
        // The state is tested before the time, so there is at least one refresh, and a change seen
        // by the last one still counts.
        if (list[0]->m_disconnected == disconnected)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs in the namespace of its own thread, where the veth pair qvscan0/qvscan1 is up.
void RunLinkScenario(LinkRun& run)
{
    // The address is needed before the first refresh, since an adapter without one counts as
    // disconnected even with its link up.
    if (!ZqapiNetTest::Shell("ip addr add 10.98.0.1/24 dev qvscan0")) {
        run.failure = "giving the veth end an address failed";
        return;
    }
    // The first port has the MAC that the test passes to InNamespace, which is how it finds
    // qvscan0. The ASI port goes through the same refreshes without an adapter.
    std::vector<std::shared_ptr<Hw>> list{
        ScannedPort(Hw::kPci, 2180000123, {kTs, kIp}, {0x02, 0x51, 0x00, 0x00, 0x00, 0x01}),
        ScannedPort(Hw::kPci, 2180000123, {kTs, kAsi})};
    // This full refresh has to come first: WaitForState renews the flag only and would leave name,
    // index and addresses empty.
    HardwareScan::RefreshNetworkInfo(list);
    run.name = list[0]->m_interfaceName;
    run.index = list[0]->m_interfaceIndex;
    run.addresses = list[0]->m_localIpv4;
    if (!WaitForState(list, false)) {
        run.failure = "the link never came up";
        return;
    }
    run.disconnectedAtFirst = false;
    if (!ZqapiNetTest::Shell("ip link set qvscan1 down")) {
        run.failure = "taking the peer down failed";
        return;
    }
    // Only the peer is taken down; the port's own end is never touched and must lose its link
    // through it.
    run.disconnectedWhenPeerDown = WaitForState(list, true);
    if (!ZqapiNetTest::Shell("ip link set qvscan1 up")) {
        run.failure = "bringing the peer up failed";
        return;
    }
    // WaitForState tells whether the wanted state was reached, so its result is negated to give
    // the flag: a timeout leaves true, which the test rejects.
    run.disconnectedWhenPeerUp = !WaitForState(list, false);
    // The adapter goes away: a refresh forgets it.
    ZqapiNetTest::Shell("ip link del qvscan0");
    // A full refresh again, because name and index must be emptied too. If the deletion failed,
    // the adapter would still be found and disconnectedWhenGone would stay false.
    HardwareScan::RefreshNetworkInfo(list);
    run.disconnectedWhenGone = list[0]->m_disconnected && list[0]->m_interfaceIndex == -1 &&
                               list[0]->m_interfaceName.empty();
}

TEST(HardwareScanNetwork, VethLinkStateReachesTheDescription)
{
    LinkRun run;
    const std::string skip =
        ZqapiNetTest::InNamespace([&] { RunLinkScenario(run); }, "qvscan0", "qvscan1", "02:51:00:00:00:01");
    // A text returned here is the reason for skipping. It is looked at before the results, because
    // a scenario that didn't run leaves the run at its starting values.
    if (!skip.empty())
        GTEST_SKIP() << skip;
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.name, u"qvscan0");
    EXPECT_GT(run.index, 0);
    EXPECT_EQ(run.addresses, (std::vector<Ipv4Address>{{10, 98, 0, 1}}));
    EXPECT_FALSE(run.disconnectedAtFirst);
    EXPECT_TRUE(run.disconnectedWhenPeerDown);
    EXPECT_FALSE(run.disconnectedWhenPeerUp);
    EXPECT_TRUE(run.disconnectedWhenGone);
}

}  // namespace HardwareScanNetworkTestLocal
