// Field references: resolving a reference text from the element that makes it, binding every
// reference of an element, and the deep copy of elements that re-binds each reference in the copy.

#include "Quillonview/tabledecoder/BodyParser.h"

#include "Quillonview/foundation/WideString.h"

namespace TableDecoder {

namespace {

// ---- Scope chain ----------------------------------------------------------------------------------

bool SearchList(SyntaxList& list, const SyntaxEl* target, std::vector<SyntaxList*>& chain);

// True when `target` lies inside `element` (not counting `element` itself); pushes the lists that
// are entries of the chain, innermost first.
bool SearchInside(SyntaxEl& element, const SyntaxEl* target, std::vector<SyntaxList*>& chain)
{
    switch (element.m_kind) {
    case kElementIf: {
        auto& e = static_cast<IfEl&>(element);
        if (SearchList(e.m_thenList, target, chain)) {
            // Pushed only once the search below has succeeded, so the lists enter the chain as the
            // recursion unwinds. For a field in a "Then" branch within a loop, the branch list
            // comes first, then the loop body, and GetScopeChain adds the top list last.
            chain.push_back(&e.m_thenList);
            return true;
        }
        // The else list is entered only when the flag is set, so an element that is to be found in
        // there needs kFlagElse on its IfEl first.
        if ((e.m_flags & IfEl::kFlagElse) && SearchList(e.m_elseList, target, chain)) {
            chain.push_back(&e.m_elseList);
            return true;
        }
        return false;
    }
    case kElementLoop: {
        auto& e = static_cast<LoopEl&>(element);
        if (SearchList(e.m_body, target, chain)) {
            chain.push_back(&e.m_body);
            return true;
        }
        return false;
    }
    // Returns the result without pushing a list, so an element in the macro body gets the scopes
    // of the macro element itself and can refer to the fields around the macro by bare name.
    case kElementMacro:
        // A macro body is no scope of its own.
        return SearchList(static_cast<MacroEl&>(element).m_body, target, chain);
    default:
        return false;
    }
}

// Depth-first search for `target` by address, not by name or content. A hit directly in `list`
// pushes nothing: the caller knows which list it passed in and whether that counts as a scope. A
// null target matches no element and gives false.
bool SearchList(SyntaxList& list, const SyntaxEl* target, std::vector<SyntaxList*>& chain)
{
    for (auto& element : list) {
        if (element.get() == target) {
            return true;
        }
        if (SearchInside(*element, target, chain)) {
            return true;
        }
    }
    return false;
}

// ---- Matching -------------------------------------------------------------------------------------

struct MatchState {
    // Held by reference, so the position must outlive the state; FindField keeps the state only
    // for the length of one call.
    const SourcePos& position;
    FieldEl* result = nullptr;
};

[[noreturn]] void ThrowAmbiguous(const SourcePos& position, const std::u16string& name)
{
    ThrowAtElement(position,
                   FormatMessage(u"Ambiguous reference to field '%s'. Referenced fields must have a unique name",
                                 name.c_str()));
}

// Records a match, or throws if the same search has already recorded one. The state is shared by
// all elements of a searched list, so a duplicate is noticed wherever in that list it sits, not
// just next to the first.
void Found(MatchState& state, FieldEl* field, const std::u16string& reported)
{
    if (state.result) {
        ThrowAmbiguous(state.position, reported);
    }
    state.result = field;
}

// Looks for an exact full name in `element` and everything nested in it. Going into branches and
// loop bodies can't confuse equal short names, because stored names carry their path: "Loop\size"
// and "Loop\Then\size" are different names here.
void MatchFieldByPath(SyntaxEl& element, const std::u16string& fullName, MatchState& state)
{
    switch (element.m_kind) {
    case kElementField: {
        auto& field = static_cast<FieldEl&>(element);
        if (field.m_name == fullName) {
            Found(state, &field, fullName);
        }
        break;
    }
    case kElementIf: {
        auto& e = static_cast<IfEl&>(element);
        for (auto& inner : e.m_thenList) {
            MatchFieldByPath(*inner, fullName, state);
        }
        if (e.m_flags & IfEl::kFlagElse) {
            for (auto& inner : e.m_elseList) {
                MatchFieldByPath(*inner, fullName, state);
            }
        }
        break;
    }
    case kElementLoop:
        for (auto& inner : static_cast<LoopEl&>(element).m_body) {
            MatchFieldByPath(*inner, fullName, state);
        }
        break;
    // A macro adds no path component, so the names in its body are compared with the same full
    // name as those beside the macro.
    case kElementMacro:
        for (auto& inner : static_cast<MacroEl&>(element).m_body) {
            MatchFieldByPath(*inner, fullName, state);
        }
        break;
    default:
        break;
    }
}

// True when `name` is the whole of `fullName` or its last components. "Loop\length" matches
// "length", but "Loop\string_length" does not, because the character before the match is an
// underscore and not a backslash.
bool NameMatches(const std::u16string& fullName, std::u16string_view name)
{
    // The size test has to come first: the sizes are unsigned, and the subtraction would wrap
    // around for a name longer than `fullName`.
    if (fullName.size() < name.size() || fullName.compare(fullName.size() - name.size(), name.size(), name) != 0) {
        return false;
    }
    return fullName.size() == name.size() || fullName[fullName.size() - name.size() - 1] == u'\\';
}

// Unlike the path match, this does not go into If or Loop elements, so a bare name can't reach
// into a branch or loop body from outside. Macro bodies are searched, as they belong to the scope
// around them.
void MatchFieldByName(SyntaxEl& element, std::u16string_view name, MatchState& state)
{
    if (element.m_kind == kElementField) {
        auto& field = static_cast<FieldEl&>(element);
        if (NameMatches(field.m_name, name)) {
            Found(state, &field, std::u16string(name));
        }
    } else if (element.m_kind == kElementMacro) {
        for (auto& inner : static_cast<MacroEl&>(element).m_body) {
            MatchFieldByName(*inner, name, state);
        }
    }
}

// Takes `count` components ("...\\") off the end of a path prefix; false when it has fewer.
bool DropComponents(std::u16string& prefix, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (prefix.empty()) {
            return false;
        }
        // With "Loop\Then\" the closing backslash is at 9, the search from 8 backwards finds the
        // one at 4, and resizing to 5 leaves "Loop\". A second round finds no further backslash
        // and leaves an empty prefix.
        const std::size_t last = prefix.size() - 1;  // the component's closing backslash
        // A prefix of one lone backslash is handled apart, since `last - 1` would wrap around at
        // zero.
        const std::size_t cut = last == 0 ? std::u16string::npos : prefix.rfind(u'\\', last - 1);
        prefix.resize(cut == std::u16string::npos ? 0 : cut + 1);
    }
    return true;
}

}  // namespace

