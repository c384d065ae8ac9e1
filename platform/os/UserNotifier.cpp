#include "platform/os/UserNotifier.h"

#include "platform/os/Utf8.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace Platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<IUserNotifier> g_notifier;

std::shared_ptr<IUserNotifier> DefaultNotifier()
{
    static const std::shared_ptr<IUserNotifier> notifier = std::make_shared<StderrUserNotifier>();
    return notifier;
}

const char* KindName(UserMessageKind kind)
{
    switch (kind) {
        case UserMessageKind::Information: return "Information";
        case UserMessageKind::Warning: return "Warning";
        case UserMessageKind::Error: return "Error";
    }
    return "Message";
}

}  // namespace

void StderrUserNotifier::ShowMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind)
{
    // One write per message, so that boxes from two threads do not interleave.
    std::string block = "[";
    block += KindName(kind);
    block += "] ";
    AppendUtf16ToUtf8(caption, block);
    block += ": ";
    AppendUtf16ToUtf8(text, block);
    block += '\n';
    std::fwrite(block.data(), 1, block.size(), stderr);
    std::fflush(stderr);
}

std::shared_ptr<IUserNotifier> GetUserNotifier()
{
    std::lock_guard lock(g_mutex);
    return g_notifier ? g_notifier : DefaultNotifier();
}

std::shared_ptr<IUserNotifier> SetUserNotifier(std::shared_ptr<IUserNotifier> notifier)
{
    std::lock_guard lock(g_mutex);
    std::shared_ptr<IUserNotifier> previous = g_notifier ? g_notifier : DefaultNotifier();
    g_notifier = std::move(notifier);
    return previous;
}

void ShowUserMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind)
{
    GetUserNotifier()->ShowMessage(text, caption, kind);
}

}  // namespace Platform
