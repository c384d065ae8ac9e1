// The MMT services of a real capture, compared with an independent decode by the Python standard
// library (tests/fixtures/atsc3/mmt_capture.py) and with ffprobe's reading of the MPU metadata
// that the Python decode takes from the same capture.

#include "MmtCaptureSupport.h"

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace MmtRealCaptureTestLocal {

using namespace Atsc3;
using Atsc3::Service;
using namespace MmtCaptureSupport;
namespace fs = std::filesystem;

namespace {

// Decodes a capture twice, by MmtRun and by a Python script, and compares both as text; Describe
// turns the stored state into the script's line format. The suite does this work once in
// SetUpTestSuite and its tests only read the shared run, the script's output and the MP4 files it
// left in the temporary directory. One further test does the text comparison on the generated
// captures with runs of its own. Stream descriptions are compared with ffprobe's reading of the
// MP4 files.
const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
const fs::path kScript = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/mmt_capture.py";

// Returns standard output alone. Where the script's error text matters, the caller adds 2>&1, so a
// Python failure appears in the text that is compared and printed.
std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Anything outside ASCII becomes '?', one for each UTF-16 unit, so a character made of a surrogate
// pair gives two.
std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (const char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::string FlowName(const ServiceId& id)
{
    const auto& a = id.destination;
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]) + ":" + std::to_string(id.port);
}

// The highest byte comes first: 0x68657631 gives "hev1".
std::string FourCc(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An absent attribute and an empty one both give an empty string, which Describe uses to tell its
// two forms of content line apart.
std::string AttributeOf(const Xml::XmlObject& e, const char16_t* name)
{
    for (const auto& [n, v] : e.attributes)
        if (n == name)
            return Narrow(v);
    return "";
}

// The same lines as the Python decode prints, from what the analysis stored.
std::string Describe(const MmtRun& run)
{
    // The maps decide the order of flows, tables and streams. Since the result is compared as one
    // string, the order and the spacing count as much as the values.
    std::ostringstream out;
    for (const auto& [id, analyzer] : run.analyzers) {
        out << "flow " << FlowName(id) << "\n";
        for (const auto& [tableId, table] : run.database.GetMpTables(id)) {
            char head[64];
            // The fixed part fits the buffer even with ten-digit numbers. The package id has no
            // such limit and is therefore streamed after it.
            std::snprintf(head, sizeof head, "mpt table=0x%02x version=%d package=", table->tableId, table->version);
            out << head << table->packageId << " assets=" << table->assets.size() << "\n";
            for (const MptAsset& asset : table->assets) {
                // Only the first location is printed, and an asset without one shows "None", as
                // Python writes it.
                out << "asset id=" << Narrow(FormatAssetId(asset.identifier)) << " type=" << FourCc(asset.assetType)
                    << " packet_id=" << (asset.locations.empty() ? std::string("None")
                                                                  : std::to_string(asset.locations[0].packetId))
                    << " timestamps=";
                // Pairs of sequence number and time, with commas between them and none in front:
                // "7:100,8:200".
                for (std::size_t i = 0; i < asset.mpuTimestamps.size(); ++i)
                    out << (i ? "," : "") << asset.mpuTimestamps[i].mpuSequenceNumber << ":"
                        << asset.mpuTimestamps[i].mpuPresentationTime;
                out << "\n";
            }
        }
        for (const Xml::XmlObject& table : run.database.GetUnknownTables(id)) {
            // These tables are kept out of the comparison.
            if (table.name == u"PaTable")
                continue;
            // A table without a length attribute is named by its root element; one that has it is
            // printed with its name and that length.
            if (AttributeOf(table, u"Content length").empty())
                out << "content root=" << Narrow(table.name) << "\n";
            else
                out << "content " << Narrow(table.name) << " length=" << AttributeOf(table, u"Content length") << "\n";
        }
        for (const auto& [key, stream] : analyzer->Streams().Entries()) {
            const auto* mmt = dynamic_cast<const MmtStreamAnalyzer*>(stream.get());
            // A stream that has not finished an MPU gives no line.
            if (mmt && mmt->Assembler().LastProcessedMpu())
                out << "mpu packet_id=" << key.streamId << " sequence=" << *mmt->Assembler().LastProcessedMpu()
                    << "\n";
        }
    }
    return out.str();
}

}  // namespace

// Both decodes run once for the whole suite, so the tests must not change the shared run.
class MmtRealCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returning early leaves s_run null, and SetUp then skips each test.
        if (!fs::exists(kCapture) || std::system("python3 -c pass >/dev/null 2>&1") != 0)
            return;
        s_dir = fs::temp_directory_path() / ("qv_mmt_capture_" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        // The script prints its lines and also writes the MP4 files that the ffprobe test opens,
        // so the directory has to exist first.
        s_python = RunCommand("python3 '" + kScript.string() + "' '" + kCapture.string() + "' '" + s_dir.string() +
                              "' 2>&1");
        s_run = new MmtRun;
        // The registration ends with this function while the run lives on, so tests may read from
        // it but must not hand it more datagrams.
        const ScopedProtocolAnalysis mmt(2, &GetMmtProtocolAnalysis());
        std::int64_t time = 1'000'000'000;
        for (const Bytes& datagram : ReadCaptureDatagrams(kCapture))
            s_run->HandleDatagram(datagram, time += 1'000'000);
        // The last MPU of each stream waits for a later one, so without the flush its line would
        // be missing from Describe.
        s_run->Finish(time);
    }

    static void TearDownTestSuite()
    {
        // Also right after a skipped suite, since deleting a null pointer does nothing.
        delete s_run;
        s_run = nullptr;
        if (!s_dir.empty())
            fs::remove_all(s_dir);
    }

    void SetUp() override
    {
        if (!s_run)
            GTEST_SKIP() << "shared test data or python3 absent: " << kCapture;
    }

    // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite. Null means that
    // the tests are to be skipped.
    static inline MmtRun* s_run = nullptr;
    static inline std::string s_python;
    static inline fs::path s_dir;
};

