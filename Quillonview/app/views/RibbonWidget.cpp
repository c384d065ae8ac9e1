/*
 * Builds the ribbon's widgets from a RibbonBar model and keeps them in step with it. A changed
 * layout runs Rebuild, which makes tabs, pages and elements anew; a changed state runs
 * RefreshStates, which writes the elements' values into the widgets already there. In the other
 * direction, a widget's signal stores the user's input in its element and then calls onCommand
 * with the element's id. m_widgets ties an element to its control by address, and several handlers
 * hold the element by reference, so elements must keep their place until the next Rebuild.
 * m_refreshing marks the times when the code itself changes the widgets.
 */
#include "Quillonview/app/views/RibbonWidget.h"

#include "Quillonview/app/MainCategory.h"
#include "Quillonview/app/RibbonVisualManager.h"
#include "Quillonview/app/views/AppMenuImages.h"
#include "Quillonview/app/views/RibbonImages.h"
#include "platform/gui/Colour.h"
#include "Quillonview/app/views/QtText.h"
#include "platform/gui/DisplayScale.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOption>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

namespace {

// A menu entry's text as it reads: a '&' stays a character, not the mark of a shortcut key
// ("West European & Turkish", a file or adapter name with one).
QString MenuText(const std::u16string& label)
{
    return ToQ(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A ribbon slider. With its mouse switch off it only shows its value: clicks, drags and the wheel
// leave it where the program put it, and it takes no keyboard focus.
class RibbonSlider final : public QSlider {
public:
    // With the switch off a press never reaches QSlider, so sliderReleased does not follow and the
    // element keeps its value.
    RibbonSlider(bool mouseSwitch, QWidget* parent) : QSlider(Qt::Horizontal, parent), m_mouseSwitch(mouseSwitch)
    {
        if (!m_mouseSwitch)
            setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (m_mouseSwitch)
            QSlider::mousePressEvent(event);
        else
            event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_mouseSwitch)
            QSlider::mouseReleaseEvent(event);
        else
            event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_mouseSwitch)
            QSlider::mouseMoveEvent(event);
        else
            event->accept();
    }
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override
    {
        // The event is accepted even when it is not used; otherwise it would go on to the parent,
        // and the wheel would scroll the page of panels.
        if (m_mouseSwitch)
            QSlider::wheelEvent(event);
        else
            event->accept();
    }
#endif

private:
    bool m_mouseSwitch;
};

// One category's row of panels. Each panel keeps the room its texts need in its font; when the
// row is wider than the window, it scrolls sideways (a bar shows under it) instead of squeezing
// the widest elements until their captions are cut.
class RibbonPage final : public QScrollArea {
public:
    RibbonPage(QWidget* panels, QWidget* parent, std::function<void()> scrollsChanged)
        : QScrollArea(parent), m_scrollsChanged(std::move(scrollsChanged))
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        panels->setAutoFillBackground(false);
        setWidget(panels);
    }
    QSize sizeHint() const override { return QSize(widget()->sizeHint().width(), Height()); }
    // A minimum width of 0 lets the window become narrower than the panels; otherwise a crowded
    // page would hold it wide instead of scrolling.
    QSize minimumSizeHint() const override { return QSize(0, Height()); }
    // The height its bar adds (0 while the panels fit).
    int BarHeight() const { return m_scrolls ? horizontalScrollBar()->sizeHint().height() : 0; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        FollowTheBar();
    }
    bool event(QEvent* event) override
    {
        // The base class handles the event first, so that the test sees the new layout. A caption
        // that grows can push the panels past the page's width without any resize, which is why
        // layout requests are watched too.
        const bool done = QScrollArea::event(event);
        if (event->type() == QEvent::LayoutRequest)
            FollowTheBar();
        return done;
    }

private:
    // The bar takes its own row under the panels, so that it covers none of their captions.
    void FollowTheBar()
    {
        // m_scrolls keeps the last answer, so the callback runs only when it changes. The answer
        // depends on widths alone, and the height added for the bar does not alter it, so this
        // settles after one round.
        if (Scrolls() != m_scrolls) {
            m_scrolls = Scrolls();
            updateGeometry();
            if (m_scrollsChanged)
                m_scrollsChanged();
        }
    }
    bool Scrolls() const { return widget()->minimumSizeHint().width() > width(); }
    int Height() const { return widget()->minimumSizeHint().height() + BarHeight(); }
    std::function<void()> m_scrollsChanged;
    bool m_scrolls = false;
};

}  // namespace

