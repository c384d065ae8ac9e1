#pragma once
// The demodulator side of the modulation kit, as a stand-in. The real kit demodulates IQ samples;
// this one cannot. Its demodulators take a baseband recording where the kit would take samples:
// - DVB-T2 behind the T2-MI input stage (modulation type 51): a transport stream carrying T2-MI
//   (ETSI TS 102 773). Each PLP's transport stream is rebuilt by the mode adaptation of EN 302 755
//   (normal mode with its CRC-8, high-efficiency mode, null-packet re-insertion); lock means valid
//   T2-MI packets arrive; layer-1 data come from L1-current packets when there are any. Common
//   PLPs are not merged into data PLPs, and the "third output form" of a PLP is not offered.
// - DAB: ETI-NI frames (EN 300 799) instead of the air interface: FIBs, sub-channels and the
//   whole frame; lock means frames with good sync and header CRC.
// Every other standard is refused when its demodulator is built (KitResult::NotSupported).
// Measurements that need a signal (MER, SNR, frequency and clock offsets, Viterbi and LDPC error
// counts, transmitter identification) are never valid here. Of the mode adaptation only what
// MATYPE says is given (high efficiency, null-packet deletion, ISSY present): the ISSY fields are
// not read, so their form and BUFS, TTO and BUFSTAT stay 0.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Modkit {

enum class KitResult { Ok, NotSupported, InvalidArg };

// The demodulator descriptions.
enum KitStandard : int {
    kKitAtsc = 0,
    kKitAtsc3,
    kKitDab,
    kKitQamAC,
    kKitQamB,
    kKitDvbC2,
    kKitDvbT2,
    kKitDvbS,
    kKitDvbS2,
    kKitDvbT,
    kKitIsdbt,
    kKitStandardCount
};

struct KitTimeStamp {
    std::int64_t ticks = -1;
    std::int64_t ticksPerSecond = 1;
};

// Call-backs of a demodulator, made while it processes a block, on the caller's thread.
struct KitCallbacks {
    void* context = nullptr;
    void (*data)(void* ctx, std::int64_t streamId, const std::uint8_t* data, std::int32_t length, std::int32_t errorFlag,
                 const KitTimeStamp* stamp) = nullptr;
    void (*bitrate)(void* ctx, std::int64_t streamId, double byteRate) = nullptr;
    void (*event)(void* ctx, std::int64_t streamId, std::int32_t* code) = nullptr;
    void (*fib)(void* ctx, const std::uint8_t* fib, std::int32_t value1, std::int32_t value2) = nullptr;
};

// A demodulator's configuration: the common values, the standard's values in the kit's order,
// and the call-backs.
struct KitConfig {
    KitStandard standard = kKitDvbT2;
    std::int32_t threads = 1;
    float sampleRate = 0.0f;
    std::int32_t inputMode = 1;
    float ifFrequency = 0.0f;
    std::int32_t merMeasurement = 0;
    double values[24] = {};
    std::int32_t valueCount = 0;
    // DVB-T2 behind the T2-MI input stage: the PIDs carrying T2-MI (-1 none).
    std::int32_t t2miPid = -1;
    std::int32_t t2miPid2 = -1;
    KitCallbacks callbacks;

    void Add(double v) noexcept
    {
        if (valueCount < 24)
            values[valueCount++] = v;
    }
};

// The defaults of a description (the caller's values then overwrite single ones).
void KitFillDefaults(KitStandard standard, KitConfig& config);

// Cumulative counters of a layer, PLP or sub-channel.
struct KitCounters {
    std::int32_t lock = 0;
    std::int64_t packets = 0;
    std::int64_t packetErrors = 0;
    std::int64_t rsBitErrors = 0;
    std::int64_t preVitBits = 0;
    std::int64_t preVitBitErrors = 0;
    std::int64_t ldpcBits = 0;
    std::int64_t preLdpcBitErrors = 0;
    std::int64_t postLdpcBitErrors = 0;
    std::int64_t bchFrames = 0;
    std::int64_t bchFrameErrors = 0;
    // The Viterbi decoder's two counters and the Reed-Solomon decoder's five, as the decoders
    // count them.
    std::int64_t viterbi[2] = {};
    std::int64_t rs[5] = {};
};

