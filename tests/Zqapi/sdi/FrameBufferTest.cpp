// ZqFrameBuffer on a simulated PCIe card whose 1080i50 output port is looped to an input port:
// video, an ancillary packet and embedded audio written to an output frame come back from the
// input frame byte for byte; the frame buffer's checks as tables (line regions, the stream rule,
// audio groups, delays, formats and buffers, fields); the one-entry cache ring refuses a frame
// that has left it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/frame/FrameBufImpl.h"
#include "Zqapi/sdi/frame/ZqFrameBuffer.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/PollUntil.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"
#include "Zqapi/values/ZqStatistic.h"

namespace FrameBufferTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;

namespace {

constexpr std::int64_t kSerial = 2172000905;
constexpr int kInput = 52, kOutput = 56, kMatrix = 68, kSdi = 99;
constexpr std::int32_t kOutPort = 1, kInPort = 2, kSecondOut = 3, kPlainIn = 4;
constexpr std::int32_t kActiveWords = 3840, kFieldLines = 540, kSamples = 1920;  // 1080i50

struct Aligned {
    explicit Aligned(std::size_t n) : bytes(n + 32) {}
    std::uint8_t* data()
    {
        const auto p = reinterpret_cast<std::uintptr_t>(bytes.data());
        return bytes.data() + (32 - p % 32) % 32;
    }
    std::vector<std::uint8_t> bytes;
};

SimPortConfig SdiPort(std::vector<int> caps, bool output, std::int32_t frames, std::int32_t loop = 0)
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_Io = {{0, output ? 25 : 21, output ? 25 : 21, -1, -1}, {1, 40, 67, -1, -1}};
    p.m_SdiFb.m_Standard = 67;
    p.m_SdiFb.m_Frames = frames;
    p.m_SdiFb.m_Output = output;
    p.m_SdiFb.m_Loop = loop;
    return p;
}

AncPacket Packet(std::int32_t line, std::uint8_t did, std::uint8_t sdid, const std::vector<std::uint8_t>& data)
{
    AncPacket p;
    p.Reserve(std::int32_t(data.size()));
    p.m_Did = did;
    p.m_SdidOrDbn = sdid;
    p.m_Line = line;
    p.m_NumWords = std::int32_t(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) p.m_Words[i] = data[i];
    return p;
}

// The implementation behind a public frame buffer, for the operations the public object does
// not offer.
struct FbProbe : ZqFrameBuffer {
    using ZqFrameBuffer::Impl;
};

}  // namespace

class FrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        d.m_Ports = {SdiPort({kOutput, kMatrix, kSdi}, true, 64, kInPort), SdiPort({kInput, kMatrix, kSdi}, false, 64),
                     SdiPort({kOutput, kMatrix, kSdi}, true, 4), SdiPort({kInput, kSdi}, false, 4)};
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    ZqDevice m_Card;
};

