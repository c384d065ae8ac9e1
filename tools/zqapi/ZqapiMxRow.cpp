// qv-zqapi mx row STD[/LINK] in|out KEY=VALUE...
//
// Builds a row configuration from the keys (the row is enabled unless enable=0), checks it as the
// input or output stage of a matrix process checks it before the process starts, prints the
// result name, then completes the configuration for the standard as the input stage does
// (channel groups, line counts, alignments, SD ancillary lines, the all-kinds switch) and prints
// every key of it, one KEY=VALUE a line. Exit status 0 when the check passes, 1 when it fails, 2
// for a usage error. The keys:
//   enable frames
//   raw raw.mode raw.format raw.first raw.lines raw.align
//   video video.first1 video.lines1 video.first2 video.lines2 video.scaling video.align
//     video.planealign video.format video.flag video.weave video.zerocopy
//   audio audio.default=CH,ENABLE,MODE,FORMAT audio.ch=CH,ENABLE,MODE,FORMAT (repeated, in order)
//   aux aux.all aux.value
//   anc vidindex wss line21 teletext vitc rawvbi (enabled) and each with .mode
//   vidindex.lines=F1,F2 vitc.lines=F1,F2 rawvbi.lines=L,L,... vpid=ID,ID,... (hexadecimal or
//   decimal, link A in the low 32 bits)

#include "tools/zqapi/ZqapiMxRow.h"

#include "Zqapi/matrix/process/MxRowChecks.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxRowConfig.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

namespace ZqapiTool {

namespace {

using namespace Zqapi;

// Turns command-line words into a row configuration, judges it, and prints it back in the same key
// syntax. MxRow parses the standard and direction, then hands each KEY=VALUE to Apply, which
// relies on ParseInt and ParseList for range checks and writes one field per key. The check runs
// on the configuration as the keys left it; only afterwards is a second object completed and
// passed to Print. Apply and Print each spell out the key names, apart from the services, which
// both take from kServices, so a new key has to be added to both.
int RowUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi mx row STD[/LINK] in|out KEY=VALUE...\n"
                         "  STD a video standard code 50 to 89, LINK its link standard -1 to 3 (2160-line codes: 0 to 3)\n");
    return 2;
}

// Base 0 lets strtoll read the prefix: "0x10" is 16, "10" is 10 and "010" is octal 8. The whole
// text must be used up, so "12x" fails. The output is written even when the range test fails, so
// callers use it only after true.
bool ParseInt(const std::string& text, long long lo, long long hi, long long& out)
{
    // With empty text strtoll stops at once on the terminator, which would pass the end test below
    // as a valid 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 0);
    return *end == 0 && out >= lo && out <= hi;
}

// Splits at commas and fails on the first bad item, which may leave earlier items in the output;
// callers here pass a local vector and drop it on false.
bool ParseList(const std::string& text, long long lo, long long hi, std::vector<long long>& out)
{
    out.clear();
    std::size_t start = 0;
    // The bound includes the text's size so that a trailing comma is caught: for "1,2," the third
    // round starts at 4, finds an empty item and ParseInt refuses it. Empty text fails the same
    // way in the first round.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long long value = 0;
        if (!ParseInt(item, lo, hi, value))
            return false;
        out.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !out.empty();
}

// Kept as long long so that ParseInt compares in 64 bits, before anything is narrowed to 32.
constexpr long long kI32Min = INT32_MIN;
constexpr long long kI32Max = INT32_MAX;

// Ties a key name to the configuration member it sets, through a pointer to member, so that one
// loop can serve all the services.
struct Services {
    const char* name;
    ZqMxAncService ZqMxRowConfig::*member;
};

