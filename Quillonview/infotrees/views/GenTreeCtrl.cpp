#include "Quillonview/infotrees/views/GenTreeCtrl.h"

#include "Quillonview/infotrees/views/GenTreeIcons.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/DisplayScale.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kShadowRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Paints a line: background, icon, the three columns with their codes, the selection frame.
class GenTreeItemDelegate final : public QStyledItemDelegate {
public:
    explicit GenTreeItemDelegate(GenTreeCtrl& ctrl) : QStyledItemDelegate(&ctrl), m_ctrl(ctrl) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QTreeWidgetItem* item = m_ctrl.itemFromIndex(index);
        const QRect rect = option.rect;
        painter->save();
        painter->fillRect(rect, Platform::ToQColor(m_ctrl.BackgroundColour()));
        const int iconSize = m_ctrl.IconSize();
        const int image = index.data(kImageRole).isValid() ? index.data(kImageRole).toInt() : -1;
        if (image >= 0 && image < static_cast<int>(m_ctrl.Icons().size()))
            painter->drawImage(QPoint(rect.left(), rect.top() + (rect.height() - iconSize) / 2),
                               m_ctrl.Icons()[static_cast<std::size_t>(image)]);
        const int textLeft = rect.left() + iconSize + Platform::ScalePixels(2, m_ctrl.Scale());
        Platform::PainterCanvas canvas(*painter);
        Platform::CanvasFont font;
        font.family = m_ctrl.font().family().toStdU16String();
        font.pixelHeight = QFontInfo(m_ctrl.font()).pixelSize();
        GenTreeLinePainter line(canvas, font, m_ctrl.Scale(), m_ctrl.PaintState(), &m_ctrl.TextWidths());
        const int top = rect.top() + (rect.height() - canvas.FontMetrics().height) / 2 - 1;
        const ShadowNode* shadow = GenTreeCtrl::ShadowOf(item);
        const int end = shadow != nullptr ? line.DrawItem(shadow->m_item, textLeft, top)
                                          : line.DrawMissingItem(textLeft, top);
        if ((option.state & QStyle::State_Selected) != 0)
            line.DrawSelectionFrame({textLeft, rect.top(), end, rect.bottom() + 1}, end, false);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_ctrl.IconSize() + 2));
        size.setWidth(size.width() + m_ctrl.IconSize() + Platform::ScalePixels(8, m_ctrl.Scale()));
        return size;
    }

private:
    GenTreeCtrl& m_ctrl;
};

}  // namespace

GenTreeCtrl::GenTreeCtrl(QWidget* parent) : QTreeWidget(parent), m_mirror(*this)
{
    setHeaderHidden(true);
    setColumnCount(1);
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
    auto* item = new QTreeWidgetItem();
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
}

void GenTreeCtrl::SetItemBold(GenTreeItemHandle item, bool bold)
{
    HoldDrawing();
    QFont font = this->font();
    font.setBold(bold);
    ItemOf(item)->setFont(0, font);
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
    setUpdatesEnabled(true);
    viewport()->update();
}

// ---- notifications --------------------------------------------------------------------------------

void GenTreeCtrl::OnExpansion(QTreeWidgetItem* item, bool expanded)
{
    if (m_hostCalls != 0)
        return;
    if (ShadowNode* shadow = ShadowOf(item))
        m_mirror.OnItemExpanding(*shadow, expanded);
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
    if (event->type() == QEvent::FontChange)
        m_textWidths.Clear();
    QTreeWidget::changeEvent(event);
}

void GenTreeCtrl::paintEvent(QPaintEvent* event)
{
    // A background colour set by a line's codes lasts for the rest of one paint only.
    m_paintState = GenTreePaintState();
    QTreeWidget::paintEvent(event);
}
