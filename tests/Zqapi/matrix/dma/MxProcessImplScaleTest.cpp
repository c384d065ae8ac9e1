// Half- and quarter-size V210 rows through the DMA-based matrix process on the 1080p25 inputs of
// a simulated PCIe card: the card scales the 10-bit samples it transfers, and every frame's video
// is the picture as its downscaling rule gives it, computed here from the rule: each output pixel
// pair takes the chroma of the first of its k input pairs on the last of its k lines, and each of
// its two lumas the mean of the k x k lumas of its half of the block.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/Mx4kTestPictures.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/SanitizerBuild.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace MxProcessImplScaleTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;
using namespace MxDmaTest;

constexpr std::int64_t kSerial = 2180000768;
constexpr std::int32_t kStd1080p25 = 72;
constexpr std::size_t kWidth = 1920, kRows = 1080;
constexpr std::size_t kSamples = 2 * kWidth;  // Cb Y Cr Y ... of a line
// A v210 word of four bytes carries three 10-bit samples, so 3840 samples take 5120 bytes. That is
// a multiple of 128, as are the 2560 and 1280 bytes of the half- and quarter-size lines, so no
// line here ends in padding.
constexpr std::size_t kV210Line = kSamples / 3 * 4;

#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
// The slowdown stretches both the card's frame clock and the time WaitSettled allows: a 40 ms
// period becomes 160 ms here and 80 ms in a plain build.
constexpr std::int32_t kSlowdown = 4;
#else
constexpr std::int32_t kSlowdown = 2;
#endif

// Unpacks a full-size picture into one 10-bit sample per element. The input must hold at least
// kV210Line * kRows bytes, as its size is not checked. Lines can be read as one run of words
// because each ends on a whole word.
std::vector<std::uint16_t> SamplesOf(const std::vector<std::uint8_t>& v210)
{
    std::vector<std::uint16_t> out(kSamples * kRows);
    for (std::size_t w = 0; w < out.size() / 3; ++w) {
        std::uint32_t v = 0;
        // Word w holds samples 3w to 3w + 2, the first in the lowest ten bits; the top two bits
        // are ignored.
        std::memcpy(&v, v210.data() + 4 * w, 4);
        for (std::size_t s = 0; s < 3; ++s)
            out[3 * w + s] = std::uint16_t((v >> (10 * s)) & 0x3FF);
    }
    return out;
}

// The picture reduced by k in both directions, in v210 lines of packed samples.
std::vector<std::uint8_t> Downscaled(const std::vector<std::uint16_t>& in, std::size_t k)
{
    // k has to divide both dimensions and leave a line of whole words: k = 2 gives 1920 samples by
    // 540 lines, k = 4 gives 960 by 270.
    const std::size_t samples = kSamples / k, rows = kRows / k;
    std::vector<std::uint16_t> out(samples * rows);
    const auto at = [&](std::size_t row, std::size_t sample) { return std::uint32_t(in[row * kSamples + sample]); };
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t g = 0; g < samples / 4; ++g) {
            const std::size_t base = 4 * k * g, last = j * k + k - 1;
            std::uint32_t luma[2] = {0, 0};
            for (std::size_t r = 0; r < k; ++r)
                for (std::size_t half = 0; half < 2; ++half)
                    for (std::size_t y = 0; y < k; ++y)
                        luma[half] += at(j * k + r, base + 2 * (half * k + y) + 1);
            std::uint16_t* o = &out[j * samples + 4 * g];
            o[0] = std::uint16_t(at(last, base));
            // The mean is cut off, not rounded: lumas of 100, 101, 101 and 101 sum to 403 and give
            // 100. A rounded mean would differ from the expected bytes.
            o[1] = std::uint16_t(luma[0] / (k * k));
            o[2] = std::uint16_t(at(last, base + 2));
            o[3] = std::uint16_t(luma[1] / (k * k));
        }
    std::vector<std::uint8_t> v210(out.size() / 3 * 4);
    for (std::size_t w = 0; w < out.size() / 3; ++w) {
        // Packs in the order SamplesOf unpacks and leaves the top two bits zero. The callback
        // compares whole bytes, so these bits count in the comparison too.
        const std::uint32_t v = std::uint32_t(out[3 * w]) | std::uint32_t(out[3 * w + 1]) << 10 |
                                std::uint32_t(out[3 * w + 2]) << 20;
        std::memcpy(v210.data() + 4 * w, &v, 4);
    }
    return v210;
}

