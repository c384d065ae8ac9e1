/*
 * Puts a sortable table view over an AliasEditor, which holds the aliases and their undo history.
 * Text flows from the editor through AliasTableModel and AliasSortModel to the grid, and a
 * finished cell edit goes back the same way through setData(). The buttons call the editor
 * directly; when the list has changed, the model is reset and then the undo and redo buttons are
 * refreshed. Three row numberings meet here: grid rows in display order, model rows from 0, and
 * editor rows from 1, with the column titles in editor row 0.
 */
#include "Quillonview/app/views/AliasEditorDialog.h"

#include "Quillonview/app/views/QtText.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// ---- the grid's models ------------------------------------------------------------------------

// The aliases as table rows: row i shows data row i + 1 of the editor.
class AliasTableModel : public QAbstractTableModel {
public:
    explicit AliasTableModel(AliasEditor& editor, QObject* parent) : QAbstractTableModel(parent), m_editor(editor) {}

    // RowCount() includes the title row, so 3 editor rows give 2 table rows. A valid parent is a
    // cell, and cells have no children, hence 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_editor.RowCount() - 1; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    // A cell the editor does not know gives an empty value for each role. The edit role returns
    // the same text as the display role, so a cell editor opens with the current text.
    QVariant data(const QModelIndex& index, int role) const override
    {
        std::u16string text;
        bool invalid = false;
        if (!m_editor.CellText(index.row() + 1, index.column(), text, &invalid))
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return ToQ(text);
        if (role == Qt::BackgroundRole && index.column() == 1 && invalid)
            return QColor(255, 0, 0);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        std::u16string text;
        m_editor.CellText(0, section, text);
        return ToQ(text);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }
    // Writes the text to the editor first, then announces both cells of the row, so the red mark
    // of the URL cell is redrawn even when the name was edited. onEdited comes last, so its
    // receiver sees the editor after the change.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        m_editor.EditCell(index.row() + 1, index.column(), FromQ(value.toString()));
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(1));
        if (onEdited)
            onEdited();
        return true;
    }
    // Called after the editor has changed. A reset makes the sort model and the grid drop their
    // stored indexes, and with them the selection and the current cell, so callers must read those
    // beforehand.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // May be empty; setData() tests it before the call.
    std::function<void()> onEdited;

private:
    AliasEditor& m_editor;
};

// Sorting changes the display order only, by the editor's comparison of data rows.
class AliasSortModel : public QSortFilterProxyModel {
public:
    AliasSortModel(AliasEditor& editor, QObject* parent) : QSortFilterProxyModel(parent), m_editor(editor) {}

protected:
    // Qt passes indexes of the source model here, not of the sorted one, so adding 1 gives editor
    // rows directly.
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override
    {
        return m_editor.CompareRows(a.row() + 1, b.row() + 1, sortColumn());
    }

private:
    AliasEditor& m_editor;
};

// ---- the dialog -------------------------------------------------------------------------------

namespace {
// Rounds to the nearest pixel, halves away from zero: 25 at scale 1.5 is 37.5 and gives 38; 163 at
// 1.25 is 203.75 and gives 204.
int Scaled(int x, float scale)
{
    return int(std::lround(double(x) * double(scale)));
}
}  // namespace

