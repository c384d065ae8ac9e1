// The demodulator's packet stream into receive formats: a transport stream made by ffmpeg and
// wrapped in Python, read in several formats and span sizes; the per-packet formats, prefixes,
// trailer and flags; the search that never reads past its span.

#include "Zqapi/inpchannel/PsFmtConverter.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace PsFmtConverterTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

// Feeds PsFmtConverter hand-built packets and a real transport stream, and compares byte for byte
// what arrives at its output with what each receive mode should give. The converter gets its
// output at construction and writes there during later calls, so each test declares the sink
// before the converter. Packet builds the input and Feed drives Process the way a caller must,
// offering unconsumed bytes again. Other tests call ProcessPacket, HeaderValid or FindSync
// directly. Sink's m_Room is the total capacity, not what is left, so a test makes the output
// nearly full by setting it just above the bytes already collected.
class Sink : public IConverterOutput {
public:
    int GetFreeSpace() override { return m_Room - static_cast<int>(m_Data.size()); }
    void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) override
    {
        EXPECT_EQ(tag, 0xFFFFFFFFu);
        m_LastTime = *time;
        m_Data.insert(m_Data.end(), data, data + length);
    }
    int m_Room = 1 << 26;
    Bytes m_Data;
    ZqTimeOfDay m_LastTime{};
};

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// Builds a 12-byte header followed by the payload: 0x48, type, seconds at 2, nanoseconds at 6,
// flags at 10 and payload length less one at 11. The payload must hold 1 to 256 bytes: 188 is
// stored as 187 and 256 as 255, while an empty one would also store 255 and so announce 256 bytes.
Bytes Packet(int type, int flags, const Bytes& payload, std::uint32_t sec = 5, std::uint32_t ns = 250000000)
{
    Bytes b(12);
    b[0] = 0x48;
    b[1] = static_cast<std::uint8_t>(type);
    // Offsets 2 and 6 are not aligned for a 32-bit value, hence memcpy; the fields take the host's
    // byte order.
    std::memcpy(&b[2], &sec, 4);
    std::memcpy(&b[6], &ns, 4);
    b[10] = static_cast<std::uint8_t>(flags);
    b[11] = static_cast<std::uint8_t>(payload.size() - 1);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The tag shifts the byte pattern, so packets with different tags differ in content and a swapped
// or repeated packet shows up. Values wrap at 256.
Bytes Ts(int size, int tag)
{
    Bytes b(static_cast<std::size_t>(size));
    b[0] = 0x47;
    for (int i = 1; i < size; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag * 13 + i);
    return b;
}

void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

// Feeds the stream in spans of varying size, as a pump on a ring would.
void Feed(PsFmtConverter& conv, const Bytes& stream, unsigned seed)
{
    std::mt19937 rng(seed);
    std::size_t pos = 0;
    int extra = 0;
    while (pos < stream.size()) {
        // 268 is the largest packet, a 12-byte header plus 256 bytes of payload, so a span is
        // shorter than that only at the end of the stream.
        const std::size_t want = 268 + rng() % 3000 + static_cast<std::size_t>(extra);
        const int n = static_cast<int>(std::min(want, stream.size() - pos));
        const int used = conv.Process(stream.data() + pos, n);
        EXPECT_GE(used, 0);
        EXPECT_LE(used, n);
        if (used == 0) {
            // Nothing consumed although the whole remainder was offered: more calls would change
            // nothing, so the loop must end here. Otherwise the next span grows until the
            // converter moves on.
            if (static_cast<std::size_t>(n) == stream.size() - pos) break;
            extra += 300;  // the search needs a longer span
            continue;
        }
        extra = 0;
        pos += static_cast<std::size_t>(used);
    }
    // A tail may stay unread. Before it has sync, the converter needs the candidate packet and the
    // header after it, up to 268 + 12 = 280 bytes, so at most 280 may remain.
    EXPECT_LT(stream.size() - pos, 268u + 13u);
}

TEST(PsFmtConverter, FfmpegStreamComesBackLessTheBadPacket)
{
    // Both tools are checked before use, so a machine lacking either skips the test instead of
    // failing it.
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg or python3 is not installed";
    PlatformTest::ScratchFolder dir;
    const std::string ts = (dir / "in.ts").string();
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=160x120:rate=25 -c:v mpeg2video "
                           "-f mpegts '" + ts + "'").c_str()),
              0);
    const Bytes file = ReadFile(ts);
    // More than 100 packets guarantees that packet 77, the one marked bad, exists with others
    // after it.
    ASSERT_GT(file.size(), 188u * 100);
    const int bad = 77;
    const std::string ps = (dir / "in.ps").string();
    const std::string raw = (dir / "raw.bin").string();
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/ps_wrap.py' '" + ts +
                           "' " + std::to_string(bad) + " '" + ps + "' '" + raw + "'").c_str()),
              0);
    const Bytes stream = ReadFile(ps);
    // The expected output is the file without the packet at zero-based index 77, which is bytes
    // 14476 to 14663.
    Bytes lessBad(file.begin(), file.begin() + 188 * bad);
    lessBad.insert(lessBad.end(), file.begin() + 188 * (bad + 1), file.end());

    struct Case {
        std::uint32_t mode;
        Bytes expected;
    };
    // Modes 17 and 19 agree here because the file's packets are all 188 bytes: 17 cuts longer ones
    // to 188 and 19 leaves the size alone.
    const Case cases[] = {{17, lessBad}, {19, lessBad}, {20, ReadFile(raw)}};
    for (const auto& c : cases) {
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " seed " + std::to_string(seed));
            Sink sink;
            PsFmtConverter conv(&sink);
            conv.SetRxMode(c.mode);
            Feed(conv, stream, seed);
            // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes instead of
            // dumping vector contents.
            EXPECT_TRUE(sink.m_Data == c.expected) << sink.m_Data.size() << " bytes, expected " << c.expected.size();
            int status = 0, latched = 0;
            conv.GetFlags(status, latched);
            // The bad packet and the flagged type-3 packets latch the sync error; raw reception does not.
            EXPECT_EQ(latched, c.mode == 20 ? 0 : ZQAPI_RX_FLAG_UNIT_ERROR);
            EXPECT_GT(conv.Meter().GetRate(sink.m_LastTime), 0.0);
        }
    }
}

