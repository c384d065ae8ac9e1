// The stored size of a whole SD-SDI frame in each form, and the frame check's answers at its
// edges (aligned frames from a generator are checked through the input channels' tests).

#include "Zqapi/sdi/ZqSdiUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zqapi/sdi/SdiTiming.h"
#include "platform/devices/SimSdiSignal.h"

namespace ZqSdiUtilityTestLocal {
namespace {

using namespace Zqapi;

TEST(SdiFrameSizeBytes, EachStorageForm)
{
    struct Case {
        std::int32_t format, bytes;
    };
    const Case cases[] = {
        {0x29, 1080000}, {0x2A, 831744},  {0x31, 900900},  {0x32, 703228},   // 8-bit
        {0x49, 1350000}, {0x4A, 1039680}, {0x51, 1126128}, {0x52, 879036},   // 10-bit, 525 rounded up to 4 bytes
        {0x09, 1350000}, {0x11, 1126128},                                    // neither 8 nor 16 bits: 10-bit
        {0x89, 2160000}, {0x8A, 1663488}, {0x91, 1801800}, {0x92, 1406456},  // 16-bit
        {0x59, 1350003}, {0x5A, 1039681}, {0x39, 1080000}, {0x99, 2160000},  // both line standards
        {0x41, -1},      {0x21, -1},      {0x81, -2},                        // none
    };
    for (const auto& c : cases) EXPECT_EQ(SdiFrameSizeBytes(c.format), c.bytes) << std::hex << c.format;
}

TEST(ZqSdiUtility, CheckAnswersAtTheEdges)
{
    const ZqSdiUtility u;
    std::vector<std::uint8_t> frame(1350000);
    EXPECT_EQ(u.CheckFrameSync(nullptr, 0, 0x49), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 1349999, 0x49), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 1350000, 0x41), ZQAPI_E_INVALID_SIZE);  // no line standard
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 1350000, 0x49), ZQAPI_E_OUT_OF_SYNC);
    // Active video is only asked to begin with a timing reference: 8-bit FF 00 00 XY ...
    frame[0] = 0xFF;
    frame[3] = 0xB6;
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 831744, 0x2A), ZQAPI_OK);
    frame[2] = 1;
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 831744, 0x2A), ZQAPI_E_OUT_OF_SYNC);
    // ... and 10-bit 3FF 000 000 packed least significant bit first.
    std::vector<std::uint8_t> ten(1039680);
    ten[0] = 0xFF;
    ten[1] = 0x03;
    EXPECT_EQ(u.CheckFrameSync(ten.data(), 1039680, 0x4A), ZQAPI_OK);
    ten[1] = 0x07;  // the second symbol is 1
    EXPECT_EQ(u.CheckFrameSync(ten.data(), 1039680, 0x4A), ZQAPI_E_OUT_OF_SYNC);
}

// A frame of the simulated signal stored as the input channels store it: bytes (the upper eight
// bits), 10-bit symbols packed least significant bit first, or 16-bit words; starting `shift`
// words into the signal.
std::vector<std::uint8_t> StoredFrame(std::int32_t code, int width, std::int64_t shift)
{
    Platform::Devices::SimSdiSignal signal;
    std::string error;
    EXPECT_TRUE(signal.Init(code, {}, {}, 0, {}, error)) << error;
    std::vector<std::uint16_t> a, b;
    signal.Frame(0, a);
    signal.Frame(1, b);
    a.insert(a.end(), b.begin(), b.end());
    const std::size_t n = std::size_t(signal.FrameWords());
    std::vector<std::uint8_t> out((n * std::size_t(width) + 7) / 8 + 8, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t w = a[i + std::size_t(shift)];
        if (width == 8) {
            out[i] = std::uint8_t(w >> 2);
        } else if (width == 16) {
            out[2 * i] = std::uint8_t(w);
            out[2 * i + 1] = std::uint8_t(w >> 8);
        } else {
            const std::size_t bit = 10 * i;
            const std::uint32_t v = std::uint32_t(w) << (bit % 8);
            out[bit / 8] |= std::uint8_t(v);
            out[bit / 8 + 1] |= std::uint8_t(v >> 8);
            out[bit / 8 + 2] |= std::uint8_t(v >> 16);
        }
    }
    return out;
}

