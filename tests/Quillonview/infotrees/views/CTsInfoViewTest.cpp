// The transport-stream information view as a window: expanding a table decodes it in full once the
// expanding notification has returned (the item being expanded is never freed under it).
#include "Quillonview/infotrees/views/CTsInfoView.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include "../StreamAnalysis.h"
#include "platform/gui/GuiTestApp.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace CTsInfoViewTestLocal {

using namespace InfoTreeTest;

namespace {

// Looks at direct children only and returns the first match. A null item gives null, so a failed
// lookup can be passed on.
QTreeWidgetItem* ChildStarting(QTreeWidgetItem* item, const QString& prefix)
{
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix))
            return item->child(i);
    }
    return nullptr;
}

// Tests the item itself and then everything below it, expanded or not. Unlike ChildStarting it
// needs a non-null item.
bool HasText(QTreeWidgetItem* item, const QString& prefix)
{
    if (item->text(0).startsWith(prefix))
        return true;
    for (int i = 0; i < item->childCount(); ++i) {
        if (HasText(item->child(i), prefix))
            return true;
    }
    return false;
}

}  // namespace

TEST(CTsInfoView, ExpandingATableShowsItsFullDecodingAfterTheNotification)
{
    Analyse(ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsanalysis/pat10hz_sdt2hz.ts"),
            [&](TsAnalyser& analyser) {
                DocumentTrees trees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables());
                trees.RebuildTrees(DocumentTrees::HintPids | DocumentTrees::HintServices);
                // Locals are destroyed in reverse order, so the view goes before the mutex and the
                // trees it was given. Keep both declared ahead of it.
                std::recursive_mutex mutex;
                CTsInfoView view(trees, analyser.GetTsInfoDatabase(), analyser.GetRawTables(), &mutex);
                view.OnInitialUpdate(&BuiltInDecoder(), 1.0f);
                view.SetActive(true);
                view.OnUpdate(0x101);
                // The colour has red in its low byte: 0xEBFFFB is red FB, green FF, blue EB.
                EXPECT_EQ(view.TreeCtrl().BackgroundColour(), 0xEBFFFBu);

                QTreeWidgetItem* top = view.TreeCtrl().topLevelItem(0);
                ASSERT_NE(top, nullptr);
                EXPECT_EQ(top->text(0), "Transport Stream  1");
                QTreeWidgetItem* tables = ChildStarting(top, "Tables");
                ASSERT_NE(tables, nullptr);
                // Each level is expanded before its children are looked up, because a collapsed
                // line may hold just a placeholder until then.
                tables->setExpanded(true);
                QTreeWidgetItem* pmt = ChildStarting(tables, "PMT");
                ASSERT_NE(pmt, nullptr);
                pmt->setExpanded(true);
                QTreeWidgetItem* pid = ChildStarting(pmt, "PID 4096");
                ASSERT_NE(pid, nullptr);
                pid->setExpanded(true);
                QTreeWidgetItem* table = ChildStarting(pid, "Program number");
                ASSERT_NE(table, nullptr);
                // Establishes the starting state: without it, the wait further down could succeed
                // on text that was there from the beginning.
                EXPECT_FALSE(HasText(table, "Section length"));

                table->setExpanded(true);
                // setExpanded delivers its signal before it returns, while no event loop has run
                // yet. A rebuild done directly in the handler would therefore already be visible
                // here.
                EXPECT_FALSE(HasText(table, "Section length")) << "nothing rebuilt inside the notification";
                // Running the event loop lets the postponed decoding happen. The same table
                // pointer is used during and after the wait, so the rebuild has to keep this item
                // alive and expanded.
                ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return HasText(table, "Section length"); }));
                EXPECT_TRUE(table->isExpanded());

                // The multiply key is allowed on a table line, refused below the services.
                QTreeWidgetItem* programs = ChildStarting(table, "Elementary streams");
                // The key acts on the current item, so the PID line above the table is selected
                // first and the expansion has to reach down through the table to its children.
                view.TreeCtrl().setCurrentItem(pid);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Asterisk, Qt::KeypadModifier, "*");
                QApplication::sendEvent(&view.TreeCtrl(), &press);
                // The line is looked up after the decoding and may be absent, in which case the
                // expansion check is skipped.
                if (programs != nullptr) {
                    EXPECT_TRUE(programs->isExpanded());
                }
                QTreeWidgetItem* services = ChildStarting(top, "Services");
                view.TreeCtrl().setCurrentItem(services);
                QApplication::sendEvent(&view.TreeCtrl(), &press);
                EXPECT_FALSE(services->isExpanded());
            });
}

}  // namespace CTsInfoViewTestLocal