TEST(PsFmtConverter, FormatsPrefixesAndTrailer)
{
    struct Case {
        std::uint32_t mode;
        int size;
        Bytes expected;
    };
    const Bytes t188 = Ts(188, 1);
    const Bytes t204 = Ts(204, 2);
    const std::uint32_t sec = 5, ns = 250000000;
    // The product is taken in 64 bits because 250000000 * 54 does not fit in 32. The result is
    // 270000000 + 13500000 = 283500000. sec and ns must equal Packet's default arguments, since
    // the packets below are built with those.
    const std::uint32_t ticks = static_cast<std::uint32_t>(std::uint64_t{sec} * 54000000u + std::uint64_t{ns} * 54u / 1000u);
    Bytes tick4(4);
    std::memcpy(tick4.data(), &ticks, 4);
    Bytes tod8(8);
    std::memcpy(&tod8[0], &sec, 4);
    std::memcpy(&tod8[4], &ns, 4);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) Append(out, p);
        return out;
    };
    // Mode 17 cuts to 188 bytes, 18 pads with zeros to 204, and 19 keeps the received size. Mode
    // 25 pads like 18 and adds four bytes: 0x58, the size as received (188 even after padding),
    // and a 16-bit packet counter, low byte first. When both timestamp bits are set, the 32-bit
    // form wins.
    const Case cases[] = {
        {17, 204, Bytes(t204.begin(), t204.begin() + 188)},
        {17, 188, t188},
        {18, 188, cat({t188, Bytes(16, 0)})},
        {18, 204, t204},
        {19, 204, t204},
        {25, 188, cat({t188, Bytes(16, 0), {0x58, 188, 0, 0}})},
        {25, 204, cat({t204, {0x58, 204, 0, 0}})},
        {17 | ZQAPI_RXMODE_TIMESTAMP32, 188, cat({tick4, t188})},
        {17 | ZQAPI_RXMODE_TIMESTAMP64, 188, cat({tod8, t188})},
        {17 | ZQAPI_RXMODE_TIMESTAMP32 | ZQAPI_RXMODE_TIMESTAMP64, 188, cat({tick4, t188})},
        {26, 188, {}},  // not a packet format: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " size " + std::to_string(c.size));
        Sink sink;
        PsFmtConverter conv(&sink);
        conv.SetRxMode(c.mode);
        const Bytes p = Packet(2, 0x80, c.size == 188 ? t188 : t204);
        Bytes padded = p;
        // ProcessPacket is given no length, so the buffer is filled up to the largest packet, 268
        // bytes. The return value still covers just the real packet: 200 or 216 bytes.
        padded.resize(268, 0);
        EXPECT_EQ(conv.ProcessPacket(padded.data()), static_cast<int>(p.size()));
        EXPECT_EQ(sink.m_Data, c.expected);
        // The counter advances even in mode 26, where nothing is written.
        EXPECT_EQ(conv.PacketCounter(), 1);
    }
}

