// The software demodulator fed by a Bb2 IQ chain: a re-tune while receiving restarts the chain and
// flushes the ring (no sample of the old frequency reaches the demodulator afterwards), an overflow
// restarts it with the flags that say how full the chain's FIFO was, the spectral inversion is the
// chain's when it has an inverter, else the pump's, and is reported as it is applied; an ATSC 3.0
// demodulator's transmitter-identification sweep starts when the demodulator is built.
//
// The chain is the test's: its FIFO holds two 1 MiB blocks made at the frequency it was tuned to
// when they were made (the first component of every sample carries the frequency's tag) and keeps
// them until streaming stops, as a device's FIFO does. The kit demodulator is the test's too: it
// notes the first component of every block it is given.

#include "SwDemodTestSupport.h"

#include "Zqapi/swdemod/SoftDemodulation.h"
#include "platform/modkit/KitDemod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>

namespace SwDemodChainTest {

using namespace Zqapi;
using namespace SwDemodTestSupport;

constexpr std::int32_t kBlock = SoftDemodulation::kBlockSize;

// ---------------------------------------------------------------- the chain

class FakeChain final : public ISwDemodIqChain {
public:
    std::atomic<std::int16_t> tag{100};  // the frequency tuned to
    std::atomic<bool> hasInverter{false};
    std::atomic<ZQAPI_RESULT> inverterResult{ZQAPI_OK};
    std::atomic<int> inversion{-1};      // the last value set in the chain
    std::atomic<bool> overflow{false};   // the next flags read reports an overflow
    std::atomic<int> fifoBlocks{2};      // blocks the FIFO holds at most (and reports)
    std::atomic<int> restarts{0};

    std::atomic<ZQAPI_RESULT> rateResult{ZQAPI_OK};   // what the chain says to a sample rate
    std::atomic<ZQAPI_RESULT> startResult{ZQAPI_OK};  // what it says to streaming on
    std::atomic<int> starts{0};                       // requests to stream
    std::atomic<ZQAPI_RESULT> stopResult{ZQAPI_OK};   // what it says to streaming off
    std::atomic<bool> streaming{false};

