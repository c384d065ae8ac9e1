// A simulated PCIe card's SDI ports in matrix mode, driven as the matrix engine drives them: frame
// interrupts once a period on the card's 54 MHz clock (level-B halves alternating), the frame an
// input writes into the buffer programmed for it, the buffers an output plays at each tick into
// its capture and looped input, interrupts a test drops or delays, and the four links of a
// 2160-line picture against FFmpeg's crop (square division) and the independent two-sample
// interleave of tools/pixelconvfixtures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/Zqapi/sdi/SimMatrixCard.h"
#include "tests/platform/os/ScratchFolder.h"

namespace SimMatrixCardTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;
using SimMatrixCard::Driver;

namespace {

constexpr std::int64_t kSerial = 2180000913;
constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;
constexpr std::int64_t kPeriod25 = 2160000;  // 54 MHz ticks of a 25 Hz frame
constexpr std::int64_t kPeriod50 = 1080000;

struct DmaBuffer {
    explicit DmaBuffer(std::size_t n) : bytes(n + 64) {}
    std::uint8_t* data()
    {
        auto p = reinterpret_cast<std::uintptr_t>(bytes.data());
        return reinterpret_cast<std::uint8_t*>((p + 31) / 32 * 32);
    }
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> out(f ? std::size_t(f.tellg()) : 0);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return out;
}

// The host away for `ticks` of the card's 54 MHz clock (which runs at the standards' rate here).
void SleepTicks(std::int64_t ticks)
{
    std::this_thread::sleep_for(std::chrono::microseconds(ticks / 54));
}

SimPortConfig PortOf(std::vector<int> caps, SimSdiFbPortConfig sdi)
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_SdiFb = std::move(sdi);
    return p;
}

}  // namespace

class SimMatrixCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new PlatformTest::ScratchFolder;
        s_hd = SdiTestSignals::Picture(1920, 1080, 31);
        s_tone = SdiTestSignals::Tone(48000, 913);
        SdiTestSignals::WriteFile(Path("hd.v210"), s_hd.data(), s_hd.size());
        SdiTestSignals::WriteFile(Path("tone.s32"), s_tone.data(), s_tone.size() * 4);
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }
    static std::string Path(const char* name) { return (*s_scratch / name).string(); }

    // Ports (0-based): 0 a 1080i50 input, 1 a 1080p50 level-B input, 2 a 1080i50 output played
    // into a capture and into port 3, 3 the looped input.
    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        SimSdiFbPortConfig hd;
        hd.m_Standard = 67;
        hd.m_Picture = Path("hd.v210");
        hd.m_Tone = Path("tone.s32");
        hd.m_Frames = 8;
        SimSdiFbPortConfig levelB = hd;
        levelB.m_Standard = 57;
        SimSdiFbPortConfig out;
        out.m_Standard = 67;
        out.m_Output = true;
        out.m_Capture = Path("capture.raw");
        out.m_Loop = 4;
        out.m_Frames = 4;
        SimSdiFbPortConfig looped;
        looped.m_Standard = 67;
        looped.m_Frames = 8;
        d.m_Ports = {PortOf({kInputCap, kSdiCap}, hd), PortOf({kInputCap, kSdiCap}, levelB),
                     PortOf({kOutputCap, kSdiCap}, out), PortOf({kInputCap, kSdiCap}, looped)};
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_card.AttachToSerial(kSerial), ZQAPI_OK);
        m_driverPtr = std::make_unique<Driver>(kSerial);
        ASSERT_TRUE(m_driverPtr->Found());
    }
    void TearDown() override
    {
        m_driverPtr.reset();
        m_card.Detach();
        SimDevices::Instance().Clear();
    }

    static SimSdiSignal Reference()
    {
        SimSdiSignal s;
        std::string error;
        EXPECT_TRUE(s.Init(67, s_hd, s_tone, 4, {}, error)) << error;
        return s;
    }

    static PlatformTest::ScratchFolder* s_scratch;
    static std::vector<std::uint8_t> s_hd;
    static std::vector<std::int32_t> s_tone;
    ZqDeviceInt m_card;
    std::unique_ptr<Driver> m_driverPtr;

    // Shapes port 0's interrupts from its next tick on, `before` the last one before the shape.
    // A test held back past that tick would shape later ones, so it shapes again after a fresh
    // interrupt until the card's clock, read after the shape, shows it came within the period (at
    // most 50 times).
    void ShapeAfterAFreshInterrupt(const SimSdiIrqShape& shape, SimWireFbMxIrq& before)
    {
        bool inTime = false;
        for (int attempt = 0; attempt < 50 && !inTime; ++attempt) {
            ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, {}));
            ASSERT_EQ(m_driverPtr->Wait(0, -1, before), 0u);
            ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, shape));
            std::int64_t shaped = 0;
            ASSERT_EQ(m_driverPtr->RefClock(0, shaped), 0u);
            inTime = shaped - before.m_Time < kPeriod25;
        }
        ASSERT_TRUE(inTime) << "an interrupt shaped within its period";
    }

    // Starts `port`, programs buffer `first`, and after the next interrupt buffer `second`; a and b
    // are the two interrupts after that one. Buffer `first` is programmed before the wait, so it
    // takes the period that ends with a; `second` the one after when the host programmed it within
    // a's period, as the card's clock read before and after the request tells. A host late for
    // that (a loaded machine may be) leaves the card writing `first` again: such runs are checked
    // for that and the port started again, until one was in time (for at most 30 s).
    void ProgramTwoBuffers(std::int32_t port, std::int32_t first, std::int32_t second, SimWireFbMxIrq& a, SimWireFbMxIrq& b)
    {
        bool inTime = false, late = false;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!inTime && std::chrono::steady_clock::now() < guard) {
            ASSERT_EQ(m_driverPtr->Start(port, 0), 0u);
            ASSERT_EQ(m_driverPtr->Next(port, first), 0u);
            SimWireFbMxIrq irq{};
            ASSERT_EQ(m_driverPtr->Wait(port, -1, irq), 0u);
            std::int64_t before = 0, after = 0;
            ASSERT_EQ(m_driverPtr->RefClock(port, before), 0u);
            ASSERT_EQ(m_driverPtr->Next(port, second), 0u);
            ASSERT_EQ(m_driverPtr->RefClock(port, after), 0u);
            ASSERT_EQ(m_driverPtr->Wait(port, irq.m_Counter + 1, a), 0u);
            ASSERT_EQ(m_driverPtr->Wait(port, a.m_Counter + 1, b), 0u);
            ASSERT_EQ(m_driverPtr->Stop(port), 0u);
            EXPECT_EQ(a.m_Buffer, first) << "programmed before the wait";
            inTime = after < a.m_Time;
            if (before >= a.m_Time) {
                late = true;
                EXPECT_EQ(b.m_Buffer, first) << "programmed after interrupt a: the same buffer again";
            }
        }
        ASSERT_TRUE(inTime) << "no run programmed the next buffer in time" << (late ? " (some were late)" : "");
        EXPECT_EQ(b.m_Buffer, second);
    }
};

