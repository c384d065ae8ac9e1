// The whole-file analysis read in chunks: the same result whatever the chunk size and wherever a
// packet, a sync search or a read step falls across a chunk edge; the file source and its errors;
// and the rates of a file shorter than one bit-rate window.
#include "SectionTestSupport.h"

#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/AnalysisDumpSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace AnalysisDumpStreamTestLocal {

using namespace TsTest;

namespace {

// A temporary file that goes away with the test.
struct TempFile {
    explicit TempFile(const std::vector<std::uint8_t>& bytes)
        : path(std::filesystem::temp_directory_path() /
               ("qv_dump_stream_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ts"))
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
    static inline int counter = 0;
};

// The bytes in memory, given only by copy: the road of a source without views.
class CopyOnlySource final : public IAnalysisDumpSource {
public:
    explicit CopyOnlySource(const std::vector<std::uint8_t>& bytes) : m_memory(bytes) {}
    std::uint64_t Size() const override { return m_memory.Size(); }
    bool Rewind() override { return m_memory.Rewind(); }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override
    {
        // Short reads, as a pipe or a slow file system gives them.
        return m_memory.Read(buffer, std::min<std::size_t>(size, 3000));
    }

private:
    AnalysisDumpMemory m_memory;
};

// 204-byte packets (16 bytes of parity after each 188) behind bytes that hold no sync byte.
std::vector<std::uint8_t> GarbageThen204(const std::vector<std::uint8_t>& packets188, std::size_t garbage)
{
    std::vector<std::uint8_t> out(garbage, 0x00);
    for (std::size_t i = 0; i + 188 <= packets188.size(); i += 188) {
        out.insert(out.end(), packets188.begin() + static_cast<std::ptrdiff_t>(i),
                   packets188.begin() + static_cast<std::ptrdiff_t>(i + 188));
        out.insert(out.end(), 16, 0x00);
    }
    return out;
}

// A stream at `rate` bit/s in which every ten packets carry five of PID 0x100, two of 0x101 and
// three null packets; 0x100 has a PCR in its first and in its last packet only.
std::vector<std::uint8_t> TwoPcrStream(std::size_t packets, std::uint32_t rate)
{
    std::vector<std::uint8_t> out;
    std::size_t lastOf100 = 0;
    for (std::size_t i = 0; i < packets; ++i) {
        if (i % 10 < 5) {
            lastOf100 = i;
        }
    }
    std::uint8_t cc[2] = {};
    for (std::size_t i = 0; i < packets; ++i) {
        const std::size_t slot = i % 10;
        if (slot < 5 && (i == 0 || i == lastOf100)) {
            const std::uint64_t pcr = 27'000'000ull * 10 + static_cast<std::uint64_t>(
                                                               static_cast<double>(i) * 188 * 8 / rate * 27'000'000.0);
            Append(out, MakePcrPacket(0x100, cc[0], pcr));
            continue;
        }
        PacketFields f;
        f.pid = slot < 5 ? 0x100 : slot < 7 ? 0x101 : 0x1FFF;
        if (f.pid != 0x1FFF) {
            f.cc = cc[f.pid - 0x100]++ & 0x0F;
        }
        Append(out, MakePacket(f));
    }
    return out;
}

const AnalysisDump::PidEntry* FindPid(const AnalysisDump& dump, int pid)
{
    for (const AnalysisDump::PidEntry& p : dump.pids) {
        if (p.pid == pid) {
            return &p;
        }
    }
    return nullptr;
}

} // namespace

