#include "Quillonview/tsanalysis/AnalysisDump.h"

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/tsanalysis/Tp.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "platform/os/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {

// The clocks of a dump follow the stream: the tick count and the wall clock are the stream time of
// the analyser being run, so the timed passes come as often as they would in real time.
thread_local const TsAnalyser* g_running = nullptr;

std::uint32_t StreamTicks()
{
    return g_running == nullptr ? 0u : static_cast<std::uint32_t>(g_running->GetCurrentTime().GetNs() / 1'000'000);
}

std::time_t StreamSeconds()
{
    return g_running == nullptr ? 0 : static_cast<std::time_t>(g_running->GetCurrentTime().GetNs() / 1'000'000'000);
}

std::uint32_t DetectPacketSize(const std::uint8_t* data, std::size_t size)
{
    for (std::uint32_t candidate : {188u, 204u}) {
        for (std::size_t offset = 0; offset < candidate && offset + 4 * candidate <= size; ++offset) {
            bool ok = true;
            for (int i = 0; i < 4 && ok; ++i) {
                ok = data[offset + i * candidate] == 0x47;
            }
            if (ok) {
                return candidate;
            }
        }
    }
    return 188;
}

std::string Describe(const Pid& record, int standard)
{
    std::u16string text;
    if ((record.kind & Pid::kKindElementaryStream) != 0) {
        text = GetStreamTypeLongName(record.streamType, record.streamId, static_cast<std::int32_t>(record.privateDataKind),
                                     standard);
    } else if ((record.kind & Pid::kKindTables) != 0) {
        text = FormatPidTableTypes(record.tableMask, standard);
    } else if ((record.kind & Pid::kKindCa) != 0) {
        text = record.caKind == 2 ? u"EMM" : u"ECM";
    } else if (record.kind == Pid::kKindIsdbIip) {
        text = u"IIP";
    } else if (record.pid == 0x1FFF) {
        text = u"Null packets";
    } else {
        text = u"Unreferenced";
    }
    return Platform::Utf16ToUtf8(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PCR rate

std::uint32_t EstimateRateFromPcrs(const std::uint8_t* data, std::size_t size, std::uint32_t packetSize)
{
    struct PcrTrack {
        std::uint64_t count = 0;
        std::uint64_t firstPcr = 0;
        std::uint64_t firstIndex = 0;
        std::uint64_t lastPcr = 0;
        std::uint64_t lastIndex = 0;
        bool broken = false;
    };
    std::vector<PcrTrack> tracks(8192);
    std::size_t offset = 0;
    while (offset + 4 * packetSize <= size && data[offset] != 0x47) {
        ++offset;
    }
    std::uint64_t index = 0;
    for (; offset + 188 <= size; offset += packetSize, ++index) {
        const Tp packet(data + offset);
        // The PCR needs the flags byte and its six bytes inside the adaptation field.
        if (!packet.HasValidSync() || packet.GetAfLength() < 7 || !packet.HasPcr()) {
            continue;
        }
        const std::uint64_t pcr = packet.GetPcr();
        PcrTrack& t = tracks[packet.GetPid()];
        if (t.count == 0) {
            t.firstPcr = pcr;
            t.firstIndex = index;
        } else if (pcr < t.lastPcr) {
            // A wrap or a discontinuity: the span so far is what counts.
            t.broken = true;
        }
        if (!t.broken) {
            t.lastPcr = pcr;
            t.lastIndex = index;
        }
        ++t.count;
    }
    const PcrTrack* best = nullptr;
    for (const PcrTrack& t : tracks) {
        if (t.count >= 2 && t.lastPcr > t.firstPcr && (best == nullptr || t.count > best->count)) {
            best = &t;
        }
    }
    if (best == nullptr) {
        return 0;
    }
    const double seconds = static_cast<double>(best->lastPcr - best->firstPcr) / 27'000'000.0;
    const double bits = static_cast<double>(best->lastIndex - best->firstIndex) * 188.0 * 8.0;
    return static_cast<std::uint32_t>(bits / seconds + 0.5);
}

// ---------------------------------------------------------------------------------------------
// The run

AnalysisDump RunAnalysisDump(const std::vector<std::uint8_t>& bytes, const AnalysisDumpOptions& options)
{
    AnalysisDump dump;
    const std::uint32_t packetSize = DetectPacketSize(bytes.data(), bytes.size());
    dump.tsBitrate = EstimateRateFromPcrs(bytes.data(), bytes.size(), packetSize);

    auto analyser = std::make_unique<TsAnalyser>();
    const TsAnalyser* previous = g_running;
    g_running = analyser.get();
    TsAnalyserBinding binding;
    binding.tickCount = &StreamTicks;
    binding.wallClock = &StreamSeconds;
    binding.checker = options.checker;
    binding.teletext = options.teletext;
    analyser->Bind(binding);
    analyser->GetTableProcessor().SetTableIdExtProbe(options.probe);
    if (options.sectionPidLists != nullptr) {
        analyser->GetTableProcessor().SetSectionPidLists(*options.sectionPidLists);
    }
    if (options.standard != 0) {
        analyser->SetStandard(options.standard);
    }
    analyser->Reset();
    if (dump.tsBitrate != 0) {
        // The rate the analysis works with is that of the packets as they are, 188 or 204 bytes.
        analyser->SetTsRate(static_cast<std::uint32_t>(static_cast<std::uint64_t>(dump.tsBitrate) * packetSize / 188));
    }

    std::uint32_t readSize = options.readSize;
    if (readSize == 0 && dump.tsBitrate == 0) {
        // No stream time: small steps, each followed by the PID pass (below).
        readSize = 7 * packetSize;
    }
    if (readSize == 0) {
        const std::uint32_t rate = analyser->GetTsRate();
        readSize = std::max<std::uint32_t>(7 * packetSize, rate / 8 / 100 / packetSize * packetSize);
    }
    std::vector<std::uint64_t> packets(8192);
    std::size_t position = 0;
    std::size_t pending = 0;
    while (position < bytes.size()) {
        const std::size_t end = std::min(bytes.size(), position + pending + readSize);
        const std::uint32_t length = static_cast<std::uint32_t>(end - position);
        const std::uint32_t consumed = analyser->ProcessBuffer(bytes.data() + position, length);
        analyser->OnTimer();
        if (dump.tsBitrate == 0) {
            // Without PCRs the stream has no time of its own and the timed PID pass would not come
            // before the end; it runs after every step instead, so that the streams a PMT
            // announces are followed from then on.
            analyser->UpdatePids();
        }
        if (consumed == 0) {
            if (end == bytes.size()) {
                break;
            }
            pending = length;
            continue;
        }
        position += consumed;
        pending = end - position;
    }
    analyser->UpdatePids();
    g_running = previous;

    // Packets as the tool sees them, on the analyser's grid.
    dump.packetSize = analyser->GetPacketSize();
    std::size_t offset = 0;
    while (offset + dump.packetSize <= bytes.size() && bytes[offset] != 0x47) {
        ++offset;
    }
    for (; offset + dump.packetSize <= bytes.size(); offset += dump.packetSize) {
        if (bytes[offset] == 0x47) {
            ++packets[((bytes[offset + 1] & 0x1Fu) << 8) | bytes[offset + 2]];
            ++dump.packets;
        }
    }

    const int standard = analyser->GetStandard();
    PidDatabase& pids = analyser->GetPidDatabase();
    for (std::size_t pid = 0; pid < PidDatabase::kPidCount; ++pid) {
        const Pid& record = pids[pid];
        if (packets[pid] == 0 && record.kind == 0) {
            continue;
        }
        AnalysisDump::PidEntry entry;
        entry.pid = static_cast<std::int32_t>(pid);
        entry.packets = packets[pid];
        entry.ccErrors = record.ccErrors;
        entry.scrambled = record.scrambled;
        entry.hasPcr = record.hasPcr;
        entry.bitrate = record.bitRate;
        entry.description = Describe(record, standard);
        dump.pids.push_back(std::move(entry));
    }

    TsInfoDatabase& services = analyser->GetTsInfoDatabase();
    dump.tsId = services.transportStreamId;
    for (auto service = services.Begin(); service.IsValid(); ++service) {
        AnalysisDump::ServiceEntry entry;
        entry.id = service->programNumber;
        entry.name = Platform::Utf16ToUtf8(service->name);
        entry.provider = Platform::Utf16ToUtf8(service->provider);
        entry.type = service->serviceType;
        entry.pmtPid = service->pmtPid;
        entry.pcrPid = service->pcrPid;
        for (const ServiceComponent& c : service->components) {
            entry.streams.push_back({c.pid, c.streamType & 0xFFFF});
        }
        dump.services.push_back(std::move(entry));
    }

    for (auto table = analyser->GetRawTables().Begin(); table.IsValid(); ++table) {
        AnalysisDump::TableEntry entry;
        entry.pid = table->pid;
        entry.tableId = table->table_id;
        entry.tableIdExt = table->table_id_ext;
        entry.version = table->version;
        entry.sections = table->GetSectionCount();
        entry.repetitionRate = table->repetitionRate;
        if (options.keepSections) {
            for (const RawTableSegment& segment : table->Segments()) {
                for (std::int32_t i = 0; i < segment.GetSlotCount(); ++i) {
                    const RawSection* section = segment.Slot(i);
                    if (section->GetState() == SectionState::Complete) {
                        entry.sectionBytes.emplace_back(
                            section->GetSectionNumber(),
                            std::vector<std::uint8_t>(section->Data(), section->Data() + section->GetLength()));
                    }
                }
            }
        }
        dump.tables.push_back(std::move(entry));
    }
    return dump;
}

// ---------------------------------------------------------------------------------------------
// JSON

std::string JsonQuote(const std::string& utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string AnalysisDumpToJson(const AnalysisDump& dump)
{
    std::string out;
    auto number = [&](const char* key, auto value, bool comma = true) {
        out += '"';
        out += key;
        out += "\": ";
        out += std::to_string(value);
        if (comma) {
            out += ", ";
        }
    };
    auto text = [&](const char* key, const std::string& value, bool comma = true) {
        out += '"';
        out += key;
        out += "\": ";
        out += JsonQuote(value);
        if (comma) {
            out += ", ";
        }
    };
    out += "{\n  ";
    number("packet_size", dump.packetSize);
    number("packets", dump.packets);
    number("ts_id", dump.tsId);
    number("ts_bitrate", dump.tsBitrate, false);
    out += ",\n  \"pids\": [";
    for (std::size_t i = 0; i < dump.pids.size(); ++i) {
        const AnalysisDump::PidEntry& p = dump.pids[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        number("pid", p.pid);
        number("packets", p.packets);
        number("cc_errors", p.ccErrors);
        number("scrambled", p.scrambled);
        out += "\"has_pcr\": ";
        out += p.hasPcr ? "true, " : "false, ";
        number("bitrate", p.bitrate);
        text("description", p.description, false);
        out += "}";
    }
    out += "\n  ],\n  \"services\": [";
    for (std::size_t i = 0; i < dump.services.size(); ++i) {
        const AnalysisDump::ServiceEntry& s = dump.services[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        number("id", s.id);
        text("name", s.name);
        text("provider", s.provider);
        number("type", s.type);
        number("pmt_pid", s.pmtPid);
        number("pcr_pid", s.pcrPid);
        out += "\"streams\": [";
        for (std::size_t j = 0; j < s.streams.size(); ++j) {
            out += j == 0 ? "{" : ", {";
            number("pid", s.streams[j].pid);
            number("stream_type", s.streams[j].streamType, false);
            out += "}";
        }
        out += "]}";
    }
    out += "\n  ],\n  \"tables\": [";
    for (std::size_t i = 0; i < dump.tables.size(); ++i) {
        const AnalysisDump::TableEntry& t = dump.tables[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        number("pid", t.pid);
        number("table_id", t.tableId);
        number("table_id_ext", t.tableIdExt);
        number("version", t.version);
        number("sections", t.sections, false);
        out += "}";
    }
    out += "\n  ],\n  \"tr101290\": {";
    for (std::size_t i = 0; i < dump.tr101290.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += JsonQuote(dump.tr101290[i].first);
        out += ": ";
        out += std::to_string(dump.tr101290[i].second);
    }
    out += dump.tr101290.empty() ? "}\n}\n" : "\n  }\n}\n";
    return out;
}

// Every stored table, decoded by its template (a hex dump where none fits), one block per table.
std::string DumpDecodedTables(const AnalysisDump& dump, TableDecoder::Mp2TableDecoder& decoder)
{
    std::string out;
    for (const AnalysisDump::TableEntry& entry : dump.tables) {
        TableDecoder::RawTableInput table;
        table.pid = entry.pid;
        table.tableId = entry.tableId;
        table.version = entry.version;
        table.repetitionRate = entry.repetitionRate;
        table.tableIdExt[0] = entry.tableIdExt;
        for (const auto& [number, bytes] : entry.sectionBytes)
            table.sections.push_back({number, bytes});
        char header[128];
        std::snprintf(header, sizeof header, "PID 0x%04X table_id 0x%02X table_id_ext %d version %d sections %d\n",
                      static_cast<unsigned>(entry.pid), static_cast<unsigned>(entry.tableId), entry.tableIdExt,
                      entry.version, entry.sections);
        out += header;
        if (table.sections.empty())
            continue;
        // The table's name as its template gives it.
        const TableDecoder::TableIdEntry* idEntry = nullptr;
        const TableDecoder::TableTemplate* tableTemplate = decoder.FindTableTemplate(entry.tableId, false, &idEntry);
        if (tableTemplate != nullptr && idEntry != nullptr)
            out += Platform::Utf16ToUtf8(idEntry->shortName.text) + " (" + Platform::Utf16ToUtf8(tableTemplate->m_name) +
                   ")\n";
        GenTree tree;
        decoder.DecodeTable(table, tableTemplate, tree);
        if (tree.GetRoot() != nullptr)
            out += TableDecoder::DumpChildrenText(*tree.GetRoot());
    }
    return out;
}
