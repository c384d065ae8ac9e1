// The profile loader: the built-in profiles, base profiles with extend and replace, the profile
// directory, and every error text from a one-element fixture.

#include "Quillonview/tr101290/ProfileLoader.h"
#include "Tr290TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tr101290;
using namespace Tr290Test;

namespace {

// A loader that reads only the scratch folder and keeps the error boxes it would show.
struct Loader {
    // The constructor body runs after both members exist, so the sink set here can append to
    // errors from the first load on.
    explicit Loader(const ScratchFolder& folder)
    {
        loader.SetProfileFolders({folder.Path()});
        // The sink captures this, so a Loader has to stay at the address where it was built. A
        // copied or moved Loader would go on appending to the errors of the old object.
        loader.SetErrorSink([this](std::u16string_view text) { errors.emplace_back(text); });
    }
    CProfileLoader loader;
    std::vector<std::u16string> errors;
};

// Builds the full text that the error sink receives: a fixed heading, a blank line and the message
// in single quotes. Comparing with Box(text) therefore checks the framing as well as the message.
std::u16string Box(std::u16string_view text)
{
    return u"Fatal error in profile\n\n'" + std::u16string(text) + u"'";
}

// Loads one built-in profile with an empty scratch folder, so no file can supply the name. The
// folder and the loader are gone when the caller reads the result. A failed load is reported by
// EXPECT and does not stop the calling test, which then goes on with whatever the profile holds.
CProfile LoadBuiltIn(const char16_t* name)
{
    ScratchFolder folder;
    Loader l(folder);
    CProfile profile;
    EXPECT_TRUE(l.loader.LoadProfile(name, profile));
    EXPECT_TRUE(l.errors.empty());
    return profile;
}

// A readable summary of everything a profile configures, for comparing two profiles.
std::string Describe(const CProfile& p)
{
    // The profile's name is left out on purpose of the comparison: two profiles with different
    // names but the same settings give the same text.
    std::string s;
    // Writes the ranges in list order, each with a trailing comma: 16-16 and 18-20 become
    // "16-16,18-20,". An empty list gives an empty string.
    auto ranges = [](const CSortedSelRangeList& list) {
        std::string r;
        for (const auto& x : list.Ranges())
            r += std::to_string(x.m_min) + "-" + std::to_string(x.m_max) + ",";
        return r;
    };
    // The parameter is auto because section identifiers and table identifiers are different types
    // that share the member names used here. Table ids 0x40 to 0x41 with a second value of 3 come
    // out in decimal as "64-65/3-3;". Without a second value the slash part is missing, so "not
    // given" cannot be mistaken for a range.
    auto ids = [](const auto& list) {
        std::string r;
        for (const auto& x : list.Items())
            r += std::to_string(x.m_tableId.m_min) + "-" + std::to_string(x.m_tableId.m_max) +
                 (x.m_secondGiven ? "/" + std::to_string(x.m_second.m_min) + "-" + std::to_string(x.m_second.m_max) : "") + ";";
        return r;
    };
    // Goes by indicator number rather than by group. GetIndicator has to return an object for each
    // number below kIndicatorCount, since the pointer is used without a test.
    for (int n = 0; n < kIndicatorCount; ++n) {
        const CBaseIndicator* i = p.GetIndicator(n);
        s += Narrow(IndicatorName(n)) + (i->m_enabled ? " on" : " off") + " f" + std::to_string(i->m_filter.m_type) + ":" +
             ranges(i->m_filter.m_pids) + " log" + std::to_string(i->m_logSettings.m_maxLogPer10Sec) + "/" +
             std::to_string(i->m_logSettings.m_maxLogPer60Sec);
        // The extra fields depend on the real type behind the base pointer; dynamic_cast on a
        // pointer gives null when the type does not fit. The three tests are separate ifs, so an
        // indicator adds the fields of each type it has.
        if (const auto* sec = dynamic_cast<const CSectionIndicator*>(i))
            s += " rep" + std::to_string(sec->m_repetition.m_maxIntervalMs) + (sec->m_repetition.m_required ? "R" : "") +
                 ranges(sec->m_repetition.m_filter.m_pids) + ids(sec->m_repetition.m_identifiers) + " loc" +
                 std::to_string(sec->m_location.m_pid) + ids(sec->m_location.m_identifiers);
        if (const auto* lim = dynamic_cast<const CLimitIndicator*>(i))
            s += " limit" + std::to_string(lim->m_limit);
        if (const auto* t = dynamic_cast<const CTableIndicator*>(i))
            for (const auto& [name, r] : t->m_rules)
                s += " [" + Narrow(name) + " " + std::to_string(r.m_maxIntervalMs) + (r.m_required ? "R" : "") + " f" +
                     ranges(r.m_filter.m_pids) + " " + ids(r.m_identifiers) + "]";
        // One line for each indicator keeps a failed comparison readable, as GoogleTest shows
        // multi-line strings that differ as a line-by-line diff.
        s += "\n";
    }
    const auto& g = p.m_globalLogSettings;
    s += "global " + std::to_string(g.m_maxFileSizeMb) + " " + std::to_string(g.m_maxNumFiles) + " " +
         std::to_string(g.m_switchFileEveryXHours);
    return s;
}

// ---- the built-in profiles ------------------------------------------------------------------------

TEST(BuiltInProfiles, DirectoryWithoutFilesHoldsTheThreeInCodeOrder)
{
    ScratchFolder folder;
    Loader l(folder);
    l.loader.BuildDirectory();
    // The names share the prefix "Default_", so the order is settled by the next letter: A, D, I.
    // The comparison covers the whole list, so an extra or missing name fails too.
    EXPECT_EQ(l.loader.GetProfileNames(),
              (std::vector<std::u16string>{u"Default_ATSC_Profile", u"Default_DVB_Profile", u"Default_ISDB_Profile"}));
}

TEST(BuiltInProfiles, DvbIndicatorStatesAndValues)
{
    const CProfile p = LoadBuiltIn(u"Default_DVB_Profile");
    EXPECT_TRUE(p.m_valid);
    EXPECT_EQ(p.m_name, u"Default_DVB_Profile");
    // Indicators that must be off. The loop below visits all numbers and expects each one that is
    // not listed here to be on, so a newly added indicator has to be sorted into one of the two
    // states.
    const std::vector<int> off = {kPtsError, kBufferError, kEitPfError, kEmptyBufError, kDataDelayError};
    for (int n = 0; n < kIndicatorCount; ++n) {
        const bool expected = std::find(off.begin(), off.end(), n) == off.end();
        EXPECT_EQ(p.GetIndicator(n)->m_enabled, expected) << Narrow(IndicatorName(n));
    }
    EXPECT_EQ(p.m_priority1.m_pidError.m_timeOutMs, 5000);
    EXPECT_EQ(p.m_priority2.m_pcrRepetitionError.m_limit, 100);
    EXPECT_EQ(p.m_priority2.m_pcrDiscIndError.m_limit, 100);
    EXPECT_EQ(p.m_priority2.m_pcrAccuracyError.m_limit, 500);
    EXPECT_EQ(p.m_priority2.m_ptsError.m_limit, 700);
    // The PAT and PMT rules differ in their required flag: the PAT has to be there, while the PMT
    // rule is not required in this profile. The ATSC test below expects the opposite for the PMT.
    EXPECT_EQ(p.m_priority1.m_patError2.m_repetition.m_maxIntervalMs, 500);
    EXPECT_TRUE(p.m_priority1.m_patError2.m_repetition.m_required);
    EXPECT_FALSE(p.m_priority1.m_pmtError2.m_repetition.m_required);
    // The tests that derive from this profile count on these 14 rules when they tell extending
    // from replacing.
    EXPECT_EQ(p.m_priority3.m_siRepetitionError.m_rules.size(), 14u);
    EXPECT_EQ(p.m_priority3.m_siRepetitionError.m_logSettings.m_maxLogPer10Sec, 30);
    EXPECT_EQ(p.m_priority3.m_siRepetitionError.m_logSettings.m_maxLogPer60Sec, 60);
    // The excluded PIDs are a list of their own beside the PID filter, asked through
    // IsExcludedPid.
    EXPECT_TRUE(p.m_priority3.m_unrefPid.IsExcludedPid(31));
    // The 16 files set here are also the value that GlobalLogValueOutOfRangeIsNotStored expects to
    // survive a refused 17.
    EXPECT_EQ(p.m_globalLogSettings.m_maxFileSizeMb, 20);
    EXPECT_EQ(p.m_globalLogSettings.m_maxNumFiles, 16);
    EXPECT_EQ(p.m_globalLogSettings.m_switchFileEveryXHours, 8);
    // 8191 is 0x1FFF, the PID of null packets, whose continuity counter is undefined. The filter
    // excludes it, while an ordinary PID such as 100 passes.
    EXPECT_FALSE(p.IsEnabledFor(kCcError, 8191));
    EXPECT_TRUE(p.IsEnabledFor(kCcError, 100));
}

TEST(BuiltInProfiles, IsdbIsTheDvbProfile)
{
    // The two profiles are loaded by separate loaders and compared as text, so a difference in any
    // setting that Describe writes shows up with the name of its indicator.
    EXPECT_EQ(Describe(LoadBuiltIn(u"Default_ISDB_Profile")), Describe(LoadBuiltIn(u"Default_DVB_Profile")));
}

TEST(BuiltInProfiles, AtscLeavesDvbSiUnchecked)
{
    const CProfile p = LoadBuiltIn(u"Default_ATSC_Profile");
    // These indicators belong to tables that DVB defines. The name is streamed into the message
    // because the loop would otherwise not tell which of them was on.
    for (int n : {kNitActualError, kNitOtherError, kSdtActualError, kSdtOtherError, kEitActualError, kEitOtherError,
                  kEitPfError, kRstError, kTdtError})
        EXPECT_FALSE(p.GetIndicator(n)->m_enabled) << Narrow(IndicatorName(n));
    EXPECT_TRUE(p.m_priority1.m_pmtError2.m_repetition.m_required);
    // Three fewer than the 14 rules of the DVB profile.
    EXPECT_EQ(p.m_priority3.m_siRepetitionError.m_rules.size(), 11u);
    // 0xC8 is the terrestrial virtual channel table of ATSC, so the CRC check has to know the ATSC
    // table ids as well. The second argument is the section number.
    EXPECT_NE(p.m_priority2.m_crcError.m_identifiers.FindMatch(0xC8, 0), nullptr);
}

TEST(BuiltInProfiles, AtscVctRuleWatchesTheVctsOnTheBasePid)
{
    const CProfile p = LoadBuiltIn(u"Default_ATSC_Profile");
    const auto& rules = p.m_priority3.m_siRepetitionError.m_rules;
    // at() throws when the name is missing, which GoogleTest reports as a failure of this test.
    // The map is const, so operator[] with its silent insert is not available.
    const CTableRepetitionRule& vct = rules.at(u"VCT_repetition_rule");
    EXPECT_EQ(vct.m_maxIntervalMs, 400);
    // 0x1FFB is the PID on which ATSC sends its base tables, the VCTs and the MGT among them. PID
    // 200 shows that the filter really restricts the rule to that PID.
    EXPECT_TRUE(vct.m_filter.Passes(0x1FFB));
    EXPECT_FALSE(vct.m_filter.Passes(200));
    EXPECT_NE(vct.m_identifiers.FindMatch(0xC8, -1), nullptr);  // terrestrial VCT
    EXPECT_NE(vct.m_identifiers.FindMatch(0xC9, -1), nullptr);  // cable VCT
    EXPECT_EQ(vct.m_identifiers.FindMatch(0xC7, -1), nullptr);  // the MGT has a rule of its own
    // 0xCB is the ATSC event information table, and its table type is 256 plus the number of the
    // EIT. EIT-5 to EIT-127 are thus 261 to 383: 300 is EIT-44 and matches, while 260 is EIT-4 and
    // falls just below the range.
    EXPECT_NE(rules.at(u"EIT5_127_repetition_rule").m_identifiers.FindMatch(0xCB, 300), nullptr);
    EXPECT_EQ(rules.at(u"EIT5_127_repetition_rule").m_identifiers.FindMatch(0xCB, 260), nullptr);
}

// ---- base profiles, extend and replace ----------------------------------------------------------

TEST(DerivedProfiles, ExtendAddsToTheBase)
{
    ScratchFolder folder;
    // Profile takes the name, the contents of the three priority groups in order, the name of the
    // base profile and last the elements that follow the groups. Here only enabled is written, so
    // all else has to come from the base.
    folder.Write("d.xml", Config(Profile("D", "", "<PTS_error enabled=\"true\"/>", "", "Default_DVB_Profile")));
    Loader l(folder);
    CProfile p;
    ASSERT_TRUE(l.loader.LoadProfile(u"D", p));
    EXPECT_TRUE(p.m_priority2.m_ptsError.m_enabled);
    // The limit was not written in the file. It is the 700 that the built-in DVB profile holds,
    // left in place because extending changes just the attributes that are given.
    EXPECT_EQ(p.m_priority2.m_ptsError.m_limit, 700);
    EXPECT_EQ(p.m_baseProfileName, u"Default_DVB_Profile");
    // An indicator the file does not mention at all keeps its state from the base.
    EXPECT_TRUE(p.m_priority1.m_patError2.m_enabled);
}

TEST(DerivedProfiles, ReplaceWithoutItsRequiredValueStopsTheBodyAndIsNotApplied)
{
    ScratchFolder folder;
    // With replace_existing the attributes of PTS_error become required. enabled is given and
    // max_interval_ms is not, so reading fails at the second of them even though the base has a
    // value for it.
    folder.Write("d.xml", Config(Profile("D", "",
                                         "<PTS_error override_behavior=\"replace_existing\" enabled=\"true\"/>", "",
                                         "Default_DVB_Profile")));
    Loader l(folder);
    CProfile p;
    // Filled in beforehand so that the test can see what a failed load does to the caller's
    // profile: m_valid is cleared and the rest, here the name, stays as it was.
    p.m_name = u"kept";
    p.m_valid = true;
    EXPECT_FALSE(l.loader.LoadProfile(u"D", p));
    EXPECT_FALSE(p.m_valid);
    EXPECT_EQ(p.m_name, u"kept");
    // ASSERT, because the next check indexes the list.
    ASSERT_EQ(l.errors.size(), 1u);
    EXPECT_EQ(l.errors[0],
              Box(u"<PTS_error>: 'max_interval_ms' attribute is required when the override_behavior='replace_existing'"));
    // What was read before the error: enabled, and the base's limit.
    EXPECT_TRUE(l.loader.GetWorkProfile().m_priority2.m_ptsError.m_enabled);
    // The loader reads into a work profile of its own and hands it over only on success, so the
    // half-read state can be seen there and not in p.
    EXPECT_EQ(l.loader.GetWorkProfile().m_priority2.m_ptsError.m_limit, 700);
}

TEST(DerivedProfiles, TableRulesExtendOrReplace)
{
    // The rule has the name of one in the base, which is what makes it change that rule instead of
    // adding a fifteenth. 112 is 0x70, the table id of the TDT.
    const std::string rule =
        "<TableRepetitionRule name=\"TDT_repetition_rule\" max_interval_ms=\"25000\"><TableIdentifier><TableId "
        "value=\"112\"/></TableIdentifier></TableRepetitionRule>";
    struct Case {
        std::string si;
        std::size_t rules;
    };
    // Extending merges the rule by name, so 14 rules stay 14. Replacing drops the rules of the
    // base first and leaves the one that is given. Replacing without giving any rule keeps the 14,
    // so the list is emptied only when the element brings rules of its own.
    const std::vector<Case> cases = {
        {"<SI_repetition_error>" + rule + "</SI_repetition_error>", 14},
        {"<SI_repetition_error override_behavior=\"replace_existing\" enabled=\"true\">" + rule + "</SI_repetition_error>", 1},
        {"<SI_repetition_error override_behavior=\"replace_existing\" enabled=\"true\"/>", 14}};
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.Write("d.xml", Config(Profile("D", "", "", c.si, "Default_DVB_Profile")));
        Loader l(folder);
        CProfile p;
        // A failed ASSERT leaves the whole test, so the remaining cases would not run; the
        // streamed XML tells which case it was.
        ASSERT_TRUE(l.loader.LoadProfile(u"D", p)) << c.si;
        const auto& rules = p.m_priority3.m_siRepetitionError.m_rules;
        EXPECT_EQ(rules.size(), c.rules) << c.si;
        const CTableRepetitionRule& tdt = rules.at(u"TDT_repetition_rule");
        // Only the first two cases carry the new interval. The third has no rule in its XML, so
        // the 30000 ms of the base must still be there.
        const bool changed = c.si.find("25000") != std::string::npos;
        EXPECT_EQ(tdt.m_maxIntervalMs, changed ? 25000 : 30000);
        EXPECT_NE(tdt.m_identifiers.FindMatch(112, -1), nullptr);
        // Holds for the first and third case, where the rule descends from the base. PID 20 is
        // 0x14, on which DVB sends the TDT; the XML above names no PID, so it can only come from
        // the base.
        if (c.rules == 14) {
            // Extending keeps the rule's filter and its required flag.
            EXPECT_TRUE(tdt.m_filter.m_pids.Holds(20));
            EXPECT_TRUE(tdt.m_required);
        }
    }
}

