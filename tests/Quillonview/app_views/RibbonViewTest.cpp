// The ribbon on the main window, rendered offscreen: the Home category's tab and panel texts, a
// click that reaches the frame's command handler, and the ribbon commands for a file, an address,
// recording and tracing against a control thread that records what it is asked.
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/AppMenuImages.h"
#include "Quillonview/app/views/MainFrame.h"
#include "TestFrameAccess.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/RibbonImages.h"
#include "Quillonview/app/views/RibbonWidget.h"
#include "Quillonview/app/AdapterButton.h"
#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/app/TeletextCommands.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/app/views/DecodingController.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RfStatusPanel.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "platform/gui/GuiTestApp.h"

#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <filesystem>
#include <fstream>

namespace RibbonViewTestLocal {

namespace {

struct Control : IMessageHandler {
    std::vector<std::pair<uint32_t, std::u16string>> calls;
    int32_t selectAnswer = 0;
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
    {
        std::u16string text;
        if ((id == WM_APP_SELECT_INPUT || id == WM_APP_START_RECORDING) && lParam)
            text = *reinterpret_cast<const std::u16string*>(uintptr_t(lParam));
        calls.emplace_back(id, text);
        return id == WM_APP_SELECT_INPUT ? selectAnswer : 0;
    }
};

struct Frame {
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc{context};
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::u16string> openedInDesktop;
    bool desktopOpens = true;
    // The operator's folder choice, when a test sets one before the window is made.
    std::function<std::optional<std::u16string>(const std::u16string&, const std::u16string&)> folderChoice;
    explicit Frame(decltype(folderChoice) choice = nullptr) : folderChoice(std::move(choice))
    {
        CMainFrame::AppAccess access = TestFrameAccess(options, kind, &control);
        access.openInDesktop = [this](const std::u16string& path) {
            openedInDesktop.push_back(path);
            return desktopOpens;
        };
        if (folderChoice)
            access.chooseFolder = [this](const std::u16string& title, const std::u16string& start) {
                return folderChoice(title, start);
            };
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
    }
    ~Frame() { frame->close(); }
    std::u16string LastInfoLine() { return LastLineOf(frame->MessageBar().InfoList()); }
    std::u16string LastSystemLine() { return LastLineOf(frame->MessageBar().SystemList()); }
    static std::u16string LastLineOf(QListWidget& list)
    {
        if (list.count() == 0)
            return {};
        const std::u16string line = list.item(list.count() - 1)->text().toStdU16String();
        return line.substr(line.find(u' ', line.find(u" - ") + 3) + 1);   // without the time stamp
    }
};

QStringList Texts(QWidget& root)
{
    QStringList texts;
    for (QLabel* l : root.findChildren<QLabel*>())
        if (l->isVisibleTo(&root))
            texts << l->text();
    for (QToolButton* b : root.findChildren<QToolButton*>())
        if (b->isVisibleTo(&root))
            texts << b->text();
    return texts;
}

}  // namespace

TEST(RibbonView, HomeShowsItsPanelsWithTheirLabelsAndFollowsTheInput)
{
    Frame f;
    RibbonWidget& ribbon = f.frame->RibbonView();
    // Home first; the categories of the other subsystems follow it.
    QStringList tabs;
    for (int i = 0; i < ribbon.Tabs().count(); ++i)
        tabs << ribbon.Tabs().tabText(i);
    ASSERT_FALSE(tabs.isEmpty());
    EXPECT_EQ(tabs.front(), QStringLiteral("Home"));
    for (const char* name : {"Teletext", "Decoding", "TR 101 290", "Recording", "View"})
        EXPECT_TRUE(tabs.contains(QString::fromLatin1(name))) << name;
    // No input in DVB: the adapter button and the adapter information.
    QStringList texts = Texts(ribbon);
    EXPECT_TRUE(texts.contains(QStringLiteral("Input Adapter")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Select adapter")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Info")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Open")));

    // A file: the file button comes, the information button goes.
    const auto path = std::filesystem::temp_directory_path() / ("qv-ribbon-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    EXPECT_TRUE(f.frame->OpenFile(path.u16string()));
    texts = Texts(ribbon);
    EXPECT_TRUE(texts.contains(QStringLiteral("Open")));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
        return t.startsWith(QStringLiteral("1: ")) && t.contains(QString::fromStdU16String(path.filename().u16string()));
    })) << "the adapter button names the file";
    EXPECT_FALSE(texts.contains(QStringLiteral("Info")));
    EXPECT_EQ(f.LastSystemLine(), u"Open: " + path.u16string());

    // An address typed in the URL box opens through the ribbon.
    f.frame->Input().OpenInput(u"udp://239.1.1.1:1234", 0, false, false);
    f.frame->UpdateRibbon();
    auto* url = qobject_cast<QComboBox*>(ribbon.WidgetOf(RibbonIds::kUrl));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->currentText(), QStringLiteral("239.1.1.1:1234"));
    f.frame->Ribbon().FindElementById(RibbonIds::kUrl, true)->text = u"239.9.9.9:5000";
    const size_t before = f.control.calls.size();
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kUrl));
    const auto selection = std::find_if(f.control.calls.begin() + std::ptrdiff_t(before), f.control.calls.end(),
                                        [](const auto& call) { return call.first == WM_APP_SELECT_INPUT; });
    ASSERT_NE(selection, f.control.calls.end());
    EXPECT_EQ(selection->second, u"udp://239.9.9.9:5000");
    std::filesystem::remove(path);
}

