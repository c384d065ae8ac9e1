/*
 * Builds the syntax tree of a template body from its XML. ParseBody walks the children of a
 * container, appends one element for each and hands it to the parse function of its kind; If and
 * Loop call ParseBody again for their own bodies. All of them share one document cursor, so each
 * must leave it on the element where it found it. Unless parsing is deferred, names get the prefix
 * of their nesting and are resolved at once, and macro bodies are cloned into place. Malformed
 * input is reported by throwing with the position in the document.
 */
#include "Quillonview/tabledecoder/BodyParser.h"

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/TextFormatReader.h"

namespace TableDecoder {

namespace {

Markup& Doc(const TemplateDocument& document) { return document->document; }

// Ties the cursor's offset to its document, so that an error found later, when the cursor has
// moved on, can still be reported at the element (see AddMacro).
SourcePos CurrentPosition(const TemplateDocument& document)
{
    return SourcePos{document, document->document.GetCurrentOffset()};
}

// The depth guard of nested bodies.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    // A copy would lower the counter a second time.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

}  // namespace

// A deferred parser records names as written and calls none of the Resolve functions, and its
// macro elements stay without a body. This suits bodies whose final prefix and surroundings are
// known only at the place of use, where CloneElement receives them.
BodyParser::BodyParser(TemplateSet& set, std::int32_t standard, VariableMap* variables, bool custom, bool deferred)
    : m_set(set), m_standard(standard), m_formats(set.m_formats), m_variables(variables), m_custom(custom),
      m_deferred(deferred)
{
}

void BodyParser::ExpectChildElement(const MarkupResource::Data& document, bool found, std::u16string_view container,
                                    std::u16string_view expected)
{
    // The tag is read even when nothing was found, since the message quotes it. A failed search is
    // an error whatever the tag says.
    const std::u16string tag = ChildTag(document);
    if (!found || tag != expected) {
        const std::u16string e(expected);
        const std::u16string c(container);
        ThrowAtCursor(document,
                      FormatMessage(u"Element <%s> not found, or not at correct position, in <%s>; Found <%s> instead",
                                    e.c_str(), c.c_str(), tag.c_str()));
    }
}

// ---- Element walk ---------------------------------------------------------------------------------

void BodyParser::ParseBody(const TemplateDocument& document, SyntaxList& out, SyntaxList& top,
                           const std::u16string& prefix)
{
    // Expects the container as the found child and enters it. On return it has been left again, so
    // the caller can go on searching behind it, as ParseIf does for Else after Then. A container
    // that cannot be entered gives an empty body.
    Markup& doc = Doc(document);
    // The guard counts this level before the test and gives it back on every way out, the early
    // return and exceptions included.
    DepthGuard guard(m_bodyDepth);
    if (m_bodyDepth > kMaxBodyDepth) {
        ThrowAtCursor(*document, u"Template body nested too deeply");
    }
    if (!doc.IntoElement()) {
        return;
    }
    while (doc.FindChildElement(nullptr)) {
        if (!doc.IntoElement()) {
            break;
        }
        // Taken before the element's children are read, because the parse functions move the
        // cursor.
        const SourcePos position = CurrentPosition(document);
        const std::u16string tag = doc.GetTagName();
        if (tag == u"Descriptor") {
            // Marks only the place of a descriptor; attributes and children are not read here.
            out.push_back(std::make_unique<SyntaxEl>(position));
        } else if (tag == u"VariableAssignment") {
            // The element joins the list first and is filled through the reference afterwards. The
            // reference stays valid because the list holds pointers, so growing it does not move
            // the element. The other kinds below follow the same pattern.
            auto element = std::make_unique<VarAssignEl>(position);
            VarAssignEl& ref = *element;
            out.push_back(std::move(element));
            ParseVariableAssignment(document, ref, top, prefix);
        } else if (tag == u"EndOfHeader") {
            // A field element of a special kind: it has no name, encoding or length to read, just
            // a presentation.
            auto element = std::make_unique<FieldEl>(position, kElementEndOfHeader);
            FieldEl& ref = *element;
            out.push_back(std::move(element));
            ParseFieldPresentation(*document, ref.m_presentation);
        } else if (tag == u"Field") {
            auto element = std::make_unique<FieldEl>(position);
            FieldEl& ref = *element;
            out.push_back(std::move(element));
            ParseField(document, ref, top, prefix);
        } else if (tag == u"If") {
            auto element = std::make_unique<IfEl>(position);
            IfEl& ref = *element;
            out.push_back(std::move(element));
            ParseIf(document, ref, top, prefix);
        } else if (tag == u"Loop") {
            auto element = std::make_unique<LoopEl>(position);
            LoopEl& ref = *element;
            out.push_back(std::move(element));
            ParseLoop(document, ref, top, prefix);
        } else if (tag == u"Macro") {
            const std::u16string name = CurrentAttribute(*document, u"name");
            const std::u16string lengthField = CurrentAttribute(*document, u"length_field");
            const std::u16string length = CurrentAttribute(*document, u"length");
            const std::int32_t standard = ParseStandardName(CurrentAttribute(*document, u"standard"));
            // The position is passed along because errors in a macro are reported at its use.
            // AddMacro may append one element or a whole run of them.
            AddMacro(name, length, lengthField, standard, prefix, out, top, position);
        } else if (tag == u"MultStringStruct") {
            auto element = std::make_unique<MultStringStructEl>(position);
            MultStringStructEl& ref = *element;
            out.push_back(std::move(element));
            ParseMultStringStruct(document, ref);
        } else {
            ThrowAtCursor(*document, FormatMessage(u"Unknown syntax element '%s'", tag.c_str()));
        }
        // Undoes the IntoElement of this round. It relies on each branch having returned the
        // cursor to the element's own level; otherwise the search would continue among the wrong
        // siblings.
        doc.OutOfElement();
    }
    doc.OutOfElement();
}

std::int32_t BodyParser::ParseEncoding(const MarkupResource::Data& document) const
{
    const std::u16string text = CurrentAttribute(document, u"encoding");
    if (auto code = LookupEncoding(text)) {
        return *code;
    }
    ThrowAtCursor(document, FormatMessage(u"Unknown encoding '%s'", text.c_str()));
}

std::int32_t BodyParser::ParseStringType(const MarkupResource::Data& document) const
{
    const std::u16string text = CurrentAttribute(document, u"string_type");
    if (auto code = LookupStringType(text)) {
        return *code;
    }
    ThrowAtCursor(document, FormatMessage(u"No or unknown string_type '%s'", text.c_str()));
}

std::int32_t BodyParser::ParseSemantics(const MarkupResource::Data& document) const
{
    const std::u16string text = CurrentAttribute(document, u"semantics");
    if (auto code = LookupSemantics(text)) {
        return *code;
    }
    ThrowAtCursor(document, FormatMessage(u"Unknown semantics '%s'", text.c_str()));
}

void BodyParser::ParseField(const TemplateDocument& document, FieldEl& field, SyntaxList& top,
                            const std::u16string& prefix)
{
    // The order matters: the encoding decides how the length is read, and both decide which length
    // attributes apply. The presentation is parsed in between, and the attributes read after it
    // depend on the cursor being back on the field. The consistency checks come last, when kind,
    // length and name are final.
    const MarkupResource::Data& data = *document;
    field.m_name = CurrentAttribute(data, u"name");
    field.m_encoding = ParseEncoding(data);
    if (field.m_encoding == kEncodingString) {
        field.m_stringType = ParseStringType(data);
    }

    // Length: one decimal number, or for escaped values up to three comma-separated widths.
    const std::u16string lengthText = CurrentAttribute(data, u"length");
    auto first = WideText::ParseInt32(lengthText, 10);
    // Counts the characters consumed so far. Without a valid number it stays 0, so any text
    // present is refused by the check for left-over characters below, while an empty length passes
    // for encodings other than the escaped ones.
    std::size_t rest = first.valid ? first.end : 0;
    field.m_length = first.value;
    if (field.m_encoding == kEncodingEscapedValue || field.m_encoding == kEncodingEscapedValuePlus1) {
        if (rest >= lengthText.size() || lengthText[rest] != u',') {
            ThrowAtCursor(data, u"Escaped value expected");
        }
        std::u16string_view tail = std::u16string_view(lengthText).substr(rest + 1);
        auto second = WideText::ParseInt32(tail, 10);
        std::size_t used = second.valid ? second.end : 0;
        // The widths are packed into one integer, eight bits apart: "4,8,16" gives 4 + (8 << 8) +
        // (16 << 16) = 1050628. Shifting as unsigned avoids signed overflow for large input.
        field.m_length += static_cast<std::int32_t>(static_cast<std::uint32_t>(second.value) << 8);
        // The end of a number counts from its own tail, so the comma is added separately. For
        // "4,8,16" rest goes from 1 to 3 and then to 6, the full size.
        rest += 1 + used;
        // The third width is optional; the second is introduced by a comma that must be there.
        if (rest < lengthText.size() && lengthText[rest] == u',') {
            tail = std::u16string_view(lengthText).substr(rest + 1);
            auto third = WideText::ParseInt32(tail, 10);
            used = third.valid ? third.end : 0;
            field.m_length += static_cast<std::int32_t>(static_cast<std::uint32_t>(third.value) << 16);
            rest += 1 + used;
        }
    }
    if (rest < lengthText.size()) {
        const std::u16string left = lengthText.substr(rest);
        ThrowAtCursor(data, FormatMessage(u"Unexpected character in length field: '%s'", left.c_str()));
    }
    // An alignment without a length means alignment to 8.
    if (field.m_encoding == kEncodingAlign && field.m_length == 0) {
        field.m_length = 8;
    }
    field.m_semantics = ParseSemantics(data);

    ParseFieldPresentation(*document, field.m_presentation);
    // Needs the encoding and the parsed presentation. ParsePresentationChildren does not set the
    // kinds that the length checks below look for, so those checks have to follow this call.
    Presentation::Classify(field.m_presentation, field.m_encoding, field.m_position, m_set.m_prefixValSep);

    // Only these encodings take a length_field of this sort. For bslbf the field must be a single
    // bit wide; on a wider one the attribute is not read.
    const bool countable = (field.m_encoding == kEncodingBslbf && field.m_length == 1) ||
                           field.m_encoding == kEncodingUimsbf || field.m_encoding == kEncodingUimsbfPlus1 ||
                           field.m_encoding == kEncodingBslbfPlus1;
    if (countable) {
        field.m_lengthFieldName = CurrentAttribute(data, u"length_field");
        if (!field.m_lengthFieldName.empty()) {
            field.m_lengthMode = kLengthField;
        }
    } else if (field.m_encoding == kEncodingString) {
        field.m_lengthFieldName = CurrentAttribute(data, u"length_field");
        if (!field.m_lengthFieldName.empty()) {
            field.m_fixedLength = 0;
            // Two names are reserved and select a mode instead of naming a field: "implicit" and
            // "null_terminated_string". Without a length_field the string must have a fixed_length
            // other than 0.
            if (field.m_lengthFieldName == u"implicit") {
                field.m_lengthMode = kLengthImplicit;
            } else if (field.m_lengthFieldName == u"null_terminated_string") {
                field.m_lengthMode = kLengthNullTerminated;
            } else {
                field.m_lengthMode = kLengthField;
            }
        } else {
            field.m_fixedLength = ReadDecimal(CurrentAttribute(data, u"fixed_length"));
            field.m_lengthMode = kLengthFixed;
            if (field.m_fixedLength == 0) {
                ThrowAtCursor(data, u"Can't find fixed_length field");
            }
        }
        // These name the fields that supply compression type and mode; other string types have no
        // use for them. Either may be empty here.
        if (field.m_stringType == kStringAtscCompressedText) {
            field.m_compressionTypeFieldName = CurrentAttribute(data, u"compression_type_field");
            field.m_modeFieldName = CurrentAttribute(data, u"mode_field");
        }
    }

    if (!m_deferred) {
        // The prefix records the nesting, so a field "len" in a Loop inside a Then becomes
        // "Then\Loop\len". An unnamed field stays unnamed instead of taking the bare prefix as its
        // name.
        if (!field.m_name.empty()) {
            field.m_name = prefix + field.m_name;
        }
        ResolveField(field, top, prefix);
    }

    // Applied to deferred fields too, so a bad length in a macro body is reported at its
    // definition. The messages are format strings, hence the doubled percent signs.
    const auto lengthCheck = [&](std::int32_t kind, const char16_t* message, bool ok) {
        if (field.m_presentation.kind == kind && !ok) {
            ThrowAtCursor(data, FormatMessage(message, field.m_name.c_str(), field.m_length));
        }
    };
    lengthCheck(kPresentationDu, u"Length of '%%DU' formatted field '%s' is %d, should be 24", field.m_length == 24);
    lengthCheck(kPresentationMu, u"Length of '%%MU' formatted field '%s' is %d, should be 40", field.m_length == 40);
    lengthCheck(kPresentationGpu, u"Length of '%%UTC' formatted field '%s' is %d, should not exceed 32",
                field.m_length <= 32);

    const auto encodingCheck = [&](std::int32_t encoding, const char16_t* message, bool ok) {
        if (field.m_encoding == encoding && !ok) {
            ThrowAtCursor(data, FormatMessage(message, field.m_name.c_str(), field.m_length));
        }
    };
    // The lengths are those of an IPv4 or IPv6 address; the slash form below has eight bits more,
    // 40 or 136.
    encodingCheck(kEncodingIpAddr, u"Length of field '%s' with encoding type 'ip_addr' is %d, should be 32 or 128",
                  field.m_length == 32 || field.m_length == 128);
    encodingCheck(kEncodingIpAddrSlash,
                  u"Length of field '%s' with encoding type 'ip_addr_slash' is %d, should be 40 or 136",
                  field.m_length == 40 || field.m_length == 136);
    encodingCheck(kEncodingMacAddr, u"Length of field '%s' with encoding type 'mac_addr'  is %d, should be 48",
                  field.m_length == 48);
}

// ---- If -------------------------------------------------------------------------------------------

void BodyParser::ParseIf(const TemplateDocument& document, IfEl& element, SyntaxList& top,
                         const std::u16string& prefix)
{
    // Condition has to be the first child; Then must follow and Else may. The condition is
    // resolved before either branch is parsed, so both lists are still empty at that point.
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    bool found = doc.FindChildElement(nullptr);
    ExpectChildElement(data, found, u"If", u"Condition");

    // Makes Condition the current element and leaves the specifier as its child. That is why the
    // specifier's attributes are read with ChildAttribute and not CurrentAttribute.
    doc.IntoElement();
    if (!doc.FindChildElement(nullptr)) {
        ThrowAtCursor(data, u"No condition specifier found in <If>/<Condition>");
    }
    const std::u16string specifier = ChildTag(data);
    // Reads from the specifier, so it has to run before the cursor enters CompareWithConstMult,
    // where the found child becomes a ConstValue.
    auto readComparison = [&] {
        const std::u16string op = ChildAttribute(data, u"comp_op");
        element.m_comparison = ParseCompareOp(op);
        if (element.m_comparison == kCompareInvalid) {
            ThrowAtCursor(data, FormatMessage(u"Element <Condition>: using a invalid operator '%s'", op.c_str()));
        }
    };
    if (specifier == u"CompareWithConst" || specifier == u"CompareWithConstMult") {
        // The field attribute wins if both are given. With neither, the condition counts as one on
        // a variable with an empty name, which is refused after the specifier has been read.
        element.m_operandName = ChildAttribute(data, u"field");
        if (!element.m_operandName.empty()) {
            element.m_flags |= IfEl::kFlagField;
        } else {
            element.m_operandName = ChildAttribute(data, u"variable");
            element.m_flags |= IfEl::kFlagVariable;
        }
        readComparison();
        element.m_constants.clear();
        if (specifier == u"CompareWithConst") {
            element.m_constants.push_back(ReadDecimal(ChildAttribute(data, u"const")));
        } else {
            // The constants are children of the specifier, so it is entered for the search and
            // left again. An empty list is an error, as there would be nothing to compare with.
            doc.IntoElement();
            while (doc.FindChildElement(u"ConstValue")) {
                element.m_constants.push_back(ReadDecimal(ChildAttribute(data, u"const")));
            }
            if (element.m_constants.empty()) {
                ThrowAtCursor(data, u"No <ConstValue> element found in <If>/<Condition>");
            }
            doc.OutOfElement();
        }
    } else if (specifier == u"CompareStreamType") {
        // The stream type is itself the operand, so no name is read and only the flag tells it
        // apart.
        element.m_flags |= IfEl::kFlagStreamType;
        readComparison();
        element.m_constants.push_back(ReadDecimal(ChildAttribute(data, u"const")));
    } else {
        ThrowAtCursor(data, FormatMessage(u"Unknown condition specifier <%s> in <Condition>", specifier.c_str()));
    }
    doc.OutOfElement();

    if ((element.m_flags & IfEl::kFlagVariable) && element.m_operandName.empty()) {
        ThrowAtCursor(data, u"Condition variable in <If>/<Condition> may not be empty");
    }
    if (!m_deferred) {
        ResolveIf(element, top, prefix);
    }
    if (!doc.FindChildElement(u"Then")) {
        ThrowAtCursor(data, u"No <Then> found in <If>");
    }
    // The branches get different prefixes, so a field of the same name in both yields two distinct
    // names, such as "Then\id" and "Else\id".
    ParseBody(document, element.m_thenList, top, prefix + u"Then\\");
    if (doc.FindChildElement(u"Else")) {
        // Set when the element is present, even if its body turns out to be empty.
        element.m_flags |= IfEl::kFlagElse;
        ParseBody(document, element.m_elseList, top, prefix + u"Else\\");
    }
}

// ---- Loop -----------------------------------------------------------------------------------------

void BodyParser::ParseLoop(const TemplateDocument& document, LoopEl& element, SyntaxList& top,
                           const std::u16string& prefix)
{
    // Attributes first, then the optional presentation, then the body, then resolution. Unlike in
    // ParseIf, resolution comes last, so the fields of the body are already in place when
    // ResolveLoop sees the element.
    MarkupResource::Data& data = *document;
    element.m_lengthFieldName = CurrentAttribute(data, u"length_field");
    const std::u16string lengthType = CurrentAttribute(data, u"length_type");
    // Length in bytes is the default when length_type is missing or empty.
    if (lengthType.empty() || lengthType == u"length_in_bytes") {
        element.m_lengthInBytes = true;
    } else if (lengthType == u"count") {
        element.m_lengthInBytes = false;
    } else {
        ThrowAtCursor(data, u"Invalid loop length_type, 'count' or 'length_in_bytes' expected");
    }
    if (element.m_lengthFieldName.empty()) {
        ThrowAtCursor(data, u"Loop length-field may not be empty");
    }
    // "implicit" is a reserved name here as in string fields. The name is kept in
    // m_lengthFieldName, and the mode tells whether it denotes a field.
    element.m_lengthMode = element.m_lengthFieldName == u"implicit" ? kLengthImplicit : kLengthField;

    ParseLoopPresentation(document, element);
    // The body container is whatever child is current now; its tag is not looked at.
    ParseBody(document, element.m_body, top, prefix + u"Loop\\");
    if (!m_deferred) {
        ResolveLoop(element, top, prefix);
    }
}

void BodyParser::ParseLoopPresentation(const TemplateDocument& document, LoopEl& element)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    // Without a LoopPresentation the child found here is already the body container. It is left as
    // the found child, which is where ParseLoop expects it.
    if (!doc.FindChildElement(nullptr) || ChildTag(data) != u"LoopPresentation") {
        return;
    }
    doc.IntoElement();
    while (doc.FindChildElement(nullptr)) {
        const std::u16string tag = ChildTag(data);
        if (tag == u"LoopHeader") {
            element.m_headerText = ReadTextFormat(data, m_formats.loopHeader);
            // An empty header text does not count as a header. NoLoopHeader has a flag of its own,
            // so "no header wanted" stays distinct from "none given".
            if (!element.m_headerText.text.empty()) {
                element.m_flags |= LoopEl::kFlagHeader;
            }
        } else if (tag == u"NoLoopHeader") {
            element.m_flags |= LoopEl::kFlagNoHeader;
        } else if (tag == u"LoopEmpty") {
            element.m_flags |= LoopEl::kFlagEmptyText;
            element.m_emptyText = ReadTextFormat(data, m_formats.loopEmpty);
        } else if (tag == u"LoopEntry") {
            ParseLoopEntry(document, element);
        } else if (tag == u"StartExpanded") {
            element.m_flags |= LoopEl::kFlagStartExpanded;
        } else {
            ThrowAtCursor(data, FormatMessage(u"Unknown child element '%s' in Presentation element", tag.c_str()));
        }
    }
    doc.OutOfElement();
    // Steps from the presentation to the next child, the body container that ParseLoop hands to
    // ParseBody. Without this step the presentation itself would be parsed as the body.
    doc.FindChildElement(nullptr);
}

