/*
 * Turns PID records into grid entries and maps PIDs to cells and points back to PIDs.
 * PidGridEntryFor chooses category, icon and text for a record; the model stores entries by PID
 * and tells whether a cell looks different, and an entry's category number selects its colour.
 * Geometry is independent of the entries: CalcPidGridLayout must fill a PidGridLayout first,
 * because CellRect and PidAt work from its grid, margin and cell size alone.
 */
#include "Quillonview/app/PidGridModel.h"

#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/tsanalysis/Pid.h"

#include <algorithm>
#include <cmath>

// ---- categories -------------------------------------------------------------------------------

namespace {

// Red goes in the lowest byte, so Rgb(0, 24, 255) is 0xFF1800. Nothing is masked: a component
// above 255 would spill into the next one.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return r | (g << 8) | (b << 16);
}

constexpr std::array<PidGridCategory, 7> kCategories = {{
    {1, u"Table", Rgb(0, 24, 255)},
    {2, u"Video", Rgb(12, 232, 0)},
    {3, u"Audio", Rgb(86, 164, 86)},
    {4, u"Data", Rgb(96, 96, 196)},
    {5, u"Other", Rgb(224, 164, 0)},
    {6, u"Ghost", Rgb(164, 164, 168)},
    {7, u"Unref", Rgb(255, 24, 0)},
}};

// Halves round away from zero: 10.0 at scale 1.25 is 12.5 and gives 13.
int GridRound(double x)
{
    return int(std::lround(x));
}

}  // namespace

const std::array<PidGridCategory, 7>& PidGridCategories()
{
    return kCategories;
}

std::uint32_t PidGridCategoryColour(std::int32_t category)
{
    for (const PidGridCategory& c : kCategories)
        if (c.number == category)
            return c.colour;
    return Rgb(0, 0, 255);
}

// ---- entries ----------------------------------------------------------------------------------

PidGridModel::PidGridModel()
{
    // Room for every PID at once, so filling the grid does not rehash.
    m_entries.reserve(kPidGridPidCount);
}

bool PidGridModel::SetPid(std::int32_t pid, std::u16string_view description, std::int32_t category, std::int32_t icon)
{
    auto [it, inserted] = m_entries.try_emplace(pid);
    PidGridEntry& e = it->second;
    // Compared before the fields are overwritten. `inserted` is tested separately because a new
    // entry's defaults (category 0, icon -1) could equal the arguments.
    const bool redraw = inserted || e.category != category || e.icon != icon;
    e.pid = pid;
    e.category = category;
    e.icon = icon;
    if (e.description != description)
        e.description.assign(description);
    return redraw;
}

bool PidGridModel::RemovePid(std::int32_t pid)
{
    return m_entries.erase(pid) != 0;
}

// The pointer stays valid while other PIDs are added or removed, but not after this PID is
// removed.
const PidGridEntry* PidGridModel::Find(std::int32_t pid) const
{
    const auto it = m_entries.find(pid);
    return it == m_entries.end() ? nullptr : &it->second;
}

std::u16string PidGridModel::TooltipText(std::int32_t pid) const
{
    if (pid < 0)
        return {};
    const PidGridEntry* e = Find(pid);
    // The text is copied within the same expression, while the TempString still exists. A PID
    // without an entry still gets its number.
    if (e != nullptr && !e->description.empty())
        return std::u16string(m_hex ? TempString(u"PID: 0x%04X (%s)", pid, e->description.c_str()).view()
                                    : TempString(u"PID: %d (%s)", pid, e->description.c_str()).view());
    return std::u16string(m_hex ? TempString(u"PID: 0x%04X", pid).view() : TempString(u"PID: %d", pid).view());
}

// ---- layout -----------------------------------------------------------------------------------

PidGridRect PidGridLayout::CellRect(std::int32_t pid) const
{
    // Rows hold 100 PIDs and count upwards from the bottom: PID 7905 is column 5, row 79.
    const int column = pid % 100, row = pid / 100;
    const int left = LineX(column);
    const int bottom = LineY(row);
    return {left, bottom - cell, left + cell + 1, bottom + 1};
}

std::int32_t PidGridLayout::PidAt(int x, int y) const
{
    if (!grid.Contains(x, y) || cell <= 0)
        return -1;
    // Rows are counted from the top here, where row 81 starts with PID 8100. With cell 10, margin
    // 4 and the grid at 0, 0, the point 57, 25 gives 5 - 200 + 8100 = 7905. The division must
    // precede the multiplication by 100, to drop the part of a row.
    const int pid = (x - grid.left - margin) / cell - (y - grid.top) / cell * 100 + 8100;
    // The top row ends at 8191, so its last eight columns have no PID; points below row 0 come out
    // negative.
    return pid >= 0 && pid < kPidGridPidCount ? pid : -1;
}

