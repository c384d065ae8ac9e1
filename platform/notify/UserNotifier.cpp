/*
 * Passes message boxes to the installed notifier, or writes them to stderr when there is none,
 * with one atomic pointer linking installation and use.
 */
#include "platform/notify/UserNotifier.h"

#include "platform/os/Utf8.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace Platform {

namespace {
std::atomic<IUserNotifier*> g_notifier{nullptr};

const char* IconWord(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning: return "warning";
    case MessageIcon::Error: return "error";
    default: return "information";
    }
}
}  // namespace

void SetUserNotifier(IUserNotifier* notifier)
{
    // Pairs with the acquire load in ShowUserMessage, so a thread that sees the pointer also sees
    // the notifier fully constructed. The notifier is borrowed and never deleted here.
    g_notifier.store(notifier, std::memory_order_release);
}

void ShowUserMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon)
{
    if (IUserNotifier* notifier = g_notifier.load(std::memory_order_acquire)) {
        notifier->ShowMessage(text, caption, icon);
        return;
    }
    // One write per box, so that boxes from several threads do not interleave.
    std::string line = "[" + std::string(IconWord(icon)) + "] " + Utf16ToUtf8(caption) + "\n" +
                       Utf16ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace Platform