TEST(RibbonView, TheAdapterDropDownShowsThisMachinesAdaptersAndAChoiceOpensOne)
{
    Frame f;
    const auto path = std::filesystem::temp_directory_path() / ("qv-adapters-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));
    RibbonWidget& ribbon = f.frame->RibbonView();
    RibbonElement* button = f.frame->Ribbon().FindElementById(RibbonIds::kSelectAdapter, true);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->popup);
    // Its text stands right of its picture.
    auto* shown = qobject_cast<QToolButton*>(ribbon.WidgetOf(RibbonIds::kSelectAdapter));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    std::vector<uint32_t> sent;
    ribbon.onCommand = [&](uint32_t id) { sent.push_back(id); };
    std::unique_ptr<QMenu> menu(ribbon.BuildDropDown(*button, nullptr));
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    ASSERT_FALSE(texts.isEmpty());
    // The file adapter holds the running file and comes first.
    EXPECT_TRUE(texts.front().startsWith(QStringLiteral("1: ")));
    EXPECT_TRUE(texts.front().contains(QString::fromStdU16String(path.u16string())));
    EXPECT_TRUE(menu->actions().front()->isChecked());
    menu->actions().front()->trigger();
    EXPECT_EQ(sent, std::vector<uint32_t>{33002});

    // Choosing the running file again sends nothing; after an address, the file entry holds the
    // file opened last, and choosing it opens that file again.
    ribbon.onCommand = [&](uint32_t id) { f.frame->OnRibbonCommand(id); };
    f.control.calls.clear();
    menu->actions().front()->trigger();
    EXPECT_TRUE(std::none_of(f.control.calls.begin(), f.control.calls.end(),
                             [](const auto& call) { return call.first == WM_APP_SELECT_INPUT; }));
    ASSERT_TRUE(f.frame->OpenAddress(u"udp://239.1.1.1:1234"));
    menu.reset(ribbon.BuildDropDown(*button, nullptr));
    ASSERT_GE(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().front()->isChecked());
    f.control.calls.clear();
    menu->actions().front()->trigger();
    const auto selection = std::find_if(f.control.calls.begin(), f.control.calls.end(),
                                        [](const auto& call) { return call.first == WM_APP_SELECT_INPUT; });
    ASSERT_NE(selection, f.control.calls.end());
    EXPECT_EQ(selection->second, SourceUrl::MakeFile(path.u16string()));

    auto receiver = std::make_shared<Adapter::DescriptionHw>();
    receiver->m_category = Adapter::DescriptionHw::kUsb;
    receiver->m_serial = 4242;
    receiver->SetCap(Adapter::DescriptionHw::kCapRxDvbT);
    ZqSelectAdapterRibbonButton::AdapterList list{receiver};
    f.frame->Home()->Adapter().AdapterButton().SetAdapters(&list);
    // The running file stays first (it vanished from this list but is still selected).
    f.control.calls.clear();
    EXPECT_FALSE(f.frame->ChooseAdapter(33003));
    EXPECT_TRUE(f.control.calls.empty());
    EXPECT_EQ(f.LastSystemLine().rfind(u"Could not find adapter ", 0), 0u);
    EXPECT_FALSE(f.frame->ChooseAdapter(33004)) << "no such entry";
    std::filesystem::remove(path);
}

