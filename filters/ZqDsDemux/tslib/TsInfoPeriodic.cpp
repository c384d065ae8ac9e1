// The periodic step: PCR accuracy, bit rates, the TS rate, table expiry and the 100 ms check of
// missing tables and references, which also clears indicators.
#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ZqapiTs {

namespace {



// packets x 1504 bits x 54 MHz / ticks, computed wide and kept within 32 bits.
std::int32_t PacketRate(std::int64_t packets, std::int64_t ticks)
{
    if (ticks <= 0 || packets <= 0) {
        return 0;
    }
    // 1504 is 188 x 8 bits: 100 packets in 100 ms give 1504000 bit/s. The product needs 128 bits
    // because 64 would overflow from about 113 million packets, fewer than an hour at 60 Mbit/s
    // brings.
    const __int128 rate = static_cast<__int128>(packets) * 1504 * kTicksPerSecond / ticks;
    return rate > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(rate);
}

// Least-squares line through (x, y); false when the x values do not spread.
bool FitLine(const std::vector<double>& x, const std::vector<double>& y, double& slope, double& intercept)
{
    // Usual normal equations: x = 0, 1, 2 with y = 1, 3, 5 gives d = 3 x 5 - 9 = 6, slope (39 -
    // 27) / 6 = 2 and intercept (9 - 6) / 3 = 1.
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    if (!(std::fabs(d) > 0) || !std::isfinite(d)) {
        return false;
    }
    slope = (n * sxy - sx * sy) / d;
    intercept = (sy - slope * sx) / n;
    return std::isfinite(slope) && std::isfinite(intercept);
}

double WrapOffset(double d)
{
    const double m = static_cast<double>(kPcrModulus);
    // The double counterpart of WrapPcrDifference, so that a deviation measured across a PCR wrap
    // comes out small instead of near the modulus.
    d = std::fmod(d, m);
    if (d > m / 2) {
        d -= m;
    } else if (d < -m / 2) {
        d += m;
    }
    return d;
}

}  // namespace

void TsInfoImpl::PeriodicStep(std::int64_t time)
{
    m_now = time;
    if (!m_started) {
        // The first time seen just sets the starting points, since no interval has passed yet. PAT
        // and NIT are expected from now on, the CAT not until a scrambled packet arrives.
        m_bitrateStart = time;
        m_pcrStart = time;
        m_tsRateStepTime = time;
        m_lastPat = time;
        m_patDeadline = time + 500 * kTicksPerMs;
        m_catDeadline = NoTime;
        m_last100ms = time;
        m_nitDeadline = time + 10 * kTicksPerSecond;
        m_lastNit = NoTime;
        for (auto& [key, rule] : m_rules) {
            rule.Restart(time);
        }
        m_started = true;
        return;
    }
    // Each timed step runs at most once per call, and strictly after its interval: exactly 100 ms
    // is still too early.
    if (time - m_pcrStart > m_pcrPeriod) {
        PcrAccuracyStep(time);
    }
    if (time - m_bitrateStart > m_bitrateInterval) {
        BitRateStep(time);
    }
    if (time - m_tsRateStepTime > 100 * kTicksPerMs) {
        TsRateStep(time);
    }
    ExpiryStep(time);
    if (time - m_last100ms > 100 * kTicksPerMs) {
        m_last100ms = time;
        HundredMsCheck(time);
    }
}

