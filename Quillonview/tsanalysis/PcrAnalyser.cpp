/*
 * Keeps a ring of recent PCR measurements for each PID and turns them into running statistics.
 * ProcessPacket hands a PCR to ProcessPcr, which creates the PID's record on first use, lets the
 * PcrErrorCalculator measure the PCR, and adjusts the sums as samples enter and leave the ring.
 * UpdatePid later reads sums and ring together to fill the Pid record, so both must describe the
 * same samples. ProcessPcr also reports directly to the checker and the graph where they are
 * bound.
 */
#include "Quillonview/tsanalysis/PcrAnalyser.h"

#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "Quillonview/tsanalysis/ICompliancyChecker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kPcrSilenceNs = 10'000'000'000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Per-PID records

PcrAnalyser::PidPcrStats::PidPcrStats(std::uint32_t capacity) : samples(capacity)
{
    Reset();
}

// Maxima start low and minima high so that the first valid accuracies replace them. The run is
// left alone, because ProcessPcr has already stored the current one when it calls this.
void PcrAnalyser::PidPcrStats::Reset()
{
    recent = false;
    arrivalSum = 0;
    rateCount = 0;
    rateSum = 0;
    accuracyCount = 0;
    accuracySum = 0;
    offsetCount = 0;
    offsetSum = 0;
    peakMaximum = windowMaximum = -9999999;
    peakMinimum = windowMinimum = 9999999;
    maxRecompute = minRecompute = true;
    calculator.ClearWindow();
    samples.Clear();
}

PcrAnalyser::PcrAnalyser() : m_stats(new std::unique_ptr<PidPcrStats>[kPidCount]) {}

