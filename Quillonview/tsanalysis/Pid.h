#pragma once

#include "Quillonview/tsanalysis/EsInfo.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

// What the analysis knows about one packet identifier. The engine fills one set of 8192 records;
// the document keeps a copy that snapshots refresh and the views read.
class Pid {
public:
    // Kind bits.
    static constexpr std::uint32_t kKindTables = 1;
    static constexpr std::uint32_t kKindElementaryStream = 2;
    static constexpr std::uint32_t kKindCa = 4;
    static constexpr std::uint32_t kKindIsdbIip = 0x80000000u;
    // stream_type markers of clock-reference PIDs.
    static constexpr std::uint32_t kPcrMarker = 0x10000000u;
    static constexpr std::uint32_t kNcrMarker = 0x20000000u;
    // Private-data kinds of stream_type 6.
    static constexpr std::uint32_t kPrivateAc3 = 1;
    static constexpr std::uint32_t kPrivateTeletext = 2;
    static constexpr std::uint32_t kPrivateEac3 = 0x10;
    static constexpr std::uint32_t kPrivateAc4 = 0x20;

    Pid();
    explicit Pid(std::uint32_t pid);
    Pid(const Pid& other);
    Pid& operator=(const Pid& other);
    virtual ~Pid();

    // Back to "nothing known"; the PID number stays; the record is marked changed.
    void Reset();

    // 0 not referenced, or an or of the kind bits; kKindIsdbIip alone for the ISDB-T IIP PID.
    std::uint32_t kind = 0;
    // stream_type in the low 16 bits (+0x10000 for private sections), with the PCR/NCR markers.
    std::uint32_t streamType = 0;
    std::uint32_t privateDataKind = 0;
    std::uint32_t tableMask = 0;
    // 0 none, 1 ECM (from a PMT), 2 EMM (from the CAT).
    std::uint32_t caKind = 0;
    // Ids of the tables seen on the PID, ascending, without repeats.
    std::vector<std::int32_t> tableIds;

    // Rates in bit/s: latest gate average, its extremes over the history, single-slice peaks.
    std::uint32_t bitRate = 0;
    std::uint32_t maximum = 0;
    std::uint32_t minimum = 0;
    std::uint32_t peakMaximum = 0;
    std::uint32_t peakMinimum = 0;
    // Bit rate as a percentage of the transport rate normalised to 188-byte packets, at most 100.
    double share = 0;

    std::uint32_t ccErrors = 0;
    std::int32_t streamId = -1;
    // 0 clear, 1 odd key, 2 even key.
    std::uint32_t scrambled = 0;

    bool hasPcr = false;
    bool pcrStatisticsValid = false;
    // PCR figures in ns; frequency offset in ppm.
    std::uint32_t pcrInterval = 0;
    std::int32_t pcrAccuracyDeviation = 0;
    std::int32_t pcrUpperLimit = 0;
    std::int32_t pcrLowerLimit = 0;
    std::int32_t pcrPeakUpper = 0;
    std::int32_t pcrPeakLower = 0;
    double pcrFrequencyOffset = 0;

    std::int32_t caSystemId = -1;

    bool audioValid = false;
    AudioEsInfo audio;
    bool videoValid = false;
    VideoEsInfo video;
    // Owned detail of the elementary stream (MPEG-H packets), may be null.
    std::unique_ptr<EsInfo> esDetail;

    std::uint32_t isdbLayerFlags = 0;
    std::uint8_t bufferResetBit = 0;
    bool t2BandwidthKnown = false;
    std::int32_t t2Bandwidth = -1;

    // Set by every update; the snapshot clears it when it copies the record.
    bool changed = true;
    // Packets arrived within the time-out.
    bool present = false;
    // 0-8191; all ones in a record built without a PID.
    std::uint32_t pid = 0xFFFFFFFFu;
};

// A Pid with the bookkeeping of its time-out.
class PidItem {
public:
    explicit PidItem(std::uint32_t pid = 0xFFFFFFFFu);
    virtual ~PidItem() = default;

    Pid pid;
    // Wall-clock time of the last activity.
    std::time_t lastActivity = 0;
    bool timedOut = false;
    // Seconds, -1 none.
    std::int32_t timeout = -1;
};
