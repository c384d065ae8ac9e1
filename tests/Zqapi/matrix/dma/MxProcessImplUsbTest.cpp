// Input rows of the DMA-based matrix process on the SDI inputs of a simulated USB device, whose
// frames reach the engine through the USB channel's reads: the picture of every received frame is
// the port's picture, field by field (V210 sample for sample, 8-bit formats as the 8-bit symbols,
// half and quarter size as the device's reduction rule computed here); raw rows give whole
// frames of the device's own signal, word for word; an audio and ancillary row gives the port's
// tone and its VANC packets on their lines, in SD and in HD (whose ancillary data the channel hands
// over as two streams). What the engine does with periods in which no frame came is its own
// business: only the frames it says it received are compared; those it lost it reports as
// failed, which a busy machine may cause now and then but never every frame. Every period comes to
// the callback once, in order, whatever became of its frame. The device's frame clock runs slowed
// (more in an instrumented build, whose conversions of a 1080-line frame take longer than a
// period), and the engine keeps its pace on the port clock that follows it.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "tests/SanitizerBuild.h"

namespace MxProcessImplUsbTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;
using MxDmaTest::CapsOfStandard;

constexpr std::int64_t kSerial = 3720000790;
constexpr int kInputCap = 52, kSdiCap = 99;
constexpr std::int32_t kStd625 = 89, kStd1080i50 = 67;
// The ports' VANC packets: LINE DID SDID BYTE...
constexpr const char* kVanc = "12 41 05 01 02 03 04\n13 61 01 10 20 30\n";

// The 10-bit samples (Cb Y Cr Y ...) of a v210 picture, line after line.
std::vector<std::uint16_t> SamplesOf(const std::vector<std::uint8_t>& v210, std::size_t width, std::size_t lines)
{
    const std::size_t lineBytes = width * 2 / 3 * 4;
    std::vector<std::uint16_t> out;
    out.reserve(width * 2 * lines);
    for (std::size_t y = 0; y < lines; ++y)
        for (std::size_t w = 0; w < width * 2 / 3; ++w) {
            std::uint32_t v = 0;
            std::memcpy(&v, v210.data() + y * lineBytes + 4 * w, 4);
            for (std::size_t s = 0; s < 3; ++s)
                out.push_back(std::uint16_t((v >> (10 * s)) & 0x3FF));
        }
    return out;
}

std::vector<std::uint8_t> V210Of(const std::vector<std::uint16_t>& samples)
{
    std::vector<std::uint8_t> out(samples.size() / 3 * 4);
    for (std::size_t w = 0; w < samples.size() / 3; ++w) {
        const std::uint32_t v = std::uint32_t(samples[3 * w]) | std::uint32_t(samples[3 * w + 1]) << 10 |
                                std::uint32_t(samples[3 * w + 2]) << 20;
        std::memcpy(out.data() + 4 * w, &v, 4);
    }
    return out;
}

// The lines of one field (1: the picture's even rows from the top, 2: the odd ones) of samples of
// `perLine` a line, reduced by k in both directions as the device reduces a field: each group
// Cb Y Cr Y of k groups over k lines keeps the chroma of the first group on the last line, each
// luma the mean of its k x k lumas; then to 8 bits (k > 1: the reduced picture is 8-bit).
std::vector<std::uint16_t> Field(const std::vector<std::uint16_t>& picture, std::size_t perLine, std::size_t lines,
                                 int field, std::size_t k)
{
    const std::size_t rows = lines / 2 / k, samples = perLine / k;
    const auto at = [&](std::size_t row, std::size_t s) {
        return std::uint32_t(picture[(2 * row + std::size_t(field - 1)) * perLine + s]);
    };
    std::vector<std::uint16_t> out;
    out.reserve(rows * samples);
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t g = 0; g < samples / 4; ++g) {
            const std::size_t base = 4 * k * g, last = j * k + k - 1;
            std::uint32_t luma[2] = {0, 0};
            for (std::size_t r = 0; r < k; ++r)
                for (std::size_t half = 0; half < 2; ++half)
                    for (std::size_t y = 0; y < k; ++y)
                        luma[half] += at(j * k + r, base + 2 * (half * k + y) + 1);
            const std::uint32_t v[4] = {at(last, base), luma[0] / std::uint32_t(k * k), at(last, base + 2),
                                        luma[1] / std::uint32_t(k * k)};
            for (std::uint32_t s : v)
                out.push_back(std::uint16_t(k > 1 ? (s >> 2) << 2 : s));
        }
    return out;
}

