// TableProcessor: PAT, CAT, PMT, SDT, MGT and VCT into the service, PID and CA databases; damaged
// sections and malformed lengths.
#include "SectionTestSupport.h"

#include "Quillonview/tsanalysis/PsiTables.h"

#include <gtest/gtest.h>

namespace InterpretationTestLocal {

using namespace TsTest;

namespace {

std::vector<int> ComponentPids(TableRig& rig, int program)
{
    std::vector<int> pids;
    auto service = rig.Services().FindService(program);
    if (service.IsValid()) {
        for (const ServiceComponent& c : service->components) {
            pids.push_back(c.pid);
        }
    }
    return pids;
}

} // namespace

TEST(Interpretation, PatProgramsBecomeServicesAndFollowedPmtPids)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(9, {{0, 0x10}, {1, 0x100}, {2, 0x200}}));
    EXPECT_EQ(rig.Services().Size(), 2u);
    EXPECT_EQ(rig.Services().transportStreamId, 9);
    EXPECT_EQ(rig.Services().FindService(2)->pmtPid, 0x200);
    EXPECT_TRUE(rig.Tables().IsFollowed(0x100));
    EXPECT_TRUE(rig.Tables().IsFollowed(0x200));
    EXPECT_EQ(rig.checker.pmtRules, (std::vector<int>{0x100, 0x200}));

    // Program 2 moves: its old PMT is interpreted as removed, the PIDs swap.
    rig.FeedSections(0x200, MakePmt(2, 0x201, {{0x1B, 0x201, {}}}));
    ASSERT_EQ(ComponentPids(rig, 2), (std::vector<int>{0x201}));
    rig.FeedSections(0, MakePat(9, {{0, 0x10}, {1, 0x100}, {2, 0x210}}, 1));
    EXPECT_EQ(rig.Find(0x200, 0x02, 2), nullptr);
    EXPECT_TRUE(ComponentPids(rig, 2).empty());
    EXPECT_FALSE(rig.Tables().IsFollowed(0x200));
    EXPECT_TRUE(rig.Tables().IsFollowed(0x210));
    EXPECT_EQ(rig.Services().FindService(2)->pmtPid, 0x210);
    EXPECT_EQ(rig.checker.removedPmtRules, (std::vector<int>{0x200}));
}

TEST(Interpretation, ANewTransportStreamIdRemovesEveryOtherTable)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(9, {{1, 0x100}}));
    rig.FeedSections(0x100, MakePmt(1, 0x101, {{0x1B, 0x101, {}}}));
    rig.FeedSections(0x10, MakeSection({0x40, 0x55, 0, true, 0, 0, {0xF0, 0x00, 0xF0, 0x00}}));
    const int resets = rig.checker.resets;
    rig.FeedSections(0, MakePat(10, {{1, 0x100}}, 1));
    EXPECT_EQ(rig.Stored().Size(), 1u);
    EXPECT_NE(rig.Find(0, 0, 0), nullptr);
    EXPECT_EQ(rig.Services().transportStreamId, 10);
    EXPECT_EQ(rig.Tables().GetCurrentTransportStreamId(), 10);
    EXPECT_EQ(rig.checker.resets, resets + 1);
    EXPECT_TRUE(ComponentPids(rig, 1).empty());
}

TEST(Interpretation, PmtComponentsKindsAndCaEntries)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    rig.FeedSections(0x100, MakePmt(1, 0x1FFF,
                                    {{0x06, 0x110, Descriptor(0x56, {'f', 'r', 'a', 0x09, 0x88})},
                                     {0x06, 0x111, Descriptor(0x6A, {0x00})},
                                     {0x06, 0x112, Descriptor(0x7F, {0x15, 0x00})},
                                     {0x05, 0x113, Descriptor(0x0F, {0, 0, 0, 1})},
                                     {0x0B, 0x114, Descriptor(0x66, {0x00, 0x0B})},
                                     {0x06, 0x115, Descriptor(0x59, {})}},
                                    0, CaDescriptor(0x0B00, 0x500)));
    auto service = rig.Services().FindService(1);
    ASSERT_EQ(service->components.size(), 6u);
    EXPECT_EQ(service->pcrPid, -1);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0x06, 2}, {0x06, 1}, {0x06, 0x20}, {0x10005, 0}, {0x0B, 0x10000}, {0x06, 0x100}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(service->components[i].streamType, expected[i].first) << i;
        EXPECT_EQ(service->components[i].privateDataKind, expected[i].second) << i;
    }
    // The stream_type 5 PID carries private sections and is followed; the program's CA
    // descriptor gives one ECM entry per component.
    EXPECT_TRUE(rig.Tables().IsFollowed(0x113));
    EXPECT_EQ(rig.analyser->GetCaInfoDatabase().Size(), 6u);

    rig.FeedSections(0x100, MakePmt(1, 0x110, {{0x06, 0x110, Descriptor(0x56, {'f', 'r', 'a', 0x09, 0x88})}}, 1));
    EXPECT_FALSE(rig.Tables().IsFollowed(0x113));
    EXPECT_EQ(rig.analyser->GetCaInfoDatabase().Size(), 0u);
    EXPECT_EQ(rig.Services().FindService(1)->pcrPid, 0x110);
}

