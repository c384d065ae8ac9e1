#pragma once
// A row's own copy of its configuration, reference counted (each frame of the row holds one) and
// completed once for the row's video standard; and the merges of the regions of rows that share
// one transfer.

#include "Zqapi/public/ZqMxRowConfig.h"

#include <atomic>
#include <cstdint>

namespace Zqapi {

class MxVidStdPropsSdi;

class MxRowConfig : public ZqMxRowConfig {
public:
    MxRowConfig() = default;
    explicit MxRowConfig(const ZqMxRowConfig& config) : ZqMxRowConfig(config) {}
    // A copy is a configuration of its own: its count starts at 1, an assignment keeps it.
    MxRowConfig(const MxRowConfig& other)
        : ZqMxRowConfig(other), m_RowTransmits(other.m_RowTransmits), m_DefaultsApplied(other.m_DefaultsApplied)
    {
    }
    MxRowConfig& operator=(const MxRowConfig& other)
    {
        ZqMxRowConfig::operator=(other);
        m_RowTransmits = other.m_RowTransmits;
        m_DefaultsApplied = other.m_DefaultsApplied;
        return *this;
    }
    ~MxRowConfig() override = default;

    // A row's configuration lives on the heap and goes with its last reference (one made on the
    // stack is never released).
    void AddRef() noexcept { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
    std::int32_t RefCount() const noexcept { return m_RefCount.load(); }

    // Once per object: audio channels completed group by group from the template, the video and
    // raw line counts and alignments, the SD ancillary lines and the all-kinds switch.
    void ApplyDefaults(const MxVidStdPropsSdi& standard);
    bool DefaultsApplied() const noexcept { return m_DefaultsApplied; }

    // Set by the engines.
    bool m_RowTransmits = false;

private:
    std::atomic<std::int32_t> m_RefCount{1};
    bool m_DefaultsApplied = false;
};

// The region covering both: the smaller first line, the span of both (-1 when either runs to the
// end), the common format or 1, the larger alignment.
ZqMxRawRegion MergeRawRegion(const ZqMxRawRegion& a, const ZqMxRawRegion& b);
// Likewise per field, the finer scaling, the larger alignments, the common pixel format or the
// fallback; the trailing value and the frame view cleared.
MxDmaRegion MergeVideoRegion(const MxDmaRegion& a, const MxDmaRegion& b, std::uint32_t fallbackFormat);

}  // namespace Zqapi
