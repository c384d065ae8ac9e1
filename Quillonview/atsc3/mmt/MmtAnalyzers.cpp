/*
 * Turns the MMTP packets of a service into filed signalling tables and time-stamped media samples.
 * A signalling payload is reassembled, parsed and filed in the signalling database by a visitor,
 * and BuildStreams later derives the streams from there by matching ComponentInfo ids with MP
 * table assets. MPU packets go to the stream registered for their flow and packet_id, whose
 * assembler calls back with samples that Deliver stamps and passes to the sink. MP tables also
 * supply the presentation times of MPUs, which reach only streams that are registered when the
 * tables are distributed.
 */
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"
#include "Quillonview/foundation/StreamTime.h"

#include "Quillonview/atsc3/Inflate.h"
#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/atsc3/mmt/MmtpHeaders.h"
#include "Quillonview/foundation/ClockOffsetTracker.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/ott/manifest/CodecsString.h"
#include "Quillonview/playback/MediaSink.h"

#include <chrono>
#include <map>

namespace Atsc3 {
namespace {

// Nanoseconds of the monotonic clock, used to date the MPU timestamp lists; wall-clock corrections
// do not move it. Its values cannot be compared with those of MmtSystemNow.
std::int64_t MmtSteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nanoseconds of the wall clock, used as the reference time of filed MHAS packets.
std::int64_t MmtSystemNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::u16string MmtDecimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    // std::to_string yields ASCII digits only, so widening each char to one UTF-16 unit is exact.
    return std::u16string(digits.begin(), digits.end());
}

// 1 video, 2 audio, 3 anything else, as the time stamps and the media clock count kinds.
AvTimeStamp::TMediaType MmtMediaKind(const MpuAssembler& assembler)
{
    if (assembler.HasVideoParser())
        return AvTimeStamp::MediaVideo;
    if (assembler.HasAudioParser())
        return AvTimeStamp::MediaAudio;
    return AvTimeStamp::MediaOther;
}

// Location types 0 to 2 are the ones whose packetId DistributeMpuTimestamps files times under; for
// a higher type the field is not consulted.
bool IsMpuTimestampLocation(std::uint8_t locationType)
{
    return locationType <= 0x02;
}

}  // namespace

// ---- Signalling messages -------------------------------------------------------------------

std::u16string SignalingMessageAnalyzer::ContentTypeName(std::uint16_t contentType)
{
    switch (contentType) {
    case 0x0003: return u"HTML Entry pages Location Description";
    case 0x0004: return u"Application Event Information";
    case 0x0005: return u"Video Stream Properties Descriptor";
    case 0x0006: return u"ATSC Staggercast Descriptor";
    case 0x0007: return u"Inband Event Descriptor";
    case 0x0008: return u"Caption Asset Descriptor";
    case 0x0009: return u"Audio Stream Properties Descriptor";
    case 0x8000: return u"Security Properties Descriptor";
    case 0x8002: return u"Application Event Information";
    case 0x8003: return u"Inband Event Descriptor";
    default: return u"Unknown";
    }
}

std::u16string SignalingMessageAnalyzer::CompressionText(std::uint8_t compression)
{
    switch (compression) {
    case 1: return u"None";
    case 2: return u"Gzip";
    case 3: return u"Template based";
    default: return u"ATSC reserved";
    }
}

// A listed type gives name and id, so 0x0003 with message id 5 becomes "HTML Entry pages Location
// Description5". An unlisted type 16 with id 7 becomes "Unknown16/7"; the slash keeps type 1 with
// id 23 apart from type 12 with id 3.
std::u16string SignalingMessageAnalyzer::DescribedKey(std::uint16_t contentType, std::uint32_t messageId)
{
    std::u16string key = ContentTypeName(contentType);
    // The key would be the name and the message id alone, so that every unlisted type shared
    // one entry and each such message erased the description of the one before (a stream of
    // two unknown contents would only ever show one). Each unlisted type keeps an entry of its
    // own instead.
    if (key == u"Unknown")
        key += MmtDecimal(contentType) + u"/";
    return key + MmtDecimal(messageId);
}

