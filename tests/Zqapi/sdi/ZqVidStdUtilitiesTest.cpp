// Frame properties of every SDI video standard against the published rasters, and the
// conversions between video standards, I/O standards and link standards.

#include <gtest/gtest.h>

#include <string>

#include "Zqapi/sdi/ZqVidStdUtilities.h"

namespace ZqVidStdUtilitiesTestLocal {

using namespace Zqapi;

// Codes 50 to 89 by name.
const char* const kNames[] = {
    "2160P50",     "2160P50B",    "2160P59_94",   "2160P59_94B",  "2160P60",      "2160P60B",  "1080P50",
    "1080P50B",    "1080P59_94",  "1080P59_94B",  "1080P60",      "1080P60B",     "2160P23_98", "2160P24",
    "2160P25",     "2160P29_97",  "2160P30",      "1080I50",      "1080I59_94",   "1080I60",   "1080P23_98",
    "1080P24",     "1080P25",     "1080P29_97",   "1080P30",      "1080PSF23_98", "1080PSF24", "1080PSF25",
    "1080PSF29_97", "1080PSF30",  "720P23_98",    "720P24",       "720P25",       "720P29_97", "720P30",
    "720P50",      "720P59_94",   "720P60",       "525I59_94",    "625I50"};

// What a name says by the interface standards: 1125 total lines with 1920 x 1080 active (ST 274;
// a 2160-line picture travels as four such links), 750 with 1280 x 720 (ST 296), 525 with 720 x 487
// and 625 with 720 x 576 (ST 125, BT.656). Total samples a line follow the rate: ST 274 2200 at
// 30 and 60 Hz, 2640 at 25 and 50, 2750 at 24; ST 296 1650, 1980, 3300, 3960, 4125 at 60, 50, 30,
// 25, 24; 1716 and 1728 words for the two SD rasters. HD lines carry two interleaved streams.
struct Raster {
    // What a name should yield: height is the whole picture's, while lines and symbolsPerLine are
    // those of one link, so a 2160-line raster has 1125 lines of 1080 active ones. Segmented
    // frames count as two fields, like interlaced ones.
    int lines = 0, width = 0, height = 0, fields = 1, symbolsPerLine = 0;
    double frameRate = 0;
    bool fractional = false, uhd = false;
};

// Derives the expected raster from the name alone, so the library's tables are compared with an
// independent calculation. Example: 1080PSF29_97 splits into 1080, PSF and 29_97; the rate becomes
// nominal 30, the frame rate 30000/1001, the samples 2200, the symbols 4400 a line, in two fields.
Raster FromName(const std::string& name)
{
    Raster r;
    const std::size_t scan = name.find_first_of("IP");
    const int raster = std::stoi(name.substr(0, scan));
    const bool interlaced = name[scan] == 'I';
    const bool psf = name.compare(scan, 3, "PSF") == 0;
    std::string rate = name.substr(scan + (psf ? 3 : 1));
    // A trailing B changes nothing in the expectation: 2160P50B must have the same raster as
    // 2160P50.
    if (!rate.empty() && rate.back() == 'B')
        rate.pop_back();
    r.fractional = rate.find('_') != std::string::npos;
    // stoi stops at the underscore and so rounds the fractional rates down; adding 1 restores the
    // nominal rate that the divisions below rely on.
    const int nominal = std::stoi(rate) + (r.fractional ? 1 : 0);  // 59_94 -> 60, 23_98 -> 24
    r.fields = interlaced || psf ? 2 : 1;
    // An interlaced name states the field rate, a segmented one the frame rate: 1080I50 gives 25
    // frames, 1080PSF25 also 25.
    const int frameNominal = interlaced ? nominal / 2 : nominal;
    r.frameRate = r.fractional ? frameNominal * 1000.0 / 1001.0 : frameNominal;
    r.uhd = raster == 2160;
    int samples = 0;
    if (raster == 1080 || raster == 2160) {
        r.lines = 1125;
        r.width = raster == 2160 ? 3840 : 1920;
        r.height = raster;
        // Chosen by frame rate, not field rate: 1080I60 has 30 frames and so 2200 samples. 60 and
        // 30 divide by 30, 50 and 25 by 25, and nominal 24 is left with 2750.
        samples = frameNominal % 30 == 0 ? 2200 : frameNominal % 25 == 0 ? 2640 : 2750;
        r.symbolsPerLine = 2 * samples;
    } else if (raster == 720) {
        r.lines = 750;
        r.width = 1280;
        r.height = 720;
        // 4125 is what remains for nominal 24, which covers both 720P24 and 720P23_98.
        samples = frameNominal == 60 ? 1650 : frameNominal == 50 ? 1980 : frameNominal == 30 ? 3300
                  : frameNominal == 25 ? 3960 : 4125;
        r.symbolsPerLine = 2 * samples;
    } else {
        r.lines = raster;
        r.width = 720;
        r.height = raster == 525 ? 487 : 576;
        // These counts are already words including both luma and chroma, so they are not doubled
        // as the HD samples are.
        r.symbolsPerLine = raster == 525 ? 1716 : 1728;
    }
    return r;
}

TEST(ZqVidStdUtilities, FramePropsOfEveryStandardMatchThePublishedRasters)
{
    // The code is also the index into kNames, offset by 50, so the names must stay in code order
    // without gaps.
    for (int code = 50; code <= 89; ++code) {
        const std::string name = kNames[code - 50];
        const Raster want = FromName(name);
        // A 2160-line code needs a link standard from 0 to 3 and the other codes take -1; the next
        // test covers the refusals.
        const std::int32_t link = want.uhd ? 0 : -1;
        ZqVidStdFrameProps p;
        // Stops the whole test at the first refused code, since the comparisons below would
        // otherwise read properties that were not filled in.
        ASSERT_EQ(GetVidStdFrameProps({code, 0}, link, p), ZQAPI_OK) << name;
        EXPECT_EQ(p.m_VidStd.m_VidStd, code) << name;
        EXPECT_EQ(p.m_LinkStd, link) << name;
        EXPECT_EQ(p.m_NumLines, want.lines) << name;
        EXPECT_EQ(p.m_ActiveWidth, want.width) << name;
        EXPECT_EQ(p.m_ActiveHeight, want.height) << name;
        EXPECT_EQ(p.m_IsInterlaced != 0, want.fields == 2) << name;
        // Counted on one link even for a 2160-line picture: 2160P50 has 2 * 2640 = 5280 symbols a
        // line, although its active width is 3840 pixels.
        EXPECT_EQ(p.m_NumSymsPerLine, want.symbolsPerLine) << name;
        EXPECT_EQ(p.m_NumSymsPerFrame, want.symbolsPerLine * want.lines) << name;
        // The four parts of a line must add up to its full length, so a wrong blanking count shows
        // even when the total is right.
        EXPECT_EQ(p.m_NumEavSyms + p.m_NumHancSyms + p.m_NumSavSyms + p.m_NumVideoSyms, want.symbolsPerLine) << name;
        // Active symbols: two a pixel on each link (a 2160-line link carries a quarter picture).
        EXPECT_EQ(p.m_NumVideoSyms, 2 * (want.uhd ? want.width / 2 : want.width)) << name;
        EXPECT_NEAR(p.m_FrameRate, want.frameRate, 1e-9) << name;
        // Two-field formats have twice the frame rate here, segmented ones included: 1080PSF25 has
        // a field rate of 50.
        EXPECT_NEAR(p.m_FieldRate, want.fields == 2 ? 2 * want.frameRate : want.frameRate, 1e-9) << name;
        EXPECT_EQ(p.m_IsFractional != 0, want.fractional) << name;
        EXPECT_EQ(p.m_Is4k != 0, want.uhd) << name;
        EXPECT_EQ(p.m_IsNotSd != 0, want.lines > 625) << name;
        // The fields cover the frame without gap or overlap, and their active lines the picture.
        const int field1 = p.m_Field1LastLine - p.m_Field1FirstLine + 1;
        const int field2 = want.fields == 2 ? p.m_Field2LastLine - p.m_Field2FirstLine + 1 : 0;
        EXPECT_EQ(p.m_Field1FirstLine, 1) << name;
        EXPECT_EQ(field1 + field2, want.lines) << name;
        const int active = p.m_Field1LastActive - p.m_Field1FirstActive + 1 +
                           (want.fields == 2 ? p.m_Field2LastActive - p.m_Field2FirstActive + 1 : 0);
        // A 2160-line link has 1080 active lines, half the picture height, hence the factor 2. For
        // 1080I50 the active lines of both fields together must make 1080.
        EXPECT_EQ(active * (want.uhd ? 2 : 1), want.height) << name;
        if (want.fields == 2) {
            EXPECT_EQ(p.m_Field2FirstLine, p.m_Field1LastLine + 1) << name;
        } else {
            // A progressive frame has no second field, and its line numbers are -1 rather than 0.
            EXPECT_EQ(p.m_Field2FirstLine, -1) << name;
            EXPECT_EQ(p.m_Field2LastActive, -1) << name;
        }
    }
}

TEST(ZqVidStdUtilities, FramePropsRefuseWrongLinksAndCodes)
{
    struct Case {
        std::int32_t code, variant, link;
        ZQAPI_RESULT result;
    };
    // Besides link and code limits, the rows pin the variant: 88 accepts variant 1 but not 2, and
    // 67 does not accept 1.
    const Case cases[] = {
        {50, 0, -1, ZQAPI_E_INVALID_LINKSTD}, {50, 0, 4, ZQAPI_E_INVALID_LINKSTD},
        {66, 0, 3, ZQAPI_OK},                 {56, 0, 0, ZQAPI_E_INVALID_LINKSTD},
        {89, 0, 2, ZQAPI_E_INVALID_LINKSTD},  {90, 0, -1, ZQAPI_E_INVALID_VIDSTD},
        {-1, 0, -1, ZQAPI_E_INVALID_VIDSTD},  {88, 2, -1, ZQAPI_E_INVALID_VIDSTD},
        {67, 1, -1, ZQAPI_E_INVALID_VIDSTD},  {88, 1, -1, ZQAPI_OK},
    };
    for (const Case& c : cases) {
        ZqVidStdFrameProps p;
        // A marker value that no raster has, so a write on a refused call would show.
        p.m_NumLines = 12345;
        EXPECT_EQ(GetVidStdFrameProps({c.code, c.variant}, c.link, p), c.result) << c.code << " " << c.link;
        if (c.result != ZQAPI_OK) {
            EXPECT_EQ(p.m_NumLines, 12345) << "nothing is written on failure";
        }
    }
    // The widened 525-line picture runs from line 5 of the first field.
    ZqVidStdFrameProps wide;
    ASSERT_EQ(GetVidStdFramePropsNoLink({88, 1}, wide), ZQAPI_OK);
    // Variant 1 adds 25 active lines to the 487 of the plain 525-line standard.
    EXPECT_EQ(wide.m_ActiveHeight, 512);
    EXPECT_EQ(wide.m_Field1FirstActive, 5);
}

TEST(ZqVidStdUtilities, InterlaceAndFractionalRates)
{
    ZqVidStdFrameProps p;
    ASSERT_EQ(GetVidStdFramePropsNoLink({67, 0}, p), ZQAPI_OK);  // 1080I50
    EXPECT_TRUE(p.m_IsInterlaced);
    EXPECT_DOUBLE_EQ(p.m_FrameRate, 25.0);
    EXPECT_DOUBLE_EQ(p.m_FieldRate, 50.0);
    EXPECT_FALSE(p.m_IsFractional);
    ASSERT_EQ(GetVidStdFramePropsNoLink({58, 0}, p), ZQAPI_OK);  // 1080P59_94
    EXPECT_TRUE(p.m_IsFractional);
    EXPECT_FALSE(p.m_IsInterlaced);
    EXPECT_DOUBLE_EQ(p.m_FrameRate, 60000.0 / 1001.0);
}

TEST(ZqVidStdUtilities, IoStdToVidStd)
{
    struct Case {
        std::int32_t ioStd, sub;
        ZQAPI_RESULT result;
        std::int32_t vidStd, link;
    };
    // The meaning of the second number depends on the first: under 49 the values 90 and 91 stand
    // for codes 88 and 89, and 88 itself is refused, while in the accepted rows for the other I/O
    // standards it is the video standard code. Only 33 and 31 yield a link standard here.
    const Case cases[] = {
        {49, 90, ZQAPI_OK, 88, -1},  {49, 91, ZQAPI_OK, 89, -1},  {49, 88, ZQAPI_E_INVALID_VIDSTD, -1, -1},
        {47, 89, ZQAPI_OK, 89, -1},  {40, 67, ZQAPI_OK, 67, -1},  {32, 57, ZQAPI_OK, 57, -1},
        {33, 62, ZQAPI_OK, 62, 2},   {31, 50, ZQAPI_OK, 50, 3},   {34, 67, ZQAPI_E_INVALID_VIDSTD, -1, -1},
    };
    for (const Case& c : cases) {
        // Starts from values that differ from the expected ones, because a failed conversion must
        // reset the code to -1 and the variant to 0, not leave them alone.
        ZqVideoStandard vs{77, 5};
        EXPECT_EQ(IoStdToVidStd(c.ioStd, c.sub, vs), c.result) << c.ioStd;
        EXPECT_EQ(vs.m_VidStd, c.vidStd) << c.ioStd;
        EXPECT_EQ(vs.m_Variant, 0) << c.ioStd;
        std::int32_t link = 9;
        EXPECT_EQ(IoStdToVidStdLinkStd(c.ioStd, c.sub, vs, link), c.result) << c.ioStd;
        EXPECT_EQ(vs.m_VidStd, c.vidStd) << c.ioStd;
        // The link standard is compared on success only; its value after a refusal is left open.
        if (c.result == ZQAPI_OK) {
            EXPECT_EQ(link, c.link) << c.ioStd;
        }
    }
    // The Keep form differs from IoStdToVidStd in just this: on failure the caller's standard
    // stays as it was.
    ZqVideoStandard kept{77, 0};
    EXPECT_EQ(IoStdToVidStdKeep(34, 1, kept), ZQAPI_E_INVALID_VIDSTD);
    EXPECT_EQ(kept.m_VidStd, 77);
}

TEST(ZqVidStdUtilities, VidStdToIoStd)
{
    struct Case {
        std::int32_t vidStd, link;
        ZQAPI_RESULT result;
        std::int32_t ioStd, sub;
    };
    // Where one link carries the whole 2160-line picture, the second number is the code itself;
    // otherwise it is the code of the 1080-line signal on each link: 50 becomes 56, 51 becomes 57
    // and 62 becomes 70.
    const Case cases[] = {
        {50, 3, ZQAPI_OK, 31, 50},   // 12G carries the whole picture
        {50, 2, ZQAPI_OK, 32, 56},   // each link a 3G 1080p50
        {51, 0, ZQAPI_OK, 32, 57},
        {66, 2, ZQAPI_OK, 33, 66},   // 6G carries 2160p30
        {62, 3, ZQAPI_OK, 40, 70},   // 2160p23.98 on quad HD links
        {62, 1, ZQAPI_OK, 40, 70},
        {50, -1, ZQAPI_E_INVALID_LINKSTD, -1, -1},
        {56, 0, ZQAPI_E_INVALID_LINKSTD, -1, -1},
        {56, -1, ZQAPI_OK, 32, 56},
        {61, -1, ZQAPI_OK, 32, 61},
        {67, -1, ZQAPI_OK, 40, 67},
        {87, -1, ZQAPI_OK, 40, 87},
        {88, -1, ZQAPI_OK, 47, 88},
        {89, -1, ZQAPI_OK, 47, 89},
        {90, -1, ZQAPI_E_INVALID_VIDSTD, -1, -1},
        {-1, -1, ZQAPI_E_INVALID_VIDSTD, -1, -1},
    };
    for (const Case& c : cases) {
        // Both outputs start at 7, so the -1 expected in the refused rows must have been written
        // by the call.
        std::int32_t ioStd = 7, sub = 7;
        EXPECT_EQ(VidStdToIoStd({c.vidStd, 0}, c.link, ioStd, sub), c.result) << c.vidStd << "/" << c.link;
        EXPECT_EQ(ioStd, c.ioStd) << c.vidStd << "/" << c.link;
        EXPECT_EQ(sub, c.sub) << c.vidStd << "/" << c.link;
    }
    // Every non-UHD standard goes there and back.
    for (std::int32_t code = 56; code <= 89; ++code) {
        // Codes 62 to 66 are 2160-line standards, which cannot be converted without a link
        // standard.
        if (code >= 62 && code <= 66)
            continue;
        std::int32_t ioStd, sub;
        ASSERT_EQ(VidStdToIoStdNoLink({code, 0}, ioStd, sub), ZQAPI_OK) << code;
        ZqVideoStandard back;
        ASSERT_EQ(IoStdToVidStd(ioStd, sub, back), ZQAPI_OK) << code;
        // Codes sharing an I/O standard, such as 56 and 61 under 32, are told apart on the way
        // back by the second number alone.
        EXPECT_EQ(back.m_VidStd, code);
    }
}

}  // namespace ZqVidStdUtilitiesTestLocal
