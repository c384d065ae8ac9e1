/*
 * Checks the byte FIFO, the packet sync search and the filter that joins them, from the bottom up.
 * Plain FIFO calls come first, then FindPacketSync on built windows, then the filter's read path
 * without a graph, and last its COM interfaces and output pin. In the read tests, bytes go in
 * through WriteData and come out through ReadPackets, which searches for a lock, drops bytes to
 * reach a packet boundary and then hands out whole packets. Expected counts are worked out from
 * 188 or 204 byte packets and a 1,020-byte search window, so a change to any of these shifts many
 * numbers here.
 */
#include "FifoTestSupport.h"
#include "RefusingAllocator.h"
#include "filters/ZqFifoFilter/Fifo.h"
#include "filters/ZqFifoFilter/ZqFifoFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace FifoTestLocal {

namespace {

using FifoTest::Bytes;

// No storage is told apart from a full or empty FIFO: Write and Read give -1 here, while GetCount
// still gives 0. A caller that adds up results must therefore expect a negative one.
TEST(Fifo, WithoutStorageEveryCallReportsMinusOne)
{
    CFifo fifo;
    std::uint8_t b[4] = {};
    EXPECT_EQ(fifo.Write(b, 4), -1);
    EXPECT_EQ(fifo.Read(b, 4), -1);
    EXPECT_EQ(fifo.GetCount(), 0);
}

TEST(Fifo, HoldsCapacityMinusOneAndWrapsAround)
{
    CFifo fifo;
    fifo.SetSize(10);
    // Smaller than the longest read asked for below (100), which works because Read copies no more
    // than the FIFO holds, at most 9 bytes here. Writes do fill a chunk of their full length, so a
    // write in the table must stay within 32.
    std::uint8_t out[32];
    std::uint8_t next = 1;     // the next byte written
    std::uint8_t expect = 1;   // the next byte read
    // Each step depends on the ones before it. With 10 bytes of storage, the write of 20 finds 2
    // bytes held, takes 9 - 2 = 7 and moves the write point from 6 past the end to 3. Reading 3
    // and then 6 takes the read point from 4 to 7 and round to 3.
    struct Op {
        bool write;
        std::int32_t length;
        std::int32_t result;
        std::int32_t countAfter;
    } ops[] = {
        {true, 0, 0, 0},  {true, 6, 6, 6},  {false, 4, 4, 2},  // read point now at 4
        {true, 20, 7, 9},                                     // only the free space is taken, across the end
        {true, 1, 0, 9},                                      // full: nothing
        {false, 3, 3, 6}, {false, 100, 6, 0},                 // reads across the end too
        {false, 5, 0, 0}, {true, 9, 9, 9}, {false, 9, 9, 0},
    };
    for (const Op& op : ops) {
        if (op.write) {
            std::uint8_t chunk[32];
            for (int i = 0; i < op.length; ++i)
                chunk[i] = std::uint8_t(next + i);
            EXPECT_EQ(fifo.Write(chunk, op.length), op.result);
            // Advances by what was taken, not by what was offered: the bytes refused are offered
            // again by the next write, so the values read back must run on without a gap.
            next = std::uint8_t(next + op.result);
        } else {
            EXPECT_EQ(fifo.Read(out, op.length), op.result);
            for (int i = 0; i < op.result; ++i)
                EXPECT_EQ(out[i], expect++);
        }
        EXPECT_EQ(fifo.GetCount(), op.countAfter);
    }
}

TEST(Fifo, SetSizeAndClearEmptyIt)
{
    CFifo fifo;
    fifo.SetSize(100);
    const Bytes some(50, 1);
    fifo.Write(some.data(), 50);
    fifo.Clear();
    EXPECT_EQ(fifo.GetCount(), 0);
    fifo.Write(some.data(), 50);
    // Sized again while 50 bytes are held, so the count of 0 below shows that a new size discards
    // the content instead of carrying it over.
    fifo.SetSize(200);
    EXPECT_EQ(fifo.GetCount(), 0);
    // Capacity gives the size asked for, although one byte less can be held.
    EXPECT_EQ(fifo.Capacity(), 200);
}

// A window with sync bytes every `size` bytes from `offset` on, `count` of them.
Bytes Window(std::int32_t length, std::int32_t offset, std::int32_t size, int count)
{
    // Garbage never contains 0x47, so the sync bytes planted below are the only ones and no stray
    // one can make up a row.
    Bytes w = FifoTest::Garbage(std::size_t(length));
    // The second condition keeps a row that would run past the window from writing outside it.
    for (int i = 0; i < count && offset + i * size < length; ++i)
        w[std::size_t(offset + i * size)] = 0x47;
    return w;
}

TEST(FindPacketSync, FindsFourSyncBytesInARowAtEitherPacketSize)
{
    // The last two cases pin the end of the search. A start at 204 has sync bytes at 204, 392, 580
    // and 768, all inside the 1,020 bytes, yet it is not found, because a start needs 817 bytes
    // from itself to the end of the window: 1,020 - 817 = 203.
    struct Case {
        const char* what;
        std::int32_t offset, size;
        int count;
        bool found;
        std::int32_t foundOffset, foundSize;
    } cases[] = {
        {"188 at the start", 0, 188, 6, true, 0, 188},
        {"204 at the start", 0, 204, 5, true, 0, 204},
        {"188 at offset 100", 100, 188, 5, true, 100, 188},
        {"204 at offset 150", 150, 204, 5, true, 150, 204},
        {"three in a row are not enough", 0, 188, 3, false, 0, 0},
        {"the last start position is 1020 - 817", 203, 188, 5, true, 203, 188},
        {"a start at 1020 - 816 is not tried", 204, 188, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes w = Window(1020, c.offset, c.size, c.count);
        // Starts as true so that the cases without a row show the function clears it. Offset and
        // size are compared only when a row is expected.
        bool found = true;
        std::int32_t size = 0, offset = -1;
        // The return value says that the search could be made, not that it found something: it is
        // true for the cases without a row as well.
        EXPECT_TRUE(FindPacketSync(w.data(), 1020, &found, &size, &offset)) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(offset, c.foundOffset) << c.what;
            EXPECT_EQ(size, c.foundSize) << c.what;
        }
    }
    bool found;
    std::int32_t size, offset;
    const Bytes w = Window(815, 0, 188, 5);
    // Too short a window and a null pointer are refused by the return value. The outputs are not
    // looked at after that, and they were never initialised here.
    EXPECT_FALSE(FindPacketSync(w.data(), 815, &found, &size, &offset));
    EXPECT_FALSE(FindPacketSync(nullptr, 1020, &found, &size, &offset));
}

// The filter outside a graph: its read path driven directly.
struct FilterUnderTest {
    // A filter fresh from CreateInstance has no storage and would answer writes with -1, so the
    // size is set before any test writes. 1 << 20 is far more than the largest input used with it,
    // 188 * 400 = 75,200 bytes.
    FilterUnderTest()
    {
        HRESULT hr = S_OK;
        filter = ComPtr<CZqFifoFilter>(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
        EXPECT_EQ(hr, S_OK);
        filter->SetFifoSize(1 << 20);
    }
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    void Write(const Bytes& b)
    {
        std::int32_t written = 0;
        ASSERT_EQ(filter->WriteData(b.data(), std::int32_t(b.size()), &written), S_OK);
        ASSERT_EQ(written, std::int32_t(b.size()));
    }
    // Gives the read a buffer of `length` bytes, then cuts it to the bytes returned, so
    // out->size() is the length of the sample and comparisons can use it.
    std::int32_t Read(Bytes* out, bool* resynced, std::int32_t length = CZqFifoFilter::kSampleBytes)
    {
        out->assign(std::size_t(length), 0);
        const std::int32_t n = filter->ReadPackets(out->data(), length, resynced);
        out->resize(std::size_t(n));
        return n;
    }
    ComPtr<CZqFifoFilter> filter;
};

TEST(ZqFifoFilterRead, NothingIsReadBelow1224BytesWhileUnlocked)
{
    FilterUnderTest f;
    const Bytes ts = FifoTest::FfmpegTs();
    f.Write(Bytes(ts.begin(), ts.begin() + 1223));
    Bytes out;
    bool resynced = true;
    EXPECT_EQ(f.Read(&out, &resynced), 0);
    EXPECT_FALSE(resynced);
    EXPECT_EQ(f.filter->Fifo().GetCount(), 1223);
    // At 1,224 the window is searched: 1,020 + 108 bytes go, 96 stay, less than a packet.
    f.Write(Bytes(ts.begin() + 1223, ts.begin() + 1224));
    // The read that finds the lock reports the resync even though it delivers nothing. The 108 is
    // what is left of the packet the window ends in: 1,020 mod 188 = 80, and 188 - 80 = 108.
    EXPECT_EQ(f.Read(&out, &resynced), 0);
    EXPECT_TRUE(resynced);
    EXPECT_TRUE(f.filter->IsLocked());
    EXPECT_EQ(f.filter->Fifo().GetCount(), 96);
    // Adds 468 bytes to the 96 waiting, exactly 3 packets. Once locked, the 1,224-byte minimum no
    // longer holds: 564 bytes are enough to be read.
    f.Write(Bytes(ts.begin() + 1224, ts.begin() + 1128 + 188 * 3));
    EXPECT_EQ(f.Read(&out, &resynced), 188 * 3);
    EXPECT_FALSE(resynced);
    EXPECT_EQ(0, std::memcmp(out.data(), ts.data() + 1128, out.size()));
}

TEST(ZqFifoFilterRead, ASyncAtOffset100DropsTheWindowAndTheRestOfItsPacket)
{
    FilterUnderTest f;
    const Bytes ts = FifoTest::FfmpegTs();
    Bytes input = FifoTest::Garbage(100);
    // The 100 bytes before the stream hold no sync byte, so the row can start no earlier than
    // offset 100.
    input.insert(input.end(), ts.begin(), ts.begin() + 188 * 40);
    f.Write(input);
    Bytes out;
    bool resynced = false;
    const std::int32_t n = f.Read(&out, &resynced);
    EXPECT_TRUE(resynced);
    EXPECT_TRUE(f.filter->IsLocked());
    // 1,020 bytes and a further 188 - ((1,020 - 100) mod 188) = 20 are dropped: the sample starts
    // at byte 1,040 of the input, the sixth packet of the stream.
    ASSERT_EQ(n, 188 * 35);
    EXPECT_EQ(0, std::memcmp(out.data(), input.data() + 1040, std::size_t(n)));
}

TEST(ZqFifoFilterRead, Packets204AreFoundAt204AndDeliveredWithZeroTrailers)
{
    FilterUnderTest f;
    const Bytes ts204 = FifoTest::To204(FifoTest::FfmpegTs());
    f.Write(Bytes(ts204.begin(), ts204.begin() + 204 * 200));
    Bytes out;
    bool resynced = false;
    const std::int32_t n = f.Read(&out, &resynced);
    EXPECT_EQ(f.filter->PacketSize(), 204);
    // 1,020 = 5 packets of 204: nothing more is dropped; a sample holds at most 160 packets.
    ASSERT_EQ(n, 204 * 160);
    for (std::int32_t p = 0; p < n / 204; ++p) {
        const std::uint8_t* packet = out.data() + p * 204;
        const std::uint8_t* source = ts204.data() + (p + 5) * 204;
        ASSERT_EQ(0, std::memcmp(packet, source, 188)) << "packet " << p;
        // To204 fills these 16 bytes with 0xA0 to 0xAF, so trailers copied through unchanged would
        // fail here.
        for (int i = 188; i < 204; ++i)
            ASSERT_EQ(packet[i], 0) << "packet " << p;
    }
}

TEST(ZqFifoFilterRead, ASampleHoldsAtMost174PacketsOf188)
{
    FilterUnderTest f;
    const Bytes ts = FifoTest::FfmpegTs();
    // The lock costs 1,128 bytes, packets 0 to 5. The first read then takes packets 6 to 179 and
    // the second starts at 180, which is the 6 + 174 compared below.
    f.Write(Bytes(ts.begin(), ts.begin() + 188 * 400));
    Bytes out;
    bool resynced = false;
    EXPECT_EQ(f.Read(&out, &resynced), 188 * 174);
    EXPECT_TRUE(resynced);
    EXPECT_EQ(f.Read(&out, &resynced), 188 * 174);
    EXPECT_FALSE(resynced);
    EXPECT_EQ(0, std::memcmp(out.data(), ts.data() + 188 * (6 + 174), out.size()));
    // Less room than a packet reads nothing.
    EXPECT_EQ(f.Read(&out, &resynced, 100), 0);
}

TEST(ZqFifoFilterRead, ALostSyncByteDropsTheLockAndTheRestOfTheRead)
{
    FilterUnderTest f;
    Bytes ts = FifoTest::FfmpegTs();
    ts.resize(188 * 60);
    // Packet 20 starts at byte 3,760, well behind the search window, so the lock is made first and
    // lost while packets are being checked. The 54 packets after the window fit one sample, so a
    // single read takes them all out of the FIFO.
    ts[188 * 20] = 0x00;  // packet 20 loses its sync byte
    f.Write(ts);
    Bytes out;
    bool resynced = false;
    // Packets 6 to 19 count; packet 20 and what followed it in this read are dropped.
    EXPECT_EQ(f.Read(&out, &resynced), 188 * 14);
    EXPECT_FALSE(f.filter->IsLocked());
    EXPECT_EQ(f.filter->Fifo().GetCount(), 0);
}

TEST(ZqFifoFilterRead, WithoutPacketSyncBytesPassAsTheyAre)
{
    FilterUnderTest f;
    ASSERT_EQ(f.filter->SetPacketSync(false), S_OK);
    // Less than the 1,224 bytes a search waits for and without a sync byte: with packet sync on,
    // nothing would come out. The odd length of 333 shows that reads are not rounded to packets
    // either.
    const Bytes garbage = FifoTest::Garbage(1000);
    f.Write(garbage);
    Bytes out;
    bool resynced = true;
    EXPECT_EQ(f.Read(&out, &resynced, 333), 333);
    EXPECT_FALSE(resynced);
    EXPECT_EQ(0, std::memcmp(out.data(), garbage.data(), 333));
    EXPECT_EQ(f.Read(&out, &resynced), 667);
}

TEST(ZqFifoFilterRead, SetPacketSyncDropsTheLockAndGoesBackTo188)
{
    FilterUnderTest f;
    const Bytes ts204 = FifoTest::To204(FifoTest::FfmpegTs());
    f.Write(Bytes(ts204.begin(), ts204.begin() + 204 * 20));
    Bytes out;
    bool resynced = false;
    // Takes the 15 packets behind the window and empties the FIFO; the lock and the size of 204
    // outlast that.
    f.Read(&out, &resynced);
    ASSERT_TRUE(f.filter->IsLocked());
    ASSERT_EQ(f.filter->PacketSize(), 204);
    // Sync was already on, so it is the call itself that resets the state, not a change of the
    // setting.
    f.filter->SetPacketSync(true);
    EXPECT_FALSE(f.filter->IsLocked());
    EXPECT_EQ(f.filter->PacketSize(), 188);
}

TEST(ZqFifoFilterInterface, WriteDataReportsWhatTheFifoTook)
{
    FilterUnderTest f;
    ComPtr<IZqFifoFilter2> fifo;
    ASSERT_EQ(ComPtr<IBaseFilter>(f.filter.Get()).As(&fifo), S_OK);
    const Bytes data = FifoTest::Garbage(3000);
    std::int32_t written = 7;
    struct {
        std::int32_t size, length, written;
    } cases[] = {
        {1000, 2000, 999},   // a full FIFO takes capacity - 1 and reports it
        {1000, 1000, 999},
        {1000, 999, 999},    // exactly the free space
        {1000, 0, 0},
    };
    for (const auto& c : cases) {
        // Setting the size empties the FIFO, so the cases do not affect each other. The last one
        // writes nothing, which leaves all 999 bytes free for the fill after the loop.
        ASSERT_EQ(fifo->SetFifoSize(c.size), S_OK);
        EXPECT_EQ(fifo->WriteData(data.data(), c.length, &written), S_OK);
        EXPECT_EQ(written, c.written);
    }
    ASSERT_EQ(fifo->WriteData(data.data(), 999, &written), S_OK);
    // S_OK does not mean that the bytes were taken: a caller has to look at `written` to notice a
    // loss.
    EXPECT_EQ(fifo->WriteData(data.data(), 10, &written), S_OK);
    EXPECT_EQ(written, 0);  // full
    EXPECT_EQ(fifo->Write(data.data(), 10), S_OK);  // Write says nothing of the loss
    EXPECT_EQ(fifo->WriteData(data.data(), 10, nullptr), E_INVALIDARG);

    HRESULT hr = S_OK;
    // Made without FilterUnderTest, whose constructor would give it storage.
    ComPtr<CZqFifoFilter> noStorage(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
    EXPECT_EQ(noStorage->WriteData(data.data(), 10, &written), S_OK);
    EXPECT_EQ(written, -1);
}

TEST(ZqFifoFilterInterface, SetFifoSizeRefusesNegativeSizesAndReportsAFailedAllocation)
{
    FilterUnderTest f;
    ComPtr<IZqFifoFilter2> fifo;
    ASSERT_EQ(ComPtr<IBaseFilter>(f.filter.Get()).As(&fifo), S_OK);
    const Bytes data = FifoTest::Garbage(100);
    std::int32_t written = 0;
    ASSERT_EQ(fifo->SetFifoSize(1000), S_OK);
    ASSERT_EQ(fifo->WriteData(data.data(), 100, &written), S_OK);
    // A negative size is refused and leaves the storage and what it holds alone.
    for (const std::int32_t size : {-1, -188, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(fifo->SetFifoSize(size), E_INVALIDARG) << size;
        EXPECT_EQ(f.filter->Fifo().Capacity(), 1000) << size;
        EXPECT_EQ(f.filter->Fifo().GetCount(), 100) << size;
    }
    // A size of 0 gives storage that takes nothing: it empties the FIFO, and writes then report
    // 0 bytes taken (full), not -1 (no storage).
    EXPECT_EQ(fifo->SetFifoSize(0), S_OK);
    EXPECT_EQ(f.filter->Fifo().GetCount(), 0);
    EXPECT_EQ(fifo->WriteData(data.data(), 100, &written), S_OK);
    EXPECT_EQ(written, 0);
    std::uint8_t sink[10];
    EXPECT_EQ(f.filter->Fifo().Read(sink, 10), 0);
    // Storage that cannot be had: an error code, no exception; the FIFO has no storage then.
    {
        // The refusal matches one exact byte count, so this relies on the FIFO asking for an array
        // of just `size` bytes. It ends with this block, since the same size must succeed further
        // down.
        const RefuseArraysOf refuse(4321);
        EXPECT_EQ(fifo->SetFifoSize(4321), E_OUTOFMEMORY);
    }
    EXPECT_EQ(f.filter->Fifo().Capacity(), 0);
    EXPECT_EQ(fifo->WriteData(data.data(), 100, &written), S_OK);
    // The -1 shows that the earlier storage is gone too: a failed call does not fall back to the
    // old FIFO.
    EXPECT_EQ(written, -1);
    // A size that can be had makes it work again.
    ASSERT_EQ(fifo->SetFifoSize(4321), S_OK);
    EXPECT_EQ(fifo->WriteData(data.data(), 100, &written), S_OK);
    EXPECT_EQ(written, 100);
}

TEST(ZqFifoFilterInterface, AllThreeIdentifiersGiveTheSameInterface)
{
    FilterUnderTest f;
    ComPtr<IBaseFilter> base(f.filter.Get());
    ComPtr<IZqFifoFilter> one;
    ComPtr<IZqFifoFilter2> two;
    ComPtr<IZqFifoFilter3> three;
    ASSERT_EQ(base.As(&one), S_OK);
    ASSERT_EQ(base.As(&two), S_OK);
    ASSERT_EQ(base.As(&three), S_OK);
    // The pointers have different interface types, so their addresses are compared as void*.
    EXPECT_EQ(static_cast<void*>(one.Get()), static_cast<void*>(two.Get()));
    EXPECT_EQ(static_cast<void*>(two.Get()), static_cast<void*>(three.Get()));
    ComPtr<IZqDsAvTimeStamp> stamps;
    ASSERT_EQ(base.As(&stamps), S_OK);
    AvTimeStampManagerCallbacks callbacks;
    EXPECT_EQ(stamps->SetTimeStampCallbacks(&callbacks), S_OK);
    EXPECT_EQ(f.filter->TimeStampCallbacks(), &callbacks);
    // The filter keeps the bare pointer, and `callbacks` is destroyed before `f`, so it is taken
    // back while it is still valid.
    EXPECT_EQ(stamps->SetTimeStampCallbacks(nullptr), S_OK);
    CLSID clsid;
    ASSERT_EQ(base->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_ZqFifoFilter);
}

TEST(ZqFifoFilterInterface, TheOutputPinOffersTransportStreamOnly)
{
    FilterUnderTest f;
    CBaseOutputPin* pin = f.filter->OutputPin();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->Name(), u"Output");
    EXPECT_EQ(f.filter->GetPinCount(), 1);
    CMediaType mt;
    EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
    // VFW_S_NO_MORE_ITEMS is a success code, so code that lists the types must compare with S_OK;
    // SUCCEEDED would accept the index past the end.
    EXPECT_EQ(pin->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(pin->GetMediaType(0, &mt), S_OK);
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_TRUE(mt.formattype == GUID_NULL);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(pin->CheckMediaType(&mt), S_OK);
    CMediaType none;
    none.majortype = GUID_NULL;
    // A type is turned down with S_FALSE, which also passes SUCCEEDED.
    EXPECT_EQ(pin->CheckMediaType(&none), S_FALSE);
    // The right subtype under the wrong major type: both have to match.
    CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(pin->CheckMediaType(&video), S_FALSE);
}

}  // namespace

}  // namespace FifoTestLocal
