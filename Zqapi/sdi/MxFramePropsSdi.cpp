// SDI video-standard timing: the table of codes 50 to 89, field queries, timing-reference words
// and the audio cadence.

#include "Zqapi/sdi/MxFramePropsSdi.h"

#include "Zqapi/sdi/ZqMxVideoProps.h"

namespace Zqapi {

namespace {

enum class SdiGeometry { Progressive1125, TwoField1125, Progressive750, Sd525, Sd625 };

SdiGeometry GeometryOf(std::int32_t code) noexcept
{
    if ((code >= 67 && code <= 69) || (code >= 75 && code <= 79))
        return SdiGeometry::TwoField1125;
    if (code >= 80 && code <= 87)
        return SdiGeometry::Progressive750;
    if (code == 88)
        return SdiGeometry::Sd525;
    if (code == 89)
        return SdiGeometry::Sd625;
    return SdiGeometry::Progressive1125;
}

std::int32_t FieldLineCount(const MxSdiFieldLines& f) noexcept
{
    return f.m_FirstLine < 1 || f.m_LastLine < f.m_FirstLine ? 0 : f.m_LastLine - f.m_FirstLine + 1;
}

std::int32_t FieldVideoLineCount(const MxSdiFieldLines& f) noexcept
{
    return f.m_FirstVideoLine < 1 || f.m_LastVideoLine < f.m_FirstVideoLine ? 0
                                                                             : f.m_LastVideoLine - f.m_FirstVideoLine + 1;
}

bool InRange(std::int32_t v, std::int32_t first, std::int32_t last) noexcept { return v >= first && v <= last; }

}  // namespace

// ---- Free functions ----

bool IsVidStd4k(const ZqVideoStandard& vs) noexcept
{
    const std::int32_t c = vs.m_VidStd;
    return (c >= 50 && c <= 55) || (c >= 62 && c <= 66);
}

ZqRational32 GetVidStdFrameRate(const ZqVideoStandard& vs) noexcept
{
    std::int64_t num = 0, den = 1;
    switch (vs.m_VidStd) {
    case 50: case 51: case 56: case 57: case 85:
        num = 50; break;
    case 52: case 53: case 58: case 59: case 86:
        num = 60000; den = 1001; break;
    case 54: case 55: case 60: case 61: case 87:
        num = 60; break;
    case 62: case 70: case 75: case 80:
        num = 24000; den = 1001; break;
    case 63: case 71: case 76: case 81:
        num = 24; break;
    case 64: case 67: case 72: case 77: case 82: case 89:
        num = 25; break;
    case 65: case 68: case 73: case 78: case 83: case 88:
        num = 30000; den = 1001; break;
    case 66: case 69: case 74: case 79: case 84:
        num = 30; break;
    default:
        break;
    }
    ZqRational32 rate{0, 1};
    ZqFraction(num, den).ToInt32Pair(rate);
    return rate;
}

// ---- MxFramePropsSdi ----

bool MxFramePropsSdi::Init(const ZqVideoStandard& vs)
{
    m_VidStd.m_VidStd = -1;
    if (vs.m_VidStd == -1 || CheckVidStdPars(vs) != ZQAPI_OK)
        return false;
    const ZqRational32 rate = GetVidStdFrameRate(vs);
    if (rate.m_Num == 0)
        return false;
    m_FrameRateNum = rate.m_Num;
    m_FrameRateDen = rate.m_Den;
    m_FramePeriodNs = std::int32_t((std::int64_t(rate.m_Den) * 1000000000 + rate.m_Num - 1) / rate.m_Num);

    const std::int32_t code = vs.m_VidStd;
    const std::int32_t num = rate.m_Num;
    const SdiGeometry geometry = GeometryOf(code);
    switch (geometry) {
    case SdiGeometry::Progressive1125:
        m_Fields.assign(1, {1, 1125, 42, 1121, 7});
        break;
    case SdiGeometry::TwoField1125:
        m_Fields = {{1, 563, 21, 560, 7}, {564, 1125, 584, 1123, 569}};
        break;
    case SdiGeometry::Progressive750:
        m_Fields.assign(1, {1, 750, 26, 745, 7});
        break;
    case SdiGeometry::Sd525:
        m_Fields = {{1, 262, vs.m_Variant == 1 ? 5 : 17, 260, 7}, {263, 525, vs.m_Variant == 1 ? 267 : 280, 522, 270}};
        break;
    case SdiGeometry::Sd625:
        m_Fields = {{1, 312, vs.m_Variant == 2 ? 7 : 23, 310, 6}, {313, 625, vs.m_Variant == 2 ? 320 : 336, 623, 319}};
        break;
    }

    if (geometry == SdiGeometry::Sd525 || geometry == SdiGeometry::Sd625) {
        m_NumEavSyms = m_NumSavSyms = 4;
        m_NumVideoSyms = 1440;
        m_NumHancSyms = geometry == SdiGeometry::Sd525 ? 268 : 280;
    } else {
        m_NumEavSyms = 16;
        m_NumSavSyms = 8;
        const bool sixty = num == 60 || num == 60000, thirty = num == 30 || num == 30000;
        if (geometry == SdiGeometry::Progressive750) {
            m_NumVideoSyms = 2560;
            m_NumHancSyms = sixty ? 716 : num == 50 ? 1376 : thirty ? 4016 : num == 25 ? 5336 : 5666;
        } else {
            m_NumVideoSyms = 3840;
            if (code >= 50 && code <= 61)
                m_NumHancSyms = sixty ? 536 : 1416;
            else
                m_NumHancSyms = thirty ? 536 : num == 25 ? 1416 : 1636;
        }
    }

    m_VidStd = vs;
    if (!InitAudio())
        m_VidStd.m_VidStd = -1;
    return IsValid();
}

bool MxFramePropsSdi::InitAudio()
{
    if (!IsValid())
        return false;
    const bool fast = m_FrameRateDen != 0 && double(m_FrameRateNum) / double(m_FrameRateDen) >= 50.0;
    m_MaxAudioGroups = Is3g() || (Is4k() && fast) ? 8 : 4;
    m_MaxAudioChannels = 4 * m_MaxAudioGroups;

    // Samples per frame as a reduced fraction: its denominator is the length of the cycle, its
    // numerator the samples of the whole cycle.
    const ZqFraction perFrame(48000LL * m_FrameRateDen, m_FrameRateNum);
    if (!perFrame.IsValid() || perFrame.m_Den <= 0 || perFrame.m_Den > 1000)
        return false;
    const std::int64_t low = perFrame.Floor();
    const std::int64_t high = perFrame > ZqFraction(low, 1) ? low + 1 : low;
    m_AudioCadence.clear();
    std::int64_t remaining = perFrame.m_Num;
    std::int64_t atHigh = perFrame.m_Den * high;
    for (std::int64_t k = 1; k <= perFrame.m_Den; ++k) {
        const std::int64_t samples = (k % 2 == 1 || atHigh <= remaining) ? high : low;
        m_AudioCadence.push_back({std::int32_t(samples), 0});
        remaining -= samples;
        atHigh -= high;
    }

    const std::int32_t lines = GetNumLines() - GetNumSwitchingLines();
    for (std::size_t i = 0; i < m_AudioCadence.size(); ++i) {
        std::int32_t l = lines;
        if (Is3gLevelB())
            l = l / 2 + (i % 2 == 0 ? 1 : 0);
        if (l <= 0)
            return false;
        m_AudioCadence[i].m_MaxSamplesPerLine = (m_AudioCadence[i].m_NumSamples + l - 1) / l;
    }
    return true;
}

bool MxFramePropsSdi::Is3g() const noexcept
{
    if (!IsValid() || Is4k() || m_FrameRateDen == 0)
        return false;
    return GetNumLines() == 1125 && double(m_FrameRateNum) / double(m_FrameRateDen) >= 50.0;
}

bool MxFramePropsSdi::Is3gLevelB() const noexcept
{
    const std::int32_t c = m_VidStd.m_VidStd;
    return Is3g() && (c == 57 || c == 59 || c == 61);
}

std::int32_t MxFramePropsSdi::GetNumLines() const noexcept
{
    std::int32_t n = 0;
    for (const MxSdiFieldLines& f : m_Fields)
        n += FieldLineCount(f);
    return n;
}

std::int32_t MxFramePropsSdi::FieldMember(int field, std::int32_t MxSdiFieldLines::*member) const noexcept
{
    if (field == 1)
        return m_Fields.empty() ? -1 : m_Fields[0].*member;
    if (field == 2 && IsValid() && m_Fields.size() == 2)
        return m_Fields[1].*member;
    return -1;
}

int MxFramePropsSdi::GetFieldOfLine(std::int32_t line) const noexcept
{
    // A line before the first (0 or below) lies outside field 1 and would be called field 2;
    // it lies in no field of the frame and gets -1 like a line past the last.
    if (!IsValid() || line < 1 || line > GetNumLines())
        return -1;
    return InRange(line, m_Fields[0].m_FirstLine, m_Fields[0].m_LastLine) ? 1 : 2;
}

bool MxFramePropsSdi::IsVideoLine(std::int32_t line) const noexcept
{
    if (!IsValid())
        return false;
    for (const MxSdiFieldLines& f : m_Fields)
        if (InRange(line, f.m_FirstVideoLine, f.m_LastVideoLine))
            return true;
    return false;
}

bool MxFramePropsSdi::IsVbiLine(std::int32_t line) const noexcept
{
    if (!IsValid())
        return false;
    for (const MxSdiFieldLines& f : m_Fields)
        if (InRange(line, f.m_FirstLine, f.m_LastLine) && !InRange(line, f.m_FirstVideoLine, f.m_LastVideoLine))
            return true;
    return false;
}

bool MxFramePropsSdi::IsSwitchingLine(std::int32_t line) const noexcept
{
    if (!IsValid())
        return false;
    for (const MxSdiFieldLines& f : m_Fields)
        if (f.m_SwitchingLine != -1 && line == f.m_SwitchingLine)
            return true;
    return false;
}

std::int32_t MxFramePropsSdi::GetNumVideoLines(int fieldMask) const noexcept
{
    std::int32_t n = 0;
    for (std::size_t i = 0; i < m_Fields.size() && i < 2; ++i)
        if (fieldMask & (1 << i))
            n += FieldVideoLineCount(m_Fields[i]);
    return n;
}

std::int32_t MxFramePropsSdi::GetNumVbiLines(int fieldMask) const noexcept
{
    std::int32_t n = 0;
    for (std::size_t i = 0; i < m_Fields.size() && i < 2; ++i)
        if (fieldMask & (1 << i)) {
            const std::int32_t blank = FieldLineCount(m_Fields[i]) - FieldVideoLineCount(m_Fields[i]);
            n += blank > 0 ? blank : 0;
        }
    return n;
}

std::int32_t MxFramePropsSdi::GetNumSwitchingLines() const noexcept
{
    std::int32_t n = 0;
    for (const MxSdiFieldLines& f : m_Fields)
        n += f.m_SwitchingLine != -1 ? 1 : 0;
    return n;
}

std::uint16_t MxFramePropsSdi::GetTrsXyzWord(std::int32_t line, int h) const noexcept
{
    unsigned f = 0, v = 0;
    const unsigned hb = h != 0 ? 1 : 0;
    if (IsValid()) {
        f = line <= GetNumLines() && !InRange(line, m_Fields[0].m_FirstLine, m_Fields[0].m_LastLine) ? 1 : 0;
        for (const MxSdiFieldLines& fl : m_Fields)
            if (InRange(line, fl.m_FirstLine, fl.m_LastLine) &&
                !InRange(line, fl.m_FirstVideoLine, fl.m_LastVideoLine)) {
                v = 1;
                break;
            }
    }
    return std::uint16_t(0x200 | f << 8 | v << 7 | hb << 6 | (v ^ hb) << 5 | (f ^ hb) << 4 | (f ^ v) << 3 |
                         (f ^ v ^ hb) << 2);
}

ZqFraction MxFramePropsSdi::GetVideoSamplesPerAudioSample() const noexcept
{
    if (!IsValid())
        return ZqFraction(-1, 1);
    const ZqFraction samplesPerFrame(std::int64_t(GetNumSymsPerLine()) * GetNumLines() / 2, 1);
    return samplesPerFrame * ZqFraction(m_FrameRateNum, m_FrameRateDen) / ZqFraction(48000, 1);
}

// ---- MxVidStdPropsSdi ----

bool MxVidStdPropsSdi::Init(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    m_VidStd.m_VidStd = -1;
    if (vs.m_VidStd == -1 || CheckVidStdPars(vs) != ZQAPI_OK)
        return false;
    m_LinkStd = -1;
    if (CheckLinkStd(linkStd) != ZQAPI_OK || (IsVidStd4k(vs) && linkStd == -1))
        return false;
    ZqVideoStandard timing = vs;
    if (vs.m_VidStd >= 50 && vs.m_VidStd <= 55)
        timing.m_VidStd = vs.m_VidStd + 6;
    else if (vs.m_VidStd >= 62 && vs.m_VidStd <= 66)
        timing.m_VidStd = vs.m_VidStd + 8;
    if (!m_FrameProps.Init(timing))
        return false;
    m_VidStd = vs;
    m_LinkStd = linkStd;
    return true;
}

ZqMxHancProps MxVidStdPropsSdi::GetHancProps(std::int32_t pixelFormat) const
{
    ZqMxHancProps hanc;
    hanc.Init(pixelFormat, m_FrameProps.GetNumHancSyms(true) / 2, m_FrameProps.GetNumLines(), 1);
    return hanc;
}

std::vector<ZqMxVancProps> MxVidStdPropsSdi::GetVancProps(std::int32_t pixelFormat) const
{
    std::vector<ZqMxVancProps> pieces;
    const std::int32_t width = m_FrameProps.GetNumVideoSyms() / 2;
    for (const MxSdiFieldLines& f : m_FrameProps.m_Fields) {
        if (f.m_FirstVideoLine - f.m_FirstLine > 0) {
            ZqMxVancProps top;
            top.Init(pixelFormat, width, f.m_FirstVideoLine - f.m_FirstLine, f.m_FirstLine);
            pieces.push_back(top);
        }
        if (f.m_LastLine - f.m_LastVideoLine > 0) {
            ZqMxVancProps bottom;
            bottom.Init(pixelFormat, width, f.m_LastLine - f.m_LastVideoLine, f.m_LastVideoLine + 1);
            pieces.push_back(bottom);
        }
    }
    return pieces;
}

ZqMxVideoProps MxVidStdPropsSdi::GetVideoProps(std::int32_t pixelFormat) const
{
    ZqMxVideoProps video;
    video.Init(*this, pixelFormat);
    return video;
}

}  // namespace Zqapi
