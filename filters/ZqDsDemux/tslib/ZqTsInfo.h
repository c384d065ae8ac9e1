/*
 * Defines the data that the engine publishes and the interface through which it is fed and
 * observed. Packets and times go in through ProcessPacket and ProcessTime, and listeners
 * registered as a callback with a user pointer are the way to be told of packets, sections,
 * tables, PES data, PCR figures and indicators. The accumulated picture lies in public fields of
 * ZqTsInfo, which the base class owns and its Reset clears in part. In most records -1 stands for
 * a number that is not known, because 0 can be a real value.
 */
#pragma once
// The abstract face of the TS library's information engine, the stream picture it builds
// (per-PID records, services, stored tables, network and delivery data, indicator records), the
// library's version query and its formatted-text class for indicator messages.

#include "filters/ZqDsDemux/tslib/PidInfo.h"
#include "filters/ZqDsDemux/tslib/Tables.h"
#include "filters/ZqDsDemux/tslib/ZqapiRates.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZqapiTs {

// Indicator numbers, in the order of the TS measurement guidelines.
enum Indicator : std::int32_t {
    // The values run from 0 without gaps, so kIndicatorCount is 27 and sizes m_indicators. A new
    // indicator has to go before it, and one put in the middle renumbers all that follow.
    kTsSyncLoss = 0, kSyncByteError, kPatError, kContinuityCountError, kPmtError, kPidError, kTransportError,
    kCrcError, kPcrRepetitionError, kPcrDiscontinuityIndicatorError, kPcrAccuracyError, kPtsError, kCatError,
    kNitActualError, kNitOtherError, kSiRepetitionError, kBufferError, kUnreferencedPid, kSdtActualError,
    kSdtOtherError, kEitActualError, kEitOtherError, kEitPfError, kRstError, kTdtError, kEmptyBufferError,
    kDataDelayError, kIndicatorCount
};

// Two separate flags let an indicator that has dropped again still show that it was raised. The
// time starts as NoTime, so a record that was never stamped differs from one stamped at 0.
struct IndicatorRecord {
    bool active = false;   // currently raised
    bool latched = false;  // raised since the last clear of latches
    std::int32_t count = 0;
    std::int64_t time = NoTime;
    std::u16string message;
    double value = 0;
    TableKey key;
};

// The members have no defaults, so whoever creates a point has to fill all three.
struct PcrAccuracyPoint {
    std::int64_t time;
    double accuracyOffset;  // ns
    double arrivalOffset;   // ns
};

// Listener forms: a callback with the user value it was registered with.
using PacketCallback = void (*)(void* user, const std::uint8_t* packet, std::int32_t length, const std::int64_t* time);
using SectionCallback = void (*)(void* user, std::int32_t pid, std::int32_t tableId, const ZqTableSection* section);
using TableCallback = void (*)(void* user, const TableKey* key, const ZqTable* table, bool changed);
using TableTimeoutCallback = void (*)(void* user, const TableKey* key, const std::int64_t* due);
using PesCallback = void (*)(void* user, std::int32_t pid, const std::uint8_t* bytes, std::int32_t length);
using PcrCallback = void (*)(void* user, std::int32_t pid, const std::vector<PcrAccuracyPoint>* points);
using IndicatorCallback = void (*)(void* user, std::int32_t indicator, const IndicatorRecord* record);

// One template serves every callback form, so the compiler refuses a listener of the wrong kind at
// registration. The user pointer is not owned: its target has to outlive the registration.
template <typename Callback>
struct Listener {
    Callback callback;
    void* user;
};

// Numbers start at -1 since 0 is a possible PID, stream content or component type; the flags start
// false, so false also covers streams for which nothing has been learnt.
struct EsRecord {
    std::int32_t pid = -1;
    std::int32_t streamType = -1;
    std::int32_t streamContent = -1;
    std::int32_t componentType = -1;
    std::int32_t dataBroadcastId = -1;
    bool privateDataIndicator = false;
    bool teletext = false;
    bool ac3 = false;
    bool ac4 = false;
    bool enhancedAc3 = false;
    bool bssdRegistration = false;
    std::u16string name;
};

// Pairs a CA system with the PID of its messages. Services use it for ECMs and the whole stream
// for EMMs, so the list that holds an entry tells which kind it is.
struct CaEntry {
    std::int32_t caSystemId;
    std::int32_t pid;
};