TEST(DerivedProfiles, FilterExtendOrReplace)
{
    // The base filter excludes 8191. Extending it turns the type to include and adds 100, so the
    // list ends as 100 and 8191, both now let through. Replacing starts from an empty list and
    // ends with 100 alone.
    for (const bool replace : {false, true}) {
        ScratchFolder folder;
        // The type is written in both rounds because a filter with replace_existing must state it.
        const std::string filter = std::string("<Filter type=\"include_filter\"") +
                                   (replace ? " override_behavior=\"replace_existing\"" : "") +
                                   "><Pid value=\"100\"/></Filter>";
        folder.Write("d.xml", Config(Profile("D", "<Continuity_count_error>" + filter + "</Continuity_count_error>", "",
                                             "", "Default_DVB_Profile")));
        Loader l(folder);
        CProfile p;
        ASSERT_TRUE(l.loader.LoadProfile(u"D", p));
        const PidFilter& f = p.m_priority1.m_ccError.m_filter;
        EXPECT_EQ(f.m_type, PidFilter::kInclude);
        EXPECT_TRUE(f.m_pids.Holds(100));
        // The old PID is the one thing that differs between the rounds: held after extending, gone
        // after replacing.
        EXPECT_EQ(f.m_pids.Holds(8191), !replace);
    }
}

