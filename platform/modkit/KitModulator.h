#pragma once
// The modulator side of the modulation kit, as a stand-in. It modulates nothing: it holds the
// modulator classes and their parameter structures with their defaults, and answers the questions
// the device library asks before it would start a modulator: the transport-stream rate a set of
// parameters carries, computed from the published standards:
// - DVB-T: EN 300 744 (useful bit rate of Annex A: data carriers, bits per cell, code rate, RS
//   188/204, symbol time with guard interval, elementary period 7/(8 x bandwidth in MHz) us);
// - DVB-S: EN 300 421 (symbol rate x 2 x code rate x 188/204);
// - DVB-S2: EN 302 307-1 (K_bch - 80 bits per PLFRAME of 90 x (slots + 1) symbols, plus 36 pilot
//   symbols per 16 slots when pilots are on); DVB-S2X MODCODs have no rate here;
// - ITU-T J.83 annexes A and C (symbol rate x bits per symbol x 188/204) and annex B (the FEC
//   frames of 60 or 88 RS blocks behind the 14/15 or 19/20 trellis code);
// - ATSC A/53 8-VSB (188 bytes per data segment of 832 symbols, 312 of 313 segments per field).
// Every other class answers "not supported" for the rate. The DVB-T2 frame-structure check and the
// T2-MI rate estimate are below; of ATSC 3.0 only the PLP-identifier rule is checked; of DVB-C2
// (EN 302 769) the system band, start frequency, data-slice placement, notches and PLP identifiers
// are checked (KitDvbC2Check).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Modkit {

enum class KitModClass : int {
    None = 0,
    Gb20600,
    Atsc,
    Atsc3,
    Atsc3Stl,
    Cmmb,
    Dab,
    Drm,
    QamAC,
    DvbC2,
    DvbS,
    DvbS2,
    DvbS2Multi,
    DvbT,
    DvbT2,
    Iq,
    IsdbS,
    IsdbS3,
    IsdbT,
    QamB,
};

// The class's name, as tools print it ("DVB-T", "QAM annex B", ...).
const char* KitModClassName(KitModClass cls) noexcept;