void BodyParser::ParseLoopEntry(const TemplateDocument& document, LoopEl& element)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    // An entry is described by exactly one Fixed or EntryField, which must come first, and by an
    // optional IconField after it.
    doc.IntoElement();
    if (!doc.FindChildElement(nullptr)) {
        ThrowAtCursor(data, u"Empty <LoopEntry> element not allowed");
    }
    const std::u16string tag = ChildTag(data);
    if (tag == u"Fixed") {
        element.m_flags |= LoopEl::kFlagFixedEntry;
        // ReadTextFormat works on the found child, so Fixed is not entered. EntryField below is
        // entered, because its attribute and its presentation are read from the current element.
        element.m_fixedEntryText = ReadTextFormat(data, m_formats.value);
    } else if (tag == u"EntryField") {
        element.m_flags |= LoopEl::kFlagEntryField;
        doc.IntoElement();
        element.m_entryFieldName = CurrentAttribute(data, u"entry_field");
        if (element.m_entryFieldName.empty()) {
            ThrowAtCursor(data, u"Attribute 'entry_field' not specified in <LoopEntry/EntryField>");
        }
        ParseFieldPresentation(data, element.m_entryPresentation);
        doc.OutOfElement();
    } else {
        ThrowAtCursor(data, FormatMessage(u"Unknown <LoopEntry> child element: <%s>", tag.c_str()));
    }
    // One further child is looked at, and it must be an IconField; whatever follows that is not
    // examined.
    if (doc.FindChildElement(nullptr)) {
        ExpectChildElement(data, true, u"LoopEntry", u"IconField");
        element.m_flags |= LoopEl::kFlagIconField;
        doc.IntoElement();
        element.m_iconFieldName = CurrentAttribute(data, u"icon_field");
        if (element.m_iconFieldName.empty()) {
            ThrowAtCursor(data, u"Attribute 'icon_field' not specified in <LoopEntry/IconField>");
        }
        doc.OutOfElement();
    }
    doc.OutOfElement();
}

