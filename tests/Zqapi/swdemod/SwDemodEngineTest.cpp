// The software demodulator's engine: life cycle, control refusals, stream identities and
// refusals, routing, measurement history and error ratios, statistics and settings lists, the
// channel's FIFO formats. Standards the stand-in kit cannot build get a scripted demodulator of
// the test's own behind the kit's test hook.

#include "SwDemodTestSupport.h"

#include "Zqapi/inpchannel/ZqPar.h"
#include "Zqapi/swdemod/SoftDemodulation.h"
#include "platform/modkit/KitDemod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

namespace SwDemodEngineTest {

using namespace Zqapi;
using namespace SwDemodTestSupport;

// ---------------------------------------------------------------- a scripted kit demodulator

struct Script {
    // The hooks of one test's scripted demodulator. The count is atomic because the demodulator
    // side raises it while the test polls it in Rig::Blocks. It belongs to the script and not to a
    // demodulator, so it runs on when a demodulator is rebuilt or a second Rig starts, unless the
    // test sets it back to 0.
    std::atomic<int> blocks{0};
    // Gets the number of blocks finished so far and a freshly reset status, so a script sets just
    // the fields it cares about. Left empty, the status stays at its defaults, which the engine
    // reads as not locked.
    std::function<void(int blocks, Modkit::KitStatus&)> status;
    // Runs inside ProcessBlock before the block is counted, so whatever it delivers through Data,
    // Rate or Event has gone out when the waiting test wakes up.
    std::function<void(class ScriptedKit&)> onBlock;
    // While false, OpenTypedOutput returns null, and the engine answers a typed stream request
    // with ZQAPI_E_NOT_SUPPORTED.
    std::atomic<bool> typedOutputs{false};
    // An empty function and one that returns false mean the same to the engine: no layer-1
    // signalling has been received yet.
    std::function<bool(Modkit::KitAtsc3L1&)> atsc3L1;
    std::function<bool(Modkit::KitC2L1Part2&)> c2L1;
    // Sees the PLP id and flag bits just as the engine passes them down. A script that wants
    // counters to restart has to do it here, since the scripted demodulator keeps none of its own.
    std::function<void(std::int32_t plpId, std::int32_t flags)> resetPlp;
};
// The kit's factory hook is a plain function that receives just a configuration, so the running
// test's script has to be reached through a global. ProcessBlock and ReadStatus dereference it
// unchecked: it must be set for as long as a ScriptedKit exists. Engines are locals of the test
// body and are gone before TearDown clears it.
Script* g_Script = nullptr;

// A kit demodulator that ignores its samples and takes its behaviour from the current script.
// Instances hold no state of their own beyond the base class, so two of them alive at once would
// share one block count and one set of hooks.
class ScriptedKit final : public Modkit::KitDemodulator {
public:
    explicit ScriptedKit(const Modkit::KitConfig& c) : KitDemodulator(c) {}
    void ProcessBlock(const std::uint8_t*, std::size_t) override
    {
        if (g_Script->onBlock)
            g_Script->onBlock(*this);
        // Counting at the end is what makes Rig::Blocks a synchronisation point: counted first,
        // the test could look at the collector before the hook had delivered anything.
        ++g_Script->blocks;  // last: a test waiting for the count sees the block's deliveries
    }
    void ReadStatus(Modkit::KitStatus& st) override
    {
        // The reset comes before the hook because several hooks append PLP records with push_back.
        // On a status reused from an earlier read, the list would otherwise grow by one set of
        // records per read.
        st = Modkit::KitStatus{};
        if (g_Script->status)
            g_Script->status(g_Script->blocks.load(), st);
    }
    // The emptiness test has to come first: calling an empty std::function throws
    // std::bad_function_call.
    bool ReadAtsc3L1(Modkit::KitAtsc3L1& l1) override { return g_Script->atsc3L1 && g_Script->atsc3L1(l1); }
    bool ReadC2L1Part2(Modkit::KitC2L1Part2& l1) override { return g_Script->c2L1 && g_Script->c2L1(l1); }
    void ResetPlpCounters(std::int32_t plpId, std::int32_t flags) override
    {
        if (g_Script->resetPlp)
            g_Script->resetPlp(plpId, flags);
    }
    // Copies the PLP and flags into the output record it returns. The base class's AddOutput
    // creates that record, and the engine gets just the pointer.
    Modkit::KitOutput* OpenStreamOutput(std::int64_t id, std::int32_t plp, std::int32_t flags) override
    {
        auto* o = AddOutput(id, 1);
        o->plpId = plp;
        o->flags = flags;
        return o;
    }
    Modkit::KitOutput* OpenTypedOutput(const Modkit::KitTypedRequest& r, std::int32_t) override
    {
        return g_Script->typedOutputs ? AddOutput(r.streamId, 2) : nullptr;
    }
    Modkit::KitOutput* OpenT2MiOutput(std::int64_t id, const Modkit::KitT2MiRequest&) override { return AddOutput(id, 3); }
    // Delivers through the configured call-back with whatever id the script names, without asking
    // whether an output of that id was opened. The routing test depends on this when it sends data
    // as id 77.
    void Data(std::int64_t id, const std::uint8_t* d, std::int32_t n, std::int32_t err)
    {
        m_Config.callbacks.data(m_Config.callbacks.context, id, d, n, err, nullptr);
    }
    // The rate is in bytes per second, while the engine reports bits: 1000000.0 here reaches
    // Rig::OnRate as 8000000.
    void Rate(std::int64_t id, double byteRate) { m_Config.callbacks.bitrate(m_Config.callbacks.context, id, byteRate); }
    // Passes a pointer to the code, so the engine can hand on another value than the kit's: the
    // routing test sends 1 and its caller receives 26.
    void Event(std::int64_t id, std::int32_t* code) { m_Config.callbacks.event(m_Config.callbacks.context, id, code); }
};

// Has the signature KitSetTestFactory takes. The caller owns the new demodulator through the
// returned unique_ptr.
std::unique_ptr<Modkit::KitDemodulator> MakeScripted(const Modkit::KitConfig& c)
{
    return std::make_unique<ScriptedKit>(c);
}

// Puts the scripted demodulator behind every kit standard but DAB, which keeps the demodulator the
// kit itself can build. A test that wants DAB scripted too installs the hook itself.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script is published before the factories are hooked, so a scripted demodulator
        // cannot come into being without one.
        g_Script = &script;
        for (int s = 0; s < Modkit::kKitStandardCount; ++s)
            if (s != Modkit::kKitDab)
                Modkit::KitSetTestFactory(static_cast<Modkit::KitStandard>(s), &MakeScripted);
    }
    void TearDown() override
    {
        // Clears DAB as well, although SetUp did not hook it, because one test does. The hooks are
        // global: any left behind would make EngineStandIn, which runs without this fixture, find
        // demodulators where it expects refusals.
        for (int s = 0; s < Modkit::kKitStandardCount; ++s)
            Modkit::KitSetTestFactory(static_cast<Modkit::KitStandard>(s), nullptr);
        g_Script = nullptr;
    }
    // GoogleTest builds a new fixture object for each test, so a test starts with 0 blocks, no
    // hooks and typed outputs off.
    Script script;
};

// The least a modulation type needs to be accepted by SetDemodControl in these tests. Cases that
// want something else edit the result afterwards.
ZqDemodPars Pars(std::int32_t type)
{
    ZqDemodPars p;
    p.SetModType(type);
    // The getters return null when the parameters are of another standard, so these two blocks
    // leave other types alone. For QAM the symbol rate matters, since -1 would be refused with
    // ZQAPI_E_INVALID_SYMRATE. Annex 2 is annex A here; other tests set 3 for B and 1 for C.
    if (ZqDemodParsQam* q = p.GetQamPars()) {
        q->m_Annex = 2;
        q->m_SymRate = 6900000;
    }
    if (ZqDemodParsDvbS* s = p.GetDvbSPars())
        s->m_CodeRate = 2;
    return p;
}

// Builds a stream selection from an id, a type and the type's values in slot order. Slots past the
// end of the list keep the defaults of ZqStreamSelPars, which matters for types where an unset
// value has a meaning.
ZqStreamSelPars Sel(std::int64_t id, std::int32_t type, std::initializer_list<std::int32_t> values = {})
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = type;
    // Slots are numbered from 1, not 0: Sel(3, 4, {33, 2, 0, 0, 0, 1}) puts 33 in slot 1 and the
    // final 1 in slot 6.
    int k = 1;
    for (std::int32_t v : values)
        SetStreamSelValue(s, k++, v);
    return s;
}

// An engine wired to a sample source, a data collector and the two recorders below. The engine is
// declared last and therefore destroyed first, while the objects its call-backs point at still
// exist. Moving sd up would let a late call-back touch a dead member.
struct Rig {
    Feeder feeder{{}};
    Collector out;
    // Both recorders are atomic because a call-back writes them while the test reads. They keep
    // the latest value alone; lastEvent starts at -1, so an event of code 0 could be told from
    // none.
    std::atomic<std::uint32_t> lastBps{0};
    std::atomic<std::int32_t> lastEvent{-1};
    SoftDemodulation sd;
    Rig()
        : sd(-1, &Feeder::Read, &feeder, &Collector::OnData, &out, &Rig::OnRate, this, &Rig::OnEvent, this)
    {
        // Nothing is offered to the engine until Blocks raises this total, so a demodulator may be
        // started and its streams opened before the first block is processed.
        feeder.total = 0;
    }
    // The user pointer is the Rig itself, as given in the constructor. The stream the rate belongs
    // to is dropped, so tests that read lastBps let the kit report a rate for one stream.
    static void OnRate(void* u, const ZqStreamSelPars&, std::uint32_t bps) { static_cast<Rig*>(u)->lastBps = bps; }
    static void OnEvent(void* u, const ZqStreamSelPars&, std::int32_t* code) { static_cast<Rig*>(u)->lastEvent = *code; }
    // Feeds n more 1 MiB blocks and waits until the kit has had them.
    bool Blocks(int n, Script& s)
    {
        // The goal is relative to the present count, so calls can follow one another: after 120
        // blocks, Blocks(2) waits for 122. The count must be at rest here, with the previous
        // blocks processed.
        const int target = s.blocks.load() + n;
        feeder.total += static_cast<std::size_t>(n) * 0x100000;
        // The new total is in place before the source is armed, so an armed source has its data. A
        // failed wait comes back as false, which is why callers wrap the call in ASSERT_TRUE.
        feeder.armed = true;
        return WaitFor([&] { return s.blocks.load() >= target; });
    }
};

// ---------------------------------------------------------------- life cycle and control

TEST_F(Engine, FreshObjectAndControlRefusals)
{
    SoftDemodulation plain(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The odd starting values show whether the getters write their results: a getter that left its
    // argument alone would still read -5.
    std::int32_t state = -5, cur = -5, lat = -5;
    plain.GetRxControl(state);
    plain.GetFlags(cur, lat);
    EXPECT_EQ(0, state);
    EXPECT_EQ(0, cur);
    EXPECT_EQ(0, lat);
    // The tuner frequency a fresh object reports. The same number turns up in the DVB-C2 kit
    // configuration further down, where no test sets a frequency.
    EXPECT_EQ(490018000, plain.GetTunerFrequency());
    ZqDemodPars p;
    plain.GetDemodControl(&p);
    // A modulation type of -1 stands for no parameters held. Release brings the object back to it,
    // as the end of this test checks.
    EXPECT_EQ(-1, p.GetModType());
    EXPECT_FALSE(plain.IsActive());
    // Switching reception on needs a demodulator, switching it off does not: 0 on an object that
    // has none is simply accepted.
    EXPECT_EQ(ZQAPI_E_INVALID_MODPARS, plain.SetRxControl(1)) << "receive without a demodulator";
    EXPECT_EQ(ZQAPI_OK, plain.SetRxControl(0));
    EXPECT_EQ(ZQAPI_E_INVALID_ARG, plain.GetDemodControl(nullptr));
    plain.Stop();  // never started: harmless

    // Types 51 and 72 need the read call-back; IQ types are never demodulated in software.
    EXPECT_FALSE(plain.IsSupported(Pars(ZQ_MOD_T2MI)));
    EXPECT_FALSE(plain.IsSupported(Pars(ZQ_MOD_ATSC3_STLTP)));
    EXPECT_FALSE(plain.IsSupported(Pars(ZQ_MOD_IQ)));
    Rig rig;
    // The same type that was refused above is supported here; the difference between the two
    // objects is the call-backs handed to the constructor.
    EXPECT_TRUE(rig.sd.IsSupported(Pars(ZQ_MOD_T2MI)));
    EXPECT_EQ(ZQAPI_E_INVALID_MODTYPE, rig.sd.SetDemodControl(Pars(ZQ_MOD_IQ), false, 0, 1e6));

    // A QAM symbol rate of -1 stops the start; the parameters stay applied.
    ZqDemodPars qam = Pars(ZQ_MOD_QAM64);
    qam.GetQamPars()->m_SymRate = -1;
    EXPECT_EQ(ZQAPI_E_INVALID_SYMRATE, rig.sd.SetDemodControl(qam, false, 0, 1e6));
    // The two answers differ on purpose: IsActive tells that parameters are held,
    // HasKitDemodulator that a demodulator was built from them. After a failed start the first is
    // true and the second false.
    EXPECT_FALSE(rig.sd.HasKitDemodulator());
    EXPECT_TRUE(rig.sd.IsActive());

    // Running, then receiving: new parameters are refused while receiving.
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT), false, 0, 1e6));
    EXPECT_TRUE(rig.sd.IsRunning());
    EXPECT_EQ(ZQAPI_OK, rig.sd.Start()) << "starting twice does nothing";
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetRxControl(1));
    EXPECT_EQ(ZQAPI_E_NOT_IDLE, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBS), false, 0, 1e6));
    // Release follows the same rule as new parameters. The right order is SetRxControl(0) first,
    // then Release, which also stops the demodulator.
    EXPECT_EQ(ZQAPI_E_NOT_IDLE, rig.sd.Release());
    rig.sd.GetDemodControl(&p);
    EXPECT_EQ(ZQ_MOD_DVBT, p.GetModType());
    EXPECT_EQ(ZQAPI_OK, rig.sd.SetRxControl(0));
    EXPECT_EQ(ZQAPI_OK, rig.sd.Release());
    EXPECT_FALSE(rig.sd.IsActive());
    EXPECT_FALSE(rig.sd.IsRunning());
    rig.sd.GetDemodControl(&p);
    EXPECT_EQ(-1, p.GetModType());
}

TEST(EngineStandIn, StandardsWithoutADemodulatorAreNotSupported)
{
    // Without the test hook the stand-in kit builds only T2-MI and ETI-NI demodulators.
    SoftDemodulation sd(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (std::int32_t t : {ZQ_MOD_DVBT, ZQ_MOD_DVBT2, ZQ_MOD_ATSC, ZQ_MOD_ISDBT, ZQ_MOD_DVBC2, ZQ_MOD_S2_QPSK}) {
        EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, sd.SetDemodControl(Pars(t), false, 0, 1e6)) << t;
        EXPECT_FALSE(sd.HasKitDemodulator());
    }
    // DAB starts even though this object has no read call-back, in contrast to types 51 and 72,
    // which are not supported without one.
    EXPECT_EQ(ZQAPI_OK, sd.SetDemodControl(Pars(ZQ_MOD_DAB), false, 0, 2048000.0));
    EXPECT_TRUE(sd.HasKitDemodulator());
}

