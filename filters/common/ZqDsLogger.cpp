/*
 * Builds each trace line in a fixed stack buffer and sends the same bytes to the debug output and,
 * when one is open, to the log file. The clock is a function pointer plus its ticks per second,
 * and the first line to pass the threshold sets the origin that later time stamps count from.
 */
#include "filters/common/ZqDsLogger.h"

#include "platform/os/DebugOutput.h"

#include <chrono>
#include <cstdarg>
#include <string_view>

namespace {

std::int64_t SteadyCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ZqDsLogger::ZqDsLogger() : ZqDsLogger(&SteadyCounter, 1'000'000'000) {}

ZqDsLogger::ZqDsLogger(CounterFunction counter, std::int64_t frequency) : m_counter(counter), m_frequency(frequency) {}

ZqDsLogger::~ZqDsLogger()
{
    CloseLogFile();
}

bool ZqDsLogger::OpenLogFile(const char* path)
{
    CloseLogFile();
    m_file = std::fopen(path, "ab");
    return m_file != nullptr;
}

void ZqDsLogger::CloseLogFile()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void ZqDsLogger::Log(int level, const char* file, int line, const char* format, ...)
{
    if (level > m_level)
        return;
    const std::int64_t now = m_counter();
    // Runs after the level check, so a suppressed line does not start the clock; the first line
    // written reads 0.0 ms.
    std::call_once(m_originOnce, [&] { m_origin = now; });

    char buffer[kLineBufferSize];
    const double ms = double(now - m_origin) * 1000.0 / double(m_frequency);
    const int header = std::snprintf(buffer, sizeof buffer, "%s(%d): [%.1lf ms] ", file, line, ms);
    if (header < 0)
        return;
    // Room is kept for the newline and the terminating zero.
    int length = header < kLineBufferSize - 2 ? header : kLineBufferSize - 2;

    va_list args;
    va_start(args, format);
    // With a 30-character header room is 993, so at most 992 message characters fit. The length
    // cannot pass 1022, which leaves index 1022 for the newline and 1023 for the zero.
    const int room = kLineBufferSize - 1 - length;  // vsnprintf's size includes its zero
    const int message = std::vsnprintf(buffer + length, std::size_t(room), format, args);
    va_end(args);
    if (message < 0)
        length -= 1;  // a failed message counts as -1 characters
    else
        length += message < room - 1 ? message : room - 1;

    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    if (m_file) {
        std::fwrite(buffer, 1, std::size_t(length) + 1, m_file);
        std::fflush(m_file);
    }
    Platform::OutputDebugString(std::string_view(buffer, std::size_t(length) + 1));
}