void SignalingMessageAnalyzer::VisitMmtAtsc3Message(const MmtAtsc3Message& message)
{
    const std::uint16_t type = message.contentType;
    // These three types carry XML that is stored as a parsed tree. The remaining types are only
    // described by their header fields further down, and their content is not read.
    if (type == 0x0001 || type == 0x0002 || type == 0x8001) {
        std::u16string text;
        const auto* bytes = message.content.data();
        if (message.contentCompression == 2)
            text = InflateToWide(bytes, message.content.size());
        else if (message.contentCompression == 1)
            text = Utf8ToWide(reinterpret_cast<const char*>(bytes), static_cast<std::int32_t>(message.content.size()));
        Xml::XmlObject element;
        LoadSignalingXml(text, element);
        // The key is copied out before the element is moved into the map, so it does not depend on
        // an object that is being emptied. A later document with the same root name replaces the
        // earlier one.
        const std::u16string name = element.name;
        m_database.otherTables[m_serviceId].insert_or_assign(name, std::move(element));
        return;
    }
    Xml::XmlObject element;
    element.name = ContentTypeName(type);
    // The name alone would not tell unlisted types apart, so the number is kept as an attribute.
    if (element.name == u"Unknown")
        SetXmlAttribute(element, u"Type", MmtDecimal(type));
    SetXmlAttribute(element, u"Compression", CompressionText(message.contentCompression));
    SetXmlAttribute(element, u"Version", MmtDecimal(message.GetVersion()));
    SetXmlAttribute(element, u"Service ID", MmtDecimal(message.serviceId));
    if (!message.uri.empty())
        SetXmlAttribute(element, u"URI",
                        Utf8ToWide(message.uri.data(), static_cast<std::int32_t>(message.uri.size())));
    SetXmlAttribute(element, u"Content length", MmtDecimal(message.contentLength));
    m_database.otherTables[m_serviceId].insert_or_assign(DescribedKey(type, message.GetMessageId()),
                                                         std::move(element));
}

void SignalingMessageAnalyzer::VisitMptMessage(const MptMessage& message)
{
    // The table is copied into shared, constant storage because the message is only borrowed for
    // the visit. Readers that hold the pointer keep a complete table even after a newer one is
    // set.
    m_database.SetMpTable(m_serviceId, message.table.tableId, std::make_shared<const MpTable>(message.table));
}

void SignalingMessageAnalyzer::VisitPaMessage(const PaMessage&)
{
    Xml::XmlObject element;
    element.name = u"PaTable";
    // The element has a name and no content: it records that a PA message was seen, and repeated
    // messages overwrite the same entry.
    m_database.otherTables[m_serviceId].insert_or_assign(u"PaTable", std::move(element));
}

// ---- Stream analyzer -----------------------------------------------------------------------

namespace {

// The empty result keeps "no codec known" distinct from every real kind, including 0. UpdateStream
// relies on this to notice a codec that appears or disappears.
std::optional<std::uint32_t> MmtStreamKind(const StreamInfo& stream)
{
    if (!stream.codec)
        return std::nullopt;
    return stream.codec->streamKind;
}

// What the sink is told of a stream with a codec.
DecoderGraph::MediaStreamDescription MmtSinkDescription(const StreamInfo& stream)
{
    DecoderGraph::MediaStreamDescription description;
    description.id = static_cast<std::int32_t>(stream.codec->fourCc);
    description.kind = static_cast<std::int32_t>(stream.codec->streamKind);
    description.name = stream.codec->profile;
    return description;
}

}  // namespace

MmtStreamAnalyzer::MmtStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                     const TableDecoder::ApplicationDecoders* decoders)
    : StreamAnalyzer(service, stream), m_decoders(decoders), m_clock(std::make_unique<ClockOffsetTracker>())
{
    // Runs last because it reads the stream held by the base class and m_decoders, which are both
    // set by now.
    CreateMedia();
}

