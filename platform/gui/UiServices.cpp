/*
 * Implements the user-interface services with Qt dialogs and holds the instance that the whole
 * process uses. The instance is created on first need and can be replaced at run time; a mutex
 * guards the pointer, not the calls made through it. The notifier takes messages from any thread,
 * moves them to the application's thread and shows them through whichever services are installed
 * at that moment.
 */
#include "platform/gui/UiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <mutex>

namespace Platform {

namespace {

QString Q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string U(const QString& text)
{
    // The length is passed explicitly, so the copy does not stop at a null character inside the
    // text.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

std::mutex g_mutex;
// Null means that the Qt services are to be created on the next use.
std::shared_ptr<IUiServices> g_services;

// Returns a shared copy, so the lock is released before any dialog opens. Holding it during a
// modal box would block every other request for the services until the box closed.
std::shared_ptr<IUiServices> CurrentServices()
{
    std::lock_guard lock(g_mutex);
    if (!g_services)
        g_services = std::make_shared<QtUiServices>();
    return g_services;
}

}  // namespace

// ---- Qt services -------------------------------------------------------------------------------

std::int32_t QtUiServices::MessageBox(QWidget* parent, std::u16string_view text, std::u16string_view caption,
                                      std::uint32_t style)
{
    QMessageBox box(parent);
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    // The style packs two choices: bits 4 to 7 select the icon and bits 0 to 3 the buttons. 0x34
    // splits into 0x30, the warning icon, and 0x04, Yes and No, so the answer is 6 or 7.
    switch (style & 0xF0) {
        case kMbIconError: box.setIcon(QMessageBox::Critical); break;
        case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
        case kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
        case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    // An unlisted button value falls back to a single OK button.
    switch (style & 0x0F) {
        case kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // Qt's button codes differ from the result numbers callers expect, so they are translated
    // here.
    switch (box.exec()) {
        case QMessageBox::Cancel: return kIdCancel;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        default: return kIdOk;
    }
}

void QtUiServices::Beep()
{
    QApplication::beep();
}

std::optional<std::u16string> QtUiServices::AskOpenFile(QWidget* parent, std::u16string_view title,
                                                        std::u16string_view folder, std::u16string_view filter)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, Q(title), Q(folder), Q(filter));
    // Qt reports a cancelled dialog as an empty name; the other two dialogs are read the same way.
    if (chosen.isEmpty())
        return std::nullopt;
    return U(chosen);
}

std::optional<std::u16string> QtUiServices::AskSaveFile(QWidget* parent, std::u16string_view title,
                                                        std::u16string_view proposedPath, std::u16string_view filter)
{
    const QString chosen = QFileDialog::getSaveFileName(parent, Q(title), Q(proposedPath), Q(filter));
    if (chosen.isEmpty())
        return std::nullopt;
    return U(chosen);
}

std::optional<std::u16string> QtUiServices::AskFolder(QWidget* parent, std::u16string_view title,
                                                      std::u16string_view folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, Q(title), Q(folder));
    if (chosen.isEmpty())
        return std::nullopt;
    return U(chosen);
}

bool QtUiServices::OpenWithDesktop(std::u16string_view path)
{
    if (path.empty())
        return false;
    // A file URL built from the path as it stands: no shell ever parses it.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

// ---- process-wide ------------------------------------------------------------------------------

IUiServices& UiServices()
{
    // The shared pointer is kept alive by the global until replaced; callers use it at once.
    return *CurrentServices();
}

std::shared_ptr<IUiServices> SetUiServices(std::shared_ptr<IUiServices> services)
{
    std::lock_guard lock(g_mutex);
    // The caller gets a usable object even when no services existed yet, so it can hand the result
    // back later to restore the earlier state.
    std::shared_ptr<IUiServices> previous = g_services ? g_services : std::make_shared<QtUiServices>();
    // A null pointer is stored as it is; CurrentServices then creates the Qt services on the next
    // request.
    g_services = std::move(services);
    return previous;
}

// ---- notifier ----------------------------------------------------------------------------------

void GuiUserNotifier::ShowMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind)
{
    // Kinds other than error and warning get the information icon.
    const std::uint32_t icon = kind == UserMessageKind::Error     ? kMbIconError
                               : kind == UserMessageKind::Warning ? kMbIconWarning
                                                                  : kMbIconInformation;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no box can be shown, as during early start-up, so the message
    // goes to the stderr notifier.
    if (!app) {
        StderrUserNotifier().ShowMessage(text, caption, kind);
        return;
    }
    // The lambda owns copies of both texts, so it does not depend on the caller's views.
    std::u16string t(text), c(caption);
    auto show = [t, c, icon] {
        // Holding the pointer keeps these services alive until the box closes, even if
        // SetUiServices replaces them meanwhile.
        std::shared_ptr<IUiServices> services = CurrentServices();
        services->MessageBox(nullptr, t, c, kMbOk | icon);
    };
    // The application's thread must call directly: a blocking queued call to its own thread would
    // wait for itself forever. Another thread sleeps until the box is closed, so the application's
    // thread must not be waiting for that thread at the same time.
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}

}  // namespace Platform
