// Frame synchronisation and decoding, and the carrier search's peak check, as tables; the test
// generator's code, scrambler, sync word, CRC-8 and BCH parity against this decoder and the
// modulation kit's codec.
#include "CidTestSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Zqapi/demod/CidCarrierSearch.h"
#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidFrameDecoder.h"
#include "Zqapi/demod/CidSampleBuffer.h"
#include "platform/modkit/BchCodec.h"

namespace CidFrameDecoderTest {

using namespace Zqapi;

std::string JsonField(const std::string& json, const std::string& key)
{
    const auto at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    auto start = at + key.size() + 4;
    if (json[start] == '"')
        return json.substr(start + 1, json.find('"', start + 1) - start - 1);
    return json.substr(start, json.find_first_of(",}", start) - start);
}

std::vector<std::string> JsonList(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    auto at = json.find("\"" + key + "\": [");
    if (at == std::string::npos)
        return out;
    const auto end = json.find(']', at);
    for (auto q = json.find('"', json.find('[', at)); q < end; q = json.find('"', q + 1)) {
        const auto close = json.find('"', q + 1);
        out.push_back(json.substr(q + 1, close - q - 1));
        q = close;
    }
    return out;
}

CidBitBuffer Bits(const std::string& text)
{
    CidBitBuffer b;
    for (char c : text)
        b.Append(c - '0');
    return b;
}

class CidGenerator : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string python = CidTestSupport::PythonWithNumpy();
        if (!python.empty())
            s_Json = CidTestSupport::RunGenerator(
                python, "dump 0123456789ABCDEF 3 ABCDEF 7 123456 FFFFFFFF00000000 31 000000 0 FFFFFF");
    }
    void SetUp() override
    {
        if (s_Json.empty())
            GTEST_SKIP() << "python3 with numpy is not installed";
    }
    static std::string s_Json;
};
std::string CidGenerator::s_Json;

TEST_F(CidGenerator, CodeScramblerAndSyncAreTheDecoders)
{
    const std::string code = JsonField(s_Json, "code_bits");
    ASSERT_EQ(code.size(), 64u);
    EXPECT_EQ(code.substr(0, 32), "01010000100100011110001101100100");
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(code[static_cast<std::size_t>(n)] - '0', CidCodeRegisterBit(n)) << n;
    EXPECT_EQ(JsonField(s_Json, "code_period"), "32767");
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(CidCodeRegisterBit(n), CidCodeRegisterBit(n + 32767));
    EXPECT_EQ(CidPlainCode()[0], 1.0f);
    EXPECT_EQ(CidPlainCode()[1], -1.0f);
    EXPECT_EQ(CidInterleavedCode()[2], -1.0f);
    EXPECT_EQ(CidInterleavedCode()[3], -1.0f);

    // The descrambler passes the 22 sync bits and then XORs the sequence.
    const std::string scrambler = JsonField(s_Json, "scrambler");
    EXPECT_EQ(scrambler.substr(0, 16), "0010100111011010");
    EXPECT_EQ(JsonField(s_Json, "scrambler_period"), "511");
    CidDescrambler d;
    d.Restart();
    for (int n = 0; n < 22; ++n)
        ASSERT_EQ(d.Process(1), 1);
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(d.Process(0), scrambler[static_cast<std::size_t>(n)] - '0') << n;
    EXPECT_EQ(JsonField(s_Json, "sync"), "0101000111000101000111");
}

TEST_F(CidGenerator, HalvesPassTheCrcAndTheKitsBchCodec)
{
    auto codec = Modkit::BchCodec::Create(7, 193, 6);
    ASSERT_TRUE(codec);
    ASSERT_EQ(codec->ParityBits(), 42);
    std::string kitGenerator;
    for (auto c : codec->Generator())
        kitGenerator += static_cast<char>('0' + c);
    EXPECT_EQ(JsonField(s_Json, "generator"), kitGenerator)
        << "the product of the minimal polynomials of alpha to alpha^12";

    const auto halves = JsonList(s_Json, "halves");
    ASSERT_EQ(halves.size(), 4u);
    for (const std::string& h : halves) {
        ASSERT_EQ(h.size(), 111u);
        CidBitBuffer half = Bits(h);
        EXPECT_EQ(CidCrc8(half.m_Bytes.data(), 69), 0) << h;
        CidBitBuffer encoded = half;
        for (int k = 69; k < 111; ++k)
            encoded.SetBit(k, 0);
        ASSERT_TRUE(codec->Encode(encoded.m_Bytes.data(), 111));
        EXPECT_EQ(encoded.m_Bytes, half.m_Bytes) << "the kit's parity is the generator's";
        // Any single flipped bit of the 69 shows in the remainder.
        for (int k = 0; k < 69; ++k) {
            CidBitBuffer flipped = half;
            flipped.SetBit(k, !half.Bit(k));
            EXPECT_NE(CidCrc8(flipped.m_Bytes.data(), 69), 0) << k;
        }
    }
    EXPECT_EQ(Bits(halves[0]).Read(0, 32), 0x01234567u);
    EXPECT_EQ(Bits(halves[1]).Read(37, 24), 0x123456u);
}