std::vector<SyntaxList*> GetScopeChain(SyntaxList& top, const SyntaxEl* element)
{
    std::vector<SyntaxList*> chain;
    // SearchList does not push the list it was given, so the top list is added here and is the
    // last entry of every chain that isn't empty.
    if (SearchList(top, element, chain)) {
        chain.push_back(&top);
    } else {
        chain.clear();
    }
    return chain;
}

// ---- FindField ------------------------------------------------------------------------------------

FieldEl* BodyParser::FindField(const SourcePos& position, SyntaxList& top, const SyntaxEl* referrer,
                               std::u16string_view reference, const std::u16string& prefix) const
{
    MatchState state{position};
    // The scopes follow from where the referrer sits in the tree, so it must already be reachable
    // from `top`. If it is not, the chain is empty and the reference counts as not found.
    std::vector<SyntaxList*> chain = GetScopeChain(top, referrer);
    if (chain.empty()) {
        return nullptr;
    }

    // A reference from the referrer's own level: with the prefix "Loop\", ".\size" becomes
    // "Loop\size" and is looked up by path in the innermost list. ".\Then\size" works as well,
    // since the path match goes into branches.
    if (reference.size() >= 2 && reference.substr(0, 2) == u".\\") {
        const std::u16string fullName = prefix + std::u16string(reference.substr(2));
        for (auto& element : *chain.front()) {
            MatchFieldByPath(*element, fullName, state);
        }
        return state.result;
    }

    if (reference.size() > 2 && reference.substr(0, 3) == u"..\\") {
        if (prefix.empty()) {
            return nullptr;
        }
        // Counts the leading "..\" steps. The size test makes sure that three characters are left
        // at 3 * k before they are compared.
        std::size_t k = 0;
        while (reference.size() > 3 * k + 2 && reference.substr(3 * k, 3) == u"..\\") {
            ++k;
        }
        // Each step up takes one component off the prefix and moves one list outwards. From the
        // prefix "Loop\Then\", "..\size" has k = 1 and looks for "Loop\size" in chain[1];
        // "..\..\size" looks for "size" in chain[2].
        std::u16string shortened = prefix;
        // The prefix can be deeper than the chain: ResolveLoop searches with the loop body as
        // `top` and a prefix ending in "Loop\", so one step up still shortens the prefix but has
        // no list to go to, and gives null.
        if (!DropComponents(shortened, k) || k >= chain.size()) {
            return nullptr;
        }
        const std::u16string fullName = shortened + std::u16string(reference.substr(3 * k));
        for (auto& element : *chain[k]) {
            MatchFieldByPath(*element, fullName, state);
        }
        return state.result;
    }

    // A bare name is searched scope by scope, from the inside out, and the first list with a match
    // ends the search. An inner field therefore hides an outer one of the same name without an
    // error; only two matches within one scope are ambiguous.
    for (SyntaxList* list : chain) {
        for (auto& element : *list) {
            MatchFieldByName(*element, reference, state);
        }
        if (state.result) {
            break;
        }
    }
    return state.result;
}