// How many times slower than the standards' rates the device's frame clock runs.
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr std::int32_t kSlowdown = 8;
#else
constexpr std::int32_t kSlowdown = 2;
#endif
// The end-to-end delay: the periods a frame has from its interrupt to its callback (on the slowed
// clock longer than converting a 1080-line frame takes under ThreadSanitizer).
constexpr std::int32_t kDelay = 16;
// How long a run may take to settle.
constexpr std::chrono::seconds kGuard{std::max(120, 30 * kSlowdown)};

// A frame the engine received but could not transfer is its report of a lost frame (a busy
// machine names the next slot too late, and the channel fills the same slot again); a path that
// fails every frame shows as this many failures before the good frames the runs wait for.
constexpr std::int32_t kManyFailed = 30;

// What the callbacks saw of the frames received.
struct Seen {
    // Checks one received frame: empty when right, else what is wrong.
    std::function<std::string(ZqMxFrame&)> m_Check;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::int32_t m_Good = 0, m_Wrong = 0, m_Failed = 0, m_Other = 0;
    std::string m_FirstWrong;
    std::vector<std::int64_t> m_Numbers;  // of the good frames
    std::int64_t m_LastPeriod = -1;       // of the last callback
    std::int32_t m_OutOfOrder = 0;        // callbacks of a period not after the one before
    // What the callbacks saw of the engine's pace: periods passed over beyond those it said it
    // skipped, frames it repeated, and the empty frames that stood in for missing ones.
    std::int64_t m_Missed = 0, m_Duplicates = 0, m_Empty = 0;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        ZqMxFrame* f = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        std::string wrong;
        const bool received = f != nullptr && f->m_Status == 0;
        if (received)
            wrong = seen.m_Check(*f);
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        if (data->m_Frame <= seen.m_LastPeriod)
            ++seen.m_OutOfOrder;
        else if (seen.m_LastPeriod >= 0)
            seen.m_Missed += std::max<std::int64_t>(0, data->m_Frame - seen.m_LastPeriod - 1 - data->m_NumSkipped);
        seen.m_LastPeriod = std::max(seen.m_LastPeriod, data->m_Frame);
        if (f != nullptr) {
            seen.m_Duplicates += f->m_Status == kMxEntryDuplicate ? 1 : 0;
            seen.m_Empty += f->m_Status >= kMxInpSignal && f->m_Status <= kMxInpWrongStd ? 1 : 0;
        }
        if (f != nullptr && f->m_Status == 8)
            ++seen.m_Failed;
        else if (!received)
            ++seen.m_Other;  // a period without a frame: counted by the engine, not compared
        else if (!wrong.empty())
            ++seen.m_Wrong;
        else {
            ++seen.m_Good;
            seen.m_Numbers.push_back(data->m_Frame);
        }
        if (!wrong.empty() && seen.m_FirstWrong.empty())
            seen.m_FirstWrong = wrong;
        seen.m_Changed.notify_all();
    }
};

// A run that settled: frames received right, none wrong, the lost ones not every frame, and
// every period's callback after the one before.
void ExpectSettled(Seen& seen)
{
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    EXPECT_GE(seen.m_Good, 3);
    EXPECT_EQ(seen.m_Wrong, 0) << seen.m_FirstWrong;
    EXPECT_LT(seen.m_Failed, kManyFailed);
    EXPECT_EQ(seen.m_OutOfOrder, 0) << "callbacks of a period not after the one before";
}