// The mode adaptation of the last baseband header (EN 302 755, EN 302 769, EN 302 307): the
// high-efficiency mode and null-packet deletion flags, whether an input-stream synchronizer
// (ISSY) is present and whether in its long (3-byte) form, the last BUFS and BUFSTAT (bits) and
// TTO (in elementary periods) the ISSY carried, the MATYPE bytes, and the header and CRC-8 error
// counts.
struct KitModeAdaptation {
    std::int32_t valid = 0;
    std::int32_t highEfficiency = 0;
    std::int32_t nullPacketDeletion = 0;
    std::int32_t issy = 0;
    std::int32_t issyLong = 0;
    std::int32_t bufs = 0;
    float tto = 0.0f;
    float bufStat = 0.0f;
    std::int32_t type = 0;
    std::int64_t headerErrors = 0;
    std::int64_t crc8Errors = 0;
};

struct KitPlpStatus {
    std::int32_t plpId = 0;
    KitCounters counters;
    std::int32_t merValid = 0;
    float mer = 0.0f;
    KitModeAdaptation ma;
    std::int64_t fecBlocks = 0;
    // DVB-C2: the PLP's signalling as its data-slice packet headers carry it.
    std::int32_t fecType = 0, modulation = 0, codeRate = 0, headerCounter = 0;
};

struct KitStatus {
    std::int32_t locked = 0;
    std::int32_t merValid = 0;
    float mer = 0.0f;
    std::int32_t snrValid = 0;
    float snr = 0.0f;
    double frequencyShift = 0.0;
    float sampleRateOffset = 0.0f;
    float clockOffset = 0.0f;
    std::int64_t relockCount = 0;
    std::int64_t t2miOverflows = 0;
    std::int64_t l1PreErrors = 0;
    std::int64_t l1PostErrors = 0;
    std::int32_t plpDataValid = 0;
    std::vector<KitPlpStatus> plps;
    KitCounters ensemble;  // DAB: the ensemble's counters
    // Single-layer standards use layer 0; DVB-T layers 0 and 1 (high and low priority), ISDB-T
    // layers A to C (a layer is present while its lock is set). The DVB-S2 family's decoder
    // counters are layer 0's.
    KitCounters layers[3];
    // The DVB-S2 family: the mode adaptation of the stream received.
    KitModeAdaptation ma;
    std::int64_t frames = 0;
    std::int64_t badFrames = 0;
    std::int64_t badPackets = 0;  // T2-MI packets with a bad CRC
    // DVB-T: the transmission parameters signalled (EN 300 744 TPS) and the TPS bits s0 to s67 of
    // the last odd and even frames (index = bit number); valid once a TPS block was received.
    struct DvbTTps {
        std::int32_t valid = 0;
        std::int32_t constellation = -1, hierarchy = -1, hpRate = -1, lpRate = -1, guard = -1, mode = -1;
        std::int32_t inDepth = 0;
        std::int32_t cellIdValid = 0, cellId = 0;
        std::uint8_t oddBits[68] = {};
        std::uint8_t evenBits[68] = {};
    } tps;
    // Whether frequencyShift and sampleRateOffset are measured (never here: no signal).
    std::int32_t offsetsValid = 0;
    // Layer-1 error counts: DVB-C2 preamble header, L1 part 2 and data-slice discontinuities;
    // ATSC 3.0 L1-basic and L1-detail CRC errors.
    std::int64_t c2L1HeaderErrors = 0;
    std::int64_t c2L1Part2Errors = 0;
    std::int64_t c2DataSliceDiscontinuities = 0;
    std::int64_t atsc3L1BasicErrors = 0;
    std::int64_t atsc3L1DetailErrors = 0;
    // The parameters received, once locked: the DVB-S code-rate index (0 1/2, 1 2/3, 2 3/4,
    // 3 5/6, 4 7/8; -1 unknown); the DVB-S2 MODCOD row (2 x MODCOD, + 1 for short frames, then
    // the DVB-S2X rows; -1 unknown) with the pilot flag.
    std::int32_t dvbsCodeRate = -1;
    std::int32_t s2Modcod = -1;
    std::int32_t s2Pilots = 0;
    // ITU-T J.83 annex B: its own lock, the interleaving mode detected (-1 unknown) and the
    // Reed-Solomon decoder's four counters.
    struct AnnexB {
        std::int32_t locked = 0;
        std::int32_t interleaving = -1;
        std::int64_t rs[4] = {};
    } annexB;
    // ISDB-T: the transmission parameters signalled (TMCC), per layer A to C as well.
    struct Isdbt {
        std::int32_t valid = 0;
        std::int32_t broadcastType = 0, mode = 0, guard = 0, partialReception = 0;
        struct Layer {
            std::int32_t segments = 0, modulation = 0, codeRate = 0, timeInterleaving = 0;
        } layers[3];
    } isdbt;
    // Transmitter identification: DAB TII (main and sub identifier, level) and DVB-T2 TX-ID
    // (identifier, level).
    struct DabTii {
        std::int32_t mainId = 0, subId = 0;
        float level = 0.0f;
    };
    std::vector<DabTii> dabTii;
    struct T2TxId {
        std::int32_t id = 0;
        float level = 0.0f;
    };
    std::vector<T2TxId> t2TxIds;
};

