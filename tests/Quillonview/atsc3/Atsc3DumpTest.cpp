// qv-atsc3dump against Python's own LLS decode, on the real captures and on captures the
// generator writes (plain LLS, signed multi-tables, the real capture wrapped in ALP and in an STL
// tunnel), and the generator's datagrams against tshark; a simulated receiver port playing the
// shared link-layer capture against the same capture read as a file.

#include "tools/atsc3dump/Atsc3Dump.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Lls.h"
#include "tools/atsc3gen/builders/MhasMp4.h"
#include "tools/atsc3gen/builders/Stltp.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace Atsc3DumpTestLocal {
namespace {

namespace fs = std::filesystem;

// QV_SHARED_TESTDATA and QV_SOURCE_DIR must come from the build as string literals. The shared
// captures need not be present on a machine, so the tests check that a file exists before they use
// it.
const fs::path kShared = fs::path(QV_SHARED_TESTDATA) / "atsc3";
const fs::path kScript = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/slt_flows.py";
const fs::path kRealCapture = kShared / "pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";

// Gives back what the command printed, with the error output folded in, so that a program's
// complaint shows up in the comparison that fails. The exit status is dropped, and a pipe that
// cannot be opened gives an empty string. In a pipeline the redirection applies to the last
// program alone.
std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // The buffer has no terminating zero, so each piece is appended by its length; a count of
        // 0 means the end of the output or a read error.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The shell's own lookup is asked, and its exit status 0 means that the program was found on the
// PATH.
bool Have(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The process id in the name keeps test programs running side by side apart. Two objects in one
// process would share the path, and the first to go would delete it for both, so each test holds a
// single one.
class Folder {
public:
    Folder() : path(fs::temp_directory_path() / ("qv_atsc3dump_" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

// A failed run is reported here, but the text written so far is still returned, so the caller's
// checks go on with it. EXPECT is needed because ASSERT cannot be used in a function that returns
// a value.
std::string Dump(const std::string& capture, const Atsc3Dump::Options& options = {})
{
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(Atsc3Dump::RunAtsc3Dump(capture, options, out, error)) << error;
    return out.str();
}

// The dump's services and flows in the script's canonical form.
std::string Canonical(const Folder& folder, const std::string& json)
{
    const std::string file = folder.File("dump.json");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(file) << json;
    return RunCommand("python3 '" + kScript.string() + "' dump '" + file + "'");
}

// The script prints its own decode in the same form that its "dump" mode gives for a dump, so the
// two texts can be compared as they are.
std::string PythonDecode(const std::string& capture)
{
    return RunCommand("python3 '" + kScript.string() + "' capture '" + capture + "'");
}

// For the wrapped cases plain and capture differ: Python reads the bare capture, while the dump
// has to dig the same services out of the tunnel. For the others both name the same file.
struct Generated {
    std::string name;
    std::string plain;    // what Python decodes
    std::string capture;  // what the dump reads
    std::string probe;    // the probe's answer in the dump
};

// Each case passes when the dump, brought into canonical form, equals Python's decode. Absent
// shared captures are printed and left out without failing, so a machine without them still tests
// the generated ones.
TEST(Atsc3Dump, TheSltServicesAndFlowsAreThoseThatPythonFinds)
{
    if (!Have("python3"))
        GTEST_SKIP() << "python3 is not installed";
    Folder folder;
    std::vector<Generated> cases;
    // The link-layer capture in this list is expected to probe like the plain ones, as mode 1; the
    // other two answers come from the captures wrapped in a tunnel further down.
    for (const char* real : {"pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap", "pcap/libatsc3_lls_signed_multitable_1pkt.pcap",
                             "pcap/libatsc3_lls_fragment_1pkt.pcap", "alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap"}) {
        if (fs::exists(kShared / real))
            cases.push_back({real, (kShared / real).string(), (kShared / real).string(), "route-mmt"});
        else
            std::printf("shared test data absent: %s\n", real);
    }
    // Generated LLS: pcapng with each table alone, pcap with one signed multi-table nested twice.
    const std::vector<Atsc3Gen::LlsTable> tables{{1, 0, Atsc3Gen::DefaultSlt(7)},
                                                 {3, 0, "<SystemTime currentUtcOffset=\"37\"/>"}};
    {
        Atsc3Gen::CaptureWriter writer(folder.File("lls.pcapng"));
        for (const auto& table : tables)
            writer.Write(0, Atsc3Gen::BuildIpv4Udp({1, 2, 3, 4}, 1, Atsc3Gen::kLlsGroup, Atsc3Gen::kLlsPort,
                                                   Atsc3Gen::BuildLlsPayload(table)));
        // Both writers are closed before the loop below opens their files, so that nothing is left
        // unwritten.
        writer.Close();
        Atsc3Gen::CaptureWriter signedWriter(folder.File("signed.pcap"));
        signedWriter.Write(0, Atsc3Gen::BuildIpv4Udp({1, 2, 3, 4}, 1, Atsc3Gen::kLlsGroup, Atsc3Gen::kLlsPort,
                                                     Atsc3Gen::BuildSignedMultiTable(tables, 256, 2)));
        signedWriter.Close();
    }
    cases.push_back({"generated pcapng", folder.File("lls.pcapng"), folder.File("lls.pcapng"), "route-mmt"});
    cases.push_back({"generated signed", folder.File("signed.pcap"), folder.File("signed.pcap"), "route-mmt"});
    if (fs::exists(kRealCapture)) {
        // One reading of the real capture feeds both wrappings, so each must lead back to the same
        // services that Python finds in the bare file.
        const auto packets = Atsc3Gen::ReadCaptureIp(kRealCapture.string());
        Atsc3Gen::WriteAlpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 1}, 5000}, packets, folder.File("alp.pcap"));
        Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 9}, 30000}, packets, folder.File("stltp.pcapng"));
        cases.push_back({"real in ALP", kRealCapture.string(), folder.File("alp.pcap"), "alp"});
        cases.push_back({"real in STLTP", kRealCapture.string(), folder.File("stltp.pcapng"), "stltp"});
    }
    for (const Generated& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = PythonDecode(c.plain);
        const std::string json = Dump(c.capture);
        // Turns the case's name for the encapsulation into the number in the dump: "alp" is 0,
        // "stltp" is 2 and anything else, here "route-mmt", is 1. The start of the dump is shown
        // when it does not match.
        EXPECT_NE(json.find("\"probe\": {\"mode\": " + std::string(c.probe == "alp" ? "0" : c.probe == "stltp" ? "2" : "1")),
                  std::string::npos) << json.substr(0, 400);
        EXPECT_EQ(Canonical(folder, json), expected);
        // Checks that the counter is written at all; its value is left open because it differs
        // from case to case.
        EXPECT_NE(json.find("\"lls\": {\"datagrams\": "), std::string::npos);
    }
}

