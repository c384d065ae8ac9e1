// Chunks made to hurt, written by the description encoder that was written apart from the library
// (tests/Zqapi/tool/bb2_descriptor.py), served by a simulated second-generation device and read by
// the device object's attach: every case ends with its result. A count of 2^31-1 in five bytes
// must fail without anything being sized from it (under the sanitizers an allocation of that size
// ends the process); blobs that break the section framing fail the device-list read only.
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/public/ZqResult.h"

#include "platform/devices/SimCatalogue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Bb2HostileChunksTest {

using namespace Zqapi;
namespace fs = std::filesystem;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

constexpr std::int64_t kSerial = 2179000007;

class Bb2HostileChunks : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
    }
    static void SetUpTestSuite()
    {
        // One folder per process: the shards of the suite run side by side.
        s_dir = fs::path(QV_BINARY_DIR) / ("bb2_hostile_chunks." + std::to_string(getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        const std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/tool/bb2_descriptor.py' make '" +
                                    s_dir.string() + "'";
        s_made = std::system(command.c_str()) == 0;
    }
    void TearDown() override { SimDevices::Instance().Clear(); }

    // Installs the device with the encoder's chunks, some replaced, and attaches to it.
    ZQAPI_RESULT Attach(const std::map<std::string, std::string>& replaced, const std::string& blob,
                        std::unique_ptr<ZqBb2Device>& device)
    {
        std::string xml = "<catalogue><device family=\"bb2\" type=\"2179\" serial=\"2179000007\">";
        for (const auto& entry : fs::directory_iterator(s_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("chunk_", 0) != 0) continue;
            const std::string id = name.substr(6, name.size() - 10);
            const auto r = replaced.find(id);
            xml += "<chunk id=\"" + id + "\" file=\"" + (r != replaced.end() ? r->second : entry.path().string()) + "\"/>";
        }
        xml += "<blob file=\"" + blob + "\"/></device></catalogue>";
        SimCatalogue catalogue;
        std::string error;
        EXPECT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ZqBb2Device* opened = nullptr;
        const ZQAPI_RESULT r = OpenBb2BySerial(kSerial, opened);
        device.reset(opened);
        return r;
    }

    static inline fs::path s_dir;
    static inline bool s_made = false;
};

TEST_F(Bb2HostileChunks, EachCaseEndsWithItsResult)
{
    ASSERT_TRUE(s_made);
    std::ifstream list(s_dir / "hostile.txt");
    std::string line;
    int cases = 0;
    while (std::getline(list, line)) {
        std::vector<std::string> cols;
        std::stringstream in(line);
        for (std::string c; std::getline(in, c, '\t');) cols.push_back(c);
        ASSERT_GE(cols.size(), 3u) << line;
        const std::string& name = cols[0];
        const std::string& expected = cols[1];
        std::map<std::string, std::string> replaced;
        for (std::size_t i = 3; i < cols.size(); ++i) {
            const auto eq = cols[i].find('=');
            replaced[cols[i].substr(0, eq)] = cols[i].substr(eq + 1);
        }
        const std::string blob = cols[2] == "-" ? (s_dir / "blob.bin").string() : cols[2];
        std::unique_ptr<ZqBb2Device> device;
        const ZQAPI_RESULT r = Attach(replaced, blob, device);
        if (expected == "ok") {
            EXPECT_EQ(r, ZQAPI_OK) << name;
        } else if (expected.rfind("listed:", 0) == 0) {
            ASSERT_EQ(r, ZQAPI_OK) << name;
            Bb2DeviceInfo listed;
            EXPECT_STREQ(ZqResultToString(device->ReadDeviceInfo(0, listed)), expected.substr(7).c_str()) << name;
            EXPECT_FALSE(listed.valid) << name;
        } else {
            EXPECT_STREQ(ZqResultToString(r), expected.c_str()) << name;
            EXPECT_EQ(device, nullptr) << name;
        }
        ++cases;
    }
    EXPECT_GE(cases, 20);
}

TEST_F(Bb2HostileChunks, TheEncodersDeviceAttaches)
{
    ASSERT_TRUE(s_made);
    std::unique_ptr<ZqBb2Device> device;
    ASSERT_EQ(Attach({}, (s_dir / "blob.bin").string(), device), ZQAPI_OK);
    EXPECT_EQ(device->NumPorts(), 3);
    EXPECT_EQ(device->GetTypeNumber(), 2179);
    Bb2DeviceInfo listed;
    ASSERT_EQ(device->ReadDeviceInfo(0, listed), ZQAPI_OK);
    EXPECT_EQ(listed.history.size(), device->GetInfo().history.size());
    EXPECT_EQ(listed.textList1, device->GetInfo().textList1);
    // A descriptor that never parsed stays unparsed: a second object made on the same device
    // reads it again and succeeds.
    ZqBb2Device* copy = nullptr;
    ASSERT_EQ(device->Clone(copy), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> owned(copy);
    EXPECT_EQ(owned->GetPortCaps(0), device->GetPortCaps(0));
    EXPECT_TRUE(owned->GetPortCaps(3).IsEmpty());
}

}  // namespace Bb2HostileChunksTest