PidGridLayout CalcPidGridLayout(int clientWidth, int clientHeight, float scale, int textWidth8100)
{
    PidGridLayout l;
    l.scale = scale;
    const int m = l.margin = GridRound(4.0 * scale);
    l.labelHeight = GridRound(10.0 * scale);
    l.legendHeight = GridRound(12.0 * scale);
    l.labelWidth = textWidth8100 + m;
    auto measure = [&] {
        l.totalWidth = l.labelWidth + 4 * m + 100 * l.cell;
        l.totalHeight = l.labelHeight + l.legendHeight + 7 * m + 82 * l.cell + 1;
    };
    l.cell = 30;
    measure();
    // One cell size serves both directions, so the tighter one decides. At scale 1 with text width
    // 28, a 1300 x 900 client allows 12 by width but 10 by height (51 + 82 x 10 = 871), so the
    // cell is 10.
    while ((l.totalWidth > clientWidth || l.totalHeight > clientHeight) && l.cell > m) {
        --l.cell;
        measure();
    }
    // Centre in each direction that has room; otherwise scroll in it.
    int x0 = 0, y0 = 0;
    if (l.totalWidth < clientWidth) {
        x0 = (clientWidth - l.totalWidth) / 2;
        l.layerWidth = clientWidth;
    } else {
        // An exact fit lands here too and needs no bar.
        l.horizontalBar = l.totalWidth > clientWidth;
        l.layerWidth = l.totalWidth;
    }
    if (l.totalHeight < clientHeight) {
        y0 = (clientHeight - l.totalHeight) / 2;
        l.layerHeight = clientHeight;
    } else {
        l.verticalBar = l.totalHeight > clientHeight;
        l.layerHeight = l.totalHeight;
    }
    l.layout = {x0, y0, x0 + l.totalWidth, y0 + l.totalHeight};
    const int legendTop = y0 + m;
    // Starts at LineX(0) and ends at LineX(100), so the legend lines up with the cells.
    l.legend = {x0 + l.labelWidth + 2 * m, legendTop, x0 + l.labelWidth + 2 * m + 100 * l.cell,
                legendTop + 2 * m + l.legendHeight};
    const int gridTop = l.legend.bottom + m;
    l.grid = {x0 + l.labelWidth + m, gridTop, x0 + l.labelWidth + m + m + 100 * l.cell, gridTop + m + 82 * l.cell + 1};
    l.rowLabels = {x0 + m, gridTop, x0 + m + textWidth8100, l.grid.bottom};
    l.columnLabels = {l.grid.left, l.grid.bottom + m, l.grid.right, l.grid.bottom + m + l.labelHeight};
    return l;
}

// ---- from the analysis ------------------------------------------------------------------------

std::int32_t PidGridStreamCategory(std::uint32_t streamType, std::uint32_t privateDataKind, std::int32_t standard)
{
    // The standard's own meanings are tried first; types they leave open fall through to the
    // common table.
    const std::uint32_t type = streamType & kStreamTypeMask;
    if (standard == 1) {
        if (type == 0x80)
            return 2;
        if (type == 0x81 || type == 0x87 || type == 0x99)
            return 3;
        if (privateDataKind == kDescriptorKindT2mi)
            return 4;
    } else if (standard == 0 || standard == 2 || standard == 3) {
        if (type == 5)
            return 1;
        // Type 6 alone does not tell audio from data: kind 16 gives 3, kind 2 gives 4.
        if (type == 6)
            return privateDataKind == 1 || privateDataKind == 16 || privateDataKind == 32 ? 3 : 4;
        if (type == 13)
            return 4;
    }
    switch (type) {
    case 0:
        // 0 is not in the category table, so such a stream gets the fallback colour.
        return 0;
    case 0x01: case 0x02: case 0x10: case 0x1B: case 0x21: case 0x24: case 0x32: case 0x42: case 0xD2: case 0xD4:
    case 0xD6: case 0xEA:
        return 2;
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x2D: case 0xE6:
        return 3;
    case 0x05:
        return 1;
    case 0x06:
        return 4;
    default:
        return 5;
    }
}

std::optional<PidGridEntry> PidGridEntryFor(const Pid& pid, std::int32_t standard)
{
    PidGridEntry e;
    e.pid = std::int32_t(pid.pid & 0x1FFF);
    // Presence is tested before kind: only an absent PID can become a ghost.
    if (pid.present) {
        if (pid.kind == Pid::kKindTables) {
            e.category = 1;
            e.icon = 31;
            e.description = FormatPidTableTypes(pid.tableMask, standard);
        } else if (pid.kind == Pid::kKindElementaryStream) {
            e.icon = GetStreamTypeIcon(pid.streamType, std::int32_t(pid.privateDataKind), standard);
            e.description = GetStreamTypeLongName(pid.streamType, pid.streamId, std::int32_t(pid.privateDataKind), standard);
            e.category = PidGridStreamCategory(pid.streamType, pid.privateDataKind, standard);
        } else if (pid.kind == Pid::kKindCa) {
            // CA PIDs share the Table category; the icon tells them apart.
            e.category = 1;
            e.icon = 32;
            e.description = pid.caKind == 1 ? u"ECM" : pid.caKind == 2 ? u"EMM" : u"Unknown";
        } else {
            // Present but of no known kind: the description stays empty, so the tooltip shows the
            // number alone.
            e.category = 7;
            e.icon = 27;
        }
        return e;
    }
    if (pid.kind != 0) {
        e.category = 6;
        e.icon = 25;
        e.description = u"GHOST";
        return e;
    }
    return std::nullopt;
}
