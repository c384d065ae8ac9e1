// ALP packets rebuilt from their carrier packets: a real ALP capture cut into carriers by a
// Python writer comes back byte for byte with its PLPs and times; the header lengths as a table;
// pointers at the edges, damaged carriers and an overfull collection.

#include "Zqapi/inpchannel/TsToAlp.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TsToAlpTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

struct Record {
    ZqTimeOfDay time;
    int plp;
    Bytes data;
};

class Sink : public IConverterOutput {
public:
    int GetFreeSpace() override { return 1 << 30; }
    void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) override
    {
        m_Records.push_back({*time, static_cast<int>(tag), Bytes(data, data + length)});
    }
    std::vector<Record> m_Records;
};

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

std::uint32_t Le32(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(TsToAlp, CaptureComesBackByteForByte)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder dir;
    const std::string capture =
        std::string(QV_SHARED_TESTDATA) + "/atsc3/alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";
    const std::string carriersPath = (dir / "carriers.bin").string();
    const std::string expectedPath = (dir / "expected.bin").string();
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/alp_carriers.py' '" +
                           capture + "' '" + carriersPath + "' '" + expectedPath + "'").c_str()),
              0);
    const Bytes carriers = ReadFile(carriersPath);
    const Bytes expected = ReadFile(expectedPath);
    ASSERT_EQ(carriers.size() % 196, 0u);

    Sink sink;
    TsToAlp alp(&sink);
    std::vector<ZqTimeOfDay> carrierTimes;  // of the usable carriers, in order
    for (std::size_t off = 0; off < carriers.size(); off += 196) {
        const std::uint8_t* r = &carriers[off];
        const ZqTimeOfDay t{Le32(r), Le32(r + 4)};
        const std::uint8_t* p = r + 8;
        if (p[2] == 0x2D && (p[1] & 0x9F) == 0) carrierTimes.push_back(t);
        alp.OnTsPacket(p, t, false);
    }

    std::size_t i = 0, n = 0;
    int withPlp = 0;
    for (std::size_t off = 0; off < expected.size(); ++n) {
        ASSERT_LE(off + 12, expected.size());
        int plp = 0;
        std::memcpy(&plp, &expected[off], 4);
        const std::uint32_t begins = Le32(&expected[off + 4]);
        const std::uint32_t length = Le32(&expected[off + 8]);
        const Bytes packet(expected.begin() + static_cast<long>(off) + 12,
                           expected.begin() + static_cast<long>(off + 12 + length));
        off += 12 + length;
        ASSERT_LT(i, sink.m_Records.size()) << "packet " << n << " missing";
        const Record& got = sink.m_Records[i++];
        ASSERT_EQ(got.data, packet) << "packet " << n;
        EXPECT_EQ(got.plp, plp) << "packet " << n;
        ASSERT_LT(begins, carrierTimes.size());
        EXPECT_EQ(got.time.m_Seconds, carrierTimes[begins].m_Seconds) << "packet " << n;
        EXPECT_EQ(got.time.m_Nanoseconds, carrierTimes[begins].m_Nanoseconds) << "packet " << n;
        withPlp += plp >= 0 ? 1 : 0;
    }
    EXPECT_EQ(sink.m_Records.size(), n);
    EXPECT_GT(n, 1000u);
    EXPECT_GT(withPlp, 200);
}

struct LengthCase {
    const char* what;
    Bytes header;
    bool ainca;
    bool ok;
    int length;
};

