// The STL tunnel taken apart, against captures the generator writes from the standards' layouts.

#include "Quillonview/atsc3/AlpPacket.h"
#include "Quillonview/atsc3/Stltp.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/VirtualHwInputChannel.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Lls.h"
#include "tools/atsc3gen/builders/Stltp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace StltpTestLocal {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// IP packets of assorted sizes, one above the single-packet ALP length limit.
std::vector<Atsc3Gen::CapturedIp> SourcePackets(int count)
{
    std::mt19937 random(142);
    std::vector<Atsc3Gen::CapturedIp> packets;
    for (int i = 0; i < count; ++i) {
        Bytes payload(i == 7 ? 3000 : 1 + random() % 1400);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random());
        packets.push_back({static_cast<std::uint64_t>(i) * 2000000,
                           Atsc3Gen::BuildIpv4Udp({10, 1, 1, 1}, 1234, {239, 255, 1, static_cast<std::uint8_t>(i % 3)},
                                                  5000, payload, static_cast<std::uint16_t>(i))});
    }
    return packets;
}

fs::path TempCapture(const std::string& name)
{
    return fs::temp_directory_path() / ("qv_stltp_" + std::to_string(::getpid()) + "_" + name);
}

// The tunnel datagrams' UDP payloads of a generated STLTP capture.
std::vector<Bytes> TunnelPayloads(const std::vector<Atsc3Gen::CapturedIp>& packets, const Atsc3Gen::StltpL1& l1)
{
    const fs::path path = TempCapture("tunnel.pcap");
    Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 2}, 30000}, packets, path.string(), l1);
    std::vector<Bytes> payloads;
    for (const Atsc3Gen::CapturedIp& p : Atsc3Gen::ReadCaptureIp(path.string()))
        payloads.emplace_back(p.ip.begin() + 28, p.ip.end());
    fs::remove(path);
    return payloads;
}

// The IP packets inside the ALP packets the demultiplexer delivers.
struct Collected {
    std::vector<Bytes> ip;
    int signalling = 0;
};

Atsc3::StltpDemux::AlpSink Collect(Collected& out)
{
    return [&out](const std::uint8_t* data, std::size_t size, std::uint8_t) {
        const Atsc3::AlpPacket packet = Atsc3::ParseAlpPacket(data, size);
        if (packet.header.packetType == Atsc3::kAlpIpv4)
            out.ip.emplace_back(packet.payload, packet.payload + packet.payloadSize);
        else
            ++out.signalling;
    };
}

