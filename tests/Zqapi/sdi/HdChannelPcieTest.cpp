// The PCIe frame channel on a simulated card whose SDI ports keep a ring of frame buffers: raw
// lines, active video (full and scaled) and the horizontal blanking of received frames in every
// data format against the independent encoder's frames (SimSdiSignal), the transfer sizes and
// the size and direction refusals, the ring's modes and frame times, and a round trip of an
// output port looped to an input whose checksums and line CRCs the card fills in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

namespace HdChannelPcieTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;

namespace {

using SdiTestSignals::Pack10;
using SdiTestSignals::Picture;
using SdiTestSignals::WriteFile;

std::vector<std::int32_t> Tone(std::size_t times)
{
    return SdiTestSignals::Tone(times, 777);
}

constexpr std::int64_t kSerial = 2180000772;
constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;

// A buffer at the card's DMA alignment.
struct DmaBuffer {
    explicit DmaBuffer(std::size_t n) : bytes(n + 64) {}
    std::uint8_t* data()
    {
        auto p = reinterpret_cast<std::uintptr_t>(bytes.data());
        return reinterpret_cast<std::uint8_t*>((p + 31) / 32 * 32);
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

class HdChannelPcieTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new PlatformTest::ScratchFolder;
        s_hd = Picture(1920, 1080, 11);
        s_sd = Picture(720, 576, 12);
        s_tone = Tone(48000);
        WriteFile(Path("hd.v210"), s_hd.data(), s_hd.size());
        WriteFile(Path("sd.v210"), s_sd.data(), s_sd.size());
        WriteFile(Path("tone.s32"), s_tone.data(), s_tone.size() * 4);
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }
    static std::string Path(const char* name) { return (*s_scratch / name).string(); }

    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        const auto port = [](std::vector<int> caps, SimSdiFbPortConfig sdi) {
            SimPortConfig p;
            p.m_Caps = std::move(caps);
            p.m_SdiFb = std::move(sdi);
            return p;
        };
        SimSdiFbPortConfig hd;
        hd.m_Standard = 67;
        hd.m_Picture = Path("hd.v210");
        hd.m_Tone = Path("tone.s32");
        hd.m_Frames = 16;  // generated frames take no room in the ring: a slow reader keeps up
        SimSdiFbPortConfig sd = hd;
        sd.m_Standard = 89;
        sd.m_Picture = Path("sd.v210");
        SimSdiFbPortConfig out;
        out.m_Standard = 89;
        out.m_Output = true;
        out.m_Capture = Path("capture.raw");
        out.m_Loop = 4;
        out.m_Frames = 16;
        SimSdiFbPortConfig looped;
        looped.m_Standard = 89;
        looped.m_Frames = 64;
        SimSdiFbPortConfig sd8 = sd;
        sd8.m_Frames = 8;
        d.m_Ports = {port({kInputCap, kSdiCap}, hd), port({kInputCap, kSdiCap}, sd8), port({kOutputCap, kSdiCap}, out),
                     port({kInputCap, kSdiCap}, looped), port({kInputCap, kSdiCap}, sd)};
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_card.Detach();
        SimDevices::Instance().Clear();
    }

    Device* Dev() { return m_card.GetDevice(); }

    static SimSdiSignal Reference(std::int32_t code)
    {
        SimSdiSignal s;
        std::string error;
        EXPECT_TRUE(s.Init(code, code == 67 ? s_hd : s_sd, s_tone, 4, {}, error)) << error;
        return s;
    }

    // Receives until a frame is complete and stops: the stopped port keeps its ring to read.
    static std::int64_t ReceiveAndStop(HdChannelPcie& ch, std::int64_t want = -1)
    {
        std::int32_t slot = 0, kind = 0;
        std::int64_t start = 0, end = 0, frame = want;
        ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
        for (int i = 0; i < 100 && r == ZQAPI_E_TIMEOUT; ++i) {
            frame = want;
            r = ch.WaitFrame(slot, start, end, frame, kind);
        }
        EXPECT_EQ(r, ZQAPI_OK);
        EXPECT_EQ(ch.Stop(), ZQAPI_OK);
        return r == ZQAPI_OK ? frame - 1 : -1;
    }

