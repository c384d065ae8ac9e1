// Delivery-system descriptors and their nominal TS rates, and the ISDB-T parameters.
#include "BitWriter.h"
#include "EngineFeed.h"

#include <gtest/gtest.h>

namespace DeliveryTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;

// Checks the arithmetic that turns delivery-system descriptors and ISDB-T parameters into
// transport stream rates. The cable, satellite and terrestrial tests pass raw descriptor bodies,
// without tag and length, straight to the decoders. The ISDB-T rates are computed once from a
// parameter record filled by hand and once from 204-byte packets, where the engine must first lock
// to the packet trailers and then read an IIP.
TEST(DeliverySystem, CableDescriptorFieldsAndRate)
{
    TsInfoImpl engine;
    // 312 MHz, FEC outer RS, 64-QAM, 6.9 Msym/s, FEC inner none.
    const Bytes cable{0x03, 0x12, 0x00, 0x00, 0xFF, 0xF2, 0x03, 0x00, 0x69, 0x00, 0x0F};
    // Frequency and symbol rate are packed BCD in units of 100 Hz and 100 sym/s: 03 12 00 00 reads
    // as 3120000 and gives 312000000.
    engine.DecodeCableDelivery(cable.data(), cable.data() + cable.size());
    EXPECT_EQ(engine.m_delivery.frequency, 312000000);
    EXPECT_EQ(engine.m_delivery.modulation, 6);
    EXPECT_EQ(engine.m_delivery.symbolRate, 6900000);
    EXPECT_EQ(engine.m_delivery.kind, 0);
    // 6.9 Msym/s x 6 bits x 188/204: the textbook 38.15 Mbit/s.
    EXPECT_EQ(engine.m_deliveryTsRate, 38152941);
    Bytes bad = cable;
    // The high nibble 0xA is no decimal digit, so the BCD frequency cannot be read.
    bad[0] = 0xA3;
    engine.DecodeCableDelivery(bad.data(), bad.data() + bad.size());
    // The failed decode replaces the 312 MHz of the earlier one with a negative value that no real
    // frequency can have.
    EXPECT_EQ(engine.m_delivery.frequency, -100);
}

