// qv-atsc3gen lls OUT: a capture of low-level signalling on 224.0.23.60:4937.

#include "tools/atsc3gen/Subcommand.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Lls.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

// Reads in binary mode so that the bytes stay unchanged; an empty file gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Checks all arguments before the writer is created. Unusable ones return 2, while a number that
// std::stoi cannot read throws and is reported by main.
int RunLls(const std::vector<std::string>& args)
{
    std::string out;
    std::vector<LlsTable> tables;
    bool sign = false;
    int nesting = 0;
    int count = 10;
    int intervalMs = 1000;
    Address source{172, 16, 200, 1};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that lacks its value matches no branch below and ends in the final return 2.
        const bool hasValue = i + 1 < args.size();
        if (a == "--table" && hasValue) {
            const std::string spec = args[++i];
            // Only the first colon separates, so the path may contain more: "1:a:b.xml" is table 1
            // from the file a:b.xml.
            const std::size_t colon = spec.find(':');
            if (colon == std::string::npos)
                return 2;
            const int id = std::stoi(spec.substr(0, colon));
            // Checked before the cast to eight bits, which would otherwise turn 257 into 1.
            if (id < 0 || id > 255)
                return 2;
            tables.push_back(LlsTable{static_cast<std::uint8_t>(id), 0, ReadText(spec.substr(colon + 1))});
        } else if (a == "--signed") {
            sign = true;
        } else if (a == "--nest" && hasValue) {
            nesting = std::stoi(args[++i]);
        } else if (a == "--count" && hasValue) {
            count = std::stoi(args[++i]);
        } else if (a == "--interval-ms" && hasValue) {
            intervalMs = std::stoi(args[++i]);
        } else if (a == "--source" && hasValue) {
            source = ParseAddress(args[++i]);
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return 2;
        }
    }
    if (out.empty() || count < 1 || intervalMs < 0 || nesting < 0)
        return 2;
    if (tables.empty())
        tables.push_back(LlsTable{1, 0, DefaultSlt()});

    CaptureWriter writer(out);
    std::uint16_t identification = 1;
    for (int repeat = 0; repeat < count; ++repeat) {
        // Milliseconds to nanoseconds, widened before multiplying so that int cannot overflow.
        // With an interval of 1000, repeat 3 is stamped 3000000000.
        const std::uint64_t time = static_cast<std::uint64_t>(repeat) * static_cast<std::uint64_t>(intervalMs) * 1000000u;
        std::vector<Bytes> payloads;
        // A nesting level alone also selects the signed multi-table, even without --signed.
        if (sign || nesting > 0)
            payloads.push_back(BuildSignedMultiTable(tables, 64, nesting));
        else
            for (const LlsTable& table : tables)
                payloads.push_back(BuildLlsPayload(table));
        // All datagrams of one repetition share a timestamp, but each takes its own IPv4
        // identification, which wraps to 0 after 65535.
        for (const Bytes& payload : payloads)
            writer.Write(time, BuildIpv4Udp(source, 49152, kLlsGroup, kLlsPort, payload, identification++));
    }
    writer.Close();
    return 0;
}

// Constructing this object adds the command to the list that main searches, so nothing else has to
// name RunLls.
const Subcommand::Registration kLls{
    "lls", "OUT.pcap|OUT.pcapng [--table ID:FILE.xml]... [--signed] [--nest N] [--count N] [--interval-ms N] [--source A.B.C.D]\n"
           "    each table gzip-compressed in its own LLS datagram, or all in one signed multi-table (254)\n"
           "    with --signed; --nest wraps that in N more levels of 254. Without --table: a default SLT.",
    &RunLls};

}  // namespace
}  // namespace Atsc3Gen
