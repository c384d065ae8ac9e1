// The IP channel of function-block cards, its data path fed with packet records directly: what
// each receive mode writes of a datagram, RTP headers with contributing sources and an extension,
// sequence gaps, a full FIFO, records whose offsets point past their end, and ST 2022-6 SDI
// frames repacked least significant bit first against a Python reference. Then IPv6 end to end
// through the public channel, the card's pipe playing a capture, in a network namespace.

#include "Zqapi/inpchannel/IpInpChannel_Bb2.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"

#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <arpa/inet.h>
#include <cstdio>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace FbIpChannelTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

// A packet record around one UDP datagram: record header, IPv4 header, UDP header.
Bytes Record(const Bytes& datagram, std::uint16_t port = 5004)
{
    const std::size_t ipLength = 20 + 8 + datagram.size();
    Bytes r((16 + ipLength + 7) / 8 * 8, 0);
    r[0] = r[1] = 0xEE;
    r[2] = static_cast<std::uint8_t>(r.size() / 8);
    const auto packetLength = static_cast<std::uint32_t>(ipLength + 2);
    r[3] = static_cast<std::uint8_t>(packetLength);
    r[4] = static_cast<std::uint8_t>(packetLength >> 8);
    r[5] = (16 + 20) / 4;
    r[6] = 1;
    std::uint8_t* ip = r.data() + 16;
    ip[0] = 0x45;
    ip[2] = static_cast<std::uint8_t>(ipLength >> 8);
    ip[3] = static_cast<std::uint8_t>(ipLength);
    ip[9] = 17;
    std::uint8_t* udp = ip + 20;
    udp[2] = static_cast<std::uint8_t>(port >> 8);
    udp[3] = static_cast<std::uint8_t>(port);
    udp[4] = static_cast<std::uint8_t>((8 + datagram.size()) >> 8);
    udp[5] = static_cast<std::uint8_t>(8 + datagram.size());
    std::copy(datagram.begin(), datagram.end(), udp + 8);
    return r;
}