TEST(AnalysisDumpStream, SmallChunksGiveTheResultOfTheWholeFileInMemory)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t chunk;
        std::uint32_t packetSize;
    };
    const std::vector<std::uint8_t> capture = ReadFile(PeerInput("test-072.ts"));
    if (capture.empty()) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    const std::vector<std::uint8_t> cbr = ReadFile(Fixture("cbr600k.ts"));
    ASSERT_FALSE(cbr.empty());
    // A stream cut in the middle of a packet, so that the last one is partial.
    std::vector<std::uint8_t> cut(cbr.begin(), cbr.begin() + 777 * 188 + 100);
    const Case cases[] = {
        {"a real capture, 4 KiB chunks", capture, 4096, 188},
        {"a real capture, odd chunks", capture, 70001, 188},
        {"a sync search across chunks, 204-byte packets", GarbageThen204(cbr, 9000), 4096, 204},
        {"a partial last packet", cut, 5000, 188},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = AnalysisDumpToJson(RunAnalysisDump(c.bytes));
        TempFile file(c.bytes);
        AnalysisDumpFile source;
        ASSERT_TRUE(source.Open(file.path.string())) << source.Error();
        AnalysisDumpOptions options;
        options.chunkSize = c.chunk;
        const AnalysisDump streamed = RunAnalysisDump(source, options);
        EXPECT_FALSE(source.Failed()) << source.Error();
        EXPECT_EQ(AnalysisDumpToJson(streamed), whole);
        CopyOnlySource copies(c.bytes);
        EXPECT_EQ(AnalysisDumpToJson(RunAnalysisDump(copies, options)), whole);
        // Read ahead on a thread of its own, in blocks of no size the packets or chunks divide.
        AnalysisDumpFile again;
        ASSERT_TRUE(again.Open(file.path.string())) << again.Error();
        AnalysisDumpReadAhead ahead(again, 7777, 3);
        EXPECT_EQ(AnalysisDumpToJson(RunAnalysisDump(ahead, options)), whole);
        ahead.Stop();
        EXPECT_FALSE(again.Failed()) << again.Error();
        // Something was analysed: packets, PIDs and a rate from the PCRs.
        EXPECT_EQ(streamed.packetSize, c.packetSize);
        EXPECT_GT(streamed.packets, 700u);
        EXPECT_GT(streamed.tsBitrate, 0u);
        EXPECT_FALSE(streamed.pids.empty());
    }
}