TEST_F(FrameBufferTest, VideoPacketAndAudioWrittenToAnOutputFrameComeBackFromTheLoopedInput)
{
    ZqFrameBuffer out, in;
    ASSERT_EQ(out.AttachToOutput(&m_Card, kOutPort, 0), ZQAPI_OK);
    ASSERT_EQ(in.AttachToInput(&m_Card, kInPort), ZQAPI_OK);
    // Two fields of 16-bit words, no word a timing reference or flag could take.
    const std::size_t fieldBytes = std::size_t(kActiveWords) * kFieldLines * 2;
    Aligned picture(2 * fieldBytes);
    std::uint32_t x = 17;
    for (std::size_t i = 0; i < 2 * fieldBytes; i += 2) {
        x = x * 1664525u + 1013904223u;
        const std::uint16_t w = std::uint16_t(4 + (x >> 8) % 0x3F8);
        std::memcpy(picture.data() + i, &w, 2);
    }
    // Four channels of 24-bit samples in 32-bit words.
    std::vector<std::uint8_t> pcm(std::size_t(kSamples) * 4 * 4);
    for (std::size_t i = 0; i < pcm.size(); i += 4) {
        x = x * 1103515245u + 12345u;
        const std::uint32_t s = x & 0xFFFFFF00u;
        std::memcpy(&pcm[i], &s, 4);
    }
    // The input starts first: it then receives the output's frames under the same numbers.
    ASSERT_EQ(in.Start(true), ZQAPI_OK);
    ASSERT_EQ(out.Start(true), ZQAPI_OK);
    std::int64_t first = -1, last = -1;
    ASSERT_EQ(out.WaitFrame(first, last, 5000), ZQAPI_OK);
    const std::int64_t f = last;  // the frame that goes out last: the most time to fill it
    for (std::int32_t field = 1; field <= 2; ++field) {
        std::int32_t size = std::int32_t(fieldBytes), lines = -1;
        ASSERT_EQ(out.WriteVideo(f, picture.data() + (field - 1) * fieldBytes, size, field, 128, 1, lines), ZQAPI_OK);
        EXPECT_EQ(lines, kFieldLines);
    }
    std::int32_t size = 100;
    EXPECT_EQ(out.AddAncAudio(f, pcm.data(), size, 2, 0xF, 767), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(size, std::int32_t(pcm.size()));
    ASSERT_EQ(out.AddAncAudio(f, pcm.data(), size, 2, 0xF, 767), ZQAPI_OK);
    // A CEA-708 caption distribution packet in the Y stream of line 9.
    const std::vector<std::uint8_t> cdp = {0x96, 0x69, 0x13, 0x4F, 0x43, 0x00, 0x2A, 0x72, 0xE2, 0xFC,
                                           0x80, 0x80, 0xFD, 0x80, 0x80, 0x74, 0x00, 0x2A, 0x9B};
    ASSERT_EQ(out.AddAncPacket(f, Packet(9, 0x61, 0x01, cdp), 4, 2), ZQAPI_OK);
    ASSERT_EQ(out.CommitAnc(f), ZQAPI_OK);

    for (last = -1; last < f + 1;) {
        std::int64_t lo = -1;
        ASSERT_EQ(in.WaitFrame(lo, last, 5000), ZQAPI_OK);
    }
    // Nothing more comes in once the output stops: the input's ring keeps f and f + 1 however
    // long the reads take.
    ASSERT_EQ(out.Start(false), ZQAPI_OK);
    for (std::int32_t field = 1; field <= 2; ++field) {
        Aligned back(fieldBytes);
        std::int32_t bytes = std::int32_t(fieldBytes), lines = -1;
        ASSERT_EQ(in.ReadVideo(f, back.data(), bytes, field, 1, 128, 1, lines), ZQAPI_OK);
        ASSERT_EQ(bytes, std::int32_t(fieldBytes));
        EXPECT_EQ(std::memcmp(back.data(), picture.data() + (field - 1) * fieldBytes, fieldBytes), 0) << field;
    }
    AncPacket packets[2];
    std::int32_t count = 2;
    ASSERT_EQ(in.GetAncPackets(f, 0x61, 0x01, packets, count, 4, 2), ZQAPI_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(packets[0].m_Line, 9);
    ASSERT_EQ(packets[0].m_NumWords, std::int32_t(cdp.size()));
    for (std::size_t i = 0; i < cdp.size(); ++i) EXPECT_EQ(packets[0].m_Words[i] & 0xFF, cdp[i]) << i;
    std::vector<std::uint8_t> audio(pcm.size() + 64);
    std::int32_t audioBytes = std::int32_t(audio.size()), mask = 0xF;
    ASSERT_EQ(in.GetAncAudio(f, audio.data(), audioBytes, 2, mask, 767), ZQAPI_OK);
    EXPECT_EQ(mask, 0xF);
    ASSERT_EQ(audioBytes, std::int32_t(pcm.size()));
    EXPECT_EQ(std::memcmp(audio.data(), pcm.data(), pcm.size()), 0);
    for (const auto& [badMask, badGroup, refusal] : {std::tuple{16, 767, ZQAPI_E_INVALID_CHANNEL},
                                                     std::tuple{-1, 767, ZQAPI_E_INVALID_CHANNEL},
                                                     std::tuple{0xF, 508, ZQAPI_E_INVALID_GROUP}}) {
        std::int32_t m = badMask, n = std::int32_t(audio.size());
        EXPECT_EQ(in.GetAncAudio(f, audio.data(), n, 2, m, badGroup), refusal) << badMask << "/" << badGroup;
    }

    // The ring holds one frame: once f is parsed, f - 1 has left it; f and f + 1 are accepted.
    count = 0;
    EXPECT_EQ(in.GetAncPackets(f - 1, 0x61, 0x01, nullptr, count, 4, 2), ZQAPI_E_INVALID_FRAME);
    count = 0;
    EXPECT_EQ(in.GetAncPackets(f, 0x61, 0x01, nullptr, count, 4, 2), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 1);
    count = 0;
    EXPECT_TRUE(ZqSuccess(in.GetAncPackets(f + 1, 0x61, 0x01, nullptr, count, 4, 2)));

    EXPECT_EQ(in.Detach(), ZQAPI_E_STARTED);
    EXPECT_EQ(in.Start(false), ZQAPI_OK);
    EXPECT_EQ(in.Detach(), ZQAPI_OK);
    EXPECT_EQ(out.Detach(), ZQAPI_OK);
}

TEST_F(FrameBufferTest, LineRegionsOfAnInterlacedStandard)
{
    FrameBufImpl fb;
    ASSERT_EQ(fb.SetVideoStandard(ZqVideoStandard{67, 0}, true), ZQAPI_OK);
    // 1080i50: field 1 lines 1-563 (video 21-560), field 2 564-1125 (video 584-1123).
    struct {
        std::int32_t line, count, relative, region, mask;
        ZQAPI_RESULT result;
        std::int32_t lineOut, countOut;
    } const cases[] = {
        {1, 540, 2, 4, 1, ZQAPI_OK, 21, 540},            // video relative to field 1
        {1, -1, 2, 4, 2, ZQAPI_OK, 584, 540},            // field 2, to the end of its video
        {540, 2, 2, 4, 1, ZQAPI_E_INVALID_LINE, 0, 0},   // past the field's video
        {0, 1, 2, 4, 1, ZQAPI_E_INVALID_LINE, 0, 0},
        {1, -1, 1, 1, 3, ZQAPI_OK, 1, 1125},             // raw lines of both fields
        {564, -1, 1, 1, 2, ZQAPI_OK, 564, 562},
        {10, 1, 1, 1, 2, ZQAPI_E_INVALID_LINE, 0, 0},    // field 2 alone starts at 564
        {1, 20, 1, 3, 3, ZQAPI_OK, 1, 20},               // VANC before field 1's video
        {1, 21, 1, 3, 3, ZQAPI_E_INVALID_LINE, 0, 0},    // into the video
        {561, -1, 1, 3, 3, ZQAPI_OK, 561, 3},            // after field 1's video
        {561, 4, 1, 3, 3, ZQAPI_E_INVALID_LINE, 0, 0},   // across into field 2
        {300, 1, 1, 3, 3, ZQAPI_E_INVALID_LINE, 0, 0},   // a video line is no VANC
        {1124, -1, 1, 3, 3, ZQAPI_OK, 1124, 2},
        {1, 0, 1, 2, 3, ZQAPI_E_INVALID_LINE, 0, 0},     // no lines
    };
    for (const auto& c : cases) {
        std::int32_t line = c.line, count = c.count;
        EXPECT_EQ(fb.CheckLines(line, count, c.relative, c.region, c.mask), c.result)
            << c.line << "+" << c.count << " region " << c.region << " mask " << c.mask;
        if (c.result == ZQAPI_OK) {
            EXPECT_EQ(line, c.lineOut);
            EXPECT_EQ(count, c.countOut);
        }
    }
    std::int32_t line = 1, count = 1;
    EXPECT_EQ(fb.CheckLines(line, count, 3, 1, 1), ZQAPI_E_INTERNAL);
    EXPECT_EQ(fb.CheckLines(line, count, 1, 5, 1), ZQAPI_E_INTERNAL);
    // Progressive: field 2 reads as field 1.
    FrameBufImpl progressive;
    ASSERT_EQ(progressive.SetVideoStandard(ZqVideoStandard{82, 0}, true), ZQAPI_OK);  // 720p50
    line = 1, count = -1;
    ASSERT_EQ(progressive.CheckLines(line, count, 2, 4, 2), ZQAPI_OK);
    EXPECT_EQ(line, progressive.FrameProps().GetFirstVideoLine(1));
    EXPECT_EQ(count, 720);
}

TEST_F(FrameBufferTest, RefusalsOfAttachStreamsGroupsFormatsAndFields)
{
    ZqFrameBuffer fresh;
    EXPECT_EQ(fresh.Detach(), ZQAPI_OK);
    std::int32_t value = 0;
    EXPECT_EQ(fresh.GetStatistic(0x7FFF, value), ZQAPI_E_INVALID_ARG);
    ZqDevice detached;
    struct {
        ZqDevice* device;
        std::int32_t port, delay;
        bool output;
        ZQAPI_RESULT result;
    } const attaches[] = {
        {nullptr, kOutPort, 0, true, ZQAPI_E_DEVICE},
        {&detached, kOutPort, 0, true, ZQAPI_E_DEVICE},
        {&m_Card, 9, 0, true, ZQAPI_E_NO_SUCH_PORT},
        {&m_Card, kInPort, 0, true, ZQAPI_E_NO_ZQ_OUTPUT},
        {&m_Card, kOutPort, 0, false, ZQAPI_E_NO_ZQ_INPUT},
        {&m_Card, kPlainIn, 0, false, ZQAPI_E_NO_ZQ_INPUT},  // no matrix capability
        {&m_Card, kOutPort, 2, true, ZQAPI_E_INVALID_DELAY},
    };
    for (const auto& a : attaches) {
        ZqFrameBuffer fb;
        EXPECT_EQ(a.output ? fb.AttachToOutput(a.device, a.port, a.delay) : fb.AttachToInput(a.device, a.port),
                  a.result)
            << a.port;
    }

    FbProbe out;
    ASSERT_EQ(out.AttachToOutput(&m_Card, kOutPort, 0), ZQAPI_OK);
    EXPECT_EQ(out.AttachToOutput(&m_Card, kOutPort, 0), ZQAPI_E_ATTACHED);
    EXPECT_EQ(out.AttachToInput(&m_Card, kInPort), ZQAPI_E_ATTACHED);
    EXPECT_EQ(out.AttachToOutput(&m_Card, kSecondOut, 0), ZQAPI_E_CONFIG);  // another port pair
    AncPacket packet = Packet(9, 0x61, 0x01, {1, 2, 3});
    EXPECT_EQ(out.AddAncPacket(0, packet, 4, 2), ZQAPI_E_NOT_STARTED);
    ASSERT_EQ(out.Start(true), ZQAPI_OK);
    EXPECT_EQ(out.Start(true), ZQAPI_E_STARTED);
    struct {
        std::int32_t type, stream, line;
        ZQAPI_RESULT result;
    } const packets[] = {
        {4, -1, 9, ZQAPI_E_INVALID_STREAM},  // SD's stream on an HD standard
        {4, 3, 9, ZQAPI_E_INVALID_STREAM},
        {3, 1, 9, ZQAPI_E_INVALID_ANC},
        {2, 1, 1126, ZQAPI_E_INVALID_LINE},
        {2, 1, -1, ZQAPI_OK},
        {4, 1, 1125, ZQAPI_OK},
    };
    for (const auto& p : packets) {
        packet.m_Line = p.line;
        EXPECT_EQ(out.AddAncPacket(40, packet, p.type, p.stream), p.result) << p.type << "/" << p.stream;
    }
    // Every group of the four passes its check; 2 channels of 3-byte samples take 2 x 1920 x 3.
    for (const std::int32_t group : {507, 509, 761, 767}) {
        std::int32_t size = 0;
        EXPECT_EQ(out.AddAncAudio(41, nullptr, size, 1, 3, group), ZQAPI_E_BUF_TOO_SMALL) << group;
        EXPECT_EQ(size, 2 * kSamples * 3);
    }
    std::int32_t size = 0;
    EXPECT_EQ(out.AddAncAudio(41, nullptr, size, 3, 3, 767), ZQAPI_E_INVALID_FORMAT);
    // A channel mask outside 0 to 15 and a group outside the four have codes of their own, in
    // every audio operation (the channel-status records only through the implementation: the
    // public object answers "not supported").
    EXPECT_EQ(out.SetAncAudioStatus(41, nullptr, 3, 767), ZQAPI_E_NOT_SUPPORTED);
    std::uint8_t status[4 * 24] = {};
    struct {
        std::int32_t mask, group;
        ZQAPI_RESULT result;
    } const audio[] = {
        {16, 767, ZQAPI_E_INVALID_CHANNEL},
        {-1, 767, ZQAPI_E_INVALID_CHANNEL},
        {3, 508, ZQAPI_E_INVALID_GROUP},
        {3, 0, ZQAPI_E_INVALID_GROUP},
    };
    for (const auto& a : audio) {
        size = 0;
        EXPECT_EQ(out.AddAncAudio(41, nullptr, size, 1, a.mask, a.group), a.result) << a.mask << "/" << a.group;
        EXPECT_EQ(out.Impl()->SetAncAudioStatus(41, status, a.mask, a.group), a.result) << a.mask << "/" << a.group;
    }
    EXPECT_EQ(out.DeleteAncAudio(41, 508, 2), ZQAPI_E_INVALID_GROUP);
    EXPECT_EQ(out.DeleteAncAudio(41, 767, 2), ZQAPI_OK);

    Aligned buffer(7680 * 4);
    struct {
        std::uint8_t* data;
        std::int32_t format, space, lines;
        ZQAPI_RESULT result;
    } const anc[] = {
        {buffer.data() + 8, 128, 4, 2, ZQAPI_E_INVALID_BUF},
        {nullptr, 128, 4, 2, ZQAPI_E_INVALID_BUF},
        {buffer.data(), 100, 4, 2, ZQAPI_E_INVALID_FORMAT},
        {buffer.data(), 256, 4, 2, ZQAPI_E_INVALID_FORMAT},  // no 10-bit MSB-first capability
        {buffer.data(), 128, 3, 2, ZQAPI_E_INVALID_ANC},
        {buffer.data(), 128, 4, -1, ZQAPI_E_INVALID_LINE},
    };
    for (const auto& a : anc) {
        ZqFrameBufTrParsAnc2 tr(45, a.data, 7680 * 4, a.format, 1, a.lines, a.space);
        EXPECT_EQ(out.WriteAnc(tr), a.result) << a.format << "/" << a.space;
    }
    std::int32_t lines = 10;
    size = 7680 * 4;
    EXPECT_EQ(out.WriteVideo(45, buffer.data(), size, 3, 128, 1, lines), ZQAPI_E_INVALID_FIELD);
    ZqFrameBufTrParsVideo scaled(45, buffer.data(), size, 128, 1, 10, 1, 2);
    EXPECT_EQ(out.WriteVideo(scaled), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(out.Detach(), ZQAPI_E_STARTED);
    EXPECT_EQ(out.Start(false), ZQAPI_OK);
    EXPECT_EQ(out.Detach(), ZQAPI_OK);
    EXPECT_EQ(out.Detach(), ZQAPI_E_NOT_ATTACHED);
}

// The USB family's outputs (type numbers 300 to 399) are refused whatever the number, and a
// refused attach leaves the frame buffer free for another device.
TEST(FrameBufferUsb, UsbOutputsAreRefusedAndLeaveTheFrameBufferFree)
{
    SimCatalogue c;
    for (const std::int32_t type : {351, 372, 399}) {
        SimDeviceConfig d;
        d.m_Family = "usb";
        d.m_TypeNumber = type;
        d.m_Serial = std::int64_t(type) * 1000000 + 1;
        d.m_Ports = {SdiPort({kInput, kMatrix, kSdi}, false, 4), SdiPort({kOutput, kMatrix, kSdi}, true, 4)};
        c.m_Devices.push_back(d);
    }
    SimDeviceConfig card;
    card.m_Family = "pcie";
    card.m_TypeNumber = 2172;
    card.m_Serial = kSerial;
    card.m_Ports = {SdiPort({kInput, kMatrix, kSdi}, false, 4)};
    c.m_Devices.push_back(card);
    SimDeviceConfig second = card;
    second.m_Serial = kSerial + 1;
    c.m_Devices.push_back(second);
    SimDevices::Instance().Install(c);
    ZqDevice pcie, other;
    ASSERT_EQ(pcie.AttachToSerial(kSerial), ZQAPI_OK);
    ASSERT_EQ(other.AttachToSerial(kSerial + 1), ZQAPI_OK);
    {
        // A port another frame buffer holds fails the attach, which leaves this one free too.
        ZqFrameBuffer holder, fb;
        ASSERT_EQ(holder.AttachToInput(&pcie, 1), ZQAPI_OK);
        EXPECT_NE(fb.AttachToInput(&pcie, 1), ZQAPI_OK);
        EXPECT_EQ(fb.AttachToInput(&other, 1), ZQAPI_OK);
        EXPECT_EQ(fb.Detach(), ZQAPI_OK);
        EXPECT_EQ(holder.Detach(), ZQAPI_OK);
    }
    for (const std::int32_t type : {351, 372, 399}) {
        ZqDevice usb;
        ASSERT_TRUE(ZqSuccess(usb.AttachToSerial(std::int64_t(type) * 1000000 + 1))) << type;
        ZqFrameBuffer fb;
        EXPECT_EQ(fb.AttachToOutput(&usb, 2, 0), ZQAPI_E_NOT_SUPPORTED) << type;
        EXPECT_EQ(fb.AttachToInput(&pcie, 1), ZQAPI_OK) << type;
        EXPECT_EQ(fb.Detach(), ZQAPI_OK) << type;
        usb.Detach();
    }
    pcie.Detach();
    other.Detach();
    SimDevices::Instance().Clear();
}

// One packet as the signal carries it: its line, DID, SDID or DBN, user data words and checksum.
struct SignalPacket {
    std::int32_t line, did, sdid;
    std::vector<std::uint16_t> words;
    std::int32_t checksum;
    bool operator==(const SignalPacket&) const = default;
};

// The packets of one DID in the C stream of a 1080-line frame of the signal (words C0 Y0 C1 Y1 ...,
// line by line), found by their ancillary data flag.
std::vector<SignalPacket> SignalPackets(const std::vector<std::uint16_t>& frame, std::int32_t wordsPerLine,
                                        std::int32_t did)
{
    std::vector<SignalPacket> out;
    const std::int32_t lines = std::int32_t(frame.size()) / wordsPerLine;
    const std::int32_t n = wordsPerLine / 2;
    for (std::int32_t l = 0; l < lines; ++l) {
        const auto c = [&](std::int32_t i) { return std::int32_t(frame[std::size_t(l * wordsPerLine + 2 * i)] & 0x3FF); };
        for (std::int32_t i = 0; i + 7 <= n; ++i) {
            if (c(i) != 0 || c(i + 1) != 0x3FF || c(i + 2) != 0x3FF) continue;
            const std::int32_t dc = c(i + 5) & 0xFF;
            if (i + 7 + dc > n) break;
            if ((c(i + 3) & 0xFF) == did) {
                SignalPacket p{l + 1, c(i + 3) & 0xFF, c(i + 4) & 0xFF, {}, c(i + 6 + dc) & 0x1FF};
                for (std::int32_t k = 0; k < dc; ++k) p.words.push_back(std::uint16_t(c(i + 6 + k)));
                out.push_back(p);
            }
            i += 6 + dc;
        }
    }
    return out;
}

// A USB device's input through the frame buffer: the embedded audio packets of a received frame
// are the signal's own, packet for packet; the USB frame channel's counters are statistics 276
// and 277 (others are not served); the reception options are taken only while stopped.
TEST(FrameBufferUsb, AUsbInputGivesTheSignalsPacketsAndItsCounters)
{
    PlatformTest::ScratchFolder scratch;
    const std::string picturePath = (scratch / "p.v210").string(), tonePath = (scratch / "t.s32").string();
    const std::vector<std::uint8_t> picture = SdiTestSignals::Picture(1920, 1080, 31);
    const std::vector<std::int32_t> tone = SdiTestSignals::Tone(48000, 17);
    SdiTestSignals::WriteFile(picturePath, picture.data(), picture.size());
    SdiTestSignals::WriteFile(tonePath, tone.data(), tone.size() * 4);
    constexpr std::int64_t kUsbSerial = 3720000905;
    SimDeviceConfig usb;
    usb.m_Family = "usb";
    usb.m_TypeNumber = 372;
    usb.m_Serial = kUsbSerial;
    usb.m_UsbAddress = 5;
    SimPortConfig port = SdiPort({kInput, kMatrix, kSdi}, false, 4);
    port.m_SdiFb.m_Picture = picturePath;
    port.m_SdiFb.m_Tone = tonePath;
    usb.m_Ports = {port};
    SimDeviceConfig card;
    card.m_Family = "pcie";
    card.m_TypeNumber = 2172;
    card.m_Serial = kSerial;
    card.m_Ports = {SdiPort({kInput, kMatrix, kSdi}, false, 4)};
    SimCatalogue c;
    c.m_Devices = {usb, card};
    SimDevices::Instance().Install(c);
    ZqDevice device, pcie;
    ASSERT_EQ(device.AttachToSerial(kUsbSerial), ZQAPI_OK);
    ASSERT_EQ(pcie.AttachToSerial(kSerial), ZQAPI_OK);
    {
        FrameBufImpl onPcie;
        ASSERT_EQ(onPcie.AttachToInput(&pcie, 1), ZQAPI_OK);
        ZqStatistic st(276);
        EXPECT_EQ(onPcie.GetStatistics(1, &st), ZQAPI_E_NOT_SUPPORTED) << "a PCIe input has no such counters";
        EXPECT_EQ(onPcie.SetUsbInputOption(0, 1), ZQAPI_E_NOT_SUPPORTED);
    }

    FrameBufImpl fb;
    ASSERT_EQ(fb.AttachToInput(&device, 1), ZQAPI_OK);
    EXPECT_EQ(fb.SetUsbInputOption(1, 8), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(fb.SetUsbInputOption(1, -1), ZQAPI_OK);
    ASSERT_EQ(fb.Start(true), ZQAPI_OK);
    EXPECT_EQ(fb.SetUsbInputOption(1, -1), ZQAPI_E_STARTED);
    std::int64_t first = -1, last = -1;
    ASSERT_EQ(fb.WaitFrame(first, last, 5000), ZQAPI_OK);
    ASSERT_GE(last, 0);
    const std::int64_t f = last;
    std::vector<AncPacket> got(4096);
    std::int32_t count = std::int32_t(got.size());
    ASSERT_EQ(fb.GetAncPackets(f, 0xE7, -1, got.data(), count, 2, 1), ZQAPI_OK);
    got.resize(std::size_t(count));

    SimSdiSignal reference;
    std::string error;
    ASSERT_TRUE(reference.Init(67, picture, tone, 4, {}, error)) << error;
    std::vector<std::uint16_t> words;
    reference.Frame(f, words);
    const std::vector<SignalPacket> want = SignalPackets(words, reference.Raster().WordsPerLine(), 0xE7);
    ASSERT_FALSE(want.empty()) << "the frame carries audio of group 1";
    std::vector<SignalPacket> seen;
    for (const AncPacket& p : got) {
        SignalPacket s{p.m_Line, p.m_Did, p.m_SdidOrDbn, {}, p.m_Checksum};
        for (std::int32_t k = 0; k < p.m_NumWords; ++k) s.words.push_back(std::uint16_t(p.m_Words[std::size_t(k)] & 0x3FF));
        seen.push_back(s);
    }
    EXPECT_EQ(seen, want);

    // The counters: no sync error in the stream, and the overflows the device flagged (none where
    // the reader kept the device's pace; a busy machine can hold it off for five frames). The
    // channel counts a flag when it next looks, so the two are compared once they agree or after
    // a wait. A statistic the channel does not count is refused in its own result, the call
    // itself succeeds.
    ZqStatistic stats[3] = {ZqStatistic(276), ZqStatistic(277), ZqStatistic(262)};
    std::int32_t value = -1, flagged = -1;
    QvTest::PollUntil([&] {
        flagged = SimDevices::Instance().UsbSdiOverflows(kUsbSerial, 0);
        value = -1;
        return fb.GetStatistics(3, stats) == ZQAPI_OK && stats[1].GetValueInt(value) == ZQAPI_OK && value == flagged;
    });
    ASSERT_EQ(fb.GetStatistics(3, stats), ZQAPI_OK);
    EXPECT_EQ(value, flagged) << "overflows";
    value = -1;
    EXPECT_EQ(stats[0].GetValueInt(value), ZQAPI_OK);
    EXPECT_EQ(value, 0) << "sync errors";
    EXPECT_EQ(stats[2].m_Result, std::uint32_t(ZQAPI_E_NOT_SUPPORTED));
    // The single statistic reads the same counter, which only grows with the device's flags.
    std::int32_t again = -1;
    EXPECT_EQ(fb.GetStatistic(277, again), ZQAPI_OK);
    EXPECT_GE(again, flagged);
    EXPECT_LE(again, SimDevices::Instance().UsbSdiOverflows(kUsbSerial, 0));

    ASSERT_EQ(fb.Start(false), ZQAPI_OK);

    count = 1;
    EXPECT_EQ(fb.GetAncPackets(f, 0xE7, -1, got.data(), count, 2, 1), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(fb.Detach(), ZQAPI_OK);
    device.Detach();
    pcie.Detach();
    SimDevices::Instance().Clear();
}

TEST(FrameBufferImpl, FirstCallsThatRaceMakeOneImplementation)
{
    struct Probe : ZqFrameBuffer {
        using ZqFrameBuffer::Impl;
    };
    for (int round = 0; round < 20; ++round) {
        Probe fb;
        std::vector<FrameBufImpl*> seen(6, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&fb, &seen, t] { seen[t] = fb.Impl(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(std::set<FrameBufImpl*>(seen.begin(), seen.end()).size(), 1u);
        EXPECT_NE(seen[0], nullptr);
        EXPECT_EQ(fb.Impl(), seen[0]);
    }
}

}  // namespace FrameBufferTestLocal
