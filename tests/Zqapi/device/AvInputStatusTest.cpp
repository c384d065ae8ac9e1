// ZqAvInputStatus on a simulated PCIe card whose SDI inputs report a standard and identifier:
// the attach refusals, the link standard and link number derived from what the receiver reports
// (2160-line codes on one link, 1080-line codes whose identifier names a 3G link of a 2160-line
// picture), the values for nothing detected, and queries running while the object is destroyed.
// On a card driven through function blocks the SDI receive block tells the standard, link
// standard, identifier, link number and aspect ratio, and a 2160-line signal on one link is
// reported down-scaled when the port is set so. The audio metadata of the ancillary words the
// driver returns give one record per ST 2020 stream; ports without SDIRX and function blocks have none.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Zqapi/public/device/AvInputStatus.h"
#include "Zqapi/public/device/ZqAvInputStatus.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <string>

namespace AvInputStatusTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;

namespace {

constexpr std::int64_t kSerial = 2172000902, kObsolete = 2172000903;
constexpr int kInput = 52, kOutput = 56, kHdmi = 91, kSdiRx = 98, kSdi = 99;

// A receiver reporting `detected` with identifier `vpid` (0: the raster's own).
SimPortConfig Input(std::int32_t detected, std::uint32_t vpid, std::vector<int> caps = {kInput, kSdiRx, kSdi})
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_SdiFb.m_Standard = 67;
    p.m_SdiFb.m_Detected = detected;
    p.m_SdiFb.m_Vpid = vpid;
    return p;
}

struct LinkCase {
    std::int32_t detected;
    std::uint32_t vpid;
    std::int32_t standard, linkStd, linkNumber;
};

// Byte 1 in bits 0-7, the link in bits 30-31.
const LinkCase kLinks[] = {
    {58, 0x97u | 2u << 30, 52, 0, 3},  // 1080P59_94, level A link 3 of 2160P59_94
    {58, 0x89u | 2u << 30, 58, -1, -1},  // a 1080-line identifier: stays itself
    {58, 0x98u, 58, -1, -1},           // level B byte on a level A code
    {57, 0x98u | 1u << 30, 51, 0, 2},  // 1080P50B, link 2 of 2160P50B
    {61, 0x98u | 3u << 30, 55, 0, 4},
    {72, 0x97u, 64, 0, 1},             // 1080P25 -> 2160P25
    {74, 0x97u | 3u << 30, 66, 0, 4},
    {54, 0x00u, 54, 3, 1},             // 2160P60 on one 12G link
    {50, 0x00u, 50, 3, 1},
    {64, 0x00u, 64, 2, 1},             // 2160P25 on one 6G link
    {67, 0x00u, 67, -1, -1},           // the raster's own 1080i50
};

}  // namespace

class AvInputStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        for (const LinkCase& c : kLinks)
            d.m_Ports.push_back(Input(c.detected, c.vpid));
        SimPortConfig out;
        out.m_Caps = {kOutput, kSdi};
        out.m_SdiFb.m_Standard = 67;
        out.m_SdiFb.m_Output = true;
        d.m_Ports.push_back(out);                                      // an output
        d.m_Ports.push_back(Input(-1, 0, {kInput}));                   // an input without a receiver
        SimPortConfig silent;                                          // a receiver without a signal
        silent.m_Caps = {kInput, kSdiRx};
        d.m_Ports.push_back(silent);
        SimDeviceConfig obsolete = d;
        obsolete.m_Serial = kObsolete;
        obsolete.m_FirmwareState = 5;
        SimCatalogue c;
        c.m_Devices = {d, obsolete};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }
    static constexpr std::int32_t kOutputPort = std::int32_t(std::size(kLinks)) + 1;

    ZqDevice m_Card;
};

