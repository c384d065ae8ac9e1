// The USB frame channels on a simulated USB device whose SDI inputs stream the word stream into
// the shared area the channel registers: every frame mode through HdChannelUsb and HdChannelUsbMx
// read as the independent encoder's frames (SimSdiSignal) and as a simulated PCIe card's reads of
// the same picture; hostile streams replayed from files, each counting one sync error before
// reception resumes; ring and fill slots, receive-mode changes, waits and the data call-back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "Zqapi/sdi/frame/HdChannelUsb.h"
#include "Zqapi/sdi/frame/HdChannelUsbMx.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "platform/devices/SimSdiUsbDevice.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/PollUntil.h"
#include "tests/platform/os/ScratchFolder.h"

namespace HdChannelUsbTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;

namespace {

using SdiTestSignals::Pack10;
using SdiTestSignals::Picture;
using SdiTestSignals::WriteFile;

std::vector<std::int32_t> Tone(std::size_t times)
{
    return SdiTestSignals::Tone(times, 991);
}

constexpr std::int64_t kUsbSerial = 3720000001, kPcieSerial = 2180000773;
constexpr int kInputCap = 52, kSdiCap = 99;

// The reduction of an 8-bit 4:2:2 picture by k (chroma of the group's first pair on its last
// line, each luma the mean of k x k).
std::vector<std::uint8_t> Reduce8(const std::vector<std::uint8_t>& in, std::int32_t width, std::int32_t lines,
                                  std::int32_t k)
{
    std::vector<std::uint8_t> out(std::size_t(width / k) * std::size_t(lines / k));
    for (std::int32_t j = 0; j < lines / k; ++j)
        for (std::int32_t i = 0; i < width / k; ++i) {
            const std::int32_t base = (i / 4) * 4 * k, q = i % 4;
            std::uint32_t v = 0;
            if (q == 0 || q == 2) {
                v = in[std::size_t((j * k + k - 1) * width + base + q)];
            } else {
                for (std::int32_t r = 0; r < k; ++r)
                    for (std::int32_t y = 0; y < k; ++y)
                        v += in[std::size_t((j * k + r) * width + base + 2 * ((q == 1 ? 0 : k) + y) + 1)];
                v = v / std::uint32_t(k) / std::uint32_t(k);
            }
            out[std::size_t(j) * std::size_t(width / k) + std::size_t(i)] = std::uint8_t(v);
        }
    return out;
}

// A buffer at the PCIe card's DMA alignment.
struct DmaBuffer {
    explicit DmaBuffer(std::size_t n) : bytes(n + 64) {}
    std::uint8_t* data()
    {
        auto p = reinterpret_cast<std::uintptr_t>(bytes.data());
        return reinterpret_cast<std::uint8_t*>((p + 31) / 32 * 32);
    }
    std::vector<std::uint8_t> bytes;
};

// Waits (generously) until the channel has completed `frames` frames; false when it never did.
bool WaitFrames(HdChannelUsb& ch, std::int64_t frames)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::int32_t slot = 0, kind = 0;
        std::int64_t start = 0, end = 0, frame = frames;
        if (ch.WaitFrame(slot, start, end, frame, kind) == ZQAPI_OK && frame >= frames)
            return true;
    }
    return false;
}

// The words of one stream of an HD line part (or the whole SD part), up to the end of its last
// ancillary packet when packets lie back to back from the part's start.
std::int32_t PacketWords(const std::uint16_t* w, std::int32_t n, std::int32_t stride)
{
    std::int32_t i = 0;
    while (i + 7 <= n && (w[i * stride] & 0x3FC) == 0 && (w[(i + 1) * stride] & 0x3FC) == 0x3FC &&
           (w[(i + 2) * stride] & 0x3FC) == 0x3FC) {
        const std::int32_t length = (w[(i + 5) * stride] & 0xFF) + 7;
        if (i + length > n)
            break;
        i += length;
    }
    return i;
}

}  // namespace

class HdChannelUsbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new PlatformTest::ScratchFolder;
        s_hd = Picture(1920, 1080, 21);
        s_sd = Picture(720, 576, 22);
        s_tone = Tone(48000);
        WriteFile(Path("hd.v210"), s_hd.data(), s_hd.size());
        WriteFile(Path("sd.v210"), s_sd.data(), s_sd.size());
        WriteFile(Path("tone.s32"), s_tone.data(), s_tone.size() * 4);
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }
    static std::string Path(const char* name) { return (*s_scratch / name).string(); }

    // USB ports: 1 1080i50, 2 625i50, 3 a replayed stream (when given), 4 a port with nothing to
    // send; a PCIe card with the same pictures on ports 1 and 2.
    // `slowdown`: how many times slower than the standards' rates the USB device's frame clock runs.
    void Install(const std::string& stream = "", std::int32_t streamStandard = 89, std::int32_t slowdown = 1)
    {
        const auto port = [](SimSdiFbPortConfig sdi) {
            SimPortConfig p;
            p.m_Caps = {kInputCap, kSdiCap};
            p.m_SdiFb = std::move(sdi);
            return p;
        };
        SimSdiFbPortConfig hd;
        hd.m_Standard = 67;
        hd.m_Picture = Path("hd.v210");
        hd.m_Tone = Path("tone.s32");
        hd.m_Frames = 16;
        SimSdiFbPortConfig sd = hd;
        sd.m_Standard = 89;
        sd.m_Picture = Path("sd.v210");
        SimSdiFbPortConfig replay;
        replay.m_Standard = streamStandard;
        replay.m_Stream = stream.empty() ? Path("absent.bin") : stream;
        SimSdiFbPortConfig silent;
        silent.m_Standard = 89;
        silent.m_Stream = Path("absent.bin");
        SimDeviceConfig usb;
        usb.m_Family = "usb";
        usb.m_TypeNumber = 372;
        usb.m_Serial = kUsbSerial;
        usb.m_UsbAddress = 3;
        usb.m_Ports = {port(hd), port(sd), port(replay), port(silent)};
        usb.m_Card.m_FrameClockSlowdown = slowdown;
        SimDeviceConfig pcie;
        pcie.m_Family = "pcie";
        pcie.m_TypeNumber = 2172;
        pcie.m_Serial = kPcieSerial;
        pcie.m_Ports = {port(hd), port(sd)};
        SimCatalogue c;
        c.m_Devices = {usb, pcie};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_usb.AttachToSerial(kUsbSerial), ZQAPI_OK);
        ASSERT_EQ(m_pcie.AttachToSerial(kPcieSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_usb.Detach();
        m_pcie.Detach();
        SimDevices::Instance().Clear();
    }

    Device* Usb() { return m_usb.GetDevice(); }

    static SimSdiSignal Reference(std::int32_t code)
    {
        SimSdiSignal s;
        std::string error;
        EXPECT_TRUE(s.Init(code, code == 67 ? s_hd : s_sd, s_tone, 4, {}, error)) << error;
        return s;
    }

    // The PCIe card's reads of a field of its port's picture: full 16-bit, half and quarter 8-bit.
    struct PcieVideo {
        std::vector<std::uint8_t> full, half, quarter;
    };
    PcieVideo ReadPcie(std::int32_t port, const MxFramePropsSdi& props, std::int32_t field)
    {
        PcieVideo out;
        HdChannelPcie ch(false);
        EXPECT_EQ(ch.Attach(m_pcie.GetDevice(), port, port, {}), ZQAPI_OK);
        EXPECT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
        std::int32_t slot = 0, kind = 0;
        std::int64_t start = 0, end = 0, frame = 1;
        ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
        for (int i = 0; i < 200 && r == ZQAPI_E_TIMEOUT; ++i) {
            frame = 1;
            r = ch.WaitFrame(slot, start, end, frame, kind);
        }
        EXPECT_EQ(r, ZQAPI_OK);
        EXPECT_EQ(ch.Stop(), ZQAPI_OK);
        const std::int64_t k = frame - 1;
        const std::int32_t first = props.GetFirstVideoLine(field), lines = props.GetNumVideoLines(1 << (field - 1));
        const std::int32_t V = props.GetNumVideoSyms();
        const auto read = [&](std::int32_t scaling, std::int32_t fmt, std::size_t bytes) {
            DmaBuffer b{bytes + 64};
            ZqFrameBufTrParsVideo tv(k, b.data(), std::int32_t(bytes + 32) / 32 * 32, fmt, first, lines, 1, scaling);
            EXPECT_EQ(ch.ReadVideo(tv, 0), ZQAPI_OK);
            return std::vector<std::uint8_t>(b.data(), b.data() + bytes);
        };
        out.full = read(1, 128, std::size_t(V) * lines * 2);
        out.half = read(2, 32, std::size_t(V / 2) * (lines / 2));
        out.quarter = read(3, 32, std::size_t(V / 4) * (lines / 4));
        return out;
    }

    static PlatformTest::ScratchFolder* s_scratch;
    static std::vector<std::uint8_t> s_hd, s_sd;
    static std::vector<std::int32_t> s_tone;
    ZqDeviceInt m_usb, m_pcie;
};

PlatformTest::ScratchFolder* HdChannelUsbTest::s_scratch = nullptr;
std::vector<std::uint8_t> HdChannelUsbTest::s_hd, HdChannelUsbTest::s_sd;
std::vector<std::int32_t> HdChannelUsbTest::s_tone;