// ---- VariableAssignment ---------------------------------------------------------------------------

void BodyParser::ParseVariableAssignment(const TemplateDocument& document, VarAssignEl& element, SyntaxList& top,
                                         const std::u16string& prefix)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    // The name also serves as the default label of the presentation below, so it is read and
    // checked before the children.
    element.m_variableName = CurrentAttribute(data, u"name");
    if (element.m_variableName.empty()) {
        ThrowAtCursor(data, u"Element <VariableAssignment>: attribute 'name' not specified");
    }
    element.m_operator = kAssignAssignment;

    doc.IntoElement();
    // FindElement makes each child the current element, where the other walks search with
    // FindChildElement. Tags and attributes are therefore read directly, and the functions called
    // here start on the child itself. Tags other than the four below are passed over.
    while (doc.FindElement(nullptr)) {
        const std::u16string tag = doc.GetTagName();
        if (tag == u"VariablePresentation") {
            Presentation& p = element.m_presentation;
            p.kind = kPresentationPlain;
            // The label defaults to the variable's name and the separator.
            // ParsePresentationChildren replaces it only if there is a Prefix child, so it must be
            // set before that call.
            p.prefixText = element.m_variableName + m_set.m_prefixValSep;
            p.prefixBold = m_formats.prefix.bold;
            p.prefixColour = m_formats.prefix.colour;
            ParsePresentationChildren(data, p);
        } else if (tag == u"Operand1") {
            ParseOperand(document, element, 0, top, prefix);
            element.m_flags |= VarAssignEl::kFlagOperand1;
        } else if (tag == u"Operator") {
            element.m_operator = ParseAssignOperator(CurrentAttribute(data, u"operator"));
            if (element.m_operator == kAssignInvalid) {
                ThrowAtCursor(data, FormatMessage(u"Element <VariableAssignment>: using a invalid operator in '%s'",
                                                  element.m_variableName.c_str()));
            }
            element.m_flags |= VarAssignEl::kFlagOperator;
        } else if (tag == u"Operand2") {
            ParseOperand(document, element, 1, top, prefix);
            element.m_flags |= VarAssignEl::kFlagOperand2;
        }
    }
    doc.OutOfElement();

    if (!(element.m_flags & VarAssignEl::kFlagOperand1)) {
        ThrowAtCursor(data, FormatMessage(u"Element <VariableAssignment>: using <Operand1> element in '%s'",
                                          element.m_variableName.c_str()));
    }
    // Plain assignment and indexing do without a second operand. If no Operator element was given
    // the operator is still assignment, so Operand1 alone is a complete assignment.
    if ((element.m_flags & VarAssignEl::kFlagOperator) && !(element.m_flags & VarAssignEl::kFlagOperand2) &&
        element.m_operator != kAssignAssignment && element.m_operator != kAssignIndex) {
        ThrowAtCursor(data, FormatMessage(u"Element <VariableAssignment>: missing <Operand2> element in '%s'",
                                          element.m_variableName.c_str()));
    }
    if (!m_deferred) {
        ResolveVariableAssignment(element, top, prefix);
    }
}

