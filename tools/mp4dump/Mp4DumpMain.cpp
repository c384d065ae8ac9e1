// qv-mp4dump [--extract OUT] [--kind N] FILE...
//
// Joins the files into one buffer, as the DASH downloader joins an initialisation segment and a
// media segment, walks it and prints the kept boxes as one JSON document. With --extract it also
// runs the extractor of the first track (its kind taken from the sample entry, or from --kind: 3
// MPEG-H, 7 AC-4, 10 AVC, 12 HEVC, 14 AAC), lists each unit's dts, pts, duration (100 ns) and
// size under "units", and appends the units to OUT. Samples whose times do not fit in 64 signed
// bits are left out and counted under "badTimes" (shown only when there are any).

#include "Quillonview/mp4/EsExtractor.h"
#include "Quillonview/mp4/Mp4Segment.h"
#include "platform/os/FileBytes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small writer of one JSON document: values are separated and indented as they come.
class Json {
public:
    // Starts an object or array. The key is null for the root and for array elements. Key runs
    // before the new level is pushed, so that the comma and the indentation belong to the
    // enclosing level.
    Json& Open(const char* key, char bracket)
    {
        Key(key);
        m_out += bracket;
        m_first.push_back(true);
        return *this;
    }
    // Ends the innermost level, which must exist. The caller names the closing bracket and nothing
    // checks it against the opening one. The level is popped before the line break so that the
    // bracket lines up with its parent; an empty level closes on the same line, as in [].
    Json& Close(char bracket)
    {
        const bool empty = m_first.back();
        m_first.pop_back();
        if (!empty) {
            Newline();
        }
        m_out += bracket;
        return *this;
    }
    // For values that may be negative, such as times and data offsets; Unsigned takes those that
    // may need all 64 bits.
    Json& Number(const char* key, long long value)
    {
        Key(key);
        m_out += std::to_string(value);
        return *this;
    }
    Json& Unsigned(const char* key, unsigned long long value)
    {
        Key(key);
        m_out += std::to_string(value);
        return *this;
    }
    Json& Text(const char* key, const std::string& value)
    {
        Key(key);
        m_out += '"';
        for (const char c : value) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                m_out += '\\';
                m_out += c;
            } else if (u < 0x20 || u >= 0x7F) {
                // An escape takes 6 characters and the closing null, which fits in 8.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                m_out += escaped;
            } else {
                m_out += c;
            }
        }
        m_out += '"';
        return *this;
    }
    // Two digits a byte, high half first, so 0x67 0x64 prints as "6764".
    Json& Hex(const char* key, const Bytes& bytes)
    {
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (const std::uint8_t b : bytes) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        return Text(key, text);
    }
    const std::string& Result() const { return m_out; }

private:
    // Runs before every value and is the one place that separates them: a comma unless the value
    // is the first of its level, then a new line. The root has no enclosing level and gets
    // neither. Keys are written without escaping, so they must be plain text.
    void Key(const char* key)
    {
        if (!m_first.empty()) {
            if (!m_first.back()) {
                m_out += ',';
            }
            m_first.back() = false;
            Newline();
        }
        if (key != nullptr) {
            m_out += '"';
            m_out += key;
            m_out += "\": ";
        }
    }
    void Newline()
    {
        m_out += '\n';
        // Two spaces for each open level.
        m_out.append(2 * m_first.size(), ' ');
    }

    std::string m_out;
    // One flag for each open bracket, true until that level gets its first value. Its size is also
    // the nesting depth.
    std::vector<bool> m_first;
};

// Turns a box code into its four characters, highest byte first: 0x6D703461 gives "mp4a". The
// bytes may be unprintable, so the result has to go through Text, which escapes them.
std::string FourCcText(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += static_cast<char>((code >> shift) & 0xFF);
    }
    return text;
}

void FileType(Json& json, const char* key, const Mp4::FileType& type)
{
    json.Open(key, '{').Text("major_brand", FourCcText(type.m_majorBrand)).Unsigned("minor_version", type.m_minorVersion);
    json.Open("compatible_brands", '[');
    for (const std::uint32_t brand : type.m_compatibleBrands) {
        json.Text(nullptr, FourCcText(brand));
    }
    json.Close(']').Close('}');
}

