/*
 * Shows a carrier-ID page of labels, a progress bar and a graph in a scroll area, at fixed pixel
 * positions that are corrected for the width of the font in use. The constructor builds the
 * widgets once and hides the detail part; after that OnDocumentUpdate passes carrier-ID hints to
 * m_logic and Apply copies its state into the widgets. The row tables, the label arrays and the
 * arrays m_logic returns are matched by index, so their orders must agree. Fitting runs after the
 * texts and fonts are set, as it measures them.
 */
#include "Quillonview/rfstatus/views/CidDetailView.h"

#include "platform/gui/Colour.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <algorithm>

namespace {

using Logic = CidDetailViewLogic;

// Sizes are in pixels, not points, because the labels sit in rectangles given in pixels. The style
// hint lets Qt pick another sans-serif face where Segoe UI is absent, so label widths have to be
// measured instead of assumed.
QFont CidDetailFont(Logic::Font font)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setStyleHint(QFont::SansSerif);
    switch (font) {
    case Logic::Font::Bold: f.setPixelSize(12); f.setWeight(QFont::Bold); break;
    case Logic::Font::Title: f.setPixelSize(13); f.setWeight(QFont::DemiBold); break;
    case Logic::Font::Plain: f.setPixelSize(12); f.setWeight(QFont::Normal); break;
    // A cell of 16 pixels, leading included: characters of about 13.
    case Logic::Font::Notice: f.setPixelSize(13); f.setWeight(QFont::Bold); break;
    }
    return f;
}

