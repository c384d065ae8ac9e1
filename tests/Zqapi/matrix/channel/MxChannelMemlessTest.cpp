// The memoryless SDI channels: ring sizes, frame numbers, line layouts, received frames of the
// simulated port signal (SD, HD and 2160 lines on four links) read line by line through the ring
// and its wrap scratch, frame headers, frames sent and read back from the transmit ring, the
// transmit header and the channels' states.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChannelTestDevices.h"
#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "platform/devices/SimSdiRing.h"

namespace MxChannelMemlessTestLocal {

using namespace Zqapi;
using namespace MxChannelTest;
using Platform::Devices::SimSdiPack10;
using Platform::Devices::SimSdiRxRing;
using Platform::Devices::SimSdiUnpack10;

// Video standard codes as ZqVideoStandard takes them. The tests pair the 2160 codes with a link
// standard from 0 to 3 and the single-link ones with -1.
constexpr std::int32_t k1080i50 = 67;
constexpr std::int32_t k625i50 = 89;
constexpr std::int32_t k1080p50 = 56;
constexpr std::int32_t k2160p50 = 50;
constexpr std::int32_t k2160p25 = 64;

// Repeatable noise: the same seed gives the same bytes, so a failure can be reproduced. Whole
// 32-bit words are written, so if n is not a multiple of 4 the last one to three bytes stay zero.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        x = x * 1664525u + 1013904223u;
        const std::uint32_t v = x & 0x3FFFFFFFu;  // v210: two spare top bits
        std::memcpy(&out[i], &v, 4);
    }
    return out;
}

// Repeatable audio noise. Clearing the low eight bits leaves 24-bit samples aligned to the top of
// their 32-bit words.
std::vector<std::int32_t> Tone(std::size_t n)
{
    std::vector<std::int32_t> t(n);
    std::uint32_t x = 7;
    for (auto& s : t) {
        x = x * 1103515245u + 12345u;
        s = std::int32_t(x & 0xFFFFFF00u);
    }
    return t;
}

// The symbols of a described line: HANC segments, then the active part.
std::vector<std::uint16_t> Unpack(const MxSdiLineDesc& d)
{
    std::vector<std::uint16_t> out;
    for (int i = 0; i < d.m_NumHanc; ++i) {
        // The offset has to be taken before the resize, since the new segment is unpacked behind
        // the symbols already there. The padding of a segment to the ring's word size is left out,
        // as only m_Symbols symbols are unpacked.
        const std::size_t at = out.size();
        out.resize(at + std::size_t(d.m_Hanc[i].m_Symbols));
        SimSdiUnpack10(d.m_Hanc[i].m_Data, d.m_Hanc[i].m_Symbols, out.data() + at);
    }
    const std::size_t at = out.size();
    out.resize(at + std::size_t(d.m_Active.m_Symbols));
    SimSdiUnpack10(d.m_Active.m_Data, d.m_Active.m_Symbols, out.data() + at);
    return out;
}

// The expected size is frames times bytes, raised to the next power of two and held between
// 0x800000 and 0x10000000. 8 x 1000000 still fits 8388608, while 9 x 1000000 needs 0x1000000; 1000
// x 1000000 is cut to the upper limit and zero frames give the lower one. A product that is a
// power of two already, 2 x 0x4000000, is not doubled.
TEST(MxChannelMemless, RingSizes)
{
    struct Case {
        std::int64_t frames, bytes, size;
    };
    const Case cases[] = {{8, 1000000, 0x800000},  {100, 1000000, 0x8000000}, {1000, 1000000, 0x10000000},
                          {0, 1000000, 0x800000},  {9, 1000000, 0x1000000},   {1, 0x800001, 0x1000000},
                          {2, 0x4000000, 0x8000000}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeDmaBufferSize(c.frames, c.bytes), c.size) << c.frames << " x " << c.bytes;
}

// An attached and configured receive channel that is still idle, so a test calls Run itself. The
// device is declared before the channel and is therefore destroyed after it, which matters because
// the channel was given a pointer to it.
struct RxFixture {
    RingRxDevice m_Device;
    MxChannelMemlessRx m_Channel;
    RxFixture(std::int32_t code, std::int32_t linkStd, std::int32_t frames = 1, std::int32_t wordBits = 128)
    {
        // The word width has to be set before Configure, because the padding of the line segments
        // follows from it. The checks here are EXPECT since the ASSERT macros return from the
        // function and cannot be used in a constructor.
        m_Device.m_WordBits = wordBits;
        EXPECT_EQ(m_Channel.Attach(&m_Device, {1}), ZQAPI_OK);
        EXPECT_EQ(m_Channel.Configure(MxVidStdPropsSdi(ZqVideoStandard{code, 0}, linkStd), frames), ZQAPI_OK);
    }
};

// A receive event carries 16 bits of the frame number, and the channel adds the wraps. The steps
// of a run build on one another, as each number is judged against the one before it.
TEST(MxChannelMemless, FrameNumbersExtendOverTheirWraps)
{
    RxFixture f(k625i50, -1);
    struct Step {
        std::uint16_t in;
        std::uint64_t out;
    };
    // These runs mark the edges of the wrap window. A wrap counts only when the previous number is
    // above 0xFF00 and the new one below 0x100: 0xFF01 then 0x00FF gives 0x100FF, but 0xFF00 then
    // 0x0003 stays 0x0003, and so does 0x0100 after 0xFFF0. In the last run a second wrap from
    // 0x1FFFF leads to 0x20000.
    const std::vector<std::vector<Step>> runs = {
        {{0xFFF0, 0xFFF0}, {0x0003, 0x10003}, {0x0004, 0x10004}},
        {{0xFFF0, 0xFFF0}, {0x0100, 0x0100}},
        {{0xFF00, 0xFF00}, {0x0003, 0x0003}},
        {{0xFF01, 0xFF01}, {0x00FF, 0x100FF}, {0xFFFF, 0x1FFFF}, {0x0000, 0x20000}},
    };
    for (const auto& run : runs) {
        // Each run starts from idle, so the wraps counted in the run before do not carry over.
        ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
        for (const Step& s : run)
            EXPECT_EQ(f.m_Channel.ExtendFrameNumber(s.in), s.out) << std::hex << s.in;
        ASSERT_EQ(f.m_Channel.Stop(), ZQAPI_OK);
    }
    // The first number of a run is taken once per restart.
    ASSERT_EQ(f.m_Channel.Run(0x30000), ZQAPI_OK);
    // The start number supplies the upper part: 0x30000 with a received 5 gives 0x30005. Going to
    // standby with 0x70000 and running again with 0 changes nothing, because the channel has not
    // been stopped in between.
    EXPECT_EQ(f.m_Channel.ExtendFrameNumber(5), 0x30005u);
    ASSERT_EQ(f.m_Channel.Standby(0x70000), ZQAPI_OK);
    EXPECT_EQ(f.m_Channel.ExtendFrameNumber(6), 0x30006u);
    // Only the low 16 bits of the event are the frame number, so 0x12340007 reads as 7 and extends
    // to 0x30007. The one queued event is then used up, and the second wait times out.
    f.m_Device.m_Events = {0x12340007u};
    MxFrameEvent e;
    ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
    ASSERT_EQ(f.m_Channel.WaitFrameEvent(e, 100), ZQAPI_OK);
    EXPECT_EQ(e.m_FrameNumber, 0x30007u);
    EXPECT_EQ(f.m_Channel.WaitFrameEvent(e, 100), ZQAPI_E_TIMEOUT);
}

