// TableProcessor: which packets feed sections, how sections are cut from payloads, and which
// complete sections are checked and filed into sub-tables.
#include "SectionTestSupport.h"

#include <gtest/gtest.h>

namespace SectionReassemblyTestLocal {

using namespace TsTest;

namespace {

// Packet with payload_unit_start and the given payload (pointer_field included by the caller).
std::vector<std::uint8_t> StartPacket(std::uint16_t pid, std::uint8_t cc, const std::vector<std::uint8_t>& payload,
                                      bool start = true, std::uint8_t scrambling = 0)
{
    PacketFields f;
    f.pid = pid;
    f.cc = cc;
    f.pusi = start;
    f.scrambling = scrambling;
    f.data = payload;
    return MakePacket(f);
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t count)
{
    return std::vector<std::uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                     v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), from + count)));
}

// A PAT long enough to span two packets.
std::vector<std::uint8_t> LongPat()
{
    std::vector<std::pair<int, int>> programs;
    for (int i = 1; i <= 60; ++i) {
        programs.emplace_back(i, 0x100 + i);
    }
    return MakePat(7, programs);
}

} // namespace

TEST(SectionReassembly, SectionAcrossPacketsWithAnotherPidBetween)
{
    TableRig rig;
    const std::vector<std::uint8_t> pat = LongPat();
    ASSERT_GT(pat.size(), 183u);
    rig.FeedPacket(StartPacket(0, 0, Concat({{0x00}, Slice(pat, 0, 183)})), 0);
    EXPECT_EQ(rig.Find(0, 0, 0), nullptr);
    rig.FeedPacket(StartPacket(0x1FFF, 0, {1, 2, 3}, false), 0);
    rig.FeedPacket(StartPacket(0, 1, Slice(pat, 183, 184), false), 0);
    ASSERT_NE(rig.Find(0, 0, 0), nullptr);
    EXPECT_EQ(rig.Services().Size(), 60u);
}

TEST(SectionReassembly, PointerFieldEndsThePreviousSectionThenStartsTheNext)
{
    TableRig rig;
    const std::vector<std::uint8_t> pat = LongPat();
    const std::size_t first = 183;
    const std::size_t rest = pat.size() - first;
    rig.FeedPacket(StartPacket(0, 0, Concat({{0x00}, Slice(pat, 0, first)})), 0);
    // The pointer_field bytes end the first PAT; a PAT of the next version follows them.
    const std::vector<std::uint8_t> pat2 = MakePat(7, {{1, 0x101}}, 1);
    rig.FeedPacket(StartPacket(0, 1, Concat({{static_cast<std::uint8_t>(rest)}, Slice(pat, first, rest), pat2})), 0);
    EXPECT_EQ(rig.checker.sections.size(), 2u);
    ASSERT_NE(rig.Find(0, 0, 0), nullptr);
    EXPECT_EQ(rig.Find(0, 0, 0)->version, 1);
}

TEST(SectionReassembly, SeveralSectionsInOnePacketAndStuffingEndsTheWalk)
{
    TableRig rig;
    std::vector<std::uint8_t> payload = {0x00};
    for (int ext = 1; ext <= 3; ++ext) {
        const std::vector<std::uint8_t> bat = MakeSection({0x4A, static_cast<std::uint16_t>(ext), 0, true, 0, 0, {0xF0, 0x00, 0xF0, 0x00}});
        payload.insert(payload.end(), bat.begin(), bat.end());
    }
    payload.push_back(0xFF);
    // Behind the stuffing byte: a section that must not be read.
    const std::vector<std::uint8_t> hidden = MakeSection({0x4A, 9, 0, true, 0, 0, {0xF0, 0x00, 0xF0, 0x00}});
    payload.insert(payload.end(), hidden.begin(), hidden.end());
    rig.FeedPacket(StartPacket(0x11, 0, payload), 0);
    EXPECT_NE(rig.Find(0x11, 0x4A, 1), nullptr);
    EXPECT_NE(rig.Find(0x11, 0x4A, 2), nullptr);
    EXPECT_NE(rig.Find(0x11, 0x4A, 3), nullptr);
    EXPECT_EQ(rig.Find(0x11, 0x4A, 9), nullptr);
}