// The dump's own checks come first and need the shared capture alone. The tshark part follows, so
// a machine without tshark still runs the first half before the test is marked as skipped.
TEST(Atsc3Dump, WrappedCapturesCarryTheLinkLayerRecordsWritten)
{
    if (!fs::exists(kRealCapture))
        GTEST_SKIP() << "shared test data absent: " << kRealCapture;
    Folder folder;
    const auto packets = Atsc3Gen::ReadCaptureIp(kRealCapture.string());
    Atsc3Gen::WriteAlpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 1}, 5000}, packets, folder.File("alp.pcap"));
    Atsc3Gen::StltpL1 l1;
    // These three values are looked up again in the dump below (id 3, size 777777, 99 symbols), so
    // both places must change together.
    l1.plpId = 3;
    l1.plpSize = 777777;
    l1.numOfdmSymbols = 99;
    Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 9}, 30000}, packets, folder.File("stltp.pcap"), l1);

    const std::string alp = Dump(folder.File("alp.pcap"));
    EXPECT_NE(alp.find("\"lmt\": [{\"plpId\": 0, \"multicasts\": ["), std::string::npos);
    EXPECT_NE(alp.find("\"destination\": \"224.0.23.60:4937\""), std::string::npos);
    EXPECT_NE(alp.find("\"tunnel\": \"239.0.0.1:5000\""), std::string::npos);

    const std::string stltp = Dump(folder.File("stltp.pcap"));
    EXPECT_NE(stltp.find("\"locked\": true"), std::string::npos) << stltp;
    EXPECT_NE(stltp.find("\"plps\": [{\"id\": 3, \"lls\": true, \"layer\": 0, \"start\": 0, \"size\": 777777"), std::string::npos);
    EXPECT_NE(stltp.find("\"firstSubNumOfdmSymbols\": 99"), std::string::npos);
    // The gap counter and the dropped-byte counter must both be zero: the tunnel written by the
    // generator has to be read through without a break.
    EXPECT_NE(stltp.find("\"tunnelGaps\": 0"), std::string::npos);
    EXPECT_NE(stltp.find("\"alpBytesDropped\": 0"), std::string::npos);

    // Read as plain IP, the wrapped capture gives nothing of the broadcast.
    Atsc3Dump::Options plain;
    // Setting the mode replaces the probe's choice. Mode 1 takes the outer datagrams as they are,
    // so the packets inside the ALP tunnel stay unread and no SLT is found.
    plain.mode = 1;
    EXPECT_NE(Dump(folder.File("alp.pcap"), plain).find("\"slt\": null"), std::string::npos);

    if (!Have("tshark"))
        GTEST_SKIP() << "tshark is not installed";
    // Sorting and counting folds equal address and port pairs into one line, so a single line
    // means that all the datagrams go to the tunnel's endpoint. The count in front of the line is
    // why the text is searched and not compared whole.
    const std::string alpFields = RunCommand("tshark -r '" + folder.File("alp.pcap") + "' -T fields -e ip.dst -e udp.dstport | sort | uniq -c");
    EXPECT_NE(alpFields.find("239.0.0.1\t5000"), std::string::npos) << alpFields;
    EXPECT_EQ(std::count(alpFields.begin(), alpFields.end(), '\n'), 1) << alpFields;
    // tshark is told to read this port as RTP. One line in the result then means that version,
    // payload type and destination are the same in all the packets.
    const std::string rtp = RunCommand("tshark -r '" + folder.File("stltp.pcap") +
                                "' -d udp.port==30000,rtp -T fields -e ip.dst -e udp.dstport -e rtp.version -e rtp.p_type | sort | uniq -c");
    EXPECT_NE(rtp.find("239.0.0.9\t30000\t2\t97"), std::string::npos) << rtp;
    EXPECT_EQ(std::count(rtp.begin(), rtp.end(), '\n'), 1) << rtp;
}

