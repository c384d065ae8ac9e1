// 1080p50 and 1080p59.94 level-B rows through the memoryless process on the SDI receive port of a
// simulated second-generation device: the port's lines alternate between links A and B, a frame
// beginning on the other link than the one before. Every frame's V210 video is the port's
// picture byte for byte, and every frame of either half carries the tone's samples of its period
// (at 59.94 Hz 800 or 801 as the cadence goes) on the channels of link A, the parser finding link
// A's line parity from the ST 352 identifiers, and none on link B's.

#include <gtest/gtest.h>

#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/memless/MxStallingInput.h"
#include "tests/LegalV210.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace MxPreProcessMemlessLevelBTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 2178000077;
constexpr std::size_t kV210Line = 5120;  // 1920 pixels
constexpr std::int32_t kChannels = 4;
constexpr std::int32_t kToneSamples = 48000;

// A v210 picture of legal 10-bit samples (4 to 1019), different on every line.
std::vector<std::uint8_t> MakePicture()
{
    return QvTest::LegalV210Picture(kV210Line * 1080, 57);
}

// The tone's sample of channel c at time t: its time and channel, audio in bits 8-31.
std::uint32_t ToneSample(std::int32_t t, std::int32_t c)
{
    return std::uint32_t(t * kChannels + c) << 8;
}

struct Seen {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    bool m_CheckVideo = false, m_CheckAudio = false;
    std::int32_t m_PerFrame[2] = {};  // the samples a frame may carry
    std::int32_t m_Good[3] = {};  // good frames by level-B phase
    std::int32_t m_Wrong = 0;
    std::int32_t m_Frames = 0;
    std::string m_FirstFault;
    // Frames that came without data, by status (the last slot for any other status).
    std::int32_t m_WithoutData[11] = {};
    std::int32_t m_NoFrame = 0;
    // Every callback in order: its frame number, the numbers skipped before it, the frame's
    // status (-1 without a frame) and the half of a good frame (0 for any other).
    struct Logged {
        std::int64_t m_Number;
        std::int32_t m_Skipped;
        std::int32_t m_Status;
        std::uint32_t m_GoodPhase;
    };
    std::vector<Logged> m_Log;

