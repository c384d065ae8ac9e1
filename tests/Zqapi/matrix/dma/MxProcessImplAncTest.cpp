// The ancillary side of the DMA-based matrix process on a simulated PCIe card in matrix mode: a
// received 625i50 row gives the port's tone in its channels, the samples of each frame running on
// from those of the frame before; the port's VANC packets in the frame's packet list on their
// lines; and the wide-screen signalling drawn on the picture's first line in the frame's record
// of field 1. A 525-line row gives the captions drawn on both fields' line 21.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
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

namespace MxProcessImplAncTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000762;
constexpr std::int32_t kStd625 = 89, kStd525 = 88;
constexpr std::size_t kSdStride = 1920;  // a v210 line of 720 samples
constexpr std::int32_t kWssBits = 0x2A47;  // 14 bits

using namespace MxDmaTest;

// A 625-line v210 picture whose first line (line 23, the first of field 1) carries the WSS
// waveform of kWssBits on black.
std::vector<std::uint8_t> WssPicture()
{
    std::vector<std::uint8_t> picture = SdiTestSignals::Picture(720, 576, 762);
    std::vector<std::uint8_t> luma(720), chroma(720);
    ZqMxWss record;
    record.m_State = 1;
    record.m_Bits = kWssBits;
    record.m_NumBits = 14;
    EXPECT_EQ(WssEncode(record, MxVbiLineBuf{luma.data(), chroma.data(), 720}), ZQAPI_OK);
    // Cb Y Cr Y ..., three 10-bit symbols a 32-bit word.
    std::vector<std::uint32_t> symbols(1440);
    for (std::size_t i = 0; i < 720; ++i) {
        symbols[2 * i] = 512;
        symbols[2 * i + 1] = std::uint32_t(luma[i]) << 2;
    }
    for (std::size_t w = 0; w < 480; ++w) {
        const std::uint32_t word = symbols[3 * w] | symbols[3 * w + 1] << 10 | symbols[3 * w + 2] << 20;
        std::memcpy(picture.data() + 4 * w, &word, 4);
    }
    return picture;
}

// A 525-line v210 picture whose first six lines (lines 20 to 22 of both fields) carry the
// caption waveform of the pair (0xC1, 0x80).
std::vector<std::uint8_t> CaptionPicture()
{
    std::vector<std::uint8_t> picture = SdiTestSignals::Picture(720, 486, 88);
    std::vector<std::uint8_t> luma(720), chroma(720);
    ZqMxLine21 record;
    record.m_Bytes[0] = 0xC1;
    record.m_Bytes[1] = 0x80;
    record.m_Valid = true;
    EXPECT_EQ(Line21Encode(record, MxVbiLineBuf{luma.data(), chroma.data(), 720}), ZQAPI_OK);
    for (std::size_t row = 0; row < 6; ++row)
        for (std::size_t w = 0; w < 480; ++w) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t s = 3 * w + k;
                word |= (s % 2 == 0 ? 512u : std::uint32_t(luma[s / 2]) << 2) << (10 * k);
            }
            std::memcpy(picture.data() + row * kSdStride + 4 * w, &word, 4);
        }
    return picture;
}