QString RibbonWidget::ButtonCaption(const RibbonElement& e, const std::u16string& text)
{
    // A large button with its text beside the image has the height of three rows: the adapter
    // button's caption "2: ZQA-376 (ZQA-376 port 1, Demodulator)" takes two of them, the number
    // and type above the port in its brackets, so that the button needs the room of the longer
    // half only and a crowded ribbon does not cut it.
    QString shown = ToQ(text);
    if (e.large && e.textBeside) {
        // The space is replaced and the bracket kept; in the example above it stands at index 10.
        // A text that begins with " (" stays as it is, since its first row would be empty.
        // LayoutReport turns the line break back into a space.
        const qsizetype at = shown.indexOf(QStringLiteral(" ("));
        if (at > 0)
            shown[at] = QLatin1Char('\n');
    }
    return shown;
}

RibbonWidget::RibbonWidget(RibbonBar& model, float scale, QWidget* parent)
    : QWidget(parent), m_model(model), m_scale(scale)
{
    setObjectName(QStringLiteral("Ribbon"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("RibbonTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_pages = new QStackedWidget(this);
    // The application button left of the tabs opens the application menu.
    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QStringLiteral("RibbonApplicationButton"));
    m_appButton->setText(QStringLiteral("Quillonview"));
    m_appButton->setToolTip(QStringLiteral("Quillonview"));
    m_appButton->setAccessibleName(QStringLiteral("Quillonview"));
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    m_appButton->setAutoRaise(true);
    // Its image alone, as high as the tab row, so that the panels below keep their places.
    {
        const int side = std::max(m_tabs->sizeHint().height(), Platform::ScalePixels(22, m_scale));
        const int icon = side - Platform::ScalePixels(4, m_scale);
        m_appButton->setIcon(QIcon(QPixmap::fromImage(AppMenuImages::RenderApplicationButton(m_scale))));
        m_appButton->setIconSize(QSize(icon, icon));
        m_appButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_appButton->setFixedSize(side + Platform::ScalePixels(12, m_scale), side);
    }
    m_appMenu = new QMenu(m_appButton);
    m_appMenu->setObjectName(QStringLiteral("ApplicationMenu"));
    m_appButton->setMenu(m_appMenu);
    // The menu is filled each time it is about to open, so it shows the model as it is at that
    // moment and needs no updating in between.
    connect(m_appMenu, &QMenu::aboutToShow, this, [this] { BuildApplicationMenu(); });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    top->addWidget(m_appButton);
    top->addWidget(m_tabs, 1);
    layout->addLayout(top);
    layout->addWidget(m_pages);
    // A tab and its page share one index. The tab bar reports -1 once its last tab is gone, and 0
    // as soon as a first tab is added, which is why Rebuild adds each page before its tab.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_pages->count())
            m_pages->setCurrentIndex(index);
        FollowScrollBar();
    });
    // The model has one slot for each event, and these lambdas replace what was in it. They hold
    // this, so the model may call them only while the widget lives. Rebuild comes last because it
    // uses the tabs, pages and button made above.
    m_model.onLayoutChanged = [this] { Rebuild(); };
    m_model.onStateChanged = [this] { RefreshStates(); };
    Rebuild();
}

// The height is that of the ribbon without a scroll bar, kept so that the bar's height can be
// added and taken off again. Zero or less leaves the widget's height as it is.
void RibbonWidget::SetRowHeight(int height)
{
    m_rowHeight = height;
    FollowScrollBar();
}

