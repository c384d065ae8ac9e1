// The DMA engine's frames and collections: built once with their transfers and graphs, activated
// and recycled through the cache record, reset between periods, and the split of a transmitted
// 2160-line picture over the encode threads.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/Zqapi/matrix/dma/DmaFrameFakes.h"

namespace MxDmaFrameTestLocal {

using namespace DmaFrameFakes;
using Zqapi::Dez1_0::MxFrameCollection;
using Zqapi::Dez1_0::MxFrameCollCacheRecord;
using Zqapi::Dez1_0::MxFrameImpl;

void Video(MxRowConfig& c, std::uint32_t format)
{
    c.m_VideoEnable = true;
    c.m_Video.m_PixelFormat = format;
}

std::vector<MxActionDma*> OutputActions(const MxFrameImpl& f)
{
    std::vector<MxActionDma*> all;
    for (MxDmaData* d : f.m_OutputDma)
        all.insert(all.end(), d->m_Actions.begin(), d->m_Actions.end());
    return all;
}

// An output-only collection: no received data, the encode side has buffers with memory of its
// own, and every output transfer waits for the action that fills its buffer.
TEST(DmaFrames, OutputOnlyCollectionHasItsOwnBuffers)
{
    Process process(67, -1, 0, false, 2);
    MxRowConfig* row = NewRow([](MxRowConfig& c) { Video(c, 16); });
    MxFrameCollection* col = NewCollection(process, row, 67, -1, MxFrameCollection::kKindNoInput);
    MxFrameImpl& f = *col->m_Frames[0];
    EXPECT_EQ(f.m_InputDma, nullptr);
    EXPECT_EQ(f.m_DecData, nullptr);
    ASSERT_NE(f.Enc(), nullptr);
    ASSERT_NE(f.m_EncData->m_Video[0], nullptr);
    ASSERT_NE(f.m_EncData->m_Video[1], nullptr);
    EXPECT_EQ(f.m_EncData->m_Video[0]->m_BufState, 2);
    EXPECT_EQ(f.m_Video[0].m_PxFmt, 16);  // bound to the public descriptor
    ASSERT_EQ(f.m_OutputDma.size(), 1u);
    const std::vector<MxActionDma*> out = OutputActions(f);
    ASSERT_FALSE(out.empty());
    for (MxActionDma* a : out) {
        EXPECT_EQ(a->m_Buf->m_BufState, 2);
        // one producer; an ancillary transfer waits for the build and for its conversion
        EXPECT_EQ(a->m_Prerequisites.size(), a->m_Buf->m_BufType == MX_DATABUF_ANC ? 2u : 1u)
            << BufName(nullptr, a->m_Buf);
    }
    const std::vector<std::string> got = Describe(f.Enc()->m_ActionLists, f.m_EncData, {}, out);
    // The video transfers of both fields converted from the frame's V210 on the last list; the
    // ancillary transfers (a full frame is written, the row has no ancillary part) filled once
    // with empty blanking on the first.
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::string& s) { return s.rfind("L1: tf video f", 0) == 0; }),
              2);
    EXPECT_GT(std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.rfind("L0: init anc", 0) == 0; }),
              0);
    delete col;
}

// A 2160-line picture is split in chunks of whole groups of 8 lines over the encode threads
// after the first: 4 threads give (2160 / 3 + 7) rounded down to 8 = 720 lines on lists 1 to 3,
// one thread a single split of every line on list 0.
TEST(DmaFrames, PictureSplitOverTheEncodeThreads)
{
    struct Case {
        std::int32_t m_Threads;
        std::vector<std::string> m_Splits;
    };
    const Case cases[] = {
        {4, {"L1: split4k 1+720 2 links", "L2: split4k 721+720 4 links", "L3: split4k 1441+720 2 links"}},
        {1, {"L0: split4k 1+2160 4 links"}},
    };
    for (const Case& c : cases) {
        Process process(50, 1, 0, false, c.m_Threads);
        MxRowConfig* row = NewRow([](MxRowConfig& r) { Video(r, 1); });
        MxFrameCollection* col = NewCollection(process, row, 50, 1, MxFrameCollection::kKindNoInput);
        MxFrameImpl& f = *col->m_Frames[0];
        ASSERT_NE(f.Enc(), nullptr);
        std::vector<std::string> splits;
        for (const std::string& s : Describe(f.Enc()->m_ActionLists, f.m_EncData, {}, OutputActions(f)))
            if (s.find("split4k") != std::string::npos)
                splits.push_back(s);
        EXPECT_EQ(splits, c.m_Splits) << c.m_Threads;
        delete col;
    }
}

