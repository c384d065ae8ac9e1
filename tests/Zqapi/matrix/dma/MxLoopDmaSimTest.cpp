// The DMA-based matrix process on a simulated PCIe card in real time: row 0 receives port 1 (a
// picture and a tone) and transmits on port 2, which plays into a capture file and into port 3;
// row 1 receives port 3. The callback stamps each period's number into row 0's frame and passes
// its audio channels on.
//
// What the engine does with each frame holds at any pace: every period reaches the callbacks once
// or is counted as skipped; a duplicated or empty frame is one the engine counted; a stamp comes
// back on row 1 in order, never sooner than the process's delay, with the port's picture around
// it when row 0 had received a frame in the stamped period; row 0's fresh frames carry the tone's
// samples one frame on. On a machine that keeps the pace the loop settles: over 100 periods in a
// row every stamp comes back once and in order exactly the delay late, and each of those frames
// left row 0 with the tone's next 1920 samples. A machine that does not keep it makes the engine
// late: it then stops after a fixed number of the card's periods, and at least one stamped
// picture came through. (That the tone comes back out of the looped input is not checked: the
// transmit side of the engine embeds none of the channels passed on yet.)
//
// The simulated card's frame clock (its frames, interrupts and reference clock) runs slower than
// the standard's rate, so that the engine, which paces itself by that clock alone, has the time a
// slow build on a busy machine needs for a period's work: the loop cases run beside the other
// tests.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/SanitizerBuild.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace MxLoopDmaSimTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000762;
constexpr int kWanted = 100;
// The card's periods after which a run that has not settled ends.
constexpr std::int64_t kMaxPeriods = 300;
constexpr std::size_t kSamplesPerFrame = 1920;  // 48 kHz at 25 Hz

#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A standard as the test needs it: its code and I/O-standard value, its picture (lines and v210
// bytes a line) and how the capture codes a frame (lines of words, each line its horizontal
// blanking then its active words; the first active row of field 1).
struct Standard {
    const char* m_Name;
    std::int32_t m_Code;
    std::int32_t m_IoValue;
    std::int32_t m_PictureLines;
    std::size_t m_V210Line;
    std::size_t m_SdiLines, m_WordsPerLine, m_BlankWords;
    std::size_t m_Field1Row, m_Field2Row;
    std::size_t m_PayloadRows[2];  // the rows of the ST 352 packets (the line after each switching line but one)
    std::uint8_t m_PayloadId[4];   // the standard's ST 352 identifier, byte 1 first
    std::size_t FrameWords() const { return m_SdiLines * m_WordsPerLine; }
    bool Hd() const { return m_SdiLines > 625; }
    // How many times slower than the standard's rate the card's clock runs here: enough for
    // three such runs at once on two cores shared with two other busy processes (an HD period's
    // work, card and engine together, is about a third of a core-second under the sanitizers and
    // a ninth optimised; each run gets under half a core there).
    std::int32_t Slowdown() const { return kSanitized ? (Hd() ? 32 : 8) : (Hd() ? 8 : 2); }
};
// 625i50: 270 Mb/s 625 lines (0x81), interlaced 25 Hz (0x05), 4:2:2 (0x00), 10 bits (0x01);
// 1080i50: 1.5 Gb/s 1080 lines (0x85), the rest alike.
constexpr Standard kSd{"625i50", 89, 47, 576, 1920, 625, 1728, 288, 22, 335, {8, 321}, {0x81, 0x05, 0x00, 0x01}};
constexpr Standard kHd{"1080i50", 67, 40, 1080, 5120, 1125, 5280, 1440, 20, 583, {9, 571}, {0x85, 0x05, 0x00, 0x01}};

using namespace MxDmaTest;

std::uint32_t Lcg(std::uint32_t& x)
{
    x = x * 1664525u + 1013904223u;
    return x;
}

std::int64_t ReadStamp(const ZqMxFrame& f, const Standard& s) { return ReadFrameStamp(f, s.m_V210Line); }

// The stamp of a captured frame (the first active words of field 1's first row).
std::int64_t CaptureStamp(const std::uint16_t* frame, const Standard& s)
{
    const std::uint16_t* a = frame + s.m_Field1Row * s.m_WordsPerLine + s.m_BlankWords;
    std::uint32_t samples[12];
    for (int i = 0; i < 12; ++i)
        samples[i] = a[i] & 1023u;
    return StampOfSamples(samples);
}