// Every frame mode of 1080i50 and 625i50 through both channels: what each read gives equals the
// encoder's frame of that number (timing references, packets, picture; the line CRCs the rebuilt
// lines leave 0) and the PCIe card's video reads, full and scaled; what a mode does not carry is
// refused.
TEST_F(HdChannelUsbTest, EveryFrameModeEqualsTheSignalAndThePcieReads)
{
    Install();
    for (const std::int32_t code : {67, 89}) {
        const SimSdiSignal ref = Reference(code);
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        const bool hd = props.IsHd();
        const std::int32_t port = hd ? 1 : 2;
        const PcieVideo pcieFields[2] = {ReadPcie(port, props, 1), ReadPcie(port, props, 2)};
        const std::int32_t W = props.GetNumSymsPerLine(), V = props.GetNumVideoSyms();
        const std::int32_t blank = props.GetNumHancSyms(true), lines = props.GetNumLines();
        for (const std::int32_t mode : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15}) {
            for (const bool matrix : {false, true}) {
                SCOPED_TRACE(testing::Message() << "standard " << code << " mode " << mode << (matrix ? " matrix" : ""));
                std::unique_ptr<HdChannelUsb> ch;
                if (matrix)
                    ch = std::make_unique<HdChannelUsbMx>(props);
                else
                    ch = std::make_unique<HdChannelUsb>(false, props);
                ASSERT_EQ(ch->Attach(Usb(), port, port, {}), ZQAPI_OK);
                std::int64_t firstFrame = 0;
                ASSERT_EQ(ch->SetRxMode(0x10000 + mode, firstFrame), ZQAPI_OK);
                EXPECT_EQ(firstFrame, -1);
                const int flaggedBefore = SimDevices::Instance().UsbSdiOverflows(kUsbSerial, port - 1);
                // Frame 0 goes to slot 0 and every later one to slot 1, so that frame 0 stays
                // however long the reads take (a late fill-slot change misses it: again).
                const std::int64_t k = 0;
                std::int32_t notValid = 1, rxMode = 0;
                std::int64_t start = 0, end = 0;
                for (int attempt = 0; attempt < 5 && notValid != 0; ++attempt) {
                    if (ch->IsStarted()) {
                        ASSERT_EQ(ch->Stop(), ZQAPI_OK);
                    }
                    ASSERT_EQ(ch->Start(0, false, 0, 0, 0, 0, 0), ZQAPI_OK);
                    ASSERT_EQ(ch->SetFillSlot(1), ZQAPI_OK);
                    ASSERT_TRUE(WaitFrames(*ch, 1));
                    ASSERT_EQ(ch->GetFrameInfo(k, notValid, rxMode, start, end), ZQAPI_OK);
                }
                ASSERT_EQ(notValid, 0);
                // Frame 0 of the channel is frame 0 of the device's stream.
                std::vector<std::uint16_t> words;
                ref.Frame(k, words);
                EXPECT_EQ(rxMode, 0x10000 + mode);
                EXPECT_LE(start, end);

                // The rebuilt frame: the encoder's with the HD CRC words 0.
                std::vector<std::uint16_t> rebuilt = words;
                if (hd)
                    for (std::int32_t j = 0; j < lines; ++j)
                        std::fill_n(rebuilt.begin() + std::int64_t(j) * W + 12, 4, 0);

                // Raw lines.
                std::vector<std::uint8_t> buf(std::size_t(W) * lines * 2 + 64);
                const auto raw = [&](std::int32_t fmt) {
                    ZqFrameBufTrParsRaw tr(k, buf.data(), std::int32_t(buf.size()), fmt, 1, lines);
                    return ch->ReadRaw(tr, 0);
                };
                if (mode == 2) {
                    if (!matrix) {
                        ASSERT_EQ(raw(128), ZQAPI_OK);
                        EXPECT_EQ(std::memcmp(buf.data(), words.data(), words.size() * 2), 0);
                        ASSERT_EQ(raw(32), ZQAPI_OK);
                        for (std::size_t i = 0; i < words.size(); ++i)
                            ASSERT_EQ(buf[i], words[i] >> 2) << i;
                    } else {
                        EXPECT_EQ(raw(32), ZQAPI_E_INVALID_ARG);
                    }
                    ASSERT_EQ(raw(64), ZQAPI_OK);
                    const std::vector<std::uint8_t> packed = Pack10(words.data(), words.size());
                    EXPECT_EQ(std::memcmp(buf.data(), packed.data(), packed.size()), 0);
                } else if (!matrix && (mode == 3 || mode == 4)) {
                    ASSERT_EQ(raw(mode == 3 ? 128 : 32), ZQAPI_OK);
                    for (std::int32_t j = 0; j < lines; ++j)
                        for (std::int32_t i = 0; i < W; ++i) {
                            const std::uint16_t want = rebuilt[std::size_t(j) * W + i];
                            const std::uint32_t got =
                                mode == 3 ? std::uint32_t(buf[2 * (std::size_t(j) * W + i)] |
                                                          buf[2 * (std::size_t(j) * W + i) + 1] << 8)
                                          : std::uint32_t(buf[std::size_t(j) * W + i]);
                            ASSERT_EQ(got, mode == 3 ? want : want >> 2) << "line " << j + 1 << " symbol " << i;
                        }
                    if (mode == 4) {
                        EXPECT_EQ(raw(128), ZQAPI_E_UNSUP_FORMAT);
                    }
                } else if (!matrix && mode == 15) {
                    ASSERT_EQ(raw(32), ZQAPI_OK);
                    for (std::size_t i = 0; i < words.size(); ++i)
                        ASSERT_EQ(buf[i], words[i] >> 2) << i;
                    EXPECT_EQ(raw(128), ZQAPI_E_UNSUP_FORMAT);
                } else {
                    EXPECT_EQ(raw(matrix ? 64 : 32), ZQAPI_E_UNSUP_FORMAT);
                }

                // Active video of each field, full and scaled.
                for (const std::int32_t field : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << "field " << field);
                    const PcieVideo& pcie = pcieFields[field - 1];
                    const std::int32_t first = props.GetFirstVideoLine(field);
                    const std::int32_t fieldLines = props.GetNumVideoLines(1 << (field - 1));
                    const auto video = [&](std::int32_t scaling, std::int32_t fmt, std::vector<std::uint8_t>& out) {
                        out.assign(std::size_t(V) * fieldLines * 2 + 64, 0);
                        ZqFrameBufTrParsVideo tv(k, out.data(), std::int32_t(out.size()), fmt, first, fieldLines, field,
                                             scaling);
                        const ZQAPI_RESULT r = ch->ReadVideo(tv, 0);
                        if (r == ZQAPI_OK)
                            out.resize(std::size_t(tv.m_BufSize));
                        return r;
                    };
                    std::vector<std::uint8_t> v;
                    std::vector<std::uint8_t> pcie8(std::size_t(V) * fieldLines);
                    for (std::size_t i = 0; i < pcie8.size(); ++i)
                        pcie8[i] = std::uint8_t((pcie.full[2 * i] | pcie.full[2 * i + 1] << 8) >> 2);
                    const bool tenBit = mode == 2 || mode == 3 || mode == 7;
                    const bool eightBit = mode == 4 || mode == 8 || mode == 15;
                    const bool videoModes = mode != 1 && !(matrix && (mode == 2 || mode == 15));
                    if (!videoModes) {
                        EXPECT_EQ(video(1, 32, v), ZQAPI_E_UNSUP_FORMAT);
                    } else if (tenBit) {
                        ASSERT_EQ(video(1, 128, v), ZQAPI_OK);
                        EXPECT_EQ(std::memcmp(v.data(), pcie.full.data(), pcie.full.size()), 0);
                        ASSERT_EQ(video(2, 32, v), ZQAPI_OK);
                        EXPECT_EQ(std::memcmp(v.data(), pcie.half.data(), pcie.half.size()), 0);
                        ASSERT_EQ(video(3, 32, v), ZQAPI_OK);
                        EXPECT_EQ(std::memcmp(v.data(), pcie.quarter.data(), pcie.quarter.size()), 0);
                        EXPECT_EQ(video(2, 128, v), ZQAPI_E_INVALID_ARG);
                    } else if (eightBit) {
                        ASSERT_EQ(video(1, 32, v), ZQAPI_OK);
                        EXPECT_EQ(v, pcie8);
                        ASSERT_EQ(video(2, 32, v), ZQAPI_OK);
                        EXPECT_EQ(v, Reduce8(pcie8, V, fieldLines, 2));
                        ASSERT_EQ(video(3, 32, v), ZQAPI_OK);
                        EXPECT_EQ(v, Reduce8(pcie8, V, fieldLines, 4));
                        EXPECT_EQ(video(1, 128, v), mode == 15 ? ZQAPI_E_UNSUP_FORMAT : ZQAPI_E_INVALID_ARG);
                    } else if (mode == 5 || mode == 9) {
                        EXPECT_EQ(video(1, 32, v), ZQAPI_E_UNSUP_FORMAT);
                        ASSERT_EQ(video(2, 32, v), ZQAPI_OK);
                        EXPECT_EQ(v, pcie.half);
                        ASSERT_EQ(video(3, 32, v), ZQAPI_OK);
                        EXPECT_EQ(v, Reduce8(pcie.half, V / 2, fieldLines / 2, 2));
                    } else {
                        EXPECT_EQ(video(1, 32, v), ZQAPI_E_UNSUP_FORMAT);
                        EXPECT_EQ(video(2, 32, v), ZQAPI_E_UNSUP_FORMAT);
                        ASSERT_EQ(video(3, 32, v), ZQAPI_OK);
                        EXPECT_EQ(v, pcie.quarter);
                    }
                }

                // The horizontal ancillary data of the whole frame.
                const bool anc = mode == 1 || (mode >= 3 && mode <= 6) || (!matrix && (mode == 2 || mode == 15));
                std::vector<std::uint8_t> a(std::size_t(blank) * lines * 2 + 64), c(a.size());
                if (!matrix) {
                    ZqFrameBufTrParsAnc2 ta(k, a.data(), std::int32_t(a.size()), mode == 15 ? 32 : 128, 1, lines, 2);
                    const ZQAPI_RESULT r = ch->ReadAnc(ta, 0);
                    if (!anc) {
                        EXPECT_EQ(r, ZQAPI_E_UNSUP_FORMAT);
                    } else {
                        ASSERT_EQ(r, ZQAPI_OK);
                        const std::vector<std::uint16_t>& want = mode == 2 || mode == 15 ? words : rebuilt;
                        for (std::int32_t j = 0; j < lines; ++j)
                            for (std::int32_t i = 0; i < blank; ++i) {
                                const std::uint16_t w = want[std::size_t(j) * W + i];
                                const std::size_t at = std::size_t(j) * blank + i;
                                const std::uint32_t got =
                                    mode == 15 ? a[at] : std::uint32_t(a[2 * at] | a[2 * at + 1] << 8);
                                ASSERT_EQ(got, mode == 15 ? w >> 2 : w) << "line " << j + 1 << " symbol " << i;
                            }
                    }
                    ZqFrameBufTrParsAnc2 split(k, a.data(), std::int32_t(a.size()), 128, 1, lines, 2, 0, 1, c.data(),
                                               std::int32_t(c.size()));
                    EXPECT_EQ(ch->ReadAnc(split, 0), ZQAPI_E_NOT_SUPPORTED);
                } else {
                    ZqFrameBufTrParsAnc2 ta(k, a.data(), std::int32_t(a.size()), 128, 1, lines, 2, 1, hd ? 1 : 0,
                                            hd ? c.data() : nullptr, hd ? std::int32_t(c.size()) : 0);
                    ASSERT_EQ(ch->ReadAnc(ta, 0), ZQAPI_OK);
                    // Each line: EAV (HD: line numbers, 0x100 in place of the CRCs), the packets of
                    // each stream padded to the longer one, SAV; four 0x3FF at the end.
                    const std::int32_t eav = hd ? 16 : 4, sav = hd ? 8 : 4, h = blank - eav - sav;
                    std::size_t at = 0;
                    const auto* y16 = reinterpret_cast<const std::uint16_t*>(a.data());
                    const auto* c16 = reinterpret_cast<const std::uint16_t*>(c.data());
                    for (std::int32_t j = 0; j < lines; ++j) {
                        const std::uint16_t* line = words.data() + std::size_t(j) * W;
                        const std::int32_t yn = anc ? (hd ? PacketWords(line + eav + 1, h / 2, 2)
                                                          : PacketWords(line + eav, h, 1))
                                                    : 0;
                        const std::int32_t cn = anc && hd ? PacketWords(line + eav, h / 2, 2) : 0;
                        std::vector<std::uint16_t> wantY, wantC;
                        for (std::int32_t s = 0; s < (hd ? 6 : 4); ++s) {
                            wantY.push_back(line[hd ? 2 * s + 1 : s]);
                            wantC.push_back(hd ? line[2 * s] : 0);
                        }
                        if (hd) {
                            wantY.insert(wantY.end(), {0x100, 0x100});
                            wantC.insert(wantC.end(), {0x100, 0x100});
                        }
                        for (std::int32_t s = 0; s < std::max(yn, cn); ++s) {
                            wantY.push_back(s < yn ? line[hd ? eav + 2 * s + 1 : eav + s] : 0x040);
                            wantC.push_back(s < cn ? line[eav + 2 * s] : 0x200);
                        }
                        for (std::int32_t s = 0; s < 4; ++s) {
                            wantY.push_back(line[hd ? eav + h + 2 * s + 1 : eav + h + s]);
                            wantC.push_back(hd ? line[eav + h + 2 * s] : 0);
                        }
                        for (std::size_t s = 0; s < wantY.size(); ++s, ++at) {
                            ASSERT_EQ(y16[at], wantY[s]) << "line " << j + 1 << " symbol " << s;
                            if (hd) {
                                ASSERT_EQ(c16[at], wantC[s]) << "line " << j + 1 << " symbol " << s;
                            }
                        }
                    }
                    for (int s = 0; s < 4; ++s, ++at)
                        EXPECT_EQ(y16[at], 0x3FF);
                    EXPECT_EQ(std::size_t(ta.m_BufSize), at * 2);
                    ZqFrameBufTrParsAnc2 noTiming(k, a.data(), std::int32_t(a.size()), 128, 1, lines, 2, 0, hd ? 1 : 0,
                                                  hd ? c.data() : nullptr, hd ? std::int32_t(c.size()) : 0);
                    EXPECT_EQ(ch->ReadAnc(noTiming, 0), ZQAPI_E_NOT_SUPPORTED);
                    ZqFrameBufTrParsAnc2 wrongSplit(k, a.data(), std::int32_t(a.size()), 128, 1, lines, 2, 1,
                                                    hd ? 0 : 1, hd ? nullptr : c.data(), hd ? 0 : std::int32_t(c.size()));
                    EXPECT_EQ(ch->ReadAnc(wrongSplit, 0), ZQAPI_E_INVALID_BUF);
                }
                EXPECT_EQ(ch->SyncErrorCount(), 0);
                // The overflows the device flagged meanwhile: none where the reads kept its pace (a
                // busy machine can hold them off for five frames). The channel counts a flag when
                // it next looks: compared once they agree, or after a wait.
                std::int64_t flagged = 0;
                QvTest::PollUntil([&] {
                    flagged = SimDevices::Instance().UsbSdiOverflows(kUsbSerial, port - 1) - flaggedBefore;
                    return ch->OverflowCount() == flagged;
                });
                EXPECT_EQ(ch->OverflowCount(), flagged);
                ASSERT_EQ(ch->Stop(), ZQAPI_OK);
                std::int32_t flags = -1, latched = -1;
                ASSERT_EQ(ch->GetFlags(flags, latched), ZQAPI_OK);
                EXPECT_EQ(latched & HDCH_FLAG_SYNC_ERROR, 0);
                EXPECT_EQ((latched & HDCH_FLAG_OVERFLOW) != 0, flagged > 0) << "the overflow flag";
            }
        }
    }
}

