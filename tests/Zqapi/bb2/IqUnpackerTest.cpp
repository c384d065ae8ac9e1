// The IQ packet unpacker against packets that a Python packer wrote from the packet format alone:
// a tone at 16, 12 and 10 bits with garbage and a packet of the wrong width between them, fed
// through a small DMA ring in uneven pieces (packets wrap around its end), comes out as the tone's
// values cut to the packet width. The format's own examples, the configuration limits and a full
// host ring are cases of their own.
#include "Zqapi/bb2/IqUnpacker.h"

#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace IqUnpackerTest {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// A DMA ring in memory: the test writes, the unpacker reads.
class MemoryRing : public IIqPacketStream {
public:
    explicit MemoryRing(std::int32_t size) : m_bytes(static_cast<std::size_t>(size)) {}
    // Appends what fits (the ring keeps 4 bytes free); the count taken.
    std::size_t Push(const std::uint8_t* src, std::size_t n)
    {
        const auto size = m_bytes.size();
        const std::size_t load = (m_write + size - m_read) % size;
        n = std::min(n, size - load - 4);
        const std::size_t first = std::min(n, size - m_write);
        std::memcpy(m_bytes.data() + m_write, src, first);
        std::memcpy(m_bytes.data(), src + first, n - first);
        m_write = (m_write + n) % size;
        return n;
    }
    std::int32_t Load() const { return static_cast<std::int32_t>((m_write + m_bytes.size() - m_read) % m_bytes.size()); }
    const std::uint8_t* GetReadPointer(std::int32_t& available, std::int32_t& contiguous) override
    {
        available = Load();
        contiguous = std::min(available, static_cast<std::int32_t>(m_bytes.size() - m_read));
        return m_bytes.data() + m_read;
    }
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override
    {
        if (n > Load()) return ZQAPI_E_INVALID_SIZE;
        const std::size_t first = std::min(static_cast<std::size_t>(n), m_bytes.size() - m_read);
        std::memcpy(dst, m_bytes.data() + m_read, first);
        std::memcpy(dst + first, m_bytes.data(), static_cast<std::size_t>(n) - first);
        ++reads;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Advance(std::int32_t n) override
    {
        m_read = (m_read + static_cast<std::size_t>(n)) % m_bytes.size();
        return ZQAPI_OK;
    }
    int reads = 0;  // copies through the bounce buffer

private:
    Bytes m_bytes;
    std::size_t m_read = 0;
    std::size_t m_write = 0;
};

Bytes HostRead(RxRingBuffer& ring)
{
    Bytes out(static_cast<std::size_t>(ring.GetLoad()));
    ring.Read(out.data(), static_cast<std::int32_t>(out.size()));
    return out;
}

TEST(IqUnpacker, ConfigureLimits)
{
    struct Case {
        std::int32_t n, w;
        ZQAPI_RESULT expected;
    };
    const Case cases[] = {
        {8192, 14, ZQAPI_E_INVALID_ARG}, {8192, 8, ZQAPI_E_INVALID_ARG}, {4, 10, ZQAPI_E_INVALID_ARG},
        {8, 10, ZQAPI_OK},               {2, 12, ZQAPI_E_INVALID_ARG},  {4, 12, ZQAPI_OK},
        {1, 16, ZQAPI_OK},               {0, 16, ZQAPI_E_INVALID_ARG},  {8192, 12, ZQAPI_OK},
    };
    MemoryRing dma(4096);
    RxRingBuffer host;
    ASSERT_TRUE(host.Allocate(4096));
    for (const Case& c : cases) {
        IqUnpacker u;
        EXPECT_EQ(u.Configure(&dma, &host, false, c.n, c.w), c.expected) << c.n << " pairs of " << c.w;
        // A refused configuration leaves nothing to pump.
        if (c.expected != ZQAPI_OK) {
            EXPECT_EQ(u.Pump(), ZQAPI_E_NOT_INITIALIZED);
        }
    }
    EXPECT_EQ(IqUnpacker::PacketBytes(8192, 16), 32784);
    EXPECT_EQ(IqUnpacker::PacketBytes(8192, 12), 24592);
    EXPECT_EQ(IqUnpacker::PacketBytes(8192, 10), 20496);
    EXPECT_EQ(IqUnpacker::OutputBytes(8192), 32768);
}

TEST(IqUnpacker, PackingExamples)
{
    const std::uint8_t twelve[] = {0x23, 0xE1, 0xCD, 0xAB, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD};
    std::int16_t out[16] = {};
    IqUnpacker::Expand(twelve, 8, 12, out);
    const std::uint16_t expected12[] = {0xABC0, 0xDE10, 0x2340, 0x5670, 0x89A0, 0xBCD0, 0xEF00, 0x1230};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<std::uint16_t>(out[i]), expected12[i]) << i;
    const std::uint8_t sixteen[] = {0x78, 0x56, 0x34, 0x12};
    IqUnpacker::Expand(sixteen, 2, 16, out);
    EXPECT_EQ(static_cast<std::uint16_t>(out[0]), 0x1234);
    EXPECT_EQ(static_cast<std::uint16_t>(out[1]), 0x5678);
    // 10 bits: 16 values from five words; all ones but the fourth value, which is all zeros.
    std::uint8_t ten[20];
    std::memset(ten, 0xFF, sizeof ten);
    ten[3] = 0xFF, ten[2] = 0xFF;  // word 0 bits 31-0: values 0, 1, 2 and the top 2 bits of value 3
    ten[0] = 0xFC;                 // value 3's top two bits (bits 1-0 of word 0) zero
    ten[7] = 0x00;                 // word 1 bits 31-24: the rest of value 3
    IqUnpacker::Expand(ten, 16, 10, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<std::uint16_t>(out[i]), i == 3 ? 0x0000 : 0xFFC0) << i;
}

