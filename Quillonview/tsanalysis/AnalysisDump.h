#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A whole-file analysis as the processing thread would run it, in one pass and as fast as it
// can: the file is handed to a TsAnalyser in read-sized buffers with the timed work after each,
// its clocks following the stream, at the transport rate that the file's PCRs give. The result is
// what the developer dump prints and what the golden tests compare with the reference reports.
struct AnalysisDump {
    struct PidEntry {
        std::int32_t pid = 0;
        // Counted around the analysis, over the whole file.
        std::uint64_t packets = 0;
        std::uint32_t ccErrors = 0;
        // 0 clear, 1 odd key, 2 even key.
        std::uint32_t scrambled = 0;
        bool hasPcr = false;
        // The measured rate; on a file shorter than one bit-rate window, the PID's share of the
        // packets at the transport rate (0 without one).
        std::uint32_t bitrate = 0;
        std::string description;
        // The parsed elementary stream as a JSON object, empty when none was parsed.
        std::string es;
    };
    struct StreamEntry {
        std::int32_t pid = 0;
        std::uint32_t streamType = 0;
    };
    struct ServiceEntry {
        std::int32_t id = 0;
        std::string name;
        std::string provider;
        std::int32_t type = 0;
        std::int32_t pmtPid = -1;
        std::int32_t pcrPid = -1;
        std::vector<StreamEntry> streams;
    };
    struct TableEntry {
        std::int32_t pid = 0;
        std::int32_t tableId = 0;
        std::int32_t tableIdExt = -1;
        std::int32_t version = -1;
        std::int32_t sections = 0;
        double repetitionRate = 0;
        // The complete stored sections (number, bytes), kept only on request.
        std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> sectionBytes;
    };

    std::uint32_t packetSize = 0;
    std::uint64_t packets = 0;
    std::int32_t tsId = -1;
    // From the PCRs of the file, 188-byte packets; 0 when the file has too few PCRs.
    std::uint32_t tsBitrate = 0;
    std::vector<PidEntry> pids;
    std::vector<ServiceEntry> services;
    std::vector<TableEntry> tables;
    // TR 101 290 indicator name -> error count, filled by the caller from the checker's database
    // when the analysis ran with a checker; printed as an object (empty without one).
    std::vector<std::pair<std::string, std::uint64_t>> tr101290;
};

class ITableIdExtProbe;
class ITeletextPesFilter;
struct SectionPidList;
class TsAnalyser;
class IMhasAssembler;
class IAnalysisOwner;
namespace Tr101290 {
class ICompliancyChecker;
}

struct AnalysisDumpOptions {
    // 0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB.
    int standard = 0;
    // The character table of the texts in tables (the SDT's names): 22 picks the table each
    // text names in its first byte, 21 reads ARIB text (the character-set decoder's numbers).
    int characterTable = 0;
    // Bytes per read step; 0: about 10 ms of the stream (at least 7 packets), so that the
    // timed passes see the slices they would see live.
    std::uint32_t readSize = 0;
    // The checker the analysis reports to; none when null.
    Tr101290::ICompliancyChecker* checker = nullptr;
    // The table_id_ext probe of a template decoder; the built-in fallback when null.
    const ITableIdExtProbe* probe = nullptr;
    // Keep the bytes of every stored section in the table entries (for decoding them afterwards).
    bool keepSections = false;
    // Where the PES packets of teletext PIDs go; nowhere when null.
    ITeletextPesFilter* teletext = nullptr;
    // What reassembles the MHAS packets of MPEG-H audio PIDs; nothing when null.
    IMhasAssembler* mhas = nullptr;
    // The section PID lists of a template decoder (standard code -> list); the built-in
    // fallback lists when null.
    const std::map<int, SectionPidList>* sectionPidLists = nullptr;
    // Bytes read at a time (at least 4 KiB); 0: 1 MiB.
    std::size_t chunkSize = 0;
    // A fresh analyser built beforehand (it is large: a caller can build it while it does other
    // work); the dump builds its own when null.
    TsAnalyser* analyser = nullptr;
    // Called with the analyser once the whole file has been analysed, before it goes.
    std::function<void(TsAnalyser&)> finished;
    // Where the analysis posts its messages (the PCR samples of pcrPid among them); none when
    // null.
    IAnalysisOwner* owner = nullptr;
    // The PID whose PCR samples are posted, as the PCR view's PID; -1 none.
    std::int32_t pcrPid = -1;
};

// The transport rate in bit/s (188-byte packets) from the PCRs of the packets on the grid that
// starts at the first sync byte (PcrRateEstimator); 0 without one.
std::uint32_t EstimateRateFromPcrs(const std::uint8_t* data, std::size_t size, std::uint32_t packetSize);

class IAnalysisDumpSource;

// What a first pass over the bytes finds for the analysis: the packet size the file starts with,
// the transport rate from its PCRs, and the packets of every PID on the 188- and 204-byte grids
// (the analysis ends on one of them).
struct AnalysisDumpScan {
    std::uint32_t packetSize = 188;
    std::uint32_t rate = 0;
    std::uint64_t packets[2] = {};
    std::vector<std::uint64_t> pidPackets[2] = {std::vector<std::uint64_t>(8192), std::vector<std::uint64_t>(8192)};
};
// Reads chunkSize bytes at a time (at least 4 KiB; 0: 1 MiB).
AnalysisDumpScan ScanAnalysisDumpSource(IAnalysisDumpSource& source, std::size_t chunkSize = 0);

// The analysis of the source's bytes, read twice in chunks (the scan, then the analysis at the
// rate it found): what it holds at a time does not grow with the file. The scan can be taken
// apart beforehand, for example while the caller loads its templates.
AnalysisDump RunAnalysisDump(IAnalysisDumpSource& source, const AnalysisDumpOptions& options = {});
AnalysisDump RunAnalysisDump(IAnalysisDumpSource& source, const AnalysisDumpScan& scan,
                             const AnalysisDumpOptions& options = {});
AnalysisDump RunAnalysisDump(const std::vector<std::uint8_t>& bytes, const AnalysisDumpOptions& options = {});

// One JSON document: numbers as numbers, names as UTF-8 with JSON escapes.
std::string AnalysisDumpToJson(const AnalysisDump& dump);

namespace TableDecoder {
class Mp2TableDecoder;
}

// Every table of the dump (taken with keepSections) decoded by the decoder's templates, a hex
// dump where none fits: a header line per table, then its tree as text, one line per node.
std::string DumpDecodedTables(const AnalysisDump& dump, TableDecoder::Mp2TableDecoder& decoder);

// The JSON string literal of UTF-8 text, quotes included.
std::string JsonQuote(const std::string& utf8);
