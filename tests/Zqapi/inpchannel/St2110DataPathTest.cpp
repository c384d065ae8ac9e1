// The ST 2110 data path fed with packet records as the card writes them: the shared RFC 4175
// capture and pictures of ffmpeg's packed by a Python sender written from RFC 4175, rebuilt frame
// by frame and compared byte for byte with a Python reference that places the samples by their
// line numbers and offsets, in every output format; the L16 audio capture packet by packet; lost
// packets; and records whose lengths point past their end.

#include "Zqapi/inpchannel/St2110DataPath.h"

#include "platform/devices/SimPcap.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace St2110DataPathTestLocal {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Platform::Devices::SimPcapDatagram;

const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/st2110.py";
const std::string kVideoCapture =
    std::string(QV_SHARED_TESTDATA) + "/st2110/generated/rfc4175_640x360_yuv422p10_5frames.pcap";
const std::string kAudioCapture = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";

// The exit status decides. Tests that need the tool skip themselves when it is missing, so a
// machine without it reports a skip and not a failure.
bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Output is thrown away, so a failing command shows up as just a false result in the calling
// assertion.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// The packet record the card writes of a datagram (an IPv4 packet), exactly as long as it says.
Bytes RecordOf(const Bytes& ip, std::int64_t ns)
{
    // The 16-byte record header plus the packet, rounded up to a multiple of 8. A 232-byte packet
    // gives exactly 248, one of 148 bytes gives 164 and then 168.
    const auto length = static_cast<std::int32_t>((16 + ip.size() + 7) / 8 * 8);
    Bytes r(static_cast<std::size_t>(length), 0);
    // From the low end: the marker 0xEEEE, the record length in units of 8 bytes, the packet
    // length plus 2 in 11 bits, and the place of the UDP header in units of 4 bytes. A 232-byte
    // packet with a 20-byte IP header gives 31, 234 and 9. The record length has just 8 bits
    // before the next field starts, so a record must stay below 2048 bytes.
    const std::uint64_t word = 0xEEEEu | std::uint64_t(length / 8) << 16 | std::uint64_t((ip.size() + 2) & 0x7FF) << 24 |
                               std::uint64_t((16 + (ip[0] & 0x0F) * 4) / 4) << 40 | std::uint64_t{1} << 48;
    // Whole seconds go in the upper 32 bits and the remaining nanoseconds in the lower, so
    // 1000000000 ns becomes 1 and 0.
    const std::uint64_t time = std::uint64_t(ns / 1000000000) << 32 | std::uint64_t(ns % 1000000000);
    std::memcpy(r.data(), &word, 8);
    std::memcpy(r.data() + 8, &time, 8);
    std::memcpy(r.data() + 16, ip.data(), ip.size());
    return r;
}

std::vector<SimPcapDatagram> ReadCapture(const std::string& path)
{
    std::vector<SimPcapDatagram> out;
    std::string error;
    // A failed read is recorded but does not stop the caller, which goes on with whatever was
    // read. Tests that rely on a packet count assert it themselves.
    EXPECT_TRUE(Platform::Devices::SimReadPcap(path, out, error)) << error;
    return out;
}

// Holds copies, not the frame itself, because the frame goes back to its owner before the test
// looks at the result.
struct Delivered {
    Bytes m_Data;
    std::int32_t m_Lines;
    std::int32_t m_Field;
    std::uint32_t m_Rtp;
    std::int64_t m_RxNs;
};

// A data interface whose frames are copied out and returned at once.
struct Sink {
    std::vector<Delivered> m_Frames;
    AvFifo::RxDataInterface* m_Data = nullptr;
    void Attach(AvFifo::RxDataInterface& data)
    {
        m_Data = &data;
        // The callback captures this, so a Sink must stay alive and at the same address for as
        // long as packets are fed to the interface it is attached to.
        data.SetFrameCallback([this](AvFifo::FrameImpl* f) {
            m_Frames.push_back({Bytes(f->GetData(), f->GetData() + f->m_Size), f->GetNumLines(), f->m_FieldIndex,
                                f->m_RtpTimestamp, static_cast<std::int64_t>(f->m_RxTime.ToNanoseconds())});
            // The copy has to come first: a returned frame may be handed out again and filled with
            // other data.
            m_Data->ReturnFrame(f);
            return true;
        });
    }
};