// What the callbacks saw of the received frames.
struct Seen {
    struct Frame {
        std::int64_t m_Number = 0;
        std::vector<std::int32_t> m_Samples;  // four channels interleaved
        std::vector<std::int32_t> m_SampleCounts;
        std::vector<std::string> m_Vanc;  // "LINE DID SDID DATA"
        ZqMxWss m_Wss;
        ZqMxLine21 m_Line21[2];
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Frame> m_Frames;
    std::int32_t m_Others = 0;
    bool m_Audio = true;  // whether the row carries audio

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        ZqMxFrame* f = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        if (f == nullptr || f->m_Status != 0 || f->m_AudioEnabled != seen.m_Audio || !f->m_AuxEnabled) {
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            ++seen.m_Others;
            return;
        }
        Frame got;
        got.m_Number = data->m_Frame;
        std::int32_t n = -1;
        for (std::size_t c = 0; c < 4 && c < f->m_AudioChannels.size(); ++c) {
            const ZqMxAudioChannel& ch = f->m_AudioChannels[c];
            const std::int32_t count = ch.m_HasData && ch.m_Buffer != nullptr ? ch.m_SampleCount : 0;
            got.m_SampleCounts.push_back(count);
            n = n < 0 ? count : std::min(n, count);
        }
        for (std::int32_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                got.m_Samples.push_back(std::int32_t(f->m_AudioChannels[c].m_Buffer[i]));
        std::vector<ZqMxAncPacket> packets(64);
        std::int32_t count = std::int32_t(packets.size());
        if (ZqSuccess(f->FindAncPackets(-1, -1, packets.data(), &count, 4, -1, -1, -1, -1)))
            for (std::int32_t i = 0; i < count; ++i) {
                const ZqMxAncPacket& p = packets[std::size_t(i)];
                char text[32];
                std::snprintf(text, sizeof text, "%d %02X %02X ", p.m_LineNumber, unsigned(p.m_Did) & 0xFF,
                              unsigned(p.m_Sdid) & 0xFF);
                std::string s = text;
                for (std::int32_t j = 0; j < p.m_DataCount && p.m_UserWords != nullptr; ++j) {
                    std::snprintf(text, sizeof text, "%02X", unsigned(p.m_UserWords[j]) & 0xFF);
                    s += text;
                }
                got.m_Vanc.push_back(s);
            }
        got.m_Wss = f->m_Wss[0];
        got.m_Line21[0] = f->m_Line21[0];
        got.m_Line21[1] = f->m_Line21[1];
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Frames.push_back(std::move(got));
        seen.m_Changed.notify_all();
    }
};

class MxProcessImplAnc : public SimCardFixture<> {
protected:
    void SetUp() override
    {
        m_Scratch = std::make_unique<PlatformTest::ScratchFolder>();
        const std::vector<std::uint8_t> picture = WssPicture();
        m_Tone = SdiTestSignals::Tone(48000, 762);
        SdiTestSignals::WriteFile(Path("sd.v210"), picture.data(), picture.size());
        SdiTestSignals::WriteFile(Path("tone.s32"), m_Tone.data(), m_Tone.size() * 4);
        const std::string vanc = "12 41 05 01 02 03 04\n13 61 01 10 20 30\n";
        SdiTestSignals::WriteFile(Path("vanc.txt"), vanc.data(), vanc.size());

        const std::vector<std::uint8_t> captions = CaptionPicture();
        SdiTestSignals::WriteFile(Path("ntsc.v210"), captions.data(), captions.size());

        // The card's frame clock runs slower than the standard's rate, so that a busy machine
        // keeps the pace and the frames that come one after the other are the card's.
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
        SimDeviceConfig d = PcieCard(kSerial, 4);
#else
        SimDeviceConfig d = PcieCard(kSerial, 2);
#endif
        SimSdiFbPortConfig sd;
        sd.m_Standard = kStd625;
        sd.m_Picture = Path("sd.v210");
        sd.m_Tone = Path("tone.s32");
        sd.m_Vanc = Path("vanc.txt");
        sd.m_Frames = 16;
        SimSdiFbPortConfig ntsc;
        ntsc.m_Standard = kStd525;
        ntsc.m_Picture = Path("ntsc.v210");
        ntsc.m_Vanc = Path("vanc.txt");
        ntsc.m_Frames = 16;
        d.m_Ports = {SdiPort({kInputCap, kSdiCap, kMxCapMatrix2}, CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd625), sd),
                     SdiPort({kInputCap, kSdiCap, kMxCapMatrix2}, CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd525), ntsc)};
        InstallCard(d);
    }
    void TearDown() override
    {
        SimCardFixture::TearDown();
        m_Scratch.reset();
    }
    std::string Path(const char* name) const { return (*m_Scratch / name).string(); }
    // Runs the row on the port (1-based) until four frames came with their ancillary data and
    // `enough` holds of what came (at most a minute); gives the run's counters.
    bool Run(std::int32_t number, std::int32_t standard, const ZqMxRowConfig& row, Seen& seen,
             MxProcessImpl::RunCounters& counters,
             const std::function<bool(const std::vector<Seen::Frame>&)>& enough = nullptr)
    {
        MxProcessImpl process;
        ZqMxPort port(ZqVideoStandard{standard, 0}, -1);
        EXPECT_EQ(port.AddPort(&m_Card, number, 0), ZQAPI_OK);
        EXPECT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
        EXPECT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
        EXPECT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        EXPECT_EQ(process.SetEndToEndDelay(16), ZQAPI_OK);
        if (process.Start() != ZQAPI_OK)
            return false;
        bool got = false;
        {
            std::unique_lock<std::mutex> lock(seen.m_Lock);
            got = seen.m_Changed.wait_for(lock, std::chrono::seconds(60), [&] {
                return seen.m_Frames.size() >= 4 && (!enough || enough(seen.m_Frames));
            });
        }
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        counters = process.Counters();
        return got;
    }

    std::unique_ptr<PlatformTest::ScratchFolder> m_Scratch;
    std::vector<std::int32_t> m_Tone;
};