// Builds the assembler and, for MPEG-H, the MHAS objects for the current codec kind. It runs at
// construction and again whenever the kind changes. The clock tracker is not touched, so arrival
// offsets learned earlier survive a change of kind.
void MmtStreamAnalyzer::CreateMedia()
{
    // Replacing the assembler first destroys the old one together with its handlers, which refer
    // to the MHAS objects, before those objects are reset below.
    m_assembler = std::make_unique<MpuAssembler>(MmtStreamKind(m_stream));
    m_mhasInfo.reset();
    m_mhasDecoder.reset();
    if (m_stream.codec && m_stream.codec->streamKind == 3) {
        // The information object exists for every MPEG-H stream, but without decoders no units
        // handler is installed and nothing fills it.
        m_mhasInfo = std::make_unique<RawMhasEsInfo>();
        if (m_decoders) {
            m_mhasDecoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
            m_decoders->CopyLightInto(*m_mhasDecoder);
            // The handler captures this and dereferences both MHAS members, so they are created
            // before it is installed and must live as long as this assembler does.
            m_assembler->SetUnitsHandler([this](const std::vector<std::uint8_t>& units) {
                AssembleMhasPackets(*m_mhasInfo, units.data(), static_cast<int>(units.size()),
                                    TsRefTime(MmtSystemNow()), *m_mhasDecoder);
            });
        }
    }
    m_assembler->SetSampleHandler([this](std::vector<MediaSample>& samples, std::int64_t mpuTime,
                                         std::int64_t receiveTime) { Deliver(samples, mpuTime, receiveTime); });
}

void MmtStreamAnalyzer::UpdateStream(const StreamInfo& stream)
{
    // The old kind has to be read before the base class takes over the new record; afterwards both
    // sides of the comparison would be the same. Only the kind counts: a new profile of the same
    // kind keeps the assembler and the fragments it has gathered.
    const std::optional<std::uint32_t> before = MmtStreamKind(m_stream);
    StreamAnalyzer::UpdateStream(stream);
    if (MmtStreamKind(m_stream) != before)
        CreateMedia();
}

// Defined here because the header only forward-declares the clock tracker and the table decoder,
// and unique_ptr needs the complete types to delete them.
MmtStreamAnalyzer::~MmtStreamAnalyzer() = default;

std::unique_ptr<RawMhasEsInfo> MmtStreamAnalyzer::GetRawMhasInfo() const
{
    // Streams that are not MPEG-H have no such information and answer null.
    if (!m_mhasInfo)
        return nullptr;
    // The caller receives a clone, so the live object keeps changing with new packets without
    // affecting it. Clone returns the base type; the object is known to be a RawMhasEsInfo, so
    // ownership is released and taken up again under that type.
    std::unique_ptr<EsInfo> copy = m_mhasInfo->Clone();
    return std::unique_ptr<RawMhasEsInfo>(static_cast<RawMhasEsInfo*>(copy.release()));
}

void MmtStreamAnalyzer::SetMpuTimestamps(const MpuTimestampList& timestamps)
{
    std::vector<MpuTimestamp> list;
    list.reserve(timestamps.size());
    for (const auto& [sequence, time] : timestamps)
        list.push_back({sequence, time});
    // A test time of 0 means that none is set, so 0 itself cannot be used as a simulated time.
    m_assembler->SetMpuTimestamps(list, m_testNow != 0 ? m_testNow : MmtSteadyNow());
}

void MmtStreamAnalyzer::HandlePacket(const std::uint8_t* payload, std::size_t size, std::int64_t receiveTime)
{
    // Despite the parameter's name, the range is the whole MMTP packet including its header, as
    // MmtServiceAnalyzer passes it on.
    m_assembler->HandlePacket(payload, size, receiveTime);
    if (m_mhasInfo)
        m_mhasInfo->DropExpiredEntries();  // packets not seen for 60 s
}

void MmtStreamAnalyzer::Flush(std::int64_t receiveTime)
{
    // The assembler goes first: the samples it completes here reach the sink through Deliver, and
    // the empty delivery below must come after them.
    m_assembler->Flush(receiveTime);
    if (!m_sink || !m_stream.codec)
        return;
    m_sink->Deliver({}, MmtSinkDescription(m_stream));
}

