#pragma once
// The text of a system error, where the Windows design asked FormatMessage for it (file errors in
// reports, socket errors in log lines). Codes are errno values here.

#include <string>

namespace Platform {

// The calling thread's last system error (errno).
int GetLastError();

// The system's message text for the error code, one line without a trailing full stop or line
// break (for example "No such file or directory"); "Unknown error <code>" for a code the system
// does not know. Safe from any thread.
std::string SystemErrorText(int code);

}  // namespace Platform