// A captured frame's ST 291 packets in the horizontal blanking (HD: of stream `stream`, 0 C and
// 1 Y) and in the active part of row `row`: DID, SDID and user words.
struct Packet {
    std::uint8_t m_Did, m_Sdid;
    std::vector<std::uint8_t> m_Data;
};
std::vector<Packet> PacketsOf(const std::uint16_t* w, std::size_t n, std::size_t stride)
{
    std::vector<Packet> out;
    const auto at = [&](std::size_t i) { return std::uint32_t(w[i * stride]); };
    for (std::size_t i = 0; i + 6 < n;) {
        if ((at(i) & 0x3FC) != 0 || (at(i + 1) & 0x3FC) != 0x3FC || (at(i + 2) & 0x3FC) != 0x3FC) {
            ++i;
            continue;
        }
        Packet p{std::uint8_t(at(i + 3)), std::uint8_t(at(i + 4)), {}};
        const std::size_t dc = at(i + 5) & 0xFF;
        for (std::size_t k = 0; k < dc && i + 6 + k < n; ++k)
            p.m_Data.push_back(std::uint8_t(at(i + 6 + k)));
        out.push_back(std::move(p));
        i += 7 + dc;
    }
    return out;
}
std::vector<Packet> RowPackets(const std::uint16_t* frame, const Standard& s, std::size_t row)
{
    const std::uint16_t* l = frame + row * s.m_WordsPerLine;
    std::vector<Packet> all;
    const auto add = [&all](std::vector<Packet> more) { all.insert(all.end(), more.begin(), more.end()); };
    const std::size_t active = s.m_WordsPerLine - s.m_BlankWords;
    if (s.Hd()) {
        for (std::size_t stream = 0; stream < 2; ++stream) {
            add(PacketsOf(l + 16 + stream, s.m_BlankWords / 2 - 12, 2));
            add(PacketsOf(l + s.m_BlankWords + stream, active / 2, 2));
        }
    } else {
        add(PacketsOf(l + 4, s.m_BlankWords - 8, 1));
        add(PacketsOf(l + s.m_BlankWords, active, 1));
    }
    return all;
}

// Whether every active word of a captured frame is black (Cb/Cr 512, Y 64).
bool IsBlack(const std::uint16_t* frame, const Standard& s)
{
    for (std::size_t row = 0; row < s.m_SdiLines; ++row) {
        const std::uint16_t* a = frame + row * s.m_WordsPerLine + s.m_BlankWords;
        for (std::size_t i = 0; i < s.m_WordsPerLine - s.m_BlankWords; ++i)
            if (a[i] != (i % 2 == 0 ? 0x200 : 0x040))
                return false;
    }
    return true;
}

std::vector<std::vector<std::uint16_t>> CaptureFrames(const std::string& path, const Standard& s)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<std::vector<std::uint16_t>> frames;
    for (std::vector<std::uint16_t> frame(s.FrameWords());
         f.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size() * 2));)
        frames.push_back(frame);
    return frames;
}

ZqMxRowConfig LoopRow()
{
    ZqMxRowConfig row = V210Row();
    row.m_AudioEnable = true;
    row.m_AudioTemplate.m_Enable = true;
    row.m_AudioTemplate.m_Mode = 0;    // PCM samples
    row.m_AudioTemplate.m_Format = 0;  // audio in bits 8 to 31
    return row;
}

// The first samples of the first two channels of a frame (empty without audio).
std::vector<std::uint32_t> FirstSamples(const ZqMxFrame& f)
{
    std::vector<std::uint32_t> out;
    for (std::size_t c = 0; c < 2 && c < f.m_AudioChannels.size(); ++c) {
        const ZqMxAudioChannel& ch = f.m_AudioChannels[c];
        if (ch.m_Buffer == nullptr || ch.m_SampleCount < 8)
            return {};
        out.insert(out.end(), ch.m_Buffer, ch.m_Buffer + 8);
    }
    return out;
}

// What the callbacks saw, per period.
struct Seen {
    struct Period {
        std::int64_t m_Frame = 0;
        std::int32_t m_Skipped = 0;
        std::int32_t m_Status[2] = {-1, -1};
        bool m_Picture = false;         // row 1: the port's picture (stamp aside)
        std::int64_t m_Stamp = -1;      // row 1: the stamp read
        std::vector<std::uint32_t> m_Audio[2];
        std::int32_t m_Samples[2] = {0, 0};  // channel 1's sample count
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Reference = nullptr;
    const Standard* m_Std = nullptr;
    std::vector<Period> m_Periods;
    std::int32_t m_Run = 0;  // periods in a row with a stamp one after the last
    // A callback made late on purpose: from the period `m_StallFrom` on, every `m_StallEvery`
    // periods (0: never) it sleeps for `m_StallUs`; the periods it slept in.
    std::int64_t m_StallEvery = 0, m_StallFrom = 0, m_StallUs = 0;
    std::vector<std::int64_t> m_Stalls;