void MmtStreamAnalyzer::Deliver(std::vector<MediaSample>& samples, std::int64_t mpuTime, std::int64_t receiveTime)
{
    const AvTimeStamp::TMediaType kind = MmtMediaKind(*m_assembler);
    // The clock is fed before the early return, so the offset is already being learned from MPUs
    // that arrive while no sink is attached.
    m_clock->AddSample(kind, mpuTime, receiveTime);
    if (!m_sink || samples.empty())
        return;
    // The sink description is made from the codec, so samples without one cannot be described to
    // the sink.
    if (!m_stream.codec)
        throw std::logic_error("Stream without codec");
    // Distance of the first sample from the MPU time. Subtracting it below makes the first
    // sample's media time equal to the receive time, however far into the MPU it starts.
    const std::int64_t firstDecode = samples.front().m_decodeTime - mpuTime;
    const std::int64_t offset = m_clock->ExpectedArrivalOffset();
    // The MPU's first sample carries the record made for it, the others records derived from it.
    // The first record's sequence number would be raised by one as well; the records made here
    // are local (sequence 0), and raised to 1 the first samples of every MPU would all name one
    // stored record, whose stage the decoding side then overwrites for all of them. It stays.
    AvTimeStampPtr first = CreateAvTimeStamp(nullptr, kind);
    const std::int32_t sequence = first->sequence + 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        MediaSample& sample = samples[i];
        AvTimeStampPtr stamp = i == 0 ? first : CreateAvTimeStampWithParent(nullptr, first, sequence, static_cast<std::int32_t>(i), kind);
        // The media time places each sample after the receive time by its decode distance from the
        // first sample, scaled by 100 to the nanoseconds of the receive time. With an MPU time of
        // 5,000,000 and decode times of 5,200,000 and 5,533,667, the first distance is 200,000;
        // the second sample then lies 333,667 * 100 = 33,366,700 ns after the first.
        stamp->pesTime = receiveTime;
        stamp->reason = AvTimeStamp::MmtStreamAnalyser;
        stamp->dts = sample.m_decodeTime;
        stamp->pts = sample.m_presentationTime;
        // Decode times are the stream's: a hostile step holds the instant at the end of the range.
        stamp->mediaTime = StreamTime::SaturatingAdd(
            receiveTime, StreamTime::SaturatingMul(
                             StreamTime::SaturatingSub(StreamTime::SaturatingSub(sample.m_decodeTime, mpuTime), firstDecode),
                             100));
        stamp->offsetOverride = offset;
        stamp->ottFilterTime = AvSteadyNanoseconds();
        sample.m_timeStamp = std::move(stamp);
    }
    m_sink->Deliver(std::move(samples), MmtSinkDescription(m_stream));
    // The vector belongs to the caller and its state after a move is not specified, so it is
    // emptied explicitly.
    samples.clear();
}

// ---- Service analyzer ----------------------------------------------------------------------

void MmtServiceAnalyzer::HandlePacket(const std::uint8_t* datagram, std::size_t size, std::int64_t receiveTime)
{
    // Only the UDP payload goes on; the destination address and port are kept because they select
    // the stream for MPU packets.
    const UdpDatagramView udp = ParseUdpDatagram(datagram, size);
    HandleMmtpPacket(udp.payload, udp.payloadSize, udp.destination, udp.destinationPort, receiveTime);
}

void MmtServiceAnalyzer::HandleMmtpPacket(const std::uint8_t* data, std::size_t size, const Ipv4Address& destination,
                                          std::uint16_t port, std::int64_t receiveTime)
{
    const MmtpHeader header = ParseMmtpHeader(data, size);
    // Signalling is handled for any packet_id. The destination is not compared here; only the MPU
    // branch uses it.
    if (header.packetType == kMmtpPacketSignaling) {
        const SignalingPayloadHeader payload = ParseSignalingPayloadHeader(header.payload, header.payloadSize);
        if (payload.aggregation)
            throw OutOfBoundsException();  // aggregated messages are not read
        // Every payload would be read as one whole message: a first fragment would fail and a
        // later one be read as whatever message its first bytes name, so a message too long for
        // one packet (a large MP table) would never be filed. Fragments are joined first.
        const SignalingReassembler::Message whole = m_reassembler.Add(
            header.packetId, payload.fragmentationIndicator, payload.fragmentCounter, payload.message, payload.messageSize);
        // No data means that the message still lacks fragments; a later packet completes it.
        if (!whole.data)
            return;
        const std::shared_ptr<SignalingMessage> message = CreateSignalingMessage(whole.data, whole.size);
        SignalingMessageAnalyzer analyzer(m_serviceId, *m_database);
        message->Accept(analyzer);
        // The notification follows the filing, so listeners find the new table in the database. A
        // stream they register during this call is also included in the distribution below.
        NotifySignalingChanged();
        const std::uint32_t id = message->GetMessageId();
        // For these ids the MPU times are handed out again. This must follow Accept, because the
        // distribution reads the tables back from the database and not from the message.
        if (id >= 0x0011 && id <= 0x0020)
            DistributeMpuTimestamps();
        return;
    }
    if (header.packetType != kMmtpPacketMpu)
        return;
    for (const auto& [key, stream] : m_streams.Entries()) {
        // Both the flow and the packet_id must match, and the first match takes the packet. An MPU
        // packet of an asset without a registered stream is dropped silently.
        if (key.service.MatchesFlow(destination, port) && key.streamId == header.packetId) {
            stream->HandlePacket(data, size, receiveTime);
            return;
        }
    }
}

