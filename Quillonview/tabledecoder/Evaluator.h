#pragma once
// The evaluator: walks the syntax elements of a table, descriptor or macro template over the bytes
// of one section, descriptor or MHAS packet, keeps the values later elements refer to on the
// elements themselves, and adds one information-tree line per shown value. Failures travel as a
// thrown wide text and are contained per descriptor, sized macro and section, each leaving one red
// line in the tree.

#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/tabledecoder/BitCursor.h"
#include "Quillonview/tabledecoder/Presentation.h"
#include "Quillonview/tabledecoder/SyntaxElement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TableDecoder {

class Mp2TableDecoder;
class TableTemplate;
class DescriptorTemplate;

// Red of error lines and of a failed descriptor's raw line.
inline constexpr std::uint32_t kErrorColour = 0x0020E0;
inline constexpr std::uint32_t kRawErrorColour = 0x0020E2;
// Passes a single loop may make before it is cut off with an error line: a count read from the
// data may be up to 2^32, and a body that reads no bits (assignments, conditions) would repeat it
// that often and hold the view for minutes.
inline constexpr std::int32_t kMaxLoopPasses = 65536;
// Elements an array variable may hold, as many as an assignment may index: appends past it are
// dropped, since loops over data that repeats without end would otherwise grow an array until
// memory runs out.
inline constexpr std::size_t kMaxArrayElements = 10240;
// Descriptors nested inside descriptors deeper than this are refused: each level is a call deeper,
// and data that nests without end would otherwise exhaust the stack.
inline constexpr std::int32_t kMaxDescriptorDepth = 16;

// One string of an ATSC multiple string structure as read from the data.
struct MultString {
    std::uint32_t language = 0;
    struct Segment {
        std::int32_t compressionType = 0;
        std::int32_t mode = 0;
        const std::uint8_t* bytes = nullptr;
        std::int32_t count = 0;
    };
    std::vector<Segment> segments;
};

class DecodeContext {
public:
    DecodeContext(Mp2TableDecoder& decoder, const BitCursor& cursor) : m_cursor(cursor), m_decoder(&decoder) {}

    BitCursor m_cursor;
    bool m_lengthIncludesHeader = false;
    bool m_headerOnly = false;
    std::int32_t m_sectionCount = 0;
    std::int32_t m_sectionNumber = -1;
    std::int32_t m_tableIdExtCount = 0;
    std::int32_t m_tableIdExtValues[3] = {0, 0, 0};
    std::int32_t m_trailingReserve = 0;      // bytes left out by lengths running to the end (CRC_32)
    bool m_extensionDescriptors = false;     // tag 0x7F carries a descriptor_tag_extension
    std::uint32_t m_defaultCharTable = 0;
    std::uint8_t m_privateDataSpecifier = 0;  // 1 while a private_data_specifier is in force
    bool m_inDescriptorLoop = false;
    std::int32_t m_streamType = -1;
    bool m_inHeader = false;
    std::int32_t m_standard = 0;
    VariableMap* m_variables = nullptr;
    Mp2TableDecoder* m_decoder;
    std::int32_t m_descriptorDepth = 0;

    // ---- reading ----
    std::uint64_t ReadBits(std::uint32_t n) { return m_cursor.ReadBits(n); }
    void SkipBytes(std::int64_t n) { m_cursor.SkipBytes(n); }
    void SkipBits(std::int64_t n) { m_cursor.SkipBits(n); }
    std::int64_t BitsRemainingWithoutReserve() const noexcept
    {
        return m_cursor.BitsRemaining() - static_cast<std::int64_t>(m_trailingReserve) * 8;
    }