// Feeds bits to a decoder in the demodulator states and collects its frames.
struct Feeder {
    ZqCidEventQueue m_Queue;
    CidFrameDecoder m_Decoder{4, &m_Queue};
    int m_State = CidFrameDecoder::kSearchingSync;
    void Push(const std::string& bits)
    {
        for (char c : bits)
            m_State = m_Decoder.PushBit(c - '0', m_State);
    }
    std::vector<std::shared_ptr<ZqCidDemodNewFrame>> Frames()
    {
        std::vector<std::shared_ptr<ZqCidDemodNewFrame>> out;
        while (!m_Queue.IsEmpty()) {
            out.push_back(std::static_pointer_cast<ZqCidDemodNewFrame>(m_Queue.Front()));
            m_Queue.Pop();
        }
        return out;
    }
};

std::string Invert(std::string s)
{
    for (char& c : s)
        c = c == '0' ? '1' : '0';
    return s;
}

TEST_F(CidGenerator, FramesDecodeFromTheirSyncWordWhereverTheyStart)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    const std::string frame = JsonField(s_Json, "frame0");
    ASSERT_EQ(frame.size(), 244u);
    const std::string hold(21, '0');  // the bits the sync window holds back
    Feeder f;
    f.Push("1101" + frame + frame + hold);
    auto frames = f.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->m_Fields.Identifier(), 0x0123456789ABCDEFull);
    EXPECT_EQ(frames[0]->m_Fields.m_Half1Type, 3);
    EXPECT_EQ(frames[0]->m_Fields.m_Half1Content, 0xABCDEFu);
    EXPECT_EQ(frames[0]->m_Fields.m_Half2Type, 7);
    EXPECT_EQ(frames[0]->m_Fields.m_Half2Content, 0x123456u);
    EXPECT_EQ(frames[0]->m_Frame.m_Valid, 1);
    EXPECT_EQ(frames[1]->m_FrameCount, 2);
    EXPECT_EQ(f.m_State, CidFrameDecoder::kDecoded);

    // The inverted word is a sync too, recorded as such: the history restarts with it.
    Feeder g;
    std::string inverted = Invert(frame.substr(0, 22)) + frame.substr(22);
    g.Push(frame + inverted + hold);
    frames = g.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]->m_FrameCount, 1) << "a change of sync value empties the history";
    EXPECT_EQ(g.m_Decoder.History().back().m_Sync, kCidSyncWordInverted);

    // 21 of 22 sync bits is no sync.
    Feeder h;
    std::string broken = frame;
    broken[5] = broken[5] == '0' ? '1' : '0';
    h.Push(broken + hold);
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.m_State, CidFrameDecoder::kSearchingSync);

    // A failed re-check 244 bits on returns to the search.
    Feeder k;
    k.Push(frame + std::string(244, '0') + hold);
    EXPECT_EQ(k.m_State, CidFrameDecoder::kSearchingSync);
    EXPECT_EQ(k.m_Decoder.CorrelatorState(), 1);
}