TEST(DerivedProfiles, BaseChainThatLoopsIsAnError)
{
    ScratchFolder folder;
    // All three profiles are in one file and each names the next as its base: A to B, B to C, C to
    // A. Following the bases without noticing the return to A would never end.
    folder.Write("a.xml", Config(Profile("A", "", "", "", "B") + Profile("B", "", "", "", "C") + Profile("C", "", "", "", "A")));
    Loader l(folder);
    CProfile p;
    EXPECT_FALSE(l.loader.LoadProfile(u"A", p));
    EXPECT_FALSE(p.m_valid);
    ASSERT_EQ(l.errors.size(), 1u);
    // Both names in the text are the profile that was asked for, and the whole chain gives one box
    // rather than one for each link.
    EXPECT_EQ(l.errors[0], Box(u"The base profiles of 'A' lead back to 'A'"));
}

TEST(DerivedProfiles, UnknownProfileOrBaseIsNotLoaded)
{
    ScratchFolder folder;
    folder.Write("a.xml", Config(Profile("A", "", "", "", "Nowhere")));
    Loader l(folder);
    CProfile p;
    // Both loads use the same loader, so the boxes collect in order and the single comparison
    // below checks their number, order and text.
    EXPECT_FALSE(l.loader.LoadProfile(u"Missing", p));
    // Here the profile itself exists. The message names the base that is missing, not the profile
    // that refers to it.
    EXPECT_FALSE(l.loader.LoadProfile(u"A", p));
    EXPECT_EQ(l.errors, (std::vector<std::u16string>{Box(u"Cannot find the profile 'Missing'"),
                                                     Box(u"Cannot find the profile 'Nowhere'")}));
}