CAliasEditorDialog::CAliasEditorDialog(std::u16string path, int32_t inputKind, const std::u16string& pendingName,
                                       const std::u16string& pendingUrl, float scale, QWidget* parent)
    : QDialog(parent), m_editor(std::move(path), inputKind, pendingName, pendingUrl)
{
    setObjectName(QStringLiteral("AliasEditor"));
    setWindowTitle(ToQ(AliasEditor::Title(inputKind)));
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 1.15);

    auto* title = new QLabel(QStringLiteral("Assign aliases to URLs for easy selection of inputs"), this);
    title->setFont(large);

    // Makes one toolbar button of 25 x 25 units, scaled. The tips given for undo and redo last
    // only until UpdateControls() runs at the end of the constructor.
    auto tool = [this, scale](const char* name, QStyle::StandardPixmap icon, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setFixedSize(Scaled(25, scale), Scaled(25, scale));
        return b;
    };
    m_undo = tool("Undo", QStyle::SP_ArrowBack, QStringLiteral("Undo"));
    m_redo = tool("Redo", QStyle::SP_ArrowForward, QStringLiteral("Redo"));
    m_add = tool("Add", QStyle::SP_FileDialogNewFolder, QStringLiteral("Add item"));
    m_delete = tool("Delete", QStyle::SP_TrashIcon, QStringLiteral("Delete selected item"));
    connect(m_undo, &QToolButton::clicked, this, [this] { OnUndo(); });
    connect(m_redo, &QToolButton::clicked, this, [this] { OnRedo(); });
    connect(m_add, &QToolButton::clicked, this, [this] { OnAddItem(); });
    connect(m_delete, &QToolButton::clicked, this, [this] { OnDeleteItems(); });

    // Both models keep a reference to m_editor, so they must not be used beyond the life of this
    // dialog.
    m_model = new AliasTableModel(m_editor, this);
    m_model->onEdited = [this] { UpdateControls(); };
    m_sort = new AliasSortModel(m_editor, this);
    m_sort->setSourceModel(m_model);
    // With dynamic sorting on, a row could jump to another place as soon as an edit in it ends.
    m_sort->setDynamicSortFilter(false);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("AliasGrid"));
    m_grid->setModel(m_sort);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // Turning sorting on sorts at once by the header's current section, so the call with -1 has to
    // come after it.
    m_grid->setSortingEnabled(true);
    m_grid->sortByColumn(-1, Qt::AscendingOrder);   // list order until a header is clicked
    m_grid->verticalHeader()->setVisible(false);
    // The sections exist only once the model is set, so these calls must stay below setModel().
    // The name column keeps its width and the URL column takes the rest.
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_grid->setColumnWidth(0, Scaled(163, scale));

    auto* import = new QPushButton(QStringLiteral("Import"), this);
    import->setObjectName(QStringLiteral("Import"));
    auto* exportButton = new QPushButton(QStringLiteral("Export"), this);
    exportButton->setObjectName(QStringLiteral("Export"));
    // The lambda drops the signal's bool argument and calls OnImport() with its empty default
    // path, which makes it ask for a file.
    connect(import, &QPushButton::clicked, this, [this] { OnImport(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
    // Holds the font by reference, so this helper must not be kept beyond the constructor.
    auto label = [this, &large](const char* text, bool big) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        if (big)
            l->setFont(large);
        return l;
    };

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept() and reject() are virtual, so these connections reach the overrides below, which
    // close the editor first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Layout: title; the undo/redo pair left and add/delete right; the grid; import and export
    // each with a label and a hint; margins of 15 and gaps of 7 (scaled).
    auto* top = new QHBoxLayout;
    top->setSpacing(Scaled(7, scale));
    top->addWidget(m_undo);
    top->addWidget(m_redo);
    top->addStretch(1);
    top->addWidget(m_add);
    top->addWidget(m_delete);
    auto* files = new QGridLayout;
    files->setHorizontalSpacing(Scaled(7, scale));
    // Each button spans two grid rows, beside its title and hint; columns 1 and 3 share the spare
    // width equally.
    files->addWidget(import, 0, 0, 2, 1);
    files->addWidget(label("Import Aliases", true), 0, 1);
    files->addWidget(label("Get aliases/URLs from an XML file", false), 1, 1);
    files->addWidget(exportButton, 0, 2, 2, 1);
    files->addWidget(label("Export Aliases", true), 0, 3);
    files->addWidget(label("Save aliases/URLs to an XML file", false), 1, 3);
    files->setColumnStretch(1, 1);
    files->setColumnStretch(3, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(buttons, 0, Qt::AlignBottom);
    bottom->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
    auto* layout = new QVBoxLayout(this);
    const int margin = Scaled(15, scale);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(Scaled(7, scale));
    layout->addWidget(title);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(files);
    layout->addLayout(bottom);

    setMinimumSize(525, 385);
    resize(Scaled(720, scale), Scaled(430, scale));
    UpdateControls();
    // This asks the editor, not the grid, for the row to start on; a value below 1 means none.
    // Editor row 3 is model row 2, which the sort model then maps to its place in the grid.
    if (m_editor.FocusRow() >= 1) {
        const QModelIndex focus = m_sort->mapFromSource(m_model->index(m_editor.FocusRow() - 1, 0));
        m_grid->setCurrentIndex(focus);
    }
}

CAliasEditorDialog::~CAliasEditorDialog() = default;

// Maps each selected grid row back through the sort model. If sorting shows editor row 5 at the
// top, grid row 0 maps to model row 4 and gives 5. The result follows the selection, so it need
// not be ascending.
std::vector<int32_t> CAliasEditorDialog::SelectedRows() const
{
    std::vector<int32_t> rows;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows())
        rows.push_back(m_sort->mapToSource(index).row() + 1);
    return rows;
}

// The current cell is separate from the selection, so this can name a row that SelectedRows()
// leaves out.
int32_t CAliasEditorDialog::FocusRow() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? m_sort->mapToSource(current).row() + 1 : -1;
}

