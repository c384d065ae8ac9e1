// The whole ROUTE road on generated captures of ffmpeg DASH content (AVC at 30000/1001 fps and
// HEVC at 25 fps, each with AAC): objects reassembled byte for byte (and abandoned, never cut,
// under loss and reordering), the service built from its signalling, and its streams, ES
// information and samples against ffprobe on the source files.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/atsc3/route/RouteAnalysis.h"
#include "Quillonview/atsc3/route/RouteObjectAssembler.h"
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/playback/MediaSink.h"
#include "tools/atsc3dump/Atsc3Dump.h"
#include "tools/atsc3gen/builders/Route.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <sstream>

namespace RouteRoadTestLocal {
namespace {

using namespace Atsc3;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Turns DASH fixture folders into ROUTE carousels and holds the results against references outside
// the analysis: the source files, ffprobe and tshark. The first test runs the packets through bare
// object assemblers, the second through the complete analyzer into a collecting sink. The third
// lets tshark read the generator's own packets, which backs up the input of the other tests, and
// the last runs the dump tool on a capture file and probes what it writes. Tests that depend on an
// external tool skip themselves when it isn't installed.
const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/route";

// Returns the standard output of a shell command, or an empty string when the pipe can't be
// opened. Error output isn't captured and the exit status is lost, so the tests guard against
// empty results.
std::string RunShell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    // fread may deliver less than a full buffer; only a count of 0 ends the loop.
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Relies on the shell's command -v, which exits with 0 only when the tool is found; the
// redirections keep the test output quiet.
bool HasFfprobe()
{
    return std::system("command -v ffprobe >/dev/null 2>&1") == 0;
}

// ---- objects -----------------------------------------------------------------------------------

struct CarouselCase {
    // Appears in the failure messages, since all cases run in one test.
    const char* name;
    bool gzip;
    // Whether the packets carry the object's transfer length, which lets an assembler finish
    // without relying on the close flag.
    bool tol;
    // Passed on as dropEvery; 0 means that nothing is lost.
    int drop;
    // Passed on as reorderEvery; 0 keeps the packets in order.
    int reorder;
};

TEST(RouteRoad, ObjectsAreTheSourceFilesAndNeverCutUnderLossOrReordering)
{
    const CarouselCase cases[] = {
        {"plain", false, false, 0, 0},     {"gzip", true, false, 0, 0},      {"transfer length", false, true, 0, 0},
        {"loss", false, false, 7, 0},      {"loss, length", false, true, 5, 0}, {"reordering", true, false, 0, 6},
    };
    for (const CarouselCase& c : cases) {
        Atsc3Gen::RouteCarouselOptions options;
        options.gzip = c.gzip;
        options.transferLength = c.tol;
        options.dropEvery = c.drop;
        options.reorderEvery = c.reorder;
        // A small payload splits the larger objects into many packets, so that a loss or a swap
        // falls inside an object.
        options.packetPayload = 900;
        const Atsc3Gen::RouteCarousel carousel = Atsc3Gen::BuildRouteCarousel((kFixtures / "avc").string(), options);

        // One assembler per TSI, because an assembler abandons an unfinished object when the TOI
        // changes. Interleaved channels in a single assembler would destroy each other's objects.
        std::map<std::uint32_t, RouteObjectAssembler> channels;
        std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Bytes>> delivered;
        for (const Atsc3Gen::CapturedIp& packet : carousel.packets) {
            const UdpDatagramView udp = ParseUdpDatagram(packet.ip.data(), packet.ip.size());
            // The capture may hold datagrams for other ports as well; only those of the service's
            // port go to the assemblers.
            if (udp.destinationPort != options.service.port)
                continue;
            ByteReader reader(udp.payload, udp.payloadSize);
            // Picks the channel before the assembler parses the packet. The mask keeps the low 32
            // bits of the peeked value. The reader is separate, so the assembler still gets the
            // payload from its first byte.
            const std::uint32_t tsi = static_cast<std::uint32_t>(reader.PeekUInt(12) & 0xFFFFFFFFu);
            RouteObjectAssembler& assembler = channels[tsi];
            assembler.AddPacket(udp.payload, udp.payloadSize, 0);
            // The result is taken straight after the packet that completed it. Braced initialisers
            // are evaluated from left to right, so the TOI is read before TakeCompleted empties
            // the assembler.
            if (assembler.HasCompleted())
                delivered.push_back({{tsi, *assembler.CompletedToi()}, assembler.TakeCompleted()});
        }
        // Every delivered object is one that was sent, byte for byte.
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> intactSends;
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> deliveries;
        // Counts the undamaged transmissions per TSI and TOI. Adding 0 still creates the entry, so
        // an object that was damaged each time is listed with a count of 0.
        for (const Atsc3Gen::RouteObjectSent& sent : carousel.objects)
            intactSends[{sent.tsi, sent.toi}] += sent.intact ? 1 : 0;
        for (const auto& [id, bytes] : delivered) {
            // One TSI and TOI can be sent more than once, so the delivery only has to equal one of
            // the transmissions.
            bool matches = false;
            for (const Atsc3Gen::RouteObjectSent& sent : carousel.objects)
                matches = matches || (sent.tsi == id.first && sent.toi == id.second && sent.bytes == bytes);
            EXPECT_TRUE(matches) << c.name << ": TSI " << id.first << " TOI " << id.second << " corrupted";
            ++deliveries[id];
        }
        // Every object whose packets all came, in order, is delivered.
        for (const auto& [id, count] : intactSends)
            EXPECT_GE(deliveries[id], count) << c.name << ": TSI " << id.first << " TOI " << id.second;
        // The checks above accept extra deliveries. Without loss or reordering the totals have to
        // agree exactly, one delivery for each object sent.
        if (c.drop == 0 && c.reorder == 0) {
            EXPECT_EQ(delivered.size(), carousel.objects.size()) << c.name;
            // The media and initialisation objects are the files themselves.
            for (const Atsc3Gen::RouteObjectSent& sent : carousel.objects) {
                // Objects without a file name have no fixture to be compared with.
                if (sent.file.empty())
                    continue;
                // The deliveries were matched with the sent bytes above; this comparison links the
                // sent bytes to the file. It holds in the gzip case too, so compression leaves
                // these objects as they are.
                const Bytes file = QvTest::ReadFileBytes<Bytes>(kFixtures / "avc" / sent.file);
                EXPECT_EQ(sent.bytes, file) << sent.file;
            }
        } else {
            // Strictly fewer deliveries prove that the loss or reordering really damaged
            // something. Otherwise the case would pass without testing anything.
            EXPECT_LT(delivered.size(), carousel.objects.size()) << c.name;
        }
    }
}

// ---- the service against ffprobe ----------------------------------------------------------------

class CollectingSink : public DecoderGraph::IMediaSink {
public:
    // Takes over the samples and appends them in order of arrival to the list of their stream
    // kind. That is enough to tell streams apart here because each presentation has one video and
    // one audio stream; two streams of one kind would be mixed.
    void Deliver(std::vector<MediaSample> samples, DecoderGraph::MediaStreamDescription description) override
    {
        for (MediaSample& s : samples)
            units[description.kind].push_back(std::move(s));
    }
    // The key is the kind from the stream description, which the test later looks up with the
    // stream kind of the signalled codec.
    std::map<std::int32_t, std::vector<MediaSample>> units;
};

// What ffprobe reports for one stream. Values it doesn't print keep their defaults, such as width
// and height for audio.
struct ProbedStream {
    std::string codec;
    int width = 0;
    int height = 0;
    // Kept as the printed fraction, such as 30000/1001, so that the test can divide it itself
    // without rounding.
    std::string frameRate;
    int sampleRate = 0;
    // Comes from the variant_bitrate tag, which is compared with the signalled bandwidth.
    long long bandwidth = 0;
};

// Stream index -> values, from ffprobe on the presentation's MPD.
std::map<int, ProbedStream> ProbeManifest(const fs::path& dir)
{
    std::map<int, ProbedStream> streams;
    // Changes into the folder first, so the manifest can be named without a path. The flat format
    // prints one assignment per line, such as streams.stream.0.width=640, which the loop below
    // takes apart.
    std::istringstream csv(RunShell("cd '" + dir.string() +
                               "' && ffprobe -v error -show_entries "
                               "stream=index,codec_name,width,height,r_frame_rate,sample_rate:stream_tags=variant_bitrate "
                               "-of flat manifest.mpd"));
    std::string line;
    while (std::getline(csv, line)) {
        int index = 0;
        char key[64] = {};
        char value[128] = {};
        // Text values are quoted and numbers are not. For a number the first pattern stops at the
        // missing quote with 2 matches, and the second then reads all 3. The quoted form has to be
        // tried first, since the second would keep the quote marks in the value. The widths 63 and
        // 127 leave room for the terminator.
        if (std::sscanf(line.c_str(), "streams.stream.%d.%63[^=]=\"%127[^\"]\"", &index, key, value) < 3 &&
            std::sscanf(line.c_str(), "streams.stream.%d.%63[^=]=%127s", &index, key, value) < 3)
            continue;
        // The first line for an index creates its entry, so the size of the map is the number of
        // streams.
        ProbedStream& s = streams[index];
        const std::string k = key;
        if (k == "codec_name")
            s.codec = value;
        else if (k == "width")
            s.width = std::atoi(value);
        else if (k == "height")
            s.height = std::atoi(value);
        else if (k == "r_frame_rate")
            s.frameRate = value;
        else if (k == "sample_rate")
            s.sampleRate = std::atoi(value);
        else if (k == "tags.variant_bitrate")
            s.bandwidth = std::atoll(value);
    }
    return streams;
}

struct ProbedPacket {
    long long pts = 0;
    long long dts = 0;
};

// The packets of one Representation's segments joined, in 100 ns, without the edit list.
std::vector<ProbedPacket> ProbePackets(const fs::path& dir, int id)
{
    // ffprobe's concat protocol reads the listed files as one, so the chunks follow the
    // initialisation segment they need: concat:init-stream0.m4s|chunk-stream0-00001.m4s and so on.
    std::string concat = "concat:init-stream" + std::to_string(id) + ".m4s";
    // The first missing number ends the list. Four fixed zeros before the number cover chunks 1 to
    // 9.
    for (int n = 1; fs::exists(dir / ("chunk-stream" + std::to_string(id) + "-0000" + std::to_string(n) + ".m4s")); ++n)
        concat += "|chunk-stream" + std::to_string(id) + "-0000" + std::to_string(n) + ".m4s";
    const std::string base = "cd '" + dir.string() + "' && ffprobe -v error -ignore_editlist 1 ";
    // The time base is printed as a fraction such as 1/30000, which is read as number, slash,
    // number. If ffprobe fails, the timescale stays 0 and the loop below keeps no packet.
    std::istringstream tb(RunShell(base + "-show_entries stream=time_base -of csv=p=0 '" + concat + "'"));
    long long one = 0;
    long long timescale = 0;
    char slash = 0;
    tb >> one >> slash >> timescale;
    std::istringstream csv(RunShell(base + "-show_entries packet=pts,dts -of csv=p=0 '" + concat + "'"));
    std::vector<ProbedPacket> packets;
    std::string line;
    while (std::getline(csv, line)) {
        long long pts = 0;
        long long dts = 0;
        // Lines without two numbers are passed over. At a timescale of 30000 a time of 1001
        // becomes 333666.67 and is rounded to 333667 units of 100 ns.
        if (std::sscanf(line.c_str(), "%lld,%lld", &pts, &dts) == 2 && timescale > 0)
            packets.push_back({std::llround(pts * 1e7 / static_cast<double>(timescale)),
                               std::llround(dts * 1e7 / static_cast<double>(timescale))});
    }
    return packets;
}

// Looks up the display name from the codec's code, kind and profile. The stream must have a codec,
// which the caller asserts first. Copying the characters one by one into a narrow string suits the
// plain ASCII names compared here.
std::string CodecShortName(const StreamInfo& stream)
{
    CodecsEntry entry;
    entry.m_fourCc = stream.codec->fourCc;
    entry.m_kind = static_cast<std::int32_t>(stream.codec->streamKind);
    entry.m_profile = stream.codec->profile;
    const std::u16string name = GetCodecName(entry);
    return std::string(name.begin(), name.end());
}

struct PresentationCase {
    // Names the fixture folder and also labels the failures.
    const char* folder;
    const char* videoName;   // our short name of ffprobe's codec
    // The stream kind the signalled codec must have: 10 for AVC, 12 for HEVC.
    std::uint32_t videoKind;
};

TEST(RouteRoad, ServicesStreamsAndSamplesEqualFfprobe)
{
    if (!HasFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    RegisterRouteAnalysis();
    for (const PresentationCase& c : {PresentationCase{"avc", "AVC", 10}, PresentationCase{"hevc", "HEVC", 12}}) {
        const fs::path dir = kFixtures / c.folder;
        Atsc3Gen::RouteCarouselOptions options;
        options.gzip = true;
        const Atsc3Gen::RouteCarousel carousel = Atsc3Gen::BuildRouteCarousel(dir.string(), options);

        Analyzer analyzer(nullptr);
        CollectingSink sink;
        bool attached = false;
        // A sink can be set only once the signalling has produced the service, its analyzer and
        // its streams. The loop therefore looks after each datagram until that is so. Attaching
        // late would lose samples, which the comparison of counts below would show.
        for (const Atsc3Gen::CapturedIp& packet : carousel.packets) {
            analyzer.HandleDatagram(packet.ip.data(), packet.ip.size(), static_cast<std::int64_t>(packet.timeNs));
            if (attached || analyzer.GetServices().empty())
                continue;
            for (const auto& [id, service] : analyzer.GetServices()) {
                ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(id);
                // Waits for both streams, because the sinks are set once and a stream that
                // appeared later would have none.
                if (serviceAnalyzer == nullptr || service.streams.size() < 2)
                    continue;
                for (const auto& [key, stream] : service.streams)
                    serviceAnalyzer->SetSampleSink(key, &sink);
                attached = true;
            }
        }
        // Without a sink the sample lists would be empty and the comparisons below would fail with
        // less telling messages.
        ASSERT_TRUE(attached) << c.folder;
        ASSERT_EQ(analyzer.GetServices().size(), 1u) << c.folder;
        const Atsc3::Service& service = analyzer.GetServices().begin()->second;
        EXPECT_EQ(service.name, u"Generated DASH");
        EXPECT_EQ(service.sltServiceId, 5001);
        EXPECT_EQ(service.standardType, kSlsRoute);
        ASSERT_EQ(service.streams.size(), 2u) << c.folder;

        const std::map<int, ProbedStream> probed = ProbeManifest(dir);
        ASSERT_EQ(probed.size(), 2u) << c.folder;
        for (const auto& [key, stream] : service.streams) {
            const int index = static_cast<int>(key.streamId) - 1;  // TSI = Representation id + 1
            // at() throws for an index that ffprobe didn't report, so a wrong TSI fails the test
            // instead of being compared with defaults.
            const ProbedStream& p = probed.at(index);
            ASSERT_TRUE(stream.codec) << c.folder << " TSI " << key.streamId;
            // A missing bandwidth counts as 0 and shows up as a mismatch with ffprobe's value.
            EXPECT_EQ(static_cast<long long>(stream.bandwidth.value_or(0)), p.bandwidth) << c.folder;
            // The branch follows ffprobe's codec name, not our own stream class, which is itself
            // under test.
            if (p.codec != "aac") {
                EXPECT_EQ(stream.streamClass, kStreamClassVideo);
                EXPECT_EQ(stream.codec->streamKind, c.videoKind);
                EXPECT_EQ(CodecShortName(stream), c.videoName);
                EXPECT_EQ(static_cast<int>(stream.width.value_or(0)), p.width);
                EXPECT_EQ(static_cast<int>(stream.height.value_or(0)), p.height);
                // Turns 30000/1001 into about 29.97. The starting values avoid a division by zero
                // when the text can't be read; the rate is then 0 and the comparison fails.
                int num = 0;
                int den = 1;
                std::sscanf(p.frameRate.c_str(), "%d/%d", &num, &den);
                ASSERT_TRUE(stream.frameRate);
                EXPECT_DOUBLE_EQ(*stream.frameRate, static_cast<double>(num) / den);
                // The ES information the segments gave.
                const auto video = StreamDatabase::FindInfo(analyzer.GetStreamDatabase().videoInfos, key);
                // The size is checked twice from different places: above as part of the service's
                // stream entry, here in the stream database.
                ASSERT_TRUE(video) << c.folder;
                EXPECT_EQ(video->width, p.width);
                EXPECT_EQ(video->height, p.height);
            } else {
                EXPECT_EQ(stream.streamClass, kStreamClassAudio);
                EXPECT_EQ(CodecShortName(stream), "AAC");
                EXPECT_EQ(static_cast<int>(stream.samplingRate.value_or(0)), p.sampleRate);
                // Holds the stream database to the same sampling rate as the stream entry above.
                const auto audio = analyzer.GetStreamDatabase().FindAudioInfo(key);
                ASSERT_TRUE(audio) << c.folder;
                EXPECT_EQ(static_cast<int>(audio->sampleRate), p.sampleRate);
            }

            // The samples: ffprobe's packets with their times.
            const std::vector<ProbedPacket> packets = ProbePackets(dir, index);
            // The lookup creates an empty list when nothing was delivered for this kind, which the
            // size check then reports.
            const std::vector<MediaSample>& units = sink.units[static_cast<std::int32_t>(stream.codec->streamKind)];
            // Keeps a failed ffprobe run from passing as agreement between two empty lists. The
            // smaller video case, 25 fps for two seconds, has about 50 packets.
            ASSERT_GE(packets.size(), 40u) << c.folder << " TSI " << key.streamId;  // two seconds of each
            ASSERT_EQ(units.size(), packets.size()) << c.folder << " TSI " << key.streamId;
            for (std::size_t i = 0; i < units.size(); ++i) {
                // One unit of 100 ns is allowed, since both sides convert from the timescale and
                // may round differently.
                EXPECT_NEAR(units[i].m_decodeTime, packets[i].dts, 1) << c.folder << " unit " << i;
                EXPECT_NEAR(units[i].m_presentationTime, packets[i].pts, 1) << c.folder << " unit " << i;
                // The optional time stamp must be present and repeat the two times exactly,
                // without the tolerance used against ffprobe.
                ASSERT_TRUE(units[i].m_timeStamp);
                EXPECT_EQ(units[i].m_timeStamp->dts, units[i].m_decodeTime);
                EXPECT_EQ(units[i].m_timeStamp->pts, units[i].m_presentationTime);
            }
        }
    }
}

// tshark's ALC/LCT dissector reads the generated capture: every ROUTE packet with the TSI, TOI and
// close-object flag the generator meant, object after object.
TEST(RouteRoad, TsharkSeesTheTsiToiAndCloseFlagsMeant)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    Atsc3Gen::RouteCarouselOptions options;
    options.gzip = true;
    options.transferLength = true;
    options.packetPayload = 1000;
    const Atsc3Gen::RouteCarousel carousel = Atsc3Gen::BuildRouteCarousel((kFixtures / "hevc").string(), options);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. From here on the array holds the name of the new folder.
    char pattern[] = "/tmp/qv-route-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "route.pcapng";
    {
        // The writer is closed, and its scope ended, before tshark opens the file, so no packet
        // can be left in a buffer.
        Atsc3Gen::CaptureWriter writer(file.string());
        for (const Atsc3Gen::CapturedIp& packet : carousel.packets)
            writer.Write(packet.timeNs, packet.ip);
        writer.Close();
    }
    std::string expected;
    for (const Atsc3Gen::RouteObjectSent& object : carousel.objects) {
        // Rounds up: 2500 bytes at 1000 per packet give 3 packets with the close flags 0, 0 and 1.
        // An object of exactly 2000 bytes gives 2.
        const std::size_t count = (object.bytes.size() + options.packetPayload - 1) / options.packetPayload;
        for (std::size_t i = 0; i < count; ++i)
            expected += std::to_string(object.tsi) + "," + std::to_string(object.toi) + "," +
                        (i + 1 == count ? "1" : "0") + "\n";
    }
    // With the comma as separator each packet becomes a line of TSI, TOI and close flag, the form
    // built above. Both texts are compared whole, so the order of the packets counts as well.
    const std::string seen = RunShell("tshark -r '" + file.string() + "' -d udp.port==5001,alc -Y 'udp.dstport==5001' "
                                 "-T fields -E separator=, -e rmt-lct.tsi -e rmt-lct.toi -e rmt-lct.flags.close_object "
                                 "2>/dev/null");
    // Removed before the checks, so a mismatch leaves no folder behind.
    fs::remove_all(pattern);
    EXPECT_EQ(seen, expected);
    // The TOI is 2^31 + 1. Looking for it in the expected text makes sure that the gzip option
    // took effect and the comparison covered such an object.
    EXPECT_NE(expected.find("0,2147483649,1"), std::string::npos);  // the compressed signalling object
}


// qv-atsc3dump over a generated capture: the services section, and the --es-out files carrying
// ffprobe's packet count and codec of the source segments.
TEST(RouteRoad, DumpAndEsOutputAgreeWithFfprobe)
{
    if (!HasFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    RegisterRouteAnalysis();
    char pattern[] = "/tmp/qv-route-dump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder(pattern);
    // Both presentations share one temporary folder. The capture avc.pcap lies beside the output
    // folder avc, so the names don't collide.
    for (const char* name : {"avc", "hevc"}) {
        const fs::path dir = kFixtures / name;
        Atsc3Gen::RouteCarouselOptions options;
        options.transferLength = true;
        const Atsc3Gen::RouteCarousel carousel = Atsc3Gen::BuildRouteCarousel(dir.string(), options);
        const fs::path capture = folder / (std::string(name) + ".pcap");
        {
            // The dump reads the capture by its path, so the writer has to be finished first.
            Atsc3Gen::CaptureWriter writer(capture.string());
            for (const Atsc3Gen::CapturedIp& packet : carousel.packets)
                writer.Write(packet.timeNs, packet.ip);
            writer.Close();
        }
        Atsc3Dump::Options dumpOptions;
        dumpOptions.esOut = (folder / name).string();
        std::ostringstream json;
        std::string error;
        // The JSON goes to the stream, and the error text is shown only when the run fails.
        ASSERT_TRUE(Atsc3Dump::RunAtsc3Dump(capture.string(), dumpOptions, json, error)) << error;
        // Looks for the exact text, so the order of the fragment names matters too. Compression
        // isn't switched on here, unlike in the two tests before.
        EXPECT_NE(json.str().find("\"fragments\": [\"BundleDescriptionROUTE\", \"MPD\", \"S-TSID\", \"metadataEnvelope\"]"),
                  std::string::npos)
            << json.str();
        EXPECT_NE(json.str().find("\"name\": \"Generated DASH\""), std::string::npos);

        for (int id = 0; id < 2; ++id) {
            // Stream 1 is the AAC audio in both presentations; stream 0 is the video, whose
            // extension depends on the folder.
            const std::string ext = id == 1 ? "aac" : (std::string(name) == "avc" ? "h264" : "hevc");
            const fs::path es = folder / name / ("239.255.10.1_5001_tsi" + std::to_string(id + 1) + "." + ext);
            ASSERT_TRUE(fs::exists(es)) << es;
            // With -count_packets ffprobe reads through the input and prints one line of codec and
            // packet count, such as h264,60.
            const std::string probe = "-v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 ";
            std::string concat = "concat:init-stream" + std::to_string(id) + ".m4s";
            // Joins the source segments behind their initialisation segment, up to the first
            // missing chunk number.
            for (int n = 1; fs::exists(dir / ("chunk-stream" + std::to_string(id) + "-0000" + std::to_string(n) + ".m4s")); ++n)
                concat += "|chunk-stream" + std::to_string(id) + "-0000" + std::to_string(n) + ".m4s";
            const std::string source = RunShell("cd '" + dir.string() + "' && ffprobe " + probe + "'" + concat + "'");
            const std::string extracted = RunShell("ffprobe " + probe + "'" + es.string() + "'");
            // If both probes failed, their outputs would be empty and equal, so the source has to
            // give a result of its own.
            EXPECT_FALSE(source.empty());
            // Equal lines mean the same codec and the same number of packets; the payload itself
            // isn't compared here.
            EXPECT_EQ(extracted, source) << name << " stream " << id;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace RouteRoadTestLocal