// Sends the capture in order, leaving out the packet at index skip. The default SIZE_MAX matches
// no index, so nothing is left out.
void Feed(AvFifo::RxDataInterface& data, const std::vector<SimPcapDatagram>& capture, std::size_t skip = SIZE_MAX)
{
    for (std::size_t i = 0; i < capture.size(); ++i) {
        if (i == skip) continue;
        // The record lives for one turn of the loop, so the interface cannot keep pointers into it
        // after ProcessPacket returns.
        const Bytes r = RecordOf(capture[i].m_Ip, capture[i].m_TimeNs);
        data.ProcessPacket(r.data(), static_cast<std::int32_t>(r.size()));
    }
}

struct Reference {
    std::vector<Bytes> m_Frames;
    std::vector<std::int32_t> m_Lines, m_Fields;
};

Reference LoadReference(const std::string& folder)
{
    Reference ref;
    std::ifstream index(folder + "/index.txt");
    long size, lines, field;
    while (index >> size >> lines >> field) {
        // The number of frames loaded so far names the next file: 0.bin, 1.bin and so on, in the
        // order of the index lines. A missing index gives an empty reference, which the comparison
        // with the delivered frames then shows.
        ref.m_Frames.push_back(ReadFile(folder + "/" + std::to_string(ref.m_Frames.size()) + ".bin"));
        EXPECT_EQ(ref.m_Frames.back().size(), static_cast<std::size_t>(size));
        ref.m_Lines.push_back(static_cast<std::int32_t>(lines));
        ref.m_Fields.push_back(static_cast<std::int32_t>(field));
    }
    return ref;
}

void ExpectFrames(const std::vector<Delivered>& got, const Reference& ref, std::size_t firstRef = 0)
{
    // An assertion that fails here leaves this helper alone, and the calling test carries on after
    // it.
    ASSERT_EQ(got.size(), ref.m_Frames.size() - firstRef);
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(got[k].m_Lines, ref.m_Lines[k + firstRef]);
        EXPECT_EQ(got[k].m_Field, ref.m_Fields[k + firstRef]);
        ASSERT_EQ(got[k].m_Data.size(), ref.m_Frames[k + firstRef].size());
        // Compared as a plain truth value, so a mismatch does not print hundreds of thousands of
        // bytes.
        EXPECT_TRUE(got[k].m_Data == ref.m_Frames[k + firstRef]);
    }
}

TEST(St2110Video, SharedCaptureInEveryTenBitFormatAndAPacketLost)
{
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const auto capture = ReadCapture(kVideoCapture);
    // Five frames of 412 packets.
    ASSERT_EQ(capture.size(), 2060u);
    const std::string folder = scratch.Path().string();
    // One run of the script writes the references of all three formats, each into a folder of its
    // own: f0, f2 and f3.
    ASSERT_TRUE(Shell("python3 '" + kScript + "' frames '" + kVideoCapture + "' 10 0,2,3 '" + folder + "'"));
    for (const std::int32_t format : {0, 2, 3}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Reference ref = LoadReference(folder + "/f" + std::to_string(format));
        ASSERT_EQ(ref.m_Frames.size(), 4u);
        St2110::VideoRx video({format}, 32);
        Sink sink;
        sink.Attach(video);
        Feed(video, capture);
        // The first frame teaches the geometry; the four after it come whole.
        ExpectFrames(sink.m_Frames, ref);
        for (const Delivered& d : sink.m_Frames) {
            EXPECT_EQ(d.m_Lines, 360);
            // 640 x 360 is 230400 pixels. Format 3 takes 2 bytes a pixel, 460800 in all; the other
            // two take two and a half, 576000.
            EXPECT_EQ(d.m_Data.size(), format == 3 ? 460800u : 576000u);
        }
        const AvFifo::RxStatistics s = video.GetStatistics();
        EXPECT_EQ(s.m_FramesDelivered, 4u);
        // The counters are added up so that one check covers all four: the sum is zero when none
        // of them has moved.
        EXPECT_EQ(s.m_SequenceBreaks + s.m_GeometryResets + s.m_FrameStartGaps + s.m_Malformed, 0u);
    }

    // 412 packets a frame: one from the middle of the third frame goes missing. That frame is
    // lost, the next one comes whole.
    Reference ref = LoadReference(folder + "/f0");
    // A new receiver, which has to learn the geometry from the first frame again, so the frame
    // count works out as in the loop above.
    St2110::VideoRx video({0}, 64);
    Sink sink;
    sink.Attach(video);
    // Packet 1024 counted from zero. The third frame spans packets 824 to 1235, so this is its
    // packet 200.
    Feed(video, capture, 2 * 412 + 200);
    const AvFifo::RxStatistics s = video.GetStatistics();
    EXPECT_EQ(s.m_SequenceBreaks, 1u);
    // The loss costs one frame but not the learned geometry. With a reset, the fourth frame would
    // be spent on learning again.
    EXPECT_EQ(s.m_GeometryResets, 0u);
    // The reference leaves out the first captured frame, so the third captured frame is entry 1
    // here. All three lists have to lose the same entry to stay in step.
    ref.m_Frames.erase(ref.m_Frames.begin() + 1);
    ref.m_Lines.erase(ref.m_Lines.begin() + 1);
    ref.m_Fields.erase(ref.m_Fields.begin() + 1);
    ExpectFrames(sink.m_Frames, ref);
}