PlatformTest::ScratchFolder* SimMatrixCardTest::s_scratch = nullptr;
std::vector<std::uint8_t> SimMatrixCardTest::s_hd;
std::vector<std::int32_t> SimMatrixCardTest::s_tone;

// One interrupt a period, each one period after the one before on the card's 54 MHz clock, naming
// the buffer of its period; a level-B port's interrupts alternate between its halves. An
// interrupt carries the time of its tick, whenever the host takes it: a host that comes back
// periods late (here on purpose, every other wait) still gets the interrupt it asks for, with its
// own tick's time, never the time of the call.
TEST_F(SimMatrixCardTest, FrameInterruptsComeOnceAPeriodOnTheReferenceClock)
{
    struct Case {
        std::int32_t port;
        std::int64_t period;
        bool levelB;
    };
    for (const Case& c : {Case{0, kPeriod25, false}, Case{1, kPeriod50, true}}) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(m_driverPtr->Start(c.port, 5), 0u);
        SimWireFbMxIrq first{};
        ASSERT_EQ(m_driverPtr->Wait(c.port, -1, first), 0u);
        EXPECT_EQ(first.m_Buffer, 5);  // nothing programmed: the first buffer goes on
        SimWireFbMxIrq prev = first;
        for (int i = 1; i <= 6; ++i) {
            SCOPED_TRACE(i);
            if (i % 2 == 0)
                SleepTicks(3 * c.period);
            SimWireFbMxIrq irq{};
            ASSERT_EQ(m_driverPtr->Wait(c.port, prev.m_Counter + 1, irq), 0u);
            std::int64_t now = 0;
            ASSERT_EQ(m_driverPtr->RefClock(c.port, now), 0u);
            EXPECT_EQ(irq.m_Counter, prev.m_Counter + 1);
            EXPECT_NEAR(double(irq.m_Time - prev.m_Time), double(c.period), 1.0);
            // The frame grid: every tick is a whole number of periods after the first.
            EXPECT_NEAR(double(irq.m_Time - first.m_Time), double((irq.m_Counter - first.m_Counter) * c.period), 1.0);
            EXPECT_EQ(irq.m_PrevTime, prev.m_Time);
            EXPECT_LE(irq.m_Time, now) << "not delivered before its tick";
            EXPECT_EQ(irq.m_Field, c.levelB ? std::int32_t(irq.m_Counter % 2 + 1) : 1);
            // The time of the buffer's last interrupt (a later tick may have come meanwhile).
            std::int64_t t = 0;
            ASSERT_EQ(m_driverPtr->IrqTime(c.port, irq.m_Buffer, t), 0u);
            EXPECT_TRUE(t == irq.m_Time || t >= irq.m_Time + c.period - 1) << t - irq.m_Time;
            prev = irq;
        }
        EXPECT_EQ(m_driverPtr->Stop(c.port), 0u);
    }
}