// Every segment is packed at 10 bits a symbol and padded to whole ring words. 1440 symbols are
// 1800 bytes, which become 1808 with 128-bit words and stay 1800 with 64-bit words; 288 symbols
// are 360 bytes, padded to 368 or left at 360 with 32-bit words.
TEST(MxChannelMemless, LineLayouts)
{
    struct Case {
        std::int32_t code, linkStd, bits;
        bool tx;
        std::int32_t prefix, hanc, hancSyms, hancBytes, activeSyms, activeBytes, vanc, vancBytes, lineBytes, lines,
            header;
    };
    // The line size is the sum of its parts. A received 2160 line has 2 x 1808 + 9600 = 13216
    // bytes; the transmitted one adds a prefix of one word, giving 13232 at 128 bits and 2 x 1800
    // + 9600 + 8 = 13208 at 64 bits. The header is padded too: 16 bytes received, and 20 bytes
    // sent that take 20, 24 or 32 bytes with 32-, 64- or 128-bit words.
    const Case cases[] = {
        {k1080i50, -1, 128, false, 0, 1, 1440, 1808, 3840, 4800, 1, 4800, 6608, 1125, 16},
        {k625i50, -1, 128, false, 0, 1, 288, 368, 1440, 1808, 1, 1808, 2176, 625, 16},
        {k625i50, -1, 32, true, 0, 1, 288, 360, 1440, 1800, 1, 1800, 2160, 625, 20},
        {k2160p50, 0, 128, false, 0, 2, 1440, 1808, 7680, 9600, 2, 4800, 13216, 2250, 16},
        {k2160p50, 3, 128, true, 16, 2, 1440, 1808, 7680, 9600, 2, 4800, 13232, 2250, 32},
        {k2160p50, 0, 64, true, 8, 2, 1440, 1800, 7680, 9600, 2, 4800, 13208, 2250, 24},
    };
    for (const Case& c : cases) {
        MxSdiLineGeometry g;
        const MxVidStdPropsSdi vs(ZqVideoStandard{c.code, 0}, c.linkStd);
        ASSERT_EQ(c.tx ? ComputeTxLineLayout(g, vs, c.bits) : ComputeRxLineLayout(g, vs, c.bits), ZQAPI_OK) << c.code;
        const MxSdiLineLayout& l = g.m_Layout;
        EXPECT_EQ(l.m_PrefixBytes, c.prefix) << c.code;
        EXPECT_EQ(l.m_NumHanc, c.hanc);
        EXPECT_EQ(l.m_Hanc[0].m_Symbols, c.hancSyms);
        EXPECT_EQ(l.m_Hanc[0].m_Bytes, c.hancBytes);
        // For 2160 lines this looks at the second HANC segment, for the others at the first one
        // again.
        EXPECT_EQ(l.m_Hanc[c.hanc - 1].m_Bytes, c.hancBytes);
        EXPECT_EQ(l.m_Active.m_Symbols, c.activeSyms);
        EXPECT_EQ(l.m_Active.m_Bytes, c.activeBytes);
        EXPECT_EQ(l.m_NumVanc, c.vanc);
        EXPECT_EQ(l.m_Vanc[0].m_Bytes, c.vancBytes);
        EXPECT_EQ(l.m_LineBytes, c.lineBytes) << c.code;
        EXPECT_EQ(g.m_Lines, c.lines);
        EXPECT_EQ(g.m_HeaderBytes, c.header);
        // The flag is expected for received 2160 lines only; the transmit layout leaves it at 0
        // even with two HANC segments.
        EXPECT_EQ(g.m_Is4k, !c.tx && c.hanc == 2 ? 1 : 0);
    }
    MxSdiLineGeometry g;
    EXPECT_EQ(ComputeRxLineLayout(g, MxVidStdPropsSdi(), 128), ZQAPI_E_INVALID_VIDSTD);
}

// Reads one whole frame through the channel: its header, then its lines in runs of up to 64.
std::vector<std::vector<std::uint16_t>> ReadFrame(MxChannelMemlessRx& ch, std::int64_t& number, bool& sawScratch)
{
    // The header stands in front of the lines in the ring, so it has to be consumed first, or the
    // line offsets would be wrong by its size. The number passed in is the one expected, and the
    // channel writes back the one it found.
    ZqTimeOfDay tod;
    EXPECT_EQ(ch.ReadFrameHeader(number, tod, false), ZQAPI_OK);
    std::vector<std::vector<std::uint16_t>> lines;
    MxSdiLineDesc descs[64];
    while (std::int32_t(lines.size()) < ch.GetNumLines()) {
        std::int32_t n = 0;
        const std::int32_t want = std::min<std::int32_t>(64, ch.GetNumLines() - std::int32_t(lines.size()));
        EXPECT_EQ(ch.GetLines(want, descs, 0, n), ZQAPI_OK);
        // Without this exit a frame that is cut short would keep the loop running for ever. The
        // caller sees the missing lines in the size of the result.
        if (n == 0)
            break;
        for (std::int32_t i = 0; i < n; ++i) {
            // The flag is only ever set here, never cleared, so a caller can collect it over
            // several frames.
            sawScratch = sawScratch || !descs[i].m_InRing;
            lines.push_back(Unpack(descs[i]));
        }
        // The lines are released only after they have been unpacked, because the descriptors point
        // into the ring or the scratch. The release also moves the read position, without which
        // the next GetLines would deliver the same lines again.
        EXPECT_EQ(ch.ReleaseLines(n), ZQAPI_OK);
    }
    return lines;
}