// A plane's lines against the expected bytes of `lineBytes` a line.
std::string ComparePlane(const ZqMxVideoBufDesc& d, const std::vector<std::uint8_t>& want, std::size_t lineBytes)
{
    if (d.m_NumPlanes < 1 || d.m_Planes[0].m_Data == nullptr)
        return "no picture";
    const MxVideoBufPlane& p = d.m_Planes[0];
    const std::size_t lines = want.size() / lineBytes;
    if (std::size_t(p.m_NumLines) != lines || p.m_Stride < std::int32_t(lineBytes))
        return "a plane of " + std::to_string(p.m_NumLines) + " lines of " + std::to_string(p.m_Stride) + " bytes";
    for (std::size_t y = 0; y < lines; ++y)
        if (std::memcmp(p.m_Data + y * std::size_t(p.m_Stride), want.data() + y * lineBytes, lineBytes) != 0)
            return "line " + std::to_string(y);
    return {};
}

class MxProcessImplUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Scratch = std::make_unique<PlatformTest::ScratchFolder>();
        m_Sd = SdiTestSignals::Picture(720, 576, 790);
        m_Hd = SdiTestSignals::Picture(1920, 1080, 791);
        m_Tone = SdiTestSignals::Tone(48000, 790);
        SdiTestSignals::WriteFile(Path("sd.v210"), m_Sd.data(), m_Sd.size());
        SdiTestSignals::WriteFile(Path("hd.v210"), m_Hd.data(), m_Hd.size());
        SdiTestSignals::WriteFile(Path("tone.s32"), m_Tone.data(), m_Tone.size() * 4);
        SdiTestSignals::WriteFile(Path("vanc.txt"), kVanc, std::strlen(kVanc));

        // Port 1 625i50, port 2 1080i50; no frame memory: a USB device.
        SimDeviceConfig d;
        d.m_Family = "usb";
        d.m_TypeNumber = 372;
        d.m_Serial = kSerial;
        d.m_UsbAddress = 5;
        d.m_Card.m_FrameClockSlowdown = kSlowdown;
        for (const std::int32_t code : {kStd625, kStd1080i50}) {
            SimPortConfig port;
            port.m_Caps = {kInputCap, kSdiCap, kMxCapMatrix2};
            const std::vector<int> caps = CapsOfStandard(code);
            port.m_Caps.insert(port.m_Caps.end(), caps.begin(), caps.end());
            port.m_SdiFb.m_Standard = code;
            port.m_SdiFb.m_Picture = Path(code == kStd625 ? "sd.v210" : "hd.v210");
            port.m_SdiFb.m_Tone = Path("tone.s32");
            port.m_SdiFb.m_Vanc = Path("vanc.txt");
            d.m_Ports.push_back(port);
        }
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Device.Detach();
        SimDevices::Instance().Clear();
        m_Scratch.reset();
    }
    std::string Path(const char* name) const { return (*m_Scratch / name).string(); }

    // Runs the row on the port until `frames` good frames came (or as many bad ones); false when
    // the process did not start or nothing settled in time.
    bool Run(std::int32_t number, std::int32_t standard, const ZqMxRowConfig& row, Seen& seen, std::int32_t frames = 3)
    {
        MxProcessImpl process;
        ZqMxPort port(ZqVideoStandard{standard, 0}, -1);
        EXPECT_EQ(port.AddPort(&m_Device, number, 0), ZQAPI_OK);
        EXPECT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
        EXPECT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
        EXPECT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        EXPECT_EQ(process.SetEndToEndDelay(kDelay), ZQAPI_OK);
        const ZQAPI_RESULT started = process.Start();
        EXPECT_EQ(started, ZQAPI_OK);
        if (started != ZQAPI_OK)
            return false;
        bool got = false;
        {
            std::unique_lock<std::mutex> lock(seen.m_Lock);
            got = seen.m_Changed.wait_for(lock, kGuard, [&] {
                return seen.m_Good >= frames || seen.m_Wrong >= frames || seen.m_Failed >= kManyFailed;
            });
        }
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        // Whatever the pace, the engine counted what it did to keep it.
        const MxProcessImpl::RunCounters counters = process.Counters();
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        EXPECT_LE(seen.m_Missed, counters.m_MissedClocks) << "every period passed over was counted";
        EXPECT_LE(seen.m_Duplicates, counters.m_Duplicates) << "every repeated frame was counted";
        EXPECT_LE(seen.m_Empty, counters.m_EmptyFrames) << "every empty frame was counted";
        EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
        return got;
    }

    std::unique_ptr<PlatformTest::ScratchFolder> m_Scratch;
    std::vector<std::uint8_t> m_Sd, m_Hd;
    std::vector<std::int32_t> m_Tone;
    ZqDevice m_Device;
};