TEST(Stltp, TheTunnelGivesBackEveryIpPacketAndTheL1Written)
{
    const auto packets = SourcePackets(60);
    Atsc3Gen::StltpL1 l1;
    l1.plpId = 5;
    l1.plpSize = 123456;
    l1.modulation = 4;
    l1.codeRate = 9;
    l1.fftSize = 2;
    l1.frameLength = 300;
    l1.bsrCoefficient = 7;
    l1.preambleStructure = 17;
    Collected collected;
    Atsc3::StltpDemux demux(Collect(collected));
    std::int64_t time = 0;
    for (const Bytes& payload : TunnelPayloads(packets, l1))
        demux.HandleTunnelPayload(payload.data(), payload.size(), time += 1000000);
    demux.Flush();

    ASSERT_EQ(collected.ip.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(collected.ip[i], packets[i].ip) << i;
    const auto& c = demux.GetCounters();
    EXPECT_EQ(c.tunnelGaps, 0u);
    EXPECT_EQ(c.alpBytesDropped, 0u);
    EXPECT_EQ(c.l1CrcMismatches, 0u);
    EXPECT_GT(c.preambles, 1u);
    EXPECT_TRUE(demux.Locked(time));
    EXPECT_FALSE(demux.Locked(time + 1500000000));

    const Zqapi::ZqAtsc3L1Data& data = demux.L1();
    EXPECT_EQ(data.m_Bootstrap.m_BsrCoefficient, 7);
    EXPECT_EQ(data.m_Bootstrap.m_PreambleStructure, 17);
    EXPECT_EQ(data.m_L1Basic.m_FrameLength, 300);
    EXPECT_EQ(data.m_L1Basic.m_FirstSubFftSize, 2);
    EXPECT_EQ(data.m_L1Basic.m_NumSubframes, 0);
    EXPECT_EQ(data.m_L1Basic.m_L1DetailFecMode, 3);  // fec_type code 2 is Mode 3
    EXPECT_EQ(data.m_L1Detail.m_Version, 0);
    EXPECT_EQ(data.m_L1Detail.m_Bsid, -1);  // a first version L1-Detail carries none
    ASSERT_EQ(data.m_L1Detail.m_Subframes.size(), 1u);
    ASSERT_EQ(data.m_L1Detail.m_Subframes[0].m_Plps.size(), 1u);
    const Zqapi::ZqAtsc3L1Plp& plp = data.m_L1Detail.m_Subframes[0].m_Plps[0];
    EXPECT_EQ(plp.m_Id, 5);
    EXPECT_EQ(plp.m_PlpSize, 123456);
    EXPECT_EQ(plp.m_Modulation, 4);
    EXPECT_EQ(plp.m_CodeRate, 9);
    EXPECT_EQ(plp.m_FecCodeLength, 0);
    EXPECT_EQ(plp.m_FecOuterCode, 0);
    EXPECT_TRUE(plp.m_LlsFlag);
}

TEST(Stltp, LostTunnelPacketsCostOnlyThePacketsTheyCarried)
{
    const auto packets = SourcePackets(80);
    const auto payloads = TunnelPayloads(packets, Atsc3Gen::StltpL1{});
    for (const std::size_t lost : {std::size_t{3}, payloads.size() / 2, payloads.size() - 2}) {
        SCOPED_TRACE(lost);
        Collected collected;
        Atsc3::StltpDemux demux(Collect(collected));
        for (std::size_t i = 0; i < payloads.size(); ++i)
            if (i != lost)
                demux.HandleTunnelPayload(payloads[i].data(), payloads[i].size(), 0);
        demux.Flush();
        EXPECT_EQ(demux.GetCounters().tunnelGaps, 1u);
        EXPECT_GT(collected.ip.size(), packets.size() / 2);
        EXPECT_LT(collected.ip.size(), packets.size());
        // Never a corrupted packet: each one delivered is one sent, in order.
        std::size_t next = 0;
        for (const Bytes& ip : collected.ip) {
            while (next < packets.size() && packets[next].ip != ip)
                ++next;
            ASSERT_LT(next, packets.size()) << "a packet that was never sent";
            ++next;
        }
    }
}

TEST(Stltp, L1DetailWithTimeBondingSeveralSubframesAndInterleaving)
{
    Zqapi::ZqAtsc3L1Basic basic;
    basic.m_TimeInfoFlag = 3;
    basic.m_NumSubframes = 1;
    basic.m_FirstSubMimo = false;
    basic.m_FirstSubSbsFirst = true;
    Atsc3Gen::BitWriter w;
    w.Put(1, 4);        // version
    w.Put(1, 3);        // one bonded RF
    w.Put(0xBEEF, 16);  // its BSID
    w.Put(7, 3);
    w.Put(1700000000, 32);  // seconds, ms, us, ns
    w.Put(999, 10);
    w.Put(5, 10);
    w.Put(6, 10);
    // Subframe 0 (from L1-Basic): multiplex, interleaver, null cells for sbs_first, one PLP.
    w.Put(1, 1);
    w.Put(1, 1);
    w.Put(4321, 13);
    w.Put(0, 6);
    w.Put(9, 6); w.Put(0, 1); w.Put(0, 2); w.Put(100, 24); w.Put(2000, 24); w.Put(1, 2);
    w.Put(3, 4); w.Put(0, 4); w.Put(11, 4);  // CRC + 64K, QPSK, code rate 11
    w.Put(2, 2);                            // hybrid interleaving
    w.Put(2, 3); w.Put(1, 2); w.Put(3, 3); w.Put(4, 3); w.Put(5, 3);  // bonded over 2 + 1 RF ids
    w.Put(1, 1); w.Put(77, 14); w.Put(88, 24);  // dispersed: subslices
    w.Put(1, 1);                                // extended interleaving (QPSK)
    w.Put(1, 1); w.Put(2, 4); w.Put(300, 12); w.Put(11, 12); w.Put(22, 12); w.Put(33, 12); w.Put(1, 1);
    // Subframe 1 with its own parameters, MIMO, two PLPs: a core one without interleaving and an
    // enhanced layer.
    w.Put(1, 1); w.Put(2, 2); w.Put(1, 2); w.Put(4, 3); w.Put(6, 4); w.Put(1000, 11); w.Put(12, 5);
    w.Put(3, 3); w.Put(0, 1); w.Put(0, 1);
    w.Put(0, 1);  // multiplex
    w.Put(0, 1);  // interleaver
    w.Put(1, 6);  // two PLPs
    w.Put(1, 6); w.Put(1, 1); w.Put(0, 2); w.Put(0, 24); w.Put(500, 24); w.Put(0, 2);
    w.Put(4, 4); w.Put(2, 4); w.Put(3, 4); w.Put(0, 2); w.Put(12345, 15);
    w.Put(0, 3);                            // not bonded
    w.Put(7, 3);                            // MIMO fields
    w.Put(0, 1);                            // non-dispersed
    w.Put(2, 6); w.Put(0, 1); w.Put(1, 2); w.Put(0, 24); w.Put(400, 24); w.Put(0, 2);
    w.Put(6, 4);                            // a FEC type without modulation and code rate
    w.Put(1, 2); w.Put(1000000, 22);        // convolutional interleaving
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(13, 5);                           // injection level
    w.Put(0xABCD, 16);                      // BSID (version 1)
    w.Align();
    Bytes bytes = w.Data();
    bytes.insert(bytes.end(), {0, 0, 0, 0});

    Zqapi::ZqAtsc3L1Detail d;
    ASSERT_TRUE(Atsc3::ParseL1Detail(bytes.data(), bytes.size(), basic, d));
    EXPECT_EQ(d.m_NumRf, 1);
    EXPECT_EQ(d.m_BondedBsid[0], 0xBEEF);
    EXPECT_EQ(d.m_TimeSec, 1700000000);
    EXPECT_EQ(d.m_TimeMsec, 999);
    EXPECT_EQ(d.m_TimeNsec, 6);
    EXPECT_EQ(d.m_Bsid, 0xABCD);
    ASSERT_EQ(d.m_Subframes.size(), 2u);
    const auto& s0 = d.m_Subframes[0];
    EXPECT_EQ(s0.m_SbsNullCells, 4321);
    ASSERT_EQ(s0.m_Plps.size(), 1u);
    const auto& p0 = s0.m_Plps[0];
    EXPECT_EQ(p0.m_Id, 9);
    EXPECT_EQ(p0.m_FecCodeLength, 1);
    EXPECT_EQ(p0.m_FecOuterCode, 1);
    EXPECT_EQ(p0.m_CodeRate, 11);
    EXPECT_EQ(p0.m_NumChannelBonded, 2);
    EXPECT_EQ(p0.m_BondedRfId[2], 5);
    EXPECT_EQ(p0.m_NumSubslices, 77);
    EXPECT_EQ(p0.m_SubsliceInterval, 88);
    EXPECT_TRUE(p0.m_TiExtInterleaving);
    EXPECT_EQ(p0.m_HtiNumFecBlocksMax, 300);
    EXPECT_EQ(p0.m_HtiNumFecBlocks[2], 33);
    EXPECT_TRUE(p0.m_HtiCellInterleaver);
    const auto& s1 = d.m_Subframes[1];
    EXPECT_TRUE(s1.m_Mimo);
    EXPECT_EQ(s1.m_NumOfdmSymbols, 1000);
    ASSERT_EQ(s1.m_Plps.size(), 2u);
    EXPECT_EQ(s1.m_Plps[0].m_FecBlockStart, 12345);
    EXPECT_EQ(s1.m_Plps[1].m_Modulation, Zqapi::kZqNotSet);
    EXPECT_EQ(s1.m_Plps[1].m_CtiFecBlockStart, 1000000);
    EXPECT_EQ(s1.m_Plps[1].m_LdmInjectLevel, 13);

    // Cut anywhere before its last field, it is refused.
    for (std::size_t cut = 0; cut + 4 + 2 < bytes.size(); cut += 3)
        EXPECT_FALSE(Atsc3::ParseL1Detail(bytes.data(), cut, basic, d)) << cut;

    // Read into a record that held this larger L1-Detail, a smaller one leaves nothing behind.
    ASSERT_TRUE(Atsc3::ParseL1Detail(bytes.data(), bytes.size(), basic, d));
    Atsc3Gen::StltpL1 l1;
    l1.plpId = 3;
    const Bytes small = Atsc3Gen::BuildL1Detail(l1);
    Zqapi::ZqAtsc3L1Basic smallBasic;
    smallBasic.m_NumSubframes = 0;
    smallBasic.m_TimeInfoFlag = 0;
    Zqapi::ZqAtsc3L1Detail fresh;
    ASSERT_TRUE(Atsc3::ParseL1Detail(small.data(), small.size(), smallBasic, fresh));
    ASSERT_TRUE(Atsc3::ParseL1Detail(small.data(), small.size(), smallBasic, d));
    EXPECT_EQ(d, fresh);
    ASSERT_EQ(d.m_Subframes.size(), 1u);
    ASSERT_EQ(d.m_Subframes[0].m_Plps.size(), 1u);
    EXPECT_EQ(d.m_Subframes[0].m_Plps[0].m_Id, 3);
    EXPECT_EQ(d.m_Subframes[0].m_SbsNullCells, Zqapi::kZqNotSet);
    EXPECT_EQ(d.m_TimeSec, Zqapi::kZqNotSet);
}

TEST(Stltp, AlpPacketLengthsFromTheirHeaders)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::int64_t length;
    };
    const Case cases[] = {
        {"short single packet", Atsc3Gen::BuildAlpPacket(0, Bytes(100, 1)), 102},
        {"long single packet", Atsc3Gen::BuildAlpPacket(0, Bytes(3000, 1)), 3003},
        {"signalling", Atsc3Gen::BuildLmtAlpPacket({Atsc3Gen::LmtPlp{0, {Atsc3Gen::LmtFlow{}}}}, 1), 2 + 5 + 16},
        {"one byte", Bytes{0x00}, 0},
        {"odd packet type", Bytes{0x20, 0x01, 0x00}, -1},
        {"header extension needs its length", Bytes{0x08, 0x00, 0x01, 0x05}, 0},
        {"header extension", Bytes{0x08, 0x04, 0x01, 0x05, 0x02}, 3 + 2 + 3 + 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Atsc3::AlpPacketLength(c.bytes.data(), c.bytes.size()), c.length) << c.what;
}

