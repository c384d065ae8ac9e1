#pragma once
// Where the planning of a frame's graphs gets its ancillary-data actions: the parse of one link's
// received ancillary data, the audio post-processing of a received frame and the build of one
// link's ancillary data to transmit. The stage that runs a row's decoders (encoders) provides
// them, as it keeps the per-link contexts those actions carry from frame to frame.

#include <cstdint>

namespace Zqapi {

class IMxFrame;

namespace Dez1_0 {

class MxAction;

class IMxAncActionSource {
public:
    virtual ~IMxAncActionSource() = default;
    // A new action (one reference for the caller), null when it cannot be made. link: the
    // transfer's link (0 on a one-link standard).
    virtual MxAction* NewAncDec(IMxFrame& frame, std::int32_t link) = 0;
    virtual MxAction* NewAudioPostProc(IMxFrame& frame) = 0;
    virtual MxAction* NewAncEnc(IMxFrame& frame, std::int32_t link) = 0;
};

}  // namespace Dez1_0

}  // namespace Zqapi