// The media control panel's seek bar shows how far a file is read and takes no clicks or drags;
// the adapter drop-down shows each entry's picture, and the adapter button the state of its
// adapter over its own.
TEST(RibbonView, TheSeekBarTakesNoDragsAndAdapterPicturesShowTheirState)
{
    Frame f;
    const auto path = std::filesystem::temp_directory_path() / ("qv-seek-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));
    f.frame->show();
    auto* seek = qobject_cast<QSlider*>(f.frame->RibbonView().WidgetOf(RibbonIds::kSeekBar));
    ASSERT_NE(seek, nullptr);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return seek->isVisible(); }));
    const int before = seek->value();
    std::vector<uint32_t> sent;
    f.frame->RibbonView().onCommand = [&](uint32_t id) { sent.push_back(id); };
    const QPointF left(2, seek->height() / 2.0), right(seek->width() - 2, seek->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, right, seek->mapToGlobal(right), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, left, seek->mapToGlobal(left), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, left, seek->mapToGlobal(left), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(seek, &press);
    QCoreApplication::sendEvent(seek, &move);
    QCoreApplication::sendEvent(seek, &release);
    EXPECT_EQ(seek->value(), before);
    EXPECT_FALSE(seek->isSliderDown());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(seek->focusPolicy(), Qt::NoFocus);

    // The drop-down's entries carry their pictures (the file's first).
    RibbonElement* button = f.frame->Ribbon().FindElementById(RibbonIds::kSelectAdapter, true);
    ASSERT_NE(button, nullptr);
    std::unique_ptr<QMenu> menu(f.frame->RibbonView().BuildDropDown(*button, nullptr));
    ASSERT_FALSE(menu->actions().isEmpty());
    for (QAction* a : menu->actions())
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    // So do the recent files of the application menu.
    f.frame->RibbonView().ApplicationMenuTexts();
    QMenu* appMenu = f.frame->RibbonView().ApplicationButton().menu();
    ASSERT_NE(appMenu, nullptr);
    int recentEntries = 0;
    for (QAction* a : appMenu->actions())
        if (a->menu() != nullptr && a->text().contains(QStringLiteral("Recent")))
            for (QAction* entry : a->menu()->actions()) {
                ++recentEntries;
                EXPECT_FALSE(entry->icon().isNull()) << entry->text().toStdString();
            }
    EXPECT_GE(recentEntries, 1);

    // A vanished selection: the overlay is drawn over the button's picture.
    const QImage plain = RibbonImages::DrawWithOverlay(button->image, -1, 32);
    const QImage marked = RibbonImages::DrawWithOverlay(button->image, ZqSelectAdapterRibbonButton::kOverlayVanished, 32);
    ASSERT_FALSE(plain.isNull());
    EXPECT_NE(plain, marked);
    auto receiver = std::make_shared<Adapter::DescriptionHw>();
    receiver->m_category = Adapter::DescriptionHw::kUsb;
    receiver->m_serial = 4243;
    receiver->SetCap(Adapter::DescriptionHw::kCapRxDvbT);
    ZqSelectAdapterRibbonButton::AdapterList list{receiver};
    f.frame->Home()->Adapter().AdapterButton().SetAdapters(&list);
    EXPECT_EQ(button->overlay, ZqSelectAdapterRibbonButton::kOverlayVanished);
    f.frame->Ribbon().StateChanged();
    auto* shown = qobject_cast<QToolButton*>(f.frame->RibbonView().WidgetOf(RibbonIds::kSelectAdapter));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] {
        const QImage drawn = shown->icon().pixmap(shown->iconSize()).toImage().convertToFormat(marked.format());
        return drawn.size() == marked.size() && drawn == marked;
    })) << "the button does not show the vanished overlay";
    std::filesystem::remove(path);
}

// Every item of the ribbon's drop-down boxes (profiles, monitors, standards) fits the box's text
// field, measured in the box's own font: a box of a set width grows to its longest item.
TEST(RibbonView, TheComboBoxesShowTheirLongestItemsWhole)
{
    Frame f;
    f.frame->show();
    RibbonWidget& ribbon = f.frame->RibbonView();
    f.frame->Ribbon().StateChanged();
    int checked = 0;
    for (int tab = 0; tab < ribbon.Tabs().count(); ++tab) {
        ribbon.Tabs().setCurrentIndex(tab);
        GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        for (QComboBox* box : ribbon.findChildren<QComboBox*>()) {
            if (!box->isVisible() || box->isEditable() || box->count() == 0)
                continue;
            QStyleOptionComboBox option;
            option.initFrom(box);
            const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, box);
            const QFontMetrics metrics(box->font());
            for (int i = 0; i < box->count(); ++i) {
                ++checked;
                EXPECT_LE(metrics.horizontalAdvance(box->itemText(i)), field.width())
                    << box->objectName().toStdString() << ": \"" << box->itemText(i).toStdString() << "\"";
            }
        }
    }
    EXPECT_GT(checked, 0) << "no drop-down box with items was shown";
}

// The group mask takes an edit box out of its panel: its edit window goes with it, and it comes
// back with a window of its own when the mask shows it again.
TEST(RibbonView, AnEditHiddenByTheGroupMaskLeavesNoEditWindow)
{
    struct EditPanel : PanelBase {
        EditPanel() : PanelBase(u"Edits") {}
        bool Create(CategoryBase&) override
        {
            AddEdit(7001, 80, u"Shown", 0);
            AddEdit(7002, 80, u"Masked", 0x2);
            return true;
        }
    };
    struct EditCategory : CategoryBase {
        EditCategory() : CategoryBase(u"Edits") {}
        bool CreatePanels() override { return AddPanel(panel); }
        EditPanel panel;
    };
    RibbonBar bar;
    ASSERT_TRUE(bar.AddCategory(std::make_unique<EditCategory>()));
    bar.ApplyGroupMask(0x2, true);
    RibbonWidget ribbon(bar, 1.0f);
    ribbon.resize(600, 140);
    ribbon.show();
    auto edits = [&ribbon] {
        GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(30));
        // The pages taken down go at the event loop's next turn (this test runs outside one).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int n = 0;
        for (QLineEdit* e : ribbon.findChildren<QLineEdit*>())
            n += qobject_cast<QComboBox*>(e->parentWidget()) == nullptr ? 1 : 0;
        return n;
    };
    ASSERT_NE(ribbon.WidgetOf(7002), nullptr);
    EXPECT_EQ(edits(), 2);
    bar.ApplyGroupMask(0x4, false);
    EXPECT_EQ(edits(), 1);
    EXPECT_EQ(ribbon.WidgetOf(7002), nullptr);
    EXPECT_NE(ribbon.WidgetOf(7001), nullptr);
    bar.ApplyGroupMask(0x2, false);
    EXPECT_EQ(edits(), 2);
    EXPECT_NE(ribbon.WidgetOf(7002), nullptr);
}

