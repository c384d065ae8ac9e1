// qv-zqapi scan: the ports of the simulated devices that a catalogue file describes.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace ZqapiScanToolTestLocal {

namespace {

std::string RunScan(const std::string& environment, const std::string& arguments, int& status)
{
    const ZqapiToolTestSupport::ShellRun run =
        ZqapiToolTestSupport::Shell(environment + " '" + QV_ZQAPI_TOOL + "' scan " + arguments + " 2>&1");
    status = run.status;
    return run.out;
}

TEST(ZqapiScanTool, ListsTheCataloguesPortsOnly)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_scan_tool";
    std::filesystem::create_directories(dir);
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2180" serial="2180000123" bus="3" slot="2">
    <port caps="52 86"/>
    <port caps="94 75" mac="02:00:5e:10:00:01"/>
  </device>
  <device family="usb" type="245" subtype="1" serial="45" usb="10"><port caps="52 86 99"/></device>
</catalogue>)";
    int status = -1;
    EXPECT_EQ(RunScan("env -u QUILLONVIEW_SIMULATED_DEVICES", "", status), "");
    EXPECT_EQ(status, 0);

    const std::string out = RunScan("QUILLONVIEW_SIMULATED_DEVICES='" + catalogue.string() + "'", "", status);
    EXPECT_EQ(status, 0);
    // Sorted by serial number; the IP port counts as an input beside port 1, so both name
    // their port.
    EXPECT_EQ(out,
              "45\t1\tZQU-245A\tZQU-245A\tZQU-245A at 0x0A\tASI/SDI\tASI/SDI\tZQU-245A port 1\t0000.000.045\n"
              "2180000123\t1\tZQA-2180\tZQA-2180 port 1\tZQA-2180 in slot 2\tDVB-ASI\tASI\tZQA-2180 port 1\t2180.000.123\n"
              "2180000123\t2\tZQA-2180\tZQA-2180 port 2\tZQA-2180 in slot 2\tIP\tIP\tZQA-2180 port 2\t2180.000.123\n");

    // The host's network-card ports come last, "any local address" among them.
    const std::string withNic = RunScan("QUILLONVIEW_SIMULATED_DEVICES='" + catalogue.string() + "'", "--nic", status);
    EXPECT_EQ(withNic.rfind(out, 0), 0u);
    EXPECT_NE(withNic.find("\t1\tAny-Local-IP\tAny-Local-IP\t"), std::string::npos);

    EXPECT_NE(RunScan("QUILLONVIEW_SIMULATED_DEVICES='" + (dir / "absent.xml").string() + "'", "", status)
                  .find("cannot read"),
              std::string::npos);
    RunScan("", "--bogus", status);
    EXPECT_EQ(status, 2);
}

// The sample catalogue of the fixtures: four devices, seven ports, sorted by serial number.
TEST(ZqapiScanTool, TheSampleCatalogue)
{
    int status = -1;
    const std::string out =
        RunScan(std::string("QUILLONVIEW_SIMULATED_DEVICES='") + QV_SOURCE_DIR + "/tests/fixtures/zqapi/devices.xml'", "",
                status);
    EXPECT_EQ(status, 0);
    std::string keys;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const std::size_t second = line.find('\t', line.find('\t') + 1);
        keys += line.substr(0, second) + ";";
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << line;
        ++lines;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_EQ(lines, 7u);
    EXPECT_EQ(keys, "2145000777\t1;2180000123\t1;2180000123\t2;2180000123\t3;2180000123\t4;4051000017\t1;4512345678\t1;");
}

// --network --devices: the records of the network-device service that a catalogue with
// <zqeservice/> starts, one JSON object each.
TEST(ZqapiScanTool, NetworkDeviceRecordsFromTheService)
{
    // A folder of this process's own: the service's pipes in another copy's folder would leave
    // this scan without a list, and it would probe the host's adapters.
    const std::filesystem::path dir =
        std::filesystem::path(QV_BINARY_DIR) / ("zqapi_scan_tool_network-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue><zqeservice/>
  <device family="network" host="31" type="3137" serial="3137000042" firmware="5"><port caps="52 86" mac="00:14:f4:37:00:2a"/></device>
  <device family="network" host="32" type="3160" serial="3160000007" firmware="2" variant="1"><port caps="52 86"/></device>
</catalogue>)";
    int status = -1;
    const std::string environment = "ZQAPI_PIPE_DIR='" + (dir / "run").string() + "' QUILLONVIEW_SIMULATED_DEVICES='" +
                                    catalogue.string() + "'";
    const std::string out = RunScan(environment, "--network --devices", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "{\"serial\": 3137000042, \"type\": 3137, \"ip\": \"127.77.0.31\", \"port\": 8000, \"mac\": "
              "\"00:14:f4:37:00:2a\", \"opmode\": 0}\n"
              "{\"serial\": 3160000007, \"type\": 3160, \"ip\": \"127.77.0.32\", \"port\": 8000, \"mac\": "
              "\"00:00:00:00:00:00\", \"opmode\": 0}\n"
              "2 network devices from the network-device service\n");
    RunScan(environment, "--devices", status);
    EXPECT_EQ(status, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace ZqapiScanToolTestLocal
