// The DMA-based matrix process before it runs and the pieces of its schedule that stand alone:
// attaching rows (refusals, shared inputs), delays, phases and their checks at start, frame-rate
// and standard mismatches, the clock master, thread counts, buffer choices, the numbering of a
// received frame against the clock, the callback threads, and the profiling report's text.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace MxProcessImplConfigTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000762;
using namespace MxDmaTest;

// Filled positionally in the tests, so the field order matters: {false, 67} is an input at
// standard 67 with the matrix capability and eight frames.
struct PortSpec {
    bool m_Output;
    std::int32_t m_Std;
    // Third in the braces; {false, 67, false} makes a port without kMxCapMatrix2, which attaching
    // must refuse.
    bool m_Matrix = true;
    std::int32_t m_Frames = 8;
};

// A simulated PCIe card whose ports are given one by one.
class Card {
public:
    // The order of the list fixes the port numbers: the first entry becomes port 1.
    explicit Card(const std::vector<PortSpec>& ports)
    {
        SimDeviceConfig d = PcieCard(kSerial);
        for (const PortSpec& spec : ports) {
            std::vector<int> caps = {spec.m_Output ? kOutputCap : kInputCap, kSdiCap};
            if (spec.m_Matrix)
                caps.push_back(kMxCapMatrix2);
            SimSdiFbPortConfig sdi;
            sdi.m_Standard = spec.m_Std;
            sdi.m_Output = spec.m_Output;
            sdi.m_Frames = spec.m_Frames;
            // Grows in step with d.m_Ports, so m_Stds[number - 1] is the standard of the port with
            // that number.
            m_Stds.push_back(spec.m_Std);
            d.m_Ports.push_back(SdiPort(std::move(caps), CapsOfStandard(spec.m_Std), sdi));
        }
        InstallSimCard(m_Device, d);
    }
    // Tests create the process after the card, so it is destroyed first and the simulated device
    // outlives whatever was attached to it.
    ~Card() { RemoveSimCard(m_Device); }
    // A port description of one port (1-based) at its own standard.
    std::unique_ptr<ZqMxPort> Port(std::int32_t number, std::int32_t weight = 0)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{m_Stds[std::size_t(number - 1)], 0}, -1);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(port->AddPort(&m_Device, number, weight), ZQAPI_OK);
        return port;
    }

    ZqDevice m_Device;
    std::vector<std::int32_t> m_Stds;
};

// The smallest row configuration the tests start with: row and video both enabled, and a pixel
// format.
ZqMxRowConfig VideoRow()
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = 16;
    return row;
}

// Stands in where the callback's work does not matter; a process without any callback refuses to
// start.
void Nothing(ZqMxData*, void*) {}

// ---- Pieces of the schedule ----

TEST(MxDmaSchedulePieces, FramePeriodsRatesAndLevelBCodes)
{
    // The ticks run at 54 MHz and the period is 5400000000 divided by the rate in hundredths of a
    // hertz: 5000 gives 1080000, and 5994 gives 900900.9, cut to 900900. Interlaced standards
    // count whole frames, so 1080i50 is 2500 and gives 2160000.
    EXPECT_EQ(MxFramePeriodTicks(ZqVideoStandard{56, 0}), 1080000);  // 1080p50
    EXPECT_EQ(MxFramePeriodTicks(ZqVideoStandard{58, 0}), 900900);   // 1080p59.94
    EXPECT_EQ(MxFramePeriodTicks(ZqVideoStandard{67, 0}), 2160000);  // 1080i50
    EXPECT_EQ(MxFrameRateCentiHz(ZqVideoStandard{58, 0}), 5994);
    // 23.98 Hz is 2398 hundredths, as the matrix utility's table has it (not 2397, the rate
    // truncated), and the period follows from it.
    EXPECT_EQ(MxFrameRateCentiHz(ZqVideoStandard{70, 0}), 2398);
    // Integer division gives 2251876 ticks; a truncated rate of 2397 would give 2252816 and make
    // the schedule drift.
    EXPECT_EQ(MxFramePeriodTicks(ZqVideoStandard{70, 0}), 5400000000LL / 2398);
    // A standard code of -1 gives zero, so code that divides by the period has to check it first.
    EXPECT_EQ(MxFramePeriodTicks(ZqVideoStandard{-1, 0}), 0);
    // The level B codes here are the odd ones from 51 to 61, but parity alone is no test: 67 is
    // odd and must be rejected below.
    for (std::int32_t code : {51, 53, 55, 57, 59, 61})
        EXPECT_TRUE(MxIsLevelBCode(code)) << code;
    for (std::int32_t code : {50, 56, 58, 60, 67})
        EXPECT_FALSE(MxIsLevelBCode(code)) << code;
}

