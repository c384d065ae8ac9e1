// Ancillary data: the word and DID tables, the table of contents of matrix frames, the cache's
// index and audio records, the classic parser's search and bounds, and the classic builder's
// lines (payload identifiers, deleted and marked packets, fill, buffer sizes).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxAncVocabulary.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxAncPacket.h"

namespace AncTestLocal {

using namespace Zqapi;

namespace {

// ---- Words and tables ----

TEST(AncWords, ParityWordsAndChecksum)
{
    const struct {
        std::uint8_t v;
        std::uint16_t w;
    } words[] = {{0x00, 0x200}, {0x01, 0x101}, {0x03, 0x203}, {0x41, 0x241}, {0x80, 0x180}, {0xFF, 0x2FF},
                 {0xE7, 0x2E7}, {0x61, 0x161}};
    for (const auto& c : words)
        EXPECT_EQ(g_MxAncWord10[c.v], c.w) << int(c.v);
    EXPECT_EQ(g_MxByteParity[0x07], 1);
    EXPECT_EQ(g_MxByteParity[0x0F], 0);
    // 0x241 + 0x101 + 0x104 + ... : the low nine bits summed, bit 9 the complement of bit 8.
    const std::uint16_t packet[] = {0x241, 0x101, 0x104, 0x285, 0x1C5, 0x200, 0x101};
    std::uint32_t sum = 0;
    for (std::uint16_t w : packet)
        sum += w & 0x1FF;
    sum &= 0x1FF;
    EXPECT_EQ(MxAncChecksum(packet, 7), sum | ((sum & 0x100) ? 0u : 0x200u));
    EXPECT_TRUE(MxAncIs3FF(0x3FD));
    EXPECT_TRUE(MxAncIs000(0x001));
    EXPECT_FALSE(MxAncIs000(0x004));
}

TEST(AncWords, DidTable)
{
    const struct {
        std::uint8_t did;
        std::int32_t kind, group, first, last;
    } cases[] = {{0xE7, 4, 0, 0, 3}, {0xA4, 4, 7, 28, 31}, {0xFD, 3, 1, 4, 7}, {0xEC, 6, 3, 12, 15},
                 {0xE0, 7, 3, 12, 15}, {0xA3, 7, 4, 16, 19}, {0xFF, 3, 0, 0, 3}};
    for (const auto& c : cases) {
        const MxAncDidInfo& e = MxAncDidTableEntry(c.did);
        EXPECT_EQ(e.m_Did, c.did);
        EXPECT_EQ(e.m_Kind, c.kind) << int(c.did);
        if (const auto* g = dynamic_cast<const MxAncDidInfoAudioGroup*>(&e)) {
            EXPECT_EQ(g->m_Group, c.group);
            EXPECT_EQ(g->m_FirstChannel, c.first);
            EXPECT_EQ(g->m_LastChannel, c.last);
        } else if (const auto* k = dynamic_cast<const MxAncDidInfoAudioControl*>(&e)) {
            EXPECT_EQ(k->m_Group, c.group);
            EXPECT_EQ(k->m_LastChannel, c.last);
        } else {
            ADD_FAILURE() << int(c.did) << " is a plain entry";
        }
    }
    EXPECT_EQ(MxAncDidTableEntry(0x80).m_Kind, 1);
    EXPECT_EQ(MxAncDidTableEntry(0x41).m_Kind, 0);
    EXPECT_EQ(dynamic_cast<const MxAncDidInfoAudioGroup*>(&MxAncDidTableEntry(0x41)), nullptr);
    EXPECT_EQ(MxAudioGroupsHd().size(), 8u);
    EXPECT_EQ(MxAudioControlsSd().size(), 4u);
}

// ---- Table of contents ----

TEST(AncToc, AddMarkFindSort)
{
    std::vector<std::uint16_t> words(9);
    MxAncWordStore store{words.data(), 9, words.data()};
    MxAncToc toc;
    const std::uint16_t user[3] = {0x101, 0x102, 0x203};
    ZqMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 0x01;
    p.m_DataCount = 3;
    p.m_UserWords = user;
    p.m_LineNumber = 10;
    EXPECT_EQ(toc.AddPacket(p, 2, 2, store), ZQAPI_E_BUF_TOO_LARGE);
    EXPECT_TRUE(toc.m_HancPackets.empty());
    EXPECT_EQ(store.m_Cursor, words.data());

    std::vector<std::uint16_t> room(100);
    MxAncWordStore big{room.data(), 100, room.data()};
    ASSERT_EQ(toc.AddPacket(p, 2, 2, big), ZQAPI_OK);
    const std::uint16_t want[] = {0x000, 0x3FF, 0x3FF, 0x161, 0x101, 0x203, 0x101, 0x102, 0x203, 0x0CC};
    EXPECT_EQ(std::memcmp(room.data(), want, sizeof want), 0);
    p.m_DataCount = 0;
    p.m_LineNumber = 9;
    ASSERT_EQ(toc.AddPacket(p, 2, 2, big), ZQAPI_OK);
    EXPECT_EQ(room[10 + 5], 0x200);  // DC 0
    p.m_Did = 0x85;
    p.m_Sdid = 3;
    p.m_LineNumber = 10;
    ASSERT_EQ(toc.AddPacket(p, 2, 1, big), ZQAPI_OK);
    p.m_Sdid = 9;
    ASSERT_EQ(toc.AddPacket(p, 4, 1, big), ZQAPI_OK);

    // Type 1 DIDs match whatever their DBN; type 2 only with their SDID.
    toc.MarkPackets(0x85, 7, 1, -1, 2, -1, 1);
    EXPECT_TRUE(toc.m_HancPackets[2].m_MarkedForDeletion);
    toc.MarkPackets(0x61, 7, 1, -1, 2, -1, 0);
    EXPECT_FALSE(toc.m_HancPackets[0].m_Deleted);
    toc.MarkPackets(0x61, 1, 10, 10, 2, 2, 0);
    EXPECT_TRUE(toc.m_HancPackets[0].m_Deleted);
    EXPECT_FALSE(toc.m_HancPackets[1].m_Deleted);  // line 9

    // Finding: the full count whatever the room.
    ZqMxAncPacket out[2];
    std::int32_t count = 1;
    EXPECT_EQ(MxAncToc::FindPackets(toc.m_HancPackets, -1, -1, out, &count, -1, -1, -1), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[0].m_Did, 0x61);
    EXPECT_EQ(out[0].m_DataCount, 3);
    EXPECT_EQ(out[0].m_Checksum, 0x0CC);
    EXPECT_EQ(out[0].m_UserWords[2], 0x203);
    count = 0;
    EXPECT_EQ(MxAncToc::FindPackets(toc.m_HancPackets, -1, -1, nullptr, &count, -1, -1, -1), ZQAPI_OK);
    EXPECT_EQ(count, 3);
    count = 2;
    EXPECT_EQ(MxAncToc::FindPackets(toc.m_HancPackets, -1, -1, out, &count, 1, -1, -1), ZQAPI_OK);
    EXPECT_EQ(count, 1);  // the one of stream 1
    count = 2;
    EXPECT_EQ(MxAncToc::FindPackets(toc.m_HancPackets, 0x61, 5, out, &count, -1, 9, 10), ZQAPI_OK);
    EXPECT_EQ(count, 0);

    toc.SortByLine();
    ASSERT_EQ(toc.m_HancPackets.size(), 3u);
    EXPECT_EQ(toc.m_HancPackets[0].m_Line, 9);
    EXPECT_EQ(toc.m_HancPackets[1].m_Did, 0x61);  // of the two on line 10 the first added
    EXPECT_EQ(toc.m_HancPackets[2].m_Did, 0x85);
}

// ---- Cache ----

TEST(AncCacheIndex, CapacityAndKeys)
{
    AncCacheToc toc;
    std::uint16_t words[8] = {};
    AncCacheRecord r;
    r.m_Buffer = words;
    r.m_BufferWords = 8;
    r.m_Did = 0x85;
    r.m_SdidOrDbn = 1;
    r.m_Line = 4;
    r.m_Stream = 1;
    for (int i = 0; i < AncCacheToc::kCapacity; ++i) {
        r.m_SdidOrDbn = i % 256;
        ASSERT_EQ(toc.AddPacket(r), ZQAPI_OK);
    }
    EXPECT_EQ(toc.AddPacket(r), ZQAPI_E_INTERNAL);
    EXPECT_EQ(toc.NumRecords(), AncCacheToc::kCapacity);
    EXPECT_EQ(toc.FindByDid(0x85, 77, 2, 1).size(), std::size_t(AncCacheToc::kCapacity));
    EXPECT_EQ(toc.FindByDid(0x85, 77, 2, 2).size(), 0u);
    EXPECT_EQ(toc.FindByLine(4, 2, 1).size(), std::size_t(AncCacheToc::kCapacity));
    toc.Clear();
    EXPECT_EQ(toc.FindByLine(4, 2, 1).size(), 0u);
    r.m_Did = 0x41;
    r.m_SdidOrDbn = 1;
    r.m_AncKind = 4;
    ASSERT_EQ(toc.AddPacket(r), ZQAPI_OK);
    EXPECT_EQ(toc.FindByDid(0x41, 1, 4, 1).size(), 1u);
    EXPECT_EQ(toc.FindByDid(0x41, 5, 4, 1).size(), 0u);
    EXPECT_EQ(toc.FindByDid(0x41, 1, 2, 1).size(), 0u);
}

std::vector<std::uint8_t> Samples16(int n, int base)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(std::uint8_t(base + i));
        out.push_back(std::uint8_t(base));
    }
    return out;
}