// ---------------------------------------------------------------- stream identities and opening

TEST(StreamSelIdTest, Packing)
{
    // One selection and the 32-bit identity it should pack to. For the rows marked invalid the
    // value is a filler that the loop does not compare.
    struct Case {
        std::int32_t type;
        std::initializer_list<std::int32_t> values;
        bool valid;
        std::uint32_t value;
    };
    // The type sits in the low 9 bits, most values in 9-bit groups above it, with 0x1FF for one
    // not given. Type 1 with {5} gives 1 + 5 x 512 + 0x1FF x 2^18 = 0x7FC0A01. Types 0, 6 and 25
    // leave both groups at ones, so {3, 4} does not show in type 25. Type 8 packs its second value
    // 9 and not the 7. Type 4 packs just the start address: 0x123 is split into 0x100, moved up
    // one bit, and 0x23.
    const Case cases[] = {
        {0, {}, true, 0x7FFFE00},
        {6, {}, true, 0x7FFFE06},
        {25, {3, 4}, true, 0x7FFFE19},
        {1, {5}, true, 1 | 5 << 9 | 0x1FFu << 18},
        {16, {0x1F3}, true, 16 | 0x1F3 << 9 | 0x1FFu << 18},
        {8, {7, 9, -1}, true, 8 | 9 << 9 | 0x1FFu << 18},
        {3, {0, 1, 0xAB12}, true, 3 | ((0xAB00 | 1 << 15 | 0x12 << 17) << 1)},
        {4, {96, 2, 1, 0, 0x123}, true, 4 | ((0x100 << 1 | 0x23) << 9)},
        {20, {0, 0x105}, true, 20 | ((0x105 | 0x3FE00u) << 9)},
        {2, {1}, false, 0},
        {30, {}, false, 0},
    };
    for (const Case& c : cases) {
        // The id given to Sel is 1 throughout and does not enter the packed value. This is why a
        // second stream with a new id and the same selection can be recognised as a duplicate.
        const StreamSelId id(Sel(1, c.type, c.values));
        EXPECT_EQ(c.valid, id.IsValid()) << c.type;
        if (c.valid) {
            EXPECT_EQ(c.value, id.Value()) << c.type;
        }
    }
}

TEST(StreamOpen, RefusalsInOrderOnTheDabDemodulator)
{
    Feeder feeder{{}};
    SoftDemodulation sd(-1, &Feeder::Read, &feeder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Without a demodulator the two calls differ: opening reports idle, closing reports an invalid
    // mode.
    EXPECT_EQ(ZQAPI_E_IDLE, sd.OpenStream(Sel(1, 6)));
    EXPECT_EQ(ZQAPI_E_INVALID_MODE, sd.CloseStream(1));
    ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl(Pars(ZQ_MOD_DAB), false, 0, 2048000.0));
    struct Case {
        ZqStreamSelPars sel;
        ZQAPI_RESULT result;
    };
    // The rows run in order against one engine, so they depend on each other. Id 3 is refused ten
    // times and then accepted, which shows that a refused request leaves neither the id nor the
    // identity taken. The limits are hit from both sides: 33 is no multiple of 8, 24 and 392 lie
    // outside 32..384, and start address 864 is refused while 863 passes.
    const Case cases[] = {
        {Sel(1, 6), ZQAPI_OK},
        {Sel(1, 5), ZQAPI_E_IN_USE},                            // the id
        {Sel(2, 6), ZQAPI_E_IN_USE},                            // the identity
        {Sel(3, 0), ZQAPI_E_INVALID_MODE},                      // ATSC only
        {Sel(3, 30), ZQAPI_E_INVALID_STREAM},
        {Sel(3, 4, {33, 2, 0, 0, 0, 1}), ZQAPI_E_INVALID_RATE},  // UEP: 32..384, multiple of 8
        {Sel(3, 4, {24, 2, 0, 0, 0, 1}), ZQAPI_E_INVALID_RATE},
        {Sel(3, 4, {392, 2, 0, 0, 0, 1}), ZQAPI_E_INVALID_RATE},
        {Sel(3, 4, {2056, 2, 1, 0, 0, 1}), ZQAPI_E_INVALID_RATE},  // EEP: 8..2048
        {Sel(3, 4, {96, 2, 1, 0, 864, 1}), ZQAPI_E_INVALID_PARS},   // start address
        {Sel(3, 4, {96, 2, 2, 0, 0, 1}), ZQAPI_E_INVALID_PARS},     // form
        {Sel(3, 4, {96, 2, 1, 2, 0, 1}), ZQAPI_E_INVALID_PARS},     // EEP option
        {Sel(3, 4, {96, 5, 1, 0, 0, 1}), ZQAPI_E_INVALID_PARS},     // EEP level 5
        {Sel(3, 4, {96, 2, 1, 0, 0, 4}), ZQAPI_E_INVALID_PARS},     // content
        {Sel(3, 4, {384, 2, 0, 0, 863, 0}), ZQAPI_OK},
        {Sel(4, 4, {2048, 2, 1, 1, 100, 3}), ZQAPI_OK},
        {Sel(5, 5), ZQAPI_E_IN_USE},  // the ensemble beside a sub-channel
        {Sel(6, 4, {32, 2, 0, 0, 7, 0}), ZQAPI_OK},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].result, sd.OpenStream(cases[i].sel)) << "case " << i;
    std::vector<ZqStreamSelPars> open;
    ASSERT_EQ(ZQAPI_OK, sd.GetStreamSelList(open));
    // Ids 1, 3, 4 and 6 are the four rows accepted above.
    ASSERT_EQ(4u, open.size());
    EXPECT_EQ(1, open[0].m_Id);
    EXPECT_EQ(6, open[3].m_Id);
    EXPECT_EQ(ZQAPI_OK, sd.CloseStream(3));
    // The first close removes the entry, so the second finds no such id. That is another answer
    // than the invalid mode reported before a demodulator existed.
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, sd.CloseStream(3)) << "closing twice";
}

TEST_F(Engine, PlpRangesAndExclusions)
{
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT2), false, 0, 1e6));
    // 255 is the highest PLP id DVB-T2 takes and 256 the first refused. For ATSC 3.0 below the
    // limit lies between 63 and 64.
    EXPECT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(1, 16, {255, -1})));
    EXPECT_EQ(ZQAPI_E_PLP_ID, rig.sd.OpenStream(Sel(2, 16, {256, -1})));
    EXPECT_EQ(ZQAPI_E_IN_USE, rig.sd.OpenStream(Sel(3, 25, {0, -1}))) << "T2-MI beside a PLP";
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, rig.sd.OpenStream(Sel(4, 20, {1, 2}))) << "no typed output";
    EXPECT_EQ(ZQAPI_OK, rig.sd.CloseStream(1));
    // Id 3 was refused a moment ago and is free to use. With the PLP closed T2-MI opens, and then
    // it keeps PLPs out in its turn, so the exclusion works both ways.
    EXPECT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(3, 25, {0, -1})));
    EXPECT_EQ(ZQAPI_E_IN_USE, rig.sd.OpenStream(Sel(5, 16, {1, -1})));

    // A new standard starts with no streams: the T2-MI stream left open above is not closed first.
    // In the same way id 1, opened here, can be opened again under DVB-S2 below.
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_ATSC3), false, 0, 1e6));
    EXPECT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(1, 1, {63})));
    EXPECT_EQ(ZQAPI_E_PLP_ID, rig.sd.OpenStream(Sel(2, 1, {64})));
    EXPECT_EQ(ZQAPI_E_IN_USE, rig.sd.OpenStream(Sel(9, 1, {63}))) << "two ids selecting the same PLP";

    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT), false, 0, 1e6));
    EXPECT_EQ(ZQAPI_E_INVALID_MODE, rig.sd.OpenStream(Sel(1, 0)));

    // A DVB-S2 output-mode change rebuilds the demodulator and leaves only the new stream.
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_S2_QPSK), false, 0, 1e6));
    ASSERT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(1, 12)));
    // From here on the scripted demodulator grants typed outputs, so stream 2 opens where the
    // DVB-T2 request for type 20 failed. The list then holds two streams, which makes their
    // removal visible.
    script.typedOutputs = true;
    ASSERT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(2, 26, {0, 1})));
    // Type 13 needs another output mode than the streams already open. The call succeeds and
    // streams 1 and 2 disappear, so a caller who changes the mode has to open its other streams
    // again.
    ASSERT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(3, 13)));
    std::vector<ZqStreamSelPars> open;
    rig.sd.GetStreamSelList(open);
    ASSERT_EQ(1u, open.size());
    EXPECT_EQ(3, open[0].m_Id);
}

// ---------------------------------------------------------------- routing

TEST_F(Engine, RoutingMarksErroredPacketsAndFollowsTheOverride)
{
    Rig rig;
    // A transport packet header with sync byte 0x47 and a second byte of 0x01, whose top bit, the
    // transport error indicator, is clear. Marking the packet as errored turns 0x01 into 0x81.
    std::uint8_t pkt[204] = {0x47, 0x01, 0x00, 0x10};
    // 190 bytes is neither 188 nor 204, so the piece cannot be taken for one packet even though it
    // starts with 0x47.
    std::uint8_t odd[190] = {0x47, 0x01};
    std::atomic<bool> idleCheck{false};
    script.onBlock = [&](ScriptedKit& k) {
        if (idleCheck) {
            k.Rate(5, 1000000.0);
            k.Data(5, pkt, 188, 0);
            return;
        }
        // The rate comes before the data because the time stamps are worked out from it. The
        // packets that follow go out at 1000000 bytes per second, or 1000 ns a byte.
        k.Rate(5, 1000000.0);
        k.Data(5, pkt, 204, 1);
        k.Data(5, odd, 190, 1);
        k.Data(77, pkt, 188, 0);  // any id: the override takes it
        std::int32_t code = 1;
        k.Event(77, &code);
    };
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_QAM64), false, 0, 1e6));
    // Stream 5, of type 23, is the override. Data and events the kit sends as id 77, for which no
    // stream is open, therefore arrive under id 5.
    ASSERT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(5, 23)));
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetRxControl(1));
    ASSERT_TRUE(rig.Blocks(1, script));
    {
        // The collector is filled from the engine's call-back, so its lock is held while the units
        // are examined. The inner block releases it again before the next blocks are fed.
        std::lock_guard<std::mutex> g(rig.out.lock);
        const auto& units = rig.out.units[5];
        ASSERT_EQ(3u, units.size());
        // Unit 0 was delivered with an error count of 1, and so was the 190-byte unit 1, which
        // still arrives but unmarked. Unit 2 is the packet sent as id 77.
        EXPECT_EQ(0x81, units[0][1]) << "transport error indicator set in the copy";
        EXPECT_EQ(0x01, pkt[1]) << "the kit's buffer is untouched";
        EXPECT_EQ(0x01, units[1][1]) << "a 190-byte piece is not marked";
        EXPECT_EQ(188u, units[2].size());
        // Stamps run with the byte rate: 204 bytes at 1 MB/s end at 204 us.
        EXPECT_EQ(204000, rig.out.stamps[5][0].m_Ticks);
        EXPECT_EQ(1000000000, rig.out.stamps[5][0].m_TicksPerSecond);
    }
    EXPECT_EQ(8000000u, rig.lastBps.load());
    EXPECT_EQ(26, rig.lastEvent.load()) << "event 1 becomes stream kind 26";
    std::int32_t bps = 0;
    EXPECT_EQ(ZQAPI_OK, rig.sd.GetStreamRate(5, bps));
    EXPECT_EQ(8000000, bps);

    // While idle nothing reaches the caller, yet rates are still recorded.
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetRxControl(0));
    // From the next block on the script reports a rate and sends one packet on id 5. Were
    // reception still on, the collector would hold a fourth unit.
    idleCheck = true;
    // Zeroed so that a rate call-back made while idle would show; the old 8000000 would hide it.
    rig.lastBps = 0;
    ASSERT_TRUE(rig.Blocks(1, script));
    EXPECT_EQ(0u, rig.lastBps.load());
    std::lock_guard<std::mutex> g(rig.out.lock);
    EXPECT_EQ(3u, rig.out.units[5].size());
}

TEST_F(Engine, Isdbt204ByteRateIsScaled)
{
    Rig rig;
    // 1000000 bytes per second are 8000000 bits. Counted for 188 of 204 bytes that is 8000000 x
    // 188 / 204 = 7372549, the fraction dropped. The call-back and GetStreamRate must both give
    // the scaled figure.
    script.onBlock = [&](ScriptedKit& k) { k.Rate(1, 1000000.0); };
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_ISDBT), false, 0, 1e6));
    ASSERT_EQ(ZQAPI_OK, rig.sd.OpenStream(Sel(1, 21)));
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetRxControl(1));
    ASSERT_TRUE(rig.Blocks(1, script));
    EXPECT_EQ(7372549u, rig.lastBps.load());
    std::int32_t bps = 0;
    rig.sd.GetStreamRate(1, bps);
    EXPECT_EQ(7372549, bps);
}

// ---------------------------------------------------------------- history and error ratios

Modkit::KitCounters Linear(int b, int lock = 1)
{
    // Counters that grow in step with the block number, so the ratio between two snapshots is the
    // same whichever two are taken. Packet errors give 10 / 1000 = 0.01, errors before Viterbi 100
    // / 1000000 = 1e-4, errors after LDPC 64 / 64800.
    Modkit::KitCounters c;
    c.lock = lock;
    c.packets = 1000LL * b;
    c.packetErrors = 10LL * b;
    // 1504 is the number of bits in a 188-byte packet. With 1000 packets a block the ratio is 1504
    // / (1000 x 1504) = 0.001.
    c.rsBitErrors = 1504LL * b;
    c.preVitBits = 1000000LL * b;
    c.preVitBitErrors = 100LL * b;
    c.ldpcBits = 64800LL * b;
    c.preLdpcBitErrors = 648LL * b;
    c.postLdpcBitErrors = 64LL * b;
    c.bchFrames = 100LL * b;
    c.bchFrameErrors = 1LL * b;
    return c;
}