void BodyParser::ParseOperand(const TemplateDocument& document, VarAssignEl& element, int number, SyntaxList& top,
                              const std::u16string& prefix)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    Operand& operand = number == 0 ? element.m_operand1 : element.m_operand2;
    // The parameter counts from 0, while messages and ResolveOperand count from 1.
    const int n = number + 1;
    doc.IntoElement();
    const bool found = doc.FindElement(nullptr);
    // With no child the tag stays empty and ends in the error of the last branch, so an empty
    // operand is refused like an unexpected one.
    const std::u16string tag = found ? doc.GetTagName() : std::u16string();
    if (tag == u"Variable") {
        operand.name = CurrentAttribute(data, u"name");
        if (operand.name.empty()) {
            ThrowAtCursor(data, FormatMessage(u"Element <Variable>: missing 'name' attribute in operand %d", n));
        }
        operand.kind = kOperandVariable;
    } else if (tag == u"Field") {
        operand.name = CurrentAttribute(data, u"name");
        if (operand.name.empty()) {
            ThrowAtCursor(data, FormatMessage(u"Element <Field>: missing 'name' attribute in operand %d", n));
        }
        operand.kind = kOperandField;
    } else if (tag == u"Constant") {
        const std::u16string value = CurrentAttribute(data, u"value");
        if (value.empty()) {
            ThrowAtCursor(data, FormatMessage(u"Element <Constant>: missing 'value' attribute in operand %d", n));
        }
        // Constants are stored as numbers. Variables and fields keep their name, and kind tells
        // which of the two members holds the operand.
        operand.constant = ReadDecimal(value);
        operand.kind = kOperandConstant;
    } else {
        ThrowAtCursor(data, FormatMessage(u"Element <VariableAssignment>: unexpected element (<%s>) used in operand %d",
                                          tag.c_str(), n));
    }
    // Each operand is resolved as soon as it is read; the assignment as a whole follows when both
    // are known.
    if (!m_deferred) {
        ResolveOperand(element, n, top, prefix);
    }
    doc.OutOfElement();
}

