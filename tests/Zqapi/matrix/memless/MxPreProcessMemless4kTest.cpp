// A 2160p50 row through the memoryless process on the SDI receive port of a simulated
// second-generation device, with four conversion workers: on four 3G links in two-sample
// interleave and in square division, and on one 12G link, each frame's V210 video is the port's
// 3840 x 2160 picture byte for byte. The port divides the picture into links as its catalogue
// entry's link standard says; the input stage converts the coded lines back.

#include <gtest/gtest.h>

#include "Zqapi/matrix/memless/MxPreProcessMemless.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/LegalV210.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace MxPreProcessMemless4kTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 2178000076;
constexpr std::size_t kLine = 10240;  // v210 bytes of 3840 pixels
constexpr std::size_t kRows = 2160;

// A v210 picture of legal 10-bit samples (4 to 1019), different on every line and in every
// quarter, so that a row, half or pair out of place shows.
std::vector<std::uint8_t> MakePicture()
{
    return QvTest::LegalV210Picture(kLine * kRows, 2160);
}

struct Seen {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    std::int32_t m_Good = 0;   // frames whose video equals the picture
    std::int32_t m_Wrong = 0;  // frames with video that differs
    std::int32_t m_FirstWrongRow = -1;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        const ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        bool good = false, wrong = false;
        std::int32_t badRow = -1;
        if (frame != nullptr && frame->m_Status == 0 && frame->m_VideoEnabled) {
            const ZqMxVideoBufDesc& video = frame->m_Video[0];
            const MxVideoBufPlane& plane = video.m_Planes[0];
            good = video.m_NumLines == std::int32_t(kRows) && plane.m_Data != nullptr &&
                   plane.m_Stride >= std::int32_t(kLine);
            for (std::size_t y = 0; good && y < kRows; ++y) {
                good = std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride), seen.m_Picture->data() + y * kLine,
                                   kLine) == 0;
                if (!good)
                    badRow = std::int32_t(y);
            }
            wrong = !good;
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Good += good;
        seen.m_Wrong += wrong;
        if (wrong && seen.m_FirstWrongRow < 0)
            seen.m_FirstWrongRow = badRow;
        seen.m_Changed.notify_all();
    }
    bool WaitGood(std::int32_t count)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Good >= count; });
    }
};

class MxMemless4k : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvmx4kXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Picture = MakePicture();
        std::ofstream(m_Dir / "uhd.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
    }
    void TearDown() override
    {
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    // A device whose port 1 receives the picture in link standard `linkStd`; ports 2 to 4 are
    // the other links' receivers of a four-link input.
    void Install(std::int32_t linkStd)
    {
        std::string xml = "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kSerial) +
                          "\"><bb2 version=\"6.5.0\"/>\n    <port><sdi standard=\"50\" linkstd=\"" +
                          std::to_string(linkStd) + "\" picture=\"" + (m_Dir / "uhd.v210").string() + "\"/></port>\n";
        for (int i = 0; i < 3; ++i)
            xml += "    <port><sdi standard=\"56\"/></port>\n";
        xml += "  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
};

TEST_F(MxMemless4k, A2160p50RowGivesThePictureOnFourLinksOfEitherDivisionAndOnOne12GLink)
{
    struct Case {
        const char* name;
        std::int32_t linkStd;
        std::int32_t ports;  // physical ports of the row
    };
    for (const Case& c : {Case{"four links, two-sample interleave", 0, 4}, Case{"four links, square division", 1, 4},
                          Case{"one 12G link", 3, 1}}) {
        SCOPED_TRACE(c.name);
        Install(c.linkStd);
        {
            ZqDevice device;
            ASSERT_EQ(device.AttachToSerial(kSerial), ZQAPI_OK);
            ZqMxPort port(ZqVideoStandard{50, 0}, c.linkStd);
            for (std::int32_t p = 1; p <= c.ports; ++p)
                ASSERT_EQ(port.AddPort(&device, p), ZQAPI_OK);
            MxProcessMemless process;
            Seen seen;
            seen.m_Picture = &m_Picture;
            ZqMxRowConfig row;
            row.m_Enable = true;
            row.m_VideoEnable = true;
            row.m_Video.m_PixelFormat = 16;  // V210
            row.m_Video.m_LineAlignment = 128;
            MxProcessOptions options;
            options.m_NumWorkers = 4;
            ASSERT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
            ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
            ASSERT_EQ(process.SetOptions(options), ZQAPI_OK);
            ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
            ASSERT_EQ(process.Start(), ZQAPI_OK);
            const bool got = seen.WaitGood(3);
            auto* stage = static_cast<MxPreProcessMemless*>(process.GetInputStage(0));
            ASSERT_NE(stage, nullptr);
            const std::size_t workers = stage->GetPool().NumWorkers();
            EXPECT_EQ(process.Stop(), ZQAPI_OK);
            EXPECT_TRUE(got) << "frames equal to the picture";
            EXPECT_EQ(seen.m_Wrong, 0) << "no frame differs; the first differing row: " << seen.m_FirstWrongRow;
            EXPECT_EQ(workers, 4u);
            device.Detach();
        }
        Platform::Devices::SimDevices::Instance().Clear();
    }
}

}  // namespace MxPreProcessMemless4kTestLocal
