#pragma once
// The small trace logger the filter libraries compile in. A line that passes the level threshold
// is written as "file(line): [time ms] message" (the time in milliseconds since the first line
// written) to the debug output and, when a log file is open, appended to it.
//
// Each library that logs this way has a process-wide logger of its own, with its own threshold
// and time origin (the demultiplexer's DemuxLogger, the Dolby decoder's DolbyLogger), at level 1
// and without file: only error lines are produced, and only on the debug output. A line longer
// than the 1,024-byte line buffer is cut (the buffer is never overrun).

#include <cstdint>
#include <cstdio>
#include <mutex>

class ZqDsLogger {
public:
    // Where the logger reads its performance counter and frequency (tests drive it).
    using CounterFunction = std::int64_t (*)();

    ZqDsLogger();
    explicit ZqDsLogger(CounterFunction counter, std::int64_t frequency);
    virtual ~ZqDsLogger();
    ZqDsLogger(const ZqDsLogger&) = delete;
    ZqDsLogger& operator=(const ZqDsLogger&) = delete;

    // Writes one line when level <= the threshold.
    void Log(int level, const char* file, int line, const char* format, ...) __attribute__((format(printf, 5, 6)));

    int Level() const { return m_level; }
    void SetLevel(int level) { m_level = level; }
    // Appends lines to `path` from now on; false when it cannot be opened.
    bool OpenLogFile(const char* path);
    void CloseLogFile();

    static constexpr int kLineBufferSize = 1024;

private:
    int m_level = 1;
    std::FILE* m_file = nullptr;
    CounterFunction m_counter;
    std::int64_t m_frequency;
    std::once_flag m_originOnce;
    std::int64_t m_origin = 0;
};

// Logs through `logger` with the caller's source position.
#define ZQDS_LOG_TO(logger, level, ...) (logger).Log((level), __FILE__, __LINE__, __VA_ARGS__)