// The packets a frame's cache indexes de-embed to the tone's samples of that frame (24 bits in HD,
// the upper 20 in SD), all channels of the group, in order.
TEST_F(HdChannelUsbTest, CachedAudioIsTheTone)
{
    Install();
    for (const std::int32_t code : {67, 89}) {
        SCOPED_TRACE(code);
        const SimSdiSignal ref = Reference(code);
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        HdChannelUsb ch(false, props);
        ASSERT_EQ(ch.Attach(Usb(), code == 67 ? 1 : 2, 1, {}), ZQAPI_OK);
        std::int64_t first = 0;
        ASSERT_EQ(ch.SetRxMode(0x10001, first), ZQAPI_OK);
        ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
        for (std::int64_t k = 0; k < 2; ++k) {
            ASSERT_TRUE(WaitFrames(ch, k + 1));  // read while the ring holds it
            IAncCache* cache = ch.GetAncCache(k);
            ASSERT_NE(cache, nullptr);
            const CritSecAutoLock lock(&cache->Lock());
            ASSERT_EQ(cache->Update(nullptr, nullptr), ZQAPI_OK);
            EXPECT_EQ(cache->AddAudio(0x2FF, 0xF, nullptr, 0, 2), ZQAPI_E_NOT_SUPPORTED);
            const std::int32_t n = ref.AudioSamples(k);
            std::vector<std::int32_t> out(std::size_t(n) * 4 + 64, 0);
            std::int32_t bytes = std::int32_t(out.size() * 4), mask = 0xF;
            ASSERT_EQ(cache->GetAudio(nullptr, reinterpret_cast<std::uint8_t*>(out.data()), bytes, 7, mask, 0x2FF),
                      ZQAPI_OK);  // an unknown format is 32-bit
            EXPECT_EQ(mask, 0xF);
            ASSERT_EQ(bytes, n * 16);
            const std::int64_t at = ref.AudioStart(k) * 4;
            const std::int32_t keep = code == 67 ? std::int32_t(0xFFFFFF00) : std::int32_t(0xFFFFF000);
            for (std::int32_t i = 0; i < n * 4; ++i)
                ASSERT_EQ(out[std::size_t(i)], s_tone[std::size_t(at + i) % s_tone.size()] & keep) << "sample " << i;
        }
        ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    }
}

// Packets kept as 16-bit symbols: a copy takes what the array holds, the validity of an audio
// packet's four channels is read from its words, and a short header or another DC is refused.
TEST(UsbAncPacketReaders, CopiesAndValidityWithinTheArray)
{
    // HD: a packet of the Y stream (odd symbols) of DID 0xE7, DBN 1, DC 24 among C blanking.
    std::vector<std::uint16_t> hd(2 * 40, 0x200);
    const std::uint16_t packet[7] = {0x000, 0x3FF, 0x3FF, 0x2E7, 0x101, 0x218, 0};
    for (int i = 0; i < 6; ++i)
        hd[std::size_t(2 * i + 1)] = packet[i];
    for (int u = 0; u < 24; ++u)
        hd[std::size_t(2 * (6 + u) + 1)] = std::uint16_t(0x100 | u);
    hd[std::size_t(2 * (6 + 9) + 1)] |= 0x10;  // channel 1 (user word 9) not valid
    hd[std::size_t(2 * 30 + 1)] = 0x1AB;       // checksum
    AncPacket p;
    ASSERT_EQ(CopyAncPacket(p, hd.data(), 1, std::int64_t(hd.size()), true), ZQAPI_OK);
    EXPECT_EQ(p.m_Did, 0xE7);
    EXPECT_EQ(p.m_SdidOrDbn, 0x01);
    ASSERT_EQ(p.m_NumWords, 24);
    for (int u = 0; u < 24; ++u)
        EXPECT_EQ(p.m_Words[std::size_t(u)] & 0xFF, (u & 0xFF) | (u == 9 ? 0x10 : 0));
    EXPECT_EQ(p.m_Checksum, 0x1AB);
    std::int64_t at = 1;
    std::int32_t mask = -1;
    ASSERT_EQ(GetAudioValidMask(hd.data(), at, std::int64_t(hd.size()), true, mask), ZQAPI_OK);
    EXPECT_EQ(mask, 0x5);  // channel 1 flagged, channel 3's word (17) has bit 4 set too
    EXPECT_EQ(at, 1 + 2 * 8);  // user word 2
    // The array ends 10 user words in: only those are copied, no checksum.
    const std::int64_t cut = 1 + 2 * (6 + 10);
    ASSERT_EQ(CopyAncPacket(p, hd.data(), 1, cut, true), ZQAPI_OK);
    EXPECT_EQ(p.m_NumWords, 10);
    EXPECT_EQ(p.m_Checksum, 0);
    at = 1;
    EXPECT_EQ(GetAudioValidMask(hd.data(), at, cut, true, mask), ZQAPI_E_INTERNAL);
    // A DC of 12, a header past the array and a word that is no ADF.
    hd[11] = 0x10C;
    at = 1;
    EXPECT_EQ(GetAudioValidMask(hd.data(), at, std::int64_t(hd.size()), true, mask), ZQAPI_E_INTERNAL);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(CopyAncPacket(p, hd.data(), 1, 9, true), ZQAPI_E_INTERNAL);
    EXPECT_EQ(CopyAncPacket(p, hd.data(), 0, std::int64_t(hd.size()), true), ZQAPI_E_INTERNAL);
    // SD: one stream.
    const std::uint16_t sd[] = {0x000, 0x3FF, 0x3FF, 0x2FF, 0x200, 0x103, 0x101, 0x102, 0x203, 0x1F0};
    ASSERT_EQ(CopyAncPacket(p, sd, 0, 10, false), ZQAPI_OK);
    EXPECT_EQ(p.m_Did, 0xFF);
    ASSERT_EQ(p.m_NumWords, 3);
    EXPECT_EQ(p.m_Words[2], 0x203);
    EXPECT_EQ(p.m_Checksum, 0x1F0);
}