    std::string Summary()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::string s = "good frames: phase 1 " + std::to_string(m_Good[1]) + ", phase 2 " + std::to_string(m_Good[2]) +
                        "; callbacks " + std::to_string(m_Frames + m_NoFrame) + ", without a frame " +
                        std::to_string(m_NoFrame) + "; without data by status:";
        for (std::size_t i = 0; i < std::size(m_WithoutData); ++i)
            if (m_WithoutData[i] != 0)
                s += " " + (i + 1 < std::size(m_WithoutData) ? std::to_string(i) : std::string("other")) + " x" +
                     std::to_string(m_WithoutData[i]);
        return s;
    }

    // The first fault of a frame, or empty.
    std::string Check(const ZqMxFrame& frame) const
    {
        if (m_CheckVideo) {
            const MxVideoBufPlane& plane = frame.m_Video[0].m_Planes[0];
            if (!frame.m_VideoEnabled || frame.m_Video[0].m_NumLines != 1080 || plane.m_Data == nullptr ||
                plane.m_Stride < std::int32_t(kV210Line))
                return "no 1080-line video";
            for (std::size_t y = 0; y < 1080; ++y)
                if (std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride), m_Picture->data() + y * kV210Line,
                                kV210Line) != 0)
                    return "video line " + std::to_string(y) + " differs";
        }
        if (m_CheckAudio) {
            if (!frame.m_AudioEnabled || frame.m_AudioChannels.size() < 32)
                return "no audio of 32 channels";
            const ZqMxAudioChannel& first = frame.m_AudioChannels[0];
            const std::int32_t n = first.m_SampleCount;
            if ((n != m_PerFrame[0] && n != m_PerFrame[1]) || first.m_Buffer == nullptr)
                return "channel 0 has " + std::to_string(n) + " samples";
            // A run of the tone (at 50 Hz from a period's start) on each of the tone's channels.
            const std::int32_t t0 = std::int32_t(first.m_Buffer[0] >> 8) / kChannels;
            if (m_PerFrame[0] == m_PerFrame[1] && t0 % n != 0)
                return "channel 0 starts at tone time " + std::to_string(t0);
            for (std::int32_t c = 0; c < kChannels; ++c) {
                const ZqMxAudioChannel& ch = frame.m_AudioChannels[std::size_t(c)];
                if (ch.m_SampleCount != n)
                    return "channel " + std::to_string(c) + " has " + std::to_string(ch.m_SampleCount) + " samples";
                for (std::int32_t j = 0; j < n; ++j)
                    if (ch.m_Buffer[j] != ToneSample((t0 + j) % kToneSamples, c))
                        return "channel " + std::to_string(c) + " sample " + std::to_string(j) + " differs";
            }
            // Link B (channels 16 to 31) carries no audio.
            for (std::size_t c = 16; c < 32; ++c)
                if (frame.m_AudioChannels[c].m_SampleCount != 0)
                    return "link B channel " + std::to_string(c) + " has samples";
        }
        return {};
    }

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        const ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        if (frame == nullptr || frame->m_Status != 0) {
            // Frames that passed without data are no fault of the row, but a row that gives only
            // those has stalled: they are counted for the failure message.
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            seen.m_Log.push_back({data->m_Frame, data->m_NumSkipped, frame != nullptr ? frame->m_Status : -1, 0});
            if (frame == nullptr)
                ++seen.m_NoFrame;
            else
                ++seen.m_WithoutData[std::min<std::size_t>(std::size_t(std::max(frame->m_Status, 0)),
                                                          std::size(seen.m_WithoutData) - 1)];
            seen.m_Changed.notify_all();
            return;
        }
        const std::string fault = seen.Check(*frame);
        const std::uint32_t phase = frame->GetLevelBPhase();
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Log.push_back({data->m_Frame, data->m_NumSkipped, 0, 0});
        // The first frame may begin on link B before any identifier told the parser so: its
        // audio went to link B's channels and is dropped.
        if (seen.m_Frames++ == 0)
            return;
        if (fault.empty() && phase >= 1 && phase <= 2) {
            ++seen.m_Good[phase];
            seen.m_Log.back().m_GoodPhase = phase;
        } else {
            ++seen.m_Wrong;
            if (seen.m_FirstFault.empty())
                seen.m_FirstFault = fault.empty() ? "phase " + std::to_string(phase) : fault;
        }
        seen.m_Changed.notify_all();
    }
    // Good frames in all, and of each half.
    bool WaitGood(std::int32_t all, std::int32_t each)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(120), [&] {
            return m_Good[1] + m_Good[2] >= all && m_Good[1] >= each && m_Good[2] >= each;
        });
    }
};

class MxMemlessLevelB : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvmxlbXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void Install(std::int32_t standard)
    {
        m_Picture = MakePicture();
        std::ofstream(m_Dir / "p.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
        std::vector<std::uint32_t> tone;
        for (std::int32_t t = 0; t < kToneSamples; ++t)
            for (std::int32_t c = 0; c < kChannels; ++c)
                tone.push_back(ToneSample(t, c));
        std::ofstream(m_Dir / "tone.s32", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 4));
        const std::string xml = "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kSerial) +
                                "\"><bb2 version=\"6.5.0\"/>\n    <port><sdi standard=\"" + std::to_string(standard) + "\" picture=\"" +
                                (m_Dir / "p.v210").string() + "\" tone=\"" + (m_Dir / "tone.s32").string() +
                                "\" channels=\"" + std::to_string(kChannels) + "\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
    }
    void TearDown() override
    {
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }

    static ZqMxRowConfig Row(bool video, bool audio)
    {
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = video;
        row.m_Video.m_PixelFormat = 16;  // V210
        row.m_Video.m_LineAlignment = 128;
        row.m_AudioEnable = audio;
        row.m_AudioTemplate.m_Enable = true;
        row.m_AudioTemplate.m_Mode = 0;
        return row;
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
};