// A ratio is taken over the engine's snapshot history, so each row runs a demodulator of its own
// for long enough to collect several snapshots, then asks for one statistic.
TEST_F(Engine, ErrorRatiosPerStandard)
{
    struct Case {
        std::int32_t mod;
        std::int32_t stat;
        std::int32_t extra;
        ZQAPI_RESULT result;
        double value;
    };
    // For DVB-T2 the extra id picks a PLP: 3 is in the status, 4 is not. For ISDB-T it is a layer
    // bit, so 2 means layer B, while 3 has two bits set and is refused.
    const Case cases[] = {
        {ZQ_MOD_DVBS, 264, 9, ZQAPI_OK, 0.01},     // the extra id is ignored (set to 0)
        {ZQ_MOD_DVBS, 258, -1, ZQAPI_OK, 0.001},
        {ZQ_MOD_DVBS, 260, -1, ZQAPI_OK, 1e-4},
        {ZQ_MOD_DVBS, 257, -1, ZQAPI_E_NOT_SUPPORTED, 0},
        {ZQ_MOD_QAM64, 259, -1, ZQAPI_OK, 0.001},
        {ZQ_MOD_QAM64, 258, -1, ZQAPI_E_NOT_SUPPORTED, 0},
        {ZQ_MOD_DVBT2, 257, 3, ZQAPI_OK, 64.0 / 64800},
        {ZQ_MOD_DVBT2, 270, 3, ZQAPI_OK, 0.01},
        {ZQ_MOD_DVBT2, 278, 3, ZQAPI_OK, 0.01},
        {ZQ_MOD_DVBT2, 278, 4, ZQAPI_E_NOT_FOUND, 0},
        {ZQ_MOD_ISDBT, 264, 2, ZQAPI_OK, 0.01},  // layer bit 2: layer B
        {ZQ_MOD_ISDBT, 264, 3, ZQAPI_E_INVALID_PARS, 0},
    };
    for (const Case& c : cases) {
        // The script outlives the Rig of the previous row, so the block count is taken back by
        // hand. Doing it here is in order, since that Rig and its demodulator are already
        // destroyed.
        script.blocks = 0;
        script.status = [mod = c.mod](int b, Modkit::KitStatus& st) {
            st.locked = 1;
            st.plpDataValid = 1;
            // All layers get the same counters, so the ISDB-T row for layer B finds data and the
            // other single-stream standards find theirs in layer 0.
            for (auto& l : st.layers)
                l = Linear(b);
            // DVB-T2 counters are looked up by PLP, so they have to come in a PLP record; those of
            // the layers would not serve the rows for PLP 3.
            if (mod == ZQ_MOD_DVBT2) {
                Modkit::KitPlpStatus p;
                p.plpId = 3;
                p.counters = Linear(b);
                st.plps.push_back(p);
            }
        };
        // Created after the hook is in place, so the first status the engine reads already comes
        // from this row's script.
        Rig rig;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(c.mod), false, 0, 4e6));
        ASSERT_TRUE(rig.Blocks(6, script));  // 3 snapshots at 4 MS/s
        ZqStatistic st(c.stat);
        st.m_XtraId[0] = c.extra;
        rig.sd.GetStatistics(1, &st);
        EXPECT_EQ(c.result, st.m_Result) << c.mod << " " << c.stat;
        // The value is compared when both the expected and the actual result are good, so a wrong
        // result is reported once, without a second failure about a meaningless value.
        if (c.result == ZQAPI_OK && st.m_Result == ZQAPI_OK) {
            EXPECT_NEAR(c.value, st.m_ValueDouble, 1e-12) << c.mod << " " << c.stat;
        }
        if (c.mod == ZQ_MOD_DVBS && c.stat == 264) {
            EXPECT_EQ(0, st.m_XtraId[0]);
        }
    }
}

TEST_F(Engine, HistoryKeepsFortyNineSnapshotsAndForgetsALostSignal)
{
    // Atomic because the hook reads it on the demodulator side while the test switches it.
    std::atomic<int> lock{1};
    script.status = [&](int b, Modkit::KitStatus& st) {
        st.locked = lock.load();
        st.layers[0] = Linear(b, 1);
        // With a count that grows linearly any window would give the same ratio. The square makes
        // the ratio depend on where the window begins, which is what this test measures.
        st.layers[0].packetErrors = static_cast<std::int64_t>(b) * b;  // grows faster: the window shows
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBS), false, 0, 4e6));
    // 120 blocks make 60 snapshots, of which the oldest 11 must have been dropped.
    ASSERT_TRUE(rig.Blocks(120, script));  // snapshots after blocks 2, 4, ..., 120
    double per = 0;
    // The expected ratio is (14400 - 576) / 96000 = 0.144. Keeping one snapshot more, back to
    // block 22, would give 13916 / 98000 = 0.142, so an error of one in the history length is
    // caught.
    ASSERT_EQ(ZQAPI_OK, rig.sd.GetErrorRatio(0, 264, per));
    // The oldest of 49 kept snapshots is block 120 - 2 x 48 = 24.
    EXPECT_NEAR((120.0 * 120 - 24.0 * 24) / (1000.0 * 96), per, 1e-12);
    // Two blocks bring exactly one more snapshot, and it finds no lock. That has to empty the
    // history: the old snapshots must not yield a ratio for a signal that is gone.
    lock = 0;
    ASSERT_TRUE(rig.Blocks(2, script));
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, rig.sd.GetErrorRatio(0, 264, per));
}

// The status is locked as a whole while its layer 0 is not, which separates the two lock flags.
TEST_F(Engine, OneSnapshotGivesRatioOneAndALayerWithoutLockRefusesPer)
{
    script.status = [&](int b, Modkit::KitStatus& st) {
        st.locked = 1;
        st.layers[0] = Linear(b, 0);
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBS), false, 0, 4e6));
    // Two blocks give one snapshot, and a difference needs two. The engine then reports the worst
    // ratio, 1.0, with a good result instead of an error.
    ASSERT_TRUE(rig.Blocks(2, script));
    double v = 0;
    ASSERT_EQ(ZQAPI_OK, rig.sd.GetErrorRatio(0, 260, v));
    EXPECT_EQ(1.0, v);
    // The packet error ratio asks for the layer's own lock. The ratio before Viterbi, read just
    // above, does not, since it was served from the same status.
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, rig.sd.GetErrorRatio(0, 264, v));
}

// ---------------------------------------------------------------- statistics and settings lists

TEST_F(Engine, SupportedStatisticsLists)
{
    struct Case {
        std::int32_t mod;
        std::size_t count;
        std::int32_t last;
        ZQAPI_RESULT result;
    };
    // The expected length and last id pin down each standard's list; the first entry is 512
    // throughout. A new statistic for a standard changes its count here, and its last id too if it
    // is added at the end.
    const Case cases[] = {
        {ZQ_MOD_DVBS, 10, 777, ZQAPI_OK},       {ZQ_MOD_QAM64, 7, 268, ZQAPI_OK},
        {ZQ_MOD_DVBT, 12, 777, ZQAPI_OK},       {ZQ_MOD_DVBT2, 19, 11, ZQAPI_OK},
        {ZQ_MOD_ISDBT, 12, 777, ZQAPI_OK},      {ZQ_MOD_S2_8PSK, 12, 263, ZQAPI_OK},
        {ZQ_MOD_DVBC2, 18, 268, ZQAPI_OK},      {ZQ_MOD_DAB, 12, 777, ZQAPI_OK},
        {ZQ_MOD_ATSC3, 15, 263, ZQAPI_OK},      {ZQ_MOD_QAM, 1, 512, ZQAPI_E_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The QAM row without a constellation ends in ZQAPI_E_NOT_IMPLEMENTED yet still fills the
        // list with the one entry 512, so a caller must look at the result and not at an empty
        // list.
        rig.sd.SetDemodControl(Pars(c.mod), false, 0, 1e6);
        std::vector<ZqStatistic> list;
        EXPECT_EQ(c.result, rig.sd.GetSupportedStatistics(list)) << c.mod;
        ASSERT_EQ(c.count, list.size()) << c.mod;
        EXPECT_EQ(512, list.front().m_StatId);
        EXPECT_EQ(c.last, list.back().m_StatId) << c.mod;
    }
    Rig rig;
    rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT2), false, 0, 1e6);
    std::vector<ZqStatistic> list;
    rig.sd.GetSupportedStatistics(list);
    EXPECT_EQ(262, list[1].m_StatId);
    EXPECT_EQ(3, list[1].m_XtraId[0]) << "MER per PLP";
    rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT), false, 0, 1e6);
    ZqStatistic arr[12];
    // The count goes in as the array's capacity and comes out as the number needed. The refused
    // call turns 5 into 12, and the second call passes with the very same variable.
    std::int32_t count = 5;
    EXPECT_EQ(ZQAPI_E_BUF_TOO_SMALL, rig.sd.GetSupportedStatistics(count, arr));
    EXPECT_EQ(12, count);
    EXPECT_EQ(ZQAPI_OK, rig.sd.GetSupportedStatistics(count, arr));
    EXPECT_EQ(263, arr[10].m_StatId);
    EXPECT_EQ(777, arr[11].m_StatId);
    // A missing array matters when there is something to write: 3 entries without an array are
    // refused, 0 entries are fine.
    EXPECT_EQ(ZQAPI_E_INVALID_BUF, rig.sd.GetStatistics(3, nullptr));
    EXPECT_EQ(ZQAPI_OK, rig.sd.GetStatistics(0, nullptr));
}

// Every statistic a standard lists is served: with a demodulator that is locked and knows every
// value, none answers "not supported".
TEST_F(Engine, EveryListedStatisticIsServed)
{
    // The hook serves the scripted standards. DAB is not hooked in this test and answers from the
    // kit's own demodulator, yet has to satisfy the same rule.
    script.status = [](int, Modkit::KitStatus& st) {
        st.locked = 1;
        st.merValid = st.snrValid = st.offsetsValid = 1;
        st.mer = 25.0f;
        st.snr = 20.0f;
        st.plpDataValid = 1;
        Modkit::KitPlpStatus plp;
        plp.plpId = 3;
        plp.merValid = plp.ma.valid = 1;
        st.plps.push_back(plp);
        st.layers[0].lock = 1;
    };
    script.atsc3L1 = [](Modkit::KitAtsc3L1& l1) {
        // One subframe with one PLP, so that statistics drawn from the layer-1 signalling have a
        // record to read.
        l1.subframes.resize(1);
        l1.subframes[0].plps.resize(1);
        return true;
    };
    for (std::int32_t mod : {ZQ_MOD_DVBS, ZQ_MOD_QAM64, ZQ_MOD_ATSC, ZQ_MOD_DVBT, ZQ_MOD_DVBT2, ZQ_MOD_ISDBT,
                             ZQ_MOD_S2_8PSK, ZQ_MOD_DVBC2, ZQ_MOD_DAB, ZQ_MOD_ATSC3}) {
        SCOPED_TRACE(mod);
        Rig rig;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(mod), false, 0, 2048000.0));
        std::vector<ZqStatistic> list;
        ASSERT_EQ(ZQAPI_OK, rig.sd.GetSupportedStatistics(list));
        ASSERT_EQ(ZQAPI_OK, rig.sd.GetStatistics(list));
        // Just this one result is ruled out. Others, such as not found or not initialised, may
        // come back, because a statistic can be known to a standard and still have no value at the
        // moment.
        for (const ZqStatistic& st : list)
            EXPECT_NE(st.m_Result, ZQAPI_E_NOT_SUPPORTED) << "statistic " << st.m_StatId << " is listed";
    }
}

TEST_F(Engine, OffsetsAndLayerOneCountsComeFromTheStatus)
{
    std::atomic<bool> measured{false};
    script.status = [&measured](int, Modkit::KitStatus& st) {
        st.locked = 1;
        // The shift and offset below are filled in even while this flag is 0. Getting
        // ZQAPI_E_NOT_INITIALIZED then proves that the flag decides, not the numbers.
        st.offsetsValid = measured.load() ? 1 : 0;
        st.frequencyShift = -1234.5;
        // A plain ratio in the status, parts per million in the statistic: 2.5e-6 x 1000000 = 2.5.
        // The comparison allows 1e-6 because the value starts as a float.
        st.sampleRateOffset = 2.5e-6f;
        st.atsc3L1BasicErrors = 4;
        // More than a 32-bit integer holds. The statistic must stop at 2147483647; plain
        // truncation would turn the count negative.
        st.atsc3L1DetailErrors = 3000000000LL;
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_ATSC3), false, 0, 1e6));
    ZqStatistic stats[4] = {ZqStatistic(267), ZqStatistic(268), ZqStatistic(31), ZqStatistic(32)};
    rig.sd.GetStatistics(4, stats);
    EXPECT_EQ(ZQAPI_E_NOT_INITIALIZED, stats[0].m_Result) << "a demodulator that measures no offset";
    EXPECT_EQ(ZQAPI_E_NOT_INITIALIZED, stats[1].m_Result);
    EXPECT_EQ(ZQAPI_OK, stats[2].m_Result);
    EXPECT_EQ(4, stats[2].m_ValueInt);
    EXPECT_EQ(2147483647, stats[3].m_ValueInt) << "a count beyond 32 bits";
    // The same four entries are queried again, so results and values of an earlier query have to
    // be overwritten.
    measured = true;
    rig.sd.GetStatistics(4, stats);
    ASSERT_EQ(ZQAPI_OK, stats[0].m_Result);
    EXPECT_DOUBLE_EQ(-1234.5, stats[0].m_ValueDouble);
    ASSERT_EQ(ZQAPI_OK, stats[1].m_Result);
    EXPECT_NEAR(2.5, stats[1].m_ValueDouble, 1e-6) << "ppm";
}

// The status carries the raw indexes of the signalling, the statistic the codes of the parameter
// tables. Each row gives both sides.
TEST_F(Engine, DvbTTpsFromTheSignalledParameters)
{
    struct Case {
        const char* name;
        int length;           // the length indicator sent (s17-s22)
        int constellation, hierarchy, hpRate, lpRate, guard, mode, inDepth, cellIdValid;
        bool stale;
        ZQAPI_RESULT result;
        ZqTpsInfo tps;
    };
    // Frames: odd s48 s49 = 1 0, s50-s53 = 1 0 1 1; even s48 s49 = 0 1, s50-s53 = 0 1 1 0.
    const Case cases[] = {
        {"DVB-H signalling", 33, 2, 1, 4, 0, 3, 2, 1, 1, false, ZQAPI_OK,
         {33, 0x30, 6, 0, 0x400, 0x1000, 0x30000, 0x1000000, 0x1234, 1 << 21, 1 << 20, 0xB, 0x6}},
        {"no DVB-H, no cell id", 23, 0, 0, 1, 2, 0, 0, 0, 0, false, ZQAPI_OK,
         {23, 0x10, 1, 2, 0x100, 0x2000, 0x10000, 0, -1, -1, -1, 0xB, 0x6}},
        {"values outside the lists", 31, 3, 4, 5, 7, 4, 3, 0, 0, false, ZQAPI_OK,
         {31, -1, -1, -1, -1, 0x2000, -1, -1, -1, -1, -1, 0xB, 0x6}},
        {"a stale status", 33, 2, 1, 4, 0, 3, 2, 1, 1, true, ZQAPI_E_NOT_LOCKED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is captured by reference. That holds because the Rig using the hook is destroyed
        // at the end of the same turn of the loop.
        script.status = [&c](int, Modkit::KitStatus& st) {
            st.locked = 1;
            st.merValid = 1;
            // A status that claims a valid MER which is not a number counts as stale, so the
            // otherwise complete signalling of the last row must not be handed out.
            st.mer = c.stale ? std::nanf("") : 30.0f;
            auto& t = st.tps;
            t.valid = 1;
            t.constellation = c.constellation, t.hierarchy = c.hierarchy, t.hpRate = c.hpRate, t.lpRate = c.lpRate;
            t.guard = c.guard, t.mode = c.mode, t.inDepth = c.inDepth, t.cellIdValid = c.cellIdValid, t.cellId = 0x1234;
            // Writes the length most significant bit first into s17-s22 of both frames. 33 is
            // 100001 in binary, so s17 and s22 are 1 and the four between are 0.
            for (int i = 0; i < 6; ++i)
                t.oddBits[17 + i] = t.evenBits[17 + i] = (c.length >> (5 - i)) & 1;
            const std::uint8_t odd[6] = {1, 0, 1, 0, 1, 1}, even[6] = {0, 1, 0, 1, 1, 0};
            for (int i = 0; i < 6; ++i) {
                t.oddBits[48 + i] = odd[i];
                t.evenBits[48 + i] = even[i];
            }
        };
        Rig rig;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT), false, 0, 1e6));
        ZqStatistic st(779);
        rig.sd.GetStatistics(1, &st);
        ASSERT_EQ(c.result, st.m_Result);
        if (c.result != ZQAPI_OK)
            continue;
        // The value is reached through an untyped record pointer and a static_cast that checks
        // nothing, so the type tag has to be confirmed before the cast.
        ASSERT_EQ(ZqStatistic::kTps, st.m_ValueType);
        const auto* got = static_cast<const ZqTpsInfo*>(st.m_pValue);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, c.tps);
    }
}

