/*
 * Checks how carrier-ID summaries become a text tree, and how a view over them answers selections
 * and update hints. BuildTree is run directly on a GenTree and the result compared as dumped text
 * and node fields. The view is given two callbacks that record into vectors, one for the trees it
 * shows and one for the ids it sends, so a test can assert what came out and also that nothing
 * did.
 */
#include "Quillonview/rfstatus/CidInfoViewLogic.h"

#include "Quillonview/infotrees/DocumentTreesDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CidInfoViewLogicTestLocal {

namespace {

// A tree without a root gives an empty string, so a comparison fails instead of dereferencing
// null.
std::string Dump(const GenTree& tree)
{
    return tree.GetRoot() != nullptr ? DumpInfoTreeText(*tree.GetRoot()) : std::string();
}

CidSignalSummary Summary(const char16_t* title, const char16_t* guid = u"")
{
    CidSignalSummary s;
    s.title = title;
    s.status = u"TRACKING";
    s.guid = guid;
    s.frequency = u"2200.0235 Mhz";
    s.linkMargin = u"31.3 dB";
    s.snr = u"7.25 dB";
    s.stability = u"Stable";
    return s;
}

TEST(CidInfoView, TheTreeOfTheSummaries)
{
    GenTree tree;
    CidInfoViewLogic::BuildTree(tree, {});
    EXPECT_EQ(Dump(tree), "Carrier ID Signals\n  No signals detected\n");
    // The second build replaces the first content of the same tree. Id 2 is given before id 1, yet
    // the nodes are expected in id order.
    CidInfoViewLogic::BuildTree(tree, {{2, Summary(u"Signal 2", u"7D:19:FF:FE:0C:4A:2A")}, {1, Summary(u"Tit\u0007le")}});
    EXPECT_EQ(Dump(tree),
              "Carrier ID Signals\n"
              "  Title\n    Status:   TRACKING\n    GUID:\n    Frequency:   2200.0235 Mhz\n    Link margin:   31.3 dB\n"
              "    SNR:   7.25 dB\n    LNB Status:   Stable\n"
              "  Signal 2\n    Status:   TRACKING\n    GUID:   7D:19:FF:FE:0C:4A:2A\n    Frequency:   2200.0235 Mhz\n"
              "    Link margin:   31.3 dB\n    SNR:   7.25 dB\n    LNB Status:   Stable\n")
        << "the bell of an over-the-air title is dropped";
    const GenTreeItem& root = tree.GetRoot()->Item();
    EXPECT_EQ(root.m_image, 0);
    EXPECT_EQ(root.m_keyMask, 8);
    EXPECT_EQ(root.m_flags, 0x60000000u);
    EXPECT_EQ(root.m_userValue, 6);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tree.GetRoot()->Children()[i]->Item().m_image, 4) << i;
        EXPECT_EQ(tree.GetRoot()->Children()[i]->Item().m_keyMask, i + 1) << "the signal's category is its id";
    }
}

TEST(CidInfoView, SelectionsSentAndNot)
{
    std::vector<int32_t> sent;
    std::vector<std::string> shown;
    // Both callbacks capture the vectors by reference, so the vectors are declared first and
    // outlive the view.
    CidInfoViewLogic view([&](GenTree& t) { shown.push_back(Dump(t)); }, [&](int32_t id) { sent.push_back(id); });
    view.OnItemSelected(u"Carrier ID Signals");
    EXPECT_TRUE(sent.empty()) << "no signals: nothing";
    // Ids 1 and 2 share a title on purpose: a selection arrives as text only, and the higher id is
    // the one expected.
    view.SetSummaries({{1, Summary(u" Interfering Company")}, {2, Summary(u" Interfering Company")}, {3, Summary(u"Signal 3")}});
    view.OnItemSelected(u" Interfering Company");
    view.OnItemSelected(u"Carrier ID Signals");
    view.OnItemSelected(u"Signal 3");
    view.OnItemSelected(u"Status: ");
    view.OnItemSelected(u"No signals detected");
    // The shared title gave 2, the root 0 and "Signal 3" itself 3; the last two texts name no
    // signal and sent nothing.
    EXPECT_EQ(sent, (std::vector<int32_t>{2, 0, 3}));

    // Updates while hidden wait; showing again rebuilds at once; other hints do nothing.
    view.OnUpdate(CidInfoViewLogic::kHintCid);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(view.IsDirty());
    view.SetActive(true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Signal 3"), std::string::npos);
    view.OnUpdate(0x2);
    EXPECT_EQ(shown.size(), 1u);
    view.SetSummaries({});
    view.OnUpdate(CidInfoViewLogic::kHintCid);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Carrier ID Signals\n  No signals detected\n");
}

}  // namespace

}  // namespace CidInfoViewLogicTestLocal