QString CidDetailQ(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// Rectangles (left, top, right, bottom) of the captions and values of the two panels.
struct CidRow {
    const char16_t* caption;
    Logic::Rect captionRect;
    Logic::Rect valueRect;
};

// The GUID and the telephone number reach to just before the graph (x 320 of the page): at 140
// pixels the seven colon-separated pairs of a GUID do not fit the program's bold font.
constexpr CidRow kCidIdentityRows[] = {
    {u"Friendly name", {20, 30, 120, 50}, {110, 30, 250, 50}},  {u"GUID", {20, 51, 120, 71}, {110, 51, 310, 71}},
    {u"Latitude", {20, 82, 120, 102}, {110, 82, 250, 102}},     {u"Longitude", {20, 103, 120, 123}, {110, 103, 250, 123}},
    {u"Telephone", {20, 134, 120, 154}, {110, 134, 310, 154}},  {u"User data", {20, 155, 120, 175}, {110, 155, 350, 175}},
};

// Row i shows entry i of the logic's Statistics(), so a row moved here must move there too.
constexpr CidRow kCidStatsRows[] = {
    {u"Bit error rate (pre FEC)", {20, 30, 200, 50}, {170, 30, 260, 50}},
    {u"Bit error rate (post FEC)", {20, 51, 200, 71}, {170, 51, 260, 71}},
    {u"# Received sub-frames", {20, 72, 200, 92}, {170, 72, 260, 92}},
    {u"# Uncorrectable frames", {20, 93, 200, 113}, {170, 93, 260, 113}},
    {u"Chipping rate", {20, 114, 200, 134}, {170, 114, 260, 134}},
};

// The frame row: a vertical bar before each field group and after the last, and each group's
// caption between its bars over its field boxes.
constexpr Logic::Rect kCidFrameSeparators[] = {
    {22, 70, 26, 90}, {90, 70, 94, 90}, {158, 70, 162, 90}, {226, 70, 230, 90}, {435, 70, 439, 90}, {845, 70, 849, 90},
};

// firstBox and lastBox are inclusive indices into the twelve field boxes. The groups follow each
// other without a gap from box 0 to 11, and FitFrameRow relies on that to place every box once.
struct CidFrameGroup {
    const char16_t* caption;
    Logic::Rect captionRect;
    int firstBox;
    int lastBox;
};

constexpr CidFrameGroup kCidFrameGroups[] = {
    {u"Format", {38, 70, 86, 90}, 0, 0},       {u"Latitude", {103, 70, 155, 90}, 1, 1},
    {u"Longitude", {166, 70, 226, 90}, 2, 2},  {u"Telephone", {298, 70, 430, 90}, 3, 5},
    {u"User data", {611, 70, 757, 90}, 6, 11},
};

constexpr int kCidBoxWidth = 68;
// One pixel more than the width, which leaves a gap between boxes: box 0 covers 22 to 90 and box 1
// starts at 91.
constexpr int kCidBoxPitch = 69;

// The tables give right and bottom as edges just outside the rectangle, while QRect takes a width
// and height: {20, 30, 120, 50} becomes 100 by 20.
QRect CidQRect(const Logic::Rect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

CidDetailView::CidDetailView(QWidget* parent) : QScrollArea(parent)
{
    // setWidget hands the page to the scroll area, and the other widgets are children of the page
    // or of a panel on it, so Qt deletes them all with the view. The page follows the viewport's
    // size but does not shrink below its minimum.
    m_page = new QWidget;
    m_page->setMinimumSize(400, 600);
    m_page->setAutoFillBackground(true);
    setWidget(m_page);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    m_noSignal = MakeLabel(m_page, Logic::kNoSignalText, {10, 20, 410, 40}, Logic::Font::Notice, 0x000000);

    // The rest is made now but shown from the first carrier-ID update on.
    m_title = MakeLabel(m_page, Logic::kDefaultTitle, {380, 20, 580, 50}, Logic::Font::Title, Logic::kValueBlue);
    m_framePanel = new QWidget(m_page);
    m_framePanel->setGeometry(CidQRect({10, 60, 1200, 200}));
    m_progress = new QProgressBar(m_framePanel);
    m_progress->setGeometry(CidQRect({226, 30, 432, 50}));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setValue(m_logic.ProgressBar());
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid rgb(128,128,128); background: white; }"
                                             "QProgressBar::chunk { background: rgb(207,222,177); }"));
    MakeLabel(m_framePanel, u"Decoding frame \u2013 Progress: ", {22, 30, 226, 50}, Logic::Font::Bold,
              Logic::kCaptionGrey);
    // There is one bar more than there are groups; the last only closes the row and has no
    // caption.
    for (size_t i = 0; i < std::size(kCidFrameSeparators); ++i) {
        m_frameSeparators[i] = MakeLabel(m_framePanel, u"|", kCidFrameSeparators[i], Logic::Font::Bold, Logic::kCaptionGrey);
        // The bars use the application's default font, not the bold one MakeLabel has just set.
        m_frameSeparators[i]->setFont(QFont());
        if (i < std::size(kCidFrameGroups))
            m_frameCaptions[i] = MakeLabel(m_framePanel, kCidFrameGroups[i].caption, kCidFrameGroups[i].captionRect,
                                           Logic::Font::Bold, Logic::kCaptionGrey);
    }
    for (int k = 0; k < 12; ++k) {
        // Padding to eleven characters in all: ten spaces and one digit, or nine spaces and two.
        std::u16string text(k < 10 ? 10 : 9, u' ');
        for (char ch : std::to_string(k))
            text += char16_t(ch);
        QLabel* box = MakeLabel(m_framePanel, text, {22 + kCidBoxPitch * k, 90, 22 + kCidBoxPitch * k + kCidBoxWidth, 110},
                                Logic::Font::Bold, 0x000000);
        box->setFrameShape(QFrame::Box);
        box->setLineWidth(1);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Colour(box, 0x000000, Logic::kBoxGreen);
        m_boxes[size_t(k)] = box;
    }
    FitFrameRow();

    m_identityPanel = new QWidget(m_page);
    m_identityPanel->setGeometry(CidQRect({10, 220, 400, 398}));
    MakeLabel(m_identityPanel, u"Identifier information", {20, 0, 220, 20}, Logic::Font::Title, Logic::kValueBlue);
    for (size_t i = 0; i < std::size(kCidIdentityRows); ++i) {
        m_identityCaptions[i] = MakeLabel(m_identityPanel, kCidIdentityRows[i].caption,
                                          kCidIdentityRows[i].captionRect, Logic::Font::Bold, Logic::kCaptionGrey);
        m_identity[i] = MakeLabel(m_identityPanel, Logic::kNotYetReceived, kCidIdentityRows[i].valueRect,
                                  Logic::Font::Bold, Logic::kValueBlue);
    }

    m_statsPanel = new QWidget(m_page);
    m_statsPanel->setGeometry(CidQRect({10, 415, 400, 575}));
    MakeLabel(m_statsPanel, u"Decoding statistics", {20, 0, 220, 20}, Logic::Font::Title, Logic::kValueBlue);
    for (size_t i = 0; i < std::size(kCidStatsRows); ++i) {
        m_statsCaptions[i] = MakeLabel(m_statsPanel, kCidStatsRows[i].caption, kCidStatsRows[i].captionRect,
                                       Logic::Font::Bold, Logic::kCaptionGrey);
        m_stats[i] = MakeLabel(m_statsPanel, m_logic.Statistics()[i], kCidStatsRows[i].valueRect, Logic::Font::Bold,
                               Logic::kValueBlue);
    }
    // The value labels sit on top of their captions' right ends, never over a caption's text.
    for (QLabel* value : m_identity)
        value->raise();
    for (QLabel* value : m_stats)
        value->raise();
    FitRows();

    m_graphTitle = MakeLabel(m_page, u" CID signal \u2013 Relative power", {520, 220, 920, 240}, Logic::Font::Title,
                             Logic::kValueBlue);
    m_graph = new ZqGraph::LineGraphCtrl(m_page);
    m_graph->setGeometry(CidQRect({330, 240, 864, 570}));
    m_graph->backgroundColour = Logic::kBackground;
    m_graph->textColour = 0x000000;
    m_graph->gridColour = 0x000000;

    // The same six widgets are switched in Apply; one added to the page has to be in both lists to
    // appear and vanish with the rest.
    for (QWidget* w : std::initializer_list<QWidget*>{m_title, m_framePanel, m_identityPanel, m_statsPanel,
                                                      m_graphTitle, m_graph})
        w->hide();
    SetBackgroundColour(Logic::kBackground);
}

