// The readers on real broadcast captures, checked against the reference reports: packet headers,
// adaptation fields and PSI sections through ByteReader, PCR and PES time stamps through BitReader
// (33-bit fields read in pieces), and the stream-type tables against the reference's own view of
// which PIDs carry audio and video.

#include "Quillonview/foundation/BitReader.h"
#include "Quillonview/foundation/ByteReader.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/readers/MiniJson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace ReadersGoldenTestLocal {

namespace {

namespace fs = std::filesystem;

fs::path PeerFolder()
{
    // The build must define QV_SHARED_TESTDATA as the folder that holds the peer captures.
    return fs::path(QV_SHARED_TESTDATA) / "peer";
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps capture bytes from being changed by newline translation. A file that
    // cannot be opened gives an empty string, so the tests check that it exists first.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counters for one PID. The defaults also stand for a PID that does not occur in the capture: the
// counts are 0, and -1 means no value was seen, which no real clock or time stamp can be.
struct PidStats {
    std::int64_t total = 0;
    std::int64_t adaptationFields = 0;
    std::int64_t pcrs = 0;
    // First and last follow packet order, not size, so a clock that wraps may leave last below
    // first.
    std::int64_t firstPcr = -1, lastPcr = -1;
    std::int64_t pes = 0;
    std::int64_t pts = 0, dts = 0;
    std::int64_t firstPts = -1, lastPts = -1;
    std::int64_t streamId = -1;
};

struct ElementaryStream {
    std::uint32_t type;
    std::uint32_t pid;
    std::int32_t descriptorKind;
};

// A 33-bit time stamp of a PES header: 4-bit prefix, then 3 + 15 + 15 bits, each followed by a
// marker bit. The bit reader hands out at most 31 bits at a time, so the pieces are read apart.
std::int64_t ReadTimeStamp(BitReader& bits)
{
    bits.ReadBits(4);
    const std::int64_t high = bits.ReadBits(3);
    bits.ReadBits(1);
    const std::int64_t middle = bits.ReadBits(15);
    bits.ReadBits(1);
    const std::int64_t low = bits.ReadBits(15);
    // The last marker bit is read first in this test, so it is consumed whatever the other pieces
    // hold and a following DTS starts at its own first bit. One stamp takes 40 bits, five bytes.
    // Any negative piece gives -1, which callers treat as no stamp.
    if (bits.ReadBits(1) < 0 || high < 0 || middle < 0 || low < 0) {
        return -1;
    }
    // The pieces are 64 bits wide because high can be 7, and 7 << 30 does not fit in 32 bits. High
    // 1, middle 0 and low 5 give 1073741829.
    return (high << 30) | (middle << 15) | low;
}

// Walks tag, length and body of each descriptor and returns the hint for the stream-type tables,
// or 0 when no tag matches. If several match, the last one wins.
std::int32_t DescriptorKindOf(ByteReader descriptors)
{
    std::int32_t kind = 0;
    while (descriptors.Remaining() > 0) {
        const std::uint8_t tag = descriptors.ReadUInt8();
        const std::uint8_t length = descriptors.ReadUInt8();
        switch (tag) {
        case 0x56: kind = kDescriptorKindTeletext; break;
        case 0x59: kind = kDescriptorKindDvbSubtitling; break;
        case 0x6A: kind = kDescriptorKindAc3; break;
        case 0x7A: kind = kDescriptorKindEac3; break;
        default: break;
        }
        // Runs for unknown tags too; without it the body would be read as the next tag.
        descriptors.Skip(length);
    }
    return kind;
}

// What the packets of one capture show, read only through the two readers.
struct Capture {
    std::map<std::uint32_t, PidStats> pids;
    std::vector<ElementaryStream> streams;  // from the first complete PMT seen
    std::int64_t malformed = 0;

    void ParsePmt(ByteReader section)
    {
        // PMTs are repeated in a stream; once streams is filled, later ones are ignored, so the
        // list is not doubled. It therefore describes one program.
        if (!streams.empty() || section.ReadUInt8() != 0x02) {
            return;
        }
        // The low 12 bits are the length, counted from the byte after this field.
        const std::uint32_t sectionLength = static_cast<std::uint32_t>(section.ReadUInt(2) & 0x0FFF);
        ByteReader body = section.CreateReader(static_cast<std::int32_t>(sectionLength));
        body.Skip(5 + 2);  // program number, version, section numbers; PCR PID
        const std::int32_t programInfoLength = static_cast<std::int32_t>(body.ReadUInt(2) & 0x0FFF);
        body.Skip(programInfoLength);
        // With a section length of 18 and no program descriptors, 9 bytes are left here: one
        // five-byte entry, then the four CRC bytes, and the loop ends.
        while (body.Remaining() > 4) {  // the CRC ends the section
            const std::uint32_t type = body.ReadUInt8();
            const std::uint32_t pid = static_cast<std::uint32_t>(body.ReadUInt(2) & 0x1FFF);
            const std::int32_t infoLength = static_cast<std::int32_t>(body.ReadUInt(2) & 0x0FFF);
            streams.push_back({type, pid, DescriptorKindOf(body.CreateReader(infoLength))});
            // CreateReader leaves body where it was, so the descriptors have to be skipped
            // separately.
            body.Skip(infoLength);
        }
    }

    void ParsePes(ByteReader payload, PidStats& stats)
    {
        // Other payloads that start in this packet, such as sections on PIDs not listed in the
        // PAT, lack the start code and leave without being counted.
        if (payload.PeekUInt(3) != 0x000001) {
            return;
        }
        payload.Skip(3);
        // Counted before the header checks, so streams without the optional header still add to
        // pes and set streamId.
        ++stats.pes;
        const std::uint8_t streamId = payload.ReadUInt8();
        stats.streamId = streamId;
        payload.Skip(2);  // PES_packet_length
        // Streams without the optional header: program stream map, padding, private_stream_2,
        // ECM, EMM, directory, DSM-CC, H.222.1 type E.
        static constexpr std::uint8_t kNoHeader[] = {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xFF, 0xF2, 0xF8};
        if (std::find(std::begin(kNoHeader), std::end(kNoHeader), streamId) != std::end(kNoHeader)) {
            return;
        }
        BitReader bits(payload.Current(), payload.End());
        // The optional header starts with the bits 10; anything else carries no time stamps in
        // this layout.
        if (bits.ReadBits(2) != 2) {
            return;
        }
        bits.ReadBits(6);
        const std::int32_t ptsDts = bits.ReadBits(2);
        bits.ReadBits(6);
        bits.ReadBits(8);  // PES_header_data_length
        // 2 means a PTS alone, 3 a PTS followed by a DTS. The PTS must be read first, because the
        // DTS begins where it ends.
        if (ptsDts == 2 || ptsDts == 3) {
            const std::int64_t pts = ReadTimeStamp(bits);
            if (pts >= 0) {
                ++stats.pts;
                stats.lastPts = pts;
                if (stats.firstPts < 0) {
                    stats.firstPts = pts;
                }
            }
            if (ptsDts == 3 && ReadTimeStamp(bits) >= 0) {
                ++stats.dts;
            }
        }
    }

    void ParsePacket(ByteReader packet)
    {
        if (packet.ReadUInt8() != 0x47) {
            ++malformed;
            return;
        }
        // The 16 bits hold three flags and the 13-bit PID: 0x4100 means a unit starts here, on PID
        // 0x100.
        const std::uint32_t header = static_cast<std::uint32_t>(packet.ReadUInt(2));
        const bool unitStart = (header & 0x4000) != 0;
        const std::uint32_t pid = header & 0x1FFF;
        const std::uint8_t control = packet.ReadUInt8();
        PidStats& stats = pids[pid];
        ++stats.total;
        // In control, 0x20 announces an adaptation field and 0x10 a payload; both may be set, with
        // the field first.
        if ((control & 0x20) != 0) {
            ++stats.adaptationFields;
            const std::uint8_t length = packet.ReadUInt8();
            ByteReader field = packet.CreateReader(length);
            // A length of 0 is a lone stuffing byte with no flags byte behind it, so the flags are
            // read only for a longer field.
            if (length > 0 && (field.ReadUInt8() & 0x10) != 0) {
                // PCR: 33-bit base, 6 reserved bits, 9-bit extension.
                BitReader bits(field.Current(), field.End());
                const std::int64_t baseHigh = bits.ReadBits(3);
                const std::int64_t baseLow = bits.ReadBits(30);
                bits.ReadBits(6);
                const std::int64_t extension = bits.ReadBits(9);
                if (baseHigh >= 0 && baseLow >= 0 && extension >= 0) {
                    // The base counts at 90 kHz and the extension at 27 MHz: a base of 90000 with
                    // extension 0 gives 27000000, one second.
                    const std::int64_t pcr = ((baseHigh << 30) | baseLow) * 300 + extension;
                    ++stats.pcrs;
                    stats.lastPcr = pcr;
                    if (stats.firstPcr < 0) {
                        stats.firstPcr = pcr;
                    }
                }
            }
            packet.Skip(length);
        }
        // Sections and PES headers are read only from the packet in which they start; later
        // packets are counted but not joined to it.
        if ((control & 0x10) == 0 || !unitStart) {
            return;
        }
        // PMT PIDs are known only after a PAT has been read, so a PMT that comes earlier goes to
        // ParsePes instead.
        if (pid == 0 || (!pids.empty() && IsPmtPid(pid))) {
            // The pointer field gives the number of bytes before the new section, left over from
            // the previous one.
            const std::uint8_t pointer = packet.ReadUInt8();
            packet.Skip(pointer);
            if (pid == 0) {
                ParsePat(packet);
            } else {
                ParsePmt(packet);
            }
            return;
        }
        ParsePes(packet, stats);
    }

    void ParsePat(ByteReader section)
    {
        if (section.ReadUInt8() != 0x00) {
            return;
        }
        const std::int32_t length = static_cast<std::int32_t>(section.ReadUInt(2) & 0x0FFF);
        ByteReader body = section.CreateReader(length);
        body.Skip(5);
        while (body.Remaining() > 4) {
            const std::uint64_t program = body.ReadUInt(2);
            const std::uint32_t pid = static_cast<std::uint32_t>(body.ReadUInt(2) & 0x1FFF);
            // Program 0 points to the network PID, not to a PMT. Repeated PATs add the same PIDs
            // again, which does not change the lookup.
            if (program != 0) {
                pmtPids.push_back(pid);
            }
        }
    }

    bool IsPmtPid(std::uint32_t pid) const { return std::find(pmtPids.begin(), pmtPids.end(), pid) != pmtPids.end(); }

    std::vector<std::uint32_t> pmtPids;
};

Capture ReadCapture(const std::string& bytes)
{
    Capture capture;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ByteReader file(data, bytes.size());
    // A remainder shorter than one packet at the end is ignored.
    while (file.Remaining() >= 188) {
        // One place catches what a damaged packet does to the readers.
        try {
            capture.ParsePacket(file.CreateReader(188));
        } catch (const OutOfBoundsException&) {
            ++capture.malformed;
        } catch (const std::invalid_argument&) {
            ++capture.malformed;
        }
        // Outside the try block, so the loop moves on after a bad packet as well. Counts made
        // before the exception stay.
        file.Skip(188);
    }
    return capture;
}

class ReadersGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadersGolden, PacketsClocksAndTimeStampsMatchTheReference)
{
    const std::string name = GetParam();
    const fs::path stream = PeerFolder() / "input" / (name + ".ts");
    const fs::path report = PeerFolder() / "reference" / name / (name + ".tsp.analyze.json");
    // Missing captures skip the test rather than fail it.
    if (!fs::exists(stream) || !fs::exists(report)) {
        GTEST_SKIP() << "reference capture not available: " << stream;
    }
    const Capture capture = ReadCapture(ReadFile(stream));
    EXPECT_EQ(capture.malformed, 0);

