#include "Quillonview/infotrees/views/GenTreeCtrl.h"

#include "Quillonview/infotrees/views/GenTreeIcons.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/DisplayScale.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int kShadowRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// An item of the control, with the size its line was measured at (invalid: not since it changed).
class GenTreeLineItem final : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    GenTreeLineItem() : QTreeWidgetItem(kType) {}

    QSize m_size;
};

GenTreeLineItem* LineItemOf(QTreeWidgetItem* item)
{
    return item != nullptr && item->type() == GenTreeLineItem::kType ? static_cast<GenTreeLineItem*>(item) : nullptr;
}

// A canvas that draws nothing: the delegate lays a line out on it to learn its width.
class MeasuringCanvas final : public Platform::PainterCanvas {
public:
    MeasuringCanvas() : m_image(1, 1, QImage::Format_RGB32), m_painter(&m_image) { Attach(&m_painter); }

    void FillRect(const Platform::CanvasRect&, COLORREF) override {}
    void FrameRect(const Platform::CanvasRect&, COLORREF, int) override {}
    void Line(Platform::CanvasPoint, Platform::CanvasPoint, COLORREF, int) override {}
    void Polyline(const std::vector<Platform::CanvasPoint>&, COLORREF, int) override {}
    void Polygon(const std::vector<Platform::CanvasPoint>&, COLORREF, COLORREF) override {}
    void TextOut(Platform::CanvasPoint, std::u16string_view, COLORREF) override {}
    void DrawText(const Platform::CanvasRect&, std::u16string_view, COLORREF, std::uint32_t) override {}
    void DrawLayerKeyed(const Platform::ImageCanvas&, const Platform::CanvasRect&, Platform::CanvasPoint,
                        COLORREF) override
    {
    }
    void DrawLayer(const Platform::ImageCanvas&, const Platform::CanvasRect&, Platform::CanvasPoint) override {}
    void DrawLayerOr(const Platform::ImageCanvas&, const Platform::CanvasRect&, Platform::CanvasPoint) override {}
    void SetPixel(Platform::CanvasPoint, COLORREF) override {}

private:
    QImage m_image;
    QPainter m_painter;
};

// Paints a line: background, icon, the three columns with their codes, the selection frame.
class GenTreeItemDelegate final : public QStyledItemDelegate {
public:
    explicit GenTreeItemDelegate(GenTreeCtrl& ctrl) : QStyledItemDelegate(&ctrl), m_ctrl(ctrl) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect rect = option.rect;
        painter->save();
        painter->fillRect(rect, Platform::ToQColor(m_ctrl.BackgroundColour()));
        const int iconSize = m_ctrl.IconSize();
        const int image = index.data(kImageRole).isValid() ? index.data(kImageRole).toInt() : -1;
        if (image >= 0 && image < static_cast<int>(m_ctrl.Icons().size()))
            painter->drawImage(QPoint(rect.left(), rect.top() + (rect.height() - iconSize) / 2),
                               m_ctrl.Icons()[static_cast<std::size_t>(image)]);
        Platform::PainterCanvas canvas(*painter);
        DrawLine(canvas, index, rect, m_ctrl.PaintState(), (option.state & QStyle::State_Selected) != 0);
        painter->restore();
    }

    // The width is the line's as painted, with its selection frame: the column is sized to the
    // widest line. A line is measured again only after it changed.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        GenTreeLineItem* item = LineItemOf(m_ctrl.itemFromIndex(index));
        if (item != nullptr && item->m_size.isValid())
            return item->m_size;
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_ctrl.IconSize() + 2));
        // A background colour that lines above set widens the runs a little: the line is
        // measured as if one were on, so that it fits wherever it stands.
        GenTreePaintState state;
        state.opaque = true;
        const int end = DrawLine(m_measure, index, QRect(0, 0, 1, size.height()), state, false);
        size.setWidth(end + Platform::ScalePixels(4, m_ctrl.Scale()));
        if (item != nullptr)
            item->m_size = size;
        return size;
    }

