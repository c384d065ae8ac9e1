#pragma once
// Message boxes shown on behalf of code that has no window of its own (worker threads, the
// last-chance handlers). The GUI installs a notifier that shows the box; without one (tests,
// headless runs) the box becomes a line on stderr. The call returns when the box was shown
// (closed, for a GUI that shows it modally).

#include <string_view>

namespace Platform {

enum class MessageIcon { Information, Warning, Error };

class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    virtual void ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon) = 0;
};

// Installs the notifier used from now on (nullptr: back to stderr). The notifier must outlive
// every call that may reach it.
void SetUserNotifier(IUserNotifier* notifier);

// Shows a box without owner window through the installed notifier.
void ShowUserMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon);

}  // namespace Platform
