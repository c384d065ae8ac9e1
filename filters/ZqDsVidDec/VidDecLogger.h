#pragma once
// The video decoder library's debug log: one process-wide level; lines at or below it go to the
// debugger output as "source(line): message". Level 1 errors and main events, 2 state changes,
// 3 details, 4 the input pin's trace.

#include <cstdarg>
#include <cstdint>

namespace VidDecLogger {

void SetLevel(int32_t level);
int32_t Level();
// Formats and writes one line (cut at 1023 characters) when `level` is at most the log's level.
void Log(int32_t level, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogV(int32_t level, const char* source, int line, const char* format, va_list args);

} // namespace VidDecLogger
