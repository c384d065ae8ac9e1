/*
 * Joins the link buffers of a 4K picture into one picture, for video and raw SDI, and cuts a video
 * picture into its links. Prepare chooses formats and sees to memory, adding a conversion step
 * where no direct transform exists; Execute, run for a frame, rebuilds the plane lists, lines them
 * up, limits their heights and calls the transform. Square division makes the two link pairs the
 * upper and lower half, while interleave alternates them line by line. Start lines count from 1,
 * and the actions hold their buffers by reference count.
 */
#include "Zqapi/matrix/actions/Mx4kActions.h"

#include "Zqapi/matrix/actions/MxRaw4kSplit.h"

#include <algorithm>

namespace Zqapi::Dez1_0 {

namespace {

// Folds two format numbers into one case label. Pairs stay distinct as long as the second is below
// 100: (1, 16) gives 116 and (10, 2) gives 1002.
constexpr std::int32_t Key4k(std::int32_t s, std::int32_t d) { return s * 100 + d; }

// The link number sits in a different field in each buffer type; -1 stands for a type that has
// none. The combine compares it with 2, the first link of the second pair.
std::int32_t LinkIndexOf(const MxDataBuf* buf)
{
    switch (buf->m_BufType) {
    case MX_DATABUF_VIDEO:
        return static_cast<const MxDataBufVideo*>(buf)->m_Reserved;
    case MX_DATABUF_RAWSDI:
        return static_cast<const MxDataBufRawSdi*>(buf)->m_Reserved;
    case MX_DATABUF_ANC:
        return static_cast<const MxDataBufAnc*>(buf)->m_LinkIndex;
    default:
        return -1;
    }
}

// Null both for a null buffer and for one that is not video, so callers cover the two cases with
// one test.
const MxVideoBufDesc* VideoDesc(const MxDataBuf* buf)
{
    return buf != nullptr && buf->m_BufType == MX_DATABUF_VIDEO ? static_cast<const MxDataBufVideo*>(buf)->m_Desc
                                                                : nullptr;
}

MxPlaneDesc VideoPlaneOf(const MxVideoBufDesc& desc, int plane)
{
    const MxVideoBufPlane& p = desc.m_Planes[plane];
    MxPlaneDesc d;
    d.Data = p.m_Data;
    // Width counts symbols, not pixels, which is why LinkStride halves it.
    d.Width = MxPlaneSymbols(desc, plane);
    d.Height = p.m_NumLines;
    d.Stride = p.m_Stride;
    return d;
}

// Every plane of a video buffer, into a list kept from frame to frame.
void PlanesOf(const MxVideoBufDesc& d, MxPlaneList& list)
{
    list.clear();
    for (int i = 0; i < std::min(d.m_NumPlanes, 3); ++i)
        list.push_back(VideoPlaneOf(d, i));
}

// Room for three planes, the most a picture has.
constexpr std::size_t kPicturePlanes = 3;
// Room for the four links of a picture; the combine and split lists are made up to four.
constexpr std::size_t kLinks = 4;

std::int64_t LinkStride(const MxPlaneDesc& p, std::int32_t format)
{
    // A plane without a stride gets the byte length of a line worked out from its width: 3840
    // symbols are handed over as 1920.
    return p.Stride > 0 ? p.Stride : MxBufLayout::GetLineNumBytes(format, 0, p.Width / 2, 1);
}

// Drops lines from the top of a plane: at a stride of 5120, 10 lines off a height of 540 move Data
// by 51200 bytes and leave 530. A count of 0 or less changes nothing, and the null entries that
// fill up a link list are passed over.
void Advance(MxPlaneDesc& p, std::int64_t lines, std::int64_t stride)
{
    if (lines <= 0 || p.Data == nullptr)
        return;
    p.Data += lines * stride;
    p.Height = std::int32_t(std::max<std::int64_t>(p.Height - lines, 0));
}

// The lines of the 4K picture that a link list can give or take: square division the first pair's
// lines, then the second's; interleave even picture lines from the first pair, odd ones from the
// second. Empty entries hold no lines.
std::int32_t LinkPictureLines(bool square, const MxPlaneList& links)
{
    auto height = [&](std::size_t k) {
        return k < links.size() && links[k].Data != nullptr ? std::max(links[k].Height, 0) : 0;
    };
    // A picture line needs both links of its pair, so the shorter link sets what the pair can
    // give.
    const std::int32_t top = std::min(height(0), height(1));
    const std::int32_t bottom = links.size() >= 4 ? std::min(height(2), height(3)) : 0;
    if (square)
        return links.size() >= 4 ? top + bottom : top;
    // Counting from 0, the first line missing from the first pair is 2 * top and from the second
    // pair 2 * bottom + 1; the picture ends at the nearer one. With top 3 and bottom 2 that is
    // min(6, 5), 5 lines.
    return std::min(2 * top, 2 * bottom + 1);
}

// Keeps a picture's planes within the lines the links give (plane 0 and planes as high).
void ClampPicture(MxPlaneList& picture, std::int32_t lines)
{
    if (picture.empty())
        return;
    // Read before the loop, because the first pass already lowers plane 0 and the later planes
    // must still be compared with its old height.
    const std::int32_t full = picture[0].Height;
    for (MxPlaneDesc& p : picture)
        if (p.Height == full)
            p.Height = std::min(p.Height, lines);
}

// The square-division split walks the links' lines through the picture: none past its end.
void ClampSquareLinks(MxPlaneList& links, std::int32_t pictureLines)
{
    // The upper pair takes its lines first and the lower pair gets the rest: 1500 picture lines on
    // links of 1080 give 1080 and 420. The list must not be empty.
    const std::int32_t top = std::min(links[0].Height, pictureLines);
    for (std::size_t k = 0; k < links.size(); ++k)
        links[k].Height = k < 2 ? std::min(links[k].Height, top)
                                : std::min(links[k].Height, std::max(pictureLines - top, 0));
}

}  // namespace

// ---- Link lists ----

Mx4kLinks::Mx4kLinks()
{
    m_Planes.reserve(kLinks);
}

Mx4kLinks::~Mx4kLinks()
{
    for (MxDataBuf* buf : m_Bufs)
        buf->Release();
}

// Takes a reference that the destructor gives back, so a buffer lives at least as long as the
// list. The order of the calls becomes the link order the actions go by; a null buffer is passed
// over and leaves no gap.
void Mx4kLinks::Add(MxDataBuf* buf)
{
    if (buf == nullptr)
        return;
    buf->AddRef();
    m_Bufs.push_back(buf);
    // Room for the planes is made while the list is set up, so that filling it in Execute need not
    // grow it.
    m_Planes.reserve(std::max(m_Bufs.size(), kLinks));
}

// ---- Operation pairs ----

bool MxHasCombine4k(bool square, std::int32_t link, std::int32_t picture) noexcept
{
    // This table and the switches in RunCombine belong together: there one allowed pair is left to
    // the default branch, (2, 2) for square division and (2, 10) for interleave. A pair added here
    // without its own case there would run that transform on the wrong formats.
    switch (Key4k(link, picture)) {
    case Key4k(0, 0): case Key4k(1, 1): case Key4k(1, 10): case Key4k(1, 16): case Key4k(2, 2):
        return true;
    case Key4k(0, 13):
        return square;
    case Key4k(0, 9): case Key4k(1, 2): case Key4k(2, 10):
        return !square;
    default:
        return false;
    }
}

bool MxHasSplit4k(bool square, std::int32_t picture, std::int32_t link) noexcept
{
    // The picture format comes first here, the reverse of MxHasCombine4k. In RunSplit the pair
    // (16, 1) is the default branch of both layouts, so a new pair needs its own case there.
    switch (Key4k(picture, link)) {
    case Key4k(0, 0): case Key4k(1, 1): case Key4k(2, 2): case Key4k(9, 0): case Key4k(10, 1): case Key4k(10, 2):
    case Key4k(16, 1):
        return true;
    case Key4k(2, 1):
        return square;
    default:
        return false;
    }
}

namespace {

ZQAPI_RESULT RunCombine(bool square, std::int32_t l, std::int32_t p, MxPlaneList& links, MxPlaneList& dst)
{
    if (!MxHasCombine4k(square, l, p) || dst.empty())
        return ZQAPI_E_NOT_SUPPORTED;
    MxTransform& t = MxTransform::Get();
    // Packed formats are written through the first plane alone, planar ones through the whole
    // list, which is why the calls below differ in their second argument.
    MxPlaneDesc* d = &dst[0];
    if (square) {
        switch (Key4k(l, p)) {
        case Key4k(0, 0): t.CombineSquareUyvy8(&links, d); break;
        case Key4k(0, 13): t.CombineSquareUyvy8ToYuv420P2_8(&links, &dst); break;
        case Key4k(1, 1): t.CombineSquareUyvy10(&links, d); break;
        case Key4k(1, 10): t.CombineSquareUyvy10ToYuv422P16(&links, &dst); break;
        case Key4k(1, 16): t.CombineSquareUyvy10ToV210(&links, d); break;
        default: t.CombineSquareUyvy16(&links, d); break;
        }
    } else {
        switch (Key4k(l, p)) {
        case Key4k(0, 0): t.Combine2siUyvy8(&links, d); break;
        case Key4k(0, 9): t.Combine2siUyvy8ToYuv422P8(&links, &dst); break;
        case Key4k(1, 1): t.Combine2siUyvy10(&links, d); break;
        case Key4k(1, 2): t.Combine2siUyvy10ToUyvy16(&links, d); break;
        case Key4k(1, 10): t.Combine2siUyvy10ToYuv422P16(&links, &dst); break;
        case Key4k(1, 16): t.Combine2siUyvy10ToV210(&links, d); break;
        case Key4k(2, 2): t.Combine2siUyvy16(&links, d); break;
        default: t.Combine2siUyvy16ToYuv422P16(&links, &dst); break;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT RunSplit(bool square, std::int32_t p, std::int32_t l, MxPlaneList& src, MxPlaneList& links)
{
    if (!MxHasSplit4k(square, p, l) || src.empty())
        return ZQAPI_E_NOT_SUPPORTED;
    MxTransform& t = MxTransform::Get();
    MxPlaneDesc* s = &src[0];
    if (square) {
        switch (Key4k(p, l)) {
        case Key4k(0, 0): t.SplitSquareUyvy8(s, &links); break;
        case Key4k(1, 1): t.SplitSquareUyvy10(s, &links); break;
        case Key4k(2, 1): t.SplitSquareUyvy16ToUyvy10(s, &links); break;
        case Key4k(2, 2): t.SplitSquareUyvy16(s, &links); break;
        case Key4k(9, 0): t.SplitSquareYuv422P8ToUyvy8(&src, &links); break;
        case Key4k(10, 1): t.SplitSquareYuv422P16ToUyvy10(&src, &links); break;
        case Key4k(10, 2): t.SplitSquareYuv422P16ToUyvy16(&src, &links); break;
        default: t.SplitSquareV210ToUyvy10(s, &links); break;
        }
    } else {
        switch (Key4k(p, l)) {
        case Key4k(0, 0): t.Split2siUyvy8(s, &links); break;
        case Key4k(1, 1): t.Split2siUyvy10(s, &links); break;
        case Key4k(2, 2): t.Split2siUyvy16(s, &links); break;
        case Key4k(9, 0): t.Split2siYuv422P8ToUyvy8(&src, &links); break;
        case Key4k(10, 1): t.Split2siYuv422P16ToUyvy10(&src, &links); break;
        case Key4k(10, 2): t.Split2siYuv422P16ToUyvy16(&src, &links); break;
        default: t.Split2siV210ToUyvy10(s, &links); break;
        }
    }
    return ZQAPI_OK;
}

// A field-1 video buffer without a link of the frame's 4K geometry in a format, with memory.
MxDataBufVideo* NewPictureBuffer(IMxFrame& frame, std::int32_t format, std::int32_t firstLine, std::int32_t numLines,
                                 std::int32_t lineAlignment, bool allocate)
{
    // The reference that comes with the new buffer belongs to the caller, which has to release it.
    auto* buf = new MxDataBufVideo(1, nullptr, -1);
    MxVideoBufSettings settings;
    settings.m_StartLine1 = firstLine;
    settings.m_NumLines1 = numLines;
    settings.m_PxFmt = format;
    settings.m_LineAlignment = lineAlignment;
    // A buffer that cannot be shaped or given memory fails the steps that use it, frame by frame.
    if (!ZqFailed(buf->Init(settings, frame.m_VidStd.GetVideoProps(format))) && allocate)
        buf->AllocateReset(frame);
    return buf;
}

}  // namespace

// ---- Video combine ----

MxActionCombine4k::MxActionCombine4k(MxDataBufVideo* target) : MxAction(kCombine4k), m_Target(target)
{
    if (m_Target != nullptr)
        m_Target->AddRef();
    m_PicturePlanes.reserve(kPicturePlanes);
}

MxActionCombine4k::~MxActionCombine4k()
{
    if (m_Combined != nullptr)
        m_Combined->Release();
    MxReleaseAction(m_PostTf);
    if (m_Target != nullptr)
        m_Target->Release();
}

ZQAPI_RESULT MxActionCombine4k::Prepare(IMxFrame& frame)
{
    // The first link's descriptor is used without a test further down, so an empty list, or one
    // that starts with a buffer of another type, ends here.
    if (m_Target == nullptr || m_Links.m_Bufs.empty() || VideoDesc(m_Links.m_Bufs[0]) == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (m_Target->m_BufState != 2)
        m_Target->AllocateReset(frame);
    const MxVideoBufDesc& first = *VideoDesc(m_Links.m_Bufs[0]);
    const std::int32_t l = first.m_PxFmt, t = m_Target->m_Desc->m_PxFmt;
    const bool square = frame.m_VidStd.Is4kLinkStd1();
    // One pass is enough when a transform leads from the link format to the target's and the
    // target is exactly two links wide, such as 3840 for links of 1920. Otherwise the links are
    // joined in their own format and m_PostTf makes the target from the result.
    const bool direct = MxHasCombine4k(square, l, t) && m_Target->m_Desc->m_Width == 2 * first.m_Width;
    if (direct) {
        // m_Combined gets its own reference even when it is the target, so the destructor can
        // release both alike.
        m_Target->AddRef();
        m_Combined = m_Target;
        return ZQAPI_OK;
    }
    const MxVideoBufDesc* third = m_Links.m_Bufs.size() >= 3 ? VideoDesc(m_Links.m_Bufs[2]) : nullptr;
    std::int32_t firstLine = first.m_Planes[0].m_StartLine;
    if (!square) {
        // The earlier of the two pairs' first picture lines: each pair carries its own lines.
        // Asked: 2 x the first link's first line - 1, which holds when all four links carry the
        // same link lines; the transfers give each pair its own lines of the window (see the
        // input transfer plan), so a window from an even line starts on links 2 and 3.
        firstLine = MxInterleavePictureLine(LinkIndexOf(m_Links.m_Bufs[0]), firstLine);
        if (third != nullptr)
            firstLine =
                std::min(firstLine, MxInterleavePictureLine(LinkIndexOf(m_Links.m_Bufs[2]), third->m_Planes[0].m_StartLine));
    } else if (LinkIndexOf(m_Links.m_Bufs[0]) == 2) {
        firstLine += frame.m_VidStd.m_FrameProps.GetNumVideoLines(1);
    }
    // Both layouts add up the same way, since a pair supplies whole picture lines in each: 1080
    // from the first link and 1080 from the third make 2160.
    std::int32_t lines = first.m_NumLines;
    if (third != nullptr)
        lines += third->m_NumLines;
    MxDataBufVideo* between = NewPictureBuffer(frame, l, firstLine, lines, 16, true);
    // Takes over the reference from NewPictureBuffer, hence no AddRef.
    m_Combined = between;
    m_PostTf = new MxActionTf();
    m_PostTf->SetSrcBuf(m_Combined);
    m_PostTf->SetBuf(m_Target);
    m_PostTf->m_Shared = false;
    return m_PostTf->CheckBuffers(frame);
}

ZQAPI_RESULT MxActionCombine4k::Execute(IMxFrame& frame, bool ok)
{
    if (!ok)
        return Finish(ZQAPI_E_INTERNAL);
    const MxVideoBufDesc* combined = VideoDesc(m_Combined);
    if (combined == nullptr || m_Links.m_Bufs.empty())
        return Finish(ZQAPI_E_INVALID_BUF);
    MxPlaneList& links = m_Links.m_Planes;
    // Rebuilt on every run, because the steps below move and swap the entries.
    links.clear();
    for (MxDataBuf* buf : m_Links.m_Bufs) {
        const MxVideoBufDesc* d = VideoDesc(buf);
        if (d == nullptr || d->m_Planes[0].m_Data == nullptr)
            return Finish(ZQAPI_E_INVALID_BUF);
        links.push_back(VideoPlaneOf(*d, 0));
    }
    MxPlaneList& dst = m_PicturePlanes;
    PlanesOf(*combined, dst);
    if (dst.empty() || dst[0].Data == nullptr)
        return Finish(ZQAPI_E_INVALID_BUF);
    const MxVideoBufDesc& first = *VideoDesc(m_Links.m_Bufs[0]);
    const std::int32_t p = combined->m_Planes[0].m_StartLine;
    // The first link's stride is used to step through all of them, so the links must share one
    // line layout.
    const std::int64_t z = LinkStride(links[0], first.m_PxFmt);
    const bool linkTwoFirst = LinkIndexOf(m_Links.m_Bufs[0]) == 2;
    const MxVidStdPropsSdi& vs = frame.m_VidStd;
    const bool square = vs.Is4kLinkStd1();
    const bool interleave = vs.IsMultiLink4k();
    if (square) {
        std::int64_t c = p - first.m_Planes[0].m_StartLine;
        if (linkTwoFirst)
            c -= vs.m_FrameProps.GetNumVideoLines(1);
        for (std::size_t k = 0; k < 2 && k < links.size(); ++k)
            Advance(links[k], c, z);
    } else if (interleave) {
        std::int32_t a = first.m_Planes[0].m_StartLine;
        std::int32_t b = links.size() >= 4 ? VideoDesc(m_Links.m_Bufs[2])->m_Planes[0].m_StartLine : 0;
        if (links.size() < 4) {
            links.resize(4);  // two empty entries complete the list
            // The links present are the second pair, so they move to entries 2 and 3 and the empty
            // ones to the front. A first line of 0 marks the absent pair, which works because
            // lines count from 1.
            if (linkTwoFirst) {
                std::swap(links[0], links[2]);
                std::swap(links[1], links[3]);
                b = a;
                a = 0;
            }
        }
        if (a != 0) {
            const std::int64_t f = p / 2 - a + 1;
            for (std::size_t k = 0; k < 2; ++k)
                Advance(links[k], f, z);
        }
        if (b != 0) {
            const std::int64_t g = (p - 1) / 2 + 1 - b;
            for (std::size_t k = 2; k < 4; ++k)
                Advance(links[k], g, z);
        }
        // An even first line belongs to the second pair, while the transform takes its top line
        // from entries 0 and 1, so the pairs change places. Without this every two neighbouring
        // picture lines would be exchanged.
        if (p % 2 == 0) {
            std::swap(links[0], links[2]);
            std::swap(links[1], links[3]);
        }
    }
    if (!vs.IsValid() || (!square && !interleave))
        return Finish(ZQAPI_E_NOT_SUPPORTED);
    // Has to follow the moves above, when the heights tell how many lines are really left; the
    // picture is then cut to what they can fill.
    ClampPicture(dst, LinkPictureLines(square, links));
    ZQAPI_RESULT r = RunCombine(square, first.m_PxFmt, combined->m_PxFmt, links, dst);
    // Runs only on a picture joined without an error. On the direct path there is no such step,
    // and the target is already written.
    if (!ZqFailed(r) && m_PostTf != nullptr)
        r = m_PostTf->Execute(frame, true);
    return Finish(r);
}

// ---- Raw combine ----

MxActionCombine4kRaw::MxActionCombine4kRaw(MxDataBufRawSdi* target) : MxAction(kCombine4kRaw), m_Target(target)
{
    if (m_Target != nullptr)
        m_Target->AddRef();
}

MxActionCombine4kRaw::~MxActionCombine4kRaw()
{
    if (m_Combined != nullptr)
        m_Combined->Release();
    MxReleaseAction(m_PostTf);
    if (m_Target != nullptr)
        m_Target->Release();
}

ZQAPI_RESULT MxActionCombine4kRaw::Prepare(IMxFrame& frame)
{
    if (m_Target == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (m_Target->m_BufState != 2)
        m_Target->Allocate(frame);
    m_Target->AddRef();
    // Prepare may run again, so the reference of the earlier run is given back before the pointer
    // is replaced.
    if (m_Combined != nullptr)
        m_Combined->Release();
    m_Combined = m_Target;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionCombine4kRaw::Execute(IMxFrame& frame, bool ok)
{
    if (!ok)
        return Finish(ZQAPI_E_INTERNAL);
    if (m_Combined == nullptr || m_Combined->m_BufType != MX_DATABUF_RAWSDI)
        return Finish(ZQAPI_E_INVALID_BUF);
    // An invalid standard becomes -1 and falls out with the range check, which leaves 0, 2 and 3
    // as the link standards accepted.
    const std::int32_t linkStd = frame.m_VidStd.IsValid() ? frame.m_VidStd.m_LinkStd : -1;
    if (linkStd == 1 || linkStd < 0 || linkStd > 3)
        return Finish(ZQAPI_E_NOT_SUPPORTED);
    MxPlaneList& links = m_Links.m_Planes;
    links.clear();
    for (MxDataBuf* buf : m_Links.m_Bufs) {
        if (buf->m_BufType != MX_DATABUF_RAWSDI)
            return Finish(ZQAPI_E_INVALID_BUF);
        links.push_back(MxRawPlane(*static_cast<MxDataBufRawSdi*>(buf)->m_Desc));
    }
    const MxRawSdiBufDesc& out = *static_cast<MxDataBufRawSdi*>(m_Combined)->m_Desc;
    // Stops an empty list before m_Bufs[0] is read below.
    if (links.empty())
        return Finish(ZQAPI_E_INVALID_BUF);
    const std::int32_t l = static_cast<MxDataBufRawSdi*>(m_Links.m_Bufs[0])->m_Desc->m_Format;
    // Raw links are joined without conversion: links and target must have the same format, and
    // only 1 and 2 are taken. The first link's format stands for the whole list.
    if (!((l == 1 && out.m_Format == 1) || (l == 2 && out.m_Format == 2)))
        return Finish(ZQAPI_E_NOT_SUPPORTED);
    MxPlaneDesc dst = MxRawPlane(out);
    return Finish(MxRawMultiplex(true, l, dst, links));
}

// ---- Video split ----

MxActionSplit4k::MxActionSplit4k(MxDataBufVideo* source, std::int32_t firstLine, std::int32_t numLines)
    : MxAction(kSplit4k), m_Source(source), m_FirstLine(firstLine), m_NumLines(numLines)
{
    if (m_Source != nullptr)
        m_Source->AddRef();
    m_PicturePlanes.reserve(kPicturePlanes);
    m_Skip.reserve(kLinks);
    m_Trim.reserve(kLinks);
}

MxActionSplit4k::~MxActionSplit4k()
{
    if (m_Source != nullptr)
        m_Source->Release();
    MxReleaseAction(m_PreTf);
    if (m_Intermediate != nullptr)
        m_Intermediate->Release();
}

ZQAPI_RESULT MxActionSplit4k::Prepare(IMxFrame& frame)
{
    if (m_Source == nullptr || m_Links.m_Bufs.empty() || VideoDesc(m_Links.m_Bufs[0]) == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const std::int32_t s = m_Source->m_Desc->m_PxFmt;
    const std::int32_t k = VideoDesc(m_Links.m_Bufs[0])->m_PxFmt;
    // The listed source formats have no split of their own, and neither has 2 to 1 with
    // interleave, so the picture is first brought into the link format and then split like to
    // like. Format 10 onto links of format 1 needs no such step and is split directly.
    const bool convert = (s >= 3 && s <= 6) || (s >= 11 && s <= 14) || (s == 2 && k == 1 && frame.m_VidStd.IsMultiLink4k());
    const std::int32_t alignment = convert ? 16 : frame.m_RowConfig != nullptr ? frame.m_RowConfig->m_Video.m_LineAlignment : -1;
    // Made without memory, because the choice between the source's memory and its own is settled
    // only below.
    m_Intermediate = NewPictureBuffer(frame, convert ? k : s, m_FirstLine, m_NumLines, alignment, false);
    m_PreTf = new MxActionTf();
    m_PreTf->SetSrcBuf(m_Source);
    m_PreTf->SetBuf(m_Intermediate);
    const ZQAPI_RESULT r = m_PreTf->CheckBuffers(frame);
    // Where the step would do no more than copy, the intermediate uses the source's memory
    // instead. The reference held in m_Source keeps that buffer alive meanwhile.
    if (m_PreTf->CanShare() || (m_PreTf->m_Flags & MxActionTf::kCopy)) {
        m_PreTf->m_Shared = true;
        m_PreTf->ShareSrcMemory();
    } else {
        m_PreTf->AllocateBuf(frame);
    }
    return r;
}

ZQAPI_RESULT MxActionSplit4k::Execute(IMxFrame& frame, bool ok)
{
    if (!ok)
        return Finish(ZQAPI_E_INTERNAL);
    if (m_PreTf != nullptr) {
        // Has to come first: the intermediate picture read below is the output of this step.
        const ZQAPI_RESULT r = m_PreTf->Execute(frame, true);
        if (ZqFailed(r))
            return Finish(r);
    }
    const MxVideoBufDesc* picture = VideoDesc(m_Intermediate);
    if (picture == nullptr || m_Links.m_Bufs.empty())
        return Finish(ZQAPI_E_INVALID_BUF);
    MxPlaneList& src = m_PicturePlanes;
    PlanesOf(*picture, src);
    if (src.empty() || src[0].Data == nullptr)
        return Finish(ZQAPI_E_INVALID_BUF);
    MxPlaneList& links = m_Links.m_Planes;
    links.clear();
    for (MxDataBuf* buf : m_Links.m_Bufs) {
        const MxVideoBufDesc* d = VideoDesc(buf);
        if (d == nullptr || d->m_Planes[0].m_Data == nullptr)
            return Finish(ZQAPI_E_INVALID_BUF);
        links.push_back(VideoPlaneOf(*d, 0));
    }
    const MxVidStdPropsSdi& vs = frame.m_VidStd;
    // The picture's active lines (a 2160-line picture's twice its links'), from the timing of the
    // frame's own standard, which the frame already holds.
    const std::int32_t h = (vs.Is4k() ? 2 : 1) * vs.m_FrameProps.GetNumVideoLines(3);
    const std::int32_t g = picture->m_Planes[0].m_StartLine;
    const std::int32_t m = picture->m_Planes[0].m_NumLines;
    const std::size_t n = links.size();
    std::vector<std::int64_t>& skip = m_Skip;
    std::vector<std::int64_t>& trim = m_Trim;
    skip.assign(n, 0);
    trim.assign(n, 0);
    // Every link buffer was checked above to be a video buffer.
    auto firstOf = [&](std::size_t k) { return VideoDesc(m_Links.m_Bufs[k])->m_Planes[0].m_StartLine; };
    auto linesOf = [&](std::size_t k) { return VideoDesc(m_Links.m_Bufs[k])->m_Planes[0].m_NumLines; };
    // Both links of a pair cover the same lines and get the same value; the bound on n keeps a
    // short list from being overrun.
    auto setPair = [&](std::vector<std::int64_t>& v, std::size_t k, std::int64_t value) {
        for (std::size_t j = k; j < k + 2 && j < n; ++j)
            v[j] = value;
    };
    const bool square = vs.Is4kLinkStd1();
    if (square) {
        const std::int32_t half = h / 2;
        const std::int32_t first = g > half ? g - half : g;
        if (first > firstOf(0))
            setPair(skip, 0, first - firstOf(0));
        std::int32_t last = g + m - 1;
        if (last > half)
            last -= half;
        if (n >= 2) {
            const std::size_t k2 = n - 2;
            const std::int32_t o = firstOf(k2) + linesOf(k2) - 1;
            if (last < o)
                setPair(trim, k2, o - last);
        }
    } else {
        const std::int32_t l = (g + 1) / 2;
        if (l > firstOf(0))
            setPair(skip, 0, l - firstOf(0));
        if (n >= 3) {
            const std::int32_t c = (g + 2) / 2;
            if (c > firstOf(2))
                setPair(skip, 2, c - firstOf(2));
        }
        // Reads skip, so it has to follow the steps above. The first pair takes the odd line: 5
        // picture lines become 3 and 2. With 1080 link lines, 10 skipped and m 2000, the pair is
        // trimmed by 70.
        setPair(trim, 0, linesOf(0) - skip[0] - (m + 1) / 2);
        if (n >= 3)
            setPair(trim, 2, linesOf(2) - skip[2] - m / 2);
    }
    const std::int32_t linkFormat = VideoDesc(m_Links.m_Bufs[0])->m_PxFmt;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t stride = LinkStride(links[k], linkFormat);
        // Skipped lines go from the top by moving the plane; trimmed ones go from the bottom by
        // lowering the height alone.
        Advance(links[k], skip[k], stride);
        // Links with more room than the picture gives keep it; a link never grows.
        links[k].Height = std::int32_t(std::max<std::int64_t>(links[k].Height - std::max<std::int64_t>(trim[k], 0), 0));
    }
    if (!vs.IsValid() || (!square && !vs.IsMultiLink4k()))
        return Finish(ZQAPI_E_NOT_SUPPORTED);
    if (square) {
        // The picture is cut first, because ClampSquareLinks shares out the height that is left
        // after the cut.
        ClampPicture(src, LinkPictureLines(true, links));
        ClampSquareLinks(links, src[0].Height);
    } else {
        if (links.size() < 4)
            links.resize(4);
        ClampPicture(src, LinkPictureLines(false, links));
    }
    return Finish(RunSplit(square, picture->m_PxFmt, linkFormat, src, links));
}

}  // namespace Zqapi::Dez1_0