void AvcConfig(Json& json, const Mp4::AVCConfigurationBox& config)
{
    // The configuration stores the NAL length size minus one, so a stored 3 prints as 4.
    // HevcConfig does the same.
    json.Open("avcC", '{')
        .Unsigned("profile", config.m_AVCProfileIndication)
        .Unsigned("level", config.m_AVCLevelIndication)
        .Number("nal_length_size", config.m_lengthSizeMinusOne + 1);
    json.Open("sps", '[');
    for (const Bytes& set : config.m_sequenceParameterSets) {
        json.Hex(nullptr, set);
    }
    json.Close(']').Open("pps", '[');
    for (const Bytes& set : config.m_pictureParameterSets) {
        json.Hex(nullptr, set);
    }
    json.Close(']').Close('}');
}

void HevcConfig(Json& json, const Mp4::HevcConfiguationBox& config)
{
    json.Open("hvcC", '{')
        .Unsigned("profile", config.m_generalProfileIdc)
        .Unsigned("level", config.m_generalLevelIdc)
        .Number("nal_length_size", config.m_lengthSizeMinusOne + 1);
    json.Open("arrays", '[');
    for (const Mp4::HevcNalArray& array : config.m_arrays) {
        // HEVC parameter sets come grouped by NAL unit type, so each array prints its type once
        // and then its units in hex.
        json.Open(nullptr, '{').Unsigned("nal_unit_type", array.nalUnitType).Open("nal_units", '[');
        for (const Mp4::HevcNalUnit& nal : array.nalUnits) {
            json.Hex(nullptr, nal.nalUnit);
        }
        json.Close(']').Close('}');
    }
    json.Close(']').Close('}');
}

void Esds(Json& json, const Mp4::ESD& esd)
{
    // The audio settings lie three levels down: ES descriptor, decoder configuration, then
    // AudioSpecificConfig.
    const Mp4::DecoderConfigDescriptor& dcd = esd.m_esDescriptor.m_decConfigDescr;
    const Mp4::AudioSpecificConfig& asc = dcd.m_audioSpecificConfig;
    json.Open("esds", '{')
        .Unsigned("object_type_indication", dcd.m_objectTypeIndication)
        .Unsigned("audio_object_type", asc.m_audioObjectType)
        .Unsigned("sampling_frequency_index", asc.m_samplingFrequencyIndex)
        .Unsigned("channel_configuration", asc.m_channelConfiguration)
        .Unsigned("sbr_present", asc.m_sbrPresentFlag)
        .Number("frame_length", asc.m_ga.frameLength)
        .Close('}');
}

// The kind of extractor the first track's sample entry asks for.
std::optional<std::uint32_t> KindOf(const Mp4Segment& segment)
{
    // Without a movie box or a track there is no sample entry to judge by, and main then asks for
    // --kind.
    if (!segment.moov || segment.moov->m_tracks.empty()) {
        return std::nullopt;
    }
    const Mp4::SampleDescription& d =
        segment.moov->m_tracks.front().m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
    // A type of 0 marks a sample entry that was not found, because these entries are plain
    // members; the MPEG-H entry below is an optional instead. The first match wins. AC-4 is not
    // recognised here and needs --kind 7.
    if (d.m_avcSampleEntry.m_type != 0 || d.m_avc2SampleEntry.m_type != 0) {
        return 10;
    }
    if (d.m_hevcSampleEntry.m_type != 0) {
        return 12;
    }
    if (d.m_mp4AudioSampleEntry.m_type != 0) {
        return 14;
    }
    if (d.m_mhaSampleEntry) {
        return 3;
    }
    return std::nullopt;
}

