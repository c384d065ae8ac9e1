// The program's entry: the Qt application, then the application object's start-up, event loop
// and shut-down.

#include "Quillonview/app/views/QuillonviewApp.h"
#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/ZqapiDeviceSource.h"
#include "platform/devices/network/SimNetworkDevices.h"

#include "Quillonview/app/views/MainFrame.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// SIGTERM and SIGINT (a session ending, a terminal's Ctrl+C) close the main window the way the
// operator would, so the control thread stops and the settings are written. The handler only
// writes a byte; the GUI thread reads it.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Ends whatever holds the program in an event loop of its own: an open menu, and each modal
// dialog (a file choice, a message box), innermost first, as its Cancel would. Their callers then
// go on as after a cancel, back to the main event loop, where the window closes.
void EndModalWidgets()
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break;
    }
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;  // it would not go: the close below must not wait for it
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a display there is nothing to show: say so in one line.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool explicitPlatform = platform && *platform;
    if (!explicitPlatform && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "quillonview: no display (set DISPLAY or WAYLAND_DISPLAY, or run it under xvfb-run)\n");
        return 2;
    }
    QApplication qt(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quillonview"));
    QGuiApplication::setOrganizationName(QStringLiteral("Morvik"));

    // The maker's network devices belong in the adapter list. Those of a catalogue of simulated
    // devices run in this process, beside the cards the device library simulates.
    Platform::Devices::LoadEnvironmentNetworkDevicesOnce();
    ZqapiDeviceSource::IncludeNetworkDevices(true);

    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(WideText::FromUtf8(argv[i]));

    int rc = 1;
    {
        CQuillonviewApp app;
        // The signalling protocols of the ATSC 3.0 analysis, whose MPEG-H streams copy the MHAS
        // templates from the application's decoders; unregistered before the decoders go.
        Atsc3::RegisterAtsc3Protocols(&app.m_decoders);
        struct Unregister {
            ~Unregister() { Atsc3::RegisterAtsc3Protocols(nullptr); }
        } unregister;
        // The signals are caught before the window shows: a signal during the start-up waits in
        // the pipe and closes the window once the event loop runs.
        std::unique_ptr<QSocketNotifier> notifier;
        bool closeRequested = false;
        bool running = false;  // the start-up is over: the main event loop runs
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
            notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [&app, &closeRequested, &running] {
                char byte;
                [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
                // A dialog open at the time (also one of the start-up) must not hold the signal.
                EndModalWidgets();
                // The window closes from the main event loop: during the start-up, once it is over.
                if (running && app.m_mainFrame)
                    QTimer::singleShot(0, app.m_mainFrame.get(), [&app] { app.m_mainFrame->close(); });
                else
                    closeRequested = true;
            });
            struct sigaction action = {};
            action.sa_handler = OnTerminationSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGINT, &action, nullptr);
        }
        if (app.InitInstance(arguments)) {
            if (closeRequested && app.m_mainFrame)
                QTimer::singleShot(0, app.m_mainFrame.get(), [&app] { app.m_mainFrame->close(); });
            running = true;
            rc = app.Run();
            const int exitRc = app.ExitInstance();
            if (rc == 0)
                rc = exitRc;
        } else {
            app.ExitInstance();
            rc = 1;
        }
    }
    return rc;
}