    ZQAPI_RESULT SetStreaming(std::int32_t state) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (state != 0) {
            ++starts;
            if (ZqFailed(startResult.load()))
                return startResult.load();
        }
        if (state == 0) {
            if (ZqFailed(stopResult.load()))
                return stopResult.load();
            if (m_streaming)
                ++restarts;
            m_fifo.clear();
        }
        m_streaming = state != 0;
        streaming = m_streaming;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetIqSampleRate(std::int32_t) override { return rateResult.load(); }
    ZQAPI_RESULT SetFrontEndRate(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetLoad(std::int32_t& load) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        while (m_streaming && static_cast<int>(m_fifo.size()) < fifoBlocks.load())
            m_fifo.push_back(tag.load());
        load = static_cast<std::int32_t>(m_fifo.size()) * kBlock;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (n != kBlock || m_fifo.empty())
            return ZQAPI_E_INVALID_BUF;
        const std::int16_t t = m_fifo.front();
        m_fifo.pop_front();
        for (std::int32_t i = 0; i < n; i += 4) {
            std::memcpy(dst + i, &t, 2);
            const std::int16_t q = 7;
            std::memcpy(dst + i + 2, &q, 2);
        }
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        status = latched = overflow.exchange(false) ? 2 : 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ClearFlags(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) override
    {
        bytes = 4 * kBlock;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetSpectralInversion(std::int32_t invert) override
    {
        if (!hasInverter.load())
            return ZQAPI_E_NOT_SUPPORTED;
        if (ZqSuccess(inverterResult.load()))
            inversion = invert;
        return inverterResult.load();
    }

private:
    std::mutex m_lock;
    bool m_streaming = false;
    std::deque<std::int16_t> m_fifo;
};

// ---------------------------------------------------------------- the kit demodulator

struct Seen {
    std::int16_t first = 0;
    std::int16_t second = 0;
    bool afterTune = false;
};

class NotingKit;

struct Log {
    std::mutex lock;
    std::vector<Seen> blocks;
    std::atomic<bool> tuned{false};
    // Run inside each block with its number since the demodulator was built (set before it is).
    void (*inBlock)(NotingKit& kit, int index) = nullptr;
    std::size_t Count()
    {
        std::lock_guard<std::mutex> l(lock);
        return blocks.size();
    }
    std::vector<Seen> Copy()
    {
        std::lock_guard<std::mutex> l(lock);
        return blocks;
    }
};
Log* g_Log = nullptr;

class NotingKit final : public Modkit::KitDemodulator {
public:
    explicit NotingKit(const Modkit::KitConfig& c) : KitDemodulator(c) {}
    void ProcessBlock(const std::uint8_t* data, std::size_t length) override
    {
        Seen s;
        std::memcpy(&s.first, data, 2);
        std::memcpy(&s.second, data + 2, 2);
        // Every sample of a block is of one tuning: a mixed block would be a fault too.
        for (std::size_t i = 0; i < length; i += 4) {
            std::int16_t v;
            std::memcpy(&v, data + i, 2);
            if (v != s.first) {
                s.first = 0;
                break;
            }
        }
        s.afterTune = g_Log->tuned.load();
        {
            std::lock_guard<std::mutex> l(g_Log->lock);
            g_Log->blocks.push_back(s);
        }
        if (g_Log->inBlock)
            g_Log->inBlock(*this, m_Index);
        ++m_Index;
    }
    void ReadStatus(Modkit::KitStatus& st) override { st = Modkit::KitStatus{}; }
    // A stream event of the block being processed, through the demodulator's call-back.
    void Event(std::int32_t code) { m_Config.callbacks.event(m_Config.callbacks.context, 0, &code); }

private:
    int m_Index = 0;
};

std::unique_ptr<Modkit::KitDemodulator> MakeNoting(const Modkit::KitConfig& c)
{
    return std::make_unique<NotingKit>(c);
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Log = &log;
        Modkit::KitSetTestFactory(Modkit::kKitDvbS2, &MakeNoting);
        sd.SetIqSource(static_cast<ISwDemodIqChain*>(&chain));
    }
    void TearDown() override
    {
        sd.Stop();
        Modkit::KitSetTestFactory(Modkit::kKitDvbS2, nullptr);
        g_Log = nullptr;
    }
    // Starts receiving DVB-S2 from the chain.
    void Receive()
    {
        ZqDemodPars p;
        p.SetModType(ZQ_MOD_S2_QPSK);
        ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl(p, false, 0, 1e6, 1000000));
        ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(1));
    }
    bool Blocks(std::size_t n)
    {
        const std::size_t target = log.Count() + n;
        return WaitFor([&] { return log.Count() >= target; });
    }
    std::int32_t SpecInvReported()
    {
        ZqDemodPars p;
        EXPECT_EQ(ZQAPI_OK, sd.GetDemodControl(&p));
        const ZqDemodParsDvbS2* s2 = p.GetS2Pars();
        return s2 ? s2->m_SpecInv : -1;
    }