// Two statistics with separate sources: 768 is built from the layer-1 record the kit hands out,
// 769 from the PLP records in the status.
TEST_F(Engine, DvbC2LayerOneAndPlpSignallingFromTheDemodulator)
{
    std::atomic<bool> signalled{false};
    script.status = [&signalled](int, Modkit::KitStatus& st) {
        // The demodulator is locked from the start. The two refusals below therefore come from
        // missing data and not from a missing signal, although 768 reports it as not locked.
        st.locked = 1;
        if (!signalled.load())
            return;
        Modkit::KitPlpStatus a, b;
        a.plpId = 1, a.fecType = 1, a.modulation = 3, a.codeRate = 2, a.headerCounter = 7;
        b.plpId = 4, b.fecType = 0, b.modulation = 5, b.codeRate = 4, b.headerCounter = 9;
        st.plps = {a, b};
    };
    script.c2L1 = [&signalled](Modkit::KitC2L1Part2& l1) {
        if (!signalled.load())
            return false;
        l1.networkId = 0x3085, l1.systemId = 0x2001, l1.startFrequency = 114, l1.bandwidth = 8;
        // Two slices, the second left without PLPs. Its PLP count must read 0 on its own account
        // and not carry over the 1 of the first slice.
        l1.dataSlices.resize(2);
        l1.dataSlices[0].id = 0, l1.dataSlices[0].tunePosition = 140;
        l1.dataSlices[0].plps.resize(1);
        l1.dataSlices[0].plps[0].id = 1, l1.dataSlices[0].plps[0].transportStreamId = 0x0401;
        l1.dataSlices[1].id = 1;
        l1.notches = {{300, 12}};
        return true;
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBC2), false, 0, 1e6));
    ZqStatistic stats[2] = {ZqStatistic(768), ZqStatistic(769)};
    rig.sd.GetStatistics(2, stats);
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, stats[0].m_Result) << "no layer-1 data yet";
    EXPECT_EQ(ZQAPI_E_NOT_INITIALIZED, stats[1].m_Result) << "no PLP yet";
    signalled = true;
    rig.sd.GetStatistics(2, stats);
    ASSERT_EQ(ZQAPI_OK, stats[0].m_Result);
    ZqDvbC2L1Part2Data* l1 = nullptr;
    ASSERT_EQ(ZQAPI_OK, stats[0].GetValueC2L1P2(l1));
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(0x3085, l1->m_NetworkId);
    // The record holds its counts beside its lists, so both are checked; a conversion that fills
    // one and forgets the other fails here.
    EXPECT_EQ(2, l1->m_NumDSlices);
    ASSERT_EQ(2u, l1->m_DSlices.size());
    EXPECT_EQ(140, l1->m_DSlices[0].m_TunePos);
    ASSERT_EQ(1u, l1->m_DSlices[0].m_Plps.size());
    EXPECT_EQ(0x0401, l1->m_DSlices[0].m_Plps[0].m_TransportStreamId);
    EXPECT_EQ(0, l1->m_DSlices[1].m_NumPlps);
    ASSERT_EQ(1u, l1->m_Notches.size());
    EXPECT_EQ(12, l1->m_Notches[0].m_NotchWidth);
    ASSERT_EQ(ZQAPI_OK, stats[1].m_Result);
    ASSERT_EQ(ZqStatistic::kC2PlpSig, stats[1].m_ValueType);
    const auto* sig = static_cast<const ZqDvbC2PlpSigData*>(stats[1].m_pValue);
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(2, sig->m_NumPlps);
    ASSERT_EQ(2u, sig->m_Plps.size());
    EXPECT_EQ(4, sig->m_Plps[1].m_PlpId);
    EXPECT_EQ(5, sig->m_Plps[1].m_PlpMod);
    EXPECT_EQ(9, sig->m_Plps[1].m_HeaderCounter);
}

TEST_F(Engine, TheAutomaticAtsc3PlpChoiceTakesTheFirstSignalledPlp)
{
    std::atomic<bool> signalled{false};
    script.atsc3L1 = [&signalled](Modkit::KitAtsc3L1& l1) {
        if (!signalled.load())
            return false;
        // The first PLP in signalling order has id 5, while ids 1 and 0 follow. Taking the lowest
        // id, or the last subframe, would give a different answer.
        l1.subframes.resize(2);
        l1.subframes[0].plps.resize(2);
        l1.subframes[0].plps[0].id = 5;
        l1.subframes[0].plps[1].id = 1;
        l1.subframes[1].plps.resize(1);
        l1.subframes[1].plps[0].id = 0;
        return true;
    };
    Feeder feeder{{}};  // never armed: no samples are needed
    BasicSwDemod chan(&Feeder::Read, &feeder);
    ZqDemodPars a3 = Pars(ZQ_MOD_ATSC3);
    ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(a3, 1e6, 1000000));
    // -2 asks for the automatic choice. It is resolved at the moment of the call, so it fails
    // while there is no signalling and the caller has to repeat it later.
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, chan.SetStreamSelectionAtsc3(-2)) << "no layer-1 signalling yet";
    signalled = true;
    ASSERT_EQ(ZQAPI_OK, chan.SetStreamSelectionAtsc3(-2));
    std::int32_t plp = -1;
    ASSERT_EQ(ZQAPI_OK, chan.GetStreamSelectionAtsc3(plp));
    // The query returns the PLP that was chosen, not the -2 that was asked for.
    EXPECT_EQ(5, plp);
    ZqAtsc3L1Data l1;
    ASSERT_EQ(ZQAPI_OK, chan.Engine().GetAtsc3L1(l1));
    ASSERT_EQ(2u, l1.m_L1Detail.m_Subframes.size());
    EXPECT_EQ(1, l1.m_L1Detail.m_Subframes[0].m_Plps[1].m_Id);
}

// Every value of a record in the order its XML form names them.
template <class Record>
std::vector<std::int64_t> FieldValues(const Record& r)
{
    // Record::Fields visits the fields one after another and passes a name with each. The name is
    // dropped and the value widened to 64 bits, so flags, integers and times can be compared as
    // one list. Lists inside a record, such as the PLPs of a subframe, are checked separately by
    // the test.
    std::vector<std::int64_t> out;
    auto take = [&out](const char16_t*, const auto& field) { out.push_back(static_cast<std::int64_t>(field)); };
    Record::Fields(r, take);
    return out;
}

// Numbers from `first` on, one per field, flags alternating; in the same order as the record.
std::vector<std::int64_t> Sequence(std::int64_t first, std::initializer_list<bool> flags)
{
    // The position makes each plain number unique, so two swapped fields show up. Flags can be
    // just 0 or 1, so they alternate by their own counter. Sequence(300, {1, 0, 0, 0, 0, 0, 0, 0,
    // 1, 1, 0, 1, 0}) gives 1, 301 to 307, 0, 1, 310, 0, 312.
    std::vector<std::int64_t> out;
    int k = 0;
    for (bool flag : flags)
        out.push_back(flag ? (k++ % 2 == 0 ? 1 : 0) : first + static_cast<std::int64_t>(out.size()));
    return out;
}

// The kit's layer-1 record arrives whole: bootstrap, L1-Basic and L1-Detail with its subframes
// and PLPs, each value in its own field. An absent broadcast stream id reads -1; with time
// information the L1-Detail says how long ago its frame began.
TEST_F(Engine, Atsc3LayerOneArrivesWholeWithItsBsidAndAgeOfTime)
{
    // Which fields are flags, in the order of the records' XML forms.
    const std::vector<std::int64_t> boot = Sequence(100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The place of each 1 must match the field order of the record and of the pointer list used
    // below to fill the kit's side. A field added to a record has to be added in all of them.
    const std::vector<std::int64_t> basic = Sequence(200, {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1});
    const std::vector<std::int64_t> sub = Sequence(300, {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0});
    const std::vector<std::int64_t> plp = Sequence(400, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0});
    struct Case {
        const char* name;
        std::uint8_t bsidPresent;
        std::int32_t timeInfo;
        std::int64_t samplesBefore;  // the frame's first sample, before the samples taken so far
        std::int32_t bsid;
        std::int64_t ageOfTime;
    };
    // The rate is 6912000 samples per second, so 6912 samples are 1 ms, or 1000000 ns, and
    // 17280000 samples are 2.5 s. The presence byte has to be exactly 1: with 2 the id reads -1. A
    // frame that begins 5 samples ahead, and one without time information, have age 0 and not a
    // negative age.
    const Case cases[] = {
        {"time in ms, 1 ms ago", 1, 1, 6912, 0xBEEF, 1000000},
        {"time in ns, 2.5 s ago", 1, 3, 17280000, 0xBEEF, 2500000000},
        {"no broadcast stream id", 0, 1, 6912, -1, 1000000},
        {"a presence byte other than 1", 2, 1, 6912, -1, 1000000},
        {"no time information", 1, 0, 6912, 0xBEEF, 0},
        {"a frame not yet begun", 1, 1, -5, 0xBEEF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The hook derives the sample position from this count, so it has to start at 0 together
        // with the new demodulator. No block has been fed yet at this point.
        script.blocks = 0;
        script.atsc3L1 = [&](Modkit::KitAtsc3L1& l1) {
            auto& b = l1.bootstrap;
            // These pointers put the kit's fields in the order of the caller's record, so the n-th
            // number lands in the n-th field. The type of the array makes the compiler refuse a
            // member that is not a 32-bit integer.
            std::int32_t* bootFields[] = {&b.minorVersion, &b.numSymbols, &b.easWakeup, &b.minTimeToNext,
                                          &b.bandwidth, &b.bsrCoefficient, &b.preambleStructure, &b.l1BasicFecMode,
                                          &b.preambleFftSize, &b.preambleGuardInterval, &b.preamblePilotDx};
            auto& l = l1.basic;
            std::int32_t* basicFields[] = {
                &l.version, &l.mimoScatteredPilotEncoding, &l.llsFlag, &l.timeInfoFlag, &l.returnChannel, &l.papr,
                &l.frameLengthMode, &l.frameLength, &l.excessSamples, &l.timeOffset, &l.additionalSamples,
                &l.numSubframes, &l.preambleNumSymbols, &l.preambleReducedCarriers, &l.l1DetailContentTag,
                &l.l1DetailSize, &l.l1DetailFecMode, &l.l1DetailAdditionalParity, &l.l1DetailTotalCells,
                &l.firstSubMimo, &l.firstSubMiso, &l.firstSubFftSize, &l.firstSubReducedCarriers,
                &l.firstSubGuardInterval, &l.firstSubNumOfdmSymbols, &l.firstSubPilotPattern, &l.firstSubPilotBoost,
                &l.firstSubSbsFirst, &l.firstSubSbsLast};
            for (std::size_t i = 0; i < boot.size(); ++i)
                *bootFields[i] = static_cast<std::int32_t>(boot[i]);
            for (std::size_t i = 0; i < basic.size(); ++i)
                *basicFields[i] = static_cast<std::int32_t>(basic[i]);
            // Set after the loop, because it replaces the sequence value at index 3. The expected
            // list is patched at the same index further down.
            l.timeInfoFlag = c.timeInfo;
            l1.version = 1;
            l1.numRf = 2;
            // Two of the bonded ids are given; entry 6 is checked later to have stayed 0.
            l1.bondedBsid[0] = 0x1234, l1.bondedBsid[1] = 0x5678;
            l1.bsid = 0xBEEF;
            l1.bsidPresent = c.bsidPresent;
            l1.timeSec = 1700000000, l1.timeMsec = 999, l1.timeUsec = 998, l1.timeNsec = 997;
            l1.subframes.resize(2);
            for (int s = 0; s < 2; ++s) {
                auto& k = l1.subframes[static_cast<std::size_t>(s)];
                std::int32_t* subFields[] = {&k.mimo, &k.miso, &k.fftSize, &k.reducedCarriers, &k.guardInterval,
                                             &k.numOfdmSymbols, &k.pilotPattern, &k.pilotBoost, &k.sbsFirst,
                                             &k.sbsLast, &k.subframeMultiplex, &k.frequencyInterleaver,
                                             &k.sbsNullCells};
                for (std::size_t i = 0; i < sub.size(); ++i)
                    *subFields[i] = static_cast<std::int32_t>(sub[i]);
                // Subframe 0 gets one PLP and subframe 1 gets two, so a conversion that mixes up
                // the two lists ends with wrong lengths.
                k.plps.resize(static_cast<std::size_t>(s + 1));
                for (auto& p : k.plps) {
                    std::int32_t* plpFields[] = {
                        &p.id, &p.llsFlag, &p.layer, &p.start, &p.size, &p.scramblerType, &p.fecCodeLength,
                        &p.fecOuterCode, &p.modulation, &p.codeRate, &p.tiMode, &p.fecBlockStart,
                        &p.ctiFecBlockStart, &p.numChannelBonded, &p.channelBondingFormat, &p.type,
                        &p.numSubslices, &p.subsliceInterval, &p.tiExtInterleaving, &p.ctiDepth, &p.ctiStartRow,
                        &p.htiInterSubframe, &p.htiNumTiBlocks, &p.htiNumFecBlocksMax, &p.htiCellInterleaver,
                        &p.ldmInjectionLevel};
                    for (std::size_t i = 0; i < plp.size(); ++i)
                        *plpFields[i] = static_cast<std::int32_t>(plp[i]);
                    for (int i = 0; i < 8; ++i)
                        p.bondedRfId[i] = 50 + i;
                    for (int i = 0; i < 16; ++i)
                        p.htiNumFecBlocks[i] = 60 + i;
                }
                // The last PLPs become 7 and 17, while the other PLP of subframe 1 keeps 400.
                k.plps.back().id = 10 * s + 7;  // the lists keep their order
            }
            // Read under the lock the sample counter moves under: 0x40000 samples a block.
            l1.sampleIndex = static_cast<std::int64_t>(script.blocks.load()) * 0x40000 - c.samplesBefore;
            return true;
        };
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_ATSC3), false, 0, 6912000.0));
        // The long case needs the frame's start to lie after sample 0: 70 blocks of 262144 samples
        // are 18350080, more than the 17280000 looked back. The short cases manage with one block.
        ASSERT_TRUE(rig.Blocks(c.samplesBefore > 0x40000 ? 70 : 1, script));
        ZqAtsc3L1Data l1;
        ASSERT_EQ(ZQAPI_OK, rig.sd.GetAtsc3L1(l1));
        EXPECT_EQ(boot, FieldValues(l1.m_Bootstrap));
        std::vector<std::int64_t> basicWanted = basic;
        basicWanted[3] = c.timeInfo;
        EXPECT_EQ(basicWanted, FieldValues(l1.m_L1Basic));
        // In order: version, number of RF channels, broadcast stream id, seconds, milliseconds,
        // microseconds, nanoseconds and the age worked out by the engine.
        EXPECT_EQ((std::vector<std::int64_t>{1, 2, c.bsid, 1700000000, 999, 998, 997, c.ageOfTime}),
                  FieldValues(l1.m_L1Detail));
        EXPECT_EQ(0x1234, l1.m_L1Detail.m_BondedBsid[0]);
        EXPECT_EQ(0x5678, l1.m_L1Detail.m_BondedBsid[1]);
        EXPECT_EQ(0, l1.m_L1Detail.m_BondedBsid[6]);
        ASSERT_EQ(2u, l1.m_L1Detail.m_Subframes.size());
        for (std::size_t s = 0; s < 2; ++s) {
            const ZqAtsc3L1Subframe& sf = l1.m_L1Detail.m_Subframes[s];
            EXPECT_EQ(sub, FieldValues(sf)) << "subframe " << s;
            ASSERT_EQ(s + 1, sf.m_Plps.size());
            EXPECT_EQ(static_cast<std::int32_t>(10 * s + 7), sf.m_Plps.back().m_Id);
            for (const ZqAtsc3L1Plp& p : sf.m_Plps) {
                std::vector<std::int64_t> wanted = plp;
                // The id is taken from the record itself because the last PLP of a subframe was
                // renumbered. Its value was checked just above, and the remaining fields must
                // match the sequence.
                wanted[0] = p.m_Id;
                EXPECT_EQ(wanted, FieldValues(p)) << "subframe " << s;
                // Filled as 50 + i and 60 + i, so the last entries are 50 + 7 = 57 and 60 + 15 =
                // 75. Checking both ends shows that the arrays are copied in full.
                EXPECT_EQ(57, p.m_BondedRfId[7]);
                EXPECT_EQ(60, p.m_HtiNumFecBlocks[0]);
                EXPECT_EQ(75, p.m_HtiNumFecBlocks[15]);
            }
        }
    }
}

