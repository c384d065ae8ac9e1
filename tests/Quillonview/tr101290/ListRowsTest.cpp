// What the TR 101 290 list shows: its rows, the profile's grey rows, the counts of the database,
// and the start, stop and clear commands.

#include "Quillonview/tr101290/ProfileLoader.h"
#include "Quillonview/tr101290/Tr101290ListRows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ListRowsTestLocal {

using namespace Tr101290;

namespace {

CProfile BuiltIn(const char16_t* name)
{
    CProfileLoader loader;
    loader.SetProfileFolders({});
    CProfile profile;
    EXPECT_TRUE(loader.LoadProfile(name, profile));
    return profile;
}

// A database in which every indicator counted one error.
CTr101290Database AllCounted()
{
    CTr101290Database db;
    // Indicators that a profile does not check are counted too, so a grey row showing 0 proves
    // that the row hides its count.
    for (int n = 0; n < kIndicatorCount; ++n)
        db.Record(n, u"message", 1'700'000'000);
    return db;
}

// Finds the row by indicator, not by position. The indicator must be one that has a row, since the
// search result is dereferenced directly; the returned reference is meant for use while the list
// exists.
const CTr101290ListRows::Row& RowOf(const CTr101290ListRows& rows, int indicator)
{
    const auto& all = rows.Rows();
    return *std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.indicator == indicator; });
}

TEST(ListRows, TwentyTwoRowsInTheirGroupsWithoutTheUnlistedIndicators)
{
    for (const bool groups : {true, false}) {
        const CTr101290ListRows rows(groups);
        ASSERT_EQ(rows.Rows().size(), 22u);
        for (const auto& row : rows.Rows()) {
            for (const int unlisted : {kPtsError, kBufferError, kEitPfError, kEmptyBufError, kDataDelayError})
                EXPECT_NE(row.indicator, unlisted);
            EXPECT_EQ(row.group, IndicatorGroup(row.indicator));
            EXPECT_EQ(row.columns[1], u"0");
        }
        // Without groups the priority moves into the name, which goes with a wider first column.
        // At scale 1.5 the expected widths fit 210 * 1.5 = 315 and 275 * 1.5 = 412.5, rounded up
        // to 413.
        EXPECT_EQ(RowOf(rows, kSiRepetitionError).columns[0],
                  groups ? u"SI_repetition_error" : u"[Priority 3] SI_repetition_error");
        EXPECT_EQ(rows.Columns(1.5f)[0].width, groups ? 315 : 413);
    }
}

