#pragma once
// The 4K actions: a 2160-line picture travels on four 1080-line links, each transferred into a
// buffer of its own. On the receive side the combine actions assemble the link buffers into the
// frame's 4K buffer (video, or raw lines multiplexed sample by sample); on the transmit side the
// split action cuts the frame's picture into the link buffers. Link standard 1 divides the
// picture in quadrants (square division), link standards 0, 2 and 3 interleave it: the first,
// third, fifth ... picture line on links 0 and 1, the second, fourth ... on links 2 and 3, pixel
// pairs alternating between the two links of a pair.
// Where the application's format is not one a 4K operation reads or writes, a transform action
// converts through an intermediate buffer. Link buffers carry their link index (the third
// constructor argument of the data buffers); a window in the lower half of a square-division
// picture transfers only links 2 and 3.

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/matrix/actions/MxTransformAction.h"

#include <cstdint>
#include <vector>

namespace Zqapi::Dez1_0 {

// The link buffers of a 4K action, one reference each, and the list of their planes that the
// action fills for each frame: kept from frame to frame with room for every link (four at least),
// so that a frame's work allocates nothing.
class Mx4kLinks {
public:
    Mx4kLinks();
    Mx4kLinks(const Mx4kLinks&) = delete;
    Mx4kLinks& operator=(const Mx4kLinks&) = delete;
    ~Mx4kLinks();

    void Add(MxDataBuf* buf);
    std::vector<MxDataBuf*> m_Bufs;
    MxPlaneList m_Planes;
};

class MxActionCombine4k : public MxAction {
public:
    explicit MxActionCombine4k(MxDataBufVideo* target);
    ~MxActionCombine4k() override;

    void AddLink(MxDataBuf* buf) { m_Links.Add(buf); }
    // Once, after the links: memory for the target, and an intermediate buffer with a transform
    // into the target when the links cannot be combined into it directly.
    ZQAPI_RESULT Prepare(IMxFrame& frame);
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    MxDataBuf* m_Combined = nullptr;
    MxActionTf* m_PostTf = nullptr;
    MxDataBufVideo* m_Target;
    Mx4kLinks m_Links;

private:
    MxPlaneList m_PicturePlanes;  // the combined picture's, filled for each frame
};

class MxActionCombine4kRaw : public MxAction {
public:
    explicit MxActionCombine4kRaw(MxDataBufRawSdi* target);
    ~MxActionCombine4kRaw() override;

    void AddLink(MxDataBuf* buf) { m_Links.Add(buf); }
    ZQAPI_RESULT Prepare(IMxFrame& frame);
    // Interleaved links only (10-bit packed or 16-bit symbols on both sides); square division
    // and other pairs: ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    MxDataBuf* m_Combined = nullptr;
    MxActionTf* m_PostTf = nullptr;  // never set
    MxDataBufRawSdi* m_Target;
    Mx4kLinks m_Links;
};

class MxActionSplit4k : public MxAction {
public:
    // The picture's lines that the frame carries: from firstLine, numLines of them.
    MxActionSplit4k(MxDataBufVideo* source, std::int32_t firstLine, std::int32_t numLines);
    ~MxActionSplit4k() override;

    void AddLink(MxDataBuf* buf) { m_Links.Add(buf); }
    // Once, after the links: the intermediate the split reads, pointing into the picture or with
    // memory of its own when the picture's format is converted first.
    ZQAPI_RESULT Prepare(IMxFrame& frame);
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    MxDataBufVideo* m_Source;
    MxActionTf* m_PreTf = nullptr;
    MxDataBufVideo* m_Intermediate = nullptr;
    Mx4kLinks m_Links;
    std::int32_t m_FirstLine;
    std::int32_t m_NumLines;

private:
    // Filled for each frame: the picture's planes, and the link lines skipped at the start and
    // trimmed at the end, one entry a link.
    MxPlaneList m_PicturePlanes;
    std::vector<std::int64_t> m_Skip;
    std::vector<std::int64_t> m_Trim;
};

// Two-sample interleave by lines: links 0 and 1 carry the odd lines of the picture (link line k
// is picture line 2k - 1, lines counted from 1), links 2 and 3 the even ones (line 2k). The
// link lines of `pair` (0: links 0 and 1, 1: links 2 and 3) that carry picture lines `first` to
// `last`; a count of 0 when the pair carries none of them (a window of one line).
struct MxInterleaveRange {
    std::int32_t m_First;
    std::int32_t m_Count;
};
constexpr MxInterleaveRange MxInterleaveLinkLines(std::int32_t pair, std::int32_t first, std::int32_t last) noexcept
{
    const std::int32_t from = pair == 0 ? (first + 2) / 2 : (first + 1) / 2;
    const std::int32_t to = pair == 0 ? (last + 1) / 2 : last / 2;
    return {from, to >= from ? to - from + 1 : 0};
}
// The picture line that line `linkLine` of `link` carries.
constexpr std::int32_t MxInterleavePictureLine(std::int32_t link, std::int32_t linkLine) noexcept
{
    return link >= 2 ? 2 * linkLine : 2 * linkLine - 1;
}

// Whether a 4K operation combines links of format `link` into a picture of format `picture`
// (square division when `square`, else two-sample interleave), and the reverse for the split.
bool MxHasCombine4k(bool square, std::int32_t link, std::int32_t picture) noexcept;
bool MxHasSplit4k(bool square, std::int32_t picture, std::int32_t link) noexcept;

}  // namespace Zqapi::Dez1_0