TEST_F(Engine, StatisticResultsWithoutSignal)
{
    Rig rig;
    rig.sd.SetDemodControl(Pars(ZQ_MOD_S2_QPSK), false, 0, 1e6);
    ZqStatistic mer(262);
    // The signal has one stream, and 5 is not it. The answer is the invalid stream id and not the
    // missing lock, although nothing is locked here: the id is checked first.
    mer.m_XtraId[0] = 5;
    rig.sd.GetStatistics(1, &mer);
    EXPECT_EQ(ZQAPI_E_INVALID_ISI, mer.m_Result);
    ZqStatistic snr(263);
    rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBS), false, 0, 1e6);
    rig.sd.GetStatistics(1, &snr);
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, snr.m_Result) << "no SNR for DVB-S";
    ZqStatistic lock(512);
    rig.sd.GetStatistics(1, &lock);
    EXPECT_EQ(ZQAPI_OK, lock.m_Result);
    // The lock statistic itself succeeds without a signal, with the value false. A missing lock is
    // its answer, not an error.
    EXPECT_FALSE(lock.m_ValueBool);
    // ISDB-T parameters without a demodulator: idle; MER then: not locked.
    ZqDemodPars isdbt = Pars(ZQ_MOD_ISDBT);
    SoftDemodulation idle(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Taking the hook away leaves ISDB-T with nothing to build, so the next call stores the
    // parameters but creates no demodulator. That is the state this last part needs.
    Modkit::KitSetTestFactory(Modkit::kKitIsdbt, nullptr);
    idle.SetDemodControl(isdbt, false, 0, 1e6);
    ZqStatistic pars(771), mer2(262);
    idle.GetStatistics(1, &pars);
    idle.GetStatistics(1, &mer2);
    // The two statistics disagree on the same object: the parameter record asks for a demodulator
    // and reports idle, MER asks for a lock and reports that one is missing.
    EXPECT_EQ(ZQAPI_E_IDLE, pars.m_Result);
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, mer2.m_Result);
}

TEST(EngineSettings, DefaultsRangesAndTypes)
{
    Feeder feeder{{}};
    SoftDemodulation sd(-1, &Feeder::Read, &feeder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<ZqPar> pars;
    ASSERT_EQ(ZQAPI_OK, sd.GetSupportedPars(pars));
    ASSERT_EQ(8u, pars.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i + 1, pars[static_cast<std::size_t>(i)].m_ParId);
    // An id the engine does not know. The query as a whole still succeeds and serves the other
    // eight; the refusal is found in the entry's own result.
    ZqPar extra;
    extra.m_ParId = 9;
    pars.push_back(extra);
    ASSERT_EQ(ZQAPI_OK, sd.GetPars(pars));
    // The defaults of parameters 1 to 6. The 96, 24 and 50 of the last three appear again in the
    // ATSC row of the kit configuration test, so the two tests change together.
    const std::int32_t ints[6] = {4, -1, -1, 96, 24, 50};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ZQAPI_OK, pars[static_cast<std::size_t>(i)].m_Result);
        EXPECT_EQ(ints[i], pars[static_cast<std::size_t>(i)].m_Value.m_ValueInt) << i + 1;
    }
    EXPECT_TRUE(pars[6].m_Value.m_ValueBool);
    EXPECT_FALSE(pars[7].m_Value.m_ValueBool);
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, pars[8].m_Result);

    ZqPar wrongType;
    wrongType.SetId(ZQAPI_PAR_NUM_FFE_TAPS);  // an integer parameter asked for a boolean setting
    // SetId has already given the entry an integer value; overwriting the id alone leaves that
    // type in place. This is how a caller ends up with a mismatch that the engine has to notice.
    wrongType.m_ParId = ZQAPI_PAR_ENA_MER_MEASUREMENT;
    std::vector<ZqPar> one{wrongType};
    sd.GetPars(one);
    EXPECT_EQ(ZQAPI_E_INVALID_TYPE, one[0].m_Result);

    struct Case {
        std::int32_t id;
        std::int32_t value;
        ZQAPI_RESULT result;
    };
    // Parameter 4 takes 16, 128 and 256 but neither 8 nor 260. 100 lies inside the range and is
    // refused all the same, so a step applies as well. Parameter 6 starts at 1. The accepted rows
    // stay set and are used by the checks that follow.
    const Case cases[] = {
        {4, 16, ZQAPI_OK}, {4, 128, ZQAPI_OK}, {4, 256, ZQAPI_OK}, {4, 8, ZQAPI_E_INVALID_ARG},
        {4, 260, ZQAPI_E_INVALID_ARG}, {4, 100, ZQAPI_E_INVALID_ARG}, {5, 64, ZQAPI_OK}, {6, 0, ZQAPI_E_INVALID_ARG},
        {6, 1, ZQAPI_OK}, {2, 8, ZQAPI_OK},
    };
    for (const Case& c : cases) {
        ZqPar p;
        p.SetId(c.id);
        p.SetValueInt(c.value);
        EXPECT_EQ(c.result, sd.SetPars(1, &p)) << c.id << "=" << c.value;
    }
    std::vector<ZqPar> check(1);
    check[0].SetId(6);
    sd.GetPars(check);
    EXPECT_EQ(1, check[0].m_Value.m_ValueInt) << "setting the taps leaves the delay alone";
    ZqPar boolAsInt;
    boolAsInt.SetId(4);
    boolAsInt.m_ParId = 7;
    EXPECT_EQ(ZQAPI_E_INVALID_TYPE, sd.SetPars(1, &boolAsInt));

    // LdpcMax 8 now: it wins over the per-standard default.
    EXPECT_EQ(8, sd.GetLdpcMaxIterations());
    ZqPar automatic;
    automatic.SetId(2);
    // -1 gives the choice of the iteration limit back to the engine. From here on the result
    // depends on the standard: 20 for ATSC 3.0, 50 for DAB.
    automatic.SetValueInt(-1);
    sd.SetPars(1, &automatic);
    ZqDemodPars a3;
    a3.SetModType(ZQ_MOD_ATSC3);
    sd.SetDemodControl(a3, false, 0, 1e6);  // not built here, but the parameters are stored
    EXPECT_EQ(20, sd.GetLdpcMaxIterations());
    ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl(Pars(ZQ_MOD_DAB), false, 0, 2048000.0));
    EXPECT_EQ(50, sd.GetLdpcMaxIterations());
    EXPECT_EQ(ZQAPI_E_NOT_IDLE, sd.SetPars(1, &automatic)) << "settings change only while stopped";
}

// ---------------------------------------------------------------- the channel FIFO

TEST_F(Engine, FifoFormatsAndTimeStamps)
{
    // One row per packet format. The unit is what a packet takes up in the FIFO, with its stamp
    // and trailer.
    struct Case {
        std::int32_t mod;
        std::int32_t mode;
        std::int32_t inSize;
        std::int32_t unit;    // bytes per packet in the FIFO
        bool stamped;
        bool trailer;
    };
    // Mode 17 cuts to 188 bytes, 18 pads to 204, 19 keeps the size that comes in and 25 adds a
    // 4-byte trailer to 204 bytes. Adding 0x1000000 puts a 4-byte stamp in front: mode 0x1000019
    // gives 4 + 204 + 4 = 212.
    const Case cases[] = {
        {ZQ_MOD_DVBT2, 17, 188, 188, false, false},    {ZQ_MOD_ISDBT, 17, 204, 188, false, false},
        {ZQ_MOD_DVBT2, 18, 188, 204, false, false},    {ZQ_MOD_ISDBT, 19, 204, 204, false, false},
        {ZQ_MOD_DVBT2, 25, 188, 208, false, true},     {ZQ_MOD_DVBT2, 0x1000011, 188, 192, true, false},
        {ZQ_MOD_ISDBT, 0x1000012, 204, 208, true, false}, {ZQ_MOD_DVBT2, 0x1000013, 188, 192, true, false},
        {ZQ_MOD_DVBT2, 0x1000019, 188, 212, true, true},
    };
    for (const Case& c : cases) {
        Feeder idle{{}};
        BasicSwDemod chan(&Feeder::Read, &idle);
        ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(Pars(c.mod), 1e6, 1000000));
        ASSERT_EQ(ZQAPI_OK, chan.SetRxMode(c.mode));
        ASSERT_EQ(ZQAPI_OK, chan.SetRxControl(1));
        std::vector<std::uint8_t> in(static_cast<std::size_t>(3 * c.inSize));
        // A sync byte opens each packet and the other bytes count upward, so a packet written from
        // the wrong offset does not compare equal.
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<std::uint8_t>(i % static_cast<std::size_t>(c.inSize) == 0 ? 0x47 : i);
        ZqStreamSelPars s1;
        s1.m_Id = 1;
        const SwDemodTimeStamp stamp{27000000 + 13500000, 27000000};  // 1.5 s
        // Calls the channel's data call-back directly, in place of a demodulator. Three packets
        // arrive in one piece and have to be split by the channel.
        BasicSwDemod::OnData(&chan, s1, in.data(), static_cast<std::int32_t>(in.size()), stamp);
        ZqStreamSelPars other;
        other.m_Id = 2;
        BasicSwDemod::OnData(&chan, other, in.data(), static_cast<std::int32_t>(in.size()), stamp);  // not written
        std::int32_t load = 0;
        chan.GetFifoLoad(load);
        // Exactly three units: the second call, with stream id 2, added nothing, because the
        // channel takes the data of its own stream 1.
        ASSERT_EQ(3 * c.unit, load) << "mode " << std::hex << c.mode;
        std::vector<std::uint8_t> got(static_cast<std::size_t>(load));
        ASSERT_EQ(ZQAPI_OK, chan.Read(got.data(), load));
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t* u = got.data() + k * c.unit;
            std::size_t at = 0;
            if (c.stamped) {
                std::uint32_t v;
                // Copied with memcpy since the position in the byte buffer need not be aligned for
                // a 32-bit read. The 40500000 ticks of a 27 MHz clock are 1.5 s, which makes
                // 81000000 ticks at 54 MHz.
                std::memcpy(&v, u, 4);
                EXPECT_EQ(81000000u, v) << "1.5 s of a 54 MHz clock, the same for every packet";
                at = 4;
            }
            // The number of bytes that must equal the input. A 204-byte packet in a 188-byte unit
            // is compared over 188 bytes, a 188-byte packet in a 204-byte unit over its 188, with
            // the padding checked below.
            const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(c.inSize), 188 + (c.unit >= 204 ? 16u : 0u));
            EXPECT_EQ(0, std::memcmp(u + at, in.data() + k * c.inSize, std::min<std::size_t>(copied, static_cast<std::size_t>(c.unit) - at)));
            if (c.trailer) {
                // The last four bytes: 0x58, 0xBC, then a 16-bit packet number, low byte first. It
                // counts from 0, so the three packets carry 0, 1 and 2.
                const std::uint8_t* t = u + c.unit - 4;
                EXPECT_EQ(0x58, t[0]);
                EXPECT_EQ(0xBC, t[1]);
                EXPECT_EQ(k, t[2] | t[3] << 8);
            }
            // What is left of the unit without stamp and trailer. Just the rows that stretch 188
            // bytes to 204 have 16 bytes of padding, and those must be zero.
            if (c.unit - (c.stamped ? 4 : 0) - (c.trailer ? 4 : 0) == 204 && c.inSize == 188) {
                for (std::size_t z = at + 188; z < at + 204; ++z) {
                    ASSERT_EQ(0, u[z]) << "padding";
                }
            }
        }
    }
}