// ---- placement rules --------------------------------------------------------------------------------

TEST(ProfileFormat, PlacementDecidesWhatIsRead)
{
    ScratchFolder folder;
    // G has its log settings ahead of the groups, F has a filter behind a repetition rule, and E
    // has an empty attribute. G is written out by hand because the Profile helper puts such
    // elements after the groups.
    folder.Write("a.xml",
                 Config("<Profile name=\"G\"><GlobalLogSettings max_num_files=\"5\"/><Priority1/><Priority2/><Priority3/></Profile>" +
                        Profile("F", "<PAT_error_2 enabled=\"true\"><SectionRepetitionRule max_interval_ms=\"100\"/>"
                                     "<Filter><Pid value=\"5\"/></Filter></PAT_error_2>") +
                        Profile("E", "<TS_sync_loss enabled=\"\"/>")));
    Loader l(folder);
    CProfile g;
    ASSERT_TRUE(l.loader.LoadProfile(u"G", g));
    // A profile without a base starts from the defaults, so a skipped element shows as the default
    // 2 instead of the 5 in the file.
    EXPECT_EQ(g.m_globalLogSettings.m_maxNumFiles, 2);  // before Priority1: not found
    CProfile f;
    ASSERT_TRUE(l.loader.LoadProfile(u"F", f));
    EXPECT_TRUE(f.m_priority1.m_patError2.m_filter.m_pids.Empty());  // a filter after a rule is not the PID filter
    // The rule ahead of the misplaced filter is still read, so the misplaced element does not cost
    // its neighbours.
    EXPECT_EQ(f.m_priority1.m_patError2.m_repetition.m_maxIntervalMs, 100);
    CProfile e;
    ASSERT_TRUE(l.loader.LoadProfile(u"E", e));  // an empty attribute counts as absent
    EXPECT_FALSE(e.m_priority1.m_tsSyncLoss.m_enabled);
    // None of the three oddities counts as an error: what stands in the wrong place is passed over
    // in silence.
    EXPECT_TRUE(l.errors.empty());
}

