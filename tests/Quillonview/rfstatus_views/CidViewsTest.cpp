// The carrier-ID windows built offscreen: what their labels say and how (plain text, fonts and
// colours), which parts show, the field boxes' colours in the painted page, and the spectrum and
// the band on the line graph's picture. Text is never compared as pixels.

#include "Quillonview/rfstatus/views/CidDetailView.h"
#include "Quillonview/rfstatus/views/CidInfoView.h"
#include "platform/gui/Colour.h"
#include "platform/gui/GuiTestApp.h"

#include <QLabel>
#include <QProgressBar>

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace CidViewsTestLocal {

namespace {

using Logic = CidDetailViewLogic;
constexpr uint32_t kHint = Logic::kHintCid;

void Save(const QImage& image, const std::string& name)
{
    if (const char* dir = std::getenv("QV_SHOT_DIR"))
        image.save(QString::fromStdString(std::string(dir) + "/" + name));
}

COLORREF At(const QImage& image, int x, int y)
{
    return Platform::FromQColor(image.pixelColor(x, y));
}

std::u16string Text(const QLabel* label)
{
    return label->text().toStdU16String();
}

// Pixels of that colour in a row between two columns.
int CountInRow(const QImage& image, COLORREF colour, int y, int from, int to)
{
    int n = 0;
    for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
        n += At(image, x, y) == colour;
    return n;
}

CidSpectrum Flat(float level, size_t count = 448)
{
    CidSpectrum s;
    s.lowHz = -896000;
    s.highHz = 896000;
    s.spacingHz = 1792000.0f / float(count);
    s.bins.assign(count, level);
    return s;
}

struct DetailFixture : ::testing::Test {
    void SetUp() override
    {
        view.resize(1220, 620);
        view.show();
        QApplication::processEvents();
    }
    // As the main window does with the report's records.
    void Feed(int32_t selected, const CidSignalIdentity& id, std::map<int32_t, int32_t> states, const CidSpectrum& s,
              double snr)
    {
        Logic& logic = view.Logic();
        CidSignalQuality q;
        q.snrDb = snr;
        logic.SetQuality(q);
        logic.SetIdentity(id);
        CidFieldStatus f;
        f.frameProgress = 50;
        f.fieldStates = std::move(states);
        logic.SetFieldStatus(f);
        CidDecodingStats st;
        st.preFecBitErrors = u"3.1e-04";
        st.postFecBitErrors = u"0";
        st.receivedSubFrames = 12;
        st.chippingRate = 224000;
        logic.SetStatistics(st);
        logic.SetSelection(selected);
        view.OnDocumentUpdate(kHint);
        logic.SetSpectrum(s);
        view.OnDocumentUpdate(kHint);
        QApplication::processEvents();
    }
    CidDetailView view;
};

// ---- the detail window -------------------------------------------------------------------------

TEST_F(DetailFixture, BeforeAnyCarrierIdUpdateOnlyTheNoSignalLineShows)
{
    EXPECT_TRUE(view.NoSignalLine()->isVisible());
    EXPECT_EQ(Text(view.NoSignalLine()), u"   No signal selected. Right-click to select a signal.");
    EXPECT_FALSE(view.TitleLabel()->isVisible());
    EXPECT_FALSE(view.GraphCtrl()->isVisible());
    view.OnDocumentUpdate(0x1);
    EXPECT_FALSE(view.GraphCtrl()->isVisible());
    // A carrier-ID update without a selected signal still shows only the line.
    view.OnDocumentUpdate(kHint);
    EXPECT_TRUE(view.NoSignalLine()->isVisible());
    EXPECT_FALSE(view.IdentityValue(Logic::kGuid)->isVisible());
    Save(view.Render(), "cid-detail-empty.png");
}

// A GUID of seven pairs and a long telephone number, as the report writes them, fit their labels.
TEST_F(DetailFixture, LongIdentifiersFitTheirLabels)
{
    CidSignalIdentity id;
    id.friendlyName = u" Morvik Digital Video";
    id.guid = u" 7D:19:FF:FE:0C:4A:2A";
    id.telephone = u" 0049301234567 ext.89";
    Feed(1, id, {{3, 1}, {4, 1}, {5, 1}}, Flat(-10), 10);
    for (const int row : {Logic::kGuid, Logic::kTelephone}) {
        const QLabel* label = view.IdentityValue(row);
        ASSERT_TRUE(label->isVisible()) << row;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << row;
    }
}

// Every caption of the two panels shows its text whole, in the font the view draws it with: its
// value starts after it, and no label is narrower than its text.
TEST_F(DetailFixture, CaptionsAndValuesShowTheirTextsWhole)
{
    CidSignalIdentity id;
    id.friendlyName = u" Morvik Digital Video";
    id.guid = u" 7D:19:FF:FE:0C:4A:2A";
    Feed(1, id, {{3, 1}, {4, 1}, {5, 1}}, Flat(-10), 10);
    struct Row {
        const QLabel* caption;
        const QLabel* value;
    };
    std::vector<Row> rows;
    for (int i = 0; i < Logic::kIdentityRows; ++i)
        rows.push_back({view.IdentityCaption(i), view.IdentityValue(i)});
    for (int i = 0; i < Logic::kStatsRows; ++i)
        rows.push_back({view.StatisticsCaption(i), view.StatisticsValue(i)});
    for (const Row& r : rows) {
        ASSERT_TRUE(r.caption->isVisible());
        const std::string name = r.caption->text().toStdString();
        const int text = r.caption->fontMetrics().horizontalAdvance(r.caption->text());
        EXPECT_LE(r.caption->x() + text, r.value->x()) << name << ": the value covers the caption";
        EXPECT_LE(text, r.caption->width()) << name;
        EXPECT_LE(r.value->fontMetrics().horizontalAdvance(r.value->text()), r.value->width()) << name;
        EXPECT_LE(r.value->geometry().right(), r.value->parentWidget()->width()) << name << ": beyond its panel";
    }
}

// The frame row's captions hold their texts whole in their font, each between the bars of its
// group, and the bars stay at the edges of their groups' field boxes.
TEST_F(DetailFixture, FrameCaptionsFitBetweenTheBarsOfTheirBoxes)
{
    Feed(1, CidSignalIdentity{}, {{3, 1}}, Flat(-10), 10);
    const int lastBoxOf[CidDetailView::kFrameGroups] = {0, 1, 2, 5, 11};
    for (int g = 0; g < CidDetailView::kFrameGroups; ++g) {
        const QLabel* caption = view.FrameCaption(g);
        const QLabel* before = view.FrameSeparator(g);
        const QLabel* after = view.FrameSeparator(g + 1);
        const std::string name = caption->text().toStdString();
        ASSERT_TRUE(caption->isVisible()) << name;
        const int text = caption->fontMetrics().horizontalAdvance(caption->text());
        EXPECT_LE(text, caption->width()) << name << " is cut";
        EXPECT_GT(caption->x(), before->geometry().right()) << name << " covers the bar before it";
        EXPECT_LT(caption->geometry().right(), after->x()) << name << " covers the bar after it";
        // The bar after the group stands at the right edge of its last box (within its width).
        const QLabel* box = view.FieldBox(lastBoxOf[g]);
        EXPECT_LE(std::abs(after->x() + after->width() / 2 - (box->geometry().right() + 1)), after->width()) << name;
    }
    for (int k = 0; k < 12; ++k) {
        EXPECT_GE(view.FieldBox(k)->width(), 68) << k;
        if (k > 0) {
            EXPECT_EQ(view.FieldBox(k)->x(), view.FieldBox(k - 1)->geometry().right() + 2) << "one pixel apart: " << k;
        }
    }
    EXPECT_LE(view.FrameSeparator(CidDetailView::kFrameGroups)->geometry().right(),
              view.FrameSeparator(CidDetailView::kFrameGroups)->parentWidget()->width());
}

// The user data as the report writes it ends in a line feed; its box is one line high and shows
// it as one line.
TEST_F(DetailFixture, UserDataEndingInALineFeedFitsItsOneLineBox)
{
    CidSignalIdentity id;
    id.friendlyName = u" Morvik Digital Video";
    id.guid = u" 7D:19:FF:FE:0C:4A:2A";
    id.latitude = u" 51.47 N";
    id.longitude = u" 12.34 W";
    id.telephone = u" 441632960123 ext.47";
    id.userData = u" Morvik uplink Hub A1\n";
    std::map<int32_t, int32_t> all;
    for (int32_t field = 0; field < 12; ++field)
        all[field] = 1;
    Feed(1, id, all, Flat(-10), 10);
    const QLabel* label = view.IdentityValue(Logic::kUserData);
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(Text(label), u" Morvik uplink Hub A1");
    EXPECT_LE(label->sizeHint().height(), label->height());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    Save(view.Render(), "cid-detail-all-fields.png");
}

TEST_F(DetailFixture, ASelectedSignalShowsItsValuesAsPlainTextInTheirColours)
{
    CidSignalIdentity id;
    id.friendlyName = u"<b>Uplink</b>\u0007";
    id.guid = u"7D:19:FF:00:00:00:00:2A";
    id.latitude = u"51.5000 N";
    id.longitude = u"0.1200 W";
    id.telephone = u"+44 20 7946 0000";
    id.userData = u"line one\r\nline two\u001B";
    Feed(2, id, {{0, 1}, {1, 1}, {2, 3}, {3, 1}, {4, 2}, {5, 0}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}},
         Flat(-10), 10);

    EXPECT_FALSE(view.NoSignalLine()->isVisible());
    EXPECT_TRUE(view.TitleLabel()->isVisible());
    EXPECT_TRUE(view.GraphCtrl()->isVisible());
    EXPECT_EQ(Text(view.TitleLabel()), u"<b>Uplink</b>");
    EXPECT_EQ(view.TitleLabel()->textFormat(), Qt::PlainText);

    struct Row {
        int row;
        std::u16string text;
        COLORREF colour;
    };
    for (const Row& r : {Row{Logic::kFriendlyName, u"<b>Uplink</b>", Logic::kValueBlue},
                         Row{Logic::kGuid, id.guid, Logic::kValueBlue},
                         Row{Logic::kLatitude, id.latitude, Logic::kValueBlue},
                         Row{Logic::kLongitude, u" Not present", Logic::kMissingGrey},
                         Row{Logic::kTelephone, u" Not yet received", Logic::kMissingGrey},
                         Row{Logic::kUserData, u"line one line two", Logic::kValueBlue}}) {
        const QLabel* label = view.IdentityValue(r.row);
        EXPECT_EQ(Text(label), r.text) << r.row;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << r.row;
        EXPECT_EQ(Platform::FromQColor(label->palette().color(QPalette::WindowText)), r.colour) << r.row;
        EXPECT_EQ(label->font().bold(), r.colour == Logic::kValueBlue) << r.row;
    }
    EXPECT_EQ(Text(view.StatisticsValue(Logic::kChippingRate)), u"224kBd");
    EXPECT_EQ(Text(view.StatisticsValue(Logic::kSubFrames)), u"12");
    EXPECT_EQ(Text(view.StatisticsValue(Logic::kPreFec)), u"3.1e-04");
    EXPECT_EQ(view.ProgressBar()->value(), view.Logic().ProgressBar());

    // The boxes, in the painted page: a pixel inside each border, left of the number.
    const QImage page = view.Render();
    Save(page, "cid-detail.png");
    const COLORREF expected[12] = {Logic::kReceived,     Logic::kReceived, Logic::kMissingGrey, Logic::kReceived,
                                   Logic::kReceivedLate, Logic::kBackground, Logic::kReceived, Logic::kReceived,
                                   Logic::kReceived,     Logic::kReceived, Logic::kReceived,    Logic::kReceived};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(At(page, 10 + view.FieldBox(k)->x() + 4, 60 + view.FieldBox(k)->y() + 4), expected[k]) << "box " << k;
    // The page's own background around the panels.
    EXPECT_EQ(At(page, 5, 5), Logic::kBackground);
}

TEST_F(DetailFixture, TheGraphDrawsTheSpectrumAndTheBandAtTheirLevelsAndNoSpectrumForAnEmptyOne)
{
    CidSignalIdentity id;
    id.friendlyName = u"Uplink";
    Feed(1, id, {}, Flat(-10), 0);
    const ZqGraph::LineGraphCtrl& ctrl = *view.GraphCtrl();
    const ZqGraph::LineGraph& g = ctrl.Graph();
    const ZqGraph::GraphRect plot = ctrl.PlotRect();
    ASSERT_NE(g.GetAxis(0), nullptr);
    ASSERT_NE(g.GetAxis(2), nullptr);
    const auto at = [&](double x, double y) { return ZqGraph::MapPoint(*g.GetAxis(0), *g.GetAxis(2), plot, x, y); };

    const QImage image = ctrl.Picture()->Image();
    Save(image, "cid-detail-graph.png");
    const ZqGraph::GraphPoint spectrum = at(0, -10);
    const ZqGraph::GraphPoint bandTop = at(0, -47.5);      // SNR 0: -17.5 - 30
    const ZqGraph::GraphPoint bandBase = at(300000, -52.5);
    const int quarter = (plot.right - plot.left) / 4;
    // The spectrum across the whole plot, the dashed band on its top and on its base.
    EXPECT_GT(CountInRow(image, Logic::kValueBlue, spectrum.y, plot.left + 2, plot.right - 1), (plot.right - plot.left) * 9 / 10);
    EXPECT_GT(CountInRow(image, Logic::kCidLineColour, bandTop.y, bandTop.x - 40, bandTop.x + 40), 10);
    EXPECT_GT(CountInRow(image, Logic::kCidLineColour, bandBase.y, bandBase.x - 40, bandBase.x + 40), 10);
    EXPECT_EQ(CountInRow(image, Logic::kCidLineColour, at(0, -20).y, plot.left + 1, plot.right), 0);

    // An empty spectrum: the band stays, the spectrum line is gone.
    view.Logic().SetSpectrum(CidSpectrum{});
    view.OnDocumentUpdate(kHint);
    const QImage empty = ctrl.Picture()->Image();
    Save(empty, "cid-detail-graph-empty.png");
    EXPECT_EQ(CountInRow(empty, Logic::kValueBlue, spectrum.y, plot.left + quarter, plot.right - quarter), 0);
    EXPECT_GT(CountInRow(empty, Logic::kCidLineColour, bandTop.y, bandTop.x - 40, bandTop.x + 40), 10);
}

// ---- the signal list ---------------------------------------------------------------------------

TEST(CidInfoView, ListsTheSignalsAndASelectedLineChoosesItsSignal)
{
    CidInfoView view;
    view.resize(400, 300);
    view.show();
    std::vector<int32_t> chosen;
    view.selectSignal = [&](int32_t id) { chosen.push_back(id); };
    view.SetActive(true);
    view.OnDocumentUpdate(kHint);
    QTreeWidget& tree = view.Tree();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->text(0).toStdU16String().find(u"No signals detected") != std::u16string::npos, true);

    CidSignalSummary a;
    a.title = u"Uplink East";
    a.status = u"TRACKING";
    CidSignalSummary b = a;
    b.title = u"Uplink West";
    view.SetSummaries({{1, a}, {2, b}});
    view.OnDocumentUpdate(kHint);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    tree.setCurrentItem(root->child(1));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.back(), 2);
    tree.setCurrentItem(root);
    EXPECT_EQ(chosen.back(), 0);

    // The keyboard moves the current line as a click does: each move chooses the line's signal;
    // a status line chooses nothing.
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&tree, &event);
    };
    chosen.clear();
    press(Qt::Key_End);
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    EXPECT_EQ(chosen, (std::vector<int32_t>{2, 0, 1}));
    press(Qt::Key_Plus);   // opens signal 1's status lines
    press(Qt::Key_Down);
    EXPECT_EQ(tree.currentItem()->parent(), root->child(0));
    EXPECT_EQ(chosen.size(), 3u) << "a status line chooses no signal";
    // A rebuild with new texts keeps the current line and chooses nothing again.
    a.snr = u"7.25 dB";
    view.SetSummaries({{1, a}, {2, b}});
    view.OnDocumentUpdate(kHint);
    EXPECT_EQ(chosen.size(), 3u);
}

}  // namespace

}  // namespace CidViewsTestLocal