TEST(DeliverySystem, TextbookRatesOfSatelliteAndTerrestrial)
{
    struct Case {
        const char* name;
        Bytes body;
        bool terrestrial;
        std::int32_t rate;
    };
    const std::vector<Case> cases = {
        // DVB-S QPSK 27.5 Msym/s 3/4: 38.015 Mbit/s.
        {"DVB-S 27.5 3/4", {0x01, 0x17, 0x62, 0x50, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00, 0x03}, false, 38014706},
        // DVB-S2 8PSK 27.5 Msym/s 2/3, normal frames without pilots: 54.47 Mbit/s.
        {"DVB-S2 8PSK 27.5 2/3", {0x01, 0x17, 0x62, 0x50, 0x01, 0x92, 0x86, 0x02, 0x75, 0x00, 0x02}, false, 54467497},
        // DVB-T 8 MHz 64-QAM 2/3 1/32 (8k): 24.128 Mbit/s.
        {"DVB-T 8 MHz 64-QAM 2/3 1/32", {0x03, 0x20, 0x9D, 0x80, 0x1F, 0x81, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, true, 24128342},
        // DVB-T 8 MHz 16-QAM 1/2 1/4 (2k): 9.953 Mbit/s.
        {"DVB-T 8 MHz 16-QAM 1/2 1/4", {0x03, 0x20, 0x9D, 0x80, 0x1F, 0x40, 0x18, 0xFF, 0xFF, 0xFF, 0xFF}, true, 9952941},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so a rate left by the case before cannot satisfy the check.
        TsInfoImpl engine;
        if (c.terrestrial) {
            engine.DecodeTerrestrialDelivery(c.body.data(), c.body.data() + c.body.size());
        } else {
            engine.DecodeSatelliteDelivery(c.body.data(), c.body.data() + c.body.size());
        }
        // The exact rates are rarely whole: 27.5 Msym/s x 2 x 3/4 x 188/204 is 38014705.88, so a
        // difference of 2 bit/s is allowed for rounding.
        EXPECT_NEAR(engine.m_deliveryTsRate, c.rate, 2);
    }
}

TEST(DeliverySystem, IsdbtRatesOfTheParameterRecord)
{
    Zqapi::IsdbtPars p;
    p.enabled = true;
    p.valid = true;
    p.mode = 3;
    p.guard = 2;  // 1/8
    p.layers[0] = {1, 1, 1, 4, 0};   // one-seg: QPSK 2/3
    p.layers[1] = {12, 3, 2, 2, 0};  // 64-QAM 3/4
    p.Normalise();
    ASSERT_EQ(p.ComputeRates(), 0);
    // The rate of the whole stream does not depend on the layers: the packet test below gets the
    // same value from one layer of 13 segments. It is well above the sum of the layer rates, about
    // 17.27 Mbit/s.
    EXPECT_EQ(p.rate, 32507936);
    // The textbook layer rates of 6 MHz ISDB-T mode 3, guard 1/8: 416.0 kbit/s and 16.85 Mbit/s.
    EXPECT_NEAR(p.layers[0].bitRate, 416000, 1000);
    // Per segment 384 data carriers and a symbol of 1.134 ms: 12 x 384 x 6 bits x 3/4 x 188/204 in
    // that time is about 16.85 Mbit/s.
    EXPECT_NEAR(p.layers[1].bitRate, 16851000, 1000);
}

namespace {

// A 204-byte packet with an ISDB-T trailer and, for layer 8, an IIP of the given TMCC fields.
Bytes IsdbtPacket(int pid, int cc, int counter, bool frameHead, int layer, int system = 0, int segA = 13, int segB = 15)
{
    TsBuild::PacketSpec s;
    s.pid = pid;
    s.cc = cc;
    Bytes p = TsBuild::Packet(s);
    // The 16 added bytes are the trailer, zero but for the four set below.
    p.resize(204, 0);
    p[188] = static_cast<std::uint8_t>(0x80 | (frameHead ? 0x02 : 0));
    p[189] = static_cast<std::uint8_t>(layer << 4);
    // The packet counter has 13 bits, five here and eight in the next byte.
    p[190] = static_cast<std::uint8_t>((counter >> 8) & 0x1F);
    p[191] = static_cast<std::uint8_t>(counter);
    if (layer == 8) {
        BitWriter b;
        b.Bits(0, 16 + 1 + 3 + 4);
        b.Bits(3, 2);  // mode 3
        b.Bits(2, 2);  // guard 1/8
        b.Bits(0, 4);
        b.Bits(static_cast<std::uint64_t>(system), 2);
        b.Bits(0, 4 + 1 + 1);
        // 40 bits are written by now and each layer adds 13, so the three make 79 bits in 10
        // bytes. A segment count of 15 marks an unused layer, as the third one is here.
        for (int seg : {segA, segB, 15}) {
            b.Bits(3, 3);
            b.Bits(2, 3);
            b.Bits(2, 3);
            b.Bits(static_cast<std::uint64_t>(seg), 4);
        }
        // The payload starts after the 4-byte packet header, so the fields fill bytes 4 to 13.
        for (std::size_t i = 0; i < b.bytes.size(); ++i) p[4 + i] = b.bytes[i];
    }
    return p;
}

}  // namespace

TEST(DeliverySystem, IipAndPidLayersThroughThePacketRoad)
{
    TsInfoImpl engine;
    Zqapi::IsdbtPars out;
    EXPECT_EQ(engine.GetIsdbtPars(out), Zqapi::ZQAPI_E_INSUF_LOAD);
    std::int64_t t = 1000;
    auto feed = [&](const Bytes& p) {
        engine.ProcessPacket(p.data(), 204, &t);
        t += 5000;
    };
    // The counters run 0, 1, 2, 3 from a frame head, as the lock needs consecutive packets. The
    // IIP comes after the lock, with PID 0x101 behind it.
    feed(IsdbtPacket(0x100, 0, 0, true, 1));
    feed(IsdbtPacket(0x100, 1, 1, false, 2));
    feed(IsdbtPacket(0x1FF0, 0, 2, false, 8));
    feed(IsdbtPacket(0x101, 0, 3, false, 2));
    ASSERT_EQ(engine.GetIsdbtPars(out), 0);
    EXPECT_EQ(out.mode, 3);
    EXPECT_EQ(out.layers[0].segments, 13);
    // The packet carries 15 for this layer, which must come out as no segments, not fifteen.
    EXPECT_EQ(out.layers[1].segments, 0);
    EXPECT_EQ(out.rate, 32507936);
    EXPECT_EQ(out.pidLayers.at(0x101), 2);
    EXPECT_EQ(out.pidLayers.at(0x100), 2) << "the first packet came before the lock";
    // A 188-byte packet resets the ISDB-T state.
    TsBuild::PacketSpec s;
    const Bytes plain = TsBuild::Packet(s);
    engine.ProcessPacket(plain.data(), 188, &t);
    EXPECT_EQ(engine.GetIsdbtPars(out), Zqapi::ZQAPI_E_INSUF_LOAD);

    // System 1 needs one segment in all.
    for (const auto& [a, b, valid] : {std::tuple{1, 15, true}, std::tuple{1, 1, false}}) {
        TsInfoImpl e;
        std::int64_t time = 0;
        // Segments 1 and 15 make one in all and are accepted; 1 and 1 make two and are refused.
        // The first two packets only bring the lock.
        for (const Bytes& p : {IsdbtPacket(0x100, 0, 0, true, 1), IsdbtPacket(0x100, 1, 1, false, 1),
                               IsdbtPacket(0x1FF0, 0, 2, false, 8, 1, a, b)}) {
            e.ProcessPacket(p.data(), 204, &time);
        }
        Zqapi::IsdbtPars r;
        EXPECT_EQ(e.GetIsdbtPars(r) == 0, valid);
    }
}

}  // namespace DeliveryTestLocal
