// The network pipe of a simulated function-block card's IP port, through the function object and
// the pipe PAL: a pcapng capture written here (Python) played as packet records in the capture's
// spacing, only what the IP filter admits (IP version, VLAN tag, addresses, ports), a frame over
// the record limit dropped and counted.

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/include/ZqSimBlocks.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace FbNetworkPipeTestLocal {
namespace {

using namespace Zqapi;

// Four UDP datagrams to 10.1.2.3: 100 bytes to port 5004, 2100 bytes to 5004 (a jumbo frame),
// 60 bytes to port 6000, 100 bytes to 5004; 10 ms apart. Each payload is its index repeated.
const char* const kWriter = R"PY(
import struct, sys
def block(kind, body):
    body += b"\0" * ((4 - len(body) % 4) % 4)
    return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)
out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
out += block(1, struct.pack("<HHI", 1, 0, 65535))
t = 1700000000 * 1000000
for i, (port, n) in enumerate([(5004, 100), (5004, 2100), (6000, 60), (5004, 100)]):
    payload = bytes([i]) * n
    udp = struct.pack(">HHHH", 4000, port, 8 + n, 0) + payload
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, bytes([10, 1, 2, 9]), bytes([10, 1, 2, 3])) + udp
    frame = b"\x02\0\0\0\0\1" + b"\x02\0\0\0\0\2" + b"\x08\x00" + ip
    ts = t + i * 10000
    out += block(6, struct.pack("<IIIII", 0, ts >> 32, ts & 0xFFFFFFFF, len(frame), len(frame)) + frame)
open(sys.argv[1], "wb").write(out)
)PY";

TEST(FbNetworkPipe, PlaysTheCaptureAsPacketRecords)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string pcap = (scratch / "jumbo.pcapng").string();
    const std::string script = (scratch / "write.py").string();
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kWriter, f);
    std::fclose(f);
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + pcap + "'").c_str()), 0);

    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
           <device family="pcie" type="2191" serial="2191000777" blocks="1">
             <port caps="80 94" mac="02:00:5e:10:08:01"><input pcap=")" + pcap + R"(" loop="0"/></port>
           </device></catalogue>)",
        c, error))
        << error;
    Platform::Devices::SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(2191000777), ZQAPI_OK);
    Device* d = card.GetDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->HasDal());

    ZqAf nw;
    ASSERT_EQ(nw.InitNamed(ZQ_AF_NW, "", d->GetDal(), 0), ZQAPI_OK);
    ZqPalPipe_Nw* pipe = nullptr;
    ASSERT_EQ(nw.GetPalPipe_Nw(&pipe, ""), ZQAPI_OK);
    std::uint8_t mac[6] = {};
    ASSERT_EQ(pipe->GetProxy()->GetMacAddress(mac), ZQAPI_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(mac, mac + 6), (std::vector<std::uint8_t>{2, 0, 0x5e, 0x10, 8, 1}));
    std::int32_t link = 0;
    ASSERT_EQ(pipe->GetProxy()->GetLinkState(link), ZQAPI_OK);
    EXPECT_EQ(link, 1);
    EXPECT_EQ(pipe->AllocSharedBuffer(65536), ZQAPI_E_NOT_INITIALIZED);  // not attached yet
    ASSERT_EQ(pipe->Attach(0, 1), ZQAPI_OK);
    ASSERT_EQ(pipe->AllocSharedBuffer(65536), ZQAPI_OK);
    ZqPipeIpFilter filter;
    filter.m_Destination[0] = 10;
    filter.m_Destination[1] = 1;
    filter.m_Destination[2] = 2;
    filter.m_Destination[3] = 3;
    filter.m_DestinationPorts = {5004};
    ASSERT_EQ(pipe->SetIpFilter(filter), ZQAPI_OK);
    ASSERT_EQ(pipe->SetPipeState(2), ZQAPI_OK);

    // Two records: the jumbo frame and the other port's datagram are not among them.
    std::int64_t counters[3] = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counters[0] + counters[2] < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(pipe->GetProxy()->Command(Platform::Devices::kSimNwCounters, {}, counters, 3), ZQAPI_OK);
    }
    EXPECT_EQ(counters[0], 2);
    EXPECT_EQ(counters[1], 0);
    EXPECT_EQ(counters[2], 1);
    const std::uint8_t* at = nullptr;
    std::int32_t available = 0, toEnd = 0;
    ASSERT_EQ(pipe->GetReadInfo(at, available, toEnd), ZQAPI_OK);
    // Each record: 16 bytes of header, the 20-byte IP header, 8 bytes of UDP header, 100 bytes.
    ASSERT_EQ(available, 2 * 144);
    std::int64_t previousNs = 0;
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t* r = at + k * 144;
        std::uint64_t word = 0, time = 0;
        std::memcpy(&word, r, 8);
        std::memcpy(&time, r + 8, 8);
        EXPECT_EQ(word & 0xFFFF, 0xEEEEu);
        EXPECT_EQ((word >> 16) & 0xFF, 18u);
        EXPECT_EQ((word >> 24) & 0x7FF, 128u + 2u);  // the IP packet and 2
        EXPECT_EQ((word >> 40) & 0xFF, 9u);          // the UDP header at 36
        EXPECT_EQ((word >> 48) & 1, 1u);
        EXPECT_EQ(r[16 + 20 + 8], k == 0 ? 0 : 3);
        const std::int64_t ns = static_cast<std::int64_t>(time >> 32) * 1000000000 + static_cast<std::int64_t>(time & 0xFFFFFFFF);
        // Stamped with the capture's spacing: the fourth datagram 30 ms after the first.
        if (k == 1) {
            EXPECT_EQ(ns - previousNs, 30000000);
        }
        previousNs = ns;
    }
    ASSERT_EQ(pipe->AdvanceRead(available), ZQAPI_OK);
    ASSERT_EQ(pipe->GetReadInfo(at, available, toEnd), ZQAPI_OK);
    EXPECT_EQ(available, 0);
    ASSERT_EQ(pipe->SetPipeState(0), ZQAPI_OK);
    ASSERT_EQ(pipe->FreeSharedBuffer(), ZQAPI_OK);
    ASSERT_EQ(pipe->Detach(), ZQAPI_OK);
    card.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

