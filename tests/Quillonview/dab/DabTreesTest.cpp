/*
 * Builds the FIC tree and the ensemble tree and compares their column texts, colours and images
 * with fixed expectations. One test runs whole recordings through the dump and compares the result
 * with stored text; the others fill a Model by hand, so no recording has to be decoded. Model ties
 * a snapshot to an ensemble and loads the FIG definition, which must happen before a tree is
 * built. Column and Child then read the finished tree, which has to outlive the node pointers
 * taken from it.
 */
#include "DabTestSupport.h"

#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "platform/os/Utf8.h"
#include "tools/dabdump/DabDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace DabTreesTestLocal {

namespace {

// Binary mode keeps line endings as stored, so the comparison is byte for byte. A file that cannot
// be opened gives an empty string, which makes the comparison fail and print the full dump.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text is returned with its layout blanks. Columns 1 and 2 start with two blanks in these
// trees, hence expectations such as "  7".
std::string Column(const GenTreeNode* node, int c)
{
    return Platform::Utf16ToUtf8(node->Item().m_column[c].m_text);
}

// Looks at direct children only and returns the first match, with or without a closing colon. The
// result is null if there is none, which some tests use to prove that a line is absent.
const GenTreeNode* Child(const GenTreeNode* node, const std::string& name)
{
    for (const GenTreeNode* child : node->Children())
        if (Column(child, 0) == name || Column(child, 0) == name + ":")
            return child;
    return nullptr;
}

// A model made by hand: the trees read only the model's own members.
struct Model {
    Dab::FicSnapshot snapshot;
    Dab::Ensemble ensemble;
    // The ensemble keeps a pointer to the snapshot beside it. A copied or moved Model would still
    // point at the old snapshot, so each test builds its own in place.
    Model()
    {
        // Called for its effect: it loads the shared definition from which titles and templates
        // are taken.
        DabTest::Definition();
        ensemble.snapshot = &snapshot;
    }

    // Tests hold the returned reference, and services store its address, while more components are
    // added. That relies on NewComponent never moving components it has already handed out.
    Dab::Component& AddComponent(std::optional<std::int32_t> subChId, Dab::AudioFormat format)
    {
        Dab::Component& c = ensemble.NewComponent();
        c.subChId = subChId;
        c.typeText = ValueCell::Normal("DAB+");
        c.transport = Dab::AudioTransport{63, format};
        return c;
    }
    // Returns the stored copy, not the local. Callers finish with the reference before they add
    // another service, so they do not depend on whether push_back moves the elements.
    Dab::Service& AddService(std::int32_t kind, std::uint64_t sid, std::string label)
    {
        Dab::Service s;
        s.kind = kind;
        s.sid = sid;
        // An empty label leaves the cell in its default state, and the tree then names the service
        // by its identifier, as with 0x2F01.
        if (!label.empty())
            s.label = ValueCell::Normal(std::move(label));
        ensemble.services.push_back(s);
        return ensemble.services.back();
    }
};

}  // namespace