void Movie(Json& json, const Mp4::Movie& movie)
{
    json.Open("moov", '{')
        .Unsigned("timescale", movie.m_movieHeader.m_timescale)
        .Unsigned("duration", movie.m_movieHeader.m_duration);
    json.Open("tracks", '[');
    // All tracks are printed, although KindOf judges by the first one alone.
    for (const Mp4::Track& track : movie.m_tracks) {
        const Mp4::Media& media = track.m_media;
        const Mp4::SampleDescription& d = media.m_mediaInformation.m_sampleTable.m_sampleDescription;
        json.Open(nullptr, '{')
            .Unsigned("track_id", track.m_trackHeader.m_trackId)
            .Text("handler", FourCcText(media.m_handler.m_handlerType))
            .Unsigned("timescale", media.m_mediaHeader.m_timescale)
            .Unsigned("entry_count", d.m_entryCount);
        json.Open("edit_list", '[');
        // The edit list is kept as parallel arrays, so the durations must be at least as many as
        // the media times that drive the loop.
        for (std::size_t i = 0; i < track.m_edit.m_editList.m_mediaTime.size(); ++i) {
            json.Open(nullptr, '{')
                .Unsigned("segment_duration", track.m_edit.m_editList.m_segmentDuration[i])
                .Unsigned("media_time", track.m_edit.m_editList.m_mediaTime[i])
                .Close('}');
        }
        json.Close(']');
        // At most one visual entry is printed for a track, chosen in the order AVC, HEVC, MPEG-4
        // Visual.
        const Mp4::VisualSampleEntry* visual = nullptr;
        if (d.m_avcSampleEntry.m_type != 0) {
            visual = &d.m_avcSampleEntry;
        } else if (d.m_hevcSampleEntry.m_type != 0) {
            visual = &d.m_hevcSampleEntry;
        } else if (d.m_mp4VisualSampleEntry.m_type != 0) {
            visual = &d.m_mp4VisualSampleEntry;
        }
        if (visual != nullptr) {
            json.Open("visual", '{')
                .Text("code", FourCcText(visual->m_type))
                .Unsigned("width", visual->m_width)
                .Unsigned("height", visual->m_height)
                .Close('}');
        }
        // The configuration box is tested apart from its sample entry, since it has a type of its
        // own that can be 0 while the entry is there.
        if (d.m_avcSampleEntry.m_avcConfig.m_type != 0) {
            AvcConfig(json, d.m_avcSampleEntry.m_avcConfig);
        }
        if (d.m_hevcSampleEntry.m_hevcConfig.m_type != 0) {
            HevcConfig(json, d.m_hevcSampleEntry.m_hevcConfig);
        }
        const Mp4::AudioSampleEntry* audio = nullptr;
        if (d.m_mp4AudioSampleEntry.m_type != 0) {
            audio = &d.m_mp4AudioSampleEntry;
        } else if (d.m_mhaSampleEntry) {
            // Points at the value inside the optional, which stays in place because the movie is
            // only read here.
            audio = &*d.m_mhaSampleEntry;
        }
        if (audio != nullptr) {
            json.Open("audio", '{')
                .Text("code", FourCcText(audio->m_type))
                .Unsigned("channels", audio->m_channelcount)
                .Unsigned("sample_rate", audio->m_samplerate >> 16)
                .Close('}');
        }
        if (d.m_mp4AudioSampleEntry.m_esd.m_type != 0) {
            Esds(json, d.m_mp4AudioSampleEntry.m_esd);
        }
        // The compatibility set is an optional inside an optional, so the entry must be tested
        // first.
        if (d.m_mhaSampleEntry && d.m_mhaSampleEntry->m_compatibilitySet) {
            json.Open("mhaP", '[');
            for (const std::uint32_t v : d.m_mhaSampleEntry->m_compatibilitySet->m_compatibleSetIndication) {
                json.Unsigned(nullptr, v);
            }
            json.Close(']');
        }
        json.Close('}');
    }
    json.Close(']');
    const Mp4::TrackExtends& trex = movie.m_movieExtends.m_trackExtends;
    // The trex defaults belong to fragmented files; when the type is 0 the object is left out
    // rather than printed with zeros.
    if (trex.m_type != 0) {
        json.Open("trex", '{')
            .Unsigned("track_id", trex.m_trackId)
            .Unsigned("default_sample_duration", trex.m_defaultSampleDuration)
            .Unsigned("default_sample_size", trex.m_defaultSampleSize)
            .Close('}');
    }
    json.Close('}');
}