VariableDecl* BodyParser::FindVariable(std::u16string_view name) const
{
    // A parser may have no variable map at all; every name is then undeclared. Otherwise the
    // result points into the map and is not owned by the caller.
    if (!m_variables) {
        return nullptr;
    }
    auto it = m_variables->find(std::u16string(name));
    return it == m_variables->end() ? nullptr : &it->second;
}

// ---- Binding --------------------------------------------------------------------------------------

void BodyParser::ResolveField(FieldEl& field, SyntaxList& top, const std::u16string& prefix)
{
    const SourcePos& at = field.m_position;
    // Cleared first, so that no earlier binding remains when the length turns out to come from a
    // variable or from no field at all.
    field.m_lengthField = nullptr;
    if (field.m_lengthMode == kLengthField) {
        field.m_lengthField = FindField(at, top, &field, field.m_lengthFieldName, prefix);
        if (!field.m_lengthField) {
            // A field takes precedence over a variable of the same name. For a variable only the
            // mode changes: m_lengthField stays null and the variable is known by
            // m_lengthFieldName alone.
            if (FindVariable(field.m_lengthFieldName)) {
                field.m_lengthMode = kLengthVariable;
            } else {
                ThrowAtElement(at, FormatMessage(field.m_encoding == kEncodingString
                                                     ? u"Can't find string_length field '%s'"
                                                     : u"Can't find length field '%s'",
                                                 field.m_lengthFieldName.c_str()));
            }
        }
    }
    // This string type needs two more fields, and both are mandatory. Neither falls back to a
    // variable as the length does.
    if (field.m_encoding == kEncodingString && field.m_stringType == kStringAtscCompressedText) {
        field.m_compressionTypeField = FindField(at, top, &field, field.m_compressionTypeFieldName, prefix);
        if (!field.m_compressionTypeField) {
            ThrowAtElement(at, FormatMessage(u"Can't find attribute compression_type_field '%s'",
                                             field.m_compressionTypeFieldName.c_str()));
        }
        field.m_modeField = FindField(at, top, &field, field.m_modeFieldName, prefix);
        if (!field.m_modeField) {
            ThrowAtElement(at, FormatMessage(u"Can't find attribute mode_field '%s'", field.m_modeFieldName.c_str()));
        }
    }
}

