/*
 * Builds T2-MI and ETI streams in memory, pushes them through a KitDemodulator and compares what
 * its callbacks deliver with what went in. For T2-MI the data is wrapped from the inside out:
 * BbT2mi puts a data field into a baseband frame and a T2-MI packet, Carry cuts such packets into
 * TS packets, and Process takes the bytes. OnData and OnFib append to the Out whose address
 * travels as the callback context, so a test declares its Out before its demodulator and opens an
 * output before feeding data.
 */
#include "platform/modkit/KitDemod.h"
#include "platform/modkit/EtiFrameReader.h"
#include "tools/dabgen/DabFixtureBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace KitDemodTestLocal {

namespace {

using Bytes = std::vector<std::uint8_t>;

// units[i] and errors[i] come from the same OnData call, so the two vectors stay equally long.
struct Out {
    std::vector<Bytes> units;
    std::vector<int> errors;
    std::vector<Bytes> fibs;
};

void OnData(void* ctx, std::int64_t, const std::uint8_t* d, std::int32_t n, std::int32_t err, const Modkit::KitTimeStamp*)
{
    static_cast<Out*>(ctx)->units.emplace_back(d, d + n);
    static_cast<Out*>(ctx)->errors.push_back(err);
}

void OnFib(void* ctx, const std::uint8_t* fib, std::int32_t, std::int32_t)
{
    // Copies 30 bytes whatever the other arguments say: the data field of a FIB without its 16-bit
    // CRC.
    static_cast<Out*>(ctx)->fibs.emplace_back(fib, fib + 30);
}

std::unique_ptr<Modkit::KitDemodulator> Demodulator(Modkit::KitStandard standard, Out& out, std::int32_t pid = 0x40)
{
    Modkit::KitConfig c;
    Modkit::KitFillDefaults(standard, c);
    // With this PID left at its default a DVB-T2 configuration is refused, as the last test shows.
    c.t2miPid = pid;
    c.callbacks.context = &out;
    c.callbacks.data = &OnData;
    c.callbacks.fib = &OnFib;
    std::unique_ptr<Modkit::KitDemodulator> kit;
    EXPECT_EQ(Modkit::KitResult::Ok, Modkit::KitCreateDemodulator(c, kit));
    return kit;
}

// A high-efficiency-mode baseband frame of TS packets (sync bytes removed), as a T2-MI packet.
Bytes BbT2mi(std::uint8_t plp, const Bytes& field, std::uint16_t dflBits, std::uint16_t syncd, bool breakCrc = false)
{
    Bytes bb(10, 0);
    bb[0] = 0xF0;  // TS, single stream, CCM, ISSYI
    bb[1] = plp;
    // DFL and SYNCD count bits, high byte first, and come from the caller unchecked, so a case can
    // contradict the field it passes. 250 bytes are 2,000 bits, 0x07D0, stored as 07 D0.
    bb[4] = static_cast<std::uint8_t>(dflBits >> 8);
    bb[5] = static_cast<std::uint8_t>(dflBits);
    bb[7] = static_cast<std::uint8_t>(syncd >> 8);
    bb[8] = static_cast<std::uint8_t>(syncd);
    // The last header byte is the CRC-8 of the nine before it XORed with the mode, where 1 means
    // high efficiency. It has to be computed after the other fields are filled in.
    bb[9] = Modkit::KitCrc8(bb.data(), 9) ^ 1;
    bb.insert(bb.end(), field.begin(), field.end());
    Bytes payload = {0, plp, 0};
    payload.insert(payload.end(), bb.begin(), bb.end());
    const std::size_t bits = payload.size() * 8;
    // The length counts the payload bits without these six header bytes and the CRC. A 250-byte
    // field makes 3 + 10 + 250 = 263 bytes, 2,104 bits, stored as 08 38.
    Bytes pk = {0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    pk.insert(pk.end(), payload.begin(), payload.end());
    // Header and payload are both covered, so the length must already be in place. breakCrc flips
    // one bit of the result and leaves the rest well formed, so a rejection can come from the CRC
    // alone.
    std::uint32_t crc = Modkit::KitCrc32(pk.data(), pk.size());
    if (breakCrc)
        crc ^= 1;
    for (int i = 3; i >= 0; --i)
        pk.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return pk;
}

// T2-MI packets in TS packets of PID 0x40 with a pointer field where each starts.
Bytes Carry(const std::vector<Bytes>& packets)
{
    Bytes data;
    std::vector<std::size_t> starts;
    for (const Bytes& p : packets) {
        starts.push_back(data.size());
        data.insert(data.end(), p.begin(), p.end());
    }
    Bytes ts;
    std::size_t pos = 0;
    std::uint8_t cc = 0;
    while (pos < data.size()) {
        // Looks for a T2-MI packet starting within the next 183 bytes, the room left in a 184-byte
        // TS payload once the pointer field has taken one. starts is ascending, so the first hit
        // is the earliest.
        std::size_t first = SIZE_MAX;
        for (std::size_t s : starts)
            if (s >= pos && s < pos + 183) {
                first = s;
                break;
            }
        Bytes p = {0x47, 0x00, 0x40, static_cast<std::uint8_t>(0x10 | cc)};
        std::size_t take;
        if (first != SIZE_MAX) {
            p[1] |= 0x40;
            // The pointer counts the bytes between itself and that start. In the "good" case the
            // packets are 273 and 147 bytes long: the first TS packet has pointer 0, the second
            // begins at byte 183 and has pointer 273 - 183 = 90, and the third carries the last 54
            // bytes without a pointer.
            p.push_back(static_cast<std::uint8_t>(first - pos));
            take = 183;
        } else {
            take = 184;
        }
        take = std::min(take, data.size() - pos);
        p.insert(p.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + take));
        // Stuffing matters for the final packet, where the data runs out before 188 bytes.
        p.resize(188, 0xFF);
        pos += take;
        ts.insert(ts.end(), p.begin(), p.end());
        cc = (cc + 1) & 0x0F;
    }
    return ts;
}

// A whole packet on PID 0x100, told apart from others by its fill byte.
Bytes TsPacket(std::uint8_t fill)
{
    Bytes p(188, fill);
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = 0x10;
    return p;
}

}  // namespace

