/*
 * Shows the TR 101 290 indicators as a tree of three groups, with a coloured lamp and text columns
 * for each row. m_rows holds the state to be shown; document updates, profile changes and menu
 * commands alter it first and then call Show. Show writes the rows into the tree items, or marks
 * them pending while the view is hidden in a visible window, and showEvent makes up for that.
 * Items are matched to rows by index, so m_items, m_shownLamps and m_rows.Rows() must keep the
 * same order and length.
 */
#include "Quillonview/app/views/Tr101290View.h"

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/views/QtText.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "platform/gui/Colour.h"
#include "platform/gui/DisplayScale.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

using namespace Tr101290;

namespace {

// The lamps are drawn, as the program carries no bitmap images; the icon size of the list
// scales them with the GUI.
QIcon LampIcon(int lamp)
{
    QPixmap pixmap(12, 12);
    // A new QPixmap has undefined content, so it is cleared before the circle is drawn one pixel
    // inside the edge, which leaves room for the outline.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(CTr101290View::LampColour(lamp));
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawEllipse(1, 1, 10, 10);
    return QIcon(pixmap);
}

}  // namespace

CTr101290View::CTr101290View(const CTr101290Database& db, std::function<void()> resetAll,
                             std::function<void()> requestSnapshot, QWidget* parent)
    : QTreeWidget(parent), m_db(db), m_resetAll(std::move(resetAll)), m_requestSnapshot(std::move(requestSnapshot))
{
    setObjectName(QStringLiteral("Tr101290View"));
    setRootIsDecorated(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    const auto columns = m_rows.Columns(Platform::LayoutScaleOf(screen()));
    setColumnCount(int(columns.size()));
    QStringList headers;
    for (const auto& c : columns)
        headers << ToQ(c.header);
    setHeaderLabels(headers);
    for (int i = 0; i < int(columns.size()); ++i) {
        header()->resizeSection(i, columns[size_t(i)].width);
        headerItem()->setTextAlignment(i, columns[size_t(i)].centred ? Qt::AlignCenter : Qt::AlignLeft);
    }
    // The count and time columns hold their header and the widest text they show whole, in the
    // view's font: a time of the last error from the start.
    FitColumn(1, QStringLiteral("0000000"));
    FitColumn(2, QStringLiteral("0000-00-00 00:00:00"));
    QTreeWidgetItem* groups[3] = {};
    for (int g = 1; g <= 3; ++g) {
        groups[g - 1] = new QTreeWidgetItem(this, {ToQ(CTr101290ListRows::GroupHeader(g))});
        groups[g - 1]->setFirstColumnSpanned(true);
        groups[g - 1]->setExpanded(true);
    }
    for (const auto& row : m_rows.Rows()) {
        // Groups count from 1 and the array from 0: a row of group 3 goes under groups[2].
        auto* item = new QTreeWidgetItem(groups[row.group - 1]);
        // The indicator is kept in the user role of column 0, where ItemOf looks for it; WriteRows
        // keeps the lamp in the same role of column 1.
        item->setData(0, Qt::UserRole, row.indicator);
        for (int i = 1; i < 3; ++i)
            item->setTextAlignment(i, Qt::AlignCenter);
        m_items.push_back(item);
    }
    // -1 differs from every lamp numbered 0 or higher, so the first WriteRows sets those icons.
    m_shownLamps.assign(m_items.size(), -1);
    for (int lamp = 0; lamp < int(m_lampIcons.size()); ++lamp)
        m_lampIcons[size_t(lamp)] = LampIcon(lamp);
    expandAll();
    SetBackgroundColour(0xEBFFFB);
    Show();
}

QColor CTr101290View::LampColour(int lamp)
{
    switch (lamp) {
        case CTr101290ListRows::kLampRed: return QColor(0xE0, 0x20, 0x20);
        case CTr101290ListRows::kLampOrange: return QColor(0xF0, 0xA0, 0x20);
        case CTr101290ListRows::kLampGreen: return QColor(0x20, 0xC0, 0x20);
        default: return QColor(0xA0, 0xA0, 0xA0);
    }
}

// Searches the rows one by one and returns null when no row carries the indicator.
QTreeWidgetItem* CTr101290View::ItemOf(int indicator) const
{
    for (QTreeWidgetItem* item : m_items)
        if (item->data(0, Qt::UserRole).toInt() == indicator)
            return item;
    return nullptr;
}

void CTr101290View::Show()
{
    // Rows are deferred only when the enclosing window is visible but this view is not, as on a
    // tab in the background. Before the window is shown, or when the view is itself the window,
    // they are written at once.
    if (!isVisible() && window() != this && window()->isVisible()) {
        m_rowsPending = true;
        return;
    }
    WriteRows();
}

void CTr101290View::CatchUp()
{
    // Several updates made while hidden end in a single write, since m_rows already holds the
    // latest state.
    if (m_rowsPending)
        WriteRows();
}

void CTr101290View::showEvent(QShowEvent* event)
{
    // The rows are brought up to date before the base class handles the event, so the view does
    // not first appear with old values.
    CatchUp();
    QTreeWidget::showEvent(event);
}

void CTr101290View::WriteRows()
{
    m_rowsPending = false;
    const auto& rows = m_rows.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = m_items[i];
        const int lamp = rows[i].lamp;
        // Icons are replaced only when the lamp changes; a number outside m_lampIcons gets an icon
        // drawn on the spot.
        if (lamp != m_shownLamps[i]) {
            const bool known = lamp >= 0 && lamp < int(m_lampIcons.size());
            item->setIcon(0, known ? m_lampIcons[size_t(lamp)] : LampIcon(lamp));
            item->setData(1, Qt::UserRole, lamp);
            m_shownLamps[i] = lamp;
        }
        // An unchanged text leaves its row alone.
        for (int c = 0; c < 4; ++c)
            item->setText(c, ToQ(rows[i].columns[size_t(c)]));
        for (const int c : {1, 2})
            FitColumn(c, sizeHintForIndex(indexFromItem(item, c)).width());
    }
}