    Log log;
    FakeChain chain;
    SoftDemodulation sd{-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(Chain, ARetuneWhileReceivingLetsNoSampleOfTheOldFrequencyThrough)
{
    Receive();
    ASSERT_TRUE(Blocks(8));
    const int restartsBefore = chain.restarts.load();
    chain.tag = 200;  // the tuner moves; the chain's FIFO still holds what it received before
    ASSERT_EQ(ZQAPI_OK, sd.SetTunerFrequency(612000000));
    log.tuned = true;
    ASSERT_TRUE(Blocks(8));
    int oldAfter = 0, newAfter = 0;
    for (const Seen& s : log.Copy()) {
        EXPECT_NE(s.first, 0) << "a block mixing two tunings";
        if (s.afterTune)
            (s.first == 100 ? oldAfter : newAfter) += 1;
    }
    EXPECT_EQ(oldAfter, 0) << "blocks of the old frequency after the re-tune";
    EXPECT_GE(newAfter, 8);
    EXPECT_GT(chain.restarts.load(), restartsBefore) << "the chain was restarted";
    std::int32_t current = -1, latched = -1;
    ASSERT_EQ(ZQAPI_OK, sd.GetFlags(current, latched));
    EXPECT_EQ(latched & 0x502, 0) << "a requested restart is no overflow";
}

TEST_F(Chain, AnOverflowRestartsTheChainWithHowFullItsFifoWas)
{
    // The FIFO (4 MiB) holds two blocks when the overflow is seen: half full, 0x402; one block:
    // 0x102.
    struct Case {
        int fifoBlocks;
        std::int32_t flags;
    };
    for (const Case c : {Case{2, 0x402}, Case{1, 0x102}}) {
        SCOPED_TRACE(c.flags);
        chain.fifoBlocks = c.fifoBlocks;
        Receive();
        ASSERT_TRUE(Blocks(2));
        sd.ClearFlags(-1);
        const int restarts = chain.restarts.load();
        chain.overflow = true;
        ASSERT_TRUE(WaitFor([&] { return chain.restarts.load() > restarts; }));
        ASSERT_TRUE(Blocks(2)) << "receiving again";
        std::int32_t current = 0, latched = 0;
        ASSERT_EQ(ZQAPI_OK, sd.GetFlags(current, latched));
        EXPECT_EQ(latched, c.flags);
        ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(0));
        sd.Stop();
    }
}

TEST_F(Chain, SpectralInversionIsTheChainsOrThePumpsAndReportedAsApplied)
{
    struct Case {
        const char* name;
        bool inverter;
        ZQAPI_RESULT chainResult;
        ZQAPI_RESULT result;
        std::int16_t first;       // what the demodulator gets of a sample 100
        int chainValue;           // the value the chain was set to (-1 none)
        std::int32_t reported;    // the inversion the parameters show
    };
    const Case cases[] = {
        {"the chain's inverter", true, ZQAPI_OK, ZQAPI_OK, 100, 1, 0x10},
        {"no inverter: the pump's", false, ZQAPI_OK, ZQAPI_OK, -100, -1, 0x10},
        {"an inverter that fails", true, ZQAPI_E_DEVICE, ZQAPI_E_DEVICE, 100, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chain.hasInverter = c.inverter;
        chain.inverterResult = c.chainResult;
        chain.inversion = -1;
        chain.tag = 100;
        Receive();
        ASSERT_TRUE(Blocks(2));
        EXPECT_EQ(c.result, sd.SetSpectralInversion(1));
        log.tuned = true;  // from here on: the blocks after the change
        ASSERT_TRUE(Blocks(4));
        const std::vector<Seen> seen = log.Copy();
        int wrong = 0;
        for (const Seen& s : seen)
            if (s.afterTune && (s.first != c.first || s.second != 7))
                ++wrong;
        EXPECT_EQ(wrong, 0) << "blocks not as the inversion makes them";
        EXPECT_EQ(chain.inversion.load(), c.chainValue);
        EXPECT_EQ(SpecInvReported(), c.reported);
        // Back to no inversion for the next case.
        chain.inverterResult = ZQAPI_OK;
        EXPECT_EQ(ZQAPI_OK, sd.SetSpectralInversion(0));
        EXPECT_EQ(SpecInvReported(), 0);
        ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(0));
        sd.Stop();
        log.tuned = false;
        std::lock_guard<std::mutex> l(log.lock);
        log.blocks.clear();
    }
}

// ---------------------------------------------------------------- ATSC 3.0 TX-ID sweep

// Transmitters at addresses 9 (-30.5 dB), 14 (-45 dB, below the threshold) and 30 (-20 dB). A
// request is answered from inside the next block with the window's transmitters.
struct TxIdScript {
    std::mutex lock;
    std::atomic<bool> locked{true};
    std::atomic<int> requests{0};
    std::int32_t first = -1, last = -1;
    void* context = nullptr;
    Modkit::KitDemodulator::TxIdResultFn callback = nullptr;
};
TxIdScript* g_TxId = nullptr;

class TxIdKit final : public Modkit::KitDemodulator {
public:
    explicit TxIdKit(const Modkit::KitConfig& c) : KitDemodulator(c) {}
    void ProcessBlock(const std::uint8_t*, std::size_t) override
    {
        std::int32_t first = 0, last = -1;
        void* context = nullptr;
        TxIdResultFn callback = nullptr;
        {
            std::lock_guard<std::mutex> l(g_TxId->lock);
            std::swap(callback, g_TxId->callback);
            first = g_TxId->first, last = g_TxId->last, context = g_TxId->context;
        }
        if (!callback)
            return;
        std::vector<std::uint16_t> addresses;
        std::vector<float> levels;
        for (auto [a, level] : {std::pair{9, -30.5f}, std::pair{14, -45.0f}, std::pair{30, -20.0f}})
            if (a >= first && a <= last) {
                addresses.push_back(static_cast<std::uint16_t>(a));
                levels.push_back(level);
            }
        callback(context, addresses.data(), levels.data(), static_cast<std::int32_t>(addresses.size()));
    }
    void ReadStatus(Modkit::KitStatus& st) override
    {
        st = Modkit::KitStatus{};
        st.locked = g_TxId->locked.load() ? 1 : 0;
    }
    void RequestTxIdScan(float, std::int32_t first, std::int32_t last, std::int32_t, void* context,
                         TxIdResultFn callback) override
    {
        std::lock_guard<std::mutex> l(g_TxId->lock);
        g_TxId->first = first, g_TxId->last = last, g_TxId->context = context, g_TxId->callback = callback;
        ++g_TxId->requests;
    }
};

std::unique_ptr<Modkit::KitDemodulator> MakeTxId(const Modkit::KitConfig& c)
{
    return std::make_unique<TxIdKit>(c);
}

TEST_F(Chain, TheAtsc3TransmitterSweepStartsWithTheDemodulatorAndForgetsALostSignal)
{
    TxIdScript script;
    g_TxId = &script;
    Modkit::KitSetTestFactory(Modkit::kKitAtsc3, &MakeTxId);
    struct Restore {
        SoftDemodulation& sd;
        ~Restore()
        {
            sd.Stop();
            Modkit::KitSetTestFactory(Modkit::kKitAtsc3, nullptr);
            g_TxId = nullptr;
        }
    } restore{sd};
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_ATSC3);
    ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl(p, false, 0, 1e6, 1000000));
    EXPECT_EQ(script.requests.load(), 1) << "the first window is asked when the demodulator is built";
    ZqAtsc3TxIdInfo info;
    ASSERT_EQ(ZQAPI_OK, sd.GetAtsc3TxIdInfo(info));
    EXPECT_EQ(info.m_ScanValue, 0);
    EXPECT_TRUE(info.m_Entries.empty());
    ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(1));
    // Eight windows of four reach address 31.
    ASSERT_TRUE(WaitFor([&] {
        sd.GetAtsc3TxIdInfo(info);
        return info.m_ScanValue >= 32;
    }));
    const std::vector<ZqAtsc3TxIdEntry> expected = {{30, -20.0}, {9, -30.5}};
    EXPECT_EQ(info.m_Entries, expected) << "strongest first, the one below -38 dB left out";
    // A lost signal forgets the levels and starts the sweep again.
    script.locked = false;
    ASSERT_TRUE(WaitFor([&] {
        sd.GetAtsc3TxIdInfo(info);
        return info.m_ScanValue == 0 && info.m_Entries.empty();
    }));
}