// Bit errors in one half or both, within and beyond what the BCH code corrects (6 per half): a
// frame is valid only when both halves are, and its checked fields are read from the corrected
// halves, while the event's raw fields stay as received. (Errors in the frame as sent flip the
// same bits after descrambling.)
TEST_F(CidGenerator, FramesAreValidOnlyWhenBothHalvesCorrectAndCarryTheCorrectedFields)
{
    const std::string frame = JsonField(s_Json, "frame0");
    ASSERT_EQ(frame.size(), 244u);
    struct Case {
        const char* name;
        std::vector<int> errors1, errors2;  // bits of half 1 and half 2 (0-110)
        int valid;
        std::uint32_t bch;
    };
    const Case cases[] = {
        {"five in half 1's identifier", {0, 5, 9, 20, 31}, {}, 1, 5},
        {"six across half 1", {1, 33, 40, 61, 70, 110}, {}, 1, 6},
        {"nine in half 1's identifier", {0, 2, 4, 6, 8, 10, 12, 14, 16}, {}, 0, kCidBchUncorrectable},
        {"two in half 2", {}, {3, 50}, 1, 2},
        {"nine in half 2", {}, {1, 3, 5, 7, 9, 11, 13, 15, 17}, 0, kCidBchUncorrectable},
        {"three in each half", {2, 36, 60}, {0, 31, 68}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = frame;
        for (int k : c.errors1)
            damaged[static_cast<std::size_t>(22 + k)] ^= 1;
        for (int k : c.errors2)
            damaged[static_cast<std::size_t>(133 + k)] ^= 1;
        Feeder f;
        f.Push(damaged + frame + std::string(21, '0'));
        const auto frames = f.Frames();
        ASSERT_EQ(frames.size(), 2u);
        const ZqCidDemodNewFrame& e = *frames[0];
        EXPECT_EQ(e.m_Frame.m_Valid, c.valid);
        EXPECT_EQ(e.m_Frame.m_Bch, c.bch);
        EXPECT_EQ(e.m_Frame.m_Crc1 != 0, !c.errors1.empty() && c.errors1.front() < 69);
        EXPECT_EQ(e.m_Frame.m_Crc2 != 0, !c.errors2.empty() && c.errors2.front() < 69);
        if (c.valid) {
            EXPECT_EQ(e.m_Frame.m_Fields.Identifier(), 0x0123456789ABCDEFull);
            EXPECT_EQ(e.m_Frame.m_Fields.m_Half1Type, 3);
            EXPECT_EQ(e.m_Frame.m_Fields.m_Half1Content, 0xABCDEFu);
            EXPECT_EQ(e.m_Frame.m_Fields.m_Half2Type, 7);
            EXPECT_EQ(e.m_Frame.m_Fields.m_Half2Content, 0x123456u);
            EXPECT_EQ(e.m_Combined.m_Fields.Identifier(), 0x0123456789ABCDEFull);
        } else {
            EXPECT_EQ(e.m_Combined.m_Valid, 0) << "a first frame has nothing to vote with";
        }
        // The raw fields are the bits as received.
        const bool idDamaged = std::any_of(c.errors1.begin(), c.errors1.end(), [](int k) { return k < 32; }) ||
                               std::any_of(c.errors2.begin(), c.errors2.end(), [](int k) { return k < 32; });
        EXPECT_EQ(e.m_Fields.Identifier() != 0x0123456789ABCDEFull, idDamaged);
        // The clean frame after it is valid whatever came before.
        EXPECT_EQ(frames[1]->m_Frame.m_Valid, 1);
        EXPECT_EQ(frames[1]->m_Frame.m_Fields.Identifier(), 0x0123456789ABCDEFull);
    }
}

TEST(CidFrameDecoder, DescramblerSequenceRepeatsAfter511Bits)
{
    CidDescrambler d;
    d.Restart();
    for (int n = 0; n < 22; ++n)
        d.Process(0);
    std::vector<int> seq;
    for (int n = 0; n < 222; ++n)
        seq.push_back(d.Process(0));
    EXPECT_EQ(d.Process(1), 0) << "after 244 bits the output is 0 until the next sync";
    const std::vector<int> first = {0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 0};
    EXPECT_EQ(std::vector<int>(seq.begin(), seq.begin() + 16), first);
}

TEST(CidFrameDecoder, MajorityVotes)
{
    ZqCidEventQueue queue;
    CidFrameDecoder d(1, &queue);
    struct Case {
        std::vector<int> bits;
        int vote;
    };
    const Case cases[] = {{{1, 0, 1}, 1}, {{1, 1, 0, 0}, 1}, {{0, 0, 1}, 0}, {{0, 1, 0, 0}, 0}};
    for (const Case& c : cases) {
        d.History().clear();
        for (int b : c.bits) {
            CidFrameRecord r;
            for (int k = 0; k < kCidHalfBits; ++k) {
                r.m_Half1.Append(k == 17 ? b : 0);
                r.m_Half2.Append(k == 110 ? b : 1);
            }
            d.History().push_back(r);
        }
        const CidFrameRecord m = d.Majority();
        EXPECT_EQ(m.m_Half1.Bit(17), c.vote);
        EXPECT_EQ(m.m_Half2.Bit(110), c.vote);
        EXPECT_EQ(m.m_Half2.Bit(3), 1);
    }
}

TEST(CidFrameDecoder, FramesWhileTheHistoryIsShortSetTheDecodedFlag)
{
    ZqCidEventQueue queue;
    CidFrameDecoder d(1, &queue);
    // Two frames of zeros after the sync word: halves that fail the CRC, yet decoded is set.
    for (int frame = 0; frame < 2; ++frame) {
        for (int bit = 0; bit < kCidFrameBits; ++bit)
            d.DecodeBit(0, bit == 0, kCidSyncWord, CidFrameDecoder::kFramed);
    }
    EXPECT_TRUE(d.Decoded());
    ASSERT_EQ(queue.Size(), 2);
    auto e = std::static_pointer_cast<ZqCidDemodNewFrame>(queue.Front());
    EXPECT_EQ(e->m_Frame.m_Valid, 0);
    EXPECT_NE(e->m_Frame.m_Crc2, 0);
    // With fewer than three frames there is no vote: the combined record is the frame's own
    // check, not a valid record carrying the damaged fields.
    EXPECT_EQ(e->m_Combined.m_Valid, 0);
    EXPECT_EQ(e->m_Combined.m_Crc2, e->m_Frame.m_Crc2);
    EXPECT_EQ(e->m_Combined.m_Bch, e->m_Frame.m_Bch);
}

// Search: the peak check's hits and ages, with no demodulator running.
class NoneRunning : public ICidRunningSignals {
public:
    bool FindRunning(double, int, std::int64_t, int&) override { return false; }
};

struct SearchFixture {
    ZqCidEventQueue m_Queue;
    CidSampleBuffer m_Buffer;
    NoneRunning m_None;
    CidCarrierSearch m_Search;
    SearchFixture() { m_Search.Init(&m_Queue, &m_Buffer, &m_None); }
    // The ids of the signals reported since the last call.
    std::vector<std::pair<int, double>> Reported()
    {
        std::vector<std::pair<int, double>> out;
        while (!m_Queue.IsEmpty()) {
            auto e = m_Queue.Front();
            m_Queue.Pop();
            if (e->m_Kind == kCidEventNewSignal) {
                auto& s = static_cast<ZqCidAcqNewSignal&>(*e);
                out.emplace_back(s.m_SignalId, s.m_FrequencyHz);
            }
        }
        return out;
    }
};

TEST(CidCarrierSearch, PeakCheckNeedsThreeCountedPeaksWithinTheAge)
{
    SearchFixture f;
    f.m_Search.ClearTables();
    // 25.0 exactly is not counted.
    for (int i = 0; i < 5; ++i)
        f.m_Search.CheckPeak(25.0f, 100, 7, 0, 8 * 4096 * (i + 1));
    EXPECT_TRUE(f.Reported().empty());
    // Three counted peaks in the same cell: a signal, id 1, at the bin's frequency.
    for (int i = 0; i < 3; ++i)
        f.m_Search.CheckPeak(30.0f, 100, 9, 2, 100000 + 32768 * i);
    auto r = f.Reported();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 1);
    EXPECT_EQ(r[0].second, 5468.75);
    CidFoundSignal s;
    ASSERT_TRUE(f.m_Search.GetSignal(1, s));
    EXPECT_EQ(s.m_ChipPhase, 9);
    EXPECT_EQ(s.m_SamplePosition, 100000 + 65536 - 32769 + 2);
    // The same cell again at the same frequency: no new report.
    f.m_Search.CheckPeak(30.0f, 100, 9, 2, 200000);
    EXPECT_TRUE(f.Reported().empty());
    // One bin (54.6875 Hz) away at the same chip phase: the same signal, reported again.
    for (int i = 0; i < 3; ++i)
        f.m_Search.CheckPeak(30.0f, 101, 9, 2, 300000 + i);
    r = f.Reported();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 1);
    EXPECT_EQ(r[0].second, 5523.4375);
    // Two bins away: another signal.
    for (int i = 0; i < 3; ++i)
        f.m_Search.CheckPeak(30.0f, 102, 9, 2, 400000 + i);
    r = f.Reported();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 2);
}