TEST_F(AvInputStatusTest, LinkStandardAndNumberFollowTheReportedStandardAndIdentifier)
{
    for (std::size_t i = 0; i < std::size(kLinks); ++i) {
        const LinkCase& c = kLinks[i];
        ZqAvInputStatus status;
        ASSERT_EQ(status.AttachToPort(&m_Card, std::int32_t(i + 1)), ZQAPI_OK);
        ZqVidStdInfo info;
        ASSERT_EQ(status.GetVidStd(info), ZQAPI_OK) << "port " << i + 1;
        EXPECT_EQ(info.m_VidStd.m_VidStd, c.standard) << "port " << i + 1;
        EXPECT_EQ(info.m_VidStd.m_Variant, 0);
        EXPECT_EQ(info.m_LinkStd, c.linkStd) << "port " << i + 1;
        EXPECT_EQ(info.m_LinkNumber, c.linkNumber) << "port " << i + 1;
        EXPECT_EQ(info.m_NativeVidStd.m_VidStd, info.m_VidStd.m_VidStd);
        EXPECT_EQ(info.m_NativeLinkStd, info.m_LinkStd);
        if (c.vpid != 0) {
            EXPECT_EQ(info.m_Vpid, c.vpid);
        }
    }
    // The raster's own identifier: ST 352 byte 1 0x85 (1080-line 1.5 Gb/s).
    ZqAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Card, std::int32_t(std::size(kLinks))), ZQAPI_OK);
    ZqVidStdInfo info;
    ASSERT_EQ(status.GetVidStd(info), ZQAPI_OK);
    EXPECT_EQ(info.m_Vpid & 0xFF, 0x85u);
    EXPECT_EQ(info.m_AspectRatio, 2);
}

TEST_F(AvInputStatusTest, AttachRefusesWhatHasNoReceiverAndKeepsTheFirstAttachment)
{
    ZqDevice detached, obsolete;
    ASSERT_TRUE(ZqSuccess(obsolete.AttachToSerial(kObsolete)));
    struct {
        ZqDevice* device;
        std::int32_t port;
        ZQAPI_RESULT result;
    } const cases[] = {
        {nullptr, 1, ZQAPI_E_DEVICE},
        {&detached, 1, ZQAPI_E_DEVICE},
        {&obsolete, 1, ZQAPI_E_OBSOLETE_FW},
        {&m_Card, 0, ZQAPI_E_NO_SUCH_PORT},
        {&m_Card, kOutputPort + 3, ZQAPI_E_NO_SUCH_PORT},
        {&m_Card, kOutputPort, ZQAPI_E_NOT_SUPPORTED},
        {&m_Card, kOutputPort + 1, ZQAPI_E_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        ZqAvInputStatus status;
        EXPECT_EQ(status.AttachToPort(c.device, c.port), c.result) << "port " << c.port;
        ZqVidStdInfo info;
        info.m_LinkStd = 77;
        EXPECT_EQ(status.GetVidStd(info), ZQAPI_E_NOT_ATTACHED);
        EXPECT_EQ(info.m_LinkStd, 77);  // untouched
    }
    ZqAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Card, 1), ZQAPI_OK);
    EXPECT_EQ(status.AttachToPort(&m_Card, 2), ZQAPI_E_ATTACHED);
    ZqVidStdInfo info;
    ASSERT_EQ(status.GetVidStd(info), ZQAPI_OK);
    EXPECT_EQ(info.m_VidStd.m_VidStd, kLinks[0].standard);
}

TEST_F(AvInputStatusTest, NothingDetectedGivesTheInitialValuesAndNoAudio)
{
    ZqAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Card, kOutputPort + 2), ZQAPI_OK);
    ZqVidStdInfo info;
    info.m_Vpid = 5;
    info.m_LinkNumber = 9;
    // A port without a frame buffer has no receiver request to answer.
    const ZQAPI_RESULT r = status.GetVidStd(info);
    EXPECT_NE(r, ZQAPI_OK);
    EXPECT_EQ(info.m_VidStd.m_VidStd, -1);
    EXPECT_EQ(info.m_Vpid, 0u);
    EXPECT_EQ(info.m_LinkNumber, -1);
    EXPECT_EQ(info.m_NativeVidStd.m_VidStd, -1);
    std::vector<ZqAudioStatus> audio(3);
    EXPECT_NE(AvInputStatusUse::GetAudioStatus(status, audio), ZQAPI_OK);
    EXPECT_TRUE(audio.empty());
    ZqAvInputStatus detached;
    EXPECT_EQ(AvInputStatusUse::GetAudioStatus(detached, audio), ZQAPI_E_NOT_ATTACHED);
}