// Tips and enabled states are read from the editor, so code that changes its history must call
// this afterwards.
void CAliasEditorDialog::UpdateControls()
{
    m_undo->setToolTip(ToQ(m_editor.UndoTip()));
    m_undo->setEnabled(m_editor.CanUndo());
    m_redo->setToolTip(ToQ(m_editor.RedoTip()));
    m_redo->setEnabled(m_editor.CanRedo());
}

void CAliasEditorDialog::OnUndo()
{
    m_editor.Undo();
    // The whole model is reset, because the number of rows may differ after the step.
    m_model->Reset();
    UpdateControls();
}

void CAliasEditorDialog::OnRedo()
{
    m_editor.Redo();
    m_model->Reset();
    UpdateControls();
}

// FocusRow() has to be read before the reset, which clears the current cell; with no current cell
// the editor gets -1.
void CAliasEditorDialog::OnAddItem()
{
    m_editor.Add(FocusRow());
    m_model->Reset();
    UpdateControls();
    m_grid->scrollToBottom();
    // Takes the last list entry as the added one: with 4 aliases it is model row 3. The mapping
    // finds its grid row when a sort is active.
    const QModelIndex added = m_sort->mapFromSource(m_model->index(int(m_editor.Aliases().size()) - 1, 0));
    m_grid->setCurrentIndex(added);
    m_grid->selectionModel()->select(added, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_grid->setFocus();
}

// The selection is read before the reset clears it. When the editor reports no deletion, the grid
// and its selection stay as they are.
void CAliasEditorDialog::OnDeleteItems()
{
    if (!m_editor.Delete(SelectedRows()))
        return;
    m_model->Reset();
    UpdateControls();
}

void CAliasEditorDialog::OnImport(const QString& given)
{
    const QString path = given.isEmpty() ? QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                       QStringLiteral("XML Files (*.xml);;All Files (*)"))
                                         : given;
    // A cancelled file dialog gives an empty path. In that case, or when the import fails, the
    // grid keeps its selection.
    if (path.isEmpty() || !m_editor.Import(FromQ(path)))
        return;
    m_model->Reset();
    UpdateControls();
}

void CAliasEditorDialog::OnExport(const QString& given)
{
    QString path = given;
    if (path.isEmpty()) {
        QFileDialog dialog(this, QString(), QString(), QStringLiteral("XML Files (*.xml);;All Files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Completes a typed name without a suffix: "inputs" becomes "inputs.xml", while a name
        // that has one is kept.
        dialog.setDefaultSuffix(QStringLiteral("xml"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().front();
    }
    m_editor.Export(FromQ(path));
}

// The text goes through setData() into the editor, so this must run before Close(). NoUpdate
// leaves the selection as it is.
void CAliasEditorDialog::FinishEdit()
{
    // Moving the current cell away ends a cell edit in progress, which writes its text back.
    m_grid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    setFocus();
}

// FinishEdit() comes first, so that a cell still being edited is in the list when Close(true)
// writes it. A failed write is reported through onWriteFailed, if set, and the dialog then closes
// as accepted all the same.
void CAliasEditorDialog::accept()
{
    FinishEdit();
    std::u16string error;
    if (!m_editor.Close(true, &error) && onWriteFailed)
        onWriteFailed(error);
    m_model->Reset();
    QDialog::accept();
}

// Escape and the window's close button also end here. FinishEdit() is not needed, because the
// edits are being dropped.
void CAliasEditorDialog::reject()
{
    m_editor.Close(false);
    m_model->Reset();
    QDialog::reject();
}