// The services view's and the FIC view's trees of a whole recording, as the dump writes them: the
// shared ensemble (DAB+ and MPEG services, dates, labels) and a generated one (short labels,
// components no FIG 0/8 names, a Latin character).
TEST(DabTrees, GoldenTextOfBothTrees)
{
    struct Case {
        std::string recording;
        std::string golden;
    };
    const Case cases[] = {
        {std::string(QV_SOURCE_DIR) + "/tests/fixtures/dab/small_mp2.eti", "trees_small_mp2.txt"},
        {std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti", "trees_t3_ensemble.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // An absent recording skips only its own case, and the message keeps the gap visible in
        // the test output.
        if (!std::filesystem::exists(c.recording)) {
            std::cout << "skipped: " << c.recording << " is absent\n";
            continue;
        }
        std::ostringstream out;
        // Stops the test on failure, because a partial dump would only add a misleading text
        // difference.
        ASSERT_TRUE(DabDump::RunDabDump(c.recording, DabDump::DumpMode::Trees, out));
        EXPECT_EQ(out.str(), ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/dab/" + c.golden));
    }
}

TEST(DabTrees, EmptyDatabaseGivesEveryFigGreyedWithoutFig0_16)
{
    Model m;
    const GenTree tree = Dab::BuildFicTree(m.snapshot, m.ensemble);
    const GenTreeNode* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Column(root, 0), "Fast Information Channel");
    EXPECT_EQ(Column(root, 1), "  ");
    // The four children are the count of invalid FIGs and the three groups. "Invalid FIGs" is a
    // fifth that appears only when there are records to list. The size is asserted because the
    // next line indexes the list.
    ASSERT_EQ(root->Children().size(), 4u);
    EXPECT_EQ(Column(root->Children()[0], 1), "  0");
    EXPECT_EQ(Child(root, "Invalid FIGs"), nullptr);
    std::size_t lines = 0;
    for (const char* kind : {"Multiplex Configuration Information", "Service Information", "Labels"}) {
        const GenTreeNode* group = Child(root, kind);
        ASSERT_NE(group, nullptr) << kind;
        EXPECT_FALSE(group->Children().empty()) << kind;
        for (const GenTreeNode* line : group->Children()) {
            ++lines;
            EXPECT_NE(Column(line, 0), "FIG 0/16");
            EXPECT_EQ(Column(line, 2), "  (0)") << Column(line, 0);
            EXPECT_EQ(line->Item().m_column[0].m_colour, 0x929290u) << Column(line, 0);  // dimmed
            EXPECT_TRUE(line->Children().empty());
        }
    }
    // Every template but FIG 0/16 has its line.
    std::size_t templates = 0;
    // The templates are keyed by type and extension. Counting them from the definition keeps the
    // test valid when a template is added to it.
    for (const auto& [id, t] : DabTest::Definition().Templates())
        templates += (id.first == 0 && id.second == 16) ? 0 : 1;
    EXPECT_EQ(lines, templates);
}

TEST(DabTrees, InvalidFigsAreListedWithTheirTitlesOrAsReserved)
{
    Model m;
    // The total and the kept records are separate figures: the count line shows 7, while the group
    // says "Latest 2" after the two records stored below.
    m.snapshot.invalidCount = 7;
    m.snapshot.invalidRecords.push_back(DabTest::Record(0, 1, {0x01, 0x04}));
    // Expected to be shown as "FIG 5", without an extension, and with the text for reserved FIGs
    // in place of a title.
    m.snapshot.invalidRecords.push_back(DabTest::Record(5, 0, {0xA0}));
    const GenTree tree = Dab::BuildFicTree(m.snapshot, m.ensemble);
    const GenTreeNode* root = tree.GetRoot();
    EXPECT_EQ(Column(root->Children()[0], 1), "  7");
    const GenTreeNode* invalid = Child(root, "Invalid FIGs");
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(Column(invalid, 2), "  (Latest 2)");
    EXPECT_EQ(invalid->Item().m_column[0].m_colour, 0x0020E0u);  // an error line
    ASSERT_EQ(invalid->Children().size(), 2u);
    EXPECT_EQ(Column(invalid->Children()[0], 0), "FIG 0/1");
    EXPECT_EQ(Column(invalid->Children()[0], 1), "  " + DabTest::Definition().GetFigTitle(0, 1));
    EXPECT_EQ(Column(invalid->Children()[1], 0), "FIG 5");
    EXPECT_EQ(Column(invalid->Children()[1], 1), "  Reserved FIG should not occur in stream");
}

TEST(DabTrees, EnsembleTreeServicesComponentsAndAudioFormats)
{
    Model m;
    // No services at all: both groups with (0).
    {
        // Built in its own scope before anything is added, so the groups are seen empty and
        // dabPlus is still unset, which gives the heading "DAB Ensemble".
        const GenTree empty = Dab::BuildEnsembleTree(m.ensemble);
        EXPECT_EQ(Column(empty.GetRoot(), 0), "DAB Ensemble");
        EXPECT_EQ(Column(Child(empty.GetRoot(), "Program Services"), 2), "  (0)");
        EXPECT_EQ(Column(Child(empty.GetRoot(), "Data Services"), 2), "  (0)");
        EXPECT_TRUE(Child(empty.GetRoot(), "Data Services")->Children().empty());
    }
    // The two formats use different units: the MPEG rate is in Hz, so 48000 must read "48 kHz",
    // while the DAB+ rate is already in kHz and 32 is shown as it is.
    Dab::AudioFormat mpeg;
    mpeg.state = 0;
    mpeg.mpegPresent = true;
    mpeg.mpegSampleRate = 48000;
    mpeg.mpegStereo = true;
    Dab::AudioFormat plus;
    plus.state = 0;
    plus.dabPlusPresent = true;
    plus.dabPlusSampleRateKhz = 32;
    plus.spectralBandReplication = 1;
    plus.parametricStereo = 0;
    plus.dabPlusStereo = false;

    Dab::Component& a = m.AddComponent(4, mpeg);
    // Only this component has its identifier marked as known, which gives "0x5001-0". The other
    // two must read "Not available".
    a.sidScIdSKnown = true;
    a.sid = 0x5001;
    a.label = ValueCell::Normal("Main");
    m.AddService(0, 0x5001, "Radio A").components.push_back(&a);
    Dab::Component& b = m.AddComponent(5, plus);
    m.AddService(0, 0x2F01, "").components.push_back(&b);  // no label yet
    Dab::Component& c = m.AddComponent(6, {});             // no format known yet
    m.AddService(0, 0x5003, "Radio C").components.push_back(&c);
    m.ensemble.dabPlus = true;
    m.ensemble.label = ValueCell::Normal("Mux");

    const GenTree tree = Dab::BuildEnsembleTree(m.ensemble);
    const GenTreeNode* root = tree.GetRoot();
    EXPECT_EQ(Column(root, 0), "DAB+ Ensemble");
    EXPECT_EQ(Column(root, 1), "  Mux");
    const GenTreeNode* programmes = Child(root, "Program Services");
    ASSERT_NE(programmes, nullptr);
    EXPECT_EQ(Column(programmes, 2), "  (3)");

    struct Case {
        const char* service;
        std::int32_t image;
        std::vector<std::string> componentLines;  // name + value of each line under the component
    };
    // The lines after the sub-channel depend on the format: MPEG has a sample rate and channels,
    // DAB+ adds the PS and SBR lines, and an unknown format ends the list at the sub-channel. The
    // image differs too, 35 for the service whose component has no format and 13 for the others.
    const Case cases[] = {
        {"Radio A", 13,
         {"Component identifier (SId-ScIdS):  0x5001-0", "Language:  Not available", "Bitrate:  Not available",
          "Sub-channel:  4", "Sample rate:  48 kHz", "Channel configuration:  Stereo"}},
        {"0x2F01", 13,
         {"Component identifier (SId-ScIdS):  Not available", "Language:  Not available", "Bitrate:  Not available",
          "Sub-channel:  5", "Sample rate:  32 kHz", "Parametric stereo (PS):  0",
          "Spectral band replication (SBR):  1", "Channel configuration:  Mono"}},
        {"Radio C", 35,
         {"Component identifier (SId-ScIdS):  Not available", "Language:  Not available", "Bitrate:  Not available",
          "Sub-channel:  6"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.service);
        const GenTreeNode* service = Child(programmes, k.service);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->Item().m_image, k.image);
        EXPECT_EQ(Child(service, "Short name"), nullptr);  // no short label
        ASSERT_FALSE(service->Children().empty());
        // The component is taken from the end of the list, so lines about the service itself may
        // stand before it.
        const GenTreeNode* component = service->Children().back();
        std::vector<std::string> lines;
        for (const GenTreeNode* line : component->Children())
            lines.push_back(Column(line, 0) + Column(line, 1));
        EXPECT_EQ(lines, k.componentLines);
    }
    // A component no FIG 0/8 defines is named "?", its sub-channel beside the missing identifier.
    const GenTreeNode* unnamed = Child(programmes, "0x2F01")->Children().back();
    EXPECT_EQ(Column(unnamed, 0), "?");
    EXPECT_EQ(Column(unnamed->Children()[0], 2), "  (Sub-channel 5)");
}

// A data service shows its total bit rate beside its name, and nothing while the rate of one of
// its components is unknown (not a rate of 0).
TEST(DabTrees, DataServicesShowTheirBitRateText)
{
    Model m;
    Dab::Service& known = m.AddService(1, 0xE1234567, "Data A");
    // Text and number are both set here, whereas Data B leaves both at their defaults. Its column
    // must then hold just the two layout blanks, without empty brackets or a zero.
    known.bitRateText = ValueCell::Normal("96 kbps");
    known.totalBitRate = 96;
    m.AddService(1, 0xE1234568, "Data B");  // total absent
    const GenTree tree = Dab::BuildEnsembleTree(m.ensemble);
    const GenTreeNode* data = Child(tree.GetRoot(), "Data Services");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(Child(data, "Data A"), nullptr);
    ASSERT_NE(Child(data, "Data B"), nullptr);
    EXPECT_EQ(Column(Child(data, "Data A"), 2), "  (96 kbps)");
    EXPECT_EQ(Column(Child(data, "Data B"), 2), "  ");
    EXPECT_EQ(Child(data, "Data A")->Item().m_image, 17);
}

}  // namespace DabTreesTestLocal