// The card keeps the last 64 interrupts raised. A host away longer than that asks for one the
// card no longer holds and gets the oldest it holds: the counter's jump tells the host how many
// it missed (the engine's missed-interrupt count), the time is still that interrupt's tick, and
// the one before it is named as raised. The waits go on from there one by one.
TEST_F(SimMatrixCardTest, AHostLaterThanTheKeptInterruptsSeesTheCounterJump)
{
    const std::int32_t port = 1;
    const std::int64_t period = kPeriod50;
    ASSERT_EQ(m_driverPtr->Start(port, 0), 0u);
    SimWireFbMxIrq first{};
    ASSERT_EQ(m_driverPtr->Wait(port, -1, first), 0u);
    SleepTicks(70 * period);
    SimWireFbMxIrq late{};
    ASSERT_EQ(m_driverPtr->Wait(port, first.m_Counter + 1, late), 0u);
    EXPECT_GE(late.m_Counter, first.m_Counter + 1 + 70 - 64) << "the interrupts asked for are gone";
    EXPECT_NEAR(double(late.m_Time - first.m_Time), double((late.m_Counter - first.m_Counter) * period), 1.0);
    EXPECT_NEAR(double(late.m_Time - late.m_PrevTime), double(period), 1.0) << "the one raised before it";
    SimWireFbMxIrq next{};
    ASSERT_EQ(m_driverPtr->Wait(port, late.m_Counter + 1, next), 0u);
    EXPECT_EQ(next.m_Counter, late.m_Counter + 1) << "a kept interrupt comes as asked";
    EXPECT_EQ(next.m_PrevTime, late.m_Time);
    EXPECT_EQ(m_driverPtr->Stop(port), 0u);
}

// A card whose catalogue slows its frame clock down four times: its interrupts still come one
// period of its own clock apart, and that clock runs a quarter of the steady clock's pace, read
// between two steady-clock readings either side of each request (so at any pace of the host).
TEST_F(SimMatrixCardTest, AFrameClockSlowedInTheCatalogueRunsThatManyTimesSlower)
{
    constexpr std::int64_t kSlowSerial = 2180000914;
    m_driverPtr.reset();
    m_card.Detach();
    SimDevices::Instance().Clear();
    SimCatalogue c;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue("<catalogue><device family=\"pcie\" type=\"2172\" serial=\"" +
                                      std::to_string(kSlowSerial) +
                                      "\"><frameclock slowdown=\"4\"/><port caps=\"52 99\"><sdi standard=\"67\" "
                                      "frames=\"4\" picture=\"" + Path("hd.v210") + "\"/></port></device></catalogue>",
                                  c, error))
        << error;
    ASSERT_EQ(c.m_Devices.size(), 1u);
    EXPECT_EQ(c.m_Devices[0].m_Card.m_FrameClockSlowdown, 4);
    SimDevices::Instance().Install(c);
    ASSERT_EQ(m_card.AttachToSerial(kSlowSerial), ZQAPI_OK);
    Driver slow(kSlowSerial);
    ASSERT_TRUE(slow.Found());
    ASSERT_EQ(slow.Start(0, 0), 0u);
    SimWireFbMxIrq a{}, b{};
    ASSERT_EQ(slow.Wait(0, -1, a), 0u);
    ASSERT_EQ(slow.Wait(0, a.m_Counter + 1, b), 0u);
    EXPECT_NEAR(double(b.m_Time - a.m_Time), double(kPeriod25), 1.0) << "a period of the card's own clock";

    const auto steadyTicks = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count() * 54 / 1000;
    };
    std::int64_t r0 = 0, r1 = 0;
    const std::int64_t before0 = steadyTicks();
    ASSERT_EQ(slow.RefClock(0, r0), 0u);
    const std::int64_t after0 = steadyTicks();
    SleepTicks(3 * kPeriod25);
    const std::int64_t before1 = steadyTicks();
    ASSERT_EQ(slow.RefClock(0, r1), 0u);
    const std::int64_t after1 = steadyTicks();
    EXPECT_LE(r1 - r0, (after1 - before0) / 4 + 54) << "no faster than a quarter of the steady clock";
    EXPECT_GE(r1 - r0, (before1 - after0) / 4 - 54) << "no slower either";
    EXPECT_EQ(slow.Stop(0), 0u);
}

// A frame clock slowed down zero times is refused.
TEST(SimMatrixCardCatalogue, AFrameClockIsSlowedDownOnceOrMore)
{
    for (const char* value : {"0", "-2", "four"}) {
        SCOPED_TRACE(value);
        SimCatalogue c;
        std::string error;
        EXPECT_FALSE(ParseSimCatalogue(std::string("<catalogue><device family=\"pcie\"><frameclock slowdown=\"") + value +
                                           "\"/></device></catalogue>",
                                       c, error));
        EXPECT_FALSE(error.empty());
    }
}

