// The sample buffer's blocks, readers and free space, and the sample reader between a receive FIFO
// and the buffer.
#include "Zqapi/demod/CidSampleBuffer.h"
#include "Zqapi/demod/CidSampleReader.h"
#include "Zqapi/demod/ZqCidEvents.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace CidSampleBufferTest {

using namespace Zqapi;
constexpr int kBlock = CidSampleBuffer::kBlockFloats;

std::vector<float> Ramp(int n, float from = 0.0f)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = from + static_cast<float>(i);
    return v;
}

TEST(CidSampleBuffer, FreeSpaceOfANewBufferAndAfterWrites)
{
    CidSampleBuffer b;
    int room = 0, allocated = 0, total = 0;
    b.GetFreeSpace(room, allocated, total);
    EXPECT_EQ(room, kBlock);
    EXPECT_EQ(allocated, kBlock);
    EXPECT_EQ(total, kBlock * 4096);

    const std::vector<float> three(3, 1.0f);
    EXPECT_EQ(b.WriteFloat(three.data(), 3), ZQAPI_E_INVALID_ARG);
    const std::vector<float> v = Ramp(kBlock + 2);
    ASSERT_EQ(b.WriteFloat(v.data(), kBlock + 2), ZQAPI_OK);
    EXPECT_EQ(b.BlockCount(), 2) << "exactly one block appended";
    EXPECT_EQ(b.WritePosition(), kBlock + 2);
    b.GetFreeSpace(room, allocated, total);
    EXPECT_EQ(room, kBlock - 2);
    EXPECT_EQ(allocated, kBlock - 2);
}

TEST(CidSampleBuffer, Int16ValuesAreScaledByTwoToTheFifteen)
{
    CidSampleBuffer b;
    const std::int16_t v[4] = {-32768, 16384, 1, 32767};
    ASSERT_EQ(b.WriteInt16(v, 4), ZQAPI_OK);
    int id = -1, count = 0;
    const float* p = nullptr;
    ASSERT_EQ(b.AddReader(id, 0), ZQAPI_OK);
    ASSERT_EQ(b.GetReadPointer(id, count, p), ZQAPI_OK);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(p[0], -1.0f);
    EXPECT_EQ(p[1], 0.5f);
    EXPECT_EQ(p[2], 1.0f / 32768.0f);
    EXPECT_EQ(p[3], 32767.0f / 32768.0f);
}