TEST_F(MxProcessImplAnc, A625i50RowGivesTheToneRunningOnTheVancPacketsAndTheWss)
{
    // The tone as SD carries it (20 bits: bits 8 to 11 dropped), looped over its end: one second,
    // 25 frames of 1920 samples on each of the four channels.
    std::vector<std::int32_t> tone;
    for (std::int32_t v : m_Tone)
        tone.push_back(std::int32_t(std::uint32_t(v) & 0xFFFFF000u));
    const std::size_t period = tone.size();
    constexpr std::size_t kFrameSamples = 1920u * 4u;
    tone.insert(tone.end(), tone.begin(), tone.end());
    // Where a frame's samples lie in the tone (`period` when they are no run of it).
    const auto offsetOf = [&](const Seen::Frame& f) {
        if (f.m_Samples.size() != kFrameSamples)
            return period;
        const auto at = std::search(tone.begin(), tone.end(), f.m_Samples.begin(), f.m_Samples.end());
        return at == tone.end() ? period : std::size_t(at - tone.begin()) % period;
    };
    // How many of the card's frames lie from one frame's samples to the next's (0 when the
    // distance is no whole number of frames).
    const auto framesOn = [&](const Seen::Frame& before, const Seen::Frame& after) -> std::size_t {
        const std::size_t was = offsetOf(before), is = offsetOf(after);
        if (was == period || is == period)
            return 0;
        const std::size_t d = (is + period - was) % period;
        return d % kFrameSamples == 0 ? d / kFrameSamples : 0;
    };
    // Two frames one after the other whose samples run on.
    const auto runOn = [&](const std::vector<Seen::Frame>& frames) {
        for (std::size_t k = 1; k < frames.size(); ++k)
            if (frames[k].m_Number == frames[k - 1].m_Number + 1 && framesOn(frames[k - 1], frames[k]) == 1)
                return true;
        return false;
    };

    Seen seen;
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_AudioEnable = true;
    row.m_AudioTemplate.m_Enable = true;
    row.m_AudioTemplate.m_Mode = 0;  // PCM samples in bits 8 to 31
    row.m_AncEnable = true;
    row.m_Anc.m_Enable = true;
    row.m_Wss.m_Enable = true;
    MxProcessImpl::RunCounters counters;
    ASSERT_TRUE(Run(1, kStd625, row, seen, counters, runOn))
        << "received frames with their audio and ancillary data, two of them one after the other; others "
        << seen.m_Others;

    std::lock_guard<std::mutex> lock(seen.m_Lock);
    for (std::size_t k = 0; k < seen.m_Frames.size(); ++k) {
        const Seen::Frame& f = seen.m_Frames[k];
        SCOPED_TRACE("frame " + std::to_string(f.m_Number));
        EXPECT_EQ(f.m_SampleCounts, (std::vector<std::int32_t>{1920, 1920, 1920, 1920}));
        ASSERT_EQ(f.m_Samples.size(), kFrameSamples);
        const std::size_t offset = offsetOf(f);
        ASSERT_NE(offset, period) << "a run of the tone";
        EXPECT_EQ(offset % 4, 0u) << "channels in order";
        if (k > 0) {
            // The frame after holds the card's next frame, its samples following the frame
            // before's; frames passed over pass over as many of the card's. A host late to
            // program the buffer after it leaves the card writing the same buffer again: the
            // engine then hands that buffer's frame on as no received frame.
            const Seen::Frame& before = seen.m_Frames[k - 1];
            const std::size_t gap = std::size_t(f.m_Number - before.m_Number);
            EXPECT_EQ(offset, (offsetOf(before) + gap * kFrameSamples) % period)
                << "the frame before (" << before.m_Number << ")'s samples " << offsetOf(before);
        }
        EXPECT_EQ(f.m_Vanc, (std::vector<std::string>{"12 41 05 01020304", "13 61 01 102030"}));
        EXPECT_EQ(f.m_Wss.m_State, 1);
        EXPECT_EQ(f.m_Wss.m_NumBits, 14);
        EXPECT_EQ(f.m_Wss.m_Bits, kWssBits);
    }
}

// Disabled: the simulated card counts a transfer's first line as a line of its frame, whose 525
// lines begin at SDI line 4, where the engine names SDI lines; the VANC packets of lines 12 and 13
// then come out as lines 9 and 10, and the caption line read is line 24.
TEST_F(MxProcessImplAnc, DISABLED_A525LineRowGivesTheCaptionsOfBothFieldsAndTheVancPackets)
{
    Seen seen;
    seen.m_Audio = false;
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_AncEnable = true;
    row.m_Anc.m_Enable = true;
    row.m_Line21.m_Enable = true;
    MxProcessImpl::RunCounters counters;
    ASSERT_TRUE(Run(2, kStd525, row, seen, counters)) << "received frames with their ancillary data; others " << seen.m_Others;
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    for (const Seen::Frame& f : seen.m_Frames) {
        SCOPED_TRACE("frame " + std::to_string(f.m_Number));
        for (const ZqMxLine21& caption : f.m_Line21) {
            EXPECT_TRUE(caption.m_Valid);
            EXPECT_EQ(caption.m_Bytes[0], 0xC1);
            EXPECT_EQ(caption.m_Bytes[1], 0x80);
        }
        EXPECT_EQ(f.m_Vanc, (std::vector<std::string>{"12 41 05 01020304", "13 61 01 102030"}));
    }
}

}  // namespace MxProcessImplAncTestLocal