TEST(ListRows, TheAtscProfileGreysTheDvbSiRows)
{
    CTr101290ListRows rows;
    rows.SetProfile(BuiltIn(u"Default_ATSC_Profile"));
    ASSERT_TRUE(rows.Update(AllCounted()));
    const int grey[] = {kNitActualError, kNitOtherError, kSdtActualError, kSdtOtherError,
                        kEitActualError, kEitOtherError, kRstError, kTdtError};
    for (const auto& row : rows.Rows()) {
        const bool isGrey = std::find(std::begin(grey), std::end(grey), row.indicator) != std::end(grey);
        if (isGrey) {
            EXPECT_EQ(row.lamp, CTr101290ListRows::kLampGrey) << row.indicator;
            EXPECT_EQ(row.columns[1], u"0");
            EXPECT_EQ(row.columns[2], u"-");
            EXPECT_EQ(row.columns[3], u"-");
        } else if (row.indicator == kCcError) {
            EXPECT_EQ(row.lamp, CTr101290ListRows::kLampRed);
            EXPECT_EQ(row.columns[1], u"1");
            // ListTimeText() supplies the expected text as well, so the check does not depend on
            // the machine's time zone.
            EXPECT_EQ(row.columns[2], ListTimeText(1'700'000'000));
            EXPECT_EQ(row.columns[3], u"message");
        }
    }
    // The counter-check: the same counts under the DVB profile turn the NIT row red, so the grey
    // above came from the profile.
    CTr101290ListRows dvb;
    dvb.SetProfile(BuiltIn(u"Default_DVB_Profile"));
    dvb.Update(AllCounted());
    EXPECT_EQ(RowOf(dvb, kNitActualError).lamp, CTr101290ListRows::kLampRed) << "DVB checks the NIT";
}

TEST(ListRows, CountsLampsAndTheRunningState)
{
    CTr101290ListRows rows;
    CTr101290Database db;
    rows.Update(db);
    EXPECT_EQ(RowOf(rows, kCcError).lamp, CTr101290ListRows::kLampGrey) << "no valid profile yet";
    rows.SetProfile(BuiltIn(u"Default_DVB_Profile"));
    // Set by hand, since nothing has been recorded yet and a running list skips a database whose
    // flag is clear.
    db.m_changed = true;
    rows.Update(db);
    EXPECT_EQ(RowOf(rows, kCcError).lamp, CTr101290ListRows::kLampGreen);
    EXPECT_EQ(RowOf(rows, kCcError).columns[2], u"-");

    db.Record(kCcError, u"cc", 1'700'000'100);
    db.Record(kCcError, u"cc", 1'700'000'200);
    // Clearing the flag after two records shows that Update() goes by m_changed and does not
    // compare counts.
    db.m_changed = false;
    EXPECT_FALSE(rows.Update(db)) << "an unchanged copy is not shown again while running";
    db.m_changed = true;
    rows.Update(db);
    EXPECT_EQ(RowOf(rows, kCcError).columns[1], u"2");
    // The later of the two records supplies the time, while the count adds up to 2.
    EXPECT_EQ(RowOf(rows, kCcError).columns[2], ListTimeText(1'700'000'200));

    EXPECT_EQ(rows.MenuCommands(), (std::vector<int>{CTr101290ListRows::kCmdStop, CTr101290ListRows::kCmdClear}));
    // Stopping sends no reset but asks for a snapshot; it is the Update() after it that turns the
    // rows grey.
    auto r = rows.OnCommand(CTr101290ListRows::kCmdStop);
    EXPECT_FALSE(r.sendReset);
    EXPECT_TRUE(r.requestSnapshot);
    db.m_changed = false;
    EXPECT_TRUE(rows.Update(db)) << "a stopped list is rewritten";
    EXPECT_EQ(RowOf(rows, kCcError).lamp, CTr101290ListRows::kLampGrey);
    // The database still holds two errors; a stopped list shows 0 regardless.
    EXPECT_EQ(RowOf(rows, kCcError).columns[1], u"0");
    EXPECT_EQ(rows.MenuCommands().front(), CTr101290ListRows::kCmdStart);
    // A second stop changes nothing, so it must not ask for another snapshot.
    EXPECT_FALSE(rows.OnCommand(CTr101290ListRows::kCmdStop).requestSnapshot) << "already stopped";
    r = rows.OnCommand(CTr101290ListRows::kCmdStart);
    EXPECT_TRUE(r.sendReset) << "start clears the counts";
    EXPECT_TRUE(rows.OnCommand(CTr101290ListRows::kCmdClear).sendReset);
}

TEST(ListRows, TheProfileNameOfEachStandard)
{
    const std::u16string dvb = u"D", atsc = u"A", isdb = u"I";
    const std::pair<int, const std::u16string*> cases[] = {{0, &dvb}, {1, &atsc}, {2, &dvb}, {3, &isdb}, {7, &dvb}};
    // Addresses are compared, not text: the function must return a reference to one of its
    // arguments, so the strings passed in have to outlive the result. Standards 2 and 7 fall back
    // to the DVB name.
    for (const auto& [standard, want] : cases)
        EXPECT_EQ(&CTr101290ListRows::ProfileNameFor(standard, dvb, atsc, isdb), want) << standard;
}

}  // namespace

}  // namespace ListRowsTestLocal
