/*
 * Builds each log line in a fixed buffer on the stack and hands the finished text to one
 * process-wide sink. logMessage and assertFailed both begin with StartLine, add their text through
 * LineBuffer, which handles cutting, and finish in LogSink::Write. formatMessage uses the same
 * buffer but skips the prefix and the sink. The replaceable writer is shared between threads, so a
 * mutex guards it.
 */
#include "Quillonview/mhas/mhaslog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace mmt {

namespace {

constexpr std::size_t kLineSize = 512;

// The process-wide sink, made on first use.
class LogSink {
public:
    static LogSink& Instance()
    {
        // A function-local static is constructed once even when several threads make the first
        // call together.
        static LogSink sink;
        return sink;
    }
    void Write(const char* line)
    {
        // The writer is copied under the lock and called after its release, so it may itself log
        // or replace the writer without deadlocking. In return, calls may overlap, and a writer
        // just replaced can still be running.
        std::function<void(const std::string&)> writer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            writer = m_writer;
        }
        if (writer) {
            writer(line);
        } else {
            std::fprintf(stdout, "%s\n", line);
        }
    }
    void SetWriter(std::function<void(const std::string&)> writer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writer = std::move(writer);
    }

private:
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_writer;
};

// A line under construction in a fixed buffer. Once a piece does not fit, the line ends with "*"
// at its last place and takes nothing more.
class LineBuffer {
public:
    LineBuffer() { m_text[0] = '\0'; }

    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        AppendV(format, args);
        va_end(args);
    }
    void AppendV(const char* format, va_list args)
    {
        if (m_full) {
            return;
        }
        const std::size_t room = kLineSize - m_used;
        const int needed = std::vsnprintf(m_text + m_used, room, format, args);
        // room counts the terminator but needed does not, so equality is already a cut: with 500
        // characters used, room is 12 and at most 11 more fit.
        if (needed < 0 || static_cast<std::size_t>(needed) >= room) {
            m_text[kLineSize - 2] = '*';
            m_text[kLineSize - 1] = '\0';
            m_used = kLineSize - 1;
            m_full = true;
            return;
        }
        m_used += static_cast<std::size_t>(needed);
    }
    std::size_t Left() const { return kLineSize - m_used; }
    const char* Text() const { return m_text; }

private:
    char m_text[kLineSize];
    std::size_t m_used = 0;
    bool m_full = false;
};

void StartLine(LineBuffer& line, const char* tag, const char* level)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Ticks of 100 ns, ten million to the second: a remainder of 1234567 divided by 10000 gives
    // 123 ms.
    const long long ticks = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000);
    const long long millis = (ticks % 10000000) / 10000;
    std::tm local{};
    // Fills the caller's struct, where localtime would share one static result between threads.
    localtime_r(&seconds, &local);
    line.Append("%04d-%02d-%02d %02d:%02d:%02d.%03lld", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, millis);
    line.Append(" %s", std::to_string(static_cast<long long>(::gettid())).c_str());
    line.Append(" %s:%s", tag, level);
}

const char* BaseName(const char* path)
{
    const char* name = path;
    // Accepts both separators. A path without any is returned whole, and the result points into
    // path, so it lives only as long as path does.
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

}  // namespace

void logMessage(const char* tag, const char* level, const char* format, ...)
{
    LineBuffer line;
    StartLine(line, tag, level);
    // Left() is 1 once the line was cut or holds exactly 511 characters. Appending to an exactly
    // full line would replace its last character with the cut mark.
    if (line.Left() >= 2) {
        line.Append(" ");
        va_list args;
        va_start(args, format);
        line.AppendV(format, args);
        va_end(args);
    }
    LogSink::Instance().Write(line.Text());
}

bool assertFailed(const char* tag, const char* condition, const char* file, int lineNumber, const char* format, ...)
{
    LineBuffer line;
    StartLine(line, tag, "E");
    if (line.Left() >= 2) {
        line.Append(" ");
        line.Append("Assert failed: '%s' in file %s, line %d ", condition, BaseName(file), lineNumber);
        va_list args;
        va_start(args, format);
        line.AppendV(format, args);
        va_end(args);
    }
    LogSink::Instance().Write(line.Text());
    return true;
}

std::string formatMessage(const char* format, ...)
{
    LineBuffer text;
    va_list args;
    va_start(args, format);
    text.AppendV(format, args);
    va_end(args);
    return text.Text();
}

void setLogWriter(std::function<void(const std::string& line)> writer)
{
    LogSink::Instance().SetWriter(std::move(writer));
}

}  // namespace mmt
