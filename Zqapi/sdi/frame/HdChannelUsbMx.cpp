// The matrix framework's USB frame channel: whole line parts of ancillary data.

#include "Zqapi/sdi/frame/HdChannelUsbMx.h"

#include <algorithm>
#include <cstring>

#include "Zqapi/sdi/HdChannelCodes.h"

namespace Zqapi {

ZQAPI_RESULT HdChannelUsbMx::Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (ring || third != 0)
        return ZQAPI_E_NOT_SUPPORTED;
    return StartReception(firstFrame, false);
}

ZQAPI_RESULT HdChannelUsbMx::ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const bool split = tr.Split() != 0;
    if (split && tr.m_pBuf2 == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (split && tr.m_BufSize2 != tr.m_BufSize)
        return ZQAPI_E_INTERNAL;
    if (tr.m_StartLine < 1 || tr.m_NumLines < 1 || tr.m_StartLine + tr.m_NumLines - 1 > m_Props.GetNumLines())
        return ZQAPI_E_INVALID_ARG;
    std::unique_lock<std::mutex> lock;
    Slot* s = LockFrame(tr.m_Frame, lock);
    if (s == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    const bool hd = m_Props.IsHd();
    if (split != hd)
        return ZQAPI_E_INVALID_BUF;
    const bool hanc = tr.Space() == HDCH_ANC_HANC;
    if ((hanc && tr.TimingRef() != 1) || (!hanc && tr.TimingRef() != 0))
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t first = tr.m_StartLine, last = tr.m_StartLine + tr.m_NumLines - 1;
    const std::int32_t V = m_Props.m_NumVideoSyms;
    const auto run = [&](std::int32_t line, std::int32_t which, std::int32_t& begin) {
        const std::int32_t end = s->m_Lines[std::size_t(line)][std::size_t(which)];
        begin = s->m_Lines[std::size_t(line - 1)][std::size_t(which)];
        return end - begin;
    };
    // Needed symbols of each buffer.
    std::int64_t need = 0;
    for (std::int32_t line = first; line <= last; ++line) {
        std::int32_t b = 0;
        if (hanc) {
            const std::int32_t y = run(line, 0, b), c = hd ? run(line, 1, b) : 0;
            need += (hd ? 8 : 4) + std::max(y, c) + 4;
        } else {
            need += hd ? V / 2 : V;
        }
    }
    if (hanc)
        need += 4;
    if (need * 2 > tr.m_BufSize)
        return ZQAPI_E_BUF_TOO_SMALL;
    auto* y16 = reinterpret_cast<std::uint16_t*>(tr.m_pBuf);
    auto* c16 = reinterpret_cast<std::uint16_t*>(tr.m_pBuf2);
    std::int64_t at = 0;  // the same in both buffers
    const auto put = [&](std::uint16_t yv, std::uint16_t cv) {
        y16[at] = yv;
        if (hd)
            c16[at] = cv;
        ++at;
    };
    for (std::int32_t line = first; line <= last; ++line) {
        const std::uint16_t eav = m_Props.GetTrsXyzWord(line, 1), sav = m_Props.GetTrsXyzWord(line, 0);
        std::int32_t yb = 0, cb = 0;
        if (hanc) {
            const std::int32_t yn = run(line, 0, yb), cn = hd ? run(line, 1, cb) : 0;
            put(0x3FF, 0x3FF);
            put(0, 0);
            put(0, 0);
            put(eav, eav);
            if (hd) {
                const auto ln0 = std::uint16_t((((line >> 6) & 1) ? 0 : 0x200) | (line & 0x7F) << 2);
                const auto ln1 = std::uint16_t(0x200 | ((line >> 7) & 0xF) << 2);
                put(ln0, ln0);
                put(ln1, ln1);
                put(0x100, 0x100);
                put(0x100, 0x100);
            }
            const std::int32_t n = std::max(yn, cn);
            for (std::int32_t j = 0; j < n; ++j)
                put(j < yn ? s->m_Hanc[std::size_t(yb + j)] : 0x040, j < cn ? s->m_Hanc2[std::size_t(cb + j)] : 0x200);
            put(0x3FF, 0x3FF);
            put(0, 0);
            put(0, 0);
            put(sav, sav);
        } else {
            const std::int32_t yn = run(line, 2, yb), cn = hd ? run(line, 3, cb) : 0;
            if (hd) {
                for (std::int32_t j = 0; j < V / 2; ++j)
                    put(j < yn ? s->m_Vanc[std::size_t(yb + j)] : 0x040, j < cn ? s->m_Vanc2[std::size_t(cb + j)] : 0x200);
            } else {
                for (std::int32_t j = 0; j < V; ++j)
                    put(j < yn ? s->m_Vanc[std::size_t(yb + j)] : ((j & 1) == 0 ? 0x200 : 0x040), 0);
            }
        }
    }
    if (hanc)
        for (int i = 0; i < 4; ++i)
            put(0x3FF, 0x3FF);
    tr.m_BufSize = std::int32_t(at * 2);
    if (hd)
        tr.m_BufSize2 = std::int32_t(at * 2);
    return ZQAPI_OK;
}

}  // namespace Zqapi
