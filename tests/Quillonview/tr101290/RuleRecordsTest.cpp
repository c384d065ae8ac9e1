// Ranges, identifiers, indicators, the database and duration texts.

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/tr101290/FormatDuration.h"
#include "Quillonview/tr101290/Profile.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "tests/SelfAssign.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace RuleRecordsTestLocal {

using namespace Tr101290;

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Turns the list into plain pairs, which GoogleTest can compare and print. The order is kept, so a
// comparison also checks the sorting.
Ranges Flatten(const CSortedSelRangeList& list)
{
    Ranges out;
    for (const CSelectionRange& r : list.Ranges())
        out.emplace_back(r.m_min, r.m_max);
    return out;
}

struct MergeCase {
    // Becomes part of the test's name, so it has to be unique among the cases and made of letters
    // and digits only.
    const char* name;
    Ranges inserted;
    Ranges expected;
};

// Has no members of its own; it only carries the parameter to the test body.
class RangeMerging : public testing::TestWithParam<MergeCase> {};

TEST_P(RangeMerging, KeepsTheListSortedAndMergesOverlaps)
{
    CSortedSelRangeList list;
    // Inserted one by one in the written order, since the result of a merge depends on what is
    // already in the list.
    for (auto [a, b] : GetParam().inserted)
        list.Insert({a, b});
    EXPECT_EQ(Flatten(list), GetParam().expected);
}