// Owns its streams and ECM entries by value, so copying a record copies them all, and pointers
// into the vectors end when these grow.
struct ServiceRecord {
    std::int32_t programNumber = -1;
    std::int32_t pmtPid = -1;
    std::int32_t pcrPid = -1;
    std::vector<EsRecord> streams;
    std::vector<CaEntry> ecms;
    std::int32_t bitRate = 0;
    std::int32_t contentKind = 0;  // 0 none, 1 video, 2 audio
    std::int32_t serviceType = -1;
    std::u16string shortName;
    std::u16string name;
    std::u16string providerName;
};

// A cell can have several frequencies, and each subcell adds a transposer with its own identifier
// extension and frequency.
struct T2Cell {
    std::int32_t cellId = 0;
    std::vector<std::int64_t> frequencies;
    struct Subcell {
        // Neither member has a default, so both must be set when a subcell is added.
        std::int32_t cellIdExtension;
        std::int64_t transposerFrequency;
    };
    std::vector<Subcell> subcells;
};

struct T2DeliveryRecord {
    std::int32_t plpId = 0;
    std::int32_t t2SystemId = 0;
    std::int32_t sisoMiso = 0;
    std::int32_t bandwidth = 0;
    std::int32_t guardInterval = 0;
    std::int32_t transmissionMode = 0;
    bool otherFrequency = false;
    bool tfs = false;
    std::vector<T2Cell> cells;
};

// One record covers both DVB-SH forms, and ofdm tells which of the fields below apply.
struct ShModulation {
    bool ofdm = false;
    bool interleaverPresence = false;
    bool interleaverType0 = false;
    // These describe the TDM form, though the code rate belongs to OFDM as well.
    std::int32_t polarization = 0, rollOff = 0, modulationMode = 0, codeRate = 0, symbolRate = 0;
    std::int32_t bandwidth = 0, priority = 0, constellationAndHierarchy = 0, guardInterval = 0, transmissionMode = 0,
                 commonFrequency = 0;
    // Interleaver figures, which mean something only when interleaverPresence is set.
    std::int32_t commonMultiplier = 0, nofLateTaps = 0, nofSlices = 0, sliceDistance = 0, nonLateIncrements = 0;
};

struct ShDeliveryRecord {
    std::int32_t diversityMode = 0;
    std::vector<ShModulation> modulations;
};

// What the NIT actual's delivery-system descriptors say of the transmission.
struct DeliverySystem {
    // Stays -1 until a rate is known, so test for a positive value before using it.
    std::int32_t rate = -1;  // nominal TS rate, bit/s
    std::int32_t kind = -1;  // 0 cable, 1 satellite, 2 terrestrial, 3 DVB-T2, 4 DVB-SH
    std::int64_t frequency = 0;
    std::int32_t modulation = 0;
    std::int32_t fecOuter = 0;
    std::int32_t fecInner = 0;
    std::int64_t symbolRate = 0;
    double orbitalPosition = 0;
    bool west = false;
    std::int32_t polarization = 0;
    std::int32_t modulationSystem = 0;
    std::int32_t rollOff = 0;
    std::int32_t bandwidth = 0;
    std::int32_t priority = 0;
    bool timeSlicing = false;
    bool mpeFec = false;
    std::int32_t constellation = 0;
    std::int32_t interleaver = 0;
    std::int32_t hpCodeRate = 0;
    std::int32_t lpCodeRate = 0;
    std::int32_t guard = 0;
    std::int32_t transmissionMode = 0;
    bool otherFrequency = false;
    bool s2Seen = false;
    std::int32_t scramblingSequenceIndex = 0;
    // Starts at -1 because 0 is a valid input stream identifier.
    std::int32_t inputStreamIdentifier = -1;
    // Null unless the matching extension was stored, so test before use. The two unique pointers
    // also make DeliverySystem movable but not copyable; assigning a fresh one, as ZqTsInfo::Reset
    // does, frees both records.
    std::unique_ptr<T2DeliveryRecord> t2;
    std::unique_ptr<ShDeliveryRecord> sh;
};

// The engine interface; TsInfoImpl is its one implementation. The base part owns the stream
// picture so that clients read one layout.
class ZqTsInfo {
public:
    ZqTsInfo();
    virtual ~ZqTsInfo();
    // Copying is ruled out because the picture holds its PID records and tables through unique
    // pointers.
    ZqTsInfo(const ZqTsInfo&) = delete;
    ZqTsInfo& operator=(const ZqTsInfo&) = delete;