// Frees the records themselves; the bindings, the graph PID and the run number stay.
void PcrAnalyser::Reset()
{
    for (std::size_t i = 0; i < kPidCount; ++i) {
        m_stats[i].reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Per PCR

void PcrAnalyser::ProcessPcr(const TsPacketRef& packet, std::uint64_t pcr, bool discontinuity, std::uint32_t rate188)
{
    const std::uint32_t pid = packet.pid & 0x1FFF;
    std::unique_ptr<PidPcrStats>& slot = m_stats[pid];
    if (!slot) {
        slot = std::make_unique<PidPcrStats>(m_capacity);
    }
    PidPcrStats& stats = *slot;
    // StartNewRun only raises a counter, so each PID notices the new run here, at its own next
    // PCR, and stores the number at once to notice it a single time.
    const bool runStart = stats.run != m_run;
    stats.run = m_run;
    // With nothing to compare against, this PCR only seeds the ring: the calculator, the checker
    // and the graph do not get it.
    if (stats.samples.Empty()) {
        stats.Reset();
        stats.recent = true;
        stats.lastArrival = packet.arrival;
        PidPcrStats::MeasSample first;
        first.packetIndex = packet.index;
        first.arrival = packet.arrival;
        first.pcr = pcr;
        first.discontinuity = true;
        stats.samples.Append(first);
        return;
    }

    const PidPcrStats::MeasSample previous = stats.samples.Newest();
    PidPcrStats::MeasSample sample;
    sample.packetIndex = packet.index;
    sample.arrival = packet.arrival;
    sample.pcr = pcr;
    sample.discontinuity = discontinuity || runStart;
    // The interval stays 0 unless the previous PCR had a valid accuracy. A step of half the range
    // or more counts as a wrap: from 2576980377000 to 400 is -2576980376600 ticks, and adding the
    // range gives 1000 ticks, or 37037 ns.
    if (previous.accuracyValid && !runStart) {
        std::int64_t ticks = static_cast<std::int64_t>(pcr) - static_cast<std::int64_t>(previous.pcr);
        const std::int64_t range = static_cast<std::int64_t>(kPcrRange);
        if (ticks >= range / 2) {
            ticks -= range;
        } else if (ticks <= -range / 2) {
            ticks += range;
        }
        sample.pcrInterval = static_cast<std::int64_t>(static_cast<double>(ticks) * (1e9 / 27e6));
    }
    stats.recent = true;
    stats.lastArrival = packet.arrival;
    sample.packetDistance = static_cast<std::uint32_t>(packet.index - previous.packetIndex);
    sample.arrivalDifference = packet.arrival - previous.arrival;

    std::int32_t accuracy = 0;
    double offset = 0;
    const bool valid = stats.calculator.Measure(packet.index, pcr, sample.discontinuity, rate188, accuracy, offset);
    if (valid) {
        stats.windowMaximum = std::max(stats.windowMaximum, accuracy);
        stats.peakMaximum = std::max(stats.peakMaximum, accuracy);
        stats.windowMinimum = std::min(stats.windowMinimum, accuracy);
        stats.peakMinimum = std::min(stats.peakMinimum, accuracy);
    }

    // The oldest sample takes its share out of the sums before the new one is added. Its valid
    // flags tell what it had put in; invalid samples occupy a place in the ring but add nothing.
    if (stats.samples.Full()) {
        const PidPcrStats::MeasSample old = stats.samples.RemoveOldest();
        if (old.accuracyValid) {
            stats.arrivalSum -= old.arrivalDifference;
            --stats.accuracyCount;
            stats.accuracySum -= old.accuracy;
            // When the sample that held the maximum leaves, the new accuracy is only a stand-by
            // value until UpdatePid rescans the ring. If 500 leaves and 300 arrives, the maximum
            // becomes 300 for now, though another sample may hold 450. If the new accuracy is also
            // 500, no rescan is needed.
            if (old.accuracy == stats.windowMaximum && accuracy != old.accuracy) {
                stats.windowMaximum = accuracy;
                stats.maxRecompute = true;
            }
            if (old.accuracy == stats.windowMinimum && accuracy != old.accuracy) {
                stats.windowMinimum = accuracy;
                stats.minRecompute = true;
            }
        }
        if (old.offsetValid) {
            --stats.offsetCount;
            stats.offsetSum -= old.frequencyOffset;
        }
        if (old.rateValid) {
            --stats.rateCount;
            stats.rateSum -= old.rate;
        }
    }

    sample.accuracyValid = sample.offsetValid = sample.rateValid = valid;
    if (valid) {
        sample.accuracy = accuracy;
        sample.frequencyOffset = offset;
        sample.rate = static_cast<std::uint32_t>(stats.calculator.GetRate());
        stats.arrivalSum += sample.arrivalDifference;
        ++stats.accuracyCount;
        stats.accuracySum += accuracy;
        ++stats.offsetCount;
        stats.offsetSum += offset;
        ++stats.rateCount;
        stats.rateSum += sample.rate;
    }
    stats.samples.Append(sample);

    // The step into a new run is the input's, not the stream's.
    if (m_checker != nullptr && !runStart) {
        m_checker->OnPcr(static_cast<int>(pid), discontinuity, sample.pcrInterval, valid ? accuracy : 0,
                         sample.arrivalDifference);
    }
    // Unlike the checker, the graph also gets run starts, marked as such. A PCR without a valid
    // accuracy is sent as 0.
    if (m_owner != nullptr && m_graphPid == static_cast<std::int32_t>(pid)) {
        auto payload = std::make_unique<PcrAccuracySample>();
        payload->pid = static_cast<std::int32_t>(pid);
        payload->accuracy = valid ? accuracy : 0;
        payload->arrivalDifference = sample.arrivalDifference;
        payload->packetIndex = packet.index;
        payload->runStart = runStart;
        m_owner->Post(AnalysisMessage::kPcrAccuracySample, 0, std::move(payload));
    }
}

// ---------------------------------------------------------------------------------------------
// Every 250 ms

void PcrAnalyser::UpdatePid(Pid& record, TsRefTime now)
{
    PidPcrStats* stats = m_stats[record.pid & 0x1FFF].get();
    if (stats == nullptr) {
        record.hasPcr = false;
        return;
    }
    // ProcessPcr sets recent and each call here clears it, so it tells whether a PCR came since
    // the last call. After more than 10 s of silence the ring is emptied, and the next PCR seeds
    // it again.
    if (stats->recent) {
        record.hasPcr = true;
    } else if (record.hasPcr && now - stats->lastArrival > kPcrSilenceNs) {
        record.hasPcr = false;
        stats->Reset();
    }
    stats->recent = false;
    // With fewer than 10 valid samples the record keeps its earlier figures, and pending recompute
    // flags wait for a later call.
    if (stats->accuracyCount < 10 || stats->offsetCount < 10) {
        return;
    }
    if (stats->maxRecompute) {
        stats->windowMaximum = -99999999;
    }
    if (stats->minRecompute) {
        stats->windowMinimum = 99999999;
    }
    const double mean = static_cast<double>(stats->accuracySum) / stats->accuracyCount;
    double squares = 0;
    std::int32_t counted = 0;
    for (std::size_t i = 0; i < stats->samples.Count(); ++i) {
        const PidPcrStats::MeasSample& s = stats->samples.At(i);
        if (s.discontinuity || !s.accuracyValid) {
            continue;
        }
        // The oldest sample is about to leave the ring: it does not bound the window any more.
        if (i != 0) {
            if (stats->maxRecompute) {
                stats->windowMaximum = std::max(stats->windowMaximum, s.accuracy);
            }
            if (stats->minRecompute) {
                stats->windowMinimum = std::min(stats->windowMinimum, s.accuracy);
            }
        }
        const double d = s.accuracy - mean;
        squares += d * d;
        ++counted;
    }
    if (counted > 1) {
        record.pcrAccuracyDeviation = static_cast<std::int32_t>(std::sqrt(squares / (counted - 1)));
        record.pcrUpperLimit = stats->windowMaximum;
        record.pcrLowerLimit = stats->windowMinimum;
        // The peaks in the record only widen here, so they outlast a Reset of the statistics.
        if (!record.pcrStatisticsValid || stats->peakMaximum > record.pcrPeakUpper) {
            record.pcrPeakUpper = stats->peakMaximum;
        }
        if (!record.pcrStatisticsValid || stats->peakMinimum < record.pcrPeakLower) {
            record.pcrPeakLower = stats->peakMinimum;
        }
    }
    record.pcrFrequencyOffset = stats->offsetSum / stats->offsetCount;
    // This is the mean arrival gap of the valid samples, not the mean of their PCR differences.
    record.pcrInterval = static_cast<std::uint32_t>(stats->arrivalSum / stats->accuracyCount);
    if (counted > 1) {
        record.pcrStatisticsValid = true;
    }
    stats->maxRecompute = false;
    stats->minRecompute = false;
}