// ---- MultStringStruct -----------------------------------------------------------------------------

void BodyParser::ParseMultStringStruct(const TemplateDocument& document, MultStringStructEl& element)
{
    // Everything comes from attributes, and all five are required. The four presentations are then
    // built from the set's default formats, as the template cannot give its own here.
    const MarkupResource::Data& data = *document;
    auto required = [&](const char16_t* name) {
        std::u16string value = CurrentAttribute(data, name);
        if (value.empty()) {
            std::u16string message = u"MultStructString: attribute '";
            message += name;
            message += u"' not specified";
            ThrowAtCursor(data, message);
        }
        return value;
    };
    // Only the exact lower-case words are accepted; "1" or "True" is an error.
    auto flag = [&](const char16_t* name) {
        const std::u16string value = required(name);
        if (value == u"true") {
            return true;
        }
        if (value == u"false") {
            return false;
        }
        std::u16string message = u"MultStructString: attribute '";
        message += name;
        message += u"' not 'true' or 'false'";
        ThrowAtCursor(data, message);
    };
    element.m_name = required(u"name");
    element.m_displayName = required(u"display_name");
    element.m_concatenateSegments = flag(u"concat_segments");
    element.m_showSegments = flag(u"show_segments");
    element.m_textWidth = ReadDecimal(required(u"text_width"));

    const TextFormat& prefixFmt = m_formats.prefix;
    const TextFormat& valueFmt = m_formats.value;
    // The value format's icon has precedence, and the prefix format's is used where that is -1,
    // meaning none. All four presentations share the result.
    const std::int32_t icon = valueFmt.icon != -1 ? valueFmt.icon : prefixFmt.icon;
    auto make = [&](Presentation& p, const std::u16string& label, const TextFormat& value, std::int32_t kind) {
        // Clears whatever the presentation held, so members not assigned below have their
        // defaults.
        p = Presentation{};
        p.prefixText = label;
        p.prefixBold = prefixFmt.bold;
        p.prefixColour = prefixFmt.colour;
        p.valueFormat = value.text;
        p.valueBold = value.bold;
        p.valueColour = value.colour;
        p.kind = kind;
        p.icon = icon;
    };
    make(element.m_language, u"Language" + m_set.m_prefixValSep, valueFmt, kPresentationIso639);
    make(element.m_mode, u"Mode" + m_set.m_prefixValSep, valueFmt, kPresentationPlain);
    make(element.m_type, u"Type" + m_set.m_prefixValSep, valueFmt, kPresentationPlain);
    // The text itself is labelled with the set's prefix text instead of a fixed word, and it has a
    // format of its own.
    make(element.m_text, prefixFmt.text, m_formats.multStringStruct, kPresentationPlain);
    if (element.m_textWidth != 0) {
        element.m_text.kind = kPresentationTextBlock;
        // The width becomes part of the format with at least two digits: 60 gives "%60T" and 5
        // gives "%05T". A width of 0 leaves the plain text format in place.
        element.m_text.valueFormat = FormatMessage(u"%%%02dT", element.m_textWidth);
    }
}

