/*
 * Turns the kept MHAS packets of one stream into tree lines grouped by label. Present walks the
 * packet map once, starts a label line whenever the label changes, and lets the decoder append the
 * fields of each packet below it. It then reworks the line the decoder added and appends the
 * timing lines, so decoding has to come first. The stream's record is read without being changed.
 */
#include "Quillonview/mpegh/EsInfoPresenterRawMhas.h"

#include "Quillonview/esinfo/TreeNodeValues.h"
#include "Quillonview/foundation/FormatDuration.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <ctime>

namespace {

constexpr std::uint32_t kShowExpanded = GenTreeItem::FlagShowExpanded;

GenTreeItem MakeLine(std::u16string_view label, std::u16string_view value, std::u16string_view extra)
{
    GenTreeItem item;
    item.m_image = 1;
    item.m_column[0] = {std::u16string(label), true, GenTreeColour::Label};
    item.m_column[1] = {PrefixIfNotEmpty(u"  ", value), true, GenTreeColour::Value};
    item.m_column[2] = {PrefixIfNotEmpty(u"  ", extra), false, GenTreeColour::Value};
    item.m_flags = GenTreeItem::FlagLabelValueLine;
    return item;
}

// Ticks are 100 ns long, so the division leaves whole seconds: 15,000,000 ticks give second 1. The
// text holds digits and colons, which is why each char can be widened to UTF-16 directly.
std::u16string LocalClock(std::int64_t ticks)
{
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[31];
    const std::size_t size = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::u16string(text, text + size);
}

}  // namespace

GenTreeItem MakeLabelDashItem(std::u16string_view label, std::u16string_view extra)
{
    return MakeLine(label, u"-", extra);
}

GenTreeItem MakeLabelNumberItem(std::u16string_view label, std::uint64_t number)
{
    return MakeLine(label, FormatWide(u"%I64u", number), u"");
}

void EsInfoPresenterRawMhas::Present(GenTreeNode& parent)
{
    GenTreeItem rawTables = MakeLabelValueNode(u"Raw Tables", u"");
    rawTables.m_image = 5;
    GenTreeNode* tables = parent.AppendChild(rawTables);

    GenTreeNode* labelLine = nullptr;
    // Label 0 is valid and previousLabel also starts at 0, so this flag is what gives a first
    // entry with label 0 its line. Grouping relies on the map delivering the packets of a label in
    // a row.
    bool first = true;
    std::uint64_t previousLabel = 0;
    for (const auto& [key, entry] : m_info.packets) {
        if (first || entry.label != previousLabel) {
            GenTreeItem item = MakeLabelNumberItem(u"Packet label", entry.label);
            item.m_image = 8;
            item.m_keyMask = GenTreeItem::KeyUserValue;
            item.m_userValue = static_cast<std::int64_t>(entry.label);
            item.m_flags = (item.m_flags & ~0x50000u) | 0x40020000u;
            labelLine = tables->AppendChild(item);
            first = false;
            previousLabel = entry.label;
        }
        if (!entry.bytes) {
            continue;
        }
        // A higher child count shows that the decoder added a packet line, even if it threw
        // midway. Without that check LastChild could be the line of an earlier packet.
        const std::size_t before = labelLine->ChildCount();
        try {
            m_decoder.DecodeMpegHPacket(*labelLine, TableDecoder::BitCursor(entry.bytes->data(), entry.bytes->size()));
        } catch (const std::u16string&) {
            // What was decoded before the error stays.
        }
        if (labelLine->ChildCount() == before) {
            continue;
        }
        // The packet's line takes over the line of its type (the first field below it), so that
        // each label lists its packets by type; a size mismatch noted on the packet line stays.
        GenTreeNode* packetLine = labelLine->LastChild();
        if (GenTreeNode* typeLine = packetLine->FirstChild()) {
            GenTreeItem item = typeLine->Item();
            // Refers into the packet line's own item, so its text must be joined to the copy
            // before that item is overwritten.
            const GenTreeColumn& mismatch = packetLine->Item().m_column[2];
            if (!mismatch.m_text.empty()) {
                item.m_column[2] = {item.m_column[2].m_text + mismatch.m_text, mismatch.m_bold, mismatch.m_colour};
            }
            packetLine->Item() = item;
            packetLine->RemoveChild(typeLine);
            delete typeLine;
        }
        // Set after the item was replaced, since the replacement would discard the flag.
        packetLine->Item().m_flags |= kShowExpanded;

        const std::int64_t count = entry.intervals.Count();
        // A packet received once has no interval, so the count is 0 and a dash is shown.
        const std::int64_t average = count != 0 ? entry.intervals.sum / count : 0;
        if (count != 0 && average != 0) {
            packetLine->AppendChild(MakeLabelValueExtraItem(u"Average interval", FormatDuration(average)));
        } else {
            packetLine->AppendChild(MakeLabelDashItem(u"Average interval", u""));
        }
        GenTreeItem last = MakeLabelValueExtraItem(u"Last time received", LocalClock(entry.lastWallTime));
        // Measured against the time of the stream's latest piece, not the present clock. With an
        // average of 500,000,000 a packet is overdue beyond 2,500,000,000; with no average the
        // fixed allowance alone counts.
        if (m_info.lastTime - entry.receiveTime > average + 2000000000LL) {
            last.m_column[1].m_colour = kOverdueColour;
        }
        packetLine->AppendChild(last);
    }
}