void BodyParser::ResolveIf(IfEl& element, SyntaxList& top, const std::u16string& prefix)
{
    const SourcePos& at = element.m_position;
    // At most one of the two is set below, the field being tested first. With neither flag set
    // both stay null and no error is raised.
    element.m_boundField = nullptr;
    element.m_boundVariable = nullptr;
    if (element.m_flags & IfEl::kFlagField) {
        element.m_boundField = FindField(at, top, &element, element.m_operandName, prefix);
        if (!element.m_boundField) {
            ThrowAtElement(at, FormatMessage(u"Can't find condition field '%s'", element.m_operandName.c_str()));
        }
    } else if (element.m_flags & IfEl::kFlagVariable) {
        element.m_boundVariable = FindVariable(element.m_operandName);
        if (!element.m_boundVariable) {
            ThrowAtElement(at, FormatMessage(u"Can't find condition variable '%s'", element.m_operandName.c_str()));
        }
    }
}

void BodyParser::ResolveOperand(VarAssignEl& element, int number, SyntaxList& top, const std::u16string& prefix)
{
    // Any number other than 1 selects the second operand.
    Operand& operand = number == 1 ? element.m_operand1 : element.m_operand2;
    const SourcePos& at = element.m_position;
    operand.boundField = nullptr;
    // A variable operand is only checked for being declared; no pointer is stored, and the name
    // remains its only link. Kinds other than variable and field need no lookup.
    if (operand.kind == kOperandVariable) {
        if (!FindVariable(operand.name)) {
            ThrowAtElement(at, FormatMessage(u"Element <VariableAssignment>: using undeclared variable (%s) element in operand %d",
                                             operand.name.c_str(), number));
        }
    } else if (operand.kind == kOperandField) {
        operand.boundField = FindField(at, top, &element, operand.name, prefix);
        if (!operand.boundField) {
            ThrowAtElement(at, FormatMessage(u"Element <VariableAssignment>: using unknown field (%s) element in operand %d",
                                             operand.name.c_str(), number));
        }
    }
}

void BodyParser::ResolveVariableAssignment(VarAssignEl& element, SyntaxList& top, const std::u16string& prefix)
{
    const SourcePos& at = element.m_position;
    // Looked up first because the checks further down depend on whether the assigned variable is
    // an array.
    const VariableDecl* target = FindVariable(element.m_variableName);
    if (!target) {
        ThrowAtElement(at, FormatMessage(u"Element <VariableAssignment>: using undeclared variable in '%s'",
                                         element.m_variableName.c_str()));
    }
    if (element.m_flags & VarAssignEl::kFlagOperand1) {
        ResolveOperand(element, 1, top, prefix);
    }
    // Looks at the kind before the name, so a field that shares its name with an array variable
    // does not count as an array.
    auto operand1IsArray = [&] {
        if (element.m_operand1.kind != kOperandVariable) {
            return false;
        }
        const VariableDecl* v = FindVariable(element.m_operand1.name);
        return v && v->isArray;
    };
    if (element.m_flags & VarAssignEl::kFlagOperand2) {
        ResolveOperand(element, 2, top, prefix);
        // A plain assignment may have a second operand only if an array is involved, as the
        // assigned variable or as the first operand. With two scalars it is rejected.
        if (element.m_operator == kAssignAssignment && !target->isArray && !operand1IsArray()) {
            ThrowAtElement(at, FormatMessage(u"Element <VariableAssignment>: no <Operand2> expected in '%s'",
                                             element.m_variableName.c_str()));
        }
    }
    if (element.m_operator == kAssignIndex && !target->isArray) {
        ThrowAtElement(at, FormatMessage(u"Operation '%s' only works on an array variable", u"index"));
    }
    if (element.m_operator == kAssignGetGroupSize && !operand1IsArray()) {
        ThrowAtElement(at, FormatMessage(u"Operation '%s' only works with an array variable", u"get_group_size"));
    }
}