    static PlatformTest::ScratchFolder* s_scratch;
    static std::vector<std::uint8_t> s_hd, s_sd;
    static std::vector<std::int32_t> s_tone;
    ZqDeviceInt m_card;
};

PlatformTest::ScratchFolder* HdChannelPcieTest::s_scratch = nullptr;
std::vector<std::uint8_t> HdChannelPcieTest::s_hd, HdChannelPcieTest::s_sd;
std::vector<std::int32_t> HdChannelPcieTest::s_tone;

// Whole frames of 1080i50 and 625i50 in 16-, 10- and 8-bit symbols are the encoder's frame of
// that number: timing references, line numbers, CRCs, embedded audio and picture alike.
TEST_F(HdChannelPcieTest, RawFramesInEveryFormatEqualTheSignal)
{
    for (const auto& [port, code] : {std::pair(1, 67), std::pair(2, 89)}) {
        SCOPED_TRACE(code);
        const SimSdiSignal ref = Reference(code);
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        ASSERT_TRUE(props.IsValid());
        ASSERT_EQ(props.GetNumSymsPerLine(), ref.Raster().WordsPerLine());
        HdChannelPcie ch(false);
        ASSERT_EQ(ch.Attach(Dev(), port, port, {}), ZQAPI_OK);
        ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
        const std::int32_t lines = props.GetNumLines();
        const std::int64_t symbols = std::int64_t(props.GetNumSymsPerFrame());
        DmaBuffer buf{std::size_t(symbols) * 2};
        const std::int64_t k = ReceiveAndStop(ch);
        ASSERT_GE(k, 0);
        std::vector<std::uint16_t> words;
        ref.Frame(k, words);
        ASSERT_EQ(std::int64_t(words.size()), symbols);
        for (const std::int32_t format : {128, 64, 32}) {
            SCOPED_TRACE(format);
            std::int32_t size = 0;
            ASSERT_EQ(ch.GetRawSize(ZqFrameBufTrParsRaw(0, nullptr, 0, format, 1, lines), size), ZQAPI_OK);
            const std::int32_t bits = format == 128 ? 16 : format == 64 ? 10 : 8;
            EXPECT_EQ(size, (symbols * bits + 255) / 256 * 32);
            ZqFrameBufTrParsRaw tr(k, buf.data(), size, format, 1, lines);
            ASSERT_EQ(ch.ReadRaw(tr, 0), ZQAPI_OK);
            EXPECT_EQ(tr.m_BufSize, size);
            if (format == 128) {
                EXPECT_EQ(std::memcmp(buf.data(), words.data(), words.size() * 2), 0);
            } else if (format == 64) {
                const auto packed = Pack10(words.data(), words.size());
                EXPECT_EQ(std::memcmp(buf.data(), packed.data(), packed.size()), 0);
            } else {
                std::vector<std::uint8_t> eight(words.size());
                for (std::size_t i = 0; i < words.size(); ++i)
                    eight[i] = std::uint8_t(words[i] >> 2);
                EXPECT_EQ(std::memcmp(buf.data(), eight.data(), eight.size()), 0);
            }
        }
    }
}

