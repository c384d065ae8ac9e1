/*
 * Turns one PES payload of JPEG 2000 or JPEG XS video into a VideoStreamInfo, or into null when
 * parsing fails. ParseJ2kPes and ParseJpegXsPes fetch the parser kept for the PID, run its Parse
 * on the payload and return a heap copy of the result. J2kParser reads the access unit header
 * first, then the size segment at the head of the codestream, and derives the description from
 * both. Its header and sizes are members, so they outlast a single payload.
 */
#include "filters/ZqDsDemux/tslib/PidInfo.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

namespace ZqapiTs {

namespace {

constexpr std::int32_t kFailed = 4096;

// Takes all four bytes even when the first one already differs, so a mismatch still moves the
// position by four. The array has five elements because a literal such as "frat" carries its
// terminating zero.
bool ReadBox(BytePtr& p, const char (&code)[5])
{
    std::uint8_t b[4];
    for (std::uint8_t& c : b) {
        c = p.ReadByte();
    }
    return b[0] == static_cast<std::uint8_t>(code[0]) && b[1] == static_cast<std::uint8_t>(code[1]) &&
           b[2] == static_cast<std::uint8_t>(code[2]) && b[3] == static_cast<std::uint8_t>(code[3]);
}

constexpr std::uint32_t Fourcc(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[2])) << 8) | static_cast<std::uint8_t>(c[3]);
}

// Returns the parser the PID keeps when it is of `type`, else replaces it by a new one.
template <typename Parser>
Parser& KeptParser(PidInfoImpl* pid, std::unique_ptr<VesParser>& local, std::int32_t type)
{
    // Without a PID the parser lives in the caller's `local`, so the returned reference is good
    // only until that caller returns. The cast below relies on parserType: `type` has to be the
    // value that Parser itself carries.
    std::unique_ptr<VesParser>& slot = pid != nullptr ? pid->esParser : local;
    if (!slot || slot->parserType != type) {
        slot = std::make_unique<Parser>();
    }
    return static_cast<Parser&>(*slot);
}

}  // namespace

std::int32_t J2kParser::ReadAccessUnitHeader(J2kAccessUnitHeader& h, BytePtr& p)
{
    if (!ReadBox(p, "elsm") || !ReadBox(p, "frat")) {
        return kFailed;
    }
    h.frameRateDenominator = static_cast<std::int32_t>(p.Read16());
    h.frameRateNumerator = static_cast<std::int32_t>(p.Read16());
    if (!ReadBox(p, "brat")) {
        return kFailed;
    }
    p.Read32();
    p.Read32();
    // The word after the two skipped values selects the form: either it is already 'tcod', or it
    // is one more value to drop and 'fiel' with its two bytes must follow before 'tcod'.
    if (p.Read32() != Fourcc("tcod")) {
        if (!ReadBox(p, "fiel")) {
            return kFailed;
        }
        h.fic = p.ReadByte();
        h.fio = p.ReadByte();
        h.fielPresent = true;
        if (!ReadBox(p, "tcod")) {
            return kFailed;
        }
    }
    p.Read32();
    const std::uint32_t colour = p.Read32();
    if (colour != Fourcc("bcol") && colour != Fourcc("bchl")) {
        return kFailed;
    }
    p.ReadByte();
    p.ReadByte();
    return 0;
}

std::int32_t J2kParser::ReadSiz(BytePtr& p)
{
    if (p.Read16() != 0xFF51) {
        return kFailed;
    }
    const std::int32_t lsiz = static_cast<std::int32_t>(p.Read16());
    p.Read16();
    const std::uint32_t x = p.Read32();
    const std::uint32_t y = p.Read32();
    // Values above 0x7FFFFFFF would turn negative in the signed sizes.
    if ((x & 0x80000000u) != 0 || (y & 0x80000000u) != 0) {
        return kFailed;
    }
    // lsiz counts its own two bytes, the two skipped after it and the two 32-bit sizes, 12 in all,
    // so an lsiz of 47 leaves 35 bytes to skip. The sum is 64-bit so that it can't wrap. The sizes
    // are stored only after this check, so a rejected segment leaves the former ones.
    if (lsiz < 12 || static_cast<std::int64_t>(p.position) + lsiz - 12 > p.size) {
        return kFailed;
    }
    p.position += lsiz - 12;
    sizX = static_cast<std::int32_t>(x);
    sizY = static_cast<std::int32_t>(y);
    return 0;
}

