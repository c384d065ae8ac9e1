/*
 * Checks the PID and services trees by filling small databases by hand, building the trees and
 * comparing labels, values, icons and flags. The fixture owns the databases and the DocumentTrees
 * object that reads them, so a test changes a PID, a service or a setting and then builds again to
 * see the effect. Some tests skip the full build and append a single PID line to a root of their
 * own. Decoders and presenters that live in a test body are unset before it ends, because the
 * trees outlive them.
 */
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

namespace DocumentTreesTestLocal {
namespace {

using namespace InfoTreeTest;

namespace {

class DocumentTreesTest : public ::testing::Test {
protected:
    // The trees are tied to the three databases once; later builds take no arguments and see
    // whatever the test has put there since.
    DocumentTreesTest() : trees(pids, services, tables)
    {
        // Starts with no PID marked as changed, so a change flag seen later was set by the test
        // itself.
        for (std::size_t pid = 0; pid < PidDatabase::kPidCount; ++pid)
            pids[pid].changed = false;
    }

    // Fills a present, changed H.264 video PID in the database (0x1B is the stream type, 0xE0 a
    // video stream ID). The reference points into the database, so tests overwrite its fields to
    // turn it into teletext, audio or private data.
    Pid& Video(std::uint32_t number)
    {
        Pid& pid = pids[number];
        pid.kind = Pid::kKindElementaryStream;
        pid.streamType = 0x1B;
        pid.streamId = 0xE0;
        pid.present = true;
        pid.changed = true;
        return pid;
    }

    // Finds a line among the root's direct children by the PID stored as its user value, not by
    // its label, which changes with the settings. The PID tree must have been built first.
    GenTreeNode& PidLine(std::int32_t number)
    {
        for (GenTreeNode* child : trees.PidTree().GetRoot()->Children()) {
            if (child->Item().m_userValue == number)
                return *child;
        }
        // This failure does not stop the test, so the root is returned to give the caller a valid
        // node to go on with.
        ADD_FAILURE() << "no line for PID " << number;
        return *trees.PidTree().GetRoot();
    }

    // Takes the program number as key. With no name given, the services tree falls back to the
    // number, as in "Program:  10".
    Service& AddService(std::int32_t number, std::u16string name = {})
    {
        Service& service = *services.FindOrInsertService(number);
        service.name = std::move(name);
        return service;
    }

