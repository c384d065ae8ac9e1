#pragma once
// SoftDemodulation: the software demodulator of receivers that deliver IQ samples instead of a
// transport stream. An IQ pump thread moves samples from the IQ source into a 16 MiB ring; a
// demodulation thread feeds the ring in 1 MiB blocks to a demodulator of the modulation kit and
// routes what the kit reports (packets, baseband frames, DAB sub-channels, FIBs, rates, events)
// through per-stream decoders to the caller's call-backs. BasicSwDemod wraps one for the input
// channels: stream id 1 is the channel's stream, written into an 8 MiB FIFO in the channel's
// receive mode.
//
// The modulation kit on this system is a stand-in (platform/modkit): its demodulators take a
// baseband recording where a receiver would give IQ samples. Modulation type 51 takes a transport
// stream carrying T2-MI and type 53 takes ETI-NI; every other standard is answered with
// ZQAPI_E_NOT_SUPPORTED when the demodulator is built. IQ samples are never demodulated.
//
// Threads: the caller's (control and queries), the IQ pump and the demodulation thread. One
// re-entrant lock guards the kit demodulator and the stream table; the demodulation thread holds
// it for a whole block, so the data, bit-rate and event call-backs run with it held and must not
// wait for another thread that calls into this object.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/os/XpCritSecLock.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Modkit {
class KitDemodulator;
class KitInputStage;
struct KitConfig;
struct KitTimeStamp;
struct KitOutput;
struct KitStatus;
struct KitPlpStatus;
}  // namespace Modkit

namespace Zqapi {

class ZqHal;
class ZqPar;
class IqDemodRxChannel;  // the IQ receive chain of a function-block card's IQ port
class DabFicCollector;
class DemodDecoder;
class DemodAtsc3TxIdScanner;
class RdsState;

// An IQ receive chain that the pump drives and reads (the SDR chain of second-generation ports):
// its rates set while it is stopped, then started, read in 1 MiB blocks of 16-bit IQ, and
// restarted after an overflow (flag 2).
class ISwDemodIqChain {
public:
    virtual ~ISwDemodIqChain() = default;
    virtual ZQAPI_RESULT SetStreaming(std::int32_t state) = 0;
    virtual ZQAPI_RESULT SetIqSampleRate(std::int32_t rate) = 0;
    virtual ZQAPI_RESULT SetFrontEndRate(std::int32_t rate) = 0;
    virtual ZQAPI_RESULT GetLoad(std::int32_t& load) = 0;
    virtual ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) = 0;
    virtual ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) = 0;
    virtual ZQAPI_RESULT ClearFlags(std::int32_t flags) = 0;
    // The size of the FIFO GetLoad measures, bytes.
    virtual ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) = 0;
    // Inverts the spectrum in the chain; ZQAPI_E_NOT_SUPPORTED when it has no inverter (the pump
    // then inverts the samples itself).
    virtual ZQAPI_RESULT SetSpectralInversion(std::int32_t invert) = 0;
};

// A time stamp as the demodulator gives it: ticks and ticks per second; {-1, 1} when unknown.
// With it goes where the data began in the input of the read call-back: the count of bytes that
// call-back had delivered when their first byte was in (-1 when unknown).
struct SwDemodTimeStamp {
    std::int64_t m_Ticks = -1;
    std::int64_t m_TicksPerSecond = 1;
    std::int64_t m_InputPosition = -1;
};

// Call-backs: plain functions with the caller's user data first. All run on the worker threads.
// IQ read: fill up to maxBytes at dst and store the count; 0 or less means nothing right now.
using SwDemodIqReadFn = void (*)(void* user, std::uint8_t* dst, std::int32_t maxBytes, std::int32_t* delivered);
// Data of an open stream; the descriptor is the selection the stream was opened with.
using SwDemodDataFn = std::int32_t (*)(void* user, const ZqStreamSelPars& stream, const std::uint8_t* data,
                                       std::int32_t length, const SwDemodTimeStamp& stamp);