// The RF panel's gauges, drawn: every value they write fits the bar's label rectangle in the
// bar's own font (a level of -100.0 dBm as well as "No lock"), and a wider value never narrows it.
TEST(RibbonView, TheRfGaugesShowTheirValuesWhole)
{
    RibbonBar bar;
    auto home = std::make_unique<HomeCategory>();
    auto owned = std::make_unique<RfStatusPanel>(RibbonLocale{u",", u"."});
    home->AddSlotPanel(10, std::move(owned));
    ASSERT_TRUE(bar.AddCategory(std::move(home)));
    bar.ApplyGroupMask(RfStatusPanel::kLevelMask | RfStatusPanel::kMerMask, true);
    RibbonWidget ribbon(bar, 1.0f);
    ribbon.resize(1200, 140);
    ribbon.show();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float level, mer;
    };
    for (const Case c : {Case{-100.0f, 35.5f}, Case{-8.5f, kNaN}, Case{kNaN, 9.9f}, Case{-100.0f, kNaN}}) {
        RibbonCmdParamRfStatus rf(c.level, c.mer);
        bar.SendCmdParam(RibbonIds::kRfStatus, 0, &rf);
        bar.StateChanged();
        GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(30));
        int gauges = 0;
        for (QProgressBar* gauge : ribbon.findChildren<QProgressBar*>()) {
            if (!gauge->isVisible())
                continue;
            ++gauges;
            QStyleOptionProgressBar option;
            option.initFrom(gauge);
            option.textVisible = true;
            option.text = gauge->text();
            const QRect label = gauge->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, gauge);
            EXPECT_LE(QFontMetrics(gauge->font()).horizontalAdvance(gauge->text()), label.width())
                << "\"" << gauge->text().toStdString() << "\"";
        }
        EXPECT_EQ(gauges, 2);
    }
}

