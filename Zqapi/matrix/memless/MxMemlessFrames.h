#pragma once
// The memoryless engine's frames as its pipeline handles them. A row's cache is a frame
// collection cache of that row alone; each of its frames is seen by the pipeline through one
// handle made when the cache is filled, so that taking and giving back frames while the engine
// runs allocates nothing. A handle's references are those of the frame's collection.

#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/matrix/process/IMxPipelineFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Zqapi {

class MxMemlessPipelineFrame final : public IMxPipelineFrame {
public:
    MxMemlessPipelineFrame(IMxFrame& frame, std::int32_t row) noexcept : m_Frame(frame), m_Row(row) {}

    void AddRef() override { m_Frame.AddRef(); }
    void Release() override { m_Frame.Release(); }
    std::int32_t GetRow() const override { return m_Row; }
    std::int64_t GetFrameNumber() const override { return m_Frame.m_FrameNumber; }
    bool IsBlack() const override { return m_Frame.m_BlackInserted; }
    void SetGivenToUser(bool given) override { m_Given.store(given, std::memory_order_relaxed); }
    bool IsGivenToUser() const noexcept { return m_Given.load(std::memory_order_relaxed); }
    void SetScheduledTime(const ZqTimeOfDay& time) override { m_Frame.SetScheduledTime(time); }
    void SetProfileTimes(std::int64_t input, std::int64_t callback, std::int64_t output) override
    {
        m_Frame.m_ProfileTimes = ZqMxProfileTimes{input, callback, output, true};
    }
    ZqMxFrame* GetUserFrame() override { return &m_Frame; }
    IMxFrame& Frame() noexcept { return m_Frame; }

    // The pipeline frame behind a user frame of the memoryless engine's caches.
    static IMxFrame* FrameOf(IMxPipelineFrame* frame) noexcept
    {
        return frame == nullptr ? nullptr : static_cast<IMxFrame*>(frame->GetUserFrame());
    }

private:
    IMxFrame& m_Frame;
    std::int32_t m_Row;
    std::atomic<bool> m_Given{false};
};

class MxMemlessFrameCache final : public IMxFrameCache {
public:
    MxMemlessFrameCache() = default;
    ~MxMemlessFrameCache() override;

    void Reset() override;
    ZQAPI_RESULT Init(MxRowConfig* config, std::int32_t row, const MxVidStdPropsSdi& standard,
                      std::int32_t ordinary, std::int32_t black) override;
    IMxPipelineFrame* Get(std::int64_t frameNumber, bool black) override;

    MxFrameCollCache& Collections() noexcept { return m_Cache; }

private:
    MxFrameCollCache m_Cache;
    std::int32_t m_Row = -1;
    // Read by Get on any thread, written only by Init and Reset while no frame is out.
    std::unordered_map<const IMxFrame*, std::unique_ptr<MxMemlessPipelineFrame>> m_Handles;
};

}  // namespace Zqapi