TEST(Stltp, RandomAndCutTunnelPayloadsAreSurvived)
{
    std::mt19937 random(5142);
    const auto payloads = TunnelPayloads(SourcePackets(30), Atsc3Gen::StltpL1{});
    Collected collected;
    Atsc3::StltpDemux demux(Collect(collected));
    for (int round = 0; round < 3; ++round) {
        for (Bytes payload : payloads) {
            if (random() % 3 == 0)
                payload.resize(random() % (payload.size() + 1));
            for (auto& b : payload)
                if (random() % 50 == 0)
                    b = static_cast<std::uint8_t>(random());
            demux.HandleTunnelPayload(payload.data(), payload.size(), 0);
        }
        for (int i = 0; i < 200; ++i) {
            Bytes junk(random() % 1500);
            for (auto& b : junk)
                b = static_cast<std::uint8_t>(random());
            if (junk.size() > 2) {
                junk[0] = 0x80;
                junk[1] = static_cast<std::uint8_t>(97 | (random() % 2) << 7);
            }
            demux.HandleTunnelPayload(junk.data(), junk.size(), 0);
        }
    }
    demux.Flush();
    EXPECT_GT(demux.GetCounters().tunnelPackets, 0u);
}

TEST(VirtualHwInputChannel, DeliversPseudoDatagramsWithLockAndL1AndBoundsItsQueue)
{
    const fs::path path = TempCapture("channel.pcap");
    const auto packets = SourcePackets(40);
    Atsc3Gen::StltpL1 l1;
    l1.plpSize = 4242;
    Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 2}, 30000}, packets, path.string(), l1);
    const std::u16string path16(path.u16string());
    for (const std::size_t maxBytes : {VirtualHwInputChannel::kMaxQueuedBytes, std::size_t{2000}}) {
        SCOPED_TRACE(maxBytes);
        std::int64_t now = 0;
        VirtualHwInputChannel channel(std::make_unique<PcapInputChannel>(path16, [&] { return now; }),
                                      [&] { return now; }, VirtualHwInputChannel::kMaxQueued, maxBytes);
        IpSourceKey all;
        channel.AddSource(all);
        EXPECT_FALSE(channel.GetStatus().lock);
        now = 10'000'000'000;  // the whole capture is due
        std::vector<Bytes> delivered;
        Bytes packet;
        while (channel.IsDataAvailable() && delivered.size() < 1000) {
            ASSERT_TRUE(channel.ReadPacket(packet));
            ASSERT_GE(packet.size(), 28u);
            EXPECT_EQ(packet[0], 0x45);
            EXPECT_EQ(packet[9], 17);
            EXPECT_EQ((packet[2] << 8 | packet[3]), static_cast<int>(packet.size()));
            EXPECT_EQ(std::count(packet.begin() + 12, packet.begin() + 24, 0), 12);  // addresses and ports
            delivered.push_back(packet);
            if (channel.GetDemuxCounters().tunnelPackets > 300)
                break;
        }
        const InputStatusMsg status = channel.GetStatus();
        EXPECT_TRUE(status.lock);
        EXPECT_TRUE(status.flags & InputStatusMsg::kPositionChanged);
        ASSERT_FALSE(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.empty());
        EXPECT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes[0].m_Plps.at(0).m_PlpSize, 4242);
        if (maxBytes == 2000)
            EXPECT_GT(channel.DroppedPackets(), 0u);
        else
            EXPECT_GE(delivered.size(), packets.size());
    }
    fs::remove(path);
}