// Bit rate of a stream in bits per second.
using SwDemodBitrateFn = void (*)(void* user, const ZqStreamSelPars& stream, std::uint32_t bitsPerSecond);
// A stream event; the code has already been translated to the stream kinds 20, 26, 27, 28, 22,
// 3, 24, 29.
using SwDemodEventFn = void (*)(void* user, const ZqStreamSelPars& stream, std::int32_t* code);

// Selection value sk (k 1 to 6) of a stream selection, whichever record of the type holds it.
std::int32_t StreamSelValue(const ZqStreamSelPars& sel, int k) noexcept;
void SetStreamSelValue(ZqStreamSelPars& sel, int k, std::int32_t value) noexcept;

// The 32-bit identity of a stream selection: bits 0-8 the stream type, bits 9-17 and 18-26 two
// selectors (0x1FF = any). Two open streams never share one.
class StreamSelId {
public:
    explicit StreamSelId(const ZqStreamSelPars& sel) noexcept;
    virtual ~StreamSelId() = default;
    // False for stream types 2 and above 29, which have no identity.
    bool IsValid() const noexcept { return m_Valid; }
    std::uint32_t Value() const noexcept { return m_Value; }
    bool operator==(const StreamSelId& o) const noexcept { return m_Valid && o.m_Valid && m_Value == o.m_Value; }

private:
    std::uint32_t m_Value = 0;
    bool m_Valid = false;
};

// One snapshot of a layer's, PLP's or sub-channel's cumulative error counters.
struct SwDemodMeasRecord {
    std::int32_t m_Lock = 0;
    std::int64_t m_Packets = 0;
    std::int64_t m_PacketErrors = 0;
    std::int64_t m_RsBitErrors = 0;
    std::int64_t m_PreVitBits = 0;
    std::int64_t m_PreVitBitErrors = 0;
    std::int64_t m_LdpcBits = 0;
    std::int64_t m_PreLdpcBitErrors = 0;
    std::int64_t m_PostLdpcBitErrors = 0;
    std::int64_t m_BchFrames = 0;
    std::int64_t m_BchFrameErrors = 0;
    // ITU-T J.83 annex B
    std::int32_t m_BLock = 0;
    std::int64_t m_BBlocks = 0;
    std::int64_t m_BBitErrors = 0;
    std::int64_t m_BPackets = 0;
    std::int64_t m_BPacketErrors = 0;
};

class SoftDemodulation {
public:
    // Receive-control states.
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kReceive = 1;
    static constexpr std::int32_t kIqRingSize = 0x1000000;
    static constexpr std::int32_t kBlockSize = 0x100000;
    // Both worker threads run above normal priority (the operating-system layer's scale 0..5).
    static constexpr std::int32_t kWorkerPriority = 3;

    // Device type number (-1 when the source is not a classic device), then the call-backs with
    // their user data; every call-back may be null. Types 51 and 72 need the IQ read call-back.
    SoftDemodulation(std::int32_t deviceType, SwDemodIqReadFn iqRead, void* iqUser, SwDemodDataFn data, void* dataUser,
                     SwDemodBitrateFn bitrate, void* bitrateUser, SwDemodEventFn event, void* eventUser);
    virtual ~SoftDemodulation();
    SoftDemodulation(const SoftDemodulation&) = delete;
    SoftDemodulation& operator=(const SoftDemodulation&) = delete;

    // The IQ source: at most one, set right after construction, owned by the caller. The pump
    // takes the channel HAL first, then the IQ receive chain, then the SDR chain, then the IQ read
    // call-back.
    void SetIqSource(ZqHal* hal) noexcept { m_Hal = hal; }
    void SetIqSource(IqDemodRxChannel* chan) noexcept { m_IqDemodRx = chan; }
    void SetIqSource(ISwDemodIqChain* sdr) noexcept { m_SdrRx = sdr; }

    // Flags: 0x2 IQ overflow, 0x100 overflow while the ring had room, 0x400 with the ring or the
    // source FIFO full.
    ZQAPI_RESULT GetFlags(std::int32_t& current, std::int32_t& latched);
    // latched &= ~mask; current := 0.
    ZQAPI_RESULT ClearFlags(std::int32_t mask);