// Both arrays are written even when empty, so a reader of the JSON finds "moofs" and "mdats" after
// every successful walk.
void Fragments(Json& json, const Mp4Segment& segment)
{
    json.Open("moofs", '[');
    for (const Mp4::MovieFragment& moof : segment.moofs) {
        json.Open(nullptr, '{')
            .Number("offset", moof.m_offset)
            .Unsigned("size", moof.m_size)
            .Unsigned("sequence_number", moof.m_header.m_sequenceNumber);
        json.Open("trafs", '[');
        for (const Mp4::TrackFragment& traf : moof.m_trackFragments) {
            json.Open(nullptr, '{')
                .Unsigned("track_id", traf.m_header.m_trackId)
                .Unsigned("tfhd_flags", traf.m_header.m_flags)
                .Unsigned("base_data_offset", traf.m_header.m_baseDataOffset)
                .Unsigned("default_sample_duration", traf.m_header.m_defaultSampleDuration)
                .Unsigned("default_sample_size", traf.m_header.m_defaultSampleSize)
                .Unsigned("base_media_decode_time", traf.m_decodeTime.m_baseMediaDecodeTime);
            json.Open("runs", '[');
            for (const Mp4::TrackFragmentRun& run : traf.m_runs) {
                json.Open(nullptr, '{')
                    .Unsigned("flags", run.m_flags)
                    .Unsigned("version", run.m_version)
                    .Number("data_offset", run.m_dataOffset)
                    .Unsigned("sample_count", run.m_sampleCount)
                    .Close('}');
            }
            json.Close(']').Close('}');
        }
        json.Close(']').Close('}');
    }
    json.Close(']').Open("mdats", '[');
    for (const Mp4::MediaData& mdat : segment.mdats) {
        // Only the place and size of the media data are printed, never its bytes.
        json.Open(nullptr, '{').Number("offset", mdat.m_offset).Unsigned("size", mdat.m_length).Close('}');
    }
    json.Close(']');
}

void Index(Json& json, const Mp4::SegmentIndex& sidx)
{
    // The earliest presentation time and the subsegment durations are in units of the timescale
    // printed here, not in the 100 ns units of the extracted samples.
    json.Open("sidx", '{')
        .Unsigned("version", sidx.m_version)
        .Unsigned("reference_id", sidx.m_referenceId)
        .Unsigned("timescale", sidx.m_timescale)
        .Unsigned("earliest_presentation_time", sidx.m_earliestPresentationTime)
        .Unsigned("first_offset", sidx.m_firstOffset);
    json.Open("references", '[');
    for (const Mp4::SegmentReference& r : sidx.m_references) {
        json.Open(nullptr, '{')
            .Unsigned("reference_type", r.referenceType)
            .Unsigned("referenced_size", r.referencedSize)
            .Unsigned("subsegment_duration", r.subsegmentDuration)
            .Unsigned("starts_with_sap", r.startsWithSap)
            .Unsigned("sap_type", r.sapType)
            .Close('}');
    }
    json.Close(']').Close('}');
}

