// The teletext window in the main window, on the pages of a real broadcast: choosing the service
// in the Teletext ribbon category shows its first page in the right pane's Teletext tab; a typed
// page, the keypad and the arrow keys change it; without a service the window says so; a right
// click offers the service menu only while decoding is available.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextCategory.h"
#include "Quillonview/app/TeletextCommands.h"
#include "Quillonview/app/views/CTvTeletextView.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TvView.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "platform/gui/GuiTestApp.h"
#include "tests/FileBytes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace TeletextWindowTestLocal {

namespace {

std::vector<std::uint8_t> ReadPeer(const std::string& relative)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SHARED_TESTDATA) + "/peer/" + relative);
}

int Count(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) | 0xFF000000) == colour ? 1 : 0;
    return n;
}

void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

}  // namespace

TEST(TeletextWindow, ShowsTheChosenServicesPagesInTheRightPane)
{
    const std::vector<std::uint8_t> ts = ReadPeer("input/test-012.ts");
    if (ts.empty())
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    CQvxOptions options;
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [] { return 0; };
    access.controlThread = []() -> IMessageHandler* { return nullptr; };
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();

    // The Teletext tab of the ribbon is shown in the transport-stream modes.
    bool teletextTab = false;
    for (CategoryBase* category : frame.Ribbon().ShownCategories())
        teletextTab |= category->Name() == u"Teletext";
    EXPECT_TRUE(teletextTab);

    CTvTeletextView& view = frame.TeletextView();
    frame.RightPane().setCurrentWidget(&view);
    frame.resize(1200, 800);
    frame.show();
    QCoreApplication::processEvents();
    QImage image = view.grab().toImage();
    EXPECT_GT(Count(image, qRgb(0xFB, 0xFF, 0xEB)), image.width() * image.height() / 2) << "the window's colour";
    EXPECT_GT(Count(image, qRgb(0, 0, 0)), 50) << "the message's letters";

    // The pages of the capture, as the processing thread's copier leaves them in the document.
    {
        std::lock_guard lock(doc.m_hMutex);
        AnalysisDumpOptions analysis;
        analysis.teletext = &doc.m_teletextDecoders;
        RunAnalysisDump(ts, analysis);
        Service& service = *doc.m_tsInfoDatabase.FindOrInsertService(0x2B66);
        service.name = u"ARTE";
        ServiceComponent teletext;
        teletext.pid = 1068;
        teletext.streamType = 6;
        teletext.privateDataKind = kDescriptorKindTeletext;
        service.AddOrUpdateComponent(teletext);
    }
    frame.Teletext().RefreshServiceList();
    RibbonElement* program = frame.Ribbon().FindElementById(TeletextIds::kProgram, false);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->items, (std::vector<std::u16string>{u"No decoding", u"ARTE"}));
    program->selected = 1;
    ASSERT_TRUE(frame.OnRibbonCommand(TeletextIds::kProgram));
    QCoreApplication::processEvents();
    RibbonElement* page = frame.Ribbon().FindElementById(TeletextIds::kPage, false);
    EXPECT_EQ(page->text, u"100");
    image = view.grab().toImage();
    EXPECT_GT(Count(image, qRgb(0, 0, 255)), 5000) << "page 100's blue box";
    EXPECT_GT(Count(image, qRgb(255, 255, 0)), 2000) << "its yellow key row";

    // A typed page: the subtitle page, boxed text over the hatch.
    page->text = u"889";
    ASSERT_TRUE(frame.OnRibbonCommand(TeletextIds::kPage));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc.m_teletextPageKey, 0x8890000);
    image = view.grab().toImage();
    EXPECT_GT(Count(image, qRgb(0x1E, 0xB4, 0x1E)), 10000) << "the hatch around the subtitle";
    EXPECT_EQ(Count(image, qRgb(0, 0, 255)), 0);

    // The keypad and the arrow keys.
    for (int key : {Qt::Key_1, Qt::Key_0, Qt::Key_0})
        Key(view, key, Qt::KeypadModifier);
    EXPECT_EQ(doc.m_teletextPageKey, 0x1000000);
    EXPECT_EQ(page->text, u"100");
    Key(view, Qt::Key_Right);
    EXPECT_EQ(static_cast<std::uint32_t>(doc.m_teletextPageKey) >> 16, 0x101u);
    Key(view, Qt::Key_Right, Qt::KeypadModifier);
    EXPECT_EQ(static_cast<std::uint32_t>(doc.m_teletextPageKey) >> 16, 0x101u) << "keypad arrows do not navigate";
    // The conceal key and its check box.
    Key(view, Qt::Key_C);
    EXPECT_TRUE(doc.m_teletextShowConcealed);
    EXPECT_TRUE(frame.Ribbon().FindElementById(TeletextIds::kShowConcealed, false)->checked);
    // The ticks keep the page and let it flash.
    view.OnTick();
    view.OnTick();
    EXPECT_EQ(static_cast<std::uint32_t>(doc.m_teletextPageKey) >> 16, 0x101u);
    // A right click offers the service menu only while decoding is available (the video view
    // built its decoding graph); a menu that appears is closed at once.
    const CTvView* tv = frame.Decoding().View();
    ASSERT_NE(tv, nullptr);
    bool menuShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    closer.start(10);
    const QPointF at(20, 20);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    closer.stop();
    EXPECT_EQ(menuShown, tv->DecodingEnabled());
    frame.close();
}

}  // namespace TeletextWindowTestLocal