Bytes Packets(int count, int size, std::uint8_t seed)
{
    Bytes b(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    for (int k = 0; k < count; ++k) b[static_cast<std::size_t>(k) * static_cast<std::size_t>(size)] = 0x47;
    return b;
}

Bytes Rtp(std::uint16_t seq, const Bytes& payload, std::uint8_t type = 33, int csrc = 0, int extensionWords = -1)
{
    Bytes d{static_cast<std::uint8_t>(0x80 | csrc | (extensionWords >= 0 ? 0x10 : 0)), type,
            static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 0, 0, 9, 1, 2, 3, 4};
    d.insert(d.end(), static_cast<std::size_t>(4 * csrc), 0xCC);
    if (extensionWords >= 0) {
        d.insert(d.end(), {0xBE, 0xDE, 0, static_cast<std::uint8_t>(extensionWords)});
        d.insert(d.end(), static_cast<std::size_t>(4 * extensionWords), 0xEE);
    }
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

struct Channel {
    IpInpChannel_Bb2 ch{0};
    explicit Channel(std::int32_t mode, std::int32_t fifo = 1 << 20)
    {
        EXPECT_EQ(ch.PrepareForRecords(fifo), ZQAPI_OK);
        ch.SetRxMode(mode);
    }
    Bytes Take()
    {
        std::int32_t load = 0;
        ch.GetFifoLoad(load);
        Bytes out(static_cast<std::size_t>(load));
        if (load > 0) {
            EXPECT_EQ(ch.Read(out.data(), load), ZQAPI_OK);
        }
        return out;
    }
};

TEST(FbIpChannelData, WhatEachModeWritesOfADatagram)
{
    const Bytes seven = Packets(7, 188, 1), eight = Packets(8, 204, 2);
    struct Case {
        const char* name;
        std::int32_t mode;
        Bytes payload;
        std::size_t bytes;
        std::int32_t sizeCode;
    };
    const Case cases[] = {
        {"seven 188 in mode 17", 17, seven, 1316, 2}, {"seven 188 in mode 18", 18, seven, 1428, 2},
        {"seven 188 in mode 25", 25, seven, 1456, 2}, {"eight 204 in mode 17", 17, eight, 8 * 188, 3},
        {"eight 204 in mode 20", 20, eight, 1632, 3}, {"seven 188 with time stamps", 17 | 0x1000000, seven, 7 * 192, 2},
        {"1000 bytes", 17, Bytes(1000, 0x47), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel f(c.mode);
        ASSERT_TRUE(f.ch.HandleRecord(Record(c.payload).data(), static_cast<std::int32_t>(Record(c.payload).size())));
        const Bytes out = f.Take();
        ASSERT_EQ(out.size(), c.bytes);
        std::int32_t size = -1, a, b, d, e, g;
        f.ch.GetStatus(size, a, b, d, e, g);
        EXPECT_EQ(size, c.sizeCode);
        if (c.bytes == 0) continue;
        const int inSize = c.payload.size() % 188 == 0 ? 188 : 204;
        const int outSize = static_cast<int>(c.bytes / (c.payload.size() / static_cast<std::size_t>(inSize)));
        const int skip = (c.mode & 0x1000000) != 0 ? 4 : 0;
        for (std::size_t k = 0; k < c.payload.size() / static_cast<std::size_t>(inSize); ++k) {
            const std::uint8_t* o = out.data() + k * static_cast<std::size_t>(outSize) + skip;
            const std::uint8_t* p = c.payload.data() + k * static_cast<std::size_t>(inSize);
            EXPECT_EQ(Bytes(o, o + std::min(outSize - skip, inSize)), Bytes(p, p + std::min(outSize - skip, inSize)));
            if ((c.mode & 0x1F) == 25) {
                // 188 bytes, 16 zero bytes, then 'X', the size and a counter that grows by one.
                EXPECT_EQ(Bytes(o + 188, o + 204), Bytes(16, 0));
                EXPECT_EQ(Bytes(o + 204, o + 208), (Bytes{0x58, 188, static_cast<std::uint8_t>(k), 0}));
            }
        }
    }
}

TEST(FbIpChannelData, RtpHeadersAndSequenceGaps)
{
    Channel f(19);
    const Bytes seven = Packets(7, 188, 5);
    // Two contributing sources and a two-word extension lie between the header and the payload.
    const Bytes first = Record(Rtp(10, seven, 33, 2, 2));
    ASSERT_TRUE(f.ch.HandleRecord(first.data(), static_cast<std::int32_t>(first.size())));
    EXPECT_EQ(f.Take(), seven);
    const Bytes jump = Record(Rtp(13, seven));
    ASSERT_TRUE(f.ch.HandleRecord(jump.data(), static_cast<std::int32_t>(jump.size())));
    IpRxStatistics s{};
    ASSERT_EQ(f.ch.GetIpStat(s), ZQAPI_OK);
    EXPECT_EQ(s.m_Total, 4u);
    EXPECT_EQ(s.m_Missing, 2u);
    EXPECT_EQ(s.m_Lost, 2u);
    // Across the 16-bit wrap.
    const Bytes wrapA = Record(Rtp(65535, seven)), wrapB = Record(Rtp(1, seven));
    f.ch.HandleRecord(wrapA.data(), static_cast<std::int32_t>(wrapA.size()));
    f.ch.HandleRecord(wrapB.data(), static_cast<std::int32_t>(wrapB.size()));
    ASSERT_EQ(f.ch.GetIpStat(s), ZQAPI_OK);
    EXPECT_EQ(s.m_Total, 4u + 65522u + 2u);
    EXPECT_EQ(s.m_Lost, 2u + 65521u + 1u);
}

TEST(FbIpChannelData, OffsetsPastTheRecordEndAreRefusedOrIgnored)
{
    Channel f(19);
    const Bytes seven = Packets(7, 188, 9);
    // Fifteen contributing sources claimed, none present; an extension longer than the packet.
    Bytes csrc = Rtp(1, Bytes(8, 0x47));
    csrc[0] |= 0x0F;
    Bytes extension = Rtp(2, Bytes(), 33, 0, 0);
    extension[14] = 0xFF;
    extension[15] = 0xFF;
    Bytes udpFar = Record(Bytes(8, 0x47));
    udpFar[5] = 0xFF;
    Bytes lengthFar = Record(seven);
    lengthFar[4] = 0x07;
    for (const Bytes& r : {Record(csrc), Record(extension)})
        EXPECT_TRUE(f.ch.HandleRecord(r.data(), static_cast<std::int32_t>(r.size())));
    EXPECT_FALSE(f.ch.HandleRecord(udpFar.data(), static_cast<std::int32_t>(udpFar.size())));
    EXPECT_FALSE(f.ch.HandleRecord(lengthFar.data(), static_cast<std::int32_t>(lengthFar.size())));
    EXPECT_FALSE(f.ch.HandleRecord(seven.data(), 8));
    EXPECT_TRUE(f.Take().empty());
}

TEST(FbIpChannelData, AFullFifoDropsTheDatagramAndSetsOverflow)
{
    // 4096 bytes: after three datagrams of 1,316 bytes the fourth finds 148 bytes free.
    Channel f(17, 4096);
    const Bytes r = Record(Packets(7, 188, 3));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.ch.HandleRecord(r.data(), static_cast<std::int32_t>(r.size())));
    std::int32_t load = 0, status = 0, latched = 0;
    f.ch.GetFifoLoad(load);
    EXPECT_EQ(load, 3 * 1316);
    f.ch.GetFlags(status, latched);
    EXPECT_EQ(latched, 0);
    ASSERT_TRUE(f.ch.HandleRecord(r.data(), static_cast<std::int32_t>(r.size())));
    f.ch.GetFifoLoad(load);
    EXPECT_EQ(load, 3 * 1316);
    f.ch.GetFlags(status, latched);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(latched, 2);
    // Room again: the status clears, the latched flag stays until cleared.
    Bytes out(1316 * 2);
    ASSERT_EQ(f.ch.Read(out.data(), 1316 * 2), ZQAPI_OK);
    ASSERT_TRUE(f.ch.HandleRecord(r.data(), static_cast<std::int32_t>(r.size())));
    f.ch.GetFlags(status, latched);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(latched, 2);
    f.ch.ClearFlags(2);
    f.ch.GetFlags(status, latched);
    EXPECT_EQ(latched, 0);
}

TEST(FbIpChannelData, Repacks10BitSamplesLeastSignificantBitFirst)
{
    // Samples 0x3FF, 0x001, 0x200, 0x155, most significant bit first.
    const std::uint8_t in[5] = {0xFF, 0xC0, 0x18, 0x01, 0x55};
    std::uint8_t out[5];
    IpInpChannel_Bb2::RepackSamples(in, out);
    // s0 bits 0-7; s0 8-9 and s1 0-5; s1 6-9 and s2 0-3; s2 4-9 and s3 0-1; s3 2-9.
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xFF, 0x07, 0x00, 0x60, 0x55}));
    struct Case {
        std::uint8_t b4, b5, b6;
        std::int32_t standard;
    };
    for (const Case& c : {Case{0x01, 0x00, 0x00, 88}, Case{0x01, 0x10, 0x00, 89}, Case{0x02, 0x01, 0x00, 69},
                          Case{0x02, 0x11, 0x10, 58}, Case{0x12, 0x11, 0x10, 59}, Case{0x03, 0x01, 0xB0, 80},
                          Case{0x02, 0x21, 0x60, 79}, Case{0x02, 0x11, 0x30, -1}, Case{0x04, 0x01, 0x00, -1}}) {
        const std::uint8_t h[8] = {0x08, 0, 0, 0, c.b4, c.b5, c.b6, 0};
        EXPECT_EQ(IpInpChannel_Bb2::VidStdOf2022_6(h), c.standard) << int(c.b4) << " " << int(c.b5) << " " << int(c.b6);
    }
}