TEST(AncCacheIndex, AudioRecordsInterleaveByChannel)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    // Channels 1 and 3, then 2: sample times of 1, 2, 3.
    const std::vector<std::uint8_t> a = Samples16(1600, 0x10), b = Samples16(800, 0x80);
    ASSERT_EQ(cache.AddAudio(0x2FF, 0x5, a.data(), 800, 0), ZQAPI_OK);
    ASSERT_EQ(cache.AddAudio(0x2FF, 0x2, b.data(), 800, 0), ZQAPI_OK);
    const AncAudioEmbedding& e = cache.Embedding(0);
    EXPECT_EQ(e.m_NumSamples, 2400);
    EXPECT_EQ(e.m_ChannelMask, 0x7);
    const std::uint8_t* s = e.m_Samples.get();
    EXPECT_EQ(s[0], 0x10);   // time 0: channel 1
    EXPECT_EQ(s[2], 0x80);   // channel 2
    EXPECT_EQ(s[4], 0x11);   // channel 3
    EXPECT_EQ(s[6], 0x12);   // time 1: channel 1
    EXPECT_EQ(s[8], 0x81);
    EXPECT_EQ(cache.AddAudio(0x2FF, 0x1, b.data(), 800, 0), ZQAPI_E_CHAN_ALREADY_ADDED);
    EXPECT_EQ(cache.AddAudio(0x2FF, 0x8, b.data(), 700, 0), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(cache.AddAudio(0x2FF, 0x8, b.data(), 800, 2), ZQAPI_E_INVALID_FORMAT);
    std::vector<std::uint8_t> big(8193 * 4);
    EXPECT_EQ(cache.AddAudio(0x1FD, 0x1, big.data(), 8193, 0), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(cache.AddAudio(0x1FD, 0x1, big.data(), 8192, 0), ZQAPI_OK);
    EXPECT_EQ(cache.AddAudio(0x1FB, 0x1, big.data(), 10, 3), ZQAPI_E_INVALID_FORMAT);

    std::int32_t bytes = 100, mask = 0xF;
    std::uint8_t out[100];
    EXPECT_EQ(cache.GetAudio(nullptr, out, bytes, 3, mask, 0x2FF), ZQAPI_E_INVALID_FORMAT);
    EXPECT_EQ(cache.GetAudio(nullptr, out, bytes, 0, mask, 0x2FF), ZQAPI_OK);
    EXPECT_EQ(bytes, 0);  // no packets indexed
    EXPECT_EQ(mask, 0);
    // The same frame keeps the records; another frame empties them.
    cache.SetFrame(0);
    EXPECT_EQ(cache.Embedding(0).m_NumSamples, 2400);
    EXPECT_EQ(cache.Embedding(1).m_NumSamples, 8192);
    cache.SetFrame(1);
    EXPECT_EQ(cache.Embedding(0).m_NumSamples, 0);
    EXPECT_EQ(cache.Embedding(1).m_NumSamples, 0);
}

// A frame channel over fixed words that counts its transfers.
class CountingReader : public AncFrameReader {
public:
    explicit CountingReader(std::vector<std::uint16_t> hanc) : m_Hanc(std::move(hanc)) {}
    ZQAPI_RESULT ReadAnc(std::int32_t kind, std::int32_t first, std::int32_t last, std::int32_t, std::uint8_t* buffer,
                         std::int64_t& bytes) override
    {
        ++m_Calls;
        if (kind == 2) {
            const std::int64_t n = std::int64_t(m_Hanc.size()) * 2;
            if (buffer != nullptr)
                std::memcpy(buffer, m_Hanc.data(), std::size_t(std::min(n, bytes)));
            bytes = n;
            return ZQAPI_OK;
        }
        // VANC: blank lines, SAV and active words.
        const std::int32_t lineWords = 8 + 3840;
        const std::int64_t n = std::int64_t(last - first + 1) * lineWords * 2;
        if (buffer != nullptr) {
            auto* w = reinterpret_cast<std::uint16_t*>(buffer);
            for (std::int32_t l = 0; l <= last - first; ++l) {
                std::uint16_t* p = w + l * lineWords;
                for (int i = 0; i < lineWords; ++i)
                    p[i] = (i & 1) ? 0x040 : 0x200;
                const std::uint16_t trs[8] = {0x3FF, 0x3FF, 0, 0, 0, 0, 0x2AC, 0x2AC};
                std::memcpy(p, trs, sizeof trs);
            }
        }
        bytes = n;
        return ZQAPI_OK;
    }
    int m_Calls = 0;
    std::vector<std::uint16_t> m_Hanc;
};

// The cache's lock is the OS layer's critical section: a reader that holds it may take it again
// (a read inside a read), another thread waits until it is left.
TEST(AncCacheIndex, ItsLockIsACriticalSection)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    AncCachePcie cache(&props);
    EXPECT_EQ(cache.Lock().Leave(), ZQAPI_E_NOT_LOCKED);
    ASSERT_EQ(cache.Lock().Enter(), ZQAPI_OK);
    {
        const CritSecAutoLock again(&cache.Lock());
    }
    std::atomic<bool> entered{false};
    std::thread other([&] {
        const CritSecAutoLock held(&cache.Lock());
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "another thread went in while the lock was held";
    ASSERT_EQ(cache.Lock().Leave(), ZQAPI_OK);
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(AncCacheIndex, UpdateReadsAFrameOnce)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    const std::vector<std::uint8_t> pcm = Samples16(1920 * 4, 1);
    ASSERT_EQ(cache.AddAudio(0x2FF, 0xF, pcm.data(), 1920, 0), ZQAPI_OK);
    const auto builder = AncBuilder::Create(props, 2);
    ASSERT_EQ(builder->SetDataFormat(0x80), ZQAPI_OK);
    ASSERT_EQ(builder->Build(cache, false, 0, ZqVideoStandard{}, 0), ZQAPI_OK);
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    ASSERT_EQ(builder->GetBuffer(data, size, 1), ZQAPI_OK);
    std::vector<std::uint16_t> words(std::size_t(size / 2));
    std::memcpy(words.data(), data, std::size_t(size));

    AncCachePcie rx(&props);
    CountingReader reader(words);
    const auto parser = AncParser::Create(props);
    EXPECT_EQ(rx.Update(&reader, parser.get()), ZQAPI_E_NO_FRAME);
    rx.SetFrame(5);
    EXPECT_EQ(rx.Update(nullptr, parser.get()), ZQAPI_E_INTERNAL);
    ASSERT_EQ(rx.Update(&reader, parser.get()), ZQAPI_OK);
    const int calls = reader.m_Calls;
    EXPECT_EQ(rx.Update(&reader, parser.get()), ZQAPI_OK);
    EXPECT_EQ(reader.m_Calls, calls);
    EXPECT_EQ(rx.Toc().FindByDid(0xE7, 0, 2, 1).size(), 1920u);
    EXPECT_EQ(rx.Toc().FindByDid(0xE3, 0, 2, 2).size(), 2u);

    std::vector<std::uint8_t> out(1920 * 4 * 2);
    std::int32_t bytes = std::int32_t(out.size()), mask = 0xF;
    ASSERT_EQ(rx.GetAudio(parser.get(), out.data(), bytes, 0, mask, 0x2FF), ZQAPI_OK);
    EXPECT_EQ(mask, 0xF);
    EXPECT_EQ(bytes, 1920 * 4 * 2);
    EXPECT_EQ(out, pcm);
    bytes = 1920 * 4 * 2 - 1;
    mask = 0xF;
    EXPECT_EQ(rx.GetAudio(parser.get(), out.data(), bytes, 0, mask, 0x2FF), ZQAPI_E_BUF_TOO_SMALL);

    // The same frame keeps what was read; another frame reads again.
    rx.SetFrame(5);
    EXPECT_EQ(rx.Update(&reader, parser.get()), ZQAPI_OK);
    EXPECT_EQ(reader.m_Calls, calls);
    rx.SetFrame(6);
    EXPECT_EQ(rx.Update(&reader, parser.get()), ZQAPI_OK);
    EXPECT_GT(reader.m_Calls, calls);
}

// ---- Parser ----

// One HD HANC line of 1080i50 (C and Y interleaved) with the given packets in the C stream.
std::vector<std::uint16_t> HdHancLine(std::int32_t line, const std::vector<std::uint16_t>& c,
                                      const std::vector<std::uint16_t>& y = {})
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    const std::int32_t half = props.GetNumHancSyms(true) / 2;  // 720
    std::vector<std::uint16_t> cs(std::size_t(half), 0x200), ys(std::size_t(half), 0x040);
    for (auto* s : {&cs, &ys}) {
        const std::uint16_t eav[8] = {0x3FF, 0, 0, props.GetTrsXyzWord(line, 1),
                                      std::uint16_t((line & 0x7F) << 2 | (((line >> 6) & 1) ? 0 : 0x200)),
                                      std::uint16_t(((line >> 7) & 0xF) << 2 | 0x200), 0, 0};
        std::copy(eav, eav + 8, s->begin());
        const std::uint16_t sav[4] = {0x3FF, 0, 0, props.GetTrsXyzWord(line, 0)};
        std::copy(sav, sav + 4, s->end() - 4);
    }
    std::copy(c.begin(), c.end(), cs.begin() + 8);
    std::copy(y.begin(), y.end(), ys.begin() + 8);
    std::vector<std::uint16_t> out;
    for (std::int32_t i = 0; i < half; ++i) {
        out.push_back(cs[std::size_t(i)]);
        out.push_back(ys[std::size_t(i)]);
    }
    return out;
}

std::vector<std::uint16_t> Packet(std::uint8_t did, std::uint8_t sdid, std::int32_t dc)
{
    std::vector<std::uint16_t> p = {0x000, 0x3FF, 0x3FF, g_MxAncWord10[did], g_MxAncWord10[sdid],
                                    g_MxAncWord10[std::size_t(dc & 0xFF)]};
    for (std::int32_t i = 0; i < dc; ++i)
        p.push_back(g_MxAncWord10[std::size_t(i & 0xFF)]);
    p.push_back(MxAncChecksum(p.data() + 3, dc + 3));
    return p;
}

TEST(AncParserSearch, HdStartsLinesAndStreams)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    HdAncParser parser(props);
    AncCacheToc toc;
    // Packets that start one and two words before the looked-at word, noisy low bits, both streams.
    std::vector<std::uint16_t> c = {0x200};
    const std::vector<std::uint16_t> p1 = Packet(0x41, 0x01, 4);
    c.insert(c.end(), p1.begin(), p1.end());
    c.push_back(0x200);
    std::vector<std::uint16_t> p2 = Packet(0x60, 0x60, 16);
    p2[1] = 0x3FD;
    p2[0] = 0x001;
    c.insert(c.end(), p2.begin(), p2.end());
    std::vector<std::uint16_t> frame = HdHancLine(41, c, Packet(0xE3, 0, 11));
    const std::vector<std::uint16_t> next = HdHancLine(42, Packet(0x85, 9, 2));
    frame.insert(frame.end(), next.begin(), next.end());
    ASSERT_EQ(parser.Parse(frame.data(), std::int32_t(frame.size()), 128, 2, toc, 1, 0), ZQAPI_OK);
    ASSERT_EQ(toc.NumRecords(), 4);
    const struct {
        std::int32_t did, sdid, length, line, stream, offset;
    } want[] = {{0x41, 0x01, 11, 41, 1, 9}, {0x60, 0x60, 23, 41, 1, 21}, {0x85, 9, 9, 42, 1, 728}, {0xE3, 0, 18, 41, 2, 8}};
    for (int i = 0; i < 4; ++i) {
        const AncCacheRecord& r = toc.Record(i);
        EXPECT_EQ(r.m_Did, want[i].did) << i;
        EXPECT_EQ(r.m_SdidOrDbn, want[i].sdid) << i;
        EXPECT_EQ(r.m_Length, want[i].length) << i;
        EXPECT_EQ(r.m_Line, want[i].line) << i;
        EXPECT_EQ(r.m_Stream, want[i].stream) << i;
        EXPECT_EQ(r.m_Offset, want[i].offset) << i;
        EXPECT_EQ(r.Word(3) & 0xFF, want[i].did) << i;
    }

    // A buffer that starts with an SAV is out of step; one of four 0x3FF words holds nothing.
    const std::vector<std::uint16_t> line = HdHancLine(41, {});
    std::vector<std::uint16_t> fromSav(line.end() - 8, line.end());
    fromSav.insert(fromSav.end(), line.begin(), line.end());
    AncCacheToc none;
    EXPECT_EQ(parser.Parse(fromSav.data(), std::int32_t(fromSav.size()), 128, 2, none, 1, 0), ZQAPI_E_OUT_OF_SYNC);
    std::vector<std::uint16_t> ones(100, 0x3FF);
    EXPECT_EQ(parser.Parse(ones.data(), 100, 128, 2, none, 1, 0), ZQAPI_OK);
    EXPECT_EQ(none.NumRecords(), 0);
    EXPECT_EQ(parser.Parse(nullptr, 100, 128, 2, none, 1, 0), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(parser.Parse(ones.data(), 8, 128, 2, none, 1, 0), ZQAPI_E_INVALID_SIZE);
}

TEST(AncParserSearch, APacketPastItsLineOrBufferIsNotIndexed)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    HdAncParser parser(props);
    // DC 255 from near the end of the line's ancillary space runs into the SAV and the next line.
    std::vector<std::uint16_t> c(700 - 8, 0x200);
    const std::vector<std::uint16_t> header = {0x000, 0x3FF, 0x3FF, 0x241, 0x101, 0x2FF};
    std::copy(header.begin(), header.end(), c.begin() + 600);
    std::vector<std::uint16_t> frame = HdHancLine(1, c);
    const std::vector<std::uint16_t> next = HdHancLine(2, Packet(0x85, 9, 2));
    frame.insert(frame.end(), next.begin(), next.end());
    AncCacheToc toc;
    ASSERT_EQ(parser.Parse(frame.data(), std::int32_t(frame.size()), 128, 2, toc, 1, 0), ZQAPI_OK);
    ASSERT_EQ(toc.NumRecords(), 1);
    EXPECT_EQ(toc.Record(0).m_Did, 0x85);
    // Cut in the middle of a packet: what the buffer does not hold is not indexed.
    AncCacheToc cut;
    const std::vector<std::uint16_t> one = HdHancLine(3, Packet(0x85, 9, 40));
    ASSERT_EQ(parser.Parse(one.data(), 2 * (8 + 20), 128, 2, cut, 1, 0), ZQAPI_OK);
    EXPECT_EQ(cut.NumRecords(), 0);
}