// Each field of every received frame, in full and reduced pictures of 8 and 10 bits.
TEST_F(MxProcessImplUsb, VideoRowsGiveThePortsPictureFieldByField)
{
    const std::vector<std::uint16_t> sd = SamplesOf(m_Sd, 720, 576), hd = SamplesOf(m_Hd, 1920, 1080);
    struct Case {
        const char* name;
        std::uint32_t format;
        std::int32_t scaling;  // 1 full, 2 half, 3 quarter
        bool hd;               // 1080i50 on port 2, else 625i50 on port 1
    };
    const Case cases[] = {
        {"V210", MX_PXFMT_V210, 1, false},
        {"Uyvy8", MX_PXFMT_UYVY8, 1, false},
        {"Uyvy16", MX_PXFMT_UYVY16, 1, false},
        {"Uyvy8 half", MX_PXFMT_UYVY8, 2, false},
        {"Uyvy8 quarter", MX_PXFMT_UYVY8, 3, false},
        {"1080i50 V210", MX_PXFMT_V210, 1, true},
        {"1080i50 Uyvy8 quarter", MX_PXFMT_UYVY8, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t k = c.scaling == 2 ? 2 : c.scaling == 3 ? 4 : 1;
        const std::size_t width = c.hd ? 3840 : 1440, lines = c.hd ? 1080 : 576;
        const std::size_t perLine = width / k;
        std::vector<std::uint8_t> want[2];
        std::size_t lineBytes = 0;
        for (int field = 1; field <= 2; ++field) {
            const std::vector<std::uint16_t> f = Field(c.hd ? hd : sd, width, lines, field, k);
            std::vector<std::uint8_t>& w = want[field - 1];
            if (c.format == MX_PXFMT_V210) {
                w = V210Of(f);
                lineBytes = perLine / 3 * 4;
            } else if (c.format == MX_PXFMT_UYVY16) {
                for (std::uint16_t s : f) {
                    w.push_back(std::uint8_t(s & 0xFF));
                    w.push_back(std::uint8_t(s >> 8));
                }
                lineBytes = perLine * 2;
            } else {
                for (std::uint16_t s : f)
                    w.push_back(std::uint8_t(s >> 2));
                lineBytes = perLine;
            }
        }
        Seen seen;
        seen.m_Check = [&](ZqMxFrame& f) {
            for (int field = 0; field < 2; ++field) {
                const std::string wrong = ComparePlane(f.m_Video[field], want[field], lineBytes);
                if (!wrong.empty())
                    return "field " + std::to_string(field + 1) + ": " + wrong;
            }
            return std::string();
        };
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = c.format;
        row.m_Video.m_Scaling = std::uint32_t(c.scaling);
        row.m_Video.m_LineAlignment = 128;
        EXPECT_TRUE(Run(c.hd ? 2 : 1, c.hd ? kStd1080i50 : kStd625, row, seen))
            << "frames received; periods without one " << seen.m_Other;
        ExpectSettled(seen);
    }
}

// The device reduces pictures into 8 bits only, and nothing widens them again: a reduced row of a
// wider format is refused when the process starts, not failed frame after frame.
TEST_F(MxProcessImplUsb, AReducedRowOfMoreThanEightBitsIsRefusedAtTheStart)
{
    for (const std::uint32_t format : {MX_PXFMT_V210, MX_PXFMT_UYVY16, MX_PXFMT_UYVY10}) {
        for (const std::uint32_t scaling : {2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " scaling " << scaling);
            MxProcessImpl process;
            ZqMxPort port(ZqVideoStandard{kStd625, 0}, -1);
            ASSERT_EQ(port.AddPort(&m_Device, 1, 0), ZQAPI_OK);
            ASSERT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
            ZqMxRowConfig row;
            row.m_Enable = true;
            row.m_VideoEnable = true;
            row.m_Video.m_PixelFormat = format;
            row.m_Video.m_Scaling = scaling;
            ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
            EXPECT_EQ(process.Start(), ZQAPI_E_CONFIG);
        }
    }
}

// Raw rows of the whole frame: the device's frame of the signal, every line's timing references
// (HD: with its line numbers), its VANC and its picture word for word, 10-bit packed as the
// device sends them or widened to 16-bit words (the horizontal blanking carries the tone, whose
// packets the audio row checks, and HD's line checksums cover it; which second of the tone a
// frame holds is not known here).
TEST_F(MxProcessImplUsb, RawRowsGiveWholeFramesOfTheSignal)
{
    struct Case {
        const char* name;
        std::int32_t code, port, format;
    };
    const Case cases[] = {
        {"625i50 packed", kStd625, 1, 1},
        {"625i50 16-bit", kStd625, 1, 2},
        {"1080i50 packed", kStd1080i50, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hd = c.code == kStd1080i50;
        SimSdiSignal signal;
        std::string error;
        ASSERT_TRUE(signal.Init(c.code, hd ? m_Hd : m_Sd, m_Tone, 4,
                                SimSdiParseVancList(std::vector<std::uint8_t>(kVanc, kVanc + std::strlen(kVanc))),
                                error))
            << error;
        std::vector<std::uint16_t> want;
        signal.Frame(0, want);
        // Symbols a line; the end of the timing reference (HD: line numbers, before the
        // checksums) and of the horizontal blanking, before the SAV.
        const std::size_t line = hd ? 5280 : 1728, reference = hd ? 12 : 4, blanking = hd ? 1432 : 284;
        const std::int32_t lines = hd ? 1125 : 625;
        ASSERT_EQ(want.size(), line * std::size_t(lines));
        Seen seen;
        seen.m_Check = [&](ZqMxFrame& f) {
            const ZqMxRawBufDesc& raw = f.m_Raw;
            if (raw.m_Data == nullptr || raw.m_NumLines != lines || raw.m_Format != c.format || raw.m_LineBytes > 0)
                return std::string("no raw frame of its lines in one run");
            if (std::size_t(raw.m_Size) < want.size() * (c.format == 1 ? 10 : 16) / 8)
                return "a raw frame of " + std::to_string(raw.m_Size) + " bytes";
            for (std::size_t i = 0; i < want.size(); ++i) {
                std::uint32_t w = 0;
                if (c.format == 1) {
                    const std::size_t bit = i * 10;
                    w = (std::uint32_t(raw.m_Data[bit / 8]) | std::uint32_t(raw.m_Data[bit / 8 + 1]) << 8) >> (bit % 8) &
                        0x3FF;
                } else {
                    w = std::uint32_t(raw.m_Data[2 * i]) | std::uint32_t(raw.m_Data[2 * i + 1]) << 8;
                }
                const std::size_t at = i % line;
                if ((at < reference || at >= blanking) && w != want[i])
                    return "line " + std::to_string(i / line + 1) + " symbol " + std::to_string(at);
            }
            return std::string();
        };
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_RawEnable = true;
        row.m_Raw.m_Format = c.format;
        EXPECT_TRUE(Run(c.port, c.code, row, seen)) << "frames received";
        ExpectSettled(seen);
    }
}

// The tone in the four channels (SD: its upper 20 bits; HD: 24) and the port's VANC packets.
TEST_F(MxProcessImplUsb, AudioAndAncillaryRowsGiveTheToneAndTheVancPackets)
{
    for (const std::int32_t code : {kStd625, kStd1080i50}) {
        SCOPED_TRACE(code == kStd625 ? "625i50" : "1080i50");
        const bool hd = code == kStd1080i50;
        std::vector<std::int32_t> tone;
        for (std::int32_t v : m_Tone)
            tone.push_back(std::int32_t(std::uint32_t(v) & (hd ? 0xFFFFFF00u : 0xFFFFF000u)));
        tone.insert(tone.end(), tone.begin(), tone.end());  // looped over its end
        const std::vector<std::string> vanc = {"12 41 05 01020304", "13 61 01 102030"};
        Seen seen;
        seen.m_Check = [&](ZqMxFrame& f) {
            if (!f.m_AudioEnabled || !f.m_AuxEnabled)
                return std::string("no audio or ancillary data");
            std::vector<std::int32_t> samples;
            for (std::size_t c = 0; c < 4; ++c) {
                if (c >= f.m_AudioChannels.size() || !f.m_AudioChannels[c].m_HasData ||
                    f.m_AudioChannels[c].m_Buffer == nullptr || f.m_AudioChannels[c].m_SampleCount != 1920)
                    return "channel " + std::to_string(c) + " without its 1920 samples";
            }
            for (std::int32_t i = 0; i < 1920; ++i)
                for (std::size_t c = 0; c < 4; ++c)
                    samples.push_back(std::int32_t(f.m_AudioChannels[c].m_Buffer[i]));
            const auto at = std::search(tone.begin(), tone.end(), samples.begin(), samples.end());
            if (at == tone.end() || (at - tone.begin()) % 4 != 0)
                return std::string("the samples are no run of the tone in channel order");
            std::vector<ZqMxAncPacket> packets(64);
            std::int32_t count = std::int32_t(packets.size());
            if (ZqFailed(f.FindAncPackets(-1, -1, packets.data(), &count, 4, -1, -1, -1, -1)))
                return std::string("no VANC packets");
            std::vector<std::string> got;
            for (std::int32_t i = 0; i < count; ++i) {
                const ZqMxAncPacket& p = packets[std::size_t(i)];
                if ((p.m_Did & 0xFF) == 0x41 && (p.m_Sdid & 0xFF) == 0x01)
                    continue;  // the payload identifier the signal carries
                char text[40];
                std::snprintf(text, sizeof text, "%d %02X %02X ", p.m_LineNumber, unsigned(p.m_Did) & 0xFF,
                              unsigned(p.m_Sdid) & 0xFF);
                std::string s = text;
                for (std::int32_t j = 0; j < p.m_DataCount && p.m_UserWords != nullptr; ++j) {
                    std::snprintf(text, sizeof text, "%02X", unsigned(p.m_UserWords[j]) & 0xFF);
                    s += text;
                }
                got.push_back(s);
            }
            if (got != vanc)
                return "VANC packets " + (got.empty() ? std::string("none") : got.front());
            return std::string();
        };
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_AudioEnable = true;
        row.m_AudioTemplate.m_Enable = true;
        row.m_AudioTemplate.m_Mode = 0;  // PCM samples in bits 8 to 31
        row.m_AncEnable = true;
        row.m_Anc.m_Enable = true;
        EXPECT_TRUE(Run(hd ? 2 : 1, code, row, seen)) << "frames received";
        ExpectSettled(seen);
    }
}

}  // namespace MxProcessImplUsbTestLocal