TEST_F(AvInputStatusTest, DestructionWaitsForTheQueriesInProgress)
{
    // A query that holds the object for longer than ten tries of 10 ms: the destructor returns
    // only after it has left, and frees the implementation (the leak checker sees one left behind).
    auto status = std::make_unique<ZqAvInputStatus>();
    ASSERT_EQ(status->AttachToPort(&m_Card, 1), ZQAPI_OK);
    std::atomic<bool> entered{false}, left{false};
    ZqAvInputStatus* const object = status.get();
    std::thread query([&] {
        ASSERT_TRUE(AvInputStatusUse::Enter(*object));
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ZqVidStdInfo info;
        EXPECT_EQ(AvInputStatusUse::Impl(*object)->GetVidStd(info, false), ZQAPI_OK);
        left = true;
        AvInputStatusUse::Leave(*object);
    });
    while (!entered) std::this_thread::yield();
    status.reset();
    EXPECT_TRUE(left);
    query.join();
}

// An RDD 6 segment: ID, length byte, payload and the checksum that makes length, payload and
// checksum add up to 0.
void PutSegment(std::vector<std::uint8_t>& out, std::uint8_t id, std::vector<std::uint8_t> payload)
{
    out.push_back(id);
    std::uint32_t sum = std::uint32_t(payload.size());
    out.push_back(std::uint8_t(payload.size()));
    for (std::uint8_t b : payload) {
        out.push_back(b);
        sum += b;
    }
    out.push_back(std::uint8_t(0x100 - (sum & 0xFF)));
}

