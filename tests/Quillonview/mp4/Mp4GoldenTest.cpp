// The walker and the extractors against ffprobe and ffmpeg on the same bytes: the small DASH
// segments of tools/mp4fixtures (H.264 with B-frames, HEVC, AAC LC at 44.1 and 48 kHz) and the
// shared real streams test-072 (H.264, AAC) and test-137 (HEVC, AAC) remuxed to DASH during the
// test. Per segment the units' count and times equal ffprobe's packets up to one constant per
// track (ffprobe applies the edit list; the extractors do not); the joined Annex B video decodes
// to ffmpeg's frame hashes of the track; the joined ADTS audio equals ffmpeg's ADTS copy byte for
// byte; the configuration records equal ffprobe's extradata; a global segment index lists the
// sizes a Python box scan finds.

#include "Quillonview/mp4/EsExtractor.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace Mp4GoldenTestLocal {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/mp4";

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

bool HaveTools()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1 && "
                       "command -v python3 >/dev/null 2>&1") == 0;
}

Bytes ReadFile(const fs::path& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A folder of its own for one test, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "qv-mp4-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::string Quote(const fs::path& path)
{
    std::string quoted(1, '\'');
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

struct Packet {
    long long dts = 0;
    long long pts = 0;
    std::optional<long long> duration;  // ffprobe leaves the first packet's open at times
    long long size = 0;
};

// ffprobe's packets of the first stream, times in its time base, and that time base's ticks.
std::vector<Packet> ProbePackets(const fs::path& file, long long& timescale)
{
    std::istringstream base(Capture("ffprobe -v error -select_streams 0 -show_entries stream=time_base -of csv=p=0 " + Quote(file)));
    char slash = 0;
    long long one = 0;
    base >> one >> slash >> timescale;
    // Without the edit list, which drops the priming packet of the audio tracks.
    std::istringstream csv(Capture("ffprobe -v error -ignore_editlist 1 -select_streams 0 "
                                   "-show_entries packet=dts,pts,duration,size -of csv=p=0 " +
                                   Quote(file)));
    std::vector<Packet> packets;
    std::string line;
    while (std::getline(csv, line)) {
        Packet p;
        long long duration = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld,%lld,%lld", &p.pts, &p.dts, &duration, &p.size) == 4) {
            p.duration = duration;
            packets.push_back(p);
        } else if (std::sscanf(line.c_str(), "%lld,%lld,N/A,%lld", &p.pts, &p.dts, &p.size) == 3) {
            packets.push_back(p);
        }
    }
    return packets;
}

long long Hns(long long ticks, long long timescale)
{
    return std::llround(static_cast<double>(ticks) * 10000000.0 / static_cast<double>(timescale));
}

std::uint32_t KindOf(const Mp4Segment& segment)
{
    const Mp4::SampleDescription& d =
        segment.moov->m_tracks.at(0).m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
    if (d.m_avcSampleEntry.m_type != 0) {
        return 10;
    }
    if (d.m_hevcSampleEntry.m_type != 0) {
        return 12;
    }
    return 14;
}

// The units of init + one media segment, checked against ffprobe's packets of the same bytes;
// `offset` is the constant of the track (set by its first segment), in 100 ns.
std::vector<MediaSample> CheckSegment(const TempDir& dir, const Bytes& bytes, std::optional<long long>& offset,
                                      const std::string& what)
{
    auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(ok) << what;
    if (!ok) {
        return {};
    }
    const std::uint32_t kind = KindOf(segment);
    std::vector<MediaSample> units = EsExtractor::Create(kind)->Extract(segment);
    const fs::path file = dir.Path() / "segment.mp4";
    WriteFile(file, bytes);
    long long timescale = 0;
    const std::vector<Packet> packets = ProbePackets(file, timescale);
    EXPECT_GT(timescale, 0) << what;
    EXPECT_EQ(units.size(), packets.size()) << what;
    if (units.size() != packets.size() || units.empty() || timescale <= 0) {
        return units;
    }
    if (!offset) {
        offset = units[0].m_decodeTime - Hns(packets[0].dts, timescale);
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Packet& p = packets[i];
        EXPECT_NEAR(units[i].m_decodeTime, Hns(p.dts, timescale) + *offset, 1) << what << " unit " << i;
        EXPECT_NEAR(units[i].m_presentationTime, Hns(p.pts, timescale) + *offset, 1) << what << " unit " << i;
        if (p.duration) {
            EXPECT_NEAR(units[i].m_duration, Hns(*p.duration, timescale), 1) << what << " unit " << i;
        }
        if (kind == 14) {
            EXPECT_EQ(static_cast<long long>(units[i].m_data.size()), p.size + 7) << what << " unit " << i;
        }
    }
    return units;
}

// The md5 column of ffmpeg's frame hashes, for two inputs decoded at the same time.
std::pair<std::vector<std::string>, std::vector<std::string>> FrameHashes(const std::string& first, const std::string& second)
{
    auto start = [](const std::string& input) {
        return popen(("ffmpeg -v error -nostdin " + input + " -map 0:v:0 -f framemd5 - 2>/dev/null").c_str(), "r");
    };
    auto collect = [](FILE* pipe) {
        std::vector<std::string> hashes;
        if (pipe == nullptr) {
            return hashes;
        }
        std::string text;
        char buffer[4096];
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, n);
        }
        pclose(pipe);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line[0] != '#') {
                hashes.push_back(line.substr(line.rfind(',') + 1));
            }
        }
        return hashes;
    };
    FILE* a = start(first);
    FILE* b = start(second);  // a few lines of text each: neither pipe fills while the other is read
    auto hashesA = collect(a);
    return {hashesA, collect(b)};
}