    // ---- control
    bool IsSupported(const ZqDemodPars& pars) const;
    // IsSupported of the current parameters: the owning channel routes its calls here.
    bool IsActive() const;
    // Applies new parameters while idle: stops, re-programs the IQ source, rebuilds the kit
    // demodulator and starts both threads.
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, bool ifSampling, double ifFrequency, double sampleRate,
                                 std::int32_t inputRate);
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, bool ifSampling, double ifFrequency, double sampleRate);
    // The parameters applied; for some standards the received ones once locked.
    ZQAPI_RESULT GetDemodControl(ZqDemodPars* pars);
    // 0 idle, 1 receive (ZQAPI_E_INVALID_MODPARS without a kit demodulator).
    ZQAPI_RESULT SetRxControl(std::int32_t state);
    ZQAPI_RESULT GetRxControl(std::int32_t& state) const;
    // Leaves software demodulation (ZQAPI_E_NOT_IDLE while receiving).
    ZQAPI_RESULT Release();
    // Idle; mode 1 also stops the IQ source and forgets the parameters.
    ZQAPI_RESULT Reset(std::int32_t mode);
    ZQAPI_RESULT Restart();
    ZQAPI_RESULT Start();
    void Stop();
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency);
    std::int64_t GetTunerFrequency() const noexcept { return m_TunerFrequency; }
    // Inverts the spectrum in the IQ source when it can, else in the pump (the call-back pump with
    // the kit input stage cannot: ZQAPI_E_NOT_SUPPORTED); a change restarts a Bb2 chain.
    ZQAPI_RESULT SetSpectralInversion(std::int32_t inverted);
    // Whether the spectrum is inverted on its way to the demodulator.
    bool SpectralInversionApplied() const noexcept { return m_SpectralInversion.load() || m_SourceInversion.load(); }
    bool HasKitDemodulator() const;
    // True while both worker threads exist.
    bool IsRunning() const noexcept { return m_DemodThread.joinable() && m_PumpThread.joinable(); }

    // ---- status
    // 1 when the current standard's status is locked.
    std::int32_t GetLock(void* unused1 = nullptr, void* unused2 = nullptr);
    // Each standard's lock: ZQAPI_OK always, the byte 0 without a kit demodulator. For DVB-S, the
    // DVB-S2 family and DVB-T a stale status (MER marked valid, not a number) is not locked.
    ZQAPI_RESULT IsLockedDvbS(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedDvbS2(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedDvbT(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedDvbT2(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedIsdbt(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedAtsc(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedDvbC2(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedDab(std::uint8_t& locked);
    ZQAPI_RESULT IsLockedAtsc3(std::uint8_t& locked);
    // The kit's status under the lock; true when locked (false without a kit demodulator).
    bool ReadStatusDvbS(Modkit::KitStatus& out);
    bool ReadStatusDvbS2(Modkit::KitStatus& out);
    bool ReadStatusDvbT(Modkit::KitStatus& out);
    bool ReadStatusDvbT2(Modkit::KitStatus& out);
    bool ReadStatusDvbC2(Modkit::KitStatus& out);
    struct QamStatus {
        float mer = 0.0f;
        std::int32_t merValid = 0;
        double frequencyShift = 0.0;
        float sampleRateOffset = 0.0f;
    };
    // Annex A or C: the QAM status; annex B: the annex B status with its own lock flag, which is
    // returned (0 without a kit demodulator).
    std::int32_t ReadQamStatus(QamStatus& out);
    // The status's record of a PLP (false without a kit demodulator, without lock or without the
    // PLP); when found, the PLP's counters of the kinds in the reset flags (0x4 LDPC, 0x8 mode
    // adaptation, 0x10 FEC blocks) restart after this read.
    bool FindPlpAtsc3(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out);
    bool FindPlpDvbT2(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out);
    bool FindPlpDvbC2(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out);
    ZQAPI_RESULT GetDvbT2L1(ZqDvbT2L1Data& out);
    ZQAPI_RESULT GetDvbTTps(ZqTpsInfo& out);
    // The last ATSC 3.0 frame's signalling; the L1-Detail's age of time, when the frame carries
    // the time, is how long ago (ns) that frame began by the samples taken since.
    ZQAPI_RESULT GetAtsc3L1(ZqAtsc3L1Data& out);
    ZQAPI_RESULT GetDvbC2L1Part2(ZqDvbC2L1Part2Data& out);
    ZQAPI_RESULT GetAtsc3TxIdInfo(ZqAtsc3TxIdInfo& out);
    // The kit's relative sample-clock offset; 0 when not locked.
    double GetClockOffset();
    // Error ratio of a history key (layer, PLP, sub-channel, or an ISDB-T layer bit).
    ZQAPI_RESULT GetErrorRatio(std::int32_t key, std::int32_t statId, double& out);
    // The first refusal of the IQ source since the demodulator was started, when the pump could
    // not start it (it does not ask again); ZQAPI_OK while there was none.
    ZQAPI_RESULT GetIqSourceResult() const noexcept { return m_SourceResult.load(); }
    // IQ samples handed to the kit so far, and the sample rate applied.
    std::uint64_t GetIqSampleCount() const noexcept { return m_IqSampleCount.load(); }
    double GetSampleRate() const noexcept { return m_SampleRate; }

    // ---- statistics and settings
    ZQAPI_RESULT GetStatistics(std::vector<ZqStatistic>& stats);
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* stats);
    ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) const;
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* stats) const;
    static void AddSupportedStatistic(std::vector<ZqStatistic>& stats, std::int32_t statId, std::int32_t extraId);
    ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) const;
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) const;
    ZQAPI_RESULT SetPars(const std::vector<ZqPar>& pars);
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars);
    ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) const;
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) const;
    // LdpcMax, or 20 for ATSC 3.0 and 50 for the others while it is automatic.
    std::int32_t GetLdpcMaxIterations() const;

    // ---- streams
    ZQAPI_RESULT OpenStream(const ZqStreamSelPars& sel);
    ZQAPI_RESULT CloseStream(std::int64_t streamId);
    // The open selections in ascending id order.
    ZQAPI_RESULT GetStreamSelList(std::vector<ZqStreamSelPars>& out);
    ZQAPI_RESULT GetStreamSelections(std::vector<ZqStreamSelPars>& out) { return GetStreamSelList(out); }
    // The stream's measured rate in bits per second.
    ZQAPI_RESULT GetStreamRate(std::int64_t streamId, std::int32_t& bitsPerSecond);
    ZQAPI_RESULT GetTsRateBps(std::int64_t streamId, std::int32_t& bitsPerSecond) { return GetStreamRate(streamId, bitsPerSecond); }
    // Forgets the DAB ensemble picture (reception went idle).
    void ResetDabFic();
    // The FM RDS state record (never filled here: the kit has no FM demodulator).
    RdsState& Rds() noexcept { return *m_Rds; }

    // ---- kit call-backs (public for the kit's function pointers; context = this object)
    static void OnKitData(void* ctx, std::int64_t streamId, const std::uint8_t* data, std::int32_t length,
                          std::int32_t errorFlag, const Modkit::KitTimeStamp* kitStamp);
    static void OnKitBitrate(void* ctx, std::int64_t streamId, double byteRate);
    static void OnKitEvent(void* ctx, std::int64_t streamId, std::int32_t* code);
    static void OnKitFib(void* ctx, const std::uint8_t* fib, std::int32_t value1, std::int32_t value2);
    static void OnKitSamples(void* ctx, const std::uint8_t* samples, std::int32_t byteCount);
    // The position in the read call-back's input of a position in the kit's input (see
    // KitDemodulator::DeliveryPosition); -1 when it is not known. Under the lock, from inside a
    // block.
    std::int64_t InputPositionOf(std::int64_t kitPosition) const noexcept;