void RibbonWidget::FollowScrollBar()
{
    if (m_rowHeight <= 0)
        return;
    // Only the page in front counts: with a row of 120 and a bar of 14 the ribbon is fixed at 134,
    // and goes back to 120 on a page whose panels fit.
    const auto* page = dynamic_cast<const RibbonPage*>(m_pages->currentWidget());
    const int height = m_rowHeight + (page != nullptr ? page->BarHeight() : 0);
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

void RibbonWidget::KeepLabelRoom(QLabel& label, const RibbonElement& e)
{
    // A label that names its widest text keeps the room of that text (and of any wider one it
    // has shown), in the label's own font, so that what stands beside it stays where it is.
    if (e.widestText.empty())
        return;
    const QFontMetrics metrics(label.font());
    const int needed = std::max(metrics.horizontalAdvance(ToQ(e.widestText)), metrics.horizontalAdvance(label.text())) +
                       2 * label.margin() + label.contentsMargins().left() + label.contentsMargins().right();
    // The minimum is only ever raised, so a shorter text later does not move the neighbours.
    // Rebuild makes new labels, and the room is then measured afresh.
    if (needed > label.minimumWidth())
        label.setMinimumWidth(needed);
}

void RibbonWidget::KeepGaugeRoom(QProgressBar& gauge, const RibbonElement& e, int width)
{
    // The value is drawn in the bar's label rectangle: the bar is as wide as asked, and wide
    // enough for its widest text (and any wider one it shows) in its own font.
    QStyleOptionProgressBar option;
    option.initFrom(&gauge);
    option.rect = QRect(0, 0, std::max(width, gauge.width()), std::max(gauge.height(), gauge.sizeHint().height()));
    option.textVisible = true;
    option.text = gauge.text();
    // The style is asked where it would put the text in a bar of this size; what the bar has
    // beyond that is its frame. The sizes come partly from hints because the gauge may not have
    // been laid out yet.
    const QRect label = gauge.style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, &gauge);
    const int frame = option.rect.width() - label.width();
    const QFontMetrics metrics(gauge.font());
    const int text = std::max(metrics.horizontalAdvance(ToQ(e.widestText)), metrics.horizontalAdvance(gauge.text()));
    // With a width of 120, a label rectangle of 110, a text of 130 and a space of 4, the bar needs
    // 130 + 10 + 8 = 148.
    const int needed = std::max(width, text + frame + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
    // The second test catches a bar whose width is not fixed yet.
    if (needed > gauge.minimumWidth() || gauge.maximumWidth() != gauge.minimumWidth())
        gauge.setFixedWidth(std::max(needed, gauge.minimumWidth()));
}

int RibbonWidget::ComboWidthFor(const QComboBox& combo, int width)
{
    // A box as wide as asked, and at least as wide as its longest item needs in its own font
    // (the box's frame, arrow and margins as the style adds them to a text field).
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    const QFontMetrics metrics(combo.font());
    int text = 0;
    for (int i = 0; i < combo.count(); ++i)
        text = std::max(text, metrics.horizontalAdvance(combo.itemText(i)));
    // The width of one 'x' is added to the longest item, so even an empty list leaves some room
    // inside the frame.
    const QSize contents(text + metrics.horizontalAdvance(QLatin1Char('x')), metrics.height());
    const int needed = combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, &combo).width();
    return std::max(width, needed);
}