TEST(AncParserSearch, SdAudioPacket)
{
    // Two sample sets of channels 1 and 2; channel 2 of the second set invalid.
    auto triplet = [](int ch, std::uint32_t a20, bool v) {
        std::uint16_t x0 = std::uint16_t(ch << 1 | (a20 & 0x3F) << 3);
        std::uint16_t x1 = std::uint16_t((a20 >> 6) & 0x1FF);
        std::uint16_t x2 = std::uint16_t(((a20 >> 15) & 0x1F) | (v ? 0x20 : 0));
        std::vector<std::uint16_t> t;
        for (std::uint16_t x : {x0, x1, x2})
            t.push_back(std::uint16_t(x | ((x & 0x100) ? 0 : 0x200)));
        return t;
    };
    std::vector<std::uint16_t> p = {0x000, 0x3FF, 0x3FF, 0x2FF, 0x101, 0x10C};
    for (const auto& t : {triplet(0, 0xABCDE, false), triplet(1, 0x12345, false), triplet(0, 0xFFFFF, false),
                          triplet(1, 0x54321, true)})
        p.insert(p.end(), t.begin(), t.end());
    p.push_back(0x200);
    std::uint8_t out[16] = {};
    std::int32_t count = 4, mask = 0xF;
    ASSERT_EQ(SdAncParser::GetAudio(out, count, mask, 2, p.data(), std::int32_t(p.size())), ZQAPI_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(mask, 0x3);
    std::uint32_t s[3];
    std::memcpy(s, out, 12);
    EXPECT_EQ(s[0], 0xABCDEu << 12);
    EXPECT_EQ(s[1], 0x12345u << 12);
    EXPECT_EQ(s[2], 0xFFFFFu << 12);
    count = 2;
    mask = 0xF;
    EXPECT_EQ(SdAncParser::GetAudio(out, count, mask, 2, p.data(), std::int32_t(p.size())), ZQAPI_E_BUF_TOO_SMALL);
    count = 4;
    mask = 0x2;
    ASSERT_EQ(SdAncParser::GetAudio(out, count, mask, 0, p.data(), std::int32_t(p.size())), ZQAPI_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0] | out[1] << 8, 0x1234);
    // A data count beyond the packet's words reads nothing past them.
    p[5] = 0x2FF;
    count = 4;
    mask = 0xF;
    ASSERT_EQ(SdAncParser::GetAudio(out, count, mask, 2, p.data(), std::int32_t(p.size())), ZQAPI_OK);
    EXPECT_EQ(count, 3);
    p[1] = 0x200;
    EXPECT_EQ(SdAncParser::GetAudio(out, count, mask, 2, p.data(), std::int32_t(p.size())), ZQAPI_E_INTERNAL);
    EXPECT_EQ(SdAncParser::GetAudio(nullptr, count, mask, 2, p.data(), std::int32_t(p.size())), ZQAPI_E_INVALID_BUF);
}

