// The memoryless frames and their cache: collections built once and recycled, black extra
// frames, ancillary packets added, found and marked, raw VBI lines, time stamps, and no
// allocation per frame period.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <chrono>
#include <atomic>
#include <vector>

#include <unistd.h>

#include "CountingAllocator.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/sdi/SdiTiming.h"

namespace MxFrameCacheTestLocal {

using namespace Zqapi;

// Tests drive a frame cache the way a stream would: a row configuration and a video standard go
// in, Init builds the collections, Get hands one out for a frame number, and the last Release puts
// it back. The Cache helper fixes the order of the steps before Init, and the small builders below
// it supply rows and packets. Frames are reached through a collection's m_Frames, so a test
// finishes its checks on a frame before releasing it. The tests share no cache; the allocation
// test alone uses the global counters of the counting allocator.
constexpr std::int32_t k1080i50 = 67;
constexpr std::int32_t k625i50 = 89;
constexpr std::int32_t k525i59 = 88;
constexpr std::int32_t k1080p50b = 57;
constexpr std::int32_t k2160p50 = 50;

// Prepares a cache up to the point where Init can be called. Init is left to the tests because
// they choose the numbers of ordinary and extra collections and check its result.
struct Cache {
    MxFrameCollCache m_Cache;
    // The standard is set after the row is added and before the caller's Init, whose buffers
    // depend on it: the same row gives different line buffers for 625 and 525 lines. The four-link
    // 2160p cases pass linkStd 0, the others leave it at -1.
    explicit Cache(const ZqMxRowConfig& config, std::int32_t code, std::int32_t linkStd = -1)
    {
        MxRowConfig* row = new MxRowConfig(config);
        m_Cache.AddRow(row, 0);
        row->Release();  // the cache holds its own reference
        m_Cache.m_VidStd = MxVidStdPropsSdi(ZqVideoStandard{code, 0}, linkStd);
    }
};

// The smallest row with which AddAncPacket is accepted: the aux part enabled and the packets in
// mode 0. Changing the mode to 1 makes the same call return ZQAPI_E_CONFIG.
ZqMxRowConfig AncRow()
{
    ZqMxRowConfig c;
    c.m_Enable = true;
    c.m_AncEnable = true;
    c.m_Anc = {true, 0};
    return c;
}

// The packet keeps the caller's pointer, not a copy, so the words must outlive the packet's use.
// Most cases pass a count without words; AddAncPacket accepts this, as the "fine" case shows with
// a count of 3.
ZqMxAncPacket Packet(std::int32_t did, std::int32_t sdid, std::int32_t count, std::int32_t line,
                     const std::uint16_t* words = nullptr)
{
    ZqMxAncPacket p;
    p.m_Did = did;
    p.m_Sdid = sdid;
    p.m_DataCount = count;
    p.m_LineNumber = line;
    p.m_UserWords = words;
    return p;
}

// The process's resident memory in bytes.
std::int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::int64_t(sysconf(_SC_PAGESIZE));
}

TEST(MxFrameCollection, MemoryIsInPlaceWhenAllocatedNotWhenFirstWritten)
{
    // Large enough to come freshly mapped from the system, whatever was freed before.
    constexpr std::int64_t kSize = std::int64_t{48} << 20;
    // The collection stands alone, with no cache behind it. The baseline is read after its
    // construction, so the difference comes from AllocMemory and not from building the object.
    MxFrameCollection collection(nullptr);
    const std::int64_t before = ResidentBytes();
    ASSERT_NE(collection.AllocMemory(kSize, 64), nullptr);
    // Of the 48 MiB, at least 36 MiB must be resident although the test has written nothing. The
    // margin of a quarter absorbs pages the process gives back meanwhile. Memory that is mapped
    // but untouched would barely raise the figure.
    EXPECT_GE(ResidentBytes() - before, kSize * 3 / 4);
}

