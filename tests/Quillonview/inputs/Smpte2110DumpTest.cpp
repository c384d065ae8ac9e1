// qv-st2110dump end to end: a simulated card's port (in a network namespace of the test's own, a
// veth with the port's MAC) plays ffmpeg's pictures sent as RFC 4175 by the Python sender, with
// the L16 audio capture beside them; the input's reader and analyzer detect both flows and render
// what they receive. The shared captures, with the veth and from a catalogue alone (the card's
// simulated adapter), against a Python parse of the capture.

#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>
#include <iterator>
#include <string>
#include <thread>

namespace Smpte2110DumpTestLocal {
namespace {

const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/st2110.py";
const std::string kAudioCapture = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";

long long Field(const std::string& json, const std::string& name, std::size_t from = 0)
{
    const std::size_t at = json.find("\"" + name + "\": ", from);
    if (at == std::string::npos) return -1;
    return std::atoll(json.c_str() + at + name.size() + 4);
}

TEST(Smpte2110Dump, FfmpegPicturesAndL16Audio)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0 || std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 or ffmpeg is not installed";
    PlatformTest::ScratchFolder scratch;
    const auto path = [&](const std::string& name) { return (scratch / name).string(); };
    for (const char* scan : {"p", "i"}) {
        const std::string size = scan[0] == 'p' ? "1280x720" : "720x576";
        const std::string w = scan[0] == 'p' ? "1280" : "720", h = scan[0] == 'p' ? "720" : "576";
        ASSERT_TRUE(ZqapiNetTest::Shell("ffmpeg -v error -f lavfi -i testsrc=size=" + size +
                                        ":rate=25 -frames:v 6 -pix_fmt uyvy422 -f rawvideo -y '" + path(scan) + ".yuv'"));
        ASSERT_TRUE(ZqapiNetTest::Shell("python3 '" + kScript + "' send-video '" + path(scan) + ".yuv' " + w + " " + h +
                                        " 6 " + scan + " '" + path(scan) + "-video.pcap'"));
        // The interlaced pictures come alone.
        ASSERT_TRUE(ZqapiNetTest::Shell("python3 '" + kScript + "' merge '" + path(scan) + ".pcap' '" + path(scan) +
                                        "-video.pcap'" + (scan[0] == 'p' ? " '" + kAudioCapture + "'" : std::string())));
        std::ofstream(path(std::string(scan) + ".xml")) << R"(<catalogue>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="2191002112" blocks="1">
    <port caps="52 63 77 94" mac="02:00:5e:21:10:21"><input pcap=")"
                                                        << path(scan) << R"(.pcap" loop="0"/></port>
  </device>
</catalogue>)";
    }
    std::string progressive, interlaced;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.21.2.1/24 dev qvsd0"));
            for (const char* scan : {"p", "i"}) {
                const std::string out = path(std::string(scan) + ".json");
                const std::string audio = scan[0] == 'p' ? "239.31.114.5:5004" : "0.0.0.0:0";
                ASSERT_EQ(std::system(("QUILLONVIEW_SIMULATED_DEVICES='" + path(std::string(scan) + ".xml") + "' '" +
                                       QV_ST2110DUMP + "' 2191002112:1 239.10.0.1:5004 " + audio + " --seconds 30 >'" +
                                       out + "'")
                                          .c_str()),
                          0);
                (scan[0] == 'p' ? progressive : interlaced) = QvTest::ReadFileBytes<std::string>(out);
            }
        },
        "qvsd0", "qvsd1", "02:00:5e:21:10:21");
    if (!skip.empty()) GTEST_SKIP() << skip;

    SCOPED_TRACE(progressive);
    EXPECT_NE(progressive.find("{\"id\": 0, \"kind\": \"video\", \"address\": \"239.10.0.1\", \"port\": 5004, \"width\": "
                               "1280, \"height\": 720, \"scan\": 1, \"depth\": 8, \"rate\": 50.000, \"format\": 0}"),
              std::string::npos);
    EXPECT_NE(progressive.find("{\"id\": 1, \"kind\": \"audio\", \"address\": \"239.31.114.5\", \"port\": 5004, "
                               "\"sampleRate\": 48000, \"bits\": 16, \"channels\": 2}"),
              std::string::npos);
    EXPECT_GE(Field(progressive, "frames"), 1);
    EXPECT_GT(Field(progressive, "audioBytes"), 0);
    EXPECT_EQ(Field(progressive, "audioBytes") % 192, 0);

    SCOPED_TRACE(interlaced);
    EXPECT_NE(interlaced.find("\"width\": 720, \"height\": 576, \"scan\": 3, \"depth\": 8, \"rate\": 50.000, \"format\": 0}"),
              std::string::npos);
    EXPECT_EQ(interlaced.find("\"kind\": \"audio\""), std::string::npos);
    EXPECT_GE(Field(interlaced, "fields"), 1);
}

