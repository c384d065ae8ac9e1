/*
 * Compares tree lines in two separate ways and builds two ready-made kinds of line. GenTreeMirror
 * pairs rebuilt lines with shown ones through MatchesKey, then uses operator== to decide whether a
 * paired line needs rewriting. Both builders key on the label alone, so a new value under the same
 * label updates the line in place.
 */
#include "Quillonview/gentree/GenTreeItem.h"

// ---- comparison ---------------------------------------------------------------------------

bool GenTreeItem::operator==(const GenTreeItem& other) const
{
    return m_image == other.m_image && m_column[0] == other.m_column[0] &&
           m_column[1] == other.m_column[1] && m_column[2] == other.m_column[2];
}

bool GenTreeItem::MatchesKey(const GenTreeItem& other) const
{
    // Once the masks are equal, testing one side's bits below covers both. A mask of 9 compares
    // the label and the user value and ignores the other two columns. KeyHash in GenTreeMirror.cpp
    // must not mix in a field left out here, or matching lines would get different hashes and miss
    // each other.
    if (m_keyMask != other.m_keyMask)
        return false;
    if ((m_keyMask & KeyLabel) && m_column[0].m_text != other.m_column[0].m_text)
        return false;
    if ((m_keyMask & KeyValue) && m_column[1].m_text != other.m_column[1].m_text)
        return false;
    if ((m_keyMask & KeyDetail) && m_column[2].m_text != other.m_column[2].m_text)
        return false;
    if ((m_keyMask & KeyUserValue) && m_userValue != other.m_userValue)
        return false;
    return true;
}

// ---- builders -----------------------------------------------------------------------------

namespace {

// Values and details are set off from the column before them by two blanks; an empty one stays
// empty so that nothing dangles at the end of the line.
std::u16string BlankPrefixed(std::u16string_view text)
{
    if (text.empty())
        return {};
    std::u16string out;
    out.reserve(text.size() + 2);
    out.append(u"  ");
    out.append(text);
    return out;
}

}  // namespace

GenTreeItem MakeMhasPacketItem(std::u16string_view first, std::u16string_view second)
{
    GenTreeItem item;
    item.m_image = GenTreeItem::AutoImage;
    item.m_column[0] = {std::u16string(first), true, GenTreeColour::Value};
    item.m_column[1] = {BlankPrefixed(second), false, GenTreeColour::Value};
    item.m_column[2] = {std::u16string(), false, GenTreeColour::Value};
    item.m_keyMask = GenTreeItem::KeyLabel;
    item.m_flags = GenTreeItem::FlagLabelValueLine;
    item.m_userValue = 0;
    return item;
}

GenTreeItem MakeLabelPairItem(std::u16string_view label, std::u16string_view value,
                              std::u16string_view detail)
{
    GenTreeItem item;
    item.m_image = 31;
    item.m_column[0] = {std::u16string(label), true, GenTreeColour::Label};
    // A value of "12" is stored as four characters, so the two blanks count in comparisons of this
    // column.
    item.m_column[1] = {BlankPrefixed(value), true, GenTreeColour::Value};
    item.m_column[2] = {BlankPrefixed(detail), false, GenTreeColour::Value};
    item.m_keyMask = GenTreeItem::KeyLabel;
    item.m_flags = GenTreeItem::FlagElementLine;
    item.m_userValue = 0;
    return item;
}