// The parser keeps its place across chunks of any size, words and symbols split between them: a
// 1080i50 frame fed in pieces of 1 to 13 bytes indexes the same packets as fed whole.
TEST(UsbStreamParser, ChunksOfAnySizeGiveTheSameFrame)
{
    SimSdiSignal signal;
    std::string error;
    ASSERT_TRUE(signal.Init(67, Picture(1920, 1080, 5), Tone(4000), 4, {{9, 0x41, 0x05, {1, 2, 3}}}, error)) << error;
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    std::vector<std::uint32_t> stream{0x000FFFFFu};
    for (std::uint8_t k = 0; k < 2; ++k) {
        const std::vector<std::uint32_t> frame = SimSdiUsbEncodeFrame(signal, k, 1, k);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    const auto total = std::int32_t(stream.size() * 4);
    HdChannelUsb whole(false, props), pieces(false, props);
    ASSERT_TRUE(whole.FeedStream(bytes, total));
    for (std::int32_t at = 0, n = 1; at < total; at += n, n = n % 13 + 1)
        ASSERT_TRUE(pieces.FeedStream(bytes + at, std::min(n, total - at))) << "at byte " << at;
    for (HdChannelUsb* ch : {&whole, &pieces}) {
        std::int64_t cur = 0;
        ASSERT_EQ(ch->GetCurFrame(cur), ZQAPI_OK);
        EXPECT_EQ(cur, 2);
    }
    for (std::int64_t f = 0; f < 2; ++f) {
        AncCacheToc& a = whole.GetAncCache(f)->Toc();
        AncCacheToc& b = pieces.GetAncCache(f)->Toc();
        ASSERT_GT(a.NumRecords(), 100);  // audio packets of both streams, the identifier, the VANC packet
        ASSERT_EQ(a.NumRecords(), b.NumRecords());
        for (std::int32_t i = 0; i < a.NumRecords(); ++i) {
            const AncCacheRecord& x = a.Record(i);
            const AncCacheRecord& y = b.Record(i);
            ASSERT_EQ(x.m_Line, y.m_Line);
            ASSERT_EQ(x.m_Stream, y.m_Stream);
            ASSERT_EQ(x.m_AncKind, y.m_AncKind);
            ASSERT_EQ(x.m_Length, y.m_Length);
            for (std::int32_t w = 0; w < x.m_Length; ++w)
                ASSERT_EQ(x.Word(w), y.Word(w)) << "packet " << i << " word " << w;
        }
        ASSERT_EQ(a.FindByDid(0x41, 0x05, 4, 2).size(), 1u);  // the VANC packet, in the Y stream
        EXPECT_EQ(a.FindByDid(0x41, 0x05, 4, 2)[0]->m_Line, 9);
    }
    // After a frame only a start word may follow.
    const std::uint32_t end = 0x000FFFFFu;
    EXPECT_FALSE(whole.FeedStream(reinterpret_cast<const std::uint8_t*>(&end), 4));
}

// A reset forgets what was fed: a frame cut short is not completed by the next one's bytes, the
// counter starts again and only the frames fed after it are held.
TEST(UsbStreamParser, ResetForgetsTheStreamFedSoFar)
{
    SimSdiSignal signal;
    std::string error;
    ASSERT_TRUE(signal.Init(67, Picture(1920, 1080, 5), Tone(4000), 4, {{9, 0x41, 0x05, {1, 2, 3}}}, error)) << error;
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    std::vector<std::uint32_t> stream{0x000FFFFFu};
    for (std::uint8_t k = 0; k < 3; ++k) {
        const std::vector<std::uint32_t> frame = SimSdiUsbEncodeFrame(signal, k, 1, k);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    const auto total = std::int32_t(stream.size() * 4);
    HdChannelUsb ch(false, props);
    ASSERT_TRUE(ch.FeedStream(bytes, total));
    std::int64_t cur = 0;
    ASSERT_EQ(ch.GetCurFrame(cur), ZQAPI_OK);
    ASSERT_EQ(cur, 3);
    ASSERT_TRUE(ch.FeedStream(bytes + 4, total / 7));  // a frame begun (after a frame only a start word)
    ASSERT_TRUE(ch.ResetStream());
    ASSERT_EQ(ch.GetCurFrame(cur), ZQAPI_OK);
    EXPECT_EQ(cur, 0);
    for (std::int64_t f = 0; f < 3; ++f)
        EXPECT_FALSE(ch.HasAnc(f)) << f;
    // From the middle of the second frame the parser hunts for the next one: the third alone.
    const std::int32_t half = total / 2 & ~3;
    ASSERT_TRUE(ch.FeedStream(bytes + half, total - half));
    ASSERT_EQ(ch.GetCurFrame(cur), ZQAPI_OK);
    EXPECT_EQ(cur, 1);
    ASSERT_TRUE(ch.HasAnc(0));
    EXPECT_EQ(ch.GetAncCache(0)->Toc().FindByDid(0x41, 0x05, 4, 2).size(), 1u);
    EXPECT_FALSE(ch.HasAnc(1));
}

// ---- Hostile streams ----

namespace {

// 625-line frames as the device streams them, written here line by line from the stream's rules:
// frame mode 1 (ancillary data only), one packet of DID 0x50 SDID 0x01 carrying a tag on line 9.
struct Faults {
    int mode = 1;
    int fieldFlipLine = 0;    // a line whose header names the other field
    int longLine = 0;         // a line whose HANC run is longer than the line
    bool badEnd = false;      // the frame ends with another word
    bool headerOnly = false;  // nothing after the header
    bool cutPacket = false;   // line 9's packet followed by one whose count runs past the line's run
};

struct StreamWriter {
    std::vector<std::uint32_t> words;
    std::uint64_t acc = 0;
    int bits = 0;
    void Sym(std::uint32_t v)
    {
        acc |= std::uint64_t(v & 0x3FF) << bits;
        bits += 10;
        if (bits >= 32) {
            words.push_back(std::uint32_t(acc));
            acc >>= 32;
            bits -= 32;
        }
    }
    void Pad()
    {
        if (bits > 0)
            words.push_back(std::uint32_t(acc));
        acc = 0;
        bits = 0;
    }
    void Word(std::uint32_t w)
    {
        Pad();
        words.push_back(w);
    }
    // Field 2 from line 313, picture on lines 23-310 and 336-623.
    static bool Field2(int line) { return line >= 313; }
    static bool Blanking(int line) { return !((line >= 23 && line <= 310) || (line >= 336 && line <= 623)); }
    void Frame(std::uint8_t sequence, std::uint8_t tag, const Faults& f = Faults())
    {
        Word(0xF0000000u);
        Word(std::uint32_t(sequence) | std::uint32_t(f.mode) << 8);
        if (f.headerOnly)
            return;
        for (int line = 1; line <= 625; ++line) {
            if (line == 9)
                for (std::uint32_t v : {0x000u, 0x3FFu, 0x3FFu, 0x250u, 0x101u, 0x101u, std::uint32_t(0x200 | tag), 0x1FFu})
                    Sym(v);
            if (line == 9 && f.cutPacket)
                for (std::uint32_t v : {0x000u, 0x3FFu, 0x3FFu, 0x251u, 0x101u, 0x132u, 0x200u, 0x200u})
                    Sym(v);  // DC 50, two user words
            if (line == f.longLine)
                for (int i = 0; i < 300; ++i)
                    Sym(0x200);
            Sym(0x3FE);
            const bool field2 = Field2(line) != (line == f.fieldFlipLine);
            Sym((field2 ? 0x100u : 0u) | (Blanking(line) ? 0x80u : 0u));
            Pad();
            if (Blanking(line)) {
                Sym(0x3FE);
                Pad();
            }
        }
        Word(f.badEnd ? 0x12345678u : 0x000FFFFFu);
    }
    // Zero words up to the next sub-buffer of the device.
    void NextChunk()
    {
        Pad();
        const std::size_t per = kSimUsbSubBufferSize / 4;
        words.resize((words.size() + per - 1) / per * per, 0);
    }
};

}  // namespace

// Ancillary data rebuilt from the caches: a range of lines into a buffer of the size GetAncSize
// gives holds those lines one after the other, the horizontal and vertical spaces alike, as the
// signal carries them (HD CRC words 0).
TEST_F(HdChannelUsbTest, AncillaryReadsOfALineRangeGiveThoseLines)
{
    Install();
    for (const std::int32_t code : {67, 89}) {
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        const bool hd = props.IsHd();
        const std::int32_t port = hd ? 1 : 2;
        const std::int32_t W = props.GetNumSymsPerLine(), blank = props.GetNumHancSyms(true);
        HdChannelUsb ch(false, props);
        ASSERT_EQ(ch.Attach(Usb(), port, port, {}), ZQAPI_OK);
        std::int64_t firstFrame = 0;
        ASSERT_EQ(ch.SetRxMode(0x10001, firstFrame), ZQAPI_OK);
        std::int32_t notValid = 1, rxMode = 0;
        std::int64_t start = 0, end = 0;
        for (int attempt = 0; attempt < 5 && notValid != 0; ++attempt) {
            if (ch.IsStarted()) {
                ASSERT_EQ(ch.Stop(), ZQAPI_OK);
            }
            ASSERT_EQ(ch.Start(0, false, 0, 0, 0, 0, 0), ZQAPI_OK);
            ASSERT_EQ(ch.SetFillSlot(1), ZQAPI_OK);
            ASSERT_TRUE(WaitFrames(ch, 1));
            ASSERT_EQ(ch.GetFrameInfo(0, notValid, rxMode, start, end), ZQAPI_OK);
        }
        ASSERT_EQ(notValid, 0);
        std::vector<std::uint16_t> words;
        Reference(code).Frame(0, words);
        if (hd)
            for (std::size_t j = 0; j < words.size() / std::size_t(W); ++j)
                std::fill_n(words.begin() + std::int64_t(j) * W + 12, 4, 0);
        struct Range {
            std::int32_t space, first, count;
        };
        for (const Range r : {Range{2, 1, 1}, Range{2, 8, 5}, Range{4, 5, 8}, Range{4, 9, 1}, Range{2, 1, props.GetNumLines()}}) {
            SCOPED_TRACE(testing::Message() << "standard " << code << " space " << r.space << " lines " << r.first
                                            << " + " << r.count);
            ZqFrameBufTrParsAnc2 ta(0, nullptr, 0, 128, r.first, r.count, r.space);
            std::int32_t size = 0, size2 = 0;
            ASSERT_EQ(ch.GetAncSize(ta, size, size2), ZQAPI_OK);
            std::vector<std::uint8_t> buf(std::size_t(size) + 32);
            auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(buf.data()) + 31) / 32 * 32);
            ZqFrameBufTrParsAnc2 read(0, aligned, size, 128, r.first, r.count, r.space);
            ASSERT_EQ(ch.ReadAnc(read, 0), ZQAPI_OK);
            const std::int32_t from = r.space == 2 ? 0 : blank, width = r.space == 2 ? blank : W - blank;
            const auto* got = reinterpret_cast<const std::uint16_t*>(aligned);
            for (std::int32_t j = 0; j < r.count; ++j)
                for (std::int32_t i = 0; i < width; ++i)
                    ASSERT_EQ(got[std::size_t(j) * width + i], words[std::size_t(r.first - 1 + j) * W + from + i])
                        << "line " << r.first + j << " symbol " << i;
        }
        ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    }
}

// A packet whose data count runs past the words of its line is left out, and counted; the packets
// before it are kept.
TEST(UsbStreamParser, APacketRunningPastItsLineIsCounted)
{
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    StreamWriter w;
    w.Word(0x000FFFFFu);
    Faults cut;
    cut.cutPacket = true;
    w.Frame(0, 1, cut);
    w.Frame(1, 2);
    w.Frame(2, 3, cut);
    HdChannelUsb ch(false, props);
    ASSERT_TRUE(ch.FeedStream(reinterpret_cast<const std::uint8_t*>(w.words.data()), std::int32_t(w.words.size() * 4)));
    std::int64_t cur = 0;
    ASSERT_EQ(ch.GetCurFrame(cur), ZQAPI_OK);
    ASSERT_EQ(cur, 3);
    EXPECT_EQ(ch.SyncErrorCount(), 0);
    EXPECT_EQ(ch.AncOverrunCount(), 2) << "one packet left out in frames 0 and 2";
    for (std::int64_t f = 0; f < 3; ++f) {
        IAncCache* cache = ch.GetAncCache(f);
        ASSERT_NE(cache, nullptr);
        AncCacheToc& toc = cache->Toc();
        ASSERT_EQ(toc.FindByDid(0x50, 1, 2, -1).size(), 1u) << "frame " << f;
        EXPECT_TRUE(toc.FindByDid(0x51, 0x01, 2, -1).empty()) << "frame " << f;
    }
}