TEST(FbIpChannelData, Sdi625FrameOver2022_6)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string records = (scratch / "frames.bin").string(), expected = (scratch / "expected.bin").string();
    const std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/st2022_6.py' '" +
                                records + "' '" + expected + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes all = QvTest::ReadFileBytes<Bytes>(records);
    const Bytes want = QvTest::ReadFileBytes<Bytes>(expected);
    Channel f(0x1000, 4 << 20);
    // The file: per datagram a 16-bit length, low byte first, then the datagram.
    for (std::size_t at = 0; at + 2 <= all.size();) {
        const std::size_t n = all[at] | all[at + 1] << 8;
        const Bytes d(all.begin() + static_cast<std::ptrdiff_t>(at + 2), all.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
        const Bytes r = Record(d);
        ASSERT_TRUE(f.ch.HandleRecord(r.data(), static_cast<std::int32_t>(r.size())));
        at += 2 + n;
    }
    EXPECT_EQ(f.ch.DetectedVidStd(), 89);
    const Bytes got = f.Take();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    std::int32_t status = 0, latched = 0;
    f.ch.GetFlags(status, latched);
    EXPECT_EQ(latched, 0);
}

// IPv6 through the public input channel on a card's IP port, whose pipe plays a capture (written
// by the test's own Python writer, looping): the same 100 datagrams of seven numbered TS packets
// go to the group ff15::5:1 and to the port's unicast address, among datagrams the channel must
// not take (a VLAN-tagged copy for the group, IPv4 to the same port, another group). Whatever
// datagram reception starts at, the output is the source read on from a datagram's start,
// cyclically. The host adapter is a veth with the port's MAC and an IPv6 address in a namespace
// of the test's own; a VLAN's adapter is not known on this platform, and its parameters are
// refused with the network layer's answer. A pair of paths is refused.
TEST(FbIpChannelIpv6, GroupAndUnicastThroughThePipe)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    constexpr int kDatagrams = 100, kPerDatagram = 7 * 188;
    Bytes source(static_cast<std::size_t>(kDatagrams) * kPerDatagram);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::size_t packet = i / 188, at = i % 188;
        source[i] = at == 0 ? 0x47 : at == 4 ? static_cast<std::uint8_t>(packet >> 8)
                                  : at == 5 ? static_cast<std::uint8_t>(packet)
                                            : static_cast<std::uint8_t>(i * 7 + 3);
    }
    const std::string ts = (scratch / "source.ts").string();
    std::ofstream(ts, std::ios::binary).write(reinterpret_cast<const char*>(source.data()),
                                              static_cast<std::streamsize>(source.size()));
    std::string datagrams;
    for (int k = 0; k < kDatagrams; ++k) {
        const std::string slice = ts + "@" + std::to_string(k * kPerDatagram) + "+" + std::to_string(kPerDatagram);
        datagrams += "0 fd00:9::9 ff15::5:1 4000 5004 " + slice + "\n";
        datagrams += "0 fd00:9::9 fd00:9::3 4000 5004 " + slice + "\n";
        if (k % 10 == 0) {
            datagrams += "7 fd00:9::9 ff15::5:1 4000 5004 1316*47\n";
            datagrams += "0 10.9.0.9 239.5.0.1 4000 5004 1316*47\n";
            datagrams += "0 fd00:9::9 ff15::5:2 4000 5004 1316*47\n";
        }
    }
    const std::string listFile = (scratch / "datagrams.txt").string();
    std::ofstream(listFile) << datagrams;
    const std::string pcap = (scratch / "v6.pcapng").string();
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/udp_capture.py' '" + pcap +
                           "' < '" + listFile + "'")
                              .c_str()),
              0);
    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
           <device family="pcie" type="2191" serial="2191000779" blocks="1">
             <port caps="80 94" mac="02:00:5e:10:08:03"><input pcap=")" + pcap + R"(" loop="1"/></port>
           </device></catalogue>)",
        c, error))
        << error;
    Platform::Devices::SimDevices::Instance().Install(c);

    struct Run {
        const char* address;
        std::int32_t vlan;
        ZQAPI_RESULT set = ZQAPI_OK, read = ZQAPI_OK;
        Bytes out;
    };
    std::vector<Run> runs{{"ff15::5:1", 0, ZQAPI_OK, ZQAPI_OK, {}},
                          {"fd00:9::3", 0, ZQAPI_OK, ZQAPI_OK, {}},
                          {"ff15::5:1", 7, ZQAPI_OK, ZQAPI_OK, {}}};
    ZQAPI_RESULT pairSet = ZQAPI_OK, pairStart = ZQAPI_OK;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip -6 addr add fd00:9::3/64 dev qvfb6a nodad"));
            ZqDeviceInt card;
            ASSERT_EQ(card.AttachToSerial(2191000779), ZQAPI_OK);
            for (Run& run : runs) {
                ZqInpChannel channel;
                ASSERT_EQ(channel.AttachToPort(&card, 1, true, false), ZQAPI_OK);
                ZqIpPars pars;
                ASSERT_EQ(inet_pton(AF_INET6, run.address, pars.m_Ip), 1);
                pars.m_Port = 5004;
                pars.m_Protocol = 2;
                pars.m_Flags = 1;
                pars.m_VlanId = run.vlan;
                run.set = channel.SetIpPars(&pars);
                if (ZqSuccess(run.set)) {
                    EXPECT_EQ(channel.SetRxControl(1), ZQAPI_OK);
                    run.out.resize(static_cast<std::size_t>(60) * kPerDatagram);
                    run.read = channel.Read(run.out.data(), static_cast<std::int32_t>(run.out.size()));
                    channel.SetRxControl(0);
                }
                channel.Detach(1);
            }
            // A pair of paths: the pipe takes one stream, so the pair is refused, and the channel
            // is left without parameters rather than receiving the first path alone.
            ZqInpChannel pair;
            ASSERT_EQ(pair.AttachToPort(&card, 1, true, false), ZQAPI_OK);
            ZqIpPars pars;
            ASSERT_EQ(inet_pton(AF_INET6, "ff15::5:1", pars.m_Ip), 1);
            ASSERT_EQ(inet_pton(AF_INET6, "ff15::5:2", pars.m_Ip2), 1);
            pars.m_Port = pars.m_Port2 = 5004;
            pars.m_Protocol = 2;
            pars.m_Flags = 1;
            pars.m_Mode = 2;
            pairSet = pair.SetIpPars(&pars);
            pairStart = pair.SetRxControl(1);
            pair.Detach(1);
            card.Detach();
        },
        "qvfb6a", "qvfb6b", "02:00:5e:10:08:03");
    Platform::Devices::SimDevices::Instance().Clear();
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (std::size_t i = 0; i < 2; ++i) {
        const Run& run = runs[i];
        SCOPED_TRACE(run.address);
        ASSERT_EQ(run.set, ZQAPI_OK);
        ASSERT_EQ(run.read, ZQAPI_OK);
        ASSERT_EQ(run.out[0], 0x47);
        const std::size_t first = static_cast<std::size_t>(run.out[4]) << 8 | run.out[5];
        ASSERT_EQ(first % 7, 0u);  // a datagram's first packet
        Bytes expected;
        for (std::size_t at = first * 188; expected.size() < run.out.size(); at = (at + 1) % source.size())
            expected.push_back(source[at]);
        EXPECT_TRUE(run.out == expected) << "from packet " << first;
    }
    EXPECT_EQ(runs[2].set, ZQAPI_E_NWAP_DRIVER);
    EXPECT_EQ(pairSet, ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(pairStart, ZQAPI_E_NO_IPPARS);
}