// The pipe's filter over both IP versions and VLAN tags: a capture (written by a Python writer of
// Ethernet, 802.1Q, IPv4, IPv6 and UDP of its own) of datagrams that differ in version, tag and
// addresses is played once per filter; each filter takes exactly the datagrams listed. The
// capture ends with one datagram of each (version, tag) kind (payload F0-F3), so that a filter's
// last record shows that the capture has been played through. An IPv6 datagram with a hop-by-hop
// header before UDP is never taken.
TEST(FbNetworkPipe, FilterOnIpVersionVlanAndAddresses)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string pcap = (scratch / "mixed.pcapng").string();
    const std::string datagrams = (scratch / "datagrams.txt").string();
    {
        FILE* f = std::fopen(datagrams.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0 10.1.2.9 10.1.2.3 4000 5004 100*00\n"
                   "7 10.1.2.9 10.1.2.3 4000 5004 100*01\n"
                   "0 fd00:9::9 fd00:9::3 4000 5004 100*02\n"
                   "7 fd00:9::9 fd00:9::3 4000 5004 100*03\n"
                   "0 fd00:9::9 fd00:9::4 4000 5004 100*04\n"
                   "0 fd00:9::8 fd00:9::3 4000 5004 100*05\n"
                   "0 fd00:9::9 fd00:9::3 4000 5004 100*06 hop\n"
                   "9 10.1.2.9 10.1.2.3 4000 5004 100*07\n"
                   "0 fd00:9::9 fd00:9::3 4000 6000 100*08\n"
                   "0 10.1.2.9 10.1.2.3 4000 5004 100*f0\n"
                   "7 10.1.2.9 10.1.2.3 4000 5004 100*f1\n"
                   "0 fd00:9::9 fd00:9::3 4000 5004 100*f2\n"
                   "7 fd00:9::9 fd00:9::3 4000 5004 100*f3\n",
                   f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/udp_capture.py' '" + pcap +
                           "' < '" + datagrams + "'")
                              .c_str()),
              0);

    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
           <device family="pcie" type="2191" serial="2191000778" blocks="1">
             <port caps="80 94" mac="02:00:5e:10:08:02"><input pcap=")" + pcap + R"(" loop="0"/></port>
           </device></catalogue>)",
        c, error))
        << error;
    Platform::Devices::SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(2191000778), ZQAPI_OK);
    // The port table has the port's MAC from its network function.
    ZqPortDesc desc;
    std::int32_t ports = 0;
    ASSERT_EQ(card.GetPortDescs(1, &ports, &desc), ZQAPI_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(desc.m_MacAddr, desc.m_MacAddr + 6),
              (std::vector<std::uint8_t>{2, 0, 0x5e, 0x10, 8, 2}));
    ZqAf nw;
    ASSERT_EQ(nw.InitNamed(ZQ_AF_NW, "", card.GetDevice()->GetDal(), 0), ZQAPI_OK);
    ZqPalPipe_Nw* pipe = nullptr;
    ASSERT_EQ(nw.GetPalPipe_Nw(&pipe, ""), ZQAPI_OK);
    ASSERT_EQ(pipe->Attach(0, 1), ZQAPI_OK);
    ASSERT_EQ(pipe->AllocSharedBuffer(65536), ZQAPI_OK);

    const std::uint8_t v4Dest[4] = {10, 1, 2, 3};
    const std::uint8_t v6Dest[16] = {0xfd, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    const std::uint8_t v6Source[16] = {0xfd, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    struct Case {
        bool ipv6;
        std::int32_t vlan;
        const std::uint8_t* destination;  // null: any
        const std::uint8_t* source;       // null: any
        std::vector<int> payloads;
    };
    for (const Case& k : {Case{false, 0, v4Dest, nullptr, {0x00, 0xf0}}, Case{false, 7, nullptr, nullptr, {0x01, 0xf1}},
                          Case{true, 0, v6Dest, nullptr, {0x02, 0x05, 0xf2}}, Case{true, 7, v6Dest, nullptr, {0x03, 0xf3}},
                          Case{true, 0, nullptr, nullptr, {0x02, 0x04, 0x05, 0xf2}},
                          Case{true, 0, v6Dest, v6Source, {0x02, 0xf2}}}) {
        SCOPED_TRACE(std::to_string(k.ipv6) + " vlan " + std::to_string(k.vlan));
        ZqPipeIpFilter filter;
        filter.m_DestinationIpv6 = filter.m_SourceIpv6 = k.ipv6;
        filter.m_VlanId = k.vlan;
        if (k.destination != nullptr) std::memcpy(filter.m_Destination, k.destination, k.ipv6 ? 16 : 4);
        if (k.source != nullptr) {
            filter.m_HasSource = true;
            std::memcpy(filter.m_Source, k.source, 16);
        }
        filter.m_DestinationPorts = {5004};
        ASSERT_EQ(pipe->SetIpFilter(filter), ZQAPI_OK);
        ASSERT_EQ(pipe->SetPipeState(2), ZQAPI_OK);
        // Records until the capture's last datagram of this kind.
        std::vector<int> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((seen.empty() || seen.back() < 0xf0) && std::chrono::steady_clock::now() < deadline) {
            const std::uint8_t* at = nullptr;
            std::int32_t available = 0, toEnd = 0;
            ASSERT_EQ(pipe->GetReadInfo(at, available, toEnd), ZQAPI_OK);
            if (available < 16) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ASSERT_EQ(available, toEnd);  // nothing wraps in a ring this size
            std::uint64_t word = 0;
            std::memcpy(&word, at, 8);
            const auto length = static_cast<std::int32_t>((word >> 16) & 0xFF) * 8;
            const auto udpAt = static_cast<std::int32_t>((word >> 40) & 0xFF) * 4;
            const auto packetLength = static_cast<std::int32_t>((word >> 24) & 0x7FF);
            const std::int32_t header = k.ipv6 ? 40 : 20;
            EXPECT_EQ(udpAt, 16 + header);
            EXPECT_EQ(packetLength, header + 8 + 100 + 2);
            EXPECT_EQ(at[16] >> 4, k.ipv6 ? 6 : 4);
            seen.push_back(at[udpAt + 8]);
            ASSERT_EQ(pipe->AdvanceRead(length), ZQAPI_OK);
        }
        EXPECT_EQ(seen, k.payloads);
        ASSERT_EQ(pipe->SetPipeState(0), ZQAPI_OK);
        ASSERT_EQ(pipe->Flush(), ZQAPI_OK);
    }

    // One IP version for both addresses, a VLAN ID of 12 bits.
    ZqPipeIpFilter mixed;
    mixed.m_DestinationIpv6 = true;
    mixed.m_HasSource = true;
    mixed.m_DestinationPorts = {5004};
    EXPECT_EQ(pipe->SetIpFilter(mixed), ZQAPI_E_INVALID_ARG);
    ZqPipeIpFilter wide;
    wide.m_VlanId = 4096;
    wide.m_DestinationPorts = {5004};
    EXPECT_EQ(pipe->SetIpFilter(wide), ZQAPI_E_INVALID_ARG);

    ASSERT_EQ(pipe->FreeSharedBuffer(), ZQAPI_OK);
    ASSERT_EQ(pipe->Detach(), ZQAPI_OK);
    card.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace FbNetworkPipeTestLocal
