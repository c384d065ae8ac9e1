#include "Quillonview/atsc3/SignalingStore.h"

#include <stdexcept>

namespace Atsc3 {
namespace {

template <typename Value>
const Value* FirstOfFlow(const std::map<ServiceId, Value>& entries, const ServiceId& id)
{
    for (const auto& [key, value] : entries)
        if (key.MatchesFlow(id.destination, id.port))
            return &value;
    return nullptr;
}

template <typename Record>
std::shared_ptr<const Record> FirstRecordOfFlow(const std::map<ServiceId, std::shared_ptr<const Record>>& entries,
                                                const ServiceId& id)
{
    const auto* found = FirstOfFlow(entries, id);
    return found ? *found : nullptr;
}

}  // namespace

bool ServiceSignalingDatabase::HasEnvelope(const ServiceId& id) const { return FirstOfFlow(envelopes, id) != nullptr; }
bool ServiceSignalingDatabase::HasUsbd(const ServiceId& id) const { return FindUsbd(id) != nullptr; }
bool ServiceSignalingDatabase::HasStsid(const ServiceId& id) const { return FindStsid(id) != nullptr; }
bool ServiceSignalingDatabase::HasMpd(const ServiceId& id) const { return FindMpd(id) != nullptr; }

std::shared_ptr<const Usbd> ServiceSignalingDatabase::FindUsbd(const ServiceId& id) const
{
    return FirstRecordOfFlow(bundleDescriptions, id);
}

std::shared_ptr<const Stsid> ServiceSignalingDatabase::FindStsid(const ServiceId& id) const
{
    return FirstRecordOfFlow(stsids, id);
}

std::shared_ptr<const Ott::Dash::MPD> ServiceSignalingDatabase::FindMpd(const ServiceId& id) const
{
    return FirstRecordOfFlow(mpds, id);
}

const Xml::XmlObject& ServiceSignalingDatabase::GetEnvelope(const ServiceId& id) const
{
    const auto* found = FirstOfFlow(envelopes, id);
    if (!found)
        throw std::runtime_error("No envelope for this service");
    return *found;
}

const Usbd& ServiceSignalingDatabase::GetUsbd(const ServiceId& id) const
{
    const auto found = FindUsbd(id);
    if (!found)
        throw std::runtime_error("No USBD for this service");
    return *found;
}

const Stsid& ServiceSignalingDatabase::GetStsid(const ServiceId& id) const
{
    const auto found = FindStsid(id);
    if (!found)
        throw std::runtime_error("No S-TSID for this service");
    return *found;
}

const Ott::Dash::MPD& ServiceSignalingDatabase::GetMpd(const ServiceId& id) const
{
    const auto found = FindMpd(id);
    if (!found)
        throw std::runtime_error("No MPD for this service");
    return *found;
}

const MpTableMap& ServiceSignalingDatabase::GetMpTables(const ServiceId& id) const
{
    static const MpTableMap empty;
    const auto* found = FirstOfFlow(mpTables, id);
    return found ? *found : empty;
}

const Xml::XmlObject* ServiceSignalingDatabase::FindUnknownTable(const ServiceId& id, XmlPredicate predicate) const
{
    const XmlPredicate accept = std::move(predicate);
    const auto* tables = FirstOfFlow(otherTables, id);
    if (!tables)
        return nullptr;
    for (const auto& [name, element] : *tables)
        if (accept(element))
            return &element;
    return nullptr;
}

const Xml::XmlObject* ServiceSignalingDatabase::GetUnknownTable(const ServiceId& id, std::u16string_view name) const
{
    return FindUnknownTable(id, [name](const Xml::XmlObject& element) { return element.name == name; });
}

std::vector<Xml::XmlObject> ServiceSignalingDatabase::GetUnknownTables(const ServiceId& id) const
{
    std::vector<Xml::XmlObject> copies;
    if (const auto* tables = FirstOfFlow(otherTables, id))
        for (const auto& [name, element] : *tables)
            copies.push_back(element);
    return copies;
}

void ServiceSignalingDatabase::SetMpd(const ServiceId& id, std::shared_ptr<const Ott::Dash::MPD> mpd)
{
    if (mpd)
        mpds.insert_or_assign(id, std::move(mpd));
}

void ServiceSignalingDatabase::SetMpTable(const ServiceId& id, std::uint32_t tableId, std::shared_ptr<const MpTable> table)
{
    if (table)
        mpTables[id].insert_or_assign(tableId, std::move(table));
}

void ServiceSignalingDatabase::Clear()
{
    envelopes.clear();
    bundleDescriptions.clear();
    stsids.clear();
    mpds.clear();
    mpTables.clear();
    otherTables.clear();
}

StreamDatabase::StreamDatabase(const StreamDatabase& other) : videoInfos(other.videoInfos), audioInfos(other.audioInfos)
{
    for (const auto& [key, info] : other.mhasInfos) {
        std::unique_ptr<RawMhasEsInfo> copy;
        if (info) {
            std::unique_ptr<EsInfo> clone = info->Clone();
            copy.reset(static_cast<RawMhasEsInfo*>(clone.release()));
        }
        mhasInfos.emplace(key, std::move(copy));
    }
}

StreamDatabase& StreamDatabase::operator=(const StreamDatabase& other)
{
    if (this != &other) {
        StreamDatabase copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void StreamDatabase::SetAudioInfo(const StreamKey& key, std::shared_ptr<const AudioEsInfo> info)
{
    audioInfos.insert_or_assign(key, std::move(info));
}

void StreamDatabase::SetRawMhasInfo(const StreamKey& key, std::unique_ptr<RawMhasEsInfo> info)
{
    mhasInfos.insert_or_assign(key, std::move(info));
}

std::shared_ptr<const AudioEsInfo> StreamDatabase::FindAudioInfo(const StreamKey& key) const
{
    return FindInfo(audioInfos, key);
}

void StreamDatabase::ClearDescriptions()
{
    videoInfos.clear();
    audioInfos.clear();
}

}  // namespace Atsc3