TEST(MxChannelMemless, ReceivedFramesAreThePortsFrames)
{
    struct Case {
        std::int32_t code, width, lines;
    };
    for (const Case& c : {Case{k1080i50, 1920, 1080}, Case{k625i50, 720, 576}}) {
        SimSdiRxRing sim;
        std::string error;
        // The picture is v210 without row padding: 16 bytes for 6 pixels, so 5120 bytes a row at
        // 1920 pixels and 1920 bytes at 720.
        ASSERT_TRUE(sim.Init(c.code, RandomBytes(std::size_t(c.width / 6 * 16 * c.lines), 3), Tone(48000 * 4), 4, {},
                             16, error))
            << error;
        RxFixture f(c.code, -1);
        ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
        EXPECT_EQ(f.m_Device.m_Config.m_SdiRate, c.code == k625i50 ? 0 : 1);
        // Both standards have 25 frames a second, so a quarter of the 40 ms frame is 10000
        // microseconds in either case.
        EXPECT_EQ(f.m_Device.m_Config.m_QuarterPeriodUs, 10000);
        bool sawScratch = false;
        // Frames until one has crossed the ring end.
        const std::int64_t frames = f.m_Device.m_Size / sim.FrameBytes() + 2;
        for (std::int64_t k = 0; k < frames; ++k) {
            std::vector<std::uint8_t> bytes;
            sim.Frame(k, std::uint16_t(100 + k), 1000, 5, bytes);
            // One frame is pushed and then read completely before the next, so the ring needs room
            // for one frame only while its positions still travel round to the end.
            f.m_Device.Push(bytes);
            std::int64_t number = 100 + k;
            const auto lines = ReadFrame(f.m_Channel, number, sawScratch);
            std::vector<std::uint16_t> want;
            sim.LinkFrame(0, k, want);
            // The reference frame is one run of symbols without padding; dividing by the line
            // count gives the step from line to line.
            const std::size_t wpl = want.size() / std::size_t(f.m_Channel.GetNumLines());
            ASSERT_EQ(lines.size(), std::size_t(f.m_Channel.GetNumLines())) << c.code;
            for (std::size_t l = 0; l < lines.size(); ++l)
                ASSERT_TRUE(std::equal(lines[l].begin(), lines[l].end(), want.begin() + std::ptrdiff_t(l * wpl)))
                    << c.code << " frame " << k << " line " << l;
            EXPECT_EQ(f.m_Channel.GetNumLinesAvailable(), 0);
        }
        EXPECT_TRUE(sawScratch) << c.code;
    }
}

// The 10-bit symbols (Cb Y Cr Y) of line `row` of a v210 picture `width` pixels wide.
std::vector<std::uint16_t> V210Line(const std::vector<std::uint8_t>& picture, std::int32_t width, std::int32_t row)
{
    std::vector<std::uint16_t> out;
    // A row takes width / 6 * 16 bytes, so this holds for widths that are a multiple of 6: 3840
    // pixels give 10240 bytes, or 2560 words of three symbols, which makes 7680 symbols.
    const std::uint8_t* p = picture.data() + std::size_t(row) * std::size_t(width / 6 * 16);
    for (std::int32_t w = 0; w < width / 6 * 4; ++w) {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * w, 4);
        for (int s = 0; s < 3; ++s)
            out.push_back(std::uint16_t((v >> (10 * s)) & 0x3FF));
    }
    return out;
}

// The active words of the coded lines that carry per-link line n (42 to 1121, the active lines):
// the two links' sample pairs (Cb Y Cr Y) alternate. In two-sample interleave (link standards 0,
// 2 and 3) that gives picture lines 2(n - 42) and 2(n - 42) + 1 in order; in square division
// (link standard 1) the pairs of the left and right halves of rows n - 42 and 1080 + n - 42.
std::vector<std::uint16_t> CodedActive(const std::vector<std::uint8_t>& picture, std::int32_t linkStd, std::int32_t n,
                                       bool lower)
{
    if (linkStd != 1)
        return V210Line(picture, 3840, 2 * (n - 42) + (lower ? 1 : 0));
    // Each row is cut at symbol 3840, the middle of its 7680, and the halves are interleaved in
    // groups of four symbols. For n = 43 and the upper line this takes row 1: symbols 0 to 3, then
    // 3840 to 3843, then 4 to 7 and so on, 960 times.
    const std::vector<std::uint16_t> row = V210Line(picture, 3840, (lower ? 1080 : 0) + n - 42);
    std::vector<std::uint16_t> out;
    for (std::size_t g = 0; g < 960; ++g) {
        out.insert(out.end(), row.begin() + std::ptrdiff_t(4 * g), row.begin() + std::ptrdiff_t(4 * g + 4));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(3840 + 4 * g), row.begin() + std::ptrdiff_t(3840 + 4 * g + 4));
    }
    return out;
}

