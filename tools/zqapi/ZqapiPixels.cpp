// qv-zqapi convert FROM TO W H: raw frames of W x H pixels in the matrix pixel format FROM on
// standard input, the same frames in TO on standard output, converted by conversion scripts (two,
// through Uyvy10, when neither side is Uyvy10). Each frame holds its planes one after the other,
// lines unpadded.

#include "tools/zqapi/ZqapiPixels.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Zqapi/pixelconv/PxCnvScript.h"
#include "Zqapi/public/ZqResult.h"

namespace ZqapiTool {

using namespace Zqapi;
using namespace Zqapi::PixelConversions;

namespace {

constexpr std::int32_t kMaxWidth = 8192;
constexpr std::int32_t kMaxHeight = 4320;

bool ParseSize(const char* text, std::int32_t max, std::int32_t& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != 0 || v < 1 || v > max)
        return false;
    value = std::int32_t(v);
    return true;
}

bool ReadExactly(std::vector<std::uint8_t>& buffer, bool& atEnd)
{
    std::size_t got = 0;
    while (got < buffer.size()) {
        const std::size_t n = std::fread(buffer.data() + got, 1, buffer.size() - got, stdin);
        if (n == 0)
            break;
        got += n;
    }
    atEnd = got == 0;
    return got == buffer.size();
}

}  // namespace

int Convert(const char* fromName, const char* toName, const char* widthText, const char* heightText)
{
    const std::int32_t from = MxPixelFormatFromName(fromName), to = MxPixelFormatFromName(toName);
    if (from < 0 || to < 0) {
        std::fprintf(stderr, "unknown pixel format %s\n", from < 0 ? fromName : toName);
        return 2;
    }
    std::int32_t w = 0, h = 0;
    if (!ParseSize(widthText, kMaxWidth, w) || !ParseSize(heightText, kMaxHeight, h)) {
        std::fprintf(stderr, "width must be 1 to %d and height 1 to %d\n", kMaxWidth, kMaxHeight);
        return 2;
    }
    ZqMxFramePieceProps src, hub, dst;
    if (!src.Init(from, w, h, -1) || !dst.Init(to, w, h, -1) || !hub.Init(MX_PXFMT_UYVY10, w, h, -1)) {
        std::fprintf(stderr, "no frame geometry for these formats\n");
        return 2;
    }
    // One script, or two meeting in Uyvy10.
    std::vector<std::pair<ZqMxFramePieceProps, ZqMxFramePieceProps>> legs;
    if (from == MX_PXFMT_UYVY10 || to == MX_PXFMT_UYVY10) {
        legs.push_back({src, dst});
    } else {
        legs.push_back({src, hub});
        legs.push_back({hub, dst});
    }
    std::vector<std::unique_ptr<PxCnvScript>> scripts;
    std::vector<std::vector<std::uint8_t>> frames;
    frames.emplace_back(std::size_t(src.FrameBytes()));
    for (const auto& [a, b] : legs) {
        PxCnvScriptGen gen;
        scripts.push_back(std::make_unique<PxCnvScript>());
        const ZQAPI_RESULT r = gen.Generate({a, b, 0, 0}, *scripts.back());
        if (r != ZQAPI_OK) {
            std::fprintf(stderr, "%s to %s: %s\n", MxPixelFormatName(a.pixelFormat), MxPixelFormatName(b.pixelFormat),
                         ZqResultToString(r));
            return 1;
        }
        frames.emplace_back(std::size_t(b.FrameBytes()));
    }
    for (long frame = 0;; ++frame) {
        bool atEnd = false;
        if (!ReadExactly(frames.front(), atEnd)) {
            if (atEnd)
                return 0;
            std::fprintf(stderr, "frame %ld is incomplete: a frame is %zu bytes\n", frame, frames.front().size());
            return 1;
        }
        for (std::size_t i = 0; i < scripts.size(); ++i)
            if (!PxCnvConvertFrame(*scripts[i], frames[i].data(), frames[i + 1].data())) {
                std::fprintf(stderr, "%d lines are not whole conversion cycles\n", h);
                return 1;
            }
        if (std::fwrite(frames.back().data(), 1, frames.back().size(), stdout) != frames.back().size()) {
            std::fprintf(stderr, "cannot write the output\n");
            return 1;
        }
    }
}

}  // namespace ZqapiTool
