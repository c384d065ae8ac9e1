/*
 * Follows the media streams of an analysis: counts or saves their samples, flushes the MMT streams
 * at the end and writes the "mmt" array. StreamTaps::Attach is called again and again while
 * datagrams are analysed and gives each newly described stream a Tap, which then receives that
 * stream's samples through Deliver. FinishMmt belongs after the last datagram and before WriteMmt,
 * so that the last MPUs are included in what is written. WriteMmt joins three sources: the
 * signalling database by service id, the stream analyzers, and the taps by stream key.
 */
#include "tools/atsc3dump/Atsc3DumpMmt.h"

#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/TextConversions.h"

#include <cstdio>
#include <filesystem>

namespace Atsc3Dump {
namespace {

std::string MmtQuote(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string MmtQuote(const std::u16string& text)
{
    return MmtQuote(WideToUtf8(text.data(), static_cast<std::int32_t>(text.size())));
}

// Takes the bytes from the highest down, so 0x68766331 gives "hvc1". Bytes outside printable ASCII
// become '?', which keeps the result at four characters.
std::string MmtFourCc(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

const char* ClassName(std::uint32_t streamClass)
{
    switch (streamClass) {
    case Atsc3::kStreamClassAudio: return "audio";
    case Atsc3::kStreamClassVideo: return "video";
    case Atsc3::kStreamClassServiceGuide: return "service guide";
    case Atsc3::kStreamClassText: return "text";
    default: return "unknown";
    }
}

}  // namespace

std::string EsFileName(const Atsc3::StreamKey& key, std::uint32_t kind)
{
    const char* extension = kind == 12 ? ".hevc" : kind == 10 ? ".h264" : kind == 14 ? ".aac"
                          : kind == 7  ? ".ac4"  : kind == 3  ? ".mhas" : ".es";
    return Ipv4DottedText(key.service.destination) + "_" + std::to_string(key.service.port) + "_" +
           std::to_string(key.streamId) + extension;
}

// Counting does not depend on the file, which is null without a folder: units of 100 and 250 bytes
// give samples 2 and bytes 350 either way.
void StreamTaps::Tap::Deliver(std::vector<DecoderGraph::MediaSample> units, DecoderGraph::MediaStreamDescription)
{
    for (const DecoderGraph::MediaSample& unit : units) {
        ++samples;
        bytes += unit.m_data.size();
        if (file)
            file->write(reinterpret_cast<const char*>(unit.m_data.data()), static_cast<std::streamsize>(unit.m_data.size()));
    }
}

void StreamTaps::Attach(const Atsc3::Analyzer& analyzer)
{
    for (const auto& [id, service] : analyzer.GetServices()) {
        Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(id);
        // ROUTE services have their own output (RouteServicesDump).
        if (!serviceAnalyzer || service.standardType == Atsc3::kSlsRoute)
            continue;
        for (const auto& [key, stream] : service.streams) {
            // A stream that has a tap must be passed over, because opening its file again would
            // truncate what is already written. One without a codec is left for a later call,
            // since the codec's kind decides the file extension.
            if (m_taps.count(key) || !stream.codec)
                continue;
            auto tap = std::make_unique<Tap>();
            if (m_folder) {
                tap->path = (std::filesystem::path(*m_folder) / EsFileName(key, stream.codec->streamKind)).string();
                tap->file = std::make_unique<std::ofstream>(tap->path, std::ios::binary | std::ios::trunc);
            }
            // The analyzer gets a plain pointer while the map takes ownership. Moving the
            // unique_ptr does not move the Tap, so the pointer stays good, but it must be taken
            // before the move empties `tap`.
            serviceAnalyzer->SetSampleSink(key, tap.get());
            m_taps.emplace(key, std::move(tap));
        }
    }
}

// Null for a stream that has no tap; WriteMmt then leaves out its sample figures.
const StreamTaps::Tap* StreamTaps::Find(const Atsc3::StreamKey& key) const
{
    const auto it = m_taps.find(key);
    return it == m_taps.end() ? nullptr : it->second.get();
}

void FinishMmt(const Atsc3::Analyzer& analyzer, std::int64_t time)
{
    // The cast picks out the MMT analyzers and leaves the others alone. Flushing works through a
    // const Analyzer because the constness covers the container and not the objects its pointers
    // lead to.
    for (const auto& [id, serviceAnalyzer] : analyzer.GetServiceAnalyzers())
        if (auto* mmt = dynamic_cast<Atsc3::MmtServiceAnalyzer*>(serviceAnalyzer.get()))
            mmt->Flush(time);
}

void WriteMmt(std::ostream& out, const Atsc3::Analyzer& analyzer, const StreamTaps& taps)
{
    out << "[";
    bool firstService = true;
    for (const auto& [id, serviceAnalyzer] : analyzer.GetServiceAnalyzers()) {
        const auto* mmt = dynamic_cast<const Atsc3::MmtServiceAnalyzer*>(serviceAnalyzer.get());
        if (!mmt)
            continue;
        out << (firstService ? "" : ",") << "\n    {\"flow\": " << MmtQuote(Ipv4DottedText(id.destination) + ":" + std::to_string(id.port));
        firstService = false;
        const Atsc3::ServiceSignalingDatabase& database = analyzer.GetSignalingDatabase();

        out << ", \"mpTables\": [";
        bool first = true;
        for (const auto& [tableId, table] : database.GetMpTables(id)) {
            // Empty entries are skipped before the comma is written and before `first` changes, so
            // they leave no trace in the array.
            if (!table)
                continue;
            out << (first ? "" : ", ") << "{\"tableId\": " << tableId << ", \"version\": " << int(table->version)
                << ", \"packageId\": " << MmtQuote(table->packageId) << ", \"assets\": [";
            first = false;
            for (std::size_t i = 0; i < table->assets.size(); ++i) {
                const Atsc3::MptAsset& asset = table->assets[i];
                out << (i ? ", " : "") << "{\"id\": " << MmtQuote(Atsc3::FormatAssetId(asset.identifier))
                    << ", \"type\": " << MmtQuote(MmtFourCc(asset.assetType)) << ", \"packetIds\": [";
                for (std::size_t j = 0; j < asset.locations.size(); ++j)
                    out << (j ? ", " : "") << asset.locations[j].packetId;
                out << "], \"mpuTimestamps\": [";
                for (std::size_t j = 0; j < asset.mpuTimestamps.size(); ++j)
                    out << (j ? ", " : "") << "[" << asset.mpuTimestamps[j].mpuSequenceNumber << ", "
                        << asset.mpuTimestamps[j].mpuPresentationTime << "]";
                out << "]}";
            }
            out << "]}";
        }

        out << "], \"signaling\": [";
        first = true;
        // Looked up with find because the database is const; a service without such tables gets an
        // empty "signaling" array.
        const auto tables = database.otherTables.find(id);
        if (tables != database.otherTables.end()) {
            for (const auto& [key, element] : tables->second) {
                out << (first ? "" : ", ") << "{\"key\": " << MmtQuote(key) << ", \"name\": " << MmtQuote(element.name);
                first = false;
                if (!element.attributes.empty()) {
                    out << ", \"attributes\": {";
                    for (std::size_t i = 0; i < element.attributes.size(); ++i)
                        out << (i ? ", " : "") << MmtQuote(element.attributes[i].first) << ": "
                            << MmtQuote(element.attributes[i].second);
                    out << "}";
                }
                out << "}";
            }
        }

        out << "], \"streams\": [";
        first = true;
        for (const auto& [key, streamAnalyzer] : mmt->Streams().Entries()) {
            const Atsc3::StreamInfo stream = streamAnalyzer->GetStream();
            out << (first ? "" : ",") << "\n      {\"packetId\": " << key.streamId << ", \"class\": "
                << MmtQuote(ClassName(stream.streamClass));
            first = false;
            // Codec, video and audio keys appear once the analysis knows them, so a missing key
            // means the value was not determined.
            if (stream.codec)
                out << ", \"codec\": " << MmtQuote(MmtFourCc(stream.codec->fourCc)) << ", \"kind\": " << stream.codec->streamKind;
            if (const auto video = streamAnalyzer->GetVideoInfo())
                out << ", \"video\": {\"width\": " << video->width << ", \"height\": " << video->height
                    << ", \"frameRate\": " << video->frameRate << "}";
            if (const auto audio = streamAnalyzer->GetAudioInfo())
                out << ", \"audio\": {\"sampleRate\": " << audio->sampleRate << ", \"channels\": "
                    << AudioModeChannelCount(audio->audioMode) << "}";
            // The MPU count exists for MMT stream analyzers; for another type the cast gives null
            // and the key is left out.
            if (const auto* mmtStream = dynamic_cast<const Atsc3::MmtStreamAnalyzer*>(streamAnalyzer.get()))
                out << ", \"mpusProcessed\": " << mmtStream->Assembler().ProcessedMpus();
            // Without a tap, "samples" and "bytes" are missing rather than zero, as for a stream
            // whose codec was still unknown at the last Attach.
            if (const StreamTaps::Tap* tap = taps.Find(key)) {
                out << ", \"samples\": " << tap->samples << ", \"bytes\": " << tap->bytes;
                if (!tap->path.empty())
                    out << ", \"esFile\": " << MmtQuote(tap->path);
            }
            out << "}";
        }
        out << "]}";
    }
    out << "]";
}

}  // namespace Atsc3Dump