void MmtServiceAnalyzer::DistributeMpuTimestamps()
{
    // Times are first collected per packet_id over all MP tables of the service, since one asset
    // can have several locations and several tables can contribute to the same packet_id.
    std::map<std::uint32_t, MpuTimestampList> byPacketId;
    for (const auto& [tableId, table] : m_database->GetMpTables(m_serviceId)) {
        if (!table)
            continue;
        for (const MptAsset& asset : table->assets) {
            if (asset.mpuTimestamps.empty())
                continue;
            for (const MmtGeneralLocationInfo& location : asset.locations) {
                if (!IsMpuTimestampLocation(location.locationType))
                    continue;
                MpuTimestampList& list = byPacketId[location.packetId];
                for (const MpuTimestamp& t : asset.mpuTimestamps)
                    list.emplace_back(t.mpuSequenceNumber, t.mpuPresentationTime);
            }
        }
    }
    // Streams without times are given an empty list instead of being skipped, so each one is told
    // the current state of the tables. The static object lets both cases pass by reference without
    // a copy.
    static const MpuTimestampList kNone;
    for (const auto& [key, stream] : m_streams.Entries()) {
        const auto it = byPacketId.find(key.streamId);
        stream->SetMpuTimestamps(it == byPacketId.end() ? kNone : it->second);
    }
}

void MmtServiceAnalyzer::Flush(std::int64_t receiveTime)
{
    for (const auto& [key, stream] : m_streams.Entries())
        if (auto* mmt = dynamic_cast<MmtStreamAnalyzer*>(stream.get()))
            mmt->Flush(receiveTime);
}

void MmtServiceAnalyzer::AddOrUpdateStream(const Service& service, const StreamInfo& stream, std::uint32_t routeValue)
{
    m_streams.AddOrUpdate(service, stream, routeValue);
}

std::shared_ptr<const AudioEsInfo> MmtServiceAnalyzer::GetAudioInfo(StreamInfo stream) const
{
    // Only the key of the record is used for the lookup, so its other fields need not be current.
    return m_streams.GetAudioInfo(stream.key);
}

std::shared_ptr<const VideoEsInfo> MmtServiceAnalyzer::GetVideoInfo(StreamInfo stream) const
{
    return m_streams.GetVideoInfo(stream.key);
}

std::unique_ptr<RawMhasEsInfo> MmtServiceAnalyzer::GetRawMhasInfo(StreamInfo stream) const
{
    return m_streams.GetRawMhasInfo(stream.key);
}

void MmtServiceAnalyzer::SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink)
{
    m_streams.SetSampleSink(key, sink);
}

// ---- Protocol ------------------------------------------------------------------------------

std::unique_ptr<ServiceAnalyzer> MmtProtocolAnalysis::CreateServiceAnalyzer(const ServiceId& id,
                                                                            ServiceSignalingDatabase& database,
                                                                            SignalingChangedCallback onChanged) const
{
    // The analyzer keeps a pointer to the database and uses it for every signalling message, so
    // the database must outlive it.
    return std::make_unique<MmtServiceAnalyzer>(id, &database, std::move(onChanged));
}