TEST(St2110Video, FfmpegPicturesProgressiveAndInterlaced)
{
    if (!HavePython() || !HaveFfmpeg()) GTEST_SKIP() << "python3 or ffmpeg is not installed";
    PlatformTest::ScratchFolder scratch;
    struct Case {
        const char* scan;
        int width, height, pictures;
        // Lines in one delivered frame. An interlaced picture arrives as two fields, so 576 lines
        // become 288.
        std::int32_t lines;
    };
    for (const Case c : {Case{"p", 1280, 720, 3, 720}, Case{"i", 720, 576, 3, 288}}) {
        SCOPED_TRACE(c.scan);
        const std::string raw = (scratch / (std::string(c.scan) + ".yuv")).string();
        const std::string pcap = (scratch / (std::string(c.scan) + ".pcap")).string();
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        ASSERT_TRUE(Shell("ffmpeg -v error -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " +
                        std::to_string(c.pictures) + " -pix_fmt uyvy422 -f rawvideo -y '" + raw + "'"));
        ASSERT_TRUE(Shell("python3 '" + kScript + "' send-video '" + raw + "' " + std::to_string(c.width) + " " +
                        std::to_string(c.height) + " " + std::to_string(c.pictures) + " " + c.scan + " '" + pcap + "'"));
        const Bytes pictures = ReadFile(raw);
        // The uyvy422 layout has 2 bytes a pixel: 2560 bytes for a line of 1280 pixels, 1440 for
        // one of 720.
        const std::size_t lineBytes = static_cast<std::size_t>(c.width) * 2;
        const std::size_t picture = lineBytes * static_cast<std::size_t>(c.height);
        ASSERT_EQ(pictures.size(), picture * static_cast<std::size_t>(c.pictures));
        // What should come: whole pictures, or each picture's even lines, then its odd lines.
        std::vector<Bytes> expected;
        for (int k = 0; k < c.pictures; ++k) {
            const std::uint8_t* p = pictures.data() + static_cast<std::size_t>(k) * picture;
            if (c.scan[0] == 'p') {
                expected.emplace_back(p, p + picture);
                continue;
            }
            for (int field = 0; field < 2; ++field) {
                Bytes f;
                for (int y = field; y < c.height; y += 2) f.insert(f.end(), p + y * lineBytes, p + (y + 1) * lineBytes);
                expected.push_back(f);
            }
        }
        const auto capture = ReadCapture(pcap);
        if (c.scan[0] == 'p') {
            // Format 4 against the reference as well as against the pictures.
            const std::string folder = (scratch / "ref").string();
            ASSERT_TRUE(Shell("python3 '" + kScript + "' frames '" + pcap + "' 8 4 '" + folder + "'"));
            St2110::VideoRx video({4}, 16);
            Sink sink;
            sink.Attach(video);
            Feed(video, capture);
            ExpectFrames(sink.m_Frames, LoadReference(folder + "/f4"));
        }
        for (const std::int32_t format : {0, 4}) {
            SCOPED_TRACE("format " + std::to_string(format));
            St2110::VideoRx video({format}, 32);
            Sink sink;
            sink.Attach(video);
            Feed(video, capture);
            // The first frame, or the first field when interlaced, goes into learning the
            // geometry. Three progressive pictures give 2 frames, three interlaced ones 5.
            ASSERT_EQ(sink.m_Frames.size(), expected.size() - 1);
            for (std::size_t k = 0; k < sink.m_Frames.size(); ++k) {
                const Delivered& d = sink.m_Frames[k];
                // Delivery starts at the second expected entry, so the two lists are one apart.
                Bytes want = expected[k + 1];
                if (format == 4) {
                    // Planes: Y, then Cb, then Cr.
                    Bytes planar;
                    // Each group of four bytes is Cb, Y, Cr, Y. Luma therefore sits at the odd
                    // positions, Cb at 0, 4, 8 and Cr at 2, 6, 10. At 1280 x 720 the planes are
                    // 921600, 460800 and 460800 bytes.
                    for (std::size_t i = 1; i < want.size(); i += 2) planar.push_back(want[i]);
                    for (std::size_t i = 0; i < want.size(); i += 4) planar.push_back(want[i]);
                    for (std::size_t i = 2; i < want.size(); i += 4) planar.push_back(want[i]);
                    want = planar;
                }
                EXPECT_EQ(d.m_Lines, c.lines);
                // The first field delivered is the second of its picture, so the field number
                // starts at 1 for k = 0 and alternates from there.
                EXPECT_EQ(d.m_Field, c.scan[0] == 'i' ? static_cast<std::int32_t>((k + 1) % 2) : 0);
                EXPECT_TRUE(d.m_Data == want) << "frame " << k;
            }
        }
    }
}

