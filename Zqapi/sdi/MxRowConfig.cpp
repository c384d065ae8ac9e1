#include "Zqapi/sdi/MxRowConfig.h"

#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"

#include <algorithm>
#include <numeric>

namespace Zqapi {

namespace {

constexpr std::int32_t kVidStd525 = 88;

// A positive alignment made a multiple of 32 bytes; none (-1, 0) stays.
std::int32_t AlignTo32(std::int32_t alignment)
{
    return alignment > 0 ? std::lcm(alignment, 32) : alignment;
}

// The end (one past the last line) of the later-ending region, less the merged first line; -1
// when either runs to the end.
std::int32_t MergedCount(std::int32_t firstA, std::int32_t countA, std::int32_t firstB, std::int32_t countB,
                         std::int32_t mergedFirst)
{
    if (countA == -1 || countB == -1)
        return -1;
    return std::max(firstA + countA, firstB + countB) - mergedFirst;
}

}  // namespace

void MxRowConfig::Release() noexcept
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void MxRowConfig::ApplyDefaults(const MxVidStdPropsSdi& standard)
{
    if (m_DefaultsApplied)
        return;
    const MxFramePropsSdi& frame = standard.m_FrameProps;

    if (m_AudioEnable) {
        std::vector<std::int32_t> groups;
        for (const ZqMxAudioChannelConfig& entry : m_AudioChannels)
            if (entry.m_Mode == 0)
                groups.push_back(entry.m_Channel / 4);
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        for (std::int32_t group : groups) {
            for (std::int32_t n = 4 * group; n < 4 * group + 4; ++n) {
                const auto found = std::find_if(m_AudioChannels.begin(), m_AudioChannels.end(),
                                                [n](const ZqMxAudioChannelConfig& e) { return e.m_Channel == n; });
                if (found != m_AudioChannels.end() && (found->m_Enable || found->m_Mode == 0))
                    continue;
                ZqMxAudioChannelConfig added = m_AudioTemplate;
                added.m_Channel = n;
                if (!m_AudioTemplate.m_Enable || m_AudioTemplate.m_Mode == 2)
                    added.m_Mode = 0;
                m_AudioChannels.push_back(added);
            }
        }
    }

    if (m_VideoEnable) {
        // Active lines do not depend on the pixel format: a format the pieces do not know reads
        // them in the SDI line format.
        ZqMxVideoProps video = standard.GetVideoProps(static_cast<std::int32_t>(m_Video.m_PixelFormat));
        if (!video.IsValid())
            video = standard.GetVideoProps(1);
        if (video.IsValid() && !video.m_VideoFields.empty()) {
            if (m_Video.m_NumLines1 == -1)
                m_Video.m_NumLines1 = video.m_VideoFields[0].m_NumLines - m_Video.m_FirstLine1 + 1;
            if (video.IsInterlaced() && m_Video.m_NumLines2 == -1)
                m_Video.m_NumLines2 = video.m_VideoFields[1].m_NumLines - m_Video.m_FirstLine2 + 1;
        }
        m_Video.m_LineAlignment = AlignTo32(m_Video.m_LineAlignment);
        m_Video.m_BufferAlignment = AlignTo32(m_Video.m_BufferAlignment);
        if (m_Video.m_BufferAlignment < m_Video.m_LineAlignment)
            m_Video.m_BufferAlignment = m_Video.m_LineAlignment;
    }

    if (m_RawEnable) {
        if (m_Raw.m_NumLines == -1 && frame.IsValid())
            m_Raw.m_NumLines = frame.GetNumLines() - m_Raw.m_FirstLine + 1;
        m_Raw.m_LineAlignment = AlignTo32(m_Raw.m_LineAlignment);
    }

    if (m_AncEnable) {
        const bool sd = frame.IsSd();
        if (sd) {
            const bool is525 = standard.IsVidStd(kVidStd525);
            const std::int32_t indexLines[2] = {is525 ? 11 : 19, is525 ? 274 : 332};
            const std::int32_t vitcLines[2] = {is525 ? 11 : 9, is525 ? 274 : 322};
            for (int f = 0; f < 2; ++f) {
                if (m_VideoIndexLines[f] == -1)
                    m_VideoIndexLines[f] = indexLines[f];
                if (m_VitcLines[f] == -1)
                    m_VitcLines[f] = vitcLines[f];
            }
            if (m_RawVbiLines.empty())
                for (const MxSdiFieldLines& field : frame.m_Fields)
                    for (std::int32_t line = field.m_FirstLine; line < field.m_FirstVideoLine; ++line)
                        m_RawVbiLines.push_back(line);
        }
        if (m_AncAll) {
            m_Anc.m_Enable = true;
            for (ZqMxAncService* service : {&m_VideoIndex, &m_Wss, &m_Line21, &m_Teletext, &m_Vitc, &m_RawVbi})
                service->m_Enable = sd;
        }
    }
    m_DefaultsApplied = true;
}

ZqMxRawRegion MergeRawRegion(const ZqMxRawRegion& a, const ZqMxRawRegion& b)
{
    ZqMxRawRegion merged;
    merged.m_FirstLine = std::min(a.m_FirstLine, b.m_FirstLine);
    merged.m_NumLines = MergedCount(a.m_FirstLine, a.m_NumLines, b.m_FirstLine, b.m_NumLines, merged.m_FirstLine);
    merged.m_Format = a.m_Format == b.m_Format ? a.m_Format : 1;
    merged.m_LineAlignment = std::max(a.m_LineAlignment, b.m_LineAlignment);
    return merged;
}

MxDmaRegion MergeVideoRegion(const MxDmaRegion& a, const MxDmaRegion& b, std::uint32_t fallbackFormat)
{
    MxDmaRegion merged;
    merged.m_FirstLine1 = std::min(a.m_FirstLine1, b.m_FirstLine1);
    merged.m_NumLines1 = MergedCount(a.m_FirstLine1, a.m_NumLines1, b.m_FirstLine1, b.m_NumLines1, merged.m_FirstLine1);
    merged.m_FirstLine2 = std::min(a.m_FirstLine2, b.m_FirstLine2);
    merged.m_NumLines2 = MergedCount(a.m_FirstLine2, a.m_NumLines2, b.m_FirstLine2, b.m_NumLines2, merged.m_FirstLine2);
    merged.m_Scaling = (a.m_Scaling == 1 || b.m_Scaling == 1) ? 1 : (a.m_Scaling == 2 || b.m_Scaling == 2) ? 2 : 3;
    merged.m_LineAlignment = std::max(a.m_LineAlignment, b.m_LineAlignment);
    merged.m_BufferAlignment = std::max(a.m_BufferAlignment, b.m_BufferAlignment);
    merged.m_PixelFormat = a.m_PixelFormat == b.m_PixelFormat ? a.m_PixelFormat : fallbackFormat;
    merged.m_Reserved = 0;
    merged.m_Weave = false;
    return merged;
}

}  // namespace Zqapi