// Makes the widget for one element and connects its signals; the result goes into the panel's
// layout. For a labelled combo, edit or gauge that is a box around label and control, while
// m_widgets gets the control itself. Combo items, edit texts and the values of gauges and sliders
// are not set here, so RefreshStates must follow, as it does in Rebuild.
QWidget* RibbonWidget::MakeElement(RibbonElement& e, QWidget* parent)
{
    QWidget* w = nullptr;
    const int width = e.width > 0 ? Platform::ScalePixels(e.width, m_scale) : 0;
    auto labelled = [&](QWidget* control) {
        if (e.label.empty())
            return control;
        auto* box = new QWidget(parent);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        l->addWidget(new QLabel(ToQ(e.label), box));
        control->setParent(box);
        l->addWidget(control);
        return static_cast<QWidget*>(box);
    };
    switch (e.kind) {
    case RibbonElement::kButton: {
        auto* b = new QToolButton(parent);
        // A button drawn by its image alone says what it does in words here.
        b->setText(ButtonCaption(e, !e.text.empty() ? e.text : !e.label.empty() ? e.label : e.tooltip));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        RibbonImages::ApplyToButton(*b, e.image, e.large, !e.label.empty(), m_scale, e.textBeside, e.overlay);
        if (e.large)
            b->setMinimumHeight(Platform::ScalePixels(48, m_scale));
        // Taken after ApplyToButton, because image and style are part of the size hint.
        // RefreshStates compares this minimum with later hints to see whether the button's width
        // has changed.
        b->setMinimumWidth(b->sizeHint().width());
        if (e.popup) {
            connect(b, &QToolButton::clicked, this, [this, &e, b] {
                // This call comes before the menu is built, so sub-items it changes are the ones
                // shown. exec returns only when the menu has closed, so a chosen entry's onCommand
                // has run before onPopup reports the end.
                if (onPopup)
                    onPopup(e.id, true);
                QMenu* menu = BuildDropDown(e, b);
                if (onDropDownShown)
                    connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
                        // Once the menu has its place on the screen.
                        QTimer::singleShot(100, menu, [this, menu] {
                            // The menu is the timer's context, so nothing runs here if it has been
                            // deleted in the meantime.
                            QStringList lines;
                            for (QAction* action : menu->actions()) {
                                const QRect r = menu->actionGeometry(action);
                                if (action->isSeparator() || r.isEmpty())
                                    continue;
                                const QPoint c = menu->mapToGlobal(r.center());
                                lines << QStringLiteral("menu item \"%1\" at %2,%3 size %4x%5")
                                             .arg(action->text())
                                             .arg(c.x())
                                             .arg(c.y())
                                             .arg(r.width())
                                             .arg(r.height());
                            }
                            if (onDropDownShown)
                                onDropDownShown(lines);
                        });
                    });
                menu->exec(b->mapToGlobal(QPoint(0, b->height())));
                menu->deleteLater();
                if (onPopup)
                    onPopup(e.id, false);
                // The choice can change captions, and with them the places of the buttons.
                if (onRebuilt)
                    QTimer::singleShot(0, this, [this] {
                        if (onRebuilt)
                            onRebuilt();
                    });
            });
        } else {
            connect(b, &QToolButton::clicked, this, [this, id = e.id] {
                if (onCommand)
                    onCommand(id);
            });
        }
        m_widgets[&e] = b;
        w = b;
        break;
    }
    case RibbonElement::kCombo: {
        auto* c = new QComboBox(parent);
        c->setEditable(e.comboEditable);
        // Narrow boxes (a scheme box) grow to their texts: the style's arrow takes more room.
        if (width >= Platform::ScalePixels(60, m_scale))
            c->setFixedWidth(width);
        else if (width)
            c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // activated comes only from the user's choice, not from setCurrentIndex in RefreshStates,
        // so m_refreshing need not be tested. The element is updated first, so that the command
        // finds the new choice in it.
        connect(c, &QComboBox::activated, this, [this, &e, c](int index) {
            e.selected = index;
            e.text = FromQ(c->currentText());
            if (onCommand)
                onCommand(e.id);
        });
        if (e.comboEditable)
            connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this, &e, c] {
                // editingFinished also comes when the box merely loses the focus; the comparison
                // with the element's text keeps that from repeating a command. Below, findText
                // gives -1 for a text that is not in the list.
                if (m_refreshing || FromQ(c->currentText()) == e.text)
                    return;
                e.text = FromQ(c->currentText());
                e.selected = c->findText(c->currentText());
                if (onCommand)
                    onCommand(e.id);
            });
        m_widgets[&e] = c;
        w = labelled(c);
        break;
    }
    case RibbonElement::kEdit: {
        auto* edit = new QLineEdit(parent);
        if (width)
            edit->setFixedWidth(width);
        connect(edit, &QLineEdit::editingFinished, this, [this, &e, edit] {
            if (m_refreshing || FromQ(edit->text()) == e.text)
                return;
            e.text = FromQ(edit->text());
            // The command can rebuild the ribbon and so delete this edit; the pointer then reads
            // as null. RefreshStates passes over an edit that has the focus, so the text has to be
            // put back here.
            QPointer<QLineEdit> alive(edit);
            if (onCommand)
                onCommand(e.id);
            // What the command made of the text (a number formatted, a value refused and the old
            // one shown again) replaces what was typed, also while the box keeps the focus.
            if (alive && FromQ(alive->text()) != e.text)
                alive->setText(ToQ(e.text));
        });
        m_widgets[&e] = edit;
        w = labelled(edit);
        break;
    }
    case RibbonElement::kCheckBox: {
        auto* box = new QCheckBox(ToQ(e.label), parent);
        // clicked, unlike toggled, is not sent by setChecked, so a refresh causes no command.
        connect(box, &QCheckBox::clicked, this, [this, &e](bool on) {
            e.checked = on;
            if (onCommand)
                onCommand(e.id);
        });
        m_widgets[&e] = box;
        w = box;
        break;
    }
    case RibbonElement::kLabel:
        w = new QLabel(ToQ(e.label), parent);
        KeepLabelRoom(*static_cast<QLabel*>(w), e);
        m_widgets[&e] = w;
        break;
    case RibbonElement::kColumnBreak:
        // MakePanel sorts breaks out before it calls this, so it never receives the null.
        return nullptr;
    case RibbonElement::kSeparator: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        w = line;
        break;
    }
    case RibbonElement::kGauge: {
        auto* g = new QProgressBar(parent);
        g->setRange(e.minimum, e.maximum);
        g->setTextVisible(true);
        if (width)
            g->setFixedWidth(width);
        if (!e.widestText.empty())
            KeepGaugeRoom(*g, e, width);
        m_widgets[&e] = g;
        w = labelled(g);
        break;
    }
    case RibbonElement::kSlider: {
        auto* s = new RibbonSlider(e.mouseSwitch, parent);
        // Limits are read only here, for sliders as for gauges above; RefreshStates updates the
        // value alone, so changed limits need a Rebuild.
        s->setRange(e.minimum, e.maximum);
        if (width)
            s->setFixedWidth(width);
        // One command at the end of a drag, not one for each step of it.
        connect(s, &QSlider::sliderReleased, this, [this, &e, s] {
            e.value = s->value();
            if (onCommand)
                onCommand(e.id);
        });
        m_widgets[&e] = s;
        w = s;
        break;
    }
    }
    // For a labelled control the tooltip and the name go to the box around it.
    if (!e.tooltip.empty())
        w->setToolTip(ToQ(e.tooltip));
    w->setObjectName(QStringLiteral("RibbonElement%1").arg(e.id));
    return w;
}