TEST(St2110Audio, L16CaptureOneFramePerPacket)
{
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string out = (scratch / "audio.bin").string();
    ASSERT_TRUE(Shell("python3 '" + kScript + "' audio '" + kAudioCapture + "' '" + out + "'"));
    // All the payloads stand end to end in this file; the text file beside it gives the size and
    // RTP timestamp of each.
    const Bytes payloads = ReadFile(out);
    std::ifstream index(out + ".txt");
    std::vector<std::pair<std::size_t, std::uint32_t>> expected;
    std::size_t size;
    std::uint32_t stamp;
    while (index >> size >> stamp) expected.emplace_back(size, stamp);
    // Guards the rest of the test: an empty or cut index would otherwise match an equally empty
    // result.
    ASSERT_GT(expected.size(), 10000u);

    const auto capture = ReadCapture(kAudioCapture);
    St2110::AudioRx audio({2, 48000}, 32);
    Sink sink;
    sink.Attach(audio);
    Feed(audio, capture);
    ASSERT_EQ(sink.m_Frames.size(), expected.size());
    // Position of the current packet's payload in the joined file, moved on by each frame's size.
    std::size_t at = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Delivered& d = sink.m_Frames[k];
        ASSERT_EQ(d.m_Data.size(), expected[k].first) << k;
        ASSERT_TRUE(std::equal(d.m_Data.begin(), d.m_Data.end(), payloads.begin() + static_cast<std::ptrdiff_t>(at))) << k;
        at += d.m_Data.size();
        EXPECT_EQ(d.m_Rtp, expected[k].second);
        // One frame per packet means that frame k belongs to captured packet k. The time has been
        // split into seconds and nanoseconds in the record and must come back unchanged.
        EXPECT_EQ(d.m_RxNs, capture[k].m_TimeNs);
        if (k > 0) {
            // One millisecond at 48000 Hz is 48 samples. Both stamps are unsigned 32-bit values,
            // so the difference is right even where the timestamp wraps to zero.
            EXPECT_EQ(d.m_Rtp - sink.m_Frames[k - 1].m_Rtp, 48u) << k;
        }
    }
    EXPECT_EQ(sink.m_Frames.front().m_Data.size(), 192u);  // 48 stereo 16-bit samples
    EXPECT_EQ(audio.GetStatistics().m_FramesDelivered, expected.size());
}

// ---- Hostile records ----

// A record of an RTP datagram whose UDP length, record packet length and payload the cases bend.
struct Hostile {
    Bytes m_Record;
    // Skips the 16-byte record header and a 20-byte IP header without options. The pointer goes
    // into m_Record, so take it anew after a resize.
    std::uint8_t* Udp() { return m_Record.data() + 16 + 20; }
};