TEST(MxChannelMemless, TwoThousandOneHundredSixtyLinesOnFourLinksOrOne)
{
    // 10240 bytes are one v210 row of 3840 pixels. The same picture serves all link standards, so
    // only the expected order of its symbols changes.
    const std::vector<std::uint8_t> picture = RandomBytes(10240u * 2160u, 11);
    for (std::int32_t linkStd : {0, 1, 3}) {
        SCOPED_TRACE(linkStd);
        SimSdiRxRing sim;
        std::string error;
        ASSERT_TRUE(sim.Init(k2160p50, linkStd, picture, Tone(48000 * 4), 4, {}, 16, error)) << error;
        RxFixture f(k2160p50, linkStd);
        ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
        // The channel counts coded lines, two for each line of a link, while the device is
        // configured with the 1125 lines of one link.
        EXPECT_EQ(f.m_Channel.GetNumLines(), 2250);
        EXPECT_EQ(f.m_Device.m_Config.m_SdiRate, 4);
        EXPECT_EQ(f.m_Device.m_Config.m_Lines, 1125);
        std::vector<std::uint8_t> bytes;
        sim.Frame(0, 9, 0, 0, bytes);
        f.m_Device.Push(bytes);
        std::int64_t number = 9;
        bool sawScratch = false;
        const auto lines = ReadFrame(f.m_Channel, number, sawScratch);
        ASSERT_EQ(lines.size(), 2250u);
        // Coded line 2n - 1 carries links 0 and 1, coded line 2n links 2 and 3.
        for (std::int32_t n : {42, 43, 500, 1121}) {
            const std::vector<std::uint16_t> upper = CodedActive(picture, linkStd, n, false);
            const std::vector<std::uint16_t> lower = CodedActive(picture, linkStd, n, true);
            const auto& odd = lines[std::size_t(2 * n - 2)];
            const auto& even = lines[std::size_t(2 * n - 1)];
            ASSERT_EQ(odd.size(), 2 * 1440 + upper.size());
            // The active part begins behind the two HANC segments of 1440 symbols each, hence the
            // offset 2880.
            EXPECT_TRUE(std::equal(upper.begin(), upper.end(), odd.begin() + 2880)) << n;
            EXPECT_TRUE(std::equal(lower.begin(), lower.end(), even.begin() + 2880)) << n;
        }
        // The HANC segments are the links' own blanking: each starts with its EAV and line number.
        for (std::size_t seg : {0u, 1u}) {
            EXPECT_EQ(lines[0][seg * 1440], 0x3FF);
            EXPECT_EQ(lines[0][seg * 1440 + 8], ((1 & 0x7F) << 2) | 0x200);
            EXPECT_EQ(lines[2][seg * 1440 + 8], ((2 & 0x7F) << 2) | 0x200);
        }
    }
    // A link standard the signal cannot have.
    SimSdiRxRing sim;
    std::string error;
    EXPECT_FALSE(sim.Init(k2160p50, 4, picture, {}, 0, {}, 16, error));
    EXPECT_FALSE(sim.Init(k1080p50, 0, {}, {}, 0, {}, 16, error));
}