// Lays the elements out from left to right. Small ones are stacked in columns of up to three; a
// large element or a separator stands in the row by itself and ends the column, and a column break
// ends it too. Four small elements, a large one and another small one give columns of 3 and 1, the
// large element, then a column of 1.
QWidget* RibbonWidget::MakePanel(PanelBase& panel, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("RibbonPanel"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(4, 2, 4, 1);
    outer->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    QVBoxLayout* column = nullptr;
    int inColumn = 0;
    QHBoxLayout* pairRow = nullptr;
    for (RibbonElement* e : panel.ShownElements(m_model.CurrentMask())) {
        if (e->kind == RibbonElement::kColumnBreak) {
            column = nullptr;
            continue;
        }
        QWidget* w = MakeElement(*e, frame);
        // This test comes before those for size and kind: the partner joins its pair even when it
        // is large, and it does not count as a row of the column.
        if (pairRow != nullptr) {
            // The second element of a row pair.
            pairRow->addWidget(w, 1);
            pairRow = nullptr;
            continue;
        }
        if (e->rowWithNext) {
            auto* holder = new QWidget(frame);
            pairRow = new QHBoxLayout(holder);
            pairRow->setContentsMargins(0, 0, 0, 0);
            pairRow->setSpacing(2);
            w->setParent(holder);
            pairRow->addWidget(w);
            // The holder takes the element's place from here on, so the pair counts as one row.
            w = holder;
        }
        if (e->large || e->kind == RibbonElement::kSeparator) {
            row->addWidget(w);
            column = nullptr;
            continue;
        }
        if (column == nullptr || inColumn == 3) {
            column = new QVBoxLayout;
            column->setSpacing(1);
            row->addLayout(column);
            inColumn = 0;
        }
        column->addWidget(w);
        ++inColumn;
    }
    if (column)
        column->addStretch(1);
    outer->addLayout(row, 1);
    auto* caption = new QLabel(ToQ(panel.Caption()), frame);
    // LayoutReport finds the panels by this name, so the two must change together.
    caption->setObjectName(QStringLiteral("RibbonPanelCaption"));
    caption->setAlignment(Qt::AlignHCenter);
    caption->setEnabled(false);
    outer->addWidget(caption);
    return frame;
}

// Replaces all tabs and pages by new ones for the categories the model shows now. The tab with the
// same name as before comes to the front, else the first. Names are compared because a category
// that comes or goes shifts the indexes.
void RibbonWidget::Rebuild()
{
    const QString current = m_tabs->currentIndex() >= 0 ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
    // Taking widgets down can make an edit lose the focus and finish its editing; the flag keeps
    // that from storing texts and sending commands.
    m_refreshing = true;
    m_widgets.clear();
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    while (m_pages->count() > 0) {
        QWidget* page = m_pages->widget(0);
        m_pages->removeWidget(page);
        // Rebuild can run inside a signal of one of these very widgets, by way of onCommand and
        // the model, so they are deleted later from the event loop and not at once.
        page->deleteLater();
    }
    int select = 0;
    for (CategoryBase* category : m_model.ShownCategories()) {
        if (category->Name().empty())
            continue;
        auto* page = new QWidget;
        auto* layout = new QHBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);
        for (PanelBase* panel : category->ShownPanels(m_model.CurrentMask()))
            layout->addWidget(MakePanel(*panel, page));
        layout->addStretch(1);
        m_pages->addWidget(new RibbonPage(page, m_pages, [this] { FollowScrollBar(); }));
        const int index = m_tabs->addTab(ToQ(category->Name()));
        if (ToQ(category->Name()) == current)
            select = index;
    }
    m_refreshing = false;
    if (m_tabs->count() > 0) {
        m_tabs->setCurrentIndex(select);
        // The page is set directly as well, because the tab bar sends no signal when its index is
        // already the right one, as with the first tab.
        m_pages->setCurrentIndex(select);
    }
    FollowScrollBar();
    m_appButton->setVisible(m_model.MainCategory() != nullptr);
    // Fills in what MakeElement left open; onRebuilt follows it, so that listeners find the final
    // captions.
    RefreshStates();
    if (onRebuilt)
        onRebuilt();
}