// Shared by the process's callbacks and the waiting test. The rows and their expected pictures are
// set before Start and only read afterwards; the counts and the first error change under the lock.
struct Received {
    struct Row {
        // Not owned: the picture has to outlive the callbacks that compare with it.
        const std::vector<std::uint8_t>* m_Expected = nullptr;
        std::size_t m_LineBytes = 0, m_Lines = 0;
        std::int32_t m_Good = 0, m_Wrong = 0, m_Failed = 0;
        std::string m_FirstWrong;
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Row> m_Rows;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Received*>(opaque);
        for (std::size_t r = 0; r < data->m_Rows.size() && r < seen.m_Rows.size(); ++r) {
            const ZqMxFrame* frame = data->m_Rows[r].m_CurFrame;
            // Only statuses 0 and 8 are counted; the latter goes into m_Failed without a look at
            // its buffer.
            if (frame == nullptr || (frame->m_Status != 0 && frame->m_Status != 8))
                continue;  // a period without a received frame
            Row& row = seen.m_Rows[r];
            const ZqMxVideoBufDesc& video = frame->m_Video[0];
            const MxVideoBufPlane& plane = video.m_Planes[0];
            std::string wrong;
            // The stride check comes before any line is read. It also turns away a negative
            // stride, which the cast to an unsigned size below would make huge.
            if (frame->m_Status == 8)
                wrong = "failed";
            else if (video.m_NumLines != std::int32_t(row.m_Lines) || plane.m_Data == nullptr ||
                     plane.m_Stride < std::int32_t(row.m_LineBytes))
                wrong = "a buffer of " + std::to_string(video.m_NumLines) + " lines";
            // Stops at the first differing line. Lines are stepped by the buffer's own stride but
            // only m_LineBytes are compared, so padding after a line has no effect.
            for (std::size_t y = 0; wrong.empty() && y < row.m_Lines; ++y)
                if (std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride), row.m_Expected->data() + y * row.m_LineBytes,
                                row.m_LineBytes) != 0)
                    wrong = "line " + std::to_string(y);
            // Taken only after the comparison, so that the waiting test is not held up while a
            // whole picture is compared.
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            row.m_Good += wrong.empty() ? 1 : 0;
            row.m_Failed += frame->m_Status == 8 ? 1 : 0;
            // Exactly one of the three counts grows per frame: a failed one has a non-empty
            // reason, so it is not good, and is kept out of the wrong ones here.
            row.m_Wrong += wrong.empty() || frame->m_Status == 8 ? 0 : 1;
            if (!wrong.empty() && row.m_FirstWrong.empty())
                row.m_FirstWrong = wrong;
        }
        seen.m_Changed.notify_all();
    }
    // Returns true once every row has two good frames or three bad ones, wrong and failed taken
    // together, so a broken row ends the wait early. True therefore does not mean success, and the
    // caller still has to check the counts; false means the time ran out.
    bool WaitSettled()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(60 * kSlowdown), [&] {
            for (const Row& r : m_Rows)
                if (r.m_Good < 2 && r.m_Wrong + r.m_Failed < 3)
                    return false;
            return true;
        });
    }
};