// Returns the exit code so that main can print the usage and leave in one statement.
int Usage()
{
    std::fputs("usage: qv-mp4dump [--extract OUT] [--kind N] FILE...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> extractTo;
    std::optional<std::uint32_t> kind;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option counts only when a value follows it. As the last argument, --extract or --kind
        // falls through to the dash test and ends in the usage text. The value itself may begin
        // with a dash.
        if (arg == "--extract" && i + 1 < argc) {
            extractTo = argv[++i];
        } else if (arg == "--kind" && i + 1 < argc) {
            // Text that is no number gives 0, which still counts as a given kind and overrides the
            // sample entry; "12x" gives 12.
            kind = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        return Usage();
    }
    Bytes buffer;
    for (const std::string& file : files) {
        std::vector<std::uint8_t> bytes;
        if (!Platform::ReadFileBytes(file, bytes)) {
            std::fprintf(stderr, "qv-mp4dump: cannot read %s\n", file.c_str());
            return 1;
        }
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        // ParseMp4Segment takes a signed 32-bit length, so the total must not pass INT32_MAX or
        // the cast below would change it. Testing after each file stops before more are read.
        if (buffer.size() > static_cast<std::size_t>(INT32_MAX)) {
            std::fputs("qv-mp4dump: the joined files pass 2 GiB\n", stderr);
            return 1;
        }
    }
    const auto [ok, segment] = ParseMp4Segment(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    Json json;
    // The size and the result of the walk are printed even when it fails, so the output is a
    // complete document in that case too; the boxes follow only after a good walk.
    json.Open(nullptr, '{').Unsigned("bytes", buffer.size()).Text("walk", ok ? "ok" : "failed");
    if (ok) {
        json.Unsigned("timescale", segment.GetTimescale());
        if (segment.ftyp) {
            FileType(json, "ftyp", *segment.ftyp);
        }
        if (segment.styp) {
            FileType(json, "styp", *segment.styp);
        }
        if (segment.sidx) {
            Index(json, *segment.sidx);
        }
        if (segment.pdin) {
            json.Open("pdin", '[');
            // Rates and delays are parallel arrays and pair up by index.
            for (std::size_t i = 0; i < segment.pdin->m_rate.size(); ++i) {
                json.Open(nullptr, '{')
                    .Unsigned("rate", segment.pdin->m_rate[i])
                    .Unsigned("initial_delay", segment.pdin->m_initialDelay[i])
                    .Close('}');
            }
            json.Close(']');
        }
        if (segment.moov) {
            Movie(json, *segment.moov);
        }
        Fragments(json, segment);
    }
    // A failed walk exits with 1 and skips the extraction; a failed extraction sets 1 below, after
    // the boxes have been added.
    int status = ok ? 0 : 1;
    if (ok && extractTo) {
        // A kind from the command line wins over the one read from the sample entry.
        const std::optional<std::uint32_t> chosen = kind ? kind : KindOf(segment);
        try {
            if (!chosen) {
                // Thrown to reach the handler below, so that a missing kind is reported in the
                // same way as an extractor's own failure.
                throw std::runtime_error("no extractor for the first track's sample entry (give --kind)");
            }
            EsExtractCounts counts;
            // Extraction finishes before the output is opened and before "units" is begun. If it
            // throws, OUT is untouched and "extract_error" lands in the root object.
            const std::vector<MediaSample> units = EsExtractor::Create(*chosen)->Extract(segment, counts);
            // Opened for appending, so calls for successive segments build up one stream; a
            // repeated call adds the same units again.
            std::ofstream out(*extractTo, std::ios::binary | std::ios::app);
            json.Unsigned("kind", *chosen).Open("units", '[');
            for (const MediaSample& unit : units) {
                json.Open(nullptr, '{')
                    .Number("dts", unit.m_decodeTime)
                    .Number("pts", unit.m_presentationTime)
                    .Number("duration", unit.m_duration)
                    .Unsigned("size", unit.m_data.size())
                    .Close('}');
                out.write(reinterpret_cast<const char*>(unit.m_data.data()), static_cast<std::streamsize>(unit.m_data.size()));
            }
            json.Close(']');
            if (counts.badTimes != 0) {
                json.Unsigned("badTimes", counts.badTimes);
                std::fprintf(stderr, "qv-mp4dump: %llu samples left out: their times do not fit in 64 bits\n",
                             static_cast<unsigned long long>(counts.badTimes));
            }
            // Stream errors stick, so this one test after the loop covers a failed open as well as
            // any failed write before it. The units are listed in the JSON either way.
            if (!out) {
                std::fprintf(stderr, "qv-mp4dump: cannot write %s\n", extractTo->c_str());
                status = 1;
            }
        } catch (const std::exception& e) {
            json.Text("extract_error", e.what());
            status = 1;
        }
    }
    // Each path after the walk comes through here, so the root is closed and the document printed
    // even when the status is 1. Messages go to stderr, which keeps stdout pure JSON.
    json.Close('}');
    std::fputs(json.Result().c_str(), stdout);
    std::fputs("\n", stdout);
    return status;
}