TEST(ZqSdiUtility, SimulatedFramesInEveryStorageForm)
{
    struct Case {
        std::int32_t code, flags, lineWords;
    };
    const Case cases[] = {
        {89, 0x29, 1728}, {89, 0x49, 1728}, {89, 0x89, 1728},  // 625 lines
        {88, 0x31, 1716}, {88, 0x51, 1716}, {88, 0x91, 1716},  // 525 lines, from line 4
    };
    const ZqSdiUtility u(false);
    for (const Case& c : cases) {
        const int width = (c.flags & 0x80) ? 16 : (c.flags & 0x40) ? 10 : 8;
        const std::vector<std::uint8_t> frame = StoredFrame(c.code, width, 0);
        EXPECT_EQ(u.CheckSdFrameSync(frame.data(), std::int64_t(frame.size()), c.flags), ZQAPI_OK) << c.flags;
        EXPECT_EQ(u.CheckFrameSync(frame.data(), std::int64_t(frame.size()), c.flags), ZQAPI_OK) << c.flags;
        // A frame that starts a line late, a field late or a word late is out of step.
        for (std::int64_t shift : {std::int64_t(c.lineWords), std::int64_t(c.lineWords) * 313, std::int64_t(1)}) {
            const std::vector<std::uint8_t> late = StoredFrame(c.code, width, shift);
            EXPECT_EQ(u.CheckSdFrameSync(late.data(), std::int64_t(late.size()), c.flags), ZQAPI_E_OUT_OF_SYNC)
                << c.flags << " " << shift;
        }
        // The active-video form asks for a timing reference at the start only.
        EXPECT_EQ(u.CheckSdFrameSync(frame.data(), std::int64_t(frame.size()), c.flags ^ 0x03), ZQAPI_OK);
    }
}

TEST(ZqSdiUtility, TimingReferencesByField)
{
    struct Case {
        std::uint32_t xyz;
        bool eav1, eav2, sav1, sav2;
        std::int32_t fieldOfAny;
        bool anyIsEav;
    };
    const Case cases[] = {
        {0x2D8, true, false, false, false, 1, true},   // F=0 V=1 H=1
        {0x3C4, false, true, false, false, 2, true},   // F=1 V=1 H=1
        {0x2AC, false, false, true, false, 1, false},  // F=0 V=1 H=0
        {0x3B0, false, false, false, true, 2, false},  // F=1 V=1 H=0
        {0x274, true, false, false, false, 1, true},   // F=0 V=0 H=1: an EAV of an active line
        {0x200, false, false, false, false, 1, false}, // F=0 V=0 H=0: an active SAV
    };
    for (const Case& c : cases) {
        const std::uint8_t words[8] = {0xFF, 0x03, 0, 0, 0, 0, std::uint8_t(c.xyz), std::uint8_t(c.xyz >> 8)};
        const ZqSdiSymbolPtr p(words, 4, 16);
        std::int32_t f1 = 1, f2 = 2, any = -1;
        EXPECT_EQ(ZqSdiUtility::IsEavOfField(p, 0x80, f1), c.eav1) << std::hex << c.xyz;
        EXPECT_EQ(ZqSdiUtility::IsEavOfField(p, 0x80, f2), c.eav2) << std::hex << c.xyz;
        EXPECT_EQ(ZqSdiUtility::IsEavOfField(p, 0x80, any), c.anyIsEav) << std::hex << c.xyz;
        EXPECT_EQ(any, c.fieldOfAny);
        EXPECT_EQ(ZqSdiUtility::IsBlankingSavOfField(p, 0x80, 1), c.sav1) << std::hex << c.xyz;
        EXPECT_EQ(ZqSdiUtility::IsBlankingSavOfField(p, 0x80, 2), c.sav2) << std::hex << c.xyz;
    }
    // 8-bit references give the fourth byte times 4; a preamble word off by one is no reference.
    const std::uint8_t bytes[4] = {0xFF, 0x00, 0x00, 0xB6};
    std::uint32_t xyz = 0;
    ASSERT_TRUE(ZqSdiUtility::ReadTrs(ZqSdiSymbolPtr(bytes, 4, 8), 0x22, xyz));
    EXPECT_EQ(xyz, 0x2D8u);
    const std::uint8_t near[8] = {0xFE, 0x03, 0, 0, 0, 0, 0xD8, 0x02};
    EXPECT_FALSE(ZqSdiUtility::ReadTrs(ZqSdiSymbolPtr(near, 4, 16), 0x80, xyz));
    std::int32_t field = -1;
    EXPECT_FALSE(ZqSdiUtility::IsEavOfField(ZqSdiSymbolPtr(near, 4, 16), 0x80, field));
    EXPECT_EQ(field, -1);
}

