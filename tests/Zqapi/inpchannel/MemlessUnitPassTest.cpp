// Memoryless reception: units written into the host buffer as the port's DMA writes them, the
// pass's output in each receive mode against the Python re-framing of the same packets, the byte
// counter's wrap, host-buffer laps and wrong markers.

#include "Zqapi/inpchannel/MemlessUnitPass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace MemlessUnitPassTest {

using namespace Zqapi;
constexpr std::uint32_t kUnit = MemlessUnitPass::kUnitSize;
constexpr std::uint32_t kHost = MemlessUnitPass::kHostBufferSize;

// The port's side: 1024 bytes counted after a start before the first unit, then units one after
// the other around the host buffer, the byte counter running on (and wrapping) with them.
struct Port {
    std::vector<std::uint8_t> host = std::vector<std::uint8_t>(kHost);
    std::uint32_t counter = 0;
    std::uint64_t unitsWritten = 0;
    void Start() { counter = 1024; unitsWritten = 0; }
    void Unit(const std::uint8_t* packet, int size, bool valid = true, std::uint8_t marker = 0x50)
    {
        std::uint8_t* u = host.data() + (unitsWritten * kUnit) % kHost;
        const std::uint32_t stamp = static_cast<std::uint32_t>(unitsWritten * 1000 + 7);
        for (int i = 0; i < 4; ++i)
            u[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
        std::fill(u + 4, u + 208, 0);
        std::copy(packet, packet + size, u + 4);
        u[208] = static_cast<std::uint8_t>(marker | (valid ? 0x08 : 0));
        u[209] = static_cast<std::uint8_t>(size);
        u[210] = static_cast<std::uint8_t>(unitsWritten & 0xFF);
        u[211] = static_cast<std::uint8_t>((unitsWritten >> 8) & 0xFF);
        ++unitsWritten;
        counter += kUnit;
    }
    // Moves on by `units` units without writing them (what a reader that is away would miss).
    void Skip(std::uint64_t units)
    {
        unitsWritten += units;
        counter += static_cast<std::uint32_t>(units * kUnit);
    }
};

std::vector<std::uint8_t> Packets(int count, int size)
{
    std::vector<std::uint8_t> ts(std::size_t(count) * size);
    for (int p = 0; p < count; ++p) {
        std::uint8_t* q = ts.data() + std::size_t(p) * size;
        q[0] = 0x47;
        q[1] = static_cast<std::uint8_t>(p >> 8 & 0x1F);
        q[2] = static_cast<std::uint8_t>(p);
        q[3] = static_cast<std::uint8_t>(0x10 | (p & 0xF));
        for (int i = 4; i < size; ++i)
            q[i] = static_cast<std::uint8_t>(p * 31 + i * 7);
    }
    return ts;
}

std::vector<std::uint8_t> Drain(RxRingBuffer& fifo)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(fifo.GetLoad()));
    fifo.Read(out.data(), static_cast<std::int32_t>(out.size()));
    return out;
}

TEST(MemlessUnitPass, EveryModeEqualsThePythonReframing)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / ("memless_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int kPackets = 97, kUnits = 3000;
    std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/reframe.py'";
    struct Case {
        int size, mode;
        std::string out;
    };
    std::vector<Case> cases;
    for (int size : {188, 204}) {
        const auto ts = Packets(kPackets, size);
        const std::string file = (dir / ("in" + std::to_string(size) + ".ts")).string();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(ts.data()), ts.size());
        for (int mode : {17, 18, 19, 20, 25}) {
            const std::string out = (dir / (std::to_string(size) + "_" + std::to_string(mode))).string();
            command += " '" + file + "' " + std::to_string(mode) + " " + std::to_string(kUnits) + " '" + out + "'";
            cases.push_back({size, mode, out});
        }
    }
    ASSERT_EQ(0, std::system(command.c_str()));
    RxRingBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1 << 20));
    Port port;
    for (const Case& k : cases) {
        const auto ts = Packets(kPackets, k.size);
        MemlessUnitPass pass(port.host.data(), fifo);
        pass.Start();
        port.Start();
        std::vector<std::uint8_t> got;
        for (int u = 0; u < kUnits; ++u) {
            port.Unit(ts.data() + std::size_t(u % kPackets) * k.size, k.size);
            if (u % 1000 == 999 || u == kUnits - 1) {
                ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, k.mode));
                const auto part = Drain(fifo);
                got.insert(got.end(), part.begin(), part.end());
            }
        }
        std::ifstream in(k.out, std::ios::binary | std::ios::ate);
        std::vector<std::uint8_t> want(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size()));
        EXPECT_EQ(want.size(), got.size()) << k.size << " mode " << k.mode;
        EXPECT_TRUE(want == got) << k.size << " mode " << k.mode;
        EXPECT_FALSE(pass.OverflowLatched());
    }
    std::filesystem::remove_all(dir);
}

