#pragma once
// The SDI frame the matrix engine handles as a whole. For every standard but the 2160-line ones
// it is the frame of one link; a 2160-line picture travels on links with the timing of the
// per-link 1080-line standard, and its coded frame doubles that geometry in both directions so
// that it describes the whole picture.

#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <cstdint>

namespace Zqapi {

class MxCodedFramePropsSdi : public MxFramePropsSdi {
public:
    // Invalid when the standard is (Init's result is not reported).
    explicit MxCodedFramePropsSdi(const ZqVideoStandard& vs);
    // The standard of the properties object, or none when it holds none.
    explicit MxCodedFramePropsSdi(const MxVidStdPropsSdi& props);
    ~MxCodedFramePropsSdi() override = default;

    // The link timing of the standard; for a 2160-line standard the symbols of every line part
    // and the first field's lines doubled (first video line and switching line 2 x value - 1).
    bool Init(const ZqVideoStandard& vs);

    std::int32_t m_HorizontalFactor = 1;
    std::int32_t m_VerticalFactor = 1;
};

}  // namespace Zqapi