struct KitRate {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

// Common header of every parameter structure.
struct KitModHeader {
    std::int32_t outputFormat = 8;  // 1 IQ in, 7 no TS input, 8 188-byte TS, 9 204-byte TS
    std::int32_t outputMode = 1;
    float outputLevel = 1.0f;
    std::int32_t rateFlag = 0;
    KitRate fixedSampleRate{0, 1};  // 0/1: the class's own sample rate
};

struct KitDvbSFields {
    std::int32_t codeRate = 0;  // 0..4: 1/2, 2/3, 3/4, 5/6, 7/8
    std::int32_t symbolRate = 27500000;
};

struct KitQamACFields {
    std::int32_t constellation = 2;  // 0..4: 16, 32, 64, 128, 256-QAM
    float rollOff = 0.15f;
    float further = 0.0f;
    std::int32_t symbolRate = 6875000;
};

struct KitQamBFields {
    std::int32_t constellation = 0;  // 0 64-QAM, 1 256-QAM
    std::int32_t interleaving = 1;
    std::int32_t outputMode1 = 0;
    std::int32_t symbolRate = 5056941;
};

struct KitAtscFields {
    std::int32_t vsbMode = 0;  // 0 8-VSB, 4 16-VSB, 5 the other 8-VSB framing
    std::int32_t filterTaps = 64;
};

struct KitGb20600Fields {
    std::int32_t carrierMode = 1;
    std::int32_t bandwidth = 8;
    std::int32_t codeRate = 0;
    std::int32_t constellation = 2;
    std::int32_t frameHeaderMode = 0;
    std::int32_t interleaver = 0;
    std::int32_t pilots = 0;
    std::int32_t frameNumbering = 0;
};

struct KitCmmbFields {
    std::int32_t bandwidth = 1;
    std::int32_t areaId = 0;
    std::int32_t pid = -1;
    KitRate tsRate{0, 8};
    std::int32_t txId = 0;
};

struct KitDrmFields {
    std::array<std::int32_t, 4> values{};
    std::int32_t mode = 32;
};

struct KitIsdbSFields {
    std::int32_t symbolRate = 28860000;
    std::int32_t tmccMode = 0;
    std::int32_t slotValue = 0;
    std::uint16_t tsId = 0;
    std::int32_t second = 0;
};

struct KitIsdbTFields {
    std::int32_t sampleRateCode = 0;
    std::int32_t bandwidth = 6;
    std::int32_t further = 0;
    std::int32_t subChannel = 22;
    std::int32_t mode = 1;
    std::int32_t segments = 13;
    std::int32_t segments2 = 0;
    float floatField = 0.0f;
    std::uint8_t byteField = 0;
    // ISDB-Tmm: the groups' segment counts and the mode (0 below 14 segments, else 5).
    std::int32_t tmmBandwidth = 6;
    std::int32_t tmmSubChannel = 22;
    std::vector<std::int32_t> tmmGroupSegments;
    std::int32_t tmmMode = 0;
};

// DVB-T2 as far as the T2-MI input stage (modulation type 51) fills it.
struct KitT2MiFields {
    std::array<std::int32_t, 2> inputFields{};
    KitRate t2miRate{0, 8};
    std::int32_t bandwidthCode = 4;
    std::int32_t bandwidthCode2 = 4;
    std::int32_t pid = -1;
    std::int32_t secondOn = 0;
    std::int32_t pid2 = -1;
};

struct KitDvbS2Fields {
    std::int32_t inputFormat = 0;
    std::int32_t streamFormat = 2;
    std::array<std::int64_t, 3> wide{};
    std::int32_t modcod = 4;
    std::int32_t pilots = 1;
    float floatField = 0.0f;
    std::int32_t apskOption = 0;
    std::int32_t s2x = 0;
    std::int32_t further = 0;
    std::int32_t rollOffIndex = 0;  // 0 0.35, 1 0.25, 2 0.20, 3 0.15, 4 0.10, 5 0.05
    std::array<std::uint8_t, 12> extra{};
    std::int32_t scrambling = 0;
    std::int32_t cidOn = 0;
    std::int32_t cidFlag2 = 0;
    std::int32_t cidValue1 = 0;
    std::int32_t cidValue2 = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> cidEntries;
    std::int32_t symbolRate = 27500000;
};

struct KitS2StreamModcod {
    std::int32_t modcod = -1;
    std::uint8_t byte = 0;
    std::int32_t value = 0;
};

struct KitS2Stream {
    std::array<std::int32_t, 3> flags{};
    std::int32_t value2 = 0;
    std::int32_t isType2 = 0;
    std::int32_t value3 = 0;
    KitRate rate{0, 8};
    std::int32_t value5 = 0;
    std::int32_t value6 = 0;
    std::vector<KitS2StreamModcod> modcods;
};

struct KitDvbS2MultiFields {
    std::int32_t kitValue = 0;
    std::int32_t rollOffIndex = 0;
    std::int32_t further = 0;
    std::vector<KitS2Stream> streams;
    std::int32_t vlSnr = 0;
};

struct KitDvbTFields {
    std::int32_t transmissionMode = 1;  // 0 2k, 1 8k, 2 4k
    std::int32_t constellation = 2;     // 0 QPSK, 1 16-QAM, 2 64-QAM
    std::int32_t hierarchy = 0;
    std::int32_t codeRateHp = 1;  // 0..4: 1/2, 2/3, 3/4, 5/6, 7/8
    std::int32_t codeRateLp = 1;
    std::int32_t guard = 3;  // 0..3: 1/32, 1/16, 1/8, 1/4
    std::int32_t interleaver = 0;
    std::int32_t cellIdPresent = 0;
    std::int32_t cellId = 0;
    std::int32_t dvbhPresent = 0;
    std::int32_t dvbhHp = 0;
    std::int32_t dvbhLp = 0;
    std::array<std::int32_t, 2> further{};
    std::int32_t bandwidth = 8;  // MHz
    std::int32_t sfn = 0;
};

struct KitAtsc3Plp {
    std::int32_t number = 0;
    std::uint8_t id = 0, lls = 0, layer = 0, modulation = 0, codeRate = 0, codeLength = 0, outerCode = 0;
    std::uint8_t ldmLevel = 0, counterMode = 0, plpType = 0;
    std::uint16_t numSubslices = 0;
    std::uint32_t subsliceInterval = 0;
    std::uint8_t tiMode = 0, ctiDepth = 0, tiExt = 0, htiInterSubframe = 0, htiNumTiBlocks = 0;
    std::uint16_t htiNumFecBlocksMax = 0;
    std::uint8_t htiCellInterleaver = 0, numChannelBonded = 0;
    std::array<std::uint8_t, 8> bondedRfId{};
    std::uint8_t coreLayerPlpId = 0;
    std::uint16_t htiNumFecBlocks = 0;
    std::uint32_t plpSize = 0, plpStart = 0;
    std::uint8_t further1 = 0, further2 = 0;
    std::int64_t further3 = 0;
    std::int32_t further4 = 0;
};

struct KitAtsc3Subframe {
    std::uint8_t miso = 0, misoNumTx = 0, misoIndex = 0, fftSize = 0, reducedCarriers = 0, guardInterval = 0;
    std::uint8_t pilotPattern = 0, pilotBoost = 0;
    std::uint8_t sbsFirst = 0, sbsLast = 0, freqInterleaver = 0;
    std::int32_t numOfdmSymbols = 0;
    std::vector<KitAtsc3Plp> plps;
};

struct KitAtsc3Fields {
    std::uint8_t bandwidth = 0, minorVersion = 0, easWakeup = 0, preambleFftSize = 0, preambleGuard = 0;
    std::uint8_t preambleDx = 0, preambleReducedCarriers = 0, l1BasicMode = 0, l1DetailFecType = 0;
    std::uint8_t l1DetailAddParity = 0, l1DetailVersion = 0, txIdInjectionLevel = 0;
    std::uint16_t txIdAddress = 0;
    std::uint8_t timeInfoFlag = 0;
    std::uint32_t timeSeconds = 0, timeNanoseconds = 0;
    std::uint8_t llsFlag = 0, papr = 0, frameLengthMode = 0;
    std::uint16_t frameLength = 0;
    std::uint8_t numRf = 0;
    std::array<std::uint16_t, 7> bondedBsId{};
    std::uint16_t bsId = 0;
    std::uint8_t afterHeader = 0;
    std::vector<KitAtsc3Subframe> subframes;
};

struct KitAtsc3StlFields {
    std::uint8_t first = 0;
    std::uint8_t bandwidth = 0;
};

// DVB-T2 (EN 302 755): one component of the signal and its PLPs.
struct KitT2Plp {
    std::int32_t number = 0;  // running number over both components
    std::int32_t highEfficiency = 1, nullPacketDeletion = 0;
    std::int32_t issy = 0;  // 1 when ISSY is on
    std::int32_t value2 = 0, value3 = 0, value4 = -1;
    std::int32_t issyLong = 0;  // 1 for the 3-byte ISSY field
    std::int32_t plpMode = 1;   // 1 high efficiency mode, 0 normal mode
    KitRate tsRate{0, 8};
    std::int32_t value5 = 2;
    std::int32_t id = 0, groupId = 1, type = 1, payload = 3;
    std::int32_t codeRate = 1;    // PLP_COD: 0 1/2, 1 3/5, 2 2/3, 3 3/4, 4 4/5, 5 5/6, 6 1/3, 7 2/5
    std::int32_t modulation = 4;  // PLP_MOD + 1: 1 QPSK, 2 16-QAM, 3 64-QAM, 4 256-QAM
    std::int32_t rotation = 1;
    std::int32_t fecType = 1;     // 0 16200-bit, 1 64800-bit LDPC
    std::int32_t frameInterval = 1, firstFrameIndex = 0;
    std::int32_t tiLength = 3, tiType = 0;
    std::int32_t inbandA = 0, inbandB = 0;
    std::int32_t numBlocksMax = 202;
    std::vector<std::int32_t> inbandIds;
    std::int32_t ffFlag = 0, firstRfIndex = 0;
    std::int32_t flag = 0;
};

struct KitT2Component {
    std::int32_t version = 0, profile = 0, baseLite = 0;
    std::int32_t bandwidthCode = 4;  // 0 1.7, 1 5, 2 6, 3 7, 4 8, 5 10 MHz
    std::int32_t fftMode = 5;        // FFT size 2^(mode + 10)
    std::int32_t miso = 0;
    std::int32_t guard = 0;  // 0 1/128, 1 1/32, 2 1/16, 3 19/256, 4 1/8, 5 19/128, 6 1/4
    std::int32_t papr = 0, bandwidthExtension = 1, pilotPattern = 7, l1Modulation = 3;
    std::int32_t cellId = 0, networkId = 0x3085, systemId = 0x8001, l1Repetition = 0;
    std::int32_t numT2Frames = 2, numDataSymbols = 59, numSubslices = 1;
    std::int32_t fef = 0, fefType = 0, fefS1 = 2, fefS2 = 1, fefSignal = 2, fefLength = 78848, fefInterval = 255;
    std::int32_t numBiasBalancingCells = 0;
    std::vector<float> rfFrequencies{474000000.0f};  // Hz
    std::vector<KitT2Plp> plps;
};

struct KitDvbT2Fields {
    std::int32_t t2Field = 0;
    std::int32_t componentCode = -1;
    std::int32_t t2miOutput = 0;
    std::array<std::int32_t, 2> t2miFields{};
    std::array<std::int32_t, 2> t2miFields2{};
    float t2miFloat = 0.0f;
    KitRate t2miRate{0, 8};
    std::int32_t t2miSecondField = 0;  // 1 with T2-MI output: the further component has T2-MI fields
    KitRate t2miRate2{0, 8};
    std::int32_t t2Field2 = 0;
    std::int32_t t2miFlag = 1, t2miValue = 0;
    std::int64_t t2miValue64 = 0;
    std::array<std::int32_t, 2> t2miValues{0, 3};
    std::int32_t secondComponent = 0;
    std::int32_t plpInputField = 0;
    std::array<KitT2Component, 2> components{};
};

// The frame structure the DVB-T2 check computes for one component.
struct KitT2Frame {
    double frameSeconds = 0.0;  // T2-frame duration, P1 included
    std::int32_t fftSize = 0;
    std::int32_t p2Symbols = 0;
    std::int32_t symbols = 0;  // L_F = P2 + data symbols
    // Per PLP: cells of one FEC block and the highest TS rate its blocks per interleaving frame carry.
    std::vector<std::pair<std::int32_t, std::int32_t>> plpValues;
};

// The DVB-T2 frame-structure check of EN 302 755 on both components: 0 when the parameters are
// acceptable, else the first rule broken: -3 FFT size and guard interval, -4 data symbols
// (none, or a frame above 250 ms), -5 frame interval, -6 time interleaving, -7 PLP count,
// -8 FEC blocks per interleaving frame, -9 bandwidth extension, -10 sub-slices, -11 pilot
// pattern, -12 time-interleaver memory, -13 FEF, -14 in-band signalling of other PLPs,
// -17 PLP identifiers, -20 T2-Lite, -22 more than two components, -1 another range.
// The frame structures are written when the pointers are given.
int KitDvbT2Check(const KitDvbT2Fields& t2, KitT2Frame* main, KitT2Frame* further);

// The rate of a T2-MI stream (TS 102 773) on PID `pid` in `data` (188-byte packets from offset
// 0): the TS bytes between the first and the last DVB-T2 timestamp packet of the PID and the
// time between them, from the timestamps' seconds and sub-seconds (the sub-second unit is the
// elementary period of bandwidth code `bandwidth`). 0 on success, -1 without two timestamps.
int KitT2MiRateEstimate(const std::uint8_t* data, std::size_t length, int pid, int bandwidth, std::int64_t& bytes,
                        double& seconds);

// DVB-C2 (EN 302 769): the system, its data slices with their PLPs, the frame configurations and
// the notches.
struct KitC2PlpEntry {
    std::int32_t value = 0;
    std::array<float, 4> values{};
    bool operator==(const KitC2PlpEntry&) const = default;
};

struct KitC2Plp {
    std::int32_t id = 0;
    std::int32_t highEfficiency = 1, nullPacketDeletion = 0, issy = 0;
    std::int32_t value3 = 0;
    std::int32_t issyLong = 0;
    std::int32_t value4 = -1;
    KitRate tsRate{0, 8};
    std::int32_t value6 = 2;
    std::int32_t number = 0;  // running number over all data slices
    std::int32_t groupId = 1;
    std::int32_t bundled = 0;
    std::int32_t type = 1, payload = 3, fecType = 1, modulation = 3;
    std::int32_t start = 0, codeRate = 1, value15 = 0;
    std::vector<KitC2PlpEntry> entries;
    std::int32_t psiSiReprocessing = 1;
    std::uint16_t transportStreamId = 0, originalNetworkId = 0;
    std::int32_t rateFromInput = 0;
};

struct KitC2Slice {
    std::int32_t id = 0, tunePos = 0, offsetLeft = 0, offsetRight = 0, tiDepth = 0, type = 0, fecHeaderType = 0;
    std::int32_t constConf = 0, leftNotch = 0;
    std::vector<KitC2Plp> plps;
};

struct KitC2FrameSlice {
    std::int32_t flag = 0;
    float value1 = 0.0f, value2 = 0.0f;
    std::vector<std::int32_t> plpFlags;
};

struct KitC2FrameConfig {
    float value = 0.0f;
    std::int32_t flag = 0;
    std::vector<KitC2FrameSlice> slices;
};

struct KitDvbC2Fields {
    std::int32_t reservedTone = 0, extFlag = 0;
    std::uint16_t networkId = 0, c2SystemId = 0;
    std::int32_t startFrequency = 0;
    std::int32_t c2Bandwidth = 0;
    std::int32_t bandStart = 0, bandWidth = 0;
    std::int32_t further1 = 0;
    std::int32_t constantOne = 0;
    std::int32_t guardInterval = 0;  // 0 1/128 (pilot spacing 24 carriers), 1 1/64 (12)
    std::int32_t optPresent = 0;
    float optValue = 0.0f;
    std::int32_t optCompanion = 0;
    std::int32_t further2 = 0, furtherFlag = 0;
    std::vector<KitC2Slice> slices;
    std::vector<KitC2FrameConfig> frameConfigs;
    std::vector<std::pair<float, float>> notches;  // start, width
};

// The parameter structure of a modulator class. Only the section of the selected class is used;
// the others keep their defaults.
struct KitModParams {
    KitModHeader header;
    KitDvbSFields dvbs;
    KitQamACFields qamAC;
    KitQamBFields qamB;
    KitAtscFields atsc;
    KitGb20600Fields gb20600;
    KitCmmbFields cmmb;
    std::int32_t dabField = 0;
    KitDrmFields drm;
    std::int32_t isdbs3SymbolRate = 33756100;
    KitAtsc3StlFields atsc3Stl;
    KitIsdbSFields isdbs;
    KitIsdbTFields isdbt;
    KitT2MiFields t2mi;
    KitDvbT2Fields dvbt2;
    KitDvbS2Fields dvbs2;
    KitDvbS2MultiFields dvbs2Multi;
    KitDvbTFields dvbt;
    KitAtsc3Fields atsc3;
    KitDvbC2Fields dvbc2;
};

// Sets `params` to the defaults of the class (releasing the lists of an earlier use).
void KitModDefaults(KitModClass cls, KitModParams& params);

// The transport-stream rate of stream `stream` in bits per second: 0 and the rate as a fraction,
// -1 when the class (or its parameters) have no rate here, -2 for parameters out of range.
int KitModTsRate(KitModClass cls, const KitModParams& params, int stream, KitRate& rate);

}  // namespace Modkit