// Lists the application button, the tabs, and the panels, commands and fields of the page in
// front, one line each, with centre and size in screen coordinates. A tab at (210, 0) of 60 by 24
// reads "at 239,11 size 60x24", since QRect takes the centre between its first and last pixel and
// rounds down.
QStringList RibbonWidget::LayoutReport() const
{
    // Where things are once the layouts asked for have been made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList lines;
    auto line = [&lines](const QString& what, const QString& name, const QRect& screen) {
        if (screen.isEmpty())
            return;
        const QPoint c = screen.center();
        lines << QStringLiteral("%1 \"%2\" at %3,%4 size %5x%6")
                     .arg(what, name)
                     .arg(c.x())
                     .arg(c.y())
                     .arg(screen.width())
                     .arg(screen.height());
    };
    auto onScreen = [](const QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); };
    if (m_appButton->isVisible())
        line(QStringLiteral("ribbon button"), m_appButton->accessibleName(), onScreen(m_appButton, m_appButton->rect()));
    for (int i = 0; i < m_tabs->count(); ++i)
        line(QStringLiteral("ribbon tab"), m_tabs->tabText(i), onScreen(m_tabs, m_tabs->tabRect(i)));
    if (const QWidget* page = m_pages->currentWidget()) {
        for (const QLabel* caption : page->findChildren<QLabel*>(QStringLiteral("RibbonPanelCaption")))
            if (caption->isVisible() && caption->parentWidget() != nullptr)
                line(QStringLiteral("ribbon panel"), caption->text(),
                     onScreen(caption->parentWidget(), caption->parentWidget()->rect()));
        // m_widgets covers all pages, so the ancestor test picks the widgets of the page in front.
        // isVisible stays true for a widget scrolled out of view, whose place then lies beyond the
        // page's edge.
        for (const auto& [element, widget] : m_widgets) {
            const auto* button = qobject_cast<const QToolButton*>(widget);
            if (button != nullptr && button->isVisible() && page->isAncestorOf(button))
                line(QStringLiteral("ribbon command %1").arg(element->id), QString(button->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                     onScreen(button, button->rect()));
            // Combo boxes and edits by their command, with the label they stand beside.
            const bool field = qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr;
            if (field && widget->isVisible() && page->isAncestorOf(widget))
                line(QStringLiteral("ribbon field %1").arg(element->id), ToQ(element->label), onScreen(widget, widget->rect()));
        }
    }
    return lines;
}

