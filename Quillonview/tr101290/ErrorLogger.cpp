/*
 * Writes detected stream errors to a log on disk, as text or XML, and spreads the log over a
 * bounded set of files that are reused in turn. OpenLog stores the settings and opens the first
 * file; LogError then adds entries through WriteLine until CloseLog appends a report and closes
 * the file. OnTimer has to be called regularly, because it resets the counters that limit entries
 * per 10 and 60 seconds, flushes, and switches files by the clock. The record returned by
 * Current() holds the open file, its byte count and its times, while m_counters covers that one
 * file. The profile and the clock are kept as plain pointers and are still read while the log
 * closes, so both must outlive it.
 */
#include "Quillonview/tr101290/ErrorLogger.h"

#include "Quillonview/foundation/WideFormat.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include <unistd.h>

namespace Tr101290 {

namespace {

constexpr char16_t kSizeWarning[] =
    u"Maximum allowed file size has been exceeded. No further log entries will be added to the file";
// Written as the last line by CloseLog and searched for by ResumeXmlFile. It has 17 characters, 19
// bytes with the line ending, and the sizes in ResumeXmlFile depend on that; the name must also
// match the root element opened in OpenFile.
constexpr char16_t kClosingTag[] = u"</QuillonviewLog>";

// Uses localtime_r, which fills the caller's own struct, so two results can be held side by side
// as OnTimer does when it compares days.
std::tm LocalTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::u16string FormatTime(std::int64_t seconds, const char* format)
{
    const std::tm tm = LocalTime(seconds);
    char buffer[64];
    // strftime returns 0 when the result does not fit in the buffer, which gives an empty string
    // here. The bytes are widened one by one, which is right only for ASCII output, so a format
    // with locale-dependent names would not suit.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::u16string(buffer, buffer + n);
}

// Text as an XML attribute value: markup characters as references, characters that XML 1.0
// cannot carry replaced. Written raw, a profile name or message holding '&', '<' or '"' would
// leave a log file that no XML reader opens.
std::u16string Escape(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        // An XML reader turns a raw tab or line break inside an attribute into a space. As numeric
        // references they survive reading.
        case u'\t': out += u"&#9;"; break;
        case u'\n': out += u"&#10;"; break;
        case u'\r': out += u"&#13;"; break;
        default:
            // Tab, line feed and carriage return have their own cases above, so this catches the
            // remaining control characters. Surrogates pass through one unit at a time, which
            // keeps a pair intact.
            out += (c < 0x20 || c == 0xFFFE || c == 0xFFFF) ? char16_t{0xFFFD} : c;
            break;
        }
    }
    return out;
}

// One element line: indentation, name, attributes (name = "value"), then "/>" or ">".
class XmlLine {
public:
    XmlLine(int tabs, std::u16string_view name) : m_text(static_cast<std::size_t>(tabs), u'\t')
    {
        m_text += u'<';
        m_text += name;
    }
    // Only the value is escaped. The name is written as it stands and must already be a valid XML
    // name.
    XmlLine& Attr(std::u16string_view name, std::u16string_view value)
    {
        m_text += u' ';
        m_text += name;
        m_text += u" = \"";
        m_text += Escape(value);
        m_text += u'"';
        return *this;
    }
    XmlLine& Attr(std::u16string_view name, std::int64_t value)
    {
        // The cast gives the %I64d argument one fixed type, whatever type std::int64_t stands for
        // on the platform.
        return Attr(name, FormatWide(u"%I64d", static_cast<long long>(value)));
    }
    std::u16string Empty() { return m_text + u"/>"; }
    std::u16string Open() { return m_text + u">"; }

private:
    std::u16string m_text;
};

std::u16string Closing(int tabs, std::u16string_view name)
{
    std::u16string line(static_cast<std::size_t>(tabs), u'\t');
    line += u"</";
    line += name;
    line += u'>';
    return line;
}