// Every segment of one track through the extractor against ffprobe, then the joined units
// against ffmpeg's decode or ADTS copy of the joined segments.
void CheckTrack(const Bytes& init, const std::vector<Bytes>& segments, const std::string& what)
{
    TempDir dir;
    std::optional<long long> offset;
    Bytes units;
    std::uint32_t kind = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Bytes bytes = Concat({init, segments[i]});
        const auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        ASSERT_TRUE(ok) << what;
        kind = KindOf(segment);
        for (const MediaSample& unit : CheckSegment(dir, bytes, offset, what + " segment " + std::to_string(i + 1))) {
            units.insert(units.end(), unit.m_data.begin(), unit.m_data.end());
            ++count;
        }
    }
    std::vector<Bytes> all{init};
    all.insert(all.end(), segments.begin(), segments.end());
    const fs::path joined = dir.Path() / "joined.mp4";
    WriteFile(joined, Concat(all));
    const fs::path ours = dir.Path() / "units.es";
    WriteFile(ours, units);
    if (kind == 14) {
        std::system(("ffmpeg -v error -nostdin -i " + Quote(joined) + " -map 0:a:0 -c:a copy -f adts -y " +
                     Quote(dir.Path() / "ffmpeg.adts"))
                        .c_str());
        const Bytes reference = ReadFile(dir.Path() / "ffmpeg.adts");
        EXPECT_EQ(units.size(), reference.size()) << what;
        EXPECT_TRUE(units == reference) << what << ": the ADTS streams differ";
    } else {
        const auto [reference, decoded] =
            FrameHashes("-i " + Quote(joined), std::string("-f ") + (kind == 10 ? "h264" : "hevc") + " -i " + Quote(ours));
        EXPECT_EQ(reference.size(), count) << what;
        EXPECT_EQ(decoded, reference) << what;
    }
}

Bytes Fixture(const std::string& name) { return ReadFile(kFixtures / name); }