// A receiver port chosen in the main window at its first size: the Home category holds the mode,
// standard, settings, adapter, tuning and RF panels, and the adapter button still shows its whole
// caption (the number and type above the port), not one cut in the middle.
TEST(RibbonView, TheAdapterButtonShowsAReceiversCaptionWholeBesideItsTuning)
{
    struct Case {
        const char* road;
        RibbonGroupInputs inputs;
        std::u16string caption;
    };
    RibbonGroupInputs dvbT2;
    dvbT2.recordKind = 0;
    dvbT2.rfBandwidth = dvbT2.rfStandard = dvbT2.rfPlp = dvbT2.rfLevel = dvbT2.rfMer = true;
    RibbonGroupInputs cid;
    cid.recordKind = 0;
    cid.rfStandard = cid.rfCidSearch = true;
    RibbonGroupInputs asi;
    asi.recordKind = 0;
    const Case cases[] = {
        {"DVB-T2 receiver", dvbT2, u"2: ZQA-2139 (ZQA-2139 port 1, Demodulator)"},
        {"carrier-ID receiver", cid, u"2: ZQA-376 (ZQA-376 port 1, Demodulator)"},
        {"ASI port", asi, u"3: ZQA-2180 (ZQA-2180 port 1, DVB-ASI)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        Frame f;
        f.frame->show();
        RibbonBar& bar = f.frame->Ribbon();
        bar.UpdateVisibility(c.inputs);
        RibbonElement* element = bar.FindElementById(RibbonIds::kSelectAdapter, true);
        ASSERT_NE(element, nullptr);
        element->text = c.caption;
        bar.StateChanged();
        GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        auto* button = qobject_cast<QToolButton*>(f.frame->RibbonView().WidgetOf(RibbonIds::kSelectAdapter));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(QString(button->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')), QString::fromStdU16String(c.caption));
        // The style shortens a tool button's text only when the button is narrower than it asks.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        const QFontMetrics metrics(button->font());
        for (const QString& line : button->text().split(QLatin1Char('\n')))
            EXPECT_LT(metrics.horizontalAdvance(line), button->width() - button->iconSize().width())
                << line.toStdString();
        // A row wider than the window scrolls; its bar covers none of the panels' captions.
        QWidget* viewport = button->parentWidget();
        while (viewport != nullptr && qobject_cast<QScrollArea*>(viewport->parentWidget()) == nullptr)
            viewport = viewport->parentWidget();
        ASSERT_NE(viewport, nullptr);
        for (QLabel* caption : viewport->findChildren<QLabel*>(QStringLiteral("RibbonPanelCaption")))
            EXPECT_LE(caption->mapTo(viewport, caption->rect().bottomLeft()).y(), viewport->height())
                << caption->text().toStdString();
    }
}

// While a file plays, the position label's text changes from "0.0%" to "100.0%": it keeps the
// room of its widest text from the start, so no button of the ribbon moves.
TEST(RibbonView, TheButtonsStayWhereTheyAreWhileAFilePlays)
{
    Frame f;
    const auto path = std::filesystem::temp_directory_path() / ("qv-still-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));
    f.frame->show();
    RibbonWidget& ribbon = f.frame->RibbonView();
    auto places = [&] {
        std::vector<std::pair<QString, QRect>> all;
        for (QToolButton* b : ribbon.findChildren<QToolButton*>())
            if (b->isVisible())
                all.emplace_back(b->objectName() + b->text(), QRect(b->mapTo(&ribbon, QPoint(0, 0)), b->size()));
        return all;
    };
    auto position = [&](double x) {
        auto* s = new InputStatusMsg;
        s->flags = InputStatusMsg::kPositionChanged;
        s->position = x;
        ASSERT_TRUE(f.frame->PostMessage(WM_APP_INPUT_STATUS, 0, int64_t(reinterpret_cast<uintptr_t>(s))));
        ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return std::abs(f.frame->m_filePosition - x) < 0.006; },
                                                std::chrono::milliseconds(2000)));
        GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    };
    position(0.0);
    const auto start = places();
    ASSERT_FALSE(start.empty());
    for (const double x : {0.05, 0.5, 0.999}) {
        position(x);
        EXPECT_EQ(places(), start) << "at " << x;
    }
    std::filesystem::remove(path);
}

TEST(RibbonView, ANewSourceRefreshesTheRibbonOnceTheQueuedEventsHaveRun)
{
    Frame f;
    const auto path = std::filesystem::temp_directory_path() / ("qv-refresh-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));
    // What changed after the opening shows only after the queued refresh.
    f.options.recentIp.insert(f.options.recentIp.begin(), u"udp://239.7.7.7:1234");
    const auto& history = f.frame->Home()->Adapter().History(0);
    EXPECT_TRUE(std::find(history.begin(), history.end(), u"udp://239.7.7.7:1234") == history.end());
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::find(history.begin(), history.end(), u"udp://239.7.7.7:1234") != history.end());

    std::filesystem::remove(path);
}

TEST(RibbonView, CommandsForKindRecordingTracingAndClicks)
{
    Frame f;
    const auto path = std::filesystem::temp_directory_path() / ("qv-ribbon2-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));

    // Kind buttons: ISDB reopens the running file under its kind; MPEG-TS keeps the last TS kind.
    EXPECT_TRUE(f.frame->OnRibbonCommand(33205));
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.frame->Input().Kind(), 3);
    EXPECT_TRUE(f.frame->OnRibbonCommand(33200));
    EXPECT_EQ(f.kind, 3);
    EXPECT_FALSE(f.frame->OnRibbonCommand(12345));

    // Recording toggles with the record file of the device settings; the title follows.
    f.options.GetDeviceSettings().recording.path = u"/tmp/qv-rec.ts";
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRecord));
    EXPECT_TRUE(f.frame->Input().IsRecording());
    EXPECT_EQ(f.control.calls.back(), std::make_pair(uint32_t(WM_APP_START_RECORDING), std::u16string(u"/tmp/qv-rec.ts")));
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRecord));
    EXPECT_FALSE(f.frame->Input().IsRecording());
    EXPECT_EQ(f.control.calls.back().first, uint32_t(WM_APP_STOP_RECORDING));

    // Tracing toggles.
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    EXPECT_TRUE(f.frame->Input().IsTracing());
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    EXPECT_FALSE(f.frame->Input().IsTracing());
    EXPECT_EQ(f.control.calls.back().first, uint32_t(WM_APP_TR101290_STOP_LOG));

    // Opening the log without one starts nothing (a beep only).
    const std::u16string infoBefore = f.LastInfoLine();
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceOpenLog));
    EXPECT_TRUE(f.openedInDesktop.empty());
    EXPECT_EQ(f.LastInfoLine(), infoBefore);

    // A click on a drawn button reaches the frame as its command id.
    std::vector<uint32_t> clicked;
    f.frame->RibbonView().onCommand = [&](uint32_t id) { clicked.push_back(id); };
    auto* open = qobject_cast<QToolButton*>(f.frame->RibbonView().WidgetOf(RibbonIds::kOpenFile));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(clicked, std::vector<uint32_t>{RibbonIds::kOpenFile});
    std::filesystem::remove(path);
}