// A chain that refuses the sample rate makes the parameters fail with its refusal, and no pump
// runs; one that takes the rates but refuses to stream is asked once, and its refusal is kept.
TEST_F(Chain, ARateOrStartTheChainRefusesIsReportedAndNotRetried)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_S2_QPSK);
    chain.rateResult = ZQAPI_E_INVALID_SAMPRATE;
    EXPECT_EQ(ZQAPI_E_INVALID_SAMPRATE, sd.SetDemodControl(p, false, 0, 1e6, 1000000));
    EXPECT_FALSE(sd.IsRunning());
    EXPECT_EQ(0, chain.starts.load()) << "a chain that refused its rate was started";

    chain.rateResult = ZQAPI_OK;
    chain.startResult = ZQAPI_E_DEVICE;
    ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl(p, false, 0, 1e6, 1000000));
    ASSERT_TRUE(WaitFor([&] { return sd.GetIqSourceResult() != ZQAPI_OK; })) << "the refusal is not reported";
    EXPECT_EQ(ZQAPI_E_DEVICE, sd.GetIqSourceResult());
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(1, chain.starts.load()) << "the pump asked the chain again";
    EXPECT_EQ(0u, log.Count());

    // Applied again with a chain that now streams: the refusal is forgotten and blocks flow.
    chain.startResult = ZQAPI_OK;
    ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl(p, false, 0, 1e6, 1000000));
    ASSERT_TRUE(Blocks(2));
    EXPECT_EQ(ZQAPI_OK, sd.GetIqSourceResult());
}

