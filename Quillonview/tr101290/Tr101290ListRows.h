#pragma once
// What the TR 101 290 list shows: 22 indicator rows in three priority groups, each with a lamp,
// the error count, the time of the last error and its message. Whether a row shows data depends
// on the list's own copy of the profile and on whether the list is running; the commands of its
// context menu start, stop and clear.

#include "Quillonview/tr101290/Profile.h"
#include "Quillonview/tr101290/Tr101290Database.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tr101290 {

class CTr101290ListRows {
public:
    // Lamp images.
    enum Lamp { kLampGrey = 0, kLampRed = 1, kLampOrange = 2, kLampGreen = 3 };
    // Context-menu commands.
    static constexpr int kCmdStart = 2500;
    static constexpr int kCmdStop = 2501;
    static constexpr int kCmdClear = 2502;
    // The reset request's parameter that resets every indicator.
    static constexpr std::uint32_t kResetAll = 27;

    struct Row {
        int indicator = 0;
        int group = 0;   // 1-3
        int lamp = kLampGreen;
        std::array<std::u16string, 4> columns;
    };
    struct Column {
        const char16_t* header;
        int width;   // at scale 1
        bool centred;
    };
    // What a command asks of the host.
    struct CommandResult {
        bool sendReset = false;        // the reset request with kResetAll, when the control thread exists
        bool requestSnapshot = false;
    };

    // Builds the 22 rows; without groups the first column carries "[Priority n] " in front.
    explicit CTr101290ListRows(bool groups = true);

    static const char16_t* GroupHeader(int group);
    // The four columns, widths scaled and rounded; the first is wider without groups.
    std::vector<Column> Columns(float scale) const;

    // Rewrites every row from the database, unless the copy is unchanged and the list runs.
    // Returns whether the rows were rewritten.
    bool Update(const CTr101290Database& db);
    // The menu commands offered now, in menu order.
    std::vector<int> MenuCommands() const;
    CommandResult OnCommand(int command);

    // The profile the list shows against; `valid` false when the last load failed.
    void SetProfile(const CProfile& profile) { m_profile = profile; }
    CProfile& Profile() { return m_profile; }
    // The profile name chosen for a standard, as the analysis chooses it.
    static const std::u16string& ProfileNameFor(std::int32_t standard, const std::u16string& dvb,
                                                const std::u16string& atsc, const std::u16string& isdb);

    bool IsRunning() const { return m_running; }
    bool HasGroups() const { return m_groups; }
    const std::vector<Row>& Rows() const { return m_rows; }

private:
    bool ShowsData(int indicator) const;

    bool m_groups;
    bool m_running = true;
    CProfile m_profile;
    std::vector<Row> m_rows;
};

// The local time "%Y-%m-%d %H:%M:%S" of a wall-clock time.
std::u16string ListTimeText(std::int64_t wallSeconds);

} // namespace Tr101290