TEST(ProfileFormat, SwitchHoursAcceptedValues)
{
    // 0 and 24 are the ends of the accepted set 0, 1, 2, 4, 8 and 24. 3 lies between them and is
    // still refused, which shows that the values are compared with a list and not with a range.
    // The temporary vector lives until the loop ends, so the references stay valid.
    for (const auto& [value, ok] : std::vector<std::pair<std::string, bool>>{{"0", true}, {"24", true}, {"3", false}}) {
        ScratchFolder folder;
        folder.Write("a.xml", Config(Profile("A", "", "", "", "", "<GlobalLogSettings switch_file_every_X_hours=\"" + value + "\"/>")));
        Loader l(folder);
        CProfile p;
        EXPECT_EQ(l.loader.LoadProfile(u"A", p), ok) << value;
        if (ok) {
            // Read only after a successful load, since a failed one leaves p without the value.
            EXPECT_EQ(p.m_globalLogSettings.m_switchFileEveryXHours, std::stoi(value));
        }
    }
}

// ---- the directory ------------------------------------------------------------------------------------

TEST(ProfileDirectory, FirstSourceOwnsANameAndOrderIsByCharacterCode)
{
    ScratchFolder first;
    ScratchFolder second;
    // Within one file the profiles need not be sorted, and names that differ only in case are two
    // names.
    first.Write("1.xml", Config(Profile("abc") + Profile("Abc")));
    first.Write("2.xml", Config(Profile("x1") + Profile("abc") + Profile("x2")));  // shortened at the duplicate
    first.Write("3.xml", Config(Profile("Default_DVB_Profile")));                 // built-in names cannot be taken
    first.Write("notes.txt", Config(Profile("txt")));
    // This folder comes second, so its "Abc" is a duplicate of the one in the first folder.
    // Reading of the file stops there, and "late" behind it is never listed.
    second.Write("1.xml", Config(Profile("Abc") + Profile("late")));
    // Made directly, since Loader takes a single folder and the order of two folders matters here.
    CProfileLoader loader;
    loader.SetProfileFolders({first.Path(), second.Path()});
    loader.BuildDirectory();
    // From 2.xml only x1 remains, because the duplicate abc ends that file before x2. The .txt
    // file is not read at all. Sorting by character code puts capitals first: A is 65, D is 68, a
    // is 97 and x is 120.
    EXPECT_EQ(loader.GetProfileNames(),
              (std::vector<std::u16string>{u"Abc", u"Default_ATSC_Profile", u"Default_DVB_Profile",
                                           u"Default_ISDB_Profile", u"abc", u"x1"}));
    // The directory maps a name to the path of the file that owns it, which shows that the first
    // folder won.
    EXPECT_EQ(Narrow(loader.GetDirectory().at(u"Abc")), (first.Path() / "1.xml").string());
    // A built-in profile is listed with an empty path. Had 3.xml taken the name over, its path
    // would stand here.
    EXPECT_TRUE(loader.GetDirectory().at(u"Default_DVB_Profile").empty());
}

// ---- every error text --------------------------------------------------------------------------------

struct BodyErrorCase {
    // p1 to p3 are the contents of the three priority groups and tail is what follows them. A case
    // normally fills just the one in which its error sits.
    std::string p1, p2, p3, tail;
    // The message alone; the test wraps it with Box before comparing.
    std::u16string text;
};