namespace {

// The captions of the Home panels as the shown ribbon draws them, left to right, and the centre x
// of the application button and of the Home tab.
struct DrawnRibbon {
    QStringList panels;
    int buttonX = -1;
    int homeX = -1;
};

DrawnRibbon Drawn(CMainFrame& frame)
{
    QCoreApplication::processEvents();
    DrawnRibbon d;
    for (const QString& line : frame.LayoutReport()) {
        const int at = line.indexOf(QStringLiteral(" at "));
        const int x = line.mid(at + 4).section(QLatin1Char(','), 0, 0).toInt();
        const QString name = line.section(QLatin1Char('"'), 1, 1);
        if (line.startsWith(QStringLiteral("ribbon panel ")))
            d.panels << name;
        else if (line.startsWith(QStringLiteral("ribbon button ")))
            d.buttonX = x;
        else if (line.startsWith(QStringLiteral("ribbon tab \"Home\"")))
            d.homeX = x;
    }
    return d;
}

}  // namespace

TEST(RibbonView, TheHomePanelsOfEachInputAsDrawnAndTheApplicationButtonsImage)
{
    Frame f;
    f.frame->show();
    const auto path = std::filesystem::temp_directory_path() / ("qv-home-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    struct Case {
        const char* name;
        std::function<void()> choose;
        QStringList panels;
    };
    const Case cases[] = {
        {"DVB without input", [] {}, {"Mode", "TS Standard", "Settings", "Input Adapter"}},
        {"a DVB file", [&] { ASSERT_TRUE(f.frame->OpenFile(path.u16string())); },
         {"Mode", "TS Standard", "Settings", "File Position", "Input Adapter"}},
        {"a UDP address", [&] { f.frame->OpenAddress(u"udp://239.1.1.1:1234"); },
         {"Mode", "TS Standard", "Settings", "Input Adapter"}},
        {"a DEPI address", [&] { f.frame->OpenAddress(u"depi://10.0.0.1"); },
         {"Mode", "TS Standard", "Settings", "Input Adapter", "DEPI"}},
        {"ATSC 3.0", [&] { f.frame->SelectInputKind(5); },
         {"Mode", "ATSC 3.0 Standard", "Settings", "Input Adapter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose();
        f.frame->RibbonView().SelectCategory(u"Home");
        EXPECT_EQ(Drawn(*f.frame).panels, c.panels);
    }

    // The application button shows its image, left of the tabs, no higher than the tab row.
    const DrawnRibbon d = Drawn(*f.frame);
    EXPECT_GE(d.buttonX, 0);
    EXPECT_LT(d.buttonX, d.homeX);
    QToolButton& button = f.frame->RibbonView().ApplicationButton();
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_LE(button.height(), f.frame->RibbonView().Tabs().height());
    const QImage shown = button.icon().pixmap(button.iconSize()).toImage();
    ASSERT_FALSE(shown.isNull());
    const QImage drawn = AppMenuImages::RenderApplicationButton(1.0f).scaled(shown.size(), Qt::IgnoreAspectRatio,
                                                                              Qt::SmoothTransformation);
    // Left of the white ring, on the blue ground.
    const QPoint inside(int(shown.width() * 3.5 / 32), shown.height() / 2);
    EXPECT_EQ(QColor(shown.pixel(inside)).name(), QColor(drawn.pixel(inside)).name());
    EXPECT_EQ(QColor(shown.pixel(inside)).name(), QStringLiteral("#2f6fc4"));
    std::filesystem::remove(path);
}

// The PCR graphs are redrawn (hint 64) by the PCR timer and by Refresh only while a service's PCR
// is analysed; Refresh of an OTT input does not redraw them.
// Tracing with a log folder that does not exist asks for one first: cancelled, nothing starts;
// chosen, the log goes there. An existing folder is not asked for.
TEST(RibbonView, TracingAsksForALogFolderThatDoesNotExist)
{
    std::vector<std::pair<std::u16string, std::u16string>> asked;
    std::optional<std::u16string> answer;
    Frame f([&](const std::u16string& title, const std::u16string& start) {
        asked.emplace_back(title, start);
        return answer;
    });
    const auto path = std::filesystem::temp_directory_path() / ("qv-ribbon3-" + std::to_string(::getpid()) + ".ts");
    std::ofstream(path) << "x";
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));
    Tr101290Settings& t = f.options.GetDeviceSettings().tr101290;
    t.logDirectory = u"/nonexistent-qv-log-folder";
    f.control.calls.clear();
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, u"Select TR 101 290 Log Directory");
    EXPECT_NE(asked[0].second, u"/nonexistent-qv-log-folder") << "the program's log folder is offered instead";
    EXPECT_FALSE(f.frame->Input().IsTracing()) << "cancelled";
    EXPECT_TRUE(std::none_of(f.control.calls.begin(), f.control.calls.end(),
                             [](const auto& c) { return c.first == uint32_t(WM_APP_TR101290_START_LOG); }));
    const std::u16string chosen = std::filesystem::temp_directory_path().u16string();
    answer = chosen;
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(f.frame->Input().IsTracing());
    EXPECT_EQ(t.logDirectory, chosen);
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    EXPECT_EQ(asked.size(), 2u) << "an existing folder is not asked for";
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    std::filesystem::remove(path);
}

