// The frame's colour fills against FFmpeg's colour source and the colour table, the blank SDI
// line and the black raw frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/sdi/SdiTiming.h"

namespace ZqMxFrameFillTestLocal {

using namespace Zqapi;

constexpr std::int32_t k1080i50 = 67;
constexpr std::int32_t k625i50 = 89;
constexpr std::int32_t k525i59 = 88;
constexpr std::int32_t k1080p50 = 56;

std::string Capture(const std::string& command, bool& ok)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    ok = pipe != nullptr;
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ok = pclose(pipe) == 0;
    return out;
}

// A one-plane picture of packed lines over `bytes` of memory.
struct Picture {
    std::vector<std::uint8_t> m_Memory;
    ZqMxVideoBufDesc m_Desc;

    Picture(std::int32_t format, std::int32_t width, std::int32_t lines, std::size_t bytes, std::int32_t stride = -1)
        : m_Memory(bytes, 0xA5)
    {
        m_Desc.m_PxFmt = format;
        m_Desc.m_Width = width;
        m_Desc.m_NumLines = lines;
        m_Desc.m_NumPlanes = 1;
        m_Desc.m_Planes[0].m_Data = m_Memory.data();
        m_Desc.m_Planes[0].m_Stride = stride;
        m_Desc.m_Planes[0].m_NumLines = lines;
    }
};

std::uint32_t Get10(const std::uint8_t* p, std::int64_t i)
{
    std::uint32_t v = 0;
    for (int b = 0; b < 10; ++b) {
        const std::int64_t bit = 10 * i + b;
        v |= std::uint32_t((p[bit >> 3] >> (bit & 7)) & 1) << b;
    }
    return v;
}

TEST(ZqMxFrameFill, BlackAndWhiteEqualFfmpegsColourSource)
{
    struct Case {
        const char* colour;
        std::int32_t code;
        const char* encoder;  // the ffmpeg arguments that code the picture
        std::int32_t format;
        std::size_t lineBytes;
    };
    const Case cases[] = {
        {"black", MX_COLOUR_BLACK, "-pix_fmt uyvy422", MX_PXFMT_UYVY8, 96},
        {"white", MX_COLOUR_WHITE, "-pix_fmt uyvy422", MX_PXFMT_UYVY8, 96},
        {"black", MX_COLOUR_BLACK, "-c:v v210", MX_PXFMT_V210, 128},
        {"white", MX_COLOUR_WHITE, "-c:v v210", MX_PXFMT_V210, 128},
    };
    for (const Case& c : cases) {
        const std::string command = std::string("ffmpeg -v error -nostdin -f lavfi -i color=c=") + c.colour +
                                    ":s=48x4 -frames:v 1 " + c.encoder + " -f rawvideo -";
        bool ok = false;
        const std::string reference = Capture(command, ok);
        ASSERT_TRUE(ok) << command;
        ASSERT_EQ(reference.size(), 4 * c.lineBytes) << command;
        Picture pic(c.format, 48, 4, 4 * c.lineBytes);
        ASSERT_EQ(pic.m_Desc.Fill(c.code), ZQAPI_OK);
        EXPECT_EQ(std::string(pic.m_Memory.begin(), pic.m_Memory.end()), reference) << command;
    }
}

