/*
 * Builds the ensemble model from a FIC snapshot: general data, services, their components and the
 * sub-channels that carry them. Build runs the reading steps in a fixed order, because each one
 * matches on ids that earlier ones have filled in. The components live in one container, while
 * services and sub-channels hold plain pointers into it, so elements must keep their addresses as
 * it grows and when a model is moved. The model also keeps pointers to the snapshot and the audio
 * status table, which must stay alive as long as it reads from them. GetServices hands out the
 * result sorted by name.
 */
#include "Quillonview/dab/Ensemble.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Dab {

namespace {

constexpr std::int64_t kFig0_0 = FigId(0, 0);
constexpr std::int64_t kFig0_9 = FigId(0, 9);
constexpr std::int64_t kFig0_10 = FigId(0, 10);
constexpr std::int64_t kFig0_17 = FigId(0, 17);

std::int32_t Int(const FigRecord& record, const char* name, std::int32_t index = 0)
{
    return static_cast<std::int32_t>(record.GetFieldValue(name, index));
}

}  // namespace

// 40587 is the Modified Julian Date of 1970-01-01, where sys_days starts counting. MJD 60000 is
// therefore day 19413 and gives "2023-02-25".
std::string MjdToDateText(std::int64_t mjd)
{
    using namespace std::chrono;
    const sys_days day{days{mjd - 40587}};
    const year_month_day ymd{day};
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

// Falls back to the identifier in hex when the label is missing or empty, so the name is not
// blank.
std::string Service::DisplayName() const
{
    if (label.kind == ValueCell::kValue && !label.text.empty())
        return label.text;
    return fmt::format("0x{:04X}", sid);
}

// Written by hand because services and sub-channels point into the components container. The
// pointers have to move together with the elements they refer to.
Ensemble& Ensemble::operator=(Ensemble&& other) noexcept
{
    if (this == &other)
        return *this;
    dabPlus = other.dabPlus;
    ecc = other.ecc;
    eid = other.eid;
    mjd = other.mjd;
    country = std::move(other.country);
    label = std::move(other.label);
    dateTime = std::move(other.dateTime);
    services = std::move(other.services);
    for (std::size_t i = 0; i < subChannels.size(); ++i) {
        SubChannel& target = subChannels[i];
        SubChannel& source = other.subChannels[i];
        // The source's pointer list is set aside first, since the plain assignment below copies
        // whatever the source then holds. The target's old pointers go to the source, matching the
        // components it receives in the swap.
        std::vector<Component*> components = std::move(source.components);
        source.components = std::move(target.components);
        target = source;
        target.components = std::move(components);
    }
    // Swapping leaves the elements where they are, so the pointers moved above stay valid and now
    // refer to components owned by this object. Copying the container would leave them pointing
    // into the other one.
    components.swap(other.components);
    snapshot = other.snapshot;
    audioStatus = other.audioStatus;
    return *this;
}

// Without a table, or for an id outside 0 to 63, the result is a default status, so callers need
// no check of their own.
SubChannelAudioStatus Ensemble::AudioStatusOf(std::int32_t subChId) const
{
    if (!audioStatus || subChId < 0 || subChId > 63)
        return {};
    return (*audioStatus)[static_cast<std::size_t>(subChId)];
}

// Starts from an empty model, so it can be called again. Global components come first so that
// services can attach to them; packet components need the ScId and TmId that services set, and
// supply the sub-channel id that ReadSubChannels uses; the bit rates need the finished
// sub-channels.
void Ensemble::Build(const FicSnapshot& fic, const SubChannelAudioStatusTable* audio)
{
    *this = Ensemble();
    snapshot = &fic;
    audioStatus = audio;
    ReadEnsembleInfo();
    ReadGlobalComponents();
    ReadServices();
    ReadPacketComponents();
    SetDabPlusFlag();
    ReadSubChannels();
    ComputeBitrates();
}

void Ensemble::ReadEnsembleInfo()
{
    const FigDatabase& db = Database();
    // Without FIG 0/0 nothing else is read here, so even the date and time stay unset.
    const FigRecord* fig0_0 = db.FindRecord(kFig0_0, 0);
    if (!fig0_0)
        return;
    ecc = db.GetValue(kFig0_9, 0, "EnsembleEcc");
    eid = db.GetValue(kFig0_0, 0, "Eid");
    if (ecc && fig0_0->HasField("CountryId"))
        country = ValueCell::Normal(Definition().GetMapText("Country", *ecc * 16 + fig0_0->GetFieldValue("CountryId")));
    if (eid)
        label = db.GetLabel(0, *eid, false);
    if (db.FindRecord(kFig0_10, 0)) {
        mjd = db.GetValue(kFig0_10, 0, "Mjd");
        if (mjd) {
            const auto hours = db.GetValue(kFig0_10, 0, "Hours");
            const auto minutes = db.GetValue(kFig0_10, 0, "Minutes");
            const auto seconds = db.GetValue(kFig0_10, 0, "Seconds");
            // Seconds are optional and their absence gives "HH:MM". Without hours or minutes no
            // text is made, although mjd is already set.
            if (hours && minutes) {
                const std::string time = seconds ? fmt::format("{:02d}:{:02d}:{:02d}", *hours, *minutes, *seconds)
                                                 : fmt::format("{:02d}:{:02d}", *hours, *minutes);
                dateTime = ValueCell::Normal(MjdToDateText(*mjd) + " " + time);
            }
        }
    }
}

// The address of the returned component ends up in services and sub-channels, so the container may
// not relocate its elements.
Component& Ensemble::NewComponent()
{
    components.emplace_back();
    return components.back();
}

// Makes one component for each FIG 0/8 record. The key holds scIdS in bits 0 to 3, the sid in the
// next 32 bits and pd in bit 36: 0x1E0D210012 gives scIdS 2, sid 0xE0D21001 and pd 1.
void Ensemble::ReadGlobalComponents()
{
    const FigDatabase::RecordMap* records = Database().FindRecords(0, 8);
    if (!records)
        return;
    for (const auto& [key, record] : *records) {
        Component& component = NewComponent();
        component.pd = static_cast<std::int32_t>((key >> 36) & 1);
        component.sid = static_cast<std::uint32_t>(key >> 4);
        component.scIdS = static_cast<std::int32_t>(key & 0xF);
        component.sidScIdSKnown = true;
        // The record names its component by ScId or by SubChId; ReadServiceComponent later matches
        // on whichever is set.
        if (record.HasField("ScId"))
            component.scId = Int(record, "ScId");
        if (record.HasField("SubChId"))
            component.subChId = Int(record, "SubChId");
        component.label = ValueCell::Normal(Database().GetLabel(4, key, false).text);
    }
}

void Ensemble::ReadServices()
{
    const FigDatabase::RecordMap* records = Database().FindRecords(0, 2);
    if (!records)
        return;
    for (const auto& [key, record] : *records) {
        services.emplace_back();
        Service& service = services.back();
        // Bit 32 of the key is the kind and the low 32 bits are the sid: 0x1E0D21001 is data
        // service 0xE0D21001.
        service.kind = static_cast<std::int32_t>((key >> 32) & 1);
        service.sid = static_cast<std::uint32_t>(key);
        // A data service brings its own extended country code in the record. A programme service
        // has only the country id and borrows the ensemble's code, so ReadEnsembleInfo must have
        // run.
        if (service.kind == 1) {
            service.country = ValueCell::Normal(
                Definition().GetMapText("Country", record.GetFieldValue("Ecc", 0) * 16 + record.GetFieldValue("CountryId", 0)));
        } else if (ecc && record.HasField("CountryId")) {
            service.country = ValueCell::Normal(Definition().GetMapText("Country", *ecc * 16 + record.GetFieldValue("CountryId", 0)));
        }
        const auto interTable = Database().GetValue(kFig0_9, 0, "InterTblId");
        const auto pty = Database().GetValue(kFig0_17, static_cast<std::int64_t>(service.sid), "PTy");
        // The type number means something only together with its table, so the text stays unset
        // until both FIG 0/9 and FIG 0/17 have arrived. Table 1 selects PTy_NonNA, other values
        // PTy_NA.
        if (interTable && pty)
            service.programmeType = ValueCell::Normal(Definition().GetMapText(*interTable == 1 ? "PTy_NonNA" : "PTy_NA", *pty));
        const std::int32_t labelExtension = service.kind == 1 ? 5 : 1;
        service.label = Database().GetLabel(labelExtension, static_cast<std::int64_t>(service.sid), false);
        service.shortLabel = Database().GetLabel(labelExtension, static_cast<std::int64_t>(service.sid), true);
        const std::int64_t count = record.GetFieldValue("NumSvcComps", 0);
        for (std::int32_t i = 0; i < count; ++i)
            ReadServiceComponent(service, record, i);
        // Primary components move to the front; within both groups the order of the record is
        // kept.
        std::stable_partition(service.components.begin(), service.components.end(),
                              [](const Component* c) { return c->primary; });
    }
}

// Looks for an existing component before making one: by sub-channel for TmId 0 and 1, by ScId for
// TmId 3. A match keeps the label and identifiers read from FIG 0/8. With any other TmId a new
// component is added and stays without a transport.
void Ensemble::ReadServiceComponent(Service& service, const FigRecord& record, std::int32_t i)
{
    const std::int32_t tmId = Int(record, "TmId", i);
    Component* component = nullptr;
    if (tmId == 0 || tmId == 1) {
        const std::int32_t subChId = Int(record, "SubChId", i);
        for (Component& c : components) {
            if (c.subChId && *c.subChId == subChId) {
                component = &c;
                break;
            }
        }
    } else if (tmId == 3) {
        const std::int32_t scId = Int(record, "ScId", i);
        for (Component& c : components) {
            if (c.scId && *c.scId == scId) {
                component = &c;
                break;
            }
        }
    }
    if (!component)
        component = &NewComponent();
    service.components.push_back(component);
    component->tmId = tmId;
    if (tmId == 0) {
        component->subChId = Int(record, "SubChId", i);
        component->primary = record.GetFieldValue("Ps", i) == 1;
        AudioTransport audio;
        audio.ascTy = Int(record, "AscTy", i);
        component->typeText = ValueCell::Normal(Definition().GetMapText("AscTy_Tech", audio.ascTy));
        audio.format = AudioStatusOf(*component->subChId).format;
        component->transport = audio;
    } else if (tmId == 1) {
        component->subChId = Int(record, "SubChId", i);
        component->primary = record.GetFieldValue("Ps", i) == 1;
        StreamDataTransport data;
        data.dscTy = Int(record, "DscTy", i);
        component->typeText = ValueCell::Normal(Definition().GetMapText("DscTy", data.dscTy));
        component->transport = data;
    } else if (tmId == 3) {
        component->scId = Int(record, "ScId", i);
        component->primary = record.GetFieldValue("Ps", i) == 1;
        // A placeholder; ReadPacketComponents fills it in once the FIG 0/3 record for this ScId is
        // found.
        component->transport = PacketDataTransport{};
    }
    // Ids not known at this point are passed as absent. A packet component may get its sub-channel
    // only later, and the language is not looked up again then.
    component->language = Database().GetLanguage(component->scId ? std::optional<std::int64_t>(*component->scId) : std::nullopt,
                                                  component->subChId ? std::optional<std::int64_t>(*component->subChId) : std::nullopt);
}

// Each FIG 0/3 record goes to the first component with its ScId, and the search ends there even if
// that component is not in packet mode. A component that no service listed has no tmId and is left
// unchanged.
void Ensemble::ReadPacketComponents()
{
    const FigDatabase::RecordMap* records = Database().FindRecords(0, 3);
    if (!records)
        return;
    for (const auto& [key, record] : *records) {
        const std::int32_t scId = Int(record, "ScId");
        for (Component& c : components) {
            if (!c.scId || *c.scId != scId)
                continue;
            if (c.tmId && *c.tmId == 3) {
                c.subChId = Int(record, "SubChId");
                PacketDataTransport packet;
                packet.dataGroups = record.GetFieldValue("DgFlag") == 1;
                packet.dscTy = Int(record, "DscTy");
                packet.packetAddress = Int(record, "PckAddr");
                c.typeText = ValueCell::Normal(Definition().GetMapText("DscTy", packet.dscTy));
                c.transport = packet;
            }
            break;
        }
    }
}

// One stream audio component with audio type 63 in any service is enough to mark the whole
// ensemble as DAB+.
void Ensemble::SetDabPlusFlag()
{
    dabPlus = false;
    for (const Service& service : services) {
        for (const Component* c : service.components) {
            if (const auto* audio = std::get_if<AudioTransport>(&c->transport); audio && c->tmId && *c->tmId == 0 && audio->ascTy == 63)
                dabPlus = true;
        }
    }
}

// The long form, ShortLong 1, computes the rate from size and protection; the short form looks up
// size, level and rate in a table. A short form that uses another table or has no readable entry
// returns a default organisation.
SubChannelOrganisation ReadSubChannelOrganisation(const FigRecord& record, const FicDefinition& definition)
{
    SubChannelOrganisation o;
    o.form = static_cast<std::int32_t>(record.GetFieldValue("ShortLong"));
    if (o.form == 1) {
        const std::int32_t p = static_cast<std::int32_t>(record.GetFieldValue("ProtLevel"));
        const std::int32_t option = static_cast<std::int32_t>(record.GetFieldValue("Option"));
        const std::int32_t n = static_cast<std::int32_t>(record.GetFieldValue("SubChSize"));
        o.protectionLevel = p + 1;
        o.option = option;
        o.size = n;
        static constexpr std::int32_t kDivisorsA[] = {12, 8, 6, 4};
        static constexpr std::int32_t kDivisorsB[] = {27, 21, 18, 15};
        // Keeps the index within the four divisors; the reported level still comes from the
        // unclamped value.
        const std::int32_t index = std::clamp(p, 0, 3);
        const std::int32_t divisor = option == 0 ? kDivisorsA[index] : kDivisorsB[index];
        const std::int32_t multiplier = option == 0 ? 8 : 32;
        // With option 0, level index 2 and size 72, 72 / 6 * 8 gives 96 kbps; with another option,
        // index 1 and size 63, 63 / 21 * 32 gives 96 as well. The division comes first, so an
        // uneven size is rounded down.
        o.bitRate = (n / divisor) * multiplier;
    } else {
        if (record.GetFieldValue("TableSwitch") != 0)
            return {};
        const std::string text = definition.GetMapText("SubChSize", record.GetFieldValue("TableIndex"));
        if (text.empty())
            return {};
        int size = 0, level = 0, rate = 0;
        // The table text must hold three numbers, in the order size, level, rate.
        if (std::sscanf(text.c_str(), "%d %d %d", &size, &level, &rate) != 3)
            return {};
        o.size = size;
        o.protectionLevel = level;
        o.bitRate = rate;
        o.option = 0;
    }
    o.startAddress = static_cast<std::int32_t>(record.GetFieldValue("StartAddr"));
    return o;
}

void Ensemble::ReadSubChannels()
{
    if (const FigDatabase::RecordMap* records = Database().FindRecords(0, 1)) {
        for (const auto& [key, record] : *records) {
            // The key is used as the index into subChannels, so keys outside 0 to 63 are skipped.
            if (key < 0 || key > 63)
                continue;
            SubChannel& sub = subChannels[static_cast<std::size_t>(key)];
            const SubChannelOrganisation o = ReadSubChannelOrganisation(record, Definition());
            sub.subChId = static_cast<std::int32_t>(key);
            sub.form = o.form;
            sub.protectionLevel = o.protectionLevel;
            sub.option = o.option;
            sub.bitRate = o.bitRate;
            sub.startAddress = o.startAddress;
            sub.size = o.size;
            sub.kind = 0;
            sub.counters = AudioStatusOf(sub.subChId).counters;
            sub.audio = false;
            // A sub-channel counts as audio as soon as any service has a stream audio component on
            // it, which is why the services must be read before.
            for (const Service& service : services) {
                for (const Component* c : service.components) {
                    if (std::holds_alternative<AudioTransport>(c->transport) && c->tmId && *c->tmId == 0 && c->subChId &&
                        *c->subChId == key)
                        sub.audio = true;
                }
            }
        }
    }
    // A second pass links the components once all sub-channels are filled in. Those pointing to a
    // sub-channel without a FIG 0/1 record stay unlinked.
    for (Component& c : components) {
        if (!c.subChId || *c.subChId < 0 || *c.subChId > 63)
            continue;
        SubChannel& sub = subChannels[static_cast<std::size_t>(*c.subChId)];
        if (!sub.IsDefined())
            continue;
        sub.components.push_back(&c);
        if (c.tmId && *c.tmId == 0)
            if (auto* audio = std::get_if<AudioTransport>(&c.transport))
                audio->format = AudioStatusOf(sub.subChId).format;
    }
}

// Each component takes the full rate of its sub-channel, and a service adds up its components: 96
// and 16 make "112 kbps".
void Ensemble::ComputeBitrates()
{
    for (Component& c : components) {
        if (!c.subChId || *c.subChId < 0 || *c.subChId > 63)
            continue;
        const SubChannel& sub = subChannels[static_cast<std::size_t>(*c.subChId)];
        if (!sub.IsDefined())
            continue;
        c.bitRate = sub.bitRate;
        c.bitRateText = ValueCell::Normal(fmt::format("{} kbps", sub.bitRate));
    }
    for (Service& service : services) {
        std::int32_t total = 0;
        bool complete = true;
        for (const Component* c : service.components) {
            if (!c->bitRate) {
                // One unknown rate leaves the service total unset rather than too low. A service
                // without components counts as complete, with a total of 0.
                complete = false;
                break;
            }
            total += *c->bitRate;
        }
        if (complete) {
            service.totalBitRate = total;
            service.bitRateText = ValueCell::Normal(fmt::format("{} kbps", total));
        }
    }
}

namespace {

// A name split into its text and its trailing decimal number (absent when it has none).
struct NaturalKey {
    std::string text;
    // Stored without leading zeros, so that comparing the length and then the characters orders by
    // value.
    std::optional<std::string> digits;
};

// "Radio 010" splits into "Radio " and "10", and "105" into an empty text and "105". A number made
// of zeros alone becomes "0", so it still counts as present.
NaturalKey SplitName(const std::string& name)
{
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9')
        --end;
    if (end == name.size())
        return {name, std::nullopt};
    std::string digits = name.substr(end);
    const std::size_t nonZero = digits.find_first_not_of('0');
    digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
    return {name.substr(0, end), digits};
}

}  // namespace

bool CompareServiceNames(const Service& a, const Service& b)
{
    const std::string na = a.DisplayName();
    const std::string nb = b.DisplayName();
    const bool qa = na == "?", qb = nb == "?";
    // Names that read "?" go last. Two of them compare as equal, which a sort needs: neither may
    // come before the other.
    if (qa || qb)
        return !qa && qb;
    // The names would be compared byte-wise, or split before their last digit alone when both
    // end in one. That is no ordering: "Radio 1x" < "Radio 2" < "Radio 10" < "Radio 1x" goes
    // round in a circle, and sorting with it is undefined. One order for every pair instead:
    // the text before the trailing number (byte-wise), then names without a number before those
    // with one, then the number by value (any length), then the whole name as the last tie-break.
    const NaturalKey ka = SplitName(na), kb = SplitName(nb);
    if (ka.text != kb.text)
        return ka.text < kb.text;
    if (ka.digits.has_value() != kb.digits.has_value())
        return !ka.digits.has_value();
    if (ka.digits) {
        // With the leading zeros gone, the shorter number is the smaller one, so "Radio 2" comes
        // before "Radio 10". Nothing is converted to an integer, so long numbers cannot overflow.
        if (ka.digits->size() != kb.digits->size())
            return ka.digits->size() < kb.digits->size();
        if (*ka.digits != *kb.digits)
            return *ka.digits < *kb.digits;
    }
    // Reached when only leading zeros differ, or nothing does: "Radio 01" sorts before "Radio 1".
    return na < nb;
}

// The services are copied, but the pointers inside them still lead to this object's components, so
// the result must not be used after the ensemble is gone or rebuilt.
std::vector<Service> Ensemble::GetServices(std::int32_t kind) const
{
    std::vector<Service> result;
    for (const Service& service : services)
        if (service.kind == kind)
            result.push_back(service);
    std::stable_sort(result.begin(), result.end(), CompareServiceNames);
    return result;
}

}  // namespace Dab