TEST(MemlessUnitPass, TimeStampsAndInvalidUnits)
{
    RxRingBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(65536));
    Port port;
    MemlessUnitPass pass(port.host.data(), fifo);
    pass.Start();
    port.Start();
    const auto ts = Packets(3, 188);
    port.Unit(ts.data(), 188);
    port.Unit(ts.data() + 188, 188, false);  // not valid: dropped in format 17, flagged
    port.Unit(ts.data() + 376, 188);
    ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, 17 | 0x1000000));
    const auto out = Drain(fifo);
    ASSERT_EQ(2u * (4 + 188), out.size());
    EXPECT_EQ(7, out[0]);  // the first unit's stamp
    EXPECT_EQ((2007 & 0xFF), out[192]);
    EXPECT_TRUE(std::equal(ts.begin() + 376, ts.end(), out.begin() + 196));
    EXPECT_TRUE(pass.UnitErrorLatched());
    EXPECT_FALSE(pass.UnitError());  // the last unit was valid again
    // Format 25 keeps an invalid unit.
    port.Unit(ts.data(), 188, false);
    ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, 25));
    EXPECT_EQ(208, fifo.GetLoad());
}

TEST(MemlessUnitPass, CounterWrapsWithoutAGap)
{
    RxRingBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(8388608));
    Port port;
    MemlessUnitPass pass(port.host.data(), fifo);
    pass.Start();
    port.Start();
    // Be away long enough to come close to 2^32 counted bytes: an overflow, then whole units.
    port.Skip((0xFFFFFFFFull - 1024 - 500 * kUnit) / kUnit);
    ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, 17));
    EXPECT_TRUE(pass.OverflowLatched());
    pass.ClearOverflow();
    const auto ts = Packets(1000, 188);
    for (int u = 0; u < 1000; ++u)
        port.Unit(ts.data() + std::size_t(u) * 188, 188);
    EXPECT_LT(port.counter, 1000u * kUnit);  // the counter has wrapped
    ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, 17));
    EXPECT_FALSE(pass.OverflowLatched());
    EXPECT_TRUE(Drain(fifo) == ts);
}

TEST(MemlessUnitPass, LapsOfTheHostBuffer)
{
    const auto ts = Packets(4, 188);
    for (std::uint64_t away : {std::uint64_t{kHost / kUnit} - 1, std::uint64_t{kHost / kUnit}, std::uint64_t{kHost / kUnit} + 5}) {
        RxRingBuffer fifo;
        ASSERT_TRUE(fifo.Allocate(8388608));
        Port port;
        MemlessUnitPass pass(port.host.data(), fifo);
        pass.Start();
        port.Start();
        for (std::uint64_t u = 0; u < away; ++u)
            port.Unit(ts.data() + (u % 4) * 188, 188);
        ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, 17));
        if (away < kHost / kUnit) {
            EXPECT_FALSE(pass.OverflowLatched()) << away;
            EXPECT_EQ(std::int64_t(away * 188), fifo.GetLoad()) << away;
        } else {
            // A whole buffer or more: units were overwritten before they were read.
            EXPECT_TRUE(pass.OverflowLatched()) << away;
            EXPECT_EQ(0, fifo.GetLoad()) << away;
        }
        // Afterwards whole units again (below one lap they run over the buffer's end).
        pass.ClearOverflow();
        Drain(fifo);
        port.Unit(ts.data(), 188);
        port.Unit(ts.data() + 188, 188);
        ASSERT_EQ(ZQAPI_OK, pass.Pass(port.counter, 17));
        const auto out = Drain(fifo);
        EXPECT_TRUE(std::equal(ts.begin(), ts.begin() + 376, out.begin()) && out.size() == 376) << away;
    }
}

TEST(MemlessUnitPass, WrongMarkerStopsUntilRestart)
{
    RxRingBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(65536));
    Port port;
    MemlessUnitPass pass(port.host.data(), fifo);
    pass.Start();
    port.Start();
    const auto ts = Packets(3, 204);
    port.Unit(ts.data(), 204);
    port.Unit(ts.data() + 204, 204, true, 0x30);
    port.Unit(ts.data() + 408, 204);
    EXPECT_EQ(ZQAPI_E_RX_RATE_OVF, pass.Pass(port.counter, 18));
    EXPECT_EQ(204, fifo.GetLoad());  // the unit before the wrong marker
    port.Unit(ts.data(), 204);
    EXPECT_EQ(ZQAPI_E_RX_RATE_OVF, pass.Pass(port.counter, 18));
    EXPECT_EQ(204, fifo.GetLoad());
    pass.ClearFormatError();
    port.Unit(ts.data(), 204);
    EXPECT_EQ(ZQAPI_OK, pass.Pass(port.counter, 18));
    EXPECT_EQ(408, fifo.GetLoad());
    // A FIFO too full for a unit: the unit is lost and overflow flagged.
    RxRingBuffer small;
    ASSERT_TRUE(small.Allocate(400));
    MemlessUnitPass tight(port.host.data(), small);
    tight.Start();
    port.Start();
    port.Unit(ts.data(), 204);
    port.Unit(ts.data() + 204, 204);
    EXPECT_EQ(ZQAPI_OK, tight.Pass(port.counter, 18));
    EXPECT_EQ(204, small.GetLoad());
    EXPECT_TRUE(tight.OverflowLatched());
}

}  // namespace MemlessUnitPassTest