// Words that look like ancillary data everywhere (flags, timing references, long data counts), of
// every length: the parsers index only packets inside their buffer, and de-embedding reads no word
// outside the packets (the sanitizers watch the reads).
TEST(AncParserSearch, HostileWordsStayInBounds)
{
    std::uint32_t x = 7;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const std::uint16_t alphabet[] = {0x000, 0x3FF, 0x3FF, 0x2E7, 0x2FF, 0x118, 0x2FF, 0x040, 0x200, 0x3FD, 0x001};
    std::int64_t indexed = 0;
    for (const std::int32_t code : {67, 89}) {
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        const auto parser = AncParser::Create(props);
        AncCachePcie cache(&props);
        for (int round = 0; round < 300; ++round) {
            const std::size_t n = 9 + next() % 4000;
            std::vector<std::uint16_t> words(n);
            for (auto& w : words)
                w = (next() % 4 == 0) ? std::uint16_t(next() & 0x3FF) : alphabet[next() % std::size(alphabet)];
            // Start with a timing reference so that the search runs.
            const std::uint16_t trs[8] = {0x3FF, 0x3FF, 0, 0, 0, 0, 0x274, 0x274};
            std::copy(trs, trs + std::min<std::size_t>(8, n), words.begin());
            for (const std::int32_t kind : {2, 4}) {
                cache.SetFrame(10 * round + kind);
                // An exact-size heap copy, so that a read past its end is caught.
                std::unique_ptr<std::uint16_t[]> exact(new std::uint16_t[n]);
                std::copy(words.begin(), words.end(), exact.get());
                const ZQAPI_RESULT r = parser->Parse(exact.get(), std::int32_t(n), 128, kind, cache.Toc(), 1, 0);
                EXPECT_TRUE(r == ZQAPI_OK || r == ZQAPI_E_OUT_OF_SYNC) << r;
                const std::int64_t streamWords = props.IsHd() ? std::int64_t(n) / 2 : std::int64_t(n);
                for (std::int32_t i = 0; i < cache.Toc().NumRecords(); ++i) {
                    const AncCacheRecord& rec = cache.Toc().Record(i);
                    ASSERT_LE(std::int64_t(rec.m_Offset) + rec.m_Length, streamWords);
                    ++indexed;
                }
                for (const std::int32_t group : {0x2FF, 0x1FD, 0x1FB, 0x2F9}) {
                    std::uint8_t out[64];
                    std::int32_t bytes = sizeof out, mask = 0xF;
                    cache.GetAudio(parser.get(), out, bytes, 2, mask, group);
                    EXPECT_LE(bytes, std::int32_t(sizeof out));
                }
            }
        }
    }
    EXPECT_GT(indexed, 100);  // the words did reach the packet code
}