TEST(AvInputStatusMetadata, TheDriversAncillaryWordsGiveOneRecordPerStream)
{
    // Two RDD 6 frames with a short Dolby E segment each (configuration 6 bits, code 4, value 12),
    // then the closing 0x0A 0x0A. The simulated receiver sends the stream in ST 2020 packets whose
    // first user-data byte 0x01 the collection drops.
    std::vector<std::uint8_t> stream = {0xCF, 0xFC, 0x00, 0, 0, 0, 0, 0, 0};
    PutSegment(stream, 2, {0x16, 0x44, 0x8C});  // 5, 9, 0x123
    stream.push_back(0);
    stream.insert(stream.end(), {0x3F, 0xF3, 0x00, 0, 0, 0, 0, 0, 0});
    PutSegment(stream, 2, {0x1C, 0x7F, 0xFC});  // 7, 1, 0xFFF: the second frame's values win
    stream.push_back(0);
    stream.insert(stream.end(), {0x0A, 0x0A});
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("rdd6-avstatus-" + std::to_string(getpid()) + ".bin");
    {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2172;
    d.m_Serial = kSerial;
    for (const std::int32_t sdid : {3, 1, 9}) {
        SimPortConfig p = Input(-1, 0);
        p.m_SdiFb.m_Metadata = file.string();
        p.m_SdiFb.m_MetadataSdid = sdid;
        d.m_Ports.push_back(p);
    }
    d.m_Ports.push_back(Input(-1, 0, {kInput}));  // 4: an input without a receiver
    SimPortConfig silent;                          // 5: a receiver without a frame buffer
    silent.m_Caps = {kInput, kSdiRx};
    d.m_Ports.push_back(silent);
    SimPortConfig hdmi;                            // 6: an HDMI input
    hdmi.m_Caps = {kInput, kHdmi};
    d.m_Ports.push_back(hdmi);
    SimCatalogue c;
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDevice card;
    ASSERT_EQ(card.AttachToSerial(kSerial), ZQAPI_OK);

    const std::int32_t firstChannels[] = {2, -1, 14};  // SDID 3, 1 and 9
    for (std::int32_t port = 1; port <= 3; ++port) {
        ZqAvInputStatus status;
        ASSERT_EQ(status.AttachToPort(&card, port), ZQAPI_OK);
        std::vector<ZqAudioMetadata> out(2);
        ASSERT_EQ(AvInputStatusUse::GetAudioMetadata(status, out), ZQAPI_OK) << port;
        ASSERT_EQ(out.size(), 1u) << port;
        EXPECT_EQ(out[0].m_FirstChannel, firstChannels[port - 1]);
        EXPECT_TRUE(out[0].m_DeShort.m_Present);
        EXPECT_EQ(out[0].m_DeShort.m_ProgramConfig, 7);
        EXPECT_EQ(out[0].m_DeShort.m_Code4, 1);
        EXPECT_EQ(out[0].m_DeShort.m_Value12, 0xFFF);
        EXPECT_FALSE(out[0].m_DeProgram.m_Present);
        EXPECT_FALSE(out[0].m_Dd.m_Present);
        EXPECT_FALSE(out[0].m_DdShort.m_Present);
    }
    {
        ZqAvInputStatus status;
        ASSERT_EQ(status.AttachToPort(&card, 5), ZQAPI_OK);
        // The driver's error, with the list emptied.
        std::vector<ZqAudioMetadata> out(2);
        EXPECT_NE(AvInputStatusUse::GetAudioMetadata(status, out), ZQAPI_OK);
        EXPECT_TRUE(out.empty());
        ZqAvInputStatus detached;
        EXPECT_EQ(AvInputStatusUse::GetAudioMetadata(detached, out), ZQAPI_E_NOT_ATTACHED);
    }
    {
        // An HDMI input without SDIRX: no ancillary data to read.
        ZqAvInputStatus status;
        ASSERT_EQ(status.AttachToPort(&card, 6), ZQAPI_OK);
        std::vector<ZqAudioMetadata> out(1);
        EXPECT_EQ(AvInputStatusUse::GetAudioMetadata(status, out), ZQAPI_E_NOT_SUPPORTED);
    }
    card.Detach();
    SimDevices::Instance().Clear();
    std::filesystem::remove(file);
}

// ---- Through the function blocks ----

constexpr std::int64_t kBlocksSerial = 2172000904;

struct BlockCase {
    const char* sdi;      // the <sdi> element's attributes
    const char* extra;    // further port contents (I/O configuration)
    const char* caps;     // besides INPUT, SDI, MATRIX2 and SDIRX
    std::int32_t standard, linkStd, linkNumber, nativeStandard, nativeLinkStd;
    std::uint32_t vpidByte1;
    std::int32_t aspect;
};

const BlockCase kBlockCases[] = {
    // The raster's own identifier (byte 3 without the 16:9 bit).
    {R"(standard="67")", "", "92", 67, -1, 1, 67, -1, 0x85, 1},
    // One 3G link of a 2160-line picture: link 3 of four (bits 30-31), 16:9 (bit 23).
    {R"(standard="58" vpid="0x8180CA97")", "", "84", 58, -1, 3, 58, -1, 0x97, 2},
    {R"(standard="56" vpid="0x0180C989")", "", "84", 56, -1, 1, 56, -1, 0x89, 2},  // any other byte 1: link 1
    {R"(standard="54")", "", "83", 54, 3, 1, 54, 3, 0xCE, 1},                   // one 12G link
    {R"(standard="64" linkstd="2")", "", "85", 64, 2, 1, 64, 2, 0xC0, 1},       // one 6G link
    {R"(standard="52" linkstd="0")", "", "84", 52, 0, 1, 52, 0, 0x97, 1},       // four 3G links
    {R"(standard="53" linkstd="1")", "", "84", 53, 1, 1, 53, 1, 0x98, 1},       // level B
    {R"(standard="54" vpid="0x6000CBCE")", "", "83", 54, 3, 4, 54, 3, 0xCE, 1}, // link 4 in bits 29-31
    // Set to scale a 12G signal down: the 1080-line standard of its rate, without link standard.
    {R"(standard="50")", R"(<io group="2" value="92"/>)", "83 144 145", 56, -1, 1, 50, 3, 0xCE, 1},
    {R"(standard="66" linkstd="2")", R"(<io group="2" value="92"/>)", "85 144 145", 74, -1, 1, 66, 2, 0xC0, 1},
    {R"(standard="50")", R"(<io group="2" value="93"/>)", "83 144 145", 50, 3, 1, 50, 3, 0xCE, 1},
    // Scaling applies to one link only.
    {R"(standard="52" linkstd="0")", R"(<io group="2" value="92"/>)", "84 144 145", 52, 0, 1, 52, 0, 0x97, 1},
};

class AvInputStatusBlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string xml = "<catalogue>\n  <device family=\"pcie\" type=\"2172\" serial=\"" +
                          std::to_string(kBlocksSerial) + "\" blocks=\"1\">\n";
        for (const BlockCase& c : kBlockCases)
            xml += std::string("    <port caps=\"52 99 69 98 ") + c.caps +
                   "\"><io group=\"0\" value=\"21\" sub=\"21\"/>" + c.extra + "<sdi " + c.sdi + "/></port>\n";
        // An ASI input of a matrix card: its function has no SDI receive block.
        xml += "    <port caps=\"52 86 69 80\"><io group=\"0\" value=\"21\" sub=\"21\"/></port>\n";
        xml += "  </device>\n</catalogue>\n";
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Card.AttachToSerial(kBlocksSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }
    static constexpr std::int32_t kAsiPort = std::int32_t(std::size(kBlockCases)) + 1;

    ZqDevice m_Card;
};