// Wraps the bytes in UDP and IPv4 headers with just the version, protocol and length fields filled
// in. 12 bytes of RTP header and 192 of audio give a UDP length of 212 and an IP length of 232.
Hostile MakeRecord(const Bytes& rtpAndPayload)
{
    Bytes ip(20 + 8 + rtpAndPayload.size(), 0);
    ip[0] = 0x45;
    ip[9] = 17;
    ip[2] = static_cast<std::uint8_t>(ip.size() >> 8);
    ip[3] = static_cast<std::uint8_t>(ip.size());
    ip[20 + 4] = static_cast<std::uint8_t>((8 + rtpAndPayload.size()) >> 8);
    ip[20 + 5] = static_cast<std::uint8_t>(8 + rtpAndPayload.size());
    std::copy(rtpAndPayload.begin(), rtpAndPayload.end(), ip.begin() + 28);
    // The header word keeps the rounded length even where the buffer is trimmed below. A 148-byte
    // packet is announced as 168 bytes and held in 164.
    Bytes r = RecordOf(ip, 1000000000);
    // Exactly as long as the packet: a read past it is a read past the allocation.
    r.resize(16 + ip.size());
    return {r};
}

// The marker is the top bit of the second byte, above payload type 96. The timestamp is fixed at
// 0x1000, so packets differ in sequence number and marker but not in time.
Bytes RtpHeader(std::uint16_t seq, bool marker)
{
    return {0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96), static_cast<std::uint8_t>(seq >> 8),
            static_cast<std::uint8_t>(seq), 0, 0, 0x10, 0, 0, 0, 0, 1};
}

// RFC 4175 payload: extended sequence 0, then descriptors {length, line, offset, continued}.
Bytes VideoPayload(std::uint16_t seq, bool marker, const std::vector<std::array<int, 4>>& descriptors, std::size_t data)
{
    Bytes b = RtpHeader(seq, marker);
    b.push_back(0);
    b.push_back(0);
    for (const auto& d : descriptors) {
        b.push_back(static_cast<std::uint8_t>(d[0] >> 8));
        b.push_back(static_cast<std::uint8_t>(d[0]));
        b.push_back(static_cast<std::uint8_t>(d[1] >> 8));
        b.push_back(static_cast<std::uint8_t>(d[1]));
        b.push_back(static_cast<std::uint8_t>((d[3] != 0 ? 0x80 : 0) | d[2] >> 8));
        b.push_back(static_cast<std::uint8_t>(d[2]));
    }
    // The amount of data is set apart from the descriptor lengths, so a case can describe more
    // bytes than the packet has.
    b.insert(b.end(), data, 0x5A);
    return b;
}

