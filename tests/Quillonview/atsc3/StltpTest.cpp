// The STL tunnel taken apart, against captures the generator writes from the standards' layouts.

#include "Quillonview/atsc3/AlpPacket.h"
#include "Zqapi/swdemod/Stltp.h"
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
    // A fixed seed gives the same sizes and bytes on every run, so a failure can be repeated.
    std::mt19937 random(142);
    std::vector<Atsc3Gen::CapturedIp> packets;
    for (int i = 0; i < count; ++i) {
        // Packet 7 gets 3000 payload bytes, 3028 with its IPv4 and UDP headers, and so takes the
        // long ALP header. The others get 1 to 1400 bytes; the 1 + keeps the payload from being
        // empty.
        Bytes payload(i == 7 ? 3000 : 1 + random() % 1400);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random());
        // The last address byte runs through 0, 1 and 2, so neighbouring packets go to different
        // destinations.
        packets.push_back({static_cast<std::uint64_t>(i) * 2000000,
                           Atsc3Gen::BuildIpv4Udp({10, 1, 1, 1}, 1234, {239, 255, 1, static_cast<std::uint8_t>(i % 3)},
                                                  5000, payload, static_cast<std::uint16_t>(i))});
    }
    return packets;
}

fs::path TempCapture(const std::string& name)
{
    // The process id keeps test processes that run side by side apart. Within one process the same
    // name gives the same path, so a capture has to be read and removed before the next is
    // written.
    return fs::temp_directory_path() / ("qv_stltp_" + std::to_string(::getpid()) + "_" + name);
}

// The tunnel datagrams' UDP payloads of a generated STLTP capture.
std::vector<Bytes> TunnelPayloads(const std::vector<Atsc3Gen::CapturedIp>& packets, const Atsc3Gen::StltpL1& l1)
{
    const fs::path path = TempCapture("tunnel.pcap");
    Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 2}, 30000}, packets, path.string(), l1);
    std::vector<Bytes> payloads;
    // 28 bytes are the IPv4 header without options (20) and the UDP header (8). What is left
    // starts with the tunnel's RTP header, which is what HandleTunnelPayload takes.
    for (const Atsc3Gen::CapturedIp& p : Atsc3Gen::ReadCaptureIp(path.string()))
        payloads.emplace_back(p.ip.begin() + 28, p.ip.end());
    fs::remove(path);
    return payloads;
}

// The IP packets inside the ALP packets the demultiplexer delivers.
struct Collected {
    // In the order of delivery, which the tests compare with the order of sending.
    std::vector<Bytes> ip;
    int signalling = 0;
};

// The sink keeps a reference to `out`, so the Collected must outlive the demultiplexer. The tests
// declare it first for that reason.
Zqapi::StltpDemux::AlpSink Collect(Collected& out)
{
    // The third argument is left unnamed because no test here looks at it. The payload is copied
    // out, as the pointers are used only during the call.
    return [&out](const std::uint8_t* data, std::size_t size, std::uint8_t) {
        const Atsc3::AlpPacket packet = Atsc3::ParseAlpPacket(data, size);
        if (packet.header.packetType == Atsc3::kAlpIpv4)
            out.ip.emplace_back(packet.payload, packet.payload + packet.payloadSize);
        else
            ++out.signalling;
    };
}