TEST(Interpretation, PmtOfAProgramThePatDoesNotListChangesNoService)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    rig.Tables().FollowPid(0x300, -1, -1);
    rig.FeedSections(0x300, MakePmt(7, 0x301, {{0x1B, 0x301, {}}}));
    EXPECT_NE(rig.Find(0x300, 0x02, 7), nullptr);
    EXPECT_EQ(rig.Services().Size(), 1u);
    EXPECT_FALSE(rig.Services().FindService(7).IsValid());
}

TEST(Interpretation, CatGivesEmmEntries)
{
    TableRig rig;
    rig.FeedSections(1, MakeSection({0x01, 0xFFFF, 0, true, 0, 0, Concat({CaDescriptor(0x0100, 0x300), CaDescriptor(0x0500, 0x301)})}));
    CaInfoDatabase& ca = rig.analyser->GetCaInfoDatabase();
    ASSERT_EQ(ca.Size(), 2u);
    auto entry = ca.Find(CaPidKey{0x300, -1, -1});
    ASSERT_TRUE(entry.IsValid());
    EXPECT_TRUE(entry->fromCat);
    EXPECT_EQ(entry->caSystemId, 0x0100);
    rig.FeedSections(1, MakeSection({0x01, 0xFFFF, 1, true, 0, 0, CaDescriptor(0x0100, 0x300)}));
    EXPECT_EQ(ca.Size(), 1u);
}

TEST(Interpretation, OnlyTheActualSdtOfTheCurrentStreamNamesServices)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(5, {{1, 0x100}, {2, 0x200}}));
    rig.FeedSections(0x11, MakeSdt(0x46, 5, {{1, 1, "Other", "Wrong"}}));
    rig.FeedSections(0x11, MakeSdt(0x42, 6, {{1, 1, "Other", "Wrong"}}));
    EXPECT_TRUE(rig.Services().FindService(1)->name.empty());
    EXPECT_NE(rig.Find(0x11, 0x42, 6), nullptr);
    rig.FeedSections(0x11, MakeSdt(0x42, 5, {{1, 0x19, "Provider", "Channel \"One\""}, {3, 1, "P", "Absent"}}));
    auto service = rig.Services().FindService(1);
    EXPECT_EQ(service->name, u"Channel \"One\"");
    EXPECT_EQ(service->provider, u"Provider");
    EXPECT_EQ(service->serviceType, 0x19);
    EXPECT_TRUE(rig.Services().serviceTextChanged);
}