// ---- Macro ----------------------------------------------------------------------------------------

void BodyParser::AddMacro(const std::u16string& name, const std::u16string& length, const std::u16string& lengthField,
                          std::int32_t standard, const std::u16string& prefix, SyntaxList& out, SyntaxList& top,
                          const SourcePos& position)
{
    // A macro is either dissolved into the surrounding list or kept as an element with its own
    // body. A use without a standard takes the one in force, which inside another macro is that
    // macro's standard.
    if (standard == kStandardNone) {
        standard = m_standard;
    }
    // Called before the macro goes onto the stack, so finding it there means it is being expanded
    // further out. The comparison is by template, not by name, and the size limit also stops long
    // chains of different macros.
    auto findMacro = [&](std::int32_t code) {
        const MacroTemplate* macro = m_set.FindMacro(name, code, m_custom);
        if (!macro) {
            ThrowAtElement(position, FormatMessage(u"Undefined macro is used '%s'", name.c_str()));
        }
        // A macro met again while its own body is being instantiated would expand forever.
        for (const MacroTemplate* open : m_macroStack) {
            if (open == macro) {
                ThrowAtElement(position, FormatMessage(u"Recursive macro '%s'", name.c_str()));
            }
        }
        if (m_macroStack.size() >= static_cast<std::size_t>(kMaxMacroDepth)) {
            ThrowAtElement(position, FormatMessage(u"Macros nested too deeply at '%s'", name.c_str()));
        }
        return macro;
    };
    struct StackEntry {
        std::vector<const MacroTemplate*>& stack;
        StackEntry(std::vector<const MacroTemplate*>& s, const MacroTemplate* m) : stack(s) { stack.push_back(m); }
        // Popping in the destructor keeps the stack right when cloning throws.
        ~StackEntry() { stack.pop_back(); }
    };

    if (!m_deferred) {
        const MacroTemplate* macro = findMacro(standard);
        // With the same standard, no length and no prefix text, a separate element would have
        // nothing to add. The body is cloned straight into the caller's list, so its elements
        // stand there as if written in place.
        if (macro->m_standard == m_standard && length.empty() && lengthField.empty() && macro->m_prefix.text.empty()) {
            StackEntry entry(m_macroStack, macro);
            for (const auto& element : macro->m_body) {
                CloneElement(*element, prefix, out, top);
            }
            return;
        }
    }

    auto created = std::make_unique<MacroEl>(position);
    MacroEl& element = *created;
    out.push_back(std::move(created));
    element.m_macroName = name;
    element.m_standard = standard;

    if (!lengthField.empty()) {
        auto unit = WideText::ParseInt32(length, 10);
        const std::size_t used = unit.valid ? unit.end : 0;
        // Characters left after the number are an error, so "8x" is refused.
        if (used < length.size()) {
            const std::u16string rest = length.substr(used);
            ThrowAtElement(position, FormatMessage(u"Expected a value in length, not '%s'", rest.c_str()));
        }
        // A unit of 0 stands for 8.
        element.m_lengthUnit = unit.value == 0 ? 8 : unit.value;
        auto count = WideText::ParseInt32(lengthField, 10);
        // A positive number is a count and has to fill the whole text. With length "8" and
        // length_field "4" the unit becomes 32 and no field name is set. Text that does not start
        // with a positive number is taken as a field name, and the unit stays as it is.
        if (count.valid && count.value > 0) {
            if (!count.Whole(lengthField.size())) {
                ThrowAtElement(position,
                               FormatMessage(u"Expected a field or a value in length_field, not '%s'", lengthField.c_str()));
            }
            element.m_lengthUnit *= count.value;
        } else {
            element.m_lengthFieldName = lengthField;
        }
    }

    // In deferred mode the macro is not even looked up, so an undefined name is not reported at
    // this point.
    if (!m_deferred) {
        const MacroTemplate* macro = findMacro(element.m_standard);
        element.m_prefix = macro->m_prefix;
        element.m_startExpanded = macro->m_startExpanded;
        // The macro's own standard replaces the one asked for. It also has to be in force while
        // the body is cloned, since nested macros without a standard and value mappings are looked
        // up with m_standard.
        element.m_standard = macro->m_standard;
        const std::int32_t saved = m_standard;
        m_standard = macro->m_standard;
        {
            StackEntry entry(m_macroStack, macro);
            for (const auto& inner : macro->m_body) {
                CloneElement(*inner, prefix, element.m_body, top);
            }
        }
        m_standard = saved;
        // Runs after the caller's standard is restored and the body is complete.
        ResolveMacroLength(element, top, prefix);
    }
}

