#pragma once

#include "Quillonview/tsanalysis/BitrateAnalyser.h"
#include "Quillonview/tsanalysis/CaInfoDatabase.h"
#include "Quillonview/tsanalysis/EsInfo.h"
#include "Quillonview/tsanalysis/ICompliancyChecker.h"
#include "Quillonview/tsanalysis/ITableProcessor.h"
#include "Quillonview/tsanalysis/IsdbTmccInfo.h"
#include "Quillonview/tsanalysis/PcrAnalyser.h"
#include "Quillonview/tsanalysis/PesBuffer.h"
#include "Quillonview/tsanalysis/PidBitmap.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TableProcessor.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"
#include "Quillonview/tsanalysis/TsPacketRef.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

class IAnalysisDocument;
class IAnalysisOwner;

// Elementary-stream kinds, from stream_type and the private-data kind.
namespace EsKind {
constexpr int kNone = 0;
constexpr int kMpegAudio = 2;
constexpr int kMpegH = 3;
constexpr int kVideoNoParser = 4;
constexpr int kAc3 = 5;
constexpr int kEac3 = 6;
constexpr int kAc4 = 7;
constexpr int kMpegVideo = 9;
constexpr int kAvc = 10;
constexpr int kVc1 = 11;
constexpr int kHevc = 12;
constexpr int kJ2k = 13;
constexpr int kAdts = 14;
constexpr int kLatm = 15;
constexpr int kAvs = 16;
constexpr int kAvs2 = 17;
constexpr int kVideoD4 = 18;
constexpr int kVideoD6 = 19;
constexpr int kTeletext = 20;

// The kind of a stream_type (low 16 bits) and private-data kind; kNone when not analysed.
int FromStreamType(std::uint32_t streamType, std::uint32_t privateDataKind);
bool IsVideo(int kind);
bool IsAudio(int kind);
} // namespace EsKind

// The working state of one PID on the per-packet road.
struct PidAnalysisState {
    // ISDB-T layer slots of layerIndices.
    enum { kLayerA, kLayerB, kLayerC, kLayerIip, kLayerIndicator0, kLayerOther, kLayerCount };

    PidAnalysisState();
    void Reset();

    bool seen = false;
    TsRefTime firstArrival;
    TsRefTime lastArrival;
    // Packets in the current 250-ms period.
    std::uint32_t packets = 0;
    std::int32_t lastCc = 0;
    std::int32_t previousCc = 15;
    // Continuity errors in the current period.
    std::uint32_t ccErrors = 0;
    std::uint32_t scramblingControl = 0;
    std::uint32_t scrambledPackets = 0;
    std::uint32_t packetsWithoutPesStart = 0;
    std::int32_t streamId = -1;
    std::unique_ptr<PesBuffer> pes;
    // 0 idle, 1 start, 2 header, 3 payload.
    std::int32_t t2miState = 0;
    std::vector<std::uint8_t> t2miPacket;
    std::uint32_t t2miPayloadBytes = 0;
    std::int32_t t2miNextCc = -1;
    std::int32_t t2Bandwidth = -1;
    // Not T2miAtRest(), as the last tracking (or Reset) left the fields.
    bool t2miTracked = false;
    // The T2-MI fields as Reset leaves them.
    bool T2miAtRest() const
    {
        return t2miState == 0 && t2miPacket.empty() && t2miPayloadBytes == 0 && t2miNextCc == -1 && t2Bandwidth == -1;
    }
    std::uint32_t isdbLayerFlags = 0;
    std::uint8_t bufferResetBit = 0;
    std::uint64_t layerIndices[kLayerCount] = {};
    std::unique_ptr<EsParser::AudioBsParser> audioParser;
    std::unique_ptr<Ves::VideoBsParser> videoParser;
    int esKind = EsKind::kNone;
    // EsKind::FromStreamType of the last stream type seen on the PID (a pure function: never stale).
    std::uint32_t kindStreamType = 0xFFFFFFFFu;
    std::uint32_t kindPrivateData = 0xFFFFFFFFu;
    int kindOfType = EsKind::kNone;
    // The run (TsAnalyser::StartNewRun) of the PID's last packet.
    std::uint32_t run = 0;
};

// The neighbours the engine talks to. Any left null is replaced by one that does nothing.
struct TsAnalyserBinding {
    IAnalysisOwner* owner = nullptr;
    Tr101290::ICompliancyChecker* checker = nullptr;
    // Null: the analyser's own TableProcessor.
    ITableProcessor* tableProcessor = nullptr;
    IEsParserFactory* esParsers = nullptr;
    IMhasAssembler* mhas = nullptr;
    ITeletextPesFilter* teletext = nullptr;
    // The system tick count in milliseconds (wraps at 32 bits).
    std::uint32_t (*tickCount)() = nullptr;
    // The wall clock in seconds, for the PID time-outs.
    std::time_t (*wallClock)() = nullptr;
};