TEST_F(Engine, FifoGseBasebandFramesAndOverflow)
{
    Feeder idle{{}};
    BasicSwDemod chan(&Feeder::Read, &idle);
    ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(Pars(ZQ_MOD_DVBT), 1e6, 1000000));
    EXPECT_EQ(ZQAPI_E_INVALID_MODE, chan.SetRxMode(21)) << "baseband frames off DVB-S2";
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, chan.SetRxMode(23));
    ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(Pars(ZQ_MOD_S2_QPSK), 1e6, 1000000));
    // 0x15 is mode 21, baseband frames, with the stamp bit 0x1000000 added. The same mode was
    // refused on DVB-T above. Accepting it here also changes the selection to -2 and reopens the
    // stream as type 13.
    ASSERT_EQ(ZQAPI_OK, chan.SetRxMode(0x1000015));
    std::int32_t isi = 0;
    ASSERT_EQ(ZQAPI_OK, chan.GetStreamSelectionDvbS2(isi));
    EXPECT_EQ(-2, isi);
    ZqStreamSelPars sel;
    ASSERT_EQ(ZQAPI_OK, chan.GetStreamSelection(sel));
    EXPECT_EQ(13, sel.m_StreamType) << "re-opened as baseband frames";
    ASSERT_EQ(ZQAPI_OK, chan.SetRxControl(1));
    ZqStreamSelPars s1;
    s1.m_Id = 1;
    std::uint8_t frame[40] = {0xB8};
    // 14 bytes are too few to be kept as a frame in this mode, so this call leaves the FIFO empty.
    BasicSwDemod::OnData(&chan, s1, frame, 14, SwDemodTimeStamp{54, 54000000});  // short: 21 drops
    BasicSwDemod::OnData(&chan, s1, frame, 40, SwDemodTimeStamp{54, 54000000});
    std::int32_t load = 0;
    chan.GetFifoLoad(load);
    // 44 bytes: the stamp of 4 and the one whole frame of 40. The first byte of the stamp is 54,
    // since 54 ticks of a 54 MHz clock are passed on unchanged.
    EXPECT_EQ(4 + 40, load);
    std::vector<std::uint8_t> got(static_cast<std::size_t>(load));
    chan.Read(got.data(), load);
    EXPECT_EQ(54, got[0]);

    // 0x1B is mode 27, again with a stamp. Here a packet gets a header of 16 bytes, so 10 bytes
    // take up 26: four letters, the length 10 as four bytes with the low one first, and the time
    // at offset 8. One second becomes 54000000.
    ASSERT_EQ(ZQAPI_OK, chan.SetRxMode(0x100001B));
    std::uint8_t gse[10] = {0xC0, 0x08};
    BasicSwDemod::OnData(&chan, s1, gse, 10, SwDemodTimeStamp{1, 1});
    chan.GetFifoLoad(load);
    ASSERT_EQ(26, load);
    got.resize(26);
    chan.Read(got.data(), 26);
    EXPECT_EQ(0, std::memcmp(got.data(), "GSEP\x0a\0\0\0", 8));
    std::uint32_t t;
    std::memcpy(&t, got.data() + 8, 4);
    EXPECT_EQ(54000000u, t);

    // Overflow: a unit that does not fit is dropped, 0x2 set; the next that fits clears the
    // current flag only.
    std::vector<std::uint8_t> big(0x100000);
    for (int i = 0; i < 8; ++i)
        BasicSwDemod::OnData(&chan, s1, big.data(), static_cast<std::int32_t>(big.size()), SwDemodTimeStamp{});
    std::int32_t cur = 0, lat = 0;
    chan.GetFlags(cur, lat);
    EXPECT_EQ(0x2, cur & 0x2);
    EXPECT_EQ(0x2, lat & 0x2);
    // Reading 1 MiB makes room for the small packet that follows. The latched flag stays set
    // through that write and through the first GetFlags call, so a caller that looks late still
    // learns of the loss.
    got.resize(0x100000);
    chan.Read(got.data(), 0x100000);
    BasicSwDemod::OnData(&chan, s1, gse, 10, SwDemodTimeStamp{});
    chan.GetFlags(cur, lat);
    EXPECT_EQ(0, cur & 0x2);
    EXPECT_EQ(0x2, lat & 0x2);
}

TEST(EngineChannel, DabNeedsARawModeToReceive)
{
    Feeder feeder{{}};
    BasicSwDemod chan(&Feeder::Read, &feeder);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(dab, 2048000.0, 2048000));
    // The default mode delivers transport packets, which DAB does not have. The refusal must leave
    // the channel idle, as the state read next confirms; mode 20 is then accepted.
    EXPECT_EQ(ZQAPI_E_INVALID_MODE, chan.SetRxControl(1)) << "mode 19 needs packets";
    std::int32_t state = 1;
    chan.GetRxControl(state);
    EXPECT_EQ(0, state);
    ASSERT_EQ(ZQAPI_OK, chan.SetRxMode(20));
    EXPECT_EQ(ZQAPI_OK, chan.SetRxControl(1));
    std::int32_t size = 0;
    chan.GetFifoSize(size);
    EXPECT_EQ(8388604, size);
}

// A selection the demodulator refuses leaves the channel's streams as they were: the ensemble or
// the sub-channel, and the FIBs beside it.
TEST(EngineChannel, ARefusedSelectionKeepsTheStreamsItWouldHaveReplaced)
{
    // Each row makes a first selection, then one that must fail, and lists what has to be open
    // afterwards.
    struct Case {
        const char* name;
        std::function<ZQAPI_RESULT(BasicSwDemod&)> first;
        std::function<ZQAPI_RESULT(BasicSwDemod&)> refused;
        ZQAPI_RESULT why;
        // The channel uses id 1 for the selected stream and id 2 for the FIBs. Type 5 is the
        // ensemble, 4 a sub-channel and 6 the FIBs.
        std::map<std::int64_t, std::int32_t> kept;  // id -> stream type
    };
    // 33 is not a multiple of 8, so no sub-channel can have this rate. The request fails in the
    // engine after the channel has accepted its form, which is the path this test is about.
    const std::int32_t badRate[6] = {33, 1, 0, 0, 0, 1};
    const std::vector<Case> cases = {
        {"T2-MI on DAB", [](BasicSwDemod& c) { return c.SetStreamSelectionDabEnsemble(); },
         [](BasicSwDemod& c) { return c.SetStreamSelectionT2Mi(0, -1); }, ZQAPI_E_INVALID_MODE, {{1, 5}, {2, 6}}},
        {"DAB sub-channel at a rate no form has",
         [](BasicSwDemod& c) { return c.SetStreamSelectionDabEnsemble(); },
         [&](BasicSwDemod& c) { return c.SetStreamSelectionDabSubChannel(badRate); }, ZQAPI_E_INVALID_RATE,
         {{1, 5}, {2, 6}}},
        {"DVB-T on DAB", [](BasicSwDemod& c) { return c.SetStreamSelectionDabEnsemble(); },
         [](BasicSwDemod& c) { return c.SetStreamSelectionDvbT(); }, ZQAPI_E_INVALID_MODE, {{1, 5}, {2, 6}}},
        {"DAB sub-channel beside a refused one",
         [](BasicSwDemod& c) {
             const std::int32_t aac[6] = {64, 2, 1, 0, 0, 1};
             return c.SetStreamSelectionDabSubChannel(aac);
         },
         [](BasicSwDemod& c) { return c.SetStreamSelectionT2Mi(0, -1); }, ZQAPI_E_INVALID_MODE, {{1, 4}, {2, 6}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Feeder feeder{{}};
        BasicSwDemod chan(&Feeder::Read, &feeder);
        ZqDemodPars pars;
        pars.SetModType(ZQ_MOD_DAB);
        ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(pars, 2048000.0, 2048000));
        ASSERT_EQ(ZQAPI_OK, k.first(chan));
        // The selection is read before and after the refused call and compared, because the list
        // of open streams shows the types but not whether the values inside are the same.
        ZqStreamSelPars before;
        ASSERT_EQ(ZQAPI_OK, chan.GetStreamSelection(before));
        EXPECT_EQ(k.why, k.refused(chan));
        std::vector<ZqStreamSelPars> open;
        ASSERT_EQ(ZQAPI_OK, chan.Engine().GetStreamSelList(open));
        // A map keyed by id, so the comparison does not depend on the order in which the engine
        // lists its streams.
        std::map<std::int64_t, std::int32_t> got;
        for (const ZqStreamSelPars& s : open)
            got[s.m_Id] = s.m_StreamType;
        EXPECT_EQ(k.kept, got);
        ZqStreamSelPars after;
        ASSERT_EQ(ZQAPI_OK, chan.GetStreamSelection(after)) << "the selection is the one still open";
        EXPECT_TRUE(before == after);
    }
}

// ---------------------------------------------------------------- received parameters

// Once locked the demodulator-control query gives what is received in place of what was asked
// ("find it" values included); before lock, or on a stale status, what was asked.
TEST_F(Engine, DemodControlGivesTheParametersReceived)
{
    // The test replaces this function while a status may be read elsewhere. Assigning a
    // std::function during a call to it is a data race, hence the mutex around both.
    std::function<void(Modkit::KitStatus&)> received;
    std::mutex receivedLock;
    script.status = [&](int, Modkit::KitStatus& st) {
        std::lock_guard<std::mutex> l(receivedLock);
        if (received)
            received(st);
    };
    auto receive = [&](std::function<void(Modkit::KitStatus&)> f) {
        std::lock_guard<std::mutex> l(receivedLock);
        received = std::move(f);
    };
    auto control = [](SoftDemodulation& sd) {
        ZqDemodPars out;
        EXPECT_EQ(ZQAPI_OK, sd.GetDemodControl(&out));
        return out;
    };

    // DVB-T asked with every value to be found: 64-QAM, 3/4, 1/8, 8K, native interleaving received.
    {
        Rig rig;
        ZqDemodPars asked = Pars(ZQ_MOD_DVBT);
        *asked.GetDvbTPars() = ZqDemodParsDvbT{15, 3, 0xF0, 0xF00, 0xF000, 0xF0000};
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(asked, false, 0, 1e6));
        receive(nullptr);
        EXPECT_TRUE(control(rig.sd) == asked) << "before lock";
        // Returns a status hook for a given guard index. Index 2 is reported as 0x300 and mode 1
        // as 0x20000, the codes of the parameter table and not the raw signalling.
        auto dvbt = [](int guard) {
            return [guard](Modkit::KitStatus& st) {
                st.locked = 1;
                st.tps.valid = 1;
                st.tps.constellation = 2;
                st.tps.hpRate = 2;
                st.tps.guard = guard;
                st.tps.mode = 1;
                st.tps.inDepth = 0;
            };
        };
        receive(dvbt(2));
        ZqDemodPars out = control(rig.sd);
        ASSERT_EQ(ZQ_MOD_DVBT, out.GetModType());
        EXPECT_TRUE((*out.GetDvbTPars() == ZqDemodParsDvbT{2, 3, 0x30, 0x300, 0x2000, 0x20000}));
        receive(dvbt(7));
        EXPECT_EQ(0, control(rig.sd).GetDvbTPars()->m_GuardInterval) << "a guard the tables lack";
        // Starts from the good status and spoils just the MER, so nothing but the staleness can
        // account for falling back to the values asked for.
        receive([&](Modkit::KitStatus& st) {
            dvbt(2)(st);
            st.merValid = 1;
            st.mer = std::numeric_limits<float>::quiet_NaN();
        });
        EXPECT_TRUE(control(rig.sd) == asked) << "a stale status";
    }
    // DVB-S: the code rate is unknown (15) until locked, then the one received.
    {
        Rig rig;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBS), false, 0, 1e6));
        receive(nullptr);
        // Differs from DVB-T before lock: rate 2 was asked for, yet 15 is reported until a rate
        // has been received.
        EXPECT_EQ(15, control(rig.sd).GetDvbSPars()->m_CodeRate);
        receive([](Modkit::KitStatus& st) {
            st.locked = 1;
            st.dvbsCodeRate = 4;
        });
        EXPECT_EQ(6, control(rig.sd).GetDvbSPars()->m_CodeRate) << "7/8";
    }
    // DVB-S2: unknown type, rate, frame and pilots until locked, then those of the MODCOD
    // received; the symbol rate stays as asked.
    {
        Rig rig;
        ZqDemodPars asked = Pars(ZQ_MOD_S2_QPSK);
        asked.GetS2Pars()->m_SymRate = 27500000;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(asked, false, 0, 1e6));
        receive(nullptr);
        ZqDemodPars out = control(rig.sd);
        EXPECT_EQ(37, out.GetModType());
        EXPECT_EQ(15, out.GetS2Pars()->m_CodeRate);
        EXPECT_EQ(12, out.GetS2Pars()->m_FecFrame);
        EXPECT_EQ(3, out.GetS2Pars()->m_Pilots);
        receive([](Modkit::KitStatus& st) {
            st.locked = 1;
            // The number holds the MODCOD above its lowest bit, which marks short frames: 29 = 2 x
            // 14 + 1. The modulation type follows it as well, so a demodulator asked for QPSK
            // reports 8PSK.
            st.s2Modcod = 29;  // MODCOD 14, 8PSK 3/4, short frames
            st.s2Pilots = 1;
        });
        out = control(rig.sd);
        ASSERT_EQ(ZQ_MOD_S2_8PSK, out.GetModType());
        EXPECT_EQ(2, out.GetS2Pars()->m_CodeRate);
        EXPECT_EQ(8, out.GetS2Pars()->m_FecFrame);
        EXPECT_EQ(1, out.GetS2Pars()->m_Pilots);
        EXPECT_EQ(27500000, out.GetS2Pars()->m_SymRate);
    }
    // QAM annex B: the interleaving detected, 15 where it is unknown or not one of the modes.
    struct Il {
        std::int32_t locked, kit, reported;
    };
    // 5, 12 and 14 are passed through. 11 is not one of the modes and -1 is unknown, so both
    // become 15. In the first row the general lock is set and annex B's own is not, and 15 shows
    // that the latter counts.
    for (const Il c : {Il{0, 5, 15}, Il{1, 5, 5}, Il{1, 12, 12}, Il{1, 14, 14}, Il{1, 11, 15}, Il{1, -1, 15}}) {
        SCOPED_TRACE(c.kit);
        Rig rig;
        ZqDemodPars asked = Pars(ZQ_MOD_QAM64);
        asked.GetQamPars()->m_Annex = 3;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(asked, false, 0, 1e6));
        receive([c](Modkit::KitStatus& st) {
            st.locked = 1;
            st.annexB.locked = c.locked;
            st.annexB.interleaving = c.kit;
        });
        EXPECT_EQ(c.reported, control(rig.sd).GetQamPars()->m_Interleaving);
    }
}

// What each standard hands the kit demodulator's configuration, value by value, and the common
// part before it.
Modkit::KitConfig* g_Captured = nullptr;

// Copies the configuration when a test has asked for it, then returns a scripted demodulator, so
// the start succeeds like any other.
std::unique_ptr<Modkit::KitDemodulator> MakeCapturing(const Modkit::KitConfig& c)
{
    if (g_Captured)
        *g_Captured = c;
    return std::make_unique<ScriptedKit>(c);
}