// This sets up by hand a line that straddles the ring end, so that the addresses, run counts and
// bytes of the lines around it can be checked exactly.
TEST(MxChannelMemless, LinesAcrossTheRingEndGoThroughTheScratch)
{
    RxFixture f(k625i50, -1);
    ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
    const std::int64_t L = f.m_Channel.GetLineLayout()->m_LineBytes;
    const std::int64_t size = f.m_Device.m_Size;
    // Read position 2.5 lines before the ring end, ten lines waiting.
    const std::int64_t start = size - 5 * L / 2;
    ASSERT_EQ(f.m_Channel.GetPal()->SetReadPointer(start), ZQAPI_OK);
    // The device's write position starts where the channel reads, so the ring counts as empty
    // until the ten lines are pushed.
    f.m_Device.m_Write = start;
    std::vector<std::uint8_t> bytes(std::size_t(10 * L));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i / std::size_t(L) * 16 + i % 7);
    f.m_Device.Push(bytes);
    MxSdiLineDesc d[4];
    std::int32_t n = 0;
    ASSERT_EQ(f.m_Channel.GetLines(4, d, 0, n), ZQAPI_OK);
    ASSERT_EQ(n, 4);
    EXPECT_TRUE(d[0].m_InRing);
    // m_RunCount tells how many described lines lie one behind the other in the ring from this one
    // on. Two whole lines fit before the end, so they count 2 and 1. The third has half its bytes
    // on either side, goes to the scratch and counts 0. The fourth starts L / 2 behind the ring
    // start and counts 1, as no further line was asked for.
    EXPECT_EQ(d[0].m_RunCount, 2);
    EXPECT_EQ(d[1].m_RunCount, 1);
    EXPECT_FALSE(d[2].m_InRing);
    EXPECT_EQ(d[2].m_RunCount, 0);
    EXPECT_TRUE(d[3].m_InRing);
    EXPECT_EQ(d[3].m_Hanc[0].m_Data, f.m_Device.m_Ring + L / 2);  // behind the scratch line's remainder
    EXPECT_EQ(d[3].m_RunCount, 1);
    EXPECT_TRUE(std::equal(bytes.begin() + 2 * L, bytes.begin() + 3 * L, d[2].m_Hanc[0].m_Data));
    EXPECT_TRUE(std::equal(bytes.begin() + 3 * L, bytes.begin() + 4 * L, d[3].m_Hanc[0].m_Data));
    // The scratch copy keeps the ring's layout, so the active part follows its HANC segment
    // directly.
    EXPECT_EQ(d[2].m_Active.m_Data, d[2].m_Hanc[0].m_Data + f.m_Channel.GetLineLayout()->m_Hanc[0].m_Bytes);
    // Skipping three lines starts behind the ring end; the read position has not moved.
    ASSERT_EQ(f.m_Channel.GetLines(2, d, 3, n), ZQAPI_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(d[0].m_Hanc[0].m_Data, f.m_Device.m_Ring + L / 2);
    EXPECT_EQ(d[0].m_RunCount, 2);
    // With ten lines waiting and nine skipped, one is left however many are asked for. Skipping
    // all ten is no error and gives a count of 0.
    ASSERT_EQ(f.m_Channel.GetLines(20, d, 9, n), ZQAPI_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(f.m_Channel.GetLines(4, d, 10, n), ZQAPI_OK);
    EXPECT_EQ(n, 0);
    // A write offset beyond the ring (a faulty count) is taken within it: no more than the ring.
    f.m_Device.m_ReportedWrite = 3 * size + start + 4 * L;
    // Taken modulo the ring size, the reported offset lies four lines behind the read position, so
    // four lines are available although ten were pushed.
    EXPECT_EQ(f.m_Channel.GetNumLinesAvailable(), 4);
    f.m_Device.m_ReportedWrite = -1;
    // A count of -1 releases every line that is waiting.
    ASSERT_EQ(f.m_Channel.ReleaseLines(-1), ZQAPI_OK);
    EXPECT_EQ(f.m_Channel.GetNumLinesAvailable(), 0);
}

TEST(MxChannelMemless, FrameHeaderChecks)
{
    RxFixture f(k1080i50, -1);
    ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
    // Builds the 16-byte header: the marker, a word with the format flag in bit 4 and the frame
    // number in the upper half, then seconds and nanoseconds.
    auto header = [](std::uint32_t marker, std::uint32_t flag, std::uint32_t number) {
        std::vector<std::uint8_t> h(16, 0);
        const std::uint32_t words[4] = {marker, flag << 4 | number << 16, 77, 88};
        std::memcpy(h.data(), words, 16);
        return h;
    };
    // given is the expected frame number passed in, out the one the channel leaves behind. -1
    // accepts any number, and otherwise only the low 16 bits are compared, so 0x10005 matches a
    // header with 5 and comes back as 5. With a mismatch the number found is still reported, as in
    // 6 for an expected 5. The flag marks 2160 frames, which this 1080i50 channel refuses.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int64_t given;
        ZQAPI_RESULT result;
        std::int64_t out;
    };
    const Case cases[] = {
        {header(0xFFEFFBFE, 0, 5), 5, ZQAPI_OK, 5},
        {header(0xFFEFFBFE, 0, 5), -1, ZQAPI_OK, 5},
        {header(0xFFEFFBFE, 0, 5), 0x10005, ZQAPI_OK, 5},
        {header(0xFFEFFBFE, 0, 6), 5, ZQAPI_E_INVALID, 6},
        {header(0xFFEFFBFE, 1, 5), 5, ZQAPI_E_INVALID_FORMAT, 5},
        {header(0x12345678, 0, 5), 5, ZQAPI_E_OUT_OF_SYNC, 5},
    };
    for (const Case& c : cases) {
        std::int64_t n = c.given;
        ZqTimeOfDay tod;
        EXPECT_EQ(f.m_Channel.CheckFrameHeader(c.bytes.data(), n, tod), c.result);
        EXPECT_EQ(n, c.out);
    }
    // Reading consumes the padded header; peeking does not.
    std::vector<std::uint8_t> h = header(0xFFEFFBFE, 0, 5);
    f.m_Device.Push(h);
    std::int64_t n = 5;
    ZqTimeOfDay tod;
    // The peek leaves the read position alone, which is why the same header can be read again
    // below; only that second call moves the offset to 16.
    ASSERT_EQ(f.m_Channel.ReadFrameHeader(n, tod, true), ZQAPI_OK);
    EXPECT_EQ(tod.m_Seconds, 77u);
    EXPECT_EQ(tod.m_Nanoseconds, 88u);
    ASSERT_EQ(f.m_Channel.ReadFrameHeader(n, tod, false), ZQAPI_OK);
    EXPECT_EQ(f.m_Channel.GetPal()->GetReadOffset(), 16);
    // Lost sync: the search skips what precedes the next header.
    f.m_Device.Push(std::vector<std::uint8_t>(1000 * 16, 0x55));
    // The valid header lies behind 16000 bytes of filler. A search limited to 100 does not get
    // that far, while -1 searches all that is waiting and stops at the header without consuming
    // it, so it can still be read afterwards. After that nothing is left to find.
    f.m_Device.Push(header(0xFFEFFBFE, 0, 6));
    n = 6;
    EXPECT_EQ(f.m_Channel.ReadFrameHeader(n, tod, true), ZQAPI_E_OUT_OF_SYNC);
    EXPECT_EQ(f.m_Channel.SyncToFrameHeader(n, tod, 100), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(f.m_Channel.SyncToFrameHeader(n, tod, -1), ZQAPI_OK);
    EXPECT_EQ(f.m_Channel.GetPal()->GetReadOffset(), 16 + 16000);
    EXPECT_EQ(f.m_Channel.ReadFrameHeader(n, tod, false), ZQAPI_OK);
    EXPECT_EQ(f.m_Channel.SyncToFrameHeader(n, tod, -1), ZQAPI_E_NOT_FOUND);
}

// The calls follow the channel's life: attach, configure, standby or run, stop, detach. State 0 is
// idle, 1 standby and 2 running. Configure is accepted in idle only, and Run needs a channel that
// has been attached and configured.
TEST(MxChannelMemless, StatesAndConfigurationRefusals)
{
    RingRxDevice device;
    MxChannelMemlessRx ch;
    EXPECT_EQ(ch.Run(0), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(ch.Attach(&device, {}), ZQAPI_E_INVALID_PORT);
    ASSERT_EQ(ch.Attach(&device, {1}), ZQAPI_OK);
    EXPECT_EQ(ch.Attach(&device, {1}), ZQAPI_E_ATTACHED);
    EXPECT_EQ(ch.GetState(), 0);
    EXPECT_EQ(ch.Run(0), ZQAPI_E_NO_VIDSTD);
    EXPECT_EQ(ch.Configure(MxVidStdPropsSdi(), 1), ZQAPI_E_NO_VIDSTD);
    EXPECT_EQ(ch.SetState(3), ZQAPI_E_INVALID_MODE);
    ASSERT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 1), ZQAPI_OK);
    ASSERT_EQ(ch.Standby(0), ZQAPI_OK);
    EXPECT_EQ(ch.GetState(), 1);
    EXPECT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 1), ZQAPI_E_NOT_IDLE);
    ASSERT_EQ(ch.Run(0), ZQAPI_OK);
    EXPECT_EQ(ch.GetState(), 2);
    EXPECT_EQ(device.m_States.back(), 1);
    EXPECT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 1), ZQAPI_E_NOT_IDLE);
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    EXPECT_EQ(ch.GetState(), 0);
    EXPECT_EQ(device.m_States.back(), 0);
    ASSERT_EQ(ch.Detach(), ZQAPI_OK);
    // Detaching gives up the device's ring, and the channel then counts as not attached.
    EXPECT_EQ(device.m_Ring, nullptr);
    EXPECT_EQ(ch.Detach(), ZQAPI_E_NOT_ATTACHED);

    // Lines longer than the scratch line are refused before the ring is made.
    RingRxDevice wide;
    // The width in bits decides the padding: 131072 bits are words of 16384 bytes, so each of the
    // three segments of a 2160 line is padded to at least that size, 49152 bytes together.
    wide.m_WordBits = 131072;
    MxChannelMemlessRx w;
    ASSERT_EQ(w.Attach(&wide, {1}), ZQAPI_OK);
    EXPECT_EQ(w.Configure(MxVidStdPropsSdi(ZqVideoStandard{k2160p50, 0}, 0), 1), ZQAPI_E_BUF_TOO_LARGE);
    EXPECT_EQ(wide.m_Ring, nullptr);
    RingTxDevice txWide;
    txWide.m_WordBits = 32768;
    MxChannelMemlessTx t;
    ASSERT_EQ(t.Attach(&txWide, {1}, false, false), ZQAPI_OK);
    EXPECT_EQ(t.Configure(MxVidStdPropsSdi(ZqVideoStandard{k2160p50, 0}, 0), 1), ZQAPI_E_BUF_TOO_LARGE);
    // A refused Configure leaves the channel usable: with 128-bit words the line is 13232 bytes
    // and the same attached channel accepts it.
    txWide.m_WordBits = 128;
    EXPECT_EQ(t.Configure(MxVidStdPropsSdi(ZqVideoStandard{k2160p50, 0}, 0), 1), ZQAPI_OK);
}