// An empty CPU list does not mean no CPUs: standard 64 still gets three threads, against eight
// with twelve CPUs listed. A short list does limit the count, as standard 56 drops from two
// threads to one when a single CPU is given.
TEST(MxDmaSchedulePieces, StageThreadCountsFollowTheStandardAndTheCpus)
{
    MxThreadSettings none;
    MxThreadSettings twelve;
    for (std::int32_t c = 0; c < 12; ++c)
        twelve.m_CpuList.push_back(c);
    MxThreadSettings one;
    one.m_CpuList = {3};
    struct Case {
        const MxThreadSettings* settings;
        std::int32_t code;
        std::int32_t threads;
    };
    for (const Case& c : {Case{&twelve, 64, 8}, Case{&twelve, 56, 2}, Case{&twelve, 67, 1}, Case{&none, 64, 3},
                          Case{&none, 57, 2}, Case{&none, 67, 1}, Case{&one, 56, 1}, Case{&one, 50, 1}})
        EXPECT_EQ(MxStageThreadCount(*c.settings, c.code), c.threads) << c.code << " " << c.settings->m_CpuList.size();
}

TEST(MxDmaSchedulePieces, InputBufferZeroOnlyWhenAllOthersAreBusyAndTheLastOutputBufferNever)
{
    std::vector<std::int32_t> in{kBufFree, kBufInpDma, kBufFree, kBufFree};
    EXPECT_EQ(MxTakeFreeInputBuffer(in), 2);
    // Taking a buffer also changes its state within the call, which is why the next call moves on
    // to index 3 instead of returning 2 again.
    EXPECT_EQ(in[2], kBufInpNext);
    EXPECT_EQ(MxTakeFreeInputBuffer(in), 3);
    // Index 0 is free, yet never taken.
    EXPECT_EQ(MxTakeFreeInputBuffer(in), -1);
    // The failed search must leave the states as they were.
    EXPECT_EQ(in[0], kBufFree);

    std::vector<std::int32_t> out{kBufOutpReady, kBufOutpDma, kBufFree, kBufFree};
    EXPECT_EQ(MxFindFreeOutputBuffer(out), 2);
    // The test sets the state by hand here, whereas the input helper above did so itself.
    out[2] = kBufOutpDma;
    // The last index is free, yet never used.
    EXPECT_EQ(MxFindFreeOutputBuffer(out), -1);
}

TEST(MxDmaSchedulePieces, AReceivedFrameIsNumberedByItsPhaseAgainstTheClock)
{
    struct Case {
        const char* what;
        std::int64_t g, m;
        double phase;
        bool irregular, levelB, within20;
        std::int64_t frame, next;
        bool skip, missing;
    };
    // Several rows differ in one value to pin down a limit. With 10 and 11, a phase of -0.2 takes
    // number 11, but -0.3 is skipped as 9 with 10 to follow. With 10 and 10 at -0.999, a regular
    // frame is numbered 10, while an irregular one is skipped as 9. Level B moves the window by a
    // period, so -1.2 is still accepted there.
    const Case cases[] = {
        {"on time", 10, 10, -0.7, false, false, false, 10, 10, false, false},
        {"on time, just after the clock", 10, 10, -0.999, false, false, false, 10, 10, false, false},
        {"after a duplicate, at the clock: the previous period's", 10, 10, -0.999, true, false, false, 9, 9, true,
         false},
        {"early", 10, 11, -0.2, false, false, false, 11, 11, false, false},
        {"too early for the next", 10, 11, -0.3, false, false, false, 9, 10, true, false},
        {"level B, a period early", 10, 11, -1.2, false, true, false, 11, 11, false, false},
        {"level B, two periods early", 10, 12, -1.2, false, true, false, 12, 12, false, false},
        {"late after a gap", 10, 9, -1.1, true, false, false, 9, 8, true, false},
        {"late within 20 lines", 10, 9, -0.9, false, false, true, 9, 9, false, false},
        {"a frame missing before", 10, 8, -0.6, false, false, false, 10, 8, false, true},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure message, as the assertions below are the same for each
        // row.
        SCOPED_TRACE(c.what);
        const MxFrameNumbering n = MxNumberInputFrame(c.g, c.m, c.phase, c.irregular, c.levelB, c.within20);
        EXPECT_EQ(n.m_Frame, c.frame);
        EXPECT_EQ(n.m_Next, c.next);
        EXPECT_EQ(n.m_Skip, c.skip);
        EXPECT_EQ(n.m_Missing, c.missing);
    }
    // An early frame takes the next number and a phase one period less.
    EXPECT_DOUBLE_EQ(MxNumberInputFrame(10, 11, -0.2, false, false, false).m_Phase, -1.2);
    // The late frame goes the other way: -0.9 plus one period is 0.1. That sum is not exact in
    // binary, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(MxNumberInputFrame(10, 9, -0.9, false, false, true).m_Phase, 0.1);
}

