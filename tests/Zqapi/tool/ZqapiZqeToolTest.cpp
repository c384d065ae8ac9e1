// qv-zqapi zqe against a simulated network device that the tool runs from the catalogue.

#include "tests/FileBytes.h"
#include "tests/Zqapi/rpc/FakeZqeDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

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
        // The port plays 100 copies of the file at 2 Mbit/s (about 25 s), so that its stream
        // still runs when the read is done and the rate is asked, however late that is (a port
        // whose stream played out has no rate).
        ASSERT_EQ(Run("for i in $(seq 100); do cat '" + m_ts + "'; done > '" + m_dir + "/long.ts'"), 0);
        std::ofstream(m_dir + "/cat.xml")
            << "<catalogue><device family=\"network\" host=\"21\" type=\"3137\" serial=\"3137000042\" firmware=\"5\">"
               "<port mac=\"00:14:f4:00:00:2a\"><input ts=\"" + m_dir + "/long.ts\" rate=\"2000000\" drop=\"3\" swap=\"9\"/>"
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
        return QvTest::ReadFileBytes<std::string>(out);
    }
    std::string Stderr()
    {
        return QvTest::ReadFileBytes<std::string>(m_dir + "/stderr");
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
    // Nobody at that address (one no catalogue of the suite gives a device): status 28.
    EXPECT_EQ(Tool("zqe 127.77.0.244 call ZqDev:Attach", &rc), "{\"status\": 28, \"response\": {}}\n");
    EXPECT_NE(rc, 0);

    const std::string got = Tool("zqe 127.77.0.21 read 1 --mode 17 --bytes 47000", &rc);
    EXPECT_EQ(rc, 0) << Stderr();
    ASSERT_EQ(got.size(), 47000u);
    const std::string original = QvTest::ReadFileBytes<std::string>(m_ts);
    EXPECT_EQ(got, original.substr(0, 47000));
    EXPECT_NE(Stderr().find("rate 2000000 status 0 1 1 1"), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("ZQAPI_OK"), std::string::npos);
}

