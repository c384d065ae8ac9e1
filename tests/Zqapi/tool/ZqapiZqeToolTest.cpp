// qv-zqapi zqe against a simulated network device that the tool runs from the catalogue.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace ZqapiZqeToolTest {

class ZqeTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/zqe-tool-XXXXXX";
        m_dir = mkdtemp(dir);
        m_ts = m_dir + "/in.ts";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=320x240:rate=25 -c:v "
                               "mpeg2video -b:v 2000k -f mpegts '" + m_ts + "'").c_str()),
                  0);
        std::ofstream(m_dir + "/cat.xml")
            << "<catalogue><device family=\"network\" host=\"21\" type=\"3137\" serial=\"3137000042\" firmware=\"5\">"
               "<port mac=\"00:14:f4:00:00:2a\"><input ts=\"" + m_ts + "\" rate=\"20000000\" drop=\"3\" swap=\"9\"/>"
               "</port></device></catalogue>";
    }
    void TearDown() override { Run("rm -rf '" + m_dir + "'"); }
    // Runs the tool with the catalogue; its standard output.
    std::string Tool(const std::string& args, int* rc = nullptr)
    {
        const std::string out = m_dir + "/stdout";
        const int r = Run("QUILLONVIEW_SIMULATED_DEVICES='" + m_dir + "/cat.xml' '" + QV_ZQAPI_TOOL + "' " + args +
                          " > '" + out + "' 2> '" + m_dir + "/stderr'");
        if (rc != nullptr) *rc = r;
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Stderr()
    {
        std::ifstream in(m_dir + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int Run(const std::string& cmd) { return std::system(cmd.c_str()); }

    std::string m_dir;
    std::string m_ts;
};

TEST_F(ZqeTool, DescribeCallAndRead)
{
    int rc = -1;
    EXPECT_EQ(Tool("zqe 127.77.0.21 describe", &rc),
              "{\"serial\": 3137000042, \"type\": 3137, \"firmware\": 5, \"variant\": 0, \"ip\": \"127.77.0.21\", "
              "\"mac\": \"00:14:f4:00:00:2a\", \"opmode\": 0, \"port\": 8000, \"name\": \"ZQE-3137\", \"result\": "
              "\"ZQAPI_OK\"}\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Tool("zqe 127.77.0.21 call ZqDev:GetFirmwareVersion DeviceId=1"),
              "{\"status\": 0, \"response\": {\"ZqapiResult\": \"0\", \"Version\": \"5\"}}\n");
    EXPECT_EQ(Tool("zqe 127.77.0.21 call ZqInp:GetFlags ChannelId=5"),
              "{\"status\": 0, \"response\": {\"ZqapiResult\": \"4117\", \"Flags\": \"0\", \"Latched\": \"0\"}}\n");
    // Nobody at that address: status 28.
    EXPECT_EQ(Tool("zqe 127.77.0.22 call ZqDev:Attach", &rc), "{\"status\": 28, \"response\": {}}\n");
    EXPECT_NE(rc, 0);

    const std::string got = Tool("zqe 127.77.0.21 read 1 --mode 17 --bytes 47000", &rc);
    EXPECT_EQ(rc, 0) << Stderr();
    ASSERT_EQ(got.size(), 47000u);
    std::ifstream in(m_ts, std::ios::binary);
    const std::string original(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(got, original.substr(0, 47000));
    EXPECT_NE(Stderr().find("rate 20000000 status 0 1 1 1"), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("ZQAPI_OK"), std::string::npos);
}

}  // namespace ZqapiZqeToolTest
