// SDI line timing, frame rates, ST 352 identifiers and the frame-alignment check, the last on
// frames written by a Python generator from the published SDI rules (tools/pixelconvfixtures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/SdiTiming.h"

namespace SdiTimingTestLocal {

using namespace Zqapi;

namespace {

// Total samples per line of each raster as the interface standards publish them, and the number
// of interleaved streams whose words the line's symbols count.
TEST(SdiTiming, LineSumsEqualThePublishedTotals)
{
    struct Case {
        std::int32_t code;
        std::int32_t samples;
        std::int32_t streams;
        std::int32_t lines;
    };
    const Case cases[] = {
        {56, 2640, 2, 1125}, {58, 2200, 2, 1125}, {60, 2200, 2, 1125}, {67, 2640, 2, 1125}, {68, 2200, 2, 1125},
        {69, 2200, 2, 1125}, {70, 2750, 2, 1125}, {71, 2750, 2, 1125}, {72, 2640, 2, 1125}, {73, 2200, 2, 1125},
        {74, 2200, 2, 1125}, {77, 2640, 2, 1125}, {80, 4125, 2, 750},  {81, 4125, 2, 750},  {82, 3960, 2, 750},
        {83, 3300, 2, 750},  {84, 3300, 2, 750},  {85, 1980, 2, 750},  {86, 1650, 2, 750},  {87, 1650, 2, 750},
        {88, 1716, 1, 525},  {89, 1728, 1, 625},  {50, 2640, 2, 1125}, {62, 2750, 2, 1125},
    };
    for (const Case& c : cases) {
        MxFramePropsSdi p;
        ASSERT_TRUE(p.Init({c.code, 0})) << c.code;
        EXPECT_EQ(p.m_NumEavSyms + p.m_NumSavSyms + p.m_NumHancSyms + p.m_NumVideoSyms, c.samples * c.streams)
            << c.code;
        EXPECT_EQ(p.GetNumSymsPerLine(), c.samples * c.streams) << c.code;
        EXPECT_EQ(p.GetNumLines(), c.lines) << c.code;
    }
}

TEST(SdiTiming, FieldsAndVariants)
{
    MxFramePropsSdi p;
    ASSERT_TRUE(p.Init({68, 0}));  // 1080i59.94
    EXPECT_TRUE(p.IsInterlaced());
    EXPECT_TRUE(p.IsFractional());
    EXPECT_EQ(p.GetNumVideoLines(3), 1080);
    EXPECT_EQ(p.m_Fields[1].m_SwitchingLine, 569);
    ASSERT_TRUE(p.Init({87, 0}));  // 720p60
    EXPECT_EQ(p.GetNumVideoLines(1), 720);
    EXPECT_EQ(p.GetFirstLine(2), -1);
    EXPECT_EQ(p.GetNumSwitchingLines(), 1);
    EXPECT_FALSE(p.IsInterlaced());
    ASSERT_TRUE(p.Init({88, 1}));
    EXPECT_EQ(p.GetFirstVideoLine(1), 5);
    EXPECT_EQ(p.GetFirstVideoLine(2), 267);
    ASSERT_TRUE(p.Init({89, 2}));
    EXPECT_EQ(p.GetFirstVideoLine(1), 7);
    EXPECT_EQ(p.GetFirstVideoLine(2), 320);
    ASSERT_TRUE(p.Init({89, 0}));
    EXPECT_EQ(p.GetNumVideoLines(3), 576);
    EXPECT_FALSE(p.Init({90, 0}));
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(p.GetNumLinesChecked(), 0);

    MxVidStdPropsSdi v;
    EXPECT_FALSE(v.Init({50, 0}, -1));
    EXPECT_FALSE(v.Init({50, 0}, 4));
    ASSERT_TRUE(v.Init({52, 0}, 0));  // 2160p59.94 takes each link's 1080p59.94 timing
    EXPECT_EQ(v.m_FrameProps.m_VidStd.m_VidStd, 58);
    EXPECT_EQ(v.m_LinkStd, 0);
    ASSERT_TRUE(v.Init({64, 0}, 2));
    EXPECT_EQ(v.m_FrameProps.m_VidStd.m_VidStd, 72);
    ASSERT_TRUE(v.Init({87, 0}, -1));
    EXPECT_EQ(v.m_FrameProps.m_VidStd.m_VidStd, 87);
    // A link standard on a standard that has no links is left to the callers to refuse.
    EXPECT_TRUE(v.Init({67, 0}, 0));
}

TEST(SdiTiming, FrameRates)
{
    struct Case {
        std::int32_t code;
        std::int32_t num, den;
    };
    for (const Case& c : {Case{50, 50, 1}, Case{53, 60000, 1001}, Case{55, 60, 1}, Case{62, 24000, 1001},
                          Case{67, 25, 1}, Case{68, 30000, 1001}, Case{76, 24, 1}, Case{84, 30, 1},
                          Case{88, 30000, 1001}, Case{89, 25, 1}, Case{49, 0, 1}, Case{90, 0, 1}, Case{-1, 0, 1}}) {
        const ZqRational32 f = GetVidStdFrameRate({c.code, 0});
        EXPECT_EQ(f.m_Num, c.num) << c.code;
        EXPECT_EQ(f.m_Den, c.den) << c.code;
    }
}

std::string Hex(std::uint32_t id)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02X %02X %02X %02X", id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF, id >> 24);
    return s;
}

TEST(SdiTiming, Smpte352Identifiers)
{
    struct Case {
        std::int32_t code, link, index, stream;
        const char* bytes;
    };
    const Case cases[] = {
        {68, -1, 0, 0, "85 06 00 01"},  // 1080i59.94
        {52, 0, 2, 0, "97 CA 00 81"},   // 2160p59.94, quad link two-sample interleave, link 2
        {51, 0, 1, 1, "98 49 00 61"},   // 2160p50 level B, link 1, second stream
        {50, 0, 4, 0, "97 C9 00 01"},   // a link index outside 0-3 adds nothing
        {50, 3, 0, 0, "CE C9 00 01"},   // 12G
        {50, 1, 3, 0, "89 C9 00 01"},   // square division: each link a 1080p50 picture
        {51, 3, 0, 1, "8A 49 00 41"},
        {66, 2, 0, 0, "C0 C7 00 01"},   // 2160p30 on 6G
        {62, 0, 3, 0, "97 C2 00 C1"},
        {62, 1, 0, 0, "85 C2 00 01"},
        {57, -1, 0, 1, "8A 49 00 41"},  // 1080p50 level B, second stream
        {60, -1, 0, 0, "89 CB 00 01"},
        {73, -1, 0, 0, "85 C6 00 01"},  // 1080p29.97
        {77, -1, 0, 0, "85 45 00 01"},  // 1080PsF25
        {87, -1, 0, 0, "84 4B 00 01"},  // 720p60
        {80, -1, 0, 0, "84 42 00 01"},
        {88, -1, 0, 0, "81 06 00 01"},
        {89, -1, 0, 0, "81 05 00 01"},
        {49, -1, 0, 0, "00 00 00 01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(GetSmpte352PayloadId({c.code, 0}, c.link, c.index, c.stream)), c.bytes) << c.code;

    // Every standard, link standard, link and stream: byte 3 zero, byte 4 odd, and the picture-rate
    // nibble of byte 2 the ST 352 code of the standard's frame rate.
    for (std::int32_t code = 50; code <= 89; ++code)
        for (std::int32_t link = -1; link <= 3; ++link)
            for (std::int32_t index = 0; index <= 3; ++index)
                for (std::int32_t stream = 0; stream <= 1; ++stream) {
                    const std::uint32_t id = GetSmpte352PayloadId({code, 0}, link, index, stream);
                    EXPECT_EQ((id >> 16) & 0xFF, 0u);
                    EXPECT_EQ((id >> 24) & 1, 1u);
                    const ZqRational32 r = GetVidStdFrameRate({code, 0});
                    const double fps = double(r.m_Num) / double(r.m_Den);
                    const std::uint32_t nibble = fps < 23.99 ? 0x2 : fps < 24.5 ? 0x3 : fps < 26 ? 0x5 : fps < 29.99 ? 0x6
                                                 : fps < 31 ? 0x7 : fps < 51 ? 0x9 : fps < 59.99 ? 0xA : 0xB;
                    EXPECT_EQ((id >> 8) & 0xF, nibble) << code;
                }
}

// ---- Raw frames ----

// Every frame of the generator, written once per run into a folder of the build tree of this
// process's own (copies of the test may run side by side), removed at exit.
struct GeneratedFrames {
    GeneratedFrames() : m_Folder(std::string(QV_BINARY_DIR) + "/sdiframes-" + std::to_string(getpid()))
    {
        std::filesystem::create_directories(m_Folder);
        const std::string cmd = "python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/sdiframe.py' --all '" +
                                m_Folder + "'";
        m_Ready = std::system(cmd.c_str()) == 0;
    }
    ~GeneratedFrames()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    std::string m_Folder;
    bool m_Ready = false;
};

const std::string& GeneratedFolder()
{
    static const GeneratedFrames frames;
    static const std::string none;
    return frames.m_Ready ? frames.m_Folder : none;
}

std::vector<std::uint8_t> Frame(const std::string& name)
{
    const std::string path = GeneratedFolder() + "/" + name;
    std::vector<std::uint8_t> data(std::size_t(std::filesystem::file_size(path)));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    return data;
}

TEST(SdiFrameSync, FramesFromTheGenerator)
{
    if (GeneratedFolder().empty())
        GTEST_SKIP() << "python3 could not run the frame generator";
    struct Case {
        const char* standard;
        std::int32_t code;
        const char* bits;
        std::int32_t flags;
        std::int32_t lineBits;  // bits of one line
    };
    const Case cases[] = {
        {"720p60", 87, "8", 0, 3300 * 8},     {"720p60", 87, "10", 0x40, 3300 * 10},
        {"720p60", 87, "10msb", 0x100, 3300 * 10}, {"720p60", 87, "16", 0x80, 3300 * 16},
        {"625i", 89, "8", 0, 1728 * 8},       {"625i", 89, "10", 0x40, 1728 * 10},
        {"625i", 89, "10msb", 0x100, 1728 * 10},   {"625i", 89, "16", 0x80, 1728 * 16},
        {"525i", 88, "8", 0, 1716 * 8},       {"525i", 88, "10", 0x40, 1716 * 10},
        {"525i", 88, "10msb", 0x100, 1716 * 10},   {"525i", 88, "16", 0x80, 1716 * 16},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.standard) + "." + c.bits;
        std::vector<std::uint8_t> frame = Frame(what);
        ASSERT_FALSE(frame.empty()) << what;
        const std::int64_t size = std::int64_t(frame.size());
        EXPECT_EQ(CheckSdiFrameSync(frame.data(), size, {c.code, 0}, c.flags), ZQAPI_OK) << what;
        // One byte short: nothing is read.
        EXPECT_EQ(CheckSdiFrameSync(frame.data(), size - 1, {c.code, 0}, c.flags), ZQAPI_E_BUF_TOO_SMALL) << what;
        // Read in another symbol width.
        EXPECT_NE(CheckSdiFrameSync(frame.data(), size, {c.code, 0}, c.flags == 0x80 ? 0x40 : 0x80), ZQAPI_OK) << what;
        // The same frame starting at its second line.
        std::rotate(frame.begin(), frame.begin() + c.lineBits / 8, frame.end());
        EXPECT_EQ(CheckSdiFrameSync(frame.data(), size, {c.code, 0}, c.flags), ZQAPI_E_OUT_OF_SYNC) << what;
    }
    // The streams of an HD EAV disagree on the line number.
    const std::vector<std::uint8_t> odd = Frame("720p60.10.mismatch");
    EXPECT_EQ(CheckSdiFrameSync(odd.data(), std::int64_t(odd.size()), {87, 0}, 0x40), ZQAPI_E_OUT_OF_SYNC);
    ZqSdiSymbolPtr p(odd.data(), 16, 10);
    EXPECT_EQ(p.GetHdLineNumber(), -1);
    const std::vector<std::uint8_t> good = Frame("720p60.10");
    EXPECT_EQ(ZqSdiSymbolPtr(good.data(), 16, 10).GetHdLineNumber(), 1);
    // A 525-line frame starts at line 4, the first line of field 1; a buffer that starts at line 1
    // begins inside field 2 and is not aligned.
    const std::vector<std::uint8_t> line1 = Frame("525i.10.line1");
    EXPECT_EQ(CheckSdiFrameSync(line1.data(), std::int64_t(line1.size()), {88, 0}, 0x40), ZQAPI_E_OUT_OF_SYNC);
    // An unknown standard is refused before anything is read.
    EXPECT_EQ(CheckSdiFrameSync(odd.data(), 0, {90, 0}, 0x40), ZQAPI_E_INVALID_VIDSTD);
}

TEST(SdiFrameSync, SymbolReads)
{
    // Symbols 3FC, 001, 2AA, 155 least significant bit first, then the same most significant first.
    const std::uint8_t lsb[5] = {0xFC, 0x07, 0xA0, 0x6A, 0x55};
    const std::uint8_t msb[5] = {0xFF, 0x00, 0x1A, 0xA9, 0x55};
    ZqSdiSymbolPtr l(lsb, 4, 10), m(msb, 4, 10, true);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t want[4] = {0x3FC, 0x001, 0x2AA, 0x155};
        EXPECT_EQ(l.GetSymbol(i), want[i]) << i;
        EXPECT_EQ(m.GetSymbol(i), want[i]) << i;
    }
    const std::uint8_t bytes[2] = {0xFF, 0x01};
    EXPECT_EQ(ZqSdiSymbolPtr(bytes, 2, 8).GetSymbol(1), 0x01u);  // bytes as stored ...
    EXPECT_EQ(ZqSdiSymbolPtr(bytes, 2, 8).GetSymbol10(0), 0x3FCu);  // ... or as the upper bits of 10
    EXPECT_EQ(ZqSdiSymbolPtr(bytes, 1, 16).GetSymbol(0), 0x1FFu);
    ZqSdiSymbolPtr off(lsb, 4, 10);
    off.SetOffset(2);
    EXPECT_EQ(off.GetSymbol(1), 0x155u);
}

}  // namespace

}  // namespace SdiTimingTestLocal
