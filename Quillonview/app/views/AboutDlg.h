#pragma once
// The About box (product details, the system components found at start-up, a button for the
// legal notices), the legal notices dialog, and the fatal-error dialog of the last-chance
// handlers.

#include "Quillonview/app/SystemInfo.h"

#include <QDialog>

class QPlainTextEdit;
class QTableWidget;
class QTextBrowser;

class CAboutDlg : public QDialog {
public:
    CAboutDlg(const SystemInfo& info, const std::u16string& productVersion, QWidget* parent = nullptr);
    QPlainTextEdit& ProductDetails() { return *m_details; }
    QTableWidget& SystemDetails() { return *m_system; }
    // "Legal Notices": hides this box until the legal dialog is closed.
    void OnLegalNotices();

private:
    QPlainTextEdit* m_details;
    QTableWidget* m_system;
};

class CLegalDlg : public QDialog {
public:
    explicit CLegalDlg(QWidget* parent = nullptr);
    QTextBrowser& Text() { return *m_text; }

private:
    QTextBrowser* m_text;
};

class CFatalDlg : public QDialog {
public:
    CFatalDlg(const std::u16string& text, QWidget* parent = nullptr);
    std::u16string Text() const;

private:
    QPlainTextEdit* m_edit;
};

// Shows the fatal-error dialog modally (through the installed user-interface services when a
// test replaced them, so that nothing blocks without a screen).
void ShowFatalError(const std::u16string& text);