void BodyParser::ResolveLoop(LoopEl& element, SyntaxList& top, const std::u16string& prefix)
{
    const SourcePos& at = element.m_position;
    element.m_lengthField = nullptr;
    if (element.m_lengthMode == kLengthField) {
        element.m_lengthField = FindField(at, top, &element, element.m_lengthFieldName, prefix);
        if (!element.m_lengthField) {
            if (FindVariable(element.m_lengthFieldName)) {
                element.m_lengthMode = kLengthVariable;
            } else {
                ThrowAtElement(at, FormatMessage(u"Can't find loop-length field '%s'", element.m_lengthFieldName.c_str()));
            }
        }
    }
    // Must stay ahead of the searches below, which take the first body element as referrer:
    // front() on an empty list is undefined.
    if (element.m_body.empty()) {
        ThrowAtElement(at, u"Loop may not be empty");
    }
    const std::u16string bodyPrefix = prefix + u"Loop\\";
    element.m_entryField = nullptr;
    if (element.m_flags & LoopEl::kFlagEntryField) {
        // With the body as `top` and its first element as referrer, the scope chain holds just the
        // body. The entry field is thus found only inside the loop, never among the fields around
        // it, and its path starts with the loop's own prefix.
        element.m_entryField =
            FindField(at, element.m_body, element.m_body.front().get(), element.m_entryFieldName, bodyPrefix);
        if (!element.m_entryField) {
            ThrowAtElement(at, FormatMessage(u"Can't find loop-entry field '%s'", element.m_entryFieldName.c_str()));
        }
        element.m_entryField->m_keepText = true;
        // Needs the encoding of the bound field, so it can't run before the binding. It works on
        // the loop's own copy of the presentation.
        Presentation::Classify(element.m_entryPresentation, element.m_entryField->m_encoding, at, m_set.m_prefixValSep);
    }
    element.m_iconField = nullptr;
    // Bound in the same closed scope as the entry field, but the icon field is not marked to keep
    // its text.
    if (element.m_flags & LoopEl::kFlagIconField) {
        element.m_iconField =
            FindField(at, element.m_body, element.m_body.front().get(), element.m_iconFieldName, bodyPrefix);
        if (!element.m_iconField) {
            ThrowAtElement(at, FormatMessage(u"Can't find icon field '%s'", element.m_iconFieldName.c_str()));
        }
    }
}

void BodyParser::ResolveMacroLength(MacroEl& element, SyntaxList& top, const std::u16string& prefix)
{
    element.m_lengthField = nullptr;
    // An empty name means that the macro has no length field, which is no error. A name that is
    // given must be a field; a variable is not accepted here.
    if (element.m_lengthFieldName.empty()) {
        return;
    }
    element.m_lengthField = FindField(element.m_position, top, &element, element.m_lengthFieldName, prefix);
    if (!element.m_lengthField) {
        ThrowAtElement(element.m_position, u"Macro: cannot find length_field '" + element.m_lengthFieldName + u"'");
    }
}

// ---- Cloning --------------------------------------------------------------------------------------