// Each hostile stream: frame A, the fault, then (from the next sub-buffer on) frames B and C. The
// fault counts one sync error, the frame it hit is never valid, and B and C are received after it;
// a stream that begins inside a frame, or with repeated end words, is taken from the first whole
// frame on without an error.
TEST_F(HdChannelUsbTest, HostileStreamsCountOneSyncErrorAndReceptionResumes)
{
    struct Case {
        const char* name;
        int errors;
        void (*fault)(StreamWriter&);
    };
    const Case cases[] = {
        {"mode 0", 1, [](StreamWriter& w) { w.Frame(9, 0, {0, 0, 0, false, true}); }},
        {"mode 11", 1, [](StreamWriter& w) { w.Frame(9, 0, {11, 0, 0, false, true}); }},
        {"mode 12", 1, [](StreamWriter& w) { w.Frame(9, 0, {12, 0, 0, false, true}); }},
        {"mode 13", 1, [](StreamWriter& w) { w.Frame(9, 0, {13, 0, 0, false, true}); }},
        {"mode 14", 1, [](StreamWriter& w) { w.Frame(9, 0, {14, 0, 0, false, true}); }},
        {"field bit", 1, [](StreamWriter& w) { w.Frame(9, 9, {1, 5, 0, false, false}); }},
        {"field bit of field 2", 1, [](StreamWriter& w) { w.Frame(9, 9, {1, 400, 0, false, false}); }},
        {"bad end word", 1, [](StreamWriter& w) { w.Frame(9, 9, {1, 0, 0, true, false}); }},
        {"line longer than its width", 1, [](StreamWriter& w) { w.Frame(9, 9, {1, 0, 7, false, false}); }},
        {"a start word missing", 1, [](StreamWriter& w) { w.Word(0x000FFFFFu); }},
        {"no fault", 0, [](StreamWriter&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamWriter w;
        w.Word(0x000FFFFFu);
        w.Frame(0, 1);
        c.fault(w);
        if (c.errors != 0) {
            // What follows a fault in its sub-buffer is dropped with it.
            w.NextChunk();
            w.Word(0x000FFFFFu);
        }
        w.Frame(1, 2);
        w.Frame(2, 3);
        const std::string path = Path("stream.bin");
        WriteFile(path, w.words.data(), w.words.size() * 4);
        Install(path);
        const MxFramePropsSdi props(ZqVideoStandard{89, 0});
        HdChannelUsb ch(false, props);
        ASSERT_EQ(ch.Attach(Usb(), 3, 3, {}), ZQAPI_OK);
        ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
        ASSERT_TRUE(WaitFrames(ch, 3));
        EXPECT_EQ(ch.SyncErrorCount(), c.errors);
        std::int64_t cur = -1;
        ASSERT_EQ(ch.GetCurFrame(cur), ZQAPI_OK);
        EXPECT_EQ(cur, 3);
        std::int32_t flags = 0, latched = 0;
        ASSERT_EQ(ch.GetFlags(flags, latched), ZQAPI_OK);
        EXPECT_EQ(latched, c.errors ? 0x200 : 0);
        EXPECT_EQ(flags, 0);  // a completed frame clears the current flags
        for (std::int64_t f = 0; f < 3; ++f) {
            std::int32_t notValid = 1, rxMode = 0;
            std::int64_t start = 0, end = 0;
            ASSERT_EQ(ch.GetFrameInfo(f, notValid, rxMode, start, end), ZQAPI_OK);
            EXPECT_EQ(notValid, 0);
            EXPECT_EQ(rxMode, 0x10001);
            IAncCache* cache = ch.GetAncCache(f);
            ASSERT_NE(cache, nullptr);
            const CritSecAutoLock lock(&cache->Lock());
            EXPECT_EQ(cache->Update(nullptr, nullptr), ZQAPI_OK);
            const AncCacheToc::List& found = cache->Toc().FindByDid(0x50, 1, 2, -1);
            ASSERT_EQ(found.size(), 1u) << "frame " << f;
            EXPECT_EQ(found[0]->m_Line, 9);
            EXPECT_EQ(found[0]->Word(6) & 0xFF, f + 1) << "frame " << f;
        }
        ASSERT_EQ(ch.ClearFlags(0x200), ZQAPI_OK);
        ASSERT_EQ(ch.GetFlags(flags, latched), ZQAPI_OK);
        EXPECT_EQ(latched, 0);
        ASSERT_EQ(ch.Stop(), ZQAPI_OK);
        m_usb.Detach();
        m_pcie.Detach();
        SimDevices::Instance().Clear();
    }

    // Begun inside a frame: the half frame is passed over up to its end word; repeated end words
    // before a start word are passed over too.
    StreamWriter whole;
    whole.Frame(7, 7);
    StreamWriter w;
    w.words.assign(whole.words.begin() + std::ptrdiff_t(whole.words.size() / 2), whole.words.end());
    for (int i = 0; i < 3; ++i)
        w.Word(0x000FFFFFu);
    w.Frame(0, 1);
    w.Frame(1, 2);
    w.Frame(2, 3);
    const std::string path = Path("mid.bin");
    WriteFile(path, w.words.data(), w.words.size() * 4);
    Install(path);
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ch(false, props);
    ASSERT_EQ(ch.Attach(Usb(), 3, 3, {}), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(ch, 3));
    EXPECT_EQ(ch.SyncErrorCount(), 0);
    IAncCache* cache = ch.GetAncCache(0);
    ASSERT_NE(cache, nullptr);
    {
        const CritSecAutoLock lock(&cache->Lock());
        ASSERT_EQ(cache->Toc().FindByDid(0x50, 1, 2, -1).size(), 1u);
        EXPECT_EQ(cache->Toc().FindByDid(0x50, 1, 2, -1)[0]->Word(6) & 0xFF, 1);
    }
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
}

// ---- Slots, modes, waits and the call-back ----

namespace {

struct Collected {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    int overflows = 0;
};

void Collect(void* user, const std::uint8_t* data, std::int32_t length)
{
    auto* c = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    if (data == nullptr)
        ++c->overflows;
    else
        c->bytes.insert(c->bytes.end(), data, data + length);
}

// The headers of the frames whose start words lie in the bytes (word by word).
std::vector<std::uint32_t> Headers(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 4) {
        std::uint32_t w = 0, h = 0;
        std::memcpy(&w, bytes.data() + i, 4);
        std::memcpy(&h, bytes.data() + i + 4, 4);
        if (w == 0xF0000000u && ((h >> 8) & 0xF) == 3 && (h >> 12) == 0)
            out.push_back(h);
    }
    return out;
}

}  // namespace

// In ring mode frame n is in slot n mod 8 and a slot refilled with a later frame no longer answers
// for the earlier one; in fill-slot mode frames go only where they are sent.
TEST_F(HdChannelUsbTest, RingAndFillSlots)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ring(false, props);
    ASSERT_EQ(ring.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    EXPECT_EQ(ring.Start(0, true, 1, 0, 0, 0, 0), ZQAPI_E_NOT_SUPPORTED);
    ASSERT_EQ(ring.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    EXPECT_EQ(ring.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_E_STARTED);
    ASSERT_TRUE(WaitFrames(ring, 12));
    std::int32_t slot = -1, kind = 0;
    std::int64_t start = 0, end = 0, frame = -1;
    ASSERT_EQ(ring.WaitFrame(slot, start, end, frame, kind), ZQAPI_OK);
    EXPECT_EQ(kind, 2);
    EXPECT_GE(frame, 12);
    std::int32_t notValid = 0, rxMode = 0;
    std::int64_t s0 = 0, e0 = 0;
    // The frames just before the counter are held, each in its slot; the one eight before a held
    // frame is gone.
    const std::int64_t held = frame - 3;
    ASSERT_EQ(ring.GetFrameInfo(held, notValid, rxMode, s0, e0), ZQAPI_OK);
    EXPECT_EQ(notValid, 0);
    EXPECT_EQ(rxMode, 0x10003);
    ASSERT_EQ(ring.GetFrameInfo(held - 8, notValid, rxMode, s0, e0), ZQAPI_OK);
    EXPECT_EQ(notValid, 1);
    EXPECT_EQ(s0, 0);
    std::vector<std::uint8_t> buf(720 * 2 * 288 + 64);
    ZqFrameBufTrParsVideo tv(held - 8, buf.data(), std::int32_t(buf.size()), 32, 23, 288);
    EXPECT_EQ(ring.ReadVideo(tv, 0), ZQAPI_E_INVALID_FRAME);
    tv.m_Frame = -1;
    EXPECT_EQ(ring.ReadVideo(tv, 0), ZQAPI_E_INVALID_FRAME);
    tv.m_Frame = held;
    EXPECT_EQ(ring.ReadVideo(tv, 0), ZQAPI_OK);
    EXPECT_EQ(ring.GetFrameInfo(-1, notValid, rxMode, s0, e0), ZQAPI_E_INVALID_FRAME);
    // Consecutive frames: each starts where the one before ended, a frame period apart.
    std::int64_t s1 = 0, e1 = 0;
    ASSERT_EQ(ring.GetFrameInfo(held + 1, notValid, rxMode, s1, e1), ZQAPI_OK);
    ASSERT_EQ(notValid, 0);
    ASSERT_EQ(ring.GetFrameInfo(held, notValid, rxMode, s0, e0), ZQAPI_OK);
    EXPECT_EQ(s1, e0);
    EXPECT_GT(e1, s1);
    std::int64_t first = 0, last = 0;
    ZQAPI_RESULT range = ZQAPI_E_TIMEOUT;
    for (int i = 0; i < 600 && range == ZQAPI_E_TIMEOUT; ++i)
        range = ring.GetFrameRange(first, last);  // each waits 100 ms for a frame
    ASSERT_EQ(range, ZQAPI_OK);
    EXPECT_EQ(first, last - 6);
    ASSERT_EQ(ring.Stop(), ZQAPI_OK);
    EXPECT_EQ(ring.Stop(), ZQAPI_E_NOT_STARTED);
    ASSERT_EQ(ring.GetFrameInfo(held, notValid, rxMode, s0, e0), ZQAPI_OK);
    EXPECT_EQ(notValid, 1);  // stopped: the ring is gone
    ASSERT_EQ(ring.Detach(), ZQAPI_OK);

    HdChannelUsb fill(false, props);
    ASSERT_EQ(fill.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    ASSERT_EQ(fill.Start(8, false, 0, 0, 0, 0, 0), ZQAPI_OK);  // frame 8: slot 0 first
    ASSERT_EQ(fill.SetFillSlot(5), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(fill, 9));
    ASSERT_EQ(fill.SetFillSlot(6), ZQAPI_OK);
    std::int64_t now = 0;
    ASSERT_EQ(fill.GetCurFrame(now), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(fill, now + 2));
    for (std::int64_t f = 0; f < 8; ++f) {
        ASSERT_EQ(fill.GetFrameInfo(f, notValid, rxMode, s0, e0), ZQAPI_OK);
        EXPECT_EQ(notValid, f == 0 || f == 5 ? 0 : f == 6 ? notValid : 1) << "slot " << f;
    }
    frame = -1;
    ASSERT_EQ(fill.WaitFrame(slot, start, end, frame, kind), ZQAPI_OK);
    EXPECT_TRUE(slot == 5 || slot == 6) << slot;
    // Detaching a started channel stops it first.
    ASSERT_EQ(fill.Detach(), ZQAPI_OK);
    EXPECT_FALSE(fill.IsStarted());
    EXPECT_EQ(fill.Stop(), ZQAPI_E_NOT_STARTED);
}

// A mode change applies from the frame SetRxMode names; an unchanged mode returns at once; a
// device that never begins its stream neither holds up a mode change nor Stop; waits time out.
TEST_F(HdChannelUsbTest, ModeChangesAndWaits)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ch(false, props);
    std::int64_t first = 77;
    EXPECT_EQ(ch.SetRxMode(0x1000B, first), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(ch, 2));
    first = 77;
    ASSERT_EQ(ch.SetRxMode(0x10003, first), ZQAPI_OK);
    EXPECT_EQ(first, 77);  // unchanged: the output is not touched
    ASSERT_EQ(ch.SetRxMode(0x10004, first), ZQAPI_OK);
    ASSERT_GE(first, 2);
    ASSERT_TRUE(WaitFrames(ch, first + 1));
    std::int32_t notValid = 1, rxMode = 0;
    std::int64_t s = 0, e = 0;
    ASSERT_EQ(ch.GetFrameInfo(first, notValid, rxMode, s, e), ZQAPI_OK);
    ASSERT_EQ(notValid, 0);
    EXPECT_EQ(rxMode, 0x10004);
    ASSERT_EQ(ch.GetFrameInfo(first - 1, notValid, rxMode, s, e), ZQAPI_OK);
    ASSERT_EQ(notValid, 0);
    EXPECT_EQ(rxMode, 0x10003);
    // A frame already received is given at once: the frames are counted past it, so the wait
    // has nothing to wait for (its own 100 ms time-out would answer ZQAPI_E_TIMEOUT), whatever the
    // machine's pace.
    std::int32_t slot = 0, kind = 0;
    std::int64_t frame = 1;
    ASSERT_GE(first - 1, frame);
    ASSERT_EQ(ch.WaitFrame(slot, s, e, frame, kind), ZQAPI_OK);
    EXPECT_EQ(ch.SyncErrorCount(), 0);
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);

    // Port 4 never begins a stream.
    HdChannelUsb silent(false, props);
    ASSERT_EQ(silent.Attach(Usb(), 4, 4, {}), ZQAPI_OK);
    ASSERT_EQ(silent.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    frame = 1;
    EXPECT_EQ(silent.WaitFrame(slot, s, e, frame, kind), ZQAPI_E_TIMEOUT);
    frame = -1;
    ASSERT_EQ(silent.WaitFrame(slot, s, e, frame, kind), ZQAPI_OK);
    EXPECT_EQ(frame, 0);
    std::int64_t a = 0, b = 0;
    EXPECT_EQ(silent.GetFrameRange(a, b), ZQAPI_E_TIMEOUT);
    first = -5;
    ASSERT_EQ(silent.SetRxMode(0x10002, first), ZQAPI_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(silent.RxMode(), 0x10002);
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_EQ(silent.Stop(), ZQAPI_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));

    // Stopped: the mode is simply taken.
    first = 5;
    ASSERT_EQ(silent.SetRxMode(0x10001, first), ZQAPI_OK);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(silent.RxMode(), 0x10001);
}

// While a call-back is set every chunk goes to it once, in order, and no frame completes; without
// it the frames complete again.
TEST_F(HdChannelUsbTest, DataCallbackTakesTheStream)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ch(false, props);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    Collected collected;
    ASSERT_EQ(ch.SetDataCallback(&Collect, &collected), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::uint32_t> headers;
    while (std::chrono::steady_clock::now() < deadline && headers.size() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(collected.mutex);
        headers = Headers(collected.bytes);
    }
    ASSERT_GE(headers.size(), 4u);
    for (std::size_t i = 0; i < headers.size(); ++i)
        EXPECT_EQ(headers[i] & 0xFF, i) << i;  // the device's frames 0, 1, 2 ... in order
    std::int64_t cur = -1;
    ASSERT_EQ(ch.GetCurFrame(cur), ZQAPI_OK);
    EXPECT_EQ(cur, 0);
    {
        std::lock_guard<std::mutex> lock(collected.mutex);
        std::uint32_t w = 0;
        std::memcpy(&w, collected.bytes.data(), 4);
        EXPECT_EQ(w, 0x000FFFFFu);  // the stream from its first word
        std::memcpy(&w, collected.bytes.data() + 4, 4);
        EXPECT_EQ(w, 0xF0000000u);
        EXPECT_EQ(collected.overflows, 0);
    }
    ASSERT_EQ(ch.SetDataCallback(nullptr, nullptr), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(ch, 2));
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
}

// The matrix channel has no data call-back: it is not a member of HdChannelUsbMx, and called
// through the USB channel it is refused while the frames go on completing, nothing handed out.
template <class Channel>
concept TakesADataCallback = requires(Channel& c) { c.SetDataCallback(nullptr, nullptr); };
static_assert(TakesADataCallback<HdChannelUsb>);
static_assert(!TakesADataCallback<HdChannelUsbMx>);

TEST_F(HdChannelUsbTest, MatrixChannelHasNoDataCallback)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsbMx ch(props);
    HdChannelUsb& usb = ch;
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    Collected collected;
    EXPECT_EQ(usb.SetDataCallback(&Collect, &collected), ZQAPI_E_NOT_SUPPORTED);
    ASSERT_EQ(ch.Start(0, false, 0, 0, 0, 0, 0), ZQAPI_OK);
    EXPECT_EQ(usb.SetDataCallback(&Collect, &collected), ZQAPI_E_NOT_SUPPORTED);
    ASSERT_TRUE(WaitFrames(ch, 3));
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    std::lock_guard<std::mutex> lock(collected.mutex);
    EXPECT_TRUE(collected.bytes.empty());
    EXPECT_EQ(collected.overflows, 0);
}

// A receive thread held up (here in the data callback) cannot take a mode change: SetRxMode times
// out, and asked again for the same mode it still does, for the mode is not in force; once the
// thread goes on the mode applies and the call returns with the frame it applies from.
struct Holding {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false, hold = true;
};
void Hold(void* user, const std::uint8_t*, std::int32_t)
{
    auto* h = static_cast<Holding*>(user);
    std::unique_lock<std::mutex> lock(h->mutex);
    h->held = true;
    h->cv.notify_all();
    h->cv.wait_for(lock, std::chrono::seconds(60), [h] { return !h->hold; });
}

TEST_F(HdChannelUsbTest, AModeChangeThatTimedOutIsNotInForceWhenAskedAgain)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ch(false, props);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    Holding holding;
    ASSERT_EQ(ch.SetDataCallback(&Hold, &holding), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    {
        std::unique_lock<std::mutex> lock(holding.mutex);
        ASSERT_TRUE(holding.cv.wait_for(lock, std::chrono::seconds(60), [&] { return holding.held; }));
    }
    std::int64_t first = 77;
    EXPECT_EQ(ch.SetRxMode(0x10004, first), ZQAPI_E_TIMEOUT);
    EXPECT_EQ(ch.SetRxMode(0x10004, first), ZQAPI_E_TIMEOUT) << "the mode asked for is not in force yet";
    EXPECT_EQ(ch.RxMode(), 0x10003);
    {
        std::lock_guard<std::mutex> lock(holding.mutex);
        holding.hold = false;
    }
    holding.cv.notify_all();
    first = -5;
    ASSERT_EQ(ch.SetRxMode(0x10004, first), ZQAPI_OK);
    EXPECT_EQ(ch.RxMode(), 0x10004);
    ASSERT_EQ(ch.SetDataCallback(nullptr, nullptr), ZQAPI_OK);
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
}

// The matrix channel fills the slot it is told to fill and times frames against the nominal
// period: a frame after a break in the device's count (the first one always) ends 5 ms before it
// completed; the next starts there and ends at most 1.00002 periods later.
TEST_F(HdChannelUsbTest, MatrixChannelSlotsAndFrameTimes)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsbMx ch(props);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    EXPECT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.Start(0, false, 1, 0, 0, 0, 0), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.SkipFrame(), ZQAPI_E_NOT_IMPLEMENTED);
    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        const std::int64_t before = ZqHal::GetClock54();
        ASSERT_EQ(ch.Start(0, false, 0, 0, 0, 0, 0), ZQAPI_OK);
        EXPECT_EQ(ch.FramePeriod(), 2160000);
        ASSERT_EQ(ch.SetFillSlot(1), ZQAPI_OK);
        ASSERT_TRUE(WaitFrames(ch, 1));
        const std::int64_t observed = ZqHal::GetClock54();
        ASSERT_EQ(ch.SetFillSlot(2), ZQAPI_OK);
        ASSERT_TRUE(WaitFrames(ch, 2));
        const std::int64_t observed2 = ZqHal::GetClock54();
        std::int32_t nv0 = 1, nv1 = 1, mode = 0;
        std::int64_t s0 = -1, e0 = 0, s1 = 0, e1 = 0;
        ASSERT_EQ(ch.GetFrameInfo(0, nv0, mode, s0, e0), ZQAPI_OK);
        ASSERT_EQ(ch.GetFrameInfo(1, nv1, mode, s1, e1), ZQAPI_OK);
        if (nv0 == 0 && nv1 == 0) {
            seen = true;
            EXPECT_EQ(s0, 0);
            EXPECT_LE(e0, observed - 270000);
            EXPECT_GE(e0, before - 270000);
            EXPECT_EQ(s1, e0);
            EXPECT_GT(e1, s1);
            // A nominal period on, unless the frame came more than two periods after that.
            EXPECT_LE(e1, std::max<std::int64_t>(s1 + 2160000 * 1000020LL / 1000000, observed2 - 2 * 2160000));
            EXPECT_EQ(mode, 0x10003);
        }
        for (std::int64_t f = 3; f < 8; ++f) {
            ASSERT_EQ(ch.GetFrameInfo(f, nv0, mode, s0, e0), ZQAPI_OK);
            EXPECT_EQ(nv0, 1) << "slot " << f << " was never filled";
        }
        ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    }
    EXPECT_TRUE(seen) << "the fill slot never moved on in time";
}

