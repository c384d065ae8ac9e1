/*
 * Cuts the interleaved raw lines of a 4K frame into four link buffers, and holds the raw multiplex
 * operation that can also join them. Prepare sets up a multiplex buffer and a transform action
 * that fills it or points it at the source's memory. Execute then runs that transform for the
 * frame, describes the multiplex and link buffers as planes and has MxRawMultiplex split them.
 * Prepare therefore has to come before Execute, which refuses to work without a multiplex buffer.
 */
#include "Zqapi/matrix/actions/MxRaw4kSplit.h"

#include <algorithm>

namespace Zqapi::Dez1_0 {

MxPlaneDesc MxRawPlane(const MxRawSdiBufDesc& d)
{
    MxPlaneDesc p;
    p.Data = d.m_Data;
    // Plane widths count symbols, two for each sample: 2200 samples a line give 4400.
    p.Width = 2 * d.m_SamplesPerLine;
    p.Height = d.m_NumLines;
    p.Stride = d.m_LineBytes;
    p.ColorMatrix = 0;
    p.TopDown = 1;
    return p;
}

ZQAPI_RESULT MxRawMultiplex(bool combine, std::int32_t format, MxPlaneDesc& raw, MxPlaneList& links)
{
    if (format != 1 && format != 2)
        return ZQAPI_E_NOT_SUPPORTED;
    if (links.size() != 4 || raw.Data == nullptr || raw.Width <= 0)
        return ZQAPI_E_INVALID_BUF;
    // Every link must hold a quarter of each raw line, for every raw line.
    for (const MxPlaneDesc& l : links)
        if (l.Data == nullptr || l.Height < raw.Height || std::int64_t(l.Width) * 4 < raw.Width)
            return ZQAPI_E_INVALID_BUF;
    MxTransform& t = MxTransform::Get();
    // The processor versions work in blocks of 64 raw samples; other widths take the base.
    const bool blocks = raw.Width % 64 == 0;
    // The qualified calls name the base class and so bypass the processor's override. A raw width
    // of 17600 is 275 blocks of 64 and takes the override; 8800 leaves a remainder of 32 and takes
    // the base.
    if (combine) {
        if (format == 1)
            blocks ? t.CombineRawPacked10(&links, &raw) : t.MxTransform::CombineRawPacked10(&links, &raw);
        else
            blocks ? t.CombineRaw16(&links, &raw) : t.MxTransform::CombineRaw16(&links, &raw);
    } else {
        if (format == 1)
            blocks ? t.SplitRawPacked10(&raw, &links) : t.MxTransform::SplitRawPacked10(&raw, &links);
        else
            blocks ? t.SplitRaw16(&raw, &links) : t.MxTransform::SplitRaw16(&raw, &links);
    }
    return ZQAPI_OK;
}

MxActionSplit4kRaw::MxActionSplit4kRaw(MxDataBufRawSdi* source) : MxAction(kSplit4kRaw), m_Source(source)
{
    // The action holds its own reference on the source until its destructor.
    if (m_Source != nullptr)
        m_Source->AddRef();
}

MxActionSplit4kRaw::~MxActionSplit4kRaw()
{
    if (m_Multiplex != nullptr)
        m_Multiplex->Release();
    MxReleaseAction(m_Tf);
    if (m_Source != nullptr)
        m_Source->Release();
}

ZQAPI_RESULT MxActionSplit4kRaw::Prepare(IMxFrame& frame)
{
    if (m_Source == nullptr)
        return ZQAPI_E_INVALID_BUF;
    // A repeated call lets go of the earlier multiplex and transform before replacing them.
    if (m_Multiplex != nullptr)
        m_Multiplex->Release();
    MxReleaseAction(m_Tf);
    m_Multiplex = new MxDataBufRawSdi(nullptr, -1);
    MxRawSdiSettings settings;
    settings.m_Format = m_Source->m_Desc->m_Format;
    settings.m_StartLine = m_Source->m_Desc->m_StartLine;
    settings.m_NumLines = m_Source->m_Desc->m_NumLines;
    settings.m_LineAlignment = -1;
    ZQAPI_RESULT r = m_Multiplex->Init(settings, frame.m_VidStd.m_FrameProps, frame.m_VidStd.GetNumPorts());
    m_Tf = new MxActionTf();
    m_Tf->SetSrcBuf(m_Source);
    m_Tf->SetBuf(m_Multiplex);
    // Has to run before the tests below, since it sets the flags they read. The steps go on after
    // an error, and r keeps the first one.
    const ZQAPI_RESULT check = m_Tf->CheckBuffers(frame);
    if (!ZqFailed(r))
        r = check;
    if (!m_Tf->IsUnchanged() && !(m_Tf->m_Flags & MxActionTf::kCopy)) {
        const ZQAPI_RESULT a = m_Tf->AllocateBuf(frame);
        if (!ZqFailed(r))
            r = a;
    } else {
        m_Tf->m_Shared = true;
        m_Tf->ShareSrcMemory();
    }
    return r;
}

ZQAPI_RESULT MxActionSplit4kRaw::Execute(IMxFrame& frame, bool ok)
{
    if (!ok)
        return Finish(ZQAPI_E_INTERNAL);
    if (m_Tf != nullptr) {
        const ZQAPI_RESULT r = m_Tf->Execute(frame, true);
        if (ZqFailed(r))
            return Finish(r);
    }
    // Without the multiplex or links, with a link that is not a raw buffer, or with other than
    // four links able to hold the raw lines (MxRawMultiplex), the action gives ZQAPI_E_INVALID_BUF
    // rather than taking the first link's symbol format from an empty list or writing past a link.
    if (m_Multiplex == nullptr || m_Links.m_Bufs.empty())
        return Finish(ZQAPI_E_INVALID_BUF);
    MxPlaneDesc raw = MxRawPlane(*m_Multiplex->m_Desc);
    MxPlaneList& links = m_Links.m_Planes;
    // Described anew for each frame, so the planes follow the buffers' current data and are not
    // added to those of the frame before.
    links.clear();
    for (MxDataBuf* buf : m_Links.m_Bufs) {
        if (buf->m_BufType != MX_DATABUF_RAWSDI)
            return Finish(ZQAPI_E_INVALID_BUF);
        links.push_back(MxRawPlane(*static_cast<MxDataBufRawSdi*>(buf)->m_Desc));
    }
    const std::int32_t linkStd = frame.m_VidStd.IsValid() ? frame.m_VidStd.m_LinkStd : -1;
    const std::int32_t format = m_Multiplex->m_Desc->m_Format;
    // The cast holds because the loop above has refused links that are not raw. Only the first
    // link's format is compared.
    const std::int32_t linkFormat = static_cast<MxDataBufRawSdi*>(m_Links.m_Bufs[0])->m_Desc->m_Format;
    if ((linkStd != 0 && linkStd != 2 && linkStd != 3) || format != linkFormat || (format != 1 && format != 2))
        return Finish(ZQAPI_E_NOT_SUPPORTED);
    // false selects the split; the raw plane is the source and the links are written.
    return Finish(MxRawMultiplex(false, format, raw, links));
}

}  // namespace Zqapi::Dez1_0
