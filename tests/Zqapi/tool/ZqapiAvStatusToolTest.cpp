// qv-zqapi avstatus on the SDI inputs of a simulated PCIe card: the ST 2020 packets of RDD 6
// frames an independent writer made (every segment kind, a wrong checksum, a length byte of 0) come
// out as exactly the writer's record; each channel of the tone is present PCM with an AES3
// channel-status block whose CRC checks; a 3G link of a 2160-line picture is named as such; an
// output port and a port out of range are refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ZqapiAvStatusToolTestLocal {

namespace {

namespace fs = std::filesystem;

struct AvRun {
    int status = -1;
    std::string out;
};

AvRun AvShell(const std::string& command)
{
    AvRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The AES3 channel-status CRC (x^8 + x^4 + x^3 + x^2 + 1, preset to ones) over bytes 0-22, bit
// 0 of the block first.
std::uint8_t Aes3Crc(const std::vector<std::uint8_t>& block)
{
    std::uint32_t r = 0xFF;
    for (int i = 0; i < 184; ++i) {
        const std::uint32_t bit = (block[std::size_t(i / 8)] >> (i % 8)) & 1;
        const std::uint32_t fb = ((r >> 7) ^ bit) & 1;
        r = (r << 1) & 0xFF;
        if (fb) r ^= 0x1D;
    }
    std::uint8_t out = 0;  // transmitted most significant bit first
    for (int i = 0; i < 8; ++i) out |= std::uint8_t(((r >> (7 - i)) & 1) << i);
    return out;
}

std::vector<std::uint8_t> HexBytes(const std::string& hex)
{
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Every value of "key": "...." in the text, in order.
std::vector<std::string> Strings(const std::string& text, const std::string& key)
{
    std::vector<std::string> out;
    const std::string k = "\"" + key + "\": \"";
    for (std::size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1)) {
        const std::size_t begin = at + k.size();
        out.push_back(text.substr(begin, text.find('"', begin) - begin));
    }
    return out;
}

}  // namespace

class AvStatusTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("avstatus-" + std::to_string(getpid()));
        fs::create_directories(m_Dir);
        std::string tone(48000 * 32, '\x5a');
        std::ofstream(m_Dir / "tone.s32", std::ios::binary).write(tone.data(), std::streamsize(tone.size()));
        const AvRun writer = AvShell(Writer() + "stream " + Path("meta.bin"));
        ASSERT_EQ(writer.status, 0);
        m_Expected = writer.out;
        std::ofstream(m_Dir / "catalogue.xml")
            << "<catalogue>\n  <device family=\"pcie\" type=\"2172\" serial=\"2172000904\">\n"
               "    <port caps=\"52 98 99\"><sdi standard=\"67\" tone=\""
            << (m_Dir / "tone.s32").string() << "\" channels=\"8\" metadata=\"" << (m_Dir / "meta.bin").string()
            << "\"/></port>\n"
               "    <port caps=\"52 98 99\"><sdi standard=\"89\" detected=\"58\" vpid=\"0x40000097\"/></port>\n"
               "    <port caps=\"56 99\"><sdi standard=\"67\" capture=\""
            << (m_Dir / "capture.raw").string() << "\"/></port>\n"
               "  </device>\n</catalogue>\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    std::string Path(const std::string& name) const { return "'" + (m_Dir / name).string() + "'"; }
    std::string Tool() const
    {
        return "QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' avstatus ";
    }
    static std::string Writer() { return std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/os/rdd6_writer.py' "; }

    fs::path m_Dir;
    std::string m_Expected;
};

TEST_F(AvStatusTool, MetadataOfTheInputIsTheWritersRecordAndEachToneChannelIsPresentPcm)
{
    const AvRun run = AvShell(Tool() + "2172000904:1 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\"standard\": 67, \"variant\": 0, \"link_standard\": -1, \"link_number\": -1"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"metadata_result\": \"ZQAPI_OK\""), std::string::npos);

    const fs::path json = m_Dir / "status.json";
    std::ofstream(json) << run.out;
    const AvRun records = AvShell(Writer() + "describe-json < " + Path("status.json"));
    ASSERT_EQ(records.status, 0) << records.out;
    EXPECT_EQ(records.out, m_Expected);

    // Eight channels, each present PCM at 48 kHz with a professional 48 kHz 24-bit status block.
    const std::vector<std::string> blocks = Strings(run.out, "channel_status");
    ASSERT_EQ(blocks.size(), 8u) << run.out;
    for (const std::string& hex : blocks) {
        const std::vector<std::uint8_t> b = HexBytes(hex);
        ASSERT_EQ(b.size(), 24u);
        EXPECT_EQ(b[0] & 0x01, 0x01);  // professional
        EXPECT_EQ(b[0] & 0xC0, 0x80);  // 48 kHz
        EXPECT_EQ(b[2] & 0x07, 0x04);  // maximum word length 24 bits
        EXPECT_EQ(b[23], Aes3Crc(b)) << hex;
    }
    std::size_t present = 0;
    for (std::size_t at = run.out.find("\"present\": true, \"value\": 48000, \"content\": 1"); at != std::string::npos;
         at = run.out.find("\"present\": true, \"value\": 48000, \"content\": 1", at + 1))
        ++present;
    EXPECT_EQ(present, 8u);
}

TEST_F(AvStatusTool, A3gLinkOfA2160LinePictureAndTheRefusals)
{
    // 1080P59_94 whose identifier names level A link 2: 2160P59_94 on four 3G links.
    const AvRun link = AvShell(Tool() + "2172000904:2 2>&1");
    ASSERT_EQ(link.status, 0) << link.out;
    EXPECT_NE(link.out.find("\"standard\": 52, \"variant\": 0, \"link_standard\": 0, \"link_number\": 2"),
              std::string::npos)
        << link.out;
    EXPECT_NE(link.out.find("\"audio\": [], \"metadata_result\": \"ZQAPI_OK\", \"metadata\": []"), std::string::npos)
        << link.out;

    const AvRun output = AvShell(Tool() + "2172000904:3 2>&1");
    EXPECT_EQ(output.status, 1);
    EXPECT_NE(output.out.find("ZQAPI_E_NOT_SUPPORTED"), std::string::npos) << output.out;
    const AvRun beyond = AvShell(Tool() + "2172000904:4 2>&1");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.out.find("ZQAPI_E_NO_SUCH_PORT"), std::string::npos) << beyond.out;
}

}  // namespace ZqapiAvStatusToolTestLocal