// Only ever lengthens: a line already at or past the column is left uncut, and the next column
// then starts directly after it.
void PadTo(std::u16string& line, std::size_t column)
{
    if (line.size() < column)
        line.append(column - line.size(), u' ');
}

// The length includes the leading "# ", so RuleLine(u'-', 63) gives those two characters and 61
// dashes.
std::u16string RuleLine(char16_t c, std::size_t length)
{
    std::u16string line = u"# ";
    PadTo(line, length);
    for (std::size_t i = 2; i < line.size(); ++i)
        line[i] = c;
    return line;
}

// Returns null without a profile; LogError then uses limits of 0, so the error is counted but no
// entry is written.
const CBaseIndicator* FindIndicator(const CProfile* profile, int number)
{
    return profile != nullptr ? profile->GetIndicator(number) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

CErrorLogger::CErrorLogger(const Platform::IClock* clock)
    : m_clock(clock != nullptr ? clock : &Platform::SystemClock::Instance())
{
    // Starting point for the day comparison in OnTimer, which restarts the file numbering when the
    // local day changes.
    m_day = Now();
}

CErrorLogger::~CErrorLogger()
{
    // Closing here still writes the final report, so it reads the clock and, in XML form, the
    // profile name.
    CloseLog();
}

std::int64_t CErrorLogger::Now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_clock->WallNow().time_since_epoch()).count();
}

std::int64_t CErrorLogger::MaxFileSize() const
{
    // The conversion to 64 bits comes before the multiplication, so 4096 MB gives 4294967296 bytes
    // rather than overflowing an int. Without a profile the limit is 0.
    return static_cast<std::int64_t>(m_profile != nullptr ? m_profile->m_globalLogSettings.m_maxFileSizeMb : 0) *
           1048576;
}

void CErrorLogger::ZeroCounters()
{
    m_counters.fill(IndicatorLogCounters{});
}

bool CErrorLogger::OpenLog(std::u16string_view baseName, const std::filesystem::path& folder, int format,
                           const CProfile* profile)
{
    // Must come before the members below are replaced: the report of the old log is written with
    // the old format, profile and counters.
    if (m_current >= 0)
        CloseLog();
    // Forgets the records but deletes nothing on disk, so files of an earlier log no longer take
    // part in the rotation.
    m_files.clear();
    ZeroCounters();
    m_folder = folder;
    m_baseName.assign(baseName);
    m_format = format;
    m_profile = profile;
    m_files.emplace_back();
    m_current = m_position = 0;
    return OpenFile();
}

std::filesystem::path CErrorLogger::MakeFileName(std::int64_t now) const
{
    const std::tm tm = LocalTime(now);
    std::u16string name = m_baseName;
    name += u'_';
    name += FormatTime(now, "%Y_%m_%d");
    const int hours = m_profile != nullptr ? m_profile->m_globalLogSettings.m_switchFileEveryXHours : 0;
    // With a switch every 6 hours, 13:20 gives 13 / 6 + 1 = 3, the third part of the day. A log
    // reopened within the same part gets the same name and can continue that file. Without timed
    // switching, the number comes from the files opened so far that day.
    if (hours > 0)
        name += FormatWide(u"_%d", tm.tm_hour / hours + 1);
    else
        name += FormatWide(u"%d", m_fileCount + 1);
    name += m_format == kFormatText ? u".txt" : u".xml";
    return m_folder / std::filesystem::path(Platform::Utf16ToUtf8(name));
}