// A device whose frame clock runs N times slower than the standard's rate: frames come no faster
// than that clock, the port clock the channels stamp them on (the matrix channel's reference
// clock) runs N times slower than the host's steady clock, so that each frame lasts a nominal
// period on it, and the waits for a frame last N times as long.
TEST_F(HdChannelUsbTest, ASlowedFrameClockSlowsTheFramesThePortClockAndTheWaits)
{
    constexpr std::int32_t kSlowdown = 8;
    constexpr std::int64_t kPeriod = 2160000;  // 625i50, in 54 MHz ticks
    Install("", 89, kSlowdown);
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    using Steady = std::chrono::steady_clock;
    const auto ticks = [](Steady::duration d) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * 54 / 1000;
    };
    {
        HdChannelUsbMx ch(props);
        ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
        ASSERT_EQ(ch.SetTransferMode(0x10008), ZQAPI_OK);
        ASSERT_EQ(ch.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_OK);
        EXPECT_EQ(ch.FramePeriod(), kPeriod);
        // The reference clock between two reads lies within the steady clock's time around them,
        // slowed down (a tick either way for the division).
        const Steady::time_point a = Steady::now();
        std::int64_t c0 = 0, c1 = 0;
        ASSERT_EQ(ch.GetRefClockCount(c0), ZQAPI_OK);
        const Steady::time_point b = Steady::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const Steady::time_point c = Steady::now();
        ASSERT_EQ(ch.GetRefClockCount(c1), ZQAPI_OK);
        const Steady::time_point d = Steady::now();
        EXPECT_GE(c1 - c0, ticks(c - b) / kSlowdown - 2);
        EXPECT_LE(c1 - c0, ticks(d - a) / kSlowdown + 2);

        // Frames on the slowed clock: in a window of the steady clock, no more than the window
        // holds of slowed periods and the few a late device sends at once.
        std::vector<std::int64_t> times;
        std::int64_t counter = -1, prev = 0, time = 0, slot = 0;
        std::int32_t field = 0;
        const Steady::time_point begin = Steady::now();
        while (times.size() < 6 && Steady::now() - begin < std::chrono::seconds(120)) {
            if (ch.WaitFrameInterrupt(slot, prev, time, counter, field) == ZQAPI_OK) {
                times.push_back(time);
                ++counter;
            }
        }
        const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - begin).count();
        ASSERT_EQ(times.size(), 6u) << "frames in " << window << " ms";
        // The first interrupt may have been waiting already.
        EXPECT_GE(window, 4 * 40 * kSlowdown) << "6 frames came faster than the slowed clock";
        // On the port clock the frames take a nominal period each (1.00002 at the most, end times
        // never lag more than two periods): a host clock at the standard's rate would see eight.
        EXPECT_LE(times.back() - times.front(), 5 * (kPeriod * 1000020 / 1000000) + 2 * kPeriod);
        EXPECT_GE(times.back() - times.front(), 5 * kPeriod / 2);
        ASSERT_EQ(ch.StopMatrix(), ZQAPI_OK);
    }
    // A port that sends nothing: each wait gives up after its 100 ms, slowed.
    {
        HdChannelUsbMx ch(props);
        ASSERT_EQ(ch.Attach(Usb(), 4, 4, {}), ZQAPI_OK);
        ASSERT_EQ(ch.SetTransferMode(0x10008), ZQAPI_OK);
        ASSERT_EQ(ch.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_OK);
        std::int64_t counter = -1, prev = 0, time = 0, slot = 0;
        std::int32_t field = 0;
        const Steady::time_point begin = Steady::now();
        EXPECT_EQ(ch.WaitFrameInterrupt(slot, prev, time, counter, field), ZQAPI_E_TIMEOUT);
        EXPECT_GE(Steady::now() - begin, std::chrono::milliseconds(100 * kSlowdown));
        ASSERT_EQ(ch.StopMatrix(), ZQAPI_OK);
    }
    {
        HdChannelUsb ch(false, props);
        ASSERT_EQ(ch.Attach(Usb(), 4, 4, {}), ZQAPI_OK);
        ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
        std::int32_t slot = 0, kind = 0;
        std::int64_t start = 0, end = 0, frame = 1, first = 0, last = 0;
        const Steady::time_point begin = Steady::now();
        EXPECT_EQ(ch.WaitFrame(slot, start, end, frame, kind), ZQAPI_E_TIMEOUT);
        const Steady::time_point between = Steady::now();
        EXPECT_GE(between - begin, std::chrono::milliseconds(100 * kSlowdown));
        EXPECT_EQ(ch.GetFrameRange(first, last), ZQAPI_E_TIMEOUT);
        EXPECT_GE(Steady::now() - between, std::chrono::milliseconds(100 * kSlowdown));
        ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    }
}

