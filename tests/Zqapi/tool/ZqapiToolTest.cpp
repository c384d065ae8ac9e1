// qv-zqapi run as a user runs it.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ZqapiToolTestLocal {

namespace {

using ToolRun = ZqapiToolTestSupport::ShellRun;

// Runs one tool command through the shell and gives back its exit status, standard output and
// standard error. The arguments are pasted in unquoted, so the shell splits them into words; the
// input travels in a file and needs no quoting. Calls within one test share in.xml and err.txt, so
// they must run one after another.
ToolRun Tool(const std::string& arguments, const std::string& input = "")
{
    // A folder per test, so that tests run side by side by ctest never share files.
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_tool" /
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // shell opens it. An empty input still truncates what an earlier call left.
    std::ofstream(dir / "in.xml", std::ios::binary) << input;
    return ZqapiToolTestSupport::ShellWithErr(
        std::string("'") + QV_ZQAPI_TOOL + "' " + arguments + " < '" + (dir / "in.xml").string() + "'", dir / "err.txt");
}

// A final newline adds no empty line: "a\nb\n" gives two entries, so the size is the number of
// lines printed. A carriage return would stay in its entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ZqapiTool, Names)
{
    const ToolRun results = Tool("names results");
    ASSERT_EQ(results.status, 0);
    const auto r = Lines(results.out);
    ASSERT_EQ(r.size(), 287u);
    EXPECT_EQ(r.front(), "0 ZQAPI_OK");
    EXPECT_EQ(r[6], "4096 ZQAPI_E_ATTACHED");
    EXPECT_EQ(r.back(), "4380 ZQAPI_E_CPU_NO_AVX2");
    const auto caps = Lines(Tool("names capabilities").out);
    // 27 to 228 spans 202 numbers but 200 lines are expected, so the numbering has gaps and an
    // index plus 27 is not a line's number.
    ASSERT_EQ(caps.size(), 200u);
    EXPECT_EQ(caps.front(), "27 AUTOBFGEN");
    EXPECT_EQ(caps.back(), "228 ENC_MP2V");
    const auto stats = Lines(Tool("names statistics").out);
    ASSERT_EQ(stats.size(), 78u);
    EXPECT_EQ(stats.front(), "3 BadPckCnt");
    EXPECT_EQ(stats.back(), "777 VitStats");
    // Status 2 is a command line the tool cannot use, here an unknown list and no command; status
    // 1 is kept for a usable command whose input or check fails.
    EXPECT_EQ(Tool("names colours").status, 2);
    EXPECT_EQ(Tool("").status, 2);
}

TEST(ZqapiTool, FormsAreReadAndWrittenBack)
{
    const ToolRun demod = Tool("form", "<?xml version=\"1.0\"?>\n<ZqDemodPars mod=\"78126315\"><Iq bw=\"7999999\" iqdt=\"0\" "
                                   "samp=\"9000000\"/></ZqDemodPars>");
    // Validation does not decide the exit status: the form is read and rewritten with status 0
    // although its bandwidth is refused by name on standard error.
    ASSERT_EQ(demod.status, 0) << demod.err;
    EXPECT_EQ(demod.out, "<ZqDemodPars mod=\"15\">\r\n<Iq bw=\"7999999\" iqdt=\"0\" samp=\"9000000\"/>\r\n</ZqDemodPars>\r\n");
    EXPECT_EQ(demod.err, "ZQAPI_E_INVALID_BANDWIDTH\n");

    const ToolRun valid = Tool("form", "<ZqDemodPars mod=\"11\"><T2 bw=\"4\" prof=\"0\"/></ZqDemodPars>");
    EXPECT_EQ(valid.err, "ZQAPI_OK\n");

    // Two elements without a common root, already in the tool's own layout with CRLF ends, must
    // come back byte for byte.
    const std::string stats = "<zqstat res=\"0\" sid=\"262\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"-12\"/>\r\n"
                              "<zqstat res=\"4119\" sid=\"5\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"0\"/>\r\n";
    const ToolRun list = Tool("form", stats);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, stats);

    const ToolRun bad = Tool("form", "<ZqDemodPars mod=\"8\"><Qam anx=\"3\" symb=\"1\"/></ZqDemodPars>");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "ZQAPI_E_INTERNAL\n");
    const ToolRun cut = Tool("form", "<s2Isi><s2IsiIds id=\"1\"/>");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(Tool("form", "<unknown/>").status, 2);
}

// modcheck: the check's result name, the kit class and the TS rate of stream 0 (the DVB-T figure
// of EN 300 744 Annex A, 19.906 Mbit/s, and the ATSC rate of A/53).
TEST(ZqapiTool, ModCheck)
{
    const ToolRun dvbt = Tool("modcheck 9 1 0x22434 -1");
    EXPECT_EQ(dvbt.status, 0);
    EXPECT_EQ(Lines(dvbt.out), (std::vector<std::string>{"check ZQAPI_OK", "class DVB-T",
                                                        "tsrate 338400000/17 19905882.353"}));
    const ToolRun atsc = Tool("modcheck 10 0 64 0");
    EXPECT_EQ(atsc.status, 0);
    // The 24 characters cover the exact fraction and the first two digits of its decimal value,
    // leaving the rounding unchecked.
    EXPECT_EQ(Lines(atsc.out).at(2).substr(0, 24), "tsrate 6069902232/313 19");
    // A failed check gives status 1 but still prints all three lines.
    const ToolRun annex = Tool("modcheck 7 3 0 0");
    EXPECT_EQ(annex.status, 1);
    EXPECT_EQ(Lines(annex.out), (std::vector<std::string>{"check ZQAPI_E_INVALID_J83ANNEX", "class none",
                                                         "tsrate - ZQAPI_E_INVALID_PARS"}));
    const ToolRun dab = Tool("modcheck 53 0 0 0");
    EXPECT_EQ(Lines(dab.out).at(2), "tsrate - ZQAPI_E_NOT_SUPPORTED");
    EXPECT_EQ(Tool("modcheck 13 3 -1 -1").out.substr(0, 34), "check ZQAPI_E_INVALID_MODPARS\nclas");
    EXPECT_EQ(Tool("modcheck 9 x 0 0").status, 2);
    EXPECT_EQ(Tool("modcheck 9 1 0").status, 2);
}

// names encoders: a line per field of every encoder structure, against the field lists kept
// beside this test.
TEST(ZqapiTool, EncoderFields)
{
    std::ifstream expected(std::string(QV_SOURCE_DIR) + "/tests/Zqapi/tool/encoder_fields.txt");
    std::stringstream text;
    text << expected.rdbuf();
    const ToolRun run = Tool("names encoders");
    EXPECT_EQ(run.status, 0);
    const auto want = Lines(text.str());
    const auto got = Lines(run.out);
    // Stops on differing lengths, since the loop indexes both lists by the expected size; an
    // unreadable expected file gives no lines and so fails here too.
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], got[i]) << i;
}

TEST(ZqapiTool, Digest)
{
    EXPECT_EQ(Tool("digest", "").out, "D41D8CD98F00B204E9800998ECF8427E\n");
    // The well-known MD5 value of this sentence, in uppercase; the input is written without a
    // newline, which would change the digest.
    EXPECT_EQ(Tool("digest", "The quick brown fox jumps over the lazy dog").out, "9E107D9D372BB6826BD81D3542A419D6\n");
}

}  // namespace

}  // namespace ZqapiToolTestLocal