void TsInfoImpl::PcrAccuracyStep(std::int64_t time)
{
    const std::int64_t previousStart = m_pcrStart;
    // Moves on by whole periods, so the grid does not drift: with a start of 0, a period of 1 s
    // and a time of 2.5 s it becomes 2 s.
    m_pcrStart += (time - m_pcrStart) / m_pcrPeriod * m_pcrPeriod;
    const double periodSeconds = Seconds(m_pcrPeriod);
    for (std::int32_t pid = 0; pid < 8192; ++pid) {
        PidInfoImpl* info = m_pids[pid].get();
        if (info == nullptr) {
            continue;
        }
        // Grows by one per period up to the limit. AddPcr sets it to 0 at a signalled jump, so the
        // span looked at then grows again from one period.
        info->pcrPeriods = std::min(info->pcrPeriods + 1, m_pcrPeriodsKept);
        info->pcrCounter.Close();
        const MovingSum& w = info->pcrCounter.window;
        info->pcrPerSecond = w.Count() > 0 ? static_cast<double>(w.Sum()) / (w.Count() * periodSeconds) : 0.0;
        // Cleared first, so a PID with too few samples shows 0 and a rate of -1 rather than values
        // of an earlier period.
        info->pcrAccuracyMax = info->pcrAccuracyRms = info->pcrArrivalMax = info->pcrArrivalRms = info->pcrArrivalSpan = 0;
        info->pcrRate = -1;
        const std::int64_t oldest = m_pcrStart - m_pcrPeriod * info->pcrPeriods;
        while (!info->pcrSamples.empty() &&
               (info->pcrSamples.front().arrival == NoTime || info->pcrSamples.front().arrival < oldest)) {
            info->pcrSamples.pop_front();
        }
        // Samples without an arrival time cannot be placed on the time axis: they are left out.
        std::vector<const PcrSample*> samples;
        for (const PcrSample& s : info->pcrSamples) {
            if (s.arrival != NoTime) {
                samples.push_back(&s);
            }
        }
        // A line through two points fits exactly and would show no error, so at least three are
        // needed. PCR listeners are not called for such a PID.
        if (samples.size() < 3) {
            continue;
        }
        const PcrSample& r = *samples.front();
        std::vector<double> x, y, d;
        for (const PcrSample* s : samples) {
            x.push_back(static_cast<double>(s->packetCount - r.packetCount));
            y.push_back(static_cast<double>(s->arrival - r.arrival));
            // Differences from the first sample, so the values stay small and a PCR wrap within
            // the samples does no harm.
            d.push_back(static_cast<double>(WrapPcrDifference(s->pcr - r.pcr)));
        }
        double k = 0, b1 = 0, m = 0, b2 = 0;
        // Two fits of the PCR, against position in the stream and against arrival time. The first
        // shows how accurate the PCR values are at a constant bit rate, the second also takes in
        // the jitter of delivery.
        const bool byPackets = FitLine(x, d, k, b1);
        const bool byArrival = FitLine(y, d, m, b2);
        if (byPackets && k > 0) {
            // 40608000000 is 1504 bits x 27 MHz and k is PCR ticks per packet, so k = 1353.6 gives
            // 30000000 bit/s.
            const double rate = 40608000000.0 / k;
            if (rate >= 1 && rate <= INT32_MAX) {
                info->pcrRate = static_cast<std::int32_t>(rate);
            }
        }
        double sum1 = 0, sum2 = 0, min2 = 0, max2 = 0;
        m_pcrPoints.clear();
        for (std::size_t j = 0; j < samples.size(); ++j) {
            // Dividing 27 MHz ticks by 0.027 gives nanoseconds: 13.5 ticks are the 500 ns limit
            // below.
            const double o1 = byPackets ? WrapOffset(b1 + k * x[j] - d[j]) / 0.027 : 0.0;
            const double o2 = byArrival ? WrapOffset(b2 + m * y[j] - d[j]) / 0.027 : 0.0;
            info->pcrAccuracyMax = std::max(info->pcrAccuracyMax, std::fabs(o1));
            info->pcrArrivalMax = std::max(info->pcrArrivalMax, std::fabs(o2));
            sum1 += o1 * o1;
            sum2 += o2 * o2;
            min2 = std::min(min2, o2);
            max2 = std::max(max2, o2);
            // The fit uses all samples kept, but listeners get the points since the previous
            // period start rather than the whole history again.
            if (samples[j]->arrival >= previousStart) {
                m_pcrPoints.push_back({samples[j]->arrival, o1, o2});
            }
        }
        info->pcrAccuracyRms = std::sqrt(sum1 / static_cast<double>(samples.size()));
        info->pcrArrivalRms = std::sqrt(sum2 / static_cast<double>(samples.size()));
        info->pcrArrivalSpan = max2 - min2;
        // The limit is in nanoseconds, the reported value in milliseconds: 750 ns becomes 0.00075.
        if (info->pcrAccuracyMax > 500) {
            ReportIndicator(kPcrAccuracyError, TempString(u"PCR accuracy for pid 0x%04X is not within +-500ns.", pid).view(),
                            info->pcrAccuracyMax / 1000000.0, PidKey(pid));
        }
        for (const auto& l : m_pcrListenersAll) {
            l.callback(l.user, pid, &m_pcrPoints);
        }
        for (auto [it, end] = m_pcrListeners.equal_range(pid); it != end; ++it) {
            it->second.callback(it->second.user, pid, &m_pcrPoints);
        }
    }
}