TEST(St2110Hostile, AudioLengthsPastThePacket)
{
    struct Case {
        const char* what;
        int udpLength;  // -1: as built
        int recordCut;  // bytes the packet length field claims beyond the record (0: none)
        std::uint32_t malformed;
        std::size_t frames;
    };
    // As built, the UDP length is 8 + 12 + 192 = 212. 213 is one too many and 19 is too few for
    // the two headers, but 20 is accepted and gives a frame without any audio.
    const Case cases[] = {
        {"sound", -1, 0, 0, 1},
        {"UDP length below the headers", 19, 0, 1, 0},
        {"UDP length one past the packet", 8 + 12 + 193, 0, 1, 0},
        {"UDP length exactly the headers", 20, 0, 0, 1},
        {"packet length past the record", -1, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes payload = RtpHeader(1, false);
        payload.insert(payload.end(), 192, 0x33);
        Hostile h = MakeRecord(payload);
        if (c.udpLength >= 0) {
            h.Udp()[4] = static_cast<std::uint8_t>(c.udpLength >> 8);
            h.Udp()[5] = static_cast<std::uint8_t>(c.udpLength);
        }
        // Shortens the buffer to 240 bytes while the header still announces a packet of 232 bytes
        // behind 16 of record header, 248 in all.
        if (c.recordCut > 0) h.m_Record.resize(h.m_Record.size() - static_cast<std::size_t>(c.recordCut));
        St2110::AudioRx audio({2, 48000}, 32);
        Sink sink;
        sink.Attach(audio);
        audio.ProcessPacket(h.m_Record.data(), static_cast<std::int32_t>(h.m_Record.size()));
        EXPECT_EQ(audio.GetStatistics().m_Malformed, c.malformed);
        EXPECT_EQ(sink.m_Frames.size(), c.frames);
    }
}

TEST(St2110Hostile, VideoDescriptorsPastThePacketAndTooMany)
{
    struct Case {
        const char* what;
        std::vector<std::array<int, 4>> descriptors;
        std::size_t data;
        std::uint32_t malformed;
    };
    // The second case needs 50 + 60 = 110 bytes and has 100. In the fourth the continuation bit
    // promises a descriptor that would start where the packet ends.
    const Case cases[] = {
        {"sound", {{100, 0, 0, 0}}, 100, 0},
        {"length one past the packet", {{101, 0, 0, 0}}, 100, 1},
        {"second descriptor's data past the packet", {{50, 0, 0, 1}, {60, 1, 0, 0}}, 100, 1},
        {"descriptor cut by the packet's end", {{8, 0, 0, 1}}, 0, 1},
        {"continuation on the third descriptor", {{10, 0, 0, 1}, {10, 1, 0, 1}, {10, 2, 0, 1}}, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        St2110::VideoRx video({0}, 32);
        Sink sink;
        sink.Attach(video);
        Hostile h = MakeRecord(VideoPayload(1, true, c.descriptors, c.data));
        video.ProcessPacket(h.m_Record.data(), static_cast<std::int32_t>(h.m_Record.size()));
        // No frame count is compared, since even the sound packet is a first picture and serves to
        // learn the geometry.
        EXPECT_EQ(video.GetStatistics().m_Malformed, c.malformed);
    }
}

TEST(St2110Video, SmallFramesLearnedThenQueued)
{
    // Two lines of 100 bytes a frame, one packet per line; the callback refuses the third frame.
    St2110::VideoRx video({0}, 32);
    std::vector<std::int32_t> sizes;
    int offered = 0;
    video.SetFrameCallback([&](AvFifo::FrameImpl* f) {
        sizes.push_back(f->m_Size);
        // False refuses the frame. The counter goes up before the comparison, so the third offer
        // is the one turned down.
        return ++offered != 3;
    });
    std::uint16_t seq = 0;
    for (int frame = 0; frame < 5; ++frame)
        for (int line = 0; line < 2; ++line) {
            Hostile h = MakeRecord(VideoPayload(seq++, line == 1, {{100, line, 0, 0}}, 100));
            video.ProcessPacket(h.m_Record.data(), static_cast<std::int32_t>(h.m_Record.size()));
        }
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{200, 200, 200, 200}));
    const AvFifo::RxStatistics s = video.GetStatistics();
    // Five pictures less the one learned from make four offers. The refused one is counted here as
    // well as among the refused.
    EXPECT_EQ(s.m_FramesDelivered, 4u);
    EXPECT_EQ(s.m_FramesRefused, 1u);
    // An F bit on a stream learned as progressive drops the geometry.
    Hostile f = MakeRecord(VideoPayload(seq++, false, {{100, 0x8000, 0, 0}}, 100));
    video.ProcessPacket(f.m_Record.data(), static_cast<std::int32_t>(f.m_Record.size()));
    // The sequence number carries on from the pictures above, so the F bit is what sets off the
    // reset.
    EXPECT_EQ(video.GetStatistics().m_GeometryResets, 1u);
}

