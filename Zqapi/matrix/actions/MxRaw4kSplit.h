#pragma once
// The raw 4K split of the transmit side: the frame's raw lines of a 4K picture hold the symbols
// of the four links interleaved one by one (raw sample 4n + j is sample n of link 3, 1, 2, 0 for
// j = 0..3); the action cuts them into the four link buffers. A transform action first brings
// the frame's raw buffer into a multiplex buffer of the link standard's line length, or points
// the multiplex buffer into the frame's memory when the layouts agree.

#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/actions/MxTransformAction.h"

#include <cstdint>

namespace Zqapi::Dez1_0 {

class MxActionSplit4kRaw : public MxAction {
public:
    static constexpr std::int32_t kSplit4kRaw = 8;

    explicit MxActionSplit4kRaw(MxDataBufRawSdi* source);
    ~MxActionSplit4kRaw() override;

    void AddLinkBuffer(MxDataBuf* buf) { m_Links.Add(buf); }
    void AddLink(MxDataBuf* buf) { m_Links.Add(buf); }
    // Once, after the links: the multiplex buffer and the transform into it.
    ZQAPI_RESULT Prepare(IMxFrame& frame);
    // Interleaved link standards (0, 2, 3) with 10-bit packed or 16-bit symbols alike on the
    // multiplex and the links; square division, no standard or other symbols:
    // ZQAPI_E_NOT_SUPPORTED. An error of the transform is the result; the split is not done.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    MxDataBufRawSdi* m_Multiplex = nullptr;
    MxActionTf* m_Tf = nullptr;
    MxDataBufRawSdi* m_Source;
    Mx4kLinks m_Links;
};

// The plane a raw buffer gives the multiplex operations: its data, symbols a line, lines and
// stride.
MxPlaneDesc MxRawPlane(const MxRawSdiBufDesc& d);
// The raw multiplex of four links (combine, else split) in symbol format 1 or 2: ZQAPI_E_INVALID_BUF
// for another number of links or lines or links too short for the raw lines,
// ZQAPI_E_NOT_SUPPORTED for another format.
ZQAPI_RESULT MxRawMultiplex(bool combine, std::int32_t format, MxPlaneDesc& raw, MxPlaneList& links);

}  // namespace Zqapi::Dez1_0
