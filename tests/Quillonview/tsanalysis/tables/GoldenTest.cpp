// The analysis of real captures against the reference reports: transport stream id, services,
// the PIDs and what each one is, the transport rate and the rates of the larger PIDs.
#include "../TsTestSupport.h"

#include "Quillonview/tsanalysis/AnalysisDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace GoldenTestLocal {

using namespace TsTest;

namespace {

// What the reference's full analysis report says.
struct ReferenceReport {
    struct PidLine {
        std::string usage;
        std::int64_t bitrate = -1;  // -1: unknown
    };
    struct Service {
        int id = -1;
        std::string name;      // empty for "(unknown)"
        std::string provider;  // empty for "(unknown)"
        int type = 0;
        int pmtPid = -1;
        int pcrPid = -1;  // -1 for "None"
        std::map<int, PidLine> pids;
    };
    int tsId = -1;
    std::int64_t pcrRate = -1;
    std::vector<Service> services;
    // PIDs with packets (the PID analysis section).
    std::set<int> presentPids;
    std::map<int, PidLine> globalPids;
};

std::int64_t ParseRate(const std::string& text)
{
    if (text.find("Unknown") != std::string::npos) {
        return -1;
    }
    std::string digits;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    return digits.empty() ? -1 : std::stoll(digits);
}

std::string Unknown(const std::string& s)
{
    return s == "(unknown)" ? std::string() : s;
}

ReferenceReport ReadReport(const std::string& path)
{
    ReferenceReport report;
    std::ifstream in(path);
    std::string line;
    std::string section;
    ReferenceReport::Service* service = nullptr;
    const std::regex tsId(R"(Transport Stream Id: \.+ 0x[0-9A-F]+ \((\d+)\))");
    const std::regex pcrRate(R"(Estimated based on PCR's: \.+ ([\d,]+ b/s|Unknown))");
    const std::regex serviceHead(R"(\|  Service: 0x[0-9A-F]+ \((\d+)\), TS:)");
    const std::regex names(R"(\|  Service name: (.*), provider: (.*?)\s*\|$)");
    const std::regex type(R"(\|  Service type: 0x([0-9A-F]+))");
    const std::regex pmt(R"(PMT PID: 0x[0-9A-F]+ \((\d+)\), PCR PID: (None|0x[0-9A-F]+ \((\d+)\)))");
    const std::regex pidLine(R"(^\|  0x([0-9A-F]{4})  (.*?)[ .]*\s([CS]\+?)\s+([\d,]+ b/s|Unknown)\s*\|$)");
    const std::regex pidHead(R"(^\|  PID: 0x[0-9A-F]+ \((\d+)\))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.find("ANALYSIS REPORT") != std::string::npos) {
            section = line;
            service = nullptr;
        }
        if (std::regex_search(line, m, tsId)) {
            report.tsId = std::stoi(m[1]);
        } else if (std::regex_search(line, m, pcrRate)) {
            report.pcrRate = ParseRate(m[1]);
        } else if (section.find("SERVICES ANALYSIS") != std::string::npos) {
            if (std::regex_search(line, m, serviceHead)) {
                report.services.emplace_back();
                service = &report.services.back();
                service->id = std::stoi(m[1]);
            } else if (service != nullptr && std::regex_search(line, m, names)) {
                service->name = Unknown(m[1]);
                service->provider = Unknown(m[2]);
            } else if (service != nullptr && std::regex_search(line, m, type)) {
                service->type = std::stoi(m[1], nullptr, 16);
            } else if (service != nullptr && std::regex_search(line, m, pmt)) {
                service->pmtPid = std::stoi(m[1]);
                service->pcrPid = m[2] == "None" ? -1 : std::stoi(m[3]);
            } else if (std::regex_search(line, m, pidLine)) {
                ReferenceReport::PidLine entry{m[2], ParseRate(m[4])};
                (service != nullptr ? service->pids : report.globalPids)[std::stoi(m[1], nullptr, 16)] = entry;
            }
        } else if (section.find("PIDS ANALYSIS") != std::string::npos && std::regex_search(line, m, pidHead)) {
            report.presentPids.insert(std::stoi(m[1]));
        }
    }
    return report;
}

// What a PID is, in the few words both reports can be brought to.
std::string Category(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"pat", "pmt", "cat", "nit", "sdt", "eit", "tdt", "tot", "ecm", "emm"}) {
        if (text.rfind(word, 0) == 0) {
            return word;
        }
    }
    for (const char* word : {"teletext", "subtitl", "video", "audio"}) {
        if (text.find(word) != std::string::npos) {
            return word;
        }
    }
    return text;
}

