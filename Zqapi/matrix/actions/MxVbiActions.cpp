/*
 * Runs one line codec per action. Each Execute turns the action's buffer into a bounded line with
 * LineOf, checks that a record is there, calls the codec and passes the outcome to Finish. Execute
 * itself returns ZQAPI_OK on every path, so a failure shows in the finished result and not in the
 * return value.
 */
#include "Zqapi/matrix/actions/MxVbiActions.h"

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"

#include <algorithm>

namespace Zqapi::Dez1_0 {

namespace {

// The action's line buffer as a line: false without a video buffer with a luma plane. The
// width is bounded by what each plane holds.
bool LineOf(const MxDataBuf* buf, MxVbiLineBuf& line)
{
    if (buf == nullptr || buf->m_BufType != MX_DATABUF_VIDEO)
        return false;
    const auto* desc = static_cast<const MxDataBufVideo*>(buf)->m_Desc;
    if (desc == nullptr || desc->m_NumPlanes < 1 || desc->m_Planes[0].m_Data == nullptr || desc->m_Width <= 0)
        return false;
    std::int32_t width = desc->m_Width;
    // The codecs have m_Width as their only bound, so a short plane must shorten the whole line: a
    // width of 720 with a 700-byte chroma plane gives 700 samples. A size of 0 or less sets no
    // limit.
    if (desc->m_Planes[0].m_Size > 0)
        width = std::min(width, desc->m_Planes[0].m_Size);
    line.m_Luma = desc->m_Planes[0].m_Data;
    line.m_Chroma = nullptr;
    if (desc->m_NumPlanes >= 2 && desc->m_Planes[1].m_Data != nullptr) {
        line.m_Chroma = desc->m_Planes[1].m_Data;
        if (desc->m_Planes[1].m_Size > 0)
            width = std::min(width, desc->m_Planes[1].m_Size);
    }
    line.m_Width = width;
    return true;
}

constexpr std::int32_t k625i50 = 89;

}  // namespace

ZQAPI_RESULT MxActionLine21Dec::Execute(IMxFrame&, bool ok)
{
    MxVbiLineBuf line;
    if (!ok || m_Record == nullptr || !LineOf(m_Buf, line))
        Finish(ZQAPI_E_INVALID_BUF);
    else
        Finish(Line21Decode(*m_Record, line));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionLine21Enc::Execute(IMxFrame&, bool ok)
{
    MxVbiLineBuf line;
    if (!ok || m_Record == nullptr || !LineOf(m_Buf, line)) {
        Finish(ZQAPI_E_INVALID_BUF);
        return ZQAPI_OK;
    }
    const ZQAPI_RESULT result = Line21Encode(*m_Record, line);
    // Cleared after the call because Line21Encode draws data bits only for a valid record. The
    // path above that finds no usable buffer returns earlier and so keeps the pair.
    m_Record->m_Valid = false;
    Finish(result);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionWssDec::Execute(IMxFrame& frame, bool ok)
{
    MxVbiLineBuf line;
    // The video standard is tested before the codec is called, because WssDecode clears the record
    // as its first step.
    if (!ok || m_Record == nullptr || !LineOf(m_Buf, line))
        Finish(ZQAPI_E_INVALID_BUF);
    else if (frame.m_VideoStandard != k625i50)
        Finish(ZQAPI_E_NOT_SUPPORTED);
    else
        Finish(WssDecode(*m_Record, line));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionWssEnc::Execute(IMxFrame&, bool ok)
{
    MxVbiLineBuf line;
    if (!ok || m_Record == nullptr || !LineOf(m_Buf, line))
        Finish(ZQAPI_E_INVALID_BUF);
    else if (m_Record->m_State == 0 || m_Record->m_State == 1)
        Finish(WssEncode(*m_Record, line));
    else if (m_Record->m_State == 2)
        Finish(ZQAPI_E_NOT_SUPPORTED);
    else
        Finish(m_Result);  // another state leaves the result as it was
    return ZQAPI_OK;
}

}  // namespace Zqapi::Dez1_0
