// Transparent-packet units into receive formats: the formats, the flags, the search for the unit
// alignment, and the rate meter against a model of it written in Python.

#include "Zqapi/inpchannel/TrpFmtConverter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace TrpFmtConverterTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

// A capped sink.
class Sink : public IConverterOutput {
public:
    int GetFreeSpace() override { return m_Room - static_cast<int>(m_Data.size()); }
    void Write(const ZqTimeOfDay*, std::uint32_t tag, const std::uint8_t* data, int length) override
    {
        EXPECT_EQ(tag, 0xFFFFFFFFu);
        m_Data.insert(m_Data.end(), data, data + length);
    }
    int m_Room = 1 << 24;
    Bytes m_Data;
};

struct UnitFields {
    int size = 188;
    bool valid = true;
    std::uint16_t seq = 0;
    std::uint32_t sec = 1;
    std::uint32_t ns = 0;
    int tag = 0;  // fills the packet so that each unit is told apart
};

Bytes Unit(const UnitFields& u)
{
    Bytes b(TRP_UNIT_SIZE, 0);
    std::memcpy(&b[0], &u.sec, 4);
    std::memcpy(&b[4], &u.ns, 4);
    b[8] = 0x47;
    for (int i = 1; i < 204; ++i) b[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(i < u.size ? (u.tag * 7 + i) & 0x3F : 0xAA);
    b[212] = static_cast<std::uint8_t>(0x50 | (u.valid ? 0x08 : 0x00));
    b[213] = static_cast<std::uint8_t>(u.size);
    b[214] = static_cast<std::uint8_t>(u.seq & 0xFF);
    b[215] = static_cast<std::uint8_t>(u.seq >> 8);
    return b;
}

Bytes Packet(const Bytes& unit, int n) { return Bytes(unit.begin() + 8, unit.begin() + 8 + n); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Convert(std::uint32_t mode, const Bytes& in, Sink& sink, TrpFmtConverter* conv = nullptr)
{
    TrpFmtConverter local(&sink);
    TrpFmtConverter& c = conv != nullptr ? *conv : local;
    c.SetRxMode(mode);
    int consumed = -1;
    c.Convert(in.data(), static_cast<int>(in.size()), consumed);
    EXPECT_EQ(consumed, static_cast<int>(in.size() - in.size() % TRP_UNIT_SIZE));
    return sink.m_Data;
}

TEST(TrpFmtConverter, FormatsShapeEachPacket)
{
    const Bytes u188 = Unit({188, true, 0, 1, 0, 1});
    const Bytes u204 = Unit({204, true, 1, 1, 0, 2});
    const Bytes zeros(16, 0);
    struct Case {
        std::uint32_t mode;
        Bytes expected;
    };
    const Case cases[] = {
        {17, Cat({Packet(u188, 188), Packet(u204, 188)})},
        {18, Cat({Packet(u188, 188), zeros, Packet(u204, 204)})},
        {19, Cat({Packet(u188, 188), Packet(u204, 204)})},
        {20, Cat({Packet(u188, 188), Packet(u204, 204)})},
        {25, Cat({Bytes(u188.begin() + 8, u188.end()), Bytes(u204.begin() + 8, u204.end())})},
        // The unit's own time of day before the packet.
        {19 | ZQAPI_RXMODE_TIMESTAMP64, Cat({Bytes(u188.begin(), u188.begin() + 196), Bytes(u204.begin(), u204.begin() + 212)})},
        // Formats that give nothing.
        {21, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Sink sink;
        EXPECT_EQ(Convert(c.mode, Cat({u188, u204}), sink), c.expected);
    }
}

TEST(TrpFmtConverter, FourByteStampIsTheTimeIn54MHzTicks)
{
    // 100 s and 500 ns: 5400000027 ticks, modulo 2^32.
    const Bytes u = Unit({188, true, 0, 100, 500, 3});
    Sink sink;
    const Bytes out = Convert(17 | ZQAPI_RXMODE_TIMESTAMP32 | ZQAPI_RXMODE_TIMESTAMP64, u, sink);
    ASSERT_EQ(out.size(), 192u);
    const std::uint32_t expected = static_cast<std::uint32_t>(5400000027ULL);
    std::uint32_t got;
    std::memcpy(&got, out.data(), 4);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Bytes(out.begin() + 4, out.end()), Packet(u, 188));
}

TEST(TrpFmtConverter, InvalidUnitsSetUnitErrorExceptInRawAndTransparentFormats)
{
    const Bytes bad = Unit({188, false, 0, 1, 0, 1});
    const Bytes good = Unit({188, true, 1, 1, 0, 2});
    struct Case {
        std::uint32_t mode;
        std::size_t bytesOut;
        int statusAfterGood;
        int latched;
    };
    const Case cases[] = {
        {17, 188, 0, 4}, {18, 204, 0, 4}, {19, 188, 0, 4},
        {20, 376, 0, 0},  // raw: the bad unit is written and no flag moves
        {25, 416, 0, 4},  // transparent: written, but flagged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Sink sink;
        TrpFmtConverter conv(&sink);
        conv.SetRxMode(c.mode);
        int consumed = 0;
        conv.Convert(bad.data(), TRP_UNIT_SIZE, consumed);
        int status = 0, latched = 0;
        conv.GetFlags(status, latched);
        EXPECT_EQ(status, c.latched);  // the bad unit's state
        conv.Convert(good.data(), TRP_UNIT_SIZE, consumed);
        conv.GetFlags(status, latched);
        EXPECT_EQ(status, c.statusAfterGood);
        EXPECT_EQ(latched, c.latched);
        EXPECT_EQ(sink.m_Data.size(), c.bytesOut);
        conv.ClearFlags(ZQAPI_RX_FLAG_UNIT_ERROR);
        conv.GetFlags(status, latched);
        EXPECT_EQ(latched, 0);
    }
}

TEST(TrpFmtConverter, FullOutputLosesWholeUnitsAndLatchesOverflow)
{
    Sink sink;
    sink.m_Room = 188 + 100;  // room for one packet and part of the next
    TrpFmtConverter conv(&sink);
    conv.SetRxMode(17);
    const Bytes in = Cat({Unit({188, true, 0, 1, 0, 1}), Unit({188, true, 1, 1, 0, 2})});
    int consumed = 0;
    conv.Convert(in.data(), static_cast<int>(in.size()), consumed);
    EXPECT_EQ(consumed, 2 * TRP_UNIT_SIZE);
    EXPECT_EQ(sink.m_Data.size(), 188u);
    int status = 0, latched = 0;
    conv.GetFlags(status, latched);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(latched, 2);
    // Room again: the next unit is written whole; the overflow stays until cleared.
    sink.m_Room = 1000;
    const Bytes third = Unit({188, true, 2, 1, 0, 3});
    conv.Convert(third.data(), TRP_UNIT_SIZE, consumed);
    EXPECT_EQ(Bytes(sink.m_Data.begin() + 188, sink.m_Data.end()), Packet(third, 188));
    conv.GetFlags(status, latched);
    EXPECT_EQ(status, 2);
    conv.ClearFlags(2);
    conv.GetFlags(status, latched);
    EXPECT_EQ(status | latched, 0);
}

TEST(TrpFmtConverter, ShortInputIsLeftAndAShortSearchDiscards)
{
    Sink sink;
    TrpFmtConverter conv(&sink);
    conv.SetRxMode(19);
    const Bytes one = Unit({188, true, 0, 1, 0, 1});
    int consumed = -1;
    conv.Convert(one.data(), TRP_UNIT_SIZE - 1, consumed);
    EXPECT_EQ(consumed, 0);
    EXPECT_TRUE(sink.m_Data.empty());

    // A broken marker starts a search with fewer than three units left: all is dropped.
    Bytes broken = Cat({one, one});
    broken[212] = 0x00;
    conv.Convert(broken.data(), static_cast<int>(broken.size()), consumed);
    EXPECT_EQ(consumed, static_cast<int>(broken.size()));
    EXPECT_TRUE(conv.IsSearching());
    EXPECT_TRUE(sink.m_Data.empty());
    // A new start of reception leaves the search.
    conv.SetRxMode(19);
    EXPECT_FALSE(conv.IsSearching());
}

TEST(TrpFmtConverter, SearchResumesAtTheUnitOfTheFoundTrailer)
{
    // Junk of j bytes before units 0..4 puts the trailer of unit 0 at j + 212 of the searched
    // data: conversion resumes at unit 0. Data that begins c bytes into unit 0 puts its trailer
    // at 212 - c: that unit is skipped.
    struct Case {
        int junk;
        int cut;
        int firstUnit;
    };
    const Case cases[] = {{1, 0, 0}, {100, 0, 0}, {0, 4, 1}, {0, 200, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "junk " << c.junk << " cut " << c.cut);
        std::vector<Bytes> units;
        Bytes in(static_cast<std::size_t>(c.junk), 0x11);
        for (int k = 0; k < 5; ++k) {
            units.push_back(Unit({188, true, static_cast<std::uint16_t>(65534 + k), 1, 0, k + 1}));
            in.insert(in.end(), units.back().begin(), units.back().end());
        }
        in.erase(in.begin(), in.begin() + c.cut);
        Sink sink;
        TrpFmtConverter conv(&sink);
        conv.SetRxMode(19);
        int consumed = 0;
        conv.Convert(in.data(), static_cast<int>(in.size()), consumed);
        Bytes expected;
        for (int k = c.firstUnit; k < 5; ++k) {
            const Bytes p = Packet(units[static_cast<std::size_t>(k)], 188);
            expected.insert(expected.end(), p.begin(), p.end());
        }
        EXPECT_EQ(sink.m_Data, expected);  // sequence numbers 65534, 65535, 0, 1, 2 are consecutive
        EXPECT_FALSE(conv.IsSearching());
    }
}

TEST(TrpFmtConverter, JunkBetweenUnitsGivesASubsequenceOfThePackets)
{
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        // Packet bytes, time stamps and junk keep clear of the marker nibble 0x5, so that only
        // real trailers can be found. Sequence numbers 65500 upwards never carry it either.
        const int nUnits = 100;
        std::vector<Bytes> packets;
        Bytes stream;
        int lastJunkAt = -1;
        for (int k = 0; k < nUnits; ++k) {
            if (k > 0 && rng() % 8 == 0) {
                const int junk = static_cast<int>(rng() % 500) + 1;
                for (int j = 0; j < junk; ++j) stream.push_back(static_cast<std::uint8_t>(rng() % 0x40));
                lastJunkAt = k;
            }
            const int size = rng() % 2 != 0 ? 188 : 204;
            const Bytes u = Unit({size, true, static_cast<std::uint16_t>(65500 + k), 1, 0, k});
            packets.push_back(Packet(u, size));
            stream.insert(stream.end(), u.begin(), u.end());
        }
        Sink sink;
        TrpFmtConverter conv(&sink);
        conv.SetRxMode(19);
        // Fed in random pieces; what is not consumed stays for the next call, as in a DMA ring.
        std::size_t at = 0;
        Bytes carry;
        while (at < stream.size()) {
            const std::size_t n = std::min<std::size_t>(stream.size() - at, rng() % 3000 + 1);
            carry.insert(carry.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
            at += n;
            int consumed = 0;
            conv.Convert(carry.data(), static_cast<int>(carry.size()), consumed);
            carry.erase(carry.begin(), carry.begin() + consumed);
        }
        // Walk the output through the packets in order.
        std::size_t pos = 0;
        int matched = 0;
        int lastIndex = -1;
        for (int k = 0; k < nUnits && pos < sink.m_Data.size(); ++k) {
            const Bytes& p = packets[static_cast<std::size_t>(k)];
            if (pos + p.size() <= sink.m_Data.size() &&
                std::equal(p.begin(), p.end(), sink.m_Data.begin() + static_cast<long>(pos))) {
                pos += p.size();
                ++matched;
                lastIndex = k;
            }
        }
        EXPECT_EQ(pos, sink.m_Data.size()) << "output holds bytes that are no packet of the input";
        EXPECT_GT(matched, 0);
        // Realigned: the units after the last junk come through to the end once three of them
        // could be found together.
        if (lastJunkAt >= 0 && lastJunkAt + 8 < nUnits) {
            EXPECT_EQ(lastIndex, nUnits - 1);
        }
    }
}

std::string RunModel(const std::string& input)
{
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/bitrate_model.py";
    const std::string inPath = ::testing::TempDir() + "bitrate_model_in.txt";
    FILE* f = std::fopen(inPath.c_str(), "w");
    if (f == nullptr) return {};
    std::fputs(input.c_str(), f);
    std::fclose(f);
    FILE* p = popen(("python3 '" + script + "' < '" + inPath + "'").c_str(), "r");
    if (p == nullptr) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(BitrateMeas, AgreesWithTheModelOnSyntheticTimeStamps)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    std::mt19937 rng(99);
    BitrateMeas meas(10000000000LL, 250);
    std::ostringstream script;
    std::ostringstream mine;
    std::int64_t t = 5000000000LL;
    for (int i = 0; i < 6000; ++i) {
        // Mostly steady steps of 1-30 ms, now and then a step back or a long gap, bursts of bytes.
        const int r = static_cast<int>(rng() % 1000);
        if (r == 0) t -= 3000000;
        else if (r == 1) t += 150000000;
        else t += 1000000 + static_cast<std::int64_t>(rng() % 29000000);
        const int bytes = r < 900 ? 1880 + static_cast<int>(rng() % 400) : static_cast<int>(rng() % 20000);
        const ZqTimeOfDay at = ZqTimeOfDay::FromNanoseconds(t);
        if (r == 2) {
            meas.Reset();
            script << "reset 0 0\n";
        }
        meas.Update(at, bytes);
        script << "update " << at.m_Seconds << ' ' << at.m_Nanoseconds << ' ' << bytes << '\n';
        const ZqTimeOfDay now = ZqTimeOfDay::FromNanoseconds(t + static_cast<std::int64_t>(rng() % 120000000));
        script << "rate " << now.m_Seconds << ' ' << now.m_Nanoseconds << '\n';
        char line[64];
        std::snprintf(line, sizeof line, "%.6f\n", meas.GetRate(now));
        mine << line;
    }
    const std::string model = RunModel(script.str());
    ASSERT_FALSE(model.empty()) << "the model gave nothing";
    std::istringstream a(mine.str()), b(model);
    std::string la, lb;
    int line = 0, nonZero = 0;
    while (std::getline(a, la)) {
        ASSERT_TRUE(std::getline(b, lb)) << "model ended at line " << line;
        const double x = std::stod(la), y = std::stod(lb);
        ASSERT_NEAR(x, y, 1e-6 * std::max(1.0, y)) << "line " << line;
        if (y > 0) ++nonZero;
        ++line;
    }
    EXPECT_GT(nonZero, 1000);  // the run measured most of the time
}

TEST(BitrateMeas, ShortStepsAddUpAndGapsRestart)
{
    BitrateMeas m(10000000000LL, 250);
    const auto at = [](std::int64_t ms) { return ZqTimeOfDay::FromNanoseconds(1000000000LL + ms * 1000000); };
    m.Update(at(0), 0);  // 1 s after zero: a gap, so a fresh start
    m.Update(at(5), 1000);
    m.Update(at(10), 1000);  // 10 ms after the start: closes a sample of the 1000 bytes at 5 ms
    EXPECT_DOUBLE_EQ(m.GetRate(at(10)), 1000 * 8e9 / 10e6);
    EXPECT_DOUBLE_EQ(m.GetRate(at(110)), 1000 * 8e9 / 10e6);
    EXPECT_EQ(m.GetRate(at(111)), 0.0);  // more than 100 ms after the last sample
    EXPECT_EQ(m.GetRate(at(9)), 0.0);    // before it
    m.Update(at(200), 5000);             // a gap restarts
    EXPECT_EQ(m.GetRate(at(200)), 0.0);
    m.Reset();
    m.Update(at(210), 100);
    EXPECT_EQ(m.GetRate(at(210)), 0.0);
}

}  // namespace
}  // namespace TrpFmtConverterTestLocal
