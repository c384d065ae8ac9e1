/*
 * Runs the decisions behind the main window without opening one: which icon size to load, what the
 * command line asks for, which texts, tabs and panes to show, and how tree columns are built. Most
 * tests feed tables of plain values to functions that keep no state, and the expected result
 * stands in the same row. PaneTabs and OutputLines do keep state, so in their tests the order of
 * the calls matters. One number for the input kind runs through the status bar, tab, startup and
 * title tests, with 4 for OTT and 5 and 6 for ATSC 3.0. The command line tests create real files
 * in the temporary folder and remove them at the end.
 */
#include "Quillonview/app/DocTreeItems.h"
#include "Quillonview/app/OutputLines.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QvxCommandLineInfo.h"
#include "Quillonview/app/ScaledResources.h"
#include "Quillonview/app/StatusBarModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ShellLogicTestLocal {

namespace {

// ---- scaled resources -------------------------------------------------------------------------

TEST(ScaledResources, TheLargestSizeNotAboveTheWantedOne)
{
    struct Case {
        int32_t base;
        float scale;
        int32_t id;
        int32_t size;
    };
    // 3600 is 16 pixels at scale 1, so 1.25 asks for 20 and 1.5 for 24, and both sizes have an id
    // of their own. Scale 0.5 asks for 8, which is below that, and the 16-pixel image still comes
    // back rather than nothing.
    for (Case c : {Case{3600, 1.0f, 3600, 16}, Case{3600, 1.5f, 3602, 24}, Case{3600, 1.25f, 3601, 20},
                   Case{3700, 1.75f, 3702, 24}, Case{3784, 2.0f, 3787, 48}, Case{3600, 0.5f, 3600, 16},
                   Case{3924, 4.0f, 3931, 64}, Case{3819, 1.0f, 3819, 24}, Case{3777, 3.0f, 3782, 48}})
        EXPECT_EQ(SelectScaledResource(c.base, c.scale), (ScaledResource{c.id, c.size})) << c.base << " x " << c.scale;
    // 3601 is a valid result for base 3600, yet as a base it finds nothing. A size of 0 marks that
    // case.
    EXPECT_EQ(SelectScaledResource(3601, 1.0f).pixelSize, 0) << "only base ids are looked up";
    // Without a scale argument the lookup uses this global. It has to go back to 1 because later
    // tests share it, and since the check between is an EXPECT, the reset also runs when it fails.
    DpiScaleFactor = 1.5f;
    EXPECT_EQ(SelectScaledResource(3900).id, 3902);
    DpiScaleFactor = 1.0f;
}

// ---- command line -----------------------------------------------------------------------------

struct ParsedLine {
    // The callback holds the address of this object, so a copy would still report to the original.
    // The message list is constructed after the parser, so messages may arrive only once
    // construction is complete, during ParseCommandLine.
    CQvxCommandLineInfo info;
    std::vector<std::u16string> messages;
    ParsedLine() : info([this](const std::u16string& m) { messages.push_back(m); }) {}
};

TEST(CommandLine, WindowPlacementFields)
{
    // The text gives x, y, width and height, but the rectangle holds left, top, right and bottom:
    // 10,20,800,600 becomes right 10 + 800 = 810 and bottom 20 + 600 = 620.
    struct Case {
        const char16_t* text;
        bool ok;
        WindowRect rect;
    };
    // Four fields are needed, and a trailing comma does not make a fourth. Within a field, a
    // leading blank or sign is accepted, reading stops at the first other character and no digits
    // count as 0: "abc" adds no width and "3x" adds 3. An empty field in the middle is 0 too. A
    // field of 16 characters is refused while one of 15 passes. In the last row the sum of left
    // and width wraps round to the smallest integer.
    for (Case c : {Case{u"10,20,800,600", true, {10, 20, 810, 620}}, Case{u"10,20,800", false, {}},
                   Case{u"10,20,800,", false, {}}, Case{u" -5,+7,abc,3x", true, {-5, 7, -5, 10}},
                   Case{u"1234567890123456,1,1,1", false, {}}, Case{u"000000000000010,1,2,3", true, {10, 1, 12, 4}},
                   Case{u"", false, {}}, Case{u",,,", false, {}}, Case{u"1,,2,3", true, {1, 0, 3, 3}},
                   Case{u"2147483647,0,1,0", true, {2147483647, 0, -2147483647 - 1, 0}}}) {
        WindowRect r;
        EXPECT_EQ(ParseWindowPlacement(c.text, r), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The rectangle is compared only after a success; what a failed parse leaves in it is not
        // laid down.
        if (c.ok) {
            EXPECT_EQ(r, c.rect);
        }
    }
}

TEST(CommandLine, OptionsAndTheirMessages)
{
    const std::filesystem::path cf = std::filesystem::temp_directory_path() / "qv-cmdline-test.qxc";
    // The parser checks that the file exists, so a real one is needed. The temporary stream closes
    // at the end of this statement, before anything is parsed.
    std::ofstream(cf) << "<x/>";
    const std::u16string cfPath(cf.u16string());
    struct Case {
        const char* name;
        std::vector<std::u16string> args;
        std::vector<std::u16string> messages;
        std::function<void(const CQvxCommandLineInfo&)> check;
    };
    // Option names match in upper or lower case, after "-" or "/". A path such as "/streams/a.ts"
    // also starts with a slash but is taken as a file name, as it matches no option. An option
    // that lacks its argument is dropped silently at the end of the line, but gives a message when
    // another flag follows it.
    const Case cases[] = {
        {"cf existing", {u"-cf", cfPath}, {}, [&](auto& i) { EXPECT_EQ(i.m_cfPath, cfPath); }},
        {"cf missing", {u"/CF", u"/nope/x.qxc"}, {u"Non-existing file passed for -cf option: '/nope/x.qxc'"},
         [](auto& i) { EXPECT_TRUE(i.m_cfPath.empty()); }},
        {"cf last is ignored", {u"-cf"}, {}, [](auto& i) { EXPECT_TRUE(i.m_cfPath.empty()); }},
        {"wp", {u"-Wp", u"10,20,800,600"}, {}, [](auto& i) {
             EXPECT_TRUE(i.m_wpGiven);
             EXPECT_EQ(i.m_wpRect, (WindowRect{10, 20, 810, 620}));
         }},
        {"wp invalid", {u"-wp", u"10,20,800,"}, {u"Invalid argument for -wp option: '10,20,800,'"},
         [](auto& i) { EXPECT_FALSE(i.m_wpGiven); }},
        {"sl and debug", {u"-SL", u"/debug"}, {}, [](auto& i) {
             EXPECT_TRUE(i.m_slFlag);
             EXPECT_TRUE(i.m_debugFlag);
         }},
        {"a flag interrupting cf", {u"-cf", u"-sl", cfPath}, {u"Missing argument for -cf option"}, [&](auto& i) {
             EXPECT_TRUE(i.m_cfPath.empty());
             EXPECT_TRUE(i.m_slFlag);
             EXPECT_EQ(i.m_fileName, cfPath) << "the path is then a plain parameter";
         }},
        {"plain file", {u"/streams/a.ts", u"/streams/b.ts", u"-unknown"}, {}, [](auto& i) {
             // The first plain parameter wins and the second is dropped without a message. An
             // unknown flag is collected without its dash.
             EXPECT_EQ(i.m_fileName, u"/streams/a.ts");
             EXPECT_EQ(i.m_otherFlags, std::vector<std::u16string>{u"unknown"});
         }},
    };
    for (const Case& c : cases) {
        // The check functions don't know which case they belong to; the trace adds its name to
        // their failures.
        SCOPED_TRACE(c.name);
        // The parser collects flags and names as it goes, so each case gets a new one.
        ParsedLine p;
        p.info.ParseCommandLine(c.args);
        EXPECT_EQ(p.messages, c.messages);
        c.check(p.info);
    }
    std::filesystem::remove(cf);
}

// ---- status bar -------------------------------------------------------------------------------

// The plain parameter: what it names is opened; what names nothing (a receiver port's URL, a
// path that is not there, a folder) is said, never asked about.
TEST(CommandLine, ThePlainParameterOpensWhatItNames)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv-cmdline-source";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.ts") << "x";
    // The start folder is what relative names are resolved against, so "a.ts" comes back as the
    // full path of the file.
    const std::u16string start = folder.u16string();
    const std::u16string file = (folder / "a.ts").u16string();
    using K = CommandLineSource;
    struct Case {
        std::u16string parameter;
        CommandLineSource::Kind kind;
        std::u16string source;
        std::u16string line;
    };
    // URLs come back unchanged, even in capitals, and the scheme is recognised in either case.
    // File paths are made absolute and tidied, so "./sub/../a.ts" ends as the same path as "a.ts".
    // When nothing is found, source stays empty and line carries the message, with the parameter
    // quoted as it was typed.
    const Case cases[] = {
        {u"", K::kNone, u"", u""},
        {u"udp://239.1.1.1:1234", K::kAddress, u"udp://239.1.1.1:1234", u""},
        {u"HTTP://127.0.0.1:9/a.mpd", K::kManifest, u"HTTP://127.0.0.1:9/a.mpd", u""},
        {file, K::kFile, file, u""},
        {u"a.ts", K::kFile, file, u""},
        {u"./sub/../a.ts", K::kFile, file, u""},
        {u"hw://2180000123:1", K::kNothing, u"", u"ERROR: failed to open: hw://2180000123:1 (no such file)"},
        {u"missing.ts", K::kNothing, u"", u"ERROR: failed to open: missing.ts (no such file)"},
        {start, K::kNothing, u"", u"ERROR: failed to open: " + start + u" (no such file)"},
    };
    // The path through "sub" needs this folder, because the system may walk a path step by step
    // and refuse ".." below a folder that does not exist.
    std::filesystem::create_directories(folder / "sub");
    for (const Case& c : cases) {
        const CommandLineSource got = ResolveCommandLineSource(c.parameter, start);
        EXPECT_EQ(got.kind, c.kind) << std::string(c.parameter.begin(), c.parameter.end());
        EXPECT_EQ(got.source, c.source) << std::string(c.parameter.begin(), c.parameter.end());
        EXPECT_EQ(got.line, c.line) << std::string(c.parameter.begin(), c.parameter.end());
    }
    std::filesystem::remove_all(folder);
}