// A skipped frame leaves the counter where it was and its slot is filled again: the channel's
// frame 0 is then the device's frame 1.
TEST_F(HdChannelUsbTest, SkippedFrameIsFilledAgain)
{
    Install();
    const SimSdiSignal ref = Reference(89);
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ch(false, props);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    std::int64_t first = 0;
    ASSERT_EQ(ch.SetRxMode(0x10001, first), ZQAPI_OK);
    ASSERT_EQ(ch.SkipFrame(), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(ch, 1));
    const std::int32_t W = props.GetNumSymsPerLine(), blank = props.GetNumHancSyms(true), lines = props.GetNumLines();
    std::vector<std::uint8_t> a(std::size_t(blank) * lines * 2 + 64);
    ZqFrameBufTrParsAnc2 ta(0, a.data(), std::int32_t(a.size()), 128, 1, lines, 2);
    ASSERT_EQ(ch.ReadAnc(ta, 0), ZQAPI_OK);
    std::vector<std::uint16_t> words;
    ref.Frame(1, words);
    for (std::int32_t j = 0; j < lines; ++j)
        ASSERT_EQ(std::memcmp(a.data() + std::size_t(j) * blank * 2, words.data() + std::size_t(j) * W,
                              std::size_t(blank) * 2),
                  0)
            << "line " << j + 1;
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
}

// A receiver that does not take the device's chunks lets the area overflow: the overflow is
// counted and flagged, the call-back hears it, and reception begins again.
TEST_F(HdChannelUsbTest, OverflowIsCountedAndReceptionBeginsAgain)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsb ch(false, props);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    struct Stall {
        std::mutex mutex;
        std::condition_variable wake;
        bool release = false;
        int overflows = 0;
    } stall;
    const auto callback = [](void* user, const std::uint8_t* data, std::int32_t) {
        auto* s = static_cast<Stall*>(user);
        std::unique_lock<std::mutex> lock(s->mutex);
        if (data == nullptr) {
            ++s->overflows;
            s->wake.notify_all();
            return;
        }
        // The first chunk holds the receive thread until the test lets it go.
        s->wake.wait(lock, [s] { return s->release; });
    };
    ASSERT_EQ(ch.SetDataCallback(callback, &stall), ZQAPI_OK);
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    // The receive thread is held in the call-back until the device found its area full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (SimDevices::Instance().UsbSdiOverflows(kUsbSerial, 1) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(SimDevices::Instance().UsbSdiOverflows(kUsbSerial, 1), 1);
    {
        std::lock_guard<std::mutex> lock(stall.mutex);
        stall.release = true;
    }
    stall.wake.notify_all();
    while (ch.OverflowCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(ch.OverflowCount(), 1);
    std::int32_t flags = 0, latched = 0;
    ASSERT_EQ(ch.GetFlags(flags, latched), ZQAPI_OK);
    EXPECT_EQ(latched & 0x100, 0x100);
    {
        std::lock_guard<std::mutex> lock(stall.mutex);
        EXPECT_GE(stall.overflows, 1);
    }
    ASSERT_EQ(ch.SetDataCallback(nullptr, nullptr), ZQAPI_OK);
    std::int64_t now = 0;
    ASSERT_EQ(ch.GetCurFrame(now), ZQAPI_OK);
    ASSERT_TRUE(WaitFrames(ch, now + 2));
    ASSERT_EQ(ch.GetFlags(flags, latched), ZQAPI_OK);
    EXPECT_EQ(flags & 0x100, 0);  // a completed frame clears the current flag
    EXPECT_EQ(latched & 0x100, 0x100);
    ASSERT_EQ(ch.ClearFlags(0x100), ZQAPI_OK);
    ASSERT_EQ(ch.GetFlags(flags, latched), ZQAPI_OK);
    EXPECT_EQ(latched & 0x100, 0);
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
}

}  // namespace HdChannelUsbTestLocal

