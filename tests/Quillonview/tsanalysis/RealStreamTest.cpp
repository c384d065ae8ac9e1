// Real broadcast captures: PIDs, packet counts, continuity errors and PCR PIDs against the
// reference reports, independence from how the input is cut into buffers, and robustness on
// corrupted and random input.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace RealStreamTestLocal {
namespace {

using namespace TsTest;

namespace {

// Feeds captured, damaged and random transport streams to the analyser and checks its figures or
// merely that it survives. ReadReference turns a text report into figures per PID, Figures
// collects the analyser's own, and FeedLikeTheProcessingThread drives the input in between for the
// capture tests and for Hammer. Hammer binds neighbours that read every byte they are given, which
// exposes a bad range to the sanitizer. Tests that need a capture skip themselves when its file is
// absent.
struct ReferencePid {
    std::uint64_t packets = 0;
    std::uint64_t unexpectedDiscontinuities = 0;
    std::uint64_t pcrs = 0;
};

// Keeps only the digits, so "1,234,567" becomes 1234567. Text without a digit gives 0, and a
// number beyond 64 bits makes std::stoull throw.
std::uint64_t ParseCount(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits.empty() ? 0 : std::stoull(digits);
}

// The per-PID figures of the "PIDS ANALYSIS REPORT" section of a full analysis report.
std::map<std::uint32_t, ReferencePid> ReadReference(const std::string& path)
{
    // A report that cannot be opened yields no lines and so an empty map, which the caller must
    // reject before comparing anything.
    std::ifstream in(path);
    std::map<std::uint32_t, ReferencePid> pids;
    const std::regex pidLine(R"(\|  PID: 0x([0-9A-Fa-f]+) )");
    const std::regex packetsLine(R"(Bitrate:.*Packets: \.+ ([0-9,]+))");
    const std::regex unexpectedLine(R"(Unexpect: \.+ ([0-9,]+))");
    const std::regex pcrLine(R"(^\|  PCR: \.+ ([0-9,]+))");
    bool inPids = false;
    // Points into the map while later PIDs are inserted; that works because std::map never moves
    // its elements.
    ReferencePid* current = nullptr;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        // Must come before the general heading test: this heading also contains "ANALYSIS REPORT",
        // and without the continue the section would be closed as soon as it opened.
        if (line.find("PIDS ANALYSIS REPORT") != std::string::npos) {
            inPids = true;
            continue;
        }
        if (line.find("ANALYSIS REPORT") != std::string::npos) {
            inPids = false;
            current = nullptr;
        }
        if (!inPids) {
            continue;
        }
        if (std::regex_search(line, m, pidLine)) {
            // The digits are read as base 16, so "0x0100" selects key 256. Seeing the same PID
            // again returns to its existing entry.
            current = &pids[static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16))];
        } else if (current != nullptr && std::regex_search(line, m, packetsLine)) {
            current->packets = ParseCount(m[1].str());
        }
        // Tested outside the chain above, because one line may match the packet pattern and this
        // one as well.
        if (current != nullptr && std::regex_search(line, m, unexpectedLine)) {
            current->unexpectedDiscontinuities = ParseCount(m[1].str());
        }
        if (current != nullptr && std::regex_search(line, m, pcrLine)) {
            current->pcrs = ParseCount(m[1].str());
        }
    }
    return pids;
}

// Presents the bytes as the processing thread does: runs of at most `chunk` bytes, advancing by
// what was consumed. Stops when the analyser leaves only a partial packet.
void FeedLikeTheProcessingThread(TsAnalyser& analyser, const std::vector<std::uint8_t>& bytes, std::size_t chunk)
{
    std::size_t position = 0;
    // Counts calls in a row that consumed nothing. Any progress sets it back to 0 and the third
    // such call returns, so a tail that never becomes a whole packet cannot loop forever.
    int stalls = 0;
    while (position < bytes.size()) {
        // Bytes left unconsumed by one call are presented again at the start of the next run, now
        // followed by more data.
        const std::size_t length = std::min(chunk, bytes.size() - position);
        const std::uint32_t consumed = analyser.ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
        // Guards the sum below: a larger value would push position past the end. The assertion
        // leaves only this helper, so the calling test carries on.
        ASSERT_LE(consumed, length);
        if (consumed == 0) {
            // Sync lost on the first packet: the next call searches; twice in a row means a tail.
            if (++stalls > 2) {
                return;
            }
        } else {
            stalls = 0;
        }
        position += consumed;
    }
}