TEST(TsToAlp, PacketLengths)
{
    // Base header: type in bits 7-5, payload configuration bit 4, header mode or
    // segmentation/concatenation bit 3, an 11-bit length L in bits 2-0 and byte 1.
    const LengthCase cases[] = {
        {"single, header mode 0", {0x00, 100}, false, true, 102},
        {"11-bit length", {0x07, 0xFF}, false, true, 2047 + 2},
        {"signalling, its additional header", {0x80, 10}, false, true, 17},
        {"signalling without it (ainca)", {0x80, 10}, true, true, 12},
        {"packet-type extension", {0xC0, 10}, false, true, 14},
        {"TS packets, NUMTS 0 is 16", {0xE0}, false, true, 1 + 16 * 187},
        {"TS packets, 3 without deletion", {0xE6}, false, true, 1 + 3 * 187},
        {"TS packets, 2 with header deletion", {0xE5, 0x80}, false, true, 2 + 184 * 2 + 3},
        {"TS packets, 1 with header deletion", {0xE3, 0x80}, false, true, 2 + 187},
        {"TS packets, additional byte missing", {0xE5}, false, false, 0},
        {"header mode 1, length MSB 1", {0x08, 10, 0x08}, false, true, 10 + 3 + 2048},
        {"header mode 1, sub-stream id", {0x08, 10, 0x02}, false, true, 10 + 4},
        {"header mode 1, extension of 5 bytes", {0x08, 10, 0x01, 0x10, 4}, false, true, 10 + 3 + 3 + 4},
        {"header mode 1, additional byte missing", {0x08, 10}, false, false, 0},
        {"header mode 1, extension length missing", {0x08, 10, 0x01, 0x10}, false, false, 0},
        {"segment, sub-stream id and extension", {0x10, 50, 0x03, 0x00, 0x20, 1}, false, true, 50 + 3 + 1 + 3 + 1},
        {"segment, plain", {0x10, 50, 0x00}, false, true, 53},
        {"concatenation, length MSB 1, count 2, sub-stream id", {0x18, 10, 0x15}, false, true, 10 + 2048 + 3 + 5 + 1},
        {"concatenation, count 3", {0x18, 10, 0x06}, false, true, 10 + 3 + (12 * 3 + 16) / 8},
        {"nothing there", {}, false, false, 0},
        {"one byte only", {0x00}, false, false, 0},
    };
    for (const auto& c : cases) {
        int length = -1, plp = -7;
        bool carrier = true;
        // An exact-size copy lets AddressSanitizer see a read beyond what is there.
        std::unique_ptr<std::uint8_t[]> h(new std::uint8_t[c.header.size()]);
        if (!c.header.empty()) std::memcpy(h.get(), c.header.data(), c.header.size());
        EXPECT_EQ(TsToAlp::PacketLength(h.get(), static_cast<int>(c.header.size()), c.ainca, length, plp, carrier), c.ok)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(length, c.length) << c.what;
        }
        EXPECT_FALSE(carrier) << c.what;
        EXPECT_EQ(plp, -7) << c.what;
    }
    int length = 0, plp = -1;
    bool carrier = false;
    const Bytes plpCarrier = {0x08, 0x00, 0x05, 0xF1, 0x00, 0x14};
    ASSERT_TRUE(TsToAlp::PacketLength(plpCarrier.data(), 6, false, length, plp, carrier));
    EXPECT_EQ(length, 6);
    EXPECT_TRUE(carrier);
    EXPECT_EQ(plp, 5);
}

// A carrier packet: the start flag with its pointer, the data after it, padded with 0xFF.
Bytes Carrier(bool start, int pointer, const Bytes& data, std::uint8_t byte1Extra = 0)
{
    Bytes p = {0x47, static_cast<std::uint8_t>((start ? 0x40 : 0x00) | byte1Extra), 0x2D};
    if (start) p.push_back(static_cast<std::uint8_t>(pointer));
    p.insert(p.end(), data.begin(), data.end());
    p.resize(188, 0xFF);
    return p;
}

