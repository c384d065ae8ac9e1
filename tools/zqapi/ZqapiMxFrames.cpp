// qv-zqapi mx fill FORMAT WIDTH LINES COLOUR
//     writes a picture of WIDTH pixels and LINES lines in the matrix pixel format FORMAT (its name,
//     as "Uyvy8" or "V210"), every line painted in COLOUR (0 black, 1 red, 2 green, 3 blue,
//     4 white, or the name) by the matrix frame's fill; the lines of each plane follow each
//     other without padding, the planes one after the other.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"
#include "tools/zqapi/ZqapiSdi.h"

namespace ZqapiTool {

namespace {

using namespace Zqapi;

int MxUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi mx fill FORMAT WIDTH LINES COLOUR > PICTURE\n");
    return 2;
}

bool ParseColour(const char* text, std::int32_t& colour)
{
    static const char* const kNames[] = {"black", "red", "green", "blue", "white"};
    for (std::int32_t i = 0; i < 5; ++i)
        if (std::strcmp(text, kNames[i]) == 0) {
            colour = i;
            return true;
        }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    colour = std::int32_t(v);
    return true;
}

bool ParseCount(const char* text, std::int32_t limit, std::int32_t& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > limit)
        return false;
    out = std::int32_t(v);
    return true;
}

int MxFill(int argc, char** argv)
{
    if (argc != 7)
        return MxUsage();
    const std::int32_t format = MxPixelFormatFromName(argv[3]);
    std::int32_t width = 0, lines = 0, colour = 0;
    if (format < 0) {
        std::fprintf(stderr, "unknown pixel format %s\n", argv[3]);
        return 2;
    }
    if (!ParseCount(argv[4], 8192, width) || !ParseCount(argv[5], 8192, lines) || !ParseColour(argv[6], colour)) {
        std::fprintf(stderr, "WIDTH and LINES are 1 to 8192, COLOUR 0 to 4 or a colour name\n");
        return 2;
    }
    const std::vector<MxPlaneInfo> planes = GetMxPlaneInfos(format, width, lines);
    ZqMxVideoBufDesc desc;
    desc.m_PxFmt = format;
    desc.m_Width = width;
    desc.m_NumLines = lines;
    desc.m_NumPlanes = std::int32_t(planes.size());
    std::vector<std::vector<std::uint8_t>> memory(planes.size());
    for (std::size_t p = 0; p < planes.size() && p < 3; ++p) {
        const std::int64_t lineBytes = planes[p].GetLineNumBytes(1);
        memory[p].assign(std::size_t(lineBytes * planes[p].m_NumLines), 0);
        desc.m_Planes[p].m_Data = memory[p].data();
        desc.m_Planes[p].m_Stride = std::int32_t(lineBytes);
        desc.m_Planes[p].m_NumLines = planes[p].m_NumLines;
    }
    if (planes.empty()) {
        // A format without planes of its own here: the fill says why.
        static std::uint8_t none[16];
        desc.m_NumPlanes = 1;
        desc.m_Planes[0].m_Data = none;
    }
    const ZQAPI_RESULT r = desc.Fill(colour);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "fill: %s\n", ZqResultToString(r));
        return 1;
    }
    for (const std::vector<std::uint8_t>& m : memory)
        if (!m.empty() && std::fwrite(m.data(), 1, m.size(), stdout) != m.size())
            return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int MxFrames(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[2]) == "fill")
        return MxFill(argc, argv);
    return MxUsage();
}

}  // namespace ZqapiTool