// The RTP payloads of a capture's UDP datagrams to `port`, one after the other, as a Python parse
// of the pcap file (classic pcap, Ethernet, IPv4) gives them.
std::string PythonPayloads(const std::string& capture, int port, const std::string& out)
{
    const std::string script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic = struct.unpack('<I', data[:4])[0]
end = '<' if magic in (0xa1b2c3d4, 0xa1b23c4d) else '>'
at, out = 24, bytearray()
while at + 16 <= len(data):
    incl = struct.unpack(end + 'I', data[at + 8:at + 12])[0]
    frame = data[at + 16:at + 16 + incl]
    at += 16 + incl
    off = 14
    ether = struct.unpack('>H', frame[12:14])[0]
    if ether == 0x8100:
        ether = struct.unpack('>H', frame[16:18])[0]
        off = 18
    if ether != 0x0800 or frame[off + 9] != 17:
        continue
    udp = off + (frame[off] & 15) * 4
    if struct.unpack('>H', frame[udp + 2:udp + 4])[0] != int(sys.argv[2]):
        continue
    rtp = udp + 8
    head = 12 + (frame[rtp] & 15) * 4
    out += frame[rtp + head:udp + struct.unpack('>H', frame[udp + 4:udp + 6])[0]]
open(sys.argv[3], 'wb').write(out)
)";
    const std::string file = out + ".py";
    std::ofstream(file) << script;
    if (!ZqapiNetTest::Shell("python3 '" + file + "' '" + capture + "' " + std::to_string(port) + " '" + out + "'")) return {};
    return QvTest::ReadFileBytes<std::string>(out);
}

// The shared captures through a catalogue: the L16 capture's audio is detected and its samples
// are those of the capture, in order; the RFC 4175 capture (640x360, a size the format table
// does not hold) stays in detection and is listed with the reason. `around` runs its body where
// the card's port has its host adapter.
void SharedCapturesThroughACatalogue(const std::string& mac,
                                     const std::function<std::string(const std::function<void()>&)>& around)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string video = std::string(QV_SHARED_TESTDATA) + "/st2110/generated/rfc4175_640x360_yuv422p10_5frames.pcap";
    if (!std::ifstream(kAudioCapture) || !std::ifstream(video)) GTEST_SKIP() << "the shared ST 2110 captures are absent";
    PlatformTest::ScratchFolder scratch;
    const auto path = [&](const std::string& name) { return (scratch / name).string(); };
    const auto catalogue = [&](const std::string& name, const std::string& capture) {
        std::ofstream(path(name)) << R"(<catalogue>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="2191002113" blocks="1">
    <port caps="52 63 77 94" mac=")" << mac << R"("><input pcap=")"
                                  << capture << R"(" loop="0"/></port>
  </device>
</catalogue>)";
    };
    catalogue("audio.xml", kAudioCapture);
    catalogue("video.xml", video);
    std::string audioJson, videoJson;
    const std::string skip = around([&] {
        const auto run = [&](const std::string& xml, const std::string& args, const std::string& out) {
            EXPECT_EQ(std::system(("QUILLONVIEW_SIMULATED_DEVICES='" + path(xml) + "' '" + QV_ST2110DUMP +
                                   "' 2191002113:1 " + args + " >'" + path(out) + "'")
                                      .c_str()),
                      0);
            return QvTest::ReadFileBytes<std::string>(path(out));
        };
        audioJson = run("audio.xml", "239.10.0.9:5006 239.31.114.5:5004 --seconds 8 --audio-out '" + path("audio.raw") + "'",
                        "audio.json");
        videoJson = run("video.xml", "127.0.0.1:5004 0.0.0.0:0 --seconds 4", "video.json");
    });
    if (!skip.empty()) GTEST_SKIP() << skip;

    SCOPED_TRACE(audioJson);
    EXPECT_NE(audioJson.find("{\"id\": 1, \"kind\": \"audio\", \"address\": \"239.31.114.5\", \"port\": 5004, "
                             "\"sampleRate\": 48000, \"bits\": 16, \"channels\": 2}"),
              std::string::npos);
    const std::string rendered = QvTest::ReadFileBytes<std::string>(path("audio.raw"));
    const std::string parsed = PythonPayloads(kAudioCapture, 5004, path("audio.py.raw"));
    ASSERT_FALSE(parsed.empty());
    ASSERT_GT(rendered.size(), 0u);
    EXPECT_EQ(rendered.size() % 192, 0u);
    // What was rendered is a run of the capture's packets in order (detection holds back the
    // first ones), starting at a packet boundary.
    const std::size_t at = parsed.find(rendered.substr(0, std::min<std::size_t>(rendered.size(), 192 * 20)));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at % 192, 0u);
    EXPECT_EQ(parsed.compare(at, rendered.size(), rendered), 0);

    SCOPED_TRACE(videoJson);
    EXPECT_EQ(videoJson.find("\"kind\": \"video\", \"address\": \"127.0.0.1\", \"port\": 5004, \"width\""), std::string::npos);
    EXPECT_NE(videoJson.find("\"undetected\": [{\"id\": 0, \"kind\": \"video\", \"address\": \"127.0.0.1\", \"port\": 5004, "
                             "\"reason\": \"frames of 576000 bytes in 360 lines fit no format of the table\"}]"),
              std::string::npos);
}