// Four datagrams go in and one may come out as a service list: the other three must be refused,
// each counted under its reason, without spoiling the good one.
TEST(Atsc3Dump, NestingBeyondTheCapAndBombsAreCountedNotTaken)
{
    Folder folder;
    const std::vector<Atsc3Gen::LlsTable> tables{{1, 0, Atsc3Gen::DefaultSlt(7)}};
    // The table is 20 MiB of blanks. An IPv4 datagram holds at most 65535 bytes, so a table of
    // this size can travel only in compressed form and shows its size when it is unpacked.
    std::string bomb(20u * 1024 * 1024, ' ');
    // Overwrites the first five blanks, so the length stays exactly 20 MiB.
    bomb.replace(0, 5, "<SLT>");
    Atsc3Gen::CaptureWriter writer(folder.File("hostile.pcap"));
    // Depth 3 is the last one accepted; 4 is just over the cap and 40 far over it, which makes the
    // count of 2 expected below.
    for (const int nesting : {3, 4, 40})
        writer.Write(0, Atsc3Gen::BuildIpv4Udp({1, 2, 3, 4}, 1, Atsc3Gen::kLlsGroup, Atsc3Gen::kLlsPort,
                                               Atsc3Gen::BuildSignedMultiTable(tables, 0, nesting)));
    writer.Write(0, Atsc3Gen::BuildIpv4Udp({1, 2, 3, 4}, 1, Atsc3Gen::kLlsGroup, Atsc3Gen::kLlsPort,
                                           Atsc3Gen::BuildLlsPayload(Atsc3Gen::LlsTable{1, 1, bomb})));
    writer.Close();
    const std::string json = Dump(folder.File("hostile.pcap"));
    // One table is refused for its size and two for their depth. Both counters are matched in one
    // string, so their order in the dump matters as well.
    EXPECT_NE(json.find("\"tablesTooLarge\": 1, \"nestingTooDeep\": 2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"serviceId\": 5001"), std::string::npos);  // the one within the cap
}