TEST_F(AvInputStatusBlocksTest, TheReceiveBlockTellsWhatArrives)
{
    for (std::size_t i = 0; i < std::size(kBlockCases); ++i) {
        const BlockCase& c = kBlockCases[i];
        ZqAvInputStatus status;
        ASSERT_EQ(status.AttachToPort(&m_Card, std::int32_t(i + 1)), ZQAPI_OK) << c.sdi;
        ZqVidStdInfo info;
        ASSERT_EQ(status.GetVidStd(info), ZQAPI_OK) << c.sdi;
        EXPECT_EQ(info.m_VidStd.m_VidStd, c.standard) << c.sdi;
        EXPECT_EQ(info.m_VidStd.m_Variant, 0) << c.sdi;
        EXPECT_EQ(info.m_LinkStd, c.linkStd) << c.sdi;
        EXPECT_EQ(info.m_LinkNumber, c.linkNumber) << c.sdi;
        EXPECT_EQ(info.m_NativeVidStd.m_VidStd, c.nativeStandard) << c.sdi;
        EXPECT_EQ(info.m_NativeLinkStd, c.nativeLinkStd) << c.sdi;
        EXPECT_EQ(info.m_Vpid & 0xFF, c.vpidByte1) << c.sdi;
        EXPECT_EQ(info.m_Vpid2, 0u) << c.sdi;
        EXPECT_EQ(info.m_AspectRatio, c.aspect) << c.sdi;
    }
    // The block is made once and asked again.
    ZqAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Card, 4), ZQAPI_OK);
    for (int k = 0; k < 2; ++k) {
        ZqVidStdInfo info;
        ASSERT_EQ(status.GetVidStd(info), ZQAPI_OK);
        EXPECT_EQ(info.m_VidStd.m_VidStd, 54);
        // 2160P60 on 12G: byte 2 names a progressive 60 Hz picture.
        EXPECT_EQ((info.m_Vpid >> 8) & 0xFF, 0xCBu);
    }
}

TEST_F(AvInputStatusBlocksTest, AFunctionWithoutAReceiveBlockIsNotFound)
{
    ZqAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Card, kAsiPort), ZQAPI_OK);
    ZqVidStdInfo info;
    info.m_LinkStd = 7;
    info.m_Vpid = 9;
    EXPECT_EQ(status.GetVidStd(info), ZQAPI_E_NOT_FOUND);
    // The values for nothing detected.
    EXPECT_EQ(info.m_VidStd.m_VidStd, -1);
    EXPECT_EQ(info.m_LinkStd, -1);
    EXPECT_EQ(info.m_Vpid, 0u);
    std::vector<ZqAudioStatus> audio(2);
    EXPECT_EQ(AvInputStatusUse::GetAudioStatus(status, audio), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(audio.empty());
    std::vector<ZqAudioMetadata> metadata(2);
    EXPECT_EQ(AvInputStatusUse::GetAudioMetadata(status, metadata), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(metadata.empty());
}

}  // namespace AvInputStatusTestLocal