// Several cases share a video standard and differ in the link standard, because the rate field
// depends on both: 2160p50 has rate 4 with link standards 0 and 3 but rate 2 with link standard 2.
TEST(MxChannelMemless, TransmitHeaders)
{
    struct Case {
        std::int32_t code, linkStd, rate, is4k;
    };
    const Case cases[] = {{k1080p50, -1, 2, 0}, {k2160p50, 0, 4, 1}, {k2160p50, 3, 4, 1}, {k2160p50, 2, 2, 1},
                          {k2160p25, 0, 3, 1},  {k2160p25, 2, 3, 1}, {k625i50, -1, 0, 0}, {k1080i50, -1, 1, 0},
                          {57, -1, 2, 0}};
    for (const Case& c : cases) {
        const MxVidStdPropsSdi vs(ZqVideoStandard{c.code, 0}, c.linkStd);
        MxSdiLineGeometry g;
        ASSERT_EQ(ComputeTxLineLayout(g, vs, 128), ZQAPI_OK) << c.code;
        std::uint8_t h[20];
        MxMakeTxFrameHeader(h, vs, g, 0x1234);
        std::uint32_t words[5];
        std::memcpy(words, h, 20);
        EXPECT_EQ(words[0], 0xFFEFFBFEu);
        // Bit 4 marks 2160, bit 8 is set in every case and the rate starts at bit 9. 2160p50 with
        // link standard 0 gives 0x10 + 0x100 + 0x800 = 0x910, and 1080p50 gives 0x500.
        EXPECT_EQ(words[1], std::uint32_t(c.is4k << 4 | 1 << 8 | c.rate << 9)) << c.code << "/" << c.linkStd;
        EXPECT_EQ(words[2], 0x1234u | std::uint32_t(g.m_Lines) << 16);
        // Segment sizes are sent in 16-byte words next to their symbol counts: for 1080p50 113
        // words and 1440 symbols of HANC, then 300 words and 3840 symbols of active line.
        EXPECT_EQ(words[3] & 0xFFFF, std::uint32_t(g.m_Layout.m_Hanc[0].m_Bytes / 16));
        EXPECT_EQ(words[3] >> 16, std::uint32_t(g.m_Layout.m_Hanc[0].m_Symbols));
        EXPECT_EQ(words[4] & 0xFFFF, std::uint32_t(g.m_Layout.m_Active.m_Bytes / 16));
        EXPECT_EQ(words[4] >> 16, std::uint32_t(g.m_Layout.m_Active.m_Symbols));
    }
}

// A configured transmit channel, still idle, with port 1 as main port and output delays of 0, 10,
// 20 and 30 samples for the four ports. As in the receive fixture, the device outlives the
// channel.
struct TxFixture {
    RingTxDevice m_Device;
    MxChannelMemlessTx m_Channel;
    TxFixture(std::int32_t code, std::int32_t linkStd, bool quad = false)
    {
        EXPECT_EQ(m_Channel.Attach(&m_Device, {1, 2, 3, 4}, quad, quad, {0, 10, 20, 30}), ZQAPI_OK);
        EXPECT_EQ(m_Channel.Configure(MxVidStdPropsSdi(ZqVideoStandard{code, 0}, linkStd), 1), ZQAPI_OK);
    }
};