// A loss-free round trip: each packet must come back byte for byte and in order, and the L1 values
// given to the generator must be read again from the preambles.
TEST(Stltp, TheTunnelGivesBackEveryIpPacketAndTheL1Written)
{
    const auto packets = SourcePackets(60);
    Atsc3Gen::StltpL1 l1;
    l1.plpId = 5;
    // The size and the frame length differ from the generator's own 60000 and 250, so a value that
    // was not carried through would show.
    l1.plpSize = 123456;
    l1.modulation = 4;
    l1.codeRate = 9;
    l1.fftSize = 2;
    l1.frameLength = 300;
    l1.bsrCoefficient = 7;
    l1.preambleStructure = 17;
    Collected collected;
    Zqapi::StltpDemux demux(Collect(collected));
    // The time grows by 1000000 before each call, so after the loop it is the last payload's time,
    // which the lock is asked for below.
    std::int64_t time = 0;
    for (const Bytes& payload : TunnelPayloads(packets, l1))
        demux.HandleTunnelPayload(payload.data(), payload.size(), time += 1000000);
    // Packets at the end of the stream are held until more data comes. Without the flush the exact
    // count below would fall short.
    demux.Flush();

    // An assertion and not an expectation, because the loop after it indexes both lists with the
    // same i.
    ASSERT_EQ(collected.ip.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(collected.ip[i], packets[i].ip) << i;
    const auto& c = demux.GetCounters();
    EXPECT_EQ(c.tunnelGaps, 0u);
    EXPECT_EQ(c.alpBytesDropped, 0u);
    EXPECT_EQ(c.l1CrcMismatches, 0u);
    EXPECT_GT(c.preambles, 1u);
    // The lock is judged against the time passed in: it holds at the last payload's time and has
    // run out 1500000000 later, with no further call to the demultiplexer in between.
    EXPECT_TRUE(demux.Locked(time));
    EXPECT_FALSE(demux.Locked(time + 1500000000));

    const Zqapi::ZqAtsc3L1Data& data = demux.L1();
    EXPECT_EQ(data.m_Bootstrap.m_BsrCoefficient, 7);
    EXPECT_EQ(data.m_Bootstrap.m_PreambleStructure, 17);
    EXPECT_EQ(data.m_L1Basic.m_FrameLength, 300);
    EXPECT_EQ(data.m_L1Basic.m_FirstSubFftSize, 2);
    // This field counts the subframes after the first, so 0 goes with the one entry expected in
    // m_Subframes below.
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

// One tunnel packet is left out at a time. The demultiplexer has to notice one gap, drop what the
// hole touched and find the next whole ALP packet by itself.
TEST(Stltp, LostTunnelPacketsCostOnlyThePacketsTheyCarried)
{
    const auto packets = SourcePackets(80);
    const auto payloads = TunnelPayloads(packets, Atsc3Gen::StltpL1{});
    // Early, in the middle and next to last. The very last is not tried: a hole in the sequence
    // numbers shows only when a later packet arrives, so losing the last one would leave
    // tunnelGaps at 0.
    for (const std::size_t lost : {std::size_t{3}, payloads.size() / 2, payloads.size() - 2}) {
        SCOPED_TRACE(lost);
        Collected collected;
        Zqapi::StltpDemux demux(Collect(collected));
        for (std::size_t i = 0; i < payloads.size(); ++i)
            if (i != lost)
                demux.HandleTunnelPayload(payloads[i].data(), payloads[i].size(), 0);
        demux.Flush();
        EXPECT_EQ(demux.GetCounters().tunnelGaps, 1u);
        // Of 80 packets more than 40 must survive, but not all 80, since the lost tunnel packet
        // carried at least a part of one.
        EXPECT_GT(collected.ip.size(), packets.size() / 2);
        EXPECT_LT(collected.ip.size(), packets.size());
        // Never a corrupted packet: each one delivered is one sent, in order.
        std::size_t next = 0;
        // `next` only moves forward through the sent packets. If 0, 1 and 4 are delivered, it goes
        // to 1, then 2, then over 2 and 3 to match 4. A damaged packet matches none and drives it
        // to the end, where the assertion fails.
        for (const Bytes& ip : collected.ip) {
            while (next < packets.size() && packets[next].ip != ip)
                ++next;
            ASSERT_LT(next, packets.size()) << "a packet that was never sent";
            // Stepping past the match makes a packet delivered twice or out of order fail as well.
            ++next;
        }
    }
}

// L1-Detail has no tags or field lengths: earlier fields and L1-Basic decide which fields follow.
// The record is written bit by bit so that many of the optional branches are taken, and one field
// read too many or too few shifts all that comes after it.
TEST(Stltp, L1DetailWithTimeBondingSeveralSubframesAndInterleaving)
{
    Zqapi::ZqAtsc3L1Basic basic;
    // Value 3 makes all four time fields present: seconds, milliseconds, microseconds and
    // nanoseconds.
    basic.m_TimeInfoFlag = 3;
    // One subframe beyond the first, so the parser must read two.
    basic.m_NumSubframes = 1;
    basic.m_FirstSubMimo = false;
    // This flag is why subframe 0 carries the 13-bit null cell count. It stands in L1-Basic
    // because the first subframe's parameters are there and not in L1-Detail.
    basic.m_FirstSubSbsFirst = true;
    Atsc3Gen::BitWriter w;
    w.Put(1, 4);        // version
    w.Put(1, 3);        // one bonded RF
    w.Put(0xBEEF, 16);  // its BSID
    // Reserved bits, set to ones: a parser that did not skip them would get a wrong time.
    w.Put(7, 3);
    w.Put(1700000000, 32);  // seconds, ms, us, ns
    w.Put(999, 10);
    w.Put(5, 10);
    w.Put(6, 10);
    // Subframe 0 (from L1-Basic): multiplex, interleaver, null cells for sbs_first, one PLP.
    w.Put(1, 1);
    w.Put(1, 1);
    w.Put(4321, 13);
    // The PLP count is written less one, so 0 is one PLP here and 1 is two in the next subframe.
    // The bonded RF count at the top is written as it is.
    w.Put(0, 6);
    w.Put(9, 6); w.Put(0, 1); w.Put(0, 2); w.Put(100, 24); w.Put(2000, 24); w.Put(1, 2);
    w.Put(3, 4); w.Put(0, 4); w.Put(11, 4);  // CRC + 64K, QPSK, code rate 11
    w.Put(2, 2);                            // hybrid interleaving
    // The count 2 stands for three RF ids, 3, 4 and 5, with a 2-bit format before them. The last
    // id is checked as m_BondedRfId[2].
    w.Put(2, 3); w.Put(1, 2); w.Put(3, 3); w.Put(4, 3); w.Put(5, 3);  // bonded over 2 + 1 RF ids
    w.Put(1, 1); w.Put(77, 14); w.Put(88, 24);  // dispersed: subslices
    w.Put(1, 1);                                // extended interleaving (QPSK)
    // Here too the 2 means three block counts, 11, 22 and 33, after the maximum of 300. They are
    // present as a list because the first bit is set.
    w.Put(1, 1); w.Put(2, 4); w.Put(300, 12); w.Put(11, 12); w.Put(22, 12); w.Put(33, 12); w.Put(1, 1);
    // Subframe 1 with its own parameters, MIMO, two PLPs: a core one without interleaving and an
    // enhanced layer.
    w.Put(1, 1); w.Put(2, 2); w.Put(1, 2); w.Put(4, 3); w.Put(6, 4); w.Put(1000, 11); w.Put(12, 5);
    // The last two bits are both 0, so no null cell count follows the interleaver bit, unlike in
    // subframe 0.
    w.Put(3, 3); w.Put(0, 1); w.Put(0, 1);
    w.Put(0, 1);  // multiplex
    w.Put(0, 1);  // interleaver
    w.Put(1, 6);  // two PLPs
    w.Put(1, 6); w.Put(1, 1); w.Put(0, 2); w.Put(0, 24); w.Put(500, 24); w.Put(0, 2);
    w.Put(4, 4); w.Put(2, 4); w.Put(3, 4); w.Put(0, 2); w.Put(12345, 15);
    // The field is present because the record names a bonded RF. At 0 it brings neither format nor
    // ids.
    w.Put(0, 3);                            // not bonded
    w.Put(7, 3);                            // MIMO fields
    w.Put(0, 1);                            // non-dispersed
    // The 1 after the LLS flag is the layer. It makes this PLP end with an injection level in
    // place of the dispersal and interleaver fields.
    w.Put(2, 6); w.Put(0, 1); w.Put(1, 2); w.Put(0, 24); w.Put(400, 24); w.Put(0, 2);
    w.Put(6, 4);                            // a FEC type without modulation and code rate
    w.Put(1, 2); w.Put(1000000, 22);        // convolutional interleaving
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(13, 5);                           // injection level
    w.Put(0xABCD, 16);                      // BSID (version 1)
    w.Align();
    Bytes bytes = w.Data();
    // Four bytes in the place of the CRC. The parse below succeeds with zeros there, so it does
    // not depend on a matching CRC.
    bytes.insert(bytes.end(), {0, 0, 0, 0});

    Zqapi::ZqAtsc3L1Detail d;
    ASSERT_TRUE(Zqapi::ParseL1Detail(bytes.data(), bytes.size(), basic, d));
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
        EXPECT_FALSE(Zqapi::ParseL1Detail(bytes.data(), cut, basic, d)) << cut;

    // Read into a record that held this larger L1-Detail, a smaller one leaves nothing behind.
    ASSERT_TRUE(Zqapi::ParseL1Detail(bytes.data(), bytes.size(), basic, d));
    // The smaller record has one subframe, one PLP, no time and no null cells, so the larger one
    // has a value to leave behind in each of these.
    Atsc3Gen::StltpL1 l1;
    l1.plpId = 3;
    const Bytes small = Atsc3Gen::BuildL1Detail(l1);
    Zqapi::ZqAtsc3L1Basic smallBasic;
    smallBasic.m_NumSubframes = 0;
    smallBasic.m_TimeInfoFlag = 0;
    // Parsed into an untouched record, this is the measure for `d`: comparing whole records also
    // finds leftovers in fields not named below.
    Zqapi::ZqAtsc3L1Detail fresh;
    ASSERT_TRUE(Zqapi::ParseL1Detail(small.data(), small.size(), smallBasic, fresh));
    ASSERT_TRUE(Zqapi::ParseL1Detail(small.data(), small.size(), smallBasic, d));
    EXPECT_EQ(d, fresh);
    ASSERT_EQ(d.m_Subframes.size(), 1u);
    ASSERT_EQ(d.m_Subframes[0].m_Plps.size(), 1u);
    EXPECT_EQ(d.m_Subframes[0].m_Plps[0].m_Id, 3);
    EXPECT_EQ(d.m_Subframes[0].m_SbsNullCells, Zqapi::kZqNotSet);
    EXPECT_EQ(d.m_TimeSec, Zqapi::kZqNotSet);
}

TEST(Stltp, AlpPacketLengthsFromTheirHeaders)
{
    // A positive length is the whole packet with its headers, 0 means that more bytes are needed
    // to tell, and -1 that no packet can begin like this.
    struct Case {
        const char* what;
        Bytes bytes;
        std::int64_t length;
    };
    // The last case traced: 4 payload bytes from the second byte, a third header byte whose lowest
    // bit announces an extension, then its type and its length less one (0x02, so 3). That makes 3
    // + 2 + 3 + 4 = 12, though only 5 bytes are passed: the length comes from the headers alone.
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
        EXPECT_EQ(Zqapi::AlpPacketLength(c.bytes.data(), c.bytes.size()), c.length) << c.what;
}

// Passing means coming through without a crash or an exception, in one demultiplexer that carries
// its state from one bad payload to the next.
TEST(Stltp, RandomAndCutTunnelPayloadsAreSurvived)
{
    std::mt19937 random(5142);
    const auto payloads = TunnelPayloads(SourcePackets(30), Atsc3Gen::StltpL1{});
    Collected collected;
    Zqapi::StltpDemux demux(Collect(collected));
    for (int round = 0; round < 3; ++round) {
        // Taken by value, so that each round damages a fresh copy.
        for (Bytes payload : payloads) {
            // About a third are cut, to a length from 0 to the full one. The + 1 allows the full
            // length and keeps the divisor from being 0.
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
                // The first two bytes are made to look like the tunnel's RTP header, so the junk
                // gets past the first checks. The shift binds before the or: the second byte is
                // 0x61, or 0xE1 with the marker bit set.
                junk[0] = 0x80;
                junk[1] = static_cast<std::uint8_t>(97 | (random() % 2) << 7);
            }
            demux.HandleTunnelPayload(junk.data(), junk.size(), 0);
        }
    }
    demux.Flush();
    EXPECT_GT(demux.GetCounters().tunnelPackets, 0u);
}

// ---- the reception the demultiplexer is configured for ---------------------------------------

Zqapi::ZqDemodPars StltpPars(std::int32_t bandwidth, bool tta)
{
    Zqapi::ZqDemodPars pars;
    // The type is set before its parameters are asked for. The bandwidth is not checked here, so
    // tests can pass codes that SetDemodControl must refuse.
    EXPECT_EQ(pars.SetModType(Zqapi::ZQ_MOD_ATSC3_STLTP), Zqapi::ZQAPI_OK);
    pars.GetModType72Pars()->m_Bandwidth = bandwidth;
    pars.GetModType72Pars()->m_Ainca = tta;
    return pars;
}

TEST(Stltp, OnlyTheConfiguredSystemBandwidthIsReceived)
{
    const auto packets = SourcePackets(40);
    // Each of the four signalled codes meets each of the three codes that can be configured. Code
    // 3 can be signalled but not configured, so it must be refused in all its pairs.
    for (std::uint8_t signalled = 0; signalled <= 3; ++signalled) {
        Atsc3Gen::StltpL1 l1;
        l1.systemBandwidth = signalled;
        const std::vector<Bytes> payloads = TunnelPayloads(packets, l1);
        for (std::int32_t configured = 0; configured <= 2; ++configured) {
            SCOPED_TRACE(testing::Message() << "signalled " << int(signalled) << ", configured " << configured);
            Collected collected;
            Zqapi::StltpDemux demux(Collect(collected));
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
    Zqapi::StltpDemux demux(Collect(collected));
    EXPECT_EQ(demux.GetReception(), (Zqapi::StltpDemux::Reception{0, false})) << "6 MHz without TTA at first";
    // The reception is first moved away from its initial state, so that a refusal which reset it
    // would be told from one that left it alone.
    ASSERT_EQ(demux.SetDemodControl(StltpPars(2, true)), Zqapi::ZQAPI_OK);
    EXPECT_EQ(demux.GetReception(), (Zqapi::StltpDemux::Reception{2, true}));
    EXPECT_EQ(demux.SetDemodControl(StltpPars(3, false)), Zqapi::ZQAPI_E_INVALID_BANDWIDTH);
    EXPECT_EQ(demux.SetDemodControl(StltpPars(-1, false)), Zqapi::ZQAPI_E_INVALID_BANDWIDTH);
    Zqapi::ZqDemodPars atsc3;
    ASSERT_EQ(atsc3.SetModType(Zqapi::ZQ_MOD_ATSC3), Zqapi::ZQAPI_OK);
    EXPECT_EQ(demux.SetDemodControl(atsc3), Zqapi::ZQAPI_E_INVALID_MODTYPE) << "the receiver's type, not the tunnel's";
    EXPECT_EQ(demux.GetReception(), (Zqapi::StltpDemux::Reception{2, true}));
}

TEST(Stltp, AnEmissionThatLeavesTheConfiguredBandwidthLosesTheLockAtOnce)
{
    const auto packets = SourcePackets(60);
    Atsc3Gen::StltpL1 six;
    Atsc3Gen::StltpL1 eight;
    eight.systemBandwidth = 2;
    // Each half becomes a capture of its own, whose sequence numbers start anew. `feed` therefore
    // renumbers them.
    const std::vector<Bytes> first = TunnelPayloads({packets.begin(), packets.begin() + 30}, six);
    const std::vector<Bytes> second = TunnelPayloads({packets.begin() + 30, packets.end()}, eight);
    Collected collected;
    Zqapi::StltpDemux demux(Collect(collected));
    // Counts over both halves and wraps at 16 bits, as the RTP field does. Without it the lock
    // could be lost to a gap and not to the bandwidth.
    std::uint16_t sequence = 0;
    auto feed = [&](Bytes payload) {
        payload[2] = static_cast<std::uint8_t>(sequence >> 8);  // one tunnel, no gap between the two halves
        payload[3] = static_cast<std::uint8_t>(sequence++);
        demux.HandleTunnelPayload(payload.data(), payload.size(), 1000);
    };
    for (const Bytes& payload : first)
        feed(payload);
    EXPECT_TRUE(demux.Locked(1000));
    // No flush has happened yet and some of the 30 packets may still be held, hence the bound of
    // 20.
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

}  // namespace
}  // namespace StltpTestLocal