TEST(CidSampleBuffer, ReaderIdsAndPositions)
{
    CidSampleBuffer b;
    const std::vector<float> v = Ramp(100);
    b.WriteFloat(v.data(), 100);
    int a = -1, c = -1, d = -1;
    EXPECT_EQ(b.AddReader(a, 0), ZQAPI_OK);
    EXPECT_EQ(b.AddReader(c, 50), ZQAPI_OK);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(b.RemoveReader(0), ZQAPI_OK);
    EXPECT_EQ(b.AddReader(d, 10), ZQAPI_OK);
    EXPECT_EQ(d, 2);
    int bad = -1;
    EXPECT_EQ(b.AddReader(bad, 101), ZQAPI_E_INVALID_ARG) << "beyond the written samples";
    EXPECT_EQ(b.RemoveReader(7), ZQAPI_E_INVALID_ARG);
    int contiguous = 0, total = 0;
    EXPECT_EQ(b.GetAvailable(7, contiguous, total), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(b.Advance(7, 2), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(b.Advance(c, -2), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(b.Advance(c, 52), ZQAPI_E_INVALID_ARG) << "beyond what is available";
    ASSERT_EQ(b.GetAvailable(c, contiguous, total), ZQAPI_OK);
    EXPECT_EQ(contiguous, 50);
    EXPECT_EQ(total, 50);
}

TEST(CidSampleBuffer, AReaderNeverAdvancesPastItsBlockInOneStep)
{
    CidSampleBuffer b;
    const std::vector<float> v = Ramp(kBlock + 100);
    b.WriteFloat(v.data(), kBlock + 100);
    int id = -1;
    ASSERT_EQ(b.AddReader(id, kBlock - 6), ZQAPI_OK);
    EXPECT_EQ(b.Advance(id, 10), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(b.Advance(id, 6), ZQAPI_OK);
    int count = 0;
    const float* p = nullptr;
    ASSERT_EQ(b.GetReadPointer(id, count, p), ZQAPI_OK);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(p[0], static_cast<float>(kBlock)) << "reads on in the next block";
}

TEST(CidSampleBuffer, CompactionRecyclesPassedBlocksOutsideKeepMode)
{
    CidSampleBuffer b;
    const std::vector<float> v = Ramp(3 * kBlock + 10);
    b.WriteFloat(v.data(), 3 * kBlock + 10);
    ASSERT_EQ(b.BlockCount(), 4);
    EXPECT_EQ(b.FirstPosition(), 0) << "keep mode holds every block";
    // Keep mode off and no reader: the blocks before the write block go to the back as spares (and
    // the one appended by the switch stays).
    b.SetKeepMode(false);
    EXPECT_EQ(b.BlockCount(), 5);
    EXPECT_EQ(b.FirstPosition(), 3 * kBlock);
    EXPECT_EQ(b.WritePosition(), 3 * kBlock + 10);
    int room = 0, allocated = 0, total = 0;
    b.GetFreeSpace(room, allocated, total);
    EXPECT_EQ(allocated, kBlock - 10 + 4 * kBlock);
    EXPECT_EQ(total, allocated + (256 - 5) * kBlock);
}

// Keep mode holds what a reader may still be started at, not the whole recording: the blocks
// before the slowest reader (before the write block without readers) beyond the held number go.
TEST(CidSampleBuffer, KeepModeHoldsItsBlocksBehindTheSlowestReaderOnly)
{
    CidSampleBuffer b(2);
    ASSERT_TRUE(b.KeepMode());
    const std::vector<float> block = Ramp(kBlock);
    int reader = -1;
    ASSERT_EQ(b.AddReader(reader, 0), ZQAPI_OK);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(b.WriteFloat(block.data(), kBlock), ZQAPI_OK);
    EXPECT_EQ(b.FirstPosition(), 0) << "a reader at the start holds everything";
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(b.Advance(reader, kBlock), ZQAPI_OK);
    EXPECT_EQ(b.FirstPosition(), 2 * kBlock) << "two blocks held behind the reader at block 4";
    int later = -1;
    std::int64_t position = 2 * kBlock + 7;
    ASSERT_EQ(b.AddReaderAbsolute(later, position, kBlock), ZQAPI_OK);
    EXPECT_EQ(position, 2 * kBlock + 7) << "a position just behind the reader is still there";
    ASSERT_EQ(b.RemoveReader(later), ZQAPI_OK);
    ASSERT_EQ(b.RemoveReader(reader), ZQAPI_OK);
    // Without readers the writer moves the held span on with it.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(b.WriteFloat(block.data(), kBlock), ZQAPI_OK);
    EXPECT_EQ(b.WritePosition(), 16 * kBlock);
    EXPECT_EQ(b.FirstPosition(), 13 * kBlock) << "two blocks before the full write block 15";
    const int blocks = b.BlockCount();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(b.WriteFloat(block.data(), kBlock), ZQAPI_OK);
    EXPECT_EQ(b.FirstPosition(), 23 * kBlock);
    EXPECT_EQ(b.BlockCount(), blocks) << "the recycled blocks take the new samples";
}

// A gap: where the writer's samples stop following on from those before. No chunk reaches across
// it, each reader finds it, and it goes with the samples around it.
TEST(CidSampleBuffer, AChunkEndsAtAGapThatEveryReaderFinds)
{
    CidSampleBuffer b;
    b.SetKeepMode(false);
    int reader = -1;
    ASSERT_EQ(b.AddReader(reader, 0), ZQAPI_OK);
    const std::vector<float> v = Ramp(3 * kBlock);
    b.WriteFloat(v.data(), 1000);
    b.MarkGap();
    b.MarkGap();  // the same position: one gap
    b.WriteFloat(v.data() + 1000, kBlock + 500);
    b.MarkGap();
    b.WriteFloat(v.data() + kBlock + 1500, 100);
    std::int64_t gap = -1;
    ASSERT_TRUE(b.NextGap(0, gap));
    EXPECT_EQ(gap, 1000);
    ASSERT_TRUE(b.NextGap(1000, gap)) << "the next one after a gap";
    EXPECT_EQ(gap, kBlock + 1500);
    EXPECT_FALSE(b.NextGap(kBlock + 1500, gap));

    int count = 0;
    const float* p = nullptr;
    ASSERT_EQ(b.GetReadPointer(reader, count, p), ZQAPI_OK);
    EXPECT_EQ(count, 1000) << "the first chunk ends at the gap";
    ASSERT_EQ(b.Advance(reader, count), ZQAPI_OK);
    EXPECT_EQ(b.ReaderPosition(reader), 1000);
    ASSERT_EQ(b.GetReadPointer(reader, count, p), ZQAPI_OK);
    EXPECT_EQ(count, kBlock - 1000) << "from the gap to the block's end";
    EXPECT_EQ(p[0], 1000.0f);
    ASSERT_EQ(b.Advance(reader, count), ZQAPI_OK);
    ASSERT_EQ(b.GetReadPointer(reader, count, p), ZQAPI_OK);
    EXPECT_EQ(count, 1500) << "up to the second gap in the next block";
    EXPECT_EQ(b.ReaderPosition(reader), kBlock);
    EXPECT_EQ(b.ReaderPosition(reader + 1), -1) << "an unknown reader";

    // The first block is recycled once the reader has left it: its gap goes with it; the gap in
    // the block still held stays.
    EXPECT_GE(b.FirstPosition(), kBlock);
    EXPECT_TRUE(b.NextGap(0, gap));
    EXPECT_EQ(gap, kBlock + 1500);
    b.Reset();
    EXPECT_FALSE(b.NextGap(-1, gap)) << "a reset forgets the gaps";
}

TEST(CidSampleBuffer, AWriteThatDoesNotFitIsRefusedWhole)
{
    CidSampleBuffer b;
    b.SetKeepMode(false);
    int id = -1;
    ASSERT_EQ(b.AddReader(id, 0), ZQAPI_OK);  // holds every block
    std::vector<float> block = Ramp(kBlock);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(b.WriteFloat(block.data(), kBlock), ZQAPI_OK) << i;
    EXPECT_EQ(b.BlockCount(), 256) << "the limit outside keep mode";
    const std::int64_t before = b.WritePosition();
    EXPECT_EQ(b.WriteFloat(block.data(), kBlock), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(b.WritePosition(), before);
}

TEST(CidSampleBuffer, AReaderForRecycledSamplesStartsAtTheNewestAlignedPosition)
{
    CidSampleBuffer b;
    b.SetKeepMode(false);
    const std::vector<float> v = Ramp(4 * kBlock);
    int hold = -1;
    ASSERT_EQ(b.AddReader(hold, 0), ZQAPI_OK);
    b.WriteFloat(v.data(), 4 * kBlock);
    ASSERT_EQ(b.Advance(hold, kBlock), ZQAPI_OK);
    ASSERT_EQ(b.Advance(hold, kBlock), ZQAPI_OK);  // two blocks passed and recycled
    ASSERT_GE(b.FirstPosition(), 2 * kBlock);
    int id = -1;
    std::int64_t position = 100;
    ASSERT_EQ(b.AddReaderAbsolute(id, position, 1000), ZQAPI_OK);
    EXPECT_EQ((position - 100) % 1000, 0);
    EXPECT_GT(position + 1000, b.WritePosition()) << "the newest such position";
    EXPECT_LE(position, b.WritePosition());
    int count = 0;
    const float* p = nullptr;
    ASSERT_EQ(b.GetReadPointer(id, count, p), ZQAPI_OK);
    EXPECT_EQ(position, 262100);
    ASSERT_EQ(count, 44);
    EXPECT_EQ(p[0], v[static_cast<std::size_t>(position)]);
    b.Reset();
    EXPECT_EQ(b.RemoveReader(id), ZQAPI_E_INVALID_ARG) << "a reset forgets every reader";
    EXPECT_TRUE(b.KeepMode());
}

// A receive FIFO whose load and flags the test sets; the flags show from a given read on.
class FakeSource : public ICidSampleSource {
public:
    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) override
    {
        m_Tuned = hz;
        return m_TuneResult;
    }
    ZQAPI_RESULT ClearFifo() override
    {
        ++m_FifoClears;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetRxControl(std::int32_t v) override
    {
        m_Rx = v;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override
    {
        bytes = m_Reads.load() < m_Available ? 81920 : 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes) override
    {
        // A failing read leaves what it got so far, as a device's does: here, every byte.
        for (std::int32_t i = 0; i < bytes; i += 2) {
            buffer[i] = 0x00;
            buffer[i + 1] = 0x40;  // 16384
        }
        ++m_Reads;
        return m_Reads.load() <= m_FailReads ? ZQAPI_E_DEVICE : ZQAPI_OK;
    }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        const bool shown = m_Reads.load() >= m_FlagsFromRead;
        status = shown ? m_Status.load() : 0;
        latched = shown ? m_Latched.load() : 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ClearFlags(std::int32_t latched) override
    {
        m_Cleared |= latched;
        m_Latched &= ~latched;
        return ZQAPI_OK;
    }
    std::atomic<std::int64_t> m_Tuned{0};
    ZQAPI_RESULT m_TuneResult = ZQAPI_OK;
    std::atomic<int> m_Rx{-1};
    std::atomic<int> m_Reads{0};
    std::atomic<int> m_FifoClears{0};
    int m_Available = 0;
    int m_FailReads = 0;  // the first reads that fail
    int m_FlagsFromRead = 1;
    std::atomic<int> m_Status{0}, m_Latched{0}, m_Cleared{0};
};

bool WaitFor(const std::function<bool()>& done)
{
    // A guard against a hang only.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The flags after the second of three reads. The device's report (the overflow event) needs the
// current and the latched flag, the latched one exactly the overflow; any latched overflow is a
// loss all the same, reported, cleared so that the next one shows, and the samples around it
// dropped with what the FIFO holds, so that a gap marks where they stop following on.
TEST(CidSampleReader, EveryLatchedOverflowIsALossTheDevicesReportOnlyWithBothFlags)
{
    struct Case {
        int status, latched;
        int deviceReports, losses, cleared;
    };
    const Case cases[] = {
        {0, 2, 0, 1, 2},  // the current flag already clear when the reader looks
        {2, 2, 1, 0, 2},  // the device's report
        {2, 6, 0, 1, 6},  // the overflow with another flag
        {0, 4, 0, 0, 0},  // no overflow
        {2, 0, 0, 0, 0},  // a current flag without a latched one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " latched " << c.latched);
        FakeSource source;
        source.m_Available = 3;
        source.m_FlagsFromRead = 2;
        source.m_Status = c.status;
        source.m_Latched = c.latched;
        CidSampleBuffer buffer;
        ZqCidEventQueue queue;
        CidSampleReader reader;
        reader.SetSource(&source);
        reader.SetBuffer(&buffer);
        reader.SetQueue(&queue);
        reader.SetTunerFrequency(1234567);
        reader.SetStartDelayMs(0);
        ASSERT_EQ(reader.Start(), ZQAPI_OK);
        const bool lost = (c.latched & 2) != 0;
        const std::int64_t written = (lost ? 2 : 3) * 40960;
        ASSERT_TRUE(WaitFor([&] { return source.m_Reads.load() == 3 && buffer.WritePosition() == written; }));
        reader.Stop();
        EXPECT_EQ(source.m_Tuned.load(), 1234567);
        EXPECT_EQ(source.m_Rx.load(), 0) << "idle after the stop";
        int deviceReports = 0, losses = 0;
        while (!queue.IsEmpty()) {
            const auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventHwFifoOverflow)
                ++deviceReports;
            else if (e->m_Kind == kCidEventSamplesLost) {
                ++losses;
                EXPECT_EQ(static_cast<const ZqCidSamplesLost&>(*e).m_Losses, 1) << "the first loss";
            }
        }
        EXPECT_EQ(deviceReports, c.deviceReports);
        EXPECT_EQ(losses, c.losses);
        EXPECT_EQ(reader.Losses(), lost ? 1 : 0);
        EXPECT_EQ(source.m_Cleared.load(), c.cleared);
        EXPECT_EQ(source.m_FifoClears.load(), lost ? 2 : 1) << "once at the start, once at a loss";
        std::int64_t gap = -1;
        EXPECT_EQ(buffer.NextGap(0, gap), lost);
        if (lost) {
            EXPECT_EQ(gap, 40960) << "after the first read: the second went with the FIFO";
        }
        int id = -1, count = 0;
        const float* p = nullptr;
        buffer.AddReader(id, 0);
        buffer.GetReadPointer(id, count, p);
        ASSERT_GT(count, 0);
        EXPECT_EQ(p[0], 0.5f);
    }
}

TEST(CidSampleReader, AFailedReadWritesNothing)
{
    FakeSource source;
    source.m_Available = 3;
    source.m_FailReads = 2;
    CidSampleBuffer buffer;
    CidSampleReader reader;
    reader.SetSource(&source);
    reader.SetBuffer(&buffer);
    reader.SetStartDelayMs(0);
    ASSERT_EQ(reader.Start(), ZQAPI_OK);
    ASSERT_TRUE(WaitFor([&] { return source.m_Reads.load() == 3; }));
    ASSERT_TRUE(WaitFor([&] { return buffer.WritePosition() != 0; }));
    // Let a reader that wrote after every read show it: nothing more can arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.Stop();
    EXPECT_EQ(buffer.WritePosition(), 40960) << "only the good read's 40960 values";
}

TEST(CidSampleReader, ATuningFailureIsReturnedAndNoThreadRuns)
{
    FakeSource source;
    source.m_TuneResult = ZQAPI_E_NOT_SUPPORTED;
    CidSampleBuffer buffer;
    CidSampleReader reader;
    reader.SetSource(&source);
    reader.SetBuffer(&buffer);
    EXPECT_EQ(reader.Start(), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_FALSE(reader.Running());
}

TEST(CidIqFileSource, PlaysTheFileFromEachStartOfReceptionAndLoopsWhenAsked)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "test-iq" / "cid";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "ramp.iq").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 1000; ++i) {  // 1000 bytes: 250 samples, 16-bit values 0 … 499
            const std::uint16_t v = static_cast<std::uint16_t>(i);
            if (i < 500)
                out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
        }
    }
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        CidIqFileSource source;
        ASSERT_EQ(source.Open(path.c_str(), loop, false), ZQAPI_OK);
        std::int32_t load = -1;
        ASSERT_EQ(source.GetFifoLoad(load), ZQAPI_OK);
        EXPECT_EQ(load, 0) << "nothing before reception starts";
        ASSERT_EQ(source.SetRxControl(1), ZQAPI_OK);
        ASSERT_EQ(source.GetFifoLoad(load), ZQAPI_OK);
        EXPECT_EQ(load, loop ? 7168000 : 1000);
        std::vector<std::uint8_t> got(1200, 0xEE);
        ASSERT_EQ(source.Read(got.data(), 1200), ZQAPI_OK);
        EXPECT_EQ(got[2 * 499], 499 & 0xFF);
        EXPECT_EQ(got[2 * 499 + 1], 499 >> 8);
        EXPECT_EQ(got[1000], 0) << (loop ? "the start again" : "zeros after the end");
        EXPECT_EQ(got[1002], loop ? 1 : 0);
        ASSERT_EQ(source.GetFifoLoad(load), ZQAPI_OK);
        EXPECT_EQ(load, loop ? 7168000 : 0);
        // A new start of reception plays from the start.
        source.SetRxControl(0);
        source.SetRxControl(1);
        ASSERT_EQ(source.Read(got.data(), 4), ZQAPI_OK);
        EXPECT_EQ(got[2], 1);
    }
    // A lead that plays once, a loop from its end, and a play limit that ends the recording.
    CidIqFileSource lead;
    ASSERT_EQ(lead.Open(path.c_str(), true, false), ZQAPI_OK);
    EXPECT_EQ(lead.SetLoopStart(2), ZQAPI_E_INVALID_ARG) << "not a whole sample";
    EXPECT_EQ(lead.SetLoopStart(1000), ZQAPI_E_INVALID_ARG) << "not within the file";
    ASSERT_EQ(lead.SetLoopStart(400), ZQAPI_OK);
    lead.SetPlayLimit(2002);
    ASSERT_EQ(lead.SetRxControl(1), ZQAPI_OK);
    std::int32_t load = -1;
    ASSERT_EQ(lead.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 2000) << "whole samples up to the limit";
    std::vector<std::uint8_t> got(2400, 0xEE);
    ASSERT_EQ(lead.Read(got.data(), 2400), ZQAPI_OK);
    const auto value = [&got](int sample, int half) { return got[4 * sample + 2 * half] | (got[4 * sample + 2 * half + 1] << 8); };
    EXPECT_EQ(value(249, 1), 499);
    EXPECT_EQ(value(250, 0), 200) << "the loop starts again 400 bytes in";
    EXPECT_EQ(value(399, 1), 499);
    EXPECT_EQ(value(400, 0), 200);
    EXPECT_EQ(value(499, 1), 399) << "the last sample before the limit";
    EXPECT_EQ(value(500, 0), 0) << "nothing after the limit";
    EXPECT_EQ(lead.BytesRead(), 2000);
    ASSERT_EQ(lead.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);

    // Paced by a buffer: nothing while the buffer holds the pace beyond its oldest sample.
    CidSampleBuffer buffer;
    CidIqFileSource paced;
    ASSERT_EQ(paced.Open(path.c_str(), true, false), ZQAPI_OK);
    paced.PaceBy(&buffer);
    ASSERT_EQ(paced.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(paced.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_GT(load, 0);
    const std::vector<float> floats(CidSampleBuffer::kBlockFloats, 0.0f);
    const std::int64_t pace = CidIqFileSource::kFastAheadFloats;
    for (std::int64_t held = 0; held < pace - 2; held += CidSampleBuffer::kBlockFloats)
        ASSERT_EQ(buffer.WriteFloat(floats.data(), static_cast<std::int32_t>(std::min<std::int64_t>(
                                                       CidSampleBuffer::kBlockFloats, pace - 2 - held))),
                  ZQAPI_OK);
    ASSERT_EQ(paced.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_GT(load, 0) << "two floats short of the pace held";
    ASSERT_EQ(buffer.WriteFloat(floats.data(), 2), ZQAPI_OK);
    ASSERT_EQ(paced.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0) << "the pace held";
    // Played in real time, the recording keeps its own pace whatever the buffer holds.
    CidIqFileSource realTime;
    ASSERT_EQ(realTime.Open(path.c_str(), true, true), ZQAPI_OK);
    realTime.PaceBy(&buffer);
    ASSERT_EQ(realTime.SetRxControl(1), ZQAPI_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(realTime.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_GT(load, 0) << "a real-time recording is not held back by the buffer";

    CidIqFileSource missing;
    EXPECT_EQ(missing.Open((dir / "none.iq").string().c_str(), false, false), ZQAPI_E_NOT_FOUND);
}

TEST(CidEventQueue, HoldsAHundredAndTwentyNineEventsThenCountsTheLost)
{
    ZqCidEventQueue q;
    EXPECT_TRUE(q.IsEmpty());
    for (int i = 0; i < 129; ++i)
        q.Push(std::make_shared<ZqCidAcqStateUpdate>(1));
    EXPECT_EQ(q.Size(), 129);
    q.Push(std::make_shared<ZqCidAcqStateUpdate>(2));
    q.Push(std::make_shared<ZqCidAcqStateUpdate>(2));
    EXPECT_EQ(q.Size(), 129);
    int kinds[2] = {0, 0};
    std::shared_ptr<ZqCidEvent> last;
    while (!q.IsEmpty()) {
        last = q.Front();
        q.Pop();
        if (!q.IsEmpty())
            ++kinds[last->m_Kind == kCidEventStateUpdate ? 0 : 1];
    }
    EXPECT_EQ(kinds[0], 128) << "the oldest are kept";
    ASSERT_EQ(last->m_Kind, kCidEventQueueOverflow);
    EXPECT_EQ(static_cast<ZqCidQueueOverFlow&>(*last).m_Lost, 2);
    EXPECT_EQ(q.OverflowCount(), 2);
}

}  // namespace CidSampleBufferTest
