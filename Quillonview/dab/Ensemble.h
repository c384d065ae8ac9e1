#pragma once
// The structured picture of one DAB ensemble, rebuilt from a copy of the FIG database on every
// snapshot: identity, country, label, date and time, the 64 sub-channels with their organisation
// and bit rates, the services and their components.

#include "Quillonview/dab/FigRecord.h"
#include "Quillonview/dab/ValueCell.h"

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Dab {

// A consistent copy of the FIG state of the analyzer.
struct FicSnapshot {
    FigDatabase database;
    std::int64_t analyzerTime = 0;
    std::uint32_t invalidCount = 0;
    std::vector<FigRecord> invalidRecords;
};

// What the audio decoding knows of a sub-channel's audio (filled by the audio side; the FIC
// engine only copies it).
struct AudioFormat {
    std::int32_t state = 2;  // 2: no format known
    bool mpegPresent = false;
    std::int32_t mpegSampleRate = 0;  // Hz
    bool mpegStereo = false;
    bool dabPlusPresent = false;
    std::int32_t dabPlusSampleRateKhz = 0;
    std::int32_t parametricStereo = 0;
    std::int32_t spectralBandReplication = 0;
    bool dabPlusStereo = false;
};

struct AudioCounters {
    std::uint32_t droppedSuperFrames = 0;
};

struct SubChannelAudioStatus {
    AudioFormat format;
    AudioCounters counters;
};

using SubChannelAudioStatusTable = std::array<SubChannelAudioStatus, 64>;

struct AudioTransport {
    std::int32_t ascTy = 0;
    AudioFormat format;
};
struct StreamDataTransport {
    std::int32_t dscTy = 0;
};
struct PacketDataTransport {
    bool dataGroups = false;
    std::int32_t dscTy = 0;
    std::int32_t packetAddress = 0;
};
using ComponentTransport = std::variant<AudioTransport, StreamDataTransport, PacketDataTransport>;

struct Component {
    std::int32_t pd = 0;
    std::uint64_t sid = 0;
    std::int32_t scIdS = 0;
    bool sidScIdSKnown = false;
    std::optional<std::int32_t> scId;
    std::optional<std::int32_t> subChId;
    std::optional<std::int32_t> bitRate;
    bool primary = false;
    std::optional<std::int32_t> tmId;
    ValueCell bitRateText;
    ValueCell typeText;
    ValueCell label;
    ValueCell language;
    ComponentTransport transport = AudioTransport{};
};

struct SubChannel {
    std::int32_t kind = 2;  // 2 not defined, 0 defined by FIG 0/1
    std::int32_t form = 0;  // 1 long form, 0 short form
    std::int32_t protectionLevel = 0;
    std::int32_t option = 0;
    std::int32_t bitRate = 0;
    std::int32_t startAddress = 0;
    std::int32_t size = 0;
    std::vector<Component*> components;
    std::int32_t subChId = 0;
    bool audio = false;
    AudioCounters counters;

    bool IsDefined() const { return kind == 0; }
};

struct Service {
    std::int32_t kind = 0;  // 0 programme, 1 data
    std::uint64_t sid = 0;
    std::optional<std::int32_t> totalBitRate;
    std::vector<Component*> components;
    ValueCell bitRateText;
    ValueCell country;
    ValueCell label;
    ValueCell shortLabel;
    ValueCell programmeType;

    // The label, or the SId as "0x{:04X}".
    std::string DisplayName() const;
};

struct SubChannelOrganisation {
    std::int32_t form = 0, protectionLevel = 0, option = 0, bitRate = 0, startAddress = 0, size = 0;
};
SubChannelOrganisation ReadSubChannelOrganisation(const FigRecord& record, const FicDefinition& definition);

// True when service a sorts before service b: natural order of display names (the text before a
// trailing number, then the number), a lone "?" last.
bool CompareServiceNames(const Service& a, const Service& b);

class Ensemble {
public:
    Ensemble() = default;
    Ensemble(const Ensemble&) = delete;
    Ensemble& operator=(const Ensemble&) = delete;
    Ensemble(Ensemble&& other) noexcept { *this = std::move(other); }
    Ensemble& operator=(Ensemble&& other) noexcept;

    // Builds the whole model from the snapshot (the references stay valid only during the build
    // and the presentation passes that run inside it).
    void Build(const FicSnapshot& snapshot, const SubChannelAudioStatusTable* audio = nullptr);

    void ReadEnsembleInfo();
    void ReadGlobalComponents();
    void ReadServices();
    void ReadServiceComponent(Service& service, const FigRecord& record, std::int32_t index);
    void ReadPacketComponents();
    void SetDabPlusFlag();
    void ReadSubChannels();
    void ComputeBitrates();
    Component& NewComponent();

    std::vector<Service> GetServices(std::int32_t kind) const;

    bool dabPlus = false;
    std::optional<std::int32_t> ecc;
    std::optional<std::int32_t> eid;
    std::optional<std::int32_t> mjd;
    ValueCell country;
    ValueCell label;
    ValueCell dateTime;
    std::vector<Service> services;
    std::array<SubChannel, 64> subChannels{};
    std::list<Component> components;
    const FicSnapshot* snapshot = nullptr;
    const SubChannelAudioStatusTable* audioStatus = nullptr;

    const FigDatabase& Database() const { return snapshot->database; }
    const FicDefinition& Definition() const { return snapshot->database.Definition(); }

private:
    SubChannelAudioStatus AudioStatusOf(std::int32_t subChId) const;
};

// The calendar date of a Modified Julian Date as "YYYY-MM-DD".
std::string MjdToDateText(std::int64_t mjd);

}  // namespace Dab