TEST(StatusBar, StateTexts)
{
    struct Case {
        const char* name;
        // Changes only what matters to the case; the other fields keep their defaults.
        std::function<void(StatusInputState&)> set;
        StatusText expected;
    };
    // paramsKind numbers the parameter records, not the input kinds used elsewhere in these tests:
    // here 4 is ATSC 3.0 over RF. A retryState of 3 hides the signal, as the awaiting row shows.
    // For a transport stream, a signal alone gives "Syncing", and only with synchronised set is
    // the packet size shown. The inverted ASI note is appended in all three situations: no signal,
    // syncing and synchronised.
    const Case cases[] = {
        {"atsc3 rf locked", [](auto& s) { s.paramsKind = 4; s.signal = true; }, {u"Locked", StatusIcon::Good}},
        {"atsc3 rf", [](auto& s) { s.paramsKind = 4; }, {u"No lock", StatusIcon::Bad}},
        {"carrier id", [](auto& s) { s.paramsKind = 0; s.modStandard = 12; s.signal = true; },
         {u"Signal(s) detected", StatusIcon::Good}},
        {"carrier id none", [](auto& s) { s.paramsKind = 0; s.modStandard = 12; }, {u"No Signals found", StatusIcon::Bad}},
        {"smpte", [](auto& s) { s.paramsKind = 8; s.signal = true; }, {u"Receiving", StatusIcon::Good}},
        {"smpte none", [](auto& s) { s.paramsKind = 8; }, {u"No Signal", StatusIcon::Bad}},
        {"kind 9", [](auto& s) { s.paramsKind = 9; }, {u"No Signals found", StatusIcon::Bad}},
        {"awaiting", [](auto& s) { s.retryState = 3; s.signal = true; }, {u"-     ", StatusIcon::Idle}},
        {"disconnected", [](auto& s) { s.hasAdapter = true; s.adapterDisconnected = true; }, {u"Disconnected", StatusIcon::Disconnected}},
        {"syncing", [](auto& s) { s.signal = true; }, {u"Syncing", StatusIcon::Bad}},
        {"syncing inverted", [](auto& s) { s.signal = true; s.invertedAsi = true; }, {u"Syncing (Inverted ASI)", StatusIcon::Bad}},
        {"204", [](auto& s) { s.signal = true; s.synchronised = true; s.packetSize = 204; }, {u"204 Byte", StatusIcon::Good}},
        {"204 inverted", [](auto& s) { s.signal = s.synchronised = s.invertedAsi = true; s.packetSize = 204; },
         {u"204 Byte (Inverted ASI)", StatusIcon::Good}},
        {"no signal", [](auto&) {}, {u"No signal", StatusIcon::Bad}},
        {"no signal inverted", [](auto& s) { s.invertedAsi = true; }, {u"No signal (Inverted ASI)", StatusIcon::Bad}},
    };
    for (const Case& c : cases) {
        StatusInputState s;
        c.set(s);
        EXPECT_EQ(StatusBarModel::StateText(s), c.expected) << c.name;
    }
}