// The same scene is read twice, as the whole file and as the segments joined, and both must give
// the same packets.
TEST(Atsc3Gen, MhasPresentationIsWhatFfprobeReads)
{
    // The project's MPEG-H scene (24 access units of 1024 samples at 48 kHz) as the generator lays
    // it into fragmented MP4, read by ffprobe. (Its DASH reader takes a presentation shorter than a
    // second for one segment, so the folder's segments are read as the whole file they make.)
    if (!Have("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const Atsc3Gen::Bytes scene = QvTest::ReadFileBytes<Atsc3Gen::Bytes>(fs::path(QV_SOURCE_DIR) / "tests/fixtures/mpegh/scene.mhas");
    // Stops the test if the scene was not read; the shortened copy at the end also needs at least
    // one byte to cut off.
    ASSERT_GT(scene.size(), 1000u);
    Folder folder;
    const Atsc3Gen::MhasPresentation presentation = Atsc3Gen::BuildMhasPresentation(scene, 5);
    // The list of chunk names below is written for exactly five segments and has to follow if this
    // number changes.
    EXPECT_EQ(presentation.segments.size(), 5u);
    EXPECT_EQ(presentation.codecs, "mhm1.0x0C");
    Atsc3Gen::WriteMhasPresentation(presentation, folder.File("dash"));
    // The initialisation segment has to come first and the chunks in their order, since the
    // fragments rely on the track description in it.
    std::ofstream joined(folder.File("joined.mp4"), std::ios::binary);
    for (const char* file : {"init-stream0.m4s", "chunk-stream0-00001.m4s", "chunk-stream0-00002.m4s",
                             "chunk-stream0-00003.m4s", "chunk-stream0-00004.m4s", "chunk-stream0-00005.m4s"})
        joined << std::ifstream(folder.File("dash") + "/" + file, std::ios::binary).rdbuf();
    // Another process reads the file next, so the data must have left the stream's buffer.
    joined.close();
    for (const std::string& path : {folder.File("dash") + "/stream0.mp4", folder.File("joined.mp4")}) {
        SCOPED_TRACE(path);
        // Only errors are printed besides the two fields, and RunCommand folds them in, so any
        // error breaks the equality.
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_tag_string,sample_rate -of default=nw=1 '" +
                             path + "'"),
                  "codec_tag_string=mhm1\nsample_rate=48000\n");
        std::istringstream packets(RunCommand("ffprobe -v error -show_entries packet=pts,size -of csv=p=0 '" + path + "'"));
        std::size_t count = 0, bytes = 0;
        long long pts = 0, size = 0;
        for (std::string line; std::getline(packets, line); ++count) {
            // Both numbers must be read; a line of error text instead of a packet ends the test
            // here.
            ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lld", &pts, &size), 2) << line;
            // Times count samples: packet 0 starts at 0, packet 1 at 1024 and packet 23 at 23552.
            EXPECT_EQ(pts, static_cast<long long>(count) * 1024);
            bytes += static_cast<std::size_t>(size);
        }
        EXPECT_EQ(count, 24u);
        EXPECT_EQ(bytes, scene.size()) << "every byte of the scene is in one unit";
    }
    // A stream that ends inside a packet is refused.
    const Atsc3Gen::Bytes cut(scene.begin(), scene.end() - 1);
    // With one byte missing the last packet is shorter than its header says, which must throw and
    // not return a short unit.
    EXPECT_THROW(Atsc3Gen::SplitMhasAccessUnits(cut), std::runtime_error);
}

// The text of the dump from `from` up to `to`.
std::string Section(const std::string& dump, const std::string& from, const std::string& to)
{
    const std::size_t a = dump.find(from);
    // The end is searched from the start marker on, so an earlier occurrence of it is not taken.
    // The end marker itself is left out of the result.
    const std::size_t b = dump.find(to, a == std::string::npos ? 0 : a);
    // A missing marker gives a readable text instead of the exception that substr would throw for
    // a start beyond the end.
    if (a == std::string::npos || b == std::string::npos)
        return "(no " + from + ")";
    return dump.substr(a, b - a);
}