TEST_F(MmtRealCapture, TablesContentsAndMpusMatchPython)
{
    // Shows the script's own message if it failed, and keeps two empty texts from counting as
    // equal.
    ASSERT_NE(s_python.find("flow "), std::string::npos) << s_python;
    EXPECT_EQ(Describe(*s_run), s_python);
    EXPECT_EQ(s_run->analyzers.size(), 4u);
    for (const auto& [id, count] : s_run->dropped)
        EXPECT_EQ(count, 0u) << FlowName(id);
}

// The generated captures read the same way by both.
TEST(MmtGeneratedCaptureAgainstPython, TablesContentsAndMpus)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    for (const char* name : {"mmt-hevc-aac.pcap", "mmt-h264-aac-gzip.pcap"}) {
        SCOPED_TRACE(name);
        const fs::path capture = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/mmt" / name;
        // No output directory is passed, because only the printed lines are needed here.
        const std::string python = RunCommand("python3 '" + kScript.string() + "' '" + capture.string() + "' 2>&1");
        // Requires that the script found at least one MP table, so that the comparison has
        // content.
        ASSERT_NE(python.find("mpt table=0x20"), std::string::npos) << python;
        // A new run for each capture; tables of the first would otherwise appear in the
        // description of the second.
        MmtRun run;
        const ScopedProtocolAnalysis mmt(2, &GetMmtProtocolAnalysis());
        std::int64_t time = 1'000'000'000;
        for (const Bytes& datagram : ReadCaptureDatagrams(capture))
            run.HandleDatagram(datagram, time += 1'000'000);
        run.Finish(time);
        EXPECT_EQ(Describe(run), python);
    }
}

