#include "platform/os/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Platform {

int GetLastError()
{
    return errno;
}

std::string SystemErrorText(int code)
{
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer; it never fails.
    std::string text = strerror_r(code, buffer, sizeof buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace Platform
