// Half- and quarter-size video through the memoryless process on the SDI receive port of a
// simulated second-generation device: a 1080i50 row with scaling 2 or 3 gives, in V210, 8-bit
// UYVY and YUYV, planar 8- and 16-bit 4:2:2, two-plane 8-bit 4:2:2 and (half size) 4:2:0, the
// box-filtered picture that an independent Python scaler
// (tools/pixelconvfixtures/boxscale.py) makes of the port's picture, field by field, byte for byte.
// Every frame handed on with data must be so; frames that pass without data (an instrumented
// build on a busy machine loses frames when it falls behind) are counted, not judged. The
// device's SDI clock runs slower than the standard's rate (kSlowdown): an instrumented build
// converts a scaled 1080-line frame in about three of the standard's periods, so that at the
// standard's rate every case began by falling behind and working through a backlog.

#include <gtest/gtest.h>

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/SanitizerBuild.h"
#include "tests/LegalV210.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace MxPreProcessMemlessScaleTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 2178000076;
constexpr std::size_t kV210Line = 5120;  // 1920 pixels
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kLines = 1080;
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr std::int32_t kSlowdown = 8;
#else
constexpr std::int32_t kSlowdown = 2;
#endif

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A v210 picture of legal 10-bit samples (4 to 1019), different everywhere, so that a sample
// averaged with the wrong neighbour, line or field shows.
std::vector<std::uint8_t> MakePicture()
{
    return QvTest::LegalV210Picture(kV210Line * kLines, 76);
}

// A plane of a row format: the bytes of a line at a given picture width, and the picture lines per
// line of the plane (2 for the chroma of 4:2:0).
struct Plane {
    std::size_t (*lineBytes)(std::size_t width);
    std::size_t divisor;
};

std::size_t V210Bytes(std::size_t w) { return (w + 47) / 48 * 128; }
std::size_t TwoPerPixel(std::size_t w) { return 2 * w; }
std::size_t OnePerPixel(std::size_t w) { return w; }
std::size_t HalfPerPixel(std::size_t w) { return w / 2; }

// One row format: its code, the reference's file suffix, its planes and whether the quarter size
// is compared (a quarter-size field of 1080i has an odd number of lines, which 4:2:0 does not
// divide into pairs).
struct Format {
    const char* name;
    std::uint32_t code;
    const char* suffix;
    std::vector<Plane> planes;
    bool quarter;
};

const Format kFormats[] = {
    {"V210", 16, "v210", {{V210Bytes, 1}}, true},
    {"Uyvy8", 0, "uyvy422", {{TwoPerPixel, 1}}, true},
    {"Yuyv8", 4, "yuyv422", {{TwoPerPixel, 1}}, true},
    {"Yuv422P8", 9, "yuv422p", {{OnePerPixel, 1}, {HalfPerPixel, 1}, {HalfPerPixel, 1}}, true},
    {"Yuv422P16", 10, "yuv422p10le", {{TwoPerPixel, 1}, {OnePerPixel, 1}, {OnePerPixel, 1}}, true},
    {"Yuv422P2_8", 11, "nv16", {{OnePerPixel, 1}, {OnePerPixel, 1}}, true},
    {"Yuv420P2_8", 13, "nv12", {{OnePerPixel, 1}, {OnePerPixel, 2}}, false},
};

// The planes of a buffer of the given lines, line after line without their padding, plane after
// plane.
std::vector<std::uint8_t> Packed(const ZqMxVideoBufDesc& buf, const std::vector<std::size_t>& lineBytes,
                                 const std::vector<std::size_t>& planeLines, std::string& why)
{
    std::vector<std::uint8_t> out;
    if (buf.m_NumPlanes != std::int32_t(lineBytes.size())) {
        why = "planes " + std::to_string(buf.m_NumPlanes);
        return {};
    }
    for (std::size_t p = 0; p < lineBytes.size(); ++p) {
        const MxVideoBufPlane& plane = buf.m_Planes[p];
        if (plane.m_Data == nullptr || plane.m_Stride < std::int32_t(lineBytes[p]) ||
            plane.m_NumLines != std::int32_t(planeLines[p])) {
            why = "plane " + std::to_string(p) + " stride " + std::to_string(plane.m_Stride) + ", " +
                  std::to_string(plane.m_NumLines) + " lines";
            return {};
        }
        for (std::size_t y = 0; y < planeLines[p]; ++y) {
            const std::uint8_t* line = plane.m_Data + y * std::size_t(plane.m_Stride);
            out.insert(out.end(), line, line + lineBytes[p]);
        }
    }
    return out;
}