void CompareWithReference(const std::string& name)
{
    const std::string input = PeerInput(name + ".ts");
    const std::string reference = PeerReference(name + "/" + name + ".tsanalyze.full.txt");
    if (!std::filesystem::exists(input) || !std::filesystem::exists(reference)) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    const ReferenceReport ref = ReadReport(reference);
    ASSERT_FALSE(ref.services.empty());
    const AnalysisDump dump = RunAnalysisDump(ReadFile(input));

    EXPECT_EQ(dump.tsId, ref.tsId);
    if (ref.pcrRate > 0) {
        EXPECT_NEAR(static_cast<double>(dump.tsBitrate), static_cast<double>(ref.pcrRate), 0.01 * ref.pcrRate);
    } else {
        EXPECT_EQ(dump.tsBitrate, 0u);
    }

    ASSERT_EQ(dump.services.size(), ref.services.size());
    std::map<int, const AnalysisDump::PidEntry*> pids;
    std::set<int> present;
    for (const AnalysisDump::PidEntry& p : dump.pids) {
        pids[p.pid] = &p;
        if (p.packets > 0) {
            present.insert(p.pid);
        }
    }
    EXPECT_EQ(present, ref.presentPids);

    std::map<int, ReferenceReport::PidLine> usage = ref.globalPids;
    for (std::size_t i = 0; i < ref.services.size(); ++i) {
        const ReferenceReport::Service& r = ref.services[i];
        const AnalysisDump::ServiceEntry& s = dump.services[i];
        SCOPED_TRACE("service " + std::to_string(r.id));
        EXPECT_EQ(s.id, r.id);
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(s.provider, r.provider);
        EXPECT_EQ(s.type, r.type);
        EXPECT_EQ(s.pmtPid, r.pmtPid);
        EXPECT_EQ(s.pcrPid, r.pcrPid);
        std::set<int> streams;
        for (const AnalysisDump::StreamEntry& e : s.streams) {
            streams.insert(e.pid);
        }
        std::set<int> refStreams;
        for (const auto& [pid, line] : r.pids) {
            if (pid != r.pmtPid) {
                refStreams.insert(pid);
            }
            usage[pid] = line;
        }
        EXPECT_EQ(streams, refStreams);
    }

    ASSERT_GE(usage.size(), ref.presentPids.size());
    for (const auto& [pid, line] : usage) {
        SCOPED_TRACE("PID " + std::to_string(pid));
        ASSERT_TRUE(pids.count(pid)) << line.usage;
        EXPECT_EQ(Category(pids[pid]->description), Category(line.usage))
            << pids[pid]->description << " / " << line.usage;
        if (line.bitrate >= 100'000) {
            // A one-second gate against the reference's average over the file.
            EXPECT_NEAR(static_cast<double>(pids[pid]->bitrate), static_cast<double>(line.bitrate),
                        0.10 * line.bitrate);
        }
    }
}

} // namespace

TEST(GoldenAnalysis, Test012AgainstTheReferenceReport)
{
    CompareWithReference("test-012");
}

TEST(GoldenAnalysis, Test072AgainstTheReferenceReport)
{
    CompareWithReference("test-072");
}

TEST(GoldenAnalysis, DumpIsValidJsonWithEscapedNames)
{
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(JsonQuote("\xC3\xA9t\xC3\xA9"), "\"\xC3\xA9t\xC3\xA9\"");
    AnalysisDump dump;
    dump.services.push_back({1, "Caf\xC3\xA9 \"TV\"", "", 1, 0x100, 0x101, {{0x101, 0x1B}}});
    const std::string json = AnalysisDumpToJson(dump);
    EXPECT_NE(json.find("\"name\": \"Caf\xC3\xA9 \\\"TV\\\"\""), std::string::npos);
    EXPECT_NE(json.find("\"streams\": [{\"pid\": 257, \"stream_type\": 27}]"), std::string::npos);
}

// An EPG capture: the sub-tables of the event information (present/following of this and of
// other streams, and complete schedules of this one) against the reference's EPG summary.
TEST(GoldenAnalysis, Test184EventInformationSubTables)
{
    const std::string input = PeerInput("test-184.ts");
    const std::string reference = PeerReference("test-184/test-184.1.txt");
    if (!std::filesystem::exists(input) || !std::filesystem::exists(reference)) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    // "Actual   5   5   5   1": services, with p/f, with schedule, EPG days.
    std::map<std::string, std::vector<int>> summary;
    std::ifstream in(reference);
    std::string line;
    const std::regex row(R"(^(Actual|Other)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, row)) {
            summary[m[1]] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
        }
    }
    ASSERT_EQ(summary.size(), 2u);

    const AnalysisDump dump = RunAnalysisDump(ReadFile(input));
    std::set<int> pfActual, pfOther, scheduleActual, scheduleOther;
    for (const AnalysisDump::TableEntry& t : dump.tables) {
        if (t.tableId == 0x4E) {
            pfActual.insert(t.tableIdExt);
        } else if (t.tableId == 0x4F) {
            pfOther.insert(t.tableIdExt);
        } else if (t.tableId >= 0x50 && t.tableId <= 0x5F) {
            scheduleActual.insert(t.tableIdExt);
        } else if (t.tableId >= 0x60 && t.tableId <= 0x6F) {
            scheduleOther.insert(t.tableIdExt);
        }
    }
    EXPECT_EQ(static_cast<int>(dump.services.size()), summary["Actual"][0]);
    EXPECT_EQ(static_cast<int>(pfActual.size()), summary["Actual"][1]);
    EXPECT_EQ(static_cast<int>(scheduleActual.size()), summary["Actual"][2]);
    EXPECT_EQ(static_cast<int>(pfOther.size()), summary["Other"][1]);
    EXPECT_EQ(static_cast<int>(scheduleOther.size()), summary["Other"][2]);
}

}  // namespace GoldenTestLocal
