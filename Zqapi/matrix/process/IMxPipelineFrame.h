#pragma once
// What the memoryless pipeline needs of a frame and of a row's frame cache. The pipeline queues,
// hands on and releases frame references; it never looks into a frame's buffers. The memoryless
// frames and their per-row caches of frame collections implement these.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqTimeOfDay.h"

#include <cstdint>

namespace Zqapi {

class MxRowConfig;
class MxVidStdPropsSdi;
class ZqMxFrame;

class IMxPipelineFrame {
public:
    // A frame starts with the reference of whoever took it from its cache; the last release
    // gives it back to the cache. Both are atomic.
    virtual void AddRef() = 0;
    virtual void Release() = 0;

    virtual std::int32_t GetRow() const = 0;
    virtual std::int64_t GetFrameNumber() const = 0;
    // Set by an output stage on a frame it sent in place of a late one.
    virtual bool IsBlack() const = 0;
    virtual void SetGivenToUser(bool given) = 0;
    virtual void SetScheduledTime(const ZqTimeOfDay& time) = 0;
    // The input-stage, callback and output-stage busy times (microseconds) stamped on queueing.
    virtual void SetProfileTimes(std::int64_t input, std::int64_t callback, std::int64_t output) = 0;
    // The frame as the application's callback sees it.
    virtual ZqMxFrame* GetUserFrame() = 0;

protected:
    virtual ~IMxPipelineFrame() = default;
};

// One row's pool of frames, made once when the process starts.
class IMxFrameCache {
public:
    virtual ~IMxFrameCache() = default;
    // Drops every frame and the row's configuration.
    virtual void Reset() = 0;
    // The row's configuration (a reference is taken), its number and video standard, then
    // `ordinary` frames and `black` black frames made at once. ZQAPI_E_OUT_OF_MEM when they
    // cannot all be made.
    virtual ZQAPI_RESULT Init(MxRowConfig* config, std::int32_t row, const MxVidStdPropsSdi& standard,
                              std::int32_t ordinary, std::int32_t black) = 0;
    // A free frame of the kind numbered `frameNumber`, with one reference for the caller; null
    // when none is free. Any thread.
    virtual IMxPipelineFrame* Get(std::int64_t frameNumber, bool black) = 0;
};

}  // namespace Zqapi
