// qv-zqapi sdi detect F1 F2 BLANK ACTIVE RATE LEVELB PID LINKKIND
//     the video standard a receiver's measurement names: lines of field 1 and 2, blanking
//     (EAV + HANC + SAV) and active symbols of a line, frame rate, 3G level B (0/1), the ST 352
//     identifier (0 none; C-style numbers) and the link kind; prints "CODE LINKSTD" (-1 -1 none).
// qv-zqapi anc embed STD FRAME GROUPS FORMAT MASK < PCM > HANC
//     the classic builder's HANC of frame FRAME (its audio frame in the rate's cadence) of code STD
//     with groups 1 to GROUPS embedded: the input holds, sample time after sample time, the MASK's
//     channels of group 1, then of group 2, ..., in FORMAT (0 16-bit, 1 24-bit in 3 bytes, 2 32-bit
//     with the sample in the upper 24 bits, little-endian), as many sample times as the frame's
//     cadence entry. The output is 16-bit little-endian words, one a symbol, line after line; HD
//     lines alternate C and Y words, C first.
// qv-zqapi anc deembed STD GROUPS FORMAT < HANC > PCM
//     the audio of groups 1 to GROUPS in a HANC frame as "anc embed" writes it, in the same layout.
// qv-zqapi anc list STD hanc|vanc < WORDS
//     a line per packet of a HANC frame, or of a VANC frame (the SAV and active words of every
//     blanking line, in line order): "LINE STREAM DID SDID DC" (stream -1 SD, 1 C, 2 Y; DID and
//     SDID in hexadecimal).

#include "tools/zqapi/ZqapiSdi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

using namespace Zqapi;

namespace ZqapiTool {

namespace {

constexpr std::size_t kSdiMaxInput = 64u << 20;
constexpr std::int32_t kGroupDidWords[4] = {0x2FF, 0x1FD, 0x1FB, 0x2F9};

bool ReadStdin(std::vector<std::uint8_t>& data)
{
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        if (data.size() + n > kSdiMaxInput)
            return false;
        data.insert(data.end(), buffer, buffer + n);
    }
    return true;
}

bool ParseInt(const char* text, long long lo, long long hi, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end != text && *end == 0 && out >= lo && out <= hi;
}

int SdiUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi sdi detect F1 F2 BLANK ACTIVE RATE LEVELB PID LINKKIND\n"
                         "       qv-zqapi sdi read SERIAL:PORT N raw|video|hanc|vanc 32|64|128 > FRAMES\n"
                         "       qv-zqapi sdi write SERIAL:PORT raw|video|hanc|vanc 32|64|128 < FRAMES\n"
                         "       qv-zqapi anc embed STD FRAME GROUPS FORMAT MASK < PCM > HANC\n"
                         "       qv-zqapi anc deembed STD GROUPS FORMAT < HANC > PCM\n"
                         "       qv-zqapi anc list STD hanc|vanc < WORDS\n"
                         "       qv-zqapi anc mx-embed STD FRAME MASK < PCM > HANC\n"
                         "       qv-zqapi anc mx-deembed STD < HANC > PCM\n");
    return 2;
}

int Failed(const char* what, ZQAPI_RESULT r)
{
    std::fprintf(stderr, "%s: %s\n", what, ZqResultToString(r));
    return 1;
}

std::vector<std::uint16_t> ToWords(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> words(bytes.size() / 2);
    const std::uint8_t* b = bytes.data();
    std::uint16_t* w = words.data();
    for (std::size_t i = 0, n = words.size(); i < n; ++i, b += 2)
        w[i] = std::uint16_t(b[0] | b[1] << 8);
    return words;
}

bool PropsOf(const char* code, MxFramePropsSdi& props)
{
    long long c = 0;
    if (!ParseInt(code, 50, 89, c) || !props.Init(ZqVideoStandard{std::int32_t(c), 0}) || props.Is4k()) {
        std::fprintf(stderr, "a video standard is a code 50 to 89 (not a 2160-line one)\n");
        return false;
    }
    return true;
}