namespace Modkit {

// The ATSC 3.0 parameter check of the stand-in. It covers one rule of A/322: PLP identifiers are
// unique within a subframe (-2, with the subframe, the PLP and the earlier PLP of the same
// identifier in `where`). The frame-structure rules (symbol counts against frame length, cells
// per PLP, preamble sizes) are not checked here: 0 means "no collision found", nothing more.
int KitAtsc3Check(const KitModParams& params, const char*& field, int where[3]);

// The DVB-C2 check of EN 302 769 on the DVB-C2 section, in pilot spacings Dx (24 carriers for the
// guard interval 1/128, 12 for 1/64): 0 when no rule is broken, else the first broken:
// -2 the system band (C2_BANDWIDTH 1 to 65535; the occupied band, start S and width N in carriers,
//    inside C2_BANDWIDTH x Dx, a non-zero start with a width),
// -3 START_FREQUENCY (24 bits, a multiple of Dx),
// -4 a data slice's DSLICE_TUNE_POS outside its field (13 or 14 bits) or the system,
// -5 its offsets: outside their signed field (8 or 9 bits), left not below right, beyond the
//    3408-carrier tuning window around the tuning position, or beyond the system,
// -6 two data slices overlap,
// -7 a notch (15 at most) outside the system, narrower than one Dx, or overlapping another,
// -8 a PLP_ID outside 0 to 255 or used twice by PLPs that are not bundled,
// -9 a bundled PLP whose identifier is shared with an unbundled PLP or within one data slice,
// -1 a guard-interval code other than 0 or 1.
// The L1 part 2 length, broadband notches, data slices of type 1 and rates are not checked here
// (their results -10 to -14 are never given).
int KitDvbC2Check(const KitModParams& params);

}  // namespace Modkit