TEST(ZqMxFrameFill, OtherColoursAndFormatsFollowTheColourTable)
{
    // Red in 10-bit packed Cb Y Cr Y, two lines packed.
    Picture uyvy10(MX_PXFMT_UYVY10, 6, 2, 30);
    ASSERT_EQ(uyvy10.m_Desc.Fill(MX_COLOUR_RED), ZQAPI_OK);
    const std::uint32_t red[4] = {359, 325, 960, 325};
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(Get10(uyvy10.m_Memory.data(), i), red[i % 4]) << i;

    // Green in Y Cb Y Cr bytes with a stride of 16: the gap between lines is left alone.
    Picture yuyv8(MX_PXFMT_YUYV8, 4, 3, 48, 16);
    ASSERT_EQ(yuyv8.m_Desc.Fill(MX_COLOUR_GREEN), ZQAPI_OK);
    const std::uint8_t green[4] = {576 >> 2, 215 >> 2, 576 >> 2, 138 >> 2};
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(yuyv8.m_Memory[std::size_t(16 * l + i)], green[i % 4]);
        for (int i = 8; i < 16; ++i)
            EXPECT_EQ(yuyv8.m_Memory[std::size_t(16 * l + i)], 0xA5);
    }

    // Blue in three bytes a pixel, blue first.
    Picture bgr(MX_PXFMT_RGB8, 5, 2, 30);
    ASSERT_EQ(bgr.m_Desc.Fill(MX_COLOUR_BLUE), ZQAPI_OK);
    for (int px = 0; px < 10; ++px) {
        EXPECT_EQ(bgr.m_Memory[std::size_t(3 * px)], 255);
        EXPECT_EQ(bgr.m_Memory[std::size_t(3 * px + 1)], 0);
        EXPECT_EQ(bgr.m_Memory[std::size_t(3 * px + 2)], 0);
    }

    // Two 16-bit planes (luma, then Cb Cr pairs), the chroma plane with half the lines (4:2:0
    // shape given by the planes themselves).
    std::vector<std::uint8_t> luma(2 * 4 * 2, 0), chroma(2 * 4 * 2, 0);
    ZqMxVideoBufDesc two;
    two.m_PxFmt = MX_PXFMT_YUV422P2_16;
    two.m_Width = 4;
    two.m_NumLines = 2;
    two.m_NumPlanes = 2;
    two.m_Planes[0] = {luma.data(), -1, -1, 0, 16, 0, 0, 2, 0};
    two.m_Planes[1] = {chroma.data(), -1, -1, 0, 16, 0, 0, 2, 0};
    ASSERT_EQ(two.Fill(MX_COLOUR_BLUE), ZQAPI_OK);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(luma[std::size_t(2 * i)] | luma[std::size_t(2 * i + 1)] << 8, 164);
        EXPECT_EQ(chroma[std::size_t(2 * i)] | chroma[std::size_t(2 * i + 1)] << 8, i % 2 == 0 ? 960 : 440);
    }

    // Three 8-bit planes, the chroma planes half as wide.
    std::vector<std::uint8_t> y(8, 0), cb(4, 0), cr(4, 0);
    ZqMxVideoBufDesc planar;
    planar.m_PxFmt = MX_PXFMT_YUV422P8;
    planar.m_Width = 4;
    planar.m_NumLines = 2;
    planar.m_NumPlanes = 3;
    planar.m_Planes[0].m_Data = y.data();
    planar.m_Planes[1].m_Data = cb.data();
    planar.m_Planes[2].m_Data = cr.data();
    ASSERT_EQ(planar.Fill(MX_COLOUR_RED), ZQAPI_OK);
    EXPECT_EQ(y, std::vector<std::uint8_t>(8, 325 >> 2));
    EXPECT_EQ(cb, std::vector<std::uint8_t>(4, 359 >> 2));
    EXPECT_EQ(cr, std::vector<std::uint8_t>(4, 960 >> 2));
}

TEST(ZqMxFrameFill, RefusalsWriteNothing)
{
    struct Case {
        std::int32_t format, colour;
        ZQAPI_RESULT result;
    };
    const Case cases[] = {
        {MX_PXFMT_UYVY8, 5, ZQAPI_E_INVALID_ARG},   {MX_PXFMT_V210, -1, ZQAPI_E_INVALID_ARG},
        {MX_PXFMT_Y8, 0, ZQAPI_E_NOT_SUPPORTED},    {MX_PXFMT_Y16, 0, ZQAPI_E_NOT_SUPPORTED},
        {MX_PXFMT_QUAD8, 0, ZQAPI_E_NOT_INITIALIZED}, {17, 0, ZQAPI_E_NOT_INITIALIZED},
        {-1, 0, ZQAPI_E_NOT_INITIALIZED},
    };
    for (const Case& c : cases) {
        Picture pic(c.format, 6, 2, 64);
        EXPECT_EQ(pic.m_Desc.Fill(c.colour), c.result) << c.format << " " << c.colour;
        EXPECT_EQ(pic.m_Memory, std::vector<std::uint8_t>(64, 0xA5)) << c.format;
    }
    Picture none(MX_PXFMT_UYVY8, 6, 2, 64);
    none.m_Desc.m_NumPlanes = 0;
    EXPECT_EQ(none.m_Desc.Fill(0), ZQAPI_E_INVALID_BUF);
    none.m_Desc.m_NumPlanes = 1;
    none.m_Desc.m_Planes[0].m_Data = nullptr;
    EXPECT_EQ(none.m_Desc.Fill(0), ZQAPI_E_INVALID_BUF);
}

