#pragma once
// The syntax elements of a template body: one object per XML element of a table, descriptor or
// macro body, in document order, with nested lists for the branches of conditions, loop bodies and
// macro bodies. The body parser builds them, the copiers clone them, the evaluator walks them and
// keeps its run-time values on them, the renderer reads their presentations.
//
// Ownership: a list owns its elements. Every field reference (length, entry, icon, compression-type
// and mode fields, an If's field) is a plain non-owning pointer to another element of the same body
// (or of a macro element's own copy of a macro body), set when the body is bound and re-pointed by
// every copy; variable references point into the variable map of the template owning the body.
// The walkers dispatch on `kind`; the only virtual operation is the destructor.

#include "Quillonview/tabledecoder/Presentation.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/TemplateError.h"
#include "Quillonview/tabledecoder/TextFormat.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TableDecoder {

enum ElementKind : std::int32_t {
    kElementDescriptor = 0,
    kElementField = 1,
    kElementIf = 2,
    kElementLoop = 3,
    kElementMacro = 4,
    kElementEndOfHeader = 5,
    kElementMultStringStruct = 6,
    kElementVariableAssignment = 7,
};

// How the number of units of a field, or the length of a loop, is found at run time.
enum LengthMode : std::int32_t {
    kLengthField = 0,
    kLengthImplicit = 1,         // to the end of the data
    kLengthNullTerminated = 2,
    kLengthVariable = 3,         // a declared variable instead of a field
    kLengthFixed = 4,
};

// A variable declared by a table or descriptor template, with its run-time state.
struct VariableDecl {
    std::u16string name;
    std::int32_t initialValue = 0;
    bool isArray = false;
    // Run-time state of a walk.
    std::int32_t value = 0;
    std::int32_t readPosition = 0;
    std::vector<std::int32_t> elements;
};
using VariableMap = std::map<std::u16string, VariableDecl>;

class SyntaxEl;
using SyntaxList = std::vector<std::unique_ptr<SyntaxEl>>;

class SyntaxEl {
public:
    // A "Descriptor" element; derived classes set their own kind.
    explicit SyntaxEl(SourcePos position, std::int32_t kind = kElementDescriptor)
        : m_kind(kind), m_position(std::move(position))
    {
    }
    virtual ~SyntaxEl() = default;
    SyntaxEl(const SyntaxEl&) = delete;
    SyntaxEl& operator=(const SyntaxEl&) = delete;

    std::int32_t m_kind;
    SourcePos m_position;  // the element's document and the offset of its tag name
};

class FieldEl : public SyntaxEl {
public:
    // A "Field" (kind 1) or an "EndOfHeader" (kind 5).
    explicit FieldEl(SourcePos position, std::int32_t kind = kElementField) : SyntaxEl(std::move(position), kind) {}

    std::u16string m_name;            // full name: path prefix + "name"
    std::int32_t m_length = 0;        // bits per unit; escaped values pack three widths (w1 | w2<<8 | w3<<16)
    std::u16string m_lengthFieldName;
    FieldEl* m_lengthField = nullptr;
    std::int32_t m_lengthMode = kLengthFixed;
    std::u16string m_compressionTypeFieldName;
    FieldEl* m_compressionTypeField = nullptr;
    std::u16string m_modeFieldName;
    FieldEl* m_modeField = nullptr;
    std::int32_t m_fixedLength = 0;   // a string's fixed number of units
    std::int32_t m_encoding = kEncodingBslbf;
    std::int32_t m_stringType = kStringDvbText;
    std::int32_t m_semantics = kSemanticsNone;
    bool m_keepText = false;          // a loop's entry field: keeps the text of its last decode
    std::u16string m_keptText;
    Presentation m_presentation;
    std::uint64_t m_value = 0;        // value of the last decode; comparisons and lengths use the low 32 bits
};

class IfEl : public SyntaxEl {
public:
    static constexpr std::int32_t kFlagField = 1;
    static constexpr std::int32_t kFlagVariable = 2;
    static constexpr std::int32_t kFlagStreamType = 4;
    static constexpr std::int32_t kFlagElse = 8;

    explicit IfEl(SourcePos position) : SyntaxEl(std::move(position), kElementIf) {}

    std::int32_t m_comparison = kCompareInvalid;
    std::u16string m_operandName;
    FieldEl* m_boundField = nullptr;
    VariableDecl* m_boundVariable = nullptr;
    std::vector<std::int32_t> m_constants;
    SyntaxList m_elseList;
    SyntaxList m_thenList;
    std::int32_t m_flags = 0;
};

class LoopEl : public SyntaxEl {
public:
    static constexpr std::int32_t kFlagHeader = 0x01;
    static constexpr std::int32_t kFlagNoHeader = 0x02;
    static constexpr std::int32_t kFlagEmptyText = 0x04;
    static constexpr std::int32_t kFlagFixedEntry = 0x08;
    static constexpr std::int32_t kFlagEntryField = 0x10;
    static constexpr std::int32_t kFlagIconField = 0x20;
    static constexpr std::int32_t kFlagStartExpanded = 0x40;

    explicit LoopEl(SourcePos position) : SyntaxEl(std::move(position), kElementLoop) {}

    SyntaxList m_body;
    std::u16string m_lengthFieldName;
    bool m_lengthInBytes = true;      // false: the length counts entries
    FieldEl* m_lengthField = nullptr;
    std::int32_t m_lengthMode = kLengthField;
    FieldEl* m_entryField = nullptr;
    FieldEl* m_iconField = nullptr;
    std::int32_t m_flags = 0;
    TextFormat m_emptyText;
    TextFormat m_fixedEntryText;
    std::u16string m_entryFieldName;
    Presentation m_entryPresentation;
    std::u16string m_iconFieldName;
    TextFormat m_headerText;
};

class MacroEl : public SyntaxEl {
public:
    explicit MacroEl(SourcePos position) : SyntaxEl(std::move(position), kElementMacro) {}

    TextFormat m_prefix;
    SyntaxList m_body;                // this element's own copy of the macro's body
    std::u16string m_macroName;
    std::int32_t m_standard = kStandardMpeg;
    std::u16string m_lengthFieldName;
    std::int32_t m_lengthUnit = 0;    // bits per unit of the length field, or a fixed size; 0 = no size
    FieldEl* m_lengthField = nullptr;
    bool m_startExpanded = false;
};

class MultStringStructEl : public SyntaxEl {
public:
    explicit MultStringStructEl(SourcePos position) : SyntaxEl(std::move(position), kElementMultStringStruct) {}

    std::u16string m_name;
    std::u16string m_displayName;
    bool m_concatenateSegments = true;
    bool m_showSegments = false;
    std::int32_t m_textWidth = 0;
    Presentation m_language;
    Presentation m_mode;
    Presentation m_type;
    Presentation m_text;
};

struct Operand {
    std::int32_t kind = kOperandNone;
    std::u16string name;
    std::int32_t constant = 0;
    FieldEl* boundField = nullptr;
};

class VarAssignEl : public SyntaxEl {
public:
    static constexpr std::int32_t kFlagOperand1 = 1;
    static constexpr std::int32_t kFlagOperator = 2;
    static constexpr std::int32_t kFlagOperand2 = 4;

    explicit VarAssignEl(SourcePos position) : SyntaxEl(std::move(position), kElementVariableAssignment) {}

    std::int32_t m_flags = 0;
    std::u16string m_variableName;
    Operand m_operand1;
    Operand m_operand2;
    std::int32_t m_operator = kAssignAssignment;
    Presentation m_presentation;
};

}  // namespace TableDecoder