private:
    bool ReadStatusLocked(Modkit::KitStatus& out, bool staleCounts);
    bool FindPlp(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out);
    struct StreamEntry;
    struct HistoryEntry {
        std::int32_t m_Value = 0;
        std::uint32_t m_Generation = 0;
        std::vector<SwDemodMeasRecord> m_Records;
    };

    static void DemodThreadEntry(SoftDemodulation* self);
    static void IqPumpThreadEntry(SoftDemodulation* self);
    void DemodLoop();
    void IqPumpLoop();
    // Hands `n` bytes written at the IQ ring's write position to the demodulation loop.
    void CommitRingBytes(std::int32_t n);
    void PumpHal();
    void PumpIqDemodRxChannel();
    void PumpChain();
    // Sets the Bb2 chain's sample rate and front-end rate (the sample rate when none is given).
    ZQAPI_RESULT ProgramChainRates(double sampleRate, std::int32_t inputRate);
    void PumpIqCallback();
    void PumpTunnel();
    void UpdateMeasHistory();
    ZQAPI_RESULT CreateKitDemodulator();
    // Modulation type 72: the tunnel's own receiver in place of the kit (StltpReceiver).
    ZQAPI_RESULT CreateStltpReceiver();
    void TearDownKit();
    ZQAPI_RESULT StopIqSource();
    // The scanner's way to the kit demodulator: its scan request and its lock.
    static void RequestTxIdScan(void* kit, float threshold, std::int32_t first, std::int32_t last, std::int32_t count,
                                void* scanner, void (*callback)(void*, const std::uint16_t*, const float*, std::int32_t));
    static bool KitLocked(void* kit);
    void ResetRing();
    // A receive overflow: the flags 0x2 (and 0x400 when the ring has no room for a block) and an
    // empty ring.
    void MarkOverflowAndEmptyRing();
    // Asks the pump to restart the Bb2 chain and empties the ring.
    void RequestChainRestart();
    std::int32_t RingFilled() const noexcept;
    std::int32_t RingUsableRoom() const noexcept;
    void RingWrite(const std::uint8_t* src, std::int32_t n) noexcept;
    bool StopRequested(const std::atomic<std::uint8_t>& flag) const noexcept { return flag.load() != 0; }
    StreamEntry* FindStream(std::int64_t streamId);
    void HandleStatistic(ZqStatistic& st);
    void Deliver(StreamEntry& entry, const std::uint8_t* data, std::int32_t length, const SwDemodTimeStamp& stamp);

    // Kit-side state
    std::unique_ptr<DemodAtsc3TxIdScanner> m_TxIdScanner;
    std::unique_ptr<DabFicCollector> m_Fic;
    std::unique_ptr<RdsState> m_Rds;
    ZqDemodPars m_Pars;
    std::atomic<std::uint64_t> m_IqSampleCount{0};
    double m_SampleRate = 0.0;
    std::int32_t m_InputRate = 0;
    double m_IfFrequency = 0.0;
    bool m_IfSampling = false;
    std::int32_t m_DeviceType = -1;
    std::int64_t m_TunerFrequency = 490018000;
    std::int32_t m_KitKind = -1;  // the kit description chosen, -1 none
    std::unique_ptr<Modkit::KitConfig> m_KitConfig;
    std::atomic<std::int32_t> m_RxControl{kIdle};

    // IQ ring: one writer (pump), one reader (demodulation thread); offsets from the start.
    std::unique_ptr<std::uint8_t[]> m_Ring;
    std::atomic<std::int32_t> m_RingRead{0};
    std::atomic<std::int32_t> m_RingWrite{0};
    // Counts the resets of the ring (under the lock): a block read or fed before a reset is never
    // committed or consumed after it, whichever offset it began at.
    std::atomic<std::uint32_t> m_RingGeneration{0};
    // The bytes ever written into the ring (writer) and the bytes of it the demodulation loop took
    // or a reset dropped (under the lock).
    std::atomic<std::int64_t> m_RingWritten{0};
    std::int64_t m_RingConsumed = 0;

    // Where the kit's input came from, behind the input stage. The pump counts the bytes the read
    // call-back delivered; each stretch of ring bytes that the stage's output wrote at a constant
    // distance from them is a run (its first ring byte and input count minus ring count), kept in
    // a single-writer queue the demodulation loop reads: a stage that hands its bytes on unchanged
    // makes one run for good. The loop keeps the ring position of the kit's last blocks (-1 for a
    // block of zeros) by the kit's own count.
    struct InputRun {
        std::atomic<std::int64_t> m_RingStart{0};
        std::atomic<std::int64_t> m_Offset{0};
    };
    static constexpr std::uint32_t kInputRuns = 256;
    InputRun m_InputRuns[kInputRuns];
    std::atomic<std::uint32_t> m_InputRunCount{0};
    std::int64_t m_InputTotal = 0;   // pump
    std::int64_t m_FeedEnd = 0;      // pump: the input count once the read being fed is in
    struct KitBlock {
        std::int64_t m_KitStart = 0;
        std::int64_t m_RingStart = -1;
    };
    static constexpr std::uint32_t kKitBlocks = 4;
    KitBlock m_KitBlocks[kKitBlocks];
    std::uint32_t m_KitBlockCount = 0;
    std::int64_t m_KitTaken = 0;
    void NoteKitBlock(std::int64_t ringStart) noexcept;

    ZqHal* m_Hal = nullptr;
    IqDemodRxChannel* m_IqDemodRx = nullptr;
    ISwDemodIqChain* m_SdrRx = nullptr;

    std::atomic<std::int32_t> m_LatchedFlags{0};
    std::atomic<std::int32_t> m_CurrentFlags{0};

    SwDemodIqReadFn m_IqRead = nullptr;
    void* m_IqUser = nullptr;
    std::unique_ptr<Modkit::KitInputStage> m_InputStage;
    bool m_HasInputStage = false;
    // The source's reads are tunnel datagrams for the STLTP receiver (modulation type 72).
    bool m_TunnelInput = false;
    static constexpr std::size_t kTunnelReadSize = 66560;
    SwDemodBitrateFn m_Bitrate = nullptr;
    void* m_BitrateUser = nullptr;
    SwDemodEventFn m_Event = nullptr;
    void* m_EventUser = nullptr;
    SwDemodDataFn m_Data = nullptr;
    void* m_DataUser = nullptr;

    std::thread m_DemodThread;
    std::thread m_PumpThread;
    std::unique_ptr<Modkit::KitDemodulator> m_Kit;

    std::map<std::int64_t, std::unique_ptr<StreamEntry>> m_Streams;
    // Streams closed by a call-back during a block: their decoders may still be on the stack, so
    // they are freed when the block ends.
    bool m_InBlock = false;
    std::vector<std::unique_ptr<StreamEntry>> m_Retired;
    bool m_FibOutput = false;
    std::int64_t m_FibStreamId = 0;
    bool m_IdOverride = false;
    std::int64_t m_OverrideId = 0;
    std::int32_t m_S2OutputMode = 0;

    std::map<std::int32_t, HistoryEntry> m_History;
    std::uint32_t m_Generation = 0;

    // Settings 1 to 8.
    std::int32_t m_DemodThreads = 4;
    std::int32_t m_LdpcMax = -1;
    std::int32_t m_LdpcAvg = -1;
    std::int32_t m_NumFfeTaps = 96;
    std::int32_t m_NumDfeTaps = 24;
    std::int32_t m_ClockSyncDelay = 50;
    bool m_EnaMer = true;
    bool m_EnaQamSpecInv = false;

    // The inversion the pump applies to the samples itself, and the one the IQ source applies.
    std::atomic<std::uint8_t> m_SpectralInversion{0};
    std::atomic<std::uint8_t> m_SourceInversion{0};
    std::atomic<std::int32_t> m_RestartRequest{0};
    std::atomic<ZQAPI_RESULT> m_SourceResult{ZQAPI_OK};
    // The lock of the kit demodulator, the stream table and the ring resets.
    mutable XpCritSecLock m_Lock;
    std::atomic<std::uint8_t> m_StopDemod{0};
    std::atomic<std::uint8_t> m_StopPump{0};
    std::vector<std::uint8_t> m_Staging;     // the pump's staging buffer with the input stage
    std::vector<std::uint8_t> m_ErrorCopy;   // a marked copy of an errored packet
};