// ---- Builder ----

struct BuiltFrame {
    std::vector<std::uint16_t> words;
    AncCacheToc toc;
};

void BuildAndIndex(const MxFramePropsSdi& props, IAncCache& cache, bool noFill, std::uint8_t payload, BuiltFrame& out)
{
    const auto builder = AncBuilder::Create(props, 2);
    ASSERT_EQ(builder->SetDataFormat(0x80), ZQAPI_OK);
    ASSERT_EQ(builder->Build(cache, noFill, payload, ZqVideoStandard{}, 0), ZQAPI_OK);
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    ASSERT_EQ(builder->GetBuffer(data, size, 1), ZQAPI_OK);
    out.words.resize(std::size_t(size / 2));
    std::memcpy(out.words.data(), data, std::size_t(size));
    const auto parser = AncParser::Create(props);
    ASSERT_EQ(parser->Parse(out.words.data(), std::int32_t(out.words.size()), 128, 2, out.toc, 1, 0), ZQAPI_OK);
}

// ST 299-1 gives the audio frame number of an HD audio control packet nine bits, b9 = NOT b8:
// frame 1 of the five-frame cadence of 1080i59.94 is 0x201, not the 8-bit parity word 0x101 (257
// to a receiver). RATE and ACT are 8-bit words; the delays and the reserved words nine bits.
TEST(AncBuilderLines, TheAudioControlPacketsFrameNumberIsNineBits)
{
    const MxFramePropsSdi props(ZqVideoStandard{68, 0});
    const std::vector<std::uint8_t> pcm = Samples16(1602 * 4, 3);
    const std::uint16_t want[5] = {0x201, 0x202, 0x203, 0x204, 0x205};
    for (std::int64_t k = 0; k < 5; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        AncCachePcie cache(&props);
        cache.SetFrame(k);
        ASSERT_EQ(cache.AddAudio(0x2FF, 0xF, pcm.data(), 1602, 0), ZQAPI_OK);
        BuiltFrame built;
        ASSERT_NO_FATAL_FAILURE(BuildAndIndex(props, cache, false, 0, built));
        const auto controls = built.toc.FindByDid(0xE3, 0, 2, 2);
        ASSERT_EQ(controls.size(), 2u);
        for (const AncCacheRecord* r : controls) {
            ASSERT_EQ(r->m_Length, 18);
            EXPECT_EQ(r->Word(6), want[k]) << "AF";
            EXPECT_EQ(r->Word(7), g_MxAncWord10[0]) << "RATE";
            EXPECT_EQ(r->Word(8), g_MxAncWord10[0xF]) << "ACT";
            for (std::int32_t i = 9; i < 17; ++i)
                EXPECT_EQ(r->Word(i), 0x200) << "word " << i;
        }
    }
    EXPECT_EQ(MxAncWord9(0x100), 0x100);
    EXPECT_EQ(MxAncWord9(0x0FF), 0x2FF);
}

