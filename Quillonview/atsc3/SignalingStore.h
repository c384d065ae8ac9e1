#pragma once
// The service-layer signalling and the elementary-stream descriptions the ATSC 3.0 analysis has
// learnt, per service flow and per stream. The analyzer core owns one of each; snapshots carry
// copies to the GUI thread.
//
// Parsed records (bundle descriptions, S-TSIDs, MPDs, MP tables) are kept as shared, immutable
// objects: a newer fragment replaces the pointer, never the object, so a snapshot's copy of the
// store shares them safely with the analyzer. The protocol libraries define the record types; this
// library only names them.
//
// Service-layer lookups match a ServiceId on destination address and port; the first entry in key
// order wins (the lowest source address). Stream lookups match on destination address, port and
// stream id.

#include "Quillonview/atsc3/ServiceKeys.h"
#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct AudioEsInfo;
struct VideoEsInfo;

namespace Ott::Dash {
class MPD;
}

namespace Atsc3 {

struct Usbd;     // user service bundle description (ROUTE)
struct Stsid;    // S-TSID with its element tree (ROUTE)
struct MpTable;  // MMT package table

using MpTableMap = std::map<std::uint32_t, std::shared_ptr<const MpTable>>;
using XmlPredicate = std::function<bool(const Xml::XmlObject&)>;

class ServiceSignalingDatabase {
public:
    std::map<ServiceId, Xml::XmlObject> envelopes;
    std::map<ServiceId, std::shared_ptr<const Usbd>> bundleDescriptions;
    std::map<ServiceId, std::shared_ptr<const Stsid>> stsids;
    std::map<ServiceId, std::shared_ptr<const Ott::Dash::MPD>> mpds;
    std::map<ServiceId, MpTableMap> mpTables;
    std::map<ServiceId, std::map<std::u16string, Xml::XmlObject>> otherTables;

    bool HasEnvelope(const ServiceId& id) const;
    bool HasUsbd(const ServiceId& id) const;
    bool HasStsid(const ServiceId& id) const;
    bool HasMpd(const ServiceId& id) const;

    // Throw std::runtime_error "No envelope for this service" (USBD, S-TSID, MPD alike) when the
    // service has none.
    const Xml::XmlObject& GetEnvelope(const ServiceId& id) const;
    const Usbd& GetUsbd(const ServiceId& id) const;
    const Stsid& GetStsid(const ServiceId& id) const;
    const Ott::Dash::MPD& GetMpd(const ServiceId& id) const;
    // The shared pointers themselves, for holders that keep a record beyond the call.
    std::shared_ptr<const Usbd> FindUsbd(const ServiceId& id) const;
    std::shared_ptr<const Stsid> FindStsid(const ServiceId& id) const;
    std::shared_ptr<const Ott::Dash::MPD> FindMpd(const ServiceId& id) const;

    // The service's MP tables by table id; a process-wide empty map when it has none.
    const MpTableMap& GetMpTables(const ServiceId& id) const;

    // The first of the service's other tables in ascending name order that the predicate accepts;
    // null when none does. An empty predicate throws std::bad_function_call when there are tables.
    const Xml::XmlObject* FindUnknownTable(const ServiceId& id, XmlPredicate predicate) const;
    // The other table whose element name is exactly `name`.
    const Xml::XmlObject* GetUnknownTable(const ServiceId& id, std::u16string_view name) const;
    std::vector<Xml::XmlObject> GetUnknownTables(const ServiceId& id) const;

    // Insert by the complete key (source address included), replacing what was there. A null
    // record is not stored.
    void SetMpd(const ServiceId& id, std::shared_ptr<const Ott::Dash::MPD> mpd);
    void SetMpTable(const ServiceId& id, std::uint32_t tableId, std::shared_ptr<const MpTable> table);

    void Clear();
};

class StreamDatabase {
public:
    std::map<StreamKey, std::shared_ptr<const VideoEsInfo>> videoInfos;
    std::map<StreamKey, std::shared_ptr<const AudioEsInfo>> audioInfos;
    std::map<StreamKey, std::unique_ptr<RawMhasEsInfo>> mhasInfos;

    StreamDatabase() = default;
    // Descriptions are shared; each MPEG-H description is cloned.
    StreamDatabase(const StreamDatabase& other);
    StreamDatabase& operator=(const StreamDatabase& other);
    StreamDatabase(StreamDatabase&&) noexcept = default;
    StreamDatabase& operator=(StreamDatabase&&) noexcept = default;

    void SetAudioInfo(const StreamKey& key, std::shared_ptr<const AudioEsInfo> info);
    // Replaces (and destroys) what the key held; a null pointer is stored as it is.
    void SetRawMhasInfo(const StreamKey& key, std::unique_ptr<RawMhasEsInfo> info);
    std::shared_ptr<const AudioEsInfo> FindAudioInfo(const StreamKey& key) const;

    // The first entry of `infos` whose destination, port and stream id are the key's.
    template <typename Value>
    static const Value* FindEntry(const std::map<StreamKey, Value>& infos, const StreamKey& key)
    {
        for (const auto& [k, v] : infos)
            if (k.service.MatchesFlow(key.service.destination, key.service.port) && k.streamId == key.streamId)
                return &v;
        return nullptr;
    }
    template <typename Info>
    static std::shared_ptr<const Info> FindInfo(const std::map<StreamKey, std::shared_ptr<const Info>>& infos,
                                                const StreamKey& key)
    {
        const auto* found = FindEntry(infos, key);
        return found ? *found : nullptr;
    }

    // Empties the video and audio descriptions (the analyzer's reset).
    void ClearDescriptions();
};

}  // namespace Atsc3