TEST_F(Chain, ReleaseStopsTheChainAndReportsAChainThatWillNotStop)
{
    Receive();
    ASSERT_TRUE(Blocks(2));
    EXPECT_EQ(ZQAPI_E_NOT_IDLE, sd.Release());
    ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(0));
    ASSERT_EQ(ZQAPI_OK, sd.Release());
    EXPECT_FALSE(sd.IsRunning());
    EXPECT_FALSE(chain.streaming.load()) << "the chain streams on after the release";
    EXPECT_FALSE(sd.IsActive());

    Receive();
    ASSERT_TRUE(Blocks(2));
    ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(0));
    chain.stopResult = ZQAPI_E_DEVICE;
    EXPECT_EQ(ZQAPI_E_DEVICE, sd.Reset(1));
    chain.stopResult = ZQAPI_OK;
}

// A stream call-back that re-tunes while a block is being fed: the ring is emptied under the
// block, and no block of the old tuning (nor one fed already) follows. The block chosen starts at
// ring offset 0, where the read position after the reset is the one the block began at.
namespace {
SoftDemodulation* g_Retuned = nullptr;
FakeChain* g_RetunedChain = nullptr;
std::atomic<bool> g_RetuneArmed{false};
std::atomic<int> g_RetunedAt{-1};

void RetuneInBlock(NotingKit& kit, int index)
{
    // The ring holds 16 blocks: block 16 begins at its start again.
    if (index % 16 == 0 && index > 0 && g_RetuneArmed.exchange(false)) {
        g_RetunedAt = index;
        kit.Event(0);
    }
}

void RetuneOnEvent(void*, const ZqStreamSelPars&, std::int32_t*)
{
    g_RetunedChain->tag = 200;  // the tuner moves; the chain's FIFO still holds the old blocks
    g_Retuned->SetTunerFrequency(612000000);
    g_Log->tuned = true;
}
}  // namespace

TEST_F(Chain, ARetuneFromACallBackDuringABlockAtTheRingsStartFeedsNothingOld)
{
    SoftDemodulation retuned(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &RetuneOnEvent, nullptr);
    retuned.SetIqSource(static_cast<ISwDemodIqChain*>(&chain));
    g_Retuned = &retuned;
    g_RetunedChain = &chain;
    g_RetuneArmed = false;
    g_RetunedAt = -1;
    log.inBlock = &RetuneInBlock;
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_S2_QPSK);
    ASSERT_EQ(ZQAPI_OK, retuned.SetDemodControl(p, false, 0, 1e6, 1000000));
    ZqStreamSelPars sel;
    sel.m_Id = 5;
    sel.m_StreamType = 12;
    ASSERT_EQ(ZQAPI_OK, retuned.OpenStream(sel));
    ASSERT_EQ(ZQAPI_OK, retuned.SetRxControl(1));
    g_RetuneArmed = true;
    ASSERT_TRUE(WaitFor([&] { return log.tuned.load(); })) << "no block re-tuned";
    ASSERT_TRUE(Blocks(12));
    ASSERT_EQ(ZQAPI_OK, retuned.SetRxControl(0));
    retuned.Stop();
    int oldAfter = 0, newAfter = 0;
    for (const Seen& b : log.Copy()) {
        EXPECT_NE(b.first, 0) << "a block mixing two tunings";
        if (b.afterTune)
            (b.first == 100 ? oldAfter : newAfter) += 1;
    }
    EXPECT_GE(g_RetunedAt.load(), 16);
    EXPECT_EQ(oldAfter, 0) << "blocks of the old tuning (or fed already) after the re-tune";
    EXPECT_GE(newAfter, 12);
    log.inBlock = nullptr;
    g_Retuned = nullptr;
}

}  // namespace SwDemodChainTest