// The record of a configuration box, rebuilt from the parsed fields, against ffprobe's extradata.
Bytes Extradata(const fs::path& file)
{
    std::istringstream lines(Capture("ffprobe -v error -select_streams 0 -show_streams -show_data " + Quote(file)));
    Bytes bytes;
    std::string line;
    bool in = false;
    while (std::getline(lines, line)) {
        if (line.rfind("extradata=", 0) == 0) {
            in = true;
            continue;
        }
        if (!in) {
            continue;
        }
        if (line.size() < 10 || line[8] != ':') {
            break;
        }
        // "00000000: 0164 000b ...  text": the hex groups sit between the colon and two spaces.
        const std::string hex = line.substr(10, line.find("  ", 10) - 10);
        std::string digits;
        for (char c : hex) {
            if (c != ' ') {
                digits += c;
            }
        }
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

void Put16(Bytes& out, std::size_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

TEST(Mp4Golden, FfmpegDashSegmentsMatchFfprobeAndFfmpeg)
{
    if (!HaveTools()) {
        GTEST_SKIP() << "ffmpeg, ffprobe or python3 not installed";
    }
    for (const char* name : {"h264", "hevc", "aac44", "aac48"}) {
        const std::string n = name;
        CheckTrack(Fixture(n + "-init.m4s"), {Fixture(n + "-seg-1.m4s"), Fixture(n + "-seg-2.m4s")}, n);
    }
}

TEST(Mp4Golden, InitSegmentsMatchFfprobesStreamData)
{
    if (!HaveTools()) {
        GTEST_SKIP() << "ffmpeg, ffprobe or python3 not installed";
    }
    TempDir dir;
    for (const char* name : {"h264", "hevc", "aac44", "aac48"}) {
        const std::string n = name;
        const Bytes bytes = Concat({Fixture(n + "-init.m4s"), Fixture(n + "-seg-1.m4s")});
        const fs::path file = dir.Path() / (n + ".mp4");
        WriteFile(file, bytes);
        const auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        ASSERT_TRUE(ok) << n;
        const Mp4::SampleDescription& d =
            segment.moov->m_tracks.at(0).m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
        const Bytes extradata = Extradata(file);
        if (n == "h264") {
            const Mp4::AVCConfigurationBox& c = d.m_avcSampleEntry.m_avcConfig;
            Bytes record{c.m_configurationVersion, c.m_AVCProfileIndication, c.m_profileCompatibility, c.m_AVCLevelIndication,
                         static_cast<std::uint8_t>(0xFC | c.m_lengthSizeMinusOne),
                         static_cast<std::uint8_t>(0xE0 | c.m_sequenceParameterSets.size())};
            for (const Bytes& s : c.m_sequenceParameterSets) {
                Put16(record, s.size());
                record.insert(record.end(), s.begin(), s.end());
            }
            record.push_back(static_cast<std::uint8_t>(c.m_pictureParameterSets.size()));
            for (const Bytes& s : c.m_pictureParameterSets) {
                Put16(record, s.size());
                record.insert(record.end(), s.begin(), s.end());
            }
            ASSERT_GE(extradata.size(), record.size());
            EXPECT_EQ(Bytes(extradata.begin(), extradata.begin() + static_cast<std::ptrdiff_t>(record.size())), record);
            EXPECT_EQ(c.m_chromaFormat, extradata.size() > record.size() ? (extradata[record.size()] & 3) : 0);
        } else if (n == "hevc") {
            const Mp4::HevcConfiguationBox& c = d.m_hevcSampleEntry.m_hevcConfig;
            Bytes arrays;
            for (const Mp4::HevcNalArray& a : c.m_arrays) {
                arrays.push_back(static_cast<std::uint8_t>((a.arrayCompleteness << 7) | a.nalUnitType));
                Put16(arrays, a.nalUnits.size());
                for (const Mp4::HevcNalUnit& u : a.nalUnits) {
                    Put16(arrays, u.nalUnit.size());
                    arrays.insert(arrays.end(), u.nalUnit.begin(), u.nalUnit.end());
                }
            }
            ASSERT_GE(extradata.size(), 23u);
            EXPECT_EQ(extradata[22], c.m_arrays.size());
            EXPECT_EQ(Bytes(extradata.begin() + 23, extradata.end()), arrays);
            EXPECT_EQ(extradata[1] & 0x1F, c.m_generalProfileIdc);
            EXPECT_EQ(extradata[12], c.m_generalLevelIdc);
        } else {
            const Mp4::AudioSpecificConfig& asc =
                d.m_mp4AudioSampleEntry.m_esd.m_esDescriptor.m_decConfigDescr.m_audioSpecificConfig;
            std::istringstream fields(
                Capture("ffprobe -v error -select_streams 0 -show_entries stream=profile,sample_rate,channels -of csv=p=0 " + Quote(file)));
            std::string profile;
            long rate = 0, channels = 0;
            std::getline(fields, profile, ',');
            fields >> rate;
            fields.ignore(1);
            fields >> channels;
            static const long kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
            EXPECT_EQ(profile, "LC") << n;
            EXPECT_EQ(asc.m_audioObjectType, 2u) << n;
            ASSERT_LT(asc.m_samplingFrequencyIndex, 13u);
            EXPECT_EQ(kRates[asc.m_samplingFrequencyIndex], rate) << n;
            EXPECT_EQ(asc.m_channelConfiguration, channels) << n;
            EXPECT_EQ(d.m_mp4AudioSampleEntry.m_samplerate >> 16, static_cast<std::uint32_t>(rate)) << n;
        }
    }
}

TEST(Mp4Golden, AGlobalSegmentIndexListsTheFragmentSizes)
{
    if (!HaveTools()) {
        GTEST_SKIP() << "ffmpeg, ffprobe or python3 not installed";
    }
    const fs::path file = kFixtures / "h264-global-sidx.mp4";
    const Bytes bytes = ReadFile(file);
    const auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(segment.sidx.has_value());
    // A box scan of the file: the size of each moof plus the mdat after it.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read();p=0;out=[];cur=None\n"
        "while p+8<=len(d):\n"
        " s,t=struct.unpack('>I4s',d[p:p+8])\n"
        " if s==1: s=struct.unpack('>Q',d[p+8:p+16])[0]\n"
        " if t==b'moof': cur=s\n"
        " elif t==b'mdat' and cur is not None: out.append(cur+s);cur=None\n"
        " p+=s\n"
        "print(' '.join(map(str,out)))\n";
    TempDir scan;
    std::ofstream(scan.Path() / "scan.py") << script;
    std::istringstream scanned(Capture("python3 " + Quote(scan.Path() / "scan.py") + " " + Quote(file)));
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t s = 0; scanned >> s;) {
        sizes.push_back(s);
    }
    std::vector<std::uint32_t> referenced;
    for (const Mp4::SegmentReference& r : segment.sidx->m_references) {
        referenced.push_back(r.referencedSize);
        EXPECT_EQ(r.referenceType, 0u);
    }
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(referenced, sizes);
    EXPECT_EQ(segment.moofs.size(), sizes.size());
    // The whole file through the extractor as one buffer: every frame, in ffprobe's times.
    TempDir dir;
    std::optional<long long> offset;
    EXPECT_EQ(CheckSegment(dir, bytes, offset, "global sidx").size(), 50u);
}

namespace {

// One stream of a shared capture remuxed with -c copy to DASH (6 s at most, 2-s segments), then
// checked as the fixtures are.
void CheckRealStream(const char* file, const char* map, const char* tag)
{
    const fs::path source = fs::path(QV_SHARED_TESTDATA) / "peer/input" / (std::string(file) + ".ts");
    const std::string what = std::string(file) + " " + map;
    if (!fs::exists(source)) {
        GTEST_SKIP() << source << " not found";
    }
    const std::string input = "-probesize 10M -analyzeduration 10M -i " + Quote(source);
    const std::string packets = Capture("ffprobe -v error " + input + " -select_streams " + map +
                                        ":0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0");
    if (std::atol(packets.c_str()) == 0) {
        GTEST_SKIP() << what << " has no packets in this capture";
    }
    TempDir dir;
    const std::string command = "ffmpeg -v error -nostdin " + input + " -map 0:" + map + ":0 -c copy " + tag +
                                " -t 6 -f dash -seg_duration 2 -use_template 1 -use_timeline 0 "
                                "-init_seg_name init.m4s -media_seg_name 'seg-$Number$.m4s' " +
                                Quote(dir.Path() / "stream.mpd") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Bytes> segments;
    for (int i = 1; fs::exists(dir.Path() / ("seg-" + std::to_string(i) + ".m4s")); ++i) {
        segments.push_back(ReadFile(dir.Path() / ("seg-" + std::to_string(i) + ".m4s")));
    }
    ASSERT_FALSE(segments.empty()) << what;
    CheckTrack(ReadFile(dir.Path() / "init.m4s"), segments, what);
}

}  // namespace

TEST(Mp4Golden, RealH264RemuxedToDash)
{
    if (!HaveTools()) {
        GTEST_SKIP() << "ffmpeg, ffprobe or python3 not installed";
    }
    CheckRealStream("test-072", "v", "-tag:v avc1");
}

TEST(Mp4Golden, RealAacRemuxedToDash)
{
    if (!HaveTools()) {
        GTEST_SKIP() << "ffmpeg, ffprobe or python3 not installed";
    }
    CheckRealStream("test-072", "a", "-tag:a mp4a");
    // test-137's AAC stream carries no packets in this capture: nothing to remux there.
}

TEST(Mp4Golden, RealHevcRemuxedToDash)
{
    if (!HaveTools()) {
        GTEST_SKIP() << "ffmpeg, ffprobe or python3 not installed";
    }
    CheckRealStream("test-137", "v", "-tag:v hvc1");
}

}  // namespace Mp4GoldenTestLocal
