#include "platform/os/DebugOutput.h"

#include "platform/os/Utf8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace Platform {

namespace {

std::mutex& OutputMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugOutputSink& Sink()
{
    static DebugOutputSink sink;
    return sink;
}

bool StderrWanted()
{
    static const bool wanted = [] {
        const char* value = std::getenv("QV_DEBUG_OUTPUT");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return wanted;
}

}  // namespace

void OutputDebugString(std::string_view utf8)
{
    std::lock_guard lock(OutputMutex());
    if (Sink()) {
        Sink()(utf8);
    } else if (StderrWanted()) {
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fflush(stderr);
    }
}

void OutputDebugString(std::u16string_view text)
{
    OutputDebugString(std::string_view(Utf16ToUtf8(text)));
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard lock(OutputMutex());
    DebugOutputSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace Platform
