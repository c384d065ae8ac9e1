#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"

namespace Zqapi {

MxCodedFramePropsSdi::MxCodedFramePropsSdi(const ZqVideoStandard& vs)
{
    Init(vs);
}

MxCodedFramePropsSdi::MxCodedFramePropsSdi(const MxVidStdPropsSdi& props)
{
    Init(props.IsValid() ? props.m_VidStd : ZqVideoStandard{});
}

bool MxCodedFramePropsSdi::Init(const ZqVideoStandard& vs)
{
    if (!MxFramePropsSdi::Init(vs))
        return false;
    if (!IsVidStd4k(vs) || m_Fields.empty()) {
        m_HorizontalFactor = 1;
        m_VerticalFactor = 1;
        return true;
    }
    m_HorizontalFactor = 2;
    m_VerticalFactor = 2;
    m_NumEavSyms *= 2;
    m_NumHancSyms *= 2;
    m_NumSavSyms *= 2;
    m_NumVideoSyms *= 2;
    MxSdiFieldLines& field = m_Fields.front();
    field.m_LastLine *= 2;
    field.m_LastVideoLine *= 2;
    field.m_FirstVideoLine = 2 * field.m_FirstVideoLine - 1;
    if (field.m_SwitchingLine != -1)
        field.m_SwitchingLine = 2 * field.m_SwitchingLine - 1;
    return true;
}

}  // namespace Zqapi