struct PidFigures {
    std::uint64_t packets = 0;
    std::uint64_t ccErrors = 0;
};

// Lists only PIDs marked as seen, so the keys of the result are the PIDs found and an absent PID
// has no entry at all.
std::map<std::uint32_t, PidFigures> Figures(TsAnalyser& analyser)
{
    std::map<std::uint32_t, PidFigures> out;
    for (std::uint32_t pid = 0; pid < TsAnalyser::kPidCount; ++pid) {
        const PidAnalysisState& state = analyser.GetPidState(pid);
        if (state.seen) {
            out[pid] = {state.packets, state.ccErrors};
        }
    }
    return out;
}

class RealStream : public ::testing::TestWithParam<const char*> {
protected:
    // A skip here keeps the test body from running. Only the capture is looked for; a missing
    // report shows up later as an empty reference.
    void SetUp() override
    {
        if (!std::filesystem::exists(PeerInput(std::string(GetParam()) + ".ts"))) {
            GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
        }
    }
};

} // namespace

TEST_P(RealStream, PidsPacketsContinuityAndPcrMatchTheReference)
{
    const std::string name = GetParam();
    const std::vector<std::uint8_t> bytes = ReadFile(PeerInput(name + ".ts"));
    const auto reference = ReadReference(PeerReference(name + "/" + name + ".tsanalyze.full.txt"));
    ASSERT_FALSE(reference.empty());

    Rig rig;
    FeedLikeTheProcessingThread(*rig.analyser, bytes, TsAnalyser::kMaxBuffer);
    const auto figures = Figures(*rig.analyser);

    std::set<std::uint32_t> referencePids;
    std::set<std::uint32_t> foundPids;
    std::set<std::uint32_t> referencePcrPids;
    std::set<std::uint32_t> foundPcrPids;
    for (const auto& [pid, ref] : reference) {
        referencePids.insert(pid);
        if (ref.pcrs != 0) {
            referencePcrPids.insert(pid);
        }
    }
    for (const auto& [pid, fig] : figures) {
        foundPids.insert(pid);
        // A PID without statistics gives null, so a non-null result is what counts as having
        // carried PCRs.
        if (rig.analyser->GetPcrAnalyser().GetStats(pid) != nullptr) {
            foundPcrPids.insert(pid);
        }
    }
    EXPECT_EQ(foundPids, referencePids);
    EXPECT_EQ(foundPcrPids, referencePcrPids);
    std::uint64_t total = 0;
    for (const auto& [pid, ref] : reference) {
        const auto it = figures.find(pid);
        // Stops the test before the end iterator would be dereferenced below.
        ASSERT_NE(it, figures.end()) << pid;
        EXPECT_EQ(it->second.packets, ref.packets) << "PID " << pid;
        EXPECT_EQ(it->second.ccErrors, ref.unexpectedDiscontinuities) << "PID " << pid;
        // Every PCR after the first of its PID goes to the checker.
        std::uint64_t pcrEvents = 0;
        for (const auto& call : rig.checker.pcrs) {
            pcrEvents += static_cast<std::uint32_t>(call.pid) == pid ? 1 : 0;
        }
        // A PID with 40 PCRs must have caused 39 calls. PIDs without PCRs are taken as 0, since
        // adding 1 would claim a PCR they never had.
        EXPECT_EQ(ref.pcrs == 0 ? 0 : pcrEvents + 1, ref.pcrs) << "PID " << pid;
        // No duplicates in these captures: every packet reached the table processor.
        EXPECT_EQ(rig.tables.packetsPerPid[pid], ref.packets) << "PID " << pid;
        total += ref.packets;
    }
    EXPECT_EQ(rig.analyser->GetPacketIndex(), total);
    // Holds only if the capture has no junk in front and no partial packet at its end: every byte
    // belongs to a counted 188-byte packet.
    EXPECT_EQ(rig.analyser->GetPacketIndex() * 188, bytes.size());
    EXPECT_TRUE(rig.checker.ccErrors.empty());
    EXPECT_TRUE(rig.checker.reports.empty());
}