// The buffer programmed next is the one the next period writes: it holds that period's frame of
// the port's signal word for word, read through the frame channel by its index.
TEST_F(SimMatrixCardTest, AProgrammedInputBufferHoldsThePortsFrame)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_card.GetDevice(), 1, 1, {}), ZQAPI_OK);
    EXPECT_EQ(ch.GetNumFrames(), 8);
    // The first period may have begun before the buffer was programmed: the frames are those of
    // the periods after the next interrupt.
    SimWireFbMxIrq a{}, b{};
    ProgramTwoBuffers(0, 3, 6, a, b);
    if (HasFatalFailure())
        return;

    const SimSdiSignal ref = Reference();
    const std::int64_t words = ref.FrameWords();
    DmaBuffer buf{std::size_t(words) * 2};
    for (const SimWireFbMxIrq& got : {a, b}) {
        SCOPED_TRACE(got.m_Buffer);
        // A host slow to stop the port lets later periods write buffer b again: the frame is that
        // of the buffer's last interrupt.
        std::int64_t last = 0;
        ASSERT_EQ(m_driverPtr->IrqTime(0, got.m_Buffer, last), 0u);
        const std::int64_t counter = got.m_Counter + (last - got.m_Time + kPeriod25 / 2) / kPeriod25;
        ZqFrameBufTrParsRaw tr(got.m_Buffer, buf.data(), std::int32_t(words * 2), 128, 1, ref.Raster().m_Lines);
        ASSERT_EQ(ch.ReadRaw(tr, 0), ZQAPI_OK);
        std::vector<std::uint16_t> expected;
        ref.Frame(counter, expected);  // the port's frame of that period
        EXPECT_EQ(std::memcmp(buf.data(), expected.data(), expected.size() * 2), 0);
        std::int64_t stats[3] = {};
        ASSERT_EQ(m_driverPtr->DmaStats(0, stats), 0u);
        EXPECT_GE(stats[0], 0);
        EXPECT_EQ(stats[1], words * 2);
    }
    std::int64_t stats[3] = {};
    ASSERT_EQ(m_driverPtr->DmaStats(0, stats), 0u);
    EXPECT_EQ(stats[2], 2);
    // The buffer the port last wrote and the buffer never written.
    ZqFrameBufTrParsRaw none(7, buf.data(), std::int32_t(words * 2), 128, 1, ref.Raster().m_Lines);
    EXPECT_EQ(ch.ReadRaw(none, 0), ZQAPI_E_INVALID_FRAME);
    ch.Detach();
}

// A 1080p50 level-B port's buffers hold its level-B frames: the frame of a first-half interrupt
// begins with a line of link A (link A's ST 352 identifier, byte 4 0x01, on line 11 and link B's,
// 0x41, on line 10 of that link), that of a second-half interrupt with a line of link B. A buffer
// holds the frame of the last interrupt that named it: a host late to program the next buffer
// leaves the card writing the same one again.
TEST_F(SimMatrixCardTest, ALevelBPortsBuffersHoldItsLevelBFramesHalfByHalf)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_card.GetDevice(), 2, 1, {}), ZQAPI_OK);
    SimWireFbMxIrq a{}, b{};
    ProgramTwoBuffers(1, 2, 4, a, b);
    if (HasFatalFailure())
        return;
    EXPECT_NE(a.m_Field, b.m_Field);

    SimSdiSignal ref;
    std::string error;
    ASSERT_TRUE(ref.Init(57, s_hd, s_tone, 4, {}, error)) << error;
    const std::int32_t perLine = ref.Raster().WordsPerLine(), blank = ref.Raster().BlankingWords();
    const std::int64_t words = ref.FrameWords();
    DmaBuffer buf{std::size_t(words) * 2};
    for (const SimWireFbMxIrq& got : {a, b}) {
        SCOPED_TRACE(got.m_Field);
        std::int64_t last = 0;
        ASSERT_EQ(m_driverPtr->IrqTime(1, got.m_Buffer, last), 0u);
        const std::int64_t counter = got.m_Counter + (last - got.m_Time + kPeriod50 / 2) / kPeriod50;
        ZqFrameBufTrParsRaw tr(got.m_Buffer, buf.data(), std::int32_t(words * 2), 128, 1, 1125);
        ASSERT_EQ(ch.ReadRaw(tr, 0), ZQAPI_OK);
        std::vector<std::uint16_t> expected;
        ref.Frame(counter, expected);
        EXPECT_EQ(std::memcmp(buf.data(), expected.data(), expected.size() * 2), 0);
        // Byte 4 of the identifier in the Y stream's HANC of lines 10 and 11.
        const auto* w = reinterpret_cast<const std::uint16_t*>(buf.data());
        std::int32_t byte4[2] = {-1, -1};
        for (std::int32_t line = 10; line <= 11; ++line)
            for (std::int32_t i = 17; i + 20 < blank; i += 2) {
                const std::uint16_t* p = w + std::int64_t(line - 1) * perLine + i;
                if (p[0] == 0 && p[2] == 0x3FF && p[4] == 0x3FF && (p[6] & 0xFF) == 0x41 && (p[8] & 0xFF) == 0x01) {
                    EXPECT_EQ(p[12] & 0xFF, 0x8Au);
                    byte4[line - 10] = p[18] & 0xFF;
                    break;
                }
            }
        const bool firstHalf = counter % 2 == 0;  // the interrupts' halves alternate from the first
        EXPECT_EQ(byte4[0], firstHalf ? 0x41 : 0x01) << "line 10";
        EXPECT_EQ(byte4[1], firstHalf ? 0x01 : 0x41) << "line 11";
    }
    ch.Detach();
}