TEST(StatusBar, InputStandardAndRateTexts)
{
    // The same state is changed step by step from here on, so a line moved or left out alters what
    // the later checks see.
    StatusInputState s;
    EXPECT_EQ(StatusBarModel::InputTexts(s, 0, u"", false, 1), std::make_pair(std::u16string(u"No device"), std::u16string(u"-")));
    s.hasAdapter = true;
    s.retryState = 1;
    s.adapterIsFile = true;
    s.fileName = u"a.ts";
    s.detailText = u"File";
    EXPECT_EQ(StatusBarModel::InputTexts(s, 0, u"", false, 1).first, u"a.ts");
    // In retryState 3 the input counts as absent, even though the adapter and the file name are
    // still set.
    s.retryState = 3;
    EXPECT_EQ(StatusBarModel::InputTexts(s, 0, u"", false, 1).first, u"No device");
    s.retryState = 1;
    s.adapterIsFile = false;
    s.adapterHasIpCap = true;
    // An adapter with the IP capability but no address text yet shows zeros rather than an empty
    // field.
    EXPECT_EQ(StatusBarModel::InputTexts(s, 0, u"", false, 1).first, u"0.0.0.0:0");
    EXPECT_EQ(StatusBarModel::InputTexts(s, 0, u"239.1.1.1:5000", true, 1).first, u"239.1.1.1:5000");
    EXPECT_EQ(StatusBarModel::InputTexts(s, 5, u"239.1.1.1:5000", true, 1).first, u"") << "ROUTE/MMT has no address";
    // The address of kind 5 depends on the last argument: 1 suppresses it and 2 lets it through.
    EXPECT_EQ(StatusBarModel::InputTexts(s, 5, u"239.1.1.1:5000", true, 2).first, u"239.1.1.1:5000");

    struct Std {
        int32_t kind, ott;
        const char16_t* text;
    };
    for (Std c : {Std{0, 0, u"MPEG-TS"}, Std{3, 0, u"MPEG-TS"}, Std{6, 0, u"ATSC 3.0"}, Std{4, 0, u"OTT / Unknown"},
                  Std{4, 1, u"OTT / VOD"}, Std{4, 2, u"OTT / Live"}, Std{7, 0, u"SMPTE 2110"}, Std{8, 0, u""}})
        EXPECT_EQ(StatusBarModel::StandardText(u"", c.kind, c.ott), c.text) << c.kind;
    // A text given by the caller takes precedence over the name derived from the kind.
    EXPECT_EQ(StatusBarModel::StandardText(u"DVB-T2", 0, 0), u"DVB-T2");

    // The percentage is the second number relative to the first: 333 of 999 is 33.3%. Thousands
    // are grouped with points whatever the locale. A total of 0 must not be divided by and gives
    // 0.0%, while a first argument of false gives the fixed text "0bps / 0%".
    EXPECT_EQ(StatusBarModel::RateText(true, 9400000, 9400000), u"9.400.000bps / 100.0%");
    EXPECT_EQ(StatusBarModel::RateText(true, 999, 333), u"999bps / 33.3%");
    EXPECT_EQ(StatusBarModel::RateText(true, 0, 0), u"0bps / 0.0%");
    EXPECT_EQ(StatusBarModel::RateText(false, 5, 5), u"0bps / 0%");
}

