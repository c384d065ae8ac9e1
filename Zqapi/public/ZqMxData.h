#pragma once
// What a matrix callback receives for one frame period: the frame number, the callback phase
// that runs it, how many frame numbers were skipped since the phase before, and per row the
// row's current frame and its earlier frames, newest first.

#include "Zqapi/public/ZqFixedVector.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

class ZqMxFrame;

struct ZqMxRowData {
    ZqMxFrame* m_CurFrame = nullptr;
    std::vector<ZqMxFrame*> m_Hist;  // earlier frames, newest first
};

class ZqMxData {
public:
    virtual ~ZqMxData() = default;

    std::int64_t m_Frame = 0;
    std::int32_t m_Phase = 0;
    std::int32_t m_NumSkipped = 0;
    ZqFixedVector<ZqMxRowData> m_Rows;
};

// A matrix callback: the frame period's data and the value given when it was registered.
using ZqMxCallback = void (*)(ZqMxData* data, void* opaque);

}  // namespace Zqapi