// DVB-C2 layer-1 part 2 (EN 302 769): the system values, the data slices with their PLPs, and the
// notches.
struct KitC2L1Plp {
    std::int32_t id = 0, bundled = 0, type = 0, payloadType = 0, groupId = 0, start = 0, fecType = 0, modulation = 0,
                 codeRate = 0, psiSiReprocessing = 0, transportStreamId = 0, originalNetworkId = 0;
};
struct KitC2L1DataSlice {
    std::int32_t id = 0, tunePosition = 0, offsetLeft = 0, offsetRight = 0, tiDepth = 0, type = 0, fecHeaderType = 0,
                 constConf = 0, leftNotch = 0;
    std::vector<KitC2L1Plp> plps;
};
struct KitC2L1Part2 {
    std::int32_t networkId = 0, systemId = 0, startFrequency = 0, bandwidth = 0, guardInterval = 0, frameLength = 0,
                 changeCounter = 0, reservedTone = 0;
    std::vector<KitC2L1DataSlice> dataSlices;
    std::vector<std::pair<std::int32_t, std::int32_t>> notches;  // start, width
};

// ATSC 3.0 signalling of the last frame: its bootstrap (A/321), L1-Basic and L1-Detail (A/322)
// with every subframe and its PLPs, as the codes the frame signals. L1-Detail's broadcast stream
// id exists from L1-Detail version 1 on: bsidPresent is 1 when the frame had one. The frame's
// first sample is sampleIndex, counted in IQ samples from the demodulator's first input.
struct KitAtsc3Bootstrap {
    std::int32_t minorVersion = 0, numSymbols = 0, easWakeup = 0, minTimeToNext = 0, bandwidth = 0,
                 bsrCoefficient = 0, preambleStructure = 0, l1BasicFecMode = 0, preambleFftSize = 0,
                 preambleGuardInterval = 0, preamblePilotDx = 0;
};
struct KitAtsc3L1Basic {
    std::int32_t version = 0, mimoScatteredPilotEncoding = 0, llsFlag = 0, timeInfoFlag = 0, returnChannel = 0,
                 papr = 0, frameLengthMode = 0, frameLength = 0, excessSamples = 0, timeOffset = 0,
                 additionalSamples = 0, numSubframes = 0, preambleNumSymbols = 0, preambleReducedCarriers = 0,
                 l1DetailContentTag = 0, l1DetailSize = 0, l1DetailFecMode = 0, l1DetailAdditionalParity = 0,
                 l1DetailTotalCells = 0, firstSubMimo = 0, firstSubMiso = 0, firstSubFftSize = 0,
                 firstSubReducedCarriers = 0, firstSubGuardInterval = 0, firstSubNumOfdmSymbols = 0,
                 firstSubPilotPattern = 0, firstSubPilotBoost = 0, firstSubSbsFirst = 0, firstSubSbsLast = 0;
};
struct KitAtsc3L1Plp {
    std::int32_t id = 0, llsFlag = 0, layer = 0, start = 0, size = 0, scramblerType = 0, fecCodeLength = 0,
                 fecOuterCode = 0, modulation = 0, codeRate = 0, tiMode = 0, fecBlockStart = 0,
                 ctiFecBlockStart = 0, numChannelBonded = 0, channelBondingFormat = 0;
    std::int32_t bondedRfId[8] = {};
    std::int32_t type = 0, numSubslices = 0, subsliceInterval = 0, tiExtInterleaving = 0, ctiDepth = 0,
                 ctiStartRow = 0, htiInterSubframe = 0, htiNumTiBlocks = 0, htiNumFecBlocksMax = 0;
    std::int32_t htiNumFecBlocks[16] = {};
    std::int32_t htiCellInterleaver = 0, ldmInjectionLevel = 0;
};
struct KitAtsc3L1Subframe {
    std::int32_t mimo = 0, miso = 0, fftSize = 0, reducedCarriers = 0, guardInterval = 0, numOfdmSymbols = 0,
                 pilotPattern = 0, pilotBoost = 0, sbsFirst = 0, sbsLast = 0, subframeMultiplex = 0,
                 frequencyInterleaver = 0, sbsNullCells = 0;
    std::vector<KitAtsc3L1Plp> plps;
};
struct KitAtsc3L1 {
    KitAtsc3Bootstrap bootstrap;
    KitAtsc3L1Basic basic;
    std::int32_t version = 0;
    std::int32_t numRf = 0;
    std::int32_t bondedBsid[7] = {};
    std::uint16_t bsid = 0;
    std::uint8_t bsidPresent = 0;
    std::int32_t timeSec = 0, timeMsec = 0, timeUsec = 0, timeNsec = 0;
    std::vector<KitAtsc3L1Subframe> subframes;
    std::int64_t sampleIndex = 0;
};