private:
    // Lays the line's columns out in the row's rectangle after the icon, with the selection frame
    // when asked (drawn on a painting canvas); returns the x after its last character.
    int DrawLine(Platform::Canvas& canvas, const QModelIndex& index, const QRect& rect, GenTreePaintState& state,
                 bool selected) const
    {
        const int textLeft = rect.left() + m_ctrl.IconSize() + Platform::ScalePixels(2, m_ctrl.Scale());
        Platform::CanvasFont font;
        font.family = m_ctrl.font().family().toStdU16String();
        font.pixelHeight = QFontInfo(m_ctrl.font()).pixelSize();
        GenTreeLinePainter line(canvas, font, m_ctrl.Scale(), state, &m_ctrl.TextWidths());
        const int top = rect.top() + (rect.height() - canvas.FontMetrics().height) / 2 - 1;
        const ShadowNode* shadow = GenTreeCtrl::ShadowOf(m_ctrl.itemFromIndex(index));
        const int end = shadow != nullptr ? line.DrawItem(shadow->m_item, textLeft, top)
                                          : line.DrawMissingItem(textLeft, top);
        if (selected)
            line.DrawSelectionFrame({textLeft, rect.top(), end, rect.bottom() + 1}, end, false);
        return end;
    }

    GenTreeCtrl& m_ctrl;
    mutable MeasuringCanvas m_measure;
};

}  // namespace

GenTreeCtrl::GenTreeCtrl(QWidget* parent) : QTreeWidget(parent), m_mirror(*this)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // The column is sized by FitColumn; every shown line counts, not only those near the view.
    header()->setStretchLastSection(false);
    header()->setResizeContentsPrecision(-1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformRowHeights(true);
    setItemDelegate(new GenTreeItemDelegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetBackgroundColour(0xFFFFFF);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpansion(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnExpansion(item, false); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (const ShadowNode* shadow = ShadowOf(current))
            m_mirror.OnSelChanging(*shadow);
    });
}

// The items go with the widget, after the mirror's records: no notification may reach them then.
GenTreeCtrl::~GenTreeCtrl()
{
    disconnect(this, nullptr, this, nullptr);
}

void GenTreeCtrl::InitImageList(float scale)
{
    m_scale = scale;
    m_iconSize = GenTreeIcons::IconSizeForScale(scale);
    m_icons = GenTreeIcons::MakeIcons(m_iconSize);
    setIconSize(QSize(m_iconSize, m_iconSize));
    ForgetLineWidths();
}

void GenTreeCtrl::SetBackgroundColour(COLORREF colour)
{
    m_background = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Platform::ToQColor(colour));
    // The selection is the dotted frame the lines draw, not a filled bar.
    palette.setColor(QPalette::Highlight, Platform::ToQColor(colour));
    setPalette(palette);
    viewport()->update();
}

ShadowNode* GenTreeCtrl::ShadowOf(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return nullptr;
    return reinterpret_cast<ShadowNode*>(item->data(0, kShadowRole).value<quintptr>());
}

// ---- the mirror's item operations ---------------------------------------------------------------

GenTreeItemHandle GenTreeCtrl::InsertItem(GenTreeItemHandle parent, Position position, GenTreeItemHandle after,
                                          std::u16string_view text, ShadowNode* data)
{
    HoldDrawing();
    auto* item = new GenTreeLineItem();
    item->setText(0, ToQString(text));
    item->setData(0, kShadowRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(data)));
    QTreeWidgetItem* parentItem = ItemOf(parent);
    const int count = parentItem != nullptr ? parentItem->childCount() : topLevelItemCount();
    int index = count;
    if (position == Position::First) {
        index = 0;
    } else if (position == Position::After) {
        QTreeWidgetItem* previous = ItemOf(after);
        QTreeWidgetItem* last = count == 0 ? nullptr : parentItem != nullptr ? parentItem->child(count - 1)
                                                                            : topLevelItem(count - 1);
        if (previous != last)  // appending is the common case; finding the position is linear
            index = (parentItem != nullptr ? parentItem->indexOfChild(previous) : indexOfTopLevelItem(previous)) + 1;
    }
    if (parentItem != nullptr)
        parentItem->insertChild(index, item);
    else
        insertTopLevelItem(index, item);
    return item;
}