int Detect(char** a)
{
    long long f1, f2, blank, active, levelB, pid, kind;
    char* end = nullptr;
    const double rate = std::strtod(a[4], &end);
    if (!ParseInt(a[0], 0, 4096, f1) || !ParseInt(a[1], 0, 4096, f2) || !ParseInt(a[2], 0, 1 << 20, blank) ||
        !ParseInt(a[3], 0, 1 << 20, active) || end == a[4] || *end != 0 || !ParseInt(a[5], 0, 1, levelB) ||
        !ParseInt(a[6], 0, 0xFFFFFFFFll, pid) || !ParseInt(a[7], -1, 16, kind))
        return SdiUsage();
    const MxVidStdPropsSdi vs(std::int32_t(f1), std::int32_t(f2), std::int32_t(blank), std::int32_t(active), rate,
                              levelB != 0, std::uint32_t(pid), 0, std::int32_t(kind));
    std::printf("%d %d\n", vs.IsValid() ? vs.m_VidStd.m_VidStd : -1, vs.IsValid() ? vs.m_LinkStd : -1);
    return 0;
}

int Embed(char** a)
{
    MxFramePropsSdi props;
    long long frame, groups, format, mask;
    if (!PropsOf(a[0], props))
        return 2;
    if (!ParseInt(a[1], 0, 1ll << 40, frame) || !ParseInt(a[2], 1, 4, groups) || !ParseInt(a[3], 0, 2, format) ||
        !ParseInt(a[4], 1, 15, mask))
        return SdiUsage();
    std::vector<std::uint8_t> pcm;
    if (!ReadStdin(pcm))
        return SdiUsage();
    const int bytes = format == 0 ? 2 : format == 1 ? 3 : 4;
    const int channels = __builtin_popcount(unsigned(mask));
    const auto& cadence = props.m_AudioCadence;
    const std::int32_t n = cadence[std::size_t(frame % std::int64_t(cadence.size()))].m_NumSamples;
    const std::size_t timeBytes = std::size_t(bytes) * std::size_t(channels) * std::size_t(groups);
    if (pcm.size() != timeBytes * std::size_t(n)) {
        std::fprintf(stderr, "frame %lld takes %d sample times of %zu bytes, not %zu bytes\n", frame, n, timeBytes,
                     pcm.size());
        return 1;
    }
    AncCachePcie cache(&props);
    cache.SetFrame(frame);
    for (int g = 0; g < groups; ++g) {
        // Each group's samples by themselves, channels interleaved.
        std::vector<std::uint8_t> own(std::size_t(n) * std::size_t(channels) * std::size_t(bytes));
        const std::size_t chunk = std::size_t(channels) * std::size_t(bytes);
        for (std::int32_t t = 0; t < n; ++t)
            std::memcpy(own.data() + std::size_t(t) * chunk, pcm.data() + std::size_t(t) * timeBytes + g * chunk, chunk);
        const ZQAPI_RESULT r =
            cache.AddAudio(kGroupDidWords[g], std::int32_t(mask), own.data(), n, std::int32_t(format));
        if (ZqFailed(r))
            return Failed("AddAudio", r);
    }
    const auto builder = AncBuilder::Create(props, 2);
    ZQAPI_RESULT r = builder->SetDataFormat(0x80);
    if (ZqSuccess(r))
        r = builder->Build(cache, false, 0, ZqVideoStandard{}, 0);
    if (ZqFailed(r))
        return Failed("Build", r);
    const std::uint8_t* out = nullptr;
    std::int64_t size = 0;
    r = builder->GetBuffer(out, size, 1);
    if (ZqFailed(r))
        return Failed("GetBuffer", r);
    std::fwrite(out, 1, std::size_t(size), stdout);
    return 0;
}