void BodyParser::CloneElement(const SyntaxEl& source, const std::u16string& prefix, SyntaxList& target,
                              SyntaxList& top)
{
    // In the cases below a copy is appended to `target` before its references are bound, because
    // FindField locates the referrer by searching `top`. So `target` must itself be reachable from
    // `top`. Moving the pointer into the list leaves the object where it is, so the reference `c`
    // remains valid.
    switch (source.m_kind) {
    case kElementDescriptor:
        target.push_back(std::make_unique<SyntaxEl>(source.m_position));
        break;

    case kElementField:
    case kElementEndOfHeader: {
        // The bound field pointers are not copied, as they lead into the source's tree; only the
        // reference names are, and ResolveField binds them anew.
        const auto& s = static_cast<const FieldEl&>(source);
        auto created = std::make_unique<FieldEl>(s.m_position, s.m_kind);
        FieldEl& c = *created;
        c.m_name = s.m_name;
        c.m_length = s.m_length;
        c.m_lengthFieldName = s.m_lengthFieldName;
        c.m_lengthMode = s.m_lengthMode;
        c.m_compressionTypeFieldName = s.m_compressionTypeFieldName;
        c.m_modeFieldName = s.m_modeFieldName;
        c.m_fixedLength = s.m_fixedLength;
        c.m_encoding = s.m_encoding;
        c.m_stringType = s.m_stringType;
        c.m_semantics = s.m_semantics;
        c.m_keepText = s.m_keepText;
        c.m_keptText = s.m_keptText;
        c.m_presentation = s.m_presentation;
        c.m_value = s.m_value;
        target.push_back(std::move(created));
        if (!m_deferred) {
            // Names from a deferred macro body have no path yet, while those from a bound template
            // have one. With the prefix "Loop\", "size" becomes "Loop\size" and "Loop\size" stays
            // as it is, so the path isn't added twice.
            if (!prefix.empty() && !c.m_name.empty() && c.m_name.compare(0, prefix.size(), prefix) != 0) {
                c.m_name = prefix + c.m_name;
            }
            if (c.m_kind == kElementField) {
                // A length bound to a variable is looked up again in this parser's variables.
                if (c.m_lengthMode == kLengthVariable) {
                    c.m_lengthMode = kLengthField;
                }
                ResolveField(c, top, prefix);
            }
        }
        break;
    }

    case kElementIf: {
        const auto& s = static_cast<const IfEl&>(source);
        auto created = std::make_unique<IfEl>(s.m_position);
        IfEl& c = *created;
        c.m_comparison = s.m_comparison;
        c.m_operandName = s.m_operandName;
        c.m_constants = s.m_constants;
        // Has to be set before the children are cloned: the scope search enters the else list only
        // with kFlagElse, so references made inside that branch would otherwise not be found.
        c.m_flags = s.m_flags;
        target.push_back(std::move(created));
        // The children are bound while the tree is still growing. A reference can meet only
        // elements that have been appended by then, not later siblings.
        for (const auto& inner : s.m_thenList) {
            CloneElement(*inner, prefix + u"Then\\", c.m_thenList, top);
        }
        for (const auto& inner : s.m_elseList) {
            CloneElement(*inner, prefix + u"Else\\", c.m_elseList, top);
        }
        if (!m_deferred) {
            ResolveIf(c, top, prefix);
        }
        break;
    }

    case kElementLoop: {
        const auto& s = static_cast<const LoopEl&>(source);
        auto created = std::make_unique<LoopEl>(s.m_position);
        LoopEl& c = *created;
        c.m_lengthFieldName = s.m_lengthFieldName;
        c.m_lengthInBytes = s.m_lengthInBytes;
        // Back to the field mode, so that ResolveLoop tries a field first and then this parser's
        // variables, instead of trusting a binding made with another set of variables.
        c.m_lengthMode = s.m_lengthMode == kLengthVariable ? kLengthField : s.m_lengthMode;
        c.m_flags = s.m_flags;
        c.m_emptyText = s.m_emptyText;
        c.m_fixedEntryText = s.m_fixedEntryText;
        c.m_entryFieldName = s.m_entryFieldName;
        c.m_entryPresentation = s.m_entryPresentation;
        c.m_iconFieldName = s.m_iconFieldName;
        c.m_headerText = s.m_headerText;
        target.push_back(std::move(created));
        // The body has to be complete before ResolveLoop runs, which rejects an empty loop and
        // searches the body for the entry and icon fields.
        for (const auto& inner : s.m_body) {
            CloneElement(*inner, prefix + u"Loop\\", c.m_body, top);
        }
        if (!m_deferred) {
            ResolveLoop(c, top, prefix);
        }
        break;
    }

    case kElementMacro: {
        const auto& s = static_cast<const MacroEl&>(source);
        if (!m_set.m_macros.empty()) {
            // Instantiated anew from the set's own macro, so the copy's references are its own.
            // A fixed size without a length field is handed over as a count, so that it survives.
            std::u16string length;
            std::u16string lengthField = s.m_lengthFieldName;
            if (!lengthField.empty()) {
                // With a length field, the unit is passed on as the length next to the field's
                // name.
                length = WideText::Int32ToText(s.m_lengthUnit);
            } else if (s.m_lengthUnit > 0) {
                // A fixed size of 4, for example, is passed on as the length "1" and the length
                // field "4".
                length = u"1";
                lengthField = WideText::Int32ToText(s.m_lengthUnit);
            } else {
                // Zero or a negative unit is passed on unchanged, with an empty length field.
                length = WideText::Int32ToText(s.m_lengthUnit);
            }
            AddMacro(s.m_macroName, length, lengthField, s.m_standard, prefix, target, top, s.m_position);
            break;
        }
        // The set has no macros to instantiate from, so the body already held by the source is
        // copied element by element.
        auto created = std::make_unique<MacroEl>(s.m_position);
        MacroEl& c = *created;
        c.m_prefix = s.m_prefix;
        c.m_startExpanded = s.m_startExpanded;
        c.m_macroName = s.m_macroName;
        c.m_standard = s.m_standard;
        c.m_lengthFieldName = s.m_lengthFieldName;
        c.m_lengthUnit = s.m_lengthUnit;
        target.push_back(std::move(created));
        for (const auto& inner : s.m_body) {
            // The prefix is passed on as it is, in line with the searches, which treat a macro
            // body as part of the surrounding level.
            CloneElement(*inner, prefix, c.m_body, top);
        }
        if (!m_deferred) {
            ResolveMacroLength(c, top, prefix);
        }
        break;
    }

    // Holds no reference to a field or variable, so there is nothing to bind, deferred or not.
    case kElementMultStringStruct: {
        const auto& s = static_cast<const MultStringStructEl&>(source);
        auto created = std::make_unique<MultStringStructEl>(s.m_position);
        created->m_name = s.m_name;
        created->m_displayName = s.m_displayName;
        created->m_concatenateSegments = s.m_concatenateSegments;
        created->m_showSegments = s.m_showSegments;
        created->m_textWidth = s.m_textWidth;
        created->m_language = s.m_language;
        created->m_mode = s.m_mode;
        created->m_type = s.m_type;
        created->m_text = s.m_text;
        target.push_back(std::move(created));
        break;
    }

    case kElementVariableAssignment: {
        const auto& s = static_cast<const VarAssignEl&>(source);
        auto created = std::make_unique<VarAssignEl>(s.m_position);
        VarAssignEl& c = *created;
        c.m_flags = s.m_flags;
        c.m_variableName = s.m_variableName;
        c.m_operand1 = s.m_operand1;
        // Copying the operand also copied its pointer into the source's tree. It is cleared here
        // and not left to ResolveOperand, which does not run for a deferred body or for an operand
        // whose flag is not set.
        c.m_operand1.boundField = nullptr;
        c.m_operand2 = s.m_operand2;
        c.m_operand2.boundField = nullptr;
        c.m_operator = s.m_operator;
        c.m_presentation = s.m_presentation;
        target.push_back(std::move(created));
        if (!m_deferred) {
            ResolveVariableAssignment(c, top, prefix);
        }
        break;
    }

    default:
        // Throws a plain string without a source position, unlike the errors raised through
        // ThrowAtElement.
        throw std::u16string(u"Unexpected element");
    }
}

}  // namespace TableDecoder