bool CErrorLogger::OpenFile()
{
    LogFileRecord* record = Current();
    if (record == nullptr)
        return false;
    const std::int64_t now = Now();
    record->path = MakeFileName(now);
    // Both limit windows and the flush interval start with the file. OnTimer measures the minimum
    // age for a timed switch from startTime.
    record->startTime = record->window10Start = record->window60Start = record->lastFlush = now;
    record->endTime = 0;

    // An existing file below the size limit is continued; one at the limit starts again.
    std::error_code ec;
    const bool exists = std::filesystem::exists(record->path, ec);
    bool fresh = true;
    if (exists) {
        const auto length = std::filesystem::file_size(record->path, ec);
        // A file whose length cannot be read is left alone rather than emptied.
        if (ec)
            return false;
        // With a limit of 0 any existing file counts as full and is started again.
        fresh = static_cast<std::int64_t>(length) >= MaxFileSize();
    }
    // "r+b" keeps the content but allows writing anywhere. Append mode would send each write to
    // the end, and the old closing tag could not be overwritten.
    record->file = std::fopen(record->path.c_str(), fresh ? "wb" : "r+b");
    if (record->file == nullptr)
        return false;
    // Counted only after a successful open, so a failed attempt does not use up a number.
    ++m_fileCount;
    record->warningWritten = false;
    // "r+b" starts at offset 0, where the first write would overwrite the beginning of the log.
    // The offset at the end also becomes the running byte count that WriteLine increases.
    std::fseek(record->file, 0, SEEK_END);
    record->size = std::ftell(record->file);

    if (m_format == kFormatXml) {
        if (fresh) {
            WriteLine(u"<?xml version = \"1.0\" encoding = \"UTF-8\"?>");
            WriteLine(XmlLine(0, u"QuillonviewLog")
                          .Attr(u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance")
                          .Attr(u"xsi:noNamespaceSchemaLocation", u"./Schema/QuillonviewLog.xsd")
                          .Open());
        } else {
            ResumeXmlFile();
        }
    }
    // Without a profile an XML file has just its root element so far, and LogError adds no entries
    // to it.
    if (m_profile == nullptr)
        return true;
    if (m_format == kFormatText)
        WriteTextHeader();
    else
        WriteLine(XmlLine(1, u"StartOfLog")
                      .Attr(u"start_time", FormatTime(record->startTime, "%Y-%m-%dT%H:%M:%S"))
                      .Attr(u"profile", m_profile->m_name)
                      .Empty());
    return true;
}

// Prepares a finished XML file for more entries by moving the write position back onto its closing
// tag, so the next line replaces the tag and the document keeps a single root element. CloseLog
// writes the tag again at the end.
void CErrorLogger::ResumeXmlFile()
{
    LogFileRecord* record = Current();
    // A file this short has no 20-byte tail to read; the position stays at the end, where OpenFile
    // put it.
    if (record == nullptr || record->size <= 19)
        return;
    char tail[20];
    // The last 20 bytes are enough for the 19 bytes of tag and line ending.
    std::fseek(record->file, static_cast<long>(record->size - 20), SEEK_SET);
    const std::size_t n = std::fread(tail, 1, sizeof tail, record->file);
    const std::u16string text = Platform::Utf8ToUtf16(std::string_view(tail, n));
    const std::size_t at = text.find(kClosingTag);
    if (at != std::u16string::npos) {
        // The closing tag is ASCII, so its offset in the decoded tail is its byte offset as long
        // as nothing before it in the tail was multi-byte: count the bytes instead.
        const std::string before = Platform::Utf16ToUtf8(std::u16string_view(text).substr(0, at));
        // For a file of 5000 bytes ending in the tag line, one byte precedes the tag in the tail,
        // so the size becomes 5000 - 20 + 1 = 4981, the offset of the tag.
        record->size = record->size - static_cast<std::int64_t>(n) + static_cast<std::int64_t>(before.size());
    }
    // Also needed when no tag was found, as after a run that ended without CloseLog: writing then
    // goes on at the end. C streams opened for update require a reposition between a read and a
    // following write.
    std::fseek(record->file, static_cast<long>(record->size), SEEK_SET);
}

// Ends the current file with its report and opens the next one. A true result does not prove that
// a switch took place: with a maximum of one file the current one simply stays open.
bool CErrorLogger::SwitchFile()
{
    if (m_profile == nullptr)
        return false;
    if (m_profile->m_globalLogSettings.m_maxNumFiles <= 1)
        return true;
    // The report is written from the counters, so closing has to come before ZeroCounters. It also
    // sets m_current to -1, which is why the place in the rotation is kept separately in
    // m_position.
    CloseLog();
    if (static_cast<int>(m_files.size()) < m_profile->m_globalLogSettings.m_maxNumFiles) {
        m_files.emplace_back();
        m_position = static_cast<int>(m_files.size()) - 1;
    } else {
        // The oldest file makes room.
        m_position = (m_position + 1) % static_cast<int>(m_files.size());
        std::error_code ec;
        // A failed removal is ignored, and the new file is opened regardless.
        std::filesystem::remove(m_files[static_cast<std::size_t>(m_position)].path, ec);
        m_files[static_cast<std::size_t>(m_position)] = LogFileRecord{};
    }
    m_current = m_position;
    ZeroCounters();
    return OpenFile();
}

void CErrorLogger::CloseLog()
{
    LogFileRecord* record = Current();
    if (record == nullptr)
        return;
    // Set before the report, which prints it as the end time.
    record->endTime = Now();
    if (record->file == nullptr)
        return;
    if (m_format == kFormatText) {
        WriteTextReport();
    } else {
        WriteXmlReport();
        WriteLine(kClosingTag);
    }
    // A resumed file may have been longer than what is written now.
    std::fflush(record->file);
    if (::ftruncate(::fileno(record->file), static_cast<off_t>(record->size)) != 0) {
        // The old tail stays; the file is still closed below.
    }
    std::fclose(record->file);
    record->file = nullptr;
    m_current = -1;
}

// ---------------------------------------------------------------------------------------------
// Entries

void CErrorLogger::WriteLine(std::u16string_view text)
{
    LogFileRecord* record = Current();
    if (record == nullptr || record->file == nullptr)
        return;
    std::string bytes = Platform::Utf16ToUtf8(text);
    bytes += "\r\n";
    // Adds the bytes fwrite reports as written, after conversion to UTF-8, so a short write is not
    // overcounted. The size limit and the final truncation both rely on this number.
    record->size += static_cast<std::int64_t>(std::fwrite(bytes.data(), 1, bytes.size(), record->file));
}

// Counts an error and writes an entry if the limits of its indicator allow. An out-of-range
// indicator is dropped, since it is used as an index into m_counters.
void CErrorLogger::LogError(int indicator, const char16_t* text, int pid, int tableId, int ext, int ext2, int ext3,
                            std::int64_t requiredNs, std::int64_t actualNs)
{
    if (Current() == nullptr || Current()->file == nullptr || m_profile == nullptr)
        return;
    if (indicator < 0 || indicator >= kIndicatorCount)
        return;
    const std::int64_t now = Now();
    // Checked before writing, so the last entry may take the file slightly past the limit.
    if (Current()->size > MaxFileSize()) {
        const CGlobalLogSettings& g = m_profile->m_globalLogSettings;
        bool switched = false;
        // Size-based switching applies only when no timed switching is set. Asking for more than
        // one file here rules out the case where SwitchFile returns true without switching.
        if (g.m_maxNumFiles > 1 && g.m_switchFileEveryXHours <= 0)
            switched = SwitchFile() && Current() != nullptr && Current()->file != nullptr;
        if (!switched) {
            // SwitchFile may have changed the current record, so it is fetched again. The flag
            // limits the warning to one per opened file; errors dropped here are not counted as
            // detected either.
            if (Current() != nullptr && !Current()->warningWritten) {
                WriteSizeWarning(now);
                Current()->warningWritten = true;
            }
            return;
        }
    }
    // Taken after a possible switch, which zeroes the counters, so the error that caused the
    // switch counts towards the new file.
    IndicatorLogCounters& c = m_counters[static_cast<std::size_t>(indicator)];
    ++c.detected;
    const CBaseIndicator* ind = FindIndicator(m_profile, indicator);
    const std::int64_t l10 = ind != nullptr ? ind->m_logSettings.m_maxLogPer10Sec : 0;
    const std::int64_t l60 = ind != nullptr ? ind->m_logSettings.m_maxLogPer60Sec : 0;
    // Both limits must have room. With 3 per 10 seconds and 10 per 60, steady bursts of 5 log 3,
    // 3, 3 and 1 entries, then none until the 60-second window restarts; detected still counts all
    // of them.
    if (c.in10s < l10 && c.in60s < l60) {
        if (m_format == kFormatText)
            WriteTextEntry(indicator, text, now);
        else
            WriteXmlEntry(indicator, text, pid, tableId, ext, ext2, ext3, requiredNs, actualNs, now);
        ++c.logged;
        ++c.in10s;
        ++c.in60s;
    }
}

// Periodic upkeep: day change, flush, limit windows and timed switching. The day check comes
// before the test for an open log, so the numbering restarts at a new day even while nothing is
// being logged.
void CErrorLogger::OnTimer()
{
    const std::int64_t now = Now();
    // The day can only have changed since the last look if the second has (the timer passes
    // come ten times a second, and far faster where a file is analysed at full speed).
    if ((now != m_dayCheckedAt || m_day != m_dayCheckedFor) && LocalTime(now).tm_mday != LocalTime(m_day).tm_mday) {
        m_fileCount = 0;
        m_day = now;
    }
    m_dayCheckedAt = now;
    m_dayCheckedFor = m_day;
    LogFileRecord* record = Current();
    if (record == nullptr)
        return;
    // Times are whole seconds, so this flushes at the first call at least 2 seconds after the last
    // flush.
    if (now - record->lastFlush > 1) {
        if (record->file != nullptr)
            std::fflush(record->file);
        record->lastFlush = now;
    }
    // Tested first because both windows are usually due at 60 seconds, and this branch resets
    // both. The 10-second branch leaves in60s alone, so the longer limit keeps adding up across
    // short windows.
    if (now - record->window60Start >= 60) {
        for (IndicatorLogCounters& c : m_counters)
            c.in10s = c.in60s = 0;
        record->window10Start = record->window60Start = now;
    } else if (now - record->window10Start > 9) {
        for (IndicatorLogCounters& c : m_counters)
            c.in10s = 0;
        record->window10Start = now;
    }
    const int hours = m_profile != nullptr ? m_profile->m_globalLogSettings.m_switchFileEveryXHours : 0;
    if (hours > 0) {
        std::tm midnight = LocalTime(now);
        midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
        // Lets mktime work out whether daylight saving applied at midnight. The flag copied from
        // now could be wrong on a changeover day and shift the result by an hour.
        midnight.tm_isdst = -1;
        const std::int64_t sinceMidnight = now - static_cast<std::int64_t>(std::mktime(&midnight));
        // Switches within the first 5 minutes of a period, so a late timer call still catches it.
        // With 6 hours, a switch at 06:00:00 resets startTime; the age test next passes at
        // 06:05:01, when the remainder is 301, so the boundary triggers only once.
        if (now - record->startTime > 300 && sinceMidnight % (static_cast<std::int64_t>(hours) * 3600) < 300)
            SwitchFile();
    }
}

// Leaves both outputs untouched when it returns false. The size is the running count and may
// include bytes still in the stream's buffer.
bool CErrorLogger::GetCurrentFile(std::filesystem::path& path, std::int64_t& size) const
{
    if (m_current < 0)
        return false;
    const LogFileRecord& record = m_files[static_cast<std::size_t>(m_current)];
    path = record.path;
    size = record.size;
    return true;
}

// ---------------------------------------------------------------------------------------------
// XML form

void CErrorLogger::WriteXmlEntry(int indicator, const char16_t* text, int pid, int tableId, int ext, int ext2,
                                 int ext3, std::int64_t requiredNs, std::int64_t actualNs, std::int64_t now)
{
    WriteLine(XmlLine(1, u"LogEntry").Attr(u"time_stamp", FormatTime(now, "%Y-%m-%dT%H:%M:%S")).Open());
    XmlLine line(2, u"Tr101290");
    line.Attr(u"indicator", LogIndicatorNumber(indicator)).Attr(u"name", IndicatorName(indicator));
    const std::pair<const char16_t*, int> fields[] = {
        {u"pid", pid}, {u"table_id", tableId}, {u"table_id_ext", ext}, {u"table_id_ext2", ext2}, {u"table_id_ext3", ext3}};
    for (const auto& [name, value] : fields)
        if (value != -1)
            line.Attr(name, value);
    // PCR accuracy limits are nanoseconds; every other interval is written in milliseconds.
    const bool ns = indicator == kPcrAccuracyError;
    if (requiredNs != -1)
        line.Attr(ns ? u"req_itv_ns" : u"req_itv_ms", ns ? requiredNs : static_cast<std::int64_t>(static_cast<double>(requiredNs) / 1e6));
    if (actualNs != -1)
        line.Attr(ns ? u"act_itv_ns" : u"act_itv_ms", ns ? actualNs : static_cast<std::int64_t>(static_cast<double>(actualNs) / 1e6));
    WriteLine(line.Empty());
    const CBaseIndicator* ind = FindIndicator(m_profile, indicator);
    // The message is left out only if both the profile and the indicator ask for it. Without an
    // indicator object the message is written.
    const bool quiet = m_profile->m_globalLogSettings.m_onlyLogTimeAndIndicator && ind != nullptr &&
                       ind->m_logSettings.m_onlyLogTimeAndIndicator;
    if (text != nullptr && !quiet)
        WriteLine(XmlLine(2, u"Message").Attr(u"text", text).Empty());
    WriteLine(Closing(1, u"LogEntry"));
}

// Called from CloseLog while the file is still open and the end time is already set. Leaves the
// root element open for the closing tag that follows.
void CErrorLogger::WriteXmlReport()
{
    const LogFileRecord* record = Current();
    WriteLine(XmlLine(1, u"Report")
                  .Attr(u"start_time", FormatTime(record->startTime, "%Y-%m-%dT%H:%M:%S"))
                  .Attr(u"end_time", FormatTime(record->endTime, "%Y-%m-%dT%H:%M:%S"))
                  .Open());
    WriteLine(XmlLine(2, u"Tr101290").Attr(u"profile", m_profile != nullptr ? m_profile->m_name : u"").Open());
    std::int64_t detected = 0;
    std::int64_t logged = 0;
    for (int n = 0; n < kIndicatorCount; ++n) {
        const IndicatorLogCounters& c = m_counters[static_cast<std::size_t>(n)];
        // Indicators without errors get no element, but TotalErrors is written even when both sums
        // are 0.
        if (c.detected == 0)
            continue;
        detected += static_cast<std::int64_t>(c.detected);
        logged += static_cast<std::int64_t>(c.logged);
        WriteLine(XmlLine(3, u"IndicatorErrors")
                      .Attr(u"indicator", LogIndicatorNumber(n))
                      .Attr(u"name", IndicatorName(n))
                      .Attr(u"detected_errors", static_cast<std::int64_t>(c.detected))
                      .Attr(u"logged_errors", static_cast<std::int64_t>(c.logged))
                      .Empty());
    }
    WriteLine(XmlLine(3, u"TotalErrors").Attr(u"detected_errors", detected).Attr(u"logged_errors", logged).Empty());
    WriteLine(Closing(2, u"Tr101290"));
    WriteLine(Closing(1, u"Report"));
}

// Writes past the size limit on purpose, since WriteLine does not check it; LogError keeps it to
// one line.
void CErrorLogger::WriteSizeWarning(std::int64_t now)
{
    if (m_format == kFormatText) {
        WriteLine(FormatWide(u"%s WARNING: %s (Code: %d)", FormatTime(now, "%Y-%m-%d %H:%M:%S").c_str(), kSizeWarning, 1));
        return;
    }
    WriteLine(XmlLine(1, u"Warning")
                  .Attr(u"time_stamp", FormatTime(now, "%Y-%m-%dT%H:%M:%S"))
                  .Attr(u"code", 1)
                  .Attr(u"text", kSizeWarning)
                  .Empty());
}

// ---------------------------------------------------------------------------------------------
// Text form

void CErrorLogger::WriteTextHeader()
{
    const std::u16string rule = RuleLine(u'=', 80);
    WriteLine(u"");
    WriteLine(rule);
    WriteLine(u"#");
    WriteLine(FormatWide(u"# Start logging at: %s", FormatTime(Current()->startTime, "%Y/%m/%d %H.%M.%S").c_str()));
    WriteLine(u"#");
    WriteLine(FormatWide(u"# Profile: %s", m_profile->m_name.c_str()));
    WriteLine(u"#");
    WriteLine(rule);
    WriteLine(u"");
}

void CErrorLogger::WriteTextEntry(int indicator, const char16_t* text, std::int64_t now)
{
    std::u16string line = FormatTime(now, "%Y-%m-%d %H:%M:%S");
    // In text form the profile's flag alone decides. Time and indicator name are written either
    // way.
    if (text != nullptr && !m_profile->m_globalLogSettings.m_onlyLogTimeAndIndicator) {
        line += u' ';
        line += text;
    }
    line += FormatWide(u" [%s]", IndicatorName(indicator));
    WriteLine(line);
}

void CErrorLogger::WriteTextReport()
{
    const LogFileRecord* record = Current();
    const std::u16string rule = RuleLine(u'=', 80);
    const std::u16string dashes = RuleLine(u'-', 63);
    WriteLine(u"");
    WriteLine(rule);
    WriteLine(u"#");
    WriteLine(FormatWide(u"# End report. Start: %s to End: %s", FormatTime(record->startTime, "%Y-%m-%d %H:%M:%S").c_str(),
                         FormatTime(record->endTime, "%Y-%m-%d %H:%M:%S").c_str()));
    WriteLine(u"#");
    // Headings, indicator rows and the total share columns 40 and 55, so a change to one of them
    // has to be made in all three.
    std::u16string columns = u"#  Indicator:";
    PadTo(columns, 40);
    columns += u"Errors:";
    PadTo(columns, 55);
    columns += u"Logged:";
    WriteLine(columns);
    WriteLine(dashes);
    WriteLine(u"# ");
    std::uint64_t detected = 0;
    std::uint64_t logged = 0;
    for (int n = 0; n < kIndicatorCount; ++n) {
        const IndicatorLogCounters& c = m_counters[static_cast<std::size_t>(n)];
        if (c.detected == 0)
            continue;
        detected += c.detected;
        logged += c.logged;
        std::u16string line = u"# ";
        line += IndicatorName(n);
        PadTo(line, 40);
        line += FormatWide(u"%I64u", static_cast<unsigned long long>(c.detected));
        PadTo(line, 55);
        line += FormatWide(u"%I64u", static_cast<unsigned long long>(c.logged));
        WriteLine(line);
    }
    if (detected == 0)
        WriteLine(u"# No errors detected");
    WriteLine(dashes);
    std::u16string total = u"#";
    // "#", 30 spaces and "Total:" make 37 characters, which leaves 3 to pad before the number at
    // column 40.
    total.append(30, u' ');
    total += u"Total:";
    PadTo(total, 40);
    total += FormatWide(u"%I64u", static_cast<unsigned long long>(detected));
    PadTo(total, 55);
    total += FormatWide(u"%I64u", static_cast<unsigned long long>(logged));
    WriteLine(total);
    WriteLine(u"#");
    WriteLine(rule);
}

} // namespace Tr101290
