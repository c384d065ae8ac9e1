#pragma once
// What the carrier-ID receiver knows of the signals it found, and the report the windows are
// sent. The receiver keeps a live acquisition state (CidAcqState) that its threads fill; each
// publish copies it, builds a CidReport of ready-to-show texts and small records from the copy,
// and posts the main window only what changed since the report before.

#include "Quillonview/inputs/MessagePayloads.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IMessageHandler;

// The main window's carrier-ID messages (the running flag, progress and count go to the ribbon's
// search panel, the rest to the signal list and the detail view).
namespace CidMessages {
constexpr uint32_t kRunning = 0x8000 + 0x2E2;
constexpr uint32_t kProgress = 0x8000 + 0x2E3;
constexpr uint32_t kCount = 0x8000 + 0x2E4;
constexpr uint32_t kSummaries = 0x8000 + 0x2E5;
constexpr uint32_t kIdentity = 0x8000 + 0x2E6;
constexpr uint32_t kQuality = 0x8000 + 0x2E7;
constexpr uint32_t kFieldStatus = 0x8000 + 0x2E8;
constexpr uint32_t kStatistics = 0x8000 + 0x2E9;
constexpr uint32_t kSelection = 0x8000 + 0x2EA;
constexpr uint32_t kSpectrum = 0x8000 + 0x2ED;
constexpr uint32_t kFrequencyBox = 0x8000 + 0x15B;   // the ribbon's frequency box, off while running
constexpr uint32_t kSignalDetected = 0x8000 + 0x08;
constexpr uint32_t kSignalLost = 0x8000 + 0x09;
}  // namespace CidMessages

// One sub-frame of a signal: its identifier and the two message fields it carried.
struct CidSubFrame {
    uint32_t guidHigh = 0;
    uint32_t guidLow = 0;
    int32_t firstField = 0;    // field index 0 to 12
    uint32_t firstValue = 0;   // 24-bit content
    int32_t secondField = 0;
    uint32_t secondValue = 0;
    bool decoded = true;       // false: the sub-frame arrived but could not be decoded
    int32_t correctedBits = 0; // bits the error correction mended in it
};

// A signal's spectrum: relative power per bin between two edges (Hz).
struct CidSpectrum : MessageRecord {
    std::vector<float> bins;
    float lowHz = 0.0f;
    float highHz = 0.0f;
    float spacingHz = 0.0f;
    bool operator==(const CidSpectrum& o) const
    {
        return bins == o.bins && lowHz == o.lowHz && highHz == o.highHz && spacingHz == o.spacingHz;
    }
};

// Everything known of one signal.
struct CidSignalInfo {
    int32_t trackState = 0;   // 3: lost
    uint32_t guidHigh = 0;
    uint32_t guidLow = 0;
    double snrDb = 0.0;
    double linkMarginDb = 0.0;
    int32_t stability = 2;    // 0 stable, 1 instable, 2 unknown (until the first poll)
    double frequencyHz = 0.0;
    int32_t preFecBitErrors = 0;
    int32_t postFecBitErrors = 0;
    int32_t uncorrectableFrames = 0;
    int32_t chippingRate = 0;
    // Not every sub-frame received is kept, only the last one (its second field tells how the
    // next one follows on) and how many arrived: that is all that is read of them, and a list of
    // all of them would grow without bound however long the signal is received.
    CidSubFrame lastSubFrame;
    int32_t subFrameCount = 0;
    std::map<int32_t, uint32_t> fieldValues;
    std::map<int32_t, int32_t> fieldStates;   // 0 not received, 1 received, 2 beyond the second field, 3 missed
    int32_t frameProgress = 0;
    CidSpectrum spectrum;
    bool spectrumValid = false;
};

// The acquisition as the receiver's threads keep it.
struct CidAcqState {
    bool running = false;
    int32_t progress = 0;
    // The tuner frequency in Hz, 64 bits: L-band frequencies lie above 2^31 Hz.
    int64_t tunerFrequencyHz = 0;
    int32_t selected = -1;   // -1 nothing, 0 the list's root, else a signal id
    std::map<int32_t, CidSignalInfo> signalsById;

