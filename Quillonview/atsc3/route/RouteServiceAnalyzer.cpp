/*
 * Sorts the datagrams of a ROUTE service by TSI and keeps the signalling database up to date.
 * Packets of TSI 0 are collected into objects, turned into text, split into fragments and compared
 * with what is stored under this service; other packets go to the stream analyzer that matches
 * their flow and TSI. Both paths end in Changed, which counts and runs the callback. Media packets
 * are served only after AddOrUpdateStream has registered their stream, which itself depends on
 * signalling handled earlier.
 */
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"

#include "Quillonview/atsc3/Inflate.h"
#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "Quillonview/atsc3/route/XmlObjectsEqual.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <chrono>

namespace Atsc3 {
namespace {

// Arrival times are taken from the steady clock, so a correction of the system time cannot make a
// later packet appear earlier.
std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Finds the first entry, in key order, whose destination and port match. The source is not part of
// the question, so an entry stored under another source address still counts; null when no key
// matches.
template <class Value>
const Value* FindByFlow(const std::map<ServiceId, Value>& map, const ServiceId& id)
{
    for (const auto& [key, value] : map)
        if (key.MatchesFlow(id.destination, id.port))
            return &value;
    return nullptr;
}

}  // namespace

RouteServiceAnalyzer::RouteServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase* database,
                                           SignalingChangedCallback onChanged)
    : ServiceAnalyzer(id, database, std::move(onChanged))
{
    m_assembler.SetMaxObjectSize(kMaxRouteSignalingObjectSize);
}

RouteServiceAnalyzer::~RouteServiceAnalyzer() = default;

void RouteServiceAnalyzer::HandlePacket(const std::uint8_t* datagram, std::size_t size, std::int64_t)
{
    const UdpDatagramView udp = ParseUdpDatagram(datagram, size);
    ByteReader reader(udp.payload, udp.payloadSize);
    const LctHeader header = ParseLctHeader(reader);
    const std::uint32_t startOffset = reader.ReadUInt32();

    if (header.tsi != 0) {
        for (const auto& [key, analyzer] : m_streams.Entries()) {
            if (!key.service.MatchesFlow(udp.destination, udp.destinationPort) || key.streamId != header.tsi)
                continue;
            ++m_counters.mediaPackets;
            // The whole UDP payload is passed on, not the rest behind the reader, because the
            // stream analyzer's assembler reads the LCT header and start offset again itself.
            analyzer->HandlePacket(udp.payload, udp.payloadSize, SteadyNanoseconds());
            // This key holds the packet's own source, while the lookup above matched only
            // destination, port and TSI. Two senders on one flow therefore have separate entries
            // of reported information.
            const StreamKey packetKey{ServiceId{udp.source, udp.destination, udp.destinationPort}, header.tsi};
            std::shared_ptr<const VideoEsInfo> video = analyzer->GetVideoInfo();
            std::shared_ptr<const VideoEsInfo>& reported = m_reportedVideo[packetKey];
            // Comparing pointers is enough: the stream analyzer makes a new object only when the
            // content differs. A stream not yet described gives null, which equals the fresh map
            // entry, so nothing is reported until the first description.
            if (video != reported) {
                reported = std::move(video);
                Changed();
            }
            return;
        }
        ++m_counters.unservedPackets;
        return;
    }

    m_assembler.AddPiece(header, startOffset, reader.Current(), reader.Remaining(), SteadyNanoseconds());
    if (!m_assembler.HasCompleted())
        return;
    const std::uint32_t toi = m_assembler.CompletedToi().value_or(0);
    std::vector<std::uint8_t> object = m_assembler.TakeCompleted();
    ++m_counters.signalingObjects;
    // Bit 31 of the TOI marks a gzip-compressed object.
    const std::u16string text =
        (toi & 0x80000000u) != 0
            ? InflateToWide(object.data(), object.size())
            : WideText::FromUtf8(std::string_view(reinterpret_cast<const char*>(object.data()), object.size()));
    // The text is a string of its own by now, so the object's memory can go back for the next one.
    m_assembler.Recycle(std::move(object));
    HandleSignalingObject(text);
}