// ---- the reception the demultiplexer is configured for ---------------------------------------

Zqapi::ZqDemodPars StltpPars(std::int32_t bandwidth, bool tta)
{
    Zqapi::ZqDemodPars pars;
    EXPECT_EQ(pars.SetModType(Zqapi::ZQ_MOD_ATSC3_STLTP), Zqapi::ZQAPI_OK);
    pars.GetModType72Pars()->m_Bandwidth = bandwidth;
    pars.GetModType72Pars()->m_Ainca = tta;
    return pars;
}

TEST(Stltp, OnlyTheConfiguredSystemBandwidthIsReceived)
{
    const auto packets = SourcePackets(40);
    for (std::uint8_t signalled = 0; signalled <= 3; ++signalled) {
        Atsc3Gen::StltpL1 l1;
        l1.systemBandwidth = signalled;
        const std::vector<Bytes> payloads = TunnelPayloads(packets, l1);
        for (std::int32_t configured = 0; configured <= 2; ++configured) {
            SCOPED_TRACE(testing::Message() << "signalled " << int(signalled) << ", configured " << configured);
            Collected collected;
            Atsc3::StltpDemux demux(Collect(collected));
            ASSERT_EQ(demux.SetDemodControl(StltpPars(configured, false)), Zqapi::ZQAPI_OK);
            for (const Bytes& payload : payloads)
                demux.HandleTunnelPayload(payload.data(), payload.size(), 1000);
            demux.Flush();
            EXPECT_EQ(demux.L1().m_Bootstrap.m_Bandwidth, signalled) << "the bootstrap is read either way";
            if (signalled == configured) {
                EXPECT_EQ(collected.ip.size(), packets.size());
                EXPECT_TRUE(demux.Locked(1000));
                EXPECT_EQ(demux.GetCounters().bandwidthRefused, 0u);
            } else {
                EXPECT_TRUE(collected.ip.empty());
                EXPECT_FALSE(demux.Locked(1000));
                EXPECT_FALSE(demux.HasL1());
                EXPECT_GT(demux.GetCounters().bandwidthRefused, 0u);
            }
        }
    }
}