TEST(ProfileErrors, EveryBodyErrorFromAOneElementFixture)
{
    // Builds the message for an attribute that replace_existing makes mandatory. The element name
    // is passed as the loader prints it, which is not always the tag in the XML: TS_sync_loss is
    // reported as BaseIndicator when enabled is missing.
    auto required = [](const char16_t* element, const char16_t* attribute) {
        return u"<" + std::u16string(element) + u">: '" + attribute +
               u"' attribute is required when the override_behavior='replace_existing'";
    };
    // Begins with a space so that it can follow a tag name directly, as in "<PID_error" + R +
    // "/>".
    const std::string R = " override_behavior=\"replace_existing\"";
    // Each case gives whatever is needed to reach the one error it is about. The LogSettings rows,
    // for example, write two of the three required attributes and leave out the third. The texts
    // are compared character for character, so a changed message in the loader needs the same
    // change here. Indicators are known only in their own group, which is why PTS_error is an
    // unknown element in Priority1.
    const std::vector<BodyErrorCase> cases = {
        {"<PTS_error/>", "", "", "", u"<Priority1>: found unknown element 'PTS_error'"},
        {"", "<Foo/>", "", "", u"<Priority2>: found unknown element 'Foo'"},
        {"", "", "<TS_sync_loss/>", "", u"<Priority3>: found unknown element 'TS_sync_loss'"},
        {"", "<CRC_error><Foo/></CRC_error>", "", "", u"<CRC_error>: found unknown element 'Foo'"},
        {"<PID_error><Foo/></PID_error>", "", "", "", u"<PID_error>: found unknown element 'Foo'"},
        {"", "", "<Unreferenced_PID><Foo/></Unreferenced_PID>", "", u"<Unreferenced_PID>: found unknown element 'Foo'"},
        {"<TS_sync_loss><Filter><Foo/></Filter></TS_sync_loss>", "", "", "", u"<PidFilter>: found unknown element 'Foo'"},
        {"<PAT_error_2><SectionRepetitionRule><Foo/></SectionRepetitionRule></PAT_error_2>", "", "", "",
         u"<SectionRepetitionRule>: found unknown element 'Foo'"},
        {"<PAT_error_2><SectionLocationRule><Filter/></SectionLocationRule></PAT_error_2>", "", "", "",
         u"<SectionLocationRule>: found unknown element 'Filter'"},
        {"", "", "<SI_repetition_error><TableRepetitionRule name=\"r\" max_interval_ms=\"1\"><Foo/></TableRepetitionRule></SI_repetition_error>",
         "", u"<TableRepetitionRule>: found unknown element 'Foo'"},
        {"", "", "<SI_repetition_error><TableRepetitionRule name=\"r\" max_interval_ms=\"1\"><Filter/></TableRepetitionRule></SI_repetition_error>",
         "", u"<TableRepetitionRule>: missing 'TableIdentifier' element"},
        {"", "", "<SI_repetition_error><TableRepetitionRule max_interval_ms=\"1\"/></SI_repetition_error>", "",
         u"<TableRepetitionRule>: missing 'name' attribute"},
        {"", "", "<SI_repetition_error><TableRepetitionRule name=\"r\"/></SI_repetition_error>", "",
         u"<TableRepetitionRule>: missing 'max_interval_ms' attribute"},
        {"<TS_sync_loss><Filter type=\"both\"/></TS_sync_loss>", "", "", "",
         u"<Filter>: 'both' is an invalid value for the 'type' attribute"},
        {"<TS_sync_loss enabled=\"True\"/>", "", "", "", u"'True' is a invalid value for a boolean field"},
        {"<TS_sync_loss override_behavior=\"extend\"/>", "", "", "", u"'extend' is a invalid value for a tOverrideBehavior field"},
        {"<TS_sync_loss><Filter><Pid/></Filter></TS_sync_loss>", "", "", "", u"<SimpleSelection>: missing 'value' attribute"},
        {"<TS_sync_loss><Filter><PidRange max_val=\"2\"/></Filter></TS_sync_loss>", "", "", "",
         u"<RangeSelection>: missing 'min_val' attribute"},
        {"<TS_sync_loss><Filter><PidRange min_val=\"2\"/></Filter></TS_sync_loss>", "", "", "",
         u"<RangeSelection>: missing 'max_val' attribute"},
        {"", "<CRC_error><SectionIdentifier><SectionNum value=\"1\"/></SectionIdentifier></CRC_error>", "", "",
         u"<SectionIdentifier>: expected a <TableId> or <TableIdRange> element"},
        {"", "<CRC_error><SectionIdentifier><TableId value=\"1\"/><TableType value=\"1\"/></SectionIdentifier></CRC_error>", "",
         "", u"<SectionIdentifier>: expected a <SectionNum> or <SectionNumRange> element"},
        {"", "", "<SI_repetition_error><TableRepetitionRule name=\"r\" max_interval_ms=\"1\"><TableIdentifier/></TableRepetitionRule></SI_repetition_error>",
         "", u"<TableIdentifier>: expected a <TableId> or <TableIdRange> element"},
        {"", "", "<SI_repetition_error><TableRepetitionRule name=\"r\" max_interval_ms=\"1\"><TableIdentifier><TableId value=\"1\"/><SectionNum value=\"1\"/></TableIdentifier></TableRepetitionRule></SI_repetition_error>",
         "", u"<TableIdentifier>: expected a <TableType> or <TableTypeRange> element"},
        {"<PID_error><StreamTypeTimeOut time_out_ms=\"1\"/></PID_error>", "", "", "",
         u"<StreamTypeTimeOut>: missing 'stream_type' attribute"},
        {"<PID_error><StreamTypeTimeOut stream_type=\"1\"/></PID_error>", "", "", "",
         u"<StreamTypeTimeOut>: missing 'time_out_ms' attribute"},
        {"", "", "", "<GlobalLogSettings max_file_size_MB=\"1025\"/>",
         u"<GlobalLogSettings>: 'max_file_size_MB' attribute value out of range (valid range: 1 - 1024)"},
        {"", "", "", "<GlobalLogSettings max_num_files=\"17\"/>",
         u"<GlobalLogSettings>: 'max_num_files' attribute value out of range (valid range: 1 - 16)"},
        {"", "", "", "<GlobalLogSettings switch_file_every_X_hours=\"3\"/>",
         u"<GlobalLogSettings>: 'switch_file_every_X_hours' attribute valueout of range (valid: 0, 1, 2, 4, 8 or 24)"},
        // Required under replace_existing.
        {"<TS_sync_loss" + R + "/>", "", "", "", required(u"BaseIndicator", u"enabled")},
        {"<PID_error" + R + " enabled=\"true\"/>", "", "", "", required(u"PID_error", u"time_out_ms")},
        {"", "", "<Unreferenced_PID" + R + " enabled=\"true\"/>", "", required(u"Unreferenced_PID", u"time_out_ms")},
        {"", "<PCR_repetition_error" + R + " enabled=\"true\"/>", "", "", required(u"PCR_repetition_error", u"max_interval_ms")},
        {"", "<PCR_discontinuity_indicator_error" + R + " enabled=\"true\"/>", "", "",
         required(u"PCR_discontinuity_indicator_error", u"max_difference_ms")},
        {"", "<PCR_accuracy_error" + R + " enabled=\"true\"/>", "", "", required(u"PCR_accuracy_error", u"max_error_ns")},
        {"<TS_sync_loss><Filter" + R + "/></TS_sync_loss>", "", "", "", required(u"Filter", u"type")},
        {"<PAT_error_2><SectionRepetitionRule" + R + " required=\"true\"/></PAT_error_2>", "", "", "",
         required(u"SectionRepetitionRule", u"max_interval_ms")},
        {"<PAT_error_2><SectionRepetitionRule" + R + " max_interval_ms=\"5\"/></PAT_error_2>", "", "", "",
         required(u"SectionRepetitionRule", u"required")},
        {"<PAT_error_2><SectionLocationRule" + R + "/></PAT_error_2>", "", "", "", required(u"SectionLocationRule", u"pid")},
        {"<TS_sync_loss><LogSettings" + R + " max_log_per_60_sec=\"1\" only_log_time_and_indicator=\"true\"/></TS_sync_loss>", "",
         "", "", required(u"LogSettings", u"max_log_per_10_sec")},
        {"<TS_sync_loss><LogSettings" + R + " max_log_per_10_sec=\"1\" only_log_time_and_indicator=\"true\"/></TS_sync_loss>", "",
         "", "", required(u"LogSettings", u"max_log_per_60_sec")},
        {"<TS_sync_loss><LogSettings" + R + " max_log_per_10_sec=\"1\" max_log_per_60_sec=\"1\"/></TS_sync_loss>", "", "", "",
         required(u"LogSettings", u"only_log_time_and_indicator")},
        {"", "", "", "<GlobalLogSettings" + R + " max_num_files=\"1\" switch_file_every_X_hours=\"0\" only_log_time_and_indicator=\"true\"/>",
         required(u"GlobalLogSettings", u"max_file_size_MB")},
        {"", "", "", "<GlobalLogSettings" + R + " max_file_size_MB=\"1\" switch_file_every_X_hours=\"0\" only_log_time_and_indicator=\"true\"/>",
         required(u"GlobalLogSettings", u"max_num_files")},
        {"", "", "", "<GlobalLogSettings" + R + " max_file_size_MB=\"1\" max_num_files=\"1\" only_log_time_and_indicator=\"true\"/>",
         required(u"GlobalLogSettings", u"switch_file_every_X_hours")},
        {"", "", "", "<GlobalLogSettings" + R + " max_file_size_MB=\"1\" max_num_files=\"1\" switch_file_every_X_hours=\"0\"/>",
         required(u"GlobalLogSettings", u"only_log_time_and_indicator")},
    };
    for (const BodyErrorCase& c : cases) {
        ScratchFolder folder;
        // No base is given, so nothing can be inherited that would hide a missing value.
        folder.Write("a.xml", Config(Profile("A", c.p1, c.p2, c.p3, "", c.tail)));
        Loader l(folder);
        CProfile p;
        EXPECT_FALSE(l.loader.LoadProfile(u"A", p)) << Narrow(c.text);
        // Comparing the whole list also checks that reading stops at the first error, as a second
        // box would fail the test. EXPECT lets the other cases run, and the streamed text names
        // the one that failed.
        EXPECT_EQ(l.errors, std::vector<std::u16string>{Box(c.text)}) << Narrow(c.text);
    }
}

