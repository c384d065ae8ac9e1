// qv-zqapi mx row: a row configuration checked as an input or output stage checks it, with its
// result name and exit status, and the configuration completed for the standard (alignments
// raised to a multiple of 32, line counts of the fields, audio groups completed from the
// template, the SD ancillary lines and the all-kinds switch).

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <sstream>
#include <string>
#include <vector>

namespace ZqapiMxRowToolTestLocal {

using ZqapiToolTestSupport::Shell;

std::string Tool()
{
    return std::string("'") + QV_ZQAPI_TOOL + "' mx row ";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

TEST(ZqapiMxRowTool, ChecksAndCompletesARowConfiguration)
{
    struct Case {
        const char* args;
        int status;
        const char* result;
        std::vector<std::string> lines;     // present in the completed configuration
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        // 48 is no power of two for the check; completed it becomes 96, and the plane alignment
        // follows the line alignment. Both fields of 1080i get their 540 lines.
        {"67 in video=1 video.format=1 video.align=48", 1, "ZQAPI_E_CONFIG_VIDEO",
         {"video.align=96", "video.planealign=96", "video.lines1=540", "video.lines2=540"}, {}},
        {"67 in video=1 video.format=1 video.align=64 video.planealign=20", 1, "ZQAPI_E_CONFIG_VIDEO",
         {"video.align=64", "video.planealign=160"}, {}},
        {"56 in video=1 video.format=1 video.align=64", 0, "ZQAPI_OK", {"video.lines1=1080", "video.lines2=-1"}, {}},
        {"67 out video=1 video.format=1 video.scaling=2", 1, "ZQAPI_E_CONFIG_VIDEO", {}, {}},
        {"67 in video=1 video.format=1 video.zerocopy=1", 0, "ZQAPI_OK", {"video.zerocopy=1"}, {}},
        {"67 in video=1 video.format=1 video.zerocopy=1 video.align=64", 1, "ZQAPI_E_CONFIG_VIDEO_ZEROCOPY", {}, {}},
        {"67 in raw=1 raw.align=768", 1, "ZQAPI_E_CONFIG_RAW_SDI", {}, {}},
        {"67 in raw=1 raw.first=100", 0, "ZQAPI_OK", {"raw.lines=1026"}, {}},
        {"50/0 in raw=1", 1, "ZQAPI_E_CONFIG_RAW_SDI", {}, {}},
        {"67 in raw=1 video=1", 1, "ZQAPI_E_CONFIG_RAW", {}, {}},
        {"67 in enable=0", 1, "ZQAPI_E_NOT_SUPPORTED", {"enable=0"}, {}},
        // Channels 5 and 6 in a group of their own: 4 and 7 come from the disabled template
        // with mode 0; channels 0 to 3 are untouched.
        {"67 in audio=1 audio.default=0,0,0,0 audio.ch=5,1,0,0 audio.ch=6,1,0,0", 0, "ZQAPI_OK",
         {"audio.ch=5,1,0,0", "audio.ch=6,1,0,0", "audio.ch=4,0,0,0", "audio.ch=7,0,0,0"}, {"audio.ch=0,0,0,0"}},
        {"67 in audio=1 audio.ch=3,1,1,0 audio.ch=3,1,1,0", 1, "ZQAPI_E_CONFIG_AUDIO", {}, {}},
        // All kinds on HD: ANC packets only; on 625 lines every service, with their lines.
        {"67 in aux=1 aux.all=1", 0, "ZQAPI_OK", {"anc=1", "vitc=0", "wss=0", "rawvbi=0", "vitc.lines=-1,-1"}, {}},
        // (the check sees the services as given: the switch is applied with the completion).
        {"89 in aux=1 aux.all=1", 0, "ZQAPI_OK",
         {"anc=1", "vitc=1", "wss=1", "teletext=1", "line21=1", "rawvbi=1", "vidindex.lines=19,332", "vitc.lines=9,322"}, {}},
        {"89 in aux=1 vidindex=1 vidindex.lines=19,19", 1, "ZQAPI_E_CONFIG_AUX_VIDINDEX", {}, {}},
        {"88 in aux=1 vidindex=1 vidindex.lines=-1,-1 vitc=1", 0, "ZQAPI_OK", {"vidindex.lines=11,274", "vitc.lines=11,274"}, {}},
        {"67 in aux=1 vitc=1", 1, "ZQAPI_E_CONFIG_AUX_VITC", {}, {}},
        {"67 out aux=1 line21.mode=0", 1, "ZQAPI_E_CONFIG_AUX_LINE21", {}, {}},
        {"67 out aux=1 vpid=0x85c90101,0x85c90102", 1, "ZQAPI_E_CONFIG_AUX_VPID", {"vpid=0x85c90101,0x85c90102"}, {}},
    };
    for (const Case& c : cases) {
        const auto run = Shell(Tool() + c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty()) << c.args;
        EXPECT_EQ(lines[0], c.result) << c.args;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Has(lines, line)) << c.args << ": " << line << "\n" << run.out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(Has(lines, line)) << c.args << ": " << line;
    }
}

TEST(ZqapiMxRowTool, RefusesWhatItCannotRead)
{
    for (const char* args : {"", "67", "67 sideways", "49 in", "90 in", "50 in", "67/5 in", "67 in bogus=1",
                             "67 in video=2", "67 in audio.ch=1,2,3", "67 in frames=x"}) {
        const auto run = Shell(Tool() + args + " 2>/dev/null");
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out, "") << args;
    }
}

}  // namespace ZqapiMxRowToolTestLocal
