/*
 * Filters messages by level, formats them into one static buffer and passes them to the debugger
 * output. A single mutex guards both the level and the buffer, so lines from several threads come
 * out whole, one after the other.
 */
#include "filters/ZqDsVidDec/VidDecLogger.h"

#include "platform/os/DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace VidDecLogger {
namespace {

std::mutex g_lock;
int32_t g_level = 0;
char g_line[1024];

} // namespace

void SetLevel(int32_t level)
{
    std::lock_guard lock(g_lock);
    g_level = level;
}

int32_t Level()
{
    std::lock_guard lock(g_lock);
    return g_level;
}

void LogV(int32_t level, const char* source, int line, const char* format, va_list args)
{
    std::lock_guard lock(g_lock);
    // The level starts at 0, so messages of level 1 and up are dropped until SetLevel raises it.
    if (level > g_level)
        return;
    int n = std::snprintf(g_line, sizeof g_line, "%s(%d): ", source, line);
    if (n < 0)
        return;
    size_t used = std::min<size_t>(static_cast<size_t>(n), sizeof g_line - 1);
    const int m = std::vsnprintf(g_line + used, sizeof g_line - used, format, args);
    if (m > 0)
        used = std::min<size_t>(used + static_cast<size_t>(m), sizeof g_line - 2);
    g_line[used] = '\n';
    g_line[used + 1] = '\0';
    Platform::OutputDebugString(std::string_view(g_line, used + 1));
}

void Log(int32_t level, const char* source, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // LogV takes the lock; std::mutex is not recursive, so holding it here would deadlock.
    LogV(level, source, line, format, args);
    va_end(args);
}

} // namespace VidDecLogger
