#pragma once
// Message boxes raised away from the GUI: worker threads (fatal errors, warnings about unhandled
// exceptions) and start-up code tell the user through this interface instead of a window of
// their own. The GUI installs a notifier that shows the box on its own thread; tests and
// headless runs use the stderr notifier, which is also the default.

#include <memory>
#include <string_view>

namespace Platform {

// The icon of the box (MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR).
enum class UserMessageKind { Information, Warning, Error };

class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    // Shows a box with the text, the caption and the kind's icon and one OK button. Called from
    // any thread; an interactive notifier returns when the user has closed the box (so that a
    // fatal error ends the process only after it was read), a non-interactive one at once.
    virtual void ShowMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind) = 0;
};

// Writes "<caption>: <text>" with the kind ("Information", "Warning", "Error") to stderr, one
// block per message, and returns at once.
class StderrUserNotifier final : public IUserNotifier {
public:
    void ShowMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind) override;
};

// The process-wide notifier (the stderr one until another is installed). The returned pointer
// keeps it alive for as long as the caller holds it, even if it is replaced meanwhile.
std::shared_ptr<IUserNotifier> GetUserNotifier();
// Installs a notifier (null restores the stderr one) and returns the one it replaces.
std::shared_ptr<IUserNotifier> SetUserNotifier(std::shared_ptr<IUserNotifier> notifier);

// Shorthand: GetUserNotifier()->ShowMessage(...).
void ShowUserMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind);

}  // namespace Platform