// Refusals: a buffer outside the ring, programming a port not in matrix mode, a second start,
// and a wait on a stopped port.
TEST_F(SimMatrixCardTest, MatrixRequestsRefuseWhatTheRingCannotDo)
{
    EXPECT_EQ(m_driverPtr->Next(0, 2), kSimErrNotStarted);
    EXPECT_EQ(m_driverPtr->Start(0, 8), kSimErrInvalidArg);
    EXPECT_EQ(m_driverPtr->Start(0, -1), kSimErrInvalidArg);
    ASSERT_EQ(m_driverPtr->Start(0, 1), 0u);
    EXPECT_EQ(m_driverPtr->Start(0, 1), kSimErrInUse);
    EXPECT_EQ(m_driverPtr->Next(0, 8), kSimErrInvalidArg);
    std::int64_t t = 0;
    EXPECT_EQ(m_driverPtr->IrqTime(0, 4, t), kSimErrNotFound);
    SimWireFbMxIrq irq{};
    EXPECT_EQ(m_driverPtr->Wait(0, -1, irq, 1001), kSimErrInvalidArg);
    // With the coming interrupts held back a wait can only run out (the port's ticks lie on the
    // card's grid, so the first may come at once after the start).
    SimSdiIrqShape held;
    held.m_Drop = 1000;
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, held));
    EXPECT_EQ(m_driverPtr->Wait(0, -1, irq, 1), kSimErrTimeout);
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, {}));
    ASSERT_EQ(m_driverPtr->Stop(0), 0u);
    EXPECT_EQ(m_driverPtr->Stop(0), kSimErrNotStarted);
    EXPECT_EQ(m_driverPtr->Wait(0, -1, irq), kSimErrNotStarted);
    EXPECT_EQ(m_driverPtr->Call(kSimReqFbMxStart, Driver::Bytes(std::int32_t{9})), kSimErrInvalidArg);
}

// An output plays the buffer of each period at the tick that ends it: the programmed buffer takes
// over at the next tick and plays on until another is programmed; every played frame goes to the
// capture and into the looped input's buffers, the card filling in the timing references.
TEST_F(SimMatrixCardTest, AnOutputPlaysItsProgrammedBufferAtEachTick)
{
    const SimSdiSignal ref = Reference();
    const SimSdiRaster& r = ref.Raster();
    const std::int32_t perLine = r.WordsPerLine();
    const std::int64_t words = ref.FrameWords();
    // Three frames, each its own value in the active part of the picture lines.
    const auto frameOf = [&](std::uint16_t v) {
        std::vector<std::uint16_t> f;
        SimSdiBlankFrame(r, f);
        for (std::int32_t row = 0; row < r.m_Lines; ++row)
            if (SimSdiRasterActive(r, SimSdiRasterLine(r, row)))
                for (std::int32_t i = r.BlankingWords(); i < perLine; ++i)
                    f[std::size_t(row) * perLine + i] = std::uint16_t(v + i % 7);
        return f;
    };
    const std::uint16_t values[3] = {0x100, 0x200, 0x300};
    HdChannelPcie tx(true), rx(false);
    ASSERT_EQ(tx.Attach(m_card.GetDevice(), 3, 3, {}), ZQAPI_OK);
    ASSERT_EQ(rx.Attach(m_card.GetDevice(), 4, 4, {}), ZQAPI_OK);
    DmaBuffer buf{std::size_t(words) * 2};
    // Buffers 0, 1 and 3 written before the start.
    for (const auto& [buffer, value] : {std::pair(3, values[2]), std::pair(0, values[0]), std::pair(1, values[1])}) {
        const auto f = frameOf(value);
        std::memcpy(buf.data(), f.data(), f.size() * 2);
        ZqFrameBufTrParsRaw tr(buffer, buf.data(), std::int32_t(words * 2), 128, 1, r.m_Lines);
        ASSERT_EQ(tx.WriteRaw(tr, 0), ZQAPI_OK);
    }
    ASSERT_EQ(m_driverPtr->Start(3, 0), 0u);  // the looped input writes buffer 0 on
    ASSERT_EQ(m_driverPtr->Start(2, 3), 0u);
    ASSERT_EQ(m_driverPtr->Next(2, 0), 0u);
    // Every tick's interrupt from the first: buffer 1 is programmed once buffer 0 plays, and the
    // port stops two ticks after buffer 1 took over.
    std::vector<SimWireFbMxIrq> ticks;
    int afterOne = 0;
    for (std::int64_t counter = 0; afterOne < 2 && counter < 50; ++counter) {
        SimWireFbMxIrq irq{};
        ASSERT_EQ(m_driverPtr->Wait(2, counter, irq), 0u);
        ASSERT_EQ(irq.m_Counter, counter);
        if (!ticks.empty()) {
            EXPECT_NEAR(double(irq.m_Time - ticks.back().m_Time), double(kPeriod25), 1.0);
        }
        ticks.push_back(irq);
        if (irq.m_Buffer == 0 && afterOne == 0) {
            ASSERT_EQ(m_driverPtr->Next(2, 1), 0u);
        }
        if (irq.m_Buffer == 1)
            ++afterOne;
    }
    ASSERT_EQ(afterOne, 2);
    // The buffers took over in the order programmed: 3 (the start), then 0, then 1.
    std::string seq;
    for (const SimWireFbMxIrq& t : ticks)
        seq += char('0' + t.m_Buffer);
    EXPECT_NE(seq.find("01"), std::string::npos) << seq;
    EXPECT_EQ(seq.find_first_not_of("301"), std::string::npos) << seq;
    EXPECT_EQ(seq.find('3', seq.find('0')), std::string::npos) << seq;
    EXPECT_EQ(seq.find('0', seq.find('1')), std::string::npos) << seq;
    // The looped input: each played frame lands in the buffer of its period.
    SimWireFbMxIrq in{};
    ASSERT_EQ(m_driverPtr->Wait(3, -1, in), 0u);
    ASSERT_EQ(m_driverPtr->Stop(2), 0u);
    ASSERT_EQ(m_driverPtr->Stop(3), 0u);

    // The capture: frame j went out in the period that tick j ended, the buffer that tick j - 1
    // named (the start's buffer before the first tick).
    const auto cap = ReadAll(Path("capture.raw"));
    const std::size_t frameBytes = std::size_t(words) * 2;
    ASSERT_EQ(cap.size() % frameBytes, 0u);
    const auto valueOf = [&](const std::uint16_t* f) -> std::int32_t {
        // The frame's value, or -1 when its picture lines are not one written frame's.
        std::int32_t v = -1;
        for (std::int32_t row = 0; row < r.m_Lines; ++row)
            if (SimSdiRasterActive(r, SimSdiRasterLine(r, row))) {
                const std::uint16_t* line = f + std::size_t(row) * perLine;
                const std::int32_t here = line[r.BlankingWords()] - r.BlankingWords() % 7;
                if (v == -1) v = here;
                for (std::int32_t i = r.BlankingWords(); i < perLine; ++i)
                    if (line[i] != std::uint16_t(v + i % 7)) return -1;
            }
        return v;
    };
    const auto valueOfBuffer = [&](std::int64_t b) { return b == 3 ? values[2] : values[b]; };
    const std::size_t played = cap.size() / frameBytes;
    ASSERT_GE(played, ticks.size());
    for (std::size_t j = 0; j < ticks.size(); ++j) {
        SCOPED_TRACE(j);
        const std::int64_t buffer = j == 0 ? 3 : ticks[j - 1].m_Buffer;
        EXPECT_EQ(valueOf(reinterpret_cast<const std::uint16_t*>(cap.data() + j * frameBytes)), valueOfBuffer(buffer));
    }
    for (std::size_t j = ticks.size(); j < played; ++j)
        EXPECT_EQ(valueOf(reinterpret_cast<const std::uint16_t*>(cap.data() + j * frameBytes)), values[1]);
    // The card finished every played frame: each line starts with its EAV (3FF 3FF 000 000 ...).
    const auto* f0 = reinterpret_cast<const std::uint16_t*>(cap.data());
    EXPECT_EQ(f0[0], 0x3FF);
    EXPECT_EQ(f0[2], 0x000);

    // The looped input's buffer holds a played frame, finished as it went out.
    ZqFrameBufTrParsRaw tr(in.m_Buffer, buf.data(), std::int32_t(words * 2), 128, 1, r.m_Lines);
    ASSERT_EQ(rx.ReadRaw(tr, 0), ZQAPI_OK);
    const std::int32_t got = valueOf(reinterpret_cast<const std::uint16_t*>(buf.data()));
    EXPECT_TRUE(got == values[0] || got == values[1] || got == values[2]) << got;
    EXPECT_EQ(std::memcmp(buf.data(), cap.data() + (played - 1) * frameBytes, 16), 0);  // finished alike
    tx.Detach();
    rx.Detach();
}