// Get takes the frame number, the status and whether an extra collection is wanted; Init takes the
// numbers of ordinary and extra collections. The free count is the evidence that a collection is
// out or back.
TEST(MxFrameCollCache, CollectionsCirculateAndReturnOnTheLastRelease)
{
    Cache c(AncRow(), k1080i50);
    ASSERT_EQ(c.m_Cache.Init(5, 0), ZQAPI_OK);
    EXPECT_EQ(c.m_Cache.GetNumFree(), 5u);
    EXPECT_EQ(c.m_Cache.Get(1, 0, 1), nullptr);  // no extra collections
    MxFrameCollection* a = c.m_Cache.Get(7, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(c.m_Cache.GetNumFree(), 4u);
    ASSERT_EQ(a->m_Frames.size(), 1u);
    IMxFrame* f = a->m_Frames[0];
    EXPECT_EQ(f->m_FrameNumber, 7);
    EXPECT_TRUE(f->m_CollectionReady);
    EXPECT_TRUE(f->m_AuxEnabled);
    EXPECT_EQ(f->GetRefCount(), 1);
    // The count goes from 1 to 2, so the first Release returns false and leaves the collection
    // out. The second returns true and frees it. It is the frame that is released here, not the
    // collection: with a single frame, its last reference brings the whole collection home, so
    // neither a nor f may be used afterwards.
    f->AddRef();
    EXPECT_FALSE(f->Release());
    EXPECT_EQ(c.m_Cache.GetNumFree(), 4u);
    EXPECT_TRUE(f->Release());
    EXPECT_EQ(c.m_Cache.GetNumFree(), 5u);
    // A status is stored; the period's reset takes the sections from the row again.
    MxFrameCollection* b = c.m_Cache.Get(8, 3, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->m_Frames[0]->m_AuxEnabled);
    EXPECT_EQ(b->m_Frames[0]->m_Status, 3);
    // Sections switched off for one period must not stay off in a recycled frame. EnableSections
    // takes them from the row again and overwrites the stored status 3 with 0.
    b->m_Frames[0]->ClearSections(4);
    EXPECT_FALSE(b->m_Frames[0]->m_AuxEnabled);
    b->m_Frames[0]->EnableSections(0);
    EXPECT_TRUE(b->m_Frames[0]->m_AuxEnabled);
    EXPECT_EQ(b->m_Frames[0]->m_Status, 0);
    EXPECT_TRUE(b->Release());
    // The collection is released first, so the cache holds all five when its rows are cleared.
    // Both counts then fall to 0, which shows that the collections are gone and not merely handed
    // out.
    c.m_Cache.ClearRows();
    EXPECT_EQ(c.m_Cache.GetNumFree(), 0u);
    EXPECT_EQ(c.m_Cache.GetNumCollections(), 0);
}

// The lock must be recursive, because Get and Release take it themselves and may run in a thread
// that already holds it. With a single collection, the test must also give it back before the
// other thread can succeed.
TEST(MxFrameCollCache, ItsFreeListIsGuardedByACriticalSection)
{
    Cache c(AncRow(), k1080i50);
    ASSERT_EQ(c.m_Cache.Init(1, 0), ZQAPI_OK);
    // Leaving a lock the thread has not entered is reported as an error, so an unbalanced Leave
    // leaves a trace.
    EXPECT_EQ(c.m_Cache.Lock().Leave(), ZQAPI_E_NOT_LOCKED);
    ASSERT_EQ(c.m_Cache.Lock().Enter(), ZQAPI_OK);
    // The owner takes it again: a collection released under the lock goes back into the list.
    MxFrameCollection* mine = c.m_Cache.Get(1, 0, 0);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->Release());
    std::atomic<MxFrameCollection*> taken{nullptr};
    std::atomic<bool> returned{false};
    std::thread other([&] {
        // The result is stored before the flag, so a flag seen as true means that Get has come
        // back, whatever it returned.
        taken = c.m_Cache.Get(2, 0, 0);
        returned = true;
    });
    // Gives the other thread time to reach Get and block there. A thread that starts late also
    // leaves the flag false, so a busy machine can't make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "another thread took a collection while the lock was held";
    ASSERT_EQ(c.m_Cache.Lock().Leave(), ZQAPI_OK);
    // After the join the other thread's Get has finished, so taken holds its final value. Null
    // would mean that the collection released under the lock never reached the free list.
    other.join();
    ASSERT_NE(taken.load(), nullptr);
    EXPECT_TRUE(taken.load()->Release());
}

