#pragma once
// One line of an information tree: what it shows (icon and three text columns), how it is
// recognised again when the tree is rebuilt (the key mask), and what the producer wants done with
// it (behaviour flags and a user value). Every information view, the table template engine and
// the presenters produce these records; the tree control keeps its own copies.

#include <cstdint>
#include <string>
#include <string_view>

// Colours of the information trees, COLORREF (0x00BBGGRR).
namespace GenTreeColour {
inline constexpr std::uint32_t Label = 0x929290;    // grey labels
inline constexpr std::uint32_t Value = 0xA06000;    // blue values and details
inline constexpr std::uint32_t Heading = 0x309020;  // green headings of streams and sections
}  // namespace GenTreeColour

// One text column of a line.
struct GenTreeColumn {
    std::u16string m_text;      // may hold the inline formatting codes the control paints
    bool m_bold = false;        // drawn in the bold font
    std::uint32_t m_colour = 0; // COLORREF

    bool operator==(const GenTreeColumn& other) const = default;
};

class GenTreeItem {
public:
    // Key mask bits: which fields identify a line across rebuilds.
    enum KeyBits : std::int32_t {
        KeyLabel = 1,
        KeyValue = 2,
        KeyDetail = 4,
        KeyUserValue = 8,
    };

    // Behaviour flags. Bits not named here belong to the owners of the tree.
    enum Flags : std::uint32_t {
        FlagPopulateOnDemand = 0x80000000u,  // the control asks the view to fill the children
        FlagShowExpanded = 0x40000000u,      // expanded when first shown (or taken over)
        FlagHeadingLine = 0x20000000u,
        FlagElementLine = 0x10000000u,
        FlagLabelValueLine = 0x08000000u,
        FlagRefuseExpandAll = 0x00200000u,   // numeric-keypad expand-all refused here and below
        FlagAllowExpandAll = 0x00100000u,    // expand-all allowed here and below
        FlagDecodedTable = 0x00080000u,      // with populate kind 3: user value is a table key
        FlagDocumentMenuPage = 0x00010000u,  // document context menu; PID packed with a page
        FlagDocumentMenuPid = 0x00040000u,   // document context menu; user value is a PID
        PopulateKindMask = 0x0000FFFFu,      // which filler a view uses for an on-demand line
    };

    // Automatic icon: the control picks one by whether the line has children.
    static constexpr std::int32_t AutoImage = -1;

    GenTreeItem() = default;
    GenTreeItem(const GenTreeItem&) = default;
    GenTreeItem& operator=(const GenTreeItem&) = default;
    GenTreeItem(GenTreeItem&&) noexcept = default;
    GenTreeItem& operator=(GenTreeItem&&) noexcept = default;

    // Display equality: icon and, per column, text, colour and bold flag. Identity, flags and the
    // user value take no part, so a line whose only change is its flags is not repainted.
    bool operator==(const GenTreeItem& other) const;

    // Identity: the key masks must be equal, then every field the mask selects must be equal.
    // A key mask of 0 selects nothing, so such lines are matched by position alone.
    bool MatchesKey(const GenTreeItem& other) const;

    std::int32_t m_image = AutoImage;
    GenTreeColumn m_column[3];  // label, value, detail
    std::int32_t m_keyMask = KeyLabel;
    std::uint32_t m_flags = 0;
    std::int64_t m_userValue = 0;
};

// The line of an MHAS packet that no template describes: the first text bold blue, the second
// plain blue after two blanks, no icon of its own.
GenTreeItem MakeMhasPacketItem(std::u16string_view first, std::u16string_view second);

// The line of an element (the top element of a signalling document, the ATSC 3.0 presentation):
// icon 31, bold grey label, bold blue value and plain blue detail set off by two blanks.
GenTreeItem MakeLabelPairItem(std::u16string_view label, std::u16string_view value,
                              std::u16string_view detail);
