// qv-zqapi recv on an SDR port of a simulated second-generation receiver: IQ parameters given as
// a "ZqDemodPars" form and a frequency; what comes out is the port's IQ file as it stands, looping.
// qv-zqapi demod on such a port playing a DAB recording: its FIBs, demodulated from the samples.

#include "ToolTestSupport.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace ZqapiRecvSdrToolTest {

struct SdrRecvRun {
    std::string out;
    std::string err;
    int status = -1;
};

SdrRecvRun RunSdrRecv(const std::filesystem::path& catalogue, const std::string& arguments,
                      const std::filesystem::path& dir)
{
    const auto errPath = dir / "stderr.txt";
    const std::string command = "QUILLONVIEW_SIMULATED_DEVICES='" + catalogue.string() + "' '" + QV_ZQAPI_TOOL +
                                "' recv " + arguments + " 2>'" + errPath.string() + "'";
    SdrRecvRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = QvTest::ReadFileBytes<std::remove_cvref_t<decltype(run.err)>>(errPath);
    return run;
}

TEST(ZqapiRecvTool, SdrPortGivesItsIqSamples)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_recv_tool_sdr";
    std::filesystem::create_directories(dir);
    std::string iq;
    for (int i = 0; i < 8192 * 4 * 2; ++i) iq.push_back(static_cast<char>((i * 7) ^ (i >> 9)));
    std::ofstream(dir / "samples.iq", std::ios::binary) << iq;
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000077"><bb2 version="6.5.0"/>
    <port><sdr file=")" << (dir / "samples.iq").string()
                             << R"("/></port>
  </device>
</catalogue>)";
    const std::string form = R"('<ZqDemodPars mod="15"><Iq bw="8000000" iqdt="0" samp="1000000"/></ZqDemodPars>')";
    SdrRecvRun run = RunSdrRecv(catalogue, "2178000077 1 --demod " + form + " --freq 474000000 --bytes 1000000", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    while (expected.size() < 1000000) expected += iq;
    expected.resize(1000000);
    EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes";
    // No transport-stream rate; an IQ source reads as locked. (The flags say whether the port's
    // ring overflowed while the tool finished, which depends on the machine's pace.)
    EXPECT_EQ(run.err.rfind("rate 0 status 2 -1 1 flags ", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.size() > 9 && run.err.substr(run.err.size() - 9) == "ZQAPI_OK\n") << run.err;

    // A sample rate the port does not offer.
    const std::string fast = R"('<ZqDemodPars mod="15"><Iq bw="8000000" iqdt="0" samp="90000000"/></ZqDemodPars>')";
    run = RunSdrRecv(catalogue, "2178000077 1 --demod " + fast + " --freq 474000000 --bytes 4096", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("ZQAPI_E_INVALID_SAMPRATE"), std::string::npos) << run.err;
}


class ZqapiDemodSdrTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    ZqapiDemodSdrTool() : ToolFolderTest("demod-sdr") {}
};

TEST_F(ZqapiDemodSdrTool, DabRecordingOfAnSdrPortGivesItsFibs)
{
    const std::string eti = std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
    const std::string fibFile = std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_fic_fibs.bin";
    if (!std::ifstream(eti) || !std::ifstream(fibFile)) GTEST_SKIP() << "no DAB recording";
    Write("catalogue.xml", R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000078"><bb2 version="6.5.0"/>
    <port><sdr file=")" + eti + R"(" rffreq="47000000-862000000" traits="RX_DAB"/></port>
  </device>
</catalogue>)");
    std::filesystem::create_directories(m_dir / "run");
    // One pass of the recording: three FIBs a frame, their 30 data bytes each.
    const std::string recorded = ZqapiToolTestSupport::ReadFileBytes(fibFile);
    std::string reference;
    for (std::size_t at = 0; at + 32 <= recorded.size() && reference.size() < 250 * 3 * 30; at += 32)
        reference += recorded.substr(at, 30);
    // Until a pass has come, however long a busy machine takes to demodulate it (a minute the bound).
    const auto run = ZqapiToolTestSupport::ShellWithErr(
        "QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " ZQAPI_PIPE_DIR=" + Path("run") + " '" +
            QV_ZQAPI_TOOL + "' demod 2178000078 1 53 227360000 --stream 6 --bytes " + std::to_string(reference.size()),
        m_dir / "stderr.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.out.size(), reference.size());
    EXPECT_TRUE(run.out.compare(0, reference.size(), reference) == 0);
}

}  // namespace ZqapiRecvSdrToolTest