// Both ports play the same picture, one row takes it at half size and the other at quarter size,
// and the callbacks compare each received frame with the picture computed beforehand.
TEST(MxProcessImplScale, HalfAndQuarterSizeV210RowsGiveTheCardsDownscaledPicture)
{
    PlatformTest::ScratchFolder scratch;
    const std::vector<std::uint8_t> picture = [] {
        // The random picture's first 1080 lines of 1920 pixels: legal samples, different everywhere.
        const std::vector<std::uint8_t> big = Mx4kTest::RandomPicture();
        std::vector<std::uint8_t> p(kV210Line * kRows);
        for (std::size_t y = 0; y < kRows; ++y)
            std::memcpy(p.data() + y * kV210Line, big.data() + y * Mx4kTest::kV210Line, kV210Line);
        return p;
    }();
    const std::string path = (scratch / "hd.v210").string();
    SdiTestSignals::WriteFile(path, picture.data(), picture.size());
    const std::vector<std::uint16_t> samples = SamplesOf(picture);
    const std::vector<std::uint8_t> half = Downscaled(samples, 2), quarter = Downscaled(samples, 4);

    SimDeviceConfig d = PcieCard(kSerial, kSlowdown);
    SimSdiFbPortConfig sdi;
    sdi.m_Standard = kStd1080p25;
    sdi.m_Picture = path;
    sdi.m_Frames = 8;
    for (int p = 0; p < 2; ++p)
        d.m_Ports.push_back(SdiPort({kInputCap, kSdiCap, kMxCapMatrix2}, CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd1080p25), sdi));
    ZqDevice card;
    ASSERT_NO_FATAL_FAILURE(InstallSimCard(card, d));
    {
        MxProcessImpl process;
        Received seen;
        // Sized before Start, because the callback reads the number of rows without the lock and
        // skips rows beyond it.
        seen.m_Rows.resize(2);
        std::vector<std::unique_ptr<ZqMxPort>> ports;
        for (std::int32_t r = 0; r < 2; ++r) {
            // One row a port: rows of one input would share one transfer at full size.
            const std::size_t k = r == 0 ? 2 : 4;
            seen.m_Rows[std::size_t(r)].m_Expected = r == 0 ? &half : &quarter;
            seen.m_Rows[std::size_t(r)].m_LineBytes = kV210Line / k;
            seen.m_Rows[std::size_t(r)].m_Lines = kRows / k;
            ports.push_back(std::make_unique<ZqMxPort>(ZqVideoStandard{kStd1080p25, 0}, -1));
            // Port numbers count from 1, rows from 0.
            ASSERT_EQ(ports.back()->AddPort(&card, r + 1), ZQAPI_OK);
            ASSERT_EQ(process.AttachRowToInput(r, *ports.back()->Impl()), ZQAPI_OK);
            ZqMxRowConfig row;
            row.m_Enable = true;
            row.m_VideoEnable = true;
            row.m_Video.m_PixelFormat = MX_PXFMT_V210;
            row.m_Video.m_LineAlignment = 128;
            // The scaling value is a code and not the divisor: 2 asks for half size, 3 for quarter
            // size.
            row.m_Video.m_Scaling = r == 0 ? 2 : 3;
            ASSERT_EQ(process.SetRowConfig(r, row), ZQAPI_OK);
        }
        ASSERT_EQ(process.AddCallback(&Received::Callback, &seen), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(10), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        const bool settled = seen.WaitSettled();
        // Stop comes before the counts are read below, which is done without the lock and so
        // relies on no callback running any more.
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        EXPECT_TRUE(settled) << "received frames";
        for (std::size_t r = 0; r < 2; ++r) {
            SCOPED_TRACE(r == 0 ? "half size" : "quarter size");
            EXPECT_GE(seen.m_Rows[r].m_Good, 2);
            EXPECT_EQ(seen.m_Rows[r].m_Wrong, 0) << seen.m_Rows[r].m_FirstWrong;
            EXPECT_EQ(seen.m_Rows[r].m_Failed, 0);
        }
    }
    // The block above has ended, so the process and the ports that use the card are destroyed
    // before it is removed.
    RemoveSimCard(card);
}

}  // namespace MxProcessImplScaleTestLocal
