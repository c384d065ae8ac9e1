/*
 * Turns page descriptions into heap-allocated handles and shows their widgets as tabs in a dialog.
 * AddPage takes ownership of a handle and has its procedure build the widget; DestroyPages ends
 * both, from done or, at the latest, from the destructor.
 */
#include "platform/gui/PropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page)
{
    // A structure smaller than this one is refused, since the copy below reads all of it.
    if (page == nullptr || page->dwSize < sizeof(PROPSHEETPAGEW) || page->pfnDlgProc == nullptr) return nullptr;
    return new PropertySheetPageRecord{*page};
}

int DestroyPropertySheetPage(HPROPSHEETPAGE page)
{
    if (page == nullptr) return 0;
    delete page;
    return 1;
}

namespace Platform {

CPropertySheet::CPropertySheet(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("sheetTabs"));
    layout->addWidget(m_tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("sheetOk"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("sheetCancel"));
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CPropertySheet::~CPropertySheet() { DestroyPages(); }

bool CPropertySheet::AddPage(HPROPSHEETPAGE page)
{
    if (page == nullptr) return false;
    // The procedure gets the handle's own copy of the description, so the widget may keep that
    // pointer until it is destroyed.
    QWidget* widget = page->page.pfnDlgProc(m_tabs, &page->page);
    if (widget == nullptr) {
        // The handle is gone after a failure too, so the caller must not destroy it again.
        DestroyPropertySheetPage(page);
        return false;
    }
    m_pages.push_back(page);
    m_widgets.push_back(widget);
    m_tabs->addTab(widget, widget->windowTitle());
    return true;
}

void CPropertySheet::DestroyPages()
{
    // The pages end first (their widgets may still use what their handles describe).
    for (QWidget* w : m_widgets) delete w;
    // Emptied lists make a second call harmless, as when the destructor runs after done.
    m_widgets.clear();
    for (HPROPSHEETPAGE p : m_pages) DestroyPropertySheetPage(p);
    m_pages.clear();
}

void CPropertySheet::done(int result)
{
    // Pages end before the base class reports the result, so their widgets no longer exist when
    // exec returns.
    DestroyPages();
    QDialog::done(result);
}

}  // namespace Platform