TEST(StatusBar, PaneVisibilityFollowsTheStandard)
{
    const StatusPaneVisibility all{true, true, true, true};
    // The arguments are the current panes, the old kind, the new kind and a force flag. Panes are
    // worked out again only if the kind's name changes or force is set. Kinds 0 and 3 are both
    // MPEG-TS, so the next check returns its input, and for the same reason hidden panes stay
    // hidden from 0 to 0 until force brings them back.
    EXPECT_EQ(StatusBarModel::VisibilityFor(all, 0, 4, false, 0), (StatusPaneVisibility{false, false, false, false}));
    EXPECT_EQ(StatusBarModel::VisibilityFor(all, 0, 3, false, 0), all) << "same name, no force: unchanged";
    const StatusPaneVisibility none{false, false, false, false};
    EXPECT_EQ(StatusBarModel::VisibilityFor(none, 0, 0, false, 0), none);
    EXPECT_EQ(StatusBarModel::VisibilityFor(none, 0, 0, true, 0), all);
    EXPECT_EQ(StatusBarModel::VisibilityFor(all, 0, 5, false, 4), (StatusPaneVisibility{true, false, true, true}));
    EXPECT_EQ(StatusBarModel::VisibilityFor(all, 0, 6, false, 0), (StatusPaneVisibility{false, false, true, true}));
    EXPECT_EQ(StatusBarModel::VisibilityFor(all, 0, 8, false, 0), (StatusPaneVisibility{true, false, true, true}));
}

