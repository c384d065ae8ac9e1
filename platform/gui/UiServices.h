#pragma once
// The user-interface services the windows call: message boxes, the beep, the file and folder
// dialogs and opening a file with the desktop's default program. The program installs nothing:
// the Qt implementation is the default. Tests install their own to answer the dialogs and to
// record what the program asked for, since a modal box cannot be clicked without a screen.
//
// Opening a file with the desktop's program hands the path to the desktop as one argument (a
// file URL); it never goes through a shell command line.

#include "platform/os/UserNotifier.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace Platform {

// Buttons and icon of a message box, and the button pressed.
enum MessageBoxStyle : std::uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};
enum MessageBoxResult : std::int32_t { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class IUiServices {
public:
    virtual ~IUiServices() = default;
    // A modal box with the text, the caption, the style's buttons and icon; the button pressed.
    virtual std::int32_t MessageBox(QWidget* parent, std::u16string_view text, std::u16string_view caption,
                                    std::uint32_t style) = 0;
    virtual void Beep() = 0;
    // The file chosen to open (filter in the form "Name (*.ext *.ext2);;Other (*)"); none when
    // the dialog was cancelled.
    virtual std::optional<std::u16string> AskOpenFile(QWidget* parent, std::u16string_view title,
                                                      std::u16string_view folder, std::u16string_view filter) = 0;
    // The file name chosen to save under; none when cancelled.
    virtual std::optional<std::u16string> AskSaveFile(QWidget* parent, std::u16string_view title,
                                                      std::u16string_view proposedPath,
                                                      std::u16string_view filter) = 0;
    // The folder chosen; none when cancelled.
    virtual std::optional<std::u16string> AskFolder(QWidget* parent, std::u16string_view title,
                                                    std::u16string_view folder) = 0;
    // Opens the file with the desktop's program for its type; false when the desktop refused.
    virtual bool OpenWithDesktop(std::u16string_view path) = 0;
};

// The Qt dialogs and the desktop services.
class QtUiServices final : public IUiServices {
public:
    std::int32_t MessageBox(QWidget* parent, std::u16string_view text, std::u16string_view caption,
                            std::uint32_t style) override;
    void Beep() override;
    std::optional<std::u16string> AskOpenFile(QWidget* parent, std::u16string_view title, std::u16string_view folder,
                                              std::u16string_view filter) override;
    std::optional<std::u16string> AskSaveFile(QWidget* parent, std::u16string_view title,
                                              std::u16string_view proposedPath, std::u16string_view filter) override;
    std::optional<std::u16string> AskFolder(QWidget* parent, std::u16string_view title,
                                            std::u16string_view folder) override;
    bool OpenWithDesktop(std::u16string_view path) override;
};

// The process-wide services (the Qt ones until others are installed). GUI thread only.
IUiServices& UiServices();
// Installs services (null restores the Qt ones) and returns the ones replaced.
std::shared_ptr<IUiServices> SetUiServices(std::shared_ptr<IUiServices> services);

// The notifier that worker threads and start-up code reach through the platform's notifier
// interface: it shows the box through the installed services on the GUI thread and, when called
// from another thread, waits until the box was closed.
class GuiUserNotifier final : public IUserNotifier {
public:
    void ShowMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind) override;
};

}  // namespace Platform