// The channel's packaging of a software demodulator: stream id 1 goes into an 8 MiB FIFO in the
// receive mode (low five bits: 17 188-byte packets, 18 204-byte, 19 as delivered, 20 raw, 21 and
// 22 baseband frames, 25 208-byte units with a trailer, 27 GSE behind a "GSEP" header; bit
// 0x1000000 puts a 54 MHz time stamp before each unit).
class BasicSwDemod {
public:
    static constexpr std::int32_t kFifoSize = 0x800000;

    // Classic channel: its HAL as IQ source and the device type number; Bb2: (null, -1, chain, null).
    BasicSwDemod(ZqHal* hal, std::int32_t deviceType, IqDemodRxChannel* iqChain, ISwDemodIqChain* sdr);
    // Device-less: IQ samples (or a baseband recording) from a read call-back.
    BasicSwDemod(SwDemodIqReadFn iqRead, void* iqUser);
    virtual ~BasicSwDemod();
    BasicSwDemod(const BasicSwDemod&) = delete;
    BasicSwDemod& operator=(const BasicSwDemod&) = delete;

    SoftDemodulation& Engine() noexcept { return *m_Sd; }

    bool IsActive() const { return m_Sd->IsActive(); }
    bool IsSupported(const ZqDemodPars& pars) const { return m_Sd->IsSupported(pars); }
    // Applies the parameters and opens the standard's default stream under id 1.
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, bool ifSampling, double ifFrequency, double sampleRate,
                                 std::int32_t inputRate);
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, double sampleRate, std::int32_t inputRate)
    {
        return SetDemodControl(pars, false, 0.0, sampleRate, inputRate);
    }
    ZQAPI_RESULT Configure(const ZqDemodPars& pars, bool ifSampling, double ifFrequency, double sampleRate,
                           std::int32_t inputRate)
    {
        return SetDemodControl(pars, ifSampling, ifFrequency, sampleRate, inputRate);
    }
    ZQAPI_RESULT GetDemodControl(ZqDemodPars* pars) { return m_Sd->GetDemodControl(pars); }
    ZQAPI_RESULT Release() { return m_Sd->Release(); }
    ZQAPI_RESULT Deactivate() { return m_Sd->Release(); }
    ZQAPI_RESULT Reset(std::int32_t mode);
    ZQAPI_RESULT SetRxControl(std::int32_t state);
    ZQAPI_RESULT GetRxControl(std::int32_t& state) const { return m_Sd->GetRxControl(state); }
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) const
    {
        mode = m_RxMode;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetRxMode(std::int32_t mode);
    ZQAPI_RESULT GetFlags(std::int32_t& current, std::int32_t& latched);
    ZQAPI_RESULT ClearFlags(std::int32_t mask);
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) const;
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) const
    {
        bytes = kFifoSize - 4;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) const { return GetFifoSize(bytes); }
    // Exactly n bytes of the FIFO (ZQAPI_E_INTERNAL when fewer are there, ZQAPI_E_IDLE when idle).
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n);
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& numInv, std::int32_t& clkDet, std::int32_t& asiLock,
                           std::int32_t& rateOk, std::int32_t& asiInv);
    std::int32_t GetLock() { return m_Sd->GetLock(); }
    ZQAPI_RESULT GetTsRateBps(std::int32_t& bitsPerSecond);
    // The IQ source's refusal to start, when the pump met one (ZQAPI_OK while there was none).
    ZQAPI_RESULT GetIqSourceResult() const noexcept { return m_Sd->GetIqSourceResult(); }
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency) { return m_Sd->SetTunerFrequency(frequency); }
    ZQAPI_RESULT SetSpectralInversion(std::int32_t inverted) { return m_Sd->SetSpectralInversion(inverted); }

    // Stream selection of the channel (-2: choose automatically where the standard allows it).
    ZQAPI_RESULT SetStreamSelectionAtsc3(std::int32_t plpId);
    ZQAPI_RESULT SetStreamSelectionAtsc();
    ZQAPI_RESULT SetStreamSelectionDabEnsemble();
    ZQAPI_RESULT SetStreamSelectionDabSubChannel(const std::int32_t values[6]);
    ZQAPI_RESULT SetStreamSelectionDvbC2(std::int32_t dataSliceId, std::int32_t plpId, std::int32_t commonPlpId,
                                         std::int32_t streamType = 7);
    ZQAPI_RESULT SetStreamSelectionDvbS2(std::int32_t isi, std::int32_t streamType = 12);
    ZQAPI_RESULT SetStreamSelectionDvbS();
    ZQAPI_RESULT SetStreamSelectionDvbT2(std::int32_t plpId, std::int32_t commonPlpId, std::int32_t streamType = 16);
    ZQAPI_RESULT SetStreamSelectionDvbT();
    ZQAPI_RESULT SetStreamSelectionIsdbt();
    ZQAPI_RESULT SetStreamSelectionQam();
    ZQAPI_RESULT SetStreamSelectionT2Mi(std::int32_t plpId, std::int32_t commonPlpId);
    ZQAPI_RESULT SetStreamSelection(const ZqStreamSelPars& sel);
    ZQAPI_RESULT GetStreamSelectionAtsc3(std::int32_t& plpId);
    ZQAPI_RESULT GetStreamSelectionDabEnsemble();
    ZQAPI_RESULT GetStreamSelectionDabSubChannel(std::int32_t values[6]);
    ZQAPI_RESULT GetStreamSelectionDvbC2(std::int32_t& dataSliceId, std::int32_t& plpId, std::int32_t& commonPlpId);
    ZQAPI_RESULT GetStreamSelectionDvbS2(std::int32_t& isi);
    ZQAPI_RESULT GetStreamSelectionDvbT2(std::int32_t& plpId, std::int32_t& commonPlpId);
    ZQAPI_RESULT GetStreamSelectionDvbT();
    ZQAPI_RESULT GetStreamSelectionIsdbt();
    ZQAPI_RESULT GetStreamSelectionT2Mi(std::int32_t& plpId, std::int32_t& commonPlpId);
    ZQAPI_RESULT GetStreamSelection(ZqStreamSelPars& sel);

    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* stats) { return m_Sd->GetStatistics(count, stats); }
    ZQAPI_RESULT GetStatistics(std::vector<ZqStatistic>& stats) { return m_Sd->GetStatistics(stats); }
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* stats) const
    {
        return m_Sd->GetSupportedStatistics(count, stats);
    }
    ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) const { return m_Sd->GetSupportedStatistics(stats); }
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) const { return m_Sd->GetPars(count, pars); }
    ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) const { return m_Sd->GetPars(pars); }
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) { return m_Sd->SetPars(count, pars); }
    ZQAPI_RESULT SetPars(const std::vector<ZqPar>& pars) { return m_Sd->SetPars(pars); }
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) const { return m_Sd->GetSupportedPars(count, pars); }
    ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) const { return m_Sd->GetSupportedPars(pars); }

    // The data call-back of the engine: the FIFO writer.
    static std::int32_t OnData(void* user, const ZqStreamSelPars& stream, const std::uint8_t* data, std::int32_t length,
                               const SwDemodTimeStamp& stamp);
    static void OnBitrate(void* user, const ZqStreamSelPars& stream, std::uint32_t bitsPerSecond);
    std::uint32_t GetBitrate() const noexcept { return m_TsRate.load(); }