TEST(MxFrameCollCache, ExtraCollectionsHoldBlackFrames)
{
    ZqMxRowConfig raw;
    raw.m_Enable = true;
    raw.m_RawEnable = true;
    raw.m_Raw = {1, 1, -1, -1};
    Cache c(raw, k625i50);
    // Two ordinary and two extra collections, which GetNumFree counts together as 4.
    ASSERT_EQ(c.m_Cache.Init(2, 2), ZQAPI_OK);
    EXPECT_EQ(c.m_Cache.GetNumFree(), 4u);
    MxFrameCollection* black = c.m_Cache.Get(3, 0, 1);
    ASSERT_NE(black, nullptr);
    MxFrameCollection* black2 = c.m_Cache.Get(4, 0, 1);
    ASSERT_NE(black2, nullptr);
    // Both extra collections are out, and the request fails although two ordinary ones are free:
    // an ordinary frame, whose buffer is unpainted, must not stand in for a black one.
    EXPECT_EQ(c.m_Cache.Get(5, 0, 1), nullptr);
    for (MxFrameCollection* col : {black, black2}) {
        IMxFrame* f = col->m_Frames[0];
        // The mark of an extra frame belongs to the concrete MxFrame and not to the interface,
        // hence the cast.
        EXPECT_EQ(static_cast<MxFrame*>(f)->m_ExtraFrame, 1);
        ASSERT_NE(f->m_Raw.m_Data, nullptr);
        EXPECT_EQ(CheckSdiFrameSync(f->m_Raw.m_Data, f->m_Raw.m_Size, ZqVideoStandard{k625i50, 0}, 0x40), ZQAPI_OK);
    }
    // An ordinary frame's raw buffer was not painted.
    MxFrameCollection* plain = c.m_Cache.Get(6, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(CheckSdiFrameSync(plain->m_Frames[0]->m_Raw.m_Data, plain->m_Frames[0]->m_Raw.m_Size,
                                ZqVideoStandard{k625i50, 0}, 0x40),
              ZQAPI_OK);
    black->Release();
    black2->Release();
    plain->Release();

    // Video only: the extra frame's video fields are black.
    ZqMxRowConfig video;
    video.m_Enable = true;
    video.m_VideoEnable = true;
    video.m_Video.m_PixelFormat = MX_PXFMT_UYVY8;
    Cache v(video, k1080i50);
    ASSERT_EQ(v.m_Cache.Init(1, 1), ZQAPI_OK);
    MxFrameCollection* vb = v.m_Cache.Get(1, 0, 1);
    ASSERT_NE(vb, nullptr);
    const ZqMxVideoBufDesc& f1 = vb->m_Frames[0]->m_Video[0];
    ASSERT_NE(f1.m_Planes[0].m_Data, nullptr);
    // An interlaced standard gives one descriptor per field, so field 1 has 540 of the 1080 lines.
    EXPECT_EQ(f1.m_Width, 1920);
    EXPECT_EQ(f1.m_NumLines, 540);
    // The last line is looked at because a fill that stops early would leave it unpainted. It
    // starts 539 strides into the plane; the stride is used and not the width, as lines may be
    // padded.
    const std::uint8_t* last = f1.m_Planes[0].m_Data + std::int64_t(f1.m_NumLines - 1) * f1.m_Planes[0].m_Stride;
    // In UYVY8 the first byte is chroma, 128 when neutral, and the second is luma, 16 for black.
    // Byte 3839 is the luma of the last of the 1920 pixels, so the fill reaches the line's end.
    EXPECT_EQ(last[0], 128);
    EXPECT_EQ(last[1], 16);
    EXPECT_EQ(last[2 * 1920 - 1], 16);
    EXPECT_TRUE(vb->m_Frames[0]->m_DecData->m_Video[1] != nullptr);
    // The encode data share the decode data's video buffers.
    EXPECT_EQ(vb->m_Frames[0]->m_EncData->m_Video[0], vb->m_Frames[0]->m_DecData->m_Video[0]);
    vb->Release();
}

// Each case changes one thing against an accepted packet, so the result names the check that
// refused it. A fresh cache per case keeps packets of one case out of the next.
TEST(MxFrame, AddAncPacketChecksAndStores)
{
    struct Case {
        const char* what;
        std::int32_t code, linkStd;
        ZqMxAncPacket packet;
        std::int32_t area, stream, link;
        ZQAPI_RESULT result;
    };
    // The bounds come from the standard: 1080i50 has 1125 lines, so 1126 is refused; the data
    // count is one byte, so 256 is too many. SD has no numbered streams and takes only -1, while a
    // four-link 4K signal needs an explicit link from 0 to 3.
    const Case cases[] = {
        {"fine", k1080i50, -1, Packet(0x61, 0x01, 3, 9), 4, 1, -1, ZQAPI_OK},
        {"area 3", k1080i50, -1, Packet(0x61, 0x01, 3, 9), 3, 1, -1, ZQAPI_E_INVALID_ANC},
        {"line 0", k1080i50, -1, Packet(0x61, 0x01, 3, 0), 4, 1, -1, ZQAPI_E_INVALID_LINE},
        {"line 1126", k1080i50, -1, Packet(0x61, 0x01, 3, 1126), 4, 1, -1, ZQAPI_E_INVALID_LINE},
        {"256 words", k1080i50, -1, Packet(0x61, 0x01, 256, 9), 4, 1, -1, ZQAPI_E_INVALID_SIZE},
        {"SD stream 1", k625i50, -1, Packet(0x61, 0x01, 3, 9), 2, 1, -1, ZQAPI_E_INVALID_STREAM},
        {"SD any stream", k625i50, -1, Packet(0x61, 0x01, 3, 9), 2, -1, -1, ZQAPI_OK},
        {"level B stream 8", k1080p50b, -1, Packet(0x61, 0x01, 3, 9), 2, 8, 0, ZQAPI_OK},
        {"HD stream 4", k1080i50, -1, Packet(0x61, 0x01, 3, 9), 2, 4, 0, ZQAPI_E_INVALID_STREAM},
        {"4K link -1", k2160p50, 0, Packet(0x61, 0x01, 3, 9), 2, 1, -1, ZQAPI_E_INVALID_LINK},
        {"4K link 3", k2160p50, 0, Packet(0x61, 0x01, 3, 9), 2, 1, 3, ZQAPI_OK},
        {"4K link 4", k2160p50, 0, Packet(0x61, 0x01, 3, 9), 2, 1, 4, ZQAPI_E_INVALID_LINK},
    };
    for (const Case& c : cases) {
        Cache cache(AncRow(), c.code, c.linkStd);
        ASSERT_EQ(cache.m_Cache.Init(1, 0), ZQAPI_OK) << c.what;
        MxFrameCollection* col = cache.m_Cache.Get(1, 0, 0);
        ASSERT_NE(col, nullptr) << c.what;
        EXPECT_EQ(col->m_Frames[0]->AddAncPacket(c.packet, c.area, c.stream, c.link), c.result) << c.what;
        col->Release();
    }
    // Without the ANC packets configured (mode 1), or without the aux part.
    ZqMxRowConfig off = AncRow();
    off.m_Anc.m_Mode = 1;
    ZqMxRowConfig none;
    none.m_Enable = true;
    // A row that has the aux part but the wrong mode, and one with no aux part at all, must both
    // answer with the configuration error and not with a complaint about the packet.
    for (const ZqMxRowConfig& config : {off, none}) {
        Cache cache(config, k1080i50);
        ASSERT_EQ(cache.m_Cache.Init(1, 0), ZQAPI_OK);
        MxFrameCollection* col = cache.m_Cache.Get(1, 0, 0);
        EXPECT_EQ(col->m_Frames[0]->AddAncPacket(Packet(0x61, 1, 3, 9), 4, 1, -1), ZQAPI_E_CONFIG);
        col->Release();
    }
}

TEST(MxFrame, PacketsShareTheFrameScratchAndAreFoundHancFirst)
{
    Cache cache(AncRow(), k2160p50, 0);
    ASSERT_EQ(cache.m_Cache.Init(1, 0), ZQAPI_OK);
    MxFrameCollection* col = cache.m_Cache.Get(1, 0, 0);
    IMxFrame& f = *col->m_Frames[0];
    const std::uint16_t words[3] = {0x101, 0x102, 0x103};
    ASSERT_EQ(f.AddAncPacket(Packet(0x61, 0x01, 3, 9, words), 4, 1, 0), ZQAPI_OK);
    ASSERT_EQ(f.AddAncPacket(Packet(0x61, 0x02, 0, 10), 4, 1, 1), ZQAPI_OK);
    // The references point into the vectors of the two links' tables. They are taken after both
    // packets are in, since another addition could move the entries. A missing packet makes at()
    // throw.
    const MxAncTocEntry& e0 = f.m_CommonData->m_Anc.m_Toc[0].m_VancPackets.at(0);
    const MxAncTocEntry& e1 = f.m_CommonData->m_Anc.m_Toc[1].m_VancPackets.at(0);
    // Three preamble words, DID, SDID and count, three user words and one closing word make 10.
    EXPECT_EQ(e0.m_NumWords, 10);
    // The second link's packet follows the first in the one frame-wide scratch.
    EXPECT_EQ(e1.m_Data, e0.m_Data + 10);
    // The header words carry even parity in bit 8 and its inverse in bit 9. 0x61 has three ones,
    // so bit 8 is set and gives 0x161; the count 3 has two ones, so bit 9 is set and gives 0x203.
    // The user words arrive unchanged.
    EXPECT_EQ(std::vector<std::uint16_t>(e0.m_Data, e0.m_Data + 10),
              (std::vector<std::uint16_t>{0x000, 0x3FF, 0x3FF, 0x161, 0x101, 0x203, 0x101, 0x102, 0x103, 0x0CC}));
    col->Release();

    Cache hd(AncRow(), k1080i50);
    ASSERT_EQ(hd.m_Cache.Init(1, 0), ZQAPI_OK);
    col = hd.m_Cache.Get(1, 0, 0);
    IMxFrame& g = *col->m_Frames[0];
    // Area 2 is HANC and area 4 is VANC; a search in area 6 covers both. The two groups differ in
    // stream and data count, so a result shows which group it came from.
    for (std::int32_t line : {5, 6, 7})
        ASSERT_EQ(g.AddAncPacket(Packet(0x41, 0x05, 1, line), 2, 2, -1), ZQAPI_OK);
    for (std::int32_t line : {20, 21, 22})
        ASSERT_EQ(g.AddAncPacket(Packet(0x41, 0x05, 2, line), 4, 1, -1), ZQAPI_OK);
    // The last count argument goes both ways: on entry the room in the array, on return the number
    // of matches. With a null array the packets are only counted, which is why 0 is good enough
    // here.
    std::int32_t n = 0;
    EXPECT_EQ(g.FindAncPackets(-1, -1, nullptr, &n, 6, -1, -1, -1, -1), ZQAPI_OK);
    EXPECT_EQ(n, 6);
    ZqMxAncPacket out[2];
    n = 2;
    // All three HANC packets match, but the array has room for two. The count is set again before
    // the next call because a call may overwrite it.
    EXPECT_EQ(g.FindAncPackets(0x41, 0x05, out, &n, 2, -1, -1, -1, -1), ZQAPI_E_BUF_TOO_SMALL);
    n = 2;
    EXPECT_EQ(g.FindAncPackets(0x41, -1, out, &n, 6, -1, -1, 6, 2), ZQAPI_OK);  // lines 6, 7 in HANC
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[0].m_LineNumber, 6);
    n = 2;
    // Two HANC matches fill the array, the three VANC ones are only counted.
    EXPECT_EQ(g.FindAncPackets(0x41, 0x05, out, &n, 6, -1, -1, 6, -1), ZQAPI_OK);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(out[1].m_LineNumber, 7);
    EXPECT_EQ(out[1].m_DataCount, 1);
    n = 4;
    EXPECT_EQ(g.FindAncPackets(-1, -1, nullptr, &n, 4, 2, -1, -1, -1), ZQAPI_OK);  // stream 2 only in HANC
    EXPECT_EQ(n, 0);
    struct Bad {
        std::int32_t did, sdid, area, stream, link, first, num;
        ZQAPI_RESULT result;
    };
    const Bad bad[] = {{256, -1, 2, -1, -1, -1, -1, ZQAPI_E_INVALID_ARG}, {-1, -2, 2, -1, -1, -1, -1, ZQAPI_E_INVALID_ARG},
                       {-1, -1, 8, -1, -1, -1, -1, ZQAPI_E_INVALID_ANC},  {-1, -1, 2, -1, -1, 0, -1, ZQAPI_E_INVALID_LINE},
                       {-1, -1, 2, -1, -1, 1125, 2, ZQAPI_E_INVALID_LINE}, {-1, -1, 2, 4, -1, -1, -1, ZQAPI_E_INVALID_STREAM},
                       {-1, -1, 2, -1, 1, -1, -1, ZQAPI_E_INVALID_LINK}};
    for (const Bad& b : bad) {
        n = 0;
        EXPECT_EQ(g.FindAncPackets(b.did, b.sdid, nullptr, &n, b.area, b.stream, b.link, b.first, b.num), b.result)
            << b.did << " " << b.area << " " << b.first;
    }
    col->Release();
}