void TsInfoImpl::BitRateStep(std::int64_t time)
{
    for (std::int32_t pid = 0; pid < 8192; ++pid) {
        std::unique_ptr<PidInfoImpl>& slot = m_pids[pid];
        if (!slot) {
            continue;
        }
        PidInfoImpl& info = *slot;
        // Forgotten only when the last packet has a time more than 60 s ago. A PID without one
        // (no packet yet, or its last packet came without an arrival time) has no age: taking
        // NoTime as "long ago" would forget a PID that is still arriving.
        if (info.programs.empty() && info.ecmRefCount == 0 && info.emmRefCount == 0 && info.lastPacketTime != NoTime &&
            time - info.lastPacketTime > 60 * kTicksPerSecond) {
            slot.reset();
            continue;
        }
        RateCounter& c = info.packetCounter;
        c.Close();
        // Divides by the time the window covers so far, so a rate is there after the first
        // interval: with one interval of 100 ms closed, 100 ms is used and not the full second.
        info.bitRate = PacketRate(c.window.Sum(), static_cast<std::int64_t>(c.window.Count()) * m_bitrateInterval);
        const std::int64_t windowTicks = static_cast<std::int64_t>(c.window.Capacity()) * m_bitrateInterval;
        if (c.windows.Count() == 0) {
            info.minBitRate = 0;
            info.maxBitRate = 0;
        } else {
            const auto [lo, hi] = std::minmax_element(c.windows.Values().begin(), c.windows.Values().end());
            info.minBitRate = PacketRate(*lo, windowTicks);
            info.maxBitRate = PacketRate(*hi, windowTicks);
        }
    }
    m_bitrateStart += (time - m_bitrateStart) / m_bitrateInterval * m_bitrateInterval;
    for (auto& entry : m_services) {
        auto& service = entry.second;
        std::int64_t sum = 0;
        auto rateOf = [&](std::int32_t pid) -> std::int64_t {
            const PidInfoImpl* p = pid >= 0 && pid < 8192 ? m_pids[pid].get() : nullptr;
            return p != nullptr ? p->bitRate : 0;
        };
        auto listed = [&](std::int32_t pid) {
            return std::any_of(service.streams.begin(), service.streams.end(), [&](const EsRecord& e) { return e.pid == pid; });
        };
        for (const EsRecord& e : service.streams) {
            sum += rateOf(e.pid);
        }
        // The PMT and PCR PIDs are added just when no stream lists them, so they are not counted
        // twice. With the PCR on the video PID, its rate is already in the sum.
        if (service.pmtPid != -1 && !listed(service.pmtPid)) {
            sum += rateOf(service.pmtPid);
        }
        if (service.pcrPid != -1 && service.pcrPid != service.pmtPid && !listed(service.pcrPid)) {
            sum += rateOf(service.pcrPid);
        }
        service.bitRate = static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
    }
}

