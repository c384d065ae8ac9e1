// PSI/SI bookkeeping on built tables: services and references of the PAT and PMTs, the NIT PID,
// names of the SDT, table listeners, expiry, and the library's version and message text.
#include "EngineFeed.h"

#include <gtest/gtest.h>

namespace BookkeepingTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;

namespace {

// Feeds hand-built PAT, PMT, SDT and MGT sections to an engine and checks the records it keeps
// from them. Stream owns the engine and cuts each section into packets stamped with a time, so a
// test is a series of Send calls in time order followed by checks on services, PID records and
// reference counts. The PAT goes first where services are checked, because it opens the service
// records and names the PMT PIDs. Listeners report through a user pointer into vectors of the
// test. The last test needs no stream.
constexpr std::int64_t kMs = 54000;

struct Stream {
    explicit Stream(std::uint32_t standard) { engine.SetStandard(standard); }
    void Send(int pid, const Bytes& section, std::int64_t ms)
    {
        for (const Bytes& p : TsBuild::SectionPackets(pid, cc[pid], section)) {
            // All packets of one section carry the same time. A millisecond is 54000 engine ticks,
            // so a section sent at 10 ms is stamped 540000.
            const std::int64_t t = ms * kMs;
            engine.ProcessPacket(p.data(), 188, &t);
        }
    }
    TsInfoImpl engine;
    // Indexed by PID: a PID has 13 bits, so 8192 entries cover 0 to 8191. Continuity counts run
    // separately on each PID.
    int cc[8192] = {};
};

// One SDT section of the actual transport stream (table 0x42) that describes a single service.
Bytes Sdt(int tsid, int serviceId, std::initializer_list<Bytes> descriptors)
{
    Bytes loop;
    for (const Bytes& d : descriptors) loop.insert(loop.end(), d.begin(), d.end());
    // Original network id 1 and a reserved byte, then the service id. The last two bytes hold the
    // running status above a 12-bit loop length, so the descriptors together must stay below 4096
    // bytes.
    Bytes body{0x00, 0x01, 0xFF, static_cast<std::uint8_t>(serviceId >> 8), static_cast<std::uint8_t>(serviceId), 0xFC,
               static_cast<std::uint8_t>(0x80 | (loop.size() >> 8)), static_cast<std::uint8_t>(loop.size())};
    body.insert(body.end(), loop.begin(), loop.end());
    return TsBuild::LongSection(0x42, tsid, 0, 0, 0, body);
}

Bytes ServiceDescriptor(int type, const std::string& provider, const std::string& name)
{
    // The descriptor length counts the type byte, the two length bytes and both texts: "Prov" and
    // "First" give 3 + 4 + 5 = 12. It is a single byte, so the texts must be short.
    Bytes d{0x48, static_cast<std::uint8_t>(3 + provider.size() + name.size()), static_cast<std::uint8_t>(type),
            static_cast<std::uint8_t>(provider.size())};
    d.insert(d.end(), provider.begin(), provider.end());
    d.push_back(static_cast<std::uint8_t>(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    return d;
}

}  // namespace

TEST(Bookkeeping, PatAndPmtBuildServicesAndReferences)
{
    Stream s(kStandardDvb);
    s.Send(0, TsBuild::Pat(5, {{1, 0x1000}, {2, 0x1001}}), 0);
    EXPECT_EQ(s.engine.m_transportStreamId, 5);
    // The PAT has no entry for program 0, so the NIT PID stays at its DVB default.
    EXPECT_EQ(s.engine.NitPid(), 16);
    s.Send(0x1000, TsBuild::Pmt(1, 0x100, {{2, 0x100, {}}, {6, 0x101, {0x6A, 1, 0}}, {6, 0x102, {0x56, 0}}}), 10);
    s.Send(0x1001, TsBuild::Pmt(2, 0x100, {{0x1B, 0x200, {}}, {6, 0x101, {0x6A, 1, 0}}}), 20);
    ASSERT_EQ(s.engine.m_services.size(), 2u);
    const ServiceRecord& one = s.engine.m_services.at(1);
    EXPECT_EQ(one.pcrPid, 0x100);
    EXPECT_EQ(one.contentKind, 1);
    // Both streams have type 6, private data, and only the descriptor tells them apart: 0x6A
    // (AC-3) gives 256, 0x56 (teletext) gives 258.
    EXPECT_EQ(s.engine.m_pids[0x101]->streamTypeClass, 256);
    EXPECT_EQ(s.engine.m_pids[0x102]->streamTypeClass, 258);
    EXPECT_EQ(s.engine.GetProgramOfPid(0x101), 1) << "a PID of two programs answers the lower";
    EXPECT_EQ(s.engine.m_pids[0x101]->programs.size(), 2u);
    EXPECT_EQ(s.engine.GetProgramOfPid(0x300), -1);
    // 8192 is one past the highest PID and must be answered like an unknown one.
    EXPECT_EQ(s.engine.GetProgramOfPid(8192), -1);
    EXPECT_EQ(s.engine.ReferenceCount(0x1000, 3), 1);
    // Both PMTs name 0x100 as their PCR PID, though only program 1 lists it as a stream, so the
    // two references of this kind come from the PCR fields.
    EXPECT_EQ(s.engine.ReferenceCount(0x100, 2), 2);

    // The PMT PID of program 2 moves: its streams lose their references.
    s.Send(0, TsBuild::Pat(5, {{1, 0x1000}, {2, 0x1002}}, 1), 30);
    // The record of program 2 survives with its new PMT PID, but its streams stay empty until a
    // PMT arrives on 0x1002.
    EXPECT_EQ(s.engine.m_services.at(2).pmtPid, 0x1002);
    EXPECT_TRUE(s.engine.m_services.at(2).streams.empty());
    EXPECT_EQ(s.engine.ReferenceCount(0x200, 0), 0);
    EXPECT_EQ(s.engine.ReferenceCount(0x1001, 3), 0);
    // PID 0x101 was shared, so it loses program 2 and keeps program 1.
    EXPECT_EQ(s.engine.m_pids[0x101]->programs.size(), 1u);

    // A NIT PID named by the PAT takes the fixed-PID reference from 16.
    s.Send(0, TsBuild::Pat(5, {{0, 0x20}, {1, 0x1000}}, 2), 40);
    // Program number 0 in a PAT is no service: its PID is that of the NIT.
    EXPECT_EQ(s.engine.NitPid(), 0x20);
    EXPECT_EQ(s.engine.ReferenceCount(0x20, 4), 1);
    EXPECT_EQ(s.engine.ReferenceCount(0x10, 4), 0) << "sections on PID 16 are no longer assembled";
    // This PAT no longer lists program 2, which removes the whole service rather than just its
    // streams.
    EXPECT_EQ(s.engine.m_services.count(2), 0u);
}

TEST(Bookkeeping, SdtNamesAndTableListeners)
{
    Stream s(kStandardDvb);
    std::vector<bool> changes;
    // Only the table id is set, so the PAT sent below does not reach the listener and the three
    // SDT sections do.
    TableKey sdtPattern;
    sdtPattern.tableId = 0x42;
    s.engine.AddTableListener(sdtPattern, {[](void* user, const TableKey*, const ZqTable*, bool changed) {
                                               static_cast<std::vector<bool>*>(user)->push_back(changed);
                                           },
                                           &changes});
    s.Send(0, TsBuild::Pat(5, {{1, 0x1000}}), 0);
    const Bytes sdt = Sdt(5, 1, {ServiceDescriptor(1, "Prov", "First"), ServiceDescriptor(25, "Other", "Second")});
    s.Send(0x11, sdt, 10);
    s.Send(0x11, sdt, 600);
    Bytes v2 = Sdt(5, 1, {ServiceDescriptor(2, "Prov", "Renamed")});
    // Byte 5 of a long section holds the version and the current flag; this makes it version 1,
    // current.
    v2[5] = static_cast<std::uint8_t>(0xC0 | (1 << 1) | 1);
    // The CRC covers the version byte, so it has to be computed again over all but the last four
    // bytes and stored there, high byte first.
    const std::uint32_t crc = Crc32Mpeg2(v2.data(), v2.size() - 4);
    for (int i = 0; i < 4; ++i) v2[v2.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    // This reference is read again after the next Send, so the test relies on the SDT updating the
    // record in place.
    const ServiceRecord& service = s.engine.m_services.at(1);
    EXPECT_EQ(service.name, u"First");
    EXPECT_EQ(service.providerName, u"Prov");
    // With two service descriptors in one entry, name and provider come from the first and the
    // type from the last.
    EXPECT_EQ(service.serviceType, 25);
    s.Send(0x11, v2, 1200);
    EXPECT_EQ(service.name, u"Renamed");
    // The flag tells a new version from a repeat: the first arrival and the identical second one
    // give false, version 1 gives true.
    EXPECT_EQ(changes, (std::vector<bool>{false, false, true}));
}

TEST(Bookkeeping, APatNotRepeatedForAMinuteTakesItsServicesAway)
{
    Stream s(kStandardDvb);
    std::vector<std::int64_t> timeouts;
    TableKey pattern;
    pattern.pid = 0;
    s.engine.AddTableTimeoutListener(pattern, {[](void* user, const TableKey*, const std::int64_t* due) {
                                                   static_cast<std::vector<std::int64_t>*>(user)->push_back(*due);
                                               },
                                               &timeouts});
    s.Send(0, TsBuild::Pat(5, {{1, 0x1000}}), 0);
    s.Send(0, TsBuild::Pat(5, {{1, 0x1000}}), 100);
    ASSERT_EQ(s.engine.m_services.size(), 1u);
    // 60.9 s after the last PAT, so just over the minute. The product, 3294000000, does not fit a
    // signed 32-bit integer.
    const std::int64_t later = 61000 * kMs;
    // Time alone triggers the expiry; no further packet is needed.
    s.engine.ProcessTime(&later);
    EXPECT_TRUE(s.engine.m_services.empty());
    EXPECT_EQ(s.engine.ReferenceCount(0x1000, 3), 0);
    EXPECT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(s.engine.m_tables.size(), 0u);
}

TEST(Bookkeeping, RepeatedMgtsDoNotGrowTheTableTypes)
{
    Stream s(kStandardAtsc);
    // Two table entries follow the count 0x0002: type 0x0100 on PID 0x40 and type 0x0004 on PID
    // 0x41. The top three bits of each PID field are reserved, hence 0xE0.
    const Bytes body{0x00, 0x00, 0x02, 0x01, 0x00, 0xE0, 0x40, 0xC0, 0, 0, 0, 0, 0xF0, 0x00,
                     0x00, 0x04, 0xE0, 0x41, 0xC0, 0, 0, 0, 0, 0xF0, 0x00, 0xF0, 0x00};
    Bytes mgt = TsBuild::LongSection(0xC7, 0, 0, 0, 0, body);
    s.Send(0x1FFB, mgt, 0);
    s.Send(0x1FFB, mgt, 200);
    // The MGT alone creates this PID record, as no packet was sent on 0x40. The assertion stops
    // the test before a null record would be read.
    ASSERT_NE(s.engine.m_pids[0x40], nullptr);
    EXPECT_EQ(s.engine.m_pids[0x40]->mgtTableTypes, (std::vector<std::uint16_t>{0x0100}));
    EXPECT_EQ(s.engine.m_pids[0x41]->mgtTableTypes, (std::vector<std::uint16_t>{0x0004}));
}

TEST(Library, VersionAndMessageText)
{
    std::int32_t major = 0, minor = 0, revision = 0, build = 0;
    GetVersion(major, minor, revision, build);
    EXPECT_EQ(std::vector<int>({major, minor, revision, build}), std::vector<int>({1, 11, 3, 53}));
    EXPECT_EQ(TempString(u"PID %d on 0x%04X", 17, 0x1FFB).view(), u"PID 17 on 0x1FFB");
    const std::string wide(1023, 'x');
    // 1023 characters are the longest text that fits; one more gives the empty text checked below.
    EXPECT_EQ(TempString(u"%S", wide.c_str()).view().size(), 1023u);
    const std::string tooWide(1024, 'x');
    EXPECT_TRUE(TempString(u"%S", tooWide.c_str()).view().empty()) << "a text that does not fit is empty, not cut";

    TsInfoImpl fresh;
    EXPECT_EQ(fresh.m_transportStreamId, -1);
    EXPECT_EQ(fresh.m_tsRate, 0);
    // PID records appear only once something refers to the PID. ASSERT ends the test at the first
    // wrong slot instead of reporting each one.
    for (const auto& p : fresh.m_pids) ASSERT_EQ(p, nullptr);
}

}  // namespace BookkeepingTestLocal