// Ranges merge when they share more than a single end value: 1-5 and 3-8 become 1-8, but 1-5 and
// 5-8 stay apart. In bridgesTwo the range 2-8 overlaps both 1-3 and 7-9, so all three end as 1-9
// and the list shrinks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeMerging,
    testing::Values(MergeCase{"overlap", {{1, 5}, {3, 8}}, {{1, 8}}},
                    MergeCase{"touchAtOneValue", {{1, 5}, {5, 8}}, {{1, 5}, {5, 8}}},
                    MergeCase{"touchReversed", {{5, 8}, {1, 5}}, {{1, 5}, {5, 8}}},
                    MergeCase{"equalIgnored", {{4, 4}, {4, 4}}, {{4, 4}}},
                    MergeCase{"insertBefore", {{10, 12}, {1, 2}}, {{1, 2}, {10, 12}}},
                    MergeCase{"bridgesTwo", {{1, 3}, {7, 9}, {2, 8}}, {{1, 9}}},
                    MergeCase{"contained", {{1, 10}, {3, 4}}, {{1, 10}}},
                    MergeCase{"disjointAfter", {{1, 2}, {4, 6}}, {{1, 2}, {4, 6}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SortedIdentifierList, SameRangesOverwriteUnlessDuplicatesAllowed)
{
    CSectionIdentifier a;
    a.m_tableIdGiven = true;
    a.m_tableId = {0x40, 0x41};
    CSectionIdentifier b = a;
    b.m_secondGiven = false;
    SortedList<CSectionIdentifier> list;
    list.Insert(a);
    // b has the same table range as a and no second value, so it takes the place of a and the
    // count stays at one.
    list.Insert(b);
    EXPECT_EQ(list.Items().size(), 1u);
    // The flag affects later inserts only: the entry overwritten before does not come back, and
    // one more insert makes two.
    list.m_allowDuplicates = true;
    list.Insert(b);
    EXPECT_EQ(list.Items().size(), 2u);
}

TEST(SortedIdentifierList, OrdersByTableIdAndFirstMatchDecides)
{
    SortedList<CSectionIdentifier> list;
    // The third number is the section number, with -1 for none. The highest table range goes in
    // first to show that the list sorts itself, and the two entries for 0x00-0x02 are both kept
    // because only one of them has a section number.
    for (auto [lo, hi, sn] : std::vector<std::tuple<int, int, int>>{{0x4E, 0x6F, -1}, {0x00, 0x02, -1}, {0x00, 0x02, 3}}) {
        CSectionIdentifier id;
        id.m_tableIdGiven = true;
        id.m_tableId = {lo, hi};
        if (sn >= 0) {
            id.m_secondGiven = true;
            id.m_second = {sn, sn};
        }
        list.Insert(id);
    }
    ASSERT_EQ(list.Items().size(), 3u);
    EXPECT_EQ(list.Items().front().m_tableId.m_min, 0);
    EXPECT_EQ(list.Items().back().m_tableId.m_min, 0x4E);
    // 0x50 lies inside 0x4E-0x6F, and an entry without a section number accepts section 7. 0x03
    // falls in the gap after 0x02 and finds nothing.
    EXPECT_NE(list.FindMatch(0x50, 7), nullptr);
    EXPECT_EQ(list.FindMatch(0x03, 0), nullptr);
    EXPECT_TRUE(list.HoldsTableId(0x01));
}

// ---- IsEnabledFor -------------------------------------------------------------------------------

struct EnabledCase {
    const char* name;
    int type;
    Ranges pids;
    bool groupEnabled;
    bool indicatorEnabled;
    // Pairs of a PID and the answer expected for it.
    std::vector<std::pair<int, bool>> answers;
};

class IsEnabledFor : public testing::TestWithParam<EnabledCase> {};

TEST_P(IsEnabledFor, AnswersPerPid)
{
    CProfile profile;
    // The defaults come first; set later, they would overwrite the values of the case.
    profile.SetDefaults();
    // A reference into the profile, so the changes below act on the profile itself.
    CBaseIndicator& cc = *profile.GetIndicator(kCcError);
    cc.m_enabled = GetParam().indicatorEnabled;
    profile.m_priority1.m_enabled = GetParam().groupEnabled;
    cc.m_filter.m_type = GetParam().type;
    for (auto [a, b] : GetParam().pids)
        cc.m_filter.m_pids.Insert({a, b});
    const CProfile copy = profile;  // the copy must answer through its own group
    for (auto [pid, expected] : GetParam().answers) {
        EXPECT_EQ(profile.IsEnabledFor(kCcError, pid), expected) << "PID " << pid;
        EXPECT_EQ(copy.IsEnabledFor(kCcError, pid), expected) << "copy, PID " << pid;
    }
}

// Either flag turned off gives false for every PID. -1 asks without a particular PID: it passes
// both kinds of filter and fails only when something is disabled. In includeRanges, 17 lies in the
// gap between 16 and 18-20, and 21 is just past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsEnabledFor,
    testing::Values(
        EnabledCase{"excludeNullPid", PidFilter::kExclude, {{8191, 8191}}, true, true, {{8191, false}, {100, true}, {-1, true}}},
        EnabledCase{"groupDisabled", PidFilter::kExclude, {{8191, 8191}}, false, true, {{8191, false}, {100, false}, {-1, false}}},
        EnabledCase{"indicatorDisabled", PidFilter::kInclude, {}, true, false, {{100, false}, {-1, false}}},
        EnabledCase{"includeRanges", PidFilter::kInclude, {{16, 16}, {18, 20}}, true, true,
                    {{16, true}, {19, true}, {17, false}, {21, false}, {-1, true}}},
        EnabledCase{"emptyIncludePassesAll", PidFilter::kInclude, {}, true, true, {{0, true}, {8191, true}}},
        EnabledCase{"emptyExcludePassesAll", PidFilter::kExclude, {}, true, true, {{0, true}, {8191, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Indicators, GroupsAnswerOnlyForTheirOwnNumbers)
{
    CProfile profile;
    EXPECT_EQ(profile.m_priority1.GetIndicator(11), nullptr);
    // ASSERT, because the next line uses the pointer.
    ASSERT_NE(profile.m_priority2.GetIndicator(11), nullptr);
    EXPECT_EQ(profile.m_priority2.GetIndicator(11)->GetNumber(), 11u);
    for (CBasePriority* g : std::vector<CBasePriority*>{&profile.m_priority1, &profile.m_priority2, &profile.m_priority3}) {
        // 27 is one past the last indicator and -1 lies below the first; a group answers null for
        // both.
        EXPECT_EQ(g->GetIndicator(27), nullptr);
        EXPECT_EQ(g->GetIndicator(-1), nullptr);
    }
    for (int n = 0; n < kIndicatorCount; ++n)
        EXPECT_EQ(profile.GetIndicator(n)->GetNumber(), static_cast<unsigned>(n));
}

TEST(Indicators, ExcludedPidIgnoresEnabledFlags)
{
    CProfile profile;
    profile.SetDefaults();
    // Both ends of a range belong to it, so 31 is excluded and 32 is not. The indicator itself is
    // off by default, which the next check makes sure of.
    profile.m_priority3.m_unrefPid.m_excluded.Insert({0, 31});
    EXPECT_FALSE(profile.m_priority3.m_unrefPid.m_enabled);
    EXPECT_TRUE(profile.m_priority3.m_unrefPid.IsExcludedPid(31));
    EXPECT_FALSE(profile.m_priority3.m_unrefPid.IsExcludedPid(32));
}

TEST(Indicators, NamesAndLogNumbers)
{
    EXPECT_EQ(std::u16string(IndicatorName(0)), u"TS_sync_loss");
    EXPECT_EQ(std::u16string(IndicatorName(26)), u"Data_delay_error");
    EXPECT_EQ(std::u16string(IndicatorName(27)), u"Unknown_indicator");
    // The log number is not the index plus a fixed offset: the difference grows from 1 at index 0
    // to 8 at index 20 and is still 8 at index 26. Indexes outside the table give -1.
    const std::vector<std::pair<int, int>> numbers = {{0, 1}, {2, 4}, {4, 7}, {8, 12}, {13, 18}, {17, 23}, {18, 25}, {20, 28}, {26, 34}, {27, -1}, {-1, -1}};
    for (auto [n, log] : numbers)
        EXPECT_EQ(LogIndicatorNumber(n), log) << n;
}

// ---- FormatDuration -----------------------------------------------------------------------------

TEST(FormatDuration, ChoosesTheUnitByMagnitude)
{
    // The unit follows the magnitude before rounding, so 999'999'999 stays in milliseconds and
    // prints as 1000.0ms. Microseconds come from an integer division that cuts toward zero: -1500
    // gives -1us.
    const std::vector<std::pair<std::int64_t, std::u16string>> cases = {
        {999, u"999ns"},          {1000, u"1us"},           {999'999, u"999us"},        {12'345, u"12us"},
        {750, u"750ns"},          {-2'500'000, u"-2.5ms"},  {100'000'000, u"100.0ms"}, {5'000'000'000, u"5.00s"},
        {-1500, u"-1us"},         {0, u"0ns"},              {1'000'000, u"1.0ms"},     {999'999'999, u"1000.0ms"}};
    for (const auto& [ns, text] : cases)
        EXPECT_EQ(FormatDuration(ns), text) << ns;
}

// The digits are printf's, including its rounding of halves (to the nearer even digit of the
// double's exact value): the same text as the formatter gives, over a sweep of values.
TEST(FormatDuration, GivesThePrintfDigits)
{
    // Mostly halves of the last printed digit. 1.25 is exact in a double and goes to the even
    // digit, 1.2, whereas 1.15 is stored slightly below its value and gives 1.1.
    std::vector<std::int64_t> values = {1'050'000, 1'150'000, 1'250'000, 1'350'000, -1'250'000, 2'005'000'000,
                                        2'015'000'000, 2'025'000'000, -2'025'000'000, 999'950'000, 9'999'995'000,
                                        INT64_MAX, INT64_MIN + 1, 1'000'000'000, -999'999};
    // A fixed start value makes each run test the same numbers. It must not be zero, because the
    // shifts and XORs below would then yield zero forever.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Every magnitude from nanoseconds to hours, both signs.
        const int digits = static_cast<int>(x % 13);
        std::int64_t v = static_cast<std::int64_t>((x >> 8) % 1'000'000'000'000ull);
        // Cuts the value down to the chosen number of digits: with digits at 3 it is divided nine
        // times, and a value below 10^12 ends below 1000.
        for (int d = 12; d > digits; --d)
            v /= 10;
        values.push_back((x & 1) != 0 ? -v : v);
        // Exact halves of the last printed digit.
        values.push_back(static_cast<std::int64_t>((x >> 20) % 100000) * 100'000 + 50'000);
        // The added second moves the value into the range printed in seconds: a factor of 2 gives
        // 1.025 s, a half of the second decimal.
        values.push_back(static_cast<std::int64_t>((x >> 20) % 100000) * 10'000'000 + 5'000'000 + 1'000'000'000);
    }
    for (const std::int64_t ns : values) {
        // Negated as an unsigned number, which wraps by definition, while negating the smallest
        // signed value would overflow.
        const std::uint64_t magnitude = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
        // The expected text picks its unit from the magnitude and its digits from the signed
        // value. Below 1000 the value fits an int, so the cast loses nothing.
        const std::u16string expected =
            magnitude >= 1'000'000'000 ? FormatWide(u"%.2fs", static_cast<double>(ns) / 1e9)
            : magnitude >= 1'000'000   ? FormatWide(u"%.1fms", static_cast<double>(ns) / 1e6)
            : magnitude < 1000         ? FormatWide(u"%dns", static_cast<int>(ns))
                                       : FormatWide(u"%I64dus", static_cast<long long>(ns / 1000));
        // ASSERT stops at the first difference, which keeps a general fault from printing some
        // 60,000 failures.
        ASSERT_EQ(FormatDuration(ns), expected) << ns;
    }
}

// ---- the database -------------------------------------------------------------------------------

TEST(Tr101290Database, ResetRestoresNumbersAndKeepsMessages)
{
    CTr101290Database db;
    db.Record(3, u"first", 100);
    db.Record(3, u"second", 200);
    EXPECT_EQ(db.GetCount(3), 2u);
    EXPECT_EQ(db.GetEntry(3).lastErrorTime, 200);
    EXPECT_EQ(db.GetEntry(3).lastMessage, u"second");
    db.Reset();
    EXPECT_EQ(db.GetCount(3), 0u);
    EXPECT_EQ(db.GetEntry(3).lastMessage, u"second");
    // The entries must still carry their own index after the reset, not a zeroed one.
    for (int i = 0; i < kIndicatorCount; ++i)
        EXPECT_EQ(db.GetEntry(i).indicator, static_cast<unsigned>(i));
}

TEST(Tr101290Database, ResetRequests)
{
    auto filled = [] {
        CTr101290Database db;
        for (int i = 0; i < kIndicatorCount; ++i)
            db.Record(i, u"x", 1);
        // Cleared after the recording, so that a true seen later can only come from ResetRequest.
        db.m_changed = false;
        return db;
    };
    CTr101290Database all = filled();
    // 27, one past the last indicator, asks for all of them at once. 0 to 26 reset a single one,
    // and 28 is ignored without setting m_changed.
    all.ResetRequest(27);
    for (int i = 0; i < kIndicatorCount; ++i)
        EXPECT_EQ(all.GetCount(i), 0u);
    CTr101290Database one = filled();
    one.ResetRequest(5);
    EXPECT_EQ(one.GetCount(5), 0u);
    EXPECT_EQ(one.GetCount(4), 1u);
    EXPECT_TRUE(one.m_changed);
    CTr101290Database none = filled();
    none.ResetRequest(28);
    EXPECT_EQ(none.GetCount(0), 1u);
    EXPECT_FALSE(none.m_changed);
}

TEST(Tr101290Database, AssignAndListCounts)
{
    CTr101290Database a;
    a.Record(7, u"crc", 5);
    QvTest::AssignToItself(a);  // changes nothing
    EXPECT_EQ(a.GetCount(7), 1u);
    CTr101290Database b;
    // Cleared first, so the true checked below has to come from the assignment.
    b.m_changed = false;
    b = a;
    EXPECT_TRUE(b.m_changed);
    EXPECT_EQ(b.GetEntry(7).lastMessage, u"crc");
    const auto list = b.ListCounts();
    // One entry for each indicator, in the order of their numbers, so index 7 is CRC_error. ASSERT
    // guards the indexing that follows.
    ASSERT_EQ(list.size(), 27u);
    EXPECT_EQ(list[7].first, u"CRC_error");
    EXPECT_EQ(list[7].second, 1u);
}

} // namespace

}  // namespace RuleRecordsTestLocal