// The arguments are DID, SDID, first line, number of lines, area, stream, mode and link. Mode 1
// marks a packet for deletion, mode 2 sets it deleted; the entry stays in the list either way, so
// the indices below remain valid.
TEST(MxFrame, MarkAncPacketsMatchesDidSdidLinesAndStreams)
{
    Cache cache(AncRow(), k1080p50b);
    ASSERT_EQ(cache.m_Cache.Init(1, 0), ZQAPI_OK);
    MxFrameCollection* col = cache.m_Cache.Get(1, 0, 0);
    IMxFrame& f = *col->m_Frames[0];
    ASSERT_EQ(f.AddAncPacket(Packet(0x61, 0x01, 0, 9), 4, 2, -1), ZQAPI_OK);
    ASSERT_EQ(f.AddAncPacket(Packet(0x61, 0x02, 0, 9), 4, 2, -1), ZQAPI_OK);
    ASSERT_EQ(f.AddAncPacket(Packet(0x85, 0x01, 0, 9), 4, 2, -1), ZQAPI_OK);
    ASSERT_EQ(f.AddAncPacket(Packet(0x85, 0x07, 0, 12), 4, 8, -1), ZQAPI_OK);
    const std::vector<MxAncTocEntry>& list = f.m_CommonData->m_Anc.m_Toc[0].m_VancPackets;
    ASSERT_EQ(f.MarkAncPackets(0x61, 0x01, 1, -1, 4, 2, 1, -1), ZQAPI_OK);
    EXPECT_TRUE(list[0].m_MarkedForDeletion);
    EXPECT_FALSE(list[1].m_MarkedForDeletion);
    // SDID -1 matches any, so both packets of DID 0x61 are deleted, including the one that was
    // already marked.
    ASSERT_EQ(f.MarkAncPackets(0x61, -1, 1, -1, 4, 2, 2, -1), ZQAPI_OK);
    EXPECT_TRUE(list[0].m_Deleted);
    EXPECT_TRUE(list[1].m_Deleted);
    // DID 0x80 and above: the SDID is not compared; the line range holds.
    ASSERT_EQ(f.MarkAncPackets(0x85, 0x03, 1, 11, 4, 2, 1, -1), ZQAPI_OK);
    EXPECT_TRUE(list[2].m_MarkedForDeletion);
    EXPECT_FALSE(list[3].m_MarkedForDeletion);
    ASSERT_EQ(f.MarkAncPackets(0x85, 0x03, 12, 1, 4, 8, 1, -1), ZQAPI_OK);
    EXPECT_TRUE(list[3].m_MarkedForDeletion);

    struct Bad {
        std::int32_t did, sdid, first, num, area, stream, mode, link;
        ZQAPI_RESULT result;
    };
    const Bad bad[] = {
        {-1, 1, 1, -1, 4, 2, 1, -1, ZQAPI_E_INVALID_ARG},   {0x61, 256, 1, -1, 4, 2, 1, -1, ZQAPI_E_INVALID_ARG},
        {0x61, 1, 1, -1, 1, 2, 1, -1, ZQAPI_E_INVALID_ANC},  {0x61, 1, 1, -1, 4, 3, 1, -1, ZQAPI_E_INVALID_STREAM},
        {0x61, 1, 1, -1, 4, 2, 0, -1, ZQAPI_E_INVALID_MODE}, {0x61, 1, 0, -1, 4, 2, 1, -1, ZQAPI_E_INVALID_LINE},
        {0x61, 1, 1, 1126, 4, 2, 1, -1, ZQAPI_E_INVALID_LINE}, {0x61, 1, 1, 1125, 4, 2, 1, -1, ZQAPI_OK},
        {0x61, 1, 1, -1, 4, 2, 1, 1, ZQAPI_E_INVALID_LINK},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(f.MarkAncPackets(b.did, b.sdid, b.first, b.num, b.area, b.stream, b.mode, b.link), b.result)
            << b.did << " " << b.stream << " " << b.num;
    col->Release();

    Cache sd(AncRow(), k625i50);
    ASSERT_EQ(sd.m_Cache.Init(1, 0), ZQAPI_OK);
    col = sd.m_Cache.Get(1, 0, 0);
    EXPECT_EQ(col->m_Frames[0]->MarkAncPackets(0x61, 1, 1, -1, 4, 1, 1, -1), ZQAPI_E_INVALID_STREAM);
    // No packet has been added to this frame: a valid request that matches nothing is a success.
    EXPECT_EQ(col->m_Frames[0]->MarkAncPackets(0x61, 1, 1, -1, 4, -1, 1, -1), ZQAPI_OK);
    col->Release();
}

// The steady state of a running stream must not allocate, so the vectors and the word store have
// to be emptied by a reset without losing their room.
TEST(MxFrame, ResetForPeriodEmptiesThePeriodsRecordsWithoutAllocating)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    ZqMxRowConfig row = AncRow();
    row.m_AudioEnable = true;
    row.m_AudioTemplate = {0, true, 0, 0, 0};
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = MX_PXFMT_V210;
    Cache cache(row, k1080i50);
    ASSERT_EQ(cache.m_Cache.Init(3, 0), ZQAPI_OK);
    // Warm-up: every collection once through one period.
    for (int i = 0; i < 3; ++i) {
        MxFrameCollection* c = cache.m_Cache.Get(i, 0, 0);
        ASSERT_NE(c, nullptr);
        IMxFrame& f = *c->m_Frames[0];
        ASSERT_EQ(f.AddAncPacket(Packet(0x41, 5, 2, 9), 2, 1, -1), ZQAPI_OK);
        f.m_Video[0].Fill(MX_COLOUR_RED);
        c->Release();
    }
    // The counter is cleared before counting starts, and counting stops before the first check, so
    // neither the warm-up nor gtest's own allocations are included.
    g_allocations = 0;
    g_counting = true;
    for (std::int64_t period = 10; period < 40; ++period) {
        MxFrameCollection* c = cache.m_Cache.Get(period, 0, 0);
        // Leaves the loop instead of the test, so that counting is switched off again before
        // anything else runs.
        if (c == nullptr)
            break;
        IMxFrame& f = *c->m_Frames[0];
        f.SetRxTime({1, 500000000});
        f.m_BlackInserted = true;
        // The warm-up doesn't fill this list, so its room must be there before the first counted
        // period; a first push_back that had to allocate would show in the total.
        f.m_AudioServices[0].m_Channels.push_back(1);
        f.AddAncPacket(Packet(0x41, 5, 2, 9), 2, 1, -1);
        f.m_Video[0].Fill(MX_COLOUR_BLACK);
        c->Release();
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);

    MxFrameCollection* c = cache.m_Cache.Get(99, 0, 0);
    IMxFrame& f = *c->m_Frames[0];
    // The values left behind by the loop must be gone: Get hands out a frame reset for its period,
    // with the word store's cursor back at its base.
    EXPECT_FALSE(f.m_RxTimeValid);
    EXPECT_FALSE(f.m_BlackInserted);
    EXPECT_TRUE(f.m_AudioServices[0].m_Channels.empty());
    EXPECT_EQ(f.m_AudioServices[0].m_CadencePhase, 1);  // 50 Hz: a one-entry cadence
    EXPECT_TRUE(f.m_CommonData->m_Anc.m_Toc[0].m_HancPackets.empty());
    EXPECT_EQ(f.m_CommonData->m_Anc.m_WordStore.m_Cursor, f.m_CommonData->m_Anc.m_WordStore.m_Base);
    EXPECT_EQ(f.m_AudioChannels.size(), 16u);
    f.SetRxTime({1, 500000000});
    // The time counts ticks of 54 MHz: 1 s and 500000000 ns are 1.5 s, and 1.5 * 54000000 =
    // 81000000.
    EXPECT_EQ(f.m_RxTime54, 81000000);
    EXPECT_TRUE(f.m_RxTimeValid);
    c->Release();
}

