// qv-zqapi convert FROM TO W H: raw frames of W x H pixels in the matrix pixel format FROM on
// standard input, the same frames in TO on standard output, converted by conversion scripts (two,
// through Uyvy10, when neither side is Uyvy10), or in one pass by a direct kernel where the pair has
// one (planar 16-bit to V210 at even widths). Each frame holds its planes one after the other,
// lines unpadded.
//
// qv-zqapi transform OP W H: one operation of the transform object by name on raw frames of a
// W x H picture (the 4K picture of the link operations, the frame of the field ones, a raw
// multiplex of H lines of 2W samples, W up to 11000: the 22000 samples of a 2160p23.98 or 24
// line); a list of planes, links or fields is read and written one after the other.

#include "tools/zqapi/ZqapiPixels.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Zqapi/pixelconv/MxTransform.h"
#include "Zqapi/pixelconv/PxCnvScript.h"
#include "Zqapi/public/ZqResult.h"

namespace ZqapiTool {

using namespace Zqapi;
using namespace Zqapi::PixelConversions;

namespace {

constexpr std::int32_t kMaxWidth = 8192;
constexpr std::int32_t kMaxHeight = 4320;
// A raw 4K multiplex line holds the four links' lines: up to 4 x 5500 samples, 11000 "pixels".
constexpr std::int32_t kMaxRawWidth = 11000;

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
    // One direct pass where the pair has one, else one script, or two meeting in Uyvy10.
    const bool direct = PxCnvSelectedDirectKernel(from, to) != nullptr && w % 2 == 0;
    std::vector<std::pair<ZqMxFramePieceProps, ZqMxFramePieceProps>> legs;
    if (direct) {
        legs.push_back({src, dst});
    } else if (from == MX_PXFMT_UYVY10 || to == MX_PXFMT_UYVY10) {
        legs.push_back({src, dst});
    } else {
        legs.push_back({src, hub});
        legs.push_back({hub, dst});
    }
    std::vector<std::unique_ptr<PxCnvScript>> scripts;
    std::vector<std::vector<std::uint8_t>> frames;
    frames.emplace_back(std::size_t(src.FrameBytes()));
    for (const auto& [a, b] : legs) {
        if (direct) {
            frames.emplace_back(std::size_t(b.FrameBytes()));
            break;
        }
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
        if (direct && !PxCnvConvertFrameDirect(src, dst, frames[0].data(), frames[1].data())) {
            std::fprintf(stderr, "no direct conversion for this frame\n");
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

// ---- transform ----

namespace {

using Zqapi::Dez1_0::MxLineNumBytes;
using Zqapi::Dez1_0::MxPlaneDesc;
using Zqapi::Dez1_0::MxPlaneList;
using Zqapi::Dez1_0::MxTransform;

enum class Shape { Convert, SplitLinks, CombineLinks, FrameToFields, FieldsToFrame, SplitRaw, CombineRaw, Halve, Quarter };

struct TransformOp {
    const char* name;
    Shape shape;
    std::int32_t from, to;
    void (*run)(MxTransform&, MxPlaneList&, MxPlaneList&);
};

// The piece format whose lines a transform format's lines are laid out as: the
// most-significant-bit-first packing has no piece format of its own and packs as Uyvy10 does.
std::int32_t PieceFormat(std::int32_t format)
{
    return format == MX_PXFMT_UYVY10_MSB ? MX_PXFMT_UYVY10 : format;
}

// Plane lists of one frame of a format: each plane's samples per line and lines, back to back.
MxPlaneList Planes(std::int32_t format, std::int32_t w, std::int32_t h, std::uint8_t*& at)
{
    MxPlaneList list;
    ZqMxFramePieceProps piece;
    piece.Init(PieceFormat(format), w, h, -1);
    for (int p = 0; p < piece.numPlanes; ++p) {
        MxPlaneDesc d;
        d.Data = at;
        d.Width = format == MX_PXFMT_V210 || PieceFormat(format) == MX_PXFMT_UYVY10
                      ? 2 * w
                      : piece.planes[p].symbolsPerLine;
        d.Height = h / piece.planes[p].Divisor();
        d.Stride = -1;
        list.push_back(d);
        at += piece.planes[p].lineBytes * d.Height;
    }
    return list;
}

std::int64_t PieceBytes(std::int32_t format, std::int32_t w, std::int32_t h)
{
    ZqMxFramePieceProps piece;
    return piece.Init(PieceFormat(format), w, h, -1) ? piece.FrameBytes() : 0;
}

#define QV_PLANE_OP(op) [](MxTransform& t, MxPlaneList& s, MxPlaneList& d) { t.op(&s[0], &d[0]); }
#define QV_LIST_PLANE_OP(op) [](MxTransform& t, MxPlaneList& s, MxPlaneList& d) { t.op(&s, &d[0]); }
#define QV_PLANE_LIST_OP(op) [](MxTransform& t, MxPlaneList& s, MxPlaneList& d) { t.op(&s[0], &d); }

const TransformOp kTransformOps[] = {
    {"Yuv422P16ToUyvy10", Shape::Convert, 10, 1, QV_LIST_PLANE_OP(Yuv422P16ToUyvy10)},
    {"Yuv422P2_16ToUyvy10", Shape::Convert, 12, 1, QV_LIST_PLANE_OP(Yuv422P2_16ToUyvy10)},
    {"Uyvy10ToYuyv8", Shape::Convert, 1, 4, QV_PLANE_OP(Uyvy10ToYuyv8)},
    {"Uyvy10ToYuyv16", Shape::Convert, 1, 6, QV_PLANE_OP(Uyvy10ToYuyv16)},
    {"Uyvy16ToUyvy10", Shape::Convert, 2, 1, QV_PLANE_OP(Uyvy16ToUyvy10)},
    {"Uyvy10ToUyvy8", Shape::Convert, 1, 0, QV_PLANE_OP(Uyvy10ToUyvy8)},
    {"Uyvy10ToUyvy16", Shape::Convert, 1, 2, QV_PLANE_OP(Uyvy10ToUyvy16)},
    {"Uyvy10ToUyvy10Msb", Shape::Convert, 1, 3, QV_PLANE_OP(Uyvy10ToUyvy10Msb)},
    {"SwapUyvy10", Shape::Convert, 1, 5, QV_PLANE_OP(SwapUyvy10)},
    {"Uyvy10ToYuv420P2_8", Shape::Convert, 1, 13, QV_PLANE_LIST_OP(Uyvy10ToYuv420P2_8)},
    {"Uyvy16ToUyvy8", Shape::Convert, 2, 0, QV_PLANE_OP(Uyvy16ToUyvy8)},
    {"CopyUyvy8", Shape::Convert, 0, 0, QV_PLANE_OP(CopyUyvy8)},
    {"CopyUyvy10", Shape::Convert, 1, 1, QV_PLANE_OP(CopyUyvy10)},
    {"CopyUyvy16", Shape::Convert, 2, 2, QV_PLANE_OP(CopyUyvy16)},
    {"CopyV210", Shape::Convert, 16, 16, QV_PLANE_OP(CopyV210)},
    {"SwapUyvy8", Shape::Convert, 0, 4, QV_PLANE_OP(SwapUyvy8)},
    {"SwapUyvy16", Shape::Convert, 2, 6, QV_PLANE_OP(SwapUyvy16)},
    {"Uyvy8ToYuv422P8", Shape::Convert, 0, 9, QV_PLANE_LIST_OP(Uyvy8ToYuv422P8)},
    {"Yuv422P8ToUyvy8", Shape::Convert, 9, 0, QV_LIST_PLANE_OP(Yuv422P8ToUyvy8)},
    {"Uyvy8ToY8", Shape::Convert, 0, 7, QV_PLANE_OP(Uyvy8ToY8)},
    {"Yuyv8ToY8", Shape::Convert, 4, 7, QV_PLANE_OP(Yuyv8ToY8)},
    {"Uyvy16ToY16", Shape::Convert, 2, 8, QV_PLANE_OP(Uyvy16ToY16)},
    {"Uyvy16ToY8", Shape::Convert, 2, 7, QV_PLANE_OP(Uyvy16ToY8)},
    {"Uyvy16ToYuv422P16", Shape::Convert, 2, 10, QV_PLANE_LIST_OP(Uyvy16ToYuv422P16)},
    {"Yuv422P16ToUyvy16", Shape::Convert, 10, 2, QV_LIST_PLANE_OP(Yuv422P16ToUyvy16)},
    {"Uyvy8ToYuv422P2_8", Shape::Convert, 0, 11, QV_PLANE_LIST_OP(Uyvy8ToYuv422P2_8)},
    {"Uyvy16ToYuv422P2_16", Shape::Convert, 2, 12, QV_PLANE_LIST_OP(Uyvy16ToYuv422P2_16)},
    {"Yuv422P2_8ToUyvy8", Shape::Convert, 11, 0, QV_LIST_PLANE_OP(Yuv422P2_8ToUyvy8)},
    {"Yuv422P2_16ToUyvy16", Shape::Convert, 12, 2, QV_LIST_PLANE_OP(Yuv422P2_16ToUyvy16)},
    {"Yuv420P2_8ToUyvy8", Shape::Convert, 13, 0, QV_LIST_PLANE_OP(Yuv420P2_8ToUyvy8)},
    {"Uyvy8ToYuv420P2_8", Shape::Convert, 0, 13, QV_PLANE_LIST_OP(Uyvy8ToYuv420P2_8)},
    {"CopyRgb8", Shape::Convert, 14, 14, QV_PLANE_OP(CopyRgb8)},
    {"CopyYuv420P2_8", Shape::Convert, 13, 13, [](MxTransform& t, MxPlaneList& s, MxPlaneList& d) { t.CopyYuv420P2_8(&s, &d); }},
    {"Uyvy10ToV210", Shape::Convert, 1, 16, QV_PLANE_OP(Uyvy10ToV210)},
    {"Uyvy8ToRgb8", Shape::Convert, 0, 14, QV_PLANE_OP(Uyvy8ToRgb8)},
    {"Uyvy10ToRgb8", Shape::Convert, 1, 14, QV_PLANE_OP(Uyvy10ToRgb8)},
    {"Uyvy8ToQuad8", Shape::Convert, 0, 15, QV_PLANE_OP(Uyvy8ToQuad8)},
    {"Uyvy10ToQuad8", Shape::Convert, 1, 15, QV_PLANE_OP(Uyvy10ToQuad8)},
    {"Rgb8ToUyvy8", Shape::Convert, 14, 0, QV_PLANE_OP(Rgb8ToUyvy8)},
    {"V210ToUyvy10", Shape::Convert, 16, 1, QV_PLANE_OP(V210ToUyvy10)},
    {"HalveUyvy8", Shape::Halve, 0, 0, QV_PLANE_OP(HalveUyvy8)},
    {"QuarterUyvy8", Shape::Quarter, 0, 0, QV_PLANE_OP(QuarterUyvy8)},
    {"HalveUyvy10", Shape::Halve, 1, 1, QV_PLANE_OP(HalveUyvy10)},
    {"QuarterUyvy10", Shape::Quarter, 1, 1, QV_PLANE_OP(QuarterUyvy10)},
    {"HalveUyvy16", Shape::Halve, 2, 2, QV_PLANE_OP(HalveUyvy16)},
    {"QuarterUyvy16", Shape::Quarter, 2, 2, QV_PLANE_OP(QuarterUyvy16)},
    {"SplitSquareUyvy8", Shape::SplitLinks, 0, 0, QV_PLANE_LIST_OP(SplitSquareUyvy8)},
    {"SplitSquareUyvy10", Shape::SplitLinks, 1, 1, QV_PLANE_LIST_OP(SplitSquareUyvy10)},
    {"SplitSquareUyvy16", Shape::SplitLinks, 2, 2, QV_PLANE_LIST_OP(SplitSquareUyvy16)},
    {"CombineSquareUyvy8", Shape::CombineLinks, 0, 0, QV_LIST_PLANE_OP(CombineSquareUyvy8)},
    {"CombineSquareUyvy10", Shape::CombineLinks, 1, 1, QV_LIST_PLANE_OP(CombineSquareUyvy10)},
    {"CombineSquareUyvy16", Shape::CombineLinks, 2, 2, QV_LIST_PLANE_OP(CombineSquareUyvy16)},
    {"Split2siUyvy8", Shape::SplitLinks, 0, 0, QV_PLANE_LIST_OP(Split2siUyvy8)},
    {"Split2siUyvy10", Shape::SplitLinks, 1, 1, QV_PLANE_LIST_OP(Split2siUyvy10)},
    {"Split2siUyvy16", Shape::SplitLinks, 2, 2, QV_PLANE_LIST_OP(Split2siUyvy16)},
    {"Combine2siUyvy8", Shape::CombineLinks, 0, 0, QV_LIST_PLANE_OP(Combine2siUyvy8)},
    {"Combine2siUyvy10", Shape::CombineLinks, 1, 1, QV_LIST_PLANE_OP(Combine2siUyvy10)},
    {"Combine2siUyvy16", Shape::CombineLinks, 2, 2, QV_LIST_PLANE_OP(Combine2siUyvy16)},
    {"SplitRawPacked10", Shape::SplitRaw, 1, 1, QV_PLANE_LIST_OP(SplitRawPacked10)},
    {"SplitRaw16", Shape::SplitRaw, 2, 2, QV_PLANE_LIST_OP(SplitRaw16)},
    {"CombineRawPacked10", Shape::CombineRaw, 1, 1, QV_LIST_PLANE_OP(CombineRawPacked10)},
    {"CombineRaw16", Shape::CombineRaw, 2, 2, QV_LIST_PLANE_OP(CombineRaw16)},
    {"FrameToFieldsUyvy8", Shape::FrameToFields, 0, 0, QV_PLANE_LIST_OP(FrameToFieldsUyvy8)},
    {"FrameToFieldsV210", Shape::FrameToFields, 16, 16, QV_PLANE_LIST_OP(FrameToFieldsV210)},
    {"FieldsToFrameUyvy8", Shape::FieldsToFrame, 0, 0, QV_LIST_PLANE_OP(FieldsToFrameUyvy8)},
    {"FieldsToFrameUyvy10", Shape::FieldsToFrame, 1, 1, QV_LIST_PLANE_OP(FieldsToFrameUyvy10)},
};

#undef QV_PLANE_OP
#undef QV_LIST_PLANE_OP
#undef QV_PLANE_LIST_OP

// The pictures each side holds: one, four links of a quarter, or two fields of half the lines.
struct Side {
    int pictures;
    std::int32_t w, h;
};

}  // namespace

int Transform(const char* opName, const char* widthText, const char* heightText)
{
    const TransformOp* op = nullptr;
    for (const TransformOp& o : kTransformOps)
        if (std::string(o.name) == opName)
            op = &o;
    if (!op) {
        std::fprintf(stderr, "unknown transform operation %s\n", opName);
        return 2;
    }
    const bool raw = op->shape == Shape::SplitRaw || op->shape == Shape::CombineRaw;
    const std::int32_t maxWidth = raw ? kMaxRawWidth : kMaxWidth;
    std::int32_t w = 0, h = 0;
    if (!ParseSize(widthText, maxWidth, w) || !ParseSize(heightText, kMaxHeight, h)) {
        std::fprintf(stderr, "width must be 1 to %d and height 1 to %d\n", maxWidth, kMaxHeight);
        return 2;
    }
    Side in{1, w, h}, out{1, w, h};
    switch (op->shape) {
    case Shape::SplitLinks:
        out = {4, w / 2, h / 2};
        break;
    case Shape::CombineLinks:
        in = {4, w / 2, h / 2};
        break;
    // A raw line of 2W samples carries a quarter of them of each link, line for line.
    case Shape::SplitRaw:
        out = {4, w / 4, h};
        break;
    case Shape::CombineRaw:
        in = {4, w / 4, h};
        break;
    case Shape::Halve:
        out = {1, w / 2, h / 2};
        break;
    case Shape::Quarter:
        out = {1, w / 4, h / 4};
        break;
    case Shape::FrameToFields:
        out = {2, w, h / 2};
        break;
    case Shape::FieldsToFrame:
        in = {2, w, h / 2};
        break;
    default:
        break;
    }
    std::vector<std::uint8_t> source(std::size_t(PieceBytes(op->from, in.w, in.h) * in.pictures));
    std::vector<std::uint8_t> destination(std::size_t(PieceBytes(op->to, out.w, out.h) * out.pictures));
    if (source.empty() || destination.empty()) {
        std::fprintf(stderr, "no frame geometry for this size\n");
        return 2;
    }
    auto lists = [](std::int32_t format, const Side& side, std::uint8_t* at) {
        MxPlaneList all;
        for (int k = 0; k < side.pictures; ++k)
            for (const MxPlaneDesc& d : Planes(format, side.w, side.h, at))
                all.push_back(d);
        return all;
    };
    MxTransform& t = MxTransform::Get();
    for (long frame = 0;; ++frame) {
        bool atEnd = false;
        if (!ReadExactly(source, atEnd)) {
            if (atEnd)
                return 0;
            std::fprintf(stderr, "frame %ld is incomplete: a frame is %zu bytes\n", frame, source.size());
            return 1;
        }
        MxPlaneList s = lists(op->from, in, source.data());
        MxPlaneList d = lists(op->to, out, destination.data());
        op->run(t, s, d);
        if (std::fwrite(destination.data(), 1, destination.size(), stdout) != destination.size()) {
            std::fprintf(stderr, "cannot write the output\n");
            return 1;
        }
    }
}

}  // namespace ZqapiTool