// Fills an IsdbTmccInfo from the 188 bytes of an ISDB-T IIP packet; always true.
bool ParseIsdbIip(const std::uint8_t* packet, IsdbTmccInfo& info);

// The transport-stream analysis engine: packet sync on 188- or 204-byte packets, the packet clock
// on the stream's own time axis, the per-packet checks, and the PID, service and CA records they
// fill. One instance lives in the processing thread and is driven from it only. It is large
// (several records per PID for 8192 PIDs): allocate it once.
class TsAnalyser {
public:
    static constexpr std::size_t kPidCount = 8192;
    static constexpr std::uint32_t kMaxBuffer = 512 * 1024;
    static constexpr std::uint32_t kMinBuffer = 2048;
    static constexpr std::uint32_t kDefaultRate = 40'000'000;

    TsAnalyser();
    TsAnalyser(const TsAnalyser&) = delete;
    TsAnalyser& operator=(const TsAnalyser&) = delete;
    virtual ~TsAnalyser();

    // Connects the neighbours; call before the first buffer, then Reset.
    void Bind(const TsAnalyserBinding& binding);

    // ---- Buffers and sync -------------------------------------------------------------------
    // Analyses one contiguous run of bytes and returns how many were consumed; the caller presents
    // the rest again (a partial packet, or what follows a loss of sync).
    std::uint32_t ProcessBuffer(const std::uint8_t* data, std::uint32_t length);
    // Looks for a packet grid while not in sync; true with the offset of the first packet.
    bool FindSync(const std::uint8_t* data, std::uint32_t length, std::uint32_t& offset);
    // The transport rate in bit/s, whenever the input learns it.
    void SetTsRate(std::uint32_t rate);
    // Drops sync; the next buffer searches afresh.
    void ForceResync();
    // The next buffer starts the source again (a file played in a loop): the next packet of every
    // PID begins a new run, judged against nothing before it (no continuity or PCR error), while
    // stream time, timers, rates and records go on.
    void StartNewRun();
    // Tells the checker once that the stream is not synchronised.
    void ReportNotSynchronised();
    // Restarts the analysis under another standard (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB).
    void SetStandard(int standard);
    // The character table for text in tables; DVB and ISDB restart the analysis first.
    void SetCharacterTable(int table);

    // ---- Per packet -------------------------------------------------------------------------
    void ProcessPacket(const TsPacketRef& packet, bool& duplicate);
    void AnalyseElementaryStream(const TsPacketRef& packet, bool discontinuity);
    // True when the PID's elementary-stream description changed.
    bool ParseEsPayload(const std::uint8_t* bytes, std::size_t length, std::uint32_t pid, TsRefTime arrival);
    // True when the PID's T2-MI bandwidth changed.
    bool TrackT2miTimestamps(const TsPacketRef& packet);

    // ---- Lifecycle and timed work -----------------------------------------------------------
    // Full reset before a new input: sync, rates, per-PID state and records, tables.
    void Reset();
    // Restart on the same input: records and tables afresh, sync and rates kept.
    void Restart();
    // Closes the bit-rate slice when the stream time has moved by the slice length.
    void RunBitrateSlice();
    // After a stall moved stream time on: the slices it spans close with no packets, so that the
    // rates of an input that stopped fall to 0 as those of a silent PID do.
    void RunIdleSlices();
    // The 250-ms pass: per-period counters into the Pid records, then the classification.
    void UpdatePids();
    // What each PID is, from the stored tables, the services' components and the CA PIDs.
    void ClassifyPids();
    // The timed work, after every read step: bit-rate slice, PID pass, time-outs, stalls.
    void OnTimer();
    // Milliseconds until OnTimer has work that the clock alone makes due (0: now).
    std::uint32_t MsUntilTimedWork() const;
    // The once-a-second pass over the PID time-outs.
    void RunPidTimeouts();
    // The time-out hook: true keeps a referenced PID listed (not present).
    static bool OnPidTimeout(void* analyser, Pid& record);

    // ---- Snapshots ----------------------------------------------------------------------------
    // Copies what changed into the document's copies under its mutex and clears the change
    // flags; the stream time goes to streamTime when given. The processing thread answers the
    // request (snapshot done) once this returns.
    void TakeSnapshot(IAnalysisDocument& document, TsRefTime* streamTime = nullptr);
    void CopyServicesTo(TsInfoDatabase& destination);
    void CopyRawTablesTo(RawTableDatabase& destination);

