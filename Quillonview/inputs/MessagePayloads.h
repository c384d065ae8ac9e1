#pragma once
// Heap records that travel in a message's lParam. A posted record belongs to the receiver; a
// record whose post fails stays with the sender, which frees it. Records left in a stopped
// thread's queue are freed by FreeMessagePayload, by message id.

#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDvbT2L1Data.h"

#include <array>
#include <atomic>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class GenTree;

// Base of every record carried in lParam: its allocations are counted, so that a leak of a
// payload (a message lost without its record being freed) shows as a non-zero live count.
struct MessageRecord {
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    // Number of payload records allocated and not yet freed, process-wide.
    static int64_t LiveCount();
};

// WM_APP+0x04: bytes written to the recording so far.
struct RecordingSize : MessageRecord {
    uint64_t bytes = 0;
};

// WM_APP+0x12: PCR PID of the selected service; set = false means none.
struct PcrPidSelection : MessageRecord {
    bool set = false;
    int32_t pid = -1;
};

// WM_APP+0x13: one PCR measurement of the selected PID.
struct PcrMeasurement : MessageRecord {
    int32_t pid = 0;
    int32_t value = 0;
    int64_t value2 = 0;
    // The sample begins a new run of the PID's clock (a looping file started again).
    bool runStart = false;
};

// WM_APP+0x11: one line for the output bar. Level 0 goes to the System list, 1 and 2 to the Info
// list; bringForward raises the bar.
struct LogRecord : MessageRecord {
    int32_t field = 0;
    int32_t level = 0;
    bool bringForward = false;
    std::u16string text;
};

// The decoding graph's sink for the bytes consumed at read point 2. It stays valid from the post
// of WM_APP+0x0E until the graph clears it with WM_APP+0x0F.
class DecoderFeed {
public:
    virtual ~DecoderFeed() = default;
    virtual bool IsActive() const = 0;
    virtual void Push(const uint8_t* data, size_t count) = 0;
};

// WM_APP+0x0E: the record whose third word is the feed.
struct DecoderFeedRecord : MessageRecord {
    uint64_t word0 = 0;
    uint64_t word1 = 0;
    DecoderFeed* feed = nullptr;
    uint64_t word3 = 0;
};

// Stores the snapshot fills; they belong to the document and are written only while the
// document mutex is held.
class PidDatabase;
class TsInfoDatabase;
class RawTableDatabase;
class TimedEventStore;
namespace Tr101290 {
class CTr101290Database;
}
namespace Teletext {
class TtDecoderMap;
}

// WM_APP+0x0A: the document's request for a copy of the analysis state.
struct SnapshotRequest : MessageRecord {
    std::recursive_mutex* documentMutex = nullptr;
    int64_t* streamTime = nullptr;        // receives the analysis's stream time in ns
    PidDatabase* pids = nullptr;
    TsInfoDatabase* services = nullptr;
    RawTableDatabase* rawTables = nullptr;
    Tr101290::CTr101290Database* tr101290 = nullptr;
    TimedEventStore* timedEvents = nullptr;
    Teletext::TtDecoderMap* teletext = nullptr;   // the display copies of the teletext decoders
};

// One input stream of a DVB-S2/S2X signal, as the receiver reports it.
struct S2StreamInfo {
    int32_t isi = -1;        // input stream identifier; -1 for a single stream without one
    int32_t modType = -1;    // the stream's modulation type (32 to 35, 60 to 67)
    int32_t codeRate = -1;   // code-rate code
    int32_t fecFrame = -1;   // 0 normal, 8 short frame
    int32_t pilots = -1;     // 0 off, 1 on
    bool operator==(const S2StreamInfo&) const = default;
};

// The receiver's current demodulation settings and signalling, as the hardware input channel
// reads them; every integer -1 and the symbol rate -1.0 when not known.
struct ReceiverValues {
    ReceiverValues() { Reset(); }
    // Everything unknown again; the stream list keeps its storage.
    void Reset();

    int32_t m_modType;            // modulation type of the device library (51 T2-MI, 69 ATSC 3.0)
    int32_t m_qamAnnex;           // J.83 annex: 1 C, 2 A, 3 B
    int32_t m_interleaving;       // QAM annex B interleaving mode, DVB-T interleaver
    int32_t m_bandwidth;          // DVB-T: 2 6 MHz, 3 7 MHz, 4 8 MHz
    int32_t m_constellation;      // DVB-T and ATSC constellation code
    int32_t m_codeRate;           // DVB-T and DVB-S inner code rate
    int32_t m_guardInterval;      // DVB-T: 0x100 1/32 ... 0x400 1/4
    int32_t m_transmissionMode;   // DVB-T: 0x10000 2K, 0x30000 8K
    float m_symbolRate;           // symbols per second (QAM, DVB-S, DVB-S2/S2X)
    int32_t m_spectralInversion;  // 0 not inverted, 16 inverted
    int32_t m_selectedStreamId;   // the PLP (DVB-T2, T2-MI) or ISI (DVB-S2/S2X) delivered
    Zqapi::ZqDvbT2L1Data m_t2L1;      // DVB-T2 L1 signalling (statistic 770)
    Zqapi::ZqAtsc3L1Data m_atsc3L1;   // ATSC 3.0 bootstrap, L1-Basic and L1-Detail
    std::vector<S2StreamInfo> m_s2Streams;
};