TEST(AncBuilderLines, PayloadIdentifierReplacesTheOldOnes)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    // An old identifier on line 20 of the frame read, then rebuilt with mode 2.
    BuiltFrame first;
    AncPacket old;
    old.Reserve(4);
    old.m_Did = 0x41;
    old.m_SdidOrDbn = 0x01;
    old.m_NumWords = 4;
    old.m_Line = 20;
    for (int i = 0; i < 4; ++i)
        old.m_Words[std::size_t(i)] = g_MxAncWord10[0x11];
    ASSERT_EQ(cache.AddUserPacket(old, 2, 2), ZQAPI_OK);
    BuildAndIndex(props, cache, false, 0, first);
    ASSERT_EQ(first.toc.FindByDid(0x41, 0x01, 2, 2).size(), 1u);

    AncCachePcie rx(&props);
    rx.SetFrame(0);
    rx.Toc().AddPacket(*first.toc.FindByDid(0x41, 0x01, 2, 2)[0]);
    BuiltFrame second;
    BuildAndIndex(props, rx, false, 2, second);
    const auto& ids = second.toc.FindByDid(0x41, 0x01, 2, 2);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0]->m_Line, 10);
    EXPECT_EQ(ids[1]->m_Line, 572);
    std::uint32_t id = 0;
    for (int k = 0; k < 4; ++k)
        id |= std::uint32_t(ids[0]->Word(6 + k) & 0xFF) << (8 * k);
    EXPECT_EQ(id & 0xFF, 0x85u);
    EXPECT_EQ((id >> 8) & 0xF, 5u);
}