TEST_F(MmtRealCapture, StreamsAndTheirEsInformationMatchFfprobe)
{
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    ASSERT_EQ(s_run->services.size(), 4u);
    // An ASSERT returns from the function it stands in. Inside a lambda it ends the checks of one
    // service and the loop goes on to the next. The pair is passed as arguments because C++17
    // lambdas can't capture structured bindings.
    for (const auto& [serviceId, serviceRecord] : s_run->services) [&](const ServiceId& id, const Service& service) {
        SCOPED_TRACE(FlowName(id));
        EXPECT_EQ(service.standardType, 2u);
        ASSERT_EQ(service.streams.size(), 2u);
        const std::string prefix = (s_dir / FlowName(id)).string();
        const std::string base = prefix.substr(0, prefix.rfind(':')) + "_" + std::to_string(id.port) + "_";
        const StreamKey videoKey{id, 35}, audioKey{id, 36};
        ASSERT_TRUE(service.streams.count(videoKey));
        ASSERT_TRUE(service.streams.count(audioKey));
        EXPECT_EQ(service.streams.at(videoKey).streamClass, kStreamClassVideo);
        EXPECT_EQ(service.streams.at(audioKey).streamClass, kStreamClassAudio);

        // nk=1 drops the keys, so the values are told apart by position alone and must be
        // extracted in the order ffprobe prints them.
        std::istringstream video(RunCommand(
            "ffprobe -v error -select_streams 0 -show_entries stream=codec_name,width,height,r_frame_rate -of "
            "default=nw=1:nk=1 '" + base + "35.mp4'"));
        std::string codec, rate;
        int width = 0, height = 0;
        video >> codec >> width >> height >> rate;
        EXPECT_EQ(codec, "hevc");
        const auto v = StreamDatabase::FindInfo(s_run->streams.videoInfos, videoKey);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind, 12u);
        EXPECT_EQ(v->width, width);
        EXPECT_EQ(v->height, height);
        const double num = std::atof(rate.c_str()), den = std::atof(rate.substr(rate.find('/') + 1).c_str());
        // If ffprobe printed nothing, the rate is empty and the denominator 0; stopping here
        // avoids the division.
        ASSERT_GT(den, 0);
        EXPECT_NEAR(v->frameRate, num / den, 0.01);

        // Read by position again: codec, sample rate, channels.
        std::istringstream audio(RunCommand(
            "ffprobe -v error -select_streams 0 -show_entries stream=codec_name,sample_rate,channels -of "
            "default=nw=1:nk=1 '" + base + "36.mp4'"));
        int sampleRate = 0, channels = 0;
        audio >> codec >> sampleRate >> channels;
        EXPECT_EQ(codec, "aac");
        const auto a = s_run->streams.FindAudioInfo(audioKey);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->sampleRate, static_cast<std::uint32_t>(sampleRate));
        EXPECT_EQ(AudioModeChannelCount(a->audioMode), static_cast<std::uint32_t>(channels));
    }(serviceId, serviceRecord);
}

TEST_F(MmtRealCapture, BundleDescriptionIsStored)
{
    for (const auto& [id, analyzer] : s_run->analyzers) {
        SCOPED_TRACE(FlowName(id));
        // Looked up under the same flow id as the MP tables. The result is null if the table was
        // not stored, so it is asserted before use.
        const Xml::XmlObject* bundle = s_run->database.GetUnknownTable(id, u"BundleDescriptionMMT");
        ASSERT_NE(bundle, nullptr);
        // Needed before the first child is read below.
        ASSERT_FALSE(bundle->children.empty());
        EXPECT_EQ(bundle->children[0].name, u"UserServiceDescription");
        // The MP table 0x20 must be there beside the bundle: storing one kind of table must not
        // displace the other.
        EXPECT_TRUE(s_run->database.GetMpTables(id).count(0x20));
    }
}

}  // namespace MmtRealCaptureTestLocal
