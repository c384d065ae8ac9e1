/*
 * Turns packet counts into bit rates per PID. Packets are counted into the current slice; Tick
 * converts each count into a slice rate, feeds it to the gate window and from there to a history
 * of gate averages, and UpdatePid copies the results into a Pid record. Tick must run before
 * StartSlice, which clears the packet total that Tick divides by. A new profile empties the
 * statistics first, and each PID's rings take their new size at its next Tick.
 */
#include "Quillonview/tsanalysis/BitrateAnalyser.h"

#include <algorithm>

void PidBitrateStats::Reset()
{
    packets = 0;
    windowSum = 0;
    window.Clear();
    historySum = 0;
    history.Clear();
    peakMaximum = 0;
    peakMinimum = 2147483647u;
}

BitrateAnalyser::BitrateAnalyser()
    : m_statsStorage(new PidBitrateStats[kPidCount]), m_stats(m_statsStorage.get())
{
    DeriveCounts();
}

void BitrateAnalyser::DeriveCounts()
{
    // A slice of 0 ms would divide by zero. The defaults give 1000 / 100 = 10 slices per gate and
    // 10000 / 100 - 10 + 1 = 91 averages.
    const std::uint32_t slice = std::max<std::uint32_t>(m_sliceMs, 1);
    m_gateCount = std::max<std::uint32_t>(m_gateMs / slice, 1);
    // A gate longer than the history (the long-term and user profiles) leaves the computed count at
    // zero or below; the history then keeps one gate's worth of averages so that it stays bounded
    // and the extremes still cover a full gate.
    const std::int64_t computed = m_historyMs / slice - m_gateCount + 1;
    // At least 2, because UpdatePid reports zeros until the history holds two averages.
    const std::int64_t floor = std::max<std::int64_t>(m_gateCount, 2);
    m_historyCount = static_cast<std::uint32_t>(std::max(computed, floor));
}

void BitrateAnalyser::Reset(TsRefTime now)
{
    for (std::size_t i = 0; i < kPidCount; ++i) {
        m_stats[i].Reset();
    }
    m_counted = {};
    m_slicePackets = 0;
    m_sliceStart = now;
}

void BitrateAnalyser::ApplySettings(std::uint32_t gateMs, std::uint32_t sliceMs, TsRefTime now)
{
    if (gateMs == m_gateMs && sliceMs == m_sliceMs) {
        return;
    }
    Reset(now);
    m_gateMs = gateMs;
    m_sliceMs = sliceMs;
    DeriveCounts();
}

void BitrateAnalyser::Tick(std::uint32_t rate188)
{
    m_rate188 = rate188;
    for (const std::uint32_t pid : PidsOf(m_counted)) {
        PidBitrateStats& s = m_stats[pid];
        // A PID cleared by UpdatePid stays in m_counted and is passed over here. One that merely
        // falls silent still has rates in its window and goes on with a rate of 0.
        if (s.packets == 0 && s.window.Empty()) {
            continue;
        }
        // The rings are sized for the current profile on the PID's first slice.
        if (s.window.Capacity() != m_gateCount + 1) {
            // The slot beyond the gate lets the new rate enter before the oldest leaves; a full
            // ring would drop an item that windowSum still includes.
            s.window.SetCapacity(m_gateCount + 1);
            s.windowSum = 0;
        }
        if (s.history.Capacity() != m_historyCount + 1) {
            s.history.SetCapacity(m_historyCount + 1);
            s.historySum = 0;
        }
        std::uint32_t rate = 0;
        if (rate188 != 0 && m_slicePackets != 0 && s.packets != 0) {
            // 250 of 1000 packets at a rate of 8,000,000 give 2,000,000. The product could
            // overflow 32 bits, hence the double.
            rate = static_cast<std::uint32_t>(static_cast<double>(s.packets) / m_slicePackets * rate188);
        }
        s.window.Append(rate);
        s.windowSum += rate;
        // With 10 slices per gate, the first average comes at the 11th slice. The peaks start
        // there too, so earlier rates do not enter them.
        if (s.window.Count() > m_gateCount) {
            s.windowSum -= s.window.RemoveOldest();
            const std::uint32_t average = static_cast<std::uint32_t>(s.windowSum / m_gateCount);
            s.peakMaximum = std::max(s.peakMaximum, rate);
            s.peakMinimum = std::min(s.peakMinimum, rate);
            s.history.Append(average);
            s.historySum += average;
            if (s.history.Count() > m_historyCount) {
                s.historySum -= s.history.RemoveOldest();
            }
        }
        s.packets = 0;
    }
}

bool BitrateAnalyser::UpdatePid(Pid& record)
{
    PidBitrateStats& s = m_stats[record.pid & 0x1FFF];
    if (!record.present) {
        record.bitRate = record.maximum = record.minimum = record.peakMaximum = record.peakMinimum = 0;
        s.Reset();
        return true;
    }
    if (s.history.Count() < 2) {
        record.bitRate = record.maximum = record.minimum = record.peakMaximum = record.peakMinimum = 0;
        record.share = 0;
        return true;
    }
    record.bitRate = s.history.Newest();
    std::uint32_t maximum = 0;
    std::uint32_t minimum = 2147483647u;
    s.history.ForEach([&](std::uint32_t average) {
        maximum = std::max(maximum, average);
        minimum = std::min(minimum, average);
    });
    record.maximum = maximum;
    record.minimum = minimum;
    record.peakMaximum = s.peakMaximum;
    record.peakMinimum = s.peakMinimum;
    if (m_rate188 == 0) {
        record.share = 0;
    } else if (record.bitRate >= m_rate188) {
        // The average spans a gate but m_rate188 only the latest slice, so the average can be the
        // larger after a drop.
        record.share = 100;
    } else {
        record.share = static_cast<double>(record.bitRate) / m_rate188 * 100.0;
    }
    return true;
}