TEST_P(RealStream, HowTheInputIsCutDoesNotMatter)
{
    const std::vector<std::uint8_t> bytes = ReadFile(PeerInput(std::string(GetParam()) + ".ts"));
    Rig whole;
    FeedLikeTheProcessingThread(*whole.analyser, bytes, TsAnalyser::kMaxBuffer);
    // None of these is a multiple of 188: 2048 is 10 packets and 168 bytes, 5000 is 26 and 112,
    // 65537 is 348 and 113. Runs therefore keep ending inside a packet.
    for (const std::size_t chunk : {std::size_t{2048}, std::size_t{5000}, std::size_t{65537}}) {
        Rig cut;
        FeedLikeTheProcessingThread(*cut.analyser, bytes, chunk);
        const auto a = Figures(*whole.analyser);
        const auto b = Figures(*cut.analyser);
        // With equal sizes, at() below throws for a PID found only in the uncut run, so the two
        // PID sets have to be the same.
        ASSERT_EQ(a.size(), b.size()) << chunk;
        for (const auto& [pid, fig] : a) {
            EXPECT_EQ(b.at(pid).packets, fig.packets) << chunk << " PID " << pid;
            EXPECT_EQ(b.at(pid).ccErrors, fig.ccErrors) << chunk << " PID " << pid;
        }
        // Equal to the nanosecond, so time may depend on the bytes consumed but not on the number
        // of calls.
        EXPECT_EQ(cut.analyser->GetCurrentTime().GetNs(), whole.analyser->GetCurrentTime().GetNs()) << chunk;
    }
}

// Each name gives both the capture path and the report path, so a capture added here needs its
// report too.
INSTANTIATE_TEST_SUITE_P(Peer, RealStream, ::testing::Values("test-012", "test-072"));

// ---------------------------------------------------------------------------------------------
// Robustness: nothing crashes, hangs or reads out of bounds (the tests run under AddressSanitizer).

namespace {

// Makes every PID an elementary stream of some kind so that PES, parser and T2-MI paths run too.
void TreatEveryPidAsElementary(TsAnalyser& analyser)
{
    const std::uint32_t types[] = {0x1B, 0x03, 0x06, 0x2D, 0x24};
    for (std::uint32_t pid = 0; pid < TsAnalyser::kPidCount; ++pid) {
        Pid& record = analyser.GetPidDatabase()[pid];
        record.kind = Pid::kKindElementaryStream;
        // Neighbouring PIDs get different types, so all five occur throughout the range. PID 0x100
        // is 256, and 256 % 5 = 1 picks 0x03; being even, it is also marked as teletext.
        record.streamType = types[pid % 5];
        record.privateDataKind = pid % 2 == 0 ? Pid::kPrivateTeletext : 0;
    }
}

// Neighbours that read every byte they are given, so that the sanitizer sees any range the
// analyser hands out that does not lie inside its buffers.
std::uint32_t Touch(const std::uint8_t* bytes, std::size_t length)
{
    // Callers store the sum in a result or a counter, which keeps the reads from being dropped as
    // having no effect.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    return sum;
}

class TouchingVideoParser final : public Ves::VideoBsParser {
public:
    TouchingVideoParser() : Ves::VideoBsParser(10) {}
    std::int32_t Parse(const std::uint8_t* bytes, std::int32_t length, VideoEsInfo* info) override
    {
        info->flags = VideoEsInfo::kSize;
        // The mask keeps the width within 0 to 4095 whatever the bytes add up to, while it still
        // varies with the content.
        info->width = static_cast<std::int32_t>(Touch(bytes, static_cast<std::size_t>(length)) & 0xFFF);
        return 0;
    }

protected:
    std::int32_t ParseFrame() override { return 0; }
};

// Reports failure for odd lengths and success for even ones, so the analyser meets both outcomes;
// 187 bytes give -1, 188 give 0.
class TouchingAudioParser final : public EsParser::AudioBsParser {
public:
    TouchingAudioParser() : EsParser::AudioBsParser(2) {}
    std::int32_t Parse(const std::uint8_t* bytes, std::int32_t length, AudioEsInfo& info) override
    {
        info.flags = AudioEsInfo::kBitrate;
        info.bitrate = Touch(bytes, static_cast<std::size_t>(length));
        return (length & 1) ? -1 : 0;
    }
    std::int32_t FindFrame() override { return 0; }
    std::int32_t ParseFrameHeader(const std::uint8_t*, std::int32_t*) override { return 0; }
};

// The least an EsInfo can be: no data, but a Clone that works, since PID records are copied along
// with their detail.
class EmptyDetail final : public EsInfo {
public:
    std::unique_ptr<EsInfo> Clone() const override { return std::make_unique<EmptyDetail>(); }
    void DropExpiredEntries() override {}
};

// One object fills three slots of the binding. Parsers and details are handed out as new objects
// that the receiver owns, while the PES and MHAS calls add what they read to the shared sum.
class TouchingNeighbours final : public IEsParserFactory, public ITeletextPesFilter, public IMhasAssembler {
public:
    std::unique_ptr<EsParser::AudioBsParser> CreateAudioParser(int) override
    {
        return std::make_unique<TouchingAudioParser>();
    }
    std::unique_ptr<Ves::VideoBsParser> MakeVideoParser(int) override { return std::make_unique<TouchingVideoParser>(); }
    void FilterPes(int, const PesBuffer& pes) override { touched += Touch(pes.GetData(), pes.GetLength()); }
    std::unique_ptr<EsInfo> CreateRawMhasEsInfo() override { return std::make_unique<EmptyDetail>(); }
    void AssembleMhasPackets(EsInfo&, const std::uint8_t* bytes, std::size_t length, TsRefTime) override
    {
        touched += Touch(bytes, length);
    }
    std::uint64_t touched = 0;
};

// Runs the bytes through four fresh analysers, two standards times two chunk sizes. It has no
// expectations of its own: success means getting through without a crash or sanitizer report, and
// with no call consuming more than it was given.
void Hammer(const std::vector<std::uint8_t>& bytes)
{
    for (const int standard : {0, 3}) {
        for (const std::size_t chunk : {std::size_t{2048}, std::size_t{TsAnalyser::kMaxBuffer}}) {
            Rig rig;
            TouchingNeighbours neighbours;
            TsAnalyserBinding binding;
            binding.owner = &rig.owner;
            binding.checker = &rig.checker;
            binding.tableProcessor = &rig.tables;
            binding.esParsers = &neighbours;
            binding.teletext = &neighbours;
            binding.mhas = &neighbours;
            rig.analyser->Bind(binding);
            rig.analyser->SetStandard(standard);
            TreatEveryPidAsElementary(*rig.analyser);
            FeedLikeTheProcessingThread(*rig.analyser, bytes, chunk);
            // The periodic work runs after the feed, so it meets whatever state the damaged input
            // left behind.
            rig.analyser->UpdatePids();
            rig.analyser->RunBitrateSlice();
        }
    }
}

} // namespace