// The port's host interface is a veth with its MAC in a namespace of the test's own.
TEST(Smpte2110Dump, SharedCapturesThroughACatalogue)
{
    SharedCapturesThroughACatalogue("02:00:5e:21:10:22", [](const std::function<void()>& body) {
        return ZqapiNetTest::InNamespace(
            [&] {
                ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.21.3.1/24 dev qvse0"));
                body();
            },
            "qvse0", "qvse1", "02:00:5e:21:10:22");
    });
}

// No namespace, no veth: the port's host adapter is the card's simulated one.
TEST(Smpte2110Dump, SharedCapturesFromACatalogueAlone)
{
    SharedCapturesThroughACatalogue("02:00:5e:21:10:23", [](const std::function<void()>& body) {
        body();
        return std::string();
    });
}

// A handler that frees what is posted to it.
struct Drain : IMessageHandler {
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
};

TEST(Smpte2110Reader, AnswersAtOnceAfterItsThreadEndedOnAnError)
{
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.21.3.1/24 dev qvse0"));
            Platform::Devices::SimCatalogue c;
            std::string error;
            ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
                R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
                   <device family="pcie" type="2191" serial="2191002113" blocks="1">
                     <port caps="52 63 77 94" mac="02:00:5e:21:10:31"/></device></catalogue>)",
                c, error))
                << error;
            Platform::Devices::SimDevices::Instance().Install(c);
            Drain control;
            Smpte2110InputAnalyzer analyzer(&control);
            Smpte2110InputReader reader(&control, &analyzer);
            const std::u16string source = SourceUrl::MakeHardware(2191002113, 1);
            ASSERT_EQ(reader.Send(WM_APP_SELECT_INPUT, kInputKindSmpte2110, reinterpret_cast<uint64_t>(&source)), 0);
            const std::u16string other = SourceUrl::MakeHardware(2191002114, 1);
            // The card goes away; the next start of a FIFO meets the device library's error.
            Platform::Devices::SimDevices::Instance().Clear();
            InputParamsRecord tuning;
            tuning.kind = InputParamsRecord::kIp;
            inet_pton(AF_INET, "239.1.2.3", &tuning.ip.destination);
            tuning.ip.port = 5004;
            EXPECT_EQ(reader.Send(WM_APP_SET_TUNING, 0, reinterpret_cast<uint64_t>(&tuning)), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!reader.Ended() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(reader.Ended());
            EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, kInputKindSmpte2110, reinterpret_cast<uint64_t>(&other)), -1);
            EXPECT_FALSE(reader.Post(WM_APP_SET_TUNING, 0, 0));
        },
        "qvse0", "qvse1", "02:00:5e:21:10:31");
    if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace Smpte2110DumpTestLocal

// The flows' RTP framing follows the encapsulation of the addresses typed, whatever kind of
// record carries them (an SMPTE ST 2110 tuning always comes as an IP record).
TEST(Smpte2110Reader, RtpFramingFollowsTheEncapsulation)
{
    struct Case {
        const char16_t* url;
        bool rtp;
    };
    for (const Case& c : {Case{u"rtp://239.1.2.3:5004", true}, Case{u"udp://239.1.2.3:5004", false}}) {
        IpEndpoint address;
        ASSERT_TRUE(IpEndpoint::Parse(c.url, address));
        InputParamsRecord tuning;
        tuning.kind = InputParamsRecord::kIp;
        tuning.ip.protocol = address.m_protocol;
        EXPECT_EQ(Smpte2110InputReader::FramesRtp(tuning), c.rtp) << std::string(c.url, c.url + 21);
    }
}