TEST(KitT2MiDemodulator, HighEfficiencyModeAndLengthsThatLie)
{
    // Two packets without their sync bytes, the second begun in the first frame.
    const Bytes a = TsPacket(0xA1);
    const Bytes b = TsPacket(0xB2);
    Bytes stream(a.begin() + 1, a.end());
    stream.insert(stream.end(), b.begin() + 1, b.end());
    // The 250 bytes are all 187 of a and the first 63 of b; f2 has the other 124. Packet b can
    // come out only if the demodulator joins data fields across frames.
    const Bytes f1(stream.begin(), stream.begin() + 250);
    const Bytes f2(stream.begin() + 250, stream.end());

    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::size_t delivered;
    };
    // SYNCD 0 says a packet starts at the head of the field, and 0xFFFF that none starts in it,
    // which is true of f2. Each bad case spoils one thing: 251 * 8 = 2,008 bits exceed the 2,000
    // present, and 3 is no multiple of 8.
    const Case cases[] = {
        {"good", {BbT2mi(0, f1, 250 * 8, 0), BbT2mi(0, f2, static_cast<std::uint16_t>(f2.size() * 8), 0xFFFF)}, 2},
        {"bad T2-MI CRC", {BbT2mi(0, f1, 250 * 8, 0, true)}, 0},
        {"DFL past the frame", {BbT2mi(0, f1, 251 * 8, 0)}, 0},
        {"SYNCD past DFL", {BbT2mi(0, f1, 250 * 8, 251 * 8)}, 0},
        {"SYNCD off a byte", {BbT2mi(0, f1, 250 * 8, 3)}, 0},
        {"other PLP", {BbT2mi(1, f1, 250 * 8, 0), BbT2mi(1, f2, static_cast<std::uint16_t>(f2.size() * 8), 0xFFFF)}, 0},
    };
    for (const Case& c : cases) {
        Out out;
        auto kit = Demodulator(Modkit::kKitDvbT2, out);
        kit->OpenStreamOutput(1, 0, 0);
        const Bytes ts = Carry(c.packets);
        kit->Process(ts.data(), ts.size());
        // An ASSERT, because the lines below index units.
        ASSERT_EQ(c.delivered, out.units.size()) << c.name;
        if (c.delivered == 2) {
            // The comparison includes the 0x47 that was stripped above, so the demodulator has to
            // put it back.
            EXPECT_TRUE(out.units[0] == a);
            EXPECT_TRUE(out.units[1] == b);
        }
    }
}

