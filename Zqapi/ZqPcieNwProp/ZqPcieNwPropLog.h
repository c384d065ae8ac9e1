#pragma once
// The property-page library's debug log: one line per step, "MODULE FUNCTION(LINE): MESSAGE",
// handed to the debugger output and written to standard output.

#include <cstdarg>
#include <cstddef>

namespace ZqPcieNwProp {

// The size of the buffer a line is composed in, line feed and terminator included.
inline constexpr std::size_t kLogLineSize = 1008;

// Writes one line when `level` (1 errors and removals, 2 changes, 3 detail, 4 entry and exit) is
// at most `threshold`. The format is 8-bit printf: "%s" takes 8-bit text, "%S" and "%ws" UTF-16
// text (char16_t*), "%i", "%d", "%u", "%x" numbers. A message that does not fit is cut and still
// ends with its line feed.
void DebugLog(int level, int threshold, const char* module, const char* function, int line, const char* format, ...);

// Formats like DebugLog's message into `buffer` of `size` bytes (cut to fit, always terminated);
// the length written.
std::size_t FormatLogText(char* buffer, std::size_t size, const char* format, va_list args);

}  // namespace ZqPcieNwProp

// Every call of the library logs with the threshold 4 and the module tag "ZqPcieNwProp".
#define ZQNW_LOG(level, function, ...) \
    ::ZqPcieNwProp::DebugLog(level, 4, "ZqPcieNwProp", function, __LINE__, __VA_ARGS__)