// Writes each element's present state into its widget, without making or removing any. The casts
// rely on MakeElement having chosen the widget's class by the same kind. Button texts and combo
// lists are written only when they differ, since a new list would reset the box.
void RibbonWidget::RefreshStates()
{
    m_refreshing = true;
    bool moved = false;   // a caption of another width moved the buttons beside it
    for (auto& [e, w] : m_widgets) {
        w->setEnabled(e->enabled);
        switch (e->kind) {
        case RibbonElement::kButton:
            // A button is checkable only while it is checked: a click on an unchecked one does not
            // switch it on by itself, and the mark waits for the model. setChecked has no effect
            // on a button that is not checkable, hence the order.
            static_cast<QToolButton*>(w)->setCheckable(e->checked);
            static_cast<QToolButton*>(w)->setChecked(e->checked);
            RibbonImages::ApplyToButton(*static_cast<QToolButton*>(w), e->image, e->large, !e->label.empty(), m_scale,
                                        e->textBeside, e->overlay);
        {
            const QString shown = ButtonCaption(*e, !e->text.empty() ? e->text : !e->label.empty() ? e->label : e->tooltip);
            if (static_cast<QToolButton*>(w)->text() != shown)
                static_cast<QToolButton*>(w)->setText(shown);
            // The style shortens the text of a button narrower than it asks to be.
            if (const int room = w->sizeHint().width(); room != w->minimumWidth()) {
                // A width set before means that the button already stood in the row, so its
                // neighbours shift, as when a caption goes from 80 to 95 pixels.
                moved |= w->minimumWidth() > 0;
                w->setMinimumWidth(room);
            }
            w->setToolTip(ToQ(e->tooltip));
        }
            break;
        case RibbonElement::kCombo: {
            auto* c = static_cast<QComboBox*>(w);
            QStringList items;
            for (const auto& item : e->items)
                items << ToQ(item);
            QStringList now;
            for (int i = 0; i < c->count(); ++i)
                now << c->itemText(i);
            if (now != items) {
                // The width is worked out again for each new list: a box set to 100 with an item
                // that needs 130 becomes 130, and returns to 100 when the items are short again.
                c->clear();
                c->addItems(items);
                // A box of a set width keeps it unless an item needs more room.
                if (const int width = e->width > 0 ? Platform::ScalePixels(e->width, m_scale) : 0;
                    width >= Platform::ScalePixels(60, m_scale))
                    c->setFixedWidth(ComboWidthFor(*c, width));
            }
            // The index goes first, because it replaces the text of an editable box and -1 empties
            // it; the element's own text, which need not be in the list, is then put back.
            c->setCurrentIndex(e->selected);
            if (c->isEditable())
                c->setEditText(ToQ(e->text));
            break;
        }
        case RibbonElement::kEdit:
            // An edit that is being typed in keeps its text; its editingFinished handler brings
            // box and element together afterwards.
            if (!static_cast<QLineEdit*>(w)->hasFocus())
                static_cast<QLineEdit*>(w)->setText(ToQ(e->text));
            break;
        case RibbonElement::kCheckBox:
            static_cast<QCheckBox*>(w)->setChecked(e->checked);
            break;
        case RibbonElement::kLabel:
            static_cast<QLabel*>(w)->setText(ToQ(e->text.empty() ? e->label : e->text));
            KeepLabelRoom(*static_cast<QLabel*>(w), *e);
            break;
        case RibbonElement::kGauge: {
            static_cast<QProgressBar*>(w)->setValue(e->value);
            // The text works as a Qt format: %p, %v and %m in it are replaced by percentage, value
            // and total steps, and other percent signs stay.
            static_cast<QProgressBar*>(w)->setFormat(ToQ(e->text));
            if (!e->widestText.empty())
                KeepGaugeRoom(*static_cast<QProgressBar*>(w), *e,
                              e->width > 0 ? Platform::ScalePixels(e->width, m_scale) : 0);
            // The value box in the visual manager's gauge colour; the edit boxes keep theirs.
            const GaugeDrawScope scope;
            // A negative colour leaves the palette alone.
            if (scope.ValueBoxColour() >= 0) {
                QPalette p = w->palette();
                p.setColor(QPalette::Base, Platform::ToQColor(uint32_t(scope.ValueBoxColour())));
                w->setPalette(p);
            }
            break;
        }
        case RibbonElement::kSlider:
            static_cast<QSlider*>(w)->setValue(e->value);
            break;
        default:
            break;
        }
    }
    m_refreshing = false;
    // One call serves all the buttons that moved. It comes from the event loop, once this refresh
    // is over, and onRebuilt is tested again because it may have been cleared by then.
    if (moved && onRebuilt)
        QTimer::singleShot(0, this, [this] {
            if (onRebuilt)
                onRebuilt();
        });
}

