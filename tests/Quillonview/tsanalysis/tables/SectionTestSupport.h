#pragma once

#include "../TsTestSupport.h"

#include "Quillonview/tsanalysis/Crc32Mpeg2.h"
#include "Quillonview/tsanalysis/TableProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TsTest {

// A long-syntax section: header, body, CRC_32.
struct SectionFields {
    std::uint8_t tableId = 0;
    std::uint16_t ext = 0;
    std::uint8_t version = 0;
    bool currentNext = true;
    std::uint8_t sectionNumber = 0;
    std::uint8_t lastSectionNumber = 0;
    std::vector<std::uint8_t> body;
};

inline void AppendCrc(std::vector<std::uint8_t>& s)
{
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
}

inline std::vector<std::uint8_t> MakeSection(const SectionFields& f)
{
    const std::size_t sectionLength = 5 + f.body.size() + 4;
    std::vector<std::uint8_t> s = {f.tableId,
                                   static_cast<std::uint8_t>(0xB0 | ((sectionLength >> 8) & 0x0F)),
                                   static_cast<std::uint8_t>(sectionLength & 0xFF),
                                   static_cast<std::uint8_t>(f.ext >> 8),
                                   static_cast<std::uint8_t>(f.ext & 0xFF),
                                   static_cast<std::uint8_t>(0xC0 | ((f.version & 0x1F) << 1) | (f.currentNext ? 1 : 0)),
                                   f.sectionNumber,
                                   f.lastSectionNumber};
    s.insert(s.end(), f.body.begin(), f.body.end());
    AppendCrc(s);
    return s;
}