// A transmitter's event names the frame it sent last: after a start it may still name one of the
// run before, which reads as that earlier frame (a wrap forward would make it one 65,536 frames
// on, and the clock the stage gives with it would never come back).
TEST(MxChannelMemless, SentFrameNumbersExtendToTheNearestNumber)
{
    // Of the numbers that share the event's low 16 bits, the one nearest to the expected frame is
    // taken. With start 5 the event 0xFFFE could be 65534 or -2, and -2 is only 7 away. With start
    // 0x10003 the event 0xFFF0 is 0xFFF0 and not 0x1FFF0.
    struct Case {
        const char* name;
        std::int64_t start;
        std::vector<std::uint32_t> events;
        std::vector<std::int64_t> numbers;
    };
    const Case cases[] = {
        {"on from the start", 5, {5, 6, 7}, {5, 6, 7}},
        {"over a wrap", 0xFFFE, {0xFFFE, 0xFFFF, 0x0000, 0x0001}, {0xFFFE, 0xFFFF, 0x10000, 0x10001}},
        {"from the pre-roll through zero", -3, {0xFFFD, 0xFFFF, 0x0000, 0x0002}, {-3, -1, 0, 2}},
        {"a frame of the run before", 5, {0xFFFE, 8, 9}, {-2, 8, 9}},
        {"an earlier frame after a wrap", 0x10003, {0xFFF0, 0x0004}, {0xFFF0, 0x10004}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxFixture f(k1080i50, -1);
        f.m_Device.m_Events.assign(c.events.begin(), c.events.end());
        ASSERT_EQ(f.m_Channel.Run(c.start), ZQAPI_OK);
        for (const std::int64_t want : c.numbers) {
            MxFrameEvent e;
            ASSERT_EQ(f.m_Channel.WaitFrameEvent(e, 100), ZQAPI_OK);
            // The cast to a signed type lets frames before zero compare as -3 or -2.
            EXPECT_EQ(std::int64_t(e.m_FrameNumber), want) << std::hex << e.m_Value;
        }
    }
}

// Each frame goes through header, line buffers and commit, and is then taken out of the device's
// ring and decoded. The decoded symbols must be the ones put in, including the lines built in the
// scratch.
TEST(MxChannelMemless, SentFramesComeOutOfTheTransmitRing)
{
    SimSdiRxRing sim;
    std::string error;
    ASSERT_TRUE(sim.Init(k1080i50, RandomBytes(5120u * 1080u, 5), Tone(48000 * 4), 4, {}, 16, error)) << error;
    TxFixture f(k1080i50, -1);
    ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
    const std::int64_t L = f.m_Channel.GetLineLayout()->m_LineBytes;
    const std::int32_t lines = f.m_Channel.GetNumLines();
    bool sawScratch = false;
    for (std::int64_t k = 0; k < 3; ++k) {
        std::vector<std::uint16_t> frame;
        sim.LinkFrame(0, k, frame);
        const std::size_t wpl = frame.size() / std::size_t(lines);
        std::int64_t offset = -1;
        ASSERT_EQ(f.m_Channel.WriteFrameHeader(std::uint16_t(k + 40), offset), ZQAPI_OK);
        for (std::int32_t done = 0; done < lines;) {
            MxSdiLineDesc d[32];
            std::int32_t n = 0;
            // Fewer lines than asked for may come back, so the loop advances by n and not by 32.
            // The check for n > 0 ends the test if the ring has no room, where the loop would
            // otherwise never finish.
            ASSERT_EQ(f.m_Channel.GetLineBuffers(std::min(32, lines - done), d, n), ZQAPI_OK);
            ASSERT_GT(n, 0);
            for (std::int32_t i = 0; i < n; ++i) {
                sawScratch = sawScratch || !d[i].m_InRing;
                const std::uint16_t* w = frame.data() + std::size_t(done + i) * wpl;
                std::vector<std::uint8_t> packed;
                // Each segment is padded to 16 bytes by itself, as the layout has it: 1808 + 4800
                // = 6608 bytes. Packing the whole line in one go would put the active part at the
                // wrong offset.
                SimSdiPack10(w, d[i].m_Hanc[0].m_Symbols, 16, packed);
                SimSdiPack10(w + d[i].m_Hanc[0].m_Symbols, d[i].m_Active.m_Symbols, 16, packed);
                ASSERT_EQ(std::int64_t(packed.size()), L);
                // One copy fills the whole line because this layout has no prefix and a single
                // HANC segment, with the active part directly behind it.
                std::memcpy(d[i].m_Hanc[0].m_Data, packed.data(), packed.size());
            }
            // The descriptors go back with the commit, since a line may have been filled in the
            // scratch and its bytes have to be in the ring when the device reads.
            ASSERT_EQ(f.m_Channel.CommitLines(n, d, true), ZQAPI_OK);
            done += n;
        }
        std::int64_t queued = 0;
        f.m_Channel.GetLevels(queued);
        // Levels are counted in whole lines. The 32 header bytes are less than a line, so the
        // division gives 1125. This also relies on the drain below having emptied the ring after
        // the previous frame.
        EXPECT_EQ(queued, (32 + lines * L) / L);
        const std::vector<std::uint8_t> out = f.m_Device.Drain();
        Platform::Devices::SimSdiTxFrame got;
        ASSERT_EQ(Platform::Devices::SimSdiReadTxFrame(out.data(), std::int64_t(out.size()), 16, got),
                  std::int64_t(out.size()));
        EXPECT_EQ(got.m_Number, k + 40);
        EXPECT_EQ(got.m_Rate, 1);
        EXPECT_EQ(got.m_Lines, 1125);
        EXPECT_TRUE(got.m_Words == frame) << "frame " << k;
    }
    EXPECT_TRUE(sawScratch);
    // A full ring refuses a commit that does not fit.
    MxSdiLineDesc d[1];
    std::int32_t n = 0;
    // The ring is empty after the last drain, so the write position can move on until 8 bytes are
    // free, less than one line. Asking for buffers then succeeds with a count of 0, whereas
    // committing a line is an error.
    ASSERT_EQ(f.m_Channel.GetPal()->AdvanceWritePointer(f.m_Channel.GetPal()->GetCapacity() - 8), ZQAPI_OK);
    ASSERT_EQ(f.m_Channel.GetLineBuffers(1, d, n), ZQAPI_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f.m_Channel.CommitLines(1, d, true), ZQAPI_E_BUF_TOO_LARGE);
}

// A device whose flush fails, or leaves its read position where it was.
class StuckTxDevice final : public RingTxDevice {
public:
    // What ClearRing returns. A failure leaves both positions alone; success resets the write
    // position only.
    ZQAPI_RESULT m_ClearResult = ZQAPI_OK;
    ZQAPI_RESULT ClearRing() override
    {
        if (ZqFailed(m_ClearResult))
            return m_ClearResult;
        m_Write = 0;  // the read position stays
        return ZQAPI_OK;
    }
};

TEST(MxChannelMemless, ARestartEmptiesTheTransmitRingOnBothSides)
{
    TxFixture f(k1080i50, -1);
    ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
    ZqPalCDMAC_Tx& pal = *f.m_Channel.GetPal();
    const std::int64_t L = f.m_Channel.GetLineLayout()->m_LineBytes;
    // Ten lines written, four of them read by the device when the output stops.
    ASSERT_EQ(pal.AdvanceWritePointer(10 * L), ZQAPI_OK);
    // Moving the read position by hand stands for a device that has taken four of the ten lines,
    // so six remain queued.
    f.m_Device.m_Read = 4 * L;
    std::int64_t queued = 0;
    f.m_Channel.GetLevels(queued);
    EXPECT_EQ(queued, 6);
    ASSERT_EQ(f.m_Channel.Stop(), ZQAPI_OK);
    ASSERT_EQ(f.m_Channel.Standby(7), ZQAPI_OK);
    // Stop and Standby together must bring the device's read and write positions and the channel's
    // own write position to 0. If one of them kept its old value, the levels would count lines
    // that are no longer meant to be sent.
    EXPECT_EQ(f.m_Device.m_Read, 0);
    EXPECT_EQ(f.m_Device.m_Write, 0);
    EXPECT_EQ(pal.GetWritePosition(), 0);
    const std::int64_t free = f.m_Channel.GetLevels(queued);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(free, pal.GetCapacity() / L);
    // While the channel runs, the ring is not flushed.
    EXPECT_EQ(pal.ClearFifo(), ZQAPI_E_NOT_IDLE);

    // The flush is checked and not taken on trust: a read position that stays at 4 * L becomes
    // ZQAPI_E_INTERNAL, while an error from the device is passed on as it is.
    struct Case {
        const char* name;
        ZQAPI_RESULT clear;
        ZQAPI_RESULT expected;
    };
    for (const Case& c : {Case{"read position kept", ZQAPI_OK, ZQAPI_E_INTERNAL},
                          Case{"flush refused", ZQAPI_E_DEV_DRIVER, ZQAPI_E_DEV_DRIVER}}) {
        SCOPED_TRACE(c.name);
        StuckTxDevice device;
        MxChannelMemlessTx channel;
        ASSERT_EQ(channel.Attach(&device, {1}, false, false), ZQAPI_OK);
        ASSERT_EQ(channel.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 1), ZQAPI_OK);
        ASSERT_EQ(channel.Run(0), ZQAPI_OK);
        // The fault is set only after Run, because starting from idle flushes the ring as well and
        // would already fail.
        device.m_ClearResult = c.clear;
        device.m_Read = 4 * L;
        ASSERT_EQ(channel.Stop(), ZQAPI_OK);
        EXPECT_EQ(channel.Standby(7), c.expected);
    }
}