// Interrupts a test drops are counted all the same (the next raised one shows the gap); delayed
// ones come late with the time they were raised, later ones back on the grid.
TEST_F(SimMatrixCardTest, DroppedAndDelayedInterruptsAsTheHookSays)
{
    struct Case {
        const char* name;
        SimSdiIrqShape shape;
        std::int64_t gap;    // counters from the last interrupt before the shape to the next
        std::int64_t late;   // ticks the next interrupt comes after its tick
        std::int64_t late2;  // and the one after it
    };
    const Case cases[] = {
        {"drop one", {1, 0, 0}, 2, 0, 0},
        {"drop two", {2, 0, 0}, 3, 0, 0},
        {"delay one", {0, kPeriod25 * 6 / 10, 1}, 1, kPeriod25 * 6 / 10, 0},
        {"delay all", {0, 54000, -1}, 1, 54000, 54000},
        {"drop then delay", {1, 27000, 1}, 2, 27000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_driverPtr->Start(0, 0), 0u);
        SimWireFbMxIrq before{}, next{}, after{};
        ShapeAfterAFreshInterrupt(c.shape, before);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(m_driverPtr->Wait(0, before.m_Counter + 1, next), 0u);
        std::int64_t now = 0;
        ASSERT_EQ(m_driverPtr->RefClock(0, now), 0u);
        EXPECT_EQ(next.m_Counter - before.m_Counter, c.gap);
        EXPECT_NEAR(double(next.m_Time - before.m_Time), double(c.gap * kPeriod25 + c.late), 1.0);
        EXPECT_EQ(next.m_PrevTime, before.m_Time);
        EXPECT_GE(now, next.m_Time);  // it came no sooner than its time
        ASSERT_EQ(m_driverPtr->Wait(0, next.m_Counter + 1, after), 0u);
        EXPECT_EQ(after.m_Counter, next.m_Counter + 1);
        EXPECT_NEAR(double(after.m_Time - next.m_Time), double(kPeriod25 - c.late + c.late2), 1.0);
        ASSERT_EQ(m_driverPtr->Stop(0), 0u);
        ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, {}));
    }
    EXPECT_FALSE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 9, {}));
    EXPECT_FALSE(SimDevices::Instance().ShapeSdiInterrupts(kSerial + 1, 0, {}));
}