// DVB-T2 layer-1 signalling as L1-current packets carry it (EN 302 755 field by field).
struct KitT2L1Plp {
    std::int32_t plpId, plpType, payloadType, ffFlag, firstRfIdx, firstFrameIdx, groupId, cod, mod, rotation, fecType,
        numBlocksMax, frameInterval, timeIlLength, timeIlType, inBandA, inBandB, reserved1, plpMode, staticFlag,
        staticPadding;
};
struct KitT2L1 {
    std::int32_t pre[27] = {};  // TYPE .. T2_BASE_LITE in signalling order
    std::int32_t subSlices = 0, numPlp = 0, numAux = 0, auxConfigRfu = 0;
    std::vector<std::pair<std::int32_t, std::int64_t>> rfs;  // RF_IDX, FREQUENCY
    std::int32_t fefType = -1, fefLength = -1, fefInterval = -1;
    std::vector<KitT2L1Plp> plps;
    std::vector<std::pair<std::int32_t, std::int32_t>> aux;  // AUX_STREAM_TYPE, AUX_PRIVATE_CONF
};

// Requests for the outputs.
struct KitDabSubChannelRequest {
    std::int32_t startAddress = 0;
    std::int32_t form = 0;
    std::int32_t protection = 0;
    std::int32_t bitRate = 0;
    std::int32_t option = 0;
    std::int32_t packetMode = 0;
};
struct KitT2MiRequest {
    std::int32_t plpId = 0;
    std::int32_t noCommon = 0;
    std::int32_t commonPlpId = -1;
    std::int32_t flags = 0;
};
struct KitTypedRequest {
    std::int32_t kind = 0;
    std::int32_t zero = 0;
    std::int64_t streamId = 0;
    std::int32_t values[4] = {};
};

// An open output; its data arrive through the data call-back under its stream id.
struct KitOutput {
    std::int64_t streamId = 0;
    std::int32_t kind = 0;  // the demodulator's own
    std::int32_t plpId = -1;
    std::int32_t flags = 0;
    KitDabSubChannelRequest dab;
    std::int32_t subChId = -1;  // DAB: the sub-channel found at the start address
    KitCounters counters;
    bool closed = false;  // closed during a block: removed when the next one begins
};

class KitDemodulator {
public:
    virtual ~KitDemodulator() = default;
    KitStandard Standard() const noexcept { return m_Config.standard; }

    // Processes one block of input bytes; the call-backs run from inside and may open and close
    // outputs meanwhile.
    void Process(const std::uint8_t* data, std::size_t length);
    virtual void ReadStatus(KitStatus& status) = 0;
    // The current layer-1 signalling; false when none was received.
    virtual bool ReadT2L1(KitT2L1&) { return false; }
    virtual bool ReadAtsc3L1(KitAtsc3L1&) { return false; }
    virtual bool ReadC2L1Part2(KitC2L1Part2&) { return false; }
    // Resets a PLP's counters of the kinds in the flags (0x4 LDPC, 0x8 mode adaptation, 0x10 FEC blocks).
    virtual void ResetPlpCounters(std::int32_t, std::int32_t) {}
    // A sub-channel's counters (DAB); false for an unknown output.
    virtual bool ReadSubChannelStatus(const KitOutput*, KitCounters&) { return false; }

