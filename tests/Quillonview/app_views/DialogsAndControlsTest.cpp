// The coloured static rendered offscreen, the adapter information dialog's tree, and the
// application menu on the main window's ribbon.
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/AdapterInfoDlg.h"
#include "Quillonview/app/views/AppMenuImages.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/RibbonWidget.h"
#include "Quillonview/app/views/ZqColorStatic.h"
#include "platform/gui/GuiTestApp.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>

namespace DialogsAndControlsTestLocal {

namespace {

// Builds interface pieces in the test and reads back what they show: grabbed pixels, tree items,
// menu texts and rendered images. The main-frame test feeds the frame through lambdas over its own
// local variables, so changing the local input kind and then calling UpdateRibbon is what switches
// the menu. The frame's control thread is a stub that answers at once, so no worker runs behind
// it. The image test needs no widget: it compares each drawing with those rendered before it at
// the same scale.
QRgb CentrePixel(QWidget& w)
{
    // QWidget::grab paints the widget into a pixmap even if it was never shown, so the test needs
    // no window on screen.
    const QImage image = w.grab().toImage();
    return image.pixel(2, image.height() / 2);
}

TEST(ZqColorStaticView, PaintsItsColoursAndRepaintsOnChange)
{
    ZqColorStatic label;
    label.resize(60, 20);
    EXPECT_EQ(label.TextColor(), 0u);
    // The mask drops the alpha byte of the QRgb, leaving red, green and blue to compare. With no
    // colour set yet, the ground is the palette's Button colour.
    EXPECT_EQ(CentrePixel(label) & 0xFFFFFF, QApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFF);
    label.SetBackgroundColor(Platform::MakeColour(0, 200, 0));
    // 200 is 0xC8, and green is the middle byte of 0xRRGGBB, giving 0x00C800.
    EXPECT_EQ(CentrePixel(label) & 0xFFFFFF, 0x00C800u);
    label.SetTextColor(Platform::MakeColour(255, 0, 0));
    // Pure red also catches a swap of the red and blue channels on the way to QColor, which the
    // green above could not.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST(AdapterInfoDialog, TheTreeShowsTheInterfaceExpanded)
{
    std::array<uint8_t, 6> mac{2, 0, 0, 0, 0, 1};
    uint32_t address = 0;
    const uint8_t bytes[4] = {127, 0, 0, 1};
    // Copying the bytes keeps 127, 0, 0, 1 in memory order on either endianness; a plain integer
    // constant would depend on the machine.
    std::memcpy(&address, bytes, 4);
    CAdapterInfoDlg dialog(Adapter::DescriptionHw::LocalNic(address, mac, u"lo"), {});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Adapter info"));
    ASSERT_EQ(dialog.Tree().topLevelItemCount(), 1);
    QTreeWidgetItem* root = dialog.Tree().topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Interface"));
    EXPECT_TRUE(root->isExpanded());
    // Fatal on failure, because child(1) would be null on a shorter tree and is dereferenced next.
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("IP Address: 127.0.0.1"));
    CAdapterInfoDlg file(Adapter::DescriptionFile::Create(), {});
    // A file description leaves the tree wholly empty, without even an "Interface" line.
    EXPECT_EQ(file.Tree().topLevelItemCount(), 0);
}

// Post reports success and Send returns 0 immediately, so the frame never waits for an answer from
// a thread that does not exist.
struct Control : IMessageHandler {
    bool Post(uint32_t, uint64_t, uint64_t) override { return true; }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
};

TEST(ApplicationMenuView, TheButtonOpensTheMenuOfTheModeAndFreezeWorks)
{
    CQvxOptions options;
    // The access lambdas capture the kind and the control by reference, so these locals stand
    // before the frame and outlive it.
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc{context};
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    RibbonWidget& ribbon = frame.RibbonView();
    // isVisibleTo asks whether the button would show if the ribbon did, so the check holds even
    // while the frame itself is not on screen.
    EXPECT_TRUE(ribbon.ApplicationButton().isVisibleTo(&ribbon));
    QStringList texts = ribbon.ApplicationMenuTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Char Code Table")));
    // The character tables' sub-menu: 22 entries, the '&' of a name shown as itself (doubled in
    // the menu's text), not as the mark of a shortcut key.
    QStringList tables;
    // The null test comes first because plain entries have no sub-menu.
    for (QAction* a : ribbon.ApplicationButton().menu()->actions())
        if (a->menu() != nullptr && a->text() == QStringLiteral("Char Code Table"))
            for (QAction* entry : a->menu()->actions())
                tables << entry->text();
    EXPECT_EQ(tables.size(), 22);
    EXPECT_TRUE(tables.contains(QStringLiteral("West European && Turkish (ISO 8859-9)"))) << tables.join(u'|').toStdString();
    // QStringList::value returns an empty string past the end, so a list that is too short fails
    // the comparison instead of stopping the program.
    EXPECT_EQ(tables.value(0), QStringLiteral("Default DVB (ISO 6937)"));
    EXPECT_EQ(tables.value(21), QStringLiteral("Auto Detect"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tr 101 290")));
    EXPECT_EQ(texts.back(), QStringLiteral("Exit"));
    // The check on the last entry would still pass with a second "Exit" higher up; the count rules
    // that out.
    EXPECT_EQ(texts.count(QStringLiteral("Exit")), 1);
    // The tabs do not list the application menu's category: Home comes first, and every tab
    // has a name.
    ASSERT_GE(ribbon.Tabs().count(), 1);
    EXPECT_EQ(ribbon.Tabs().tabText(0), QStringLiteral("Home"));
    for (int i = 0; i < ribbon.Tabs().count(); ++i)
        EXPECT_FALSE(ribbon.Tabs().tabText(i).isEmpty()) << i;

    // Every entry and sub-menu shows an image.
    for (QAction* a : ribbon.ApplicationButton().menu()->actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        }
    }

    kind = 4;   // OTT
    frame.UpdateRibbon();
    // The earlier list is a copy of the old texts and has to be fetched again after the update.
    texts = ribbon.ApplicationMenuTexts();
    EXPECT_FALSE(texts.contains(QStringLiteral("Open")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Reset")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Freeze")));

    // The same command toggles: the first call freezes and stops the snapshot timer, the second
    // thaws and starts it again.
    EXPECT_TRUE(frame.OnRibbonCommand(33054));
    EXPECT_TRUE(frame.IsFrozen());
    EXPECT_FALSE(frame.Timers().IsRunning(CMainFrame::kTimerSnapshot));
    EXPECT_TRUE(frame.OnRibbonCommand(33054));
    EXPECT_FALSE(frame.IsFrozen());
    EXPECT_TRUE(frame.Timers().IsRunning(CMainFrame::kTimerSnapshot));
    frame.close();
}

// The menu's images: each index of the list draws something of its own at both scales, in the
// image's size, with a transparent ground; indices outside the list draw nothing.
TEST(ApplicationMenuImages, EachImageIsItsOwnDrawing)
{
    // The numbering has gaps: 1 lies between 0 and 3, yet it must render as a null image below.
    const int indices[] = {0, 3, 7, 8, 9, 12, 16, 18, 23, 24};
    for (float scale : {1.0f, 2.0f}) {
        // Collected per scale, since images of different sizes would be unequal anyway.
        std::vector<QImage> images;
        for (int index : indices) {
            SCOPED_TRACE(testing::Message() << "image " << index << " at " << scale);
            const QImage image = AppMenuImages::Render(index, scale);
            ASSERT_EQ(image.width(), int(16 * scale));
            ASSERT_EQ(image.height(), int(16 * scale));
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128;
            const int area = image.width() * image.height();
            // At scale 1 the area is 256 and 256 / 12 is 21, so at least 22 pixels must be mostly
            // opaque; at scale 2 it is 1024 / 12 = 85, so at least 86.
            EXPECT_GT(inked, area / 12);
            EXPECT_LT(inked, area);
            EXPECT_LT(qAlpha(image.pixel(0, 0)), 64) << "the ground shows through at the corner";
            // Comparing with the earlier images covers each pair once.
            for (const QImage& other : images)
                EXPECT_NE(image, other);
            images.push_back(image);
        }
    }
    for (int index : {-1, 1, 25, 3500})
        EXPECT_TRUE(AppMenuImages::Render(index, 1.0f).isNull()) << index;
    EXPECT_TRUE(AppMenuImages::Icon(25, 1.0f).isNull());
    const QImage button = AppMenuImages::RenderApplicationButton(1.0f);
    EXPECT_EQ(button.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(button.pixel(16, 3)), 255);
}

}  // namespace

}  // namespace DialogsAndControlsTestLocal
