/*
 * Tracks how regularly packets arrive, and copies and ages out the packet entries of a stream.
 */
#include "Quillonview/mpegh/RawMhasEsInfo.h"

#include <chrono>

void MhasIntervalStats::Add(std::int64_t interval)
{
    if (interval == 0) {
        ++zeroIntervals;
        return;
    }
    if (zeroIntervals != 0) {
        // Receipts at equal times share the next interval: after two zeros, 90 ms is added as one
        // interval of 30 ms.
        interval /= zeroIntervals + 1;
        zeroIntervals = 0;
    }
    // The reference is the first interval of the window, not its mean. With a reference of 100 ms,
    // 250 ms joins the window and 300 ms starts a new one.
    if (!window.empty() && 0.3 * static_cast<double>(reference) < static_cast<double>(interval) &&
        static_cast<double>(interval) < 3.0 * static_cast<double>(reference)) {
        window.push_back(interval);
        sum += interval;
        if (static_cast<std::int64_t>(window.size()) > windowSize) {
            sum -= window.front();
            window.pop_front();
        }
        return;
    }
    // The first interval, or an outlier: start again from this one.
    window.clear();
    window.push_back(interval);
    sum = interval;
    reference = interval;
    if (interval < 10000000) {
        windowSize = 100;
    } else {
        // The window covers about five seconds: 100 ms gives 50 intervals, while 2 s gives 2,
        // which is raised to 5.
        windowSize = interval > 0 ? 5000000000LL / interval : 5;
        if (windowSize < 5) {
            windowSize = 5;
        }
    }
}

std::unique_ptr<EsInfo> RawMhasEsInfo::Clone() const
{
    auto copy = std::make_unique<RawMhasEsInfo>();
    copy->packets = packets;
    copy->lastTime = lastTime;
    copy->m_wallClock = m_wallClock;
    return copy;
}

void RawMhasEsInfo::RemoveExpired(std::int64_t nowTicks)
{
    std::erase_if(packets, [nowTicks](const auto& entry) { return nowTicks - entry.second.lastWallTime > kExpiryTicks; });
}

std::int64_t RawMhasEsInfo::WallTicksNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}