// ---- Presentations --------------------------------------------------------------------------------

void BodyParser::ParseFieldPresentation(MarkupResource::Data& document, Presentation& presentation)
{
    Markup& doc = document.document;
    // If the child is something else it stays the found child, unread. The presentation is then
    // unchanged, so the caller's defaults hold.
    if (!doc.FindChildElement(nullptr) || ChildTag(document) != u"FieldPresentation") {
        return;
    }
    // Set before the children are read, so that Format or Mapping can change it.
    presentation.kind = kPresentationPlain;
    doc.IntoElement();
    ParsePresentationChildren(document, presentation);
    doc.OutOfElement();
    // Moves past the presentation to the element's next child, as ParseLoopPresentation does.
    doc.FindChildElement(nullptr);
}

void BodyParser::ParsePresentationChildren(MarkupResource::Data& document, Presentation& presentation)
{
    Markup& doc = document.document;
    const TextFormat& valueFmt = m_formats.value;
    const TextFormat& prefixFmt = m_formats.prefix;
    // Defaults of the set, which remain in place if there is no Format child. The label is not
    // touched here; it belongs to the caller until a Prefix is found.
    presentation.valueFormat = valueFmt.text;
    presentation.valueBold = valueFmt.bold;
    presentation.valueColour = valueFmt.colour;
    presentation.icon = valueFmt.icon;
    std::int32_t chosenIcon = -1;

    while (doc.FindChildElement(nullptr)) {
        const std::u16string tag = ChildTag(document);
        if (tag == u"Prefix") {
            TextFormat start = prefixFmt;
            // Cleared so that an icon in the result can only come from the element itself and not
            // from the default. The Format branch does the same.
            start.icon = -1;
            const TextFormat read = ReadTextFormat(document, start);
            presentation.prefixText = read.text + m_set.m_prefixValSep;
            presentation.prefixBold = read.bold;
            presentation.prefixColour = read.colour;
            // A Prefix supplies an icon only if none was chosen yet, while a Format overrides any.
            // An icon given in Format therefore wins in either order of the children.
            if (read.icon != -1 && chosenIcon == -1) {
                chosenIcon = read.icon;
            }
        } else if (tag == u"Format") {
            FormatRecord record;
            record.format = valueFmt;
            record.format.icon = -1;
            ReadFormatAttributes(document, record);
            presentation.valueFormat = record.format.text;
            presentation.valueBold = record.format.bold;
            presentation.valueColour = record.format.colour;
            presentation.multiplier = record.multiplier;
            presentation.offset = record.offset;
            presentation.alternatives = record.alternatives;
            if (record.format.icon != -1) {
                chosenIcon = record.format.icon;
            }
            // A mapping from the set keeps its kind when a Format accompanies it, whichever comes
            // first; the format's text, multiplier and offset are stored all the same.
            if (presentation.kind != kPresentationValueMapping) {
                presentation.kind = kPresentationFormat;
            }
        } else if (tag == u"Mapping") {
            const std::u16string name = ChildAttribute(document, u"name");
            const ValueMapping* secondary = nullptr;
            // The set is searched first, so a mapping it defines under one of the built-in names
            // below takes precedence. The search uses the standard in force, and the secondary
            // result is not needed here.
            if (m_set.FindValueMapping(name, m_standard, &secondary)) {
                presentation.kind = kPresentationValueMapping;
                presentation.mappingName = name;
            } else if (name == u"ISO3166") {
                presentation.kind = kPresentationIso3166;
            } else if (name == u"ISO639-2") {
                presentation.kind = kPresentationIso639;
            } else if (name == u"service_name") {
                presentation.kind = kPresentationServiceName;
            } else if (name == u"service_name_via_source_id") {
                presentation.kind = kPresentationServiceNameBySourceId;
            } else {
                ThrowAtCursor(document, FormatMessage(u"Can't find value mapping '%s'", name.c_str()));
            }
            const std::u16string mode = ChildAttribute(document, u"mode");
            if (auto code = LookupMappingMode(mode)) {
                presentation.variant = *code;
            } else {
                ThrowAtCursor(document, FormatMessage(u"Unknown mode attribute '%s' in <Mapping>", mode.c_str()));
            }
        } else if (tag == u"Concatenate") {
            // Accepted for compatibility; the texts are always joined.
        } else {
            ThrowAtCursor(document, FormatMessage(u"Unknown child element '%s' in Presentation element", tag.c_str()));
        }
    }

    if (chosenIcon != -1) {
        presentation.icon = chosenIcon;
    } else {
        // No child named an icon, so the defaults apply: the value format's first, then the prefix
        // format's, which may also be -1.
        presentation.icon = valueFmt.icon != -1 ? valueFmt.icon : prefixFmt.icon;
    }
}

}  // namespace TableDecoder