TEST(KitT2MiDemodulator, HostileInputNeverReadsOutside)
{
    // A T2-MI length of 65,535 bits in a stream that ends, then random bytes on the PID.
    Out out;
    auto kit = Demodulator(Modkit::kKitDvbT2, out);
    kit->OpenStreamOutput(1, 0, 0);
    Bytes huge = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    Bytes ts = Carry({huge});
    // The fixed seed yields the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(51);
    for (int i = 0; i < 400; ++i) {
        Bytes p(188);
        for (auto& v : p)
            v = static_cast<std::uint8_t>(rng());
        p[0] = 0x47;
        // Clears the five high PID bits and keeps the three flag bits random. Byte 3 stays random
        // as well, which varies the scrambling, adaptation field and continuity bits.
        p[1] = static_cast<std::uint8_t>((p[1] & 0xE0) | 0x00);
        p[2] = 0x40;
        ts.insert(ts.end(), p.begin(), p.end());
    }
    // 1,000 is five TS packets and 60 bytes, so packets are split between calls.
    for (std::size_t at = 0; at < ts.size(); at += 1000)
        kit->Process(ts.data() + at, std::min<std::size_t>(1000, ts.size() - at));
    Modkit::KitStatus st;
    kit->ReadStatus(st);
    // TS packets with the right sync byte and PID must not count as lock by themselves.
    EXPECT_EQ(0, st.locked);
    EXPECT_TRUE(out.units.empty());
}

TEST(KitDabDemodulator, FindsFramesBehindGarbageAndCutsThem)
{
    DabGen::EnsembleSpec e;
    e.eid = 0x1001;
    e.ecc = 0xE1;
    e.label = "Test";
    e.subChannels = {{1, 0, 36, true, 0, 2, 0, 48}};
    e.services = {{0x1101, "One", 1, 63}};
    Bytes input(1000, 0x5A);  // no sync anywhere in here
    for (int n = 0; n < 4; ++n) {
        // Every frame carries its own fill byte, 0x10 to 0x13, which shows below that none is
        // lost, repeated or out of order.
        const Bytes f = DabGen::EtiFrame(e, n, {Bytes(144, static_cast<std::uint8_t>(0x10 + n))});
        input.insert(input.end(), f.begin(), f.end());
    }
    Out out;
    auto kit = Demodulator(Modkit::kKitDab, out);
    Modkit::KitDabSubChannelRequest req;
    req.startAddress = 0;
    kit->OpenDabSubChannel(1, req);
    // The pieces are cut without regard to where the frames begin, the first one starting in the
    // garbage.
    for (std::size_t at = 0; at < input.size(); at += 4096)
        kit->Process(input.data() + at, std::min<std::size_t>(4096, input.size() - at));
    ASSERT_EQ(4u, out.units.size());
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(144u, out.units[static_cast<std::size_t>(n)].size());
        EXPECT_EQ(0x10 + n, out.units[static_cast<std::size_t>(n)][0]);
    }
    EXPECT_EQ(12u, out.fibs.size()) << "three FIBs a frame";
    Modkit::KitStatus st;
    kit->ReadStatus(st);
    EXPECT_EQ(1, st.locked);
    EXPECT_EQ(4, st.frames);
}

TEST(KitDemodulator, StandardsWithoutAStandInAreRefused)
{
    Out out;
    for (auto s : {Modkit::kKitAtsc, Modkit::kKitAtsc3, Modkit::kKitQamAC, Modkit::kKitDvbS, Modkit::kKitDvbT}) {
        Modkit::KitConfig c;
        Modkit::KitFillDefaults(s, c);
        std::unique_ptr<Modkit::KitDemodulator> kit;
        EXPECT_EQ(Modkit::KitResult::NotSupported, Modkit::KitCreateDemodulator(c, kit));
        EXPECT_FALSE(kit);
    }
    Modkit::KitConfig samples;  // DVB-T2 from samples rather than T2-MI
    Modkit::KitFillDefaults(Modkit::kKitDvbT2, samples);
    std::unique_ptr<Modkit::KitDemodulator> kit;
    // The working T2-MI setup in Demodulator uses the same standard and sets t2miPid; without it
    // creation must fail.
    EXPECT_EQ(Modkit::KitResult::NotSupported, Modkit::KitCreateDemodulator(samples, kit));
}

}  // namespace KitDemodTestLocal