Bytes AlpPacket(int length, std::uint8_t fill)
{
    Bytes b(static_cast<std::size_t>(length + 2), fill);
    b[0] = static_cast<std::uint8_t>((length >> 8) & 0x07);
    b[1] = static_cast<std::uint8_t>(length);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TsToAlp, PointersAndPlpCarriers)
{
    Sink sink;
    TsToAlp alp(&sink);
    const ZqTimeOfDay t[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    const Bytes a = AlpPacket(100, 0xA1);                      // 102 bytes
    const Bytes plp5 = {0x08, 0x00, 0x05, 0xF1, 0x00, 0x14};  // a PLP carrier for PLP 5
    const Bytes b = AlpPacket(60, 0xB2);                       // 62
    const Bytes x = AlpPacket(50, 0xC3);                       // 52, 14 bytes in the first carrier
    const Bytes y = AlpPacket(144, 0xD4);                      // 146
    const Bytes z = AlpPacket(366, 0xE5);                      // 368: 184 + 184
    const Bytes w = AlpPacket(182, 0xF6);                      // 184
    auto part = [](const Bytes& v, int from, int to) { return Bytes(v.begin() + from, v.begin() + to); };

    alp.OnTsPacket(Carrier(true, 0, Cat({a, plp5, b, part(x, 0, 14)})).data(), t[0], false);
    EXPECT_TRUE(sink.m_Records.empty());  // written when the next start packet ends the data
    alp.OnTsPacket(Carrier(true, 38, Cat({part(x, 14, 52), y})).data(), t[1], false);
    ASSERT_EQ(sink.m_Records.size(), 3u);
    EXPECT_EQ(sink.m_Records[0].data, a);
    EXPECT_EQ(sink.m_Records[0].plp, -1);
    EXPECT_EQ(sink.m_Records[1].data, b);
    EXPECT_EQ(sink.m_Records[1].plp, 5);  // the carrier itself is not passed on
    EXPECT_EQ(sink.m_Records[2].data, x);
    EXPECT_EQ(sink.m_Records[2].plp, -1);  // only the packet right behind the carrier
    for (const auto& r : sink.m_Records) EXPECT_EQ(r.time.m_Seconds, 1u);
    sink.m_Records.clear();

    // Pointer 0: what was collected is split first.
    alp.OnTsPacket(Carrier(true, 0, part(z, 0, 184)).data(), t[2], false);
    ASSERT_EQ(sink.m_Records.size(), 1u);
    EXPECT_EQ(sink.m_Records[0].data, y);
    EXPECT_EQ(sink.m_Records[0].time.m_Seconds, 2u);
    // Pointer 184: all 184 bytes end the previous packet; nothing new starts in this one.
    alp.OnTsPacket(Carrier(true, 184, part(z, 184, 368)).data(), t[3], false);
    ASSERT_EQ(sink.m_Records.size(), 2u);
    EXPECT_EQ(sink.m_Records[1].data, z);
    EXPECT_EQ(sink.m_Records[1].time.m_Seconds, 3u);
    alp.OnTsPacket(Carrier(true, 0, w).data(), t[4], false);
    alp.OnTsPacket(Carrier(true, 0, {}).data(), t[5], false);
    ASSERT_EQ(sink.m_Records.size(), 3u);
    EXPECT_EQ(sink.m_Records[2].data, w);
    EXPECT_EQ(sink.m_Records[2].time.m_Seconds, 5u);
    sink.m_Records.clear();

    // A pointer of 185 or more resets; the next start packet begins afresh.
    alp.OnTsPacket(Carrier(true, 185, {}).data(), t[0], false);
    EXPECT_FALSE(alp.Collecting());
    EXPECT_EQ(alp.Collected(), 0);
    alp.OnTsPacket(Carrier(true, 0, a).data(), t[0], false);
    alp.OnTsPacket(Carrier(true, 0, b).data(), t[1], false);
    ASSERT_EQ(sink.m_Records.size(), 1u);
    EXPECT_EQ(sink.m_Records[0].data, a);
}

TEST(TsToAlp, DamagedAndForeignCarriersAndOverflow)
{
    Sink sink;
    TsToAlp alp(&sink);
    const ZqTimeOfDay t{1, 0};
    const Bytes a = AlpPacket(400, 0xA1);  // 402 bytes over three carriers
    alp.OnTsPacket(Carrier(true, 0, Bytes(a.begin(), a.begin() + 184)).data(), t, false);
    // Ignored: a transport error, another PID, a wrong sync byte.
    alp.OnTsPacket(Carrier(true, 0, Bytes(184, 0x08), 0x80).data(), t, false);
    Bytes foreign = Carrier(true, 0, Bytes(184, 0x08));
    foreign[2] = 0x2E;
    alp.OnTsPacket(foreign.data(), t, false);
    Bytes unsynced = Carrier(true, 0, Bytes(184, 0x08));
    unsynced[0] = 0x48;
    alp.OnTsPacket(unsynced.data(), t, false);
    alp.OnTsPacket(Carrier(false, 0, Bytes(a.begin() + 184, a.begin() + 369)).data(), t, false);
    alp.OnTsPacket(Carrier(true, 33, Cat({Bytes(a.begin() + 369, a.end()), AlpPacket(5, 0x55)})).data(), t, false);
    ASSERT_EQ(sink.m_Records.size(), 1u);
    EXPECT_EQ(sink.m_Records[0].data, a);
    sink.m_Records.clear();

    // A packet whose header promises more than arrived before the next start is dropped (the
    // 0xFF padding behind the 7-byte packet promises thousands of bytes).
    alp.OnTsPacket(Carrier(true, 0, AlpPacket(1000, 0x11)).data(), t, false);
    ASSERT_EQ(sink.m_Records.size(), 1u);
    EXPECT_EQ(sink.m_Records[0].data, AlpPacket(5, 0x55));
    sink.m_Records.clear();

    // More than 66560 bytes without a start packet: dropped, and nothing until the next start.
    for (int i = 0; i < 400; ++i) alp.OnTsPacket(Carrier(false, 0, Bytes(185, 0x22)).data(), t, false);
    EXPECT_FALSE(alp.Collecting());
    alp.OnTsPacket(Carrier(true, 0, AlpPacket(20, 0x33)).data(), t, false);
    EXPECT_TRUE(sink.m_Records.empty());  // the idle converter only starts collecting here
    alp.OnTsPacket(Carrier(true, 22, {}).data(), t, false);
    ASSERT_EQ(sink.m_Records.size(), 1u);
    EXPECT_EQ(sink.m_Records[0].data, AlpPacket(20, 0x33));
}

}  // namespace
}  // namespace TsToAlpTestLocal