TEST(ProfileErrors, GroupsMissingAndGroupReplace)
{
    // The profiles are written out by hand, because the Profile helper takes only the contents of
    // the groups. Each of the first three rows adds one group, and the message moves on to the
    // next one that is missing. The last row has all groups but sets an attribute on one.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"<Profile name=\"A\"/>", u"Could not find a <Priority1> element"},
        {"<Profile name=\"A\"><Priority1/></Profile>", u"Could not find a <Priority2> element"},
        {"<Profile name=\"A\"><Priority1/><Priority2/></Profile>", u"Could not find a <Priority3> element"},
        {"<Profile name=\"A\"><Priority1 override_behavior=\"replace_existing\"/><Priority2/><Priority3/></Profile>",
         u"<BasePriority>: 'enabled' attribute is required when the override_behavior='replace_existing'"}};
    for (const auto& [profile, text] : cases) {
        ScratchFolder folder;
        folder.Write("a.xml", Config(profile));
        Loader l(folder);
        CProfile p;
        EXPECT_FALSE(l.loader.LoadProfile(u"A", p));
        EXPECT_EQ(l.errors, std::vector<std::u16string>{Box(text)});
    }
}

TEST(ProfileErrors, GlobalLogValueOutOfRangeIsNotStored)
{
    ScratchFolder folder;
    // 17 is one above the highest number of files allowed, and the base holds 16.
    folder.Write("a.xml", Config(Profile("A", "", "", "", "Default_DVB_Profile", "<GlobalLogSettings max_num_files=\"17\"/>")));
    Loader l(folder);
    CProfile p;
    EXPECT_FALSE(l.loader.LoadProfile(u"A", p));
    // The work profile still has the value of the base, so the range is checked before anything is
    // stored.
    EXPECT_EQ(l.loader.GetWorkProfile().m_globalLogSettings.m_maxNumFiles, 16);
}

TEST(ProfileErrors, SourceErrorTexts)
{
    ScratchFolder folder;
    // Each of these files gets one stage further than the one before it: read, parse, find the
    // root element, find the name of the profile.
    const auto empty = folder.Write("empty.xml", "");
    const auto broken = folder.Write("broken.xml", "<Tr101290Config><Profile name=\"a\">");
    const auto noRoot = folder.Write("noroot.xml", "<Other/>");
    const auto nameless = folder.Write("nameless.xml", Config("<Profile/>"));
    // Only the path is built; nothing is written there, so opening it has to fail.
    const auto missing = folder.Path() / "missing.xml";
    CProfileLoader loader;
    // Expects the check to fail and returns its text. The error string is new for each call, so a
    // text left from an earlier call cannot pass for the result.
    auto check = [&](const std::u16string& path) {
        std::u16string error;
        EXPECT_FALSE(loader.CheckSource(path, error));
        return error;
    };
    // The messages contain the path, so the expected text has to be built from the same path in
    // UTF-16.
    auto wide = [](const std::filesystem::path& p) { return Platform::Utf8ToUtf16(p.string()); };
    EXPECT_EQ(check(wide(missing)), u"Can't open '" + wide(missing) + u"'");
    // An empty file counts as a read error and never reaches the XML parser.
    EXPECT_EQ(check(wide(empty)), u"Read error for '" + wide(empty) + u"'");
    EXPECT_EQ(check(wide(broken)), u"XML syntax error in '" + wide(broken) + u"'");
    EXPECT_EQ(check(wide(noRoot)), u"Cannot find the <Tr101290Config> element");
    EXPECT_EQ(check(wide(nameless)), u"<Profile>: missing 'name' attribute");
    std::u16string error;
    // An empty path stands for the built-in document, here still the program's own, which has to
    // pass. The error text is streamed to explain a failure.
    EXPECT_TRUE(loader.CheckSource(u"", error)) << Narrow(error);
    // From here on the built-in document is taken from another resource. The three ids fail at
    // different stages: not found, not uncompressed and not parsed.
    loader.SetResourceId(9399);
    EXPECT_EQ(check(u""), u"Can't find XML template resource '#9399'");
    loader.SetResourceId(9310);  // stored without compression
    EXPECT_EQ(check(u""), u"Failed to uncompress XML template resource");
    loader.SetResourceId(9311);
    EXPECT_EQ(check(u""), u"XML syntax error in build-in profiles '9311'");
}