TEST(ZqSdiUtility, FirstReferenceOfAnotherField)
{
    // 3FF 000 000 XYZ packed 10-bit: 2D8 passes the first test, 3C4 (field 2) does not.
    std::vector<std::uint8_t> frame = StoredFrame(89, 10, 0);
    const ZqSdiUtility u;
    ASSERT_EQ(u.CheckSdFrameSync(frame.data(), 1350000, 0x49), ZQAPI_OK);
    // Symbol 3 sits in bits 30-39: bytes 3 (upper 2 bits) and 4.
    frame[3] = std::uint8_t((frame[3] & 0x3F) | ((0x3C4 & 0x3) << 6));
    frame[4] = std::uint8_t(0x3C4 >> 2);
    EXPECT_EQ(ZqSdiSymbolPtr(frame.data(), 4, 10).GetSymbol(3), 0x3C4u);
    EXPECT_EQ(u.CheckSdFrameSync(frame.data(), 1350000, 0x49), ZQAPI_E_OUT_OF_SYNC);
    EXPECT_EQ(u.CheckSdFrameSync(nullptr, -5, 0x49), ZQAPI_E_INVALID_BUF);
}

// The active-video check reads only the first timing reference, so flags without a line
// standard check those four symbols alone, in each storage form; a full frame needs a standard.
TEST(ZqSdiUtility, ActiveVideoWithoutALineStandard)
{
    const std::uint8_t eight[4] = {0xFF, 0x00, 0x00, 0xB6};
    const std::uint8_t eightNear[4] = {0xFF, 0x01, 0x00, 0xB6};
    // 3FF 000 000 2D8 packed least significant bit first: bits 0-9, 10-19, 20-29, 30-39.
    const std::uint8_t ten[5] = {0xFF, 0x03, 0x00, 0x00, 0xB6};
    const std::uint8_t sixteen[8] = {0xFF, 0x03, 0, 0, 0, 0, 0xD8, 0x02};
    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::int64_t size;
        std::int32_t flags;
        ZQAPI_RESULT want;
    };
    const Case cases[] = {
        {"8-bit reference", eight, 4, 0x22, ZQAPI_OK},
        {"8-bit, a preamble word off", eightNear, 4, 0x22, ZQAPI_E_OUT_OF_SYNC},
        {"10-bit packed reference", ten, 5, 0x42, ZQAPI_OK},
        {"16-bit reference", sixteen, 8, 0x82, ZQAPI_OK},
        {"8-bit words read as 16-bit", eight, 4, 0x82, ZQAPI_E_INVALID_SIZE},
        {"fewer bytes than the reference", ten, 4, 0x42, ZQAPI_E_INVALID_SIZE},
        {"a full frame without a standard", sixteen, 8, 0x81, ZQAPI_E_INVALID_SIZE},
    };
    const ZqSdiUtility u(true);
    for (const Case& c : cases)
        EXPECT_EQ(u.CheckSdFrameSync(c.data, c.size, c.flags), c.want) << c.name;
    EXPECT_EQ(u.CheckSdFrameSync(nullptr, 4, 0x22), ZQAPI_E_INVALID_BUF);
}

TEST(ZqSdiUtility, GeometryOfTheFlags)
{
    const ZqSdFrameGeometry g625 = GetSdFrameGeometry(0x49), g525a = GetSdFrameGeometry(0x52),
                            none = GetSdFrameGeometry(0x41);
    EXPECT_EQ(g625.m_FrameSyms, 1080000);
    EXPECT_EQ(g625.m_SavOffset, 284);
    EXPECT_EQ(g625.m_SymbolSize, 10);
    EXPECT_EQ(g525a.m_FrameSyms, 703228);
    EXPECT_EQ(g525a.m_SavOffset, 272);
    EXPECT_EQ(GetSdFrameGeometry(0x91).m_SymbolSize, 16);
    EXPECT_EQ(GetSdFrameGeometry(0x31).m_SymbolSize, 8);
    EXPECT_EQ(none.m_FrameSyms, -1);
    EXPECT_EQ(none.m_SymsPerLine, -1);
}

}  // namespace
}  // namespace ZqSdiUtilityTestLocal
