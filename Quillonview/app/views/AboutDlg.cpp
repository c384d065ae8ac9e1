/*
 * Builds the About, legal-notices and fatal-error dialogs in code, each laid out from top to
 * bottom by its constructor. The About box takes its text and table rows from helper functions,
 * and its legal button opens the second dialog, whose text is inflated from an embedded resource.
 * A fatal error goes either to the installed user-interface services or to the Qt dialog here. The
 * widgets get the dialog as parent, so Qt deletes them with it and the member pointers need no
 * cleanup.
 */
#include "Quillonview/app/views/AboutDlg.h"

#include "Quillonview/app/views/QtText.h"
#include "platform/gui/UiServices.h"
#include "platform/res/Resources.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <typeinfo>

namespace {

// The system list: its two columns share the client width 35 to 65 whatever its size.
class SystemTable final : public QTableWidget {
public:
    SystemTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {}

protected:
    // The widths come from the viewport, which leaves out the frame and a visible scroll bar, so
    // the two columns fit the area where cells are drawn.
    void resizeEvent(QResizeEvent* event) override
    {
        QTableWidget::resizeEvent(event);
        const auto [first, second] = AboutColumnWidths(viewport()->width());
        setColumnWidth(0, first);
        setColumnWidth(1, second);
    }
};

}  // namespace

CAboutDlg::CAboutDlg(const SystemInfo& info, const std::u16string& productVersion, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Quillonview"));
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(QStringLiteral("<span style='font-size:20pt; font-weight:bold; color:#0060A0'>Quillonview</span>"), this);
    logo->setAlignment(Qt::AlignCenter);
    logo->setMinimumHeight(80);
    layout->addWidget(logo);
    layout->addWidget(new QLabel(QStringLiteral("Product Details:"), this));
    m_details = new QPlainTextEdit(this);
    m_details->setReadOnly(true);
    QString details = ToQ(AboutProductDetails(productVersion));
    // Turns each CR LF pair into the single \n that Qt text uses for a line break.
    details.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_details->setPlainText(details);
    m_details->setMaximumHeight(90);
    layout->addWidget(m_details);
    layout->addWidget(new QLabel(QStringLiteral("System details:"), this));
    const auto rows = AboutSystemRows(info);
    // The table gets its final row count here, because setItem() does not add rows.
    m_system = new SystemTable(int(rows.size()), 2, this);
    m_system->setHorizontalHeaderLabels({QStringLiteral("System Info"), QStringLiteral("Version")});
    m_system->verticalHeader()->hide();
    m_system->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting on, a row could move as soon as its first cell is set, and the second cell
    // would then land in another row.
    m_system->setSortingEnabled(false);
    for (size_t i = 0; i < rows.size(); ++i) {
        m_system->setItem(int(i), 0, new QTableWidgetItem(ToQ(rows[i].first)));
        m_system->setItem(int(i), 1, new QTableWidgetItem(ToQ(rows[i].second)));
    }
    // A stretched last section would override the second width that SystemTable sets.
    m_system->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(m_system);
    auto* buttons = new QDialogButtonBox(this);
    // For a button with ActionRole the box emits neither accepted nor rejected, so this one needs
    // its own click handler; the AcceptRole of the next one makes the box emit accepted.
    QPushButton* legal = buttons->addButton(QStringLiteral("Legal Notices"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(legal, &QPushButton::clicked, [this] { OnLegalNotices(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(420, 520);
}

void CAboutDlg::OnLegalNotices()
{
    hide();
    CLegalDlg legal(parentWidget());
    legal.exec();
    show();
}

CLegalDlg::CLegalDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillonview - Legal Notices"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QTextBrowser(this);
    // Keeps a clicked link from replacing the notices with its target.
    m_text->setOpenLinks(false);
    QPalette p = m_text->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    m_text->setPalette(p);
    // A missing resource gives an empty string, so the dialog still opens, with a blank page.
    const Platform::Resource* r = Platform::FindResource("ZIP", 334);
    const std::string notices = r ? InflateLegalNotices(r->data, r->size, kLegalNoticesLimit) : std::string();
    m_text->setHtml(QString::fromUtf8(notices.data(), qsizetype(notices.size())));
    layout->addWidget(m_text);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(640, 520);
}

CFatalDlg::CFatalDlg(const std::u16string& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Application error"));
    auto* layout = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(ToQ(text), this);
    m_edit->setReadOnly(true);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(350, 200);
}

// Reads the text back from the control, so line breaks come back as \n.
std::u16string CFatalDlg::Text() const
{
    return FromQ(m_edit->toPlainText());
}

void ShowFatalError(const std::u16string& text)
{
    Platform::IUiServices& services = Platform::UiServices();
    // typeid compares the object's exact class, so a class derived from QtUiServices also counts
    // as a replacement and gets the MessageBox call.
    if (typeid(services) != typeid(Platform::QtUiServices)) {
        services.MessageBox(nullptr, text, u"Application error", Platform::kMbOk | Platform::kMbIconError);
        return;
    }
    CFatalDlg dialog(text);
    dialog.exec();
}
