#pragma once
// Writes the TR 101 290 error reports into log files, XML (root "QuillonviewLog") or plain text:
// files named by date, new files by time of day or by size, at most a set number of files per
// tracing run (the oldest is deleted), per-indicator limits per 10 s and per 60 s, and a summary
// of detected and logged errors at the end of every file. Times in the files are local wall-clock
// times. Runs on the processing thread only.

#include "Quillonview/tr101290/Profile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {
class IClock;
}

namespace Tr101290 {

class CErrorLogger {
public:
    static constexpr int kFormatXml = 0;
    static constexpr int kFormatText = 1;

    struct IndicatorLogCounters {
        std::uint64_t detected = 0;
        std::uint64_t logged = 0;
        std::uint32_t in10s = 0;
        std::uint32_t in60s = 0;
    };

    // The wall clock of the file names, entries and windows (the machine's when null).
    explicit CErrorLogger(const Platform::IClock* clock = nullptr);
    ~CErrorLogger();
    CErrorLogger(const CErrorLogger&) = delete;
    CErrorLogger& operator=(const CErrorLogger&) = delete;

    // Starts a tracing run: forgets the previous run's file list, zeroes the counters and opens
    // the first file. The profile (limits, names) must outlive the run. False when the file
    // cannot be opened.
    bool OpenLog(std::u16string_view baseName, const std::filesystem::path& folder, int format, const CProfile* profile);
    // Writes the summary and closes the current file.
    void CloseLog();
    // One report; `text` may be null (no message).
    void LogError(int indicator, const char16_t* text, int pid, int tableId, int ext, int ext2, int ext3,
                  std::int64_t requiredNs, std::int64_t actualNs);
    // Flushing, the 10-s and 60-s windows and switching by time of day.
    void OnTimer();

    // The file being written and its size; false when none.
    bool GetCurrentFile(std::filesystem::path& path, std::int64_t& size) const;
    const IndicatorLogCounters& GetCounters(int indicator) const { return m_counters[static_cast<std::size_t>(indicator)]; }
    bool IsOpen() const { return m_current >= 0; }

private:
    struct LogFileRecord {
        std::FILE* file = nullptr;
        std::filesystem::path path;
        std::int64_t startTime = 0;
        std::int64_t endTime = 0;
        std::int64_t window10Start = 0;
        std::int64_t window60Start = 0;
        std::int64_t lastFlush = 0;
        std::int64_t size = 0;
        bool warningWritten = false;
    };

    std::int64_t Now() const;
    bool OpenFile();
    std::filesystem::path MakeFileName(std::int64_t now) const;
    bool SwitchFile();
    void WriteLine(std::u16string_view text);
    void WriteTextHeader();
    void WriteTextEntry(int indicator, const char16_t* text, std::int64_t now);
    void WriteTextReport();
    void ResumeXmlFile();
    void WriteXmlEntry(int indicator, const char16_t* text, int pid, int tableId, int ext, int ext2, int ext3,
                       std::int64_t requiredNs, std::int64_t actualNs, std::int64_t now);
    void WriteXmlReport();
    void WriteSizeWarning(std::int64_t now);
    void ZeroCounters();
    std::int64_t MaxFileSize() const;
    LogFileRecord* Current() { return m_current >= 0 ? &m_files[static_cast<std::size_t>(m_current)] : nullptr; }

    const Platform::IClock* m_clock;
    const CProfile* m_profile = nullptr;
    std::filesystem::path m_folder;
    std::u16string m_baseName;
    int m_format = kFormatXml;
    // Index of the file being written in m_files, -1 when none.
    int m_current = -1;
    int m_fileCount = 0;
    std::int64_t m_day = 0;
    // The second and the m_day of the last day comparison (none yet: the first pass compares).
    std::int64_t m_dayCheckedAt = -1;
    std::int64_t m_dayCheckedFor = -1;
    std::vector<LogFileRecord> m_files;
    // The current file's place in m_files, kept while no file is open so that a switch goes on
    // from it.
    int m_position = -1;
    std::array<IndicatorLogCounters, kIndicatorCount> m_counters{};
};

} // namespace Tr101290