TEST(MxChannelMemless, TransmitStatesSetTheChainInOrder)
{
    TxFixture f(k2160p50, 0, true);
    // Delays in samples to ns at the link's rate: 148.5 MHz samples of 1080p50, main port first.
    EXPECT_EQ(f.m_Channel.GetDelaysNs(), (std::vector<std::int32_t>{0, 67, 134, 202}));
    EXPECT_EQ(f.m_Device.m_PhyDelay, 0);
    // The first threshold is a quarter of the 2250 coded lines, rounded up, plus one: 2253 / 4 =
    // 563, so 564.
    EXPECT_EQ(f.m_Device.m_Threshold, (std::pair<std::int32_t, std::int32_t>{(2250 + 3) / 4 + 1, 1}));
    // Four links: the demultiplexer's switches.
    ASSERT_GE(f.m_Device.m_Switches.size(), 3u);
    EXPECT_EQ(f.m_Device.m_Switches[f.m_Device.m_Switches.size() - 2], (std::vector<int>{int(ZqSdiTxBlock::DemuxIn), 0, 1}));
    EXPECT_EQ(f.m_Device.m_Switches.back(), (std::vector<int>{int(ZqSdiTxBlock::DemuxOut), 1, 0}));
    f.m_Device.m_Log.clear();
    ASSERT_EQ(f.m_Channel.Run(0), ZQAPI_OK);
    // Run from idle walks the chain twice, from the ring towards the port. The first pass ends
    // with the slave ports and the physical layer at 1; they go to 2 only at the very end, after
    // the second pass, the reset and the FIFO setup. The flush comes before everything else.
    const std::vector<std::string> toRun = {"clear", "dma 3",  "fifo 2", "txf 2",     "quad 2",     "dmxin 2",  "dmx 2",
                                            "dmxout 2", "txp 2", "slaves 1", "phy 1",      "dma 3",    "fifo 2",
                                            "txf 2",  "quad 2", "dmxin 2",   "dmx 2",      "dmxout 2", "txp 2",
                                            "reset",  "fifo config", "fifo flags", "slaves 2", "phy 2"};
    EXPECT_EQ(f.m_Device.m_Log, toRun);
    f.m_Device.m_PhyStatus = 1;
    EXPECT_TRUE(f.m_Channel.IsPhyFlagSet());
    f.m_Device.m_Log.clear();
    ASSERT_EQ(f.m_Channel.Stop(), ZQAPI_OK);
    // Stopping begins at the port: the physical layer and the slave ports step back to 1 before
    // any block behind them is touched, and a second pass takes the blocks to 0, with the DMA last
    // and at 1. The order is not an exact mirror of the start, as quad comes directly after txp
    // here.
    const std::vector<std::string> toIdle = {"phy 1",   "slaves 1", "txp 2", "quad 2",   "dmxout 2", "dmx 2",
                                             "dmxin 2", "txf 2",    "fifo 2", "dma 3",   "phy 0",    "slaves 0",
                                             "txp 0",   "quad 0",   "dmxout 0", "dmx 0", "dmxin 0",  "txf 0",
                                             "fifo 0",  "dma 1"};
    EXPECT_EQ(f.m_Device.m_Log, toIdle);
    EXPECT_FALSE(f.m_Channel.IsPhyFlagSet());  // only while running
    f.m_Device.m_Events = {0xABCD0001u};
    MxFrameEvent e;
    ASSERT_EQ(f.m_Channel.Run(0x20000), ZQAPI_OK);
    ASSERT_EQ(f.m_Channel.WaitFrameEvent(e, 40), ZQAPI_OK);
    EXPECT_EQ(e.m_FrameNumber, 0x20001u);
}

}  // namespace MxChannelMemlessTestLocal

namespace MxChannelMemlessTestLocal {

// Output delays in samples become ns at the link's sample rate: the main port's goes to its
// physical layer, the others' to those of them that are slave ports, and without the 12G
// demultiplexer the main port's to every slave port too.
TEST(MxChannelMemless, OutputDelaysGoToTheMainPortAndTheSlavePorts)
{
    // slaves are the ports the device reports as slave ports, phy the delay of the main port,
    // slaveDelays pairs of port and ns, and master the main port's delay as sent to all slave
    // ports, expected as -1 with the quad link.
    struct Case {
        const char* name;
        std::int32_t code, linkStd;
        bool quad;
        std::vector<std::int32_t> slaves;
        std::int32_t phy;
        std::vector<std::pair<std::int32_t, std::int32_t>> slaveDelays;
        std::int32_t master;
    };
    // 1080p50 links: 2640 x 1125 samples in 20 ms, 10 samples 67.34 ns; 1080i50: 40 ms.
    const Case cases[] = {
        {"quad link", k2160p50, 0, true, {2, 3, 4}, 0, {{2, 67}, {3, 134}, {4, 202}}, -1},
        {"one port, a bound slave", k1080i50, -1, false, {3}, 0, {{3, 269}}, 0},
        {"no slave ports", k1080i50, -1, false, {}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        RingTxDevice device;
        // The slave ports are set before Attach and Configure so that they are known when the
        // delays are handed out.
        device.m_SlavePorts = c.slaves;
        MxChannelMemlessTx ch;
        ASSERT_EQ(ch.Attach(&device, {1, 2, 3, 4}, c.quad, c.quad, {0, 10, 20, 30}), ZQAPI_OK) << c.name;
        ASSERT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{c.code, 0}, c.linkStd), 1), ZQAPI_OK) << c.name;
        EXPECT_EQ(device.m_PhyDelay, c.phy) << c.name;
        // Only ports that are slaves get an entry. At 1080i50 the sample rate is 74.25 MHz, so the
        // 20 samples of port 3 are 269.4 ns, cut to 269, and ports 2 and 4 are left out. On the
        // quad link the rate is twice that and the same 20 samples give 134.
        EXPECT_EQ(device.m_SlaveDelays, c.slaveDelays) << c.name;
        EXPECT_EQ(device.m_MasterDelay, c.master) << c.name;
    }
}

}  // namespace MxChannelMemlessTestLocal