TEST(MxFrame, CadencePhaseAndFrameLines)
{
    Cache cache(AncRow(), k525i59);
    ASSERT_EQ(cache.m_Cache.Init(1, 0), ZQAPI_OK);
    // A negative frame number must still give a phase from 0 to 4. In C++ -7 % 5 is -2, which has
    // to be raised by 5 to reach the expected 3.
    MxFrameCollection* c = cache.m_Cache.Get(-7, 0, 0);
    IMxFrame& f = *c->m_Frames[0];
    ASSERT_EQ(f.m_VidStd.m_FrameProps.m_AudioCadence.size(), 5u);
    EXPECT_EQ(f.GetCadencePhase(), 3u);
    c->Release();

    ZqMxRowConfig video;
    video.m_Enable = true;
    video.m_VideoEnable = true;
    video.m_Video.m_PixelFormat = MX_PXFMT_UYVY8;
    Cache v(video, k625i50);
    ASSERT_EQ(v.m_Cache.Init(1, 0), ZQAPI_OK);
    c = v.m_Cache.Get(1, 0, 0);
    const MxDecData& dec = *c->m_Frames[0]->m_DecData;
    const std::int32_t n1 = dec.m_Video[0]->m_Desc->m_NumLines;
    MxLineSegments a, b;
    ASSERT_EQ(dec.GetFrameLine(n1, a), ZQAPI_OK);
    ASSERT_EQ(dec.GetVideoLine(1, 0, b), ZQAPI_OK);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].m_Data, b[0].m_Data);
    EXPECT_EQ(dec.GetVideoLine(2, 0, b), ZQAPI_E_NOT_FOUND);
    c->Release();
}