// Lines y of each plane of a woven picture (as Packed gives it) with y mod 2 = field: the field
// buffers' picture.
std::vector<std::uint8_t> FieldOf(const std::vector<std::uint8_t>& woven, const std::vector<std::size_t>& lineBytes,
                                  const std::vector<std::size_t>& planeLines, std::size_t field)
{
    std::vector<std::uint8_t> out;
    std::size_t base = 0;
    for (std::size_t p = 0; p < lineBytes.size(); ++p) {
        const std::size_t bytes = lineBytes[p], lines = planeLines[p];
        for (std::size_t y = field; y < lines; y += 2)
            out.insert(out.end(), woven.begin() + std::ptrdiff_t(base + y * bytes),
                       woven.begin() + std::ptrdiff_t(base + (y + 1) * bytes));
        base += lines * bytes;
    }
    return out;
}

std::string FirstDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "equal";
}

// What the callbacks saw of the row's frames.
struct Seen {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::size_t> m_LineBytes;
    std::vector<std::size_t> m_PlaneLines;  // of the frame view
    std::vector<std::size_t> m_FieldPlaneLines;
    std::int32_t m_Width = 0, m_NumLines = 0;  // the scaled frame view's
    std::vector<std::uint8_t> m_Want;          // the reference, woven
    std::vector<std::uint8_t> m_WantField[2];
    std::int32_t m_Good = 0;
    std::int32_t m_Wrong = 0;
    std::int32_t m_WithoutData = 0;
    std::string m_FirstWrong;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        const ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        if (frame == nullptr || frame->m_Status != 0 || !frame->m_VideoEnabled) {
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            ++seen.m_WithoutData;
            return;
        }
        std::string why;
        const ZqMxVideoBufDesc& view = frame->m_FrameView;
        if (!frame->m_FrameViewEnabled)
            why = "no frame view";
        else if (view.m_Width != seen.m_Width || view.m_NumLines != seen.m_NumLines || view.m_Scaling != frame->m_Video[0].m_Scaling)
            why = "frame view of " + std::to_string(view.m_Width) + " x " + std::to_string(view.m_NumLines);
        if (why.empty()) {
            const std::vector<std::uint8_t> got = Packed(view, seen.m_LineBytes, seen.m_PlaneLines, why);
            if (why.empty() && got != seen.m_Want)
                why = "frame view " + FirstDifference(got, seen.m_Want);
        }
        for (int f = 0; f < 2 && why.empty(); ++f) {
            const ZqMxVideoBufDesc& field = frame->m_Video[f];
            if (field.m_NumLines != seen.m_NumLines / 2) {
                why = "field " + std::to_string(f + 1) + " of " + std::to_string(field.m_NumLines) + " lines";
                break;
            }
            const std::vector<std::uint8_t> got = Packed(field, seen.m_LineBytes, seen.m_FieldPlaneLines, why);
            if (why.empty() && got != seen.m_WantField[f])
                why = "field " + std::to_string(f + 1) + " " + FirstDifference(got, seen.m_WantField[f]);
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        if (why.empty()) {
            ++seen.m_Good;
        } else {
            if (seen.m_Wrong++ == 0)
                seen.m_FirstWrong = why;
        }
        seen.m_Changed.notify_all();
    }
};

class MxMemlessScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Shell("python3 -c ''"))
            GTEST_SKIP() << "python3 is not installed";
        char pattern[] = "/tmp/qvmxscaleXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        const std::vector<std::uint8_t> picture = MakePicture();
        std::ofstream(m_Dir / "p.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        ASSERT_TRUE(Shell("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/boxscale.py' --interlaced " +
                          std::to_string(kWidth) + " " + std::to_string(kLines) + " '" + (m_Dir / "p.v210").string() +
                          "' '" + (m_Dir / "ref").string() + "'"));
        const std::string xml = "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kSerial) +
                                "\"><bb2 version=\"6.5.0\" clock-slowdown=\"" + std::to_string(kSlowdown) + "\"/>\n    <port><sdi standard=\"67\" picture=\"" +
                                (m_Dir / "p.v210").string() + "\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
        m_Port = std::make_unique<ZqMxPort>(ZqVideoStandard{67, 0}, -1);
        ASSERT_EQ(m_Port->AddPort(&m_Device, 1), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Port.reset();
        m_Device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        if (!m_Dir.empty())
            fs::remove_all(m_Dir, ignored);
    }

    fs::path m_Dir;
    ZqDevice m_Device;
    std::unique_ptr<ZqMxPort> m_Port;
};

TEST_F(MxMemlessScale, HalfAndQuarterSizeEqualTheBoxFilterOfEachField)
{
    for (const std::uint32_t scaling : {2u, 3u}) {
        const std::int32_t factor = scaling == 2 ? 2 : 4;
        for (const Format& format : kFormats) {
            if (factor == 4 && !format.quarter)
                continue;
            SCOPED_TRACE(std::string(format.name) + (scaling == 2 ? " half" : " quarter"));
            Seen seen;
            seen.m_Width = kWidth / factor;
            seen.m_NumLines = kLines / factor;
            std::size_t bytes = 0;
            for (const Plane& plane : format.planes) {
                seen.m_LineBytes.push_back(plane.lineBytes(std::size_t(seen.m_Width)));
                seen.m_PlaneLines.push_back(std::size_t(seen.m_NumLines) / plane.divisor);
                seen.m_FieldPlaneLines.push_back(std::size_t(seen.m_NumLines) / 2 / plane.divisor);
                bytes += seen.m_LineBytes.back() * seen.m_PlaneLines.back();
            }
            seen.m_Want = ReadFile(m_Dir / ("ref." + std::to_string(factor) + "." + format.suffix));
            ASSERT_EQ(seen.m_Want.size(), bytes) << "the reference's size";
            for (std::size_t f = 0; f < 2; ++f)
                seen.m_WantField[f] = FieldOf(seen.m_Want, seen.m_LineBytes, seen.m_PlaneLines, f);

            ZqMxRowConfig row;
            row.m_Enable = true;
            row.m_VideoEnable = true;
            row.m_Video.m_PixelFormat = format.code;
            row.m_Video.m_Scaling = scaling;
            row.m_Video.m_Weave = true;
            row.m_Video.m_LineAlignment = 128;  // padded lines, except where a line is a multiple of 128 bytes
            MxProcessMemless process;
            ASSERT_EQ(process.AttachRowToInput(0, *m_Port->Impl()), ZQAPI_OK);
            ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
            ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
            ASSERT_EQ(process.Start(), ZQAPI_OK);
            bool got = false;
            {
                std::unique_lock<std::mutex> lock(seen.m_Lock);
                got = seen.m_Changed.wait_for(lock, std::chrono::seconds(60 * kSlowdown),
                                              [&] { return seen.m_Good >= 3 || seen.m_Wrong >= 3; });
            }
            EXPECT_EQ(process.Stop(), ZQAPI_OK);
            EXPECT_TRUE(got) << "frames arrive (" << seen.m_WithoutData << " without data)";
            EXPECT_GE(seen.m_Good, 3) << "frames equal to the reference";
            EXPECT_EQ(seen.m_Wrong, 0) << seen.m_FirstWrong;
        }
    }
}

}  // namespace MxPreProcessMemlessScaleTestLocal