// A burst to the group 239.5.0.7, port 5004: a classic capture of `count` Ethernet frames, RTP
// datagrams of one numbered TS packet each, all at one time (so the card's pipe delivers them at
// the line rate). Written in `folder`, played by the IP port of the card `serial` (MAC
// 02:00:5e:10:08:05) once from each start of its pipe, each pipe request answered `latencyUs`
// late; `source` gets the TS packets.
void InstallBurstCard(const PlatformTest::ScratchFolder& folder, std::int64_t serial, int count, int latencyUs, Bytes& source)
{
    source.clear();
    Bytes pcap = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    for (int k = 0; k < count; ++k) {
        Bytes ts(188);
        ts[0] = 0x47;
        ts[4] = static_cast<std::uint8_t>(k >> 8);
        ts[5] = static_cast<std::uint8_t>(k);
        for (std::size_t i = 6; i < ts.size(); ++i) ts[i] = static_cast<std::uint8_t>(k * 5 + i);
        source.insert(source.end(), ts.begin(), ts.end());
        Bytes frame = {0x01, 0x00, 0x5e, 0x05, 0x00, 0x07, 0x02, 0x00, 0x5e, 0x10, 0x09, 0x09, 0x08, 0x00};
        const std::size_t ipLength = 20 + 8 + 12 + ts.size();
        const Bytes ip = {0x45, 0, static_cast<std::uint8_t>(ipLength >> 8), static_cast<std::uint8_t>(ipLength), 0, 0, 0, 0,
                          64, 17, 0, 0, 10, 9, 8, 9, 239, 5, 0, 7};
        const Bytes udp = {0x0F, 0xA0, 0x13, 0x8C, static_cast<std::uint8_t>((ipLength - 20) >> 8),
                           static_cast<std::uint8_t>(ipLength - 20), 0, 0};
        const std::uint32_t stamp = 450u * static_cast<std::uint32_t>(k);
        const Bytes rtp = {0x80, 33, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k),
                           static_cast<std::uint8_t>(stamp >> 24), static_cast<std::uint8_t>(stamp >> 16),
                           static_cast<std::uint8_t>(stamp >> 8), static_cast<std::uint8_t>(stamp), 1, 2, 3, 4};
        for (const Bytes* part : {&ip, &udp, &rtp, static_cast<const Bytes*>(&ts)}) frame.insert(frame.end(), part->begin(), part->end());
        const auto length = static_cast<std::uint32_t>(frame.size());
        const Bytes record = {0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0,
                              static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0};
        pcap.insert(pcap.end(), record.begin(), record.end());
        pcap.insert(pcap.end(), frame.begin(), frame.end());
    }
    const std::string capture = (folder / "burst.pcap").string();
    std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(pcap.data()),
                                                   static_cast<std::streamsize>(pcap.size()));
    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
           <device family="pcie" type="2191" serial=")" + std::to_string(serial) + R"(" blocks="1">
             <port caps="80 94" mac="02:00:5e:10:08:05"><input pcap=")" + capture + R"(" loop="0" latency=")" +
            std::to_string(latencyUs) + R"("/></port>
           </device></catalogue>)",
        c, error))
        << error;
    Platform::Devices::SimDevices::Instance().Install(c);
}