// A host that looks only after a delayed interrupt's time and the next tick's gets both in their
// order, each with its own time: the one raised on time does not overtake the late one.
TEST_F(SimMatrixCardTest, ADelayedInterruptComesBeforeTheNextToAHostThatLooksLate)
{
    ASSERT_EQ(m_driverPtr->Start(0, 0), 0u);
    const std::int64_t late = kPeriod25 * 6 / 10;
    SimWireFbMxIrq before{}, next{}, after{};
    ShapeAfterAFreshInterrupt({0, late, 1}, before);
    if (HasFatalFailure())
        return;
    // Past the next tick (one period after `before`), the delayed time (1.6) and the tick after
    // it (2): nobody looks at the card meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    ASSERT_EQ(m_driverPtr->Wait(0, before.m_Counter + 1, next), 0u);
    EXPECT_EQ(next.m_Counter, before.m_Counter + 1);
    EXPECT_NEAR(double(next.m_Time - before.m_Time), double(kPeriod25 + late), 1.0);
    ASSERT_EQ(m_driverPtr->Wait(0, next.m_Counter + 1, after), 0u);
    EXPECT_EQ(after.m_Counter, next.m_Counter + 1);
    EXPECT_NEAR(double(after.m_Time - next.m_Time), double(kPeriod25 - late), 1.0);
    EXPECT_EQ(after.m_PrevTime, next.m_Time);
    ASSERT_EQ(m_driverPtr->Stop(0), 0u);
}