// ---- message lists ----------------------------------------------------------------------------

TEST(OutputLines, KeepsTheNewest250WithTimeStamps)
{
    OutputLines list;
    list.SetTimeFormat(OutputLines::kBarFormat);
    for (int i = 1; i <= 251; ++i)
        list.AddLineAt(u"line " + std::u16string(1, char16_t(u'0' + i % 10)), 0);
    EXPECT_EQ(list.Lines().size(), 250u);
    EXPECT_EQ(list.DroppedCount(), 1u);
    EXPECT_NE(list.Lines().back().find(u" line 1"), std::u16string::npos) << "the newest is last";
    EXPECT_NE(list.Lines().front().find(u" line 2"), std::u16string::npos) << "the first line went";
    // Time 0 may print differently from one time zone to another, so only positions are checked:
    // 10 characters of date, 3 of " - " and 8 of time put the blank at index 21.
    const std::u16string& line = list.AddLineAt(u"Input signal detected", 0);
    // "%m/%d/%Y - %H:%M:%S" then one blank and the text.
    ASSERT_GE(line.size(), 22u);
    EXPECT_EQ(line[2], u'/');
    EXPECT_EQ(line.substr(10, 3), u" - ");
    EXPECT_EQ(line.substr(21), u" Input signal detected");
    OutputLines plain;
    // Eight characters of time, one blank and the "x" make 10.
    EXPECT_EQ(plain.AddLineAt(u"x", 0).size(), 10u) << "H:M:S before the bar sets its format";
}

// ---- panes and trace bar ----------------------------------------------------------------------

TEST(PaneTabs, LeftPaneTabsPerKind)
{
    // The flag picks the side: false is the left pane, true the right one. The two have separate
    // sets of tabs.
    PaneTabs left(false);
    left.ShowTabs(0);
    EXPECT_TRUE(left.IsVisible(PaneTabs::LeftPid) && left.IsVisible(PaneTabs::LeftTs) && left.IsVisible(PaneTabs::LeftGrid));
    EXPECT_FALSE(left.IsVisible(PaneTabs::LeftOtt));
    EXPECT_EQ(left.ActiveTab(), PaneTabs::LeftPid);
    // DVB to ISDB without force leaves the tabs.
    EXPECT_FALSE(left.OnOptionsChanged(0, 3, -1, false, false, false, PaneTabs::LeftTs));
    // To OTT: only "OTT Manifest  ", activated.
    EXPECT_TRUE(left.OnOptionsChanged(3, 4, -1, false, false, false, PaneTabs::LeftTs));
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(left.IsVisible(t), t == PaneTabs::LeftOtt) << t;
    EXPECT_EQ(left.ActiveTab(), PaneTabs::LeftOtt);
    left.ShowTabs(8);
    EXPECT_EQ(left.ActiveTab(), PaneTabs::LeftDab);
    // The modulation standard has to be set before ShowTabs, which reads it. With 12, kind 0 opens
    // on the carrier tab instead of the PID tab.
    left.SetModStandard(12);
    left.ShowTabs(0);
    EXPECT_EQ(left.ActiveTab(), PaneTabs::LeftCid);
}

