#pragma once
// The lines of one list of the message bar: time-stamped, at most 250, the oldest dropped first.

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

class OutputLines {
public:
    static constexpr size_t kMaxLines = 250;
    static constexpr const char* kInitialFormat = "%H:%M:%S";
    // String 110: the format the bar sets when its window is created.
    static constexpr const char* kBarFormat = "%m/%d/%Y - %H:%M:%S";

    // Appends "<time stamp> <text>" (local time in the list's format); answers the line. When
    // the list already holds kMaxLines lines the first one goes.
    const std::u16string& AddLine(std::u16string_view text);
    // The same at a given time (tests).
    const std::u16string& AddLineAt(std::u16string_view text, std::time_t when);

    void SetTimeFormat(std::string format) { m_format = std::move(format); }
    const std::string& TimeFormat() const { return m_format; }
    const std::deque<std::u16string>& Lines() const { return m_lines; }
    // Counts every line ever dropped, so a view can follow the list incrementally.
    uint64_t DroppedCount() const { return m_dropped; }

private:
    std::string m_format = kInitialFormat;
    std::deque<std::u16string> m_lines;
    uint64_t m_dropped = 0;
};