TEST(Robustness, CorruptedCaptures)
{
    for (const char* name : {"test-142.ts", "test-144.ts", "test-109.ts"}) {
        if (!std::filesystem::exists(PeerInput(name))) {
            // Ends the whole test at the first absent capture; the names after it are not tried.
            GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
        }
        SCOPED_TRACE(name);
        Hammer(ReadFile(PeerInput(name)));
    }
}

TEST(Robustness, RandomBytes)
{
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 random(20261216);
    std::vector<std::uint8_t> bytes(300'000);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    Hammer(bytes);
    // Random bytes behind a sync byte every 188 or 204 bytes: framed, with garbage headers.
    for (const std::size_t size : {std::size_t{188}, std::size_t{204}}) {
        std::vector<std::uint8_t> framed = bytes;
        // 300000 is no multiple of either size: 1595 packets of 188 leave 140 bytes and 1470 of
        // 204 leave 120, so the last sync byte starts a partial packet.
        for (std::size_t i = 0; i < framed.size(); i += size) {
            framed[i] = 0x47;
        }
        Hammer(framed);
    }
}

TEST(Robustness, TruncatedPackets)
{
    if (!std::filesystem::exists(PeerInput("test-072.ts"))) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    const std::vector<std::uint8_t> source = ReadFile(PeerInput("test-072.ts"));
    // Every 50th packet loses a piece, so the grid shifts again and again.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 188 <= source.size() && i < 188 * 3000; i += 188) {
        // Counting from 0, packet 49 keeps 188 - 49 = 139 bytes and packet 99 keeps 188 - 2 = 186.
        // The remainder of 97 varies the cut and leaves at least 92 bytes.
        const std::size_t keep = (i / 188) % 50 == 49 ? 188 - (i / 188) % 97 : 188;
        bytes.insert(bytes.end(), source.begin() + static_cast<std::ptrdiff_t>(i),
                     source.begin() + static_cast<std::ptrdiff_t>(i + keep));
    }
    Hammer(bytes);
    // Buffers that end in the middle of a packet, down to a few bytes.
    Rig rig;
    // Each call starts again at the first byte and one analyser takes them all, so state from a
    // short buffer carries into the next. The capture must hold at least 2047 bytes.
    for (std::size_t length : {std::size_t{1}, std::size_t{187}, std::size_t{189}, std::size_t{2047}}) {
        rig.analyser->ProcessBuffer(source.data(), static_cast<std::uint32_t>(length));
    }
}

}  // namespace
}  // namespace RealStreamTestLocal
