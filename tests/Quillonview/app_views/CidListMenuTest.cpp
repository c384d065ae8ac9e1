// The carrier-ID signal list in the main window: a left click on the window itself shows the
// document's decoding menu (the OTT one: "Fullscreen", "No decoding", the video and audio
// entries); a click on its tree only selects and shows nothing.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/CidViews.h"
#include "Quillonview/app/views/MainFrame.h"
#include "platform/gui/GuiTestApp.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CidListMenuTestLocal {

namespace {

// The texts of the pop-up menu that a left button release on the widget shows (closed at once),
// or none.
std::vector<std::u16string> MenuOfLeftClick(QWidget& widget)
{
    std::vector<std::u16string> texts;
    bool shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = true;
            for (QAction* action : popup->actions())
                if (!action->isSeparator())
                    texts.push_back(action->text().toStdU16String());
            popup->close();
        }
    });
    closer.start(10);
    const QPointF at(5, 5);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
    closer.stop();
    if (!shown)
        texts.push_back(u"(none)");
    return texts;
}

}  // namespace

TEST(CidListMenu, ALeftClickOnTheWindowShowsTheDecodingMenu)
{
    CQvxOptions options;
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [] { return 0; };
    access.controlThread = []() -> IMessageHandler* { return nullptr; };
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();
    frame.resize(1000, 700);
    frame.show();
    CCidInfoView& list = *frame.CidList();
    QCoreApplication::processEvents();

    // No OTT presentation: only the fixed entries.
    EXPECT_EQ(MenuOfLeftClick(list), (std::vector<std::u16string>{u"Fullscreen", u"No decoding"}));
    // The tree takes its own clicks.
    EXPECT_EQ(MenuOfLeftClick(*list.Tree().viewport()), (std::vector<std::u16string>{u"(none)"}));
    frame.close();
}

}  // namespace CidListMenuTestLocal