void CTr101290View::FitColumn(int column, const QString& text)
{
    // The item delegate draws a text with a margin of the focus frame's width and one pixel on
    // each side (and a pixel for the rounding of the text's width).
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    FitColumn(column, QFontMetrics(font()).horizontalAdvance(text) + margin);
}

void CTr101290View::FitColumn(int column, int width)
{
    // Columns only grow: at a section size of 120, a need of 90 changes nothing and a need of 130
    // widens it. A column widened by the user is therefore never narrowed here.
    const int needed = std::max(width, header()->sectionSizeHint(column));
    if (needed > header()->sectionSize(column))
        header()->resizeSection(column, needed);
}

void CTr101290View::SetBackgroundColour(uint32_t colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Platform::ToQColor(colour));
    setPalette(p);
    viewport()->update();
}

void CTr101290View::OnDocumentUpdate(uint32_t hint)
{
    // The hint is a bit mask, so this view reacts even when other bits are set along with its own.
    if ((hint & kHintTr101290) == 0)
        return;
    // The rows take in the database even while the view is hidden; only writing them to the tree
    // can wait.
    if (m_rows.Update(m_db))
        Show();
}

void CTr101290View::LoadProfile(const std::u16string& name)
{
    CProfileLoader loader;
    // A failed load marks the profile invalid, and the rows are still updated and shown.
    if (!loader.LoadProfile(name, m_rows.Profile()))
        m_rows.Profile().m_valid = false;
    // The rows are rewritten whatever the database's changed flag says.
    CTr101290Database copy(m_db);
    // The flag is set on a local copy because m_db is a const reference.
    copy.m_changed = true;
    m_rows.Update(copy);
    Show();
}

void CTr101290View::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    const DeviceSettings& o = oldOptions.GetDeviceSettings();
    const DeviceSettings& n = newOptions.GetDeviceSettings();
    // Without `force`, a change to the standard or to any one of the three profile names is enough
    // to reload.
    if (!force && o.standard == n.standard && o.tr101290.dvbProfile == n.tr101290.dvbProfile &&
        o.tr101290.atscProfile == n.tr101290.atscProfile && o.tr101290.isdbProfile == n.tr101290.isdbProfile)
        return;
    LoadProfile(CTr101290ListRows::ProfileNameFor(n.standard, n.tr101290.dvbProfile, n.tr101290.atscProfile,
                                                  n.tr101290.isdbProfile));
}

void CTr101290View::RunCommand(int command)
{
    const auto result = m_rows.OnCommand(command);
    if (result.sendReset && m_resetAll)
        m_resetAll();
    if (result.requestSnapshot && m_requestSnapshot)
        m_requestSnapshot();
    // With no snapshot callback, the rows are refreshed here straight from the database. The copy
    // is made after m_resetAll has run, so it picks up whatever that call has already changed.
    if (!m_requestSnapshot) {
        CTr101290Database copy(m_db);
        copy.m_changed = true;
        m_rows.Update(copy);
        Show();
    }
}

void CTr101290View::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // The menu is built anew each time from the commands m_rows offers at that moment; a command
    // that is neither start nor stop gets the "Clear all errors" text.
    for (const int command : m_rows.MenuCommands()) {
        const QString text = command == CTr101290ListRows::kCmdStart  ? QStringLiteral("Start RT analysis")
                             : command == CTr101290ListRows::kCmdStop ? QStringLiteral("Stop RT analysis")
                                                                      : QStringLiteral("Clear all errors");
        menu.addAction(text, this, [this, command] { RunCommand(command); });
    }
    menu.exec(event->globalPos());
}
