// qv-zqapi sdi read on the four ports of a simulated PCIe card that carry the links of one
// 3840 x 2160 picture: each port's active video is FFmpeg's crop of its quarter of the picture in
// square division, and the independent two-sample-interleave division of tools/pixelconvfixtures
// in two-sample interleave.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ZqapiSdi4kToolTestLocal {

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;
using ZqapiToolTestSupport::ShellWithErr;

constexpr std::size_t kWidth = 3840, kRows = 2160;
constexpr std::size_t kLinkBytes = 1920 * 1080 * 2;  // 8-bit UYVY of a link

class Sdi4kTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    Sdi4kTool() : ToolFolderTest("sdi-4k") {}

    std::string Tool(const std::string& catalogue) const
    {
        return "QUILLONVIEW_SIMULATED_DEVICES=" + Path(catalogue) + " '" + QV_ZQAPI_TOOL + "' ";
    }
    // A card whose ports 1 to 4 carry links 0 to 3 of the picture in link standard `linkStd`.
    void WriteCatalogue(const std::string& name, int linkStd) const
    {
        std::string text = "<catalogue><device family=\"pcie\" type=\"2172\" serial=\"2172000464\">";
        for (int link = 0; link < 4; ++link)
            text += "<port caps=\"52 99\"><sdi standard=\"64\" linkstd=\"" + std::to_string(linkStd) + "\" link=\"" +
                    std::to_string(link) + "\" frames=\"2\" picture=\"" + (m_dir / "big.v210").string() +
                    "\"/></port>";
        text += "</device></catalogue>\n";
        Write(name, text);
    }
};

TEST_F(Sdi4kTool, EachLinkPortReadsAsItsQuarterOrItsInterleavedPart)
{
    if (Shell("command -v ffmpeg >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "ffmpeg or python3 is not installed";
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    // An 8-bit picture; its v210 form carries the same samples in the upper eight bits, so the
    // links read in 8-bit symbols are exact.
    ASSERT_EQ(Shell(ff + "-f lavfi -i testsrc2=size=3840x2160:rate=25 -frames:v 1 -pix_fmt uyvy422 -f rawvideo " +
                    Path("big.uyvy"))
                  .status,
              0);
    const std::string uyvy = Read("big.uyvy");
    ASSERT_EQ(uyvy.size(), kWidth * kRows * 2);
    std::string v210(10240 * kRows, '\0');
    for (std::size_t row = 0; row < kRows; ++row)
        for (std::size_t w = 0; w < 2560; ++w) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(uyvy.data()) + row * 7680 + 3 * w;
            const std::uint32_t v = std::uint32_t(s[0]) << 2 | std::uint32_t(s[1]) << 12 | std::uint32_t(s[2]) << 22;
            std::memcpy(&v210[row * 10240 + 4 * w], &v, 4);
        }
    Write("big.v210", v210);
    ASSERT_EQ(Shell("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/twosample.py' split 8 3840 2160 " +
                    Path("big.uyvy") + " " + Path("links.2si"))
                  .status,
              0);
    const std::string twoSample = Read("links.2si");
    ASSERT_EQ(twoSample.size(), 4 * kLinkBytes);

    for (int linkStd : {1, 0}) {
        SCOPED_TRACE(linkStd == 1 ? "square division" : "two-sample interleave");
        const std::string catalogue = "card" + std::to_string(linkStd) + ".xml";
        WriteCatalogue(catalogue, linkStd);
        for (int link = 0; link < 4; ++link) {
            SCOPED_TRACE(link);
            const ShellRun read = ShellWithErr(
                Tool(catalogue) + "sdi read 2172000464:" + std::to_string(link + 1) + " 1 video 32", m_dir / "read.err");
            ASSERT_EQ(read.status, 0) << read.err;
            std::string expected;
            if (linkStd == 1) {
                const std::string q = "q" + std::to_string(link) + ".uyvy";
                ASSERT_EQ(Shell(ff + "-f rawvideo -pix_fmt uyvy422 -s 3840x2160 -i " + Path("big.uyvy") +
                                " -vf crop=1920:1080:" + std::to_string(link % 2 * 1920) + ":" +
                                std::to_string(link / 2 * 1080) + " -pix_fmt uyvy422 -f rawvideo " + Path(q))
                              .status,
                          0);
                expected = Read(q);
            } else {
                expected = twoSample.substr(std::size_t(link) * kLinkBytes, kLinkBytes);
            }
            ASSERT_EQ(expected.size(), kLinkBytes);
            ASSERT_EQ(read.out.size(), kLinkBytes) << "one 1080p25 frame's active video in 8-bit symbols";
            EXPECT_TRUE(read.out == expected);
        }
    }
}

}  // namespace ZqapiSdi4kToolTestLocal