TEST(St2110Ring, RecordsInPlaceAcrossTheEndAndOutOfStep)
{
    // Three audio records of 248 bytes in a 1024-byte ring from offset 800: the first wraps at the
    // ring's end.
    Bytes payload = RtpHeader(1, false);
    payload.insert(payload.end(), 192, 0);
    std::vector<Bytes> records;
    for (int k = 0; k < 3; ++k) {
        // Fills the audio behind the 12-byte RTP header with a pattern shifted by 50 for each
        // record, so swapped or overlapping records cannot compare equal.
        for (std::size_t i = 12; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(k * 50 + i);
        Hostile h = MakeRecord(payload);
        h.m_Record.resize((h.m_Record.size() + 7) / 8 * 8);
        records.push_back(h.m_Record);
    }
    const auto n = static_cast<std::int32_t>(records[0].size());
    // 16 for the record header, 20 for IP, 8 for UDP, 12 for RTP and 192 of audio.
    ASSERT_EQ(n, 248);
    Bytes ring(1024, 0);
    std::int32_t at = 800;
    for (const Bytes& r : records)
        for (std::uint8_t b : r) {
            ring[static_cast<std::size_t>(at)] = b;
            // The first record has 224 bytes before the end of the ring and 24 after it. The
            // second starts at 24 and the third at 272.
            at = (at + 1) % 1024;
        }
    // ProcessPacket takes one unbroken stretch of bytes, so a record that wraps needs somewhere to
    // be joined; this has room for the largest one.
    std::uint8_t scratch[AvFifo::kSt2110MaxRecord + 8];
    St2110::AudioRx audio({2, 48000}, 32);
    Sink sink;
    sink.Attach(audio);
    // All but the last 8 bytes of the third record: two records now, the third later.
    EXPECT_EQ(AvFifo::DrainRecords(ring.data(), 1024, 800, 3 * n - 8, scratch, audio), 2 * n);
    ASSERT_EQ(sink.m_Frames.size(), 2u);
    // The caller moves its read position on by what the last call returned: (800 + 496) % 1024 =
    // 272. The unfinished record was left in the ring and is now read from its start.
    EXPECT_EQ(AvFifo::DrainRecords(ring.data(), 1024, (800 + 2 * n) % 1024, n, scratch, audio), n);
    ASSERT_EQ(sink.m_Frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const Bytes& r = records[static_cast<std::size_t>(k)];
        // The audio starts at 56, after the record, IP, UDP and RTP headers.
        EXPECT_EQ(sink.m_Frames[static_cast<std::size_t>(k)].m_Data, Bytes(r.begin() + 16 + 28 + 12, r.begin() + 16 + 28 + 12 + 192))
            << k;
    }
    // A record without its marker, or shorter than its header: out of step.
    ring[static_cast<std::size_t>((800 + n) % 1024)] = 0xEF;
    // The result is -1 even though a record was delivered first, so it does not tell how far the
    // call got.
    EXPECT_EQ(AvFifo::DrainRecords(ring.data(), 1024, 800, 3 * n, scratch, audio), -1);
    EXPECT_EQ(sink.m_Frames.size(), 4u);  // the first record still counts
    Bytes shortRecord(16, 0);
    shortRecord[0] = shortRecord[1] = 0xEE;
    // A length of 1 means 8 bytes, half of the record header, although the marker itself is right.
    shortRecord[2] = 1;
    EXPECT_EQ(AvFifo::DrainRecords(shortRecord.data(), 16, 0, 16, scratch, audio), -1);
}

TEST(St2110Pool, FramesAreRecycledAlignedAndReturnedOnce)
{
    // The argument packs two numbers: the alignment of 64 in the lower half and 16 extra bytes per
    // buffer in the upper.
    AvFifo::FramePool pool(std::uint64_t{16} << 32 | 64);
    AvFifo::FrameImpl* a = pool.Alloc(1000);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->GetData()) % 64, 0u);
    EXPECT_EQ(a->GetBufferSize(), 1000);
    // The alignment is added as slack so that an aligned start can be found wherever the storage
    // begins.
    EXPECT_EQ(a->m_StorageSize, 1000 + 64 + 16);
    pool.Release(a);
    pool.Release(a);  // a second return is ignored
    EXPECT_EQ(pool.FreeCount(), 1u);
    AvFifo::FrameImpl* b = pool.Alloc(1000);
    EXPECT_EQ(b, a);
    // Had the second return been taken, the pool would hold the frame twice and give it out here
    // while b still uses it.
    EXPECT_EQ(pool.Alloc(1000) == a, false);
    AvFifo::FrameQueue queue;
    queue.SetMaxSize(2);
    EXPECT_TRUE(queue.Push(a));
    EXPECT_TRUE(queue.Push(b));
    // The limit of 2 is reached. The queue does not look for duplicates, as the repeated pushes
    // below show.
    EXPECT_FALSE(queue.Push(a));
    queue.SetMaxSize(-1);  // no limit
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(queue.Push(a));
    // The two from before plus ten; the refused push left nothing behind.
    EXPECT_EQ(queue.Size(), 12);
}