    // Running off, progress 0, no selection, no signals; the tuner frequency stays.
    void Reset();
};

// Takes one sub-frame into a signal: identifier, field values and states, bit-error counts and
// the frame progress.
void ApplyCidSubFrame(CidSignalInfo& signal, const CidSubFrame& subFrame);

// ---- the report --------------------------------------------------------------------------------

// A line of the signal list: title, status, GUID, frequency, link margin, SNR, stability.
struct CidSignalSummary {
    std::u16string title;
    std::u16string status;
    std::u16string guid = u"-";
    std::u16string frequency;
    std::u16string linkMargin;
    std::u16string snr;
    std::u16string stability;
    bool operator==(const CidSignalSummary&) const = default;
};

struct CidSummaryMap : MessageRecord {
    std::map<int32_t, CidSignalSummary> summaries;
};

// What the selected signal says of itself.
struct CidSignalIdentity : MessageRecord {
    std::u16string friendlyName;
    std::u16string guid;
    std::u16string latitude;
    std::u16string longitude;
    std::u16string telephone;
    std::u16string userData;
    bool operator==(const CidSignalIdentity& o) const
    {
        return friendlyName == o.friendlyName && guid == o.guid && latitude == o.latitude &&
               longitude == o.longitude && telephone == o.telephone && userData == o.userData;
    }
};

struct CidDecodingStats : MessageRecord {
    std::u16string preFecBitErrors;
    std::u16string postFecBitErrors;
    int32_t receivedSubFrames = 0;
    int32_t uncorrectableFrames = 0;
    int32_t chippingRate = 0;
    bool operator==(const CidDecodingStats& o) const
    {
        return preFecBitErrors == o.preFecBitErrors && postFecBitErrors == o.postFecBitErrors &&
               receivedSubFrames == o.receivedSubFrames && uncorrectableFrames == o.uncorrectableFrames &&
               chippingRate == o.chippingRate;
    }
};

struct CidSignalQuality : MessageRecord {
    double snrDb = 0.0;
    double linkMarginDb = 0.0;
};

struct CidFieldStatus : MessageRecord {
    int32_t frameProgress = 0;
    std::map<int32_t, int32_t> fieldStates;
};
// True when the two differ: progress, size, or a key of `next` missing from `previous` or
// mapped to another state there.
bool CidFieldStatusDiffers(const CidFieldStatus& next, const CidFieldStatus& previous);

struct CidReport {
    bool running = false;
    int32_t progress = 0;
    int32_t signalCount = 0;
    int32_t selected = -1;
    std::map<int32_t, CidSignalSummary> summaries;
    CidSignalIdentity identity;
    CidDecodingStats statistics;
    CidSignalQuality quality;
    CidFieldStatus fieldStatus;
    CidSpectrum spectrum;
    bool spectrumValid = false;
};

// The report of a snapshot.
void BuildCidReport(CidReport& report, const CidAcqState& snapshot);
// Posts, through the sink, what differs from the previous report (and what goes every time), in
// the order the main window expects: each as WM_APP+0x34 carrying {message, value}, the signal
// detected/lost notices directly. A record whose post fails is freed.
void SendCidReportChanges(const CidReport& next, const CidReport& previous, IMessageHandler& sink);

// The texts, for the list and the detail view.
std::u16string CidGuidText(uint32_t high, uint32_t low);   // grouped "7D:19:FF:..." or empty
std::u16string CidLatitudeText(uint32_t value);
std::u16string CidLongitudeText(uint32_t value);
std::u16string CidTelephoneText(uint32_t a, uint32_t b, uint32_t c);
// The user data of fields 6 to 12 that the values hold, 7-bit characters over 24-bit fields.
std::u16string CidUserDataText(const std::map<int32_t, uint32_t>& values);
