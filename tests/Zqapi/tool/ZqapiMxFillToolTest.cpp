// qv-zqapi mx fill: black and white pictures equal FFmpeg's colour source in uyvy422 and v210,
// the planes of a two-plane format follow each other, and refused formats and arguments fail.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <string>

namespace ZqapiMxFillToolTestLocal {

using ZqapiToolTestSupport::Shell;

const std::string kTool = QV_ZQAPI_TOOL;

TEST(ZqapiMxFillTool, BlackAndWhiteEqualFfmpeg)
{
    struct Case {
        const char* format;
        const char* colour;
        const char* encoder;
    };
    const Case cases[] = {{"Uyvy8", "black", "-pix_fmt uyvy422"},
                          {"Uyvy8", "white", "-pix_fmt uyvy422"},
                          {"V210", "black", "-c:v v210"},
                          {"V210", "white", "-c:v v210"}};
    for (const Case& c : cases) {
        const auto ours = Shell(kTool + " mx fill " + c.format + " 96 6 " + c.colour);
        const auto theirs = Shell(std::string("ffmpeg -v error -nostdin -f lavfi -i color=c=") + c.colour +
                                  ":s=96x6 -frames:v 1 " + c.encoder + " -f rawvideo -");
        ASSERT_EQ(ours.status, 0) << c.format;
        ASSERT_EQ(theirs.status, 0) << c.encoder;
        EXPECT_FALSE(ours.out.empty());
        EXPECT_EQ(ours.out, theirs.out) << c.format << " " << c.colour;
    }
}

TEST(ZqapiMxFillTool, PlanesFollowEachOtherAndRefusalsFail)
{
    const auto two = Shell(kTool + " mx fill Yuv422P2_8 4 2 3");
    ASSERT_EQ(two.status, 0);
    // Luma 164 >> 2, then Cb Cr pairs 960 >> 2, 440 >> 2.
    EXPECT_EQ(two.out, std::string(8, char(41)) + std::string("\xF0\x6E\xF0\x6E\xF0\x6E\xF0\x6E", 8));
    EXPECT_EQ(Shell(kTool + " mx fill Y8 4 2 0 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(kTool + " mx fill Uyvy8 4 2 5 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(kTool + " mx fill Nothing 4 2 0 2>/dev/null").status, 2);
    EXPECT_EQ(Shell(kTool + " mx fill Uyvy8 0 2 0 2>/dev/null").status, 2);
}

}  // namespace ZqapiMxFillToolTestLocal