// An actual SDT that arrives before any PAT cannot be told actual until the PAT names the stream.
// The first PAT keeps and interprets the one of its own stream; a later change of stream still
// removes every table of the old one.
TEST(Interpretation, AnActualSdtBeforeTheFirstPatNamesTheServicesOfItsStream)
{
    struct Case {
        const char* what;
        std::uint16_t sdtTsId;
        bool patBefore;       // a PAT of stream 4 precedes the SDT
        bool named;           // program 1 is named by the SDT in the end
        bool sdtStillStored;
    };
    const Case cases[] = {
        {"SDT of the stream the first PAT names", 5, false, true, true},
        {"SDT of another stream before the first PAT", 6, false, false, false},
        {"SDT stored while stream 4 was current, then the stream becomes 5", 5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableRig rig;
        if (c.patBefore) {
            rig.FeedSections(0, MakePat(4, {{1, 0x100}}));
        }
        rig.FeedSections(0x11, MakeSdt(0x42, c.sdtTsId, {{1, 0x01, "Provider", "First"}, {9, 1, "P", "Absent"}}));
        EXPECT_NE(rig.Find(0x11, 0x42, c.sdtTsId), nullptr) << "stored as it arrived";
        rig.FeedSections(0, MakePat(5, {{1, 0x100}, {2, 0x200}}, c.patBefore ? 1 : 0));
        auto service = rig.Services().FindService(1);
        ASSERT_TRUE(service.IsValid());
        EXPECT_EQ(service->name, c.named ? u"First" : u"");
        EXPECT_EQ(service->provider, c.named ? u"Provider" : u"");
        EXPECT_EQ(service->serviceType, c.named ? 1 : 0);
        EXPECT_EQ(rig.Find(0x11, 0x42, c.sdtTsId) != nullptr, c.sdtStillStored);
        EXPECT_FALSE(rig.Services().FindService(9).IsValid());
    }

    // The kept SDT stays the baseline: its repetition changes nothing, a new version renames.
    TableRig rig;
    rig.FeedSections(0x11, MakeSdt(0x42, 5, {{1, 0x01, "Provider", "First"}}));
    rig.FeedSections(0, MakePat(5, {{1, 0x100}}));
    rig.FeedSections(0x11, MakeSdt(0x42, 5, {{1, 0x01, "Provider", "First"}}));
    EXPECT_EQ(rig.Services().FindService(1)->name, u"First");
    rig.FeedSections(0x11, MakeSdt(0x42, 5, {{1, 0x01, "Provider", "Second"}}, 1));
    EXPECT_EQ(rig.Services().FindService(1)->name, u"Second");
}

TEST(Interpretation, AtscMgtFollowsTablePidsAndVctNamesChannels)
{
    TableRig rig(1);
    rig.FeedSections(0, MakePat(1, {{3, 0x30}}));
    // MGT: one table, EIT-0 (table_type 0x0100) on PID 0x1D00.
    SectionFields mgt;
    mgt.tableId = 0xC7;
    mgt.body = {0x00, 0x00, 0x01, 0x01, 0x00, 0xFD, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0xF0, 0x00};
    rig.FeedSections(0x1FFB, MakeSection(mgt));
    EXPECT_TRUE(rig.Tables().IsFollowed(0x1D00));
    SectionFields eit;
    eit.tableId = 0xCB;
    eit.ext = 1;
    eit.body = {0x00, 0x00};
    rig.FeedSections(0x1D00, MakeSection(eit));
    ASSERT_NE(rig.Find(0x1D00, 0xCB, 1), nullptr);
    EXPECT_EQ(rig.Find(0x1D00, 0xCB, 1)->tableType, 0x100);

    SectionFields vct;
    vct.tableId = 0xC8;
    vct.ext = 1;
    vct.body = {0x00, 0x01};
    const char16_t name[7] = {u'K', u'Q', u'V', u'-', u'H', u'D', 0};
    for (char16_t c : name) {
        vct.body.push_back(static_cast<std::uint8_t>(c >> 8));
        vct.body.push_back(static_cast<std::uint8_t>(c));
    }
    // major 7, minor 1: 4 reserved bits, 10 + 10 bits
    vct.body.insert(vct.body.end(), {0xF0, 0x1C, 0x01, 0x04, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x03, 0x0D, 0xC2,
                                     0x12, 0x34, 0xFC, 0x00});
    vct.body.insert(vct.body.end(), {0xFC, 0x00});
    rig.FeedSections(0x1FFB, MakeSection(vct));
    auto service = rig.Services().FindService(3);
    EXPECT_EQ(service->name, u"KQV-HD");
    EXPECT_EQ(service->majorChannel, 7);
    EXPECT_EQ(service->minorChannel, 1);
    EXPECT_EQ(service->sourceId, 0x1234);
    EXPECT_EQ(service->serviceType, 2);
    EXPECT_TRUE(service->provider.empty());
}

// An MGT that moves a PID to another table type keeps the PID followed: a section it was
// collecting when the new MGT arrived completes, and its table carries the new type.
TEST(Interpretation, AnMgtChangingATableTypeKeepsThePidsSectionGoing)
{
    TableRig rig(1);
    rig.FeedSections(0, MakePat(1, {{3, 0x30}}));
    auto mgtWith = [](std::uint8_t version, std::uint8_t typeLow) {
        SectionFields mgt;
        mgt.tableId = 0xC7;
        mgt.version = version;
        mgt.body = {0x00, 0x00, 0x01, 0x01, typeLow, 0xFD, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0xF0, 0x00};
        return MakeSection(mgt);
    };
    rig.FeedSections(0x1FFB, mgtWith(0, 0x00));
    ASSERT_TRUE(rig.Tables().IsFollowed(0x1D00));
    SectionFields eit;
    eit.tableId = 0xCB;
    eit.ext = 1;
    eit.body.assign(300, 0x00);
    std::uint8_t cc = 0;
    const auto packets = Packetize(0x1D00, MakeSection(eit), cc);
    ASSERT_EQ(packets.size(), 2u);
    rig.FeedPacket(packets[0], 0);
    rig.FeedSections(0x1FFB, mgtWith(1, 0x01));
    EXPECT_TRUE(rig.Tables().IsFollowed(0x1D00));
    rig.FeedPacket(packets[1], 0);
    ASSERT_NE(rig.Find(0x1D00, 0xCB, 1), nullptr);
    EXPECT_EQ(rig.Find(0x1D00, 0xCB, 1)->tableType, 0x101);
}

// ---------------------------------------------------------------------------------------------
// Damaged sections

TEST(Interpretation, ACorruptPmtIsShownButDoesNotRewriteTheComponents)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    const auto good = MakePmt(1, 0x101, {{0x1B, 0x101, {}}, {0x03, 0x102, {}}});
    rig.FeedSections(0x100, good, 0);
    std::vector<std::uint8_t> bad = good;
    bad[13] ^= 0x0F;  // the first elementary_PID
    rig.FeedSections(0x100, bad, 100'000'000);
    ASSERT_EQ(rig.checker.crcErrors.size(), 1u);
    EXPECT_EQ(rig.checker.crcErrors[0].pid, 0x100);
    EXPECT_EQ(ComponentPids(rig, 1), (std::vector<int>{0x101, 0x102}));
    const RawTable* shown = rig.Find(0x100, 0x02, 1);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->crcError);
    // The intact copy comes back: stored again, still the same components.
    rig.FeedSections(0x100, good, 200'000'000);
    EXPECT_FALSE(rig.Find(0x100, 0x02, 1)->crcError);
    EXPECT_EQ(ComponentPids(rig, 1), (std::vector<int>{0x101, 0x102}));
}

