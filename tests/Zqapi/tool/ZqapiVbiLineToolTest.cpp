// qv-zqapi vbi line21 and vbi wss: caption lines read by FFmpeg's readeia608 filter as the same two
// bytes, and WSS lines read by a Python reader written from ETSI EN 300 294 (wss_reference.py) as
// the same bits; lines the reader draws from the standard read by the tool in turn.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cstdio>
#include <string>

namespace ZqapiVbiLineToolTestLocal {

namespace {

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;

// Both command prefixes end in a space, so callers append arguments or a redirection directly.
std::string Tool() { return std::string("'") + QV_ZQAPI_TOOL + "' "; }
std::string Reference() { return std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/wss_reference.py' "; }

// The pipeline's status is that of grep, so a missing ffmpeg and an ffmpeg built without the
// filter both give false.
bool HaveReadEia608() { return Shell("ffmpeg -hide_banner -filters 2>/dev/null | grep -q readeia608").status == 0; }

class VbiLineTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    VbiLineTool() : ToolFolderTest("vbiline") {}
};

// The digits are a minimum width and cut nothing off: 0x8 in four digits is "0x0008", 14 in one is
// "0xe", and 0x2AAA in one is still "0x2aaa". The lowercase form matters, as results are compared
// with the tool's output as text.
std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

TEST_F(VbiLineTool, CaptionLinesReadByFfmpegAsTheSameBytes)
{
    if (!HaveReadEia608())
        GTEST_SKIP() << "ffmpeg with readeia608 is not installed";
    struct Case {
        unsigned b0;
        unsigned b1;
    };
    // Control codes, text with parity bits, a second byte of 0x80, all ones and all zeros.
    const Case cases[] = {{0x14, 0x2C}, {0x94, 0x20}, {0xC1, 0x80}, {0xFF, 0xFF}, {0x00, 0x00}, {0x80, 0x01}};
    for (const Case& c : cases) {
        const std::string pair = Hex(c.b0, 2) + " " + Hex(c.b1, 2);
        SCOPED_TRACE(pair);
        const ShellRun line = Shell(Tool() + "vbi line21 write " + pair);
        ASSERT_EQ(line.status, 0);
        ASSERT_EQ(line.out.size(), 720u);
        Write("line", line.out);
        const ShellRun read = Shell(Tool() + "vbi line21 read < " + Path("line"));
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, pair + "\n");

        // The line as row 5 of a black 8-bit picture.
        std::string picture(720 * 12, char(16));
        // Row 5 takes bytes 3600 to 4319 of the 12 rows; scan_max=11 below lets the filter look as
        // far as the last row.
        picture.replace(5 * 720, 720, line.out);
        Write("picture", picture);
        const ShellRun ffmpeg = Shell("ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt gray -s 720x12 -i " +
                                      Path("picture") +
                                      " -vf readeia608=scan_max=11,metadata=mode=print:file=- -f null - 2>&1");
        char expected[64];
        // The filter prints uppercase digits without a space between the bytes, so Hex cannot
        // build this text.
        std::snprintf(expected, sizeof expected, "lavfi.readeia608.0.cc=0x%02X%02X\n", c.b0, c.b1);
        EXPECT_NE(ffmpeg.out.find(expected), std::string::npos) << ffmpeg.out;
        EXPECT_NE(ffmpeg.out.find("lavfi.readeia608.0.line=5\n"), std::string::npos) << ffmpeg.out;
    }
}

TEST_F(VbiLineTool, WssLinesReadByTheReferenceAsTheSameBits)
{
    struct Case {
        unsigned bits;
        unsigned count;
        unsigned readCount;  // the reader's count: the last whole group
    };
    // The last case writes 12 bits, one more than the whole groups ending at 11. The mask below
    // keeps 0xFFF & 0x7FF, so both readers must print "0x07ff 0xb".
    const Case cases[] = {{0x8, 4, 4},     {0x7, 4, 4},      {0xA5, 8, 8},      {0x81, 8, 8},   {0x3FF, 11, 11},
                          {0x400, 11, 11}, {0x0008, 14, 14}, {0x2AAA, 14, 14}, {0x3FFF, 14, 14}, {0xFFF, 12, 11}};
    for (const Case& c : cases) {
        const unsigned expectedBits = c.bits & ((1u << c.readCount) - 1);
        const std::string expected = Hex(expectedBits, 4) + " " + Hex(c.readCount, 1) + "\n";
        SCOPED_TRACE(expected);
        // The count goes in as decimal but comes back in hexadecimal: 14 is written and "0xe" is
        // read.
        const ShellRun line = Shell(Tool() + "vbi wss write " + Hex(c.bits, 1) + " " + std::to_string(c.count));
        ASSERT_EQ(line.status, 0);
        ASSERT_EQ(line.out.size(), 720u);
        Write("line", line.out);
        const ShellRun ours = Shell(Tool() + "vbi wss read < " + Path("line"));
        EXPECT_EQ(ours.status, 0);
        EXPECT_EQ(ours.out, expected);
        const ShellRun reference = Shell(Reference() + "< " + Path("line"));
        EXPECT_EQ(reference.status, 0) << reference.out;
        EXPECT_EQ(reference.out, expected);
    }
}

TEST_F(VbiLineTool, LinesDrawnFromTheStandardAreRead)
{
    struct Case {
        unsigned bits;
        unsigned count;
        // Kept as text so that it reaches the reference's command line exactly as written. All but
        // one of the cases start between two samples, so the tool has to find the run-in at
        // fractional positions.
        const char* origin;  // where the run-in starts, in samples
    };
    // The case with all 14 bits zero must still be read as a signal of value 0, which differs from
    // the "none" of a line without one.
    const Case cases[] = {{0x8, 4, "10.1"},       {0x8, 14, "16.4"},  {0x3FFF, 14, "17.9"},
                          {0x1248, 14, "19.5"},   {0x0000, 14, "14.0"}, {0x3FF, 11, "12.7"}};
    for (const Case& c : cases) {
        const std::string expected = Hex(c.bits, 4) + " " + Hex(c.count, 1) + "\n";
        SCOPED_TRACE(expected + c.origin);
        // The reference draws the line here and the tool reads it, the reverse of the test above.
        // A failed draw ends the test before the tool is given an empty or partial line.
        ASSERT_EQ(Shell(Reference() + "write " + Hex(c.bits, 1) + " " + std::to_string(c.count) + " " + c.origin +
                        " > " + Path("line"))
                      .status,
                  0);
        const ShellRun ours = Shell(Tool() + "vbi wss read < " + Path("line"));
        EXPECT_EQ(ours.status, 0);
        EXPECT_EQ(ours.out, expected);
    }
}

TEST_F(VbiLineTool, LinesWithoutASignalAndBadArguments)
{
    // A full-length line at black level is valid input without a signal: the tool says "none" on
    // standard output and exits with 1.
    Write("black", std::string(720, char(16)));
    for (const char* what : {"line21", "wss"}) {
        const ShellRun read = Shell(Tool() + "vbi " + what + " read < " + Path("black"));
        EXPECT_EQ(read.status, 1) << what;
        EXPECT_EQ(read.out, "none\n") << what;
    }
    EXPECT_EQ(Shell(Reference() + "< " + Path("black")).out, "none\n");
    // One sample short of the 720 that make a line, which is refused with status 1.
    Write("short", std::string(719, char(16)));
    EXPECT_EQ(Shell(Tool() + "vbi wss read < " + Path("short") + " 2>/dev/null").status, 1);
    // Values out of range give status 1: 256 does not fit a byte, 0x4000 needs a fifteenth bit
    // where 14 are announced, and 15 is more bits than a WSS line carries. Leaving the count out
    // is a usage error, status 2.
    EXPECT_EQ(Shell(Tool() + "vbi line21 write 256 0 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(Tool() + "vbi wss write 0x4000 14 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(Tool() + "vbi wss write 1 15 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(Tool() + "vbi wss write 1 2>/dev/null").status, 2);
}

}  // namespace

}  // namespace ZqapiVbiLineToolTestLocal