void TsInfoImpl::TsRateStep(std::int64_t)
{
    m_rateWindow.Push(m_stepPackets);
    m_stepPackets = 0;
    // Moves on by one step, not to the current time: after a gap of 1 s the next calls catch up
    // one step each, so each slot of the window keeps standing for 100 ms.
    m_tsRateStepTime += 100 * kTicksPerMs;
    m_tsRate = PacketRate(m_rateWindow.Sum(), static_cast<std::int64_t>(m_rateWindow.Count()) * 100 * kTicksPerMs);
    // The hour average is worked out per minute of ticks so that no product overflows.
    auto hourAverage = [&] {
        return PacketRate(m_hourWindow.Sum(), static_cast<std::int64_t>(m_hourWindow.Count()) * 60 * kTicksPerSecond);
    };
    if (m_hourWindow.Count() > 0) {
        const double average = hourAverage();
        // A difference of more than 1 % from the hour average is taken as a new rate, so the long
        // history is dropped and the minute average counts at once.
        if (m_tsRate > 1.01 * average || m_tsRate < 0.99 * average) {
            m_hourWindow = MovingSum(60);
            m_minuteStep = 0;
        }
    }
    // Counted from a reset, the 600th step pushes: by then the 600 slots hold just the steps from
    // the reset on, so no old rate enters the new hour average.
    m_minuteStep = (m_minuteStep + 1) % 600;
    if (m_minuteStep == 0) {
        m_hourWindow.Push(static_cast<std::int32_t>(std::min<std::int64_t>(m_rateWindow.Sum(), INT32_MAX)));
    }
    if (m_hourWindow.Count() > 0) {
        // Once a minute is complete the steadier hour average replaces the minute rate set above.
        m_tsRate = hourAverage();
    }
}

void TsInfoImpl::ExpiryStep(std::int64_t time)
{
    while (!m_expiry.empty()) {
        // Taken as a copy, because the entry is erased before it is used. The front is read afresh
        // each round, so a callback or RemoveTable may change the set in between.
        const auto [due, key, kind] = *m_expiry.begin();
        if (due >= time) {
            break;
        }
        m_expiry.erase(m_expiry.begin());
        auto index = m_expiryIndex.find(key);
        if (index != m_expiryIndex.end()) {
            auto& list = index->second;
            list.erase(std::remove(list.begin(), list.end(), std::make_pair(due, kind)), list.end());
            if (list.empty()) {
                m_expiryIndex.erase(index);
            }
        }
        if (kind == 0) {
            for (const auto& [pattern, l] : m_timeoutListeners) {
                if (pattern.Matches(key)) {
                    l.callback(l.user, &key, &due);
                }
            }
        } else {
            RemoveTable(key);
        }
    }
}