TEST(Stltp, AConfigurationOutsideTheRecordsRulesIsRefusedAndChangesNothing)
{
    Collected collected;
    Atsc3::StltpDemux demux(Collect(collected));
    EXPECT_EQ(demux.GetReception(), (Atsc3::StltpDemux::Reception{0, false})) << "6 MHz without TTA at first";
    ASSERT_EQ(demux.SetDemodControl(StltpPars(2, true)), Zqapi::ZQAPI_OK);
    EXPECT_EQ(demux.GetReception(), (Atsc3::StltpDemux::Reception{2, true}));
    EXPECT_EQ(demux.SetDemodControl(StltpPars(3, false)), Zqapi::ZQAPI_E_INVALID_BANDWIDTH);
    EXPECT_EQ(demux.SetDemodControl(StltpPars(-1, false)), Zqapi::ZQAPI_E_INVALID_BANDWIDTH);
    Zqapi::ZqDemodPars atsc3;
    ASSERT_EQ(atsc3.SetModType(Zqapi::ZQ_MOD_ATSC3), Zqapi::ZQAPI_OK);
    EXPECT_EQ(demux.SetDemodControl(atsc3), Zqapi::ZQAPI_E_INVALID_MODTYPE) << "the receiver's type, not the tunnel's";
    EXPECT_EQ(demux.GetReception(), (Atsc3::StltpDemux::Reception{2, true}));
}

