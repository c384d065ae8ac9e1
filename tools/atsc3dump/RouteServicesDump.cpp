/*
 * Prints the services of an ATSC 3.0 analysis as JSON and writes elementary streams to files.
 * WriteServices takes one snapshot and prints from it service by service, going back to the live
 * analyzer for the ROUTE counters. EsOutput passes a StreamFile as the sample sink of a stream:
 * its map, keyed by file name, owns the sinks, and the service analyzers are handed raw pointers.
 * Attach can be repeated as streams appear. Detach must run while the analyzer still exists and
 * before the EsOutput is destroyed, because it takes those pointers back before closing the files.
 */
#include "tools/atsc3dump/RouteServicesDump.h"

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/playback/MediaSink.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace Atsc3Dump {
namespace {

std::string Text(const std::u16string& text)
{
    const std::string utf8 = WideToUtf8(text.data(), static_cast<std::int32_t>(text.size()));
    std::string out = "\"";
    // The bytes are read as unsigned because a negative char would pass the test for c < 0x20 and
    // break up multi-byte characters.
    for (const unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::u16string CodecName(const Atsc3::StreamCodec& codec)
{
    CodecsEntry entry;
    entry.m_fourCc = codec.fourCc;
    entry.m_kind = static_cast<std::int32_t>(codec.streamKind);
    entry.m_profile = codec.profile;
    return GetCodecName(entry);
}

// Kinds not listed here, including the 0 that FileName passes for a stream without a codec, get
// the neutral "es".
const char* Extension(std::uint32_t kind)
{
    switch (kind) {
    case 10: return "h264";
    case 12: return "hevc";
    case 14: case 15: return "aac";
    case 7: return "ac4";
    case 3: return "mhas";
    default: return "es";
    }
}

// The result is also the key in EsOutput's map. Port 5000, TSI 3 and stream kind 12 give a name
// ending in _5000_tsi3.hevc. The extension follows the codec, so a changed codec means a new name
// and a new file.
std::string FileName(const Atsc3::StreamInfo& stream)
{
    return Ipv4DottedText(stream.key.service.destination) + "_" + std::to_string(stream.key.service.port) + "_tsi" +
           std::to_string(stream.key.streamId) + "." + Extension(stream.codec ? stream.codec->streamKind : 0);
}

// Twelve significant digits without trailing zeros: 25.0 prints as 25 and 30000/1001 as
// 29.97002997, where the default precision of six would give 29.97.
std::string Number(double value)
{
    std::ostringstream text;
    text.precision(12);
    text << value;
    return text.str();
}

}  // namespace

// A sink that appends the bytes of each sample to one file, with nothing between samples.
class EsOutput::StreamFile : public DecoderGraph::IMediaSink {
public:
    // An existing file of that name is emptied. If opening fails, m_file stays null and Deliver
    // drops its samples without an error.
    explicit StreamFile(const std::filesystem::path& path) : m_file(std::fopen(path.string().c_str(), "wb")) {}
    ~StreamFile() override
    {
        if (m_file)
            std::fclose(m_file);
    }
    void Deliver(std::vector<MediaSample> samples, DecoderGraph::MediaStreamDescription) override
    {
        for (const MediaSample& sample : samples)
            if (m_file && !sample.m_data.empty())
                std::fwrite(sample.m_data.data(), 1, sample.m_data.size(), m_file);
    }

private:
    std::FILE* m_file;
};

EsOutput::EsOutput(std::string folder) : m_folder(std::move(folder))
{
    // An existing folder is accepted; a failure to create one throws.
    std::filesystem::create_directories(m_folder);
}

// Defaulted here because the header only declares StreamFile, and unique_ptr needs the complete
// type to delete it.
EsOutput::~EsOutput() = default;

void EsOutput::Attach(Atsc3::Analyzer& analyzer)
{
    for (const auto& [id, service] : analyzer.GetServices()) {
        Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(id);
        // MMT services have taps of their own (Atsc3DumpMmt).
        if (serviceAnalyzer == nullptr || service.standardType == Atsc3::kSlsMmtp)
            continue;
        for (const auto& [key, stream] : service.streams) {
            if (stream.streamClass != Atsc3::kStreamClassAudio && stream.streamClass != Atsc3::kStreamClassVideo)
                continue;
            const std::string name = FileName(stream);
            // operator[] adds an empty entry for a new name. A filled entry comes from an earlier
            // stream or call, and skipping it keeps that file open instead of truncating it again.
            auto& file = m_files[name];
            if (file)
                continue;
            file = std::make_unique<StreamFile>(std::filesystem::path(m_folder) / name);
            serviceAnalyzer->SetSampleSink(key, file.get());
        }
    }
}

// Clears the sink of every stream in the non-MMT services, whether or not Attach had set one.
void EsOutput::Detach(Atsc3::Analyzer& analyzer)
{
    for (const auto& [id, service] : analyzer.GetServices())
        if (Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(id))
            if (service.standardType != Atsc3::kSlsMmtp)
                for (const auto& [key, stream] : service.streams)
                    serviceAnalyzer->SetSampleSink(key, nullptr);
    // Has to follow the loop: this destroys the StreamFile objects, and a sink pointer still
    // registered would then dangle.
    m_files.clear();
}

void WriteServices(std::ostream& out, const Atsc3::Analyzer& analyzer)
{
    // A snapshot, as the views read: the analysis keeps each stream's descriptions from the last
    // build of its service, the snapshot the stream analyzers' current ones.
    const Atsc3::Snapshot snapshot = analyzer.TakeSnapshot();
    const Atsc3::ServiceSignalingDatabase& db = snapshot.signalingDatabase;
    const Atsc3::StreamDatabase& streams = snapshot.streamDatabase;
    out << "\"services\": [";
    bool firstService = true;
    for (const Atsc3::Service& service : Atsc3::GetSortedServices(snapshot.services)) {
        const Atsc3::ServiceId& id = service.serviceId;
        out << (firstService ? "" : ",") << "\n    {\"flow\": \"" << Ipv4DottedText(id.destination) << ":" << id.port
            << "\", \"serviceId\": " << service.sltServiceId << ", \"standardType\": " << service.standardType
            << ", \"category\": " << service.category << ", \"name\": " << Text(service.name)
            << ", \"shortName\": " << Text(service.shortName) << ",\n     \"fragments\": [";
        firstService = false;
        // The set sorts the names and merges repeats, so two unknown tables with the same root are
        // listed once.
        std::set<std::u16string> roots;
        if (db.HasEnvelope(id))
            roots.insert(db.GetEnvelope(id).name);
        if (db.HasStsid(id))
            roots.insert(u"S-TSID");
        if (db.HasMpd(id))
            roots.insert(u"MPD");
        for (const Xml::XmlObject& table : db.GetUnknownTables(id))
            roots.insert(table.name);
        bool first = true;
        for (const std::u16string& root : roots) {
            out << (first ? "" : ", ") << Text(root);
            first = false;
        }
        out << "],\n     \"streams\": [";
        // Null when the service has no analyzer or one of another type; its streams are then
        // printed without the segment and sample counters.
        const auto* route = dynamic_cast<const Atsc3::RouteServiceAnalyzer*>(analyzer.FindServiceAnalyzer(id));
        first = true;
        for (const auto& [key, s] : service.streams) {
            out << (first ? "" : ",") << "\n      {\"tsi\": " << key.streamId << ", \"flow\": \""
                << Ipv4DottedText(key.service.destination) << ":" << key.service.port << "\", \"class\": " << s.streamClass;
            first = false;
            // Values that are not set are left out of the object rather than written as null.
            if (s.codec)
                out << ", \"codec\": " << Text(CodecName(*s.codec)) << ", \"streamKind\": " << s.codec->streamKind
                    << ", \"profile\": " << Text(s.codec->profile);
            if (s.width)
                out << ", \"width\": " << *s.width;
            if (s.height)
                out << ", \"height\": " << *s.height;
            if (s.frameRate)
                out << ", \"frameRate\": " << Number(*s.frameRate);
            if (s.samplingRate)
                out << ", \"samplingRate\": " << *s.samplingRate;
            if (s.minSamplingRate)
                out << ", \"minSamplingRate\": " << *s.minSamplingRate;
            if (s.maxSamplingRate)
                out << ", \"maxSamplingRate\": " << *s.maxSamplingRate;
            if (s.bandwidth)
                out << ", \"bandwidth\": " << *s.bandwidth;
            out << ", \"protected\": " << (s.isProtected ? "true" : "false");
            // Video information is tried first and audio only if there is none, so a stream gets
            // at most one esInfo. It stands beside the width, height and rates of the stream
            // record and does not replace them.
            if (const auto video = Atsc3::StreamDatabase::FindInfo(streams.videoInfos, key))
                out << ", \"esInfo\": {\"width\": " << video->width << ", \"height\": " << video->height
                    << ", \"frameRate\": " << Number(video->frameRate) << "}";
            else if (const auto audio = streams.FindAudioInfo(key))
                out << ", \"esInfo\": {\"sampleRate\": " << audio->sampleRate << ", \"channels\": " << AudioModeChannelCount(audio->audioMode)
                    << ", \"bitrate\": " << audio->bitrate << "}";
            // Both the lookup and the entry it finds can be null, hence two tests before the
            // packets are counted.
            if (const auto* mhas = Atsc3::StreamDatabase::FindEntry(streams.mhasInfos, key); mhas && *mhas)
                out << ", \"mhasPackets\": " << (*mhas)->packets.size();
            if (route) {
                if (const auto* media = dynamic_cast<const Atsc3::RouteStreamAnalyzer*>(route->Streams().Find(key))) {
                    // These counters are read from the live analyzer, not from the snapshot.
                    const auto counters = media->GetCounters();
                    out << ", \"segments\": " << counters.mediaSegments << ", \"samples\": " << counters.samples
                        << ", \"abandonedObjects\": " << counters.abandonedObjects;
                }
            }
            out << "}";
        }
        out << "]}";
    }
    out << "]";
}

}  // namespace Atsc3Dump