TEST(PsFmtConverter, CounterFlagsAndOverflow)
{
    Sink sink;
    PsFmtConverter conv(&sink);
    conv.SetRxMode(25);
    // Flag 0x40 is what separates the bad packet from the good one: 0xC0 is 0x80 with 0x40 added.
    const Bytes good = [] { Bytes b = Packet(2, 0x80, Ts(188, 3)); b.resize(268, 0); return b; }();
    const Bytes bad = [] { Bytes b = Packet(2, 0xC0, Ts(188, 4)); b.resize(268, 0); return b; }();
    const Bytes other = [] { Bytes b = Packet(0, 0, Bytes(10, 9)); b.resize(268, 0); return b; }();
    // 65535 packets counted, written or not; the next trailer shows 65535, then the counter wraps.
    for (int i = 0; i < 65535; ++i) conv.ProcessPacket(i % 2 == 1 ? bad.data() : other.data());
    // Mode 25 writes neither the type-0 packets nor the type-2 packets carrying the error flag.
    EXPECT_TRUE(sink.m_Data.empty());
    int status = 0, latched = 0;
    conv.GetFlags(status, latched);
    // The loop ends at i = 65534, which is even, so the last packet was the type-0 one. Status
    // describes the latest packet, while latched keeps earlier errors until they are cleared.
    EXPECT_EQ(status, 0);  // the last packet had no error flag
    EXPECT_EQ(latched, ZQAPI_RX_FLAG_UNIT_ERROR);
    conv.ProcessPacket(good.data());
    conv.ProcessPacket(good.data());
    // Each record is 188 + 16 padding + 4 trailer = 208 bytes, so the first trailer starts at 204.
    ASSERT_EQ(sink.m_Data.size(), 2u * 208);
    EXPECT_EQ(Bytes(sink.m_Data.begin() + 204, sink.m_Data.begin() + 208), (Bytes{0x58, 188, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(sink.m_Data.end() - 4, sink.m_Data.end()), (Bytes{0x58, 188, 0, 0}));

    // A full output loses the packet whole, trailer included, and latches the overflow.
    sink.m_Room = static_cast<int>(sink.m_Data.size()) + 207;
    // Exactly 207 bytes are free, one short of a record.
    conv.ProcessPacket(good.data());
    EXPECT_EQ(sink.m_Data.size(), 2u * 208);
    conv.GetFlags(status, latched);
    EXPECT_EQ(status, ZQAPI_RX_FLAG_OVERFLOW);
    EXPECT_EQ(latched, ZQAPI_RX_FLAG_OVERFLOW | ZQAPI_RX_FLAG_UNIT_ERROR);
    // Clears just the bit passed in; the unit error latched during the loop has to survive.
    conv.ClearFlags(ZQAPI_RX_FLAG_OVERFLOW);
    conv.GetFlags(status, latched);
    EXPECT_EQ(latched, ZQAPI_RX_FLAG_UNIT_ERROR);
    sink.m_Room = 1 << 20;
    conv.ProcessPacket(good.data());
    EXPECT_EQ(sink.m_Data.size(), 3u * 208);
    // The lost packet still counted.
    EXPECT_EQ(Bytes(sink.m_Data.end() - 4, sink.m_Data.end()), (Bytes{0x58, 188, 2, 0}));

    // Raw reception writes every valid type whatever its error flag and leaves the flags alone.
    Sink rawSink;
    PsFmtConverter rawConv(&rawSink);
    rawConv.SetRxMode(20);
    rawConv.ProcessPacket(bad.data());
    rawConv.ProcessPacket(other.data());
    // Raw mode writes payloads without their 12-byte headers: 188 from the flagged packet and 10
    // from the type-0 one.
    EXPECT_EQ(rawSink.m_Data.size(), 188u + 10u);
    rawConv.GetFlags(status, latched);
    EXPECT_EQ(latched, 0);
}

TEST(PsFmtConverter, HeaderValidity)
{
    struct Case {
        int type;
        int flags;
        int length;
        bool valid;
    };
    // Type 1 needs flag 0x80 clear, while type 2 needs it set and a payload of 188 or 204 bytes.
    // The rejected type-1 and type-2 rows each differ from an accepted one in a single field, so a
    // failure points at one rule.
    const Case cases[] = {
        {0, 0x80, 5, true},    {3, 0x40, 256, true},  {1, 0x00, 100, true}, {1, 0x80, 100, false},
        {2, 0x80, 188, true},  {2, 0x80, 204, true},  {2, 0x00, 188, false}, {2, 0x80, 187, false},
        {4, 0x00, 10, false},  {255, 0x00, 10, false},
    };
    for (const auto& c : cases) {
        const Bytes p = Packet(c.type, c.flags, Bytes(static_cast<std::size_t>(c.length), 0));
        EXPECT_EQ(PsFmtConverter::HeaderValid(p.data()), c.valid) << c.type << " " << c.flags << " " << c.length;
    }
    Bytes wrongSync = Packet(0, 0, Bytes(5, 0));
    wrongSync[0] = 0x47;
    EXPECT_FALSE(PsFmtConverter::HeaderValid(wrongSync.data()));
}

// The search reads nothing outside its span: each span is copied into a buffer of exactly its
// size, so that AddressSanitizer sees any read beyond it.
TEST(PsFmtConverter, SearchStaysInsideTheSpan)
{
    // Seven bytes that are not 0x48 come first, so the first packet starts at offset 7. Every
    // second packet has a payload made entirely of 0x48, which offers the search a false start at
    // each byte.
    Bytes stream(7, 0x11);
    for (int k = 0; k < 6; ++k) Append(stream, Packet(k % 2 == 0 ? 0 : 2, 0x80, k % 2 == 0 ? Bytes(256, 0x48) : Ts(188, k)));
    int offset = -1;
    // Starts at 12, the size of one header, and grows by a byte at a time so that every possible
    // cut through the packets is tried.
    for (int n = 12; n <= static_cast<int>(stream.size()); ++n) {
        std::unique_ptr<std::uint8_t[]> span(new std::uint8_t[static_cast<std::size_t>(n)]);
        std::memcpy(span.get(), stream.data(), static_cast<std::size_t>(n));
        const bool found = PsFmtConverter::FindSync(span.get(), n, offset);
        // The first candidate at 7 has a 256-byte payload: its follower at 275 ends at 287.
        EXPECT_EQ(found, n >= 287) << n;
        if (found) {
            EXPECT_EQ(offset, 7);
        } else {
            // An offset beyond 7 would make the caller discard the start of a genuine packet that
            // merely could not be confirmed yet.
            EXPECT_LE(offset, 7) << n;
        }
    }
    // Process keeps a candidate it could not check yet, and finds it once the span is longer.
    Sink sink;
    PsFmtConverter conv(&sink);
    conv.SetRxMode(19);
    std::unique_ptr<std::uint8_t[]> span(new std::uint8_t[280]);
    std::memcpy(span.get(), stream.data(), 280);
    // 280 bytes fall short of the 287 needed to confirm the candidate, so only the seven leading
    // bytes are consumed.
    EXPECT_EQ(conv.Process(span.get(), 280), 7);
    EXPECT_TRUE(conv.IsSearching());
    // A span of 267 bytes is not looked at.
    EXPECT_EQ(conv.Process(stream.data() + 7, 267), 0);
    Bytes rest(stream.begin() + 7, stream.end());
    // The rest is 1404 bytes; three packets of 268 and two of 200 use 1204, leaving the final 200.
    EXPECT_EQ(conv.Process(rest.data(), static_cast<int>(rest.size())), 3 * 268 + 2 * 200);
    EXPECT_FALSE(conv.IsSearching());
    EXPECT_EQ(sink.m_Data.size(), 188u * 2);  // the last packet has fewer than 268 bytes behind it: it waits
}

TEST(PsFmtConverter, GsePayloadsAndRecords)
{
    struct Collect : IGsePayloadSink {
        void OnPayload(const std::uint8_t* data, int length, bool start) override
        {
            m_Calls.push_back({Bytes(data, data + length), start});
        }
        void Reset() override { ++m_Resets; }
        std::vector<std::pair<Bytes, bool>> m_Calls;
        int m_Resets = 0;
    } gse;
    Sink sink;
    PsFmtConverter conv(&sink);
    conv.SetGseSink(&gse);
    conv.SetRxMode(ZQAPI_RXMODE_GSE);
    EXPECT_EQ(gse.m_Resets, 1);
    // The first payload byte of a type-0 packet, 0x07 here, is not handed on, and the call is
    // marked as a start. A type-1 payload arrives whole with start false.
    Bytes a = Packet(0, 0x80, {0x07, 1, 2, 3});
    Bytes b = Packet(1, 0x00, {4, 5});
    a.resize(268, 0);
    b.resize(268, 0);
    EXPECT_EQ(conv.ProcessPacket(a.data()), 16);
    EXPECT_EQ(conv.ProcessPacket(b.data()), 14);
    ASSERT_EQ(gse.m_Calls.size(), 2u);
    EXPECT_EQ(gse.m_Calls[0], (std::pair<Bytes, bool>{{1, 2, 3}, true}));
    EXPECT_EQ(gse.m_Calls[1], (std::pair<Bytes, bool>{{4, 5}, false}));
    // In GSE mode payloads go to the GSE sink alone; the output is written only once complete
    // packets come back through OnGsePacket.
    EXPECT_TRUE(sink.m_Data.empty());
    const Bytes g1 = {0xE0, 0x02, 0xAA, 0xBB};
    const Bytes g2 = {0xC0, 0x01, 0xCC};
    conv.OnGsePacket(g1.data(), 4);
    conv.OnGsePacket(g2.data(), 3);
    // Each record has a 16-byte header, the letters GSEP, then the packet length and zeros,
    // followed by the packet unchanged.
    const Bytes expected = {'G', 'S', 'E', 'P', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x02, 0xAA, 0xBB,
                            'G', 'S', 'E', 'P', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x01, 0xCC};
    EXPECT_EQ(sink.m_Data, expected);
    // A record that does not fit whole is left out whole and counts as an overflow.
    sink.m_Room = static_cast<int>(sink.m_Data.size()) + 16 + 3;
    // 19 bytes are free and this record needs 16 + 4 = 20. The shorter one below needs exactly 19
    // and must still be accepted, so one refusal does not block later records.
    conv.OnGsePacket(g1.data(), 4);
    EXPECT_EQ(sink.m_Data, expected);
    int status = 0, latched = 0;
    conv.GetFlags(status, latched);
    EXPECT_EQ(latched & ZQAPI_RX_FLAG_OVERFLOW, ZQAPI_RX_FLAG_OVERFLOW);
    conv.OnGsePacket(g2.data(), 3);
    EXPECT_EQ(sink.m_Data.size(), expected.size() + 19);
}

}  // namespace
}  // namespace PsFmtConverterTestLocal