TEST(AncBuilderLines, DeletedMarkedAndFill)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    std::vector<std::uint16_t> c = Packet(0x61, 0x01, 2);
    const std::vector<std::uint16_t> d = Packet(0x62, 0x01, 2);
    c.insert(c.end(), d.begin(), d.end());
    std::vector<std::uint16_t> frame = HdHancLine(30, c);
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    HdAncParser parser(props);
    ASSERT_EQ(parser.Parse(frame.data(), std::int32_t(frame.size()), 128, 2, cache.Toc(), 1, 0), ZQAPI_OK);
    ASSERT_EQ(cache.Toc().NumRecords(), 2);
    cache.MarkPackets(0x61, 0x01, 0x2, 1, 1, 1125, 1);
    cache.MarkPackets(0x62, 0x01, 0x2, 1, 1, 1125, 0);

    BuiltFrame out;
    BuildAndIndex(props, cache, true, 0, out);
    ASSERT_EQ(out.toc.NumRecords(), 1);
    EXPECT_EQ(out.toc.Record(0).m_Did, 0x80);  // 0x180: marked for deletion
    EXPECT_EQ(out.toc.Record(0).m_Line, 30);
    // Without fill the lines are short, yet both streams of a line keep one length.
    const std::int32_t short30 = 8 + 9 + 4;
    EXPECT_EQ(out.words.size(), std::size_t((1124 * 12 + short30) * 2));
    // Line 31's EAV follows at once in both streams.
    const std::size_t at = std::size_t((29 * 12 + short30) * 2);
    EXPECT_EQ(out.words[at], 0x3FF);
    EXPECT_EQ(out.words[at + 1], 0x3FF);
    EXPECT_EQ(out.words[at + 8], (31 << 2) | 0x200);
}