    // Outputs: null when the demodulator cannot give one.
    virtual KitOutput* OpenStreamOutput(std::int64_t, std::int32_t, std::int32_t) { return nullptr; }
    virtual KitOutput* OpenTypedOutput(const KitTypedRequest&, std::int32_t) { return nullptr; }
    virtual KitOutput* OpenDabSubChannel(std::int64_t, const KitDabSubChannelRequest&) { return nullptr; }
    virtual KitOutput* OpenDabEnsemble(std::int64_t) { return nullptr; }
    virtual KitOutput* OpenT2MiOutput(std::int64_t, const KitT2MiRequest&) { return nullptr; }
    // The two close operations (stream outputs; typed outputs).
    void CloseStreamOutput(KitOutput* output);
    void CloseTypedOutput(KitOutput* output) { CloseStreamOutput(output); }
    // DAB setting: accepted, without effect here.
    virtual void DabSetting(std::int32_t, float, std::int32_t) {}
    // The ATSC 3.0 TX-ID scan request: measure the injection level of the addresses first to last
    // (0 ≤ first ≤ last ≤ 8191) over `count` measurements and hand those at or above the threshold
    // to the call-back, from inside a later block; a request without a call-back cancels the scan.
    // Accepted without effect here: the stand-in measures no signal, so no result ever comes.
    using TxIdResultFn = void (*)(void* context, const std::uint16_t* addresses, const float* levels, std::int32_t count);
    virtual void RequestTxIdScan(float, std::int32_t, std::int32_t, std::int32_t, void*, TxIdResultFn) {}
    // Asked from inside a data call-back: where in the input the data it delivers began, as the
    // count of input bytes (of every block given since the demodulator was built) that had been
    // taken when their first byte was in; -1 when the demodulator does not tell.
    virtual std::int64_t DeliveryPosition() const noexcept { return -1; }

    const KitConfig& Config() const noexcept { return m_Config; }

protected:
    explicit KitDemodulator(const KitConfig& config) : m_Config(config) {}
    virtual void ProcessBlock(const std::uint8_t* data, std::size_t length) = 0;
    KitOutput* AddOutput(std::int64_t streamId, std::int32_t kind);
    // The open output at an index (loops go by index and re-read the size: a call-back may add).
    KitOutput* OutputAt(std::size_t i) const noexcept { return m_Outputs[i]->closed ? nullptr : m_Outputs[i].get(); }
    std::size_t OutputCount() const noexcept { return m_Outputs.size(); }

    KitConfig m_Config;
    std::vector<std::unique_ptr<KitOutput>> m_Outputs;
};

// Builds a demodulator for the configuration's standard.
KitResult KitCreateDemodulator(const KitConfig& config, std::unique_ptr<KitDemodulator>& out);

// Tests may put a demodulator of their own behind a description that the stand-in cannot build
// (null restores the stand-in's answer). Not for use while a demodulator is being built.
using KitDemodulatorFactory = std::unique_ptr<KitDemodulator> (*)(const KitConfig& config);
void KitSetTestFactory(KitStandard standard, KitDemodulatorFactory factory);

// The input stages (ATSC 3.0 STLTP, T2-MI): their configuration block and the stage itself, which
// hands each converted block to its output call-back. The stand-in's stages hand the bytes on
// unchanged: there is no modulator to turn them into samples.
enum KitStageKind : int { kKitStageStltp = 0, kKitStageT2mi = 1 };
struct KitStageConfig {
    KitStageKind kind = kKitStageT2mi;
    std::int32_t first = 0;
    float second = 0.0f;
    std::int32_t flag = 0;
    void (*output)(void* ctx, const std::uint8_t* data, std::int32_t length) = nullptr;
    void* context = nullptr;
    std::int32_t rate1 = 0;
    std::int32_t rate2 = 0;
    std::int32_t mode = 0;
    std::int32_t values[6] = {};
    std::int32_t extraFlag = 0;
    std::int32_t extraValue = 0;
};
std::size_t KitStageConfigSize(KitStageKind kind);
void KitInitStageConfig(KitStageKind kind, KitStageConfig& config);

class KitInputStage {
public:
    explicit KitInputStage(const KitStageConfig& config) : m_Config(config) {}
    void Feed(const std::uint8_t* data, std::int32_t length);

private:
    KitStageConfig m_Config;
};

KitResult KitCreateInputStage(const KitStageConfig& config, std::unique_ptr<KitInputStage>& out);

// CRC-32 of MPEG-2 and T2-MI (polynomial 0x04C11DB7, preset all ones, no reflection).
std::uint32_t KitCrc32(const std::uint8_t* data, std::size_t length) noexcept;
// CRC-8 of the baseband header and the normal-mode packets (polynomial 0xD5, preset 0).
std::uint8_t KitCrc8(const std::uint8_t* data, std::size_t length) noexcept;

}  // namespace Modkit