// The order here is the order Print writes. Note that "anc" is a service of its own, while the
// "aux" keys set the m_AncEnable, m_AncAll and m_AncReserved fields.
const Services kServices[] = {
    {"anc", &ZqMxRowConfig::m_Anc},          {"vidindex", &ZqMxRowConfig::m_VideoIndex},
    {"wss", &ZqMxRowConfig::m_Wss},          {"line21", &ZqMxRowConfig::m_Line21},
    {"teletext", &ZqMxRowConfig::m_Teletext}, {"vitc", &ZqMxRowConfig::m_Vitc},
    {"rawvbi", &ZqMxRowConfig::m_RawVbi},
};

// Needs exactly four numbers: "2,1,0,0" gives channel 2, enabled, mode 0, format 0. Any nonzero
// second number enables. The entry is left untouched on failure.
bool AudioEntry(const std::string& text, ZqMxAudioChannelConfig& entry)
{
    std::vector<long long> v;
    if (!ParseList(text, kI32Min, kI32Max, v) || v.size() != 4)
        return false;
    entry.m_Channel = static_cast<std::int32_t>(v[0]);
    entry.m_Enable = v[1] != 0;
    entry.m_Mode = static_cast<std::int32_t>(v[2]);
    entry.m_Format = static_cast<std::int32_t>(v[3]);
    return true;
}

// One KEY=VALUE into the configuration; false for an unknown key or a bad value.
bool Apply(ZqMxRowConfig& c, const std::string& key, const std::string& value)
{
    long long n = 0;
    // The limits must fit the field's type, because the cast would otherwise cut the value
    // silently. The field keeps its old value when the text is refused.
    const auto number = [&](auto& field, long long lo, long long hi) {
        if (!ParseInt(value, lo, hi, n))
            return false;
        field = static_cast<std::remove_reference_t<decltype(field)>>(n);
        return true;
    };
    // Only the exact texts "0" and "1" pass; "01" or "true" is refused, unlike the enable number
    // in an audio entry.
    const auto flag = [&](bool& field) {
        if (value != "0" && value != "1")
            return false;
        field = value == "1";
        return true;
    };
    // Taking the array by reference to its full type admits only two-element fields, matching the
    // size test.
    const auto pair = [&](std::int32_t (&lines)[2]) {
        std::vector<long long> v;
        if (!ParseList(value, kI32Min, kI32Max, v) || v.size() != 2)
            return false;
        lines[0] = static_cast<std::int32_t>(v[0]);
        lines[1] = static_cast<std::int32_t>(v[1]);
        return true;
    };
    if (key == "enable") return flag(c.m_Enable);
    if (key == "frames") return number(c.m_NumFrames, 0, 64);
    if (key == "raw") return flag(c.m_RawEnable);
    if (key == "raw.mode") return number(c.m_RawMode, 0, UINT32_MAX);
    if (key == "raw.format") return number(c.m_Raw.m_Format, kI32Min, kI32Max);
    if (key == "raw.first") return number(c.m_Raw.m_FirstLine, kI32Min, kI32Max);
    if (key == "raw.lines") return number(c.m_Raw.m_NumLines, kI32Min, kI32Max);
    if (key == "raw.align") return number(c.m_Raw.m_LineAlignment, kI32Min, kI32Max);
    if (key == "video") return flag(c.m_VideoEnable);
    if (key == "video.first1") return number(c.m_Video.m_FirstLine1, kI32Min, kI32Max);
    if (key == "video.lines1") return number(c.m_Video.m_NumLines1, kI32Min, kI32Max);
    if (key == "video.first2") return number(c.m_Video.m_FirstLine2, kI32Min, kI32Max);
    if (key == "video.lines2") return number(c.m_Video.m_NumLines2, kI32Min, kI32Max);
    if (key == "video.scaling") return number(c.m_Video.m_Scaling, 0, UINT32_MAX);
    if (key == "video.align") return number(c.m_Video.m_LineAlignment, kI32Min, kI32Max);
    if (key == "video.planealign") return number(c.m_Video.m_BufferAlignment, kI32Min, kI32Max);
    if (key == "video.format") return number(c.m_Video.m_PixelFormat, 0, UINT32_MAX);
    if (key == "video.flag") return number(c.m_Video.m_Reserved, 0, UINT16_MAX);
    if (key == "video.weave") return flag(c.m_Video.m_Weave);
    if (key == "video.zerocopy") return flag(c.m_VideoZeroCopy);
    if (key == "audio") return flag(c.m_AudioEnable);
    if (key == "audio.default") return AudioEntry(value, c.m_AudioTemplate);
    if (key == "audio.ch") {
        ZqMxAudioChannelConfig entry;
        if (!AudioEntry(value, entry))
            return false;
        // Each audio.ch adds an entry, whereas repeating any other key overwrites what the earlier
        // one set.
        c.m_AudioChannels.push_back(entry);
        return true;
    }
    if (key == "aux") return flag(c.m_AncEnable);
    if (key == "aux.all") return flag(c.m_AncAll);
    if (key == "aux.value") return number(c.m_AncReserved, 0, UINT32_MAX);
    if (key == "vidindex.lines") return pair(c.m_VideoIndexLines);
    if (key == "vitc.lines") return pair(c.m_VitcLines);
    if (key == "rawvbi.lines") {
        std::vector<long long> v;
        if (!ParseList(value, kI32Min, kI32Max, v))
            return false;
        c.m_RawVbiLines.assign(v.begin(), v.end());
        return true;
    }
    if (key == "vpid") {
        std::vector<long long> v;
        if (!ParseList(value, 0, INT64_MAX, v))
            return false;
        c.m_PayloadIds.assign(v.begin(), v.end());
        return true;
    }
    // Reached only by keys not matched above, such as "vitc.lines". "wss" sets m_Wss.m_Enable and
    // "wss.mode" its m_Mode; the match is exact, so no name can shadow another.
    for (const Services& s : kServices) {
        if (key == s.name)
            return flag((c.*s.member).m_Enable);
        if (key == std::string(s.name) + ".mode")
            return number((c.*s.member).m_Mode, kI32Min, kI32Max);
    }
    return false;
}