TEST(ZqMxFrameFill, SegmentsOfThePackedFormatTakeTheFirstSegmentsPattern)
{
    std::vector<std::uint8_t> a(10, 0), b(10, 0xA5);
    ZqMxMemSegment first{a.data(), 8}, second{b.data(), 4};
    ZqMxVideoBufDesc d;
    d.m_PxFmt = MX_PXFMT_UYVY10;
    d.m_Segments = {&first, &second};
    // Colour 5 is refused elsewhere; here it paints white.
    ASSERT_EQ(d.Fill(5), ZQAPI_OK);
    const std::uint32_t white[4] = {512, 940, 512, 940};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Get10(a.data(), i), white[i % 4]);
    // Four symbols: the first five bytes copied, the rest untouched.
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 5, a.begin()));
    EXPECT_EQ(b[5], 0xA5);
}

std::vector<std::uint16_t> BlankLine16(std::int32_t code, std::int32_t line)
{
    const MxFramePropsSdi t(ZqVideoStandard{code, 0});
    std::vector<std::uint16_t> words(std::size_t(t.GetNumSymsPerLine()) + 1, 0xFFFF);
    ZqSdiSymbolWriter w(reinterpret_cast<std::uint8_t*>(words.data()), std::int64_t(words.size()), 16);
    w.WriteBlankLine(line, t);
    EXPECT_EQ(w.GetPosition(), t.GetNumSymsPerLine());
    return words;
}

TEST(ZqMxFrameFill, BlankLinesCarryTimingReferencesAndLineNumbers)
{
    const std::vector<std::uint16_t> hd = BlankLine16(k1080i50, 64);
    const std::vector<std::uint16_t> eav = {0x3FF, 0x3FF, 0, 0, 0, 0, 0x274, 0x274, 0x100, 0x100, 0x200, 0x200, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint16_t>(hd.begin(), hd.begin() + 16), eav);
    // Blanking, then SAV of an active line of field 1 (XYZ 0x200), then black.
    const MxFramePropsSdi t(ZqVideoStandard{k1080i50, 0});
    const std::size_t sav = 16 + std::size_t(t.m_NumHancSyms);
    EXPECT_EQ(hd[16], 0x200);
    EXPECT_EQ(hd[17], 0x040);
    EXPECT_EQ(std::vector<std::uint16_t>(hd.begin() + std::ptrdiff_t(sav), hd.begin() + std::ptrdiff_t(sav) + 8),
              (std::vector<std::uint16_t>{0x3FF, 0x3FF, 0, 0, 0, 0, 0x200, 0x200}));
    EXPECT_EQ(hd[sav + 8], 0x200);
    EXPECT_EQ(hd[sav + 9], 0x040);
    EXPECT_EQ(hd.back(), 0xFFFF);  // nothing written behind the line

    // Line 1125 (field 2 blanking): F and V set; line number 1125 = 0x465.
    const std::vector<std::uint16_t> last = BlankLine16(k1080i50, 1125);
    EXPECT_EQ(last[6], 0x3C4);  // F V H with protection bits: the field-2 blanking EAV
    EXPECT_EQ(last[8], 0x194);  // bit 8 set, so bit 9 clear
    EXPECT_EQ(last[10], 0x220);

    // SD: a four-symbol EAV, field 1 blanking of 625 lines.
    const std::vector<std::uint16_t> sd = BlankLine16(k625i50, 1);
    EXPECT_EQ(std::vector<std::uint16_t>(sd.begin(), sd.begin() + 4), (std::vector<std::uint16_t>{0x3FF, 0, 0, 0x2D8}));
    EXPECT_EQ(sd[4 + 280 + 3], 0x2AC);
}