// What the call prints is what the library's client makes of the answer: a device written from
// the message tables answers with odd replies.
TEST_F(ZqeTool, CallShowsWhatTheLibraryReads)
{
    // The device service's port is fixed, so the address is this process's own: two runs of the
    // suite on one machine never meet at it.
    const std::string host = "127.79." + std::to_string(::getpid() / 254 % 256) + "." + std::to_string(::getpid() % 254 + 1);
    ZqeTest::FakeZqeDevice fake(host, 8000);
    ASSERT_TRUE(fake.Started()) << "the fake device did not start (python3 needed)";
    const std::string env = "http://www.w3.org/2003/05/soap-envelope";
    const auto reply = [&](const std::string& body) {
        return "{\"status\": 200, \"ctype\": \"application/soap+xml\", \"body\": " +
               ZqeTest::JsonText("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + env +
                                 "\" xmlns:ZqInp=\"http://www.morvik.example/ws/v1/zqapi/ZqInpChannel\"><SOAP-ENV:Body>" +
                                 body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>") +
               "}";
    };
    const struct {
        const char* name;
        std::string body;
        std::string printed;
    } cases[] = {
        {"answer", "<ZqInp:GetFlagsResponse><ZqapiResult>0</ZqapiResult><Flags>5</Flags><Latched>1</Latched></ZqInp:GetFlagsResponse>",
         "{\"status\": 0, \"response\": {\"ZqapiResult\": \"0\", \"Flags\": \"5\", \"Latched\": \"1\"}}\n"},
        {"12x", "<ZqInp:GetFlagsResponse><ZqapiResult>12x</ZqapiResult></ZqInp:GetFlagsResponse>",
         "{\"status\": 4, \"response\": {}}\n"},
        {"another response element", "<ZqInp:ResetResponse><ZqapiResult>0</ZqapiResult></ZqInp:ResetResponse>",
         "{\"status\": 3, \"response\": {}}\n"},
        {"a field twice",
         "<ZqInp:GetFlagsResponse><ZqapiResult>0</ZqapiResult><Flags>5</Flags><Flags>9</Flags></ZqInp:GetFlagsResponse>",
         "{\"status\": 0, \"response\": {\"ZqapiResult\": \"0\", \"Flags\": \"5\", \"Latched\": \"0\"}}\n"},
        {"no ZqapiResult", "<ZqInp:GetFlagsResponse><Flags>5</Flags></ZqInp:GetFlagsResponse>",
         "{\"status\": 44, \"response\": {}}\n"},
        {"must-understand fault",
         "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:MustUnderstand</SOAP-ENV:Value></SOAP-ENV:Code></SOAP-ENV:Fault>",
         "{\"status\": 8, \"response\": {}}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.SetPlan(ZqeTest::PlanOf("ZqInp:GetFlags", {reply(c.body)}));
        EXPECT_EQ(Tool("zqe " + host + " call ZqInp:GetFlags ChannelId=5"), c.printed) << Stderr();
    }
    // The request as the proxies write it: the field given, nothing else and no type attribute.
    const std::vector<std::string> log = fake.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("ChannelId"), std::string::npos) << log.back();
    EXPECT_EQ(log.back().find("xsi:type"), std::string::npos) << log.back();
    // A field the operation does not have is refused before anything is sent.
    int rc = 0;
    EXPECT_EQ(Tool("zqe " + host + " call ZqInp:GetFlags Channel=5", &rc), "");
    EXPECT_NE(rc, 0);
    EXPECT_NE(Stderr().find("has no field \"Channel\""), std::string::npos) << Stderr();
    EXPECT_EQ(fake.Log().size(), log.size());
}

// An ffmpeg TS written to a simulated output port that asks for three blocks again arrives whole;
// a last part shorter than a block is said not to be sent.
TEST_F(ZqeTool, WriteReachesTheOutputPortWhole)
{
    // 48,128 bytes: whole blocks of 1024 and whole packets of 188.
    ASSERT_EQ(Run("head -c 48128 '" + m_ts + "' > '" + m_dir + "/whole.ts'"), 0);
    ASSERT_EQ(Run("test $(stat -c %s '" + m_dir + "/whole.ts') = 48128"), 0) << "the fixture TS is too short";
    std::ofstream(m_dir + "/cat.xml")
        << "<catalogue><device family=\"network\" host=\"22\" type=\"3137\" serial=\"3137000043\">"
           "<port><output file=\"" + m_dir + "/out.ts\" resend=\"3,10,11\"/></port></device></catalogue>";
    int rc = -1;
    Tool("zqe 127.77.0.22 write 1 --rate 40000000 < '" + m_dir + "/whole.ts'", &rc);
    EXPECT_EQ(rc, 0) << Stderr();
    EXPECT_NE(Stderr().find("written 48128 "), std::string::npos) << Stderr();
    EXPECT_EQ(Run("cmp -s '" + m_dir + "/whole.ts' '" + m_dir + "/out.ts'"), 0);

    ASSERT_EQ(Run("head -c 5000 '" + m_ts + "' > '" + m_dir + "/part.ts'"), 0);
    Tool("zqe 127.77.0.22 write 1 < '" + m_dir + "/part.ts'", &rc);
    EXPECT_EQ(rc, 0) << Stderr();
    EXPECT_NE(Stderr().find("a last part of 904 bytes"), std::string::npos) << Stderr();
    EXPECT_EQ(Run("cmp -s -n 4096 '" + m_dir + "/part.ts' '" + m_dir + "/out.ts'"), 0);
    EXPECT_EQ(Run("test $(stat -c %s '" + m_dir + "/out.ts') = 4096"), 0);

    // No output port 2, and an input port is no output port.
    Tool("zqe 127.77.0.22 write 2 < '" + m_dir + "/part.ts'", &rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(Stderr().find("ZQAPI_E_NOT_FOUND"), std::string::npos) << Stderr();
}

}  // namespace ZqapiZqeToolTest

namespace ZqapiZqeToolTest {

// The network devices that the catalogue's network-device service lists are scanned with their
// ports and texts, and an input port received through the public input channel gives the port's
// TS byte for byte; an output port is no input.
TEST_F(ZqeTool, ScanAndReceiveThroughTheNetworkDeviceList)
{
    // 48,128 bytes: whole blocks of 1024 and whole packets of 188.
    ASSERT_EQ(Run("head -c 48128 '" + m_ts + "' > '" + m_dir + "/whole.ts'"), 0);
    ASSERT_EQ(Run("test $(stat -c %s '" + m_dir + "/whole.ts') = 48128"), 0) << "the fixture TS is too short";
    // The port plays 40 copies of it at 2 Mbit/s (about 8 s), so that its stream still runs when
    // the first copy has been read and the rate is asked (a port whose stream played out has none).
    ASSERT_EQ(Run("for i in $(seq 40); do cat '" + m_dir + "/whole.ts'; done > '" + m_dir + "/long.ts'"), 0);
    std::ofstream(m_dir + "/cat.xml")
        << "<catalogue><zqeservice/>"
           "<device family=\"network\" host=\"23\" type=\"3137\" serial=\"3137000044\" firmware=\"5\">"
           "<port><input ts=\"" + m_dir + "/long.ts\" rate=\"2000000\" drop=\"5\"/></port>"
           "<port><output file=\"" + m_dir + "/out.ts\"/></port></device></catalogue>";
    const std::string environment = "ZQAPI_PIPE_DIR='" + m_dir + "/run' QUILLONVIEW_SIMULATED_DEVICES='" + m_dir +
                                    "/cat.xml' '" + QV_ZQAPI_TOOL + "' ";
    const auto output = [&](const std::string& name) {
        return QvTest::ReadFileBytes<std::string>(m_dir + "/" + name);
    };
    ASSERT_EQ(Run(environment + "scan --network > '" + m_dir + "/scan.txt' 2>&1"), 0) << output("scan.txt");
    EXPECT_EQ(output("scan.txt"),
              "3137000044\t1\tZQE-3137\tZQE-3137\tZQE-3137 at 127.77.0.23\tDVB-ASI\tASI\tZQE-3137 port 1\t3137.000.044\n"
              "3137000044\t2\tZQE-3137\tZQE-3137\tZQE-3137 at 127.77.0.23\tDVB-ASI\tASI\tZQE-3137 port 2\t3137.000.044\n");

    EXPECT_EQ(Run(environment + "recv 3137000044 1 --bytes 48128 > '" + m_dir + "/got.ts' 2> '" + m_dir +
                  "/recv.txt'"),
              0)
        << output("recv.txt");
    EXPECT_EQ(Run("cmp '" + m_dir + "/whole.ts' '" + m_dir + "/got.ts'"), 0);
    EXPECT_NE(output("recv.txt").find("rate 2000000 "), std::string::npos) << output("recv.txt");

    EXPECT_NE(Run(environment + "recv 3137000044 2 --bytes 4 > /dev/null 2> '" + m_dir + "/recv.txt'"), 0);
    EXPECT_NE(output("recv.txt").find("ZQAPI_E_NO_ZQ_INPUT"), std::string::npos) << output("recv.txt");
    EXPECT_NE(Run(environment + "recv 3137000044 3 --bytes 4 > /dev/null 2> '" + m_dir + "/recv.txt'"), 0);
    EXPECT_NE(output("recv.txt").find("ZQAPI_E_NO_SUCH_PORT"), std::string::npos) << output("recv.txt");
}

// A catalogue that runs the network-device service never lets a scan fall back to discovery
// Probes, even when its devices cannot start (two at one address: the second cannot listen). The
// scan runs in a network namespace of its own, so that a fault here sends nothing off the machine.
TEST_F(ZqeTool, AServiceWhoseDevicesCannotStartStillAnswersTheScan)
{
    if (Run("unshare -n true 2> /dev/null") != 0) GTEST_SKIP() << "no network namespace of our own";
    std::ofstream(m_dir + "/cat.xml")
        << "<catalogue><zqeservice/>"
           "<device family=\"network\" host=\"77\" type=\"3137\" serial=\"3137000077\" firmware=\"5\"><port/></device>"
           "<device family=\"network\" host=\"77\" type=\"3137\" serial=\"3137000078\" firmware=\"5\"><port/></device>"
           "</catalogue>";
    const int rc = Run("unshare -n sh -c \"ip link set lo up && ZQAPI_PIPE_DIR='" + m_dir +
                       "/run' QUILLONVIEW_SIMULATED_DEVICES='" + m_dir + "/cat.xml' '" + QV_ZQAPI_TOOL +
                       "' scan --network --devices\" > '" + m_dir + "/stdout' 2> '" + m_dir + "/stderr'");
    ASSERT_EQ(rc, 0) << Stderr();
    EXPECT_NE(Stderr().find("cannot listen on 127.77.0.77:8000"), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("0 network devices from the network-device service"), std::string::npos) << Stderr();
    EXPECT_EQ(QvTest::ReadFileBytes<std::string>(m_dir + "/stdout"), "");
}

// A catalogue with the discovery responder, as docs/tools.md shows it: the tool run as a whole
// process inside a network namespace of its own (entered with `unshare -n`, and with
// `ip netns exec` where named namespaces can be made), with loopback up and a veth pair. The
// responder starts there, the scan finds no network-device service and finds the device by its
// Probe, which goes only to the pair.
TEST_F(ZqeTool, TheDiscoveryResponderRunsInAWholeProcessNamespace)
{
    if (Run("unshare -n true 2> /dev/null") != 0) GTEST_SKIP() << "no network namespace of our own";
    std::ofstream(m_dir + "/cat.xml")
        << "<catalogue><discoveryresponder/>"
           "<device family=\"network\" host=\"63\" type=\"3137\" serial=\"3137000063\" firmware=\"5\">"
           "<port mac=\"00:14:f4:00:00:3f\"/></device></catalogue>";
    const std::string inside = "ip link set lo up && ip link add zq0 type veth peer name zq1 && "
                               "ip addr add 10.78.0.1/24 dev zq0 && ip addr add 10.78.0.2/24 dev zq1 && "
                               "ip link set zq0 up && ip link set zq1 up && ZQAPI_PIPE_DIR='" + m_dir +
                               "/run' QUILLONVIEW_SIMULATED_DEVICES='" + m_dir + "/cat.xml' '" + QV_ZQAPI_TOOL +
                               "' scan --network --devices > '" + m_dir + "/stdout' 2> '" + m_dir + "/stderr'";
    const std::string netns = "qvzq" + std::to_string(getpid());
    struct Form {
        const char* what;
        std::string command;
        std::string cleanup;
    };
    std::vector<Form> forms = {{"unshare -n", "unshare -n sh -c \"" + inside + "\"", ""}};
    if (Run("ip netns add " + netns + " 2> /dev/null") == 0)
        forms.push_back({"ip netns exec", "ip netns exec " + netns + " sh -c \"" + inside + "\"", "ip netns del " + netns});
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        Run("rm -f '" + m_dir + "/stdout' '" + m_dir + "/stderr'");
        const int rc = Run(form.command);
        if (!form.cleanup.empty()) Run(form.cleanup);
        ASSERT_EQ(rc, 0) << Stderr();
        const std::string out = QvTest::ReadFileBytes<std::string>(m_dir + "/stdout");
        EXPECT_NE(out.find("\"serial\": 3137000063"), std::string::npos) << out << Stderr();
        EXPECT_NE(out.find("\"ip\": \"127.77.0.63\""), std::string::npos) << out;
        EXPECT_EQ(Stderr().find("network namespace of its own"), std::string::npos) << Stderr();
    }
}

}  // namespace ZqapiZqeToolTest