    // Whether a period carries a stamp, of a period whose frame row 0 received.
    static bool Stamped(const std::vector<Period>& before, const Period& p)
    {
        if (p.m_Stamp < 0)
            return false;
        for (auto it = before.rbegin(); it != before.rend(); ++it)
            if (it->m_Frame == p.m_Stamp)
                return it->m_Status[0] == 0;
        return false;
    }
    // The periods in a row up to `p` (after `before`) that carry such stamps one after the other.
    static std::int32_t Run(const std::vector<Period>& before, const Period& p, std::int32_t run)
    {
        if (!Stamped(before, p))
            return 0;
        return !before.empty() && run > 0 && p.m_Stamp == before.back().m_Stamp + 1 ? run + 1 : 1;
    }
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        Period p;
        p.m_Frame = data->m_Frame;
        p.m_Skipped = data->m_NumSkipped;
        for (std::size_t r = 0; r < 2 && r < data->m_Rows.size(); ++r) {
            ZqMxFrame* f = data->m_Rows[r].m_CurFrame;
            if (f == nullptr)
                continue;
            p.m_Status[r] = f->m_Status;
            if (f->m_Status == 0) {
                p.m_Audio[r] = FirstSamples(*f);
                p.m_Samples[r] = f->m_AudioChannels.empty() ? 0 : f->m_AudioChannels[0].m_SampleCount;
            }
            if (r == 1 && f->m_Status == 0) {
                p.m_Stamp = ReadStamp(*f, *seen.m_Std);
                p.m_Picture = WeavesInto(*f, *seen.m_Reference, seen.m_Std->m_PictureLines, seen.m_Std->m_V210Line, true);
            }
            if (r == 0) {
                StampFrame(*f, data->m_Frame, seen.m_Std->m_V210Line);
                // The received channels go out again, in pairs at 48 kHz.
                auto* frame = dynamic_cast<IMxFrame*>(f);
                if (frame != nullptr && frame->m_CommonData != nullptr) {
                    std::vector<MxAudioServiceInfo>& out = frame->m_CommonData->m_Anc.m_AudioServices;
                    out.clear();
                    for (std::size_t c = 0; c + 1 < f->m_AudioChannels.size(); c += 2)
                        if (f->m_AudioChannels[c].m_SampleCount > 0 && f->m_AudioChannels[c + 1].m_SampleCount > 0)
                            out.push_back({true,
                                           {f->m_AudioChannels[c].m_Index, f->m_AudioChannels[c + 1].m_Index},
                                           48000, -1});
                }
            }
        }
        bool stall = false;
        {
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            if (seen.m_StallEvery > 0 && p.m_Frame >= seen.m_StallFrom) {
                seen.m_Stalls.push_back(p.m_Frame);
                seen.m_StallFrom = p.m_Frame + seen.m_StallEvery;
                stall = true;
            }
            seen.m_Run = Run(seen.m_Periods, p, seen.m_Run);
            seen.m_Periods.push_back(std::move(p));
            seen.m_Changed.notify_all();
        }
        if (stall)
            std::this_thread::sleep_for(std::chrono::microseconds(seen.m_StallUs));
    }
};

class MxLoopDmaSimFixture : public SimCardFixture<::testing::TestWithParam<Standard>> {
protected:
    void SetUp() override
    {
        const Standard& s = GetParam();
        m_Picture = LegalPicture(s.m_V210Line, std::size_t(s.m_PictureLines), 762);
        std::uint32_t x = 7620;
        m_Tone.resize(48000 * 4 * 4);
        for (std::int32_t& v : m_Tone)
            v = std::int32_t(Lcg(x) & 0xFFFFFF00u);
        Write("p.v210", m_Picture.data(), m_Picture.size());
        Write("tone.s32", m_Tone.data(), m_Tone.size() * 4);

        SimDeviceConfig d = PcieCard(kSerial, s.Slowdown());
        const std::vector<int> std = CapsOf(ZQAPI_IOCONFIG_IOSTD, s.m_IoValue, s.m_Code);
        const auto port = [&std](std::vector<int> caps, SimSdiFbPortConfig sdi) {
            return SdiPort(std::move(caps), std, std::move(sdi));
        };
        SimSdiFbPortConfig in;
        in.m_Standard = s.m_Code;
        in.m_Picture = Path("p.v210");
        in.m_Tone = Path("tone.s32");
        in.m_Frames = 16;
        SimSdiFbPortConfig out;
        out.m_Standard = s.m_Code;
        out.m_Output = true;
        out.m_Capture = Path("capture.raw");
        out.m_CaptureLast = m_CaptureLast;
        out.m_Loop = 3;
        out.m_Frames = 16;
        SimSdiFbPortConfig looped;
        looped.m_Standard = s.m_Code;
        looped.m_Frames = 16;
        d.m_Ports = {port({kInputCap, kSdiCap, kMxCapMatrix2}, in), port({kOutputCap, kSdiCap, kMxCapMatrix2}, out),
                     port({kInputCap, kSdiCap, kMxCapMatrix2}, looped)};
        InstallCard(d);
    }