std::string Join(const std::vector<std::int32_t>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : ",") + std::to_string(values[i]);
    return text;
}

// Each conversion must match its argument's type, as printf does not check; bools are therefore
// spelled out as 1 or 0.
void Print(const MxRowConfig& c)
{
    std::printf("enable=%d\nframes=%u\n", c.m_Enable ? 1 : 0, c.m_NumFrames);
    std::printf("raw=%d\nraw.mode=%u\nraw.format=%d\nraw.first=%d\nraw.lines=%d\nraw.align=%d\n", c.m_RawEnable ? 1 : 0,
                c.m_RawMode, c.m_Raw.m_Format, c.m_Raw.m_FirstLine, c.m_Raw.m_NumLines, c.m_Raw.m_LineAlignment);
    const MxDmaRegion& v = c.m_Video;
    std::printf("video=%d\nvideo.first1=%d\nvideo.lines1=%d\nvideo.first2=%d\nvideo.lines2=%d\nvideo.scaling=%u\n"
                "video.align=%d\nvideo.planealign=%d\nvideo.format=%u\nvideo.flag=%u\nvideo.weave=%d\nvideo.zerocopy=%d\n",
                c.m_VideoEnable ? 1 : 0, v.m_FirstLine1, v.m_NumLines1, v.m_FirstLine2, v.m_NumLines2, v.m_Scaling,
                v.m_LineAlignment, v.m_BufferAlignment, v.m_PixelFormat, unsigned{v.m_Reserved}, v.m_Weave ? 1 : 0,
                c.m_VideoZeroCopy ? 1 : 0);
    const auto entry = [](const ZqMxAudioChannelConfig& e) {
        return std::to_string(e.m_Channel) + "," + (e.m_Enable ? "1" : "0") + "," + std::to_string(e.m_Mode) + "," +
               std::to_string(e.m_Format);
    };
    std::printf("audio=%d\naudio.default=%s\n", c.m_AudioEnable ? 1 : 0, entry(c.m_AudioTemplate).c_str());
    for (const ZqMxAudioChannelConfig& e : c.m_AudioChannels)
        std::printf("audio.ch=%s\n", entry(e).c_str());
    std::printf("aux=%d\naux.all=%d\naux.value=%u\n", c.m_AncEnable ? 1 : 0, c.m_AncAll ? 1 : 0, c.m_AncReserved);
    for (const Services& s : kServices)
        std::printf("%s=%d\n%s.mode=%d\n", s.name, (c.*s.member).m_Enable ? 1 : 0, s.name, (c.*s.member).m_Mode);
    std::printf("vidindex.lines=%d,%d\nvitc.lines=%d,%d\nrawvbi.lines=%s\n", c.m_VideoIndexLines[0], c.m_VideoIndexLines[1],
                c.m_VitcLines[0], c.m_VitcLines[1], Join(c.m_RawVbiLines).c_str());
    std::string ids;
    for (std::size_t i = 0; i < c.m_PayloadIds.size(); ++i) {
        // The longest item is a comma, "0x", 16 hex digits and the terminator, 20 bytes in all, so
        // 32 are enough.
        char text[32];
        std::snprintf(text, sizeof text, "%s0x%llx", i == 0 ? "" : ",", static_cast<unsigned long long>(c.m_PayloadIds[i]));
        ids += text;
    }
    std::printf("vpid=%s\n", ids.c_str());
}

}  // namespace