TEST(PaneTabs, RightPaneFullScreenHidesTheTv)
{
    PaneTabs right(true);
    right.ShowTabs(0);
    EXPECT_TRUE(right.IsVisible(PaneTabs::RightTv));
    EXPECT_EQ(right.ActiveTab(), PaneTabs::RightTv);
    // These calls build on one another: the new kind of one is the old kind of the next, from 0 to
    // 0, 4, 5 and back to 0. The last argument is the tab that was active before the call.
    right.OnOptionsChanged(0, 0, -1, false, true, true, PaneTabs::RightTv);
    EXPECT_FALSE(right.IsVisible(PaneTabs::RightTv));
    EXPECT_EQ(right.ActiveTab(), PaneTabs::RightTs) << "falls back to TS";
    right.OnOptionsChanged(0, 4, -1, false, false, true, PaneTabs::RightTs);
    EXPECT_EQ(right.ActiveTab(), PaneTabs::RightOtt);
    right.OnOptionsChanged(4, 5, -1, false, true, true, PaneTabs::RightOtt);
    EXPECT_TRUE(right.IsVisible(PaneTabs::RightTv)) << "ATSC 3.0 treats full screen as off";
    right.OnOptionsChanged(5, 0, -1, false, true, false, PaneTabs::RightServices);
    EXPECT_EQ(right.ActiveTab(), PaneTabs::RightTv) << "full screen off makes TV the remembered tab";
}

