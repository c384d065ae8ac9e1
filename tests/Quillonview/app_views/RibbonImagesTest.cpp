// The ribbon's button pictures: what they look like on rendered images, that every picture the
// program's buttons ask for exists, and that a button changing its picture shows the new one.
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/RibbonImages.h"
#include "Quillonview/app/views/RibbonWidget.h"
#include "platform/gui/GuiTestApp.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace RibbonImagesTestLocal {

namespace {

using namespace RibbonIds;

// Unlike the QColor constructor taking a QRgb, fromRgba keeps the alpha value, which the
// transparency checks need.
QColor At(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

// The limits are wide so that shading and smoothed edges still pass, while a mostly transparent
// pixel does not count as coloured.
bool Reddish(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 150 && c.green() < 100 && c.blue() < 100;
}

bool Greenish(const QColor& c)
{
    return c.alpha() > 200 && c.green() > 120 && c.red() < 100 && c.blue() < 120;
}

// Green is not limited here, so a light blue or cyan passes as well.
bool Bluish(const QColor& c)
{
    return c.alpha() > 200 && c.blue() > 150 && c.red() < 100;
}

}  // namespace

TEST(RibbonImages, PicturesDrawTheirShapesInTheirColours)
{
    const QImage record = RibbonImages::Draw(1, 16);
    ASSERT_EQ(record.size(), QSize(16, 16));
    EXPECT_TRUE(Reddish(At(record, 8, 8)));
    EXPECT_EQ(At(record, 0, 0).alpha(), 0) << "the corners of a round picture stay transparent";

    const QImage start = RibbonImages::Draw(2, 16);
    EXPECT_TRUE(Greenish(At(start, 7, 8)));
    EXPECT_EQ(At(start, 13, 3).alpha(), 0) << "above the triangle's slope";

    const QImage stop = RibbonImages::Draw(4, 16);
    EXPECT_TRUE(Reddish(At(stop, 8, 8)));
    EXPECT_TRUE(Reddish(At(stop, 4, 11))) << "a square fills its corners";

    const QImage freeze = RibbonImages::Draw(3, 16);
    // Two blue points with a transparent one between them tell a pair of bars from one filled
    // shape.
    EXPECT_TRUE(Bluish(At(freeze, 5, 8)));
    EXPECT_TRUE(Bluish(At(freeze, 10, 8)));
    EXPECT_EQ(At(freeze, 8, 8).alpha(), 0) << "between the two bars";

    // Larger sizes are the same drawing, scaled.
    const QImage large = RibbonImages::Draw(1, 32);
    ASSERT_EQ(large.size(), QSize(32, 32));
    // The point (16, 16) is (8, 8) of the small picture doubled, so the same colour is expected
    // there.
    EXPECT_TRUE(Reddish(At(large, 16, 16)));
    EXPECT_EQ(At(large, 1, 1).alpha(), 0);

    EXPECT_TRUE(RibbonImages::Draw(9, 16).isNull()) << "a number the list does not have";
    // A size of 0 gives a null image, just as an unknown number does, so callers can test both
    // with isNull().
    EXPECT_TRUE(RibbonImages::Draw(1, 0).isNull());
    EXPECT_FALSE(RibbonImages::Has(-1));
}

TEST(RibbonImages, IconSizesFollowTheDisplayScale)
{
    EXPECT_EQ(RibbonImages::Icon(8, 1.0f, false).availableSizes(), QList<QSize>{QSize(16, 16)});
    // Small pictures are 16 pixels and large ones 32 before scaling: 16 times 1.5 gives the 24
    // expected here. Exactly one size is offered, so Qt has no other to choose from.
    EXPECT_EQ(RibbonImages::Icon(8, 1.5f, false).availableSizes(), QList<QSize>{QSize(24, 24)});
    EXPECT_EQ(RibbonImages::Icon(26, 1.0f, true).availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_TRUE(RibbonImages::Icon(-1, 1.0f, false).isNull());
}

TEST(RibbonImages, EveryButtonOfTheProgramHasItsPictureAndAPictureChangeShows)
{
    // The options, the document and the kind are declared before the frame because it refers to
    // them. Being destroyed in reverse order, they outlive it.
    CQvxOptions options;
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    int32_t kind = 4;   // OTT: the media control panel shows its decoding button
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    // No control thread runs in this test, so the frame gets a null handler and has to start up
    // without one.
    access.controlThread = []() -> IMessageHandler* { return nullptr; };
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();

    // The count guards against an empty ribbon, for which the loops would pass without checking a
    // single picture.
    int buttons = 0;
    for (const auto& category : frame.Ribbon().Categories())
        for (PanelBase* panel : category->Panels())
            for (const auto& e : panel->Elements())
                if (e->kind == RibbonElement::kButton && e->image >= 0) {
                    ++buttons;
                    EXPECT_TRUE(RibbonImages::Has(e->image))
                        << "button " << e->id << " asks for picture " << e->image;
                }
    EXPECT_GT(buttons, 0);

    // The media control panel's decoding button: "start" until the decoding record says otherwise.
    frame.RibbonView().Rebuild();
    // The cast gives null if the widget is missing or of another type, so the check below covers
    // both.
    auto* button = qobject_cast<QToolButton*>(frame.RibbonView().WidgetOf(kDecodeStartStop));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << "a button without a label shows its picture alone";
    // Large buttons put their text under the picture unless asked to put it beside.
    QToolButton under, beside;
    RibbonImages::ApplyToButton(under, 12, true, true, 1.0f);
    RibbonImages::ApplyToButton(beside, 26, true, true, 1.0f, true);
    EXPECT_EQ(under.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(beside.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // This is a copy of the picture as it is now; the icon is replaced further down and could not
    // be compared afterwards.
    const QImage start = button->icon().pixmap(16, 16).toImage();
    RibbonCmdParamDecodeBase decoding;
    decoding.decoding = 1;
    RibbonCmdUI ui;
    ui.id = kDecodeStartStop;
    // The decoding record first changes the ribbon's element, and StateChanged then carries the
    // change to the widget. The button pointer from above is used again afterwards, so the widget
    // must be updated in place and not created anew.
    frame.Ribbon().UpdateCmdUI(ui, &decoding);
    frame.Ribbon().StateChanged();
    const QImage stop = button->icon().pixmap(16, 16).toImage();
    EXPECT_NE(start, stop);
    // A pixmap may come back in another pixel format, so it is converted to plain ARGB before its
    // alpha and colours are judged.
    EXPECT_TRUE(Reddish(At(stop.convertToFormat(QImage::Format_ARGB32), 8, 8)));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Stop decoding"));
    frame.close();
}

}  // namespace RibbonImagesTestLocal
