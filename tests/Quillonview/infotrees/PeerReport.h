#pragma once
// What the reference analysis reports of the peer captures say of their services and PIDs: the
// facts the information trees are checked against.

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace InfoTreeTest {

struct PeerReference {
    struct ServiceFacts {
        int id = 0;
        std::string name;  // empty when the report has none
        std::string provider;
        int pmtPid = -1;
        int pcrPid = -1;
    };
    std::vector<ServiceFacts> services;
    std::set<int> pids;
};

// Reads an analysis report (`*.tsanalyze.full.txt`, `*.analyze.txt`); empty when it is absent.
inline PeerReference ReadPeerReport(const std::string& path)
{
    std::ifstream in(path);
    PeerReference reference;
    const std::regex service(R"(\|  Service: 0x[0-9A-F]+ \((\d+)\))");
    const std::regex names(R"(\|  Service name: (.*), provider: (.*?)\s*\|)");
    const std::regex pmt(R"(PMT PID: 0x[0-9A-F]+ \((\d+)\), PCR PID: 0x[0-9A-F]+ \((\d+)\))");
    const std::regex pid(R"(^\|  PID: 0x[0-9A-F]+ \((\d+)\))");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, service) && line.find("TS:") != std::string::npos) {
            reference.services.push_back({std::stoi(m[1]), {}, {}, -1, -1});
        } else if (std::regex_search(line, m, names) && !reference.services.empty()) {
            reference.services.back().name = m[1] == "(unknown)" ? "" : std::string(m[1]);
            reference.services.back().provider = m[2] == "(unknown)" ? "" : std::string(m[2]);
        } else if (std::regex_search(line, m, pmt) && !reference.services.empty()) {
            reference.services.back().pmtPid = std::stoi(m[1]);
            reference.services.back().pcrPid = std::stoi(m[2]);
        } else if (std::regex_search(line, m, pid)) {
            reference.pids.insert(std::stoi(m[1]));
        }
    }
    return reference;
}

// The services of the actual transport stream that an EPG report (test-184.1.txt) names: id and
// name.
inline std::vector<std::pair<int, std::string>> ReadPeerEpgServices(const std::string& path)
{
    std::ifstream report(path);
    const std::regex actual(R"(^Act\s+0x[0-9A-F]+\s+0x([0-9A-F]+)\s+(\S+(?: \S+)?)\s+yes)");
    std::vector<std::pair<int, std::string>> services;
    std::string line;
    std::smatch m;
    while (std::getline(report, line)) {
        if (std::regex_search(line, m, actual))
            services.emplace_back(std::stoi(m[1], nullptr, 16), m[2]);
    }
    return services;
}

}  // namespace InfoTreeTest