TEST(Stltp, AnEmissionThatLeavesTheConfiguredBandwidthLosesTheLockAtOnce)
{
    const auto packets = SourcePackets(60);
    Atsc3Gen::StltpL1 six;
    Atsc3Gen::StltpL1 eight;
    eight.systemBandwidth = 2;
    const std::vector<Bytes> first = TunnelPayloads({packets.begin(), packets.begin() + 30}, six);
    const std::vector<Bytes> second = TunnelPayloads({packets.begin() + 30, packets.end()}, eight);
    Collected collected;
    Atsc3::StltpDemux demux(Collect(collected));
    std::uint16_t sequence = 0;
    auto feed = [&](Bytes payload) {
        payload[2] = static_cast<std::uint8_t>(sequence >> 8);  // one tunnel, no gap between the two halves
        payload[3] = static_cast<std::uint8_t>(sequence++);
        demux.HandleTunnelPayload(payload.data(), payload.size(), 1000);
    };
    for (const Bytes& payload : first)
        feed(payload);
    EXPECT_TRUE(demux.Locked(1000));
    const std::size_t received = collected.ip.size();
    EXPECT_GT(received, 20u);
    feed(second.front());  // its first inner packet: the timing data with the new bandwidth
    EXPECT_FALSE(demux.Locked(1000));
    for (std::size_t i = 1; i < second.size(); ++i)
        feed(second[i]);
    demux.Flush();
    EXPECT_LE(collected.ip.size(), 30u) << "nothing of the 8 MHz emission";
    for (std::size_t i = 0; i < collected.ip.size(); ++i)
        EXPECT_EQ(collected.ip[i], packets[i].ip);
}

// The inner channel as the virtual receiver sees it: a replay of a capture that stops after its
// last tunnel datagram (instead of looping), and the tuning records it was handed.
struct InnerLog {
    std::size_t limit = 0;
    std::size_t taken = 0;
    std::vector<InputParamsRecord> tunes;
};

class LoggedInner : public InputChannel {
public:
    LoggedInner(std::unique_ptr<InputChannel> inner, InnerLog& log) : m_inner(std::move(inner)), m_log(log) {}
    bool AddSource(const IpSourceKey& key) override { return m_inner->AddSource(key); }
    void RemoveSource(const IpSourceKey& key) override { m_inner->RemoveSource(key); }
    bool IsDataAvailable() override { return m_log.taken < m_log.limit && m_inner->IsDataAvailable(); }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        if (m_log.taken >= m_log.limit)
            return false;
        ++m_log.taken;
        return m_inner->ReadPacket(out);
    }
    InputStatusMsg GetStatus() override { return m_inner->GetStatus(); }
    void Tune(const InputParamsRecord& parameters) override { m_log.tunes.push_back(parameters); }