void TsInfoImpl::HundredMsCheck(std::int64_t time)
{
    if (m_patDeadline != NoTime && m_patDeadline < time) {
        TableKey k = PidKey(0);
        k.tableId = 0;
        ReportIndicator(kPatError, u"Sections with table_id 0x00 do not occur at least every 0,5s on PID 0x0000",
                        m_lastPat != NoTime ? Seconds(time - m_lastPat) : 0.0, k);
        // Started again, so a PAT that stays away is reported about every 0.5 s while the reported
        // gap, counted from m_lastPat, keeps growing.
        m_patDeadline = time + 500 * kTicksPerMs;
    }
    if (m_catDeadline != NoTime && m_catDeadline < time) {
        TableKey k = PidKey(1);
        k.tableId = 1;
        ReportIndicator(kCatError, u"Sections with table_id 0x01 do not occur at least every 0,5s on PID 0x0001",
                        m_lastCat != NoTime ? Seconds(time - m_lastCat) : 0.0, k);
        // Off until ProcessPacket sees the next scrambled packet; without scrambling no CAT is
        // needed.
        m_catDeadline = NoTime;
    }
    for (std::int32_t pid = 0; pid < 8192; ++pid) {
        PidInfoImpl* info = m_pids[pid].get();
        if (info != nullptr && info->lastPtsTime != NoTime && time - info->lastPtsTime > 700 * kTicksPerMs) {
            ReportIndicator(kPtsError, TempString(u"PTS repetition interval is too large for PID %i", pid).view(),
                            Seconds(time - info->lastPtsTime), PidKey(pid));
            info->lastPtsTime = time + 700 * kTicksPerMs;
        }
    }
    if (m_nitDeadline != NoTime && m_nitDeadline < time) {
        TableKey k = PidKey(0x10);
        k.tableId = 0x40;
        // A value of -1 tells that no NIT has come yet.
        ReportIndicator(kNitActualError, u"Section with table_id 0x40 do not occur at least every 10s on PID 0x0010",
                        m_lastNit != NoTime ? Seconds(time - m_lastNit) : -1.0, k);
        m_nitDeadline = time + 10 * kTicksPerSecond;
    }
    for (auto& [section, last] : m_nitOther) {
        if (time - last > 10 * kTicksPerSecond) {
            TableKey k = PidKey(0x10);
            k.tableId = 0x41;
            ReportIndicator(kNitOtherError,
                            TempString(u"Section with table_id 0x41 and section number %i do not occur at least 10s on PID 0x0010", section).view(),
                            Seconds(time - last), k);
            // Here the time itself is moved on, so the next report again shows about 10 s rather
            // than the whole absence.
            last = time;
        }
    }
    for (auto& [ruleKey, rule] : m_rules) {
        if (rule.maxCheck && rule.deadline != NoTime && rule.deadline < time) {
            // Moves the deadline but leaves lastTime: with a gap of 2 s the reports show about 2,
            // 4 and 6 s.
            rule.deadline = time + rule.maxGap;
            ReportIndicator(ruleKey.indicator,
                            TempString(u"%S: Sections with table_id 0x%x on PID %i do not occur at least every %ims", ruleKey.name.c_str(),
                                       ruleKey.pattern.tableId, ruleKey.pattern.pid,
                                       static_cast<std::int32_t>(rule.maxGap / kTicksPerMs)).view(),
                            rule.lastTime != NoTime ? Seconds(time - rule.lastTime) : 0.0, ruleKey.pattern);
        }
    }
    CheckUnreferencedPids(time, -1);
    for (const auto& [program, service] : m_services) {
        if (service.pmtPid < 0) {
            continue;
        }
        TableKey k;
        k.pid = service.pmtPid;
        k.tableId = 2;
        k.ext1 = program;
        auto it = m_pmtTimes.find(k);
        // A PMT not seen yet counts as missing at once, with a value of 0. Storing the time below
        // holds back the next report for 0.5 s.
        if (it == m_pmtTimes.end() || time - it->second > 500 * kTicksPerMs) {
            ReportIndicator(kPmtError,
                            TempString(u"Sections with table_id 0x02 do not occur at least every 0,5s on PID 0x%04X", service.pmtPid).view(),
                            it == m_pmtTimes.end() ? 0.0 : Seconds(time - it->second), k);
            m_pmtTimes[k] = time;
        }
    }
    for (std::int32_t n = 0; n < kIndicatorCount; ++n) {
        IndicatorRecord& r = m_indicators[n];
        // An indicator goes off when its deadline has passed or none is set. The state listeners
        // whose mask has bit n learn of it; indicator 3, for example, is mask 8.
        if (r.active && (m_clearDeadline[n] == NoTime || m_clearDeadline[n] < time)) {
            r.active = false;
            for (const auto& [mask, l] : m_indicatorStateListeners) {
                if ((mask & (1u << n)) != 0) {
                    l.callback(l.user, n, &r);
                }
            }
        }
    }
}

void TsInfoImpl::CheckUnreferencedPids(std::int64_t time, std::int32_t pid)
{
    const std::int64_t limit = 500 * kTicksPerMs;
    if (pid == -1) {
        for (auto& [p, entry] : m_unreferenced) {
            // The entry already lies 500 ms after the first packet, so the first report comes
            // after 1 s: first seen at 0, entry 500, due past 1000.
            if (entry + limit < time) {
                ReportIndicator(kUnreferencedPid, TempString(u"PID %i not referenced at least every %ims", p, 500).view(),
                                static_cast<double>(time - entry) / kTicksPerMs, PidKey(p));
                entry = time + limit;
            }
        }
        return;
    }
    auto it = m_unreferenced.find(pid);
    if (it != m_unreferenced.end() && it->second + limit < time) {
        ReportIndicator(kUnreferencedPid, TempString(u"PID %i not referenced at least every %ims", pid, 500).view(),
                        static_cast<double>(time - it->second) / kTicksPerMs, PidKey(pid));
    }
}

}  // namespace ZqapiTs