TEST_F(Engine, EachStandardsKitConfiguration)
{
    Modkit::KitConfig captured;
    g_Captured = &captured;
    // Replaces the hooks installed by SetUp with the capturing factory. TearDown removes them in
    // the same way.
    for (int s = 0; s < Modkit::kKitStandardCount; ++s)
        if (s != Modkit::kKitDab)
            Modkit::KitSetTestFactory(static_cast<Modkit::KitStandard>(s), &MakeCapturing);
    struct Case {
        const char* what;
        std::int32_t type;
        // A plain function pointer, so the lambdas in the table cannot capture anything; a case
        // must be spelled out in its own edit.
        void (*edit)(ZqDemodPars&);
        std::vector<double> values;
    };
    // The values are compared by position, in the order the kit expects, which is not that of the
    // parameters: ISDB-T {48, 22, 13} becomes {7, 13, 22, 1}. Codes are translated on the way.
    // DVB-S rate 6 becomes the kit's 4, the reverse of the received rate tested above, and DVB-T
    // bandwidth code 1 becomes 5 MHz while code 4 falls back to 8.
    const Case cases[] = {
        {"ATSC: equaliser taps and clock delay", ZQ_MOD_ATSC, [](ZqDemodPars&) {}, {0, 96, 24, 50}},
        {"ATSC 3.0", ZQ_MOD_ATSC3, [](ZqDemodPars& p) { *p.GetAtsc3Pars() = {2, true}; }, {2, 20, 20, 1}},
        {"QAM annex A, 64-QAM", ZQ_MOD_QAM64, [](ZqDemodPars&) {}, {6900000, 0.15, 2, 0}},
        {"QAM annex C without a constellation: the kit's default in its place", ZQ_MOD_QAM,
         [](ZqDemodPars& p) { p.GetQamPars()->m_Annex = 1; }, {6900000, 0.13, 0, 0}},
        {"QAM annex B, 256-QAM", ZQ_MOD_QAM256,
         [](ZqDemodPars& p) { p.GetQamPars()->m_Annex = 3; }, {1, 6900000, 1, 0}},
        {"DVB-C2: the tuner frequency", ZQ_MOD_DVBC2, [](ZqDemodPars& p) { p.GetC2Pars()->m_Bandwidth = 8; },
         {8, 490018000, 1, 50, 20, 0, 0, 0, 0}},
        {"DVB-T2", ZQ_MOD_DVBT2, [](ZqDemodPars& p) { *p.GetT2Pars() = {3, 1}; },
         {3, 1, 1, 50, 20, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"DVB-S inverted", ZQ_MOD_DVBS, [](ZqDemodPars& p) { *p.GetDvbSPars() = {6, 16, 27500000}; },
         {1, 27500000, 4, 32, 5.0e-6}},
        {"DVB-S2", ZQ_MOD_S2_QPSK, [](ZqDemodPars& p) { p.GetS2Pars()->m_SymRate = 30000000; },
         {0, 30000000, 0, 32, 1, 10, 0}},
        {"DVB-T 5 MHz", ZQ_MOD_DVBT, [](ZqDemodPars& p) { p.GetDvbTPars()->m_Bandwidth = 1; }, {5, 0}},
        {"DVB-T other codes are 8 MHz", ZQ_MOD_DVBT, [](ZqDemodPars& p) { p.GetDvbTPars()->m_Bandwidth = 4; },
         {8, 0}},
        {"ISDB-T 7 MHz", ZQ_MOD_ISDBT, [](ZqDemodPars& p) { *p.GetIsdbtPars() = {48, 22, 13}; }, {7, 13, 22, 1}},
        {"ISDB-T unknown bandwidth code: the kit's default", ZQ_MOD_ISDBT,
         [](ZqDemodPars& p) { *p.GetIsdbtPars() = {20, 5, 1}; }, {0, 1, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so a start that reaches no factory cannot pass on the values of
        // the row before.
        captured = Modkit::KitConfig{};
        Rig rig;
        ZqDemodPars asked = Pars(c.type);
        c.edit(asked);
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(asked, false, 0, 1e6));
        // Checked with ASSERT because the loop that follows indexes the captured values by the
        // expected length.
        ASSERT_EQ(static_cast<std::size_t>(captured.valueCount), c.values.size());
        // The tolerance grows with the number: about 0.5 for the frequency 490018000, but 1e-9 for
        // a value such as 0.15.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(captured.values[i], c.values[i], 1e-9 * std::max(1.0, std::fabs(c.values[i]))) << i;
        // The part common to the standards: with no parameter changed, four threads and MER
        // measurement on, and input mode 1 without an intermediate frequency.
        EXPECT_EQ(captured.threads, 4);
        EXPECT_EQ(captured.sampleRate, 1e6f);
        EXPECT_EQ(captured.inputMode, 1);
        EXPECT_EQ(captured.ifFrequency, 0.0f);
        EXPECT_EQ(captured.merMeasurement, 1);
    }
    {
        // Intermediate-frequency sampling: input mode 10 and the frequency.
        Rig rig;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT), true, 4.5e6, 1e6));
        EXPECT_EQ(captured.inputMode, 10);
        EXPECT_EQ(captured.ifFrequency, 4.5e6f);
    }
    {
        Rig rig;
        ZqDemodPars asked = Pars(ZQ_MOD_QAM64);
        asked.GetQamPars()->m_SymRate = -1;
        EXPECT_EQ(ZQAPI_E_INVALID_SYMRATE, rig.sd.SetDemodControl(asked, false, 0, 1e6));
    }
    // The captured configuration is a local of this test. Left set, the pointer would outlive it.
    g_Captured = nullptr;
}

// The decoder statistics, the ISDB-T parameters and the transmitter lists come from the
// demodulator's status.
TEST_F(Engine, DecoderStatisticsParametersAndTransmitterLists)
{
    // The one test that scripts DAB as well, because it needs ensemble counters and a transmitter
    // list that it can choose.
    Modkit::KitSetTestFactory(Modkit::kKitDab, &MakeScripted);
    std::atomic<bool> locked{true};
    // Each source gets numbers of its own, such as 1 to 5 for layer 0, 21 to 25 for layer 2 and 41
    // to 44 for annex B, so a result shows where it was read from.
    script.status = [&locked](int, Modkit::KitStatus& st) {
        st.locked = locked.load() ? 1 : 0;
        st.layers[0].lock = 1;
        st.layers[0].viterbi[0] = 11, st.layers[0].viterbi[1] = 12;
        for (int i = 0; i < 5; ++i)
            st.layers[0].rs[i] = 1 + i, st.layers[2].rs[i] = 21 + i;
        st.layers[2].lock = 1;
        st.layers[2].viterbi[0] = 31, st.layers[2].viterbi[1] = 32;
        st.annexB.locked = 1;
        for (int i = 0; i < 4; ++i)
            st.annexB.rs[i] = 41 + i;
        st.ensemble.viterbi[0] = 51, st.ensemble.viterbi[1] = 52;
        st.isdbt.valid = 1;
        st.isdbt.broadcastType = 1, st.isdbt.mode = 3, st.isdbt.guard = 2, st.isdbt.partialReception = 1;
        st.isdbt.layers[0] = {1, 0, 1, 2};
        st.isdbt.layers[1] = {12, 3, 2, 4};
        // These levels are exact in binary floating point, so they may be compared for equality
        // after the conversion from float to double.
        st.dabTii = {{3, 7, -40.5f}, {3, 9, -52.0f}};
        st.t2TxIds = {{9, -12.25f}};
    };
    struct Case {
        const char* name;
        std::int32_t mod;
        std::int32_t annex;  // QAM
        std::int32_t stat, extra;
        ZQAPI_RESULT result;
        std::vector<std::uint64_t> counters;  // VitStats, or RsStats after its lock byte
    };
    // Layer C of ISDB-T is layer bit 4 and is read from index 2 of the layers. 3 names two layers
    // and 0 none, and both are refused. Annex B has four counters where the others have five, so
    // its first place is 0 and the four follow.
    const Case cases[] = {
        {"DVB-S Viterbi", ZQ_MOD_DVBS, 0, 777, -1, ZQAPI_OK, {11, 12}},
        {"DVB-T Viterbi", ZQ_MOD_DVBT, 0, 777, -1, ZQAPI_OK, {11, 12}},
        {"ISDB-T layer C Viterbi", ZQ_MOD_ISDBT, 0, 777, 4, ZQAPI_OK, {31, 32}},
        {"ISDB-T layer bit 3", ZQ_MOD_ISDBT, 0, 777, 3, ZQAPI_E_INVALID_PARS, {}},
        {"DAB ensemble Viterbi", ZQ_MOD_DAB, 0, 777, -1, ZQAPI_OK, {51, 52}},
        {"DAB sub-channel without a stream", ZQ_MOD_DAB, 0, 777, 4, ZQAPI_E_NOT_FOUND, {}},
        {"DVB-S RS", ZQ_MOD_DVBS, 0, 778, -1, ZQAPI_OK, {1, 2, 3, 4, 5}},
        {"ATSC RS", ZQ_MOD_ATSC, 0, 778, -1, ZQAPI_OK, {1, 2, 3, 4, 5}},
        {"QAM annex A RS", ZQ_MOD_QAM64, 2, 778, -1, ZQAPI_OK, {1, 2, 3, 4, 5}},
        {"QAM annex B RS", ZQ_MOD_QAM64, 3, 778, -1, ZQAPI_OK, {0, 41, 42, 43, 44}},
        {"ISDB-T layer C RS", ZQ_MOD_ISDBT, 0, 778, 4, ZQAPI_OK, {21, 22, 23, 24, 25}},
        {"ISDB-T RS layer bit 0", ZQ_MOD_ISDBT, 0, 778, 0, ZQAPI_E_INVALID_PARS, {}},
        {"no Viterbi statistics on QAM", ZQ_MOD_QAM64, 2, 777, -1, ZQAPI_E_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ZqDemodPars p = Pars(c.mod);
        // 0 in the table means that Pars' own choice stays; the standards that have no QAM
        // parameters carry 0 and never reach the getter.
        if (c.annex)
            p.GetQamPars()->m_Annex = c.annex;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(p, false, 0, 1e6));
        ZqStatistic st(c.stat);
        st.m_XtraId[0] = c.extra;
        ASSERT_EQ(ZQAPI_OK, rig.sd.GetStatistics(1, &st));
        ASSERT_EQ(c.result, st.m_Result);
        if (c.result != ZQAPI_OK)
            continue;
        std::vector<std::uint64_t> got;
        if (c.stat == 777) {
            ASSERT_NE(nullptr, st.Record<ZqVitStats>());
            got.assign(std::begin(st.Record<ZqVitStats>()->m_Counters), std::end(st.Record<ZqVitStats>()->m_Counters));
        } else {
            ASSERT_NE(nullptr, st.Record<ZqRsStats>());
            // The lock byte is not part of the counter list, so it is checked apart from it. At
            // this point the script is still locked.
            EXPECT_TRUE(st.Record<ZqRsStats>()->m_Flag);
            got.assign(std::begin(st.Record<ZqRsStats>()->m_Counters), std::end(st.Record<ZqRsStats>()->m_Counters));
        }
        EXPECT_EQ(c.counters, got);
    }

    // One statistic of a demodulator set to a modulation type.
    auto one = [](Rig& rig, std::int32_t mod, std::int32_t id) {
        EXPECT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(mod), false, 0, 1e6));
        ZqStatistic st(id);
        rig.sd.GetStatistics(1, &st);
        return st;
    };
    Rig rig;
    const ZqStatistic isdbt = one(rig, ZQ_MOD_ISDBT, 771);
    ASSERT_EQ(ZQAPI_OK, isdbt.m_Result);
    const ZqIsdbtParsData* v = isdbt.Record<ZqIsdbtParsData>();
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1, v->m_BroadcastType);
    EXPECT_EQ(3, v->m_Mode);
    EXPECT_EQ(2, v->m_GuardInterval);
    EXPECT_EQ(1, v->m_PartialReception);
    EXPECT_TRUE((v->m_Layers[1] == ZqIsdbtLayerData{12, 3, 2, 4}));
    // The script fills two layers, and the third has to read as zeros.
    EXPECT_TRUE((v->m_Layers[2] == ZqIsdbtLayerData{0, 0, 0, 0}));
    const ZqStatistic tii = one(rig, ZQ_MOD_DAB, 780);
    ASSERT_EQ(ZQAPI_OK, tii.m_Result);
    ASSERT_NE(nullptr, tii.Record<ZqDabTiiList>());
    EXPECT_EQ((ZqDabTiiList{{3, 7, -40.5}, {3, 9, -52.0}}), *tii.Record<ZqDabTiiList>());
    const ZqStatistic txId = one(rig, ZQ_MOD_DVBT2, 782);
    ASSERT_EQ(ZQAPI_OK, txId.m_Result);
    ASSERT_NE(nullptr, txId.Record<ZqT2TxIdList>());
    EXPECT_EQ((ZqT2TxIdList{{9, -12.25}}), *txId.Record<ZqT2TxIdList>());
    // Without lock: no list, no Viterbi counters; the RS counters of a signal that is not locked
    // say so.
    locked = false;
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, one(rig, ZQ_MOD_DVBT2, 782).m_Result);
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, one(rig, ZQ_MOD_DVBS, 777).m_Result);
    const ZqStatistic rs = one(rig, ZQ_MOD_DVBS, 778);
    ASSERT_EQ(ZQAPI_OK, rs.m_Result);
    // The counters are still handed out without a lock, and the flag in the record tells the
    // caller how to take them. The Viterbi statistic refuses outright in the same situation.
    EXPECT_FALSE(rs.Record<ZqRsStats>()->m_Flag);
}