TEST(RibbonView, ThePcrGraphsAreRedrawnOnlyWhileAPcrIsAnalysed)
{
    struct Probe : IDocumentView {
        int pcrUpdates = 0;
        void OnDocumentUpdate(uint32_t hint) override { pcrUpdates += hint == CQuillonviewDoc::kHintPcrUpdate; }
    } probe;
    Frame f;
    f.doc.AddDocumentView(&probe);
    f.frame->Timers().KillAll();
    auto pcrTimer = [&](int wantAtLeast) {
        f.frame->Timers().SetTimer(CMainFrame::kTimerPcr, 0);
        GuiTest::ProcessEventsUntil([&] { return wantAtLeast > 0 && probe.pcrUpdates >= wantAtLeast; },
                                    std::chrono::milliseconds(wantAtLeast > 0 ? 2000 : 50));
        f.frame->Timers().KillTimer(CMainFrame::kTimerPcr);
    };
    f.doc.m_pcrAnalysis = false;
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRefresh));
    pcrTimer(0);
    EXPECT_EQ(probe.pcrUpdates, 0);
    f.doc.m_pcrAnalysis = true;
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRefresh));
    EXPECT_EQ(probe.pcrUpdates, 1);
    pcrTimer(2);
    EXPECT_GE(probe.pcrUpdates, 2);
    const int before = probe.pcrUpdates;
    f.kind = 4;
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRefresh));
    EXPECT_EQ(probe.pcrUpdates, before);
    f.doc.RemoveDocumentView(&probe);
}

TEST(RibbonView, OpeningTheLogHandsItsPathToTheDesktopAsItIs)
{
    Frame f;
    const auto dir = std::filesystem::temp_directory_path() / ("qv-openlog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A name a shell would take apart.
    const auto log = dir / "trace; touch gotcha $(id) 'x'.log";
    std::ofstream(log) << "log";
    std::u16string& last = f.options.GetDeviceSettings().tr101290.lastLogFile;
    last = log.u16string();
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceOpenLog));
    EXPECT_EQ(f.openedInDesktop, std::vector<std::u16string>{log.u16string()});
    EXPECT_FALSE(std::filesystem::exists(dir / "gotcha"));

    // The desktop has no program for it: the message bar says so.
    f.desktopOpens = false;
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceOpenLog));
    EXPECT_EQ(f.LastInfoLine(), u"Failed to open TR 101 290 log file");
    // A log that is gone is not handed over, and nothing more is said.
    f.frame->MessageBar().InfoList().clear();
    std::filesystem::remove(log);
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceOpenLog));
    EXPECT_EQ(f.openedInDesktop.size(), 2u);
    EXPECT_EQ(f.frame->MessageBar().InfoList().count(), 0);
    std::filesystem::remove_all(dir);
}

TEST(RibbonView, RecordingModesStopAtTheirLimits)
{
    Frame f;
    const auto dir = std::filesystem::temp_directory_path() / ("qv-modes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto input = dir / "in.ts";
    std::ofstream(input) << "x";
    ASSERT_TRUE(f.frame->OpenFile(input.u16string()));
    RecordingSettings& r = f.options.GetDeviceSettings().recording;

    // Maximum size: the processing side's size report at the limit stops the recording, and the
    // file, grown past the limit meanwhile, is cut to whole packets below it.
    const auto record = dir / "sized.ts";
    std::ofstream(record).put('x');
    std::filesystem::resize_file(record, 10500000);
    r.path = record.u16string();
    r.mode = 2;
    r.maxSizeMb = 10;
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRecord));
    ASSERT_TRUE(f.frame->Input().IsRecording());
    auto* size = new RecordingSize;
    size->bytes = 10485760;
    ASSERT_TRUE(f.frame->PostMessage(WM_APP_RECORDING_SIZE, 0, int64_t(reinterpret_cast<uintptr_t>(size))));
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return !f.frame->Input().IsRecording(); }, std::chrono::seconds(5)));
    EXPECT_EQ(std::filesystem::file_size(record), 10479684u);
    EXPECT_EQ(f.frame->m_bytesRecorded, 10479684u);
    EXPECT_EQ(f.frame->windowTitle(), QStringLiteral("Quillonview - sized.ts (9.99 MB)"));
    auto& info = f.frame->MessageBar().InfoList();
    ASSERT_GE(info.count(), 2);
    EXPECT_TRUE(info.item(info.count() - 2)->text().endsWith(QStringLiteral("Started recording (") + QString::fromStdU16String(record.u16string()) + QStringLiteral(")")));
    EXPECT_TRUE(info.item(info.count() - 1)->text().endsWith(QStringLiteral("Stopped recording (") + QString::fromStdU16String(record.u16string()) + QStringLiteral(")")));

    // Maximum time: the half-second tick stops the recording once a whole second has passed.
    r.path = (dir / "timed.ts").u16string();
    r.mode = 1;
    r.maxTimeSec = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRecord));
    ASSERT_TRUE(f.frame->Input().IsRecording());
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return !f.frame->Input().IsRecording(); }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(f.control.calls.back().first, uint32_t(WM_APP_STOP_RECORDING));
    std::filesystem::remove_all(dir);
}