std::int32_t J2kParser::Parse(ZqPidInfo*, const std::uint8_t* payload, std::int32_t length, VideoStreamInfo& out)
{
    if (payload == nullptr) {
        return 14;
    }
    BytePtr p(payload, length);
    // A read past the end arrives here as OutOfRange, so a truncated payload gives 14 just like a
    // malformed header.
    try {
        if (ReadAccessUnitHeader(header, p) != 0) {
            return 14;
        }
        // Without this marker the sizes stay as an earlier payload left them, and the parse still
        // succeeds.
        if (p.Read16() == 0xFF4F) {
            ReadSiz(p);
        }
    } catch (const BytePtr::OutOfRange&) {
        return 14;
    }
    FillInfo(out);
    return 0;
}

std::int32_t J2kParser::FillInfo(VideoStreamInfo& out)
{
    out.interlaced = header.fielPresent;
    out.flags |= VideoStreamInfo::kInterlaced;
    // The frame rate is asked as numerator / denominator with its flag always set; a zero
    // denominator (a damaged 'frat' box) gives no frame rate instead of an infinite one.
    if (header.frameRateDenominator != 0) {
        out.frameRate = static_cast<double>(header.frameRateNumerator) / header.frameRateDenominator;
        out.flags |= VideoStreamInfo::kFrameRate;
    }
    out.width = sizX;
    out.height = header.fieldCoded ? 2 * sizY : sizY;
    out.flags |= VideoStreamInfo::kSize;
    std::int32_t a = out.width;
    std::int32_t b = out.height;
    std::int32_t g = out.height;
    // Euclid's algorithm for the greatest common divisor: 1920 and 1080 give g = 120 and so an
    // aspect of 16:9. With a width of 0 the loop is skipped and g stays the height.
    if (a != 0) {
        while (b != 0) {
            const std::int32_t t = a % b;
            a = b;
            b = t;
        }
        g = a;
    }
    // The aspect is asked as width / g : height / g; a picture of zero size (g = 0) has none,
    // rather than the result of a division by zero.
    if (g != 0) {
        out.displayAspect.num = static_cast<std::int32_t>(static_cast<double>(out.width) / g);
        out.displayAspect.den = static_cast<std::int32_t>(static_cast<double>(out.height) / g);
        out.flags |= VideoStreamInfo::kDisplayAspect;
    }
    return 0;
}

std::int32_t JpegXsParser::Parse(ZqPidInfo*, const std::uint8_t* payload, std::int32_t, VideoStreamInfo& out)
{
    // The payload is only tested for null; its bytes are not read here, and the description comes
    // wholly from FillInfo.
    if (payload == nullptr) {
        return 14;
    }
    return FillInfo(out);
}

std::unique_ptr<VideoStreamInfo> ParseJ2kPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length)
{
    std::unique_ptr<VesParser> local;
    J2kParser& parser = KeptParser<J2kParser>(pid, local, 3);
    VideoStreamInfo info;
    if (parser.Parse(pid, payload, length, info) != 0) {
        return nullptr;
    }
    return std::make_unique<VideoStreamInfo>(info);
}

std::unique_ptr<VideoStreamInfo> ParseJpegXsPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length)
{
    std::unique_ptr<VesParser> local;
    JpegXsParser& parser = KeptParser<JpegXsParser>(pid, local, 4);
    VideoStreamInfo info;
    if (parser.Parse(pid, payload, length, info) != 0) {
        return nullptr;
    }
    return std::make_unique<VideoStreamInfo>(info);
}

}  // namespace ZqapiTs