TEST(SectionReassembly, PacketsThatDoNotFeedSections)
{
    struct Case {
        const char* name;
        std::uint16_t pid;
        std::uint8_t scrambling;
        bool tei;
        bool pesStart;
        bool expectStored;
    };
    const std::vector<Case> cases = {
        {"followed PID", 0x11, 0, false, false, true},
        {"not followed", 0x123, 0, false, false, false},
        {"scrambled", 0x11, 2, false, false, false},
        {"transport error", 0x11, 0, true, false, false},
        {"PES start on a followed PID", 0x11, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableRig rig;
        std::vector<std::uint8_t> sdt = MakeSdt(0x46, 5, {{1, 1, "P", "N"}});
        std::vector<std::uint8_t> payload = Concat({{0x00}, sdt});
        if (c.pesStart) {
            payload = Concat({{0x00, 0x00, 0x01, 0xE0}, sdt});
        }
        PacketFields f;
        f.pid = c.pid;
        f.pusi = true;
        f.tei = c.tei;
        f.scrambling = c.scrambling;
        f.data = payload;
        rig.FeedPacket(MakePacket(f), 0);
        EXPECT_EQ(rig.Find(c.pid, 0x46, 5) != nullptr, c.expectStored);
    }
}

TEST(SectionReassembly, AScrambledPacketInTheMiddleIsSkippedAndTheSectionContinues)
{
    TableRig rig;
    const std::vector<std::uint8_t> pat = LongPat();
    rig.FeedPacket(StartPacket(0, 0, Concat({{0x00}, Slice(pat, 0, 183)})), 0);
    rig.FeedPacket(StartPacket(0, 1, std::vector<std::uint8_t>(184, 0x33), false, 3), 0);
    rig.FeedPacket(StartPacket(0, 1, Slice(pat, 183, 184), false), 0);
    EXPECT_NE(rig.Find(0, 0, 0), nullptr);
    EXPECT_TRUE(rig.checker.crcErrors.empty());
}

TEST(SectionReassembly, PesStartOnPidZeroIsReadAsSections)
{
    TableRig rig;
    rig.FeedPacket(StartPacket(0, 0, {0x00, 0x00, 0x00, 0x01, 0xAA}), 0);
    ASSERT_EQ(rig.checker.sections.size(), 1u);
    EXPECT_EQ(rig.checker.sections[0].table_id, 0);
}

TEST(SectionReassembly, LongestPrivateSectionIsKeptOneLongerIsDropped)
{
    for (int sectionLength : {4093, 4094}) {
        SCOPED_TRACE(sectionLength);
        TableRig rig;
        std::vector<std::uint8_t> section(static_cast<std::size_t>(sectionLength) + 3, 0x11);
        section[0] = 0x7E;  // DIT-like short section on a followed PID
        section[1] = static_cast<std::uint8_t>(0x70 | (sectionLength >> 8));
        section[2] = static_cast<std::uint8_t>(sectionLength & 0xFF);
        rig.FeedSections(0x1E, section);
        EXPECT_EQ(rig.Find(0x1E, 0x7E) != nullptr, sectionLength == 4093);
    }
}

TEST(SectionReassembly, CrcIsCheckedForTheTablesThatCarryOne)
{
    struct Case {
        const char* name;
        int standard;
        std::uint16_t pid;
        std::uint8_t tableId;
        bool checked;
    };
    const std::vector<Case> cases = {
        {"PAT", 0, 0x00, 0x00, true},
        {"EIT schedule", 1, 0x12, 0x50, true},
        {"SDT in DVB", 0, 0x11, 0x42, true},
        {"SDT table_id under ATSC rules: long syntax", 1, 0x1FFB, 0x42, true},
        {"private long-syntax table in DVB", 0, 0x11, 0x99, false},
        {"private long-syntax table in ATSC", 1, 0x1FFB, 0x99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableRig rig(c.standard);
        if (c.standard == 1) {
            rig.Tables().FollowPid(0x12, -1, -1);
        }
        std::vector<std::uint8_t> s = MakeSection({c.tableId, 1, 0, true, 0, 0, {0xF0, 0x00, 0xF0, 0x00}});
        s.back() ^= 0x01;
        rig.FeedSections(c.pid, s);
        EXPECT_EQ(rig.checker.crcErrors.size(), c.checked ? 1u : 0u);
    }
}

TEST(SectionReassembly, FixedPidsAfterResetAndReferenceCounting)
{
    TableRig dvb;
    std::vector<int> followed;
    for (const FollowedPid& f : dvb.Tables().GetFollowedPids()) {
        followed.push_back(f.pid);
    }
    EXPECT_EQ(followed, (std::vector<int>{0, 1, 2, 16, 17, 18, 19, 20, 21, 30, 31, 7168, 7169}));

    TableRig atsc(1);
    followed.clear();
    for (const FollowedPid& f : atsc.Tables().GetFollowedPids()) {
        followed.push_back(f.pid);
    }
    EXPECT_EQ(followed, (std::vector<int>{0, 1, 8187}));

    // A fixed PID that a PAT program also points at stays followed when the program goes.
    dvb.Tables().FollowPid(0x12, 5, -1);
    dvb.Tables().UnfollowPid(0x12, 5, -1);
    EXPECT_TRUE(dvb.Tables().IsFollowed(0x12));
    dvb.Tables().UnfollowPid(0x12, -1, -1);
    EXPECT_FALSE(dvb.Tables().IsFollowed(0x12));
    dvb.Tables().UnfollowPid(0x999, 1, -1);
}

}  // namespace SectionReassemblyTestLocal