private:
    std::unique_ptr<InputChannel> m_inner;
    InnerLog& m_log;
};

// The real ATSC 3.0 capture's IP packets in an STL tunnel of an 8 MHz emission, replayed through
// the virtual receiver.
class VirtualReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path real = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
        if (!fs::exists(real))
            GTEST_SKIP() << "the shared test data are missing: " << real;
        m_packets = Atsc3Gen::ReadCaptureIp(real.string());
        for (Atsc3Gen::CapturedIp& p : m_packets) {  // the tunnel carries each packet to its IP length
            const std::size_t total = static_cast<std::size_t>(p.ip[2] << 8 | p.ip[3]);
            if (total >= 20 && total < p.ip.size())
                p.ip.resize(total);
        }
        ASSERT_GT(m_packets.size(), 1000u);
        Atsc3Gen::StltpL1 l1;
        l1.systemBandwidth = 2;
        Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 2}, 30000}, m_packets, m_path.string(), l1);
        m_log.limit = Atsc3Gen::ReadCaptureIp(m_path.string()).size();
    }
    void TearDown() override { fs::remove(m_path); }

    std::unique_ptr<VirtualHwInputChannel> Open()
    {
        m_now = 0;
        auto replay = std::make_unique<PcapInputChannel>(m_path.u16string(), [this] { return m_now; });
        auto channel = std::make_unique<VirtualHwInputChannel>(std::make_unique<LoggedInner>(std::move(replay), m_log),
                                                               [this] { return m_now; });
        channel->AddSource(IpSourceKey{});
        m_now = 100'000'000'000;  // every packet of the capture is due
        return channel;
    }

    // The IP packets inside the ALP packets of the pseudo datagrams read, at most `count`, until
    // the tunnel is read to its end.
    std::vector<Bytes> Read(VirtualHwInputChannel& channel, std::size_t count = SIZE_MAX)
    {
        std::vector<Bytes> ip;
        Bytes datagram;
        int idle = 0;
        while (ip.size() < count) {
            if (!channel.IsDataAvailable()) {
                if (m_log.taken < m_log.limit && ++idle < 100000)
                    continue;  // a bounded part of the tunnel is taken at a time
                break;
            }
            idle = 0;
            EXPECT_TRUE(channel.ReadPacket(datagram));
            const Atsc3::AlpPacket alp = Atsc3::ParseAlpPacket(datagram.data() + 28, datagram.size() - 28);
            ip.emplace_back(alp.payload, alp.payload + alp.payloadSize);
        }
        return ip;
    }
    std::size_t IndexOf(const Bytes& ip, std::size_t from) const
    {
        while (from < m_packets.size() && m_packets[from].ip != ip)
            ++from;
        return from;
    }

    static InputParamsRecord Record(std::int32_t bandwidth, std::int32_t tta)
    {
        InputParamsRecord record;
        record.kind = InputParamsRecord::kCapture;
        record.ip.atsc3InputMode = 2;
        record.ip.stltpBandwidth = bandwidth;
        record.ip.ttaFlag = tta;
        return record;
    }

    fs::path m_path = TempCapture("real8mhz.pcap");
    std::vector<Atsc3Gen::CapturedIp> m_packets;
    InnerLog m_log;
    std::int64_t m_now = 0;
};

// A receiver hands a baseband packet on when the next one begins: the packets of the tunnel's last
// one (one or two here) stay with it.
constexpr std::size_t kHeldBack = 2;

struct TuningCase {
    const char* name;
    std::vector<std::int32_t> bandwidths;  // the records' STLTP bandwidth codes, in turn
    std::int32_t reception;
    bool received;
};

