#pragma once
// One frame of an ST 2110 receive FIFO: a whole video frame (or field) or one audio packet's
// samples, with the RTP timestamp and receive time of its first packet. Frames belong to the
// FIFO's pool; the application holds one from PopFrame until ReturnFrame.

#include "Zqapi/public/ZqTimeOfDay.h"

#include <cstdint>
#include <memory>

namespace AvFifo {

struct FrameImpl {
    std::uint32_t m_RtpTimestamp = 0;
    Zqapi::ZqTimeOfDay m_RxTime;
    std::int32_t m_FieldIndex = 0;  // video: 1 for the second field of an interlaced picture
    std::int32_t m_Size = 0;        // bytes of data
    std::uint8_t* m_Data = nullptr;  // the first aligned byte of the storage
    std::unique_ptr<std::uint8_t[]> m_Storage;  // not cleared: only the m_Size bytes written count
    std::int64_t m_StorageSize = 0;
    std::int64_t m_RequestedLength = 0;
    bool m_LineStepTwo = false;  // video: line numbers advance two at a time
    std::int32_t m_NumLines = -1;  // video: lines in the frame
    bool m_InPool = false;         // waiting in the pool's free list (a second return is ignored)

    std::uint8_t* GetData() const noexcept { return m_Data; }
    std::int64_t GetBufferSize() const noexcept { return m_RequestedLength; }
    bool GetLineStepTwo() const noexcept { return m_LineStepTwo; }
    std::int32_t GetNumLines() const noexcept { return m_NumLines; }
};

// The seven receive counters, in this order.
struct RxStatistics {
    std::uint32_t m_FramesDelivered = 0;
    std::uint32_t m_SequenceBreaks = 0;    // video: a packet missing inside a frame
    std::uint32_t m_GeometryResets = 0;    // video: the learned frame geometry dropped
    std::uint32_t m_FrameStartGaps = 0;    // video: a packet missing just before a frame's start
    std::uint32_t m_Malformed = 0;         // packets whose lengths do not fit
    std::uint32_t m_FramesRefused = 0;     // the frame queue was full
    std::uint32_t m_Resynchronisations = 0;  // records without a valid start marker
};

}  // namespace AvFifo

namespace St2110 {

// The largest video frame a receive FIFO assembles: 4096x2160 4:2:2 samples of 16 bits, the
// largest picture the analyzer's detection knows. A geometry learnt from the stream that asks for
// more is learnt again.
inline constexpr std::int64_t kMaxVideoFrameBytes = std::int64_t{4096} * 2 * 2 * 2160;

struct VideoPars {
    // 0, 1 the samples as sent; 2 10-bit samples repacked little-endian; 3 10-bit samples cut to
    // 8 bits; 4 8-bit 4:2:2 made planar (Y, then Cb, then Cr).
    std::int32_t m_OutputFormat = 0;
};

struct AudioPars {
    std::int32_t m_Value = 2;  // kept, not used by the packet handling
    std::int32_t m_SampleRate = 48000;
};

}  // namespace St2110