CidDetailView::~CidDetailView() = default;

// Only ever widens: a label keeps its width when its text gets shorter, and a label placed
// directly on the page does not resize the page. right() of a QRect is its last pixel inside,
// hence the + 1 for the width needed.
void CidDetailView::FitToText(QLabel* label)
{
    // A label is at least as wide as its text in its own font, and its panel holds it.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 + 2 * label->frameWidth();
    if (label->width() < needed)
        label->resize(needed, label->height());
    if (QWidget* panel = label->parentWidget(); panel != m_page && panel->width() < label->geometry().right() + 1)
        panel->resize(label->geometry().right() + 1, panel->height());
}

void CidDetailView::FitRows()
{
    // Each caption's text ends before its value begins: a value whose caption is longer in the
    // font used moves right of it, and every label holds its text.
    auto fit = [this](auto& captions, auto& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            FitToText(captions[i]);
            const int captionEnd = captions[i]->x() + captions[i]->fontMetrics().horizontalAdvance(captions[i]->text());
            const int gap = captions[i]->fontMetrics().horizontalAdvance(QLatin1Char(' '));
            // A caption from x 20 with a 160-pixel text and a 4-pixel space pushes a value at 170
            // to 184. Values move right only, and a second pass over unchanged captions leaves
            // them in place, so this can run on each update.
            if (values[i]->x() < captionEnd + gap)
                values[i]->move(captionEnd + gap, values[i]->y());
            FitToText(values[i]);
        }
    };
    fit(m_identityCaptions, m_identity);
    fit(m_statsCaptions, m_stats);
}

// Positions are worked out from the tables plus the shift so far, not from where the widgets stood
// before, so a repeated call gives the same row.
void CidDetailView::FitFrameRow()
{
    // Every caption holds its text between the bars of its group. A caption that is longer in the
    // font used than its group's room widens the group's last field box, and what follows moves
    // right by as much: the bars stay at the edges of their groups' boxes.
    int shift = 0;
    auto place = [](QLabel* label, int x, int width) { label->setGeometry(x, label->y(), width, label->height()); };
    for (size_t g = 0; g < std::size(kCidFrameGroups); ++g) {
        const CidFrameGroup& group = kCidFrameGroups[g];
        place(m_frameSeparators[g], kCidFrameSeparators[g].left + shift, kCidFrameSeparators[g].right - kCidFrameSeparators[g].left);
        QLabel* caption = m_frameCaptions[g];
        const int text = caption->fontMetrics().horizontalAdvance(caption->text()) + 2;
        const int left = std::max(group.captionRect.left + shift, m_frameSeparators[g]->geometry().right() + 2);
        const int width = std::max(text, group.captionRect.right - group.captionRect.left);
        place(caption, left, width);
        // The room ends a pixel before the next bar.
        const int over = left + text + 1 - (kCidFrameSeparators[g + 1].left + shift);
        // For Format, a 50-pixel text counts as 52 from x 38, ending one pixel past the room
        // before the bar at 90: over is 38 + 52 + 1 - 90 = 1. Box 0 becomes 69 wide and all that
        // follows moves by 1.
        for (int k = group.firstBox; k <= group.lastBox; ++k)
            place(m_boxes[size_t(k)], 22 + kCidBoxPitch * k + shift,
                  kCidBoxWidth + (k == group.lastBox ? std::max(over, 0) : 0));
        shift += std::max(over, 0);
        // The caption's label never covers the next bar, however short the text.
        if (caption->geometry().right() >= kCidFrameSeparators[g + 1].left + shift)
            caption->resize(kCidFrameSeparators[g + 1].left + shift - left, caption->height());
    }
    const size_t last = std::size(kCidFrameSeparators) - 1;
    place(m_frameSeparators[last], kCidFrameSeparators[last].left + shift,
          kCidFrameSeparators[last].right - kCidFrameSeparators[last].left);
    if (m_framePanel->width() < m_frameSeparators[last]->geometry().right() + 1)
        m_framePanel->resize(m_frameSeparators[last]->geometry().right() + 1, m_framePanel->height());
}