    // ---- State ------------------------------------------------------------------------------
    TsRefTime GetCurrentTime() const { return m_currentTime; }
    double GetNsPerByte() const { return m_nsPerByte; }
    std::uint32_t GetTsRate() const { return m_tsRate; }
    std::uint32_t GetNormalisedRate() const { return m_normalisedRate; }
    std::int32_t GetLayerExpiry() const { return m_layerExpiry; }
    bool IsInSync() const { return m_inSync; }
    std::uint32_t GetPacketSize() const { return m_packetSize; }
    std::uint64_t GetPacketIndex() const { return m_packetIndex; }
    bool IsTrailerLocked() const { return m_trailerLocked; }
    int GetStandard() const { return m_standard; }
    int GetCharacterTable() const { return m_characterTable; }

    PidAnalysisState& GetPidState(std::uint32_t pid) { return m_states[pid & 0x1FFF]; }
    PidDatabase& GetPidDatabase() { return m_pidDatabase; }
    TsInfoDatabase& GetTsInfoDatabase() { return m_tsInfo; }
    CaInfoDatabase& GetCaInfoDatabase() { return m_caInfo; }
    // The complete tables.
    RawTableDatabase& GetRawTables() { return m_rawTables; }
    Tr101290::ICompliancyChecker& GetChecker() { return *m_checker; }
    // The analyser's own table processor (whether or not another one is bound).
    TableProcessor& GetTableProcessor() { return *m_ownTables; }
    PcrAnalyser& GetPcrAnalyser() { return m_pcrAnalyser; }
    BitrateAnalyser& GetBitrateAnalyser() { return m_bitrateAnalyser; }

private:
    void AdvanceTime(double bytes)
    {
        m_timeAccumulator += bytes * m_nsPerByte;
        m_currentTime.SetNs(static_cast<std::int64_t>(m_timeAccumulator));
    }
    void DeriveRates();
    void ApplyTrailerLock(const TsPacketRef& packet);
    void ClearTrailerLock();
    void TrackIsdbLayers(const TsPacketRef& packet, PidAnalysisState& state);
    void RunT2miBytes(PidAnalysisState& state, const std::uint8_t* bytes, std::size_t count);
    void PostT2miBandwidthList();
    void PostSyncState(std::uint64_t state);
    // The timed passes visit only the PIDs that had a packet or a reference since the last reset;
    // every other record and state is still as the reset left it, and a pass would not change it.
    void MarkActive(std::uint32_t pid) { SetPid(m_activePids, pid); }
    std::uint32_t NowTick() const;
    std::time_t NowWall() const { return m_wallClock(); }

    PidDatabase m_pidDatabase;
    TsInfoDatabase m_tsInfo;
    CaInfoDatabase m_caInfo;
    RawTableDatabase m_rawTables;
    std::unique_ptr<TableProcessor> m_ownTables;
    IAnalysisOwner* m_owner = nullptr;
    double m_nsPerByte = 200;
    TsRefTime m_currentTime;
    double m_timeAccumulator = 0;
    PcrAnalyser m_pcrAnalyser;
    BitrateAnalyser m_bitrateAnalyser;

    // Neighbours, never null once built.
    Tr101290::ICompliancyChecker* m_checker;
    ITableProcessor* m_tableProcessor;
    // The analyser's own table processor while it is the bound one: a packet of a PID it follows
    // no table on is then left without the call.
    const TableProcessor* m_ownTablesBound = nullptr;
    // The checker's PidPacketQuietNs, asked for at every buffer.
    std::int64_t m_pidQuietNs = std::numeric_limits<std::int64_t>::min();
    IEsParserFactory* m_esParsers;
    IMhasAssembler* m_mhas;
    ITeletextPesFilter* m_teletext;
    std::uint32_t (*m_tickCount)() = nullptr;
    std::time_t (*m_wallClock)() = nullptr;

    std::unique_ptr<PidAnalysisState[]> m_states;
    PidBitmap m_activePids = {};

    std::uint32_t m_tick1s = 0;
    std::uint32_t m_tick250 = 0;
    // The stream time the last timer pass gave the checker.
    TsRefTime m_timerStreamTime;
    std::uint32_t m_tickLastBuffer = 0;
    std::uint64_t m_packetIndex = 0;
    // Counts the new runs since the reset.
    std::uint32_t m_run = 0;
    bool m_inSync = false;
    std::uint32_t m_packetSize = 188;
    std::uint32_t m_badSyncCount = 0;
    bool m_trailerLocked = false;
    std::int32_t m_lastTspCounter = -1;
    std::int32_t m_layerExpiry = 10;
    std::uint32_t m_tsRate = kDefaultRate;
    std::uint32_t m_normalisedRate = kDefaultRate;
    int m_standard = 0;
    int m_characterTable = 0;
};