    // The databases are declared before the trees, so they are constructed first and destroyed
    // last. Moving the trees above them would hand the constructor members that do not exist yet.
    PidDatabase pids;
    TsInfoDatabase services;
    RawTableDatabase tables;
    DocumentTrees trees;
};

}  // namespace

// ---- placeholders and refresh ------------------------------------------------------------------------

TEST_F(DocumentTreesTest, ResetShowsThePlaceholders)
{
    trees.ResetTrees();
    const GenTreeNode& servicesRoot = *trees.ServicesTree().GetRoot();
    EXPECT_EQ(DumpInfoTreeText(servicesRoot), "Services\n  No services found\n");
    // The stored heading ends in a space, which the text dump does not show; hence the separate
    // check of the raw column.
    EXPECT_EQ(servicesRoot.Item().m_column[0].m_text, u"Services ");
    EXPECT_EQ(servicesRoot.Item().m_flags & GenTreeItem::FlagShowExpanded, 0u);
    EXPECT_NE(servicesRoot.Item().m_flags & GenTreeItem::FlagRefuseExpandAll, 0u);
    const GenTreeNode& pidRoot = *trees.PidTree().GetRoot();
    EXPECT_EQ(DumpInfoTreeText(pidRoot), "PID Info\n  No PIDs found\n");
    EXPECT_NE(pidRoot.Item().m_flags & GenTreeItem::FlagShowExpanded, 0u);
    EXPECT_EQ(DumpInfoTreeText(*trees.TablesPlaceholder().GetRoot()), "Tables\n  No tables found\n");

    // The heading follows the settings at the time of the reset, so a second reset is needed to
    // show the PLP number.
    trees.Settings().t2miPlp = 3;
    trees.ResetTrees();
    EXPECT_EQ(Label(*trees.PidTree().GetRoot()), "T2-MI PLP 3 PID Info");
}

// Follows one refresh through its order: build the tree, call the views, then clear the change
// flags in both the database and the tree.
TEST_F(DocumentTreesTest, RefreshRebuildsTellsTheViewsAndClearsWhatWasShown)
{
    Video(0x100);
    std::vector<std::uint32_t> seen;
    bool changedWhileShown = false;
    trees.Refresh(DocumentTrees::HintPids, [&](std::uint32_t hint) {
        seen.push_back(hint);
        // Recorded inside the callback, because both flags are already cleared when Refresh
        // returns.
        changedWhileShown = trees.PidTree().GetRoot()->IsChanged() && pids[0x100].changed;
    });
    EXPECT_EQ(seen, std::vector<std::uint32_t>{DocumentTrees::HintPids});
    EXPECT_TRUE(changedWhileShown) << "the views see the change flags";
    EXPECT_FALSE(pids[0x100].changed);
    EXPECT_FALSE(trees.PidTree().GetRoot()->IsChanged());
    EXPECT_FALSE(PidLine(0x100).IsChanged());

    // Hint 0 rebuilds nothing and only updates the views.
    const GenTreeNode* before = trees.PidTree().GetRoot();
    trees.Refresh(0, [&](std::uint32_t hint) { seen.push_back(hint); });
    // The callback still runs for hint 0, while the unchanged root pointer below shows that the
    // tree was kept.
    EXPECT_EQ(seen.back(), 0u);
    EXPECT_EQ(trees.PidTree().GetRoot(), before);
}

// ---- PID tree -------------------------------------------------------------------------------------------

TEST_F(DocumentTreesTest, PidTreeCountsThePidsInUse)
{
    // A build with no PID in use leaves a bare root, unlike ResetTrees, which adds a line saying
    // that none were found.
    trees.BuildPidInfoTree();
    EXPECT_EQ(DumpInfoTreeText(*trees.PidTree().GetRoot()), "PID Info\n") << "no placeholder line";
    for (std::uint32_t pid = 0x100; pid < 0x10C; ++pid)
        Video(pid);
    pids[0x200].kind = Pid::kKindTables;  // announced, not present: counted too
    trees.Settings().inputTitle = u"Feed";
    trees.BuildPidInfoTree();
    const GenTreeNode& root = *trees.PidTree().GetRoot();
    EXPECT_EQ(Label(root), "Feed - PID Info");
    // Twelve video PIDs, 0x100 to 0x10B, and the announced 0x200 make 13.
    EXPECT_EQ(root.Item().m_column[2].m_text, u"  (13)");
    EXPECT_EQ(root.ChildCount(), 13u);
    EXPECT_EQ(root.Children()[0]->Item().m_userValue, 0x100) << "ascending PIDs";
}

// Appends lines for PIDs that are not in the database, so each case sets just the fields that
// decide the type text and the icon.
TEST_F(DocumentTreesTest, PidLineTypeAndIcon)
{
    struct Case {
        const char* what;
        std::uint32_t pid;
        std::uint32_t kind;
        bool present;
        std::uint32_t scrambled;
        std::uint32_t caKind;
        std::uint32_t tableMask;
        const char* type;
        std::int32_t icon;
    };
    // A CA or table PID that is announced but absent has icon 25 and keeps its type text. ECM is
    // recognised in two ways: by the CA kind, or on a table PID by the table mask alone. An
    // unreferenced PID moves from icon 27 to 28 when it is scrambled.
    const Case cases[] = {
        {"null packets", 8191, 0, true, 0, 0, 0, "Null packets", 29},
        {"unreferenced", 0x300, 0, true, 0, 0, 0, "Unknown", 27},
        {"unreferenced, odd key", 0x300, 0, true, 1, 0, 0, "Unknown", 28},
        {"ECM present", 0x400, Pid::kKindCa, true, 0, 1, 0, "ECM", 32},
        {"ECM announced", 0x400, Pid::kKindCa, false, 0, 1, 0, "ECM", 25},
        {"EMM present", 0x401, Pid::kKindCa, true, 0, 2, 0, "EMM", 32},
        {"CA of unknown kind", 0x402, Pid::kKindCa, true, 0, 0, 0, "Unknown", 6},
        {"ECM sections only", 0x500, Pid::kKindTables, true, 0, 0, 0x40000, "ECM", 32},
        {"PAT", 0, Pid::kKindTables, true, 0, 0, 0x1, "PAT", 31},
        {"PAT absent", 0, Pid::kKindTables, false, 0, 0, 0x1, "PAT", 25},
    };
    for (const Case& c : cases) {
        Pid pid(c.pid);
        pid.kind = c.kind;
        pid.present = c.present;
        pid.scrambled = c.scrambled;
        pid.caKind = c.caKind;
        pid.tableMask = c.tableMask;
        GenTreeNode root;
        std::u16string type;
        // The type text comes back through the last argument as well as in the line's value
        // column; both are compared.
        GenTreeNode* line = trees.AppendPidLine(root, pid, type);
        EXPECT_EQ(Utf8(type), c.type) << c.what;
        EXPECT_EQ(Value(*line), c.type) << c.what;
        EXPECT_EQ(line->Item().m_image, c.icon) << c.what;
        EXPECT_EQ(line->Item().m_keyMask, GenTreeItem::KeyUserValue);
        EXPECT_EQ(line->Item().m_userValue, c.pid);
        EXPECT_EQ(line->Item().m_flags, 0x10040000u);
        EXPECT_EQ(line->Item().m_column[0].m_colour, GenTreeColour::Heading);
    }
}

// A PID's tables by the decoder's names: each once, in order, "Unknown" without a template; a
// list longer than 60 characters by the short names.
TEST_F(DocumentTreesTest, PidLineNamesItsTablesByTheDecodersNames)
{
    TableDecoder::Mp2TableDecoder decoder;
    decoder.LoadTemplates(TableDecoder::TemplateSources::ProgramPresent());
    // The decoder is local to this test while the trees belong to the fixture, so the pointer is
    // reset at the end of the body.
    trees.SetTableDecoder(&decoder);
    struct Case {
        std::vector<std::int32_t> tableIds;
        const char* type;
    };
    // The first case repeats one table, so its 51-character name appears once in full. In the
    // second, two such names would pass 60 characters, so both are shortened. The third stays long
    // at 38. In the last, 0xC7 and 0xC8 are different tables, yet "Unknown" appears once: repeats
    // are dropped by name, not by ID.
    const Case cases[] = {
        {{0x42, 0x42}, "Service Description Table (actual transport stream)"},
        {{0x42, 0x46, 0x42}, "SDT actual, SDT other"},
        {{0x70, 0x73, 0x70}, "Time and Date Table, Time Offset Table"},
        {{0xC7, 0x70, 0xC8}, "Unknown, Time and Date Table"},
    };
    for (const Case& c : cases) {
        Pid pid(0x11);
        pid.kind = Pid::kKindTables;
        pid.present = true;
        pid.tableMask = 0x2;
        pid.tableIds = c.tableIds;
        GenTreeNode root;
        std::u16string type;
        trees.AppendPidLine(root, pid, type);
        EXPECT_EQ(Utf8(type), c.type);
    }
    trees.SetTableDecoder(nullptr);
}

TEST_F(DocumentTreesTest, PidTextFollowsTheSettings)
{
    Pid& pid = Video(256);
    pid.bitRate = 2'500'000;
    pid.share = 25;
    // The layers are set from the start but stay out of the first two texts; they show only once
    // the layer mode is on.
    pid.isdbLayerFlags = 0x2 | 0x4;
    GenTreeNode root;
    std::u16string type;
    EXPECT_EQ(ItemTextOf(*trees.AppendPidLine(root, pid, type)), "256  AVC/H.264 Video  (2.5 Mbps / 25.0%)");
    // Settings are read on each append and add up: hexadecimal is still on when the layer prefix
    // appears.
    trees.Settings().hexPids = true;
    EXPECT_EQ(Label(*trees.AppendPidLine(root, pid, type)), "0x0100");
    trees.Settings().isdbLayerMode = true;
    EXPECT_EQ(Label(*trees.AppendPidLine(root, pid, type)), "(A, B) 0x0100");
}

TEST_F(DocumentTreesTest, T2miFlagNamesTheStreamButKeepsItsIcon)
{
    Pid& pid = Video(0x40);
    pid.streamType = 6;
    pid.privateDataKind = 0;
    GenTreeNode root;
    std::u16string type;
    const std::int32_t plainIcon = trees.AppendPidLine(root, pid, type)->Item().m_image;
    // A copy, because the next append writes its own text into the same string.
    const std::u16string plainType = type;
    // The T2-MI mark is a set of PID numbers in the settings; the PID's own fields stay as they
    // were.
    trees.Settings().t2miPids.insert(0x40);
    const std::int32_t t2miIcon = trees.AppendPidLine(root, pid, type)->Item().m_image;
    EXPECT_EQ(type, u"T2-MI");
    EXPECT_NE(plainType, type);
    EXPECT_EQ(t2miIcon, plainIcon);
}

TEST_F(DocumentTreesTest, PlainPidChildrenInOrder)
{
    Pid& video = Video(0x100);
    video.hasPcr = true;
    // The null packet PID is only marked as present. Its line gets a bit rate and a type but none
    // of the PCR, scrambling, continuity or stream ID lines of an elementary stream.
    pids[8191].present = true;
    Pid& ecm = pids[0x400];
    ecm.kind = Pid::kKindCa;
    ecm.caKind = 1;
    ecm.caSystemId = 0x0B00;
    ecm.present = true;
    trees.BuildPidInfoTree();
    EXPECT_EQ(ChildLabels(PidLine(0x100)), (std::vector<std::string>{"Bitrate:", "PCR:", "Scrambled:", "CC Errors:",
                                                                     "Type:", "Stream ID:"}));
    EXPECT_EQ(ChildLabels(PidLine(8191)), (std::vector<std::string>{"Bitrate:", "Type:"}));
    // A CA system without a name: the number alone, and the line's type stays as it is.
    GenTreeNode& ecmLine = PidLine(0x400);
    EXPECT_EQ(ChildLabels(ecmLine).front(), "CA System ID:");
    EXPECT_EQ(Value(*ecmLine.FirstChild()), "0x0B00");
    EXPECT_EQ(Value(ecmLine), "ECM");
}

// Two teletext PIDs differ only in scrambling, so the one call that is recorded shows what the
// builder tests before asking for pages.
TEST_F(DocumentTreesTest, TeletextPagesOnlyForUnscrambledTeletext)
{
    std::vector<std::uint32_t> asked;
    // The callback adds nothing to the node and just notes which PID it was called for.
    trees.SetTeletextPages([&](GenTreeNode&, const Pid& pid) { asked.push_back(pid.pid); });
    for (std::uint32_t number : {0x101u, 0x102u}) {
        Pid& pid = Video(number);
        pid.streamType = 6;
        pid.privateDataKind = 2;
    }
    pids[0x102].scrambled = 2;
    trees.BuildPidInfoTree();
    EXPECT_EQ(asked, std::vector<std::uint32_t>{0x101});
}

namespace {

// Stands in for the detail presenter: each method adds one line with a label of its own, so the
// child labels show which methods were called and in which order.
class LinePresenter : public IPidEsDetailPresenter {
public:
    void PresentAudio(GenTreeNode& node, const Pid&) override { node.AddChild(Line(u"Audio")); }
    void PresentVideo(GenTreeNode& node, const Pid&) override { node.AddChild(Line(u"Video")); }
    void PresentDetail(GenTreeNode& node, Pid&, TsRefTime) override { node.AddChild(Line(u"Packets")); }

private:
    static GenTreeItem Line(std::u16string_view label)
    {
        GenTreeItem item;
        item.m_column[0].m_text = label;
        return item;
    }
};

// An elementary stream detail without any data, enough to give the PID an object to own.
class MhasDetail : public EsInfo {
public:
    // There is no state to copy, so a new object is a full clone.
    std::unique_ptr<EsInfo> Clone() const override { return std::make_unique<MhasDetail>(); }
    void DropExpiredEntries() override {}
};

}  // namespace

// MPEG-H audio gets its PID facts gathered under one "PID Info" child with a summary value,
// followed by the presenter's lines, instead of the flat list of other PIDs.
TEST_F(DocumentTreesTest, GroupedLayoutForMpegHAudio)
{
    LinePresenter presenter;
    trees.SetEsDetailPresenter(&presenter);
    struct Case {
        std::uint32_t ccErrors;
        bool hasPcr;
        std::uint32_t scrambled;
        const char* summary;
        bool marker;
    };
    // The summary covers PCRs and scrambling only. The three continuity errors of the first case
    // show up as a marker at the end of the line's detail column, which the error-free second case
    // lacks.
    const Case cases[] = {{3, true, 0, "PCRs", true}, {0, false, 1, "No PCRs, scrambled", false}};
    for (const Case& c : cases) {
        Pid& pid = Video(0x300);
        pid.audioValid = true;
        // The stream type is still that of video, but the valid audio record with this flag
        // decides: the children hold "Audio" and no "Video".
        pid.audio.flags = AudioEsInfo::kMpegH;
        pid.ccErrors = c.ccErrors;
        pid.hasPcr = c.hasPcr;
        pid.scrambled = c.scrambled;
        pid.esDetail = std::make_unique<MhasDetail>();
        trees.BuildPidInfoTree();
        GenTreeNode& line = PidLine(0x300);
        const std::u16string& detail = line.Item().m_column[2].m_text;
        const std::u16string marker = u"  \u008BbE22000;CC";
        // Compares the end of the text. The size test must come first, since subtracting from a
        // shorter unsigned size would wrap round.
        EXPECT_EQ(detail.size() >= marker.size() && detail.compare(detail.size() - marker.size(), marker.size(), marker) == 0,
                  c.marker);
        EXPECT_EQ(ChildLabels(line), (std::vector<std::string>{"PID Info", "Audio", "Packets"}));
        const GenTreeNode& info = *line.FirstChild();
        EXPECT_EQ(Value(info), c.summary);
        EXPECT_EQ(ChildLabels(info),
                  (std::vector<std::string>{"PCR", "Scrambled", "Continuity count errors", "Bitrate"}));
    }
    // The presenter dies with this body, the trees only with the fixture.
    trees.SetEsDetailPresenter(nullptr);
}

// ---- services tree ----------------------------------------------------------------------------------------

TEST_F(DocumentTreesTest, EmptyServicesTree)
{
    // Here an ordinary build adds the placeholder line itself, unlike the PID tree's build.
    trees.BuildServicesTree();
    const GenTreeNode& root = *trees.ServicesTree().GetRoot();
    EXPECT_EQ(DumpInfoTreeText(root), "Services\n  No services found\n");
    EXPECT_EQ(root.Item().m_userValue, DocumentTrees::kServicesRootKey);
    EXPECT_EQ(root.Item().m_image, 4);
}

TEST_F(DocumentTreesTest, ServicesInProgramNumberOrderWithTheirIdentifiers)
{
    // Inserted as 30, 10, 20, so the order of the tree cannot come from the order of insertion.
    AddService(30, u"Third");
    Service& first = AddService(10);
    first.pmtPid = 0x100;
    first.pcrPid = 0x101;
    first.provider = u"Quillon";
    Service& atsc = AddService(20, u"Second");
    // An ATSC major number whose upper six bits are all set marks a one-part channel number. The
    // low four bits, 2, times 1024 plus the minor number 5 give 2053, shown on a single line.
    atsc.majorChannel = 0x3F2;
    atsc.minorChannel = 5;
    atsc.sourceId = 7;
    trees.BuildServicesTree();
    const GenTreeNode& root = *trees.ServicesTree().GetRoot();
    EXPECT_EQ(root.Item().m_column[2].m_text, u"  (3)");
    // An unset PMT PID is still listed, as -1, whereas an unset PCR PID, provider or source ID has
    // no line.
    EXPECT_EQ(DumpInfoTreeText(root),
              "Services  (3)\n"
              "  Program:  10  (0 bps / 0.00%)\n"
              "    Program:  10\n"
              "    PMT PID:  256\n"
              "    PCR PID:  257\n"
              "    Provider:  Quillon\n"
              "  Second  (0 bps / 0.00%)\n"
              "    Program:  20\n"
              "    Source ID:  7\n"
              "    CH Number:  2053\n"
              "    PMT PID:  -1\n"
              "  Third  (0 bps / 0.00%)\n"
              "    Program:  30\n"
              "    PMT PID:  -1\n");
    // 7 lacks the one-part pattern, so major and minor numbers now have a line each.
    atsc.majorChannel = 7;
    atsc.minorChannel = 1;
    trees.Settings().hexPids = true;
    trees.Settings().hexProgramNumbers = true;
    trees.BuildServicesTree();
    const GenTreeNode& second = *trees.ServicesTree().GetRoot()->Children()[1];
    EXPECT_EQ(ChildLabels(second),
              (std::vector<std::string>{"Program:", "Source ID:", "Major CH Number:", "Minor CH Number:", "PMT PID:"}));
    EXPECT_EQ(Value(*second.Children()[0]), "0x0014");
    // The unset PMT PID of -1 is printed as its 32-bit pattern in hexadecimal mode.
    EXPECT_EQ(Value(*second.Children()[4]), "0xFFFFFFFF");
    EXPECT_EQ(second.Item().m_userValue, 20);
    EXPECT_EQ(second.Item().m_flags, 0x10120000u);
}

TEST_F(DocumentTreesTest, ComponentsEcmLinesAndScrambledIcon)
{
    Service& service = AddService(1, u"Pay");
    service.serviceType = 1;
    Video(0x100).bitRate = 1'000'000;
    // The component names its PID and stream type, then its CA systems, each with a system ID and
    // the PID of its ECMs.
    ServiceComponent video{0x100, 0x1B, 0, {CaSystem(0x0B00, 0x500, false)}};
    ServiceComponent audio{0x101, 0x03, 0, {CaSystem(0x0B00, 0x500, false), CaSystem(0x0100, 0x480, false)}};
    service.components = {video, audio};  // the audio PID is absent from the stream
    trees.BuildServicesTree();
    const GenTreeNode& line = *trees.ServicesTree().GetRoot()->FirstChild();
    EXPECT_EQ(line.Item().m_image, 34);
    // After the two components come the ECM PIDs of the service, each once and in ascending order:
    // 0x480 is 1152 and 0x500 is 1280, although 0x500 is named first and by both components.
    EXPECT_EQ(ChildLabels(line), (std::vector<std::string>{"256", "257", "1152", "1280", "Program:", "PMT PID:"}));
    EXPECT_EQ(line.Children()[1]->Item().m_image, 25) << "absent component";
    const GenTreeNode& audioLine = *line.Children()[1];
    // Under the component itself both CA systems are listed in their own order, so the second one
    // is child 3.
    EXPECT_EQ(ChildLabels(audioLine),
              (std::vector<std::string>{"PID:", "Bitrate:", "CA System ID:", "CA System ID:"}));
    EXPECT_EQ(DumpInfoTreeText(*audioLine.Children()[3]), "CA System ID:  0x0100\n  ECM PID:  1152\n");
    EXPECT_EQ(Value(line), "");
    // The rate is that of the video PID alone; the absent audio PID adds nothing.
    EXPECT_EQ(line.Item().m_column[2].m_text, u"  (1.00 Mbps / 0.00%)");
}

TEST_F(DocumentTreesTest, ClockReferencePidLine)
{
    Service& service = AddService(1, u"S");
    service.pcrPid = 0x100;
    // The flag alone does not change the label: the line stays "PCR PID:" until the media standard
    // is set to 2 below.
    service.ncr = true;
    Video(0x100);
    trees.BuildServicesTree();
    const GenTreeNode* pcr = Child(*trees.ServicesTree().GetRoot()->FirstChild(), "PCR PID:");
    ASSERT_NE(pcr, nullptr) << "NCR only in DVB-RCS";
    EXPECT_EQ(pcr->ChildCount(), 0u) << "no PCR statistics without PCRs";

    // With PCRs on the referenced PID, the line gains its three statistics as children.
    pids[0x100].hasPcr = true;
    trees.Settings().mediaStandard = 2;
    trees.BuildServicesTree();
    const GenTreeNode* ncr = Child(*trees.ServicesTree().GetRoot()->FirstChild(), "NCR PID:");
    ASSERT_NE(ncr, nullptr);
    EXPECT_EQ(ChildLabels(*ncr), (std::vector<std::string>{"Interval:", "PCR_AC Error:", "PCR_FO Error:"}));
}

TEST(FormatFrequencyShort, UnitsByMagnitude)
{
    // 999 stays in plain hertz; larger values move to kHz and MHz. 48000 and 2000000 show one
    // decimal, 1500 and 1500000 show two. Zero is an ordinary value, while a negative one prints
    // as unknown.
    const std::pair<std::int32_t, const char*> cases[] = {{48000, "48.0kHz"}, {1500, "1.50kHz"}, {999, "999Hz"},
                                                          {2000000, "2.0MHz"}, {1500000, "1.50MHz"}, {-1, "? MHz"},
                                                          {0, "0Hz"}};
    for (const auto& [hertz, text] : cases)
        EXPECT_EQ(Utf8(FormatFrequencyShort(hertz)), text) << hertz;
}

}  // namespace
}  // namespace DocumentTreesTestLocal
