#pragma once
// Debugger output (OutputDebugString): diagnostic lines nobody sees unless they ask.
//
// A line goes to the installed sink when there is one; otherwise to stderr when the environment
// variable QV_DEBUG_OUTPUT is set to anything but "" or "0" (read once, at the first line);
// otherwise nowhere. The text is passed on as it is: callers end their lines with "\n" as they
// did for the debugger. Safe from any thread; lines never interleave.

#include <functional>
#include <string_view>

namespace Platform {

// Receives each piece of debug output as UTF-8.
using DebugOutputSink = std::function<void(std::string_view utf8)>;

// Sends text to the debug output.
void OutputDebugString(std::string_view utf8);
void OutputDebugString(std::u16string_view text);

// Installs a sink (an empty one restores the default) and returns the one it replaces. The sink
// is called under the output lock, so it must not write debug output itself.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace Platform