// Makes a new menu of the element's sub-items, which the caller runs and deletes. An empty list
// gives one disabled entry, so that the menu still has something to show.
QMenu* RibbonWidget::BuildDropDown(const RibbonElement& e, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    for (const RibbonElement& item : e.subItems) {
        QAction* action = menu->addAction(RibbonImages::Icon(item.image, m_scale, false, item.overlay), MenuText(item.label));
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setToolTip(ToQ(item.tooltip));
        action->setData(item.data);
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (onCommand)
                onCommand(id);
        });
    }
    if (e.subItems.empty())
        menu->addAction(QStringLiteral("(no adapter)"))->setEnabled(false);
    return menu;
}

// Fills the menu from the model's main category and hides the application button while there is
// none. An element with sub-items becomes a submenu, a separator a line, and any other element a
// plain entry.
void RibbonWidget::BuildApplicationMenu()
{
    m_appMenu->clear();
    CategoryBase* main = m_model.MainCategory();
    m_appButton->setVisible(main != nullptr);
    if (main == nullptr)
        return;
    auto addAction = [this](QMenu* menu, const RibbonElement& e) {
        // The application menu's own pictures, else those of the ribbon (a recent file's).
        QIcon icon = AppMenuImages::Icon(e.image, m_scale);
        if (icon.isNull())
            icon = RibbonImages::Icon(e.image, m_scale, false);
        QAction* action = menu->addAction(icon, MenuText(e.label));
        action->setEnabled(e.enabled);
        action->setCheckable(e.checked);
        action->setChecked(e.checked);
        // The id is copied because the element can be the loop's own copy below, which is gone
        // long before the entry is chosen.
        connect(action, &QAction::triggered, this, [this, id = e.id] {
            if (onCommand)
                onCommand(id);
        });
    };
    for (PanelBase* panel : main->ShownPanels(m_model.CurrentMask())) {
        for (RibbonElement* e : panel->ShownElements(m_model.CurrentMask())) {
            if (e->kind == RibbonElement::kSeparator) {
                m_appMenu->addSeparator();
            } else if (!e->subItems.empty()) {
                QMenu* sub = m_appMenu->addMenu(AppMenuImages::Icon(e->image, m_scale), MenuText(e->label));
                sub->setEnabled(e->enabled);
                for (const RibbonElement& item : e->subItems) {
                    // onUpdateItem works on a copy, so what it changes shows in this menu only and
                    // the model's element stays as it was.
                    RibbonElement shown = item;
                    if (onUpdateItem)
                        onUpdateItem(shown);
                    addAction(sub, shown);
                }
            } else {
                addAction(m_appMenu, *e);
            }
        }
        // The exit entry comes from a MainPanel and follows that panel's other entries, set off by
        // a line.
        if (auto* withExit = dynamic_cast<MainPanel*>(panel)) {
            m_appMenu->addSeparator();
            addAction(m_appMenu, withExit->ExitButton());
        }
    }
}

// Fills the menu first, so it works without the menu ever having been opened. Submenus appear by
// their title alone, and a '&' comes doubled, as MenuText wrote it.
QStringList RibbonWidget::ApplicationMenuTexts()
{
    BuildApplicationMenu();
    QStringList texts;
    for (QAction* a : m_appMenu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// The name must match a tab's text exactly, and the first match wins. The new tab index switches
// the page as well, through the handler connected in the constructor.
bool RibbonWidget::SelectCategory(const std::u16string& name)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabText(i) == ToQ(name)) {
            m_tabs->setCurrentIndex(i);
            return true;
        }
    return false;
}

// Searches all pages, not only the one in front. The result is the control without the box of its
// label, or null for an unknown id and for a separator, which is not entered in m_widgets.
QWidget* RibbonWidget::WidgetOf(uint32_t id) const
{
    for (const auto& [e, w] : m_widgets)
        if (e->id == id)
            return w;
    return nullptr;
}
