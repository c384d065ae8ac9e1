/*
 * Defines how a Pid record is cleared and copied. Both constructors that take no source go through
 * Reset, so a new record and a cleared one hold the same values. The copy is written out by hand
 * because the record owns its esDetail: a field added to the class must also be added to the
 * assignment and to Reset.
 */
#include "Quillonview/tsanalysis/Pid.h"

Pid::Pid()
{
    Reset();
}

Pid::Pid(std::uint32_t number) : pid(number)
{
    Reset();
}

Pid::Pid(const Pid& other)
{
    *this = other;
}

Pid& Pid::operator=(const Pid& other)
{
    if (this == &other) {
        return *this;
    }
    kind = other.kind;
    streamType = other.streamType;
    privateDataKind = other.privateDataKind;
    tableMask = other.tableMask;
    caKind = other.caKind;
    tableIds = other.tableIds;
    bitRate = other.bitRate;
    maximum = other.maximum;
    minimum = other.minimum;
    peakMaximum = other.peakMaximum;
    peakMinimum = other.peakMinimum;
    share = other.share;
    ccErrors = other.ccErrors;
    streamId = other.streamId;
    scrambled = other.scrambled;
    hasPcr = other.hasPcr;
    pcrStatisticsValid = other.pcrStatisticsValid;
    pcrInterval = other.pcrInterval;
    pcrAccuracyDeviation = other.pcrAccuracyDeviation;
    pcrUpperLimit = other.pcrUpperLimit;
    pcrLowerLimit = other.pcrLowerLimit;
    pcrPeakUpper = other.pcrPeakUpper;
    pcrPeakLower = other.pcrPeakLower;
    pcrFrequencyOffset = other.pcrFrequencyOffset;
    caSystemId = other.caSystemId;
    audioValid = other.audioValid;
    audio = other.audio;
    videoValid = other.videoValid;
    video = other.video;
    // The detail is cloned, so the two records never share one object and either can be reset or
    // destroyed alone.
    esDetail = other.esDetail ? other.esDetail->Clone() : nullptr;
    isdbLayerFlags = other.isdbLayerFlags;
    bufferResetBit = other.bufferResetBit;
    t2BandwidthKnown = other.t2BandwidthKnown;
    t2Bandwidth = other.t2Bandwidth;
    changed = other.changed;
    present = other.present;
    pid = other.pid;
    return *this;
}

Pid::~Pid() = default;

void Pid::Reset()
{
    present = false;
    kind = 0;
    streamType = 0;
    privateDataKind = 0;
    tableMask = 0;
    caKind = 0;
    tableIds.clear();
    bitRate = maximum = minimum = peakMaximum = peakMinimum = 0;
    share = 0;
    ccErrors = 0;
    // Unknown ids are -1, since 0 could be taken for a real value.
    streamId = -1;
    scrambled = 0;
    hasPcr = false;
    pcrStatisticsValid = false;
    pcrInterval = 0;
    pcrAccuracyDeviation = pcrUpperLimit = pcrLowerLimit = pcrPeakUpper = pcrPeakLower = 0;
    pcrFrequencyOffset = 0;
    audio = AudioEsInfo();
    video = VideoEsInfo();
    audioValid = false;
    videoValid = false;
    esDetail.reset();
    caSystemId = -1;
    isdbLayerFlags = 0;
    bufferResetBit = 0;
    t2BandwidthKnown = false;
    t2Bandwidth = -1;
    // Marked changed so that a snapshot also picks up the clearing; pid is left alone as the
    // record's identity.
    changed = true;
}

// Activity starts at the current time, so that a time-out counts from construction and not from
// the epoch.
PidItem::PidItem(std::uint32_t number) : pid(number), lastActivity(std::time(nullptr)) {}
