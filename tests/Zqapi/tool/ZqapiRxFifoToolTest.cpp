// qv-zqapi rxfifo: the frames of the ST 2110 video and audio flows of a simulated card's port (in
// a network namespace of the test's own whose veth carries the port's MAC), one JSON line each,
// the video frames' bytes against a Python reference written from RFC 4175.

#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ZqapiRxFifoToolTestLocal {

namespace {

// Runs the tool's rxfifo command once for video and once for audio against a simulated port fed
// from one merged capture, then checks the files it wrote. The merged capture, the Python
// reference frames and the catalogue must exist before the runs, since the tool finds the capture
// through the catalogue. Statuses and text leave the namespace callback through captured
// variables, and the JSON checks come after it, once a skip has been ruled out.
const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/st2110.py";
const std::string kVideoCapture =
    std::string(QV_SHARED_TESTDATA) + "/st2110/generated/rfc4175_640x360_yuv422p10_5frames.pcap";
const std::string kAudioCapture = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";

std::string ReadText(const std::filesystem::path& p)
{
    return QvTest::ReadFileBytes<std::string>(p);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline yields no extra empty element, so the line counts checked below are exact.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ZqapiRxFifoTool, VideoAndAudioFramesAsJson)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::filesystem::path dir = scratch.Path();
    const std::string pcap = (dir / "both.pcap").string();
    ASSERT_TRUE(ZqapiNetTest::Shell("python3 '" + kScript + "' merge '" + pcap + "' '" + kVideoCapture + "' '" +
                                    kAudioCapture + "'"));
    ASSERT_TRUE(ZqapiNetTest::Shell("python3 '" + kScript + "' frames '" + kVideoCapture + "' 10 3 '" +
                                    (dir / "ref").string() + "'"));
    std::string expected;
    for (int k = 0; k < 4; ++k) expected += ReadText(dir / "ref" / "f3" / (std::to_string(k) + ".bin"));
    // 640 x 360 pixels at two bytes each make 460800 bytes a frame; a short reference stops the
    // test here, before the tool runs.
    ASSERT_EQ(expected.size(), 4u * 460800);
    const auto catalogue = dir / "catalogue.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool reads it.
    std::ofstream(catalogue) << R"(<catalogue>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="2191002111" blocks="1">
    <port caps="52 63 77 94" mac="02:00:5e:21:10:11"><input pcap=")"
                             << pcap << R"(" loop="1"/></port>
  </device>
</catalogue>)";
    const std::string tool = "QUILLONVIEW_SIMULATED_DEVICES='" + catalogue.string() + "' '" + QV_ZQAPI_TOOL + "' rxfifo ";
    std::string video, audio;
    int videoStatus = -1, audioStatus = -1;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            // A failed ASSERT returns from the lambda only; the statuses then keep their -1 and
            // the checks after it fail too.
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.21.1.1/24 dev qvrf0"));
            const auto data = dir / "video.bin";
            videoStatus = std::system((tool + "2191002111 1 video 127.0.0.1:5004 --format 3 --frames 4 --seconds 20 --data '" +
                                       data.string() + "' >'" + (dir / "video.json").string() + "'")
                                          .c_str());
            audioStatus = std::system((tool + "2191002111 1 audio 239.31.114.5:5004 --frames 100 --seconds 20 >'" +
                                       (dir / "audio.json").string() + "'")
                                          .c_str());
            video = ReadText(dir / "video.json");
            audio = ReadText(dir / "audio.json");
            // A plain comparison keeps a mismatch from printing 1843200 bytes of binary data.
            EXPECT_TRUE(ReadText(data) == expected);
        },
        "qvrf0", "qvrf1", "02:00:5e:21:10:11");
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(videoStatus, 0);
    EXPECT_EQ(audioStatus, 0);
    const auto v = Lines(video);
    // Four frame lines and the closing counters line.
    ASSERT_EQ(v.size(), 5u) << video;
    for (int k = 0; k < 4; ++k) {
        EXPECT_NE(v[static_cast<std::size_t>(k)].find("\"field\": 0, \"size\": 460800, \"lines\": 360}"), std::string::npos)
            << v[static_cast<std::size_t>(k)];
    }
    EXPECT_EQ(v[4].rfind("{\"counters\": [4, 0, 0, ", 0), 0u) << v[4];
    const auto a = Lines(audio);
    ASSERT_EQ(a.size(), 101u) << audio;
    long long previous = -1;
    for (std::size_t k = 0; k < 100; ++k) {
        // 48 samples of two channels at two bytes each: 192 bytes for 1 ms at 48 kHz.
        EXPECT_NE(a[k].find("\"size\": 192, \"lines\": 0}"), std::string::npos) << a[k];
        // The number after the line's first colon; stoll skips leading blanks and stops at the
        // first non-digit.
        const long long rtp = std::stoll(a[k].substr(a[k].find(':') + 1));
        if (previous >= 0) {
            // The timestamp is 32 bits wide and may wrap: from 4294967280 to 32 the difference is
            // -4294967248, and adding 2^32 gives 48.
            EXPECT_EQ((rtp - previous + 4294967296LL) % 4294967296LL, 48) << k;
        }
        previous = rtp;
    }
}

}  // namespace

}  // namespace ZqapiRxFifoToolTestLocal