private:
    ZQAPI_RESULT OpenCurrent(const ZqStreamSelPars& sel);
    ZQAPI_RESULT CheckCurrent(std::int32_t type1, std::int32_t type2 = -1);
    std::int32_t WriteUnit(const std::uint8_t* head, std::int32_t headLength, const std::uint8_t* body,
                           std::int32_t bodyLength);
    void EmptyFifo();
    std::uint32_t Stamp54(const SwDemodTimeStamp& stamp, bool useSampleCounter) const;

    std::unique_ptr<SoftDemodulation> m_Sd;
    std::int32_t m_RxMode = 19;
    std::int32_t m_PacketSize = 188;
    std::atomic<std::int32_t> m_CurrentFlags{0};
    std::atomic<std::int32_t> m_LatchedFlags{0};
    XpCritSecLock m_Lock;  // the FIFO writes and the emptying of the FIFO
    // Output FIFO: the writer (demodulation thread) owns the write position, Read the read one.
    std::unique_ptr<std::uint8_t[]> m_Fifo;
    std::atomic<std::int32_t> m_FifoRead{0};
    std::atomic<std::int32_t> m_FifoWrite{0};
    std::uint16_t m_Counter = 0;
    std::atomic<std::uint32_t> m_TsRate{0};
    ZqStreamSelPars m_Current;
};

}  // namespace Zqapi