TEST(MxFrame, RawVbiLinesAndLineBuffersOfSdStandards)
{
    ZqMxRowConfig row = AncRow();
    row.m_RawVbi = {true, 0};
    row.m_RawVbiLines = {7, 8, 9};
    row.m_Line21 = {true, 0};
    row.m_Wss = {true, 0};
    Cache cache(row, k625i50);
    ASSERT_EQ(cache.m_Cache.Init(1, 0), ZQAPI_OK);
    MxFrameCollection* c = cache.m_Cache.Get(1, 0, 0);
    IMxFrame& f = *c->m_Frames[0];
    ASSERT_TRUE(f.m_CollectionReady);
    EXPECT_EQ(f.SelectRawVbiLines({7, 9, 30}), ZQAPI_E_NOT_FOUND);
    std::vector<MxAncLineEntry> lines;
    ASSERT_EQ(f.GetConfiguredRawVbiLines(lines), ZQAPI_OK);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].m_Line, 7);
    EXPECT_EQ(lines[1].m_Line, 9);
    // 625 lines: the WSS buffers (first two of the decode data), no line-21 buffers.
    EXPECT_NE(f.m_DecData->m_LineBufs[0], nullptr);
    EXPECT_NE(f.m_DecData->m_LineBufs[1], nullptr);
    EXPECT_EQ(f.m_DecData->m_LineBufs[2], nullptr);
    c->Release();

    // Lines on the picture get a raw-VBI buffer of their own, shared by the encode data.
    ZqMxRowConfig video = row;
    video.m_RawVbiLines = {7, 23, 24, 336};
    Cache pictureLines(video, k625i50);
    ASSERT_EQ(pictureLines.m_Cache.Init(1, 0), ZQAPI_OK);
    c = pictureLines.m_Cache.Get(1, 0, 0);
    IMxFrame& g = *c->m_Frames[0];
    ASSERT_TRUE(g.m_CollectionReady);
    ASSERT_NE(g.m_DecData->m_RawVbi, nullptr);
    EXPECT_EQ(g.m_EncData->m_RawVbi, g.m_DecData->m_RawVbi);
    ASSERT_EQ(g.SelectRawVbiLines({7, 23, 24, 336}), ZQAPI_OK);
    // Emptied first, so the size check holds whether the call appends or replaces.
    lines.clear();
    ASSERT_EQ(g.GetConfiguredRawVbiLines(lines), ZQAPI_OK);
    ASSERT_EQ(lines.size(), 4u);
    const MxAncBufPlane& plane = g.m_DecData->m_RawVbi->m_Planes[0];
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_GE(lines[i].m_Data, plane.m_Data) << i;
        EXPECT_LT(lines[i].m_Data, plane.m_Data + plane.m_Size) << i;
    }
    EXPECT_EQ(lines[2].m_Data - lines[1].m_Data, lines[3].m_Data - lines[2].m_Data);  // one line apart each
    c->Release();

    Cache ntsc(row, k525i59);
    ASSERT_EQ(ntsc.m_Cache.Init(1, 0), ZQAPI_OK);
    c = ntsc.m_Cache.Get(1, 0, 0);
    EXPECT_EQ(c->m_Frames[0]->m_DecData->m_LineBufs[0], nullptr);
    EXPECT_NE(c->m_Frames[0]->m_DecData->m_LineBufs[2], nullptr);
    EXPECT_NE(c->m_Frames[0]->m_EncData->m_LineBufs[0], nullptr);  // encode: line 21 first
    c->Release();

    Cache hd(row, k1080i50);
    ASSERT_EQ(hd.m_Cache.Init(1, 0), ZQAPI_OK);
    c = hd.m_Cache.Get(1, 0, 0);
    // The same row still initialises with an HD standard; only selecting raw VBI lines is refused.
    EXPECT_EQ(c->m_Frames[0]->SelectRawVbiLines({7}), ZQAPI_E_NOT_SUPPORTED);
    c->Release();
}

}  // namespace MxFrameCacheTestLocal
