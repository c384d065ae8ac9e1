#pragma once
// Turns the body of a table, descriptor or macro template ("TableBody", "DescriptorBody",
// "MacroBody") into syntax elements, binds every field reference to the element it names, and
// clones elements (macro instantiation, copies of a template set). One parser per body, on the
// stack of the template reader; the document's cursor is its only cursor.
//
// A macro body is read deferred: its names get no path prefix and nothing is looked up; the
// checks happen each time the body is cloned into a table or descriptor body.

#include "Quillonview/tabledecoder/SyntaxElement.h"
#include "Quillonview/tabledecoder/TemplateSet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TableDecoder {

class BodyParser {
public:
    // Deepest nesting of "Then", "Else" and loop bodies a template body may have: each level is a
    // call deeper, and a custom body nesting without end would otherwise exhaust the stack.
    static constexpr int kMaxBodyDepth = 64;
    // Deepest nesting of macro instantiations (a macro using a macro using ...).
    static constexpr int kMaxMacroDepth = 16;

    BodyParser(TemplateSet& set, std::int32_t standard, VariableMap* variables, bool custom, bool deferred);

    // ---- element walk (the container is the document's current child) --------------------------

    void ParseBody(const TemplateDocument& document, SyntaxList& out, SyntaxList& top, const std::u16string& prefix);
    void ParseField(const TemplateDocument& document, FieldEl& field, SyntaxList& top, const std::u16string& prefix);
    std::int32_t ParseEncoding(const MarkupResource::Data& document) const;
    std::int32_t ParseStringType(const MarkupResource::Data& document) const;
    std::int32_t ParseSemantics(const MarkupResource::Data& document) const;

    // ---- structured elements -------------------------------------------------------------------

    void ParseIf(const TemplateDocument& document, IfEl& element, SyntaxList& top, const std::u16string& prefix);
    void ParseLoop(const TemplateDocument& document, LoopEl& element, SyntaxList& top, const std::u16string& prefix);
    void ParseLoopPresentation(const TemplateDocument& document, LoopEl& element);
    void ParseLoopEntry(const TemplateDocument& document, LoopEl& element);
    void ParseVariableAssignment(const TemplateDocument& document, VarAssignEl& element, SyntaxList& top,
                                 const std::u16string& prefix);
    void ParseOperand(const TemplateDocument& document, VarAssignEl& element, int number, SyntaxList& top,
                      const std::u16string& prefix);
    void ParseMultStringStruct(const TemplateDocument& document, MultStringStructEl& element);
    void AddMacro(const std::u16string& name, const std::u16string& length, const std::u16string& lengthField,
                  std::int32_t standard, const std::u16string& prefix, SyntaxList& out, SyntaxList& top,
                  const SourcePos& position);

    // ---- presentations ---------------------------------------------------------------------------

    // Reads the "FieldPresentation" that is the current element's first child element, if any.
    void ParseFieldPresentation(MarkupResource::Data& document, Presentation& presentation);
    // Reads the children of the current presentation element.
    void ParsePresentationChildren(MarkupResource::Data& document, Presentation& presentation);

    // ---- references ------------------------------------------------------------------------------

    // Resolves `reference` as seen from `referrer`; null when nothing matches. Throws only when
    // the reference is ambiguous.
    FieldEl* FindField(const SourcePos& position, SyntaxList& top, const SyntaxEl* referrer,
                       std::u16string_view reference, const std::u16string& prefix) const;
    VariableDecl* FindVariable(std::u16string_view name) const;

    void ResolveField(FieldEl& field, SyntaxList& top, const std::u16string& prefix);
    void ResolveIf(IfEl& element, SyntaxList& top, const std::u16string& prefix);
    void ResolveOperand(VarAssignEl& element, int number, SyntaxList& top, const std::u16string& prefix);
    void ResolveVariableAssignment(VarAssignEl& element, SyntaxList& top, const std::u16string& prefix);
    void ResolveLoop(LoopEl& element, SyntaxList& top, const std::u16string& prefix);
    void ResolveMacroLength(MacroEl& element, SyntaxList& top, const std::u16string& prefix);

    // Appends a deep copy of `source` to `target`, binding the copy's references inside `top`.
    void CloneElement(const SyntaxEl& source, const std::u16string& prefix, SyntaxList& target, SyntaxList& top);

    // Reports "Element <expected> not found, or not at correct position, in <container>; ..."
    // unless the last child search found the expected element.
    static void ExpectChildElement(const MarkupResource::Data& document, bool found, std::u16string_view container,
                                   std::u16string_view expected);

    std::int32_t Standard() const noexcept { return m_standard; }

private:
    TemplateSet& m_set;
    std::int32_t m_standard;
    const DefaultFormats& m_formats;
    VariableMap* m_variables;
    bool m_custom;
    bool m_deferred;
    int m_bodyDepth = 0;
    // The macros being instantiated, outermost first: a macro met again inside itself is an error.
    std::vector<const MacroTemplate*> m_macroStack;
};

// The lists that hold `element`, innermost first, ending with `top`; empty when it is not there.
std::vector<SyntaxList*> GetScopeChain(SyntaxList& top, const SyntaxEl* element);

}  // namespace TableDecoder