// The active part of field 1's video lines, the same at half size (the chroma of a block's first
// pair on its last line, each luma the mean of its 2 x 2 neighbours), and the horizontal
// blanking with and without its timing references.
TEST_F(HdChannelPcieTest, VideoScaledVideoAndBlankingEqualTheSignal)
{
    const SimSdiSignal ref = Reference(67);
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    const std::int32_t first = props.GetFirstVideoLine(1), lines = props.GetNumVideoLines(1);
    const std::int32_t perLine = props.GetNumSymsPerLine(), blank = props.GetNumHancSyms(true);
    const std::int32_t active = props.GetNumVideoSyms();
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(Dev(), 1, 1, {}), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    const std::int64_t k = ReceiveAndStop(ch);
    ASSERT_GE(k, 0);
    std::vector<std::uint16_t> words;
    ref.Frame(k, words);

    DmaBuffer video{std::size_t(active) * lines * 2};
    ZqFrameBufTrParsVideo tv(k, video.data(), std::int32_t(video.bytes.size() - 64), 128, first, lines);
    ASSERT_EQ(ch.ReadVideo(tv, 0), ZQAPI_OK);
    for (std::int32_t j = 0; j < lines; ++j)
        ASSERT_EQ(std::memcmp(video.data() + std::size_t(j) * active * 2,
                              words.data() + std::size_t(first - 1 + j) * perLine + blank, std::size_t(active) * 2),
                  0)
            << "line " << first + j;

    DmaBuffer half{std::size_t(active / 2) * (lines / 2) + 64};
    tv = ZqFrameBufTrParsVideo(k, half.data(), std::int32_t(half.bytes.size() - 64), 32, first, lines, 1, 2);
    ASSERT_EQ(ch.ReadVideo(tv, 0), ZQAPI_OK);
    for (std::int32_t j = 0; j < lines / 2; ++j)
        for (std::int32_t g = 0; g < active / 8; ++g) {
            const auto at = [&](std::int32_t line, std::int32_t sym) {
                return std::uint32_t(words[std::size_t(first - 1 + line) * perLine + blank + sym]);
            };
            const std::uint8_t* o = half.data() + std::size_t(j) * (active / 2) + 4 * g;
            const std::int32_t a = 2 * j, b = 2 * j + 1, s = 8 * g;
            EXPECT_EQ(o[0], at(b, s) >> 2);
            EXPECT_EQ(o[2], at(b, s + 2) >> 2);
            EXPECT_EQ(o[1], ((at(a, s + 1) + at(a, s + 3) + at(b, s + 1) + at(b, s + 3)) / 4) >> 2);
            ASSERT_EQ(o[3], ((at(a, s + 5) + at(a, s + 7) + at(b, s + 5) + at(b, s + 7)) / 4) >> 2) << j << " " << g;
        }

    for (const std::int32_t timing : {1, 0}) {
        const std::int32_t n = timing ? blank : props.m_NumHancSyms;
        const std::int32_t from = timing ? 0 : props.m_NumEavSyms;
        DmaBuffer hanc{std::size_t(n) * props.GetNumLines() * 2 + 32};
        ZqFrameBufTrParsAnc2 ta(0, nullptr, 0, 128, 1, props.GetNumLines(), 2, timing);
        ASSERT_EQ(ch.ReadAnc(ta, 0), ZQAPI_OK);  // a size query
        ASSERT_EQ(ta.m_BufSize, (std::int64_t(n) * props.GetNumLines() * 16 + 255) / 256 * 32);
        ta = ZqFrameBufTrParsAnc2(k, hanc.data(), ta.m_BufSize, 128, 1, props.GetNumLines(), 2, timing);
        ASSERT_EQ(ch.ReadAnc(ta, 0), ZQAPI_OK);
        for (std::int32_t j = 0; j < props.GetNumLines(); ++j)
            ASSERT_EQ(std::memcmp(hanc.data() + std::size_t(j) * n * 2, words.data() + std::size_t(j) * perLine + from,
                                  std::size_t(n) * 2),
                      0)
                << "line " << j + 1 << " timing " << timing;
    }
}

