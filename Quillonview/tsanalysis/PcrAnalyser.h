#pragma once

#include "Quillonview/tsanalysis/CyclicList.h"
#include "Quillonview/tsanalysis/PcrErrorCalculator.h"
#include "Quillonview/tsanalysis/Pid.h"
#include "Quillonview/tsanalysis/TsPacketRef.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <array>
#include <cstdint>
#include <memory>

class IAnalysisOwner;
namespace Tr101290 {
class ICompliancyChecker;
}

// Measures the PCRs of every PID that carries them: interval, accuracy against a fitted line,
// PCR-derived rate and frequency offset. Feeds the TR 101 290 PCR checks, the Pid records and the
// PCR graph.
class PcrAnalyser {
public:
    static constexpr std::size_t kPidCount = 8192;
    static constexpr std::uint32_t kDefaultCapacity = 100;
    // The range of the PCR: 2^33 x 300 ticks of 27 MHz.
    static constexpr std::uint64_t kPcrRange = 2576980377600ull;

    class PidPcrStats {
    public:
        struct MeasSample {
            std::uint64_t packetIndex = 0;
            TsRefTime arrival;
            std::uint64_t pcr = 0;
            bool discontinuity = true;
            std::int64_t pcrInterval = 0;
            std::uint32_t packetDistance = 0;
            std::int64_t arrivalDifference = 0;
            bool accuracyValid = false;
            std::int32_t accuracy = 0;
            bool offsetValid = false;
            double frequencyOffset = 0;
            bool rateValid = false;
            std::uint32_t rate = 0;
        };

        explicit PidPcrStats(std::uint32_t capacity);
        void Reset();

        bool recent = false;
        TsRefTime lastArrival;
        bool maxRecompute = true;
        std::int32_t peakMaximum = -9999999;
        std::int32_t windowMaximum = -9999999;
        bool minRecompute = true;
        std::int32_t windowMinimum = 9999999;
        std::int32_t peakMinimum = 9999999;
        CyclicList<MeasSample> samples;
        std::int64_t arrivalSum = 0;
        std::int32_t rateCount = 0;
        std::uint64_t rateSum = 0;
        std::int32_t accuracyCount = 0;
        std::int64_t accuracySum = 0;
        std::int32_t offsetCount = 0;
        double offsetSum = 0;
        PcrErrorCalculator calculator;
        // The run (StartNewRun) of the latest PCR.
        std::uint32_t run = 0;
    };

    PcrAnalyser();
    PcrAnalyser(const PcrAnalyser&) = delete;
    PcrAnalyser& operator=(const PcrAnalyser&) = delete;
    virtual ~PcrAnalyser() = default;

    // Where PCR events and graph samples go; either may be null.
    void Bind(Tr101290::ICompliancyChecker* checker, IAnalysisOwner* owner)
    {
        m_checker = checker;
        m_owner = owner;
    }
    // The PID whose samples go to the PCR graph, -1 none.
    void SetGraphPid(std::int32_t pid) { m_graphPid = pid; }

    // Every packet; rate188 is the engine's transport rate normalised to 188-byte packets.
    void ProcessPacket(const TsPacketRef& packet, std::uint32_t rate188)
    {
        const Tp tp = packet.View();
        if (tp.HasPcr()) {
            ProcessPcr(packet, tp.GetPcr(), tp.GetDiscontinuity(), rate188);
        }
    }
    // Every 250 ms for each present PID: the statistics into the record.
    void UpdatePid(Pid& record, TsRefTime now);
    // Forgets every PID.
    void Reset();
    // The next PCR of every PID begins a new run: it is measured against no earlier PCR, the
    // checker hears nothing of the step to it, and the graph gets it as a run start. The
    // statistics go on.
    void StartNewRun() { ++m_run; }

    // Null until the PID's first PCR.
    const PidPcrStats* GetStats(std::uint32_t pid) const { return m_stats[pid & 0x1FFF].get(); }

private:
    void ProcessPcr(const TsPacketRef& packet, std::uint64_t pcr, bool discontinuity, std::uint32_t rate188);

    std::uint32_t m_capacity = kDefaultCapacity;
    std::unique_ptr<std::unique_ptr<PidPcrStats>[]> m_stats;
    Tr101290::ICompliancyChecker* m_checker = nullptr;
    IAnalysisOwner* m_owner = nullptr;
    std::int32_t m_graphPid = -1;
    std::uint32_t m_run = 0;
};