// A short-syntax section: table_id, length, body (no CRC unless the body has one).
inline std::vector<std::uint8_t> MakeShortSection(std::uint8_t tableId, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> s = {tableId, static_cast<std::uint8_t>(0x70 | ((body.size() >> 8) & 0x0F)),
                                   static_cast<std::uint8_t>(body.size() & 0xFF)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

inline std::vector<std::uint8_t> MakePat(std::uint16_t tsId, const std::vector<std::pair<int, int>>& programs,
                                         std::uint8_t version = 0)
{
    SectionFields f;
    f.tableId = 0x00;
    f.ext = tsId;
    f.version = version;
    for (const auto& [program, pid] : programs) {
        f.body.push_back(static_cast<std::uint8_t>(program >> 8));
        f.body.push_back(static_cast<std::uint8_t>(program));
        f.body.push_back(static_cast<std::uint8_t>(0xE0 | (pid >> 8)));
        f.body.push_back(static_cast<std::uint8_t>(pid));
    }
    return MakeSection(f);
}

inline std::vector<std::uint8_t> Descriptor(std::uint8_t tag, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> d = {tag, static_cast<std::uint8_t>(body.size())};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

inline std::vector<std::uint8_t> CaDescriptor(int systemId, int pid)
{
    return Descriptor(0x09, {static_cast<std::uint8_t>(systemId >> 8), static_cast<std::uint8_t>(systemId),
                             static_cast<std::uint8_t>(0xE0 | (pid >> 8)), static_cast<std::uint8_t>(pid)});
}

struct PmtStream {
    std::uint8_t streamType;
    int pid;
    std::vector<std::uint8_t> descriptors;
};

inline std::vector<std::uint8_t> MakePmt(std::uint16_t program, int pcrPid, const std::vector<PmtStream>& streams,
                                         std::uint8_t version = 0, const std::vector<std::uint8_t>& programInfo = {})
{
    SectionFields f;
    f.tableId = 0x02;
    f.ext = program;
    f.version = version;
    f.body = {static_cast<std::uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<std::uint8_t>(pcrPid),
              static_cast<std::uint8_t>(0xF0 | (programInfo.size() >> 8)), static_cast<std::uint8_t>(programInfo.size())};
    f.body.insert(f.body.end(), programInfo.begin(), programInfo.end());
    for (const PmtStream& s : streams) {
        f.body.push_back(s.streamType);
        f.body.push_back(static_cast<std::uint8_t>(0xE0 | (s.pid >> 8)));
        f.body.push_back(static_cast<std::uint8_t>(s.pid));
        f.body.push_back(static_cast<std::uint8_t>(0xF0 | (s.descriptors.size() >> 8)));
        f.body.push_back(static_cast<std::uint8_t>(s.descriptors.size()));
        f.body.insert(f.body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return MakeSection(f);
}

struct SdtService {
    int serviceId;
    std::uint8_t type;
    std::string provider;
    std::string name;
};

inline std::vector<std::uint8_t> MakeSdt(std::uint8_t tableId, std::uint16_t tsId, const std::vector<SdtService>& services,
                                         std::uint8_t version = 0)
{
    SectionFields f;
    f.tableId = tableId;
    f.ext = tsId;
    f.version = version;
    f.body = {0x00, 0x01, 0xFF};
    for (const SdtService& s : services) {
        std::vector<std::uint8_t> d = {s.type, static_cast<std::uint8_t>(s.provider.size())};
        d.insert(d.end(), s.provider.begin(), s.provider.end());
        d.push_back(static_cast<std::uint8_t>(s.name.size()));
        d.insert(d.end(), s.name.begin(), s.name.end());
        const std::vector<std::uint8_t> descriptor = Descriptor(0x48, d);
        f.body.push_back(static_cast<std::uint8_t>(s.serviceId >> 8));
        f.body.push_back(static_cast<std::uint8_t>(s.serviceId));
        f.body.push_back(0xFC);
        f.body.push_back(static_cast<std::uint8_t>(0x80 | (descriptor.size() >> 8)));
        f.body.push_back(static_cast<std::uint8_t>(descriptor.size()));
        f.body.insert(f.body.end(), descriptor.begin(), descriptor.end());
    }
    return MakeSection(f);
}

// Packets that carry the sections back to back from a payload_unit_start, stuffed with 0xFF.
inline std::vector<std::vector<std::uint8_t>> Packetize(std::uint16_t pid, const std::vector<std::uint8_t>& sections,
                                                        std::uint8_t& cc)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < sections.size() || first) {
        PacketFields f;
        f.pid = pid;
        f.cc = cc++ & 0x0F;
        f.pusi = first;
        if (first) {
            f.data.push_back(0x00);
        }
        const std::size_t room = 184 - f.data.size();
        const std::size_t n = std::min(room, sections.size() - pos);
        f.data.insert(f.data.end(), sections.begin() + static_cast<std::ptrdiff_t>(pos),
                      sections.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        first = false;
        out.push_back(MakePacket(f));
    }
    return out;
}

// A checker that records what the table processor tells it and answers the maximum interval it
// is given.
class SectionChecker final : public Tr101290::ICompliancyChecker {
public:
    bool IsEnabled() const override { return true; }
    bool IndicatorAcceptsPid(int, int) const override { return true; }
    void Report(int, std::u16string_view, int, int, int, int, int) override {}
    void OnSyncState(TsRefTime, bool synchronised) override { syncStates.push_back(synchronised); }
    void OnContinuityError(int, int, int) override {}
    void OnPcr(int, bool, std::int64_t, std::int32_t, std::int64_t) override {}
    bool OnPidPacket(TsRefTime, int pid, int streamType, TsRefTime) override
    {
        pidPackets.emplace_back(pid, streamType);
        return false;
    }
    bool OnUnreferencedPid(TsRefTime, int, TsRefTime) override { return unreferenced; }
    void Periodic(TsRefTime) override {}
    void Reset(TsRefTime) override { ++resets; }
    void OnSection(TsRefTime, int, const Tr101290::SectTableKey& key) override { sections.push_back(key); }
    void OnCrcError(int pid, int tableId, int sectionNumber) override
    {
        crcErrors.push_back({pid, tableId, sectionNumber});
    }
    void OnTableInterval(TsRefTime time, const Tr101290::SectTableKey& key) override
    {
        intervals.emplace_back(time, key);
    }
    bool GetMaxTableInterval(TsRefTime, const Tr101290::SectTableKey&, std::int64_t& interval) override
    {
        interval = maxInterval;
        return false;
    }
    void AddPmtLocationRule(TsRefTime, int pid) override { pmtRules.push_back(pid); }
    void RemovePmtLocationRule(int pid) override { removedPmtRules.push_back(pid); }

    struct Crc {
        int pid, tableId, sectionNumber;
    };
    std::vector<bool> syncStates;
    std::vector<std::pair<int, int>> pidPackets;
    std::vector<Tr101290::SectTableKey> sections;
    std::vector<Crc> crcErrors;
    std::vector<std::pair<TsRefTime, Tr101290::SectTableKey>> intervals;
    std::vector<int> pmtRules;
    std::vector<int> removedPmtRules;
    std::int64_t maxInterval = -1;
    bool unreferenced = false;
    int resets = 0;
};

// An analyser with its own table processor and a recording checker; packets go straight to the
// table processor at the stream times the test gives.
struct TableRig {
    explicit TableRig(int standard = 0)
    {
        TsAnalyserBinding binding;
        binding.owner = &owner;
        binding.checker = &checker;
        binding.tickCount = [] { return tick; };
        binding.wallClock = [] { return wall; };
        analyser->Bind(binding);
        if (standard != 0) {
            analyser->SetStandard(standard);
        }
        analyser->Reset();
    }
    TableProcessor& Tables() { return analyser->GetTableProcessor(); }
    RawTableDatabase& Stored() { return analyser->GetRawTables(); }
    TsInfoDatabase& Services() { return analyser->GetTsInfoDatabase(); }

    void FeedPacket(const std::vector<std::uint8_t>& packet, std::int64_t ns)
    {
        TsPacketRef ref;
        ref.arrival = TsRefTime(ns);
        ref.pid = static_cast<std::uint32_t>(((packet[1] & 0x1F) << 8) | packet[2]);
        ref.bytes = packet.data();
        Tables().ProcessPacket(ref);
    }
    // The sections as one unit on the PID, all packets at the same time.
    void FeedSections(std::uint16_t pid, const std::vector<std::uint8_t>& sections, std::int64_t ns = 0)
    {
        for (const auto& packet : Packetize(pid, sections, ccs[pid])) {
            FeedPacket(packet, ns);
        }
    }
    const RawTable* Find(int pid, int tableId, int ext = -1, int ext2 = -1, int ext3 = -1)
    {
        auto it = Stored().Find(RawTableKey(pid, tableId, ext, ext2, ext3));
        return it.IsValid() ? it.Value() : nullptr;
    }

    static inline std::uint32_t tick = 0;
    static inline std::time_t wall = 1000;
    RecordingOwner owner;
    SectionChecker checker;
    std::unique_ptr<TsAnalyser> analyser = std::make_unique<TsAnalyser>();
    std::map<std::uint16_t, std::uint8_t> ccs;
};

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace TsTest