TEST(ZqMxFrameFill, BlackRawFramesPassTheFrameSyncCheck)
{
    struct Case {
        std::int32_t code, format, flags;
    };
    const Case cases[] = {{k1080i50, 1, 0x40}, {k1080i50, 2, 0x80}, {k625i50, 1, 0x40},
                          {k525i59, 2, 0x80},  {k1080p50, 1, 0x40}};
    for (const Case& c : cases) {
        const MxFramePropsSdi t(ZqVideoStandard{c.code, 0});
        const std::int64_t syms = t.GetNumSymsPerFrame();
        const std::int64_t bytes = c.format == 1 ? (syms * 10 + 7) / 8 : syms * 2;
        std::vector<std::uint8_t> memory(std::size_t(bytes), 0);
        ZqMxRawBufDesc raw;
        raw.m_Data = memory.data();
        raw.m_Size = std::int32_t(bytes);
        raw.m_Format = c.format;
        ASSERT_EQ(raw.FillBlack(0, ZqVideoStandard{c.code, 0}, -1), ZQAPI_OK) << c.code;
        EXPECT_EQ(CheckSdiFrameSync(memory.data(), bytes, ZqVideoStandard{c.code, 0}, c.flags), ZQAPI_OK) << c.code;
        // One symbol short of a frame is refused before anything is written.
        raw.m_Size = std::int32_t(bytes - 2);
        std::fill(memory.begin(), memory.end(), 0);
        EXPECT_EQ(raw.FillBlack(0, ZqVideoStandard{c.code, 0}, -1), ZQAPI_E_BUF_TOO_SMALL);
        EXPECT_EQ(memory, std::vector<std::uint8_t>(memory.size(), 0));
    }
    std::vector<std::uint8_t> memory(16);
    ZqMxRawBufDesc raw;
    raw.m_Data = memory.data();
    raw.m_Size = 16;
    raw.m_Format = 0;
    EXPECT_EQ(raw.FillBlack(0, ZqVideoStandard{k625i50, 0}, -1), ZQAPI_E_NOT_INITIALIZED);
    raw.m_Format = 1;
    EXPECT_EQ(raw.FillBlack(1, ZqVideoStandard{k625i50, 0}, -1), ZQAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(raw.FillBlack(0, ZqVideoStandard{k625i50, 0}, 2), ZQAPI_E_INVALID_LINKSTD);
    EXPECT_EQ(raw.FillBlack(0, ZqVideoStandard{12, 0}, -1), ZQAPI_E_INVALID_VIDSTD);
    raw.m_Data = nullptr;
    EXPECT_EQ(raw.FillBlack(0, ZqVideoStandard{k625i50, 0}, -1), ZQAPI_E_INVALID_BUF);
}

// A 10-bit symbol written at any bit of a byte, least or most significant bit first: its ten bits
// where a bit-by-bit model puts them, every other bit of the buffer as it was (the writer
// rewrites the bytes it shares with its neighbours).
TEST(ZqMxFrameFill, TenBitSymbolsLandOnTheirBitsAndKeepTheBitsAround)
{
    for (const bool msb : {false, true})
        for (std::int32_t start = 0; start < 8; ++start)
            for (std::int64_t index = 0; index < 4; ++index) {
                SCOPED_TRACE(testing::Message() << "msb " << msb << " start bit " << start << " symbol " << index);
                std::vector<std::uint8_t> buf(8);
                std::uint32_t x = 12345u + std::uint32_t(start) * 7u + std::uint32_t(index);
                for (auto& b : buf) {
                    x = x * 1664525u + 1013904223u;
                    b = std::uint8_t(x >> 24);
                }
                std::vector<std::uint8_t> want = buf;
                const std::uint32_t value = 0x2B5 ^ std::uint32_t(index * 0x111);
                const std::int64_t first = start + 10 * index;
                for (int k = 0; k < 10; ++k) {
                    // Bit k of the value (msb: bit 9 - k) goes to string bit first + k.
                    const std::uint32_t v = (value >> (msb ? 9 - k : k)) & 1;
                    const std::int64_t bit = first + k;
                    const std::uint8_t mask = std::uint8_t(msb ? 0x80u >> (bit % 8) : 1u << (bit % 8));
                    want[std::size_t(bit / 8)] = std::uint8_t(v ? want[std::size_t(bit / 8)] | mask
                                                                : want[std::size_t(bit / 8)] & ~mask);
                }
                ZqSdiSymbolWriter w(buf.data(), 4, 10, msb, start);
                // Bits above the tenth are not the symbol's.
                w.SetSymbol(index, value | 0xFC00);
                EXPECT_EQ(buf, want);
            }
}

}  // namespace ZqMxFrameFillTestLocal