// The channel of that card's port, receiving the group in mode 17, with or without FEC.
void StartBurstChannel(ZqDeviceInt& card, std::int64_t serial, ZqInpChannel& channel, bool fec)
{
    ASSERT_EQ(card.AttachToSerial(serial), ZQAPI_OK);
    ASSERT_EQ(channel.AttachToPort(&card, 1, true, false), ZQAPI_OK);
    ZqIpPars pars;
    ASSERT_EQ(inet_pton(AF_INET, "239.5.0.7", pars.m_Ip), 1);
    pars.m_Port = 5004;
    pars.m_Protocol = 2;
    pars.m_FecMode = fec ? 1 : 0;
    ASSERT_EQ(channel.SetIpPars(&pars), ZQAPI_OK);
    ASSERT_EQ(channel.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(channel.SetRxControl(1), ZQAPI_OK);
}

// A FIFO reset starts reception afresh: nothing the pipe or the FEC engine held before it is
// counted or passed on after it. A reset may stop the channel half-way through the records of
// the burst; the capture plays from its start again after each reset. The card's driver is slow
// (every pipe request answered 3 ms late), so the channel's threads and its own calls overlap as
// on a busy machine. Each round resets twice, a moment apart, while receiving, then reads: the
// capture from its first packet, counted once, nothing lost. With FEC the reorder window keeps
// the stopped burst's last three windows (3 x 112 packets, the default window without FEC
// packets) back, as a fresh channel does.
TEST(FbIpChannelReset, NothingFromBeforeAResetIsCountedOrPassedOn)
{
    PlatformTest::ScratchFolder scratch;
    constexpr int kDatagrams = 1500, kHeld = 3 * 112;
    Bytes source;
    ASSERT_NO_FATAL_FAILURE(InstallBurstCard(scratch, 2191000781, kDatagrams, 3000, source));
    struct Round {
        ZQAPI_RESULT read = ZQAPI_OK;
        bool whole = false;
        unsigned total = 0, missing = 0;
        std::int32_t load = -1;
    };
    for (const bool fec : {false, true}) {
        SCOPED_TRACE(fec ? "with FEC" : "without FEC");
        const Bytes want(source.begin(), source.end() - (fec ? kHeld * 188 : 0));
        std::vector<Round> rounds(8);
        const std::string skip = ZqapiNetTest::InNamespace(
            [&] {
                ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.9.8.1/24 dev qvfbr0"));
                ZqDeviceInt card;
                ZqInpChannel channel;
                ASSERT_NO_FATAL_FAILURE(StartBurstChannel(card, 2191000781, channel, fec));
                Bytes out(want.size());
                for (std::size_t i = 0; i < rounds.size(); ++i) {
                    ASSERT_EQ(channel.ClearFifo(), ZQAPI_OK);
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
                    ASSERT_EQ(channel.ClearFifo(), ZQAPI_OK);
                    rounds[i].read = channel.Read(out.data(), static_cast<std::int32_t>(out.size()));
                    rounds[i].whole = out == want;
                    IpRxStatistics s{};
                    ASSERT_EQ(channel.GetIpStat(s), ZQAPI_OK);
                    rounds[i].total = s.m_Total;
                    rounds[i].missing = s.m_Missing;
                    ASSERT_EQ(channel.GetFifoLoad(rounds[i].load), ZQAPI_OK);
                }
                channel.SetRxControl(0);
                channel.Detach(1);
                card.Detach();
            },
            "qvfbr0", "qvfbr1", "02:00:5e:10:08:05");
        if (!skip.empty()) {
            Platform::Devices::SimDevices::Instance().Clear();
            GTEST_SKIP() << skip;
        }
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            SCOPED_TRACE("round " + std::to_string(i));
            EXPECT_EQ(rounds[i].read, ZQAPI_OK);
            EXPECT_TRUE(rounds[i].whole);
            EXPECT_EQ(rounds[i].total, want.size() / 188);
            EXPECT_EQ(rounds[i].missing, 0u);
            EXPECT_EQ(rounds[i].load, 0);
        }
    }
    Platform::Devices::SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace FbIpChannelTestLocal