TEST(St2110Pool, LastReturnedFirstReusedAndResizedOnlyForANewLength)
{
    AvFifo::FramePool pool(64);
    AvFifo::FrameImpl* a = pool.Alloc(1000);
    AvFifo::FrameImpl* b = pool.Alloc(1000);
    std::uint8_t* storageOfA = a->m_Storage.get();
    pool.Release(a);
    pool.Release(b);
    // Last in, first out; the same length keeps the storage as it was.
    EXPECT_EQ(pool.Alloc(1000), b);
    AvFifo::FrameImpl* again = pool.Alloc(1000);
    ASSERT_EQ(again, a);
    EXPECT_EQ(a->m_Storage.get(), storageOfA);
    // Another length sizes the storage for it, still aligned.
    pool.Release(a);
    ASSERT_EQ(pool.Alloc(4000), a);
    EXPECT_EQ(a->GetBufferSize(), 4000);
    // The upper half of this pool's argument is zero, so just the alignment is added.
    EXPECT_EQ(a->m_StorageSize, 4000 + 64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->GetData()) % 64, 0u);
    // The queue hands frames out oldest first.
    AvFifo::FrameQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.Push(a));
    EXPECT_TRUE(queue.Push(b));
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.Pop(), a);
    EXPECT_EQ(queue.Pop(), b);
    EXPECT_TRUE(queue.IsEmpty());
    // A cleared pool makes new frames.
    pool.Clear();
    EXPECT_EQ(pool.FreeCount(), 0u);
    AvFifo::FrameImpl* fresh = pool.Alloc(1000);
    EXPECT_EQ(fresh->GetBufferSize(), 1000);
    // The new frame is in the caller's hands, so it does not count as free.
    EXPECT_EQ(pool.FreeCount(), 0u);
}

TEST(St2110Pool, QueueBoundedInBytesOfBuffers)
{
    AvFifo::FramePool pool(32);
    AvFifo::FrameImpl* small = pool.Alloc(1000);
    AvFifo::FrameImpl* large = pool.Alloc(5000);
    AvFifo::FrameQueue queue;
    // Far above what is pushed here, so the refusals below come from the byte limit.
    queue.SetMaxSize(8);
    queue.SetMaxBytes(3000);
    // The first frame of an empty queue is taken whatever its size; the next only within the bytes.
    EXPECT_TRUE(queue.Push(large));
    EXPECT_FALSE(queue.Push(small));
    EXPECT_EQ(queue.Pop(), large);
    EXPECT_TRUE(queue.Push(small));
    EXPECT_TRUE(queue.Push(small));
    EXPECT_TRUE(queue.Push(small));
    // Three frames of 1000 fill the 3000 exactly. The requested size is what counts: with the 32
    // bytes of alignment slack included, the third would already have been over.
    EXPECT_FALSE(queue.Push(small));
    EXPECT_FALSE(queue.Push(large));
    // Popping gives the bytes back; clearing gives them all back.
    queue.Pop();
    EXPECT_TRUE(queue.Push(small));
    queue.Clear();
    EXPECT_TRUE(queue.Push(small));
    EXPECT_TRUE(queue.Push(small));
    queue.SetMaxBytes(-1);
    EXPECT_TRUE(queue.Push(large));
    // The two small frames and the large one, 7000 bytes in all, taken because -1 lifts the byte
    // limit.
    EXPECT_EQ(queue.Size(), 3);
}

TEST(St2110Hostile, LearntGeometryBoundedByTheLargestPicture)
{
    // One line-0 packet, seven on line 32767 (the last with the marker), then thirty one-packet
    // pictures on line 0: learnt as 32768 lines of 8 KiB, a 256 MiB frame for each picture.
    const auto capture = ReadCapture(std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqapi/st2110/hostile-geometry.pcap");
    ASSERT_EQ(capture.size(), 38u);
    St2110::VideoRx video({0}, 32);
    std::int64_t largest = 0;
    std::vector<std::int32_t> sizes;
    video.SetFrameCallback([&](AvFifo::FrameImpl* f) {
        largest = std::max(largest, f->GetBufferSize());
        sizes.push_back(f->m_Size);
        // Returned at once, so the pool can use the same frame for the next picture.
        video.ReturnFrame(f);
        return true;
    });
    Feed(video, capture);
    EXPECT_LE(largest, St2110::kMaxVideoFrameBytes);
    EXPECT_EQ(video.GetStatistics().m_GeometryResets, 1u);
    // Learnt again from the one-packet pictures: one to learn, the rest delivered.
    EXPECT_EQ(sizes, std::vector<std::int32_t>(28, 1024));
}

}  // namespace
}  // namespace St2110DataPathTestLocal