TEST(AncBuilderLines, BufferSizesAndLimits)
{
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    const auto builder = AncBuilder::Create(props, 2);
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    EXPECT_EQ(builder->Build(cache, false, 0, ZqVideoStandard{}, 0), ZQAPI_E_INVALID_BUF);
    ASSERT_EQ(builder->SetDataFormat(0x40), ZQAPI_OK);
    ASSERT_EQ(builder->BuildLines(cache, 1, 1), ZQAPI_OK);
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    // 288 symbols of 10 bits: 360 bytes, padded to 384; the buffer still holds 16-bit words.
    ASSERT_EQ(builder->GetBuffer(data, size, 64), ZQAPI_OK);
    EXPECT_EQ(size, 384);
    EXPECT_EQ(builder->SymbolsWritten(), 288);
    ASSERT_EQ(builder->SetDataFormat(0x80), ZQAPI_OK);
    ASSERT_EQ(builder->Build(cache, false, 0, ZqVideoStandard{}, 0), ZQAPI_OK);
    ASSERT_EQ(builder->GetBuffer(data, size, 1), ZQAPI_OK);
    EXPECT_EQ(size, 625 * 288 * 2);
    // SD blanking: pairs 0x200 0x040 between EAV and SAV.
    const auto* w = reinterpret_cast<const std::uint16_t*>(data);
    EXPECT_EQ(w[4], 0x200);
    EXPECT_EQ(w[5], 0x040);
    EXPECT_EQ(w[283], 0x040);
    EXPECT_EQ(w[284], 0x3FF);
    EXPECT_EQ(builder->BuildLines(cache, 626, 1), ZQAPI_E_INVALID_ARG);

    const MxFramePropsSdi none;
    const auto invalid = AncBuilder::Create(none, 2);
    EXPECT_EQ(invalid->SetDataFormat(0x80), ZQAPI_E_NO_VIDSTD);
}

}  // namespace

}  // namespace AncTestLocal
