#pragma once
// The program's one application object: it brings the process up in a fixed order (registry
// clean-up, folders, start-up template task, system information, command line, settings, the
// document and the main window, the control thread), runs the event loop behind last-chance
// handlers, and on exit stops the control thread and writes the settings back.

#include "Quillonview/app/QvxCommandLineInfo.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/SettingsFile.h"
#include "Quillonview/app/SystemInfo.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "platform/os/UserNotifier.h"

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CQuillonviewDoc;
class ControlThread;

class CQuillonviewApp {
public:
    CQuillonviewApp();
    ~CQuillonviewApp();
    CQuillonviewApp(const CQuillonviewApp&) = delete;
    CQuillonviewApp& operator=(const CQuillonviewApp&) = delete;

    // The start-up; false ends the program (ExitInstance still runs). `arguments` are the
    // parameters after the program name.
    bool InitInstance(const std::vector<std::u16string>& arguments);
    // The event loop inside the last-chance handlers; its exit code.
    int Run();
    // The shut-down; its exit code (0, or 1 after a failure).
    int ExitInstance();

    void OnAppAbout();

    SystemInfo m_systemInfo;
    CQvxOptions m_options;
    int32_t m_standard = 0;
    int32_t m_lastTsStandard = -1;
    int32_t m_lastAtsc3Standard = -1;
    int32_t m_lastSmpte2110Standard = 7;
    std::filesystem::path m_settingsPath;
    std::filesystem::path m_dataFolder;
    std::filesystem::path m_programFolder;
    std::u16string m_cfPath;
    bool m_wpGiven = false;
    WindowRect m_wpRect;
    bool m_slFlag = false;
    bool m_debugFlag = false;
    std::u16string m_fileToOpen;
    TableDecoder::ApplicationDecoders m_decoders;
    std::unique_ptr<ControlThread> m_controlThread;
    std::unique_ptr<SettingsChoice> m_settings;
    std::unique_ptr<CQuillonviewDoc> m_document;
    std::unique_ptr<CMainFrame> m_mainFrame;

private:
    bool InitInstanceGuarded(const std::vector<std::u16string>& arguments);
    void StopControlThread();
    void SaveWindowPlacement();
    // Lines for the message bar gathered before it exists.
    std::vector<std::u16string> m_startupNotes;
    std::future<void> m_templateTask;
    // The process's message-box notifier before this application put its own in; given back when
    // the application ends, so that nothing shows a box for a window that is gone.
    std::shared_ptr<Platform::IUserNotifier> m_previousNotifier;
    bool m_notifierInstalled = false;
};