// Labels are opaque, so one lying over another hides it; that is why FitRows keeps values clear of
// caption text. Plain-text format shows markup characters in a value as they are. The parent owns
// the label.
QLabel* CidDetailView::MakeLabel(QWidget* parent, std::u16string_view text, const Logic::Rect& r, Logic::Font font,
                                 COLORREF colour)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(CidDetailQ(text));
    label->setFont(CidDetailFont(font));
    label->setGeometry(CidQRect(r));
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Colour(label, colour, Logic::kBackground);
    return label;
}

void CidDetailView::Colour(QLabel* label, COLORREF text, COLORREF back)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Platform::ToQColor(text));
    p.setColor(QPalette::Window, Platform::ToQColor(back));
    label->setPalette(p);
}

// The font may change with the value, and with it the text's width, so the caller has to fit the
// rows afterwards. The background colour stays as it was.
void CidDetailView::ShowValue(QLabel* label, const Logic::Value& value)
{
    label->setText(CidDetailQ(value.text));
    label->setFont(CidDetailFont(value.font));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Platform::ToQColor(value.colour));
    label->setPalette(p);
}

void CidDetailView::SetBackgroundColour(COLORREF colour)
{
    m_back = colour;
    QPalette p = m_page->palette();
    p.setColor(QPalette::Window, Platform::ToQColor(colour));
    m_page->setPalette(p);
    m_page->update();
}

void CidDetailView::OnDocumentUpdate(uint32_t hint)
{
    if ((hint & Logic::kHintCid) == 0)
        return;
    // The logic has to take the update first, because Apply reads only what it holds.
    m_logic.OnUpdate(hint);
    Apply();
}

void CidDetailView::Apply()
{
    // Until the logic reports its controls as created, the page stays as the constructor left it.
    if (!m_logic.ControlsCreated())
        return;
    const bool detail = m_logic.DetailVisible();
    m_noSignal->setVisible(!detail);
    for (QWidget* w : std::initializer_list<QWidget*>{m_title, m_framePanel, m_identityPanel, m_statsPanel,
                                                      m_graphTitle, m_graph})
        w->setVisible(detail);

    m_title->setText(CidDetailQ(m_logic.Title()));
    m_title->setGeometry(CidQRect(m_logic.TitleRect()));
    for (size_t i = 0; i < m_stats.size(); ++i)
        m_stats[i]->setText(CidDetailQ(m_logic.Statistics()[i]));
    m_progress->setValue(m_logic.ProgressBar());
    for (size_t k = 0; k < m_boxes.size(); ++k)
        Colour(m_boxes[k], 0x000000, m_logic.BoxColours()[k]);
    for (size_t i = 0; i < m_identity.size(); ++i)
        ShowValue(m_identity[i], m_logic.Identity()[i]);
    FitRows();
    // The other values are set again on every update; the graph only when its version has changed.
    if (m_graphVersion != m_logic.GraphVersion()) {
        m_graphVersion = m_logic.GraphVersion();
        m_graph->SetGraph(m_logic.Graph());
    }
}

QImage CidDetailView::Render()
{
    QImage image(m_page->size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before the page draws over it.
    image.fill(Qt::white);
    m_page->render(&image);
    return image;
}