    // The parser views a temporary string that lives until the end of this statement; the tree
    // keeps its own copies.
    const MiniJson::Value reference = MiniJson::Parser(ReadFile(report)).Parse();
    // A report that could not be parsed is a null value and stops here. The check after it
    // prevents a loop over nothing from passing.
    ASSERT_EQ(reference["pids"].kind, MiniJson::Value::Kind::Array);
    ASSERT_FALSE(reference["pids"].items.empty());
    for (const MiniJson::Value& pid : reference["pids"].items) {
        const std::uint32_t id = static_cast<std::uint32_t>(pid["id"].integer);
        SCOPED_TRACE("PID " + std::to_string(id));
        const auto found = capture.pids.find(id);
        // A PID listed in the report but absent from the capture is compared as all zeros.
        const PidStats stats = found != capture.pids.end() ? found->second : PidStats{};
        const MiniJson::Value& packets = pid["packets"];
        EXPECT_EQ(stats.total, packets["total"].integer);
        EXPECT_EQ(stats.adaptationFields, packets["af"].integer);
        EXPECT_EQ(stats.pcrs, packets["pcr"].integer);
        EXPECT_EQ(stats.pts, packets["pts"].integer);
        EXPECT_EQ(stats.dts, packets["dts"].integer);
        if (pid.Has("pes")) {
            EXPECT_EQ(stats.pes, pid["pes"].integer);
        }
        // Without Has, a missing member would read as 0 and clash with the -1 of an unseen stream
        // id. The same holds for the first and last values below.
        if (pid.Has("pes-stream-id")) {
            EXPECT_EQ(stats.streamId, pid["pes-stream-id"].integer);
        }
        if (pid.Has("first-pts")) {
            EXPECT_EQ(stats.firstPts, pid["first-pts"].integer);
            EXPECT_EQ(stats.lastPts, pid["last-pts"].integer);
        }
        if (pid.Has("first-pcr")) {
            EXPECT_EQ(stats.firstPcr, pid["first-pcr"].integer);
            EXPECT_EQ(stats.lastPcr, pid["last-pcr"].integer);
        }
    }
}

TEST_P(ReadersGolden, ElementaryStreamsAndTheirKindsMatchTheReference)
{
    const std::string name = GetParam();
    const fs::path stream = PeerFolder() / "input" / (name + ".ts");
    const fs::path psi = PeerFolder() / "reference" / name / (name + ".tspsi.txt");
    const fs::path report = PeerFolder() / "reference" / name / (name + ".tsp.analyze.json");
    if (!fs::exists(stream) || !fs::exists(psi) || !fs::exists(report)) {
        GTEST_SKIP() << "reference capture not available: " << stream;
    }
    const Capture capture = ReadCapture(ReadFile(stream));

    // "Elementary stream: type 0x1B (AVC video), PID: 0x0424 (1060)"
    const std::string text = ReadFile(psi);
    const std::regex line(R"(Elementary stream: type 0x([0-9A-F]{2}) \([^)]*\), PID: 0x([0-9A-F]{4}))");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        // Both groups are hex: the sample line gives the pair 27 and 1060.
        expected.emplace_back(std::stoul((*it)[1], nullptr, 16), std::stoul((*it)[2], nullptr, 16));
    }
    ASSERT_FALSE(expected.empty());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> read;
    for (const ElementaryStream& es : capture.streams) {
        read.emplace_back(es.type, es.pid);
    }
    // The order counts too: the streams must appear as they do in the PMT.
    EXPECT_EQ(read, expected);

