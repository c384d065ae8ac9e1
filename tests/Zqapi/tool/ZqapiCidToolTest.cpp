// qv-zqapi cid: the carrier-ID search on a simulated receiver port that a catalogue file describes
// with an IQ recording as its input. The recording outlasts the run: a looped one would jump in
// code phase where it starts again, and the demodulator would rightly lose the signal there.

#include "tests/Zqapi/demod/CidTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace ZqapiCidToolTest {

const char* const kScenario = R"({"seconds": 3.5, "noise": 0.02, "seed": 9, "signals": [
{"freq": -64000, "amp": 0.02, "delay": 4321, "frames": [
 {"id": "5555AAAA5555AAAA", "type1": 6, "content1": "ABC123", "type2": 7, "content2": "321CBA"}]}]})";

TEST(ZqapiCidTool, SearchesAReceiverPortAndDemodulates)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string iq = CidTestSupport::IqFile(python, "tool", kScenario);
    ASSERT_FALSE(iq.empty());
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_cid_tool";
    std::filesystem::create_directories(dir);
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="376" serial="376000999">
    <port caps="52 89 203 196">
      <io group="0" value="21"/><io group="1" value="37"/>
      <input iq=")" << iq << R"(" loop="0"/>
    </port>
  </device>
</catalogue>
)";
    const std::string command = "ZQAPI_PIPE_DIR='" + (dir / "run").string() + "' QUILLONVIEW_SIMULATED_DEVICES='" +
                                catalogue.string() + "' '" + QV_ZQAPI_TOOL +
                                "' cid 376000999 1 1450000000 --seconds 3 --demod 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int raw = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out;
    EXPECT_NE(out.find("state 1\n"), std::string::npos) << out;
    std::istringstream lines(out);
    std::string line;
    // The port plays in real time: how far the search gets in three seconds depends on the
    // machine, so what it finds is checked, not that it finds it (the library's tests wait).
    int signal = 0, signals = 0, info = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "signal") {
            int id = 0;
            double hz = 0;
            in >> id >> hz;
            EXPECT_NEAR(hz, -64000.0, 55.0) << line;
            signal = id;
            ++signals;
        } else if (what == "info") {
            int id = 0, state = -1;
            in >> id >> state;
            EXPECT_EQ(id, signal) << line;
            EXPECT_TRUE(state >= 0 && state <= 2) << line;
            ++info;
        }
    }
    EXPECT_EQ(info, signals > 0 ? 1 : 0) << "one line per started demodulator\n" << out;
}

}  // namespace ZqapiCidToolTest