void RouteServiceAnalyzer::AddOrUpdateStream(const Service& service, const StreamInfo& stream, std::uint32_t initToi)
{
    if (stream.streamClass != kStreamClassAudio && stream.streamClass != kStreamClassVideo)
        return;
    // Asked before the registry is changed, since afterwards the stream would be found in either
    // case.
    const bool isNew = m_streams.Find(stream.key) == nullptr;
    m_streams.AddOrUpdate(service, stream, initToi);
    if (!isNew)
        return;
    // The channel's maximum transport size caps its objects.
    if (auto* route = dynamic_cast<RouteStreamAnalyzer*>(m_streams.Find(stream.key))) {
        // The cap is looked up once, when the stream is new, by TSI in the stored S-TSID. Without
        // a table, channel or size there, the stream analyzer keeps the cap it has.
        if (const std::shared_ptr<const Stsid> stsid = m_database->FindStsid(m_serviceId)) {
            const StsidLs* ls = FindStsidChannel(*stsid, stream.key.streamId);
            if (ls && ls->srcFlow && ls->srcFlow->efdt && ls->srcFlow->efdt->maxTransportSize)
                route->SetMaxObjectSize(*ls->srcFlow->efdt->maxTransportSize);
        }
    }
}

std::shared_ptr<const AudioEsInfo> RouteServiceAnalyzer::GetAudioInfo(StreamInfo stream) const
{
    return m_streams.GetAudioInfo(stream.key);
}

std::shared_ptr<const VideoEsInfo> RouteServiceAnalyzer::GetVideoInfo(StreamInfo stream) const
{
    return m_streams.GetVideoInfo(stream.key);
}

std::unique_ptr<RawMhasEsInfo> RouteServiceAnalyzer::GetRawMhasInfo(StreamInfo stream) const
{
    return m_streams.GetRawMhasInfo(stream.key);
}

void RouteServiceAnalyzer::SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink)
{
    m_streams.SetSampleSink(key, sink);
}

void RouteServiceAnalyzer::Changed()
{
    ++m_counters.changes;
    NotifySignalingChanged();
}

void RouteServiceAnalyzer::HandleSignalingObject(std::u16string_view text)
{
    for (const SlsFragment& fragment : SplitSlsObject(text))
        HandleSignalingFragment(fragment);
}

void RouteServiceAnalyzer::HandleSignalingFragment(const SlsFragment& fragment)
{
    ++m_counters.fragments;
    const std::u16string& root = fragment.tree.name;
    ServiceSignalingDatabase& db = *m_database;

    // Stores the tree among the other tables when it differs from the one stored under its name.
    const auto storeOther = [&]() {
        // Returns true only when something was written, which lets the last branch below report a
        // change and stay silent on a repeat.
        const Xml::XmlObject* stored = db.GetUnknownTable(m_serviceId, root);
        if (stored && XmlObjectsEqual(*stored, fragment.tree))
            return false;
        db.otherTables[m_serviceId][root] = fragment.tree;
        return true;
    };

    if (root == u"metadataEnvelope") {
        const Xml::XmlObject* stored = FindByFlow(db.envelopes, m_serviceId);
        if (stored && XmlObjectsEqual(*stored, fragment.tree))
            return;
        db.envelopes[m_serviceId] = fragment.tree;
        Changed();
    } else if (root == u"S-TSID") {
        std::optional<Stsid> stsid = ParseStsid(fragment.body);
        // A table that cannot be parsed leaves the stored one in place.
        if (!stsid)
            return;
        const std::shared_ptr<const Stsid> stored = db.FindStsid(m_serviceId);
        if (stored && *stored == *stsid)
            return;
        // Stored as a new constant object instead of being changed in place, so whoever still
        // holds the old pointer keeps a consistent table. The callback comes after the store, so
        // that it finds the new one.
        db.stsids[m_serviceId] = std::make_shared<const Stsid>(std::move(*stsid));
        Changed();
    } else if (WideText::EqualsNoCase(root, u"bundleDescription") || WideText::EqualsNoCase(root, u"bundleDescriptionROUTE") ||
               WideText::EqualsNoCase(root, u"bundleDescriptionMMT")) {
        // Only a parsed and different description is reported, but the tree is kept below even
        // when the parse fails.
        if (std::optional<Usbd> usbd = ParseUsbd(fragment.body)) {
            const std::shared_ptr<const Usbd> stored = db.FindUsbd(m_serviceId);
            if (!stored || !(*stored == *usbd)) {
                db.bundleDescriptions[m_serviceId] = std::make_shared<const Usbd>(std::move(*usbd));
                Changed();
            }
        }
        storeOther();  // the whole fragment for its presentation, without a callback
    } else if (root == u"MPD") {
        // An MPD is stored and reported on every arrival; a bad one ends here.
        try {
            // The document is parsed before SetMpd is entered, so a parse error leaves the stored
            // MPD untouched.
            db.SetMpd(m_serviceId, std::make_shared<const Ott::Dash::MPD>(Ott::Dash::ParseMpdDocument(fragment.body)));
            Changed();
        } catch (const std::exception&) {
        }
    } else if (storeOther()) {
        Changed();
    }
}

}  // namespace Atsc3