TEST(Interpretation, ACorruptPatPurgesNothing)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    rig.FeedSections(0x100, MakePmt(1, 0x101, {{0x1B, 0x101, {}}}));
    rig.FeedSections(0x10, MakeSection({0x40, 0x55, 0, true, 0, 0, {0xF0, 0x00, 0xF0, 0x00}}));
    std::vector<std::uint8_t> bad = MakePat(1, {{1, 0x100}});
    bad[4] ^= 0x40;  // transport_stream_id
    rig.FeedSections(0, bad, 100'000'000);
    EXPECT_EQ(rig.Stored().Size(), 3u);
    EXPECT_EQ(rig.Services().transportStreamId, 1);
    EXPECT_EQ(ComponentPids(rig, 1), (std::vector<int>{0x101}));
    // Its time-out undoes what the intact PAT did, not what the damaged one says.
    rig.Tables().OnTimer(TsRefTime(200'000'000'000));
    EXPECT_EQ(rig.Services().Size(), 0u);
    EXPECT_EQ(rig.Services().transportStreamId, -1);
}

// ---------------------------------------------------------------------------------------------
// Parsers read inside their sections

TEST(PsiParsers, LengthsPastTheSectionFailTheParse)
{
    auto tableOf = [](const std::vector<std::uint8_t>& bytes, int pid) {
        RawTable table;
        table.pid = pid;
        table.table_id = bytes[0];
        table.InitSegments(1, 0);
        table.Segments()[0] = RawTableSegment(0, bytes[0]);
        table.Segments()[0].Init(1);
        table.Segments()[0].Slot(0)->Append(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return table;
    };
    // program_info_length, ES_info_length, descriptor lengths, loop lengths that run past the end.
    const std::vector<std::uint8_t> pmtProgramInfo = MakeSection({0x02, 1, 0, true, 0, 0, {0xE1, 0x00, 0xF0, 0x40}});
    const std::vector<std::uint8_t> pmtEsInfo = MakeSection({0x02, 1, 0, true, 0, 0, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x20}});
    const std::vector<std::uint8_t> pmtDescriptor = MakeSection({0x02, 1, 0, true, 0, 0, {0xE1, 0x00, 0xF0, 0x04, 0x09, 0x08, 0x00, 0x00}});
    const std::vector<std::uint8_t> pmtOneByteLeft = MakeSection({0x02, 1, 0, true, 0, 0, {0xE1, 0x00, 0xF0, 0x01, 0x09}});
    const std::vector<std::uint8_t> catDescriptor = MakeSection({0x01, 0xFFFF, 0, true, 0, 0, {0x09, 0x30, 0x01, 0x00}});
    const std::vector<std::uint8_t> sdtLoop = MakeSection({0x42, 1, 0, true, 0, 0, {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC, 0x80, 0x50}});
    const std::vector<std::uint8_t> sdtName = MakeSection({0x42, 1, 0, true, 0, 0, {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC, 0x80, 0x05, 0x48, 0x03, 0x01, 0x00, 0x40}});
    const std::vector<std::uint8_t> mgtCount = MakeSection({0xC7, 0, 0, true, 0, 0, {0x00, 0x00, 0x05}});
    const std::vector<std::uint8_t> vctCount = MakeSection({0xC8, 1, 0, true, 0, 0, {0x00, 0x03}});
    std::vector<std::uint8_t> shortPmt = {0x02, 0xB0, 0x05, 0x00, 0x01, 0xC1, 0x00, 0x00};

    PmtInfo pmt;
    CatInfo cat;
    SdtInfo sdt;
    MgtInfo mgt;
    VctInfo vct;
    EXPECT_FALSE(ParsePmt(tableOf(pmtProgramInfo, 0x100), 0, pmt));
    EXPECT_FALSE(ParsePmt(tableOf(pmtEsInfo, 0x100), 0, pmt));
    EXPECT_FALSE(ParsePmt(tableOf(pmtDescriptor, 0x100), 0, pmt));
    EXPECT_FALSE(ParsePmt(tableOf(pmtOneByteLeft, 0x100), 0, pmt));
    EXPECT_FALSE(ParsePmt(tableOf(shortPmt, 0x100), 0, pmt));
    EXPECT_FALSE(ParseCat(tableOf(catDescriptor, 1), cat));
    EXPECT_FALSE(ParseSdt(tableOf(sdtLoop, 0x11), 0, sdt));
    EXPECT_FALSE(ParseSdt(tableOf(sdtName, 0x11), 0, sdt));
    EXPECT_FALSE(ParseMgt(tableOf(mgtCount, 0x1FFB), mgt));
    EXPECT_FALSE(ParseVct(tableOf(vctCount, 0x1FFB), vct));

    // Through the processor: a PMT that cannot be parsed is neither interpreted nor stored.
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    rig.FeedSections(0x100, pmtEsInfo);
    EXPECT_EQ(rig.Find(0x100, 0x02, 1), nullptr);
    EXPECT_TRUE(ComponentPids(rig, 1).empty());
}

TEST(Interpretation, ADamagedSectionMarksItsWholeSubTable)
{
    TableRig rig;
    auto sdt = [](std::uint8_t section) {
        SectionFields f;
        f.tableId = 0x42;
        f.ext = 1;
        f.sectionNumber = section;
        f.lastSectionNumber = 1;
        f.body = {0x00, 0x01, 0xFF};
        return MakeSection(f);
    };
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    std::vector<std::uint8_t> damaged = sdt(0);
    damaged[9] ^= 0x01;
    rig.FeedSections(0x11, damaged);
    rig.FeedSections(0x11, sdt(1));
    const RawTable* table = rig.Find(0x11, 0x42, 1);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->crcError);
    EXPECT_EQ(rig.checker.crcErrors.size(), 1u);
}

}  // namespace InterpretationTestLocal
