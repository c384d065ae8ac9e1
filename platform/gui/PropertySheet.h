#pragma once
// Property-sheet pages as a page provider hands them to the device manager: a page description
// (PROPSHEETPAGEW), turned into a page handle, passed to the add-page callback; and the sheet
// window that shows the pages as tabs with OK and Cancel.
//
// Here a page's dialog procedure is the function that builds the page widget for the sheet, with
// the page description as its start parameter (the template and instance are for the procedure's
// own use); the widget then handles its own commands, and its destruction is the page's end.
// What it cannot do: page callbacks, property-sheet notifications (Apply, Kill-active), wizards,
// icons and the other page flags do not exist.

#include <QDialog>

#include <cstdint>
#include <vector>

class QTabWidget;
class QPushButton;

struct PROPSHEETPAGEW;
// Builds the page widget under `parent`; null when the page cannot start.
using PageDialogProc = QWidget* (*)(QWidget* parent, const PROPSHEETPAGEW* page);

struct PROPSHEETPAGEW {
    std::uint32_t dwSize = sizeof(PROPSHEETPAGEW);
    std::uint32_t dwFlags = 0;
    void* hInstance = nullptr;
    int pszTemplate = 0;  // the template's resource number
    PageDialogProc pfnDlgProc = nullptr;
    std::intptr_t lParam = 0;
    void* pfnCallback = nullptr;
};

struct PropertySheetPageRecord {
    PROPSHEETPAGEW page;
};
using HPROPSHEETPAGE = PropertySheetPageRecord*;
// The device manager's add-page callback: TRUE when it took the page.
using LPFNADDPROPSHEETPAGE = int (*)(HPROPSHEETPAGE page, std::intptr_t parameter);

// Copies the description into a new page handle; null when it is not usable.
HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
int DestroyPropertySheetPage(HPROPSHEETPAGE page);

namespace Platform {

// The Properties sheet of a device: its pages as tabs, OK and Cancel. The sheet owns the page
// handles given to it; closing it (either button) destroys the page widgets, then the handles.
class CPropertySheet : public QDialog {
public:
    CPropertySheet(const QString& title, QWidget* parent = nullptr);
    ~CPropertySheet() override;

    // Builds the page's widget as a tab titled with the widget's window title; false (and the
    // handle destroyed) when the page's procedure gives none.
    bool AddPage(HPROPSHEETPAGE page);
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Destroys the pages now (as closing does); called once.
    void DestroyPages();

protected:
    void done(int result) override;

private:
    QTabWidget* m_tabs;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    std::vector<HPROPSHEETPAGE> m_pages;
    std::vector<QWidget*> m_widgets;
};

}  // namespace Platform