// ---- Configuration ----

class MxDmaProcessConfig : public ::testing::Test {
protected:
    // 1 and 2: 1080i50 inputs; 3: a 1080i50 input without the matrix capability; 4 and 5:
    // 1080i50 outputs; 6: a 1080p25 output (the rate of 1080i50); 7: a 1080i59.94 output; 8 and
    // 9: 1080p50 outputs, level A and level B; 10: a 1080p50 level-A input.
    Card m_Card{{{false, 67}, {false, 67}, {false, 67, false}, {true, 67}, {true, 67}, {true, 72}, {true, 68},
                 {true, 56}, {true, 57}, {false, 56}}};
};

// One process serves all the steps, so their order matters: the refusals come first and must leave
// nothing behind, then a valid input is attached, and then the configuration closes the row.
TEST_F(MxDmaProcessConfig, AttachRefusals)
{
    MxProcessImpl process;
    // The port description is a temporary destroyed at the end of the statement, so a process that
    // kept a reference to it would be left dangling.
    EXPECT_EQ(process.AttachRowToInput(0, *m_Card.Port(3)->Impl()), ZQAPI_E_NOT_SUPPORTED) << "no matrix capability";
    EXPECT_EQ(process.AttachRowToInput(0, *m_Card.Port(4)->Impl()), ZQAPI_E_NO_ZQ_INPUT) << "an output port";
    EXPECT_EQ(process.AttachRowToOutput(0, *m_Card.Port(1)->Impl(), 0), ZQAPI_E_NO_ZQ_OUTPUT) << "an input port";
    EXPECT_EQ(process.AttachRowToInput(0, MxPortImpl{}), ZQAPI_E_NOT_ATTACHED) << "no port";
    // None of the refused ports may have left an input stage behind.
    EXPECT_EQ(process.NumInputs(), 0);
    ASSERT_EQ(process.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
    // A row takes one input only. The reverse, two rows on one input, is allowed when attaching.
    EXPECT_EQ(process.AttachRowToInput(0, *m_Card.Port(2)->Impl()), ZQAPI_E_ATTACHED) << "a second input";
    EXPECT_EQ(process.SetRowConfig(1, VideoRow()), ZQAPI_E_NOT_ATTACHED) << "a row without ports";
    ASSERT_EQ(process.SetRowConfig(0, VideoRow()), ZQAPI_OK);
    // Ports have to be attached before SetRowConfig; the same port would be accepted on an
    // unconfigured row.
    EXPECT_EQ(process.AttachRowToOutput(0, *m_Card.Port(4)->Impl(), 0), ZQAPI_E_CONFIG) << "after the configuration";
    // The setter checks only a low floor: 2 passes although this process could not run with it.
    // The minimum that depends on ports and phases is checked in Start.
    EXPECT_EQ(process.SetEndToEndDelay(1), ZQAPI_E_INVALID_DELAY);
    EXPECT_EQ(process.SetEndToEndDelay(2), ZQAPI_OK);
}

TEST_F(MxDmaProcessConfig, TwoRowsOnOneInputShareItsStageWhichRefusesToStartThem)
{
    MxProcessImpl process;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, *m_Card.Port(1)->Impl()), ZQAPI_OK);
    // The second row joins the existing stage instead of adding another one for the same port.
    EXPECT_EQ(process.NumInputs(), 1);
    ASSERT_EQ(process.SetRowConfig(0, VideoRow()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(1, VideoRow()), ZQAPI_OK);
    // With a callback present, the refusal below cannot be the one for a missing callback.
    ASSERT_EQ(process.AddCallback(&Nothing, nullptr), ZQAPI_OK);
    EXPECT_EQ(process.Start(), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_FALSE(process.IsStarted());
}

// The expected minimum is 2 for one phase without ports, plus 3 for an input, plus 2 for an
// output, plus 1 for each further phase. Input, output and three phases give 2 + 3 + 2 + 2 = 9.
// The default is one more than the minimum.
TEST_F(MxDmaProcessConfig, DelaysFollowThePortsAndThePhases)
{
    struct Case {
        bool input, output;
        std::int32_t phases, minimum, defaults;
    };
    for (const Case& c : {Case{true, true, 1, 7, 8}, Case{true, false, 1, 5, 6}, Case{false, true, 1, 4, 5},
                          Case{true, true, 3, 9, 10}}) {
        MxProcessImpl process;
        if (c.input) {
            ASSERT_EQ(process.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
        }
        if (c.output) {
            ASSERT_EQ(process.AttachRowToOutput(0, *m_Card.Port(4)->Impl(), 0), ZQAPI_OK);
        }
        // Set after the ports are attached, so the delays must be worked out when asked for and
        // not fixed at attach time.
        process.SetNumPhases(c.phases);
        std::int32_t minimum = 0, defaults = 0;
        double budget = 0, budget2 = 0;
        ASSERT_EQ(process.GetMinDelay(minimum, budget), ZQAPI_OK);
        ASSERT_EQ(process.GetDefaultDelay(defaults, budget2), ZQAPI_OK);
        EXPECT_EQ(minimum, c.minimum) << c.input << c.output;
        EXPECT_EQ(defaults, c.defaults) << c.input << c.output;
        // The time budget equals the number of phases, since phases overlap and each may take that
        // many frame periods.
        EXPECT_DOUBLE_EQ(budget, double(c.phases));
    }
}

TEST_F(MxDmaProcessConfig, StartRefusesWhatCannotRun)
{
    struct Case {
        const char* what;
        std::function<void(MxProcessImpl&)> setup;
        ZQAPI_RESULT result;
    };
    // Pairs the 1080i50 input on port 1 with a chosen output. Both are attached before the row is
    // configured, because the configuration closes the row.
    const auto inOut = [this](MxProcessImpl& p, std::int32_t out) {
        ASSERT_EQ(p.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
        ASSERT_EQ(p.AttachRowToOutput(0, *m_Card.Port(out)->Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(p.SetRowConfig(0, VideoRow()), ZQAPI_OK);
    };
    // The 1080p25 output has the same frame rate as the 1080i50 input, so it passes the rate check
    // and is refused for its standard instead. The 59.94 Hz output already fails on the rate.
    const Case cases[] = {
        {"nothing attached", [](MxProcessImpl&) {}, ZQAPI_E_NOT_ATTACHED},
        {"a delay below the minimum",
         [&](MxProcessImpl& p) {
             inOut(p, 4);
             // Below the 7 that an input, an output and one phase need, so it is Start that has to
             // refuse it.
             p.SetEndToEndDelay(4);
         },
         ZQAPI_E_INVALID_DELAY},
        {"no phase",
         [&](MxProcessImpl& p) {
             inOut(p, 4);
             // The result is not checked here, as the case is about what Start answers.
             p.SetNumPhases(0);
         },
         ZQAPI_E_INVALID_ARG},
        {"nine phases",
         [&](MxProcessImpl& p) {
             inOut(p, 4);
             p.SetNumPhases(9);
         },
         ZQAPI_E_INVALID_ARG},
        {"a 50 Hz input and a 59.94 Hz output", [&](MxProcessImpl& p) { inOut(p, 7); }, ZQAPI_E_FRAMERATE_MISMATCH},
        {"1080i50 in, 1080p25 out", [&](MxProcessImpl& p) { inOut(p, 6); }, ZQAPI_E_INVALID_VIDSTD},
        {"rows 0 and 2 configured, row 1 empty",
         [&](MxProcessImpl& p) {
             // Each row is valid by itself; the gap between them is what Start rejects, so
             // configured rows have to follow one another.
             ASSERT_EQ(p.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
             ASSERT_EQ(p.AttachRowToInput(2, *m_Card.Port(2)->Impl()), ZQAPI_OK);
             ASSERT_EQ(p.SetRowConfig(0, VideoRow()), ZQAPI_OK);
             ASSERT_EQ(p.SetRowConfig(2, VideoRow()), ZQAPI_OK);
         },
         ZQAPI_E_CONFIG},
        {"no callback", [&](MxProcessImpl& p) { inOut(p, 4); }, ZQAPI_E_NOT_INITIALIZED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MxProcessImpl process;
        c.setup(process);
        // The other cases get a callback so that its absence cannot hide the refusal under test.
        // The match is by text, so renaming that case in the table means changing this string too.
        if (std::string(c.what) != "no callback")
            process.AddCallback(&Nothing, nullptr);
        EXPECT_EQ(process.Start(), c.result);
        EXPECT_FALSE(process.IsStarted());
        // Stopping a process that never started is not an error.
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
    }
}

// Level B decides before weight: port 9 with weight 1 beats port 8 with weight 50 in either order.
// Between equal levels the heavier output wins, and a tie goes to the one attached first. The
// expected value is an output index, not a port number.
TEST_F(MxDmaProcessConfig, TheClockMasterPrefersLevelBThenTheWeight)
{
    struct Case {
        std::vector<std::pair<std::int32_t, std::int32_t>> outputs;  // port, weight
        std::int32_t master;
    };
    for (const Case& c : {Case{{{8, 50}, {9, 1}}, 1}, Case{{{9, 1}, {8, 50}}, 0}, Case{{{4, 1}, {5, 7}}, 1},
                          Case{{{4, 3}, {5, 3}}, 0}}) {
        MxProcessImpl process;
        std::int32_t row = 0;
        for (const auto& [port, weight] : c.outputs) {
            // One output per row, attached in order, makes the output index equal to the row
            // number.
            ASSERT_EQ(process.AttachRowToOutput(row, *m_Card.Port(port, weight)->Impl(), 0), ZQAPI_OK);
            ASSERT_EQ(process.SetRowConfig(row, VideoRow()), ZQAPI_OK);
            ++row;
        }
        ASSERT_EQ(process.AddCallback(&Nothing, nullptr), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        EXPECT_EQ(process.ClockMasterOutput(), c.master);
        EXPECT_TRUE(process.OutputStage(c.master).IsClockMaster());
        // 1 - master is the other output, which holds only while each case lists exactly two.
        EXPECT_FALSE(process.OutputStage(1 - c.master).IsClockMaster());
        // The next case may use the same ports again, so this one has to stop first.
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
    }
}

TEST_F(MxDmaProcessConfig, WithoutOutputsTheHeaviestInputClocksTheProcess)
{
    MxProcessImpl process;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Card.Port(1, 2)->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, *m_Card.Port(2, 9)->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, VideoRow()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(1, VideoRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Nothing, nullptr), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    // An index again: the second input, on port 2, wins with weight 9 against 2.
    EXPECT_EQ(process.ClockMasterInput(), 1);
    EXPECT_EQ(process.ClockMasterOutput(), -1);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    // Read after Stop, when each buffer must have been given back.
    EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
}

TEST_F(MxDmaProcessConfig, ResetForgetsRowsAndCallbacks)
{
    MxProcessImpl process;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *m_Card.Port(4)->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Nothing, nullptr), ZQAPI_OK);
    // Three phases make the check below meaningful: had Reset kept them, the minimum without ports
    // would be 4 and not 2.
    process.SetNumPhases(3);
    ASSERT_EQ(process.Reset(), ZQAPI_OK);
    EXPECT_EQ(process.NumInputs(), 0);
    EXPECT_EQ(process.NumOutputs(), 0);
    EXPECT_EQ(process.NumEncoders(), 0);
    EXPECT_EQ(process.UserProcess().NumCallbacks(), 0u);
    std::int32_t minimum = 0;
    double budget = 0;
    process.GetMinDelay(minimum, budget);
    EXPECT_EQ(minimum, 2) << "one phase, no ports";
    // The ports were let go: another process takes them.
    MxProcessImpl other;
    // The first process still exists here, so it is Reset and not its destructor that released the
    // ports.
    EXPECT_EQ(other.AttachRowToInput(0, *m_Card.Port(1)->Impl()), ZQAPI_OK);
    EXPECT_EQ(other.AttachRowToOutput(0, *m_Card.Port(4)->Impl(), 0), ZQAPI_OK);
}

TEST(MxDmaProcessOutputs, ASeventeenthOutputIsRefused)
{
    std::vector<PortSpec> ports(17, PortSpec{true, 67});
    Card card(ports);
    MxProcessImpl process;
    // Ports count from 1 and rows from 0, so ports 1 to 16 fill rows 0 to 15, each with its own
    // encoder.
    for (std::int32_t p = 1; p <= 16; ++p)
        ASSERT_EQ(process.AttachRowToOutput((p - 1) % 16, *card.Port(p)->Impl(), 0), ZQAPI_OK) << p;
    EXPECT_EQ(process.NumOutputs(), 16);
    EXPECT_EQ(process.NumEncoders(), 16);
    EXPECT_EQ(process.AttachRowToOutput(0, *card.Port(17)->Impl(), 0), ZQAPI_E_NOT_SUPPORTED);
}

// ---- Callback threads ----

// Collects the completions the callback threads post.
class Host : public IMxDmaStageHost {
public:
    // Runs on the callback threads, possibly several at once, so the list and the hook are touched
    // only under the lock.
    void PostCtrlMessage(const MxCtrlMessage& m) override
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Done.push_back(m.m_Index);
            // Swapping with an empty function takes the hook out under the lock, so just one
            // posting thread can get it.
            hook.swap(m_OnFirstPost);
        }
        // Called after the lock is released: the hook starts a phase, and a completion posted from
        // within it would block on the same non-recursive mutex.
        if (hook)
            hook();
    }
    const MxThreadSettings& GetThreadSettings(int) const override { return m_Settings; }
    // The profile and the thread factories below give back null, as this host runs callback
    // threads alone, without any DMA, decode or encode stage.
    MxProfile* GetInpDmaProfile(std::int32_t) override { return nullptr; }
    std::unique_ptr<MxDmaWorker> CreateInpIntThread(MxPreProcess&, const std::vector<HdChannel*>&) override
    {
        return nullptr;
    }
    std::unique_ptr<MxDmaWorker> CreateOutpIntThread(const std::vector<HdChannel*>&) override { return nullptr; }
    std::unique_ptr<MxDmaWorker> CreateDmaThread(MxDmaProcess&, HdChannel&, std::int32_t, MxProfile&) override
    {
        return nullptr;
    }
    std::unique_ptr<MxDmaWorker> CreateInpDecodeThread(MxPreProcess&, std::int32_t) override { return nullptr; }
    std::unique_ptr<MxDmaWorker> CreateOutpEncodeThread(MxEncoder&, std::int32_t) override { return nullptr; }

    // Returns a copy, so a test can sort and compare it while threads may still be posting.
    std::vector<std::int32_t> Done()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Done;
    }
    // Polls for about ten seconds at most and returns as soon as n completions are there. More
    // than n also passes, so a test that wants an exact number has to compare the list itself.
    bool WaitDone(std::size_t n)
    {
        for (int i = 0; i < 2000 && Done().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Done().size() >= n;
    }

    MxThreadSettings m_Settings;
    std::mutex m_Lock;
    std::vector<std::int32_t> m_Done;
    // Run once, on the posting thread, after the first completion.
    std::function<void()> m_OnFirstPost;
};

TEST(MxDmaUserCallbacks, RegistrationLimits)
{
    Host host;
    MxUserProcess user;
    user.SetProcess(&host);
    EXPECT_EQ(user.StartThreads(1, host.m_Settings), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(user.AddCallback(nullptr, nullptr), ZQAPI_E_INVALID_ARG);
    // The same function and argument may be registered repeatedly; 32 entries fit and the next is
    // refused.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(user.AddCallback(&Nothing, nullptr), ZQAPI_OK);
    EXPECT_EQ(user.AddCallback(&Nothing, nullptr), ZQAPI_E_OUT_OF_RESOURCES);
    EXPECT_EQ(user.Reset(), ZQAPI_OK);
    EXPECT_EQ(user.NumCallbacks(), 0u);
}

TEST(MxDmaUserCallbacks, OneThreadPerPhaseAndCallbackEachPhaseCompletesOnce)
{
    Host host;
    MxUserProcess user;
    user.SetProcess(&host);
    // Atomic because the threads of both phases may count at the same time.
    std::atomic<int> calls{0};
    struct Ctx {
        std::atomic<int>* calls;
        int which;
    };
    static const auto count = [](ZqMxData*, void* opaque) { static_cast<std::atomic<int>*>(opaque)->fetch_add(1); };
    // An int is not a std::exception, so only a catch-all handler stops it; an exception that left
    // the thread function would end the whole program.
    static const auto throwsInt = [](ZqMxData*, void*) { throw 7; };
    static const auto throwsOther = [](ZqMxData*, void*) { throw std::runtime_error("callback"); };
    ASSERT_EQ(user.AddCallback(count, &calls), ZQAPI_OK);
    ASSERT_EQ(user.AddCallback(throwsInt, nullptr), ZQAPI_OK);
    ASSERT_EQ(user.AddCallback(throwsOther, nullptr), ZQAPI_OK);
    ASSERT_EQ(user.StartThreads(2, host.m_Settings), ZQAPI_OK);
    EXPECT_EQ(user.AddCallback(&Nothing, nullptr), ZQAPI_E_STARTED);
    EXPECT_EQ(user.StartThreads(2, host.m_Settings), ZQAPI_E_STARTED);
    // Two phases with three callbacks need six threads; the first number in a name is the phase,
    // the second the callback.
    EXPECT_EQ(user.ThreadNames(), (std::vector<std::string>{"MX CbThread 0.0", "MX CbThread 0.1", "MX CbThread 0.2",
                                                             "MX CbThread 1.0", "MX CbThread 1.1", "MX CbThread 1.2"}));
    ZqMxData phase0, phase1;
    phase0.m_Phase = 0;
    phase1.m_Phase = 1;
    user.StartPhase(phase0);
    user.StartPhase(phase1);
    ASSERT_TRUE(host.WaitDone(2));
    // WaitDone returns at the second completion; this pause gives a surplus one time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::int32_t> done = host.Done();
    // The phases run in parallel and may finish in either order.
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::int32_t>{0, 1})) << "one completion per phase, whatever the callbacks threw";
    EXPECT_EQ(calls.load(), 2);
    // Two throwing callbacks, each run for two phases.
    EXPECT_EQ(user.CallbackExceptions(), 4);
    EXPECT_EQ(user.StopThreads(), ZQAPI_OK);
    EXPECT_FALSE(user.IsStarted());
}

TEST(MxDmaUserCallbacks, StoppingWithAPhaseHandedButNotRunStillCompletesIt)
{
    Host host;
    MxUserProcess user;
    user.SetProcess(&host);
    // Static so that the lambda can reach them without a capture and still convert to a plain
    // function pointer. They are reset below because statics keep their values if the test is
    // repeated in one process.
    static std::atomic<bool> s_Release{false};
    static std::atomic<int> s_Calls{0};
    s_Release = false;
    s_Calls = 0;
    // The first call holds its thread until the test lets it go.
    static const auto hold = [](ZqMxData*, void*) {
        s_Calls.fetch_add(1);
        while (!s_Release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(user.AddCallback(hold, nullptr), ZQAPI_OK);
    ASSERT_EQ(user.StartThreads(1, host.m_Settings), ZQAPI_OK);
    ZqMxData first, second;
    // As the control thread would on the completion: the phase goes out again at once, after
    // the stop was asked for.
    host.m_OnFirstPost = [&] { user.StartPhase(second); };
    user.StartPhase(first);
    // The stop must meet a callback that is already running, so wait until it has been entered.
    for (int i = 0; i < 1000 && s_Calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stopping waits for the held callback, so it needs a thread of its own; called here directly,
    // it would never reach the release below.
    std::thread stopper([&] { user.StopThreads(); });
    // Gives the stop request time to be made before the callback is let go. The callback then
    // returns, its completion runs the hook, and the hook hands over the second phase while the
    // threads are stopping.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s_Release = true;
    stopper.join();
    // The first call's completion, and one for the phase handed over but not run.
    EXPECT_EQ(host.Done(), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(s_Calls.load(), 1) << "the second hand-over is not run";
}

// ---- Profiling report ----

TEST(MxDmaReport, TheTextOfARowWithInputAndOutputAndTwoPhases)
{
    MxProfile inDma, inChannel, decode, encode, outDma, outChannel, phase0, phase1;
    // 250 decodes of 1 ms: the first 100 and the next 150 on lines of their own.
    for (int i = 0; i < 250; ++i)
        decode.AddSample(1000, 0);
    // Intervals with waits show the busy time and, in brackets, the whole.
    inDma.AddSample(3000, 1000);
    // The first value is the whole interval in microseconds, the second the wait within it. The
    // two samples are busy for 2 and 4 ms out of 3 and 5 ms, so the averages print as 3.00 (4.00).
    inDma.AddSample(5000, 1000);
    // The profiles without this flag leave the bracketed columns blank.
    inDma.m_IdleSeen = true;
    inChannel.AddSample(2500, 0);
    // 123 microseconds print as 0.12 ms, and the total rounds down to 0.00s.
    encode.AddSample(123, 0);
    outDma.AddSample(7500000, 0);   // 7.5 s
    outChannel.AddSample(90000000, 0);  // 90 s
    // The unit changes with the size: 90 seconds still print as 90s, while 400 divided by 60
    // prints as 6.7min.
    phase0.AddSample(400000000, 0);    // 400 s
    MxDmaReportInput input;
    input.m_NumRows = 2;
    input.m_NumPhases = 2;
    input.m_Delay = 9;
    MxDmaReportInput::Row row;
    row.m_HasInput = true;
    row.m_InDma = &inDma;
    row.m_InputChannels = {&inChannel};
    row.m_Decode = &decode;
    row.m_Encode = &encode;
    // Each channel of a stage adds an indented DMA line below it; the output of the second row
    // lists no channel and gets none.
    row.m_Outputs = {MxDmaReportInput::Stage{&outDma, {&outChannel}}};
    // A row without input, with one output.
    MxDmaReportInput::Row outOnly;
    outOnly.m_Encode = &encode;
    // Rows hold pointers and may share a profile, so the profiles have to live until the report is
    // formatted.
    outOnly.m_Outputs = {MxDmaReportInput::Stage{&outDma, {}}};
    input.m_Rows = {row, outOnly};
    // The second phase has no samples, and the report must still print it, with zeros and the
    // empty range 1..0.
    input.m_Phases = {&phase0, &phase1};
    // Written by an independent formatter of the same rules (values, centring, blocks).
    const std::string expected =
        "\n"
        "===================================================================================================\n"
        "== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n"
        "==\n"
        "== Config: #rows=2, #phases=2, delay=9\n"
        "\n"
        " row    phase     avg     (+idle)     max     (+idle)     min     (+idle)     tot       #frames    \n"
        "  1    IN-DMA     3.00     (4.00)     4.00     (5.00)     2.00     (3.00)    0.01s        1..2     \n"
        "       - DMA      2.50                2.50                2.50               0.00s        1..1     \n"
        "  1    DECODE     1.00                1.00                1.00               0.10s       1..100    \n"
        "                  1.00                1.00                1.00               0.15s      101..250   \n"
        "  1    ENCODE     0.12                0.12                0.12               0.00s        1..1     \n"
        "  1    OUT-DMA    7.5s                7.5s                7.5s                7.5s        1..1     \n"
        "       - DMA      90s                 90s                 90s                 90s         1..1     \n"
        "\n"
        "  2    ENCODE     0.12                0.12                0.12               0.00s        1..1     \n"
        "  2    OUT-DMA    7.5s                7.5s                7.5s                7.5s        1..1     \n"
        "\n"
        "  -    PHASE-0   6.7min              6.7min              6.7min              6.7min       1..1     \n"
        "  -    PHASE-1    0.00                0.00                0.00               0.00s        1..0     \n"
        "\n"
        "===================================================================================================\n"
        "\n";
    // Compares the whole text, so a change to any column width, blank line or rounding shows up
    // here.
    EXPECT_EQ(MxFormatDmaReport(input), expected);
}

}  // namespace MxProcessImplConfigTestLocal
