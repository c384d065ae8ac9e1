// The OTT information view as a widget (offscreen): nothing shown before the first OTT update,
// the placeholder line for an empty list, updates without the OTT bit ignored, and expanded lines
// kept across rebuilds while a changed value shows in place.

#include "Quillonview/ott/manifest/OttDump.h"
#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/ott/tree/views/COttInfoView.h"

#include "platform/gui/GuiTestApp.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace COttInfoViewTestLocal {

namespace {

std::string ReadText(const std::filesystem::path& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

Ott::OttManifest Ladder(const std::string& from = {}, const std::string& to = {})
{
    std::string text = ReadText(std::filesystem::path(QV_SOURCE_DIR) / "tests/fixtures/ott/tree/ffmpeg-ladder.mpd");
    if (!from.empty())
        text.replace(text.find(from), from.size(), to);
    return Ott::ParseOttManifest(Ott::ManifestText(text), u"http://127.0.0.1/a.mpd");
}

// The child of `item` whose shown text starts with `prefix`, or null.
QTreeWidgetItem* ChildStarting(QTreeWidgetItem* item, const QString& prefix)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix))
            return item->child(i);
    }
    return nullptr;
}

}  // namespace

TEST(COttInfoView, EmptyUntilTheFirstOttUpdate)
{
    COttInfoView view;
    view.m_manifests = {Ladder()};
    view.OnInitialUpdate(1.0f);
    GenTreeCtrl& ctrl = view.TreeCtrl();
    EXPECT_EQ(ctrl.topLevelItemCount(), 0);
    EXPECT_FALSE(view.Tree().IsEmpty());

    view.OnUpdate(0x2);
    EXPECT_EQ(ctrl.topLevelItemCount(), 0);

    view.m_manifests.clear();
    view.OnUpdate(COttInfoView::kHintOttManifest);
    ASSERT_EQ(ctrl.topLevelItemCount(), 1);
    QTreeWidgetItem* root = ctrl.topLevelItem(0);
    EXPECT_TRUE(root->text(0).startsWith("OTT Manifest"));
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0).trimmed(), "No OTT manifest found");

    // Without the OTT bit the control keeps what it shows, even when the list changed.
    view.m_manifests = {Ladder()};
    view.OnUpdate(0x2 | 0x1);
    EXPECT_EQ(root->child(0)->text(0).trimmed(), "No OTT manifest found");
    view.OnUpdate(COttInfoView::kHintOttManifest);
    EXPECT_TRUE(root->child(0)->text(0).startsWith("Stream:"));
}

TEST(COttInfoView, ExpandedPeriodStaysExpandedAcrossRebuilds)
{
    COttInfoView view;
    view.OnInitialUpdate(1.0f);
    view.m_manifests = {Ladder()};
    view.OnUpdate(COttInfoView::kHintOttManifest);
    GenTreeCtrl& ctrl = view.TreeCtrl();
    ASSERT_EQ(ctrl.topLevelItemCount(), 1);
    QTreeWidgetItem* stream = ChildStarting(ctrl.topLevelItem(0), "Stream:");
    ASSERT_NE(stream, nullptr);
    stream->setExpanded(true);
    QTreeWidgetItem* period = ChildStarting(stream, "Period 0");
    ASSERT_NE(period, nullptr);
    period->setExpanded(true);
    QTreeWidgetItem* set = ChildStarting(period, "Adaptation set 0:");
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(set->isExpanded());

    // The same list again: the same items, still expanded.
    view.m_manifests = {Ladder()};
    view.OnUpdate(COttInfoView::kHintOttManifest);
    EXPECT_EQ(ChildStarting(ctrl.topLevelItem(0), "Stream:"), stream);
    EXPECT_EQ(ChildStarting(stream, "Period 0"), period);
    EXPECT_TRUE(stream->isExpanded());
    EXPECT_TRUE(period->isExpanded());
    EXPECT_EQ(ChildStarting(period, "Adaptation set 0:"), set);
    EXPECT_FALSE(set->isExpanded());

    // A changed value keeps its line and shows the new text.
    QTreeWidgetItem* type = ChildStarting(stream, "Type:");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->text(0), "Type:   VOD");
    view.m_manifests = {Ladder("type=\"static\"", "type=\"dynamic\"")};
    view.OnUpdate(COttInfoView::kHintOttManifest);
    EXPECT_EQ(ChildStarting(stream, "Type:"), type);
    EXPECT_EQ(type->text(0), "Type:   Live");
    EXPECT_TRUE(period->isExpanded());

    // A manifest that can no longer be read leaves only the note.
    view.m_manifests = {Ott::ParseOttManifest(u"not xml", u"http://127.0.0.1/a.mpd")};
    view.OnUpdate(COttInfoView::kHintOttManifest);
    ASSERT_EQ(ctrl.topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(ctrl.topLevelItem(0)->child(0)->text(0).trimmed(), "No OTT manifest found");
}

}  // namespace COttInfoViewTestLocal