    // ---- walking ----
    void DecodeBody(const SyntaxList& body, GenTreeNode& node);
    void DecodeField(const FieldEl& field, GenTreeNode& node);
    void DecodeDescriptor(GenTreeNode& node);
    void ShowRawDescriptor(GenTreeNode& node, std::int32_t tag, std::int32_t extension, std::int64_t length,
                           const std::u16string* name, GenTreeNode** rawLine = nullptr);
    void DecodeMacro(const MacroEl& macro, GenTreeNode& node);
    void DecodeIf(const IfEl& element, GenTreeNode& node);
    void DecodeLoopElement(const LoopEl& loop, GenTreeNode& node);
    void DecodeMultStringStruct(const MultStringStructEl& element, GenTreeNode& node);
    void ApplyVariableAssignment(const VarAssignEl& element, GenTreeNode& node);

    // ---- values ----
    std::int32_t GetVariableValue(std::u16string_view name);
    VariableDecl* FindVariable(std::u16string_view name) const;
    std::int32_t OperandValue(const Operand& operand);
    // The number of units of a string field; the width in bits of a number field.
    std::int64_t NumberFieldBits(const FieldEl& field);
    std::int64_t StringUnitCount(const FieldEl& field);

    // ---- lines ----
    void AddValueLine(GenTreeNode& node, std::uint32_t low, std::uint32_t high, const Presentation& presentation);
    bool FillValueItem(GenTreeItem& item, std::uint32_t low, std::uint32_t high, const Presentation& presentation);
    void FormatValue(GenTreeItem& item, std::uint32_t low, std::uint32_t high, const Presentation& presentation);
    bool FillFloatItem(GenTreeItem& item, double value, const Presentation& presentation);
    void AddTextLines(GenTreeNode& node, const std::u16string& text, const Presentation& presentation);
    void FillTextItem(GenTreeItem& item, const std::u16string& text, const Presentation& presentation);
    void AddVariableLine(GenTreeNode& node, std::int32_t value, const Presentation& presentation);
    void ShowMultStringStruct(GenTreeNode& node, const std::vector<MultString>& strings,
                              const MultStringStructEl& element);
    const TextFormat* FindMappingEntry(std::u16string_view name, std::int32_t value) const;
    // Writes units of a hex/hex16 string, skipping the rest past the limit.
    std::u16string HexDumpUnits(std::int32_t unitWidth, std::int64_t count, std::int64_t limit, bool prefix0x,
                                bool groups);

private:
    bool ValueLinesHeld() const noexcept { return m_inHeader && m_sectionNumber > 0; }
    void DecodeStringField(const FieldEl& field, GenTreeNode& node);
    void DecodeAddressField(const FieldEl& field, GenTreeNode& node);
    std::uint64_t ReadEscapedValue(std::int32_t widths);
};

// Decodes one section of a table into `node` (the context prepared by the caller); a failure
// leaves "Error in table. Cannot complete decode!" and the lines decoded before it.
void DecodeTableSection(DecodeContext& context, const std::uint8_t* section, std::size_t size, GenTreeNode& node,
                        const TableTemplate& tableTemplate);

// Puts every variable back to its initial value, with no elements and read position 0.
void ResetVariables(VariableMap& variables);

// printf-style application of a normalised value format to the arguments its variant names.
std::u16string FormatByVariant(const std::u16string& format, std::int32_t variant, std::uint32_t r, std::uint32_t v,
                               double x, double d);
// For formats with "str_when_0"/"str_when_1" lines: the line that fits x.
std::u16string PickAlternativeText(const std::u16string& text, double x);
// "%3.5B"-style split hexadecimal.
std::u16string FormatSplitHex(const std::u16string& format, std::uint32_t value);
// Year, month, day of a modified Julian date (EN 300 468 Annex C).
void MjdToDate(std::uint32_t mjd, std::int32_t& year, std::int32_t& month, std::int32_t& day);

// The item builders of template lines.
GenTreeItem MakeFormatItem(const TextFormat& format, std::u16string_view second, std::u16string_view third);
GenTreeItem MakeTextItem(std::u16string_view first, std::u16string_view second, std::u16string_view third);

}  // namespace TableDecoder