TEST(CidCarrierSearch, AgesExpireCellsVisitedTooLongWithoutEnoughPeaks)
{
    SearchFixture f;
    f.m_Search.ClearTables();
    f.m_Search.CheckPeak(30.0f, 200, 11, 0, 8);
    f.m_Search.CheckPeak(30.0f, 200, 11, 0, 16);
    // 23 weak visits bring the age to 25: the cell is cleared, so the next peak is the first.
    for (int i = 0; i < 23; ++i)
        f.m_Search.CheckPeak(1.0f, 200, 11, 0, 24);
    f.m_Search.CheckPeak(30.0f, 200, 11, 0, 32);
    f.m_Search.CheckPeak(30.0f, 200, 11, 0, 40);
    EXPECT_TRUE(f.Reported().empty());
    f.m_Search.CheckPeak(30.0f, 200, 11, 0, 48);
    EXPECT_EQ(f.Reported().size(), 1u);
    // The third peak's own visit raises the age too: after 21 weak visits it reaches 24 and
    // counts, after 22 it passes 24 and the cell starts again.
    for (int weak : {21, 22}) {
        const int bin = 300 + weak;
        f.m_Search.CheckPeak(30.0f, bin, 12, 0, 8);
        f.m_Search.CheckPeak(30.0f, bin, 12, 0, 16);
        for (int i = 0; i < weak; ++i)
            f.m_Search.CheckPeak(1.0f, bin, 12, 0, 24);
        f.m_Search.CheckPeak(30.0f, bin, 12, 0, 32);
        EXPECT_EQ(f.Reported().size(), weak == 21 ? 1u : 0u) << weak;
    }
}