// Activation hands out one use per frame; the last release brings the collection back to its
// record, unless the generation moved on or every idle place of its kind is taken.
TEST(DmaFrames, CollectionsReturnToTheirRecord)
{
    Process process(67, -1, 1);
    MxFrameCollCacheRecord record;
    const auto make = [&](std::uint32_t generation) {
        MxRowConfig* row = NewRow([](MxRowConfig& c) { Video(c, 1); });
        return NewCollection(process, row, 67, -1, MxFrameCollection::kKindReceive, &record, generation);
    };
    MxFrameCollection* col = make(0);
    col->Activate(12, 0);
    EXPECT_EQ(col->GetRefCount(), 1);
    EXPECT_TRUE(col->m_InUse);
    EXPECT_EQ(col->m_Frames[0]->m_FrameNumber, 12);
    col->AddRef();
    EXPECT_FALSE(col->Release());
    EXPECT_TRUE(col->Release());
    EXPECT_FALSE(col->m_InUse);
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), 1);
    EXPECT_EQ(record.TakeIdle(MxFrameCollection::kKindReceive), col);
    EXPECT_EQ(record.TakeIdle(MxFrameCollection::kKindReceive), nullptr);

    // Every one that comes back is kept for reuse, up to the record's places; one beyond them
    // goes (ASan sees a leak or a double free).
    std::vector<MxFrameCollection*> back{col};
    for (int i = 0; i < MxFrameCollCacheRecord::kPlaces; ++i)
        back.push_back(make(0));
    for (MxFrameCollection* c : back) {
        c->Activate(1, 0);
        c->Release();
    }
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), MxFrameCollCacheRecord::kPlaces);
    EXPECT_EQ(record.Destroyed(), 1);

    // Collections the cache built find their places however many come back at once: a place is
    // made for each one built beyond the first places.
    std::vector<MxFrameCollection*> built;
    while (MxFrameCollection* idle = record.TakeIdle(MxFrameCollection::kKindReceive))
        delete idle;
    const std::int64_t destroyed = record.Destroyed();
    for (int i = 0; i < 2 * MxFrameCollCacheRecord::kPlaces; ++i) {
        built.push_back(make(record.Generation()));
        ASSERT_TRUE(record.NoteBuilt(MxFrameCollection::kKindReceive));
    }
    for (MxFrameCollection* c : built) {
        c->Activate(1, 0);
        c->Release();
    }
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), 2 * MxFrameCollCacheRecord::kPlaces);
    EXPECT_EQ(record.Destroyed(), destroyed);

    // After the standard changed, a collection of the old generation is destroyed, not cached.
    MxFrameCollection* old = record.TakeIdle(MxFrameCollection::kKindReceive);
    record.NextGeneration();
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), 0);
    old->Activate(2, 0);
    EXPECT_TRUE(old->Release());
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), 0);
    MxFrameCollection* fresh = make(record.Generation());
    fresh->Activate(3, 0);
    fresh->Release();
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), 1);
}

// A limit bounds each kind on its own: a kind is full once that many of it were built in the
// generation, and every one of them finds its place when they all come back at once; the next
// generation starts empty.
TEST(DmaFrames, ARecordIsFullAtItsLimitPerKindAndGeneration)
{
    Process process(67, -1, 1);
    MxFrameCollCacheRecord record;
    constexpr int kLimit = MxFrameCollCacheRecord::kPlaces + 3;
    record.SetLimit(kLimit);
    EXPECT_FALSE(record.Full(MxFrameCollection::kKindReceive));
    std::vector<MxFrameCollection*> built;
    for (int i = 0; i < kLimit; ++i) {
        EXPECT_FALSE(record.Full(MxFrameCollection::kKindReceive)) << "after " << i;
        MxRowConfig* row = NewRow([](MxRowConfig& c) { Video(c, 1); });
        built.push_back(
            NewCollection(process, row, 67, -1, MxFrameCollection::kKindReceive, &record, record.Generation()));
        ASSERT_TRUE(record.NoteBuilt(MxFrameCollection::kKindReceive));
    }
    EXPECT_TRUE(record.Full(MxFrameCollection::kKindReceive));
    EXPECT_FALSE(record.Full(MxFrameCollection::kKindNoInput));
    EXPECT_TRUE(record.Full(MxFrameCollCacheRecord::kKinds)) << "an unknown kind is never built";
    for (MxFrameCollection* c : built) {
        c->Activate(1, 0);
        c->Release();
    }
    EXPECT_EQ(record.NumIdle(MxFrameCollection::kKindReceive), kLimit);
    EXPECT_EQ(record.Destroyed(), 0);
    record.NextGeneration();
    EXPECT_FALSE(record.Full(MxFrameCollection::kKindReceive));
}