    // The only method here with a body of its own. An override has to call it, or the fields of
    // the base part keep the old stream.
    virtual void Reset();
    virtual void ProcessPacket(const std::uint8_t* packet, std::int32_t length, const std::int64_t* time) = 0;
    virtual void ProcessTime(const std::int64_t* time) = 0;
    virtual void SetSyncState(bool inSync) = 0;
    virtual void SetStandard(std::uint32_t standard) = 0;
    virtual void SetBitrateParams(std::int64_t intervalTicks, std::int32_t intervalsPerWindow, std::int32_t windowsKept) = 0;
    virtual void SetPcrAccuracyParams(std::int64_t periodTicks, std::int32_t periodsKept) = 0;
    virtual void AddPacketListener(std::int32_t pid, Listener<PacketCallback> listener) = 0;
    virtual void AddPacketListenerAll(Listener<PacketCallback> listener) = 0;
    virtual void AddSectionListener(std::int32_t pid, std::int32_t tableId, Listener<SectionCallback> listener) = 0;
    virtual void AddSectionListenerAll(Listener<SectionCallback> listener) = 0;
    virtual void AddTableListener(const TableKey& pattern, Listener<TableCallback> listener) = 0;
    virtual void AddTableListenerAll(Listener<TableCallback> listener) = 0;
    virtual void AddTableTimeoutListener(const TableKey& pattern, Listener<TableTimeoutCallback> listener) = 0;
    virtual void AddPesListener(std::int32_t pid, Listener<PesCallback> listener) = 0;
    virtual void AddPesListenerAll(Listener<PesCallback> listener) = 0;
    virtual void AddPcrListener(std::int32_t pid, Listener<PcrCallback> listener) = 0;
    virtual void AddPcrListenerAll(Listener<PcrCallback> listener) = 0;
    virtual void AddIndicatorStateListener(std::uint32_t mask, Listener<IndicatorCallback> listener) = 0;
    virtual void AddIndicatorListener(std::uint32_t mask, Listener<IndicatorCallback> listener) = 0;
    virtual std::int32_t GetIsdbtPars(Zqapi::IsdbtPars& out) = 0;
    // Each Lock needs a matching Unlock. The fields below are plain public data that take no lock
    // by themselves.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual std::int32_t GetProgramOfPid(std::int32_t pid) = 0;

    // The stream picture.
    std::int32_t m_transportStreamId = -1;
    std::int32_t m_tsRate = 0;              // measured, bit/s
    // Absent is -1 here, whereas the measured rate above starts at 0; Reset restores both starting
    // values.
    std::int32_t m_deliveryTsRate = -1;     // from the delivery-system descriptor
    // A PID has 13 bits, so 8,192 places cover 0 to 8191 and a value from ZqTp::Pid is always a
    // valid index. Null means that there is no record for the PID.
    std::array<std::unique_ptr<PidInfoImpl>, 8192> m_pids;
    std::map<std::int32_t, ServiceRecord> m_services;
    bool m_sync = false;
    std::int32_t m_packetLength = 0;
    std::int32_t m_syncByteErrors = 0;
    std::int32_t m_transportErrors = 0;
    std::uint32_t m_standard = kStandardMpeg;
    // The map owns the tables: a raw pointer taken from it ends when the entry is replaced or
    // erased, or at Reset.
    std::map<TableKey, std::unique_ptr<ZqTable>> m_tables;
    std::u16string m_networkName;
    std::vector<CaEntry> m_emms;
    bool m_isdbtLocked = false;
    DeliverySystem m_delivery;
    // Indexed by the Indicator values; the base Reset leaves the records alone.
    std::array<IndicatorRecord, kIndicatorCount> m_indicators;
    // 256 places span the values of one byte. The braces start the delays at zero, and Reset keeps
    // what was set later.
    std::array<std::int64_t, 256> m_timeoutDelays{};
    std::array<std::int64_t, 256> m_removalDelays{};
    std::vector<std::string> m_preferredLanguages;
};

// The library's version; the demultiplexer checks it before it creates an engine.
void GetVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision, std::int32_t& build);

// A formatted wide text of at most 1,023 characters; a result that would not fit, or a format
// that fails, gives an empty text rather than a cut one.
class TempString {
public:
    // Counts the terminator, which is why 1,023 characters are the limit.
    static constexpr std::size_t kCapacity = 1024;
    // The compiler does not check the variable arguments against the format, so their types must
    // match it exactly.
    explicit TempString(const char16_t* format, ...);
    virtual ~TempString() = default;
    // Points into the object, so it must not be kept beyond the life of a temporary TempString.
    const char16_t* c_str() const noexcept { return m_text; }
    std::u16string_view view() const noexcept { return m_text; }

private:
    char16_t m_text[kCapacity];
};

}  // namespace ZqapiTs