// What the reader thread reads ahead comes out byte for byte whatever the sizes asked for, again
// after each rewind (also one in the middle), and nothing after the end; a caller may stop early
// while the reader waits on full blocks; a source that cannot rewind reads nothing.
TEST(AnalysisDumpStream, ReadAheadGivesTheSourceByteForByte)
{
    std::vector<std::uint8_t> bytes(100'003);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    CopyOnlySource source(bytes);
    AnalysisDumpReadAhead ahead(source, 4099, 2);
    EXPECT_EQ(ahead.Size(), bytes.size());
    std::uint32_t x = 12345;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(ahead.Rewind());
        std::vector<std::uint8_t> got;
        const std::size_t stopAt = pass == 1 ? 30'000 : bytes.size();
        std::vector<std::uint8_t> buffer(20'000);
        while (got.size() < stopAt) {
            x = x * 1103515245u + 12345u;
            const std::size_t want = std::min<std::size_t>(1 + (x >> 8) % buffer.size(), stopAt - got.size());
            const std::size_t n = ahead.Read(buffer.data(), want);
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            if (n < want)
                break;
        }
        EXPECT_EQ(got.size(), stopAt);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
        if (pass != 1) {
            EXPECT_EQ(ahead.Read(buffer.data(), buffer.size()), 0u);
        }
    }

    // Stopped while the reader waits for a free block: nothing hangs, and what comes after is at
    // most the blocks read already, in order.
    AnalysisDumpReadAhead early(source, 1000, 2);
    ASSERT_TRUE(early.Rewind());
    std::uint8_t one = 0;
    ASSERT_EQ(early.Read(&one, 1), 1u);
    EXPECT_EQ(one, bytes[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    early.Stop();
    std::vector<std::uint8_t> rest(5000);
    const std::size_t left = early.Read(rest.data(), rest.size());
    EXPECT_LE(left, 2 * 1000u - 1);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(left), bytes.begin() + 1));
    EXPECT_EQ(early.Read(&one, 1), 0u);

    class NoRewind final : public IAnalysisDumpSource {
    public:
        std::uint64_t Size() const override { return 10; }
        bool Rewind() override { return false; }
        std::size_t Read(std::uint8_t* buffer, std::size_t size) override
        {
            std::fill(buffer, buffer + size, 0x47);
            return size;
        }
    } noRewind;
    AnalysisDumpReadAhead refused(noRewind);
    EXPECT_FALSE(refused.Rewind());
    EXPECT_EQ(refused.Read(&one, 1), 0u);
}

// The analysis works on the bytes where the reader put them: views of every size up to the
// largest, moving forward through the ring many times over (also across its end, which is not
// a multiple of the block size), give the source byte for byte, again after a rewind from the
// middle, and none past the end.
TEST(AnalysisDumpStream, ReadAheadViewsGiveTheSourceByteForByte)
{
    std::vector<std::uint8_t> bytes(300'007);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    CopyOnlySource source(bytes);
    AnalysisDumpReadAhead ahead(source, 5003, 3);
    ASSERT_TRUE(ahead.HasViews());
    ASSERT_EQ(ahead.MaxView(), 2 * 5003u);
    std::uint32_t x = 777;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(ahead.Rewind());
        const std::uint64_t stopAt = pass == 1 ? bytes.size() / 2 : bytes.size();
        std::uint64_t offset = 0;
        std::size_t views = 0;
        while (offset < stopAt) {
            x = x * 1103515245u + 12345u;
            std::size_t length = (x >> 8) % 4 == 0 ? 1'000'000 : 1 + (x >> 12) % 9000;
            const std::size_t expected = static_cast<std::size_t>(
                std::min<std::uint64_t>({length, ahead.MaxView(), bytes.size() - offset}));
            const std::uint8_t* view = ahead.View(offset, length);
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(length, expected);
            ASSERT_TRUE(std::equal(view, view + length, bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
                << "at " << offset;
            // The next view starts inside this one or at its end.
            offset += 1 + (x >> 4) % length;
            ++views;
        }
        EXPECT_GT(views, 20u);
        std::size_t past = 100;
        ahead.View(bytes.size(), past);
        EXPECT_EQ(past, 0u);
    }
}

TEST(AnalysisDumpStream, ScanFindsTheRateOfTheWholeFileAndCountsBothGrids)
{
    const std::vector<std::uint8_t> cbr = ReadFile(Fixture("cbr600k.ts"));
    ASSERT_FALSE(cbr.empty());
    AnalysisDumpMemory source(cbr);
    const AnalysisDumpScan scan = ScanAnalysisDumpSource(source, 4096);
    EXPECT_EQ(scan.packetSize, 188u);
    EXPECT_EQ(scan.rate, EstimateRateFromPcrs(cbr.data(), cbr.size(), 188));
    EXPECT_NEAR(static_cast<double>(scan.rate), 600'000.0, 6'000.0);
    EXPECT_EQ(scan.packets[0], cbr.size() / 188);
    std::uint64_t sum = 0;
    for (const std::uint64_t n : scan.pidPackets[0]) {
        sum += n;
    }
    EXPECT_EQ(sum, scan.packets[0]);
    // On the 204-byte grid only the packets that happen to start with a sync byte count.
    EXPECT_LT(scan.packets[1], scan.packets[0]);
}

TEST(AnalysisDumpStream, FileSourceRefusesWhatItCannotReadTwice)
{
    AnalysisDumpFile missing;
    EXPECT_FALSE(missing.Open("/nonexistent/qv_dump_stream.ts"));
    EXPECT_TRUE(missing.Failed());
    EXPECT_FALSE(missing.Error().empty());

    AnalysisDumpFile directory;
    EXPECT_FALSE(directory.Open(std::filesystem::temp_directory_path().string()));
    EXPECT_EQ(directory.Error(), "not a regular file");

    // An empty file is read as an empty stream.
    TempFile empty({});
    AnalysisDumpFile source;
    ASSERT_TRUE(source.Open(empty.path.string()));
    const AnalysisDump dump = RunAnalysisDump(source);
    EXPECT_FALSE(source.Failed());
    EXPECT_EQ(dump.packets, 0u);
    EXPECT_TRUE(dump.pids.empty());
}

// 2,660 packets at 10 Mbit/s last 0.4 s: no bit-rate gate closes, and each PID's rate is its share
// of the packets at the transport rate the two PCRs give.
TEST(AnalysisDumpStream, AFileShorterThanARateWindowGetsPerPidRatesFromItsShare)
{
    const std::vector<std::uint8_t> bytes = TwoPcrStream(2660, 10'000'000);
    const AnalysisDump dump = RunAnalysisDump(bytes);
    ASSERT_EQ(dump.packets, 2660u);
    EXPECT_NEAR(static_cast<double>(dump.tsBitrate), 10'000'000.0, 100'000.0);
    for (const int pid : {0x100, 0x101, 0x1FFF}) {
        SCOPED_TRACE(pid);
        const AnalysisDump::PidEntry* entry = FindPid(dump, pid);
        ASSERT_NE(entry, nullptr);
        const double share = static_cast<double>(dump.tsBitrate) * static_cast<double>(entry->packets) / 2660.0;
        EXPECT_GT(entry->bitrate, 0u);
        EXPECT_NEAR(static_cast<double>(entry->bitrate), share, 0.10 * share);
    }
    // Five, two and three of every ten packets.
    EXPECT_NEAR(static_cast<double>(FindPid(dump, 0x100)->bitrate), 5'000'000.0, 500'000.0);
    EXPECT_NEAR(static_cast<double>(FindPid(dump, 0x101)->bitrate), 2'000'000.0, 200'000.0);

    // Without a transport rate there is nothing to share: the rates stay unknown.
    std::vector<std::uint8_t> onePcr(bytes.begin(), bytes.begin() + 2000 * 188);
    for (const AnalysisDump::PidEntry& p : RunAnalysisDump(onePcr).pids) {
        EXPECT_EQ(p.bitrate, 0u) << p.pid;
    }
}

// A file several windows long keeps the rates its gates measured: PID 0x101 stops a second before
// the end, so its last gate is near zero while its share of the file is 1.5 Mbit/s.
TEST(AnalysisDumpStream, ALongFileKeepsItsMeasuredRates)
{
    std::vector<std::uint8_t> stream;
    std::uint8_t cc[2] = {};
    for (std::size_t i = 0; i < 26'600; ++i) {
        const std::size_t slot = i % 10;
        PacketFields f;
        f.pid = slot < 5 ? 0x100 : slot < 7 && i < 20'000 ? 0x101 : 0x1FFF;
        if (f.pid != 0x1FFF) {
            f.cc = cc[f.pid - 0x100]++ & 0x0F;
        }
        if (slot == 0 && i % 100 == 0) {
            f.afLength = 7;
            f.afFlags = 0x10;
            f.pcr = static_cast<std::uint64_t>(static_cast<double>(i) * 188 * 8 / 10'000'000 * 27'000'000.0);
        }
        Append(stream, MakePacket(f));
    }
    const AnalysisDump dump = RunAnalysisDump(stream);
    const AnalysisDump::PidEntry* video = FindPid(dump, 0x100);
    const AnalysisDump::PidEntry* stopped = FindPid(dump, 0x101);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(stopped, nullptr);
    EXPECT_NEAR(static_cast<double>(video->bitrate), 5'000'000.0, 250'000.0);
    EXPECT_LT(stopped->bitrate, 500'000u);
}

}  // namespace AnalysisDumpStreamTestLocal