TEST_F(MxMemlessLevelB, ALevelBRowGivesThePictureAndTheToneInBothHalves)
{
    struct Case {
        const char* name;
        std::int32_t standard;
        bool video, audio;
        std::int32_t perFrame[2];
    };
    for (const Case& c : {Case{"1080p50 video", 57, true, false, {0, 0}}, Case{"1080p50 audio", 57, false, true, {960, 960}},
                          Case{"1080p50 video and audio", 57, true, true, {960, 960}},
                          Case{"1080p59.94 audio", 59, false, true, {800, 801}}}) {
        SCOPED_TRACE(c.name);
        Install(c.standard);
        ZqDevice device;
        ASSERT_EQ(device.AttachToSerial(kSerial), ZQAPI_OK);
        ZqMxPort port(ZqVideoStandard{c.standard, 0}, -1);
        ASSERT_EQ(port.AddPort(&device, 1), ZQAPI_OK);
        MxProcessMemless process;
        Seen seen;
        seen.m_Picture = &m_Picture;
        seen.m_CheckVideo = c.video;
        seen.m_CheckAudio = c.audio;
        seen.m_PerFrame[0] = c.perFrame[0];
        seen.m_PerFrame[1] = c.perFrame[1];
        ASSERT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, Row(c.video, c.audio)), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        // With HANC the frames follow the halves; video alone does not look at them.
        const bool got = seen.WaitGood(6, c.audio ? 3 : 0);
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        EXPECT_TRUE(got) << seen.Summary();
        EXPECT_EQ(seen.m_Wrong, 0) << "the first fault: " << seen.m_FirstFault;
        device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
    }
}

// The reader falls so far behind, six times, that the device's ring overflows and frames are lost.
// Each time the frames after the loss give the picture and the tone again in both halves: the
// halves go on alternating by the frames' count, so that the first frame read after the loss
// takes its audio from link A whether an odd or an even number of frames passed meanwhile.
TEST_F(MxMemlessLevelB, BothHalvesComeAgainAfterEveryOverflow)
{
    Install(57);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(kSerial), ZQAPI_OK);
    ZqMxPort port(ZqVideoStandard{57, 0}, -1);
    ASSERT_EQ(port.AddPort(&device, 1), ZQAPI_OK);
    constexpr std::size_t kStalls = 6;
    MxMemlessTest::StallingProcess process;
    Seen seen;
    seen.m_Picture = &m_Picture;
    seen.m_CheckVideo = true;
    seen.m_CheckAudio = true;
    seen.m_PerFrame[0] = seen.m_PerFrame[1] = 960;
    ASSERT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(true, true)), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    MxMemlessTest::StallingInput* input = process.Input();
    ASSERT_NE(input, nullptr);
    // From `from` to before `to`: after the first frame that shows a loss (passed without data,
    // or numbers skipped before it), the good frames of each half.
    auto after = [](const std::vector<Seen::Logged>& log, std::int64_t from, std::int64_t to) {
        std::array<std::int32_t, 3> good{};
        bool lost = false;
        for (const Seen::Logged& l : log) {
            if (l.m_Number < from || l.m_Number >= to)
                continue;
            lost = lost || l.m_Status != 0 || l.m_Skipped > 0;
            if (lost && l.m_GoodPhase != 0)
                ++good[l.m_GoodPhase];
        }
        return good;
    };
    const std::int64_t none = std::numeric_limits<std::int64_t>::max();
    // The next stall once the row gave both halves after the last one's loss.
    bool recovered = seen.WaitGood(2, 1);
    for (std::size_t i = 0; i < kStalls && recovered; ++i) {
        input->Stall();
        std::unique_lock<std::mutex> lock(seen.m_Lock);
        recovered = seen.m_Changed.wait_for(lock, std::chrono::seconds(120), [&] {
            const std::vector<std::int64_t> stalls = input->Stalls();
            if (stalls.size() != i + 1)
                return false;
            const std::array<std::int32_t, 3> good = after(seen.m_Log, stalls.back(), none);
            return good[1] >= 1 && good[2] >= 1;
        });
    }
    const std::vector<std::int64_t> stalls = input->Stalls();
    const std::int32_t overflowed = input->Overflowed();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_TRUE(recovered) << stalls.size() << " stalls; " << seen.Summary();
    EXPECT_EQ(overflowed, std::int32_t(stalls.size())) << "the device counted a ring's worth of frames and more in each stall";
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    EXPECT_EQ(seen.m_Wrong, 0) << "the first fault: " << seen.m_FirstFault;
    device.Detach();
}

}  // namespace MxPreProcessMemlessLevelBTestLocal
