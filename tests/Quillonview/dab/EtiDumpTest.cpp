/*
 * Checks the ETI reader and the dump tool against stored recordings, damaged input and an
 * independent decoder, dablin. For the comparison, PeerFacts() parses dablin's report and
 * OwnFacts() parses the JSON of RunDabDump(), and both reduce what they find to the same short
 * strings, so two sets can be compared for equality. Other tests feed FIG areas straight to an
 * analyzer, or corrupt a good file and check that the frame and FIB counts still add up. The last
 * part generates recordings that contain each language code and compares the names. Tests that
 * need dablin or the shared recording skip themselves when it is absent.
 */
#include "DabTestSupport.h"

#include "platform/modkit/EtiFrameReader.h"
#include "tools/dabdump/DabDump.h"
#include "tools/dabgen/DabFixtureBuilder.h"
#include "Quillonview/dab/FicDefinition.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace EtiDumpTestLocal {

namespace {

std::string FixturePath(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/dab/" + name;
}

std::string RealRecording()
{
    return std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
}

// Collects standard output only, with line breaks kept for the line-based parsing. A command that
// cannot be started gives an empty string.
std::string Run(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 512> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    return out;
}

// The facts both programs report, as sorted lines.
std::set<std::string> PeerFacts(const std::string& path)
{
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output is discarded. The other way round, the report would be discarded too.
    const std::string report = Run("dablin -p -F -f eti '" + path + "' 2>&1 >/dev/null");
    std::set<std::string> facts;
    std::smatch m;
    // Removes terminal colour sequences, which would otherwise sit between the words that the
    // patterns expect next to each other.
    std::istringstream lines(std::regex_replace(report, std::regex("\x1b\\[[0-9;]*m"), ""));
    std::string line;
    static const std::regex sub(R"re(SubChId\s+(\d+): start\s+(\d+) CUs, size\s+(\d+) CUs, PL (\S+ \S+)\s*= *(\d+) kBit/s)re");
    // The codec group may capture a trailing space after "DAB", so the fact below is written from
    // a comparison with "DAB+" and not from the captured text.
    static const std::regex audio(R"re(SId 0x([0-9A-F]+): audio service \(SubChId\s+(\d+), (DAB\+|DAB ?), (primary|secondary)\))re");
    static const std::regex label(R"re(SId 0x([0-9A-F]+): programme service label '(.*)' \()re");
    static const std::regex ensemble(R"re(EId 0x([0-9A-F]+): ensemble label '(.*)' \()re");
    static const std::regex date(R"re(UTC date/time: (\d{4}-\d{2}-\d{2}))re");
    while (std::getline(lines, line)) {
        // A line yields at most one fact, from the first pattern that matches. Lines that dablin
        // repeats collapse in the set.
        if (std::regex_search(line, m, sub))
            facts.insert("sub " + m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[5].str());
        else if (std::regex_search(line, m, audio))
            facts.insert("audio " + m[1].str() + " " + m[2].str() + " " + (m[3].str() == "DAB+" ? "DAB+" : "DAB") + " " + m[4].str());
        else if (std::regex_search(line, m, label))
            facts.insert("label " + m[1].str() + " " + m[2].str());
        else if (std::regex_search(line, m, ensemble))
            facts.insert("ensemble " + m[1].str() + " " + m[2].str());
        else if (std::regex_search(line, m, date))
            facts.insert("date " + m[1].str());
    }
    return facts;
}

// Produces strings in exactly the format of PeerFacts(); a change to the wording in one has to be
// made in the other. A failed dump is reported as a test failure, and the facts are still
// collected from whatever was written.
std::set<std::string> OwnFacts(const std::string& path, DabDump::Counts* counts = nullptr)
{
    std::ostringstream json;
    EXPECT_TRUE(DabDump::RunDabDump(path, false, json, counts));
    // The match results and iterators below point into this string, so it has to be a named object
    // that lives as long as they do.
    const std::string text = json.str();
    std::set<std::string> facts;
    std::smatch m;
    // The JSON has decimal identifiers and dablin prints at least four upper-case hexadecimal
    // digits: 20478 becomes 4FFE.
    auto hex = [](const std::string& decimal) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04lX", std::stoul(decimal));
        return std::string(buffer);
    };
    if (std::regex_search(text, m, std::regex(R"re("eid": (\d+),\s*"label": "([^"]*)")re")))
        facts.insert("ensemble " + hex(m[1].str()) + " " + m[2].str());
    if (std::regex_search(text, m, std::regex(R"re("date_time": "(\d{4}-\d{2}-\d{2}) )re")))
        facts.insert("date " + m[1].str());
    // Takes only services of kind 0. The component list is matched greedily, and since "." does
    // not cross a line break, this relies on the dump writing each service on a line of its own.
    static const std::regex service(R"re(\{"sid": (\d+), "kind": 0, "label": "([^"]*)", "name": "[^"]*", "components": \[(.*)\]\})re");
    static const std::regex component(R"re(\{"tmid": 0, "subchid": (\d+), "ascty": (\d+), "primary": (true|false)\})re");
    static const std::regex sub(R"re(\{"subchid": (\d+), "start": (\d+), "size": (\d+), "protection": "([^"]*)", "bitrate": (\d+)\})re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), service); it != std::sregex_iterator(); ++it) {
        const std::string sid = hex((*it)[1].str());
        if (!(*it)[2].str().empty())
            facts.insert("label " + sid + " " + (*it)[2].str());
        // A named copy is needed again, because the inner iterator refers to this text on each
        // step.
        const std::string components = (*it)[3].str();
        for (auto c = std::sregex_iterator(components.begin(), components.end(), component); c != std::sregex_iterator(); ++c)
            facts.insert("audio " + sid + " " + (*c)[1].str() + " " + ((*c)[2].str() == "63" ? "DAB+" : "DAB") + " " +
                         ((*c)[3].str() == "true" ? "primary" : "secondary"));
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sub); it != std::sregex_iterator(); ++it)
        facts.insert("sub " + (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str() + " " + (*it)[5].str());
    return facts;
}

// The shell's exit status is 0 only if it finds a dablin command on the path.
bool HavePeer()
{
    return std::system("command -v dablin >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(EtiReader, RealRecordingFramesAndFibs)
{
    if (!std::filesystem::exists(RealRecording()))
        GTEST_SKIP() << "no shared DAB recording at " << RealRecording();
    DabDump::Counts counts;
    const std::set<std::string> facts = OwnFacts(RealRecording(), &counts);
    EXPECT_EQ(counts.frames, 251u);
    EXPECT_EQ(counts.badFrames, 0u);
    // Each frame contributes three FIBs: 251 * 3 = 753.
    EXPECT_EQ(counts.goodFibs, 753u);
    EXPECT_EQ(counts.badFibs, 0u);
    EXPECT_TRUE(facts.count("ensemble 4FFE T3 Test Ensemble"));
    EXPECT_TRUE(facts.count("sub 3 120 96 UEP 3 128"));
    // The raw FIC of the same recording, FIB by FIB, passes the same CRC check.
    std::vector<std::uint8_t> fibs = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_fic_fibs.bin");
    ASSERT_EQ(fibs.size() % 32, 0u);
    // A FIB is 30 data bytes followed by the inverted CRC, high byte first. The cast is needed
    // because ~ works on an int and would leave the upper bits set, so the comparison could never
    // match.
    for (std::size_t at = 0; at < fibs.size(); at += 32)
        ASSERT_EQ(static_cast<std::uint16_t>(~ModKit::Crc16Ccitt(&fibs[at], 30)), (fibs[at + 30] << 8) | fibs[at + 31]);
}

TEST(EtiReader, SameEnsembleAsThePeer)
{
    if (!HavePeer())
        GTEST_SKIP() << "dablin is not installed (scripts/deps installs it)";
    std::vector<std::string> files = {FixturePath("small_zero.eti"), FixturePath("small_mp2.eti")};
    if (std::filesystem::exists(RealRecording()))
        files.push_back(RealRecording());
    for (const std::string& file : files) {
        const std::set<std::string> peer = PeerFacts(file);
        // An empty set means the report could not be parsed at all, which is worth telling apart
        // from a real difference between the two programs.
        ASSERT_FALSE(peer.empty()) << file;
        // Comparing whole sets catches facts that are missing as well as facts that only one side
        // reports.
        EXPECT_EQ(OwnFacts(file), peer) << file;
        if (file == RealRecording()) {
            EXPECT_TRUE(peer.count("date 2026-12-17"));  // the recording's FIG 0/10
            EXPECT_TRUE(peer.count("audio 4A03 3 DAB primary"));
        }
    }
}

TEST(EtiReader, HostileFramesAreSkippedAndCounted)
{
    const std::vector<std::uint8_t> good = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(FixturePath("small_zero.eti"));
    ASSERT_EQ(good.size(), 12u * ModKit::kEtiFrameSize);
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(49);
    const std::string path = ::testing::TempDir() + "/hostile49.eti";
    // Round 0 is pure noise, round 1 cuts the file short, and rounds 2 to 5 flip 100, 150, 200 and
    // 250 random bits in an otherwise good file.
    for (int round = 0; round < 6; ++round) {
        std::vector<std::uint8_t> bytes = good;
        if (round == 0) {
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
        } else if (round == 1) {
            bytes.resize(bytes.size() - 1000);  // a partial last frame
        } else {
            for (int flips = 0; flips < 50 * round; ++flips)
                bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the dump opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        DabDump::Counts counts;
        std::ostringstream json;
        ASSERT_TRUE(DabDump::RunDabDump(path, false, json, &counts));
        std::ostringstream fic;
        ASSERT_TRUE(DabDump::RunDabDump(path, true, fic));
        // Cutting 1000 bytes leaves 11 whole frames. The partial one is not counted, neither as a
        // frame nor as a bad one.
        EXPECT_EQ(counts.frames, round == 1 ? 11u : 12u);
        if (round == 0) {
            EXPECT_EQ(counts.badFrames, 12u);
        }
        // Each frame is accounted for exactly once: a rejected frame stands for three FIBs that
        // were not examined, and an accepted one adds three good or bad FIBs. In round 0 this
        // reads 12 * 3 + 0 + 0 = 36.
        EXPECT_EQ(counts.badFrames * 3 + counts.goodFibs + counts.badFibs, counts.frames * 3) << round;
    }
    std::filesystem::remove(path);
}

TEST(EtiReader, RandomFigAreasNeverEscape)
{
    std::mt19937 random(4949);
    DabTest::ClockedAnalyzer a;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> area(30);
        for (auto& b : area)
            b = static_cast<std::uint8_t>(random());
        a.Block(area);
        // Moves the clock by 15 seconds over the whole run, 30 steps of 0.5, so the random blocks
        // do not all carry the same time.
        if (i % 100 == 0)
            a.AdvanceSeconds(0.5);
    }
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    Dab::Ensemble e;
    // Random bytes can leave records that contradict each other or refer to things that were not
    // defined; nothing is expected of the content, only that building from it does not throw.
    EXPECT_NO_THROW(e.Build(s));
}

TEST(EtiReader, FigAreasOfTheGeneratedEnsemble)
{
    const std::vector<std::uint8_t> areas = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(FixturePath("fib_areas.bin"));
    ASSERT_EQ(areas.size(), 12u * ModKit::kFigAreaSize);
    DabTest::ClockedAnalyzer a;
    // The stored areas have no CRC, so they go straight to the analyzer without the frame reader.
    for (std::size_t at = 0; at < areas.size(); at += ModKit::kFigAreaSize)
        a.analyzer.ProcessFicBlock(&areas[at], ModKit::kFigAreaSize);
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    EXPECT_EQ(s.invalidCount, 0u);
    Dab::Ensemble e;
    e.Build(s);
    EXPECT_EQ(e.label.text, "Qv Small Mux");
    EXPECT_EQ(e.country.text, "United Kingdom");  // EId 0xC1A2 with ECC 0xE1
    const std::vector<Dab::Service> services = e.GetServices(0);
    ASSERT_EQ(services.size(), 3u);
    // Names compare byte by byte: the UTF-8 of the label byte 0x81 sorts after ASCII.
    EXPECT_EQ(services[0].DisplayName(), "Qv Mp2 Two");
    EXPECT_EQ(services[1].DisplayName(), "Qv Plus One");
    EXPECT_EQ(services[1].shortLabel.text, "Qv Pl");
    EXPECT_EQ(services[2].DisplayName(), "Qv \xC3\xA0 Three");
    EXPECT_EQ(services[2].shortLabel.text, "Qv \xC3\xA0");
    // At EEP 2-B, 21 CUs carry 32 kbit/s, so 42 CUs give 64.
    EXPECT_EQ(e.subChannels[5].bitRate, 64);  // EEP 2-B, 42 CUs
    EXPECT_EQ(e.subChannels[3].protectionLevel, 5);
}

TEST(EtiReader, FicListingOfTheRecording)
{
    if (!std::filesystem::exists(RealRecording()))
        GTEST_SKIP() << "no shared DAB recording at " << RealRecording();
    std::ostringstream out;
    ASSERT_TRUE(DabDump::RunDabDump(RealRecording(), true, out));
    const std::string text = out.str();
    // Looks for single fragments instead of the whole listing, so the CIF count and the order of
    // the sections can vary. The line breaks and trailing spaces inside the fragments are part of
    // what is checked.
    for (const char* expected : {"FIG 0/0 Ensemble Information\n", "  Ensemble 0x4FFE  T3 Test Ensemble  (CIF count ",
                                 "FIG 1/1 Program Service Labels\n", "    Label:  \"Alpha DAB+\"  \n", "    Short label:  Alpha  \n",
                                 "  SubChId 3  Gamma DAB MP2  (128 kbps)\n", "    Language:  0x09  (English)\n", "Invalid FIGs: 0\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_EQ(text.find("Error:"), std::string::npos);
}

}  // namespace EtiDumpTestLocal

namespace EtiDumpTestLocal {
namespace {

// A small ensemble whose FIG 0/5 gives the sub-channels 0 to 63 the language codes first to
// first + 63, in two seconds of ETI-NI frames.
std::string LanguageRecording(int first, const std::string& name)
{
    DabGen::EnsembleSpec e;
    e.eid = 0x4FFE;
    e.ecc = 0xE1;
    e.label = "Languages";
    // The stream has 64 kbit/s, which is 192 bytes in a 24 ms frame; the payload passed to
    // EtiFrame() below has to keep that size.
    e.subChannels = {{1, 0, 48, true, 0, 2, 0, 64}};
    e.services = {{0x4A01, "One", 1, 63}};
    // Spreads the 64 entries over 11 FIGs of up to six each. The last group starts at 60 and holds
    // only four, hence the std::min.
    for (int sub = 0; sub < 64; sub += 6) {
        DabGen::Bytes entries{DabGen::Fig0Header(0, 0, 0, 5)};
        for (int s2 = sub; s2 < std::min(sub + 6, 64); ++s2) {
            const DabGen::Bytes entry = DabGen::Fig0_5Entry(s2, first + s2);
            entries.insert(entries.end(), entry.begin(), entry.end());
        }
        e.extraFigs.push_back(DabGen::Fig(0, entries));
    }
    // The process id keeps test runs that share the temporary directory from overwriting each
    // other's file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              (name + "_" + std::to_string(::getpid()) + ".eti")).string();
    std::ofstream out(path, std::ios::binary);
    // 84 frames of 24 ms make just over two seconds.
    for (int frame = 0; frame < 84; ++frame) {
        const DabGen::Bytes f = DabGen::EtiFrame(e, frame, {DabGen::Bytes(192, 0)});
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    // The stream is closed when the function returns, so the caller gets the path of a complete
    // file and is the one to delete it.
    return path;
}

}  // namespace

TEST(EtiReader, LanguageNamesAreThoseOfThePeer)
{
    if (!HavePeer())
        GTEST_SKIP() << "dablin is not installed (scripts/deps installs it)";
    const Dab::FicDefinition& d = DabTest::Definition();
    std::map<int, std::string> peer;
    // A sub-channel id has only 64 values, so the 128 codes need two recordings, one from 0x00 and
    // one from 0x40.
    for (const int first : {0x00, 0x40}) {
        const std::string path = LanguageRecording(first, "qv_languages_" + std::to_string(first));
        const std::string report = std::regex_replace(
            EtiDumpTestLocal::Run("dablin -p -F -f eti -s 0x4A01 '" + path + "' 2>&1 >/dev/null"),
            std::regex("\x1b\\[[0-9;]*m"), "");
        std::filesystem::remove(path);
        static const std::regex language(R"re(SubChId\s+(\d+): language '([^']*)')re");
        // Turns the sub-channel id back into the code it was given: sub-channel 9 of the second
        // recording stands for 0x40 + 9 = 0x49.
        for (std::sregex_iterator it(report.begin(), report.end(), language), end; it != end; ++it)
            peer[first + std::stoi((*it)[1].str())] = (*it)[2].str();
    }
    // Without this check, a code missing from the report would simply not be compared below.
    ASSERT_EQ(peer.size(), 128u) << "the peer named every code it was sent";
    // Where the peer spells a name its own way.
    const std::map<int, std::string> spelling = {{0x16, "Sami"}, {0x49, "Ukranian"}, {0x79, "Belorussian"}};
    int named = 0;
    for (const auto& [code, text] : peer) {
        SCOPED_TRACE(testing::Message() << "language 0x" << std::hex << code);
        const std::string ours = d.GetMapText("Language", code);
        // Where dablin knows no language, the definition table has to have no text either, so the
        // two must agree on the gaps as well as on the names.
        if (text.rfind("unknown (", 0) == 0) {
            EXPECT_EQ(ours, "") << "a code without a language";
            continue;
        }
        ++named;
        if (const auto it = spelling.find(code); it != spelling.end()) {
            // Pins the peer's own spelling, so an entry that no longer applies fails here instead
            // of going unnoticed. Our text only has to exist for these codes.
            EXPECT_EQ(text, it->second);
            EXPECT_FALSE(ours.empty());
            continue;
        }
        ASSERT_FALSE(ours.empty());
        std::string capitalised = text;
        // Only the first letter may differ in case. The cast to unsigned char is required because
        // std::toupper is undefined for negative values other than EOF.
        capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
        EXPECT_EQ(ours, capitalised);
    }
    // Guards against a report in which names have turned into unknowns on both sides, which would
    // pass the loop. The other 24 of the 128 codes have no language.
    EXPECT_EQ(named, 104);
}

}  // namespace EtiDumpTestLocal
