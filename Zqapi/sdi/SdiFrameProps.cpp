// SDI line and field timing in the ports' flat form.

#include "Zqapi/sdi/SdiFrameProps.h"

#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

namespace {

bool IsSdiCodeKnown(std::int32_t code) noexcept { return code >= 50 && code <= 89; }

}  // namespace

bool SdiFrameProps::Init(const ZqVideoStandard& vs)
{
    Reset();
    if (!IsSdiCodeKnown(vs.m_VidStd))
        return false;
    // Only the two widening variants change the timing.
    const bool widened = (vs.m_VidStd == 88 && vs.m_Variant == 1) || (vs.m_VidStd == 89 && vs.m_Variant == 2);
    const MxFramePropsSdi props(ZqVideoStandard{vs.m_VidStd, widened ? vs.m_Variant : 0});
    if (!props.IsValid() || props.m_Fields.empty())
        return false;
    numLines = props.GetNumLines();
    const MxSdiFieldLines& f1 = props.m_Fields[0];
    field1FirstLine = f1.m_FirstLine;
    field1LastLine = f1.m_LastLine;
    field1FirstActiveLine = f1.m_FirstVideoLine;
    field1LastActiveLine = f1.m_LastVideoLine;
    field1SwitchingLine = f1.m_SwitchingLine;
    if (props.m_Fields.size() >= 2) {
        const MxSdiFieldLines& f2 = props.m_Fields[1];
        field2FirstLine = f2.m_FirstLine;
        field2LastLine = f2.m_LastLine;
        field2FirstActiveLine = f2.m_FirstVideoLine;
        field2LastActiveLine = f2.m_LastVideoLine;
        field2SwitchingLine = f2.m_SwitchingLine;
    }
    numActiveSyms = numVideoSyms = props.m_NumVideoSyms;
    numHancSyms = props.m_NumHancSyms;
    numSavSyms = props.m_NumSavSyms;
    numEavSyms = props.m_NumEavSyms;
    isInterlaced = props.IsInterlaced() ? 1 : 0;
    isFractional = props.IsFractional() ? 1 : 0;
    videoStandard = vs;
    return true;
}

bool SdiVideoProps::Init(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    *this = SdiVideoProps();
    const bool uhd = IsVidStd4k(vs);
    if (uhd ? linkStd < 0 || linkStd > 3 : linkStd != -1)
        return false;
    ZqVideoStandard timing = vs;
    if (uhd)
        timing = {vs.m_VidStd <= 55 ? vs.m_VidStd + 6 : vs.m_VidStd + 8, 0};
    if (!frameProps.Init(timing))
        return false;
    videoStandard = vs;
    linkStandard = linkStd;
    return true;
}

ZqFraction GetFrameRate(const ZqVideoStandard& vs) noexcept
{
    if (!IsSdiCodeKnown(vs.m_VidStd))
        return ZqFraction(-1, 1);
    const ZqRational32 rate = GetVidStdFrameRate(vs);
    return ZqFraction(rate.m_Num, rate.m_Den);
}

}  // namespace Zqapi

namespace Zqapi {

std::int32_t SdiFrameProps::GetNumFields() const noexcept
{
    // The field count would also be -1 without an audio sample-rate kind; the timing record
    // defines its fields as the ones above and carries no such kind, so the standard alone is
    // tested.
    if (videoStandard.m_VidStd == -1)
        return -1;
    return field2FirstLine == -1 ? 1 : 2;
}

std::int32_t GetSdiRateClass(const ZqVideoStandard& vs, std::int32_t linkStd) noexcept
{
    const std::int32_t c = vs.m_VidStd;
    if (c < 50 || c > 89)
        return -1;
    const bool uhd = IsVidStd4k(vs);
    if (uhd ? (linkStd < 0 || linkStd > 3) : linkStd != -1)
        return -1;
    if (c <= 55)
        return linkStd == 3 ? 4 : 2;  // one 12G link, else 3G links
    if (c <= 61)
        return 2;
    if (c <= 66)
        return linkStd == 2 ? 3 : 1;  // one 6G link, else HD links
    if (c <= 87)
        return 1;
    return 0;
}

}  // namespace Zqapi