TEST(ProfileDirectory, AnotherBuiltInDocumentReplacesTheProgramsOne)
{
    ScratchFolder folder;
    Loader l(folder);
    // Has to come before the load, which looks the name up in the built-in document chosen here.
    l.loader.SetResourceId(9312);
    CProfile p;
    ASSERT_TRUE(l.loader.LoadProfile(u"Only", p));
    // The list is filled although this test has not called BuildDirectory yet. The three usual
    // profiles are gone, so the other document takes their place and is not added to them.
    EXPECT_EQ(l.loader.GetProfileNames(), std::vector<std::u16string>{u"Only"});
    EXPECT_TRUE(p.m_priority1.m_tsSyncLoss.m_enabled);
    EXPECT_FALSE(p.m_priority1.m_ccError.m_enabled);
    // A broken built-in document lists nothing and says nothing while the directory is built.
    l.loader.SetResourceId(9311);
    // The directory is built anew and not added to: "Only" from the earlier document has to
    // disappear.
    l.loader.BuildDirectory();
    EXPECT_TRUE(l.loader.GetProfileNames().empty());
    EXPECT_TRUE(l.errors.empty());
}

} // namespace

#include "Quillonview/tr101290/CompliancyChecker.h"
#include "platform/os/UserNotifier.h"

namespace ProfileLoaderTestLocal {

namespace {

// Records the boxes instead of showing them, and returns at once as the GUI's notifier does.
class RecordingNotifier final : public Platform::IUserNotifier {
public:
    // The views are copied into strings, because the text behind them need not outlive the call.
    // Both lists grow together, so the same index in texts and captions belongs to one box.
    void ShowMessage(std::u16string_view text, std::u16string_view caption, Platform::UserMessageKind) override
    {
        texts.emplace_back(text);
        captions.emplace_back(caption);
    }
    std::vector<std::u16string> texts;
    std::vector<std::u16string> captions;
};

TEST(ProfileErrors, ReachTheUserThroughThePlatformNotifier)
{
    // Shared, so that the test can still read the recorded boxes after the platform has let go of
    // the notifier.
    auto notifier = std::make_shared<RecordingNotifier>();
    // The notifier belongs to the whole process. The previous one is kept so that it can be put
    // back for the tests that run later.
    auto previous = Platform::SetUserNotifier(notifier);
    ScratchFolder folder;
    folder.Write("a.xml", Config(Profile("A", "<TS_sync_loss enabled=\"yes\"/>")));
    // No error sink is set here, unlike in Loader, so the box has to take the default way through
    // the platform's notifier.
    CProfileLoader loader;
    loader.SetProfileFolders({folder.Path()});
    CProfile p;
    EXPECT_FALSE(loader.LoadProfile(u"A", p));
    // Put back before the ASSERT below, since a failed ASSERT leaves the function at once and
    // would skip this line.
    Platform::SetUserNotifier(previous);
    ASSERT_EQ(notifier->texts.size(), 1u);
    EXPECT_EQ(notifier->texts[0], Box(u"'yes' is a invalid value for a boolean field"));
    EXPECT_EQ(notifier->captions[0], u"Quillonview");
}

TEST(ApplyProfile, LoadsBindsAndResetsOrKeepsTheActiveProfile)
{
    // Declared before the checker, which is handed its address: locals are destroyed in reverse
    // order, so the database outlives the checker.
    CTr101290Database db;
    // One recorded error gives the reset something to clear.
    db.Record(3, u"old", 1);
    CCompliancyChecker checker;
    EXPECT_TRUE(checker.ApplyProfile(u"Default_ATSC_Profile", TsRefTime(0), &db));
    EXPECT_EQ(checker.GetProfile().m_name, u"Default_ATSC_Profile");
    // Applying a profile successfully also resets the counts in the database passed to it.
    EXPECT_EQ(db.GetCount(3), 0u);
    // The answers now come from the filter of the applied profile, which lets PID 100 through and
    // excludes the null packets on 8191.
    EXPECT_TRUE(checker.IndicatorAcceptsPid(kCcError, 100));
    EXPECT_FALSE(checker.IndicatorAcceptsPid(kCcError, 8191));
    auto notifier = std::make_shared<RecordingNotifier>();
    // Set only around the call that is meant to fail, so the one box counted below belongs to that
    // call.
    auto previous = Platform::SetUserNotifier(notifier);
    EXPECT_FALSE(checker.ApplyProfile(u"No_such_profile", TsRefTime(0), &db));
    Platform::SetUserNotifier(previous);
    // The failed call leaves the earlier profile active instead of an empty or half-loaded one.
    EXPECT_EQ(checker.GetProfile().m_name, u"Default_ATSC_Profile");
    EXPECT_EQ(notifier->texts.size(), 1u);
}

} // namespace

}  // namespace ProfileLoaderTestLocal