// What the transfers refuse and how they report sizes; directions; attachment.
TEST_F(HdChannelPcieTest, SizesDirectionsAndAttachment)
{
    HdChannelPcie rx(false), tx(true), other(false);
    DmaBuffer buf{1 << 20};
    ZqFrameBufTrParsRaw raw(0, buf.data(), 32, 128, 1, 1);
    EXPECT_EQ(rx.ReadRaw(raw, 0), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(rx.Attach(nullptr, 1, 1, {}), ZQAPI_E_DEVICE);
    EXPECT_EQ(rx.Attach(Dev(), 0, 1, {}), ZQAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(rx.Attach(Dev(), 6, 1, {}), ZQAPI_E_NO_SUCH_PORT);
    ASSERT_EQ(rx.Attach(Dev(), 2, 1, {}), ZQAPI_OK);
    EXPECT_EQ(rx.Attach(Dev(), 2, 1, {}), ZQAPI_E_ATTACHED);
    EXPECT_EQ(other.Attach(Dev(), 2, 1, {}), ZQAPI_E_IN_USE);
    EXPECT_EQ(other.Detach(), ZQAPI_OK);  // the HAL a refused attach leaves
    EXPECT_EQ(other.Attach(Dev(), 2, 1, {0, true}), ZQAPI_OK);
    EXPECT_FALSE(other.HoldsExclusiveAccess());
    ASSERT_EQ(tx.Attach(Dev(), 3, 3, {}), ZQAPI_OK);
    EXPECT_EQ(rx.GetNumFrames(), 8);

    // One 625-line line of 1728 symbols: 1728 x 10 bits = 17280, 68 units of 256 bits, 2176 bytes.
    std::int32_t size = 0;
    ASSERT_EQ(rx.GetRawSize(ZqFrameBufTrParsRaw(0, nullptr, 0, 64, 1, 1), size), ZQAPI_OK);
    EXPECT_EQ(size, 2176);
    // The horizontal blanking without timing references, 280 words in 8 bits: 2240 bits, 9 units
    // of 256 bits, 288 bytes.
    ZqFrameBufTrParsAnc2 anc(0, nullptr, 0, 32, 1, 1, 2, 0);
    ASSERT_EQ(rx.ReadAnc(anc, 0), ZQAPI_OK);
    EXPECT_EQ(anc.m_BufSize, 288);
    anc = ZqFrameBufTrParsAnc2(0, nullptr, 64, 32, 1, 1, 2, 0);
    EXPECT_EQ(rx.ReadAnc(anc, 0), ZQAPI_E_INVALID_BUF);
    anc = ZqFrameBufTrParsAnc2(0, buf.data(), 64, 32, 1, 1, 2, 0, 1);
    EXPECT_EQ(rx.ReadAnc(anc, 0), ZQAPI_E_NOT_SUPPORTED);

    // Too small by one byte: the raw read keeps the caller's size, the ANC read writes the need.
    raw = ZqFrameBufTrParsRaw(0, buf.data(), 2175, 64, 1, 1);
    EXPECT_EQ(rx.ReadRaw(raw, 0), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(raw.m_BufSize, 2175);
    anc = ZqFrameBufTrParsAnc2(0, buf.data(), 287, 32, 1, 1, 2, 0);
    EXPECT_EQ(rx.ReadAnc(anc, 0), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(anc.m_BufSize, 288);
    ZqFrameBufTrParsRaw noBuffer(0, nullptr, 4096, 64, 1, 1);
    EXPECT_EQ(rx.ReadRaw(noBuffer, 0), ZQAPI_E_INVALID_BUF);

    // Directions.
    ZqFrameBufTrParsVideo video(0, buf.data(), 1 << 19, 128, 23, 1);
    EXPECT_EQ(rx.WriteVideo(video, 0), ZQAPI_E_INTERNAL);
    EXPECT_EQ(tx.ReadVideo(video, 0), ZQAPI_E_INTERNAL);
    EXPECT_EQ(tx.ReadAnc(anc, 0), ZQAPI_E_INTERNAL);
    EXPECT_EQ(rx.WriteAnc(anc, 0), ZQAPI_E_INTERNAL);
    EXPECT_EQ(rx.WriteFrame(raw, 0), ZQAPI_E_INTERNAL);

    // A frame the ring does not hold, a buffer off the DMA alignment.
    ASSERT_EQ(rx.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    raw = ZqFrameBufTrParsRaw(1000, buf.data(), 4096, 64, 1, 1);
    EXPECT_EQ(rx.ReadRaw(raw, 0), ZQAPI_E_INVALID_FRAME);
    raw = ZqFrameBufTrParsRaw(0, buf.data() + 4, 4096, 64, 1, 1);
    EXPECT_EQ(rx.ReadRaw(raw, 0), ZQAPI_E_INVALID_BUF);
    // A generic record of an unknown kind.
    ZqFrameBufTrPars generic(7, 0, buf.data(), 4096, 64, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(rx.ReadFrame(generic, 0), ZQAPI_E_INVALID_ARG);

    // Port routing: ports 1 to 4 only; a single card has no second card to route to.
    EXPECT_EQ(rx.SetPortRouting(), ZQAPI_E_NOT_SUPPORTED);
    HdChannelPcie fifth(false);
    ASSERT_EQ(fifth.Attach(Dev(), 5, 5, {}), ZQAPI_OK);
    EXPECT_EQ(fifth.SetPortRouting(), ZQAPI_E_INTERNAL);

    std::int64_t first = -1;
    EXPECT_EQ(rx.SetRxMode(0x10004, first), ZQAPI_OK);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Detach(), ZQAPI_OK);
    EXPECT_EQ(rx.Detach(), ZQAPI_E_NOT_ATTACHED);
}

// The ring's frame times are one frame period of the 54 MHz clock apart; fill-slot mode puts
// every frame in the named slot; a frame that does not come in 100 ms is a time-out; a skipped
// frame does not count.
TEST_F(HdChannelPcieTest, RingModesAndFrameTimes)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(Dev(), 2, 1, {}), ZQAPI_OK);
    std::int32_t slot = -1, kind = 0, notValid = 1, mode = 0;
    std::int64_t start = 0, end = 0, frame = -1;
    ASSERT_EQ(ch.Start(10, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
    for (int i = 0; i < 100 && r == ZQAPI_E_TIMEOUT; ++i) {
        frame = 12;
        r = ch.WaitFrame(slot, start, end, frame, kind);
    }
    ASSERT_EQ(r, ZQAPI_OK);
    ASSERT_GE(frame, 13);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(slot, (frame - 1) % 8);
    std::int64_t s12 = 0, e12 = 0, s11 = 0, e11 = 0;
    ASSERT_EQ(ch.GetFrameInfo(12, notValid, mode, s12, e12), ZQAPI_OK);
    ASSERT_EQ(ch.GetFrameInfo(11, notValid, mode, s11, e11), ZQAPI_OK);
    EXPECT_EQ(notValid, 0);
    EXPECT_EQ(mode, 0x10003);
    EXPECT_EQ(e11, s12);
    EXPECT_NEAR(double(e12 - s12), 54000000.0 / 25, 1.0);
    std::int64_t lo = 0, hi = 0;
    ASSERT_EQ(ch.GetFrameRange(lo, hi), ZQAPI_OK);
    EXPECT_GE(hi, 12);
    EXPECT_EQ(lo, hi - 6);
    // The range ends with a frame that is there to read, not the one still coming in.
    std::int32_t lineSize = 0;
    ASSERT_EQ(ch.GetRawSize(ZqFrameBufTrParsRaw(0, nullptr, 0, 128, 1, 1), lineSize), ZQAPI_OK);
    DmaBuffer line{std::size_t(lineSize)};
    ZqFrameBufTrParsRaw newest(hi, line.data(), lineSize, 128, 1, 1);
    EXPECT_EQ(ch.ReadRaw(newest, 0), ZQAPI_OK);
    frame = hi + 1000;
    EXPECT_EQ(ch.WaitFrame(slot, start, end, frame, kind), ZQAPI_E_TIMEOUT);
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);

    // Fill-slot mode: only the newest frame is there to read.
    ASSERT_EQ(ch.Start(0, false, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_EQ(ch.SetFillSlot(2), ZQAPI_OK);
    bool checked = false;
    for (int i = 0; i < 100 && !checked; ++i) {
        frame = -1;
        r = ch.WaitFrame(slot, start, end, frame, kind);
        if (r == ZQAPI_E_TIMEOUT || frame < 3)
            continue;
        ASSERT_EQ(r, ZQAPI_OK);
        EXPECT_EQ(slot, 2);
        if (ch.GetFrameInfo(frame - 1, notValid, mode, s12, e12) != ZQAPI_OK)
            continue;  // refilled before we looked
        EXPECT_EQ(ch.GetFrameInfo(frame - 2, notValid, mode, s11, e11), ZQAPI_E_INVALID_FRAME);
        checked = true;
    }
    EXPECT_TRUE(checked);
    EXPECT_EQ(ch.Stop(), ZQAPI_OK);
    EXPECT_EQ(ch.Stop(), ZQAPI_E_NOT_STARTED);
}

// An output port plays into a capture and into the input it loops to: a 625-line frame written
// with its ANC checksums and line words spoiled comes back (and is captured) as the encoder made
// it, and a VANC packet written with the 0x0CC placeholder gets its checksum.
TEST_F(HdChannelPcieTest, RoundTripFillsChecksums)
{
    const SimSdiSignal ref = Reference(89);
    std::vector<std::uint16_t> frame;
    ref.Frame(3, frame);
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    const std::int32_t perLine = props.GetNumSymsPerLine(), lines = props.GetNumLines();
    std::vector<std::uint16_t> spoiled = frame;
    int checksums = 0;
    for (std::int32_t j = 0; j < lines; ++j) {
        std::uint16_t* w = spoiled.data() + std::size_t(j) * perLine;
        w[3] = 0x200;  // the EAV's XYZ
        for (std::int32_t i = 4; i + 6 < 280; ++i)
            if (w[i] == 0 && w[i + 1] == 0x3FF && w[i + 2] == 0x3FF) {
                w[i + 6 + (w[i + 5] & 0xFF)] = 0x0CC;
                ++checksums;
            }
    }
    ASSERT_GT(checksums, 100);

    // The output's ring of 16 frames is filled before it starts; the input, started first, then
    // receives what it plays frame for frame.
    HdChannelPcie tx(true), rx(false);
    ASSERT_EQ(rx.Attach(Dev(), 4, 3, {}), ZQAPI_OK);
    ASSERT_EQ(tx.Attach(Dev(), 3, 3, {}), ZQAPI_OK);
    const std::int32_t bytes = std::int32_t(spoiled.size() * 2);
    DmaBuffer out{std::size_t(bytes)};
    std::memcpy(out.data(), spoiled.data(), std::size_t(bytes));
    for (std::int64_t f = 0; f < 16; ++f) {
        ZqFrameBufTrParsRaw w(f, out.data(), bytes, 128, 1, lines);
        ASSERT_EQ(tx.WriteRaw(w, 0), ZQAPI_OK) << f;
        EXPECT_EQ(w.m_BufSize, bytes);
    }
    ZqFrameBufTrParsRaw tooMany(0, out.data(), bytes, 128, 1, lines + 1);
    EXPECT_EQ(tx.WriteRaw(tooMany, 0), ZQAPI_E_INVALID_ARG) << "one line too many";
    ASSERT_EQ(rx.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_EQ(tx.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    std::int64_t lo = 0, hi = 0;
    ASSERT_EQ(tx.GetFrameRange(lo, hi), ZQAPI_OK);
    EXPECT_EQ(hi, lo + 14);
    const std::int64_t written = 12;
    ASSERT_GE(ReceiveAndStop(rx, 16), 16);
    EXPECT_EQ(tx.Stop(), ZQAPI_OK);
    DmaBuffer in{std::size_t(bytes)};
    ZqFrameBufTrParsRaw rd(written, in.data(), bytes, 128, 1, lines);
    ASSERT_EQ(rx.ReadRaw(rd, 0), ZQAPI_OK) << "the input's ring holds 64 frames";
    EXPECT_EQ(std::memcmp(in.data(), frame.data(), std::size_t(bytes)), 0);

    std::ifstream cap(Path("capture.raw"), std::ios::binary | std::ios::ate);
    std::vector<char> captured(std::size_t(std::max<std::streamoff>(cap.tellg(), 0)));
    cap.seekg(0);
    cap.read(captured.data(), std::streamsize(captured.size()));
    ASSERT_GE(captured.size(), std::size_t(bytes) * std::size_t(written + 1));
    EXPECT_EQ(std::memcmp(captured.data() + std::size_t(bytes) * std::size_t(written), frame.data(), std::size_t(bytes)),
              0);
    // Frames never written go out blank: timing references and nothing else.
    ASSERT_GE(captured.size(), std::size_t(bytes) * 17);
    std::vector<std::uint16_t> blank;
    SimSdiBlankFrame(ref.Raster(), blank);
    EXPECT_EQ(std::memcmp(captured.data() + std::size_t(bytes) * 16, blank.data(), std::size_t(bytes)), 0);
}

}  // namespace HdChannelPcieTestLocal