// The catalogue's link attributes: a 2160-line <sdi> names both, another standard neither.
TEST(SimMatrixCardCatalogue, LinkAttributesOfA2160LinePort)
{
    struct Case {
        const char* sdi;
        bool ok;
        std::int32_t linkStd, link;
    };
    const Case cases[] = {
        {R"(<sdi standard="64" linkstd="1" link="2"/>)", true, 1, 2},
        {R"(<sdi standard="50" linkstd="0" link="3"/>)", true, 0, 3},
        {R"(<sdi standard="64" link="0"/>)", false, -1, -1},
        {R"(<sdi standard="64" linkstd="2" link="0"/>)", false, -1, -1},
        {R"(<sdi standard="64" linkstd="1" link="4"/>)", false, -1, -1},
        {R"(<sdi standard="67" linkstd="1" link="0"/>)", false, -1, -1},
        {R"(<sdi standard="67"/>)", true, -1, -1},
        {R"(<sdi standard="57"/>)", true, -1, -1},
        {R"(<sdi standard="51" linkstd="1" link="0"/>)", true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdi);
        const std::string text = std::string(R"(<catalogue><device family="pcie" type="2172" serial="5"><port caps="52">)") +
                                 c.sdi + "</port></device></catalogue>";
        SimCatalogue cat;
        std::string error;
        ASSERT_EQ(ParseSimCatalogue(text, cat, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        const SimSdiFbPortConfig& p = cat.m_Devices.at(0).m_Ports.at(0).m_SdiFb;
        EXPECT_EQ(p.m_LinkStd, c.linkStd);
        EXPECT_EQ(p.m_Link, c.link);
    }
}

// An output's capture-last keeps 1 to 16 frames of a capture (the frames themselves: the 2160-line
// engine tests read them).
TEST(SimMatrixCardCatalogue, CaptureLastOfAnOutput)
{
    struct Case {
        const char* sdi;
        bool ok;
        std::int32_t last;
    };
    const Case cases[] = {
        {R"(<sdi standard="67" capture="c.raw"/>)", true, 0},
        {R"(<sdi standard="67" capture="c.raw" capture-last="2"/>)", true, 2},
        {R"(<sdi standard="64" linkstd="1" link="0" capture="c.raw" capture-last="16"/>)", true, 16},
        {R"(<sdi standard="67" capture="c.raw" capture-last="0"/>)", false, 0},
        {R"(<sdi standard="67" capture="c.raw" capture-last="17"/>)", false, 0},
        {R"(<sdi standard="67" loop="2" capture-last="1"/>)", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdi);
        const std::string text = std::string(R"(<catalogue><device family="pcie" type="2172" serial="5"><port caps="56">)") +
                                 c.sdi + "</port></device></catalogue>";
        SimCatalogue cat;
        std::string error;
        ASSERT_EQ(ParseSimCatalogue(text, cat, error), c.ok) << error;
        if (c.ok)
            EXPECT_EQ(cat.m_Devices.at(0).m_Ports.at(0).m_SdiFb.m_CaptureLast, c.last);
        else
            EXPECT_FALSE(error.empty());
    }
}

// Four ports each carry one link of a 3840 x 2160 picture: in square division each port's active
// video is FFmpeg's crop of its quarter, in two-sample interleave the independent division of
// tools/pixelconvfixtures; the four ports interrupt at the same ticks.
TEST(SimMatrixCard4k, TheFourLinksOfA2160LinePicture)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg or python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const auto path = [&](const std::string& n) { return (scratch / n).string(); };
    // An 8-bit picture; its v210 form carries the same samples in the upper eight bits, so the
    // links read in 8-bit symbols are exact.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=3840x2160:rate=25 "
                           "-frames:v 1 -pix_fmt uyvy422 -f rawvideo '" + path("big.uyvy") + "'").c_str()),
              0);
    const auto uyvy = ReadAll(path("big.uyvy"));
    ASSERT_EQ(uyvy.size(), 3840u * 2160 * 2);
    std::vector<std::uint8_t> v210(10240u * 2160);
    for (std::size_t row = 0; row < 2160; ++row)
        for (std::size_t w = 0; w < 2560; ++w) {
            const std::uint8_t* s = uyvy.data() + row * 7680 + 3 * w;
            const std::uint32_t v = std::uint32_t(s[0]) << 2 | std::uint32_t(s[1]) << 12 | std::uint32_t(s[2]) << 22;
            std::memcpy(v210.data() + row * 10240 + 4 * w, &v, 4);
        }
    SdiTestSignals::WriteFile(path("big.v210"), v210.data(), v210.size());
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/twosample.py' split 8 3840 2160 '" +
                           path("big.uyvy") + "' '" + path("links.2si") + "'").c_str()),
              0);
    const auto twoSample = ReadAll(path("links.2si"));
    ASSERT_EQ(twoSample.size(), 4u * 1920 * 1080 * 2);

    std::string text = R"(<catalogue><device family="pcie" type="2172" serial="77">)";
    for (int linkStd : {1, 0})
        for (int link = 0; link < 4; ++link)
            text += R"(<port caps="52 99"><sdi standard="64" linkstd=")" + std::to_string(linkStd) + R"(" link=")" +
                    std::to_string(link) + R"(" frames="4" picture=")" + path("big.v210") + R"("/></port>)";
    text += "</device></catalogue>";
    SimCatalogue cat;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(text, cat, error)) << error;
    SimDevices::Instance().Install(cat);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(77), ZQAPI_OK);
    {
        Driver driver(77);
        ASSERT_TRUE(driver.Found());
        constexpr std::size_t kLinkBytes = 1920u * 1080 * 2;
        DmaBuffer buf{kLinkBytes};
        for (int linkStd : {1, 0}) {
            SCOPED_TRACE(linkStd);
            const int first = linkStd == 1 ? 0 : 4;
            for (int link = 0; link < 4; ++link)
                ASSERT_EQ(driver.Start(first + link, 1, 1), 0u);
            SimWireFbMxIrq main{};
            ASSERT_EQ(driver.Wait(first, -1, main), 0u);
            // The other links interrupt at the same ticks (the engine takes more than 20 ticks
            // apart as out of step); later ticks may have come meanwhile, as many as the test
            // was held back.
            for (int link = 1; link < 4; ++link) {
                std::int64_t t = 0;
                ASSERT_EQ(driver.IrqTime(first + link, 1, t), 0u);
                const std::int64_t d = t - main.m_Time;
                const std::int64_t off = ((d % kPeriod25) + kPeriod25) % kPeriod25;
                EXPECT_TRUE(d >= -1 && (off <= 1 || off >= kPeriod25 - 1)) << d;
            }
            for (int link = 0; link < 4; ++link) {
                SCOPED_TRACE(link);
                ASSERT_EQ(driver.Stop(first + link), 0u);
                HdChannelPcie ch(false);
                ASSERT_EQ(ch.Attach(card.GetDevice(), first + link + 1, first + link + 1, {}), ZQAPI_OK);
                // 1080p25: the picture on lines 42 to 1121.
                ZqFrameBufTrParsVideo tr(1, buf.data(), std::int32_t(kLinkBytes), 32, 42, 1080);
                ASSERT_EQ(ch.ReadVideo(tr, 0), ZQAPI_OK);
                std::vector<std::uint8_t> expected;
                if (linkStd == 1) {
                    const std::string q = path("q" + std::to_string(link) + ".uyvy");
                    const std::string crop = "crop=1920:1080:" + std::to_string(link % 2 * 1920) + ":" +
                                             std::to_string(link / 2 * 1080);
                    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt uyvy422 "
                                           "-s 3840x2160 -i '" + path("big.uyvy") + "' -vf " + crop +
                                           " -pix_fmt uyvy422 -f rawvideo '" + q + "'").c_str()),
                              0);
                    expected = ReadAll(q);
                } else {
                    expected.assign(twoSample.begin() + std::ptrdiff_t(link * kLinkBytes),
                                    twoSample.begin() + std::ptrdiff_t((link + 1) * kLinkBytes));
                }
                ASSERT_EQ(expected.size(), kLinkBytes);
                EXPECT_EQ(std::memcmp(buf.data(), expected.data(), kLinkBytes), 0);
                ch.Detach();
            }
        }
    }
    card.Detach();
    SimDevices::Instance().Clear();
}

}  // namespace SimMatrixCardTestLocal