TEST(CidCarrierSearch, APeakCountsOnlyWellAboveItsSpectrumsMeanPower)
{
    // 30 × 30 = 900 against 16 × the mean bin power: 56 lets it count, 56.25 (the same) and 57
    // do not, whatever the fixed magnitude says.
    struct Case {
        float floor;
        bool counts;
    };
    for (const Case c : {Case{56.0f, true}, Case{56.25f, false}, Case{57.0f, false}, Case{0.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "floor " << c.floor);
        SearchFixture f;
        f.m_Search.ClearTables();
        for (int i = 0; i < 3; ++i)
            f.m_Search.CheckPeak(30.0f, 500, 20, 0, 8 * (i + 1), c.floor);
        EXPECT_EQ(f.Reported().size(), c.counts ? 1u : 0u);
    }
}

TEST(CidCarrierSearch, ProgressAndStopWithoutThread)
{
    EXPECT_EQ(CidCarrierSearch::Progress(0), 1);
    EXPECT_EQ(CidCarrierSearch::Progress(16384), 2);
    EXPECT_EQ(CidCarrierSearch::Progress(1622015), 99);
    EXPECT_EQ(CidCarrierSearch::Progress(1622016), 100);
    EXPECT_EQ(CidCarrierSearch::Progress(1638400), 100);
    SearchFixture f;
    EXPECT_EQ(f.m_Search.Stop(), ZQAPI_E_INVALID_ARG);
    CidCarrierSearch bare;
    EXPECT_EQ(bare.Start(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(bare.Init(nullptr, nullptr, nullptr), ZQAPI_E_INIT_ERROR);
    EXPECT_EQ(f.m_Search.Init(&f.m_Queue, &f.m_Buffer, &f.m_None), ZQAPI_E_INIT_ERROR) << "only once";
}

// The search takes every sample it needs from the buffer at once and then lets the buffer go on
// without it: while it works through them (seconds, far longer on a slow machine) the samples
// that follow are not held for it, so a slow search cannot fill the buffer and starve the reader.
TEST(CidCarrierSearch, HoldsNoSampleOnceItHasAllItNeeds)
{
    constexpr int kBlock = CidSampleBuffer::kBlockFloats;
    ZqCidEventQueue queue;
    CidSampleBuffer buffer(2);
    NoneRunning none;
    CidCarrierSearch search;
    ASSERT_EQ(search.Init(&queue, &buffer, &none), ZQAPI_OK);
    // What it takes: every batch, eight complex samples each.
    const std::int64_t needed = 2LL * 8 * CidCarrierSearch::kBatch * CidCarrierSearch::kBatches;
    ASSERT_LT(needed, 60LL * kBlock);
    ASSERT_EQ(search.Start(), ZQAPI_OK);
    std::vector<float> noise(static_cast<std::size_t>(kBlock));
    std::uint32_t seed = 12345;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / (1 << 23) * 0.02f;
    }
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(buffer.WriteFloat(noise.data(), kBlock), ZQAPI_OK);
    // A guard against a hang only; the search's detection takes far longer than this wait needs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (buffer.FirstPosition() < 100LL * kBlock && search.State() == 1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(search.State(), 1) << "still searching";
    EXPECT_EQ(buffer.FirstPosition(), 117LL * kBlock) << "two blocks held before the full write block 119";
    search.Stop();
    EXPECT_FALSE(buffer.KeepMode());
}

}  // namespace CidFrameDecoderTest