    // The reference marks each PID as audio or video; our stream-type icons must agree.
    const MiniJson::Value reference = MiniJson::Parser(ReadFile(report)).Parse();
    for (const ElementaryStream& es : capture.streams) {
        // Standard 0 selects the DVB tables, where descriptor kinds name private streams.
        const std::int32_t icon = GetStreamTypeIcon(es.type, es.descriptorKind, 0);
        const std::u16string longName = GetStreamTypeLongName(es.type, 0, es.descriptorKind, 0);
        for (const MiniJson::Value& pid : reference["pids"].items) {
            if (static_cast<std::uint32_t>(pid["id"].integer) != es.pid) {
                continue;
            }
            SCOPED_TRACE("PID " + std::to_string(es.pid) + " " + pid["description"].text);
            // A missing video or audio member reads as false, so the icon must then be a different
            // one.
            EXPECT_EQ(icon == 9, pid["video"].boolean);
            EXPECT_EQ(icon == 13, pid["audio"].boolean);
            // rfind with position 0 tests whether the description starts with the word. The name
            // can match only if DescriptorKindOf found the teletext tag.
            if (pid["description"].text.rfind("Teletext", 0) == 0) {
                EXPECT_EQ(longName, u"Teletext Data");
            }
        }
    }
}

// substr(5) cuts off "test-", leaving 012 and 072, because test names may not contain a hyphen.
INSTANTIATE_TEST_SUITE_P(PeerCaptures, ReadersGolden, ::testing::Values("test-012", "test-072"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

}  // namespace

}  // namespace ReadersGoldenTestLocal