int Deembed(char** a)
{
    MxFramePropsSdi props;
    long long groups, format;
    if (!PropsOf(a[0], props))
        return 2;
    if (!ParseInt(a[1], 1, 4, groups) || !ParseInt(a[2], 0, 2, format))
        return SdiUsage();
    std::vector<std::uint8_t> input;
    if (!ReadStdin(input))
        return SdiUsage();
    const std::vector<std::uint16_t> words = ToWords(input);
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    const auto parser = AncParser::Create(props);
    ZQAPI_RESULT r = parser->Parse(words.data(), std::int32_t(words.size()), 128, 2, cache.Toc(), 1, 0);
    if (ZqFailed(r))
        return Failed("Parse", r);
    const int bytes = format == 0 ? 2 : format == 1 ? 3 : 4;
    std::vector<std::vector<std::uint8_t>> perGroup;
    perGroup.resize(std::size_t(groups));
    std::vector<int> channels(std::size_t(groups), 0);
    for (int g = 0; g < groups; ++g) {
        std::vector<std::uint8_t>& got = perGroup[std::size_t(g)];
        got.resize(1u << 20);
        std::int32_t size = std::int32_t(got.size());
        std::int32_t mask = 0xF;
        r = cache.GetAudio(parser.get(), got.data(), size, std::int32_t(format), mask, kGroupDidWords[g]);
        if (ZqFailed(r))
            return Failed("GetAudio", r);
        got.resize(std::size_t(size));
        channels[std::size_t(g)] = __builtin_popcount(unsigned(mask));
    }
    // Back to the embed layout: sample time after sample time, group after group.
    for (std::size_t t = 0;; ++t) {
        bool any = false;
        for (int g = 0; g < groups; ++g) {
            const std::size_t chunk = std::size_t(channels[std::size_t(g)]) * std::size_t(bytes);
            const std::vector<std::uint8_t>& got = perGroup[std::size_t(g)];
            if (chunk == 0 || (t + 1) * chunk > got.size())
                continue;
            std::fwrite(got.data() + t * chunk, 1, chunk, stdout);
            any = true;
        }
        if (!any)
            break;
    }
    return 0;
}

int List(char** a)
{
    MxFramePropsSdi props;
    if (!PropsOf(a[0], props))
        return 2;
    const std::string space = a[1];
    if (space != "hanc" && space != "vanc")
        return SdiUsage();
    std::vector<std::uint8_t> input;
    if (!ReadStdin(input))
        return SdiUsage();
    const std::vector<std::uint16_t> words = ToWords(input);
    AncCacheToc toc;
    const auto parser = AncParser::Create(props);
    if (space == "hanc") {
        const ZQAPI_RESULT r = parser->Parse(words.data(), std::int32_t(words.size()), 128, 2, toc, 1, 0);
        if (ZqFailed(r))
            return Failed("Parse", r);
    } else {
        // The blanking lines come in runs (before and after each field's video), each parsed from
        // its first line.
        const std::int64_t lineWords = props.GetNumVideoSyms() + props.m_NumSavSyms;
        std::int64_t at = 0;
        for (const MxSdiFieldLines& f : props.m_Fields) {
            const std::int32_t runs[2][2] = {{f.m_FirstLine, f.m_FirstVideoLine - 1}, {f.m_LastVideoLine + 1, f.m_LastLine}};
            for (const auto& run : runs) {
                const std::int64_t n = std::int64_t(run[1] - run[0] + 1) * lineWords;
                if (n <= 0)
                    continue;
                if (at + n > std::int64_t(words.size())) {
                    std::fprintf(stderr, "the input holds fewer words than the frame's blanking lines\n");
                    return 1;
                }
                const ZQAPI_RESULT r = parser->Parse(words.data() + at, std::int32_t(n), 128, 4, toc, run[0], 0);
                if (ZqFailed(r))
                    return Failed("Parse", r);
                at += n;
            }
        }
    }
    for (std::int32_t i = 0; i < toc.NumRecords(); ++i) {
        const AncCacheRecord& rec = toc.Record(i);
        std::printf("%d %d 0x%02X 0x%02X %d\n", rec.m_Line, rec.m_Stream, rec.m_Did, rec.m_SdidOrDbn, rec.m_Length - 7);
    }
    return 0;
}

}  // namespace

int Sdi(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[2], "read") == 0)
        return SdiRead(argc, argv);
    if (argc >= 3 && std::strcmp(argv[2], "write") == 0)
        return SdiWrite(argc, argv);
    if (argc == 11 && std::strcmp(argv[2], "detect") == 0)
        return Detect(argv + 3);
    return SdiUsage();
}

int Anc(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[2], "embed") == 0)
        return Embed(argv + 3);
    if (argc == 6 && std::strcmp(argv[2], "deembed") == 0)
        return Deembed(argv + 3);
    if (argc == 5 && std::strcmp(argv[2], "list") == 0)
        return List(argv + 3);
    if (argc >= 3 && std::strncmp(argv[2], "mx-", 3) == 0)
        return MxAnc(argc, argv);
    return SdiUsage();
}

}  // namespace ZqapiTool
