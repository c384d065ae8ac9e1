#pragma once
// What the PID grid shows, apart from its window: one entry per PID shown (category, icon,
// description), the fixed categories with their colours, the layout of the 100 x 82 cells with
// the legend and the labels, which PID lies under a point, the tooltip text, and how a PID record
// of the analysis becomes an entry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class Pid;
class PidDatabase;

// ---- categories -------------------------------------------------------------------------------

struct PidGridCategory {
    std::int32_t number = 0;
    std::u16string_view name;
    std::uint32_t colour = 0;   // COLORREF
};
// The legend's categories in their order: Table, Video, Audio, Data, Other, Ghost, Unref.
const std::array<PidGridCategory, 7>& PidGridCategories();
// The colour of a category; RGB 0, 0, 255 for one that is not in the table (0, for example).
std::uint32_t PidGridCategoryColour(std::int32_t category);

inline constexpr std::uint32_t kPidGridLineColour = 0xC4C4C4;        // RGB 196, 196, 196
inline constexpr std::uint32_t kPidGridLabelColour = 0x404040;       // RGB 64, 64, 64
inline constexpr std::uint32_t kPidGridHighlightColour = 0x00D8FF;   // RGB 255, 216, 0
inline constexpr std::uint32_t kPidGridViewBackground = 0xEBFFFB;    // RGB 251, 255, 235
inline constexpr std::int32_t kPidGridPidCount = 8192;

// ---- entries ----------------------------------------------------------------------------------

struct PidGridEntry {
    std::int32_t pid = -1;
    std::int32_t icon = -1;
    std::int32_t category = 0;
    std::u16string description;
};

class PidGridModel {
public:
    PidGridModel();

    // Stores the entry; true when its cell must be drawn again (a new PID, or another category
    // or icon). A new description alone is only stored.
    bool SetPid(std::int32_t pid, std::u16string_view description, std::int32_t category, std::int32_t icon);
    // Removes the entry; true when there was one (its cell must be cleared).
    bool RemovePid(std::int32_t pid);
    const PidGridEntry* Find(std::int32_t pid) const;
    const std::unordered_map<std::int32_t, PidGridEntry>& Entries() const { return m_entries; }

    bool HexPids() const { return m_hex; }
    void SetHexPids(bool hex) { m_hex = hex; }

    // "PID: %d (%s)" or "PID: 0x%04X (%s)" with a description, "PID: %d" or "PID: 0x%04X" without;
    // empty for no PID (-1).
    std::u16string TooltipText(std::int32_t pid) const;

private:
    std::unordered_map<std::int32_t, PidGridEntry> m_entries;
    bool m_hex = false;
};

// ---- layout -----------------------------------------------------------------------------------

struct PidGridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const PidGridRect&) const = default;
};

struct PidGridLayout {
    float scale = 1.0f;
    int margin = 4;         // m = r(4 x scale)
    int labelHeight = 10;   // r(10 x scale)
    int legendHeight = 12;  // r(12 x scale)
    int labelWidth = 0;     // width of "8100" + m
    int cell = 30;
    int totalWidth = 0, totalHeight = 0;
    // In layout coordinates (the layers' coordinates), after centring.
    PidGridRect layout, legend, rowLabels, grid, columnLabels;
    // The size of the layers, and the scroll bars (shown with range 0 .. layout size - 1 and
    // page = client size when the layout does not fit in that direction).
    int layerWidth = 0, layerHeight = 0;
    bool horizontalBar = false, verticalBar = false;

    // The cell of a PID (left and top edge on its grid lines, one past the right and bottom lines).
    PidGridRect CellRect(std::int32_t pid) const;
    // The PID under a point in layout coordinates; -1 for none.
    std::int32_t PidAt(int x, int y) const;
    // x of vertical grid line i (0-100) and y of horizontal grid line j (0-82, from the bottom).
    int LineX(int i) const { return grid.left + margin + i * cell; }
    int LineY(int j) const { return grid.bottom - margin - j * cell; }
};

// Lays the grid out for a client area: the largest cell from 30 pixels down to m that fits, the
// strips around it, centred where the client is larger. `textWidth8100` is the width of "8100" in
// the label font.
PidGridLayout CalcPidGridLayout(int clientWidth, int clientHeight, float scale, int textWidth8100);

// ---- from the analysis ------------------------------------------------------------------------

// The category of an elementary stream of the standard (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB, ...).
std::int32_t PidGridStreamCategory(std::uint32_t streamType, std::uint32_t privateDataKind, std::int32_t standard);
// What the grid shows for a PID record: an entry, or none (the PID is neither present nor
// referenced, and any entry it had goes).
std::optional<PidGridEntry> PidGridEntryFor(const Pid& pid, std::int32_t standard);