// The record back in its "nothing known" state.
inline void ResetReceiverValues(ReceiverValues& values)
{
    values.Reset();
}

// WM_APP+0x23: the input status, posted by the input object when something changed.
struct InputStatusMsg : MessageRecord {
    enum Flag : uint32_t {
        kLockChanged = 0x1,
        kSecondStateChanged = 0x2,
        kRateChanged = 0x4,
        kPositionChanged = 0x8,
        kSymbolRateChanged = 0x10,
        kMerChanged = 0x20,
        kRfLevelChanged = 0x40,
        kHardwareOverflow = 0x80,
        kReceiverValuesChanged = 0x100,
        kT2MiLockChanged = 0x200,
        kT2MiSwitched = 0x400,
    };
    uint32_t flags = 0;
    bool lock = false;
    bool secondState = false;
    uint32_t rate = 0;
    double position = 0.0;
    int32_t symbolRate = -1;
    float mer = 0.0f;
    float rfLevel = 0.0f;
    int32_t overflowKind = 0;
    ReceiverValues receiver;
    bool t2miLock = false;
    bool t2miOn = false;
};

// WM_APP+0x27: a change of the demodulator's parameters; -1 = not set.
struct DemodEventRecord : MessageRecord {
    int64_t frequency = -1;
    int32_t standard = -1;
    int32_t subType = -1;
    int32_t bandwidth = -1;
    int32_t parameter = -1;
};

// WM_APP+0x33: what the DEPI input sees.
struct DepiStatusMsg : MessageRecord {
    int32_t mode = 0;
    std::u16string text;
    std::u16string textCopy;
    bool openFailed = false;
    std::vector<uint32_t> sessions;
    uint32_t currentSession = 0;
};

// WM_APP+0x34: a notification for the main window forwarded by the control thread.
struct ForwardedNotification : MessageRecord {
    uint32_t innerId = 0;
    uint64_t innerValue = 0;
    // Frees the record that innerValue points to when it is not delivered; left empty for plain
    // values and for the payloads that FreeMessagePayload knows by their id.
    void (*freeInner)(uint64_t) = nullptr;
};

// Frees what a forward carries when it is not delivered (the forward itself stays).
void FreeForwardedValue(const ForwardedNotification& forward);

// WM_APP+0x3D: the playing position of an OTT presentation and its length, whole seconds (-1
// when not known).
struct OttSeekBarUpdate : MessageRecord {
    int64_t position = -1;
    int64_t duration = -1;
};

namespace Dab {

// One decodable audio service of a DAB ensemble: a programme service and one of its audio
// components' sub-channel.
struct DabServiceEntry {
    std::string label;  // UTF-8
    uint64_t sid = 0;
    int32_t subChId = 0;
    bool operator==(const DabServiceEntry&) const = default;
};

// WM_APP+0x39: the decodable audio services and/or the selection; owned by the receiver.
struct DabServiceListMsg : MessageRecord {
    std::vector<DabServiceEntry> entries;
    bool entriesPresent = false;
    DabServiceEntry selected;
    bool selectionPresent = false;
    bool audioOn = false;
    bool audioOnValid = true;
};

// WM_APP+0x38: the two trees of a DAB snapshot, the Fast Information Channel and the ensemble
// with its services; owned by the receiver.
struct DabTreesMsg : MessageRecord {
    DabTreesMsg();
    ~DabTreesMsg();
    std::unique_ptr<GenTree> fic;
    std::unique_ptr<GenTree> ensemble;
};

}  // namespace Dab

// WM_APP+0x36: whether the stream carries T2-MI, and on which PIDs (PID, value).
struct T2MiStatus : MessageRecord {
    bool present = false;
    std::vector<std::pair<int32_t, int32_t>> pids;
};

// WM_APP+0x37: the T2-MI decoding request, sent (never posted) and owned by the sender: decoding
// on or off, the PID that carries T2-MI with the value paired with it, and the PLP to extract.
struct T2MiRequest {
    bool enable = false;
    int32_t pid = -1;
    int32_t pidValue = -1;
    int32_t plp = -1;
};

// WM_APP+0x35: a carrier-ID event handed over to the input side; kind 1 toggles the search.
class CidWinEvent : public MessageRecord {
public:
    explicit CidWinEvent(int32_t kind) : m_kind(kind) {}
    virtual ~CidWinEvent() = default;
    int32_t GetKind() const { return m_kind; }

private:
    int32_t m_kind;
};

// Events with a value: the selected signal (kind 3), a signal to demodulate (5), the tuner
// frequency in Hz (8; 64 bits, as an L-band frequency passes 2^31 Hz).
class CidWinEventValue : public CidWinEvent {
public:
    CidWinEventValue(int32_t kind, int64_t value) : CidWinEvent(kind), m_value(value) {}
    int64_t GetValue() const { return m_value; }

private:
    int64_t m_value;
};

// Frees the payload of a message by its id, for the ids whose payload belongs to the receiver
// and may be left in a queue (recording size, PCR PID, snapshot request, decoder feed, log line,
// PCR measurement, input status, demodulator event, DEPI status, SMPTE 2110 stream list). Other
// ids are left alone; answers whether something was freed.
bool FreeMessagePayload(uint32_t id, uint64_t lParam);

// Makes a log record for WM_APP+0x11.
LogRecord* MakeLogRecord(int32_t level, bool bringForward, std::u16string text);