// Packets of the Python packer in uneven pieces through a DMA ring smaller than three packets.
TEST(IqUnpacker, PythonPacketsThroughASmallRing)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder dir;
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/bb2/iq_packets.py";
    ASSERT_EQ(std::system(("python3 '" + script + "' all '" + dir.Path().string() + "' 49152 8192 12").c_str()), 0);
    for (const int w : {16, 12, 10}) {
        SCOPED_TRACE(w);
        const std::string packets = (dir / ("tone" + std::to_string(w) + ".pkt")).string();
        const std::string cut = (dir / ("tone" + std::to_string(w) + ".cut")).string();
        const Bytes input = ReadFile(packets);
        const Bytes expected = ReadFile(cut);
        ASSERT_EQ(expected.size(), 49152u * 4);

        MemoryRing dma(IqUnpacker::PacketBytes(8192, w) * 2 + 1000);
        RxRingBuffer host;
        ASSERT_TRUE(host.Allocate(1 << 20));
        IqUnpacker u;
        ASSERT_EQ(u.Configure(&dma, &host, false, 8192, w), ZQAPI_OK);
        std::mt19937 random(static_cast<unsigned>(w));
        std::size_t fed = 0;
        Bytes got;
        while (fed < input.size()) {
            const std::size_t piece = std::min<std::size_t>(input.size() - fed, 1 + random() % 9000);
            fed += dma.Push(input.data() + fed, piece);
            ASSERT_EQ(u.Pump(), ZQAPI_OK);
            const Bytes out = HostRead(host);
            got.insert(got.end(), out.begin(), out.end());
        }
        ASSERT_EQ(u.Pump(), ZQAPI_OK);
        const Bytes out = HostRead(host);
        got.insert(got.end(), out.begin(), out.end());
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_GT(dma.reads, 0);        // some packets wrapped around the ring's end
        EXPECT_LT(dma.Load(), 20496);   // nothing but a partial packet left
    }
}

TEST(IqUnpacker, GarbageAndForeignWidthAreSkipped)
{
    // n = 4 pairs of 16 bits: 32 bytes of packet. Four bytes of junk, then a header with the
    // right sync word but 12 bits, then a good packet.
    auto put32 = [](Bytes& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    Bytes stream;
    put32(stream, 0xDEADBEEF);
    put32(stream, IqUnpacker::kSync);
    put32(stream, 12u | 4u << 16);
    for (int i = 0; i < 6; ++i) put32(stream, 0);
    put32(stream, IqUnpacker::kSync);
    put32(stream, 16u | 4u << 16);
    put32(stream, 0);
    put32(stream, 0);
    for (std::uint32_t i = 0; i < 4; ++i) put32(stream, 0x11112222u * (i + 1));
    MemoryRing dma(256);
    ASSERT_EQ(dma.Push(stream.data(), stream.size()), stream.size());
    RxRingBuffer host;
    ASSERT_TRUE(host.Allocate(4096));
    IqUnpacker u;
    ASSERT_EQ(u.Configure(&dma, &host, false, 4, 16), ZQAPI_OK);
    ASSERT_EQ(u.Pump(), ZQAPI_OK);
    const Bytes out = HostRead(host);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0] | out[1] << 8, 0x1111);
    EXPECT_EQ(out[2] | out[3] << 8, 0x2222);
    EXPECT_EQ(out[14] | out[15] << 8, 0x8888);
    EXPECT_EQ(dma.Load(), 0);
}

TEST(IqUnpacker, FullHostRingStopsWithNothingConsumed)
{
    Bytes packet;
    auto put32 = [&packet](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) packet.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(IqUnpacker::kSync);
    put32(16u | 8u << 16);
    put32(0);
    put32(0);
    for (int i = 0; i < 8; ++i) put32(0x01020304u);
    MemoryRing dma(1024);
    dma.Push(packet.data(), packet.size());
    dma.Push(packet.data(), packet.size());
    RxRingBuffer host;
    ASSERT_TRUE(host.Allocate(40));  // room for one packet's 32 bytes, not two
    IqUnpacker u;
    ASSERT_EQ(u.Configure(&dma, &host, false, 8, 16), ZQAPI_OK);
    EXPECT_EQ(u.Pump(), ZQAPI_OK);
    EXPECT_EQ(host.GetLoad(), 32);
    EXPECT_EQ(dma.Load(), 48);  // the second packet waits
    EXPECT_EQ(u.Pump(), ZQAPI_OK);
    EXPECT_EQ(dma.Load(), 48);
    HostRead(host);
    EXPECT_EQ(u.Pump(), ZQAPI_OK);
    EXPECT_EQ(dma.Load(), 0);
    EXPECT_EQ(host.GetLoad(), 32);
}

TEST(IqUnpacker, RawModeCopiesBytes)
{
    MemoryRing dma(64);
    Bytes bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    dma.Push(bytes.data(), 30);
    dma.Advance(0);
    RxRingBuffer host;
    ASSERT_TRUE(host.Allocate(1024));
    IqUnpacker u;
    ASSERT_EQ(u.Configure(&dma, &host, true, 8192, 16), ZQAPI_OK);
    ASSERT_EQ(u.Pump(), ZQAPI_OK);
    dma.Push(bytes.data() + 30, 10);
    ASSERT_EQ(u.Pump(), ZQAPI_OK);
    EXPECT_TRUE(HostRead(host) == bytes);
}

}  // namespace IqUnpackerTest
