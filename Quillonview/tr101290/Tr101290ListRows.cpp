/*
 * Turns the result table and a profile into display text for a fixed set of rows. The constructor
 * picks the rows, and Update rewrites their lamps and texts in place, asking ShowsData whether a
 * row may show its counts. OnCommand only flips the running state and returns what the host has to
 * do, so a change shows after the next Update.
 */
#include "Quillonview/tr101290/Tr101290ListRows.h"

#include <cmath>
#include <ctime>

namespace Tr101290 {

namespace {

std::u16string Widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The indicators the list has no row for.
bool IsListed(int n)
{
    return n != kPtsError && n != kBufferError && n != kEitPfError && n != kEmptyBufError && n != kDataDelayError;
}

}  // namespace

std::u16string ListTimeText(std::int64_t wallSeconds)
{
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return Widen(text);
}

CTr101290ListRows::CTr101290ListRows(bool groups) : m_groups(groups)
{
    for (int n = 0; n < kIndicatorCount; ++n) {
        if (!IsListed(n))
            continue;
        Row row;
        row.indicator = n;
        row.group = IndicatorGroup(n);
        row.columns[0] = groups ? std::u16string(IndicatorName(n))
                                : u"[" + std::u16string(GroupHeader(row.group)) + u"] " + IndicatorName(n);
        row.columns[1] = u"0";
        row.columns[2] = row.columns[3] = u"-";
        m_rows.push_back(std::move(row));
    }
}

const char16_t* CTr101290ListRows::GroupHeader(int group)
{
    switch (group) {
        case 1: return u"Priority 1";
        case 2: return u"Priority 2";
        default: return u"Priority 3";
    }
}

std::vector<CTr101290ListRows::Column> CTr101290ListRows::Columns(float scale) const
{
    // Rounds to the nearest pixel: at scale 1.25 the 275 of an ungrouped list is 343.75 and
    // becomes 344.
    const auto w = [scale](int px) { return int(std::lround(px * scale)); };
    return {{u"Indicator", w(m_groups ? 210 : 275), false},
            {u"# Errors", w(60), true},
            {u"Time of Last Error", w(125), true},
            {u"Error Message", w(500), false}};
}

bool CTr101290ListRows::ShowsData(int indicator) const
{
    return m_running && m_profile.m_valid && m_profile.GetIndicator(indicator) != nullptr &&
           m_profile.IsEnabledFor(indicator, -1);
}

bool CTr101290ListRows::Update(const CTr101290Database& db)
{
    // The skip holds only while running. A stopped list is rewritten each time, so its rows turn
    // grey even when the database has not changed.
    if (!db.m_changed && m_running)
        return false;
    for (Row& row : m_rows) {
        const int n = row.indicator;
        if (n > 26)
            continue;
        const auto& entry = db.GetEntry(n);
        if (ShowsData(n)) {
            // A reset keeps the old message in the database, so the count decides whether time and
            // message are shown.
            const bool errors = entry.errorCount >= 1;
            row.lamp = errors ? kLampRed : kLampGreen;
            row.columns[1] = Widen(std::to_string(entry.errorCount));
            row.columns[2] = errors ? ListTimeText(entry.lastErrorTime) : u"-";
            row.columns[3] = errors ? entry.lastMessage : u"-";
        } else {
            row.lamp = kLampGrey;
            row.columns[1] = u"0";
            row.columns[2] = row.columns[3] = u"-";
        }
    }
    return true;
}

std::vector<int> CTr101290ListRows::MenuCommands() const
{
    return {m_running ? kCmdStop : kCmdStart, kCmdClear};
}

CTr101290ListRows::CommandResult CTr101290ListRows::OnCommand(int command)
{
    switch (command) {
        case kCmdStart:
            if (m_running)
                return {};
            m_running = true;
            // Starting asks for a reset too: that sets the database's changed flag, without which
            // Update would skip the running list and leave its rows grey from the stop.
            return {true, true};
        case kCmdStop:
            if (!m_running)
                return {};
            m_running = false;
            return {false, true};
        case kCmdClear:
            return {true, true};
        default:
            return {};
    }
}

const std::u16string& CTr101290ListRows::ProfileNameFor(std::int32_t standard, const std::u16string& dvb,
                                                        const std::u16string& atsc, const std::u16string& isdb)
{
    // Any value but 1 and 3 falls back to dvb. The result refers to the caller's own string and
    // must not outlive it.
    return standard == 1 ? atsc : standard == 3 ? isdb : dvb;
}

} // namespace Tr101290