std::unique_ptr<StreamAnalyzer> MmtProtocolAnalysis::CreateStreamAnalyzer(const Service& service,
                                                                          const StreamInfo& stream,
                                                                          std::uint32_t) const
{
    // The decoders pointer is handed over at creation: a later SetDecoders affects new streams
    // only. The route value has no use in MMT.
    return std::make_unique<MmtStreamAnalyzer>(service, stream, m_decoders);
}

void MmtProtocolAnalysis::BuildStreams(Service& service, const ServiceSignalingDatabase& database,
                                       ServiceAnalyzer& analyzer, StreamDatabase& streams) const
{
    const MpTableMap& tables = database.GetMpTables(service.serviceId);
    // This finds the XML document that SignalingMessageAnalyzer filed under its root name. Until
    // it has arrived no stream is built, even if MP tables are present.
    const Xml::XmlObject* bundle = database.FindUnknownTable(service.serviceId, [](const Xml::XmlObject& element) {
        return EqualsNoCase(element.name, u"BundleDescriptionMMT");
    });
    if (!bundle)
        return;
    for (const Xml::XmlObject& usd : bundle->children) {
        if (!EqualsNoCase(usd.name, u"UserServiceDescription"))
            continue;
        for (const Xml::XmlObject& component : usd.children) {
            if (!EqualsNoCase(component.name, u"ComponentInfo"))
                continue;
            std::u16string componentId;
            bool isProtected = false;
            for (const auto& [name, value] : component.attributes) {
                if (EqualsNoCase(name, u"componentId"))
                    componentId = value;
                else if (EqualsNoCase(name, u"componentProtectedFlag"))
                    isProtected = EqualsNoCase(value, u"true");
            }
            for (const auto& [tableId, table] : tables) {
                if (!table)
                    continue;
                for (const MptAsset& asset : table->assets) {
                    // The join between the two sources: the asset's formatted identifier must
                    // equal the componentId, ignoring case. An asset without a location has no
                    // packet_id and so cannot form a stream key.
                    if (asset.locations.empty() || !EqualsNoCase(FormatAssetId(asset.identifier), componentId))
                        continue;
                    StreamInfo entry;
                    entry.key = {service.serviceId, asset.locations.front().packetId};
                    entry.isProtected = isProtected;
                    // The asset type is turned into its four-character text and read like a codecs
                    // string, of which the first entry counts. If nothing is recognised the stream
                    // is still registered, but without a codec.
                    const std::u16string type = Ott::GetFourCcText(asset.assetType);
                    const std::vector<CodecsEntry> codecs = Ott::ParseCodecsString(type);
                    if (!codecs.empty()) {
                        const CodecsEntry& codec = codecs.front();
                        entry.codec = StreamCodec{codec.m_fourCc, static_cast<std::uint32_t>(codec.m_kind),
                                                  codec.m_profile};
                        entry.standardType = service.standardType;
                        entry.streamClass = StreamClassOfKind(entry.codec->streamKind, entry.streamClass);
                    }
                    service.SetStream(entry);
                    // The stream is registered before its information is requested below, because
                    // the analyzer looks that up in the registered stream.
                    analyzer.AddOrUpdateStream(service, entry, 0);
                    if (entry.streamClass == kStreamClassVideo) {
                        streams.videoInfos[entry.key] = analyzer.GetVideoInfo(entry);
                    } else if (entry.streamClass == kStreamClassAudio) {
                        streams.SetAudioInfo(entry.key, analyzer.GetAudioInfo(entry));
                        streams.SetRawMhasInfo(entry.key, analyzer.GetRawMhasInfo(entry));
                    }
                }
            }
        }
    }
}

MmtProtocolAnalysis& GetMmtProtocolAnalysis()
{
    // Constructed on the first call, which C++ guarantees to happen once even with concurrent
    // callers, and shared by the whole process.
    static MmtProtocolAnalysis analysis;
    return analysis;
}

void RegisterMmtAnalysis(const TableDecoder::ApplicationDecoders* decoders)
{
    // The decoders are set before registration, so the instance is complete once it can be found.
    // The pointer is not owned and is used again whenever a stream rebuilds its media, so the
    // decoders must outlive the streams; calling with the default null clears it.
    GetMmtProtocolAnalysis().SetDecoders(decoders);
    RegisterProtocolAnalysis(2, &GetMmtProtocolAnalysis());
}

}  // namespace Atsc3