TEST_F(VirtualReceiverTest, TuningAppliesTheTunnelsBandwidthAndPassesTheRecordOn)
{
    const TuningCase cases[] = {
        {"never tuned: a 6 MHz receiver", {}, 0, false},
        {"tuned to 8 MHz", {2}, 2, true},
        {"tuned to 7 MHz", {1}, 1, false},
        {"a record without a bandwidth keeps 6 MHz", {-1}, 0, false},
        {"8 MHz, then a record without one", {2, -1}, 2, true},
        {"8 MHz, then 6 MHz", {2, 0}, 0, false},
    };
    for (const TuningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t limit = m_log.limit;
        m_log = InnerLog{};
        m_log.limit = limit;
        const auto channel = Open();
        for (const std::int32_t code : c.bandwidths)
            channel->Tune(Record(code, 0));
        ASSERT_EQ(m_log.tunes.size(), c.bandwidths.size()) << "every record reaches the inner channel";
        for (std::size_t i = 0; i < c.bandwidths.size(); ++i)
            EXPECT_EQ(m_log.tunes[i].ip.stltpBandwidth, c.bandwidths[i]);
        EXPECT_EQ(channel->GetReception().bandwidth, c.reception);

        const std::vector<Bytes> ip = Read(*channel);
        EXPECT_EQ(m_log.taken, m_log.limit) << "the whole tunnel was read";
        const InputStatusMsg status = channel->GetStatus();
        EXPECT_EQ(status.lock, c.received);
        EXPECT_EQ(status.receiver.m_modType, 69);
        if (c.received) {
            ASSERT_GE(ip.size() + kHeldBack, m_packets.size());
            ASSERT_LE(ip.size(), m_packets.size());
            for (std::size_t i = 0; i < ip.size(); ++i)
                ASSERT_EQ(ip[i], m_packets[i].ip) << i;
            ASSERT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.size(), 1u);
            EXPECT_EQ(status.receiver.m_atsc3L1.m_Bootstrap.m_Bandwidth, 2);
        } else {
            EXPECT_TRUE(ip.empty());
            EXPECT_TRUE(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.empty());
            EXPECT_GT(channel->GetDemuxCounters().bandwidthRefused, 0u);
        }
    }
}

TEST_F(VirtualReceiverTest, ARefusedBandwidthKeepsTheReceptionAndStopsTheRecord)
{
    const auto channel = Open();
    channel->Tune(Record(2, 0));
    for (const std::int32_t bad : {3, 7, -2}) {
        try {
            channel->Tune(Record(bad, 0));
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "SetDemodControl failed");
        }
    }
    EXPECT_EQ(m_log.tunes.size(), 1u) << "a refused record does not reach the inner channel";
    EXPECT_EQ(channel->GetReception().bandwidth, 2);
    EXPECT_GE(Read(*channel).size() + kHeldBack, m_packets.size());
    EXPECT_TRUE(channel->GetStatus().lock);
}

TEST_F(VirtualReceiverTest, ATtaChangeRestartsTheReception)
{
    const auto channel = Open();
    channel->Tune(Record(2, 0));
    const std::vector<Bytes> before = Read(*channel, m_packets.size() / 2);
    ASSERT_EQ(before.size(), m_packets.size() / 2);
    EXPECT_TRUE(channel->GetStatus().lock);

    channel->Tune(Record(2, 1));
    EXPECT_EQ(channel->GetReception(), (Atsc3::StltpDemux::Reception{2, true}));
    EXPECT_EQ(m_log.tunes.size(), 2u);
    EXPECT_FALSE(channel->GetStatus().lock) << "a new acquisition";
    channel->Tune(Record(2, 1));  // the same again changes nothing
    const std::vector<Bytes> after = Read(*channel);
    EXPECT_TRUE(channel->GetStatus().lock) << "found again at the next timing data";

    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(before[i], m_packets[i].ip) << i;
    ASSERT_FALSE(after.empty());
    const std::size_t first = IndexOf(after.front(), before.size());
    ASSERT_LT(first, m_packets.size());
    EXPECT_GT(first, before.size()) << "what was queued or begun under the old reception is lost";
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], m_packets.at(first + i).ip) << i;
    EXPECT_GE(first + after.size() + kHeldBack, m_packets.size()) << "from the restart on, every packet";
}

}  // namespace
}  // namespace StltpTestLocal