void GenTreeCtrl::DeleteItem(GenTreeItemHandle item)
{
    HoldDrawing();
    ++m_hostCalls;
    delete ItemOf(item);
    --m_hostCalls;
}

void GenTreeCtrl::SetItemText(GenTreeItemHandle item, std::u16string_view text)
{
    HoldDrawing();
    ItemOf(item)->setText(0, ToQString(text));
    if (GenTreeLineItem* line = LineItemOf(ItemOf(item)))
        line->m_size = QSize();
}

void GenTreeCtrl::SetItemBold(GenTreeItemHandle item, bool bold)
{
    HoldDrawing();
    QFont font = this->font();
    font.setBold(bold);
    ItemOf(item)->setFont(0, font);
    if (GenTreeLineItem* line = LineItemOf(ItemOf(item)))
        line->m_size = QSize();
}

void GenTreeCtrl::SetItemImage(GenTreeItemHandle item, int image)
{
    HoldDrawing();
    ItemOf(item)->setData(0, kImageRole, image);
}

void GenTreeCtrl::SetItemExpanded(GenTreeItemHandle item, bool expanded)
{
    HoldDrawing();
    ++m_hostCalls;
    ItemOf(item)->setExpanded(expanded);
    --m_hostCalls;
}

void GenTreeCtrl::BeginUpdate()
{
    m_syncing = true;
}

void GenTreeCtrl::HoldDrawing()
{
    if (!m_syncing || m_drawingHeld)
        return;
    m_drawingHeld = true;
    setUpdatesEnabled(false);
}

void GenTreeCtrl::EndUpdate()
{
    m_syncing = false;
    if (!m_drawingHeld)
        return;
    m_drawingHeld = false;
    ScheduleFit();
    setUpdatesEnabled(true);
    viewport()->update();
}

// ---- the column's width ---------------------------------------------------------------------------

void GenTreeCtrl::ScheduleFit()
{
    // Once the item operations of the moment are done: an expand-all expands line after line,
    // and measuring every shown line after each would take the square of their number.
    if (m_fitPending)
        return;
    m_fitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fitPending = false;
            m_contentWidth = std::max(0, sizeHintForColumn(0));
            FitColumn();
        },
        Qt::QueuedConnection);
}

void GenTreeCtrl::ForgetLineWidths()
{
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it)
        if (GenTreeLineItem* line = LineItemOf(*it))
            line->m_size = QSize();
    ScheduleFit();
}

void GenTreeCtrl::FitColumn()
{
    const int width = std::max(m_contentWidth, viewport()->width());
    if (columnWidth(0) != width)
        setColumnWidth(0, width);
}

void GenTreeCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    FitColumn();
}

// ---- notifications --------------------------------------------------------------------------------

void GenTreeCtrl::OnExpansion(QTreeWidgetItem* item, bool expanded)
{
    if (m_hostCalls != 0)
        return;
    if (ShadowNode* shadow = ShadowOf(item))
        m_mirror.OnItemExpanding(*shadow, expanded);
    ScheduleFit();
}

void GenTreeCtrl::ExpandAll(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    item->setExpanded(true);  // the mirror inserts the children on the way
    for (int i = 0; i < item->childCount(); ++i)
        ExpandAll(item->child(i));
}

void GenTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Asterisk && (event->modifiers() & Qt::KeypadModifier) != 0) {
        int allow = 0;
        if (m_aboutToExpandAll && m_aboutToExpandAll(allow) && allow == 0) {
            event->accept();
            return;
        }
        ExpandAll(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void GenTreeCtrl::changeEvent(QEvent* event)
{
    // Any change of the font (its hinting or spacing as well) makes the kept sizes stale.
    if (event->type() == QEvent::FontChange) {
        m_textWidths.Clear();
        ForgetLineWidths();
    }
    QTreeWidget::changeEvent(event);
}

void GenTreeCtrl::paintEvent(QPaintEvent* event)
{
    // A background colour set by a line's codes lasts for the rest of one paint only.
    m_paintState = GenTreePaintState();
    QTreeWidget::paintEvent(event);
}
