// qv-zqapi flash: an image programmed into the simulated CFI flash of a catalogue card, with each
// command set at each bus width, from inside a sector across several; what the flash reads back
// is named by the MD5 digest md5sum gives for the file, and the flash was sent one erase per
// sector the image touches.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace ZqapiFlashToolTestLocal {

namespace {

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;
using ZqapiToolTestSupport::ShellWithErr;

class FlashTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    FlashTool() : ToolFolderTest("flash") {}
    void Catalogue(const std::string& flash)
    {
        Write("catalogue.xml", "<catalogue>\n  <device family=\"pcie\" type=\"2180\" serial=\"2180000961\">\n    " + flash +
                                   "\n    <port caps=\"56 86\"><io group=\"0\" value=\"25\"/></port>\n  </device>\n</catalogue>\n");
    }
    ShellRun Run(const std::string& arguments)
    {
        return ShellWithErr("QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' flash " +
                                arguments,
                            m_dir / "stderr.txt");
    }
};

TEST_F(FlashTool, ImagesReadBackAsTheFileOnBothCommandSetsAndWidths)
{
    // 12,301 bytes from 1,000 bytes into sector 1 (of 4 KiB) to inside sector 4: no whole number
    // of words at any width but 1.
    std::string image(12301, '\0');
    std::uint32_t x = 5;
    for (char& c : image) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    Write("image.bin", image);
    const ShellRun md5 = Shell("md5sum " + Path("image.bin"));
    ASSERT_EQ(md5.status, 0);
    std::string digest = md5.out.substr(0, 32);
    for (char& c : digest) c = char(std::toupper(static_cast<unsigned char>(c)));

    for (const int set : {1, 2})
        for (const int width : {1, 2, 4}) {
            SCOPED_TRACE("command set " + std::to_string(set) + " width " + std::to_string(width));
            Catalogue("<flash cmdset=\"" + std::to_string(set) + "\" width=\"" + std::to_string(width) +
                      "\" sectors=\"8\" sectorsize=\"4096\" buffer=\"64\"/>");
            const ShellRun run = Run("2180000961 write " + Path("image.bin") + " --offset 5096");
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "ZQAPI_OK\n");
            ASSERT_EQ(run.out.rfind("identity 0x" + digest + "\n", 0), 0u) << run.out;
            std::string erases;
            int programs = 0;
            for (std::size_t at = run.out.find('\n') + 1; at < run.out.size();) {
                const std::size_t end = run.out.find('\n', at);
                const std::string line = run.out.substr(at, end - at);
                if (line.rfind("erase", 0) == 0) erases += line + ";";
                if (line.rfind("program", 0) == 0) ++programs;
                at = end + 1;
            }
            EXPECT_EQ(erases, "erase 1;erase 2;erase 3;erase 4;");
            // The write buffer holds 64 bytes; no program command crosses a sector.
            EXPECT_GE(programs, 12301 / 64);
            EXPECT_LE(programs, 12301 / 64 + 4);
        }
}

TEST_F(FlashTool, Refusals)
{
    Write("image.bin", std::string(100, 'x'));
    Catalogue("");
    ShellRun run = Run("2180000961 write " + Path("image.bin"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ZQAPI_E_NOT_SUPPORTED\n");
    Catalogue("<flash cmdset=\"2\" width=\"4\" sectors=\"2\" sectorsize=\"4096\" buffer=\"64\"/>");
    run = Run("2180000961 write " + Path("image.bin") + " --offset 2");  // no whole word
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ZQAPI_E_INVALID_ARG\n");
    run = Run("2180000961 write " + Path("image.bin") + " --offset 8188");  // past the end
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ZQAPI_E_INVALID_SIZE\n");
    run = Run("2180000961 erase " + Path("image.bin"));
    EXPECT_EQ(run.status, 2);
}

}  // namespace

}  // namespace ZqapiFlashToolTestLocal