int MxRow(int argc, char** argv)
{
    // qv-zqapi mx row STD in|out KEY=VALUE...
    if (argc < 5)
        return RowUsage();
    // The variable hides the namespace's name, yet std:: below still works, since a name before ::
    // is looked up only among namespaces, types and templates whose specializations are types.
    std::string std = argv[3];
    long long code = 0, link = -1;
    const std::size_t slash = std.find('/');
    // Without a slash, substr takes the whole text and the link stays -1. "50/0" gives code 50 and
    // link 0, while "50/" is refused for its empty link.
    if (!ParseInt(std.substr(0, slash), 50, 89, code) ||
        (slash != std::string::npos && !ParseInt(std.substr(slash + 1), -1, 3, link)))
        return RowUsage();
    const std::string direction = argv[4];
    if (direction != "in" && direction != "out")
        return RowUsage();
    const MxVidStdPropsSdi standard(ZqVideoStandard{static_cast<std::int32_t>(code), 0}, static_cast<std::int32_t>(link));
    // Both numbers can be in range and still not form a usable pair, so this is tested before any
    // key is read.
    if (!standard.IsValid()) {
        std::fprintf(stderr, "standard %lld is not carried on link standard %lld\n", code, link);
        return 2;
    }
    ZqMxRowConfig config;
    // Set before the keys are applied, so that enable=0 can still override it.
    config.m_Enable = true;
    for (int i = 5; i < argc; ++i) {
        // Splits at the first '=', so a later one stays in the value. The cast below gives both
        // ends of the key the same pointer type, which the string's range constructor needs.
        const char* eq = std::strchr(argv[i], '=');
        if (eq == nullptr || !Apply(config, std::string(static_cast<const char*>(argv[i]), eq), eq + 1)) {
            std::fprintf(stderr, "bad key or value: %s\n", argv[i]);
            return RowUsage();
        }
    }
    // Must come before ApplyDefaults, so that the result judges the keys as given and not the
    // values filled in for them.
    const ZQAPI_RESULT result = MxRowChecks(standard, direction == "in").CheckRowConfig(config);
    std::printf("%s\n", ZqResultToString(result));
    MxRowConfig completed(config);
    completed.ApplyDefaults(standard);
    // Printed even after a failed check; only the result name and the exit status tell the two
    // cases apart.
    Print(completed);
    return ZqSuccess(result) ? 0 : 1;
}

}  // namespace ZqapiTool