TEST(TraceBarTabs, TabsPerStandard)
{
    EXPECT_EQ(TraceBarTabs::For(3).visible, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(TraceBarTabs::For(4).visible, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(TraceBarTabs::For(8).visible, (std::array<bool, 3>{false, true, false}));
    // Changing from 0 to 1 or from 5 to 7 leaves the bar alone unless forced, while going to or
    // from kind 4 shows it again.
    EXPECT_FALSE(TraceBarTabs::ShouldReshow(0, 1, false));
    EXPECT_TRUE(TraceBarTabs::ShouldReshow(0, 1, true));
    EXPECT_TRUE(TraceBarTabs::ShouldReshow(0, 4, false));
    EXPECT_TRUE(TraceBarTabs::ShouldReshow(4, 8, false));
    EXPECT_FALSE(TraceBarTabs::ShouldReshow(5, 7, false));
}

TEST(StartupStandards, LastKindsFromTheDeviceStandard)
{
    // The first value is the device standard, with -1 replaced by 0. The second keeps a transport
    // stream kind such as 2 and is otherwise 0. The third keeps 6 and is otherwise 5. So 6 gives
    // 6, 0, 6 and 2 gives 2, 2, 5.
    EXPECT_EQ(StartupStandardsFor(6), (StartupStandards{6, 0, 6}));
    EXPECT_EQ(StartupStandardsFor(2), (StartupStandards{2, 2, 5}));
    EXPECT_EQ(StartupStandardsFor(5), (StartupStandards{5, 0, 5}));
    EXPECT_EQ(StartupStandardsFor(8), (StartupStandards{8, 0, 5}));
    EXPECT_EQ(StartupStandardsFor(-1), (StartupStandards{0, 0, 5}));
}

TEST(MainFrameTitle, RecordTexts)
{
    EXPECT_EQ(MainFrameTitle(0, false, u"", 0), u"Quillonview - No record file");
    EXPECT_EQ(MainFrameTitle(7, false, u"", 0), u"Quillonview - No record file");
    EXPECT_EQ(MainFrameTitle(8, false, u"", 0), u"Quillonview - No record file");
    // These kinds show the bare program name, even while a file is being recorded.
    for (int k : {4, 5, 6})
        EXPECT_EQ(MainFrameTitle(k, true, u"/r/a.ts", 5), u"Quillonview");
    // A megabyte is 1048576 bytes here, so 1572864 bytes are 1.50 MB. Only the file name is taken
    // from the path.
    EXPECT_EQ(MainFrameTitle(0, true, u"/rec/a.ts", 3 * 1048576 / 2), u"Quillonview - a.ts (1.50 MB)");
    // With no recording running and a size of 0 the brackets are left out; a size above 0 brings
    // them back.
    EXPECT_EQ(MainFrameTitle(0, false, u"/rec/a.ts", 0), u"Quillonview - a.ts");
    EXPECT_EQ(MainFrameTitle(0, false, u"/rec/a.ts", 1048576), u"Quillonview - a.ts (1.00 MB)");
}

}  // namespace

// ---- tree items -------------------------------------------------------------------------------

namespace {

TEST(DocTreeItems, ColumnsOfTheBuilders)
{
    // The builder puts two blanks before a value to set it off from its label, but leaves an empty
    // value empty.
    const GenTreeItem id = MakeLabelIdValueItem(u"service_id", 1025, u"");
    EXPECT_EQ(id.m_column[0].m_text, u"service_id");
    EXPECT_TRUE(id.m_column[0].m_bold);
    EXPECT_EQ(id.m_column[0].m_colour, 0x929290u);
    EXPECT_EQ(id.m_column[1].m_text, u"  1025");
    EXPECT_EQ(id.m_column[1].m_colour, 0xA06000u);
    EXPECT_EQ(id.m_column[2].m_text, u"") << "no blanks before an empty value";
    EXPECT_FALSE(id.m_column[2].m_bold);
    EXPECT_EQ(id.m_image, 1);
    EXPECT_EQ(id.m_flags, 0x8000000u);
    // Bytes are written in lower case, two digits each, with one blank between them. An empty list
    // gives an empty text without the leading blanks.
    EXPECT_EQ(MakeLabelHexBytesItem(u"key", {0x00, 0xAB, 0x10}, u"x").m_column[1].m_text, u"  00 ab 10");
    EXPECT_EQ(MakeLabelHexBytesItem(u"key", {}, u"x").m_column[1].m_text, u"");
    // The two bytes C3 A9 are decoded into the single character U+00E9. Copying byte by byte would
    // give two wrong characters.
    EXPECT_EQ(MakeLabelUtf8Item(u"n", "caf\xC3\xA9", u"").m_column[1].m_text, u"  caf\u00e9");
    EXPECT_EQ(MakeLabelPortItem(u"p", u"v").m_column[2].m_text, u"  v");
    const GenTreeItem section = MakeSectionItem(u"S", u"m", u"v");
    EXPECT_EQ(section.m_image, 2);
    EXPECT_EQ(section.m_userValue, 37);
    EXPECT_EQ(section.m_column[0].m_colour, 0xA06000u);
    EXPECT_EQ(FormatAddressPort(u"239.1.1.1", 5000), u"239.1.1.1:5000");
}

TEST(DocTreeItems, TableNamesOnceAndShortBeyondSixty)
{
    // Returns a lookup for the given name of table 0x42. The inner function has to capture by
    // value, because both parameters are gone once the outer one returns.
    auto lookup = [](std::u16string name, std::u16string shortName) {
        return [=](int32_t id) -> std::optional<TableNames> {
            if (id == 0x00)
                return TableNames{u"Program Association Table", u"PAT"};
            if (id == 0x02)
                return TableNames{u"Association Table", u"AT"};   // contained in the first name
            if (id == 0x42)
                return TableNames{name, shortName};
            // No entry for the id; JoinTableNames turns this into "Unknown".
            return std::nullopt;
        };
    };
    // The second 0x00 is dropped as a duplicate. 0x02 is dropped because its name is part of the
    // text already joined, although its id is new.
    EXPECT_EQ(JoinTableNames({0x00, 0x00, 0x02, 0x99}, lookup(u"x", u"")), u"Program Association Table, Unknown");
    // "Program Association Table, " is 27 characters: a 33-character name makes exactly 60.
    const std::u16string n33(33, u'n'), n34(34, u'n');
    EXPECT_EQ(JoinTableNames({0x00, 0x42}, lookup(n33, u"SDT")).size(), 60u);
    // 27 + 34 = 61 is one character too many, and then the whole list is built again from short
    // names, not just the entry that went over.
    EXPECT_EQ(JoinTableNames({0x00, 0x42}, lookup(n34, u"SDT")), u"PAT, SDT");
    // The fallback works per entry, so the result may be longer than the short form was meant to
    // be, but no table goes missing.
    EXPECT_EQ(JoinTableNames({0x00, 0x42}, lookup(n34, u"")), u"PAT, " + n34) << "no short name: the name";
}

}  // namespace

}  // namespace ShellLogicTestLocal