// The dump of a live port must agree with the dump of the file it plays, although the port repeats
// the capture and stops at no particular packet.
TEST(Atsc3Dump, AReceiverPortPlayingACaptureGivesWhatTheCaptureGives)
{
    const fs::path capture = kShared / "alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";
    if (!fs::exists(capture))
        GTEST_SKIP() << "shared test data absent";
    PlatformTest::ScratchFolder scratch;
    PlatformTest::EnvGuard pipeDir{"ZQAPI_PIPE_DIR"};
    pipeDir.Set((scratch / "run").string());
    Platform::Devices::SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_FunctionBlocks = true;
    d.m_TypeNumber = 2191;
    // The device names below are built from this serial and the port's place in the list counted
    // from 1: the port pushed first is "2191000932:1".
    d.m_Serial = 2191000932;
    Platform::Devices::SimPortConfig port;
    port.m_Caps = {52, 89, 80, 79, 190, 41};
    // Only the first port gets a capture to play; the second one serves as the port that has to be
    // refused.
    port.m_Input.m_PcapFile = capture.string();
    d.m_Ports.push_back(port);
    Platform::Devices::SimPortConfig ts;
    ts.m_Caps = {52, 89, 80, 79, 200};
    d.m_Ports.push_back(ts);
    Platform::Devices::SimCatalogue c;
    c.m_Devices = {d};
    // The catalogue is shared by the whole process, which is why it is cleared again at the end of
    // the test.
    Platform::Devices::SimDevices::Instance().Install(c);

    std::ostringstream device;
    std::string error;
    // Four seconds: the capture (about a second and a half at its pace) plays at least twice.
    ASSERT_TRUE(Atsc3Dump::RunAtsc3DumpDevice("2191000932:1", 4.0, {}, device, error)) << error;
    const std::string file = Dump(capture.string());
    const std::string got = device.str();
    EXPECT_NE(got.find("\"device\": \"2191000932:1\""), std::string::npos) << got.substr(0, 400);
    // Here ALP comes straight from the port and not inside a datagram, so the mode is 0 while the
    // tunnel's address stays empty.
    EXPECT_NE(got.find("\"mode\": {\"mode\": 0, \"name\": \"alp\", \"tunnel\": \"0.0.0.0:0\"}"), std::string::npos);
    // The signalling, the services and the link mapping are the capture's.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"tables\": [", "]},"},
                                   {"\"slt\": ", "\"flows\""},
                                   {"\"serviceAnalyzers\"", "\"l1\""}}) {
        const std::string expected = Section(file, from, to);
        // Two dumps with "slt": null would be equal too and prove nothing, so the expected section
        // must have some length first.
        EXPECT_GT(expected.size(), 20u) << from;
        EXPECT_EQ(Section(got, from, to), expected) << from;
    }
    // Locked, with the default record's PLP 0, and nothing dropped.
    EXPECT_NE(got.find("\"l1\": {\"locked\": true"), std::string::npos);
    EXPECT_NE(got.find("\"plps\": [{\"id\": 0,"), std::string::npos);
    EXPECT_NE(got.find("\"receiver\": {\"dropped\": 0}"), std::string::npos);

    // Ports that cannot be read so.
    for (const auto& [name, message] : {std::pair<std::string, std::string>{"2191000932:2", "no ATSC 3.0 reception"},
                                        {"2191000933:1", "no ATSC 3.0 reception"},
                                        {"2191000932", "bad device"},
                                        {"x:1", "bad device"}}) {
        std::ostringstream out;
        // The string is shared by the rounds of the loop, so a message left from the round before
        // must not satisfy the check.
        error.clear();
        // Refused are, in order, a port without this reception, a serial that no device has, a
        // name without a port and a serial that is no number.
        EXPECT_FALSE(Atsc3Dump::RunAtsc3DumpDevice(name, 1.0, {}, out, error)) << name;
        EXPECT_NE(error.find(message), std::string::npos) << name << ": " << error;
    }
    // Later tests in this process must not find the simulated device.
    Platform::Devices::SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace Atsc3DumpTestLocal
