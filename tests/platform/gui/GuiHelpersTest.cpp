/*
 * Checks the helpers between Windows-style values and Qt: colours, display scaling, string and
 * image resources, and the replaceable service object behind message boxes and file prompts. The
 * colour, scale and strip tests feed small tables or painted images through a conversion and
 * compare exact results. The service test installs a recorder with SetUiServices, drives it from a
 * worker thread while the test thread runs the event loop, and puts the former object back at the
 * end. QApplication comes from the environment registered in GuiTestApp.h, so screens and event
 * processing are available in the test bodies.
 */
#include "platform/gui/Colour.h"
#include "platform/gui/DisplayScale.h"
#include "platform/gui/GuiResources.h"
#include "platform/gui/GuiTestApp.h"
#include "platform/gui/UiServices.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <thread>

namespace GuiHelpersTestLocal {

namespace {

using namespace Platform;

TEST(Colour, ColorrefKeepsBlueInTheHighByte)
{
    struct Case {
        COLORREF c;
        int r, g, b;
    };
    // Red sits in the low byte: 0xEBFFFB splits into blue EB, green FF and red FB. The second case
    // has three different channels, so swapping any two of them would fail.
    for (Case k : {Case{0xEBFFFB, 0xFB, 0xFF, 0xEB}, Case{0xA06000, 0x00, 0x60, 0xA0}, Case{0x929290, 0x90, 0x92, 0x92},
                   Case{0, 0, 0, 0}}) {
        const QColor q = ToQColor(k.c);
        EXPECT_EQ(q.red(), k.r);
        EXPECT_EQ(q.green(), k.g);
        EXPECT_EQ(q.blue(), k.b);
        EXPECT_EQ(q.alpha(), 255);
        EXPECT_EQ(FromQColor(q), k.c);
        EXPECT_EQ(MakeColour(std::uint8_t(k.r), std::uint8_t(k.g), std::uint8_t(k.b)), k.c);
    }
    EXPECT_EQ(ToQColor(0xFF0000FF), QColor(255, 0, 0)) << "the unused top byte is ignored";
    EXPECT_EQ(ToArgb(0x0000FF), 0xFFFF0000u);
}

TEST(DisplayScale, PixelsRoundToTheNearestWholePixel)
{
    struct Case {
        int px;
        float scale;
        int expected;
    };
    // Halves go up: 5 x 1.5 = 7.5 gives 8 and 3 x 1.5 = 4.5 gives 5. The second one rules out
    // rounding halves to even, which would give 4.
    for (Case k : {Case{100, 1.0f, 100}, Case{100, 1.25f, 125}, Case{4, 1.5f, 6}, Case{5, 1.5f, 8}, Case{3, 1.5f, 5},
                   Case{16, 1.75f, 28}, Case{0, 2.0f, 0}})
        EXPECT_EQ(ScalePixels(k.px, k.scale), k.expected) << k.px << " x " << k.scale;
    // The cast picks the QScreen overload, as a bare nullptr would also fit the QWidget one. A
    // null screen counts as unscaled.
    EXPECT_FLOAT_EQ(DisplayScaleOf(static_cast<const QScreen*>(nullptr)), 1.0f);
    EXPECT_FLOAT_EQ(LayoutScaleOf(nullptr), 1.0f);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The display scale is the layout scale times Qt's device pixel ratio, so the two differ where
    // Qt itself already scales the window.
    EXPECT_FLOAT_EQ(DisplayScaleOf(screen), LayoutScaleOf(screen) * float(screen->devicePixelRatio()));
    EXPECT_GT(DisplayScaleOf(static_cast<const QWidget*>(nullptr)), 0.0f);
}

TEST(GuiResources, StringTableTextsBecomeQStrings)
{
    EXPECT_EQ(LoadQString(7), QString("%d bps"));
    // The bytes C3 A9 are UTF-8 for one accented letter. The escape ends at the space, since a hex
    // escape would swallow any hex digit that followed it.
    EXPECT_EQ(LoadQString(9), QString::fromUtf8("caf\xC3\xA9 \"quoted\"\ttab"));
    EXPECT_EQ(LoadQString(10).size(), 13) << "an astral character is two UTF-16 units";
    EXPECT_TRUE(LoadQString(123456).isEmpty());
    EXPECT_TRUE(LoadImageResource("PNG", 123456).isNull());
    EXPECT_TRUE(LoadImageResource("XML", 902).isNull()) << "bytes that are no image give no image";
}

TEST(GuiResources, StripsAreCutIntoEqualIconsAndTheKeyBecomesTransparent)
{
    // Three 16-pixel icons take 48 of the 50 columns. RGB32 carries no alpha, so the transparency
    // found below must come from the split.
    QImage strip(50, 8, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    for (int i = 0; i < 3; ++i)
        strip.setPixel(i * 16 + 1, 1, qRgb(10 * (i + 1), 0, 0));
    const auto icons = SplitBitmapStrip(strip, 16, MakeColour(255, 0, 255));
    ASSERT_EQ(icons.size(), 3u) << "the 2-pixel remainder is dropped";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(icons[size_t(i)].size(), QSize(16, 8));
        EXPECT_EQ(icons[size_t(i)].pixel(1, 1), qRgb(10 * (i + 1), 0, 0));
        EXPECT_EQ(qAlpha(icons[size_t(i)].pixel(0, 0)), 0);
    }
    EXPECT_EQ(qAlpha(SplitBitmapStrip(strip, 16)[0].pixel(0, 0)), 255) << "no key, no transparency";
    EXPECT_TRUE(SplitBitmapStrip(strip, 0).empty());
    // An icon wider than the 50-pixel strip gives an empty list, as do a zero width and a null
    // image.
    EXPECT_TRUE(SplitBitmapStrip(strip, 51).empty());
    EXPECT_TRUE(SplitBitmapStrip(QImage(), 16).empty());
}

// Answers every box with a fixed button and remembers what was shown.
class RecordingServices : public IUiServices {
public:
    std::int32_t MessageBox(QWidget*, std::u16string_view text, std::u16string_view caption,
                            std::uint32_t style) override
    {
        // Records the calling thread, so a test can tell whether a box asked for by a worker was
        // moved to the GUI thread.
        shownOnThread = QThread::currentThread();
        texts.emplace_back(text);
        captions.emplace_back(caption);
        styles.push_back(style);
        return kIdOk;
    }
    void Beep() override { ++beeps; }
    std::optional<std::u16string> AskOpenFile(QWidget*, std::u16string_view, std::u16string_view,
                                              std::u16string_view) override
    {
        return std::nullopt;
    }
    std::optional<std::u16string> AskSaveFile(QWidget*, std::u16string_view, std::u16string_view,
                                              std::u16string_view) override
    {
        return std::nullopt;
    }
    std::optional<std::u16string> AskFolder(QWidget*, std::u16string_view, std::u16string_view) override
    {
        return u"/tmp";
    }
    bool OpenWithDesktop(std::u16string_view path) override
    {
        opened.emplace_back(path);
        return true;
    }
    std::vector<std::u16string> texts, captions, opened;
    std::vector<std::uint32_t> styles;
    int beeps = 0;
    QThread* shownOnThread = nullptr;
};

TEST(UiServices, AWorkerThreadsBoxIsShownOnTheGuiThreadAndTheWorkerWaitsForIt)
{
    auto recorder = std::make_shared<RecordingServices>();
    auto previous = SetUiServices(recorder);
    GuiUserNotifier notifier;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        notifier.ShowMessage(u"Unknown error", u"P-Thread", UserMessageKind::Error);
        returned = true;
    });
    // The loop must run before the join: the worker is held inside ShowMessage until the GUI
    // thread handles the box, so joining first would block both threads.
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return returned.load(); }));
    worker.join();
    // After the join the worker can no longer touch the recorder, so its vectors are read without
    // a lock.
    ASSERT_EQ(recorder->texts.size(), 1u);
    EXPECT_EQ(recorder->texts[0], u"Unknown error");
    EXPECT_EQ(recorder->captions[0], u"P-Thread");
    EXPECT_EQ(recorder->styles[0], kMbOk | kMbIconError);
    EXPECT_EQ(recorder->shownOnThread, QCoreApplication::instance()->thread());

    UiServices().Beep();
    EXPECT_EQ(recorder->beeps, 1);
    EXPECT_EQ(UiServices().AskFolder(nullptr, u"", u"").value(), u"/tmp");
    SetUiServices(previous);
}

TEST(UiServices, OpeningNothingWithTheDesktopIsRefused)
{
    // Uses the Qt implementation directly, because the recorder above answers true for any path.
    QtUiServices services;
    EXPECT_FALSE(services.OpenWithDesktop(u""));
}

}  // namespace

}  // namespace GuiHelpersTestLocal