// The decoding tab's AC-4 settings are offered while AC-4 audio is decoded, and only then.
TEST(RibbonView, TheAc4SettingsFollowTheAudioDecoded)
{
    Frame f;
    {
        std::lock_guard<std::recursive_mutex> lock(f.doc.m_hMutex);
        auto put = [&](int32_t program, int32_t audio, uint32_t audioType, uint32_t kind) {
            Service& service = *f.doc.m_tsInfoDatabase.FindOrInsertService(program);
            service.components = {{program * 0x100, 0x1B, 0, {}}, {audio, audioType, kind, {}}};
        };
        put(1, 0x101, 0x06, 32);   // AC-4 in a private stream (DVB)
        put(2, 0x201, 0x03, 0);    // MPEG-1 audio
        f.doc.m_pidDatabase[0x101].streamType = 32;
    }
    DecodeSelection& selection = f.frame->Decoding().Selection();
    selection.RebuildTsDecodeServices(f.doc, 0);
    ASSERT_EQ(selection.Services().size(), 2u);
    auto offered = [&] { return f.frame->Ribbon().FindElementById(DecodingIds::kAc4OutputConfig, true) != nullptr; };
    EXPECT_FALSE(offered());
    selection.StartDecoding(2);
    EXPECT_FALSE(offered());
    selection.StartDecoding(1);
    EXPECT_TRUE(selection.RibbonAc4());
    EXPECT_TRUE(offered());

    // A choice in the panel: every setting is read back in the panel's order and reaches the
    // decoding selection.
    RibbonElement* loudness = f.frame->Ribbon().FindElementById(DecodingIds::kAc4Loudness, true);
    RibbonElement* ieq = f.frame->Ribbon().FindElementById(DecodingIds::kAc4IeqProfile, true);
    RibbonElement* drc = f.frame->Ribbon().FindElementById(DecodingIds::kAc4Drc, true);
    ASSERT_TRUE(loudness && ieq && drc);
    ASSERT_EQ(loudness->items, (std::vector<std::u16string>{u"OFF", u"ON"}));
    loudness->selected = 0;
    ieq->selected = 2;    // "Rich mode"
    drc->selected = 4;    // "Disabled": no gain
    EXPECT_TRUE(f.frame->OnRibbonCommand(DecodingIds::kAc4IeqProfile));
    Ac4Settings expected;
    expected.loudness = false;
    expected.ieqProfile = 2;
    expected.drcEnabled = false;
    expected.gain = 0;
    EXPECT_EQ(selection.Ac4(), expected);

    selection.StartDecoding(2);
    EXPECT_FALSE(offered());
    selection.StartDecoding(1);
    selection.StopDecoding();
    EXPECT_FALSE(offered());
}

// The main window comes back into view when full screen ends; one not shown yet stays so.
TEST(RibbonView, TheMainWindowIsShownAgainWhenFullScreenEnds)
{
    Frame f;
    CQvxOptions options = f.options;
    options.fullScreen = false;
    f.frame->ApplyOptions(options, true);
    EXPECT_TRUE(f.frame->isHidden()) << "not shown before its first showing";
    f.frame->show();
    f.frame->hide();
    options.fullScreen = true;
    f.frame->ApplyOptions(options, false);
    EXPECT_TRUE(f.frame->isHidden()) << "full screen on: the main window is left as it is";
    options.fullScreen = false;
    f.frame->ApplyOptions(options, false);
    EXPECT_FALSE(f.frame->isHidden());
}

// Closing the window stops decoding and lets go of the teletext service.
TEST(RibbonView, ClosingStopsDecodingAndTheTeletextSelection)
{
    Frame f;
    {
        std::lock_guard<std::recursive_mutex> lock(f.doc.m_hMutex);
        Service& service = *f.doc.m_tsInfoDatabase.FindOrInsertService(1);
        service.components = {{0x100, 0x1B, 0, {}}, {0x101, 0x03, 0, {}}, {0x102, 0x06, kDescriptorKindTeletext, {}}};
        f.doc.m_teletextDecoders.GetDecoder(0x102);   // the teletext of the PID is being decoded
    }
    DecodeSelection& selection = f.frame->Decoding().Selection();
    selection.RebuildTsDecodeServices(f.doc, 0);
    selection.StartDecoding(1);
    ASSERT_EQ(selection.Decoding(), 1);
    f.frame->Teletext().RefreshServiceList();
    RibbonElement* program = f.frame->Ribbon().FindElementById(TeletextIds::kProgram, false);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->items.size(), 2u);
    program->selected = 1;
    ASSERT_TRUE(f.frame->OnRibbonCommand(TeletextIds::kProgram));
    ASSERT_EQ(f.doc.m_teletextPid, 0x102);
    f.frame->close();
    EXPECT_EQ(f.frame->DecodingWhenClosed(), (std::pair<int32_t, int32_t>{1, 1})) << "what the run ended with";
    EXPECT_EQ(selection.Decoding(), 0);
    EXPECT_EQ(f.doc.m_teletextPid, 0xFFFF);
}

}  // namespace RibbonViewTestLocal