// LDPC counters and the mode adaptation (header data and its counters): a DVB-S2 signal has one
// stream, whose values are the status's own; DVB-T2 and DVB-C2 give those of the PLP asked for.
// The ISSY mode follows two flags: none, present, present in its long form.
TEST_F(Engine, LdpcAndModeAdaptationOfEachSecondGenerationStandard)
{
    struct Flags {
        std::int32_t issy, issyLong, mode;
    };
    std::atomic<int> flagCase{0};
    // The second row sets the long form without the presence flag. The mode must then be 0, so the
    // long flag counts just together with the first.
    static constexpr Flags kFlags[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 2}};
    script.status = [&flagCase](int, Modkit::KitStatus& st) {
        st.locked = 1;
        Modkit::KitCounters c;
        c.bchFrames = 300011, c.bchFrameErrors = 12, c.ldpcBits = 1000013, c.postLdpcBitErrors = 715;
        c.packets = 5009, c.packetErrors = 7;
        Modkit::KitModeAdaptation ma;
        ma.valid = 1;
        ma.highEfficiency = 1;
        ma.nullPacketDeletion = 1;
        ma.issy = kFlags[flagCase.load()].issy;
        ma.issyLong = kFlags[flagCase.load()].issyLong;
        ma.bufs = 2097152;
        // The fractions are there to be lost: 1234.75 has to become 1234, which rules out rounding
        // to the nearest number, and 65536.5 becomes 65536.
        ma.tto = 1234.75f;
        ma.bufStat = 65536.5f;
        ma.headerErrors = 41;
        ma.crc8Errors = 42;
        // The same data is offered in both places. DVB-S2 reads the status's own fields, DVB-T2
        // and DVB-C2 the record of PLP 3, so one script serves the three standards.
        st.layers[0] = c;
        st.ma = ma;
        Modkit::KitPlpStatus plp;
        plp.plpId = 3;
        plp.counters = c;
        plp.ma = ma;
        st.plps.push_back(plp);
    };
    for (std::int32_t mod : {ZQ_MOD_S2_8PSK, ZQ_MOD_DVBT2, ZQ_MOD_DVBC2}) {
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE(::testing::Message() << "modulation type " << mod << ", flags " << f);
            flagCase = f;
            Rig rig;
            ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(mod), false, 0, 1e6));
            // DVB-S2 has a single stream, asked for as 0. The other two need the id of the PLP in
            // the script.
            const std::int32_t extra = mod == ZQ_MOD_S2_8PSK ? 0 : 3;
            ZqStatistic stats[3] = {ZqStatistic(772), ZqStatistic(773), ZqStatistic(774)};
            for (ZqStatistic& st : stats)
                st.m_XtraId[0] = extra;
            ASSERT_EQ(ZQAPI_OK, rig.sd.GetStatistics(3, stats));
            ASSERT_EQ(ZQAPI_OK, stats[0].m_Result);
            ASSERT_EQ(ZQAPI_OK, stats[1].m_Result);
            ASSERT_EQ(ZQAPI_OK, stats[2].m_Result);
            const ZqLdpcStats* ldpc = stats[0].Record<ZqLdpcStats>();
            ASSERT_NE(nullptr, ldpc);
            // Pins the order of the record: BCH frames, BCH frame errors, LDPC bits, bit errors
            // after LDPC. The mode-adaptation counters below are header errors, CRC-8 errors,
            // packets and packet errors.
            EXPECT_EQ((std::vector<std::uint64_t>{300011, 12, 1000013, 715}),
                      std::vector<std::uint64_t>(std::begin(ldpc->m_Counters), std::end(ldpc->m_Counters)));
            const ZqMaData* ma = stats[1].Record<ZqMaData>();
            ASSERT_NE(nullptr, ma);
            EXPECT_TRUE(ma->m_Hem);
            EXPECT_TRUE(ma->m_Npd);
            EXPECT_EQ(kFlags[f].mode, ma->m_Issy);
            EXPECT_EQ(2097152, ma->m_Bufs);
            EXPECT_EQ(1234, ma->m_Tto);
            EXPECT_EQ(65536, ma->m_BufStat);
            const ZqMaStats* counts = stats[2].Record<ZqMaStats>();
            ASSERT_NE(nullptr, counts);
            EXPECT_EQ((std::vector<std::uint64_t>{41, 42, 5009, 7}),
                      std::vector<std::uint64_t>(std::begin(counts->m_Counters), std::end(counts->m_Counters)));
        }
    }
    // A DVB-S2 stream other than the one there is, and a DVB-T2 PLP that is not received.
    {
        Rig rig;
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_S2_8PSK), false, 0, 1e6));
        ZqStatistic other(772);
        other.m_XtraId[0] = 5;
        rig.sd.GetStatistics(1, &other);
        EXPECT_EQ(ZQAPI_E_INVALID_ISI, other.m_Result);
        ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT2), false, 0, 1e6));
        ZqStatistic absent(773);
        absent.m_XtraId[0] = 4;
        rig.sd.GetStatistics(1, &absent);
        // A PLP that is not in the list reads as not locked for this statistic, while an error
        // ratio for such a PLP gives not found.
        EXPECT_EQ(ZQAPI_E_NOT_LOCKED, absent.m_Result);
    }
    // A stale DVB-S2 status (MER marked valid, not a number) is no lock; mode-adaptation data
    // not yet received are not initialised.
    std::atomic<bool> stale{true};
    script.status = [&stale](int, Modkit::KitStatus& st) {
        st.locked = 1;
        // With the flag at 0 the MER is not looked at, so a value that is not a number no longer
        // makes the status stale. The lock then holds, and what remains missing is the
        // mode-adaptation data.
        st.merValid = stale.load() ? 1 : 0;
        st.mer = std::numeric_limits<float>::quiet_NaN();
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_S2_8PSK), false, 0, 1e6));
    ZqStatistic ldpc(772);
    rig.sd.GetStatistics(1, &ldpc);
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, ldpc.m_Result);
    stale = false;
    ZqStatistic none(773);
    rig.sd.GetStatistics(1, &none);
    EXPECT_EQ(ZQAPI_E_NOT_INITIALIZED, none.m_Result);
}

// Each standard's lock reads its own status: a stale one (MER marked valid, not a number) is no
// lock for DVB-S, the DVB-S2 family, DVB-T and QAM only; annex B has a lock of its own; QAM types
// 3 and 54 have none. A statistic of those standards on a stale status is not locked either.
TEST_F(Engine, LockHelpersFollowEachStandardsStatus)
{
    SoftDemodulation plain(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // 7 is neither of the two answers, so the check shows that the helper writes 0 and does not
    // just leave the byte alone.
    std::uint8_t b = 7;
    EXPECT_EQ(ZQAPI_OK, plain.IsLockedDvbT2(b));
    EXPECT_EQ(0, b) << "no kit demodulator";
    Modkit::KitStatus ks;
    EXPECT_FALSE(plain.ReadStatusDvbC2(ks));

    std::atomic<bool> stale{true}, annexBLock{false};
    script.status = [&](int, Modkit::KitStatus& st) {
        st.locked = 1;
        st.merValid = 1;
        st.mer = stale.load() ? std::numeric_limits<float>::quiet_NaN() : 21.5f;
        st.annexB.locked = annexBLock.load() ? 1 : 0;
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBS), false, 0, 1e6));
    struct Helper {
        const char* name;
        // A pointer to member function, so the nine helpers can be run through one loop on the
        // same engine.
        ZQAPI_RESULT (SoftDemodulation::*isLocked)(std::uint8_t&);
        bool staleIsUnlocked;
    };
    // The demodulator is set to DVB-S for all rows. Each helper applies its own standard's rule to
    // whatever status it reads and does not ask which standard is set: on this stale status DVB-T2
    // reports a lock and DVB-S none.
    const Helper helpers[] = {
        {"DVB-S", &SoftDemodulation::IsLockedDvbS, true},   {"DVB-S2", &SoftDemodulation::IsLockedDvbS2, true},
        {"DVB-T", &SoftDemodulation::IsLockedDvbT, true},   {"DVB-T2", &SoftDemodulation::IsLockedDvbT2, false},
        {"ISDB-T", &SoftDemodulation::IsLockedIsdbt, false}, {"ATSC", &SoftDemodulation::IsLockedAtsc, false},
        {"DVB-C2", &SoftDemodulation::IsLockedDvbC2, false}, {"DAB", &SoftDemodulation::IsLockedDab, false},
        {"ATSC 3.0", &SoftDemodulation::IsLockedAtsc3, false},
    };
    for (const Helper& h : helpers) {
        b = 7;
        EXPECT_EQ(ZQAPI_OK, (rig.sd.*h.isLocked)(b)) << h.name;
        EXPECT_EQ(h.staleIsUnlocked ? 0 : 1, b) << h.name;
    }
    EXPECT_FALSE(rig.sd.ReadStatusDvbS(ks));
    EXPECT_TRUE(ks.locked) << "the status is still the one read";
    EXPECT_TRUE(rig.sd.ReadStatusDvbT2(ks));
    // GetLock, unlike the helpers, follows the standard that is set, here DVB-S.
    EXPECT_EQ(0, rig.sd.GetLock());
    ZqStatistic mer(262);
    rig.sd.GetStatistics(1, &mer);
    EXPECT_EQ(ZQAPI_E_NOT_LOCKED, mer.m_Result) << "stale DVB-S status";
    stale = false;
    EXPECT_EQ(1, rig.sd.GetLock());
    rig.sd.GetStatistics(1, &mer);
    EXPECT_EQ(ZQAPI_OK, mer.m_Result);
    // The integer form of the MER counts tenths: 21.5 reads 215.
    EXPECT_EQ(215, mer.m_ValueInt);

    // QAM: annex A reads the common lock, annex B its own; types 3 and 54 have no lock at all.
    ZqDemodPars annexA = Pars(6), annexB = Pars(6);
    annexB.GetQamPars()->m_Annex = 3;
    ASSERT_TRUE(annexB.IsQamAnnexB());
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(annexA, false, 0, 1e6));
    EXPECT_EQ(1, rig.sd.GetLock());
    SoftDemodulation::QamStatus q;
    EXPECT_EQ(1, rig.sd.ReadQamStatus(q));
    EXPECT_FLOAT_EQ(21.5f, q.mer);
    EXPECT_EQ(1, q.merValid);
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(annexB, false, 0, 1e6));
    EXPECT_EQ(0, rig.sd.GetLock()) << "annex B not locked";
    annexBLock = true;
    // The lock changes without new parameters or new blocks: it is read from the demodulator's
    // status at the time of the call.
    EXPECT_EQ(1, rig.sd.GetLock());
    stale = true;
    EXPECT_EQ(0, rig.sd.GetLock()) << "stale MER on QAM";
    stale = false;
    for (std::int32_t type : {3, 54}) {
        ZqDemodPars p = Pars(type);
        // Whether these types are accepted is left open; the lock is checked when they are.
        if (rig.sd.SetDemodControl(p, false, 0, 1e6) == ZQAPI_OK) {
            EXPECT_EQ(0, rig.sd.GetLock()) << type;
        }
    }
}

// A PLP query copies the record of the PLP asked for and then restarts only that PLP's counters
// of the kinds asked; the statistics that read and reset hand out the values before the reset.
TEST_F(Engine, PlpQueriesReadThenResetTheCountersAsked)
{
    // Guards the counters and the list of resets, which the hooks change and the test reads.
    std::mutex countersLock;
    std::map<std::int32_t, std::int64_t> ldpcBits{{1, 900}, {3, 700}};
    std::vector<std::pair<std::int32_t, std::int32_t>> resets;
    std::atomic<bool> locked{true};
    script.status = [&](int, Modkit::KitStatus& st) {
        std::lock_guard<std::mutex> l(countersLock);
        st.locked = locked.load() ? 1 : 0;
        for (const auto& [id, bits] : ldpcBits) {
            Modkit::KitPlpStatus p;
            p.plpId = id;
            p.counters.ldpcBits = bits;
            p.merValid = 1;
            p.mer = 18.25f;
            st.plps.push_back(p);
        }
    };
    script.resetPlp = [&](std::int32_t plpId, std::int32_t flags) {
        std::lock_guard<std::mutex> l(countersLock);
        resets.emplace_back(plpId, flags);
        // Just the bit for the LDPC counters has an effect here. The other bits are merely
        // recorded, which is enough to see what the engine asked for.
        if (flags & 0x4)
            ldpcBits[plpId] = 0;
    };
    Rig rig;
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_ATSC3), false, 0, 1e6));
    Modkit::KitPlpStatus rec;
    // The same PLP is queried twice to show the order: the first call returns 700 and restarts the
    // counter, the second finds 0. Done the other way round, the count up to the query would be
    // lost.
    EXPECT_TRUE(rig.sd.FindPlpAtsc3(3, 0x4, rec));
    EXPECT_EQ(700, rec.counters.ldpcBits) << "the value read before the reset";
    EXPECT_TRUE(rig.sd.FindPlpAtsc3(3, 0, rec));
    EXPECT_EQ(0, rec.counters.ldpcBits);
    EXPECT_TRUE(rig.sd.FindPlpAtsc3(1, 0, rec));
    EXPECT_EQ(900, rec.counters.ldpcBits) << "another PLP keeps its counters";
    EXPECT_FALSE(rig.sd.FindPlpAtsc3(2, 0x4, rec)) << "not in the list";
    {
        std::lock_guard<std::mutex> l(countersLock);
        // One entry for four queries: flags of 0 cause no reset, and neither does a PLP that is
        // not in the list, although 0x4 was asked for it.
        EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 0x4}}), resets);
        resets.clear();
    }

    // The statistics: MER reads without a reset, LDPC statistics read and reset with 0x4.
    ZqStatistic stats[2] = {ZqStatistic(262), ZqStatistic(772)};
    stats[0].m_XtraId[0] = stats[1].m_XtraId[0] = 1;
    ASSERT_EQ(ZQAPI_OK, rig.sd.GetStatistics(2, stats));
    EXPECT_EQ(ZQAPI_OK, stats[0].m_Result);
    // 18.25 in tenths is 182.5, of which 182 is left.
    EXPECT_EQ(182, stats[0].m_ValueInt);
    ASSERT_EQ(ZQAPI_OK, stats[1].m_Result);
    const ZqLdpcStats* ldpc = stats[1].Record<ZqLdpcStats>();
    ASSERT_NE(nullptr, ldpc);
    // Entry 2 of the LDPC record holds the bit count, still 900 here even though the same query
    // has reset it. Whoever reads this statistic starts a new count for the next reader.
    EXPECT_EQ(900u, ldpc->m_Counters[2]);
    {
        std::lock_guard<std::mutex> l(countersLock);
        EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0x4}}), resets);
        resets.clear();
    }

    // The other multi-PLP standards: the same rule, nothing without lock.
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBT2), false, 0, 1e6));
    EXPECT_TRUE(rig.sd.FindPlpDvbT2(1, 0x10, rec));
    ASSERT_EQ(ZQAPI_OK, rig.sd.SetDemodControl(Pars(ZQ_MOD_DVBC2), false, 0, 1e6));
    EXPECT_TRUE(rig.sd.FindPlpDvbC2(1, 0x8, rec));
    locked = false;
    // Without lock the query fails before any reset is passed on, so the list below ends with the
    // two successful calls.
    EXPECT_FALSE(rig.sd.FindPlpDvbC2(1, 0x8, rec));
    std::lock_guard<std::mutex> l(countersLock);
    EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0x10}, {1, 0x8}}), resets);
}

// Array forms size a copy from the caller's count: a negative one is refused, whatever the array.
TEST(EngineArrays, ANegativeCountIsRefused)
{
    Feeder feeder{{}};
    BasicSwDemod channel(&Feeder::Read, &feeder);
    ZqStatistic stats[2] = {ZqStatistic(512), ZqStatistic(262)};
    ZqPar pars[2];
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, and the minus sign would be applied to it only afterwards.
    for (std::int32_t count : {-1, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.GetStatistics(count, stats));
        // The count is judged before the array: a missing array with a positive count gives
        // ZQAPI_E_INVALID_BUF elsewhere, but with a negative count the answer is about the count.
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.GetStatistics(count, nullptr));
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.GetPars(count, pars));
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.SetPars(count, pars));
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.Engine().GetStatistics(count, stats));
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.Engine().GetPars(count, pars));
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, channel.Engine().SetPars(count, pars));
    }
    EXPECT_EQ(ZQAPI_OK, channel.GetStatistics(2, stats));
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, stats[0].m_Result) << "no standard chosen yet: no lock to tell";
}

}  // namespace SwDemodEngineTest