// A new period: the graph's actions are not done, the control thread's marks and the period's
// records are cleared, the row's sections set.
TEST(DmaFrames, ActivateResetsThePeriod)
{
    Process process(89, -1, 1);
    MxRowConfig* row = NewRow([](MxRowConfig& c) {
        c.m_AudioEnable = true;
        c.m_AncEnable = true;
        c.m_Wss.m_Enable = true;
    });
    MxFrameCollection* col = NewCollection(process, row, 89, -1, MxFrameCollection::kKindReceive);
    col->Activate(1, 0);
    MxFrameImpl& f = *col->m_Frames[0];
    ASSERT_NE(f.Dec(), nullptr);
    ASSERT_FALSE(f.Dec()->m_ActionLists[0].empty());
    const std::vector<MxAction*>& list = f.Dec()->m_ActionLists[0];
    const auto at = std::find_if(list.begin(), list.end(), [](MxAction* a) { return a->m_Type == MxAction::kAncDec; });
    ASSERT_NE(at, list.end());
    MxAction* parse = *at;
    parse->Execute(f, true);
    EXPECT_EQ(parse->WaitDone(0), ZQAPI_OK);
    f.m_BufferIndex = 3;
    f.m_Skip = 1;
    f.m_DmaDataValid = true;
    f.m_Wss[1].m_State = 1;
    f.m_AuxPackets.push_back({});
    f.m_AudioEnabled = false;
    col->Activate(2, 7);
    EXPECT_EQ(parse->WaitDone(0), ZQAPI_E_TIMEOUT);
    EXPECT_EQ(f.m_BufferIndex, -1);
    EXPECT_EQ(f.m_Skip, 0);
    EXPECT_FALSE(f.m_DmaDataValid);
    EXPECT_EQ(f.m_Wss[1].m_State, 0);
    EXPECT_TRUE(f.m_AuxPackets.empty());
    EXPECT_TRUE(f.m_AudioEnabled);
    EXPECT_EQ(f.m_Status, 7);
    EXPECT_EQ(f.m_FrameNumber, 2);
    delete col;
}

TEST(DmaFrames, MemoryMarksAndRawVbi)
{
    Process process(56, -1, 1);
    MxRowConfig* row = NewRow([](MxRowConfig& c) {
        c.m_AncEnable = true;
        c.m_Anc.m_Enable = true;
        c.m_Anc.m_Mode = 0;
    });
    MxFrameCollection* col = NewCollection(process, row, 56, -1, MxFrameCollection::kKindReceive);
    col->Activate(1, 0);
    EXPECT_EQ(col->AllocMemory(0, 32), nullptr);
    EXPECT_EQ(col->AllocMemory(64, 0), nullptr);
    void* block = col->AllocMemory(3 * 4096 + 1, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);

    MxFrameImpl& f = *col->m_Frames[0];
    ZqMxAncPacket p;
    p.m_DataCount = 0;
    p.m_LineNumber = 9;
    for (auto [did, sdid] : {std::pair{0x61, 1}, {0x61, 2}, {0x85, 1}}) {
        p.m_Did = did;
        p.m_Sdid = sdid;
        ASSERT_EQ(f.AddAncPacket(p, 4, 2, -1), ZQAPI_OK);
    }
    const std::vector<MxAncTocEntry>& list = f.m_CommonData->m_Anc.m_Toc[0].m_VancPackets;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(f.MarkAncPackets(0x61, -1, 1, -1, 4, 2, 1, -1), ZQAPI_OK);
    EXPECT_TRUE(list[0].m_MarkedForDeletion && list[1].m_MarkedForDeletion);
    EXPECT_FALSE(list[2].m_MarkedForDeletion);
    EXPECT_EQ(f.MarkAncPackets(0x85, 7, 1, -1, 4, 2, 2, -1), ZQAPI_OK);
    EXPECT_TRUE(list[2].m_Deleted);
    EXPECT_EQ(f.MarkAncPackets(0x61, 1, 1, -1, 3, 2, 1, -1), ZQAPI_E_INVALID_ANC);

    std::vector<MxAncLineEntry> lines;
    EXPECT_EQ(f.SelectRawVbiLines({10}), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(f.GetRawVbiLines({10}, lines), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(f.GetConfiguredRawVbiLines(lines), ZQAPI_E_NOT_SUPPORTED);
    col->Release();
}

}  // namespace MxDmaFrameTestLocal