    std::string Path(const char* name) const { return (m_Scratch / name).string(); }
    void Write(const char* name, const void* data, std::size_t n) const
    {
        std::ofstream(Path(name), std::ios::binary).write(static_cast<const char*>(data), std::streamsize(n));
    }
    std::unique_ptr<ZqMxPort> Port(std::int32_t number)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{GetParam().m_Code, 0}, -1);
        EXPECT_EQ(port->AddPort(&m_Card, number, 0), ZQAPI_OK);
        return port;
    }
    // The sample time of the tone whose channel 1 holds the frame's first four samples (audio in
    // bits 8 to 31, as the row asks), compared in their upper 20 bits: all a 625-line signal
    // carries.
    std::optional<std::size_t> ToneTime(const std::vector<std::uint32_t>& samples) const
    {
        const std::size_t times = m_Tone.size() / 4;
        if (samples.size() < 4)
            return std::nullopt;
        for (std::size_t t = 0; t < times; ++t) {
            bool match = true;
            for (std::size_t j = 0; match && j < 4; ++j)
                match = (samples[j] >> 12) == (std::uint32_t(m_Tone[(t + j) % times * 4]) >> 12);
            if (match)
                return t;
        }
        return std::nullopt;
    }

    // The loop: row 0 receives port 1 and transmits on port 2, which plays into port 3, which row
    // 1 receives; it runs until `done` (asked under the callbacks' lock) or the wait's bound.
    struct LoopRun {
        std::int64_t m_Delay = 0;
        bool m_Ended = false;
        MxProcessImpl::RunCounters m_Counters;
        std::vector<Seen::Period> m_Periods;
        std::string m_Report;
    };
    void RunLoop(Seen& seen, const std::function<bool()>& done, LoopRun& run)
    {
        const Standard& s = GetParam();
        MxProcessImpl process;
        seen.m_Reference = &m_Picture;
        seen.m_Std = &s;
        auto in = Port(1);
        auto out = Port(2);
        auto looped = Port(3);
        ASSERT_EQ(process.AttachRowToInput(0, *in->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToOutput(0, *out->Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToInput(1, *looped->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, LoopRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(1, LoopRow()), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        EXPECT_EQ(process.ClockMasterOutput(), 0);
        run.m_Delay = process.Delay();
        {
            std::unique_lock<std::mutex> lock(seen.m_Lock);
            run.m_Ended = seen.m_Changed.wait_for(lock, std::chrono::seconds(60 * s.Slowdown()), done);
        }
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        run.m_Counters = process.Counters();
        {
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            run.m_Periods = seen.m_Periods;
        }
        const MxProcessImpl::RunCounters& counters = run.m_Counters;
        run.m_Report = std::to_string(run.m_Periods.size()) + " periods, missed clocks " +
                       std::to_string(counters.m_MissedClocks) + ", fast recoveries " +
                       std::to_string(counters.m_FastRecoveries) + ", input recoveries " +
                       std::to_string(counters.m_PreProcRecoveries) + ", duplicates " +
                       std::to_string(counters.m_Duplicates) + ", empty " + std::to_string(counters.m_EmptyFrames) +
                       ", dropped " + std::to_string(counters.m_DroppedFrames) + " (written over by the card " +
                       std::to_string(counters.m_RewrittenFrames) + "), stale " +
                       std::to_string(counters.m_StaleFrames);
    }

    // What the engine did with every frame of a run, whatever the pace: the stamps of the
    // stamped pictures that came through, in order, and the last stamp row 1 received (-1 none).
    void CheckEveryPeriod(const LoopRun& run, std::vector<std::int64_t>& goodStamps, std::int64_t& lastStamp) const
    {
        const std::vector<Seen::Period>& periods = run.m_Periods;
        const MxProcessImpl::RunCounters& counters = run.m_Counters;
        const std::int64_t delay = run.m_Delay;
        std::map<std::int64_t, const Seen::Period*> byFrame;
        for (const Seen::Period& p : periods)
            byFrame[p.m_Frame] = &p;
        const auto receivedIn = [&](std::int64_t frame) {
            const auto it = byFrame.find(frame);
            return it != byFrame.end() && it->second->m_Status[0] == 0;
        };
        std::int64_t duplicates = 0, empty = 0, missed = 0;
        lastStamp = -1;
        std::optional<std::size_t> lastTime;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const Seen::Period& p = periods[i];
            SCOPED_TRACE("period " + std::to_string(p.m_Frame));
            if (i > 0) {
                // A period passed over is counted, as skipped or as a clock the card missed.
                const std::int64_t unseen = p.m_Frame - periods[i - 1].m_Frame - 1 - p.m_Skipped;
                EXPECT_GE(unseen, 0);
                EXPECT_GE(p.m_Skipped, 0);
                missed += unseen;
            }
            for (const std::int32_t status : p.m_Status) {
                ASSERT_NE(status, -1) << "both rows have a frame";
                duplicates += status == kMxEntryDuplicate ? 1 : 0;
                empty += status >= kMxInpSignal ? 1 : 0;
            }
            // Row 0's fresh frames: the tone's samples, a whole number of frames after the last ones.
            if (p.m_Status[0] == 0) {
                ASSERT_FALSE(p.m_Audio[0].empty()) << "row 0 received the tone";
                EXPECT_EQ(p.m_Samples[0], std::int32_t(kSamplesPerFrame));
                const std::optional<std::size_t> t = ToneTime(p.m_Audio[0]);
                ASSERT_TRUE(t) << "the tone's samples";
                if (lastTime) {
                    const std::size_t step = (*t + m_Tone.size() / 4 - *lastTime) % (m_Tone.size() / 4);
                    EXPECT_EQ(step % kSamplesPerFrame, 0u) << "the samples of a whole frame on";
                    EXPECT_NE(step, 0u) << "a fresh frame's samples are new";
                }
                lastTime = t;
            }
            // Row 1's fresh frames: a stamp the callback wrote, in order, never sooner than the delay.
            if (p.m_Status[1] != 0 || p.m_Stamp < 0)
                continue;
            EXPECT_TRUE(byFrame.count(p.m_Stamp)) << "the stamp " << p.m_Stamp << " of a period the callback had";
            EXPECT_GE(p.m_Frame - p.m_Stamp, delay) << "the frame of a period at least the delay before";
            EXPECT_GE(p.m_Stamp, lastStamp) << "in order";
            lastStamp = p.m_Stamp;
            if (receivedIn(p.m_Stamp)) {
                EXPECT_TRUE(p.m_Picture) << "the port's picture around the stamp " << p.m_Stamp;
                goodStamps.push_back(p.m_Stamp);
            }
        }
        EXPECT_LE(missed, counters.m_MissedClocks) << "every period passed over was counted";
        EXPECT_LE(duplicates, counters.m_Duplicates) << "every duplicate the callbacks had was counted";
        EXPECT_LE(empty, counters.m_EmptyFrames) << "every empty frame the callbacks had was counted";
    }

    std::int32_t m_CaptureLast = 0;  // the output's capture keeps its last N frames; 0 all
    PlatformTest::ScratchFolder m_Scratch;
    std::vector<std::uint8_t> m_Picture;
    std::vector<std::int32_t> m_Tone;
};

// A run of many periods: its capture keeps the frames the port played last (an HD frame is 11
// MiB: a whole run's capture would fill the disk).
class MxLoopDmaSim : public MxLoopDmaSimFixture {
public:
    MxLoopDmaSim() { m_CaptureLast = 16; }
};
// The loop with a callback late on purpose (one standard: what it shows does not depend on it).
class MxLoopDmaSimLate : public MxLoopDmaSim {};
// Short runs, whose capture is whole.
class MxLoopDmaSimOutput : public MxLoopDmaSimFixture {};

TEST_P(MxLoopDmaSim, ARowWithInputAndOutputCarriesThePictureThroughInOrderTheDelayLate)
{
    const Standard& s = GetParam();
    Seen seen;
    LoopRun run;
    // Until the loop has settled or the card has played its periods; the wait only guards a hang.
    ASSERT_NO_FATAL_FAILURE(RunLoop(
        seen,
        [&] {
            return seen.m_Run >= kWanted || (!seen.m_Periods.empty() && seen.m_Periods.back().m_Frame >= kMaxPeriods);
        },
        run));
    const std::vector<Seen::Period>& periods = run.m_Periods;
    const MxProcessImpl::RunCounters& counters = run.m_Counters;
    const std::int64_t delay = run.m_Delay;
    const std::string& report = run.m_Report;
    SCOPED_TRACE(report);
    ASSERT_TRUE(run.m_Ended) << "the card's periods went by";
    ASSERT_GT(delay, 0);
    ASSERT_FALSE(periods.empty());
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
    EXPECT_GT(counters.m_OutputDmas, 0);

    std::vector<std::int64_t> goodStamps;
    std::int64_t lastStamp = -1;
    ASSERT_NO_FATAL_FAILURE(CheckEveryPeriod(run, goodStamps, lastStamp));
    const std::int64_t good = std::int64_t(goodStamps.size());
    EXPECT_GE(good, 1) << "a stamped picture came through";
    std::map<std::int64_t, const Seen::Period*> byFrame;
    for (const Seen::Period& p : periods)
        byFrame[p.m_Frame] = &p;

    // The capture: the port's last frames, in order, each the frame of a period the callback had.
    std::int64_t previous = -1;
    std::size_t captured = 0;
    for (const std::vector<std::uint16_t>& frame : CaptureFrames(Path("capture.raw"), s)) {
        ++captured;
        const std::int64_t stamp = CaptureStamp(frame.data(), s);
        if (stamp < 0)
            continue;
        EXPECT_TRUE(byFrame.count(stamp)) << "capture frame " << captured << ": the stamp " << stamp;
        EXPECT_GE(stamp, previous) << "capture frame " << captured << ": in order";
        previous = stamp;
    }
    EXPECT_EQ(captured, 16u) << "the capture keeps the port's last frames";
    EXPECT_GE(previous, lastStamp) << "the looped input received what the port played";

    // Settled: 100 periods in a row each carry the stamp exactly the delay late, one after the
    // other, the picture around it, and each of those frames left row 0 with the tone's next
    // samples.
    std::size_t end = 0;
    for (std::int32_t run = 0; end < periods.size(); ++end) {
        const std::vector<Seen::Period> before(periods.begin(), periods.begin() + std::ptrdiff_t(end));
        run = Seen::Run(before, periods[end], run);
        if (run == kWanted)
            break;
    }
    if (end == periods.size()) {
        // The machine did not keep the card's pace: the engine was late, and said so.
        EXPECT_GT(counters.m_FastRecoveries + counters.m_PreProcRecoveries + counters.m_Duplicates +
                      counters.m_DroppedFrames + counters.m_StaleFrames + counters.m_MissedClocks,
                  0)
            << "a run that never settled reported its late frames";
        std::printf("[ NOTE     ] the loop did not settle in %lld periods (%s); %lld stamped pictures came through\n",
                    static_cast<long long>(kMaxPeriods), report.c_str(), static_cast<long long>(good));
        return;
    }
    const std::size_t first = end + 1 - kWanted;
    std::optional<std::size_t> previousTime;
    for (std::size_t i = first; i <= end; ++i) {
        const Seen::Period& p = periods[i];
        SCOPED_TRACE("settled period " + std::to_string(p.m_Frame));
        ASSERT_EQ(p.m_Status[1], 0);
        EXPECT_EQ(p.m_Frame - p.m_Stamp, delay) << "the frame of the period the delay before";
        if (i > first) {
            EXPECT_EQ(p.m_Frame, periods[i - 1].m_Frame + 1) << "no period passed over";
            EXPECT_EQ(p.m_Stamp, periods[i - 1].m_Stamp + 1) << "none missing or doubled";
            EXPECT_EQ(p.m_Skipped, 0);
        }
        EXPECT_TRUE(p.m_Picture) << "the port's picture around the stamp";
        // The tone as row 0 received it in the stamped period: the next frame's samples.
        const Seen::Period& sent = *byFrame.at(p.m_Stamp);
        ASSERT_EQ(sent.m_Status[0], 0) << "row 0 received a frame in the stamped period";
        const std::optional<std::size_t> t = ToneTime(sent.m_Audio[0]);
        ASSERT_TRUE(t) << "the tone's samples";
        if (previousTime) {
            EXPECT_EQ(*t, (*previousTime + kSamplesPerFrame) % (m_Tone.size() / 4)) << "the next frame's samples";
        }
        previousTime = t;
    }
}

// The loop with its callback late on purpose: every 30 periods it sleeps past the process's delay,
// so that the frame it holds, and those behind it, miss their periods. The engine says so (a
// fast recovery for each stall at least), every period is still accounted for as above, and the
// loop carries stamped pictures again after each stall: lateness never ends the loop's output.
TEST_P(MxLoopDmaSimLate, AfterEveryLateCallbackTheLoopCarriesPicturesAgainAndTheLatenessIsReported)
{
    const Standard& s = GetParam();
    constexpr std::int64_t kEvery = 30, kPeriods = 160;
    Seen seen;
    seen.m_StallEvery = kEvery;
    seen.m_StallFrom = kEvery;
    // Longer than any delay the process picks for these rows (its default is under 16 periods).
    seen.m_StallUs = 16 * 40000 * std::int64_t(s.Slowdown());
    LoopRun run;
    ASSERT_NO_FATAL_FAILURE(RunLoop(
        seen, [&] { return !seen.m_Periods.empty() && seen.m_Periods.back().m_Frame >= kPeriods; }, run));
    SCOPED_TRACE(run.m_Report);
    ASSERT_TRUE(run.m_Ended) << "the card's periods went by";
    ASSERT_LT(run.m_Delay, 16);
    const std::vector<std::int64_t> stalls = [&] {
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        return seen.m_Stalls;
    }();
    ASSERT_GE(stalls.size(), 3u);
    EXPECT_EQ(run.m_Counters.m_BuffersLeftBusy, 0);

    std::vector<std::int64_t> goodStamps;
    std::int64_t lastStamp = -1;
    ASSERT_NO_FATAL_FAILURE(CheckEveryPeriod(run, goodStamps, lastStamp));
    EXPECT_GE(run.m_Counters.m_FastRecoveries, std::int64_t(stalls.size())) << "each late callback was reported";
    // The loop comes back after each stall but the last (the run may end soon after it).
    for (std::size_t k = 0; k + 1 < stalls.size(); ++k) {
        EXPECT_TRUE(std::any_of(goodStamps.begin(), goodStamps.end(),
                                [&](std::int64_t stamp) { return stamp > stalls[k] && stamp < stalls[k + 1]; }))
            << "a stamped picture of a period between the stalls in periods " << stalls[k] << " and " << stalls[k + 1];
    }
}

// Ports play what was left in their buffers unless it is overwritten: the buffer an output starts
// from is left grey. Started again with identifiers of the row's own, the output then plays
// black frames without ancillary data (the buffer the engine prefilled) until its first frame
// comes, every frame with the identifier the port was started with on the payload lines; the
// first run's frames carry the standard's own identifier.
TEST_P(MxLoopDmaSimOutput, AnOutputPlaysBlackUntilItsFirstFrameAndInsertsItsStartedIdentifier)
{
    const Standard& s = GetParam();
    auto in = Port(1);
    auto out = Port(2);
    std::int64_t lateFrames = 0;  // of the last run: frames that reached the output after their period
    const auto run = [&](const ZqMxRowConfig& config, std::int32_t periods) {
        MxProcessImpl process;
        Seen seen;
        seen.m_Reference = &m_Picture;
        seen.m_Std = &s;
        ASSERT_EQ(process.AttachRowToInput(0, *in->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToOutput(0, *out->Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, config), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        const std::int64_t wanted = process.Delay() + periods;
        bool got = false;
        {
            std::unique_lock<std::mutex> lock(seen.m_Lock);
            got = seen.m_Changed.wait_for(lock, std::chrono::seconds(60 * s.Slowdown()), [&] {
                return std::int64_t(seen.m_Periods.size()) >= wanted;
            });
        }
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        lateFrames = process.Counters().m_FastRecoveries;
        ASSERT_TRUE(got);
    };
    const auto idOn = [&](const std::vector<std::uint16_t>& frame, std::size_t row) {
        std::vector<std::vector<std::uint8_t>> ids;
        for (const Packet& p : RowPackets(frame.data(), s, row))
            if (p.m_Did == 0x41 && p.m_Sdid == 0x01)
                ids.push_back(p.m_Data);
        return ids;
    };
    const std::vector<std::uint8_t> standardId(s.m_PayloadId, s.m_PayloadId + 4);

    // The first run: pictures go out (into every buffer), with the standard's identifier; again,
    // at most three times, while the row's frames came late and the output ended black.
    std::vector<std::vector<std::uint16_t>> frames;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(run(LoopRow(), 24));
        frames = CaptureFrames(Path("capture.raw"), s);
        ASSERT_FALSE(frames.empty());
        if (!IsBlack(frames.back().data(), s) || lateFrames == 0)
            break;
    }
    EXPECT_FALSE(IsBlack(frames.back().data(), s)) << "the first run sent pictures";
    for (std::size_t k = 0; k < frames.size(); ++k)
        for (const std::size_t row : s.m_PayloadRows) {
            EXPECT_EQ(idOn(frames[k], row), std::vector<std::vector<std::uint8_t>>{standardId})
                << "run 1, frame " << k << ", row " << row;
        }

    // The second run with identifiers of its own. A machine too slow for the row's frames to reach
    // the output in their periods (the engine counts them late and starts afresh) leaves only the
    // black of the prefilled buffer in the capture: the run goes again, at most three times.
    const std::vector<std::uint8_t> ownId{s.m_PayloadId[0], s.m_PayloadId[1], 0x40, 0x01};
    std::size_t black = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The buffer the port starts from (its last) grey, as another user could have left it.
        {
            HdChannelPcie channel(true);
            ASSERT_EQ(channel.Attach(m_Card.GetDevice(), 2, -1, HdAttachOptions{}), ZQAPI_OK);
            const std::int32_t buffers = channel.GetNumFrameBufs();
            const std::size_t active = s.m_WordsPerLine - s.m_BlankWords;
            for (std::int32_t field = 1; field <= 2; ++field) {
                const std::int32_t first = std::int32_t(field == 1 ? s.m_Field1Row + 1 : s.m_Field2Row + 1);
                const std::int32_t lines = s.m_PictureLines / 2;
                std::vector<std::uint8_t> grey(active * std::size_t(lines) + 64, 0xA0);
                auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(grey.data()) + 31) / 32 * 32);
                ZqFrameBufTrParsVideo tr(buffers - 1, aligned, std::int32_t(active * std::size_t(lines)), 32, first, lines,
                                         field, 1, -1, 0);
                ASSERT_EQ(channel.WriteVideo(tr, 200), ZQAPI_OK);
            }
            channel.Detach();
        }

        ZqMxRowConfig config = LoopRow();
        std::uint32_t own = 0;
        for (int b = 0; b < 4; ++b)
            own |= std::uint32_t(ownId[std::size_t(b)]) << (8 * b);
        config.m_PayloadIds = {ZqMxRowConfig::PackPayloadIds(own, own | 0x40000000u)};
        ASSERT_NO_FATAL_FAILURE(run(config, 6));
        frames = CaptureFrames(Path("capture.raw"), s);
        black = 0;
        while (black < frames.size() && IsBlack(frames[black].data(), s))
            ++black;
        if (black < frames.size() || lateFrames == 0)
            break;
    }
    EXPECT_GE(black, 1u) << "the prefilled buffer plays first";
    ASSERT_LT(black, frames.size()) << "the row's frames came";
    EXPECT_GE(CaptureStamp(frames[black].data(), s), 0) << "the first frame after the black ones is the row's";
    std::vector<std::uint16_t> reference;
    SimSdiRaster raster;
    ASSERT_TRUE(SimSdiFbRasterOf(s.m_Code, raster));
    SimSdiBlankFrame(raster, reference);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("run 2, frame " + std::to_string(k));
        for (const std::size_t row : s.m_PayloadRows) {
            EXPECT_EQ(idOn(frames[k], row), std::vector<std::vector<std::uint8_t>>{ownId}) << "row " << row;
        }
        if (k >= black)
            continue;
        // A black frame: no packets but the port's identifiers, and the timing references, line
        // numbers and CRCs of a frame of blanking.
        for (std::size_t row = 0; row < s.m_SdiLines; ++row) {
            const bool payload = row == s.m_PayloadRows[0] || row == s.m_PayloadRows[1];
            EXPECT_EQ(RowPackets(frames[k].data(), s, row).size(), payload ? 1u : 0u) << "row " << row;
            const std::size_t head = s.Hd() ? 16 : 4, tail = s.Hd() ? 8 : 4;
            const std::uint16_t* got = frames[k].data() + row * s.m_WordsPerLine;
            const std::uint16_t* want = reference.data() + row * s.m_WordsPerLine;
            EXPECT_TRUE(std::equal(got, got + head, want)) << "row " << row << ": EAV, line number and CRC";
            EXPECT_TRUE(std::equal(got + s.m_BlankWords - tail, got + s.m_BlankWords, want + s.m_BlankWords - tail))
                << "row " << row << ": SAV";
        }
    }
}

std::string StandardName(const ::testing::TestParamInfo<Standard>& info)
{
    return info.param.m_Code == 89 ? std::string("Sd625i50") : std::string("Hd1080i50");
}
INSTANTIATE_TEST_SUITE_P(Std, MxLoopDmaSim, ::testing::Values(kSd, kHd), StandardName);
INSTANTIATE_TEST_SUITE_P(Std, MxLoopDmaSimOutput, ::testing::Values(kSd, kHd), StandardName);
INSTANTIATE_TEST_SUITE_P(Std, MxLoopDmaSimLate, ::testing::Values(kSd), StandardName);

}  // namespace MxLoopDmaSimTestLocal
