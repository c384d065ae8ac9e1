// What both L3 channels share between the assembler and the ring: a poll's moves of the source's
// bytes (whole words, no more than the source held at the first look, short reads and errors),
// records written whole or not at all, and the dummy-frame records with and without time stamp.

#include "Zqapi/inpchannel/L3Records.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace L3RecordsTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

// A receive source whose stream keeps coming: `arriving` more bytes after every read.
struct Source {
    Source(std::int32_t h, std::int32_t a) : held(h), arriving(a) {}

    std::int32_t held;
    std::int32_t arriving;
    ZQAPI_RESULT loadResult = ZQAPI_OK;
    ZQAPI_RESULT readResult = ZQAPI_OK;
    int shortBy = 0;  // bytes a read delivers fewer than asked
    std::vector<int> reads;

    ZQAPI_RESULT Load(std::int32_t& load) const
    {
        load = held;
        return loadResult;
    }
    ZQAPI_RESULT Read(std::uint8_t* area, int n, int& got)
    {
        reads.push_back(n);
        if (ZqFailed(readResult)) return readResult;
        got = n - shortBy;
        std::fill(area, area + n, std::uint8_t{0x47});
        held += arriving - n;
        return ZQAPI_OK;
    }
};

int Committed(L3FrameAssembler& assembler)
{
    std::uint8_t* area = nullptr;
    int free = 0;
    assembler.GetWriteArea(area, free);
    return L3FrameAssembler::kDataBytes - free;
}

// One poll as the channels run it: what each move brought is parsed (here: dropped) before the
// next. Returns the bytes committed to the assembler; a poll that does not end is cut short.
int Poll(Source& source, ZQAPI_RESULT& result)
{
    L3FrameAssembler assembler;
    L3PollFill fill;
    int committed = 0;
    result = ZQAPI_OK;
    for (int i = 0; i < 100 && !fill.Drained(); ++i) {
        int moved = 0;
        result = fill.Move(
            assembler, [&](std::int32_t& load) { return source.Load(load); },
            [&](std::uint8_t* area, int n, int& got) { return source.Read(area, n, got); }, moved);
        committed += Committed(assembler);
        assembler.Reset();
        if (ZqFailed(result) || moved == 0) break;
    }
    return committed;
}

TEST(L3PollFill, APollTakesWholeWordsOfWhatTheSourceHeldAtItsFirstLook)
{
    struct Case {
        std::int32_t held, arriving;
        std::vector<int> reads;
    };
    constexpr int kArea = L3FrameAssembler::kDataBytes;
    const Case cases[] = {
        {10002, 5000, {10000}},
        {3, 5000, {}},  // less than a word: nothing to move
        {0, 0, {}},
        // More than the assembler takes at once: as much as it takes, then the rest.
        {kArea + 100, 0, {kArea, 100}},
        // A stream that arrives faster than it is parsed does not keep the poll going.
        {3 * kArea + 2, kArea, {kArea, kArea, kArea}},
    };
    for (const Case& c : cases) {
        Source source(c.held, c.arriving);
        ZQAPI_RESULT result = ZQAPI_E_INTERNAL;
        const int committed = Poll(source, result);
        EXPECT_EQ(result, ZQAPI_OK);
        EXPECT_EQ(source.reads, c.reads) << c.held;
        EXPECT_EQ(committed, std::accumulate(c.reads.begin(), c.reads.end(), 0));
    }
}

TEST(L3PollFill, AShortReadCommitsWhatCameAndErrorsCommitNothing)
{
    {
        Source source(400, 0);
        source.shortBy = 100;
        ZQAPI_RESULT result = ZQAPI_E_INTERNAL;
        EXPECT_EQ(Poll(source, result), 300);
        EXPECT_EQ(source.reads, std::vector<int>{400});
    }
    for (const bool loadFails : {true, false}) {
        Source source(400, 0);
        (loadFails ? source.loadResult : source.readResult) = ZQAPI_E_DEV_DRIVER;
        ZQAPI_RESULT result = ZQAPI_OK;
        EXPECT_EQ(Poll(source, result), 0);
        EXPECT_EQ(result, ZQAPI_E_DEV_DRIVER);
        EXPECT_EQ(source.reads.size(), loadFails ? 0u : 1u);
    }
}

TEST(L3Records, ARecordGoesIntoTheRingWholeOrNotAtAll)
{
    RxRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(64));
    const Bytes a{1, 2, 3}, b(53, 9);
    // 56 bytes fill a ring of 64: the ring keeps 4 free, the record 4 more.
    ASSERT_TRUE(WriteL3Record(ring, a.data(), 3, b.data(), 53));
    EXPECT_EQ(ring.GetLoad(), 56);
    Bytes out(56);
    ring.Read(out.data(), 56);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), a);
    EXPECT_EQ(Bytes(out.begin() + 3, out.end()), b);

    const Bytes big(57, 5);
    EXPECT_FALSE(WriteL3Record(ring, big.data(), 57, nullptr, 0));
    EXPECT_FALSE(WriteL3Record(ring, big.data(), 4, big.data(), 53));
    EXPECT_EQ(ring.GetLoad(), 0) << "nothing of a record that does not fit";
    EXPECT_TRUE(WriteL3Record(ring, nullptr, 0, a.data(), 3));
    EXPECT_TRUE(WriteL3Record(ring, nullptr, 0, nullptr, 0));
    EXPECT_EQ(ring.GetLoad(), 3);
}

TEST(L3Records, DummyRecordsCarryTheTimeStampOnlyWhenAsked)
{
    L3DummyFrames dummies;
    const std::uint32_t t0 = 1000;
    dummies.Frame(t0, 10, 0x08, true);
    // Two dummy frames (3,330 symbols each) before a QPSK 1/4 frame at 27.5 Msymbol/s.
    const L3DummyFrames::Gap gap = dummies.Frame(t0 + 2 * 6538 + 63800, 13, 0x08, false);
    ASSERT_EQ(gap.m_Count, 2);
    for (const bool stamped : {true, false}) {
        std::vector<Bytes> written;
        WriteL3DummyRecords(gap, stamped, [&](const std::uint8_t* record, int length) {
            written.emplace_back(record, record + length);
        });
        ASSERT_EQ(written.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            std::uint8_t record[18];
            L3DummyFrames::Record(gap, i, record);
            EXPECT_EQ(written[i], Bytes(record + (stamped ? 0 : 4), record + 18)) << stamped << " " << i;
        }
    }
}

}  // namespace
}  // namespace L3RecordsTestLocal