namespace HdChannelUsbTestLocal {

namespace {

// The matrix channel with its interrupt records in reach.
class UsbMxProbe : public HdChannelUsbMx {
public:
    using HdChannelUsbMx::HdChannelUsbMx;
    using HdChannelUsb::Irq;
    using HdChannelUsb::WaitIrq;
};

// The bytes of a frame's words; a stream's first frame comes after an end word, as the device
// begins, for the receiver to find the frame's start.
std::vector<std::uint8_t> BytesOf(std::vector<std::uint32_t> words, bool first)
{
    if (first)
        words.insert(words.begin(), 0x000FFFFFu);
    std::vector<std::uint8_t> b(words.size() * 4);
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

}  // namespace

// Frames fed one by one, with pauses between some of them: each completed frame is an interrupt
// of its slot whose counter follows the device's frame count (a jump counts the frames the
// channel never got, a repeated count one), whose time is the frame's end time and whose previous
// time the end time before; end times never go back, a frame after a break ends 5 ms before it
// came, and a frame after a long pause ends at most two periods before it came.
TEST_F(HdChannelUsbTest, MatrixInterruptsFollowTheDevicesFrameCountAndTimesStayInStep)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    UsbMxProbe ch(props);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    // The period comes with a start.
    ASSERT_EQ(ch.Start(0, false, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_EQ(ch.Stop(), ZQAPI_OK);
    const std::int64_t P = ch.FramePeriod();
    ASSERT_EQ(P, 2160000);
    ASSERT_TRUE(ch.ResetStream());
    const SimSdiSignal ref = Reference(89);
    struct Step {
        std::uint8_t sequence;
        std::int32_t pauseMs;  // before the frame
        std::int64_t counter;
        bool breaks;
    };
    const Step steps[] = {
        {5, 0, 0, true},      // the first frame: a break
        {6, 10, 1, false},
        {8, 20, 3, true},     // frame 7 lost
        {9, 0, 4, false},     // right after
        {9, 0, 5, true},      // the count repeated
        {10, 140, 6, false},  // after three and a half periods
        {14, 0, 10, true},    // three lost, right after
    };
    std::int64_t before[7], after[7];
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (steps[i].pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(steps[i].pauseMs));
        ASSERT_EQ(ch.SetFillSlot(std::int64_t(i + 1)), ZQAPI_OK);
        const std::vector<std::uint8_t> bytes = BytesOf(SimSdiUsbEncodeFrame(ref, std::int64_t(i), 4, steps[i].sequence), i == 0);
        before[i] = ZqHal::GetClock54();
        ASSERT_TRUE(ch.FeedStream(bytes.data(), std::int32_t(bytes.size())));
        after[i] = ZqHal::GetClock54();
    }
    std::int64_t lastEnd = -1;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const Step& s = steps[i];
        UsbMxProbe::Irq irq;
        ASSERT_TRUE(ch.WaitIrq(s.counter, 0, irq));
        EXPECT_EQ(irq.m_Counter, s.counter);
        EXPECT_EQ(irq.m_Slot, std::int32_t(i));
        EXPECT_EQ(irq.m_PrevTime, lastEnd);
        std::int32_t notValid = 1, mode = 0;
        std::int64_t start = 0, end = 0;
        ASSERT_EQ(ch.GetFrameInfo(std::int64_t(i), notValid, mode, start, end), ZQAPI_OK);
        ASSERT_EQ(notValid, 0);
        EXPECT_EQ(irq.m_Time, end);
        EXPECT_EQ(start, std::max<std::int64_t>(lastEnd, 0));
        EXPECT_GE(end, lastEnd) << "end times in order";
        EXPECT_LE(end, after[i]);
        if (s.breaks) {
            // 5 ms before it came, unless the frame before ended later.
            EXPECT_EQ(end, std::max(lastEnd, std::clamp(end, before[i] - 270000, after[i] - 270000)));
        } else {
            // A nominal period after its start, unless that lies more than two periods before it came.
            EXPECT_LE(end, std::max(start + P * 1000020 / 1000000, after[i] - 2 * P));
            EXPECT_GE(end, before[i] - 2 * P) << "at most two periods before it came";
        }
        lastEnd = end;
    }
    // The frame after the pause of 140 ms: a nominal period after the one before would lie more
    // than two periods before it came.
    EXPECT_GT(before[5] - 2 * P, after[4] + P * 1000020 / 1000000);
    // Nothing newer than the last.
    UsbMxProbe::Irq irq;
    EXPECT_FALSE(ch.WaitIrq(11, 0, irq));
}

// The matrix interface on the live device: refusals, then frames into the slots the engine names,
// in the transfer mode it asked for, one interrupt each.
TEST_F(HdChannelUsbTest, MatrixModeTakesTheEnginesSlotsAndTransferMode)
{
    Install();
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    HdChannelUsbMx ch(props);
    std::int64_t count = 0, frameIndex = 0, prev = 0, time = 0, counter = -1;
    std::int32_t field = 0, frequency = 0;
    EXPECT_EQ(ch.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(ch.GetRefClockCount(count), ZQAPI_E_NOT_ATTACHED);
    ASSERT_EQ(ch.Attach(Usb(), 2, 2, {}), ZQAPI_OK);
    EXPECT_EQ(ch.WaitFrameInterrupt(frameIndex, prev, time, counter, field), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(frameIndex, -1);
    EXPECT_EQ(ch.StartMatrix(0, 1, false, 0, 0, 0, false), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.StartMatrix(8, 0, false, 0, 0, 0, false), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.StartMatrix(0, 0, true, 0, 0, 0, false), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.SetTransferMode(0x10000), ZQAPI_OK);  // names no frame mode
    EXPECT_EQ(ch.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_E_INVALID_ARG);
    EXPECT_FALSE(ch.IsStarted());
    EXPECT_EQ(ch.SetNextFrame(8), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.SetNextFrame(-1), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.GetRefClockFreq(frequency), ZQAPI_OK);
    EXPECT_EQ(frequency, 54000000);
    // The port's clock is the one the frames are timed on.
    const std::int64_t t0 = ZqHal::GetClock54();
    ASSERT_EQ(ch.GetRefClockCount(count), ZQAPI_OK);
    EXPECT_GE(count, t0);
    EXPECT_LE(count, ZqHal::GetClock54());

    ASSERT_EQ(ch.SetTransferMode(0x10008), ZQAPI_OK);
    ASSERT_EQ(ch.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_OK);
    EXPECT_EQ(ch.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_E_STARTED);
    EXPECT_EQ(ch.RxMode(), 0x10008);
    // The engine names the next slot after each interrupt; the slot filled is the one it named
    // the period before (a late naming fills the same slot again: the interrupt says which).
    std::int64_t last = -1, named = 1, lastTime = -1;
    // Each interrupt follows the one before: the device drops nothing, and the channel keeps the
    // last eight for a waiter that is late.
    ASSERT_EQ(ch.SetNextFrame(named), ZQAPI_OK);
    for (int n = 0; n < 6; ++n) {
        counter = last < 0 ? -1 : last + 1;
        ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
        for (int i = 0; i < 600 && r == ZQAPI_E_TIMEOUT; ++i)
            r = ch.WaitFrameInterrupt(frameIndex, prev, time, counter, field);
        ASSERT_EQ(r, ZQAPI_OK);
        SCOPED_TRACE(testing::Message() << "interrupt " << counter);
        EXPECT_EQ(field, 1);
        EXPECT_GE(counter, last + 1);
        EXPECT_GE(frameIndex, 0);
        EXPECT_LT(frameIndex, 8);
        EXPECT_EQ(prev, lastTime);
        EXPECT_GE(time, lastTime);
        // The slot holds the frame, or a later one, or is being filled again when this thread
        // was slower than a period in naming the next slot.
        std::int64_t at = 0;
        const ZQAPI_RESULT held = ch.GetFrameTime(frameIndex, at);
        EXPECT_TRUE(held == ZQAPI_OK || held == ZQAPI_E_INVALID_FRAME) << held;
        std::int32_t notValid = 1, mode = 0;
        std::int64_t s = 0, e = 0;
        ASSERT_EQ(ch.GetFrameInfo(frameIndex, notValid, mode, s, e), ZQAPI_OK);
        if (held == ZQAPI_OK) {
            EXPECT_GE(at, time);
            if (notValid == 0 && e == time) {
                EXPECT_EQ(mode, 0x10008);
            }
        }
        last = counter;
        lastTime = time;
        named = named % 7 + 1;
        ASSERT_EQ(ch.SetNextFrame(named), ZQAPI_OK);
    }
    EXPECT_GE(last, 5);
    EXPECT_EQ(ch.SyncErrorCount(), 0);
    ASSERT_EQ(ch.StopMatrix(), ZQAPI_OK);
    EXPECT_EQ(ch.WaitFrameInterrupt(frameIndex, prev, time, counter, field), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(ch.GetFrameTime(1, time), ZQAPI_E_INVALID_FRAME);
}

// ReadAnc's refusals in their order, on an HD and an SD frame fed to the channel.
TEST_F(HdChannelUsbTest, MatrixAncillaryReadsRefuseInOrder)
{
    Install();
    for (const std::int32_t code : {67, 89}) {
        SCOPED_TRACE(code);
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        const bool hd = props.IsHd();
        HdChannelUsbMx ch(props);
        std::vector<std::uint8_t> a(1 << 20), c(1 << 20);
        ZqFrameBufTrParsAnc2 ok(0, a.data(), std::int32_t(a.size()), 128, 1, props.GetNumLines(), 2, 1, hd ? 1 : 0,
                                hd ? c.data() : nullptr, hd ? std::int32_t(c.size()) : 0);
        ZqFrameBufTrParsAnc2 tr = ok;
        EXPECT_EQ(ch.ReadAnc(tr, 0), ZQAPI_E_NOT_ATTACHED);
        ASSERT_EQ(ch.Attach(Usb(), hd ? 1 : 2, hd ? 1 : 2, {}), ZQAPI_OK);
        const SimSdiSignal ref = Reference(code);
        const std::vector<std::uint8_t> bytes = BytesOf(SimSdiUsbEncodeFrame(ref, 0, 3, 0), true);
        ASSERT_EQ(ch.SetFillSlot(1), ZQAPI_OK);  // frame 0 stays in slot 0
        ASSERT_TRUE(ch.FeedStream(bytes.data(), std::int32_t(bytes.size())));
        std::int32_t notValid = 1, mode = 0;
        std::int64_t s0 = 0, e0 = 0;
        ASSERT_EQ(ch.GetFrameInfo(0, notValid, mode, s0, e0), ZQAPI_OK);
        ASSERT_EQ(notValid, 0) << "the frame fed";
        tr = ok;
        ASSERT_EQ(ch.ReadAnc(tr, 0), ZQAPI_OK);
        const std::int32_t size = tr.m_BufSize;

        struct Refusal {
            const char* what;
            std::function<void(ZqFrameBufTrParsAnc2&)> change;
            ZQAPI_RESULT result;
        };
        const std::vector<Refusal> refusals = {
            {"no buffer", [](ZqFrameBufTrParsAnc2& t) { t.m_pBuf = nullptr; t.m_Frame = -1; }, ZQAPI_E_INVALID_BUF},
            {"split without a second buffer", [&](ZqFrameBufTrParsAnc2& t) {
                 t.m_Int[2] = 1; t.m_pBuf2 = nullptr; t.m_Frame = -1; }, ZQAPI_E_INVALID_BUF},
            {"split with another second size", [&](ZqFrameBufTrParsAnc2& t) {
                 t.m_Int[2] = 1; t.m_pBuf2 = c.data(); t.m_BufSize2 = t.m_BufSize - 2; t.m_Frame = -1; }, ZQAPI_E_INTERNAL},
            {"a negative frame", [](ZqFrameBufTrParsAnc2& t) { t.m_Frame = -1; t.m_Int[1] = 0; }, ZQAPI_E_INVALID_FRAME},
            {"a slot without a frame", [](ZqFrameBufTrParsAnc2& t) { t.m_Frame = 3; }, ZQAPI_E_INVALID_FRAME},
            {"line 0", [](ZqFrameBufTrParsAnc2& t) { t.m_StartLine = 0; t.m_Frame = -1; }, ZQAPI_E_INVALID_ARG},
            {"a line past the last", [&](ZqFrameBufTrParsAnc2& t) {
                 t.m_StartLine = props.GetNumLines(); t.m_NumLines = 2; t.m_Frame = -1; }, ZQAPI_E_INVALID_ARG},
            {"the split flag of the other kind of frame", [&](ZqFrameBufTrParsAnc2& t) {
                 t.m_Int[2] = hd ? 0 : 1; t.m_pBuf2 = hd ? nullptr : c.data(); t.m_BufSize2 = hd ? 0 : t.m_BufSize;
                 t.m_Int[1] = 0; }, ZQAPI_E_INVALID_BUF},
            {"HANC without timing references", [](ZqFrameBufTrParsAnc2& t) { t.m_Int[1] = 0; }, ZQAPI_E_NOT_SUPPORTED},
            {"VANC with them", [](ZqFrameBufTrParsAnc2& t) {
                 t.m_Int[0] = 4; t.m_StartLine = 10; t.m_NumLines = 2; }, ZQAPI_E_NOT_SUPPORTED},
            {"a buffer one symbol short", [&](ZqFrameBufTrParsAnc2& t) {
                 t.m_BufSize = size - 2; if (hd) t.m_BufSize2 = size - 2; }, ZQAPI_E_BUF_TOO_SMALL},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            tr = ok;
            r.change(tr);
            EXPECT_EQ(ch.ReadAnc(tr, 0), r.result);
        }
    }
}

}  // namespace HdChannelUsbTestLocal
